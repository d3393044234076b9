"""Whole walks through books in the real program, as a proofreader checks a book by listening: on both samples
and on a Z39.86 book made here with three levels and pages, Next and Prior at each level, the level moves, the
page moves and the paragraph moves are sent from the keys, the Navigate menu and the toolbar (clicked with the
pointer where the accessibility bus says its buttons are), and each landing is compared with a reading of the
book's NCX or ncc.html and SMIL files done here."""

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
    one below the first level. Every SMIL file after the first starts with a heading in the books read here."""

    def __init__(self, smil_files, headings, pages, folder):
        self.headings = headings
        self.pages = pages
        self.places = []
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
                nonlocal section
                first = True
                for child in container:
                    kind = local_name(child.tag)
                    if kind == "seq":
                        # The seqs that hold a file's pars count for nothing; those inside them make groups.
                        visit(child, nest + 1 if local_name(container.tag) == "seq" else nest)
                    elif kind == "par":
                        ref = "%s#%s" % (name, child.get("id"))
                        first_par.append(ref)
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

    def next_at(self, level, ref):
        """The first place after the reference that a walk at the level lands on."""
        pars = self.pars()
        return [place for place, depth in self.places[pars.index(ref) + 1:] if depth <= level][0]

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

    # The Navigate menu's letters.
    MENU = {"prior": "p", "next": "n", "down": "d", "up": "u", "previous page": "r", "next page": "e",
            "goto page": "g"}
    KEYS = {"prior": "shift+F8", "next": "F8", "down": "ctrl+F8", "up": "ctrl+shift+F8",
            "previous page": "Prior", "next page": "Next", "goto page": "ctrl+g", "prior par": "ctrl+Up",
            "next par": "ctrl+Down"}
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
        self.buttons = {}

    def main_frame(self):
        if self.frame is None:
            for node in atspi.children(self.app):
                if "Voxtrel Verozara" in (node.name or "") and atspi.role_name(node) == "frame":
                    self.frame = node
        self.case.assertIsNotNone(self.frame, "no main frame on the accessibility bus")
        return self.frame

    def button_centre(self, name):
        pyatspi = atspi.pyatspi_module()
        deadline = time.monotonic() + TIMEOUT
        while name not in self.buttons:
            atspi.refresh(self.main_frame())
            for node, _ in atspi.walk(self.main_frame()):
                if atspi.role_name(node) == "push button" and node.name in self.BUTTONS.values():
                    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    if box.width > 0 and "showing" in atspi.states(node):
                        self.buttons[node.name] = (box.x + box.width // 2, box.y + box.height // 2)
            if name not in self.buttons:
                if time.monotonic() > deadline:
                    raise AssertionError("the toolbar shows no button %r: %r" % (name, self.buttons))
                time.sleep(0.2)
        return self.buttons[name]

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
            # The letter goes to the menu once it is shown: a window of the program's more than before.
            before = set(self.session.visible_windows(""))
            self.session.type_keys("alt+n", window=self.window)
            deadline = time.monotonic() + TIMEOUT
            while not set(self.session.visible_windows("")) - before:
                if time.monotonic() > deadline:
                    raise AssertionError("the Navigate menu did not open")
                time.sleep(0.1)
            self.session.xdotool("key", "--clearmodifiers", self.MENU[command])
        else:
            self.pointer_to(*self.button_centre(self.BUTTONS[command]))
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
        return NOW_AT.findall(log[mark:])[-1]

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
    def program(self, session, package):
        session.require_keys()
        if _BUS_MISSING:
            raise unittest.SkipTest("toolbar clicks need the accessibility bus: %s" % _BUS_MISSING)
        atspi.pyatspi_module()
        return Driver(self, session, package)

    def walk(self, driver, reading, level, forward, back, back_steps=None):
        """Next from the book's start to the level's last place, then Prior back (all the way, or so many);
        the place it ends at."""
        expected = reading.walk(level)
        reached = [expected[0]] + [driver.move("next", forward) for _ in expected[1:]]
        self.assertEqual(reached, expected, "level %d forward by %s" % (level, forward))
        steps = len(expected) - 1 if back_steps is None else back_steps
        returned = [driver.move("prior", back) for _ in range(steps)]
        self.assertEqual(returned, list(reversed(expected))[1:steps + 1], "level %d back by %s" % (level, back))
        return list(reversed(expected))[steps]

    def test_a_book_of_three_levels_and_pages_by_keys_menu_and_toolbar(self):
        with AppSession() as session:
            package = write_levels_book(os.path.join(session.root, "books", "levels"))
            harness.assert_zedval(self, package)
            reading = Reading.of_z3986(package)
            self.assertEqual([level for level, _ in reading.headings], [1, 2, 3, 2, 1, 2, 1])
            driver = self.program(session, package)
            self.walk(driver, reading, 1, "key", "menu")
            driver.level("down", "toolbar", 2)
            self.walk(driver, reading, 2, "menu", "toolbar")
            driver.level("down", "menu", 3)
            self.walk(driver, reading, 3, "toolbar", "key")
            # At the book's depth Level Down stays; Level Up by each means, and down again by the key.
            driver.level("down", "key", 3)
            driver.level("up", "key", 2)
            driver.level("up", "toolbar", 1)
            driver.level("down", "key", 2)
            driver.level("up", "menu", 1)

            pages = {label: ref for label, ref in reading.pages}
            order = [ref for _, ref in reading.pages]
            # From the book's start, before the first page.
            self.assertEqual([driver.move("next page", means) for means in ("key", "menu", "toolbar", "key")],
                             order[:4])
            self.assertEqual([driver.move("previous page", means) for means in ("key", "menu", "toolbar")],
                             [order[2], order[1], order[0]])
            self.assertEqual([driver.goto_page(means, label) for means, label in
                              (("key", "5"), ("menu", "2"), ("toolbar", "3"))], [pages["5"], pages["2"], pages["3"]])
            self.paragraphs(driver, reading, pages["3"], [("key", 1), ("toolbar", 1), ("key", 1), ("toolbar", -1),
                                                          ("key", -1)])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def paragraphs(self, driver, reading, start, steps):
        """Next and prior paragraph from the start, each step (means, +1 or -1) to the neighbouring par."""
        pars = reading.pars()
        here = pars.index(start)
        for means, step in steps:
            here += step
            self.assertEqual(driver.move("next par" if step > 0 else "prior par", means), pars[here],
                             "%s paragraph by %s" % ("next" if step > 0 else "prior", means))

    def test_both_samples_by_keys_menu_and_toolbar(self):
        # Each sample: its file, its reading, and the means of each step: the first level's walk there and
        # back, Level Down, the second level's walk (back six places), the paragraph steps from there, Level
        # Up and Next.
        rows = [
            ("d202-dontworry", "ncc.html", Reading.of_daisy202,
             ("toolbar", "key"), "key", ("key", "menu"), ("toolbar", "key", "key", "toolbar"), "toolbar", "menu"),
            ("z3986-dontworry", "06-speechgen.opf", Reading.of_z3986,
             ("menu", "toolbar"), "menu", ("toolbar", "key"), ("key", "toolbar", "toolbar", "key"), "menu", "key"),
        ]
        for sample, name, read, first, down, second, steps, up, onward in rows:
            with self.subTest(sample), AppSession() as session:
                path = os.path.join(copy_book(session, sample), name)
                reading = read(path)
                # The Z39.86 sample's first file holds pars before the first heading, the title's section.
                self.assertEqual(reading.pars()[0] in [ref for _, ref in reading.headings], name == "ncc.html")
                driver = self.program(session, path)
                self.walk(driver, reading, 1, *first)
                driver.level("down", down, 2)
                here = self.walk(driver, reading, 2, *second, back_steps=6)
                self.paragraphs(driver, reading, here, list(zip(steps, (1, 1, -1, -1))))
                driver.level("up", up, 1)
                self.assertEqual(driver.move("next", onward), reading.next_at(1, here))
                self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
