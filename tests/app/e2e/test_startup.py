"""The program starts to its main window and ends on a logout's SIGTERM."""

import configparser
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402


class StartupTest(unittest.TestCase):
    def test_starts_and_ends_on_sigterm(self):
        with AppSession(["-l"]) as session:
            session.start()
            session.wait_for_log("Init instance OK.\n")
            status = session.terminate()
            self.assertEqual(status, 0, session.output.decode(errors="replace"))
            self.assertIn("Exiting instance.\n", session.log())

            profile = configparser.RawConfigParser()
            profile.read(session.profile_path, encoding="utf-8")
            self.assertTrue(profile.has_section("Defaults"), "no Defaults in %s" % session.profile_path)
            self.assertEqual(profile.get("Defaults", "Type"), "audioNcx")
            self.assertEqual(profile.get("Defaults", "Format"), "ANSI/NISO Z39.86-2002")

            with open(session.send_to_path, encoding="utf-8") as entry:
                text = entry.read()
            self.assertIn('Exec="%s" --create %%f\n' % os.path.realpath(session.process.args[0]), text)

    def test_main_window_takes_keys(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            session.start()
            session.wait_for_log("Init instance OK.\n")
            windows = session.window_ids()
            self.assertTrue(windows, "no main window on the X display")
            # A key with nothing bound to it reaches the window and leaves the program running.
            session.type_keys("shift")
            self.assertIsNone(session.process.poll())
            self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))

    def test_start_links_none_of_the_libraries_loaded_when_first_used(self):
        # The loader's own list of what it binds before the program runs: codecs, clean-up, speech, braille,
        # network, sound devices and printing come when a command first needs them, not with the window.
        if not harness.PROGRAM:
            raise unittest.SkipTest("program not built")
        listed = subprocess.run([harness.PROGRAM], env=dict(os.environ, LD_TRACE_LOADED_OBJECTS="1"),
                                capture_output=True, timeout=60, check=True).stdout.decode()
        self.assertIn("libQt6Widgets.so", listed)
        for name in ("libsndfile.so", "libmpg123.so", "libsoxr.so", "libmp3lame.so", "libtidy.so",
                     "libespeak-ng.so", "liblouis.so", "libcurl.so", "libportaudio.so", "libasound.so",
                     "libjack.so", "libQt6PrintSupport.so"):
            self.assertFalse(name in listed, "%s is bound before the program runs" % name)

    def test_registration_ends_quietly(self):
        with AppSession(["--RegServer"]) as session:
            session.start()
            self.assertEqual(session.wait(), 0, session.output.decode(errors="replace"))
            self.assertTrue(os.path.exists(session.send_to_path))
            self.assertFalse(os.path.exists(session.log_path))


if __name__ == "__main__":
    harness.main()
