"""The bookshelf of the real program: it survives a start and an exit, and Open Book cancelled clears
"Load Recent"."""

import configparser
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402



def prepare_shelf(session):
    """Copies the two sample books into the session and lists their folder as the shelf's search path."""
    if not os.path.isdir(os.path.join(FIXTURES, "z3986-dontworry")):
        raise unittest.SkipTest("sample books not found (../shared/fixtures/books beside the checkout)")
    books = os.path.join(session.root, "books")
    for name in ("z3986-dontworry", "d202-dontworry"):
        shutil.copytree(os.path.join(FIXTURES, name), os.path.join(books, name))
    data = os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel")
    os.makedirs(data, exist_ok=True)
    shelf = os.path.join(data, "bookshelf.xml")
    with open(shelf, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<!DOCTYPE bookshelf>\n<bookshelf>\n<searchPaths><path>%s/</path>'
                  '</searchPaths>\n<collection/>\n</bookshelf>\n' % books)
    return shelf


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


class BookshelfTest(unittest.TestCase):
    def run_once(self, session):
        # Each run traces into a log of its own.
        if os.path.exists(session.log_path):
            os.remove(session.log_path)
        session.start()
        session.wait_for_log("Init instance OK.\n")
        # The shelf reads its books away from the window; they are on it once the scan is complete (a
        # scan still reading at exit is dropped).
        session.wait_for_log("Bookshelf loaded OK.\n", timeout=120)
        self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))
        self.assertIn("Saving Bookshelf.\n", session.log())
        session.output_file.close()
        if session.xserver:
            session.xserver.stop()

    def test_shelf_survives_start_and_exit(self):
        with AppSession(["-l"]) as session:
            shelf = prepare_shelf(session)
            self.run_once(session)
            first = read_bytes(shelf)
            text = first.decode("utf-8")
            # The books were found and remembered: the two copies share their identifier, and the shelf
            # keeps one set of marks per identifier.
            self.assertEqual(text.count('<bookmarkSet uid="F00000"'), 1, text)
            self.assertIn("/books/</path>", text)
            self.run_once(session)
            self.assertEqual(read_bytes(shelf), first)

    def test_open_book_cancelled_clears_load_recent(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            prepare_shelf(session)
            os.makedirs(os.path.dirname(session.profile_path), exist_ok=True)
            with open(session.profile_path, "w", encoding="utf-8") as profile:
                profile.write("[Settings]\nLoad%20Recent=1\n")
            session.start()
            session.wait_for_log("Init instance OK.\n")
            # Open Book has no accelerator: the File menu reaches it.
            session.type_keys("alt+f", "b")
            session.wait_for_log("Opening bookshelf.\n", timeout=30)
            dialogs = session.window_ids(name="Book Shelf")
            self.assertTrue(dialogs, "no Book Shelf window")
            session.type_keys("Escape", window=dialogs[0])
            # The setting is written as the dialog returns, before the next event is taken.
            session.wait_for_no_window("Book Shelf")
            self.assertIsNone(session.process.poll())
            self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))
            profile = configparser.RawConfigParser()
            profile.read(session.profile_path, encoding="utf-8")
            self.assertEqual(profile.get("Settings", "Load%20Recent"), "0")


if __name__ == "__main__":
    harness.main()
