"""The program as main() wires it: the dialogs behind File commands show, a folder of several books shows the
Book Shelf, --create fails on a missing file and makes one book of a recorded set that plays and saves, a
missing file is said once, the window title names the book, and SIGTERM ends the program without an answer
even when a book has changes."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_metadata import validation_errors  # noqa: E402
from test_openbook import OPEN_TIMEOUT, copy_books  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_play import CLIP_END, PLAYING, wait_for_count  # noqa: E402
from test_textbook import wait_for_files  # noqa: E402


def wait_for_message(session):
    """The message box shown over the main window: of the program's two visible windows, the smaller."""
    deadline = time.monotonic() + OPEN_TIMEOUT
    while True:
        windows = session.visible_windows("Voxtrel Verozara")
        if len(windows) >= 2:
            break
        if session.process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("no message box:\n" + session.log())
        time.sleep(0.1)

    def area(window):
        geometry = session.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["WIDTH"]) * int(values["HEIGHT"])

    return min(windows, key=area)


class WiringTest(unittest.TestCase):
    def test_create_on_a_missing_file_fails_with_status_1(self):
        with AppSession(["--create", "f.wav"], use_x=False) as session:
            session.start()
            self.assertEqual(session.wait(), 1, session.output.decode(errors="replace"))
            # A relative name is taken from the current folder, and the message names the file it looked for.
            self.assertRegex(session.output, rb'the file "(/[^"]*/)?f\.wav" was not found')

    def test_create_makes_one_book_of_a_recorded_set_that_plays_and_saves(self):
        if not shutil.which("espeak-ng"):
            raise unittest.SkipTest("espeak-ng not installed")
        with AppSession() as session:
            session.require_keys()
            folder = os.path.join(session.root, "books", "recording")
            os.makedirs(folder)
            for name, words in (("bookann.wav", "The recorded book, read by a narrator."),
                                ("books01.wav", "Section one begins here."),
                                ("books02.wav", "Section two ends the book.")):
                subprocess.run(["espeak-ng", "-w", os.path.join(folder, name), words], check=True, timeout=120)
            session.arguments = ["-l", "--create", os.path.join(folder, "books02.wav")]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=OPEN_TIMEOUT)
            log = session.log()
            self.assertIn("AddAudioFiles( book, wav)\n", log)
            # The three files play as one book, from the announcement on.
            wait_for_count(session, PLAYING, 1)
            wait_for_count(session, CLIP_END, 1)
            paths = [os.path.join(folder, "book" + extension) for extension in (".opf", ".smil", ".ncx")]
            session.type_keys("ctrl+s")
            wait_for_files(session, paths)
            self.assertEqual(session.terminate(OPEN_TIMEOUT), 0, session.output.decode(errors="replace"))
            with open(paths[1], encoding="utf-8") as smil:
                text = smil.read()
            sources = [text.find('src="%s"' % name) for name in ("bookann.wav", "books01.wav", "books02.wav")]
            self.assertTrue(all(position >= 0 for position in sources), text)
            self.assertEqual(sources, sorted(sources), text)
            for path in paths:
                self.assertEqual(validation_errors(session, path), "", path)

    def test_the_update_check_switch_finds_no_updater_and_start_up_goes_on(self):
        with AppSession(["-l", "-cu"]) as session:
            session.start()
            session.wait_for_log("No updater component is registered.\n")
            session.wait_for_log("Init instance OK.\n")
            self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))

    def test_ctrl_o_shows_the_file_dialog_and_a_typed_path_opens_the_book(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            package, _ = copy_books(session)
            session.start()
            session.wait_for_log("Init instance OK.\n")
            session.type_keys("ctrl+o")
            session.window_ids(name="Open")
            # Typed through the keyboard once the dialog holds the focus, as a user types: keys sent to the
            # dialog's window by id went astray under load while the file name's completion list came and went.
            wait_for_focus(session, "Open")
            session.xdotool("key", "--clearmodifiers", "ctrl+a")
            session.xdotool("type", "--clearmodifiers", "--delay", "10", package)
            session.xdotool("key", "--clearmodifiers", "Return")
            session.wait_for_log("Open document complete.\n", timeout=OPEN_TIMEOUT)
            session.wait_for_log("Open document file complete.\n", timeout=OPEN_TIMEOUT)
            # The main window's title names the book.
            session.window_ids(name="Be Happy Lyrics - Voxtrel Verozara")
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

    def test_a_missing_file_is_said_once_and_nothing_else_opens(self):
        with AppSession() as session:
            session.require_keys()
            package, _ = copy_books(session)
            # Beside a book that is not what was asked for.
            missing = os.path.join(os.path.dirname(package), "missing.opf")
            session.arguments = ["-l", missing]
            session.start()
            # The message box bears the program's name too: it is the window beside the main one.
            message = wait_for_message(session)
            session.type_keys("Return", window=message)
            # Start-up goes on only after the message: none is left or comes after it.
            session.wait_for_log("Init instance OK.\n", timeout=OPEN_TIMEOUT)
            self.assertEqual(len(session.visible_windows("Voxtrel Verozara")), 1)
            log = session.log()
            self.assertNotIn("Opening new document.\n", log)
            self.assertNotIn("Adding NISO book.\n", log)
            self.assertEqual(session.terminate(timeout=OPEN_TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_sigterm_ends_the_program_with_an_edited_daisy_202_book_and_leaves_its_files(self):
        with AppSession() as session:
            session.require_keys()
            _, ncc = copy_books(session)
            folder = os.path.dirname(ncc)
            # The samples are read-only and so would be their copies: a book that cannot be written is never
            # asked about.
            for name in os.listdir(folder):
                os.chmod(os.path.join(folder, name), 0o644)
            before = {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}
            session.arguments = ["-l", ncc]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=OPEN_TIMEOUT)
            window = session.window_ids()[0]
            # A real change: a title typed into the Meta Data sheet.
            session.type_keys("ctrl+m", window=window)
            sheet = session.window_ids(name="Meta Data", timeout=OPEN_TIMEOUT)[0]
            session.xdotool("windowfocus", "--sync", sheet)
            session.xdotool("key", "--clearmodifiers", "alt+t", "ctrl+a")
            session.xdotool("type", "--clearmodifiers", "--delay", "10", "Edited Title")
            session.xdotool("key", "--clearmodifiers", "Return")
            session.wait_for_no_window("Meta Data")
            # Nobody answers: the save of a DAISY 2.02 book would convert it, so the files stay as they were.
            self.assertEqual(session.terminate(timeout=OPEN_TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertIn(b"were not saved", session.output, session.log())
            after = {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}
            self.assertEqual(sorted(after), sorted(before))
            self.assertTrue(after == before, "a file of the DAISY 2.02 book changed")


if __name__ == "__main__":
    harness.main()
