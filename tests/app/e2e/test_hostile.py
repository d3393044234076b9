"""A hostile ncc.html on the shelf: its markup makes the HTML clean-up build without end. The program still
starts, answers its keys and ends on SIGTERM."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402

HOSTILE_NCC = ('<html><head><meta name="dc:title" content="Hostile"/>'
               '<meta name="ncc:totalTime" content="0:00:01"/></head><body>'
               + '<font><p>x' * 2000 + '</body></html>')


def prepare_shelf(session):
    """A shelf whose search path holds the sample Z39.86 book and a book whose ncc.html is hostile."""
    if not os.path.isdir(os.path.join(FIXTURES, "z3986-dontworry")):
        raise unittest.SkipTest("sample books not found (../shared/fixtures/books beside the checkout)")
    books = os.path.join(session.root, "books")
    shutil.copytree(os.path.join(FIXTURES, "z3986-dontworry"), os.path.join(books, "z3986-dontworry"))
    os.makedirs(os.path.join(books, "hostile"))
    with open(os.path.join(books, "hostile", "ncc.html"), "w", encoding="utf-8") as ncc:
        ncc.write(HOSTILE_NCC)
    data = os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "bookshelf.xml"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<!DOCTYPE bookshelf>\n<bookshelf>\n<searchPaths><path>%s/</path>'
                  '</searchPaths>\n<collection/>\n</bookshelf>\n' % books)
    return books


class HostileShelfTest(unittest.TestCase):
    def test_program_answers_and_ends_with_a_hostile_ncc_on_the_shelf(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            books = prepare_shelf(session)
            session.start()
            # The shelf reads its books as the program starts; the hostile one is refused with a message box,
            # which the user answers.
            deadline = time.monotonic() + 180
            while "Init instance OK.\n" not in session.log():
                self.assertLess(time.monotonic(), deadline, session.log())
                self.assertIsNone(session.process.poll(), session.log())
                if "not cleaned" in session.log():
                    # The box has the focus: the key goes to the focused window.
                    subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], timeout=30,
                                   env=dict(os.environ, DISPLAY=session.xserver.display))
                time.sleep(1)
            # The Book Shelf reads every book of its path, the hostile one included, and comes up.
            session.type_keys("alt+f", "b")
            dialogs = session.window_ids(name="Book Shelf", timeout=120)
            self.assertTrue(dialogs, "no Book Shelf window")
            session.type_keys("Escape", window=dialogs[0])
            session.wait_for_no_window("Book Shelf", timeout=60)
            self.assertIsNone(session.process.poll())
            started = time.monotonic()
            self.assertEqual(session.terminate(timeout=60), 0, session.output.decode(errors="replace"))
            self.assertLess(time.monotonic() - started, 30)
            # The hostile file is the user's: it is read, never changed.
            with open(os.path.join(books, "hostile", "ncc.html"), encoding="utf-8") as ncc:
                self.assertEqual(ncc.read(), HOSTILE_NCC)


if __name__ == "__main__":
    harness.main()
