"""Figures of the web page beside the terminal build's (a benchmark, not a test):

- page weight per program: its JavaScript file (the WebAssembly inside) and the page's glue,
  gzipped, beside the terminal build's executable, stripped and gzipped;
- time from navigation to the first screen in headless Chromium, beside the time from the start
  of the terminal build on a pseudo-terminal to its first frame mark (ORVEN_FRAME_MARK=1);
- time from a key to its repaint: the keydown event (its time stamp, taken when the browser made
  the event) to the canvas holding the new screen, and the part of it from the program taking the
  key, beside the key written to the pseudo-terminal to the next frame mark.

  python3 bench/web/page_bench.py WEB_DIR HOST_BIN_DIR SAMPLE_ORV_DAT [RUNS]
Medians of RUNS (default 15) runs are printed.
"""

import gzip
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "browser"))
import page_test  # noqa: E402  (the same Chromium set-up as the page test)

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

FRAME_MARK = b"\x1b]7777;frame\x07"


def gzipped(path):
    return len(gzip.compress(open(path, "rb").read(), 9))


def stripped_gzipped(path):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "program")
        shutil.copyfile(path, copy)
        subprocess.run(["strip", copy], check=True)
        return gzipped(copy)


def terminal_times(program, folder, key, runs):
    """Start to first frame, and key to frame, of the terminal build on a pseudo-terminal."""
    first, keyed = [], []
    for _ in range(runs):
        started = time.perf_counter()
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(folder)
            os.environ.update(ORVEN_FRAME_MARK="1", TERM="xterm-256color", COLORTERM="truecolor")
            os.execv(program, [program])
        seen = b""

        def wait_marks(count):
            nonlocal seen
            while seen.count(FRAME_MARK) < count:
                ready, _, _ = select.select([fd], [], [], 10)
                if not ready:
                    raise RuntimeError("no frame from " + program)
                seen += os.read(fd, 65536)
        wait_marks(1)
        first.append(time.perf_counter() - started)
        marks = seen.count(FRAME_MARK)
        sent = time.perf_counter()
        os.write(fd, key)
        wait_marks(marks + 1)
        keyed.append(time.perf_counter() - sent)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
    return statistics.median(first) * 1000, statistics.median(keyed) * 1000


def page_times(page, url, key, runs):
    first, keyed, inside = [], [], []
    for _ in range(runs):
        page.driver.get(url)
        page.wait_until("s && s.runs === 1 && s.waiting", "its first key wait")
        first.append(page.state("s.firstFrame"))
        frames = page.state("s.frames")
        ActionChains(page.driver).send_keys(key).perform()
        page.wait_until("s.frames > %d && s.waiting" % frames, "the key's frame")
        keyed.append(page.state("s.lastFrame - s.lastKey"))
        inside.append(page.state("s.lastFrame - s.keyTaken"))
    return statistics.median(first), statistics.median(keyed), statistics.median(inside)


def main():
    web, bin_dir, sample = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    chromium = page_test.find_program("ORVEN_CHROMIUM", ["chromium", "chromium-browser"])
    chromedriver = page_test.find_program("ORVEN_CHROMEDRIVER", ["chromedriver"],
                                          ["/usr/lib/chromium/chromedriver"])
    glue = gzipped(os.path.join(web, "orven.js"))
    folder = tempfile.mkdtemp(prefix="orven-bench-")
    shutil.copyfile(sample, os.path.join(folder, "ORV.DAT"))
    page = page_test.Page(chromium, chromedriver)
    try:
        print("program   page KB gz (js+wasm, glue)  terminal KB gz   first screen ms page/terminal"
              "   key to repaint ms page (taken to repaint) / terminal")
        # joinform's first key (Enter) draws the menu; infoview's Down moves the highlight.
        for name, key, page_key in [("joinform", b"\r", Keys.ENTER),
                                    ("infoview", b"\x1b[B", Keys.DOWN)]:
            weight = gzipped(os.path.join(web, name + ".js"))
            native = stripped_gzipped(os.path.join(bin_dir, name))
            url = "file://" + os.path.join(web, name + ".html")
            page_first, page_key_ms, page_inside_ms = page_times(page, url, page_key, runs)
            term_first, term_key_ms = terminal_times(os.path.join(bin_dir, name), folder, key, runs)
            print("%-9s %7.1f (%.1f + %.1f)          %7.1f        %6.1f / %-6.1f             "
                  "%5.2f (%.2f) / %.2f" % (name, (weight + glue) / 1024, weight / 1024,
                                           glue / 1024, native / 1024, page_first, term_first,
                                           page_key_ms, page_inside_ms, term_key_ms))
    finally:
        page.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
