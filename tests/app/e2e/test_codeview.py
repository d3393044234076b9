"""The XML source view in the real program: on a copy of the Z39.86 sample, Ctrl+E shows the source view, the
NCX kind is chosen, a label found with the find dialog is typed over, Ctrl+B brings the braille view to the
front (which commits the edit), Ctrl+S saves, and the saved NCX holds the new label, still validates against
the bundled DTDs and keeps everything else the sample's NCX holds."""

import os
import sys
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import FIXTURES, AppSession  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_contents import NCX, validation_errors  # noqa: E402
from test_metadata import wait_for_file_text  # noqa: E402
from test_play import SAMPLE, TIMEOUT, start_stopped_on_sample  # noqa: E402
from test_textview import wait_in_order  # noqa: E402

OLD_LABEL = "Culmen interludiaris"
# ASCII only: xdotool drops accented letters under load (the widget tests cover them).
NEW_LABEL = "Apex interludiaris"


def ncx_elements(path):
    """Every element of an NCX in document order as (name, attributes, text); the generator's name, which
    every save writes, left out."""
    rows = []
    for element in ElementTree.parse(path).getroot().iter():
        attributes = dict(element.attrib)
        if attributes.get("name") == "dtb:generator":
            attributes.pop("content", None)
        rows.append((element.tag, sorted(attributes.items()), (element.text or "").strip()))
    return rows


class CodeViewTest(unittest.TestCase):
    def test_an_ncx_label_edited_in_the_source_view_is_saved(self):
        with AppSession() as session:
            session.require_keys()
            package, window = start_stopped_on_sample(session, writable=True)
            ncx = os.path.join(os.path.dirname(package), NCX)
            expected = [(name, attributes, NEW_LABEL if text == OLD_LABEL else text)
                        for name, attributes, text in ncx_elements(os.path.join(FIXTURES, SAMPLE, NCX))]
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
            session.xdotool("type", "--clearmodifiers", "--delay", "10", "Apex")
            # No braille view is open yet: the one Ctrl+B opens translates its first page.
            self.assertNotIn("Translating text.\n", session.log())
            mark = len(session.log())
            session.type_keys("ctrl+b", window=window)
            # The source view, left for the braille view, hands its text over.
            wait_in_order(session, ["Updating NCX file from code view.\n"], start=mark)
            wait_in_order(session, ["Translating text.\n"], start=mark)
            session.type_keys("ctrl+s", window=window)
            saved = wait_for_file_text(ncx, NEW_LABEL)
            self.assertNotIn(OLD_LABEL, saved)
            self.assertEqual(validation_errors(session, ncx), "")
            self.assertEqual(ncx_elements(ncx), expected)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
