"""A long book starts as a short one does: the real program opened on a 12-hour book (120 SMIL files of 90 pars,
a chapter heading per file and a section heading every 30 pars, a dtbook text) plays its first par after the
main window shows with a small multiple of the work the sample book takes there, maps its other files from the
event loop in slices, fills the contents tree once with every par, and ends at once when the system asks it to (SIGTERM) while it opens the book."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import longbook  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_play import PLAYING, SAMPLE, TIMEOUT, copy_sample  # noqa: E402

WINDOW_SHOWN = "Showing main window.\n"
OPEN_COMPLETE = "Open document complete.\n"
FILLED = "Updating Nav Tree.\n"
SLICE = "Mapping the rest of the spine.\n"
MAPPED = "The rest of the spine is mapped.\n"
FILES, PARS_PER_FILE, SECTION_PARS = 120, 90, 30
# The speech the long book's pars take their clips from (32.2 s of the sample's audio).
AUDIO, AUDIO_MS = "speechgen0003.mp3", 32202
# The user interface thread's work from the window to the first audio, the long book's against the sample's:
# the sample takes a fraction of a second of it under the sanitizers, and a long book, which plays once its
# first SMIL file is mapped, about 1.4 times that (its larger NCX and text); an open that mapped every file
# first took about three times, and one that rebuilt the contents tree for every file it mapped a hundred
# times more. The bound holds on a loaded machine, because CPU time is not stretched by other programs.
MAX_RATIO = 2.5


def ui_thread_cpu_s(pid):
    """The CPU time the process's main thread (the user interface's) has used, in s."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as stat:
        return int(stat.read().split()[0]) / 1e9


def write_long_book(session):
    """The 12-hour book, written into the session from the sample's audio; its package path."""
    audio = os.path.join(FIXTURES, SAMPLE, AUDIO)
    if not os.path.isfile(audio):
        raise unittest.SkipTest("sample book not found: %s (../shared/fixtures/books beside the checkout)" % audio)
    return longbook.write_long_book(os.path.join(session.root, "books", "long"), audio, AUDIO_MS, FILES,
                                    PARS_PER_FILE, section_pars=SECTION_PARS)


def wait_for_text(session, text, start=0, timeout=TIMEOUT, interval=0.005):
    """Waits until the trace log holds the text after the offset; the offset just after it."""
    deadline = time.monotonic() + timeout
    while True:
        log = session.log()
        found = log.find(text, start)
        if found >= 0:
            return found + len(text)
        if session.process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("%r was not traced within %s s (status %s):\n%s"
                                 % (text, timeout, session.process.poll(), log[-6000:]))
        time.sleep(interval)


def work_to_first_audio(session, package):
    """Starts the program on the book; the user interface thread's CPU time (s) from the main window shown
    to the book's first audio, and the trace log once the open is complete."""
    session.arguments = ["-l", package]
    session.start()
    wait_for_text(session, WINDOW_SHOWN)
    at_window = ui_thread_cpu_s(session.process.pid)
    wait_for_text(session, PLAYING)
    at_audio = ui_thread_cpu_s(session.process.pid)
    wait_for_text(session, OPEN_COMPLETE)
    return at_audio - at_window, session.log()


class LongBookTest(unittest.TestCase):
    def test_a_12_hour_book_plays_as_soon_as_the_sample(self):
        with AppSession() as sample_session:
            sample_work, _ = work_to_first_audio(sample_session, copy_sample(sample_session))
            self.assertEqual(sample_session.terminate(TIMEOUT), 0, sample_session.output.decode(errors="replace"))
        with AppSession() as session:
            long_work, log = work_to_first_audio(session, write_long_book(session))
            # The contents tree is built after the open, once, with the root, every heading and every par.
            added = "Added %d items to tree.\n" % (1 + FILES * PARS_PER_FILE)
            wait_for_text(session, added, log.find(OPEN_COMPLETE))
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            log = session.log()
            self.assertEqual(log.count(FILLED), 1, log[-4000:])
            self.assertEqual(log.count(added), 1, log[-4000:])
            # The files after the first are mapped after the open, from the event loop, a few milliseconds
            # at a time: the window answers meanwhile. The tree is built once they all are.
            opened = log.find(OPEN_COMPLETE)
            mapped = log.find(MAPPED, opened)
            self.assertGreater(mapped, opened, log[-4000:])
            self.assertGreater(log.count(SLICE, opened, mapped), 1, log[opened:opened + 4000])
            self.assertGreater(log.find(FILLED, mapped), mapped)
        print("first audio after the window: sample %.3f s, 12-hour book %.3f s of the user interface's CPU"
              % (sample_work, long_work))
        self.assertLessEqual(long_work, MAX_RATIO * sample_work,
                             "the 12-hour book took %.3f s of work to its first audio, the sample %.3f s"
                             % (long_work, sample_work))

    def test_asked_to_end_while_opening_it_ends_without_opening_the_rest(self):
        with AppSession() as session:
            session.arguments = ["-l", write_long_book(session)]
            session.start()
            wait_for_text(session, WINDOW_SHOWN)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            log = session.log()
            self.assertIn("The program is asked to end: the spine is not read further.\n", log)
            self.assertNotIn(OPEN_COMPLETE, log)
            self.assertIn("Exiting instance.\n", log)


if __name__ == "__main__":
    harness.main()
