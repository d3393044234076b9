"""A narrator's road in the real program: File > New makes a book from nothing, F6 records into it at once,
headings, a paragraph, a page and a special segment are marked while recording, F4 stops, Ctrl+S saves, and a
second start opens the saved book and plays it. The saved files pass ZedVal and are read back here: one par
per take, clips that follow each other without a gap, the recorded length kept whole, and labels that are not
ids."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import wave
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_play import CLIP_END, IDLE, PLAYING, TIMEOUT, wait_for_count  # noqa: E402

RECORDING = "\nRecording\n"
CONTINUING = "Continuing to record.\n"
SMIL_NS = "{http://www.w3.org/2001/SMIL20/}"
NCX_NS = "{http://www.daisy.org/z3986/2005/ncx/}"
# Each take's length in seconds and the keys that end it (None: F4 stops the recording).
TAKES = [(2.0, "ctrl+1"), (1.5, "ctrl+grave"), (1.5, "ctrl+p"), (1.5, "ctrl+2"), (1.5, "ctrl+1"), (1.5, None)]


def local(tag):
    return tag.rsplit("}", 1)[-1]


def wait_for_file(path, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not os.path.isfile(path):
        if time.monotonic() > deadline:
            raise AssertionError("%s was never written" % path)
        time.sleep(0.2)


class NarrateTest(unittest.TestCase):
    def make_new_book(self, session, folder):
        window = session.window_ids()[0]
        session.type_keys("ctrl+n", window=window)
        session.window_ids(name="New Book")
        wait_for_focus(session, "New Book")
        # Title, then past the identifier (preset) and the type to the base name and the folder.
        session.xdotool("type", "--clearmodifiers", "--delay", "10", "Road Book")
        session.xdotool("key", "--clearmodifiers", "Tab", "Tab", "Tab")
        session.xdotool("type", "--clearmodifiers", "--delay", "10", "road")
        session.xdotool("key", "--clearmodifiers", "Tab", "ctrl+a")
        session.xdotool("type", "--clearmodifiers", "--delay", "10", folder)
        session.xdotool("key", "--clearmodifiers", "Return")
        session.wait_for_no_window("New Book")
        session.wait_for_log("Creating new NCX file.\n", timeout=TIMEOUT)
        return session.window_ids()[0]

    def record_and_mark(self, session, window):
        mark = len(session.log())
        session.type_keys("F6", window=window)
        wait_for_count(session, RECORDING, 1, start=mark)
        marks = 0
        started = time.monotonic()
        for seconds, keys in TAKES:
            time.sleep(seconds)
            if keys is None:
                break
            session.type_keys(keys, window=window)
            marks += 1
            wait_for_count(session, CONTINUING, marks, start=mark)
        stop_mark = len(session.log())
        session.type_keys("F4", window=window)
        elapsed = time.monotonic() - started
        wait_for_count(session, IDLE, 1, start=stop_mark)
        return elapsed

    def check_saved_book(self, folder, elapsed):
        package = os.path.join(folder, "road.opf")
        smil = ET.parse(os.path.join(folder, "road.smil")).getroot()
        pars = [par for par in smil.iter() if local(par.tag) == "par"]
        self.assertEqual(len(pars), len(TAKES), ET.tostring(smil, encoding="unicode"))
        clips = []
        for par in pars:
            audios = [element for element in par.iter() if local(element.tag) == "audio"]
            self.assertTrue(audios, "a par without audio: %s" % ET.tostring(par, encoding="unicode"))
            for audio in audios:
                clips.append((audio.get("src"), harness.clock_ms(audio.get("clipBegin")), harness.clock_ms(audio.get("clipEnd"))))
        # One file, its clips one after the other from 0, and every take at least roughly its length.
        self.assertEqual(len({src for src, _, _ in clips}), 1, clips)
        self.assertAlmostEqual(clips[0][1], 0, delta=5)
        for (_, _, end), (_, begin, _) in zip(clips, clips[1:]):
            self.assertAlmostEqual(begin, end, delta=5, msg=clips)
        wav_path = os.path.join(folder, clips[0][0])
        with wave.open(wav_path) as wav:
            wav_ms = wav.getnframes() * 1000.0 / wav.getframerate()
        self.assertAlmostEqual(clips[-1][2], wav_ms, delta=50)
        # No second is lost: the file is as long as the time the capture ran, less only the time it took the
        # key to reach the program (the device clock starts when recording does).
        self.assertGreater(wav_ms, (elapsed - 1.0) * 1000, "recorded %.0f ms of %.1f s" % (wav_ms, elapsed))

        ncx = ET.parse(os.path.join(folder, "road.ncx")).getroot()
        labels = [text.text or "" for label in ncx.iter() if local(label.tag) == "navLabel"
                  for text in label if local(text.tag) == "text"]
        for label in labels:
            self.assertTrue(label.strip(), labels)
            self.assertFalse(re.match(r"np_\d+$", label.strip()), labels)
        nav_points = [point for point in ncx.iter() if local(point.tag) == "navPoint"]
        # The heading made as recording started, two level-1 marks and a level-2 mark.
        self.assertEqual(len(nav_points), 4, labels)
        # The page: a target with its value in the list the NCX's version has for pages (a pageList in a 2005
        # NCX, the navList of class "pagenum" in an NCX 1.1.0).
        targets = [target for target in ncx.iter() if local(target.tag) in ("pageTarget", "navTarget")]
        self.assertEqual(len(targets), 1, ET.tostring(ncx, encoding="unicode"))
        self.assertTrue(targets[0].get("value"), ET.tostring(targets[0], encoding="unicode"))
        harness.assert_zedval(self, package)
        return package

    def test_a_book_made_from_nothing_is_recorded_marked_saved_and_played(self):
        kept = tempfile.mkdtemp(prefix="vx-e2e-narrated-")
        self.addCleanup(shutil.rmtree, kept, True)
        with AppSession(["-l"]) as session:
            session.require_keys()
            session.start()
            folder = os.path.join(session.root, "books", "road")
            window = self.make_new_book(session, folder)
            elapsed = self.record_and_mark(session, window)
            session.type_keys("ctrl+s", window=window)
            wait_for_file(os.path.join(folder, "road.opf"))
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.check_saved_book(folder, elapsed)
            # The book outlives this session's folders for the second start.
            shutil.copytree(folder, os.path.join(kept, "road"))

        # A second start opens the saved book and plays it through its pars.
        with AppSession() as session:
            session.arguments = ["-l", os.path.join(kept, "road", "road.opf")]
            session.start()
            session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
            wait_for_count(session, PLAYING, 1)
            wait_for_count(session, CLIP_END, 2)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
