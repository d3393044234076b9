"""Checking a book by listening in the real program: each move lands where an independent reading of the book's
files says. On the DAISY 2.02 sample F8 and Shift+F8 walk the headings of ncc.html; on the Z39.86 sample the
Navigate menu's Next walks the NCX from the book's start, past the pars before its first heading; on a copy of
it given a page list, Ctrl+G, the menu's Next Page and Go To Time followed by Next Page land on the pages of the
list. A book named relative to the current folder opens, Open File cancelled keeps the open book, and SIGTERM
ends the program while the New Book dialog is up. Shift+Ctrl+G typed at once after F4 opens Go To Time every
time."""

import os
import re
import shutil
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_play import TIMEOUT, start_stopped, wait_for_count  # noqa: E402

NAVIGATE_DONE = "Navigate cmd complete.\n"
PROCESSING = "Processing navigate cmd.\n"
REF = re.compile(r'Navigating SMIL by ref: "([^"]*)"\.\n')
NCX = "{http://www.daisy.org/z3986/2005/ncx/}"


def copy_book(session, name):
    source = os.path.join(FIXTURES, name)
    if not os.path.isdir(source):
        raise unittest.SkipTest("sample book not found: %s (../shared/fixtures/books beside the checkout)" % source)
    book = os.path.join(session.root, "books", name)
    shutil.copytree(source, book)
    for folder, _, files in os.walk(book):
        os.chmod(folder, 0o755)
        for file_name in files:
            os.chmod(os.path.join(folder, file_name), 0o644)
    return book


def ncc_headings(ncc):
    """(level, href) of each h1..h6 of an ncc.html, read with a plain pattern over the text."""
    with open(ncc, encoding="utf-8") as stream:
        text = stream.read()
    return [(int(level), href) for level, href in re.findall(r'<h([1-6])[^>]*>\s*<a href="([^"]+)"', text)]


def ncx_points(ncx):
    """(depth, content src) of each navPoint of an NCX in document order."""
    found = []

    def walk(element, depth):
        for point in element.findall(NCX + "navPoint"):
            found.append((depth, point.find(NCX + "content").get("src")))
            walk(point, depth + 1)

    walk(ElementTree.parse(ncx).getroot().find(NCX + "navMap"), 1)
    return found


def landing(session, keys, window, menu=False):
    """Sends the keys of one navigate command and returns the SMIL reference it went to."""
    mark = len(session.log())
    if menu:
        session.type_keys(keys[0], window=window)
        session.window_ids(name="Voxtrel Verozara")
        session.xdotool("key", "--clearmodifiers", *keys[1:])
    else:
        session.type_keys(*keys, window=window)
    log = wait_for_count(session, NAVIGATE_DONE, 1, start=mark)
    refs = REF.findall(log[mark:])
    return refs[-1] if refs else None


class MovesTest(unittest.TestCase):
    def test_daisy202_headings_by_f8_and_shift_f8(self):
        with AppSession() as session:
            session.require_keys()
            book = copy_book(session, "d202-dontworry")
            headings = [href for level, href in ncc_headings(os.path.join(book, "ncc.html")) if level == 1]
            self.assertGreaterEqual(len(headings), 4)
            window = start_stopped(session, os.path.join(book, "ncc.html"))
            reached = [landing(session, ["F8"], window) for _ in headings[1:]]
            self.assertEqual(reached, headings[1:])
            self.assertEqual(landing(session, ["shift+F8"], window), headings[-2])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_z3986_next_from_the_navigate_menu(self):
        with AppSession() as session:
            session.require_keys()
            book = copy_book(session, "z3986-dontworry")
            points = [src for depth, src in ncx_points(os.path.join(book, "06-speechgen.ncx")) if depth == 1]
            window = start_stopped(session, os.path.join(book, "06-speechgen.opf"))
            # The first file holds the title and front matter before the first heading: the title's section,
            # which the first level passes over on its way to the first heading.
            self.assertEqual(landing(session, ["F8"], window), points[0])
            # Alt+N opens Navigate, N is its Next.
            self.assertEqual(landing(session, ["alt+n", "n"], window, menu=True), points[1])
            self.assertEqual(landing(session, ["alt+n", "n"], window, menu=True), points[2])
            # Prior by the key goes back a heading.
            self.assertEqual(landing(session, ["shift+F8"], window), points[1])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_pages_by_ctrl_g_the_menu_and_after_go_to_time(self):
        with AppSession() as session:
            session.require_keys()
            book = copy_book(session, "z3986-dontworry")
            # Pages on three pars of the third file, read back from the SMIL file for the times.
            smil_path = os.path.join(book, "speechgen0003.smil")
            smil = ElementTree.parse(smil_path).getroot()
            space = "{http://www.w3.org/2001/SMIL20/}"
            file_start = harness.whole_ms([meta.get("content") for meta in smil.iter(space + "meta")
                                           if meta.get("name") == "dtb:totalElapsedTime"][0])
            pars = {par.get("id"): harness.whole_ms(par.find(space + "audio").get("clipBegin"))
                    for par in smil.iter(space + "par") if par.find(space + "audio") is not None}
            pages = ["speechgen0003.smil#tcp17", "speechgen0003.smil#tcp19", "speechgen0003.smil#tcp21"]
            ncx_path = os.path.join(book, "06-speechgen.ncx")
            with open(ncx_path, encoding="utf-8") as stream:
                ncx = stream.read()
            targets = "".join(
                '<pageTarget id="pg%d" type="normal" value="%d" playOrder="%d"><navLabel><text>%d</text>'
                '</navLabel><content src="%s"/></pageTarget>' % (n, n, 100 + n, n, src)
                for n, src in enumerate(pages, 1))
            ncx = ncx.replace("</navMap>", "</navMap><pageList><navLabel><text>Pages</text></navLabel>%s"
                              "</pageList>" % targets, 1)
            with open(ncx_path, "w", encoding="utf-8") as stream:
                stream.write(ncx)

            window = start_stopped(session, os.path.join(book, "06-speechgen.opf"))
            # Ctrl+G asks for the page.
            mark = len(session.log())
            session.type_keys("ctrl+g", window=window)
            dialog = session.window_ids(name="Go To Page")[0]
            session.type_keys("2", window=dialog)
            session.xdotool("key", "Return")
            log = wait_for_count(session, NAVIGATE_DONE, 1, start=mark)
            self.assertEqual(REF.findall(log[mark:])[-1], pages[1])
            # Navigate > Next Page: the menu opens on Prior; Next, Level Down, Level Up and Previous page (enabled
            # on the second page) lie between.
            self.assertEqual(landing(session, ["alt+n"] + ["Down"] * 5 + ["Return"], window, menu=True), pages[2])
            # Go To Time inside the first page's par and its next: the second page, not the first.
            inside = file_start + pars["tcp18"] + 500
            mark = len(session.log())
            session.type_keys("shift+ctrl+g", window=window)
            dialog = session.window_ids(name="Go To Time")[0]
            text = "%d:%02d:%02d.%03d" % (inside // 3600000, inside // 60000 % 60, inside // 1000 % 60, inside % 1000)
            session.type_keys(*["colon" if c == ":" else "period" if c == "." else c for c in text], window=dialog)
            session.xdotool("key", "Return")
            wait_for_count(session, 'Navigating SMIL by ref: "speechgen0003.smil#tcp18".\n', 1, start=mark)
            # On the first page Previous page is disabled, and the keys pass over it.
            self.assertEqual(landing(session, ["alt+n"] + ["Down"] * 4 + ["Return"], window, menu=True), pages[1])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_relative_path_open_file_cancel_and_sigterm_in_new_book(self):
        with AppSession() as session:
            session.require_keys()
            book = copy_book(session, "z3986-dontworry")
            here = os.getcwd()
            os.chdir(os.path.dirname(book))
            try:
                window = start_stopped(session, os.path.join(os.path.basename(book), "06-speechgen.opf"))
            finally:
                os.chdir(here)
            self.assertNotIn("is not valid", session.log())
            # Open File cancelled: the open book stays and still moves.
            mark = len(session.log())
            session.type_keys("ctrl+o", window=window)
            dialog = session.window_ids(name="Open")[0]
            session.type_keys("Escape", window=dialog)
            session.wait_for_no_window("Open")
            self.assertNotIn("Closing old document", session.log()[mark:])
            self.assertIsNotNone(landing(session, ["F8"], window))
            # SIGTERM with the New Book dialog up ends the program.
            session.type_keys("ctrl+n", window=window)
            session.window_ids(name="New Book")
            started = time.monotonic()
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertLess(time.monotonic() - started, 30)

    def test_go_to_time_typed_at_once_after_f4_opens_every_time(self):
        with AppSession() as session:
            session.require_keys()
            book = copy_book(session, "z3986-dontworry")
            window = start_stopped(session, os.path.join(book, "06-speechgen.opf"))
            for _ in range(10):
                mark = len(session.log())
                session.type_keys("F5", window=window)
                wait_for_count(session, "\nPlaying\n", 1, start=mark)
                # F4 and the chord in one burst, no pause between the keys: as a fast typist sends them.
                # Typed at the focused window, as type_keys types: the chord's releases follow the focus into
                # the dialog, so that no modifier stays held for the Escape.
                session.xdotool("windowfocus", "--sync", window)
                session.xdotool("key", "--delay", "0", "--clearmodifiers", "F4", "shift+ctrl+g")
                dialog = session.window_ids(name="Go To Time")[0]
                # Escape goes to the focused dialog without naming its window, as Return does in go_to_time.
                session.xdotool("windowfocus", "--sync", dialog)
                session.xdotool("key", "Escape")
                session.wait_for_no_window("Go To Time")
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
