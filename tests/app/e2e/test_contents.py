"""The contents view in the real program: on a copy of the Z39.86 sample with the contents and audio views in
"Views", the tree is filled from the NCX; a 1 typed in the contents view while the book plays starts a level-1
heading there, which the tree takes as one new item, Ctrl+S saves, and the saved NCX holds one more navPoint and
still validates against the bundled DTDs."""

import os
import shutil
import subprocess
import sys
import time
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_play import SAMPLE, TIMEOUT, copy_sample  # noqa: E402
from test_textview import wait_in_order, write_views  # noqa: E402

SOURCE_DIR = os.environ.get("VX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
NCX = "06-speechgen.ncx"


def nav_points(path):
    """The navPoints of an NCX; None while the file does not parse (a save may be writing it)."""
    try:
        root = ElementTree.parse(path).getroot()
    except (ElementTree.ParseError, OSError):
        return None
    return [element for element in root.iter() if element.tag.rsplit("}", 1)[-1] == "navPoint"]


def validation_errors(session, path):
    """xmllint's complaints about the NCX against the bundled DTDs (nothing fetched); empty when it validates."""
    if not shutil.which("xmllint"):
        raise unittest.SkipTest("xmllint not installed")
    catalog = os.path.join(session.root, "catalog.xml")
    dtds = "file://" + os.path.abspath(os.path.join(SOURCE_DIR, "resources", "dtd", "z39862005")) + "/"
    with open(catalog, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">\n'
                  '<rewriteSystem systemIdStartString="http://www.daisy.org/z3986/2005/" rewritePrefix="%s"/>\n'
                  "</catalog>\n" % dtds)
    result = subprocess.run(["xmllint", "--noout", "--nonet", "--valid", path], capture_output=True, text=True,
                            env=dict(os.environ, XML_CATALOG_FILES=catalog), timeout=60)
    return "" if result.returncode == 0 else result.stderr + result.stdout


class ContentsViewTest(unittest.TestCase):
    def test_a_heading_typed_while_playing_is_saved_in_a_valid_ncx(self):
        with AppSession() as session:
            session.require_keys()
            write_views(session, 0x10 | 0x2)
            package = copy_sample(session, writable=True)
            ncx = os.path.join(os.path.dirname(package), NCX)
            before = len(nav_points(ncx))
            session.arguments = ["-l", package]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            mark = wait_in_order(session, ["Added ", " items to tree.\n"])
            window = session.window_ids()[0]
            # The contents view to the front (the audio view is the active one at start), then 1 while playing.
            session.type_keys("ctrl+y", "1", window=window)
            mark = wait_in_order(session, ["Inserting new level 1 nav point.\n"], start=mark)
            # The tree takes the new item; it is not filled again.
            mark = wait_in_order(session, ["Updating Nav Tree items.\n", " items in tree.\n"], start=mark)
            session.type_keys("ctrl+s", window=window)
            deadline = time.monotonic() + TIMEOUT
            while True:
                points = nav_points(ncx)
                if points is not None and len(points) == before + 1:
                    break
                if session.process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the NCX never held %d navPoints (status %s):\n%s"
                                         % (before + 1, session.process.poll(), session.log()[-6000:]))
                time.sleep(0.2)
            self.assertNotIn("Adding items to tree.\n", session.log()[mark:])
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertEqual(validation_errors(session, ncx), "")


if __name__ == "__main__":
    harness.main()
