"""Build Distribution Copy in the real program: on a copy of the Z39.86 sample, the Tools menu's command shows
the Build Parameters page, a typed output folder and Enter build the copy, and the build log ends with its
completion. The copy, in one volume and in volumes on a small medium, validates and holds the whole book; it
then opens in the program of its own and plays par after par, from its first volume on into the next."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AppSession  # noqa: E402
from test_play import CLIP_END, PLAYING, TIMEOUT, start_stopped, start_stopped_on_sample, wait_for_count  # noqa: E402
from test_moves import landing  # noqa: E402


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


def set_build_params(package, values):
    """Sets keys of the "Build Params" section of a book's project file (beside its package, ".vxp"), which
    a book once saved carries and which the build takes before the profile's settings."""
    path = os.path.splitext(package)[0] + ".vxp"
    lines = []
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as file:
            lines = file.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.strip().lower() == "[build params]"), None)
    if start is None:
        lines[:0] = ["[Build Params]"]
        start = 0
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    left = dict(values)
    for i in range(start + 1, end):
        key = lines[i].partition("=")[0].strip()
        for name in list(left):
            if key.lower() == name.lower():
                lines[i] = "%s=%s" % (key, left.pop(name))
    lines[end:end] = ["%s=%s" % item for item in left.items()]
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")


SMIL_NS = "{http://www.w3.org/2001/SMIL20/}"
NCX_NS = "{http://www.daisy.org/z3986/2005/ncx/}"


def read_book(folder, package_name):
    """An independent reading of a Z39.86 book: its headings, pages, pars, clips and the clip sum in ms, and
    every file reference of its SMIL and NCX files that does not resolve inside the folder."""
    import xml.etree.ElementTree as ET
    package = ET.parse(os.path.join(folder, package_name)).getroot()
    items = {item.get("id"): item.get("href") for item in package.iter() if item.tag.endswith("item")}
    spine = [items[ref.get("idref")] for ref in package.iter() if ref.tag.endswith("itemref")]
    ncx_name = [items[key] for key in items if key.lower() == "ncx"][0]
    ncx = ET.parse(os.path.join(folder, ncx_name)).getroot()
    unresolved = []
    headings = [point.find(NCX_NS + "navLabel/" + NCX_NS + "text").text for point in ncx.iter(NCX_NS + "navPoint")]
    pages = [target.find(NCX_NS + "navLabel/" + NCX_NS + "text").text for target in ncx.iter(NCX_NS + "pageTarget")]
    for element in ncx.iter():
        src = element.get("src")
        if src and not os.path.isfile(os.path.join(folder, src.split("#")[0])):
            unresolved.append(ncx_name + ": " + src)
    pars = 0
    clips = []
    for name in spine:
        smil = ET.parse(os.path.join(folder, name)).getroot()
        pars += sum(1 for _ in smil.iter(SMIL_NS + "par"))
        for audio in smil.iter(SMIL_NS + "audio"):
            clips.append(harness.clock_ms(audio.get("clipEnd")) - harness.clock_ms(audio.get("clipBegin")))
        for element in smil.iter():
            src = element.get("src")
            if src and not os.path.isfile(os.path.join(folder, src.split("#")[0])):
                unresolved.append(name + ": " + src)
    total = [meta.get("content") for meta in package.iter() if meta.get("name") == "dtb:totalTime"]
    return {"headings": headings, "pages": pages, "pars": pars, "clips": len(clips), "clip_ms": sum(clips),
            "total": harness.clock_ms(total[0]) if total else None, "unresolved": unresolved}


DOCTYPE = re.compile(r'<!DOCTYPE\s+\S+\s+(?:PUBLIC\s+"[^"]*"|SYSTEM)\s+"([^"]+)"')


def xmllint_without_catalog(case, folder):
    """xmllint on every file of a folder whose doctype names its DTD by a file name: the DTD beside it is the
    one read, with no catalog (neither the program's nor the system's) and no network. A doctype that names
    its DTD by an address is ZedVal's to check, which knows the standard's DTDs by their public identifiers.
    The number of files read."""
    checked = 0
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as stream:
            found = DOCTYPE.search(stream.read(4096).decode("latin-1"))
        if not found or "://" in found.group(1):
            continue
        done = subprocess.run(["xmllint", "--noout", "--valid", "--nonet", "--nocatalogs", name], cwd=folder,
                              env=dict(os.environ, XML_CATALOG_FILES=""), capture_output=True, text=True,
                              timeout=120)
        case.assertEqual(done.returncode, 0, "xmllint on %s:\n%s" % (path, done.stdout + done.stderr))
        checked += 1
    return checked


def folder_size(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)


def folder_bytes(folder):
    """Every file under a folder with its bytes, the build log aside (the build writes it anew)."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.relpath(path, folder) != "BuildLog.txt":
                with open(path, "rb") as data:
                    files[os.path.relpath(path, folder)] = data.read()
    return files


# The capacity of the small medium, in the page's MB of 1,048,576 bytes: at the page's 48 kbit/s the sample
# needs several volumes on it.
SMALL_MEDIUM_MB = 1


class BuildTest(unittest.TestCase):
    def test_tools_menu_builds_a_copy_of_the_sample(self):
        # Undivided in one volume, and divided by the first heading level (which the profile sets for the page)
        # into volumes on a small medium.
        for divided in (False, True):
            with self.subTest(divided=divided):
                self.build_the_sample(divided)

    def build_the_sample(self, divided):
        with AppSession() as session:
            session.require_keys()
            # No validator is installed here: validating would only say so in the log.
            settings = "[Settings]\nValidate%20on%20Build=no\n"
            if divided:
                settings += ("Divide%%20SMIL=yes\nDivide%%20Audio=yes\nLevel=1\nMax%%20Audio%%20File%%20Size=0\n"
                             "Max%%20Media%%20Size=%d\n" % SMALL_MEDIUM_MB)
            else:
                settings += "Divide%20SMIL=no\nDivide%20Audio=no\n"
            write_profile(session, settings)
            # The build starts from a quiet book, opened and not edited, that could be written.
            package, window = start_stopped_on_sample(session, writable=True)
            book = os.path.dirname(package)
            source = folder_bytes(book)
            destination = os.path.join(session.root, "copy")

            build_copy(session, window, destination)
            build_log = os.path.join(book, "BuildLog.txt")
            with open(build_log, encoding="utf-8", newline="") as log:
                lines = log.read()
            self.assertIn('Building "Don\'t Worry, Be Happy Lyrics"\r\n', lines)
            self.assertIn("Converting package file.\r\n", lines)
            self.assertIn("Build Completed: ", lines)
            self.assertIn("The book is now locked for editing", lines)
            self.assertNotIn("Build Failed", lines)
            # A divided copy's folder holds its volumes and nothing else; each holds the book's files and no
            # more than its medium.
            volumes = sorted(name for name in os.listdir(destination) if re.fullmatch(r"m\d\d", name))
            if divided:
                self.assertGreaterEqual(len(volumes), 2, lines)
                self.assertEqual(sorted(os.listdir(destination)), volumes)
            else:
                self.assertEqual(volumes, [])
            folders = [os.path.join(destination, name) for name in volumes] or [destination]
            smil = []
            for folder in folders:
                for name in ("06-speechgen.opf", "06-speechgen.ncx", "06-speechgen.xml"):
                    self.assertTrue(os.path.isfile(os.path.join(folder, name)), name + "\n" + lines)
                # The copy keeps the book's other files (its resource file, with the audio it names).
                self.assertTrue(os.path.isfile(os.path.join(folder, "tpbnarrator.res")), lines)
                self.assertTrue(os.path.isfile(os.path.join(folder, "tpbnarrator_res.mp3")), lines)
                smil += [name for name in os.listdir(folder) if name.endswith(".smil")]
                checked = xmllint_without_catalog(self, folder)
                if divided:
                    self.assertLessEqual(folder_size(folder), SMALL_MEDIUM_MB * 1048576, folder)
                    self.assertGreaterEqual(checked, 1, "the distInfo of %s names its DTD by a file name" % folder)
            self.assertTrue(smil, lines)
            self.assertEqual(len(smil) > 1, divided, "\n".join(smil))
            self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))
            # The book opened and not edited is as it was: nothing saved, no project file.
            after = folder_bytes(book)
            self.assertEqual(sorted(after), sorted(source))
            for name in source:
                self.assertEqual(after[name], source[name], name)

            # The copy handed on: in a folder of its own away from the book (the volumes merged into one, as
            # each volume's package lists the SMIL files of the others), it validates, every reference
            # resolves there, and it holds every heading, page, par and clip of the book.
            handed = os.path.join(session.root, "handed", "copy")
            os.makedirs(handed)
            for folder in folders:
                for name in os.listdir(folder):
                    shutil.copy(os.path.join(folder, name), handed)
            harness.assert_zedval(self, os.path.join(handed, "06-speechgen.opf"))
            original = read_book(book, "06-speechgen.opf")
            copy = read_book(handed, "06-speechgen.opf")
            self.assertEqual(copy["unresolved"], [])
            for key in ("headings", "pages", "pars", "clips"):
                self.assertEqual(copy[key], original[key], key)
            self.assertAlmostEqual(copy["clip_ms"], original["clip_ms"], delta=50)
            self.assertAlmostEqual(copy["total"], copy["clip_ms"], delta=1000)

            # The copy on a shelf of its own, where the sample is not known: it opens and plays, a divided copy
            # from its first volume on into the second.
            with AppSession() as player:
                copy_folder = os.path.join(player.root, "books", "copy")
                shutil.copytree(destination, copy_folder)
                if divided:
                    self.play_on_into_the_next_volume(player, copy_folder)
                else:
                    self.play_copy(player, os.path.join(copy_folder, "06-speechgen.opf"), smil)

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

    def play_on_into_the_next_volume(self, session, copy_folder):
        """Opened from m01 and moved to its last heading, the copy plays to the end of the volume, asks for
        volume 2 (its change message) and, the folder of volume 2 being there beside m01, goes on playing in
        it."""
        first = os.path.join(copy_folder, "m01")
        second = os.path.join(copy_folder, "m02")
        info = ElementTree.parse(os.path.join(first, "distinfo.dinf")).getroot()
        on_first = {ref.get("file") for ref in info.iter("smilRef") if ref.get("mediaRef").startswith("1:")}
        ncx = ElementTree.parse(os.path.join(first, "06-speechgen.ncx")).getroot()
        # F8 walks the headings of the first level (and the pars before the first heading).
        points = [point.find(NCX_NS + "content").get("src")
                  for point in ncx.find(NCX_NS + "navMap").findall(NCX_NS + "navPoint")]
        last = [src for src in points if src.split("#")[0] in on_first][-1]
        window = start_stopped(session, os.path.join(first, "06-speechgen.opf"))
        reached = None
        for _ in range(len(points) + 10):
            if reached == last:
                break
            reached = landing(session, ["F8"], window)
        self.assertEqual(reached, last)
        mark = len(session.log())
        session.type_keys("F5", window=window)
        # The end of volume 1: the change message of volume 2, then volume 2 opens and plays its audio.
        wait_for_count(session, 'Loading audio file "%s' % os.path.join(first, "changemsg.mp3"), 1, start=mark)
        wait_for_count(session, 'Volume 2 found: "%s".\n' % os.path.join(second, "06-speechgen.opf"), 1,
                       start=mark)
        log = wait_for_count(session, 'Loading audio file "%s' % second, 1, start=mark)
        after = log.index('Loading audio file "%s' % second, mark)
        wait_for_count(session, PLAYING, 1, start=after)
        wait_for_count(session, CLIP_END, 1, start=after)
        self.assertEqual(session.terminate(TIMEOUT), 0, session.output.decode(errors="replace"))


if __name__ == "__main__":
    harness.main()
