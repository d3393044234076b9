"""Books made from texts in the real program, as a producer makes them: a dtbook 2005 text, an HTML page and a plain
text (one of them under a name with blanks) are opened, narrated by speech (Tools > Generate Audio from Text),
saved with Ctrl+S, checked with ZedVal, xmllint and a reading of their files, and opened again and played. The
source files keep their bytes, and an XML file that is no dtbook is refused with nothing written."""

import os
import shutil
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_play import CLIP_END, PLAYING, wait_for_count  # noqa: E402
from test_settings import wait_for_popup  # noqa: E402
from test_textbook import wait_for_files  # noqa: E402
from test_wiring import wait_for_message  # noqa: E402

# A loaded machine runs the sanitizer build slowly, and speech takes its time: every wait is generous.
TIMEOUT = 600

DC = "{http://purl.org/dc/elements/1.1/}"
DC10 = "{http://purl.org/dc/elements/1.0/}"

HTML_PAGE = """<!DOCTYPE html>
<html><head><title>Garden Notes</title><meta name="author" content="Ann Gardener"></head>
<body>
<p><span class="page-front">i</span></p>
<h1>Spring</h1>
<p>The soil wakes up. Seeds go in.</p>
<p><span class="page-normal">1</span>Water them well.</p>
<h2>Tools</h2>
<ul><li>A spade</li><li>A rake</li></ul>
<h3>Care of tools</h3>
<p>Oil the blades.</p>
<table><tr><th>Tool</th><th>Price</th></tr><tr><td>Spade</td><td>12</td></tr></table>
<p><img src="bed.png" alt="A raised bed"></p>
<h1>Summer</h1>
<p><span class="page-special">S1</span>Harvest the beans.</p>
</body></html>
"""

PLAIN_TEXT = "A Walk in the Woods\n\nThe path was narrow. Birds sang.\n\nWe came home late.\n"

# The smallest PNG: one transparent pixel.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000b49444154789c6360000200"
                    "000500017a5eab3f0000000049454e44ae426082")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def read(path):
    with open(path, "rb") as file:
        return file.read()


def metadata(opf):
    """The Dublin Core items of the package, by local name (the first of each), and its creators."""
    items = {}
    creators = []
    for element in ElementTree.parse(opf).getroot().iter():
        if element.tag.startswith(DC) or element.tag.startswith(DC10):
            name = local(element.tag)
            items.setdefault(name, (element.text or "").strip())
            if name == "Creator":
                creators.append((element.text or "").strip())
    return items, creators


class TextSourcesTest(unittest.TestCase):
    def end(self, session):
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace")[-4000:])
        session.output_file.close()
        session.output_file = None
        if session.xserver:
            session.xserver.stop()

    def make_book(self, session, source, book_folder, name, base_name=None):
        """Opens the source, narrates it, saves it; the package path. With a base name the New Book dialog is
        answered with it (the other fields as offered)."""
        if not shutil.which("espeak-ng"):
            raise unittest.SkipTest("espeak-ng not installed")
        session.require_keys()
        session.arguments = ["-l", source]
        session.start()
        if base_name is not None:
            dialog = session.window_ids(name="New Book", timeout=TIMEOUT)[0]
            session.xdotool("windowfocus", "--sync", dialog)
            # Title, Identifier, Type of Book, then Base file name.
            session.xdotool("key", "--clearmodifiers", "Tab", "Tab", "Tab", "ctrl+a")
            session.xdotool("type", "--clearmodifiers", "--delay", "20", base_name)
            session.xdotool("key", "--clearmodifiers", "Return")
        session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
        window = session.window_ids()[0]
        # Tools > Generate Audio from Text: the menu first, then its item once the menu is shown.
        session.type_keys("alt+t", window=window)
        wait_for_popup(session)
        session.xdotool("key", "--clearmodifiers", "g")
        session.wait_for_log("Generating audio from text complete.\n", timeout=TIMEOUT)
        paths = [os.path.join(book_folder, name + extension) for extension in (".opf", ".ncx", ".smil", ".xml")]
        session.type_keys("ctrl+s", window=window)
        wait_for_files(session, paths, timeout=TIMEOUT)
        self.end(session)
        return paths[0]

    def check_book(self, opf, expected_metadata, pages):
        """ZedVal, xmllint and a reading of the saved files."""
        harness.assert_zedval(self, opf)
        folder = os.path.dirname(opf)
        package = ElementTree.parse(opf).getroot()
        hrefs = [item.get("href") for item in package.iter() if local(item.tag) == "item"]
        for href in hrefs:
            self.assertNotIn(" ", href)
            self.assertTrue(os.path.isfile(os.path.join(folder, href)), href)
        for href in hrefs:
            if href.endswith((".xml", ".smil", ".ncx", ".opf")):
                self.assertEqual(harness.xmllint_errors(os.path.join(folder, href)), "", href)
        items, creators = metadata(opf)
        # Every item a package must have is there, whether the source gave it or not.
        for key in ("Title", "Publisher", "Date", "Identifier", "Language", "Format"):
            self.assertTrue(items.get(key), key)
        for key, value in expected_metadata.items():
            if key == "Creator":
                self.assertEqual(creators, value)
            else:
                self.assertEqual(items.get(key), value, key)
        multimedia = [meta.get("content") for meta in package.iter()
                      if local(meta.tag) == "meta" and meta.get("name") == "dtb:multimediaType"]
        self.assertEqual(multimedia, ["audioFullText"])
        # Every par has its narration (a note reference's inside its link to the note), and the NCX lists the
        # pages of the text.
        smil = next(os.path.join(folder, href) for href in hrefs if href.endswith(".smil"))
        pars = [par for par in ElementTree.parse(smil).getroot().iter() if local(par.tag) == "par"]
        self.assertTrue(pars)
        for par in pars:
            self.assertTrue([child for child in par.iter() if local(child.tag) == "audio"], par.get("id"))
        ncx = next(os.path.join(folder, href) for href in hrefs if href.endswith(".ncx"))
        targets = [(target.get("type"), "".join(target.itertext()).strip())
                   for target in ElementTree.parse(ncx).getroot().iter() if local(target.tag) == "pageTarget"]
        self.assertEqual(targets, pages)
        self.check_structures(folder, hrefs, smil, ncx)

    def check_structures(self, folder, hrefs, smil, ncx):
        """A narrated book links each list and table of its text to a time container of that class, and each
        skippable structure to one marked with the custom test of its name, which the SMIL file and the NCX
        declare; a note reference's par links to its note's. Read here from the files themselves."""
        text = next(os.path.join(folder, href) for href in hrefs if href.endswith(".xml"))
        by_id = {element.get("id"): element for element in ElementTree.parse(smil).getroot().iter()
                 if element.get("id")}
        declared = {element.get("id") for element in ElementTree.parse(smil).getroot().iter()
                    if local(element.tag) == "customTest"}
        in_ncx = {element.get("id") for element in ElementTree.parse(ncx).getroot().iter()
                  if local(element.tag) == "smilCustomTest"}
        skippable = {"linenum", "note", "noteref", "annotation", "pagenum"}
        for element in ElementTree.parse(text).getroot().iter():
            name = local(element.tag)
            optional = name in ("sidebar", "prodnote") and element.get("render") == "optional"
            if name not in skippable | {"list", "table"} and not optional:
                continue
            what = "%s %s" % (name, element.get("id"))
            ref = element.get("smilref", "")
            self.assertTrue(ref.startswith(os.path.basename(smil) + "#"), what)
            target = by_id.get(ref.split("#", 1)[1])
            self.assertIsNotNone(target, what)
            self.assertIn(local(target.tag), ("par", "seq"), what)
            if name in ("list", "table"):
                self.assertEqual(target.get("class"), name, what)
                continue
            self.assertEqual(target.get("customTest"), name, what)
            self.assertIn(name, declared, what)
            self.assertIn(name, in_ncx, what)
            if name == "noteref":
                links = [link for link in target if local(link.tag) == "a"]
                self.assertEqual(len(links), 1, what)
                note = links[0].get("href", "").split("#", 1)[-1]
                self.assertIn(note, by_id, what)
                self.assertTrue([audio for audio in links[0] if local(audio.tag) == "audio"], what)

    def reopen_and_play(self, opf):
        with AppSession() as player:
            player.arguments = ["-l", opf]
            player.start()
            player.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            wait_for_count(player, PLAYING, 1, timeout=TIMEOUT)
            wait_for_count(player, CLIP_END, 1, timeout=TIMEOUT)
            self.assertIn("Opening DTBook package file.\n", player.log())
            self.assertEqual(player.terminate(TIMEOUT), 0, player.output.decode(errors="replace")[-4000:])

    def test_a_dtbook_2005_keeps_its_metadata_and_its_source(self):
        sample = os.path.join(FIXTURES, "z3986-dontworry", "07-dtbook.xml")
        if not os.path.isfile(sample):
            raise unittest.SkipTest("sample book not found: %s" % sample)
        with AppSession() as session:
            folder = os.path.join(session.root, "texts")
            os.makedirs(folder)
            source = os.path.join(folder, "07-dtbook.xml")
            shutil.copyfile(sample, source)
            before = read(source)
            book = os.path.join(folder, "07-dtbook")
            opf = self.make_book(session, source, book, "07-dtbook")
            self.assertEqual(read(source), before)
            self.check_book(opf, {"Title": "Don't Worry, Be Happy Lyrics", "Creator": ["Bobby McFerrin"],
                                  "Publisher": "Ferrin press", "Date": "1992-03-23", "Language": "en-US",
                                  "Format": "ANSI/NISO Z39.86-2005", "Identifier": "F00000"}, [])
            # One version through and through.
            for extension in (".ncx", ".smil"):
                root = ElementTree.parse(os.path.join(book, "07-dtbook" + extension)).getroot()
                self.assertIn("2005" if extension == ".ncx" else "SMIL20", root.tag)
            labels = ["".join(label.itertext()).strip() for label in
                      ElementTree.parse(os.path.join(book, "07-dtbook.ncx")).getroot().iter()
                      if local(label.tag) == "navLabel"]
            self.assertNotIn("(NO HEADING TEXT)", labels)
            self.assertIn("Don't Worry, Be Happy", labels)
            self.reopen_and_play(opf)

    def test_an_html_page_keeps_its_author_structure_and_pages(self):
        with AppSession() as session:
            folder = os.path.join(session.root, "site")
            os.makedirs(folder)
            source = os.path.join(folder, "Garden Notes.html")
            with open(source, "w", encoding="utf-8") as page:
                page.write(HTML_PAGE)
            with open(os.path.join(folder, "bed.png"), "wb") as image:
                image.write(PNG)
            before = read(source)
            opf = self.make_book(session, source, folder, "Garden_Notes")
            self.assertEqual(read(source), before)
            self.check_book(opf, {"Title": "Garden Notes", "Creator": ["Ann Gardener"],
                                  "Format": "ANSI/NISO Z39.86-2005"},
                            [("front", "i"), ("normal", "1"), ("special", "S1")])
            ncx = ElementTree.parse(os.path.join(folder, "Garden_Notes.ncx")).getroot()
            authors = ["".join(author.itertext()).strip() for author in ncx.iter() if local(author.tag) == "docAuthor"]
            self.assertEqual(authors, ["Ann Gardener"])
            labels = ["".join(label.itertext()).strip() for point in ncx.iter() if local(point.tag) == "navPoint"
                      for label in point if local(label.tag) == "navLabel"]
            # What comes before the first heading is read under the title.
            self.assertEqual(labels, ["Garden Notes", "Spring", "Tools", "Care of tools", "Summer"])
            self.reopen_and_play(opf)

    def test_a_plain_text_takes_the_typed_base_name_beside_the_text(self):
        with AppSession() as session:
            folder = os.path.join(session.root, "my texts")
            os.makedirs(folder)
            source = os.path.join(folder, "a walk.txt")
            with open(source, "w", encoding="utf-8") as text:
                text.write(PLAIN_TEXT)
            before = read(source)
            book = os.path.join(folder, "woods")
            opf = self.make_book(session, source, book, "woods", base_name="woods")
            self.assertEqual(read(source), before)
            self.check_book(opf, {"Title": "A Walk in the Woods", "Format": "ANSI/NISO Z39.86-2002"}, [])
            # Nothing went to the shared books folder.
            shared = os.path.join(session.folders["XDG_DOCUMENTS_DIR"], "voxtrel")
            self.assertFalse(os.path.isdir(shared) and os.listdir(shared), shared)
            self.reopen_and_play(opf)

    def test_an_xml_file_that_is_no_dtbook_is_refused(self):
        with AppSession() as session:
            session.require_keys()
            folder = os.path.join(session.root, "project")
            os.makedirs(folder)
            source = os.path.join(folder, "project.xml")
            with open(source, "w", encoding="utf-8") as project:
                project.write('<?xml version="1.0"?>\n<project><build   volume="1"/></project>\n')
            before = read(source)
            session.arguments = ["-l", source]
            session.start()
            session.wait_for_log("is not a dtbook text", timeout=TIMEOUT)
            # The message box bears the program's name: the window beside the main one.
            message = wait_for_message(session)
            session.type_keys("Return", window=message)
            deadline = time.monotonic() + TIMEOUT
            while len(session.visible_windows("Voxtrel Verozara")) > 1:
                self.assertLess(time.monotonic(), deadline, "the message stayed")
                time.sleep(0.1)
            self.end(session)
            self.assertEqual(read(source), before)
            self.assertEqual(os.listdir(folder), ["project.xml"])


if __name__ == "__main__":
    harness.main()
