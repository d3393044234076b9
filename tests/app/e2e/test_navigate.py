"""The real program moves through a book by the keys: started on a copy of the Z39.86 sample, F8 goes to the
next nav point, and Shift+Ctrl+G with "2:00" typed into Go To Time goes to the par that plays at two minutes;
after exit the bookshelf's last position lies in the SMIL file that holds two minutes."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_play import PLAYING, TIMEOUT, copy_sample, last_position, wait_for_count  # noqa: E402

NAVIGATE_DONE = "Navigate cmd complete.\n"
# Two minutes into the sample book lie 5.551 s into speechgen0005.smil (from 1:54.449), in par tcp40.
TWO_MINUTES_REF = 'Navigating SMIL by ref: "speechgen0005.smil#tcp40".\n'


def go_to_time(session, window, time_text):
    """Types the time ("2:00") into Go To Time (Shift+Ctrl+G in the main window) and closes it with Return."""
    session.type_keys("shift+ctrl+g", window=window)
    dialog = session.window_ids(name="Go To Time")[0]
    # The current time shows selected: what is typed replaces it. Return goes to the focused dialog without
    # naming its window, which closes while the key is sent.
    session.type_keys(*["colon" if letter == ":" else letter for letter in time_text], window=dialog)
    session.xdotool("key", "Return")


class NavigateTest(unittest.TestCase):
    def test_f8_and_go_to_time(self):
        with AppSession() as session:
            session.require_keys()
            session.arguments = ["-l", copy_sample(session)]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            wait_for_count(session, PLAYING, 1)
            window = session.window_ids()[0]

            mark = len(session.log())
            session.type_keys("F8", window=window)
            log = wait_for_count(session, NAVIGATE_DONE, 1, start=mark)
            self.assertIn("Navigating NCX:\n", log[mark:])

            mark = len(log)
            go_to_time(session, window, "2:00")
            wait_for_count(session, TWO_MINUTES_REF, 1, start=mark)

            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            smil, par = last_position(os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel",
                                                   "bookshelf.xml"))
            self.assertEqual((smil, par), (5, 40))


if __name__ == "__main__":
    harness.main()
