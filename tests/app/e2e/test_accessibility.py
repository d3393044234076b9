"""A screen reader's view of the real program: started under Xvfb with the accessibility bus on a private
session bus, on a copy of the Z39.86 sample with every view open, its AT-SPI tree is read through pyatspi.
Every control a user acts on has a name that says what it is (no "&", tab or blanks at its ends), the text
and braille views are read-only documents with their text and caret, every menu item has a letter of its
own in its menu, every dialog the menus open is named throughout and Tab walks each of its fields, and a
level move and the current position are shown in the status bar that AT-SPI exposes.

level move and the current position are shown in the status bar that AT-SPI exposes, the new level as a
notification of the status bar, which a screen reader speaks as it shows. What Orca itself says on such a
walk is test_orca.py's.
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


# One accessibility bus for the whole script: pyatspi connects to the bus it finds when it is first used.
_BUS = atspi.AccessibilityBus()


def setUpModule():
    _BUS.start()
    atspi.pyatspi_module()


def tearDownModule():
    _BUS.stop()


class Program:
    """The program on the sample book with every view, and its application on the accessibility bus."""

    def __init__(self, case):
        self.case = case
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
        # The current position is the status bar's text, which AT-SPI exposes as its name: F8 moves it on.
        bars = program.nodes(frame, role="status bar")
        self.assertEqual(len(bars), 1)
        before = bars[0].name
        self.assertTrue((before or "").strip(), "the status bar shows no position")
        program.session.type_keys("F8", window=program.window)
        wait_for("the status bar's new position after F8", lambda: bars[0].name != before)
        # The area of the views is named after what it holds.
        areas = [n for n, _ in atspi.walk(frame) if atspi.role_name(n) in ("layered pane", "desktop frame")]
        for area in areas:
            self.assertTrue((area.name or "").strip(), "the views' area has no name")

    def test_a_level_move_is_announced_by_the_status_bar(self):
        program = Program(self)
        frame = program.main_frame()
        bar = program.nodes(frame, role="status bar")[0]

        def shown_notifications():
            atspi.refresh(bar)
            return [node.name for node, _ in atspi.walk(bar)
                    if atspi.role_name(node) == "notification" and "showing" in atspi.states(node)]

        # The sample is two levels deep: down to 2, no further, and back up to 1, each change announced; a
        # move that changes nothing announces nothing.
        for keys, shown in (("ctrl+F8", ["Level 2"]), ("ctrl+shift+F8", ["Level 1"])):
            program.session.type_keys(keys, window=program.window)
            wait_for("%s announced as %s" % (keys, shown), lambda: shown_notifications() == shown)
        # The position, which F8 moves on, takes the status line back: the level is not shown, nor spoken,
        # again.
        program.session.type_keys("F8", window=program.window)
        wait_for("the announcement withdrawn after F8", lambda: shown_notifications() == [])
        self.assertTrue((bar.name or "").strip(), "the status bar shows no position after F8")
        program.session.type_keys("ctrl+shift+F8", window=program.window)
        program.session.type_keys("ctrl+F8", window=program.window)
        wait_for("the level announced again", lambda: shown_notifications() == ["Level 2"])

    def test_a_views_own_button_letters_come_before_the_menu_bar(self):
        program = Program(self)
        frame = program.main_frame()
        # Each view's window has a title of its own.
        titles = [node.name for node in atspi.children(
            next(n for n, _ in atspi.walk(frame) if atspi.role_name(n) in ("layered pane", "desktop frame")))]
        self.assertEqual(len(titles), len(set(titles)), titles)
        # In the Nav Lists view Alt+A presses Add List (its dialog opens), where the menu bar's Audio menu
        # would otherwise open.
        program.session.type_keys("ctrl+i", window=program.window)

        def nav_lists_view_focused():
            atspi.refresh(frame)
            for node in program.nodes(frame, name="Nav Lists"):
                view = node.parent
                if view is not None and atspi.focused_node(view) is not None:
                    return True
            return False
        wait_for("the focus in the Nav Lists view", nav_lists_view_focused)
        before = {atspi.node_key(f) for f in program.frames()}
        program.session.type_keys("alt+a", window=program.window)
        dialog = wait_for("Add List's dialog", lambda: next(
            (f for f in program.frames() if atspi.node_key(f) not in before and "showing" in atspi.states(f)), None))
        self.assertEqual(dialog.name, "Edit Nav List Info")
        self.assertEqual([n.name for n, _ in atspi.walk(frame)
                          if atspi.role_name(n) == "popup menu" and "showing" in atspi.states(n)], [])
        program.session.type_keys("Escape", window=program.session.window_ids("Edit Nav List Info")[-1])
        program.session.wait_for_no_window("Edit Nav List Info")

    def test_every_menu_item_runs_by_a_letter_of_its_own_or_its_key(self):
        program = Program(self)
        frame = program.main_frame()
        bars = program.nodes(frame, role="menu bar")
        self.assertTrue(bars)
        problems = []
        menus = [n for n, _ in atspi.walk(bars[0]) if atspi.role_name(n) == "popup menu"]
        self.assertGreater(len(menus), 10)
        for menu in menus:
            problems += atspi.menu_letter_problems(menu)
        # The self-voicing switch is in a menu, so that a user who has not found its key can turn it on.
        self.assertIn("Self Voicing", [item.name for menu in menus for item in atspi.children(menu)])
        self.assertEqual(problems, [])


# Menu items that open a window without "..." in their text.
DIALOG_ITEMS = {"Goto Time", "Audio file"}
# Items left out, and why: the update check asks the update server on the network; Help Topics shows the
# help page in the desktop's viewer; Open File, Audio file and Font show the toolkit's own file and font
# dialogs, whose names are the toolkit's.
SKIPPED_ITEMS = {"Check for Updates...", "Help Topics...", "Open File...", "Audio file", "Font..."}


# Keys that give an item what it works on first: the contents view edits its point, the bookmark lists
# list the bookmark set here.
PREPARE = {"Text label...": ["ctrl+y"], "Book Mark List...": ["alt+b", "s"], "Go To Book Mark...": ["alt+b", "s"]}


def xdotool_key(binding):
    """A key binding as AT-SPI gives it ("Ctrl+Shift+G", "Alt+B") in xdotool's words."""
    parts = binding.split("+")
    names = {"Ctrl": "ctrl", "Shift": "shift", "Alt": "alt", "Meta": "super"}
    return "+".join([names.get(p, p) for p in parts[:-1]] + [parts[-1].lower() if len(parts[-1]) == 1
                                                              else parts[-1]])


class DialogTest(unittest.TestCase):
    def test_every_dialog_of_the_menus_is_named_and_walked_by_tab(self):
        program = Program(self)
        frame = program.main_frame()
        bar = program.nodes(frame, role="menu bar")[0]
        openers = []
        for top in atspi.children(bar):
            top_keys = atspi.menu_binding(top)
            for menu in atspi.children(top):
                for item in atspi.children(menu):
                    name = item.name or ""
                    if atspi.role_name(item) != "menu item" or name in SKIPPED_ITEMS:
                        continue
                    if not (name.endswith("...") or name in DIALOG_ITEMS):
                        continue
                    if "enabled" not in atspi.states(item):
                        continue
                    binding = atspi.menu_binding(item)
                    if binding.startswith("Alt+") and len(binding) == 5:
                        keys = [xdotool_key(top_keys), binding[-1].lower()]
                    elif binding:
                        keys = [xdotool_key(binding)]
                    else:
                        self.fail("%s > %s: no key opens it" % (top.name, name))
                    openers.append((top.name + " > " + name, keys))
        self.assertGreater(len(openers), 10, openers)
        problems = []
        walked = []
        # Each menu's dialogs in a program of their own, so that what one dialog leaves behind (a view
        # brought forward, a bookmark) never decides whether the next one opens.
        menus = []
        for title, keys in openers:
            menu = title.split(" > ")[0]
            if not menus or menus[-1][0] != menu:
                menus.append((menu, []))
            menus[-1][1].append((title, keys))
        for index, (menu, items) in enumerate(menus):
            if index > 0:
                program.session.close()
                program = Program(self)
            problems += self.walk_dialogs(program, items, walked)
        self.assertEqual(problems, [], "dialogs walked: %s\n%s" % (walked, "\n".join(problems)))

    def walk_dialogs(self, program, openers, walked):
        """Opens each dialog with its keys, checks its names and its Tab order, and closes it."""
        session = program.session
        problems = []
        for title, keys in openers:
            before = {atspi.node_key(f) for f in program.frames()}
            name = title.split(" > ")[-1]
            if name in PREPARE:
                session.type_keys(*PREPARE[name], window=program.window)
            session.type_keys(*keys, window=program.window)
            dialog = wait_for("a window for %s (keys %s)" % (title, keys),
                              lambda: next((f for f in program.frames() if atspi.node_key(f) not in before
                                            and "showing" in atspi.states(f)), None), timeout=60)
            # The dialog has its focus once it is up.
            wait_for("the focus in %s" % title, lambda: atspi.focused_node(dialog) is not None)
            problems += ["%s: %s" % (title, p) for p in atspi.name_problems(dialog)]
            problems += ["%s: %s" % (title, p) for p in self.tab_walk_problems(program, dialog)]
            walked.append(title)
            self.close(program, dialog, title)
        return problems

    def tab_walk_problems(self, program, dialog):
        """What is wrong with the dialog's Tab walk: a tab stop that Tab never focuses, a step against the
        reading order, and in a sheet of pages a walk that does not go from the page tab through the
        fields to OK and Cancel."""
        stops = atspi.tab_stops(dialog)
        cycle = self.tab_cycle(program, dialog, len(stops) + 2)
        reached = {stop["key"] for stop in cycle}
        problems = ["Tab never reaches %s" % description for key, description in stops.items()
                    if key not in reached]
        walk = " > ".join("%s %r" % (stop["role"], stop["name"]) for stop in cycle)
        # Round the cycle Tab goes down a column or on to the right; once, from the last stop back to the
        # first, it goes up to the top.
        backward = ["%r > %r" % (cycle[i - 1]["name"], cycle[i]["name"]) for i in range(len(cycle))
                    if len(cycle) > 1 and not atspi.reads_after(cycle[i - 1]["extents"], cycle[i]["extents"])]
        if len(backward) > 1:
            problems.append("Tab goes against the reading order at %s; the walk: %s" % ("; ".join(backward), walk))
        tabs = [i for i, stop in enumerate(cycle) if stop["role"] == "page tab list"]
        if tabs:
            names = [stop["name"] for stop in cycle[tabs[0]:] + cycle[:tabs[0]]]
            if names[-2:] != ["OK", "Cancel"]:
                problems.append("a sheet's walk is its page tab, its fields, OK and Cancel; here: %s" % walk)
        return problems

    def tab_cycle(self, program, dialog, most):
        """The controls Tab focuses, from the one focused now until the focus comes back to it (at most
        the given number of presses), in order: each as {key, role, name, extents}."""
        window = dialog_window(program, dialog)
        cycle = []
        focused = tab_stop_of(atspi.focused_node(dialog))
        for _ in range(most):
            if focused is None:
                break
            key = atspi.node_key(focused)
            if cycle and key == cycle[0]["key"]:
                break
            cycle.append({"key": key, "role": atspi.role_name(focused), "name": focused.name or "",
                          "extents": atspi.extents(focused)})
            program.session.type_keys("Tab", window=window)
            # The focus moves once the program has taken the key.
            deadline = time.monotonic() + 10
            while True:
                now = tab_stop_of(atspi.focused_node(dialog))
                if now is not None and atspi.node_key(now) != key or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            focused = now
        return cycle

    def close(self, program, dialog, title):
        """Closes the dialog with Escape, as a user would; one that keeps Escape (a box that took it) with
        its Cancel or Close button."""
        def closed():
            return "showing" not in atspi.states(dialog) or atspi.node_key(dialog) not in {
                atspi.node_key(f) for f in program.frames()}
        program.session.type_keys("Escape", window=dialog_window(program, dialog))
        try:
            wait_for("%s closed by Escape" % title, closed, timeout=15)
            return
        except AssertionError:
            pass
        for button in program.nodes(dialog, role="push button"):
            if button.name in ("Cancel", "Close", "OK"):
                button.queryAction().doAction(0)
                break
        wait_for("%s closed" % title, closed)


def tab_stop_of(node):
    """The control a focused node stands for: a combo box for the field or list inside it."""
    try:
        if node is not None and atspi.role_name(node.parent) == "combo box":
            return node.parent
    except Exception:
        pass
    return node


def dialog_window(program, dialog):
    """The X window of the dialog, found by its title (the newest of that title)."""
    self_title = dialog.name or ""
    self_title = self_title.split(" - ")[0] if self_title else "Voxtrel"
    return program.session.window_ids(self_title)[-1]


if __name__ == "__main__":
    harness.main()
