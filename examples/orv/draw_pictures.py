#!/usr/bin/env python3
"""Draws the sample pictures of ORV.DAT as ANSI files (code page 437).

Each picture is a 80 x 50 cell grid painted here, written row by row as a base layer, and then
finished with overlays placed by cursor commands (ESC[s ... ESC[y;xH ... ESC[u), as the group's
artists draw them. Colours are limited to what the viewer's interpreter can produce.
Run it from this folder to write pictures/*.ans again.
"""

import random

W, H = 80, 50
ESC = b"\x1b"

# PC colour -> (ANSI colour, bold) for foregrounds the viewer can show; 7 comes from ESC[0m.
FG = {0: (0, 0), 4: (1, 0), 2: (2, 0), 14: (3, 0), 1: (4, 0), 5: (5, 0), 3: (6, 0), 15: (7, 0),
      8: (0, 1), 12: (1, 1), 10: (2, 1), 9: (4, 1), 13: (5, 1), 11: (6, 1)}
BG = {0: 0, 4: 1, 2: 2, 1: 4, 5: 5, 3: 6}


def sgr(attr):
    fg, bg = attr & 15, attr >> 4
    parts = ["0"]
    if fg != 7:
        colour, bold = FG[fg]
        parts.append(str(30 + colour))
        if bold:
            parts.append("1")
    if bg:
        parts.append(str(40 + BG[bg]))
    return ESC + b"[" + ";".join(parts).encode() + b"m"


class Picture:
    def __init__(self, attr=0x07):
        self.cells = [[(32, attr) for _ in range(W)] for _ in range(H)]
        self.overlays = []

    def put(self, x, y, ch, attr):
        if 1 <= x <= W and 1 <= y <= H:
            self.cells[y - 1][x - 1] = (ch if isinstance(ch, int) else ord(ch), attr)

    def text(self, x, y, s, attr):
        for i, ch in enumerate(s.encode("cp437")):
            self.put(x + i, y, ch, attr)

    def fill(self, x1, y1, x2, y2, ch, attr):
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                self.put(x, y, ch, attr)

    def overlay(self, x, y, rows, attr_of):
        """A sprite drawn after the base layer; spaces in `rows` are transparent."""
        self.overlays.append((x, y, rows, attr_of))

    def ansi(self):
        out = bytearray(ESC + b"[0m" + ESC + b"[2J")
        current = None
        for row in self.cells:
            for ch, attr in row:
                if attr != current:
                    out += sgr(attr)
                    current = attr
                out.append(ch)
            out += b"\r\n"
        for x, y, rows, attr_of in self.overlays:
            out += ESC + b"[s" + ESC + b"[%d;%dH" % (y, x)
            for r, line in enumerate(rows):
                col = 0
                while col < len(line):
                    if line[col] == " ":
                        gap = len(line[col:]) - len(line[col:].lstrip(" "))
                        out += ESC + b"[%dC" % gap
                        col += gap
                        continue
                    attr = attr_of(line[col], r, col)
                    if attr != current:
                        out += sgr(attr)
                        current = attr
                    out += line[col].encode("cp437")
                    col += 1
                if r + 1 < len(rows):
                    out += ESC + b"[B" + (ESC + b"[%dD" % col if col else b"")
            out += ESC + b"[u"
        out += ESC + b"[0m"
        return bytes(out)


BLOCK = {
    "O": ["#####", "#   #", "#   #", "#   #", "#####"],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
}


def block_word(word):
    rows = []
    for r in range(5):
        rows.append("  ".join(BLOCK[c][r].replace("#", "\u2588" * 2).replace(" ", "  ")
                              for c in word))
    return rows


def hall():
    rnd = random.Random(1992)
    p = Picture()
    for y in range(1, 23):
        p.fill(1, y, W, y, 32, 0x10)
    for _ in range(70):
        x, y = rnd.randint(1, W), rnd.randint(1, 21)
        p.put(x, y, rnd.choice([0xFA, ord("."), ord("*"), 0xF9]), rnd.choice([0x1F, 0x1E, 0x1B, 0x19]))
    # The moon.
    for dy, line in enumerate(["  \u2584\u2588\u2588\u2584", " \u2588\u2588\u2588\u2588\u2588\u2588",
                               " \u2588\u2588\u2588\u2588\u2588\u2588", "  \u2580\u2588\u2588\u2580"]):
        p.text(66, 2 + dy, line, 0x1E)
    # The hall: roof, walls, lit windows, a door.
    for i in range(8):
        p.fill(40 - 3 * (i + 1), 15 + i, 40 + 3 * (i + 1), 15 + i, 0xDB, 0x08 if i % 2 else 0x07)
    p.fill(14, 23, 66, 38, 0xDB, 0x08)
    p.fill(14, 23, 66, 23, 0xDF, 0x08)
    for wy in (26, 31):
        for wx in range(18, 64, 8):
            p.fill(wx, wy, wx + 3, wy + 2, 0xDB, 0x0E)
            p.put(wx + 1, wy + 1, 0xC5, 0x0E)
    p.fill(37, 32, 43, 38, 0xDB, 0x04)
    p.put(42, 35, 0xF9, 0x4E)
    for y in range(23, 39):
        p.fill(1, y, 13, y, 32, 0x00)
        p.fill(67, y, W, y, 32, 0x00)
    # Pines on both sides.
    for base in (4, 72):
        for i in range(6):
            p.fill(base + 3 - i // 2, 28 + i, base + 3 + i // 2, 28 + i, 0xDB, 0x02)
        p.fill(base + 3, 34, base + 3, 38, 0xDB, 0x04)
    # Ground and the name plate.
    for y in range(39, 45):
        p.fill(1, y, W, y, 0xB1 if y == 39 else 0xB0, 0x22 if y == 39 else 0x02)
    p.fill(1, 45, W, 50, 32, 0x00)
    p.fill(12, 45, 68, 49, 32, 0x50)
    p.text(14, 46, "\u2554" + "\u2550" * 51 + "\u2557", 0x5F)
    p.text(14, 47, "\u2551" + " ORVENHALL \u00b7 home board of the group \u00b7 est. 1990".center(51) + "\u2551", 0x5F)
    p.text(14, 48, "\u255a" + "\u2550" * 51 + "\u255d", 0x5F)
    p.text(22, 50, "node 1 \u2502 14400 bps \u2502 24 hours \u2502 sysop Marrow Quill", 0x0B)
    word = block_word("ORVEN")
    p.overlay(10, 6, word, lambda ch, r, c: 0x1B if r < 2 else (0x13 if r < 4 else 0x19))
    p.overlay(26, 12, ["\u00b7\u2219 the night shift never sleeps \u2219\u00b7"], lambda ch, r, c: 0x1F)
    return p


def roster():
    p = Picture(0x00)
    p.fill(1, 1, W, H, 0xB0, 0x01)
    p.fill(6, 3, 75, 47, 32, 0x10)
    p.text(6, 3, "\u2554" + "\u2550" * 68 + "\u2557", 0x1B)
    for y in range(4, 47):
        p.put(6, y, 0xBA, 0x1B)
        p.put(75, y, 0xBA, 0x1B)
    p.text(6, 47, "\u255a" + "\u2550" * 68 + "\u255d", 0x1B)
    p.fill(77, 4, 78, 48, 0xDB, 0x00)
    p.fill(8, 48, 78, 48, 0xDB, 0x00)
    p.text(23, 5, "\u2590 T H E   R O S T E R   O F   O R V E N \u258c", 0x1E)
    p.text(8, 7, "\u2500" * 66, 0x13)
    p.text(10, 9, "HANDLE            ROLE                 BOARD / NOTE", 0x1F)
    p.text(8, 10, "\u2500" * 66, 0x13)
    members = [
        ("Marrow Quill", "founder, sysop", "Orvenhall, node 1"),
        ("Tessary", "co-leader", "Orvenhall, node 2"),
        ("Brindle Fox", "supplier", "keeps the originals"),
        ("Ashgrove", "supplier", "east coast"),
        ("Null Harbor", "cracker", "the quiet one"),
        ("Kestrel", "cracker", "protections are a hobby"),
        ("Lantern", "packer / nfo", "draws these pictures"),
        ("Wick & Tallow", "courier", "two handles, one modem"),
        ("Ferrule", "courier", "fastest on the east run"),
        ("Sorrel Jay", "courier", "overseas links"),
        ("Old Tamsin", "site operator", "Tamsin's Mill BBS"),
        ("Grey Vale", "site operator", "Vale of Tears BBS"),
        ("Pinewright", "site operator", "The Sawmill BBS"),
        ("Cobble", "trial member", "welcome aboard"),
    ]
    colours = [0x1F, 0x1B, 0x1E, 0x1E, 0x1D, 0x1D, 0x1A, 0x1B, 0x1B, 0x1B, 0x19, 0x19, 0x19, 0x17]
    for i, (handle, role, note) in enumerate(members):
        y = 12 + i * 2
        p.text(10, y, "%-18s%-21s%s" % (handle, role, note), colours[i])
        p.put(8, y, 0xFE, 0x1C if i < 2 else 0x13)
    p.text(8, 41, "\u2500" * 66, 0x13)
    p.text(10, 43, "14 members \u00b7 3 boards \u00b7 1 hall \u00b7 no lamers", 0x1F)
    p.text(10, 45, "Want in?  Run JOINFORM and upload the application file.", 0x1A)
    # Shaded seal in the corner, put on top after the base.
    seal = ["\u2591\u2592\u2593\u2588\u2593\u2592\u2591", "\u2592\u2588 O \u2588\u2592", "\u2591\u2592\u2593\u2588\u2593\u2592\u2591"]
    p.overlay(64, 42, seal, lambda ch, r, c: 0x1C if ch == "O" else 0x14)
    return p


def release():
    p = Picture(0x00)
    p.text(22, 2, "\u2500\u2500\u2500\u2500\u2500 O R V E N   P R E S E N T S \u2500\u2500\u2500\u2500\u2500", 0x0B)
    # The diskette.
    x1, y1, x2, y2 = 24, 5, 57, 30
    p.fill(x1, y1, x2, y2, 0xDB, 0x01)
    p.fill(x1 + 8, y1, x2 - 8, y1 + 7, 0xDB, 0x07)
    p.fill(x1 + 20, y1 + 1, x1 + 23, y1 + 6, 0xDB, 0x01)
    p.fill(x1 + 4, y1 + 11, x2 - 4, y2 - 1, 32, 0x30)
    p.put(x2, y1, 0xDC, 0x00)
    for i, line in enumerate(["HARBOR LIGHTS II", "", "the lighthouse", "keeper's sequel", "",
                              "disk 1 of 3"]):
        p.text((x1 + x2) // 2 - len(line) // 2, y1 + 13 + i, line, 0x30 if i else 0x3F)
    p.fill(x1 + 2, y2 - 2, x1 + 3, y2 - 1, 0xDB, 0x00)
    # A beam of light across the sky.
    for i in range(14):
        p.put(60 + i, 8 + i // 3, 0xDC if i % 2 else 0xDF, 0x0E)
        p.put(20 - i, 8 + i // 3, 0xDC if i % 2 else 0xDF, 0x0E)
    info = [
        ("Release", "Harbor Lights II (c) Tidewater Games"),
        ("Date", "05/22/1992"),
        ("Disks", "3 x 1.44 MB, install from disk 1"),
        ("Type", "adventure, VGA, Sound Blaster"),
        ("Supplied", "Brindle Fox"),
        ("Packed", "Lantern"),
    ]
    p.text(10, 34, "\u2552" + "\u2550" * 58 + "\u2555", 0x03)
    for i, (key, value) in enumerate(info):
        p.put(10, 35 + i, 0xB3, 0x03)
        p.put(69, 35 + i, 0xB3, 0x03)
        p.text(12, 35 + i, "%-10s" % key, 0x0E)
        p.text(23, 35 + i, value, 0x0F)
    p.text(10, 41, "\u2558" + "\u2550" * 58 + "\u255b", 0x03)
    p.text(12, 44, "Greetings to the crews who still draw their own NFO screens.", 0x09)
    p.text(18, 47, "\u00b7\u2219\u00b7  quality over quantity since 1990  \u00b7\u2219\u00b7", 0x0D)
    p.text(1, 50, "\u2584" * 80, 0x04)
    p.overlay(28, 32, ["\u00ab out now on Orvenhall \u00bb"], lambda ch, r, c: 0x0C)
    return p


for name, make in (("hall", hall), ("roster", roster), ("release", release)):
    with open("pictures/%s.ans" % name, "wb") as f:
        f.write(make().ansi())
