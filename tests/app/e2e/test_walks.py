"""Walks through books in the real program, as a proofreader checks a book by listening: on the Z39.86 sample,
on a copy of the DAISY 2.02 sample given pages, and on a Z39.86 book made here with three levels and pages,
every navigation command (next and prior at each level, the level moves, the page moves and Go To Page, the
paragraph moves, Next and Prior Mark after marks set from the Book Marks menu) is sent from its key, the menu
and the toolbar (clicked with the pointer where the accessibility bus says its buttons are), and each landing
is compared with a reading of the book's NCX or ncc.html and SMIL files done here. A book without pages has its
page buttons disabled."""

import os
import re
import sys
import time
import unittest
import wave
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_moves import NAVIGATE_DONE, NCX, PROCESSING, copy_book, ncc_headings, ncx_points  # noqa: E402
from test_play import TIMEOUT, start_stopped, wait_for_count  # noqa: E402

SMIL_NS = "{http://www.w3.org/2001/SMIL20/}"
NOW_AT = re.compile(r'Now at "([^"]*)"\.\n')


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


class Reading:
    """What a book's own files say, read here without the program: its headings (level, reference), its
    pages (label, reference), and every place a level walk can land on in reading order with its depth.

    A heading's depth is its level; what follows a heading in its SMIL files lies one level below it, and a
    group of pars (a seq inside a SMIL file's seq, such as a note) one more, its first par standing for the
    group. What comes before the first heading is the title's section,
    one below the first level. Every SMIL file after the first starts with a heading in the books read here.
    Each par starts at the book's time its files' clips before it add up to."""

    # A prior mark passes over the marks less than this before the place (ms of the book's time), as a
    # listener going back from just after a mark means the one before it.
    PRIOR_MARK_SLACK_MS = 2000

    def __init__(self, smil_files, headings, pages, folder):
        self.headings = headings
        self.pages = pages
        self.places = []
        self.times = {}
        elapsed = 0.0
        level_of = {ref: level for level, ref in headings}
        section = 1
        for index, name in enumerate(smil_files):
            body = None
            for element in ElementTree.parse(os.path.join(folder, name)).getroot().iter():
                if local_name(element.tag) == "body":
                    body = element
                    break
            first_par = []

            def visit(container, nest):
                nonlocal section, elapsed
                first = True
                for child in container:
                    kind = local_name(child.tag)
                    if kind == "seq":
                        # The seqs that hold a file's pars count for nothing; those inside them make groups.
                        visit(child, nest + 1 if local_name(container.tag) == "seq" else nest)
                    elif kind == "par":
                        ref = "%s#%s" % (name, child.get("id"))
                        first_par.append(ref)
                        self.times[ref] = elapsed
                        elapsed += sum(clip_length(audio) for audio in child.iter()
                                       if local_name(audio.tag) == "audio")
                        if ref in level_of:
                            section = level_of[ref]
                            self.places.append((ref, section))
                        elif nest >= 1 and first:
                            self.places.append((ref, section + nest))
                        else:
                            self.places.append((ref, section + nest + 1))
                        first = False

            visit(body, 0)
            if index > 0 and first_par and first_par[0] not in level_of:
                raise AssertionError("%s does not start with a heading: the reading does not fit it" % name)

    def walk(self, level):
        """The places a walk at the level lands on from the book's start, the start first."""
        return [self.places[0][0]] + [ref for ref, depth in self.places[1:] if depth <= level]

    def pars(self):
        return [ref for ref, _ in self.places]

    def depth(self):
        return max(level for level, _ in self.headings)

    def landing(self, command, level, here, marks, label=None):
        """Where the command sent at the place and the level goes, by the book's files: None where it can go
        nowhere. A page command goes on from the page the place lies on (the last page at or before it); a
        mark command to the nearest mark set (marks) after or before the place."""
        pars = self.pars()
        at = pars.index(here)
        if command == "goto page":
            return dict(self.pages)[label]
        if command in ("next par", "prior par"):
            target = at + (1 if command == "next par" else -1)
            return pars[target] if 0 <= target < len(pars) else None
        if command in ("next page", "previous page"):
            on = max([n for n, (_, ref) in enumerate(self.pages) if pars.index(ref) <= at], default=-1)
            target = on + (1 if command == "next page" else -1)
            return self.pages[target][1] if 0 <= target < len(self.pages) else None
        if command == "next mark":
            return min((ref for ref in marks if self.times[ref] > self.times[here]), key=pars.index, default=None)
        if command == "prior mark":
            return max((ref for ref in marks if self.times[ref] < self.times[here] - self.PRIOR_MARK_SLACK_MS),
                       key=pars.index, default=None)
        stops = self.walk(level)
        if command == "next":
            return min((ref for ref in stops if pars.index(ref) > at), key=pars.index, default=None)
        return max((ref for ref in stops if pars.index(ref) < at), key=pars.index, default=None)

    @staticmethod
    def of_z3986(package):
        folder = os.path.dirname(package)
        opf = ElementTree.parse(package).getroot()
        items = {item.get("id"): item for item in opf.iter() if local_name(item.tag) == "item"}
        smil_files = [items[ref.get("idref")].get("href") for ref in opf.iter() if local_name(ref.tag) == "itemref"]
        ncx_item = [item for item in items.values() if item.get("media-type") == "application/x-dtbncx+xml"][0]
        ncx = ElementTree.parse(os.path.join(folder, ncx_item.get("href"))).getroot()
        headings = [(depth, src) for depth, src in ncx_points(os.path.join(folder, ncx_item.get("href")))]
        pages = [(target.find(NCX + "navLabel").find(NCX + "text").text, target.find(NCX + "content").get("src"))
                 for target in ncx.iter(NCX + "pageTarget")]
        return Reading(smil_files, headings, pages, folder)

    @staticmethod
    def of_daisy202(ncc):
        folder = os.path.dirname(ncc)
        headings = ncc_headings(ncc)
        smil_files = []
        for _, href in headings:
            name = href.split("#")[0]
            if name not in smil_files:
                smil_files.append(name)
        with open(ncc, encoding="utf-8") as stream:
            text = stream.read()
        pages = [(label, href) for href, label in
                 re.findall(r'<span[^>]*class="page-[a-z]+"[^>]*>\s*<a href="([^"]+)"[^>]*>([^<]*)</a>', text)]
        return Reading(smil_files, headings, pages, folder)


def clip_length(audio):
    """The length of an audio element's clip in ms (Z39.86 clipBegin/clipEnd, DAISY 2.02 clip-begin/clip-end
    as "npt=" times)."""
    begin, end = [harness.clock_ms((audio.get(z3986) or audio.get(daisy202)).replace("npt=", ""))
                  for z3986, daisy202 in (("clipBegin", "clip-begin"), ("clipEnd", "clip-end"))]
    return end - begin


def write_levels_book(folder):
    """A Z39.86-2005 book of spoken silence made here: two pars before its first heading, headings of three
    levels (two of them inside a SMIL file, not at its start), six pages; one second a par. Its package."""
    files = [
        ("a", [("f1", None), ("f2", None), ("c1", 1), ("c1p1", "1"), ("c1p2", None)]),
        ("b", [("s11", 2), ("s11p1", "2"), ("t111", 3), ("t111p1", None), ("t111p2", "3"), ("s12", 2),
               ("s12p1", None)]),
        ("c", [("c2", 1), ("c2p1", "4"), ("s21", 2), ("s21p1", None), ("s21p2", "5")]),
        ("d", [("c3", 1), ("c3p1", "6")]),
    ]
    os.makedirs(folder)
    uid = "VX-LEVELS-1"
    labels = {"c1": "Chapter one", "s11": "Section one one", "t111": "Part one one one",
              "s12": "Section one two", "c2": "Chapter two", "s21": "Section two one", "c3": "Chapter three"}
    elapsed = 0
    order = []
    for name, pars in files:
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(8000)
            out.writeframes(b"\0\0" * 8000 * len(pars))
        body = "".join('<par id="%s"><audio src="%s.wav" clipBegin="%s" clipEnd="%s"/></par>\n'
                       % (par, name, clock(second * 1000), clock((second + 1) * 1000))
                       for second, (par, _) in enumerate(pars))
        with open(os.path.join(folder, name + ".smil"), "w", encoding="utf-8") as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-1//EN" '
                      '"http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd">\n<smil xmlns="http://www.w3.org/2001/SMIL20/">'
                      '<head><meta name="dtb:uid" content="%s"/><meta name="dtb:generator" content="test_moves"/>'
                      '<meta name="dtb:totalElapsedTime" content="%s"/>'
                      '</head>\n<body><seq id="mseq">\n%s</seq></body></smil>\n' % (uid, clock(elapsed), body))
        elapsed += 1000 * len(pars)
        order += ["%s.smil#%s" % (name, par) for par, mark in pars if mark is not None]
    play_order = {ref: n for n, ref in enumerate(order, 1)}
    # The navPoints nested by level.
    nav = ""
    open_levels = []
    for name, pars in files:
        for par, mark in pars:
            if not isinstance(mark, int):
                continue
            while open_levels and open_levels[-1] >= mark:
                nav += "</navPoint>\n"
                open_levels.pop()
            ref = "%s.smil#%s" % (name, par)
            nav += ('<navPoint id="n_%s" class="h%d" playOrder="%d"><navLabel><text>%s</text></navLabel>'
                    '<content src="%s"/>' % (par, mark, play_order[ref], labels[par], ref))
            open_levels.append(mark)
    nav += "</navPoint>\n" * len(open_levels)
    page_list = "".join('<pageTarget id="pg%s" type="normal" value="%s" playOrder="%d"><navLabel><text>%s</text>'
                        '</navLabel><content src="%s.smil#%s"/></pageTarget>\n'
                        % (mark, mark, play_order["%s.smil#%s" % (name, par)], mark, name, par)
                        for name, pars in files for par, mark in pars if isinstance(mark, str))
    with open(os.path.join(folder, "book.ncx"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" '
                  '"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">\n<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" '
                  'version="2005-1" xml:lang="en"><head><meta name="dtb:uid" content="%s"/>'
                  '<meta name="dtb:depth" content="3"/><meta name="dtb:generator" content="test_moves"/><meta name="dtb:totalPageCount" content="6"/>'
                  '<meta name="dtb:maxPageNumber" content="6"/></head><docTitle><text>Levels</text></docTitle>'
                  '<docAuthor><text>Ann Author</text></docAuthor>\n<navMap id="navMap">\n%s</navMap>\n'
                  '<pageList id="pages"><navLabel><text>Pages</text></navLabel>\n%s</pageList></ncx>\n'
                  % (uid, nav, page_list))
    manifest = "".join('<item id="smil_%s" href="%s.smil" media-type="application/smil"/>\n'
                       '<item id="audio_%s" href="%s.wav" media-type="audio/x-wav"/>\n' % (n, n, n, n)
                       for n, _ in files)
    spine = "".join('<itemref idref="smil_%s"/>\n' % n for n, _ in files)
    with open(os.path.join(folder, "book.opf"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 '
                  'Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">\n<package '
                  'xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid"><metadata>'
                  '<dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" '
                  'xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">'
                  '<dc:Format>ANSI/NISO Z39.86-2005</dc:Format><dc:Language>en</dc:Language>'
                  '<dc:Publisher>Test press</dc:Publisher><dc:Title>Levels</dc:Title><dc:Creator>Ann Author</dc:Creator>'
                  '<dc:Date>2020-01-01</dc:Date><dc:Identifier id="uid">%s</dc:Identifier></dc-metadata><x-metadata>'
                  '<meta name="dtb:multimediaType" content="audioNCX"/><meta name="dtb:multimediaContent" content="audio"/>'
                  '<meta name="dtb:totalTime" content="%s"/></x-metadata></metadata><manifest>\n'
                  '<item id="opf" href="book.opf" media-type="text/xml"/>\n'
                  '<item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>\n%s</manifest><spine>\n%s'
                  '</spine></package>\n' % (uid, clock(elapsed), manifest, spine))
    return os.path.join(folder, "book.opf")


def clock(ms):
    return "%d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


class Driver:
    """The program on a book, driven as a user drives it: keys, the Navigate menu's letters and the toolbar's
    buttons clicked with the pointer where the accessibility bus says they are. Each move returns where the
    program says it went."""

    # The menu (its letter on the menu bar) and the item's letter in it.
    MENU = {"prior": "np", "next": "nn", "down": "nd", "up": "nu", "previous page": "nr", "next page": "ne",
            "goto page": "ng", "next mark": "nm", "prior mark": "ni", "set mark": "bs"}
    KEYS = {"prior": "shift+F8", "next": "F8", "down": "ctrl+F8", "up": "ctrl+shift+F8",
            "previous page": "Prior", "next page": "Next", "goto page": "ctrl+g", "prior par": "ctrl+Up",
            "next par": "ctrl+Down", "next mark": "ctrl+Next", "prior mark": "ctrl+Prior"}
    BUTTONS = {"prior": "Prior Nav Point", "next": "Next Nav Point", "down": "Level Down", "up": "Level Up",
               "previous page": "Prior Page", "next page": "Next Page", "goto page": "Go to Page",
               "prior par": "Prior Paragraph", "next par": "Next Paragraph"}

    def __init__(self, case, session, package):
        self.case = case
        self.session = session
        self.window = start_stopped(session, package)
        # Wide enough for the toolbar's navigation buttons; no window manager places it.
        session.xdotool("windowmove", "--sync", self.window, "0", "0")
        session.xdotool("windowsize", "--sync", self.window, "1280", "1000")
        self.app = atspi.find_application(session.process.pid)
        self.frame = None
        self.bar = None
        # What the program traced on the last move.
        self.trace = ""
        self.buttons = {}

    def main_frame(self):
        if self.frame is None:
            for node in atspi.children(self.app):
                if "Voxtrel Verozara" in (node.name or "") and atspi.role_name(node) == "frame":
                    self.frame = node
        self.case.assertIsNotNone(self.frame, "no main frame on the accessibility bus")
        return self.frame

    def button(self, name):
        """The toolbar's button of the name, once it shows."""
        deadline = time.monotonic() + TIMEOUT
        while name not in self.buttons:
            atspi.refresh(self.main_frame())
            for node, _ in atspi.walk(self.main_frame()):
                if atspi.role_name(node) == "push button" and node.name in self.BUTTONS.values():
                    box = atspi.extents(node)
                    if box and box[2] > 0 and "showing" in atspi.states(node):
                        self.buttons[node.name] = node
            if name not in self.buttons:
                if time.monotonic() > deadline:
                    raise AssertionError("the toolbar shows no button %r: %r" % (name, list(self.buttons)))
                time.sleep(0.2)
        return self.buttons[name]

    def enabled(self, command):
        """Whether the toolbar's button of the command is enabled."""
        button = self.button(self.BUTTONS[command])
        atspi.refresh(button)
        return "enabled" in atspi.states(button)

    def status_bar(self):
        if self.bar is None:
            bars = [node for node, _ in atspi.walk(self.main_frame()) if atspi.role_name(node) == "status bar"]
            self.case.assertTrue(bars, "no status bar on the accessibility bus")
            self.bar = bars[0]
        return self.bar

    def announced(self):
        """The texts of the status bar's notifications, shown or since hidden: the position that follows a
        level move takes the status line back and hides the level's notification, which keeps its text."""
        atspi.refresh(self.status_bar())
        return [node.name for node, _ in atspi.walk(self.status_bar()) if atspi.role_name(node) == "notification"]

    def send(self, command, means):
        if means == "key":
            self.session.type_keys(self.KEYS[command], window=self.window)
        elif means == "menu":
            menu, letter = self.MENU[command]
            # The letter goes to the menu once it is shown: a window of the program's more than before.
            before = set(self.session.visible_windows(""))
            self.session.type_keys("alt+" + menu, window=self.window)
            deadline = time.monotonic() + TIMEOUT
            while not set(self.session.visible_windows("")) - before:
                if time.monotonic() > deadline:
                    raise AssertionError("the menu of Alt+%s did not open" % menu)
                time.sleep(0.1)
            self.session.xdotool("key", "--clearmodifiers", letter)
        else:
            x, y, width, height = atspi.extents(self.button(self.BUTTONS[command]))
            self.pointer_to(x + width // 2, y + height // 2)
            self.session.xdotool("click", "1")
            # The pointer leaves the toolbar: a button under it shows its tip in the status line.
            self.pointer_to(1279, 1023)

    def pointer_to(self, x, y):
        # xdotool's --sync waits for the pointer to move, until its own time-out when it is there already.
        where = dict(item.split(":") for item in self.session.xdotool("getmouselocation").split())
        if (int(where["x"]), int(where["y"])) != (x, y):
            self.session.xdotool("mousemove", "--sync", str(x), str(y))

    def move(self, command, means):
        """Sends the command and returns the place the program went to."""
        mark = len(self.session.log())
        self.send(command, means)
        log = wait_for_count(self.session, NAVIGATE_DONE, 1, start=mark)
        self.trace = log[mark:]
        places = NOW_AT.findall(log[mark:])
        self.case.assertTrue(places, "%s by %s: no place traced:\n%s" % (command, means, log[mark:][-3000:]))
        return places[-1]

    def level(self, command, means, expected):
        """A level move; the status bar's notification says the new level."""
        mark = len(self.session.log())
        self.send(command, means)
        wait_for_count(self.session, PROCESSING, 1, start=mark)
        text = "Level %d" % expected
        deadline = time.monotonic() + TIMEOUT
        while self.announced() != [text]:
            if time.monotonic() > deadline:
                raise AssertionError("%s by %s: the status bar announced %r, not %r"
                                     % (command, means, self.announced(), text))
            time.sleep(0.1)

    def goto_page(self, means, label):
        mark = len(self.session.log())
        self.send("goto page", means)
        dialog = self.session.window_ids(name="Go To Page")[0]
        self.session.type_keys(*label, window=dialog)
        self.session.xdotool("key", "Return")
        log = wait_for_count(self.session, NAVIGATE_DONE, 1, start=mark)
        self.trace = log[mark:]
        return NOW_AT.findall(log[mark:])[-1]

    def set_mark(self, means):
        """Sets a bookmark at the current place."""
        mark = len(self.session.log())
        self.send("set mark", means)
        wait_for_count(self.session, "Adding bookmark", 1, start=mark)


# One accessibility bus for the script, started before any session: pyatspi connects to the bus it finds when
# it is first used, and the toolbar's buttons are found through it.
_BUS = atspi.AccessibilityBus()
_BUS_MISSING = None


def setUpModule():
    global _BUS_MISSING
    try:
        _BUS.start()
    except unittest.SkipTest as reason:
        _BUS_MISSING = str(reason)


def tearDownModule():
    _BUS.stop()


class WalkTest(unittest.TestCase):
    """Each book is walked by a table of steps, (command, means) or ("goto page", means, label): each
    command from each of its means once per kind of book, where the landings tell the book's structure apart
    (the pars before the first heading, a heading inside a file, pars deeper than the level, a page between
    headings). The moves by keys that app.e2e.moves walks are not sent again."""

    def program(self, session, package):
        session.require_keys()
        if _BUS_MISSING:
            raise unittest.SkipTest("toolbar clicks need the accessibility bus: %s" % _BUS_MISSING)
        atspi.pyatspi_module()
        return Driver(self, session, package)

    def walk(self, driver, reading, steps):
        """Sends the steps from the book's start, each landing checked against the reading."""
        here, level, marks = reading.pars()[0], 1, []
        for step in steps:
            command, means = step[:2]
            what = "%s by %s from %s at level %d" % (command, means, here, level)
            if command in ("down", "up"):
                level = max(1, min(reading.depth(), level + (1 if command == "down" else -1)))
                driver.level(command, means, level)
                continue
            if command == "set mark":
                driver.set_mark(means)
                marks.append(here)
                continue
            expected = reading.landing(command, level, here, marks, *step[2:])
            self.assertIsNotNone(expected, "the table goes nowhere: " + what)
            reached = driver.goto_page(means, step[2]) if command == "goto page" else driver.move(command, means)
            self.assertEqual(reached, expected, "%s; the program traced:\n%s" % (what, driver.trace[-4000:]))
            here = reached
            if command == "goto page":
                # Read as soon as the move is done, the page buttons tell a screen reader where it can go on.
                page = [label for label, _ in reading.pages].index(step[2])
                self.assertEqual([driver.enabled(name) for name in ("previous page", "next page")],
                                 [page > 0, page < len(reading.pages) - 1], what)

    # Level Up and Level Down from each means, from the second level.
    LEVELS = [("up", "menu"), ("down", "toolbar"), ("up", "toolbar"), ("down", "menu"), ("up", "key")]
    PARAGRAPHS = [("next par", "key"), ("next par", "toolbar"), ("prior par", "key"), ("prior par", "toolbar")]

    def test_a_z3986_book_of_three_levels_pages_and_marks(self):
        with AppSession() as session:
            package = write_levels_book(os.path.join(session.root, "books", "levels"))
            harness.assert_zedval(self, package)
            reading = Reading.of_z3986(package)
            self.assertEqual([level for level, _ in reading.headings], [1, 2, 3, 2, 1, 2, 1])
            driver = self.program(session, package)
            self.walk(driver, reading, [
                # The first level passes over the pars before the first heading.
                ("next", "key"), ("prior", "toolbar"), ("next", "key"), ("next", "menu"), ("prior", "key"),
                ("down", "toolbar"), ("next", "toolbar"), ("down", "menu"),
                # The third level: into the next file, onto the heading inside it, and past the pars below
                # that heading; Level Down at the book's depth stays there.
                ("next par", "toolbar"), ("next", "key"), ("next", "menu"), ("next", "toolbar"), ("down", "key"),
                ("next", "key"), ("prior", "menu"), ("up", "key"), ("prior", "key"),
                ("up", "menu"), ("next", "key"),
                # Pages from a heading between two pages, by each means.
                ("next page", "key"), ("next page", "menu"), ("next page", "toolbar"),
                ("previous page", "key"), ("previous page", "menu"), ("previous page", "toolbar"),
                ("goto page", "menu", "2"), ("goto page", "toolbar", "6"),
                ("prior par", "key"), ("prior par", "toolbar"), ("next par", "key"),
                # Two bookmarks, reached from before, between and after them.
                ("set mark", "menu"), ("prior", "key"), ("prior par", "key"), ("set mark", "menu"),
                ("prior", "key"), ("next mark", "key"), ("next mark", "menu"), ("prior mark", "menu"),
                # From just after the later mark, Prior Mark passes over it.
                ("goto page", "key", "6"), ("prior mark", "key"),
            ])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_the_z3986_sample(self):
        with AppSession() as session:
            path = os.path.join(copy_book(session, "z3986-dontworry"), "06-speechgen.opf")
            reading = Reading.of_z3986(path)
            # The first file holds pars before the first heading, the title's section.
            self.assertNotIn(reading.pars()[0], [ref for _, ref in reading.headings])
            self.assertFalse(reading.pages)
            driver = self.program(session, path)
            # A book without pages has no page commands.
            self.assertEqual([driver.enabled(command) for command in ("previous page", "next page", "goto page")],
                             [False, False, False])
            self.walk(driver, reading, [
                ("next", "toolbar"), ("prior", "menu"), ("next", "toolbar"), ("prior", "toolbar"),
                # The second level walks the title's section.
                ("down", "key"), ("next", "key"), ("next", "menu"), ("prior", "toolbar"), ("prior", "key")]
                + self.LEVELS + [("next", "menu")] + self.PARAGRAPHS + [("next", "key")])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def test_a_daisy202_book_with_pages_and_marks(self):
        with AppSession() as session:
            book = copy_book(session, "d202-dontworry")
            ncc = os.path.join(book, "ncc.html")
            add_ncc_pages(ncc, ["speechgen0003.smil#tcp18", "speechgen0004.smil#tcp32", "speechgen0005.smil#tcp40"])
            errors, report = harness.d202val(ncc)
            self.assertEqual(errors, 0, report)
            reading = Reading.of_daisy202(ncc)
            self.assertEqual(len(reading.pages), 3)
            driver = self.program(session, ncc)
            self.walk(driver, reading, [
                # The first level passes over the second level's heading.
                ("next", "menu"), ("next", "toolbar"), ("next", "menu"), ("prior", "toolbar"), ("prior", "menu"),
                # Within the second level's section, its pars lie deeper than the level.
                ("down", "key"), ("goto page", "key", "2"), ("next", "menu"), ("prior", "key"),
                ("next", "toolbar"), ("prior", "toolbar"), ("next", "key")]
                + self.LEVELS + [("prior", "key")] + [
                # Pages from a heading before the first page.
                ("next page", "key"), ("next page", "menu"), ("next page", "toolbar"), ("previous page", "key"),
                ("previous page", "menu"), ("goto page", "menu", "3"), ("previous page", "toolbar"),
                ("goto page", "toolbar", "1")]
                + self.PARAGRAPHS + [
                ("set mark", "menu"), ("goto page", "key", "3"), ("set mark", "menu"), ("prior", "key"),
                ("prior", "key"), ("next mark", "menu"), ("next mark", "key"), ("prior mark", "key"),
                ("next", "key"), ("prior mark", "menu")])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


def add_ncc_pages(ncc, refs):
    """Gives an ncc.html pages 1, 2, ... at the pars, each span after the last heading or span before its par
    in reading order, and the page counts in its head."""
    with open(ncc, encoding="utf-8") as stream:
        text = stream.read()
    order = Reading.of_daisy202(ncc).pars()
    for number, ref in reversed(list(enumerate(refs, 1))):
        items = [(match.end(), href) for match in re.finditer(
            r'<(h[1-6]|span)[^>]*>\s*<a href="([^"]+)"[^>]*>[^<]*</a>\s*</\1>', text)
            for href in [match.group(2)]]
        after = max(end for end, href in items if order.index(href) < order.index(ref))
        text = text[:after] + '\n<span class="page-normal" id="vx-page-%d"><a href="%s">%d</a></span>' % (
            number, ref, number) + text[after:]
    for name, value in (("ncc:pageNormal", len(refs)), ("ncc:maxPageNormal", len(refs))):
        text = re.sub(r'(<meta name="%s" content=")[^"]*"' % name, r'\g<1>%d"' % value, text)
    items = len(re.findall(r'<(?:h[1-6]|span)[^>]*>\s*<a href=', text))
    text = re.sub(r'(<meta name="ncc:tocItems" content=")[^"]*"', r'\g<1>%d"' % items, text)
    with open(ncc, "w", encoding="utf-8") as stream:
        stream.write(text)


if __name__ == "__main__":
    harness.main()
