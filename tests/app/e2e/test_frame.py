"""The main frame: toolbar and speech at creation, open requests from other processes, help on F1."""

import os
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402


def ask(path, tag, data, timeout=20):
    """Sends one open request frame over the program's socket and returns its answer byte."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                peer.settimeout(timeout)
                peer.connect(path)
                peer.sendall(struct.pack("<II", tag, len(data)) + data)
                return peer.recv(1)
        except (FileNotFoundError, ConnectionRefusedError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


class FrameTest(unittest.TestCase):
    def test_frame_is_made_and_answers_open_requests(self):
        with AppSession(["-l"]) as session:
            session.start()
            session.wait_for_log("Init instance OK.\n")
            log = session.log()
            self.assertIn("Creating toolbar.\n", log)
            self.assertIn("Starting TTS.\n", log)

            path = os.path.join(session.folders["XDG_RUNTIME_DIR"], "voxtrel-open")
            self.assertEqual(ask(path, 57601, b"\0"), b"\x01")
            session.wait_for_log("Recieved open command from second instance.\n")
            self.assertNotIn("Opening ", session.log())
            self.assertEqual(ask(path, 4242, b"/nowhere\0"), b"\x00")
            self.assertIsNone(session.process.poll())
            self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))

    def test_f1_calls_the_help_file(self):
        with AppSession(["-l"]) as session:
            session.require_keys()
            session.start()
            session.wait_for_log("Init instance OK.\n")
            session.type_keys("F1")
            session.wait_for_log("Calling help file ")
            self.assertIn("vxp_doc", session.log())
            # Without a help file of its own the program shows the page made from its menus.
            called = session.log().split("Calling help file ", 1)[1].split("\n", 1)[0].rsplit("#", 1)[0]
            with open(called, encoding="utf-8") as page:
                text = page.read()
            self.assertIn("Open File", text)
            self.assertIn("Ctrl+O", text)
            self.assertEqual(session.terminate(), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
