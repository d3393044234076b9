"""What a blind producer hears: Debian's Orca screen reader beside the real program, under Xvfb with the
accessibility bus on a private session bus, its speech captured by a stand-in speech server
(capturespeech.py, which Orca loads as its speech factory and which writes every utterance to a file).

One walk as a user makes it: a book opens; in the text view F8 moves to the next heading, and Orca reads the
text view's new selection, never the braille view's cells; Ctrl+M opens Meta Data, and Orca names the page
tab and then, Tab by Tab, each field that takes the focus, the right-hand column's too, and OK and Cancel;
Ctrl+F8 and Ctrl+Shift+F8 change the level, and Orca says "Level 2" and "Level 1" without the focus moving.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import harness  # noqa: E402
from test_accessibility import Program, wait_for  # noqa: E402
from test_play import TIMEOUT  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Unicode's braille patterns: text the braille view shows, which speech must never read out.
BRAILLE_CELLS = range(0x2800, 0x2900)

_BUS = atspi.AccessibilityBus()


# Orca starts only where no other Orca of the same user runs anywhere on the machine (it looks for them by
# name and leaves at once); a walk of another test run ends within a few minutes.
OTHER_ORCA_WAIT = 300


def other_orcas():
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True)
    return found.stdout.split()


def setUpModule():
    if not shutil.which("orca"):
        if os.environ.get("CI"):
            raise AssertionError("orca is not installed (scripts/install-deps installs it)")
        raise unittest.SkipTest("orca not installed")
    deadline = time.monotonic() + OTHER_ORCA_WAIT
    while other_orcas() and time.monotonic() < deadline:
        time.sleep(1)
    if other_orcas():
        message = "another Orca of this user runs (pid %s), and Orca runs once per user" % ", ".join(other_orcas())
        if os.environ.get("CI"):
            raise AssertionError(message)
        raise unittest.SkipTest(message)
    _BUS.start()
    atspi.pyatspi_module()


def tearDownModule():
    _BUS.stop()


class Orca:
    """Orca on the session's display and bus, with its own settings: speech through the capturing server,
    no braille, no key echo."""

    def __init__(self, session):
        self.session = session
        self.speech_path = os.path.join(session.root, "orca-speech.jsonl")
        self.prefs = os.path.join(session.root, "orca-prefs")
        os.makedirs(self.prefs)
        settings = {
            "general": {"speechServerFactory": "capturespeech", "enableSpeech": True, "enableBraille": False,
                        "enableKeyEcho": False, "enableEchoByCharacter": False, "enableEchoByWord": False,
                        "enableTutorialMessages": False, "presentToolTips": False, "firstStart": False},
            "profiles": {"default": {"profile": ["Default", "default"], "pronunciations": {},
                                     "keybindings": {}}},
            "pronunciations": {}, "keybindings": {}}
        with open(os.path.join(self.prefs, "user-settings.conf"), "w", encoding="utf-8") as out:
            json.dump(settings, out)
        open(self.speech_path, "w").close()
        env = session.environment()
        env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
        env["VX_ORCA_SPEECH"] = self.speech_path
        # Orca is not the program under test: the sanitizers' settings and the sound plugins preloaded for
        # the program's leak report are not for it.
        for key in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "QT_QPA_PLATFORM", "LD_PRELOAD"):
            env.pop(key, None)
        self.output = open(os.path.join(session.root, "orca-output.txt"), "w+b")
        self.process = subprocess.Popen(["orca", "-u", self.prefs], env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.mark = 0

    def said(self):
        """Everything Orca has said so far, utterance by utterance."""
        with open(self.speech_path, encoding="utf-8") as lines:
            return [json.loads(line)["text"] for line in lines if line.strip()]

    def since_mark(self):
        return self.said()[self.mark:]

    def set_mark(self):
        """What is said from now on is what since_mark() gives."""
        self.mark = len(self.said())

    def wait_to_say(self, what, test, timeout=TIMEOUT):
        """Waits until an utterance since the mark passes the test; returns it."""
        def found():
            return next((text for text in self.since_mark() if test(text)), None)
        try:
            return wait_for("Orca saying %s" % what, found, timeout=timeout)
        except AssertionError:
            raise AssertionError("Orca did not say %s within %s s; it said since: %r\n%s"
                                 % (what, timeout, self.since_mark(), self.log()))

    def log(self):
        self.output.flush()
        self.output.seek(0)
        return self.output.read().decode(errors="replace")[-4000:]

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.output.close()


def selected_text(document):
    """The text of the document's first selection, or its text around the caret without one."""
    atspi.refresh(document)
    text = document.queryText()
    if text.getNSelections() > 0:
        start, end = text.getSelection(0)
        return text.getText(start, end)
    return ""


def has_braille(text):
    return any(ord(character) in BRAILLE_CELLS for character in text)


class OrcaWalkTest(unittest.TestCase):
    def test_orca_says_what_the_program_shows(self):
        program = Program(self)
        orca = Orca(program.session)
        self.addCleanup(orca.stop)
        orca.wait_to_say("that it is on", lambda text: text.startswith("Screen reader on"))
        frame = program.main_frame()
        session = program.session

        # The text view takes the focus; F8 moves to the next heading, and Orca reads the new selection.
        orca.set_mark()
        session.type_keys("ctrl+t", window=program.window)
        view = wait_for("the text view focused",
                        lambda: next((node for node in program.nodes(frame, role="document frame", name="Text")
                                      if "focused" in atspi.states(node)), None))
        orca.wait_to_say("the text view's name", lambda text: "Text" in text)
        before = selected_text(view)
        orca.set_mark()
        session.type_keys("F8", window=program.window)
        heading = wait_for("the text view's new selection after F8",
                           lambda: (lambda now: now if now.strip() and now != before else None)(selected_text(view)))
        # The words of the heading, as the view selects them; Orca may read them as one utterance or more.
        words = heading.split()
        orca.wait_to_say("the new heading %r" % heading,
                         lambda text: words[0] in text and words[-1] in " ".join(orca.since_mark()))

        # A level move: the level is announced without the focus moving.
        for keys, level in (("ctrl+F8", "Level 2"), ("ctrl+shift+F8", "Level 1")):
            orca.set_mark()
            session.type_keys(keys, window=program.window)
            orca.wait_to_say(repr(level), lambda text, level=level: level in text)

        # Meta Data: the page tab, then each field as Tab reaches it, the right-hand column's too, then OK and
        # Cancel.
        orca.set_mark()
        session.type_keys("ctrl+m", window=program.window)
        orca.wait_to_say("the sheet's name", lambda text: "Meta Data" in text)
        dialog = wait_for("the Meta Data window", lambda: next(
            (f for f in program.frames() if "Meta Data" in (f.name or "") and "showing" in atspi.states(f)), None))
        window = session.window_ids("Meta Data")[-1]
        orca.wait_to_say("the page tab", lambda text: "page tab" in text)
        heard = []
        focused = atspi.node_key(atspi.focused_node(dialog))
        for _ in range(40):
            orca.set_mark()
            session.type_keys("Tab", window=window)
            node = wait_for("the focus to move on Tab", lambda: (lambda n: n if n is not None and atspi.node_key(
                n) != focused else None)(atspi.focused_node(dialog)), timeout=60)
            focused = atspi.node_key(node)
            if atspi.role_name(node) == "page tab list":
                break
            if atspi.role_name(node.parent) == "combo box":
                node = node.parent
            # A combo box is named by its value; what it is, and what Orca says, is its label.
            name = atspi.label_name(node) if atspi.role_name(node) == "combo box" else node.name or ""
            self.assertTrue(name, "a nameless control took the focus in Meta Data")
            orca.wait_to_say("the focused control %r" % name, lambda text, name=name: name in text)
            heard.append(name)
        for field in ("Title", "Description", "Type of DTB", "Playing Time", "Revision Description"):
            self.assertIn(field, heard)
        self.assertLess(heard.index("Description"), heard.index("Type of DTB"), heard)
        self.assertEqual(heard[-2:], ["OK", "Cancel"], heard)
        session.type_keys("Escape", window=window)
        session.wait_for_no_window("Meta Data")

        # Never a braille cell read aloud, all through the walk.
        self.assertEqual([text for text in orca.said() if has_braille(text)], [])
        print("What Orca said:\n  " + "\n  ".join(orca.said()))


if __name__ == "__main__":
    harness.main()
