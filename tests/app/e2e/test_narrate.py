"""A narrator's road in the real program: File > New makes a book from nothing, a heading marked before any
recording waits for it, F6 records into it, headings, a paragraph, a page and a special segment are marked
while recording, F4 stops, a page marked at the end of the audio waits for the next recording, Ctrl+S saves the
book without it, F6 fills it, Ctrl+S saves again, and a second start opens the saved book and plays it. The road
is run on the first-run "Defaults" (a Z39.86-2002 book, its pages in the navList of class "pagenum") and with
"Defaults" naming Z39.86-2005 (its pages in a pageList). Every save passes ZedVal and is read back here: one par
per take, clips that follow each other without a gap, the recorded length kept whole, the pages with their
values, and labels that are not ids."""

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
WAITS = "Nothing to split off into the new nav point's par: it waits for a recording.\n"
# The first-run "Defaults" with the format a producer chose.
DEFAULTS = ("[Defaults]\nAudio%20Format=wav\nFormat={format}\nLanguage=en\nLevel1=level1\nLevel2=level2\n"
            "Level3=level3\nLevel4=level4\nLevel5=level5\nLevel6=level6\nPublisher=\nVerozara=\n"
            "Recording%20Agency=\nRights=\nType=audioNcx\n")
SMIL_NS = "{http://www.w3.org/2001/SMIL20/}"
NCX_NS = "{http://www.daisy.org/z3986/2005/ncx/}"
# The first-run "Pre/Post Roll Interval" (s): a recording at a position with audio before it plays that much
# of it before the capture begins.
PRE_ROLL = 2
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

    def mark_waits(self, session, window, keys):
        mark = len(session.log())
        session.type_keys(keys, window=window)
        wait_for_count(session, WAITS, 1, start=mark)

    def save(self, session, window, ncx):
        """Ctrl+S, waiting until the NCX (written last) is saved once more."""
        saving = "Saving %s.\n" % ncx
        count = session.log().count(saving)
        session.type_keys("ctrl+s", window=window)
        wait_for_count(session, saving, count + 1)
        wait_for_file(ncx)

    def record_for(self, session, window, seconds):
        """F6 where the book has audio before the record position: the first-run pre-roll plays that audio
        first (PRE_ROLL s), then the capture runs for the seconds. The seconds captured, as measured here."""
        mark = len(session.log())
        session.type_keys("F6", window=window)
        wait_for_count(session, RECORDING, 1, start=mark)
        started = time.monotonic()
        time.sleep(PRE_ROLL + seconds)
        stop_mark = len(session.log())
        session.type_keys("F4", window=window)
        elapsed = time.monotonic() - started - PRE_ROLL
        wait_for_count(session, IDLE, 1, start=stop_mark)
        return elapsed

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

    def check_saved_book(self, folder, elapsed, version, pages, recordings):
        """Reads the saved book: pars, clips and length, labels, headings and the pages (pages: how many the
        page list holds; every take but those ended by a page mark left waiting has its par)."""
        package = os.path.join(folder, "road.opf")
        opf = ET.parse(package).getroot()
        formats = [element.text for element in opf.iter() if local(element.tag) == "Format"]
        self.assertEqual(formats, ["ANSI/NISO Z39.86-%s" % version])
        smil = ET.parse(os.path.join(folder, "road.smil")).getroot()
        pars = [par for par in smil.iter() if local(par.tag) == "par"]
        self.assertEqual(len(pars), len(TAKES) + pages - 1, ET.tostring(smil, encoding="unicode"))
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
        # No second is lost: the file is as long as the time the captures ran, less only the time it took the
        # keys to reach the program (the device clock starts when recording does).
        self.assertGreater(wav_ms, (elapsed - 1.0 * recordings) * 1000,
                           "recorded %.0f ms of %.1f s" % (wav_ms, elapsed))
        # Each mark splits the take where its key reached the program, not where the capture had come to
        # (through a sound server it comes late): the next key is pressed only after the mark was made and
        # the take's seconds have passed, so no take between marks is shorter than its seconds.
        for (seconds, keys), (_, begin, end) in zip(TAKES, clips):
            if keys is not None:
                self.assertGreater(end - begin, (seconds - 0.25) * 1000, clips)

        ncx = ET.parse(os.path.join(folder, "road.ncx")).getroot()
        labels = [text.text or "" for label in ncx.iter() if local(label.tag) == "navLabel"
                  for text in label if local(text.tag) == "text"]
        for label in labels:
            self.assertTrue(label.strip(), labels)
            self.assertFalse(re.match(r"np_\d+$", label.strip()), labels)
        nav_points = [point for point in ncx.iter() if local(point.tag) == "navPoint"]
        # The heading made as recording started, two level-1 marks and a level-2 mark.
        self.assertEqual(len(nav_points), 4, labels)
        # The pages: targets with their values in the list the NCX's version has for pages (a pageList in a
        # 2005 NCX, each typed; the navList of class "pagenum" in an NCX 1.1.0, which has no pageList).
        lists = [element for element in ncx if local(element.tag) in ("pageList", "navList")]
        if version == "2005":
            self.assertEqual([local(element.tag) for element in lists], ["pageList"])
        else:
            self.assertEqual([(local(element.tag), element.get("class")) for element in lists],
                             [("navList", "pagenum")])
        targets = [target for target in lists[0] if local(target.tag) in ("pageTarget", "navTarget")]
        self.assertEqual(len(targets), pages, ET.tostring(ncx, encoding="unicode"))
        for number, target in enumerate(targets, 1):
            self.assertEqual(target.get("value"), str(number), ET.tostring(target, encoding="unicode"))
            if version == "2005":
                self.assertEqual(target.get("type"), "normal")
        # Each page's content is a par of the SMIL file that holds audio.
        par_ids = {par.get("id") for par in pars}
        for target in targets:
            content = [element for element in target if local(element.tag) == "content"][0]
            self.assertIn(content.get("src").split("#", 1)[1], par_ids)
        harness.assert_zedval(self, package)
        return package

    def narrate(self, version):
        """The road on a book of that version; the saved book's folder, kept for a second start."""
        kept = tempfile.mkdtemp(prefix="vx-e2e-narrated-")
        self.addCleanup(shutil.rmtree, kept, True)
        with AppSession(["-l"]) as session:
            session.require_keys()
            if version == "2005":
                os.makedirs(os.path.dirname(session.profile_path), exist_ok=True)
                with open(session.profile_path, "w", encoding="utf-8") as profile:
                    profile.write(DEFAULTS.format(format="ANSI/NISO Z39.86-2005"))
            session.start()
            folder = os.path.join(session.root, "books", "road")
            ncx = os.path.join(folder, "road.ncx")
            window = self.make_new_book(session, folder)
            # A heading before any recording waits for it; F6 then records into it.
            self.mark_waits(session, window, "ctrl+1")
            elapsed = self.record_and_mark(session, window)
            # A page at the end of the audio, stopped: it waits, and the save goes on without it.
            self.mark_waits(session, window, "ctrl+p")
            self.save(session, window, ncx)
            self.check_saved_book(folder, elapsed, version, pages=1, recordings=1)
            # F6 fills the waiting page; the next save holds it.
            elapsed += self.record_for(session, window, 1.5)
            self.save(session, window, ncx)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.check_saved_book(folder, elapsed, version, pages=2, recordings=2)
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

    def test_a_book_made_from_nothing_on_first_run_defaults(self):
        self.narrate("2002")

    def test_a_book_made_from_nothing_when_defaults_name_2005(self):
        self.narrate("2005")

if __name__ == "__main__":
    harness.main()
