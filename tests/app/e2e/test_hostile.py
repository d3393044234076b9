"""Hostile files in the real program. On the shelf: ncc.html files whose markup makes the HTML clean-up build
without end (one stops as its tree grows too deep, at once; one as its repairs outgrow the text, after
seconds of ordinary work on the long page before them). The shelf reads
them away from the window, which answers open requests meanwhile; each is refused with its message once
the shelf is read, and the program ends on SIGTERM. Opened: an ncc.html and an HTML page of the same kind,
each cleaned away from the window, which answers meanwhile, and a plain text file that is a FIFO, each
refused with its message while the program goes on answering; an ncc.html named on the command line whose
clean-up still works when SIGTERM comes ends the program at once."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_frame import ask  # noqa: E402

HEAD = ('<html><head><meta name="dc:title" content="Hostile"/>'
        '<meta name="ncc:totalTime" content="0:00:01"/></head><body>')
# A long page of ordinary paragraphs (seconds of work to clean), then an unclosed inline element opened
# again in every paragraph: the repairs' work grows with the square of the text, and the clean-up stops
# there as they outgrow it.
GROWING = (HEAD + '<p>Ordinary text of a paragraph, with <b>bold</b> and <i>italic</i> words.\n' * 40000
           + '<font><p>x' * 2000 + '</body></html>')
# An end tag the clean-up has already closed, ignored each time: the tree deepens by one level a
# repetition, and the clean-up stops as it passes the depth allowed.
DEEPENING = HEAD + '<p><div>x</p>' * 100000 + '</body></html>'
OPEN_TAG = 57601


def write_shelf(session, search_path):
    data = os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "bookshelf.xml"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<!DOCTYPE bookshelf>\n<bookshelf>\n<searchPaths><path>%s/</path>'
                  '</searchPaths>\n<collection/>\n</bookshelf>\n' % search_path)


def prepare_shelf(session):
    """A shelf whose search path holds the sample Z39.86 book and two books whose ncc.html is hostile."""
    if not os.path.isdir(os.path.join(FIXTURES, "z3986-dontworry")):
        raise unittest.SkipTest("sample books not found (../shared/fixtures/books beside the checkout)")
    books = os.path.join(session.root, "books")
    shutil.copytree(os.path.join(FIXTURES, "z3986-dontworry"), os.path.join(books, "z3986-dontworry"))
    hostile = {}
    for name, text in (("growing", GROWING), ("deepening", DEEPENING)):
        os.makedirs(os.path.join(books, name))
        path = os.path.join(books, name, "ncc.html")
        with open(path, "w", encoding="utf-8") as ncc:
            ncc.write(text)
        hostile[path] = text
    write_shelf(session, books)
    return hostile


def answer_boxes(case, session, main_window, count, timeout=180):
    """Answers the next count message boxes with Return, each a window of its own over the main window;
    fails when fewer come within the time."""
    answered = set()
    deadline = time.monotonic() + timeout
    while len(answered) < count:
        case.assertLess(time.monotonic(), deadline, "%d of %d boxes came:\n%s" % (len(answered), count,
                                                                                 session.log()))
        case.assertIsNone(session.process.poll(), session.log())
        boxes = [window for window in session.visible_windows("Voxtrel Verozara")
                 if window != main_window and window not in answered]
        if not boxes:
            time.sleep(0.2)
            continue
        session.xdotool("windowfocus", "--sync", boxes[0])
        session.xdotool("key", "--clearmodifiers", "Return")
        answered.add(boxes[0])
    return len(answered)


def assert_unchanged(case, files):
    for path, text in files.items():
        with open(path, encoding="utf-8") as read:
            case.assertEqual(read.read(), text, path)


class HostileShelfTest(unittest.TestCase):
    def test_program_answers_and_ends_with_hostile_ncc_files_on_the_shelf(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            hostile = prepare_shelf(session)
            session.start()
            # The window comes up at once: the shelf's books are read away from it.
            session.wait_for_log("Init instance OK.\n", timeout=120)
            main_window = session.window_ids(timeout=120)[0]
            # An open request is answered while the clean-up of the growing file still works for seconds.
            socket_path = os.path.join(session.folders["XDG_RUNTIME_DIR"], "voxtrel-open")
            self.assertEqual(ask(socket_path, OPEN_TAG, b"\0"), b"\x01")
            self.assertNotIn("Bookshelf loaded OK.\n", session.log())
            session.wait_for_log("Recieved open command from second instance.\n")
            # Once every book is read, each hostile one is refused with its message.
            session.wait_for_log("Bookshelf loaded OK.\n", timeout=180)
            self.assertEqual(answer_boxes(self, session, main_window, 2), 2)
            log = session.log()
            self.assertEqual(log.count("so it is not cleaned."), 2, log)
            self.assertIn("stopped at", log)
            # The Book Shelf lists the readable book and not the refused ones.
            session.type_keys("alt+f", "b")
            dialogs = session.window_ids(name="Book Shelf", timeout=120)
            self.assertTrue(dialogs, "no Book Shelf window")
            session.type_keys("Escape", window=dialogs[0])
            session.wait_for_no_window("Book Shelf", timeout=60)
            self.assertIsNone(session.process.poll())
            started = time.monotonic()
            self.assertEqual(session.terminate(timeout=60), 0, session.output.decode(errors="replace"))
            self.assertLess(time.monotonic() - started, 30)
            # The hostile files are the user's: read, never changed.
            assert_unchanged(self, hostile)

    def test_program_ends_on_sigterm_while_the_shelf_still_reads(self):
        with AppSession(["-l"]) as session:
            hostile = prepare_shelf(session)
            session.start()
            session.wait_for_log("Init instance OK.\n", timeout=120)
            self.assertNotIn("Bookshelf loaded OK.\n", session.log())
            # The reads are dropped at once; the shelf keeps its search path.
            started = time.monotonic()
            self.assertEqual(session.terminate(timeout=60), 0, session.output.decode(errors="replace"))
            self.assertLess(time.monotonic() - started, 30)
            with open(os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel", "bookshelf.xml"),
                      encoding="utf-8") as shelf:
                self.assertIn("<path>%s/</path>" % os.path.join(session.root, "books"), shelf.read())
            assert_unchanged(self, hostile)


class HostileFilesOpenedTest(unittest.TestCase):
    def test_each_hostile_file_opened_is_refused_and_the_program_answers(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            folder = os.path.join(session.root, "files")
            os.makedirs(folder)
            page = os.path.join(folder, "page.html")
            with open(page, "w", encoding="utf-8") as out:
                out.write(GROWING)
            os.makedirs(os.path.join(folder, "hostile"))
            ncc = os.path.join(folder, "hostile", "ncc.html")
            with open(ncc, "w", encoding="utf-8") as out:
                out.write(GROWING)
            # A FIFO that nobody writes: a reader that opened it would wait for ever.
            fifo = os.path.join(folder, "endless.txt")
            os.mkfifo(fifo)
            write_shelf(session, folder)
            session.start()
            session.wait_for_log("Init instance OK.\n", timeout=120)
            main_window = session.window_ids(timeout=120)[0]
            session.wait_for_log("Bookshelf loaded OK.\n", timeout=120)
            socket_path = os.path.join(session.folders["XDG_RUNTIME_DIR"], "voxtrel-open")
            for path in (ncc, page, fifo):
                with self.subTest(path=path):
                    # The request is answered at once and the file opened from the event loop.
                    self.assertEqual(ask(socket_path, OPEN_TAG, path.encode() + b"\0"), b"\x01")
                    session.wait_for_log("Opening document file \"%s\".\n" % path, timeout=120)
                    if path != fifo:
                        # Its clean-up works for seconds away from the window: a request is answered before
                        # it ends.
                        session.wait_for_log("Cleaning \"%s\" ahead of its open.\n" % path)
                        self.assertEqual(ask(socket_path, OPEN_TAG, b"\0"), b"\x01")
                        self.assertNotIn("Cleaned \"%s\": opening it.\n" % path, session.log())
                    self.assertGreaterEqual(answer_boxes(self, session, main_window, 1), 1)
                    # The program still answers, and no book opened.
                    self.assertEqual(ask(socket_path, OPEN_TAG, b"\0"), b"\x01")
                    self.assertIsNone(session.process.poll())
            log = session.log()
            # The ncc.html and the page, each refused with the clean-up's own words.
            self.assertEqual(log.count("so it is not cleaned."), 2, log)
            self.assertNotIn("Open document complete.\n", log)
            self.assertEqual(session.terminate(timeout=60), 0, session.output.decode(errors="replace"))
            assert_unchanged(self, {page: GROWING, ncc: GROWING})
            self.assertTrue(os.path.exists(fifo))
            self.assertEqual(sorted(os.listdir(folder)), ["endless.txt", "hostile", "page.html"])
            self.assertEqual(os.listdir(os.path.join(folder, "hostile")), ["ncc.html"])

    def test_program_ends_on_sigterm_while_an_ncc_file_opened_is_cleaned(self):
        with AppSession(["-l"]) as session:
            folder = os.path.join(session.root, "hostile")
            os.makedirs(folder)
            ncc = os.path.join(folder, "ncc.html")
            with open(ncc, "w", encoding="utf-8") as out:
                out.write(GROWING)
            session.arguments.append(ncc)
            session.start()
            session.wait_for_log("Init instance OK.\n", timeout=120)
            session.wait_for_log("Cleaning \"%s\" ahead of its open.\n" % ncc, timeout=120)
            # The window answers while the clean-up works, and SIGTERM drops the open at once.
            socket_path = os.path.join(session.folders["XDG_RUNTIME_DIR"], "voxtrel-open")
            self.assertEqual(ask(socket_path, OPEN_TAG, b"\0"), b"\x01")
            self.assertNotIn("Cleaned \"%s\": opening it.\n" % ncc, session.log())
            started = time.monotonic()
            self.assertEqual(session.terminate(timeout=60), 0, session.output.decode(errors="replace"))
            self.assertLess(time.monotonic() - started, 30)
            log = session.log()
            self.assertIn("The open of \"%s\" is dropped while its file is cleaned.\n" % ncc, log)
            self.assertNotIn("not cleaned", log)
            assert_unchanged(self, {ncc: GROWING})
            self.assertEqual(os.listdir(folder), ["ncc.html"])


if __name__ == "__main__":
    harness.main()
