"""The waveform view in the real program: on a book the test makes of one spoken WAV file in two pars, Ctrl+W
shows the waveform view; with the play position moved into the middle of the second par (Go To Time),
Ctrl+Backspace there gives the audio before it to the first par, Ctrl+S saves, and the saved SMIL file holds
the moved boundary and still validates against the bundled DTD."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_contents import validation_errors  # noqa: E402
from test_navigate import go_to_time  # noqa: E402
from test_play import TIMEOUT, start_stopped  # noqa: E402
from test_textview import wait_in_order  # noqa: E402

WORDS = ("The first part of this little book is spoken here, slowly and clearly, so that it lasts a while. "
         "Then the second part follows, with a few more words, and the book ends.")
WAVE_SHOWN = "Initial update of wave view is complete.\n"
SHIFTED_BACK = "Shifting audio back.\n"

PACKAGE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
<metadata>
<dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
<dc:Format>ANSI/NISO Z39.86-2005</dc:Format>
<dc:Language>en</dc:Language>
<dc:Publisher>Test press</dc:Publisher>
<dc:Title>Spoken book</dc:Title>
<dc:Creator>Ann Author</dc:Creator>
<dc:Date>2020-01-01</dc:Date>
<dc:Identifier id="uid">BOOK-WAVE</dc:Identifier>
</dc-metadata>
<x-metadata>
<meta name="dtb:multimediaType" content="audioNCX"/>
<meta name="dtb:multimediaContent" content="audio"/>
<meta name="dtb:totalTime" content="%(end)s"/>
</x-metadata>
</metadata>
<manifest>
<item id="opf" href="book.opf" media-type="text/xml"/>
<item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>
<item id="smil" href="speech.smil" media-type="application/smil"/>
<item id="audio" href="speech.wav" media-type="audio/x-wav"/>
</manifest>
<spine>
<itemref idref="smil"/>
</spine>
</package>
"""
SMIL = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-1//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd">
<smil xmlns="http://www.w3.org/2001/SMIL20/">
<head>
<meta name="dtb:uid" content="BOOK-WAVE"/>
<meta name="dtb:totalElapsedTime" content="0:00:00.000"/>
</head>
<body>
<seq id="s1">
<par id="p1"><audio src="speech.wav" clipBegin="0:00:00.000" clipEnd="%(middle)s"/></par>
<par id="p2"><audio src="speech.wav" clipBegin="%(middle)s" clipEnd="%(end)s"/></par>
</seq>
</body>
</smil>
"""
NCX = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
<head>
<meta name="dtb:uid" content="BOOK-WAVE"/>
<meta name="dtb:depth" content="1"/>
<meta name="dtb:totalPageCount" content="0"/>
<meta name="dtb:maxPageNumber" content="0"/>
</head>
<docTitle><text>Spoken book</text></docTitle>
<docAuthor><text>Ann Author</text></docAuthor>
<navMap id="navMap">
<navPoint id="h1" class="h1" playOrder="1"><navLabel><text>One</text></navLabel><content src="speech.smil#p1"/></navPoint>
<navPoint id="h2" class="h1" playOrder="2"><navLabel><text>Two</text></navLabel><content src="speech.smil#p2"/></navPoint>
</navMap>
</ncx>
"""


def clock(ms):
    return "%d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def make_book(folder):
    """A book of one spoken WAV file in two pars that meet in its middle: its package path, the file's length
    and the old boundary (ms)."""
    os.makedirs(folder)
    audio = os.path.join(folder, "speech.wav")
    subprocess.run(["espeak-ng", "-w", audio, WORDS], check=True, timeout=120, capture_output=True,
                   env=dict(os.environ, PULSE_SERVER="none"))
    with wave.open(audio) as reader:
        end = reader.getnframes() * 1000 // reader.getframerate()
    middle = end // 2
    values = {"end": clock(end), "middle": clock(middle)}
    for name, template in (("book.opf", PACKAGE), ("speech.smil", SMIL), ("book.ncx", NCX)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(template % values)
    return os.path.join(folder, "book.opf"), end, middle


def clips(path):
    """The clips of the SMIL file's pars, {par id: (begin, end)} in ms; None while the file does not read as
    two pars (a save may be writing it)."""
    try:
        with open(path, encoding="utf-8") as source:
            text = source.read()
    except OSError:
        return None
    found = {}
    for par in re.finditer(r'<par\b[^>]*\bid="([^"]+)"[^>]*>(.*?)</par>', text, re.S):
        audio = re.search(r'<audio\b[^>]*>', par.group(2))
        begin = audio and re.search(r'clipBegin="([^"]+)"', audio.group(0))
        end = audio and re.search(r'clipEnd="([^"]+)"', audio.group(0))
        if begin and end:
            found[par.group(1)] = (harness.whole_ms(begin.group(1)), harness.whole_ms(end.group(1)))
    return found if len(found) == 2 else None


class WaveViewTest(unittest.TestCase):
    def test_ctrl_backspace_in_the_waveform_view_moves_the_boundary_and_it_is_saved(self):
        if not shutil.which("espeak-ng"):
            raise unittest.SkipTest("espeak-ng not installed")
        with AppSession() as session:
            session.require_keys()
            package, end, middle = make_book(os.path.join(session.root, "books", "spoken"))
            smil = os.path.join(os.path.dirname(package), "speech.smil")
            self.assertEqual(clips(smil), {"p1": (0, middle), "p2": (middle, end)})
            self.assertEqual(validation_errors(session, smil), "")
            # A whole second well inside the second par: where Go To Time puts the play position.
            seconds = middle // 1000 + 2
            self.assertLess(seconds * 1000, end - 1000, "the spoken file is too short")

            # Stopped, so that the play position stays where it is put.
            window = start_stopped(session, package)
            mark = len(session.log())
            go_to_time(session, window, "%d:%02d" % (seconds // 60, seconds % 60))
            session.wait_for_no_window("Go To Time")
            mark = wait_in_order(session, ['Navigating SMIL by ref: "speech.smil#p2".\n'], start=mark)

            # The waveform view opens with the focus: the keys typed next are its own.
            session.type_keys("ctrl+w", window=window)
            mark = wait_in_order(session, [WAVE_SHOWN], start=mark)
            session.type_keys("ctrl+BackSpace", window=window)
            wait_in_order(session, [SHIFTED_BACK], start=mark)
            session.type_keys("ctrl+s", window=window)
            boundary = seconds * 1000
            expected = {"p1": (0, boundary), "p2": (boundary, end)}
            deadline = time.monotonic() + TIMEOUT
            while clips(smil) != expected:
                if session.process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the saved SMIL file holds %s, not %s (status %s):\n%s"
                                         % (clips(smil), expected, session.process.poll(), session.log()[-6000:]))
                time.sleep(0.2)
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            self.assertEqual(validation_errors(session, smil), "")


if __name__ == "__main__":
    harness.main()
