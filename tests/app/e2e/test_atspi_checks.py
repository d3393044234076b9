"""The accessibility test's checks, on small made-up trees: each kind of fault a screen-reader user meets is
found (a control without a name, a name with an "&", a tab or blanks at its ends, a combo box that no label
names, a row laid out with tabs, an unnamed area, a menu letter shared or missing), what is sound passes,
and a Tab walk against the reading order is told from one that reads on.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import harness  # noqa: E402


class FakeState:
    def __init__(self, names):
        pyatspi = atspi.pyatspi_module()
        self.values = {getattr(pyatspi, "STATE_" + name.upper().replace(" ", "_")) for name in names}

    def contains(self, value):
        return value in self.values


class FakeRelation:
    def getRelationType(self):
        return atspi.pyatspi_module().RELATION_LABELLED_BY

    def getNTargets(self):
        return 1


class FakeAction:
    def __init__(self, binding):
        self.nActions = 1
        self.binding = binding

    def getKeyBinding(self, index):
        return self.binding


class Node:
    """A node as pyatspi gives it, as far as the checks read it."""

    def __init__(self, role, name="", kids=(), states=("showing",), labelled=False, binding=""):
        self.role, self.name, self.kids = role, name, list(kids)
        self.state_names, self.labelled, self.binding = states, labelled, binding
        self.parent = None
        for kid in self.kids:
            kid.parent = self

    def getRoleName(self):
        return self.role

    @property
    def childCount(self):
        return len(self.kids)

    def getChildAtIndex(self, index):
        return self.kids[index]

    def getState(self):
        return FakeState(self.state_names)

    def getRelationSet(self):
        return [FakeRelation()] if self.labelled else []

    def queryAction(self):
        return FakeAction(self.binding)


class NameChecksTest(unittest.TestCase):
    def test_each_fault_of_a_name_is_found_and_a_sound_name_passes(self):
        rows = [
            (Node("push button", "Add List"), None),
            (Node("push button", ""), "no name"),
            (Node("check box", "   "), "no name"),
            (Node("menu item", "&Open"), "an & in the name"),
            (Node("document frame", "Tom & Jerry"), None),
            (Node("push button", " Add Path"), "blanks at an end of the name"),
            (Node("list", "Books\t"), "a tab or line break in the name"),
            (Node("combo box", "audioNcx"), "no label says what the box is"),
            (Node("combo box", ""), "no name and no label"),
            (Node("combo box", "audioNcx", labelled=True), None),
            (Node("list item", "1\t - \t00:00:08.860\tSegment"), "a tab or line break in the name"),
            (Node("table cell", ""), None),
            (Node("table cell", "Tom & Jerry"), None),
            (Node("layered pane", ""), "no name"),
            (Node("layered pane", "", states=()), None),
            (Node("layered pane", "Book Views"), None),
            (Node("label", ""), None),
        ]
        for node, reason in rows:
            problems = atspi.name_problems(Node("dialog", "Sheet", [node]))
            if reason is None:
                self.assertEqual(problems, [], (node.role, node.name))
            else:
                self.assertEqual(len(problems), 1, (node.role, node.name, problems))
                self.assertIn("(%s)" % reason, problems[0])


class MenuChecksTest(unittest.TestCase):
    def test_a_shared_or_missing_letter_is_found_and_a_key_stands_in_for_a_letter(self):
        rows = [
            ([("Next", "Alt+N"), ("Prior", "Alt+P"), ("Level Down", "Ctrl+F8")], []),
            ([("Auto Save...", "Alt+S"), ("Shuttle...", "Alt+S")], ["letter S also of Auto Save..."]),
            ([("Next", "Alt+N"), ("Go To Book Mark...", "")], ["Go To Book Mark...: neither a letter nor a key"]),
            ([("Recent File", "")], []),
        ]
        for items, found in rows:
            menu = Node("popup menu", "", [Node("menu item", name, binding=key) for name, key in items])
            Node("menu", "Settings", [menu])
            problems = atspi.menu_letter_problems(menu)
            self.assertEqual(len(problems), len(found), problems)
            for problem, part in zip(problems, found):
                self.assertIn(part, problem)


class ReadingOrderTest(unittest.TestCase):
    def test_a_step_reads_on_down_a_column_or_to_the_right_and_not_back(self):
        field = (10, 10, 100, 20)
        rows = [
            ("the field below", (10, 40, 100, 20), True),
            ("a button beside it", (120, 10, 60, 20), True),
            ("the top of the next column", (200, 0, 100, 20), True),
            ("a row lower to the left", (0, 40, 20, 20), True),
            ("the field above", (10, 0, 100, 8), False),
            ("a control to its left on its row", (0, 12, 8, 20), False),
            ("up and to the left", (0, 0, 8, 8), False),
        ]
        for what, second, reads_on in rows:
            self.assertEqual(atspi.reads_after(field, second), reads_on, what)


def setUpModule():
    # The checks read pyatspi's constants only; no bus is needed.
    atspi.pyatspi_module()


if __name__ == "__main__":
    harness.main()
