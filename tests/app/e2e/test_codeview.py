"""The XML source view in the real program: on a copy of the Z39.86 sample, Ctrl+E shows the source view, the
NCX kind is chosen, a label found with the find dialog is typed over, Ctrl+B brings the braille view to the
front (which commits the edit), Ctrl+S saves, and the saved NCX holds the new label."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import AppSession  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_metadata import wait_for_file_text  # noqa: E402
from test_play import TIMEOUT, start_stopped_on_sample  # noqa: E402
from test_textview import wait_in_order  # noqa: E402

OLD_LABEL = "Culmen interludiaris"
# ASCII only: xdotool drops accented letters under load (the widget tests cover them).
NEW_LABEL = "Apex interludiaris"


class CodeViewTest(unittest.TestCase):
    def test_an_ncx_label_edited_in_the_source_view_is_saved(self):
        with AppSession() as session:
            session.require_keys()
            package, window = start_stopped_on_sample(session, writable=True)
            ncx = os.path.join(os.path.dirname(package), "06-speechgen.ncx")
            mark = len(session.log())
            session.type_keys("ctrl+e", window=window)
            mark = wait_in_order(session, ["Showing the XML source of kind 2981.\n"], start=mark)
            # The kind box has the focus in the new view: Down chooses the NCX.
            session.type_keys("Down", window=window)
            mark = wait_in_order(session, ["Showing the XML source of kind 2982.\n"], start=mark)
            session.type_keys("ctrl+f", window=window)
            session.window_ids(name="Find")
            wait_for_focus(session, "Find")
            session.xdotool("type", "--clearmodifiers", "--delay", "10", "Culmen")
            session.xdotool("key", "--clearmodifiers", "Return")
            mark = wait_in_order(session, ['Found "Culmen" at '], start=mark)
            session.wait_for_no_window("Find")
            # The match is selected in the editor, which has the focus: typing replaces it.
            session.xdotool("windowfocus", "--sync", window)
            session.xdotool("type", "--window", window, "--clearmodifiers", "--delay", "10", "Apex")
            session.type_keys("ctrl+b", window=window)
            mark = wait_in_order(session, ["Updating NCX file from code view.\n"], start=mark)
            session.type_keys("ctrl+s", window=window)
            saved = wait_for_file_text(ncx, NEW_LABEL)
            self.assertNotIn(OLD_LABEL, saved)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
