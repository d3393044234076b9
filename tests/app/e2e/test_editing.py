"""Editing commands in the real program lose nothing: on a copy of the Z39.86 sample, Edit > Properties closed
with OK and Ctrl+S keep the NCX's note list and every playOrder as they were, and Delete in the text view asks
first (No keeps the text) and on Yes removes the text element with its SMIL text reference (the lock's refusal
is a document test). Every saved book passes ZedVal."""

import os
import re
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_play import SAMPLE, TIMEOUT, start_stopped_on_sample  # noqa: E402
from test_textview import write_views  # noqa: E402

NCX = "06-speechgen.ncx"
TEXT = "07-dtbook.xml"
FIRST_SMIL = "speechgen0001.smil"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def nav_lists(path):
    """The navList elements of an NCX as its bytes hold them, but for the line breaks and indentation between
    elements and the blank before "/>" (a save writes a line break between adjacent elements, indents nothing
    and closes an empty element with "/>")."""
    with open(path, "rb") as source:
        return [re.sub(rb"\s*/>", b"/>", re.sub(rb">\s+<", b"><", found))
                for found in re.findall(rb"<navList[ >].*?</navList>", source.read(), re.S)]


def play_orders(path):
    """(element, id, playOrder) of every navPoint, pageTarget and navTarget, in file order."""
    return [(local(e.tag), e.get("id"), e.get("playOrder")) for e in ET.parse(path).iter()
            if local(e.tag) in ("navPoint", "pageTarget", "navTarget")]


def ids_of(path):
    return {e.get("id") for e in ET.parse(path).iter() if e.get("id")}


def text_sources(path):
    return [e.get("src") for e in ET.parse(path).iter() if local(e.tag) == "text"]


def wait_for_change(path, before, timeout=TIMEOUT):
    """Waits until the file's modification time differs from before and its content parses."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            if os.stat(path).st_mtime_ns != before:
                ET.parse(path)
                return
        except (OSError, ET.ParseError):
            pass
        if time.monotonic() > deadline:
            raise AssertionError("%s was not written" % path)
        time.sleep(0.2)


def wait_for_windows(session, name, count):
    """Waits until count windows of the name are shown (a question box shares the program's name)."""
    deadline = time.monotonic() + TIMEOUT
    while len(session.visible_windows(name)) < count:
        if time.monotonic() > deadline:
            raise AssertionError("no window %r appeared:\n%s" % (name, session.log()[-3000:]))
        time.sleep(0.1)


def wait_for_fewer_windows(session, name, count):
    deadline = time.monotonic() + TIMEOUT
    while len(session.visible_windows(name)) >= count:
        if time.monotonic() > deadline:
            raise AssertionError("the window %r did not close" % name)
        time.sleep(0.1)


class EditingTest(unittest.TestCase):
    def test_properties_ok_keeps_the_note_list(self):
        with AppSession() as session:
            session.require_keys()
            package, window = start_stopped_on_sample(session, writable=True)
            book = os.path.dirname(package)
            ncx = os.path.join(book, NCX)
            original = os.path.join(FIXTURES, SAMPLE, NCX)
            # Edit > Properties (the menu's last item), then OK without a change.
            session.type_keys("alt+e", window=window)
            wait_for_windows(session, "Voxtrel Verozara", 2)
            session.xdotool("key", "--clearmodifiers", "Up", "Return")
            session.window_ids(name="Properties")
            wait_for_focus(session, "Properties")
            session.xdotool("key", "--clearmodifiers", "Return")
            session.wait_for_no_window("Properties")

            before = os.stat(ncx).st_mtime_ns
            session.type_keys("ctrl+s", window=window)
            wait_for_change(ncx, before)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertEqual(nav_lists(ncx), nav_lists(original))
            self.assertIn(b"The author makes a plump reference to Homeros", nav_lists(ncx)[0])
            self.assertEqual(play_orders(ncx), play_orders(original))
            harness.assert_zedval(self, package)

    def test_delete_in_the_text_view_asks_first(self):
        with AppSession() as session:
            session.require_keys()
            write_views(session, 0x1 | 0x2)
            package, window = start_stopped_on_sample(session, writable=True)
            book = os.path.dirname(package)
            text = os.path.join(book, TEXT)
            smil = os.path.join(book, FIRST_SMIL)
            self.assertIn("dtb1", ids_of(text))
            # The text view in front, its element the first par's (the doc title's sentence).
            session.type_keys("ctrl+t", window=window)
            session.wait_for_log("Getting new text from element dtb1.\n", timeout=TIMEOUT)

            # Delete asks; No keeps the text.
            session.type_keys("Delete", window=window)
            wait_for_windows(session, "Voxtrel Verozara", 2)
            session.xdotool("key", "--clearmodifiers", "alt+n")
            wait_for_fewer_windows(session, "Voxtrel Verozara", 2)

            # Yes deletes the element and its SMIL text reference.
            session.type_keys("Delete", window=window)
            wait_for_windows(session, "Voxtrel Verozara", 2)
            session.xdotool("key", "--clearmodifiers", "alt+y")
            wait_for_fewer_windows(session, "Voxtrel Verozara", 2)
            before = os.stat(text).st_mtime_ns
            session.type_keys("ctrl+s", window=window)
            wait_for_change(text, before)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertNotIn("dtb1", ids_of(text))
            self.assertIn("dtb2", ids_of(text))
            self.assertNotIn("07-dtbook.xml#dtb1", text_sources(smil))
            self.assertIn("07-dtbook.xml#dtb2", text_sources(smil))
            harness.assert_zedval(self, package)


if __name__ == "__main__":
    harness.main()
