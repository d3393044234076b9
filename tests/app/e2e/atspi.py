"""What a screen reader meets: the program's AT-SPI tree read through pyatspi on a private session bus.

A test starts AccessibilityBus before its AppSession: the bus's address and Qt's switch that turns the
accessibility bridge on without a screen reader are put into os.environ, which the session passes on.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

_pyatspi = None
# Seconds the accessibility bus may take to start on a loaded machine.
BUS_TIMEOUT = 120


def pyatspi_module():
    """pyatspi, imported once the private bus is up (it connects on import). Where it is missing the test
    skips, except in CI, where install-deps installs it and a missing module is a failure."""
    global _pyatspi
    if _pyatspi is None:
        try:
            import gi  # noqa: F401
            import pyatspi
        except ImportError as error:
            if os.environ.get("CI"):
                raise AssertionError("pyatspi is not installed (scripts/install-deps installs python3-pyatspi): %s"
                                     % error)
            raise unittest.SkipTest("pyatspi not installed: %s" % error)
        _pyatspi = pyatspi
    return _pyatspi


class AccessibilityBus:
    """A private D-Bus session bus, on which the accessibility bus and its registry start when first asked."""

    def __init__(self):
        self.pid = None
        self.runtime = None
        self.saved = {}

    def start(self):
        if not shutil_which("dbus-daemon") or not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            if os.environ.get("CI"):
                raise AssertionError("dbus-daemon or at-spi2-core missing (scripts/install-deps installs them)")
            raise unittest.SkipTest("dbus-daemon or at-spi2-core not installed")
        # The accessibility bus's socket lies in the runtime folder (in ~/.cache without one), where every
        # bus started without a folder of its own would take over another test's: this bus has its own.
        self.runtime = tempfile.mkdtemp(prefix="vx-a11y-")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        done = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1",
                               "--print-pid=1"], capture_output=True, text=True, timeout=BUS_TIMEOUT,
                              check=True, env=env)
        lines = done.stdout.split()
        address, self.pid = lines[0], int(lines[1])
        for key, value in (("DBUS_SESSION_BUS_ADDRESS", address), ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"),
                           ("QT_ACCESSIBILITY", "1"), ("NO_AT_BRIDGE", None)):
            self.saved[key] = os.environ.get(key)
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        # Turns accessibility on for the session, as a desktop with a screen reader does.
        subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], capture_output=True, timeout=BUS_TIMEOUT)
        self.wait_until_ready()
        return self

    def wait_until_ready(self):
        """Waits until the accessibility bus and its registry answer. A client that connects before (pyatspi,
        Orca) gives up after the library's own short wait, which a loaded machine can outlast while the
        launcher starts the bus."""
        deadline = time.monotonic() + BUS_TIMEOUT
        address = ""
        while not address:
            done = subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
                                   "--reply-timeout=%d" % (BUS_TIMEOUT * 1000), "/org/a11y/bus",
                                   "org.a11y.Bus.GetAddress"], capture_output=True, text=True,
                                  timeout=BUS_TIMEOUT + 10)
            found = re.search(r'string "([^"]+)"', done.stdout)
            address = found.group(1) if found else ""
            if not address:
                if time.monotonic() > deadline:
                    raise AssertionError("the accessibility bus did not start: %s" % done.stderr)
                time.sleep(0.5)
        # The registry starts on the bus when first asked for.
        while True:
            done = subprocess.run(["dbus-send", "--bus=%s" % address, "--dest=org.a11y.atspi.Registry",
                                   "--print-reply", "--reply-timeout=%d" % (BUS_TIMEOUT * 1000),
                                   "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer.Ping"],
                                  capture_output=True, text=True, timeout=BUS_TIMEOUT + 10)
            if done.returncode == 0:
                return
            if time.monotonic() > deadline:
                raise AssertionError("the accessibility registry did not start: %s" % done.stderr)
            time.sleep(0.5)

    def stop(self):
        for key, value in self.saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.pid = None
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def shutil_which(name):
    return shutil.which(name)


def find_application(pid, timeout=120):
    """The AT-SPI application of the process, once it has registered with a window."""
    pyatspi = pyatspi_module()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        # The list of applications is read anew: the events that would update a kept copy are never read.
        refresh(desktop)
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:  # an application that went away while it was read
                continue
        time.sleep(0.2)
    raise AssertionError("the program did not appear on the accessibility bus within %s s" % timeout)


def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    found = []
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            child = None
        if child is not None:
            found.append(child)
    return found


def walk(node, depth=0, path=""):
    """Every node under the node (the node first) with its path of child indexes."""
    yield node, path
    if depth > 60:
        return
    for index, child in enumerate(children(node)):
        yield from walk(child, depth + 1, "%s/%d" % (path, index))


def states(node):
    pyatspi = pyatspi_module()
    try:
        state = node.getState()
        return {name for name, value in (
            ("showing", pyatspi.STATE_SHOWING), ("visible", pyatspi.STATE_VISIBLE),
            ("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED),
            ("enabled", pyatspi.STATE_ENABLED), ("editable", pyatspi.STATE_EDITABLE),
            ("read only", pyatspi.STATE_READ_ONLY), ("active", pyatspi.STATE_ACTIVE)) if state.contains(value)}
    except Exception:
        return set()


# The roles a user acts on: each of them needs a name that says what it is.
INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
               "password text", "spin button", "slider", "scroll bar", "list", "list box", "tree", "tree table",
               "table", "page tab", "menu item", "check menu item", "radio menu item", "menu", "document frame",
               "document text", "terminal"}


# The rows of lists, tables and trees.
ITEMS = {"list item", "table cell", "tree item"}

# Areas a screen reader names as the focus enters them ("layered pane" alone says nothing): each is named
# after what it shows.
NAMED_AREAS = {"layered pane", "desktop frame"}


def name_problems(root):
    """The interactive nodes under the root, and the shown areas, whose name is missing, has an "&", a tab,
    a line break or blanks at either end, and the rows whose name has a tab or a line break; each as
    "path role 'name' (the reason)"."""
    problems = []
    for node, path in walk(root):
        role = role_name(node)
        try:
            name = node.name or ""
        except Exception:
            name = ""
        if role in ITEMS:
            # A row of a list or a tree shows the user's data, which may be empty or hold an "&"; the
            # program's own layout of it (tabs, line breaks) is never what a screen reader should say.
            if "\t" in name or "\n" in name:
                problems.append("%s %s %r (a tab or line break in the name)" % (path, role, name))
            continue
        if role not in INTERACTIVE and not (role in NAMED_AREAS and "showing" in states(node)):
            continue
        reason = None
        if role == "combo box":
            # On Linux a combo box is named by its value; what it is comes from the label that labels it.
            if not relations_labelled(node) and not name.strip():
                reason = "no name and no label"
            elif not relations_labelled(node):
                reason = "no label says what the box is"
        elif not name.strip():
            reason = "no name"
        elif "&" in name and role not in ("document frame", "text", "document text"):
            reason = "an & in the name"
        elif "\t" in name or "\n" in name:
            reason = "a tab or line break in the name"
        elif name != name.strip():
            reason = "blanks at an end of the name"
        if reason:
            problems.append("%s %s %r (%s)" % (path, role, name, reason))
    return problems


def menu_binding(item):
    """What the toolkit offers to run the menu item: "Alt+X" for its letter, else its key; "" for neither."""
    try:
        action = item.queryAction()
        return action.getKeyBinding(0) if action.nActions else ""
    except Exception:
        return ""


def menu_letter_problems(menu):
    """The items of the menu that run by neither a letter nor a key, or share their letter with another
    item of the menu; each as "menu > item: the reason"."""
    problems = []
    letters = {}
    title = menu.parent.name if menu.parent is not None else "?"
    for item in children(menu):
        if role_name(item) not in ("menu item", "check menu item", "radio menu item"):
            continue
        # The place of the recent files, which the list of files replaces when the menu opens (grey when
        # there is none), runs nothing.
        if item.name == "Recent File":
            continue
        binding = menu_binding(item)
        if not binding:
            problems.append("%s > %s: neither a letter nor a key" % (title, item.name))
        elif binding.startswith("Alt+") and len(binding) == 5:
            letter = binding[-1].upper()
            if letter in letters:
                problems.append("%s > %s: letter %s also of %s" % (title, item.name, letter, letters[letter]))
            letters[letter] = item.name
    return problems


def node_key(node):
    """What tells one node from another across reads: the child indexes from its application down to it."""
    indexes = []
    try:
        while node is not None and role_name(node) != "application" and len(indexes) < 80:
            indexes.append(node.getIndexInParent())
            node = node.parent
    except Exception:
        pass
    return tuple(reversed(indexes))


# The controls Tab stops at: a dialog whose Tab order leaves one out cannot be walked.
TAB_STOPS = {"push button", "toggle button", "check box", "combo box", "text", "entry", "password text",
             "spin button", "slider", "list", "list box", "tree", "tree table", "table", "document frame",
             "page tab list"}


def tab_stops(root):
    """The shown, enabled, focusable controls under the root that Tab should reach, as {key: description}."""
    stops = {}
    for node, path in walk(root):
        role = role_name(node)
        if role not in TAB_STOPS:
            continue
        state = states(node)
        if not {"showing", "enabled", "focusable"} <= state:
            continue
        # The list inside a combo box is the box's own.
        try:
            parent_role = role_name(node.parent)
        except Exception:
            parent_role = ""
        if parent_role == "combo box":
            continue
        stops[node_key(node)] = "%s %s %r" % (path, role, node.name)
    return stops


def extents(node):
    """The node's rectangle on the screen as (x, y, width, height); None where it has none."""
    pyatspi = pyatspi_module()
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)
    except Exception:
        return None


# Pixels a control may stand out of its row or column and still be read in line with it.
READING_SLACK = 4


def reads_after(first, second):
    """True when a reader meets the second rectangle after the first: it lies below the first (a later row)
    or to its right (the same row, or a column further on). Unknown rectangles read after anything."""
    if first is None or second is None:
        return True
    x1, y1, w1, h1 = first
    x2, y2, _, _ = second
    return y2 >= y1 + h1 - READING_SLACK or x2 >= x1 + w1 - READING_SLACK


def refresh(node):
    """Forgets what the library keeps of the node and what is under it: without a main loop running here,
    the events that would bring its copy up to date are never read."""
    try:
        node.clear_cache()
    except Exception:
        pass


def focused_node(root):
    """The innermost control under the root that has the focus (a box of buttons says it has the focus
    while one of its buttons has it)."""
    refresh(root)
    found = None
    for node, _ in walk(root):
        # A filler (a field's viewport, a box of buttons) reports the focus of the control around it or in it.
        if "focused" in states(node) and role_name(node) not in ("frame", "dialog", "window", "filler",
                                                                "page tab", "list item", "table cell"):
            found = node
    return found


def label_name(node):
    """The name of the node's label (what a screen reader says a combo box is), or the node's own name."""
    pyatspi = pyatspi_module()
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets() > 0:
                name = (relation.getTarget(0).name or "").strip().rstrip(":").strip()
                if name:
                    return name.replace("&", "")
    except Exception:
        pass
    return node.name or ""


def relations_labelled(node):
    """True when another node labels the node (a label whose buddy it is)."""
    pyatspi = pyatspi_module()
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets() > 0:
                return True
    except Exception:
        pass
    return False
