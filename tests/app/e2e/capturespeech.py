"""A stand-in speech server for Orca that speaks nothing and writes every utterance to a file.

Orca loads it as its speech factory (the "speechServerFactory" of its settings names this module, found on
PYTHONPATH). Each utterance becomes one line of JSON in the file that VX_ORCA_SPEECH names:
{"kind": "speak" | "character" | "key", "text": ..., "interrupt": ...}, written and flushed at once so that a
test reading the file sees what Orca has said so far.
"""

import json
import os
import threading

from orca import speechserver

_LOCK = threading.Lock()


def _record(kind, text, interrupt=False):
    path = os.environ.get("VX_ORCA_SPEECH")
    if not path or text is None:
        return
    line = json.dumps({"kind": kind, "text": str(text), "interrupt": bool(interrupt)}, ensure_ascii=False)
    with _LOCK, open(path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


class SpeechServer(speechserver.SpeechServer):
    _server = None

    @staticmethod
    def getFactoryName():
        return "Captured speech"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer._server is None:
            SpeechServer._server = SpeechServer()
        return SpeechServer._server

    @staticmethod
    def shutdownActiveServers():
        SpeechServer._server = None

    def getInfo(self):
        return ["Captured speech", "capture"]

    def getVoiceFamilies(self):
        return [speechserver.VoiceFamily({speechserver.VoiceFamily.NAME: "capture",
                                          speechserver.VoiceFamily.LANG: "en"})]

    def speakCharacter(self, character, acss=None):
        _record("character", character)

    def speakKeyEvent(self, event, acss=None):
        try:
            _record("key", event.getKeyName())
        except Exception:
            pass

    def speak(self, text=None, acss=None, interrupt=True):
        _record("speak", text, interrupt)

    def sayAll(self, utteranceIterator, progressCallback):
        for context, _ in utteranceIterator:
            _record("speak", context.utterance)
            progressCallback(context, speechserver.SayAllContext.COMPLETED)

    # Rate, pitch, punctuation, stop and reset: the base class's, which do nothing, as nothing is spoken.
