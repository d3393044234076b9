"""A dtbook text opened in the real program becomes a new book around it: Ctrl+S writes the package, the SMIL
file, the NCX and the book's own copy of the text into a folder named after the text beside it (the text itself
stays as it was), and the program opens that package on its next start."""

import os
import shutil
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_bookshelf import FIXTURES  # noqa: E402

# A loaded machine runs the sanitizer build slowly: every wait is generous.
TIMEOUT = 240


def wait_for_files(session, paths, timeout=TIMEOUT):
    """Waits until every file exists and is not empty; fails when the program ends first."""
    deadline = time.monotonic() + timeout
    while not all(os.path.isfile(path) and os.path.getsize(path) > 0 for path in paths):
        if session.process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("not written within %s s (status %s): %s\n%s"
                                 % (timeout, session.process.poll(),
                                    [path for path in paths if not os.path.isfile(path)], session.log()[-6000:]))
        time.sleep(0.2)


def local(tag):
    return tag.rsplit("}", 1)[-1]


class TextBookTest(unittest.TestCase):
    def end(self, session):
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
        session.output_file.close()
        if session.xserver:
            session.xserver.stop()

    def test_a_dtbook_becomes_a_book_that_is_saved_and_opened_again(self):
        source = os.path.join(FIXTURES, "z3986-dontworry", "07-dtbook.xml")
        if not os.path.isfile(source):
            raise unittest.SkipTest("sample book not found: %s (../shared/fixtures/books beside the checkout)" % source)
        with AppSession() as session:
            session.require_keys()
            folder = os.path.join(session.root, "books", "lyrics")
            os.makedirs(folder)
            original = os.path.join(folder, "07-dtbook.xml")
            shutil.copyfile(source, original)
            with open(original, "rb") as file:
                before = file.read()
            book = os.path.join(folder, "07-dtbook")
            package, smil, ncx, text = (os.path.join(book, "07-dtbook" + extension)
                                        for extension in (".opf", ".smil", ".ncx", ".xml"))

            session.arguments = ["-l", original]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            log = session.log()
            self.assertIn("Opening DTBook text file.\n", log)
            self.assertIn("Processing \"bodymatter\".\n", log)
            # Nothing is written until the book is saved.
            self.assertFalse(os.path.exists(package))
            session.type_keys("ctrl+s")
            wait_for_files(session, [package, smil, ncx, text])
            self.end(session)
            with open(original, "rb") as file:
                self.assertEqual(file.read(), before)

            # The saved files link the text and the SMIL file both ways.
            pars = [element for element in ElementTree.parse(smil).getroot().iter() if local(element.tag) == "par"]
            self.assertGreater(len(pars), 10)
            first_text = next(child for child in pars[0] if local(child.tag) == "text")
            self.assertTrue(first_text.get("src").startswith("07-dtbook.xml#"), first_text.get("src"))
            referenced = [element.get("smilref") for element in ElementTree.parse(text).getroot().iter()
                          if element.get("smilref")]
            self.assertIn("07-dtbook.smil#" + pars[0].get("id"), referenced)
            self.assertFalse(any(ref.startswith("speechgen") for ref in referenced), referenced[:5])

            os.remove(session.log_path)
            session.arguments = ["-l", package]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            log = session.log()
            self.assertIn("Opening DTBook package file.\n", log)
            self.assertNotIn("Processing \"bodymatter\".\n", log)
            self.end(session)


if __name__ == "__main__":
    harness.main()
