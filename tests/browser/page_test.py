"""The web page in headless Chromium, against the headless runs of the same programs.

For every case of browser_cases (key scripts of the programs' golden replays), the script is run
headless (ORVEN_KEYS) and typed into the page; the page's canvas must equal, pixel for pixel,
cellpng's picture of the headless run's final screen with the cursor drawn in (the page is opened
with ?still, so that the blink and the cursor hold their lit half), or, opened with ?still=dark,
the same picture with the blinking cells as background and no cursor. joinform's download links
must give the headless run's files byte for byte; infoview's chosen data file goes in through
the file button, or is dropped on the page; the keys of one case are typed while the program pauses, and must all arrive
in order.
"""

import argparse
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SKIPPED = 77

# Extended keys of the scripts (a 0 byte and the scan code) as WebDriver keys.
EXTENDED = {
    71: Keys.HOME, 72: Keys.UP, 73: Keys.PAGE_UP, 75: Keys.LEFT, 77: Keys.RIGHT, 79: Keys.END,
    80: Keys.DOWN, 81: Keys.PAGE_DOWN, 82: Keys.INSERT, 83: Keys.DELETE,
    **{59 + i: getattr(Keys, "F%d" % (i + 1)) for i in range(10)},
}
CONTROL = {13: Keys.ENTER, 27: Keys.ESCAPE, 8: Keys.BACKSPACE, 9: Keys.TAB}

VGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
       (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
       (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
       (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]


def find_program(setting, names, extra=()):
    """A program named by an environment variable, else found on PATH or at a usual place."""
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    for path in extra:
        if os.access(path, os.X_OK):
            return path
    return None


def read_png(path):
    """Width, height and RGB bytes of an 8-bit RGB or RGBA PNG without interlace."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError(path + ": only 8-bit RGB or RGBA without interlace")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        rows.append(line)
        previous = line
    rgb = bytearray()
    for line in rows:
        if channels == 3:
            rgb += line
        else:
            for i in range(0, stride, 4):
                rgb += line[i:i + 3]
    return width, height, rgb


def write_png(path, width, height, rgb):
    lines = b"".join(b"\0" + bytes(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height))
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(lines)) + chunk(b"IEND", b""))


def monochrome_foreground(attribute):
    """The foreground colour number of an attribute as the monochrome adapter shows it."""
    fg, bg = attribute & 7, (attribute >> 4) & 7
    if fg == 0:
        return 0
    return 15 if attribute & 8 else 7


def darken_blink(rgb, width, screen):
    """The other half of the blink: every blinking cell shows only its background."""
    for cell in range(2000):
        attribute = screen[cell * 2 + 1]
        if attribute & 0x80:
            colour = bytes(VGA[(attribute >> 4) & 7])
            row, column = divmod(cell, 80)
            for y in range(row * 16, row * 16 + 16):
                at = (y * width + column * 9) * 3
                rgb[at:at + 27] = colour * 9


def draw_cursor(rgb, width, screen, events, mode):
    """Draws the cursor of the run's end into the picture, as the VGA shows it: the shape's scan
    lines (of an 8-line cell, or of a 14-line one in mode 7) scaled to the 16-line cell, in the
    foreground colour of the cell under it."""
    top, bottom = (11, 12) if mode == 7 else (6, 7)
    column = row = None
    for line in events.splitlines():
        parts = line.split()
        if parts[:1] == ["cursor-shape"]:
            top, bottom = int(parts[1]), int(parts[2])
        elif parts[:1] == ["cursor"]:
            column, row = int(parts[1]) - 1, int(parts[2]) - 1
    if column is None or top & 0x20 or top > bottom:
        return
    lines = 14 if mode == 7 else 8
    first = (top & 0x1F) * 16 // lines
    last = min(((bottom & 0x1F) + 1) * 16 // lines - 1, 15)
    attribute = screen[(row * 80 + column) * 2 + 1]
    colour = VGA[monochrome_foreground(attribute) if mode == 7 else attribute & 0x0F]
    for y in range(row * 16 + first, row * 16 + last + 1):
        for x in range(column * 9, column * 9 + 9):
            rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] = bytes(colour)


class Page:
    def __init__(self, chromium, chromedriver):
        options = Options()
        options.binary_location = chromium
        self.profile = tempfile.mkdtemp(prefix="orven-chromium-")
        for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--user-data-dir=" + self.profile,
                         # A container's small /dev/shm must not end the browser.
                         "--disable-dev-shm-usage",
                         "--window-size=1400,1000"]:
            options.add_argument(argument)
        # Chromium's sandbox cannot start as root; everyone else keeps it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(chromedriver), options=options)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def state(self, expression):
        return self.driver.execute_script("const s = window.orvenState; return " + expression)

    def wait_until(self, expression, what, seconds=60):
        try:
            WebDriverWait(self.driver, seconds, poll_frequency=0.02).until(
                lambda _: self.state(expression))
        except TimeoutException:
            raise AssertionError("the page did not come to " + what)

    def wait_idle(self, runs):
        # The program waits for a key with none left to read, or it has ended.
        self.wait_until("s && s.runs === %d && s.queued === 0 && (s.waiting || s.exited !== null)"
                        % runs, "rest")

    def type(self, script):
        actions = ActionChains(self.driver)
        at = 0
        while at < len(script):
            byte = script[at]
            if byte == 0 and at + 1 < len(script):
                actions.send_keys(EXTENDED[script[at + 1]])
                at += 2
                continue
            if byte in CONTROL:
                actions.send_keys(CONTROL[byte])
            elif byte < 32:
                actions.key_down(Keys.CONTROL).send_keys(chr(byte + 96)).key_up(Keys.CONTROL)
            else:
                actions.send_keys(chr(byte))
            at += 1
        actions.perform()

    def canvas(self):
        width, height, data = self.driver.execute_script("""
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
            return [c.width, c.height, btoa(s)];""")
        return width, height, bytearray(base64.b64decode(data))

    def downloads(self):
        return self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            Promise.all([...document.querySelectorAll('#files a')].map(async (a) => {
              const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
              let s = '';
              for (const b of bytes) s += String.fromCharCode(b);
              return [a.download, btoa(s)];
            })).then(done, (e) => done(String(e)));""")


def run_headless(args, case, keys_path, folder):
    os.makedirs(folder)
    if case["data"] != "none":
        shutil.copyfile(args.sample if case["data"] == "sample" else args.chosen,
                        os.path.join(folder, "ORV.DAT"))
    screen, events = folder + ".screen", folder + ".events"
    env = dict(os.environ, ORVEN_KEYS=keys_path, ORVEN_SCREEN=screen, ORVEN_EVENTS=events,
               ORVEN_VIDEO_MODE=str(case["mode"]))
    program = args.joinform if case["program"] == "joinform" else args.infoview
    status = subprocess.run([program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True).returncode
    picture = folder + ".png"
    command = [args.cellpng] + (["--monochrome"] if case["mode"] == 7 else []) + [screen, picture]
    subprocess.run(command, check=True)
    width, height, rgb = read_png(picture)
    screen_bytes = open(screen, "rb").read()
    if case["half"] == "dark":
        darken_blink(rgb, width, screen_bytes)
    else:
        draw_cursor(rgb, width, screen_bytes, open(events).read(), case["mode"])
    files = {name: open(os.path.join(folder, name), "rb").read()
             for name in os.listdir(folder) if name != "ORV.DAT"}
    return status, (width, height, rgb), files


def check_case(page, args, case, work):
    keys_path = os.path.join(args.cases, case["keys"])
    script = open(keys_path, "rb").read()
    status, expected, files = run_headless(args, case, keys_path, os.path.join(work, case["name"]))
    query = "?still" + ("=dark" if case["half"] == "dark" else "") + ("&mode=%d" % case["mode"] if case["mode"] != 3 else "")
    page.driver.get("file://" + os.path.join(args.web, case["program"] + ".html") + query)
    page.wait_until("s && s.runs === 1 && s.waiting", "its first key wait")
    runs = 1
    if case["data"] == "chosen":
        page.driver.find_element(By.ID, "choose").send_keys(args.chosen)
        runs = 2
    elif case["data"] == "dropped":
        # A file dropped on the drop zone, under a name of its own.
        page.driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'DROPPED.DAT'));
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
            """, base64.b64encode(open(args.chosen, "rb").read()).decode())
        runs = 2
    if runs == 2:
        page.wait_until("s && s.runs === 2 && s.waiting", "the given file's first key wait")
    page.type(script)
    page.wait_idle(runs)
    problems = []
    exited = page.state("s.exited")
    if (exited if exited is not None else 250) != status:
        problems.append("the page ended with %s, the headless run with %d" % (exited, status))
    width, height, rgb = page.canvas()
    if (width, height) != expected[:2]:
        problems.append("canvas %dx%d, picture %dx%d" % (width, height, *expected[:2]))
    elif rgb != expected[2]:
        differ = [i // 3 for i in range(0, len(rgb), 3) if rgb[i:i + 3] != expected[2][i:i + 3]]
        first = differ[0]
        problems.append("%d pixels differ, the first at (%d, %d); see %s" %
                        (len(differ), first % width, first // width, case["name"] + ".canvas.png"))
        write_png(os.path.join(work, case["name"] + ".canvas.png"), width, height, rgb)
    if case["program"] == "joinform":
        got = page.downloads()
        if isinstance(got, str):
            problems.append("the download links cannot be read: " + got)
        else:
            got = {name: base64.b64decode(data) for name, data in got}
            if sorted(got) != sorted(files):
                problems.append("downloads %s, the headless run left %s" %
                                (sorted(got), sorted(files)))
            for name in sorted(set(got) & set(files)):
                if got[name] != files[name]:
                    problems.append("the download %s differs from the headless run's file" % name)
    if case["name"] == "joinform_two_roles":
        # The supplier's keys came while the courier's closing message paused.
        delivered, most = page.state("[s.delivered, s.mostQueued]")
        if most < 100:
            problems.append("only %d keys ever waited: they were not typed ahead" % most)
        if delivered < len(script) - script.count(0):
            problems.append("%d keys delivered of %d" % (delivered, len(script) - script.count(0)))
    return problems


def main():
    parser = argparse.ArgumentParser()
    for option in ["web", "cases-tool", "joinform", "infoview", "cellpng", "sample", "work"]:
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--only", help="run the cases whose names contain this")
    args = parser.parse_args()
    for option in ["web", "cases_tool", "joinform", "infoview", "cellpng", "sample", "work"]:
        setattr(args, option, os.path.abspath(getattr(args, option)))
    chromium = find_program("ORVEN_CHROMIUM", ["chromium", "chromium-browser"])
    chromedriver = find_program("ORVEN_CHROMEDRIVER", ["chromedriver"],
                                ["/usr/lib/chromium/chromedriver"])
    if not chromium or not chromedriver:
        print("browser_page: Chromium or its driver is not installed "
              "(scripts/install-deps.sh installs chromium and chromium-driver)")
        return SKIPPED
    shutil.rmtree(args.work, ignore_errors=True)
    args.cases = os.path.join(args.work, "cases")
    subprocess.run([args.cases_tool, args.cases], check=True)
    args.chosen = os.path.join(args.cases, "chosen.ORV.DAT")
    cases = []
    for line in open(os.path.join(args.cases, "cases.tsv")):
        name, program, data, mode, keys, half = line.rstrip("\n").split("\t")
        if args.only and args.only not in name:
            continue
        cases.append({"name": name, "program": program, "data": data, "mode": int(mode),
                      "keys": keys, "half": half})
    page = Page(chromium, chromedriver)
    failed = 0
    try:
        for case in cases:
            try:
                problems = check_case(page, args, case, args.work)
            except AssertionError as error:
                problems = [str(error)]
            print(("ok    " if not problems else "FAIL  ") + case["name"])
            for problem in problems:
                print("      " + problem)
            failed += bool(problems)
    finally:
        page.close()
    print("%d of %d cases passed" % (len(cases) - failed, len(cases)))
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
