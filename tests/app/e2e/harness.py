"""End-to-end harness: starts the built program as a user would and drives it from outside.

The program runs with HOME and the XDG folders in a fresh temporary folder, under Xvfb when it and xdotool
are installed (typed keys then reach its windows), else with QT_QPA_PLATFORM=offscreen, where steps that
type keys skip with a message. Tests of later features build on AppSession.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ.get("VX_PROGRAM", "")
SOURCE_DIR = os.environ.get("VX_SOURCE_DIR", "")
# The sample books beside the checkout, or where VX_FIXTURE_BOOKS says (a worktree has none beside it).
FIXTURES = os.environ.get("VX_FIXTURE_BOOKS") or os.path.join(
    os.path.dirname(os.path.abspath(SOURCE_DIR or ".")), "shared", "fixtures", "books")
# The independent validators beside the checkout (ZedVal for Z39.86 books, d202val for DAISY 2.02 books).
VALIDATORS = os.environ.get("VX_ZEDVAL_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(SOURCE_DIR or ".")), "shared", "tools", "zedval")
# The exit status ctest reports as "skipped" (SKIP_RETURN_CODE): a script none of whose cases ran says so.
SKIP_RETURN_CODE = 77
# Where libasound finds its plugin modules on Debian.
ALSA_PLUGIN_DIR = "/usr/lib/x86_64-linux-gnu/alsa-lib"


def main():
    """Runs the script's test cases; exits 1 on a failure, SKIP_RETURN_CODE when a case was skipped, else 0."""
    import sys
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        for case, reason in result.skipped:
            print("SKIPPED %s: %s" % (case.id(), reason))
        sys.exit(SKIP_RETURN_CODE)
    sys.exit(0)


def clock_ms(text):
    """A SMIL clock value ("0:00:01.500", "00:01.5", "1.5s", "1500ms") in ms."""
    text = text.strip()
    if text.endswith("ms"):
        return float(text[:-2])
    if text.endswith("s"):
        return float(text[:-1]) * 1000
    seconds = 0.0
    for part in text.split(":"):
        seconds = seconds * 60 + float(part)
    return seconds * 1000


def whole_ms(text):
    """A SMIL clock value in whole ms."""
    return int(round(clock_ms(text)))


def _run_validator(tool, path):
    """Runs one of the validators on a book file; skips the test where ../shared is absent."""
    program = os.path.join(VALIDATORS, tool)
    if not os.path.isfile(program):
        raise unittest.SkipTest("validators not found (../shared/tools/zedval beside the checkout)")
    done = subprocess.run(["bash", program, os.path.abspath(path)], capture_output=True, text=True, timeout=900)
    return done.returncode, done.stdout + done.stderr


def zedval(path):
    """ZedVal's verdict on a written Z39.86 book (its package file): (passed, report)."""
    status, report = _run_validator("zedval", path)
    return status == 0, report


def assert_zedval(case, path):
    """Fails the test case with every message ZedVal gave unless the book has 0 failures."""
    passed, report = zedval(path)
    case.assertTrue(passed, "ZedVal on %s:\n%s" % (path, report))


def d202val(path):
    """d202val's report on a DAISY 2.02 book (its ncc.html): (errors, report)."""
    status, report = _run_validator("d202val", path)
    found = re.search(r"errors=(\d+)", report)
    return (int(found.group(1)) if found else -1), report


# The document types the books name, and the program's copies of their DTDs (as published).
PUBLIC_IDS = {
    "-//NISO//DTD dtbook 2005-2//EN": "z39862005/dtbook-2005-2.dtd",
    "-//NISO//DTD dtbsmil 2005-2//EN": "z39862005/dtbsmil-2005-2.dtd",
    "-//NISO//DTD ncx 2005-1//EN": "z39862005/ncx-2005-1.dtd",
    "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN": "oeb/oebpkg12.dtd",
    "+//ISBN 0-9673008-1-9//DTD OEB 1.0.1 Package//EN": "oeb/oebpkg101.dtd",
    "-//NISO//DTD dtbook v1.1.0//EN": "z39862002/dtbook110.dtd",
    "-//NISO//DTD dtbsmil v1.1.0//EN": "z39862002/dtbsmil110.dtd",
    "-//NISO//DTD ncx v1.1.0//EN": "z39862002/ncx110.dtd",
}


def xmllint_errors(path):
    """What xmllint says of the file against the DTD its document type names (nothing fetched; a system
    identifier that is an address is found through a catalog of the program's DTDs); empty when valid."""
    if not shutil.which("xmllint"):
        raise unittest.SkipTest("xmllint not installed")
    handle, catalog = tempfile.mkstemp(suffix=".xml")
    os.close(handle)
    dtds = os.path.abspath(os.path.join(SOURCE_DIR or ".", "resources", "dtd"))
    with open(catalog, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog" '
                  'prefer="public">\n')
        for public_id, dtd in PUBLIC_IDS.items():
            out.write('<public publicId="%s" uri="file://%s/%s"/>\n' % (public_id, dtds, dtd))
        out.write("</catalog>\n")
    try:
        result = subprocess.run(["xmllint", "--noout", "--nonet", "--valid", path], capture_output=True, text=True,
                                env=dict(os.environ, XML_CATALOG_FILES=catalog), timeout=120)
    finally:
        os.remove(catalog)
    return "" if result.returncode == 0 else result.stderr[-3000:] + result.stdout[-1000:]


class XServer:
    """A private Xvfb display for one session, or None where Xvfb is missing."""

    def __init__(self):
        self.process = None
        self.display = None

    @staticmethod
    def available():
        return shutil.which("Xvfb") is not None and shutil.which("xdotool") is not None

    def start(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class AppSession:
    """One run of the program in its own HOME and XDG folders."""

    def __init__(self, arguments=(), use_x=None):
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            raise unittest.SkipTest("program not built: VX_PROGRAM=%r" % PROGRAM)
        self.arguments = list(arguments)
        self.root = tempfile.mkdtemp(prefix="vx-e2e-")
        self.folders = {}
        for variable, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                               ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"),
                               ("XDG_DOCUMENTS_DIR", "documents")):
            path = os.path.join(self.root, name)
            os.makedirs(path, mode=0o700)
            self.folders[variable] = path
        self.use_x = XServer.available() if use_x is None else use_x
        self.xserver = XServer() if self.use_x else None
        self.process = None
        self.output_file = None
        self.output = b""

    # Where the program keeps its files.
    @property
    def temp_folder(self):
        return os.path.join(self.folders["XDG_CACHE_HOME"], "twk", "Voxtrel")

    @property
    def log_path(self):
        return os.path.join(self.temp_folder, "debug.log")

    @property
    def profile_path(self):
        return os.path.join(self.folders["XDG_CONFIG_HOME"], "twk", "Voxtrel Verozara.ini")

    @property
    def send_to_path(self):
        return os.path.join(self.folders["XDG_DATA_HOME"], "applications", "Voxtrel Verozara.desktop")

    def environment(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("XDG_") and key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(self.folders)
        # The session's ALSA configuration is its own, as the unit tests' is (tests/support/testmain.cpp): the
        # machine's would load and unload every plugin module it lists, and LeakSanitizer cannot name what an
        # unloaded module kept. Its one device is the first sound card (absent on a build machine, where the
        # program plays on its own silent device). VX_E2E_ALSA_DEFAULT gives the session a real PortAudio stream
        # instead: "pulse" plays through the sound server named by VX_E2E_PULSE_SERVER (./test.sh starts one
        # with a null sink, which takes audio at a sound card's pace), as on a desktop; "null" through ALSA's
        # null device, which takes audio as fast as it is given.
        device = os.environ.get("VX_E2E_ALSA_DEFAULT")
        env["PULSE_SERVER"] = "none"
        alsa = "pcm.default { type hw card 0 }\nctl.default { type hw card 0 }\n"
        if device == "pulse" and os.environ.get("VX_E2E_PULSE_SERVER"):
            env["PULSE_SERVER"] = os.environ["VX_E2E_PULSE_SERVER"]
            alsa = "pcm.default { type pulse }\nctl.default { type pulse }\n"
            # Loaded ahead, the plugin and the sound server's client library stay until the end, so that what
            # they keep for the life of the process is named in a leak report and suppressed by its module.
            plugins = [os.path.join(ALSA_PLUGIN_DIR, name) for name in
                       ("libasound_module_pcm_pulse.so", "libasound_module_ctl_pulse.so")]
            env["LD_PRELOAD"] = ":".join(p for p in plugins if os.path.exists(p))
        elif device == "null":
            alsa = "pcm.default { type null }\n"
        env["ALSA_CONFIG_PATH"] = os.path.join(self.root, "alsa.conf")
        with open(env["ALSA_CONFIG_PATH"], "w") as out:
            out.write(alsa)
        if self.xserver:
            env["DISPLAY"] = self.xserver.display
            env["QT_QPA_PLATFORM"] = "xcb"
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        if SOURCE_DIR:
            env.setdefault("LSAN_OPTIONS", "suppressions=%s/tests/lsan.supp" % SOURCE_DIR)
        # libxkbcommon-x11 copies counted key names with strndup, which may read no further than its count;
        # the strict check reads on to a NUL and reports an overflow whenever none happens to follow.
        options = [option for option in env.get("ASAN_OPTIONS", "").split(":")
                   if option and not option.startswith("strict_string_checks")]
        options.append("strict_string_checks=0")
        if env.get("LD_PRELOAD"):
            # A runtime linked in as a shared library (GCC's) would refuse to start behind the preloaded plugins.
            options.append("verify_asan_link_order=0")
        env["ASAN_OPTIONS"] = ":".join(options)
        return env

    def start(self):
        if self.xserver:
            self.xserver.start()
        # Output goes to a file, so that a chatty program never blocks on a full pipe.
        self.output_file = open(os.path.join(self.root, "output.txt"), "w+b")
        self.process = subprocess.Popen([PROGRAM] + self.arguments, env=self.environment(),
                                        stdout=self.output_file, stderr=subprocess.STDOUT)
        return self

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def wait_for_log(self, text, timeout=60):
        """Waits until the trace log holds the text; fails when the program ends first or time runs out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return
            if self.process.poll() is not None:
                self.collect()
                raise AssertionError("the program ended (status %s) before %r was traced:\n%s\n%s"
                                     % (self.process.returncode, text, self.log(), self.output.decode(errors="replace")))
            time.sleep(0.1)
        raise AssertionError("%r was not traced within %s s:\n%s" % (text, timeout, self.log()))

    def require_keys(self):
        """Skips the calling test where typed keys cannot reach the program."""
        if not self.xserver:
            raise unittest.SkipTest("no X server (Xvfb and xdotool not installed): typed-key steps skipped")

    def xdotool(self, *arguments, timeout=30):
        self.require_keys()
        env = dict(os.environ, DISPLAY=self.xserver.display)
        return subprocess.run(["xdotool"] + list(arguments), env=env, capture_output=True, text=True,
                              timeout=timeout, check=True).stdout

    def visible_windows(self, name):
        """The visible X windows of the program whose title holds the name, now. xdotool's search also
        reports a window whose own title does not match (the main window behind a dialog): each is checked."""
        self.require_keys()
        env = dict(os.environ, DISPLAY=self.xserver.display)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                                "--name", name], env=env, capture_output=True, text=True, timeout=30)
        windows = []
        for window in found.stdout.split():
            title = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                                   text=True, timeout=30).stdout
            if name in title:
                windows.append(window)
        return windows

    def window_ids(self, name="Voxtrel Verozara", timeout=60):
        """The X windows of the program whose title holds the name, once there is one."""
        deadline = time.monotonic() + timeout
        while True:
            windows = self.visible_windows(name)
            if windows:
                return windows
            if self.process.poll() is not None:
                self.collect()
                raise AssertionError("the program ended (status %s) before a window %r showed:\n%s\n%s"
                                     % (self.process.returncode, name, self.log(),
                                        self.output.decode(errors="replace")))
            if time.monotonic() > deadline:
                raise AssertionError("no window %r within %s s:\n%s" % (name, timeout, self.log()))
            time.sleep(0.1)

    def wait_for_no_window(self, name, timeout=60):
        """Waits until no visible window of the program has the name in its title."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.visible_windows(name):
                return
            time.sleep(0.1)
        raise AssertionError("a window %r is still shown after %s s:\n%s" % (name, timeout, self.log()))

    def type_keys(self, *keys, window=None):
        """Types key presses ("alt+f", "Return", "n") at the window (the first main window by default), as a
        keyboard types them: the window takes the focus, and every press and release then goes through the X
        server to whichever window has the focus at that moment. A key that opens a dialog (Ctrl+G) thus has
        its releases go to the dialog, and a key that closes one (Return) has its release go to the window
        under it. Named by window, xdotool sends a key past the X server once that window has lost the focus,
        and the server would hold the modifiers the sequence pressed for every key after."""
        target = window or self.window_ids()[0]
        self.xdotool("windowfocus", "--sync", target)
        self.xdotool("key", "--clearmodifiers", *keys)

    def terminate(self, timeout=60):
        """Sends SIGTERM, as a logout does, and returns the exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def wait(self, timeout=60):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.collect()
            raise AssertionError("the program did not end within %s s:\n%s" % (timeout, self.log()))
        self.collect()
        return self.process.returncode

    def collect(self):
        """Reads what the program wrote to stdout and stderr so far into self.output."""
        if self.output_file and not self.output_file.closed:
            self.output_file.seek(0)
            self.output = self.output_file.read()

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.collect()
        if self.output_file:
            self.output_file.close()
        if self.xserver:
            self.xserver.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
