"""The portable-player exports ("-pxn", "-pxt") run from the command line with no display and end the program."""

import glob
import os
import shutil
import struct
import subprocess
import sys
import unittest
import wave
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_bookshelf import FIXTURES  # noqa: E402

SAMPLE = "z3986-dontworry"
PACKAGE = "06-speechgen.opf"
SMIL = "{http://www.w3.org/2001/SMIL20/}"
# One MPEG-2 layer III frame at 22.05 kHz: 576 samples.
FRAME_SECONDS = 576 / 22050


def clock(text):
    text = text.strip()
    if text.endswith("ms"):
        return float(text[:-2]) / 1000
    if text.endswith("s") and ":" not in text:
        return float(text[:-1])
    seconds = 0.0
    for part in text.split(":"):
        seconds = seconds * 60 + float(part)
    return seconds


def played_clips(folder):
    """The clip durations of the book in seconds, as playback reaches them: clips under a custom test that is
    off by default are passed over."""
    durations = []
    for path in sorted(glob.glob(os.path.join(folder, "speechgen*.smil"))):
        root = ET.parse(path).getroot()
        off = {test.get("id") for test in root.iter(SMIL + "customTest") if test.get("defaultState") == "false"}

        def walk(element, skipped):
            skipped = skipped or element.get("customTest") in off
            if element.tag == SMIL + "audio" and not skipped:
                durations.append(clock(element.get("clipEnd")) - clock(element.get("clipBegin")))
            for child in element:
                walk(child, skipped)

        walk(root, False)
    return durations


def decoded_seconds(path):
    """The length of an MP3 file as mpg123 decodes it."""
    wav = path + ".wav"
    subprocess.run(["mpg123", "-q", "-w", wav, path], capture_output=True, check=True)
    with wave.open(wav) as decoded:
        return decoded.getnframes() / decoded.getframerate()


class ParloxExportTest(unittest.TestCase):
    def setUp(self):
        if not os.path.isdir(os.path.join(FIXTURES, SAMPLE)):
            raise unittest.SkipTest("sample books not found (../shared/fixtures/books beside the checkout)")
        if not shutil.which("mpg123"):
            raise unittest.SkipTest("mpg123 not installed")

    def run_program(self, session, arguments):
        """Runs the program to its end with no display at all, and returns its exit status and output."""
        env = session.environment()
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(variable, None)
        done = subprocess.run([session.arguments[0]] + arguments, env=env, capture_output=True, timeout=120)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")

    def session_with_book(self):
        session = AppSession(use_x=False)
        book = os.path.join(session.root, "book")
        shutil.copytree(os.path.join(FIXTURES, SAMPLE), book)
        for path in glob.glob(os.path.join(book, "*")):
            os.chmod(path, 0o644)
        os.makedirs(os.path.join(session.root, "out"))
        session.arguments = [os.environ["VX_PROGRAM"]]
        return session, book

    def test_complete_book_export(self):
        session, book = self.session_with_book()
        with session:
            out = os.path.join(session.root, "out", "px")
            status, output = self.run_program(
                session, ["-l", "-pxn", out, "-pxcomplete", os.path.join(book, PACKAGE)])
            self.assertEqual(status, 0, output)
            for suffix in (".nav", ".vxi", ".mp3"):
                self.assertTrue(os.path.exists(out + suffix), suffix + "\n" + output)
            # The export ran before any window: start-up never reached the main frame.
            self.assertNotIn("Creating main MDI frame window.", session.log())

            with open(out + ".nav", "rb") as nav:
                text = nav.read()
            self.assertTrue(text.startswith(b"#version 1.0\r\n#title Don't Worry, Be Happy Lyrics\r\n"), text)
            self.assertIn(b"#type audio\r\n", text)
            self.assertIn(b" 00000001 Introductio\r\n", text)

            clips = played_clips(book)
            seconds = decoded_seconds(out + ".mp3")
            # Clips are copied as whole frames: each may bring up to one frame more.
            self.assertGreaterEqual(seconds, sum(clips) - FRAME_SECONDS, (seconds, sum(clips)))
            self.assertLessEqual(seconds, sum(clips) + len(clips) * FRAME_SECONDS, (seconds, sum(clips)))

            with open(out + ".vxi", "rb") as index:
                data = index.read()
            records = [struct.unpack_from("<II", data, i) for i in range(0, len(data), 8)]
            self.assertEqual(len(records), len(clips))
            self.assertEqual(records[0], (0xD00001FD, 0))
            offsets = [offset for _, offset in records]
            self.assertEqual(offsets, sorted(offsets))

    def test_title_export(self):
        session, book = self.session_with_book()
        with session:
            out = os.path.join(session.root, "out", "px")
            status, output = self.run_program(session, ["-pxt", out, os.path.join(book, PACKAGE)])
            self.assertEqual(status, 0, output)
            with open(out + "_title.txt", "rb") as title:
                self.assertEqual(title.read(), b"Don't Worry, Be Happy Lyrics")
            # The NCX's title clip lasts 2.658 s.
            self.assertAlmostEqual(decoded_seconds(out + "_title.mp3"), 2.658, delta=2 * FRAME_SECONDS)

    def test_program_without_its_installed_data(self):
        """A program that cannot read its transform imports no XHTML text: a DAISY 2.02 book's text, into
        which every par points, is said to fail once, and the export goes on with the audio."""
        session = AppSession(use_x=False)
        book = os.path.join(session.root, "book")
        shutil.copytree(os.path.join(FIXTURES, "d202-dontworry"), book)
        for path in glob.glob(os.path.join(book, "*")):
            os.chmod(path, 0o644)
        os.makedirs(os.path.join(session.root, "out"))
        os.makedirs(os.path.join(session.root, "bin"))
        program = os.path.join(session.root, "bin", "voxtrel")
        shutil.copy2(os.environ["VX_PROGRAM"], program)
        session.arguments = [program]
        with session:
            out = os.path.join(session.root, "out", "px")
            status, output = self.run_program(
                session, ["-pxn", out, "-pxcomplete", os.path.join(book, "ncc.html")])
            self.assertEqual(status, 0, output)
            self.assertEqual(output.count("ERROR! Failed to import HTML"), 1, output)
            self.assertIn("impXhtml2005.xsl", output)
            for suffix in (".nav", ".vxi", ".mp3"):
                self.assertTrue(os.path.exists(out + suffix), suffix + "\n" + output)
            with open(out + ".nav", "rb") as nav:
                self.assertIn(b"#type audio\r\n", nav.read())

    def test_book_that_cannot_be_opened(self):
        session, book = self.session_with_book()
        with session:
            out = os.path.join(session.root, "out", "px")
            for switch in ("-pxn", "-pxt"):
                status, output = self.run_program(session, [switch, out, os.path.join(book, "missing.opf")])
                self.assertEqual(status, 1, output)
                self.assertIn("ERROR! Failed to load book.", output)
                self.assertEqual(os.listdir(os.path.join(session.root, "out")), [])


if __name__ == "__main__":
    harness.main()
