"""A DAISY 2.02 book opened in the real program and saved with Ctrl+S: the answer Yes to the question makes it
a Z39.86 book whose text is a dtbook (ZedVal finds no fault, every par shows the text it showed before and the
user's files stay as they were); the answer No leaves every file as it was."""

import hashlib
import os
import re
import shutil
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_waveview import clock_ms  # noqa: E402

# A loaded machine runs the sanitizer build slowly: every wait is generous.
TIMEOUT = 240
BOOK = os.path.join(harness.FIXTURES, "d202-dontworry")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def digests(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as file:
                found[name] = hashlib.sha256(file.read()).hexdigest()
    return found


def texts_by_id(path):
    """The text of every element with an id, white space simplified."""
    return {element.get("id"): " ".join("".join(element.itertext()).split())
            for element in ElementTree.parse(path).getroot().iter() if element.get("id")}


def clip_ms(text):
    """Milliseconds of a clip end: SMIL 1.0 writes "npt=" before the clock value."""
    text = text.strip()
    return clock_ms(text[4:] if text.startswith("npt=") else text)


def par_lines(folder, smil_files):
    """Each par in reading order: the text it shows (read from the file it names) and its clips."""
    lines, texts = [], {}
    for name in smil_files:
        for par in (e for e in ElementTree.parse(os.path.join(folder, name)).getroot().iter() if local(e.tag) == "par"):
            line = []
            for child in par:
                if local(child.tag) == "text":
                    file, _, fragment = child.get("src").partition("#")
                    if file not in texts:
                        texts[file] = texts_by_id(os.path.join(folder, file))
                    line.insert(0, texts[file].get(fragment, "(none)"))
                elif local(child.tag) == "audio":
                    # SMIL 1.0 names the clip's ends "clip-begin" and "clip-end", SMIL 2.0 "clipBegin" and "clipEnd".
                    begin = child.get("clip-begin") or child.get("clipBegin")
                    end = child.get("clip-end") or child.get("clipEnd")
                    line.append("%s %d-%d" % (child.get("src"), clip_ms(begin), clip_ms(end)))
            lines.append(" | ".join(line))
    return lines


def daisy202_pars(folder):
    """The pars of a DAISY 2.02 book, its SMIL files taken in the order its NCC's headings name them."""
    smil_files = []
    for element in ElementTree.parse(os.path.join(folder, "ncc.html")).getroot().iter():
        if re.fullmatch(r"h[1-6]", local(element.tag)):
            link = next(child for child in element if local(child.tag) == "a")
            name = link.get("href").partition("#")[0]
            if name not in smil_files:
                smil_files.append(name)
    return par_lines(folder, smil_files)


class Daisy2ConvertTest(unittest.TestCase):
    def end(self, session):
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
        session.output_file.close()
        if session.xserver:
            session.xserver.stop()

    def open_and_save(self, session, folder, answer):
        """Opens the ncc.html, types Ctrl+S and answers the question, which then closes."""
        session.arguments = ["-l", os.path.join(folder, "ncc.html")]
        session.start()
        session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
        main = session.window_ids()
        session.type_keys("ctrl+s", window=main[0])
        deadline = time.monotonic() + TIMEOUT
        while True:
            questions = [window for window in session.visible_windows("Voxtrel Verozara") if window not in main]
            if questions:
                break
            self.assertLess(time.monotonic(), deadline, "no question within %s s:\n%s" % (TIMEOUT, session.log()))
            time.sleep(0.2)
        session.type_keys(answer, window=questions[0])
        while session.window_exists(questions[0]) and questions[0] in session.visible_windows("Voxtrel Verozara"):
            self.assertLess(time.monotonic(), deadline, "the question stays:\n%s" % session.log())
            time.sleep(0.2)

    def copy_book(self, session):
        if not os.path.isfile(os.path.join(BOOK, "ncc.html")):
            raise unittest.SkipTest("sample book not found: %s (../shared/fixtures/books beside the checkout)" % BOOK)
        folder = os.path.join(session.root, "books", "dontworry")
        shutil.copytree(BOOK, folder)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o644)
        return folder

    def test_yes_makes_a_valid_book_with_its_text_and_leaves_the_original_files(self):
        with AppSession() as session:
            session.require_keys()
            folder = self.copy_book(session)
            before = digests(folder)
            original = daisy202_pars(folder)
            self.open_and_save(session, folder, "alt+y")
            package = os.path.join(folder, "F00000.opf")
            # The NCX is the last of the files a save writes (each is renamed into place whole).
            written = [package, os.path.join(folder, "content.xml"), os.path.join(folder, "F00000.ncx")]
            deadline = time.monotonic() + TIMEOUT
            while not all(os.path.isfile(path) for path in written):
                self.assertLess(time.monotonic(), deadline, session.log()[-6000:])
                time.sleep(0.2)
            self.end(session)

            harness.assert_zedval(self, package)
            root = ElementTree.parse(package).getroot()
            items = {item.get("href"): item.get("media-type") for item in root.iter() if local(item.tag) == "item"}
            self.assertEqual(items.get("content.xml"), "text/xml", items)
            self.assertFalse([href for href in items if href.endswith((".html", ".css"))], items)
            spine_ids = [ref.get("idref") for ref in root.iter() if local(ref.tag) == "itemref"]
            by_id = {item.get("id"): item.get("href") for item in root.iter() if local(item.tag) == "item"}
            converted = par_lines(folder, [by_id[idref] for idref in spine_ids])
            self.assertEqual(converted, original)
            # Every element a par shows points back at that par.
            dtbook = ElementTree.parse(os.path.join(folder, "content.xml")).getroot()
            self.assertEqual(local(dtbook.tag), "dtbook")
            self.assertEqual(dtbook.get("version"), "1.1.0")
            smilrefs = {element.get("id"): element.get("smilref") for element in dtbook.iter() if element.get("id")}
            self.assertEqual(smilrefs.get("dtb7"), "speechgen0002.smil#tcp7")
            heads = [local(e.tag) for e in dtbook.iter() if re.fullmatch(r"h[1-6]|level[1-6]", local(e.tag))]
            self.assertIn("level2", heads)
            # The user's files are as they were (the SMIL files are the book's, now Z39.86 SMIL).
            after = digests(folder)
            for name, digest in before.items():
                if not name.endswith(".smil"):
                    self.assertEqual(after.get(name), digest, name)

            # The book opens again from its package, without a question.
            os.remove(session.log_path)
            session.arguments = ["-l", package]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            self.assertIn("Opening DTBook package file.\n", session.log())
            self.end(session)

    def test_no_leaves_every_file_as_it_was(self):
        with AppSession() as session:
            session.require_keys()
            folder = self.copy_book(session)
            before = digests(folder)
            _, report_before = harness.d202val(os.path.join(folder, "ncc.html"))
            self.open_and_save(session, folder, "alt+n")
            self.end(session)
            self.assertEqual(digests(folder), before)
            _, report_after = harness.d202val(os.path.join(folder, "ncc.html"))
            self.assertEqual(report_after.replace(folder, "BOOK"), report_before.replace(folder, "BOOK"))


if __name__ == "__main__":
    harness.main()
