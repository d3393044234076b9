"""The Settings menu in the real program: on a copy of the Z39.86 sample, typed keys open Settings > Shuttle, set
the skip interval of fast forward and rewind to 20 seconds and press OK; after the program has ended, the profile
holds that interval in milliseconds."""

import configparser
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_build import wait_for_focus  # noqa: E402
from test_play import TIMEOUT, start_stopped_on_sample  # noqa: E402


def profile_value(session, section, name):
    """A value of the program's profile (QSettings writes the spaces of names percent-encoded); None when
    absent."""
    profile = configparser.RawConfigParser()
    profile.optionxform = str
    profile.read(session.profile_path, encoding="utf-8")
    if not profile.has_section(section):
        return None
    return profile[section].get(name.replace(" ", "%20"))


def wait_for_popup(session):
    """Waits until a menu of the main window is shown (a second window under the program's name)."""
    deadline = time.monotonic() + TIMEOUT
    while len(session.visible_windows("Voxtrel Verozara")) < 2:
        if time.monotonic() > deadline:
            raise AssertionError("no menu opened:\n" + session.log()[-2000:])
        time.sleep(0.1)


class SettingsTest(unittest.TestCase):
    def test_shuttle_stores_the_skip_interval_typed(self):
        with AppSession() as session:
            session.require_keys()
            _, window = start_stopped_on_sample(session)
            # Alt+S opens the first menu whose mnemonic is S (Shift); Settings is the sixth to its right. There,
            # U is Shuttle's own letter, which runs it.
            session.type_keys("alt+s", window=window)
            wait_for_popup(session)
            session.xdotool("key", "--clearmodifiers", *(["Right"] * 6 + ["u"]))
            session.window_ids(name="Shuttle Settings")
            wait_for_focus(session, "Shuttle Settings")
            # The skip interval's mnemonic, its text replaced by the typed one, then Enter for OK.
            session.xdotool("key", "--clearmodifiers", "alt+s", "ctrl+a")
            session.xdotool("type", "--clearmodifiers", "--delay", "10", "20")
            session.xdotool("key", "--clearmodifiers", "Return")
            session.wait_for_no_window("Shuttle Settings")
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertEqual(profile_value(session, "Settings", "FR Skip Interval"), "20000")
            self.assertEqual(profile_value(session, "Settings", "FR Skip Play"), "15000")


if __name__ == "__main__":
    harness.main()
