"""The program as main() wires it: the dialogs behind File commands show, a folder of several books shows the
Book Shelf, and a switch whose work is not built fails."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import AppSession  # noqa: E402
from test_openbook import OPEN_TIMEOUT, copy_books  # noqa: E402


class WiringTest(unittest.TestCase):
    def test_switches_not_built_fail_with_status_1(self):
        for arguments, name in ((["-pxn", "out", "book.opf"], "pxn"), (["-pxt", "out", "book.opf"], "pxt"),
                                (["--create", "f.wav"], "create"), (["-cu"], "cu")):
            with self.subTest(name), AppSession(arguments, use_x=False) as session:
                session.start()
                self.assertEqual(session.wait(), 1, session.output.decode(errors="replace"))
                self.assertIn(b'the switch "%s" is not available' % name.encode(), session.output)

    def test_ctrl_o_shows_the_file_dialog_and_a_typed_path_opens_the_book(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            package, _ = copy_books(session)
            session.start()
            session.wait_for_log("Init instance OK.\n")
            session.type_keys("ctrl+o")
            dialog = session.window_ids(name="Open")[0]
            session.xdotool("windowfocus", "--sync", dialog)
            session.xdotool("type", "--window", dialog, package)
            session.type_keys("Return", window=dialog)
            session.wait_for_log("Open document complete.\n", timeout=OPEN_TIMEOUT)
            session.wait_for_log("Open document file complete.\n", timeout=OPEN_TIMEOUT)
            self.assertEqual(session.terminate(timeout=OPEN_TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_a_folder_of_two_books_shows_the_book_shelf(self):
        with AppSession() as session:
            session.require_keys()
            package, _ = copy_books(session)
            folder = os.path.dirname(os.path.dirname(package)) + "/"
            session.arguments = ["-l", folder]
            session.start()
            session.wait_for_log("Selecting from 2 books.\n", timeout=OPEN_TIMEOUT)
            shelf = session.window_ids(name="Book Shelf")[0]
            session.type_keys("Escape", window=shelf)
            session.wait_for_no_window("Book Shelf")
            session.wait_for_log("Init instance OK.\n")
            self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
