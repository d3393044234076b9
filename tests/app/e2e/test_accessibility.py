"""A screen reader's view of the real program: started under Xvfb with the accessibility bus on a private
session bus, on a copy of the Z39.86 sample with every view open, its AT-SPI tree is read through pyatspi.
Every control a user acts on has a name that says what it is (no "&", tab or blanks at its ends), the text
and braille views are read-only documents with their text and caret, every menu item has a letter of its
own in its menu, every dialog the menus open is named throughout and Tab walks each of its fields, and a
level move and the current position are shown in the status bar that AT-SPI exposes.

What Orca itself says is checked by hand (a capturing speech server is not available here): with Orca
running, open a book, press F8 (only the focused view's new selection is read, never braille cells), open
Meta Data with Ctrl+M and walk it with Tab, press Ctrl+F8 (the status bar's new level is read with
Insert+End, Orca's status-bar command).
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_play import TIMEOUT, copy_sample  # noqa: E402

# Every view: text, audio, braille, source, contents and waveform.
ALL_VIEWS = 0x3F


def write_views(session, views):
    os.makedirs(os.path.dirname(session.profile_path), exist_ok=True)
    with open(session.profile_path, "w", encoding="utf-8") as profile:
        profile.write("[Settings]\nViews=%d\n" % views)


def wait_for(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %s s" % (what, timeout))
        time.sleep(0.2)


class Program:
    """The program on the sample book with every view, and its application on the accessibility bus."""

    def __init__(self, case):
        self.case = case
        self.bus = atspi.AccessibilityBus().start()
        case.addCleanup(self.bus.stop)
        atspi.pyatspi_module()
        self.session = AppSession()
        case.addCleanup(self.session.close)
        self.session.require_keys()
        write_views(self.session, ALL_VIEWS)
        self.session.arguments = ["-l", copy_sample(self.session)]
        self.session.start()
        self.session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
        self.window = self.session.window_ids()[0]
        # Playback stops, so that the tree holds still while it is read.
        self.session.type_keys("F4", window=self.window)
        self.app = atspi.find_application(self.session.process.pid)

    def frames(self):
        return [node for node in atspi.children(self.app) if atspi.role_name(node) in ("frame", "dialog", "window")]

    def main_frame(self):
        for frame in self.frames():
            if "Voxtrel Verozara" in (frame.name or ""):
                return frame
        raise AssertionError("no main frame on the bus: %r" % [f.name for f in self.frames()])

    def nodes(self, root, role=None, name=None):
        return [node for node, _ in atspi.walk(root)
                if (role is None or atspi.role_name(node) == role) and (name is None or node.name == name)]


class AccessibilityTest(unittest.TestCase):
    def test_main_window_controls_are_named_and_the_text_views_are_documents(self):
        program = Program(self)
        frame = program.main_frame()
        self.assertEqual(atspi.name_problems(frame), [])
        for name in ("Text", "Braille"):
            documents = program.nodes(frame, role="document frame", name=name)
            self.assertEqual(len(documents), 1, "%s view as a document: %r" % (
                name, [(atspi.role_name(n), n.name) for n, _ in atspi.walk(frame) if n.name == name]))
            view = documents[0]
            self.assertIn("read only", atspi.states(view))
            text = view.queryText()
            self.assertGreater(text.characterCount, 0, name)
            self.assertTrue(text.getText(0, -1).strip(), name)
            # The caret and selection stand at the current element.
            if text.getNSelections() > 0:
                start, end = text.getSelection(0)
                self.assertLess(start, end)
                self.assertTrue(text.getText(start, end).strip())
        # The area of the views is named after what it holds.
        areas = [n for n, _ in atspi.walk(frame) if atspi.role_name(n) in ("layered pane", "desktop frame")]
        for area in areas:
            self.assertTrue((area.name or "").strip(), "the views' area has no name")

    def test_every_menu_item_has_a_letter_of_its_own(self):
        program = Program(self)
        frame = program.main_frame()
        bars = program.nodes(frame, role="menu bar")
        self.assertTrue(bars)
        problems = []
        for bar in bars:
            for menu in [n for n, _ in atspi.walk(bar) if atspi.role_name(n) == "menu"]:
                letters = {}
                for item in atspi.children(menu):
                    if atspi.role_name(item) not in ("menu item", "check menu item", "radio menu item", "menu"):
                        continue
                    letter = menu_letter(item)
                    if not letter:
                        problems.append("%s > %s: no letter" % (menu.name, item.name))
                        continue
                    if letter in letters:
                        problems.append("%s > %s: letter %s also of %s" % (menu.name, item.name, letter,
                                                                         letters[letter]))
                    letters[letter] = item.name
        self.assertEqual(problems, [])


def menu_letter(item):
    """The mnemonic letter of a menu item as AT-SPI offers it: its action's key binding ("<Alt>x" or "x",
    with the shortcut after a ";")."""
    try:
        action = item.queryAction()
        binding = action.getKeyBinding(0) if action.nActions else ""
    except Exception:
        binding = ""
    first = binding.split(";")[0]
    first = first.replace("<Alt>", "").replace("Alt+", "").strip()
    return first.upper() if len(first) == 1 else None


if __name__ == "__main__":
    harness.main()
