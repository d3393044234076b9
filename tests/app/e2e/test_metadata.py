"""The Meta Data sheet in the real program: on a copy of the Z39.86 sample, Ctrl+M shows the sheet, a typed title
and Enter close it with OK, Ctrl+S saves, and the saved package carries the new title and still validates
against the bundled DTDs."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession, FIXTURES  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_play import SAMPLE, TIMEOUT, start_stopped_on_sample  # noqa: E402

SOURCE_DIR = os.environ.get("VX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
# ASCII only: xdotool under Xvfb types accented letters through a keymap it changes on the fly, and drops
# some under load (the widget tests cover them).
TITLE = "Sing It Again, Once More"


def validation_errors(session, path):
    """xmllint's complaints about the file against the bundled DTDs (the doctype's web address rewritten to
    them, nothing fetched); empty when it validates."""
    if not shutil.which("xmllint"):
        raise unittest.SkipTest("xmllint not installed")
    catalog = os.path.join(session.root, "catalog.xml")
    oeb = "file://" + os.path.abspath(os.path.join(SOURCE_DIR, "resources", "dtd", "oeb")) + "/"
    with open(catalog, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">\n'
                  '<rewriteSystem systemIdStartString="http://openebook.org/dtds/oeb-1.2/" rewritePrefix="%s"/>\n'
                  "</catalog>\n" % oeb)
    result = subprocess.run(["xmllint", "--noout", "--nonet", "--valid", path], capture_output=True, text=True,
                            env=dict(os.environ, XML_CATALOG_FILES=catalog), timeout=60)
    return "" if result.returncode == 0 else result.stderr + result.stdout


def wait_for_file_text(path, text, timeout=TIMEOUT):
    """Waits until the file holds the text; returns the file's text."""
    deadline = time.monotonic() + timeout
    while True:
        with open(path, encoding="utf-8") as source:
            content = source.read()
        if text in content:
            return content
        if time.monotonic() > deadline:
            raise AssertionError("%s never held %r:\n%s" % (path, text, content))
        time.sleep(0.2)


class MetaDataTest(unittest.TestCase):
    def test_a_typed_title_is_saved_in_a_valid_package(self):
        with AppSession() as session:
            session.require_keys()
            package, window = start_stopped_on_sample(session, writable=True)
            # The sample's own package validates: so must the saved one.
            self.assertEqual(validation_errors(session, os.path.join(FIXTURES, SAMPLE, "06-speechgen.opf")), "")
            session.type_keys("ctrl+m", window=window)
            session.window_ids(name="Meta Data")
            wait_for_focus(session, "Meta Data")
            # The title's mnemonic, its text replaced by the typed one, then Enter for OK.
            session.xdotool("key", "--clearmodifiers", "alt+t", "ctrl+a")
            session.xdotool("type", "--clearmodifiers", "--delay", "10", TITLE)
            session.xdotool("key", "--clearmodifiers", "Return")
            session.wait_for_no_window("Meta Data")

            session.type_keys("ctrl+s", window=window)
            saved = wait_for_file_text(package, TITLE)
            self.assertNotIn("Don't Worry, Be Happy Lyrics</dc:Title>", saved)
            self.assertEqual(validation_errors(session, package), "")
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
