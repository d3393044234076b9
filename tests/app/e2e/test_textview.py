"""The real program shows the book's text beside the audio view: started on a copy of the Z39.86 sample with the
text and audio views in "Views", the text view shows the first element, follows playback (F5) element by element,
and a typed Down in it moves on to the next phrase."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_play import TIMEOUT, copy_sample  # noqa: E402


def selecting(element_id):
    """The trace of the text view taking the element as its current one (at page load or on a hint)."""
    return "Getting new text from element %s.\n" % element_id


def wait_in_order(session, texts, start=0, timeout=TIMEOUT):
    """Waits until the log holds the texts one after the other from the offset; the offset after the last."""
    deadline = time.monotonic() + timeout
    while True:
        log = session.log()
        at = start
        for text in texts:
            found = log.find(text, at)
            if found < 0:
                break
            at = found + len(text)
        else:
            return at
        if session.process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("%r not traced in order within %s s (status %s):\n%s"
                                 % (texts, timeout, session.process.poll(), log[start:][-6000:]))
        time.sleep(0.1)


def write_views(session, views, auto_play=True):
    """The views the book opens with, and whether it starts playing when opened."""
    os.makedirs(os.path.dirname(session.profile_path), exist_ok=True)
    with open(session.profile_path, "w", encoding="utf-8") as profile:
        profile.write("[Settings]\nViews=%d\n" % views)
        if not auto_play:
            profile.write("Auto Play=no\n")


class TextViewTest(unittest.TestCase):
    # The book opens without playing, so that the text view has shown its first element before playback starts:
    # a sound device that takes audio faster than it sounds (ALSA's null device) would otherwise play the book
    # through while the view still loads its page.
    def test_text_view_follows_playback(self):
        with AppSession() as session:
            session.require_keys()
            write_views(session, 0x1 | 0x2, auto_play=False)
            session.arguments = ["-l", copy_sample(session)]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            mark = wait_in_order(session, [selecting("dtb1")])
            session.type_keys("F5", window=session.window_ids()[0])
            end = wait_in_order(session, [selecting("dtb2"), selecting("dtb3")], start=mark)
            # The three elements share one page: it was built once, though the view was made while the book
            # opened and restored its layout after that.
            self.assertEqual(session.log()[:end].count("Updating book text.\n"), 1, session.log()[:end][-6000:])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_down_in_the_text_view_moves_to_the_next_phrase(self):
        with AppSession() as session:
            session.require_keys()
            write_views(session, 0x1, auto_play=False)
            session.arguments = ["-l", copy_sample(session)]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            mark = wait_in_order(session, [selecting("dtb1")])
            window = session.window_ids()[0]
            # Bring the text view to the front (the audio view is the active one at start), then Down.
            session.type_keys("ctrl+t", "Down", window=window)
            wait_in_order(session, [selecting("dtb2")], start=mark)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
