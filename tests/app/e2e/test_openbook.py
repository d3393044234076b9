"""Opening the sample books in the real program: from the command line, then from an open request of another
process; what the bookshelf and the recent-file list keep after exit."""

import configparser
import os
import shutil
import sys
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_frame import ask  # noqa: E402

# Opening a book decodes its audio and builds its views: slow under the sanitizers on a loaded machine.
OPEN_TIMEOUT = 240


def copy_books(session):
    """Copies the two sample books into the session; the z3986 package and the DAISY 2.02 ncc.html."""
    if not os.path.isdir(os.path.join(FIXTURES, "z3986-dontworry")):
        raise unittest.SkipTest("sample books not found (../shared/fixtures/books beside the checkout)")
    books = os.path.join(session.root, "books")
    for name in ("z3986-dontworry", "d202-dontworry"):
        shutil.copytree(os.path.join(FIXTURES, name), os.path.join(books, name))
    return (os.path.join(books, "z3986-dontworry", "06-speechgen.opf"),
            os.path.join(books, "d202-dontworry", "ncc.html"))


def shelf_entries(session):
    """The bookshelf's entries as saved at exit: identifier to (title, title audio source). The file keeps no
    item paths (they come from the search paths at start-up): the audio source shows where the book was."""
    shelf = os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel", "bookshelf.xml")
    entries = {}
    for entry in ElementTree.parse(shelf).getroot().iter("bookmarkSet"):
        audio = entry.find("audio")
        entries[entry.get("uid")] = (entry.findtext("title"), audio.get("src") if audio is not None else None)
    return entries


class OpenBookTest(unittest.TestCase):
    def run_until_exit(self, session, steps):
        """Starts the program, runs the steps while it is up, ends it as a logout does."""
        if os.path.exists(session.log_path):
            os.remove(session.log_path)
        session.start()
        session.wait_for_log("Init instance OK.\n", timeout=OPEN_TIMEOUT)
        steps()
        self.assertEqual(session.terminate(timeout=OPEN_TIMEOUT), 0, session.output.decode(errors="replace"))
        self.assertIn("Saving Bookshelf.\n", session.log())
        session.output_file.close()
        if session.xserver:
            session.xserver.stop()

    def test_books_open_from_the_command_line_and_from_an_open_request(self):
        with AppSession() as session:
            package, ncc = copy_books(session)
            session.arguments = ["-l", package]

            def opened_from_the_command_line():
                session.wait_for_log("Opening document file \"%s\".\n" % package)
                session.wait_for_log("Open document complete.\n", timeout=OPEN_TIMEOUT)
                session.wait_for_log("Open document file complete.\n", timeout=OPEN_TIMEOUT)

            self.run_until_exit(session, opened_from_the_command_line)
            title, audio = shelf_entries(session).get("F00000", (None, None))
            self.assertEqual(title, "Don't Worry, Be Happy Lyrics", session.log())
            self.assertEqual(os.path.dirname(audio), os.path.dirname(package))
            self.assertIn("Last%20book%20ID=F00000", open(session.profile_path, encoding="utf-8").read())

            def replaced_through_an_open_request():
                opened_from_the_command_line()
                socket_path = os.path.join(session.folders["XDG_RUNTIME_DIR"], "voxtrel-open")
                self.assertEqual(ask(socket_path, 57601, ncc.encode() + b"\0"), b"\x01")
                session.wait_for_log("Opening %s.\n" % ncc)
                session.wait_for_log("Opening document file \"%s\".\n" % ncc)
                session.wait_for_log("Closing old document.\n", timeout=OPEN_TIMEOUT)
                log = session.log()
                self.assertEqual(log.count("Open document complete.\n"), 2, log)
                self.assertIsNone(session.process.poll())

            self.run_until_exit(session, replaced_through_an_open_request)
            profile = configparser.RawConfigParser()
            profile.read(session.profile_path, encoding="utf-8")
            # The replaced book entered the list first; the open book entered it on top as it closed at exit,
            # under its ncc.html (its package lives only in memory).
            self.assertEqual(profile.get("RecentFiles", "FILE2"), package, session.log())
            self.assertEqual(profile.get("RecentFiles", "FILE1"), ncc)


if __name__ == "__main__":
    harness.main()
