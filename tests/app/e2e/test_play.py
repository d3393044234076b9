"""The real program plays a book by itself: started on a copy of the Z39.86 sample it opens the audio view, plays
par after par, stops on F4 and plays again on F5, and remembers where it was when it ends."""

import configparser
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402

SAMPLE = "z3986-dontworry"

# The trace texts the audio view writes.
PLAYING = "\nPlaying\n"
IDLE = "\nIdle\n"
CLIP_END = "End of clip reached, moving forward.\n"
# A loaded machine runs the sanitizer build slowly: every wait is generous.
TIMEOUT = 120


def copy_sample(session, writable=False):
    """The sample book copied into the session; its package path. The copy keeps the sample's permission bits
    (the program opens a book without write bits read-only) unless it is to be writable."""
    source = os.path.join(FIXTURES, SAMPLE)
    if not os.path.isdir(source):
        raise unittest.SkipTest("sample book not found: %s (../shared/fixtures/books beside the checkout)" % source)
    book = os.path.join(session.root, "books", SAMPLE)
    shutil.copytree(source, book)
    if writable:
        for folder, _, files in os.walk(book):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o644)
    return os.path.join(book, "06-speechgen.opf")


def wait_for_count(session, text, count, start=0, timeout=TIMEOUT):
    """Waits until the trace log holds the text count times after the offset; returns the log."""
    deadline = time.monotonic() + timeout
    while True:
        log = session.log()
        if log.count(text, start) >= count:
            return log
        if session.process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("%r was not traced %d times after offset %d within %s s (status %s):\n%s"
                                 % (text, count, start, timeout, session.process.poll(), log[start:][-6000:]))
        time.sleep(0.1)


def stop_by_f4(session, window):
    """Types F4; the seconds from the key's having been typed until the trace log says the audio transport has
    stopped, which the window waits for (its trace reaches the log when the event loop next waits)."""
    with open(session.log_path, "rb") as log:
        log.seek(0, os.SEEK_END)
        text = b""
        session.type_keys("F4", window=window)
        typed = time.monotonic()
        while time.monotonic() - typed < TIMEOUT:
            text += log.read()
            if b"Audio transport stopped.\n" in text:
                return time.monotonic() - typed
            time.sleep(0.002)
    raise AssertionError("the stop was not traced within %s s:\n%s" % (TIMEOUT, text.decode(errors="replace")))


def start_stopped(session, package):
    """Starts the program on the book and stops the playback it begins by itself, so that nothing moves while
    a test works on the book; the main window."""
    session.arguments = ["-l", package]
    session.start()
    session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
    wait_for_count(session, PLAYING, 1)
    window = session.window_ids()[0]
    mark = len(session.log())
    session.type_keys("F4", window=window)
    wait_for_count(session, IDLE, 1, start=mark)
    return window


def start_stopped_on_sample(session, writable=False):
    """start_stopped on a copy of the sample; the package path and the main window."""
    package = copy_sample(session, writable)
    return package, start_stopped(session, package)


def wait_for_quiet(session, text, start, seconds):
    """Waits until the text has not been traced after the offset for the given time."""
    log = session.log()
    deadline = time.monotonic() + TIMEOUT
    quiet_since = time.monotonic()
    last = log.rfind(text, start)
    while time.monotonic() - quiet_since < seconds:
        if time.monotonic() > deadline:
            raise AssertionError("%r kept being traced:\n%s" % (text, session.log()[start:][-4000:]))
        time.sleep(0.2)
        log = session.log()
        now = log.rfind(text, start)
        if now != last:
            last = now
            quiet_since = time.monotonic()
    return log


def last_position(shelf_path):
    """The SMIL file number and par number of the shelf's last position ("speechgen0001.smil#tcp5")."""
    with open(shelf_path, encoding="utf-8") as shelf:
        text = shelf.read()
    found = re.search(r"<lastmark>.*?<uri>speechgen(\d+)\.smil#tcp(\d+)</uri>", text, re.S)
    if not found:
        raise AssertionError("no last position on the shelf:\n" + text)
    return int(found.group(1)), int(found.group(2))


class PlayTest(unittest.TestCase):
    def start_playing(self, session):
        session.arguments = ["-l", copy_sample(session)]
        session.start()
        session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
        # Playback starts by itself once the book is open, and moves on at each clip end.
        wait_for_count(session, PLAYING, 1)
        wait_for_count(session, CLIP_END, 1)

    def end_and_check(self, session):
        # Two clip ends after the first par: the third par or later.
        wait_for_count(session, CLIP_END, 2)
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
        smil, par = last_position(os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel",
                                               "bookshelf.xml"))
        self.assertTrue(smil > 1 or par >= 3, "last position speechgen%04d.smil#tcp%d" % (smil, par))
        profile = configparser.RawConfigParser()
        profile.read(session.profile_path, encoding="utf-8")
        self.assertTrue(int(profile.get("Settings", "Views")) & 0x2, "the audio view is not in \"Views\"")

    def test_book_plays_by_itself(self):
        with AppSession() as session:
            self.start_playing(session)
            log = session.log()
            self.assertIn("Start command recieved.\n", log)
            # The audio view is the one in front: it was restored under its layout name.
            self.assertIn("Restoring Audio View size and position:\n", log)
            self.end_and_check(session)

    def test_f4_stops_and_f5_plays_again(self):
        with AppSession() as session:
            session.require_keys()
            self.start_playing(session)
            window = session.window_ids()[0]
            mark = len(session.log())
            # The sound ends at once, however much of it a sound server holds: the window does not wait for it.
            held = stop_by_f4(session, window)
            self.assertLess(held, 1.0, "the stop held the window for %.2f s" % held)
            wait_for_count(session, IDLE, 1, start=mark)
            # Stopped: no clip starts any more.
            log = wait_for_quiet(session, PLAYING, mark, 2.0)
            stopped = log.rfind(IDLE, mark)
            self.assertEqual(log.find(PLAYING, stopped), -1, log[stopped:])
            self.assertEqual(log.find(CLIP_END, stopped), -1, log[stopped:])

            mark = len(log)
            session.type_keys("F5", window=window)
            wait_for_count(session, PLAYING, 1, start=mark)
            wait_for_count(session, CLIP_END, 1, start=mark)
            self.end_and_check(session)


if __name__ == "__main__":
    harness.main()
