"""Build Distribution Copy in the real program: on a copy of the Z39.86 sample, the Tools menu's command shows
the Build Parameters page, a typed output folder and Enter build the copy, and the build log ends with its
completion. The copy then opens in the program of its own and plays par after par."""

import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_play import CLIP_END, PLAYING, TIMEOUT, start_stopped_on_sample, wait_for_count  # noqa: E402


def wait_for_focus(session, name):
    """Waits until the window that has the keyboard focus is titled name."""
    deadline = time.monotonic() + TIMEOUT
    while session.xdotool("getwindowfocus", "getwindowname").strip() != name:
        if time.monotonic() > deadline:
            raise AssertionError("the focus never reached %r" % name)
        time.sleep(0.1)


def build_copy(session, window, destination):
    """Builds a copy of the open book into destination through the Tools menu and its page."""
    session.type_keys("alt+t", "b", window=window)
    session.window_ids(name="Build Parameters")
    wait_for_focus(session, "Build Parameters")
    # The output path's mnemonic, the whole text replaced by the typed folder, then Finish. The keys go to the
    # page as it has the focus: focusing its window from outside sends the focus back to the main window.
    session.xdotool("key", "--clearmodifiers", "alt+h", "ctrl+a")
    session.xdotool("type", "--clearmodifiers", "--delay", "10", destination)
    session.xdotool("key", "--clearmodifiers", "Return")
    session.wait_for_log("Build Completed: ", timeout=TIMEOUT)


# A validator that records its arguments and writes a report without messages.
FAKE_ZEDVAL = """#!/bin/sh
printf '%s\\n' "$#" "$@" > "$(dirname "$0")/record.txt"
echo '<zvReport><head><book uid="x"><title>t</title></book></head><body></body></zvReport>'
"""


def write_profile(session, text):
    os.makedirs(os.path.dirname(session.profile_path), exist_ok=True)
    with open(session.profile_path, "w", encoding="utf-8") as profile:
        profile.write(text)


class BuildTest(unittest.TestCase):
    def test_tools_menu_builds_a_copy_of_the_sample(self):
        with AppSession() as session:
            session.require_keys()
            # No validator is installed here: validating would only say so in a message box.
            write_profile(session, "[Settings]\nValidate%20on%20Build=no\n")
            # The build starts from a quiet book.
            package, window = start_stopped_on_sample(session)
            book = os.path.dirname(package)
            destination = os.path.join(session.root, "copy")

            build_copy(session, window, destination)
            build_log = os.path.join(book, "BuildLog.txt")
            with open(build_log, encoding="utf-8", newline="") as log:
                lines = log.read()
            self.assertIn('Building "Don\'t Worry, Be Happy Lyrics"\r\n', lines)
            self.assertIn("Converting package file.\r\n", lines)
            self.assertIn("Build Completed: ", lines)
            self.assertNotIn("Build Failed", lines)
            for name in ("06-speechgen.opf", "06-speechgen.ncx", "06-speechgen.xml"):
                self.assertTrue(os.path.isfile(os.path.join(destination, name)), name + "\n" + lines)
            # The copy keeps the book's other files (its resource file).
            self.assertTrue(os.path.isfile(os.path.join(destination, "tpbnarrator.res")), lines)
            # Its SMIL and audio files, every reference of them and of the NCX naming a file of the copy.
            names = os.listdir(destination)
            smil = [name for name in names if name.endswith(".smil")]
            self.assertTrue(smil, "\n".join(names) + "\n" + lines)
            self.assertTrue([name for name in names if name.endswith(".mp3")], "\n".join(names))
            for name in smil + ["06-speechgen.ncx"]:
                with open(os.path.join(destination, name), encoding="utf-8") as text:
                    for src in re.findall(r'<(?:audio|text|content)[^>]* src="([^"#]+)', text.read()):
                        self.assertTrue(os.path.isfile(os.path.join(destination, src)), name + ": " + src)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

            # The copy on a shelf of its own, where the sample is not known: it opens and plays.
            with AppSession() as player:
                copy = os.path.join(player.root, "books", "copy")
                shutil.copytree(destination, copy)
                self.play_copy(player, os.path.join(copy, "06-speechgen.opf"), smil)

    def test_the_built_copy_is_validated_by_the_configured_command(self):
        with AppSession() as session:
            session.require_keys()
            tools = os.path.join(session.root, "zed val")
            os.makedirs(tools)
            fake = os.path.join(tools, "zedval.sh")
            with open(fake, "w", encoding="utf-8") as script:
                script.write(FAKE_ZEDVAL)
            os.chmod(fake, 0o755)
            write_profile(session, "[Settings]\nValidate%%20on%%20Build=yes\n[Validators]\nZedVal%%20Program=%s\n" % fake)
            package, window = start_stopped_on_sample(session)
            destination = os.path.join(session.root, "copy")
            build_copy(session, window, destination)

            # The report dialog comes up once the validator has ended; OK closes it.
            session.window_ids(name="ValidationReport")
            wait_for_focus(session, "ValidationReport")
            with open(os.path.join(tools, "record.txt"), encoding="utf-8") as record:
                arguments = record.read().splitlines()
            self.assertEqual(arguments, ["1", os.path.join(destination, "06-speechgen.opf")])
            session.xdotool("key", "--clearmodifiers", "Return")
            session.wait_for_no_window("ValidationReport")
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))

    def play_copy(self, session, package, smil):
        session.arguments = ["-l", package]
        session.start()
        session.wait_for_log("Open document complete.\n", timeout=TIMEOUT)
        wait_for_count(session, PLAYING, 1)
        # Two clip ends: the audio of the copy's files was found and played through to the next par.
        log = wait_for_count(session, CLIP_END, 2)
        # What played was the copy's own audio.
        folder = os.path.dirname(package)
        loaded = [path for path in re.findall(r'Loading audio file "([^"]+)"', log) if path.startswith(folder)]
        self.assertTrue(loaded, log[-6000:])
        for path in loaded:
            self.assertTrue(os.path.isfile(path), path)
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
        shelf_path = os.path.join(session.folders["XDG_DATA_HOME"], "twk", "Voxtrel", "bookshelf.xml")
        with open(shelf_path, encoding="utf-8") as shelf:
            found = re.search(r"<lastmark>.*?<uri>([^<#]+)#", shelf.read(), re.S)
        # Where it stopped is a par of one of the copy's own SMIL files.
        self.assertTrue(found, "no last position on the shelf")
        self.assertIn(found.group(1), smil)


if __name__ == "__main__":
    harness.main()
