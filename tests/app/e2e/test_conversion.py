"""A DAISY 2.02 book saved as a Z39.86 book in the real program: opened from its ncc.html, walked by heading,
saved with Ctrl+S and the question answered Yes, then opened again from its package, walked, played and built
into a distribution copy. The saved book and its copy pass ZedVal, the book xmllint; an independent reading of
its files finds every par (with the text it shows and its clips), heading and page of the original, and the
user's files (ncc.html, the XHTML text, its stylesheet, the audio) keep their bytes. Answered No, the save writes
nothing and d202val says of the book what it said before. On the two sample books and on a full-text book made
here (three SMIL files, an h3 right under an h1, pages whose NCC spans point at the pars' text elements, an
image)."""

import math
import os
import re
import shutil
import struct
import sys
import tempfile
import time
import unittest
import wave
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_build import build_copy, set_build_params  # noqa: E402
from test_play import CLIP_END, IDLE, PLAYING, wait_for_count  # noqa: E402

# A loaded machine runs the sanitizer build slowly, and a conversion reads and writes the whole book: every
# wait is generous.
TIMEOUT = 600
NAVIGATE_DONE = "Navigate cmd complete.\n"
REF = re.compile(r'Navigating SMIL by ref: "([^"]*)"\.\n')
QUESTION = "This book is a Daisy 2.X book"

MADE_NCC = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Made Book</title>
<meta http-equiv="Content-type" content="text/html; charset=utf-8"/>
<meta name="dc:title" content="Made Book"/><meta name="dc:identifier" content="MADE-202"/>
<meta name="dc:creator" content="A. Writer"/><meta name="dc:language" content="en"/>
<meta name="dc:publisher" content="Made Press"/><meta name="dc:date" content="2024-01-02"/>
<meta name="dc:format" content="Daisy 2.02"/><meta name="ncc:charset" content="utf-8"/>
<meta name="ncc:generator" content="hand"/><meta name="ncc:multimediaType" content="audioFullText"/>
<meta name="ncc:pageNormal" content="2"/><meta name="ncc:pageFront" content="0"/>
<meta name="ncc:pageSpecial" content="0"/><meta name="ncc:maxPageNormal" content="2"/>
<meta name="ncc:depth" content="3"/><meta name="ncc:tocItems" content="6"/><meta name="ncc:files" content="9"/>
<meta name="ncc:setInfo" content="1 of 1"/><meta name="ncc:totalTime" content="00:00:12"/>
<meta name="ncc:narrator" content="A. Reader"/></head><body>
<h1 class="title" id="n1"><a href="a.smil#pt">Made Book</a></h1>
<h1 id="n2"><a href="a.smil#pc1">Chapter one</a></h1>
<span class="page-normal" id="n3"><a href="a.smil#tpp1">1</a></span>
<h3 id="n4"><a href="b.smil#ps">A deep section</a></h3>
<span class="page-normal" id="n5"><a href="b.smil#tpp2">2</a></span>
<h1 id="n6"><a href="c.smil#pc2">Chapter two</a></h1>
</body></html>
"""

MADE_CONTENT = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en"><head><title>Made Book</title>
<link rel="stylesheet" type="text/css" href="made.css"/></head><body>
<h1 class="title" id="t"><a href="a.smil#pt">Made Book</a></h1>
<div class="level1"><h1 id="c1"><a href="a.smil#pc1">Chapter one</a></h1>
<p><span class="page-normal" id="page1"><a href="a.smil#pp1">1</a></span></p>
<p id="para1"><a href="a.smil#px1">The first words.</a></p>
<div class="level3"><h3 id="s3"><a href="b.smil#ps">A deep section</a></h3>
<p><span class="page-normal" id="page2"><a href="b.smil#pp2">2</a></span></p>
<p id="para2"><a href="b.smil#px2">Deep words.</a></p>
<p><img src="pic.png" alt="A picture" id="img1"/></p></div></div>
<div class="level1"><h1 id="c2"><a href="c.smil#pc2">Chapter two</a></h1>
<p id="para3"><a href="c.smil#px3">The last words.</a></p></div>
</body></html>
"""

# The smallest PNG: one transparent pixel.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000b49444154789c6360000200"
                    "000500017a5eab3f0000000049454e44ae426082")


def made_smil(pars, start):
    """A SMIL 1.0 file whose pars (id, text id, seconds) show the text and play "a.wav" on from start s."""
    body = ""
    at = start
    for par, text, seconds in pars:
        body += ('<par endsync="last" id="%s"><text src="content.html#%s" id="t%s"/>'
                 '<audio src="a.wav" clip-begin="npt=%d.000s" clip-end="npt=%d.000s" id="a%s"/></par>\n'
                 % (par, text, par, at, at + seconds, par))
        at += seconds
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-SMIL/SMIL10.dtd">\n'
            '<smil><head><meta name="dc:format" content="Daisy 2.02"/><meta name="dc:identifier" content="MADE-202"/>'
            '<meta name="ncc:generator" content="hand"/><meta name="ncc:totalElapsedTime" content="0:00:%02d"/>'
            '<meta name="ncc:timeInThisSmil" content="0:00:%02d"/>'
            '<layout><region id="txtView"/></layout></head>\n<body><seq dur="%d.000s">\n%s</seq></body></smil>\n'
            % (start, at - start, at - start, body))


def write_made_book(folder):
    """The full-text DAISY 2.02 book made here, in folder; its ncc.html."""
    os.makedirs(folder)
    files = {
        "ncc.html": MADE_NCC,
        "content.html": MADE_CONTENT,
        "made.css": "p { margin: 0; }\n",
        # The title plays for four seconds: the program, stopped as soon as it plays, is still at the title
        # when the walk begins, even on a loaded machine.
        "a.smil": made_smil([("pt", "t", 4), ("pc1", "c1", 1), ("pp1", "page1", 1), ("px1", "para1", 1)], 0),
        "b.smil": made_smil([("ps", "s3", 1), ("pp2", "page2", 1), ("px2", "para2", 1)], 7),
        "c.smil": made_smil([("pc2", "c2", 1), ("px3", "para3", 1)], 10),
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)
    with open(os.path.join(folder, "pic.png"), "wb") as out:
        out.write(PNG)
    # Twelve seconds of a quiet tone.
    rate = 22050
    with wave.open(os.path.join(folder, "a.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(2 * math.pi * 440 * n / rate)))
                                 for n in range(12 * rate)))
    return os.path.join(folder, "ncc.html")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def clip_ms(text):
    """A clip time of either SMIL ("npt=2.197s", "0:00:02.197") in whole ms."""
    text = text.strip()
    return harness.whole_ms(text[4:] if text.startswith("npt=") else text)


def words(element):
    return " ".join("".join(element.itertext()).split())


def texts_by_id(path, cache):
    """The text of every element with an id of an XML file, white space simplified."""
    if path not in cache:
        cache[path] = {element.get("id"): words(element) for element in ElementTree.parse(path).getroot().iter()
                       if element.get("id")}
    return cache[path]


def par_lines(folder, smil_files):
    """Each par of the SMIL files in order: "text | file begin-end ...", the text read from the file it names."""
    lines = []
    cache = {}
    for name in smil_files:
        for par in ElementTree.parse(os.path.join(folder, name)).getroot().iter():
            if local(par.tag) != "par":
                continue
            line = ""
            for child in par.iter():
                if local(child.tag) == "text":
                    file, _, fragment = child.get("src").partition("#")
                    line = texts_by_id(os.path.join(folder, file), cache).get(fragment, "(none)") + " |" + line
                elif local(child.tag) == "audio":
                    begin = child.get("clip-begin") or child.get("clipBegin")
                    end = child.get("clip-end") or child.get("clipEnd")
                    line += " %s %d-%d" % (child.get("src"), clip_ms(begin), clip_ms(end))
            lines.append(line)
    return lines


def read_daisy202(folder):
    """A DAISY 2.02 book as a player meets it: its pars in reading order, its headings (level, label, target)
    and its pages (label, target), read from ncc.html and the SMIL files it names."""
    headings, pages, smil_files = [], [], []
    for element in ElementTree.parse(os.path.join(folder, "ncc.html")).getroot().iter():
        name = local(element.tag)
        link = next((a for a in element.iter() if local(a.tag) == "a"), None)
        if link is None:
            continue
        target = link.get("href")
        if re.fullmatch(r"h[1-6]", name):
            headings.append((int(name[1]), words(element), target))
            if target.partition("#")[0] not in smil_files:
                smil_files.append(target.partition("#")[0])
        elif name == "span" and (element.get("class") or "").startswith("page"):
            pages.append((words(element), target))
    return par_lines(folder, smil_files), headings, pages


def read_z3986(opf):
    """A Z39.86 book as a player meets it: the pars of its spine, its navPoints (depth, label, target) and
    the pageTargets of its pageList (label, target)."""
    folder = os.path.dirname(opf)
    package = ElementTree.parse(opf).getroot()
    hrefs = {item.get("id"): item.get("href") for item in package.iter() if local(item.tag) == "item"}
    spine = [hrefs[ref.get("idref")] for ref in package.iter() if local(ref.tag) == "itemref"]
    ncx_name = next(href for href in hrefs.values() if href.endswith(".ncx"))
    ncx = ElementTree.parse(os.path.join(folder, ncx_name)).getroot()
    headings = []

    def walk(element, depth):
        for point in element:
            if local(point.tag) != "navPoint":
                continue
            label = next(child for child in point if local(child.tag) == "navLabel")
            content = next(child for child in point if local(child.tag) == "content")
            headings.append((depth, words(label), content.get("src")))
            walk(point, depth + 1)

    walk(next(child for child in ncx if local(child.tag) == "navMap"), 1)
    pages = [(words(next(child for child in target if local(child.tag) == "navLabel")),
              next(child for child in target if local(child.tag) == "content").get("src"))
             for target in ncx.iter() if local(target.tag) == "pageTarget"]
    return par_lines(folder, spine), headings, pages


def folder_bytes(folder):
    result = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as file:
            result[name] = file.read()
    return result


def par_target(folder, target, cache):
    """The target of an NCC link as a Z39.86 NCX names it: the par around the element it names (an NCC may
    name a par's text element)."""
    file, _, fragment = target.partition("#")
    if file not in cache:
        pars = {}
        for par in ElementTree.parse(os.path.join(folder, file)).getroot().iter():
            if local(par.tag) == "par":
                for inner in par.iter():
                    if par.get("id") and inner.get("id") and local(inner.tag) not in ("par", "seq"):
                        pars[inner.get("id")] = par.get("id")
        cache[file] = pars
    return file + "#" + cache[file].get(fragment, fragment)


def d202_headings_as_ncx(folder, headings, pages):
    """The NCC's headings as the NCX nests them (an h3 right under an h1 is a point of depth 2) and its pages,
    each pointing at a par."""
    nested = []
    stack = []
    cache = {}
    for level, label, target in headings:
        while stack and stack[-1] >= level:
            stack.pop()
        stack.append(level)
        nested.append((len(stack), label, par_target(folder, target, cache)))
    return nested, [(label, par_target(folder, target, cache)) for label, target in pages]


class ConversionTest(unittest.TestCase):
    def start(self, session, path):
        """Starts the program on the book and stops the playback it begins by itself, so that the walk starts
        where the book begins (its first par, the title's); the main window."""
        session.arguments = ["-l", path]
        session.start()
        session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
        wait_for_count(session, PLAYING, 1, timeout=TIMEOUT)
        window = session.window_ids(timeout=TIMEOUT)[0]
        mark = len(session.log())
        session.type_keys("F4", window=window)
        wait_for_count(session, IDLE, 1, start=mark, timeout=TIMEOUT)
        return window

    def play_a_clip(self, session, window):
        """F5 plays on from where the book stands until a clip has played to its end; F4 stops it."""
        mark = len(session.log())
        session.type_keys("F5", window=window)
        wait_for_count(session, CLIP_END, 1, start=mark, timeout=TIMEOUT)
        mark = len(session.log())
        session.type_keys("F4", window=window)
        wait_for_count(session, IDLE, 1, start=mark, timeout=TIMEOUT)

    def land(self, session, key, window):
        """Sends one navigate key; the SMIL reference it went to."""
        mark = len(session.log())
        session.type_keys(key, window=window)
        log = wait_for_count(session, NAVIGATE_DONE, 1, start=mark, timeout=TIMEOUT)
        refs = REF.findall(log[mark:])
        return refs[-1] if refs else None

    def walk(self, session, window, targets):
        """F8 from the first heading over the book's other top-level headings."""
        self.assertEqual([self.land(session, "F8", window) for _ in targets[1:]], targets[1:])

    def ask_and_answer(self, session, window, key):
        """Ctrl+S and the conversion's question answered with the key (alt+y or alt+n)."""
        mark = len(session.log())
        session.type_keys("ctrl+s", window=window)
        deadline = time.monotonic() + TIMEOUT
        while len(session.visible_windows("Voxtrel Verozara")) < 2:
            if time.monotonic() > deadline or session.process.poll() is not None:
                raise AssertionError("no question at the save:\n" + session.log()[mark:][-3000:])
            time.sleep(0.1)
        session.xdotool("key", "--clearmodifiers", key)
        while len(session.visible_windows("Voxtrel Verozara")) > 1:
            if time.monotonic() > deadline:
                raise AssertionError("the question stayed:\n" + session.log()[mark:][-3000:])
            time.sleep(0.1)

    def end(self, session):
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace")[-4000:])
        session.output_file.close()
        session.output_file = None
        if session.xserver:
            session.xserver.stop()

    def books(self, root):
        """(name, ncc.html) of the two sample books, copied, and of the book made here."""
        found = []
        for name in ("d202-dontworry", "d202-dontworry-invalid"):
            source = os.path.join(FIXTURES, name)
            if not os.path.isdir(source):
                continue
            shutil.copytree(source, os.path.join(root, name))
            for folder, _, files in os.walk(os.path.join(root, name)):
                os.chmod(folder, 0o755)
                for file_name in files:
                    os.chmod(os.path.join(folder, file_name), 0o644)
            found.append((name, os.path.join(root, name, "ncc.html")))
        found.append(("made", write_made_book(os.path.join(root, "made"))))
        return found

    def test_yes_makes_a_valid_z3986_book_that_keeps_everything(self):
        root = tempfile.mkdtemp(prefix="vx-e2e-books-")
        try:
            for name, ncc in self.books(root):
                with self.subTest(book=name):
                    self.convert(ncc)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def convert(self, ncc):
        folder = os.path.dirname(ncc)
        before = folder_bytes(folder)
        pars, headings, pages = read_daisy202(folder)
        self.assertTrue(pars and headings)
        expected_navigation = d202_headings_as_ncx(folder, headings, pages)
        top = [target for level, _, target in headings if level == 1]
        with AppSession() as session:
            session.require_keys()
            window = self.start(session, ncc)
            self.walk(session, window, top)
            self.ask_and_answer(session, window, "alt+y")
            # The program ends once the save is done: the save runs to its end before the signal is handled.
            self.end(session)
        packages = [name for name in os.listdir(folder) if name.endswith(".opf")]
        self.assertEqual(len(packages), 1, sorted(os.listdir(folder)))
        opf = os.path.join(folder, packages[0])
        harness.assert_zedval(self, opf)

        package = ElementTree.parse(opf).getroot()
        items = {item.get("href"): item.get("media-type") for item in package.iter() if local(item.tag) == "item"}
        for href, media_type in items.items():
            self.assertTrue(os.path.isfile(os.path.join(folder, href)), href)
            self.assertFalse(href.endswith((".html", ".css")), href)
            if href.endswith((".opf", ".ncx", ".smil", ".xml")):
                self.assertEqual(harness.xmllint_errors(os.path.join(folder, href)), "", href)
        texts = [href for href, media_type in items.items() if media_type == "application/x-dtbook+xml"]
        self.assertEqual(len(texts), 1, items)
        formats = [element.text for element in package.iter() if local(element.tag) == "Format"]
        self.assertEqual(formats, ["ANSI/NISO Z39.86-2005"])
        multimedia = [meta.get("content") for meta in package.iter()
                      if local(meta.tag) == "meta" and meta.get("name") == "dtb:multimediaType"]
        self.assertEqual(multimedia, ["audioFullText"])

        # Every par with its text and clips, every heading and every page, as the original has them.
        converted_pars, converted_headings, converted_pages = read_z3986(opf)
        self.assertEqual(converted_pars, pars)
        self.assertEqual((converted_headings, converted_pages), expected_navigation)
        # The text shows the pages as page numbers.
        text = ElementTree.parse(os.path.join(folder, texts[0])).getroot()
        self.assertEqual([words(number) for number in text.iter() if local(number.tag) == "pagenum"],
                         [label for label, _ in pages])
        # The user's files keep their bytes; the SMIL files are the book's own, now Z39.86 files.
        for name, content in before.items():
            if not name.endswith(".smil"):
                with open(os.path.join(folder, name), "rb") as file:
                    self.assertEqual(file.read(), content, name)

        # Opened again from its package, the book plays and walks as before, and builds into a distribution
        # copy that is as valid as the book and holds all of it. The save wrote the book's build parameters
        # beside its package, and the build takes them: the copy is built undivided, as its log says.
        set_build_params(opf, {"Divide SMIL": "no", "Divide Audio": "no", "Validate": "no"})
        with AppSession() as session:
            window = self.start(session, opf)
            self.assertIn("Opening DTBook package file.\n", session.log())
            self.assertNotIn(QUESTION, session.log())
            self.walk(session, window, [target for depth, _, target in converted_headings if depth == 1])
            self.play_a_clip(session, window)
            # Outside the session's folder, which goes with the session.
            destination = folder + "-copy"
            build_copy(session, window, destination)
            self.end(session)
        with open(os.path.join(folder, "BuildLog.txt"), encoding="utf-8", errors="replace") as log:
            build_log = log.read()
        self.assertNotIn("Build Failed", build_log)
        self.assertIn("Divide SMIL: no\nDivide Audio: no\n", build_log)
        harness.assert_zedval(self, os.path.join(destination, packages[0]))
        # The build may name and encode the audio anew: the copy is held to the book's texts, headings and pages.
        copied_pars, copied_headings, copied_pages = read_z3986(os.path.join(destination, packages[0]))

        def shown(pars_, headings_, pages_):
            return ([line.partition(" |")[0] for line in pars_], [(depth, label) for depth, label, _ in headings_],
                    [label for label, _ in pages_])

        self.assertEqual(shown(copied_pars, copied_headings, copied_pages),
                         shown(converted_pars, converted_headings, converted_pages))

    def test_no_leaves_every_file_as_it_was(self):
        root = tempfile.mkdtemp(prefix="vx-e2e-books-")
        try:
            for name, ncc in self.books(root):
                with self.subTest(book=name):
                    folder = os.path.dirname(ncc)
                    before = folder_bytes(folder)
                    report_before = harness.d202val(ncc)
                    with AppSession() as session:
                        session.require_keys()
                        window = self.start(session, ncc)
                        self.ask_and_answer(session, window, "alt+n")
                        # The book is still open and walks.
                        self.assertIsNotNone(self.land(session, "F8", window))
                        self.end(session)
                    self.assertEqual(folder_bytes(folder), before)
                    self.assertEqual(harness.d202val(ncc), report_before)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    harness.main()
