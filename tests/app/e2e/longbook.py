"""A long Z39.86 book written for the end-to-end tests, shaped as a producer's long book is: a package, an NCX
with a chapter point per SMIL file and a section point every few pars, SMIL files of many pars each and a
dtbook text with a sentence per par, and a title with its audio, as a producer's book has. Its audio is one
MP3 of speech, linked under each SMIL file's own name;
the pars take its clips in turn, each clip_ms long, so that the book's SMIL timing is files * pars * clip_ms
(a 12-hour book with the defaults) while its folder holds a few megabytes."""

import os
import shutil

UID = "LONG-0001"
SMIL_DOCTYPE = ('<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-2//EN" '
                '"http://www.daisy.org/z3986/2005/dtbsmil-2005-2.dtd">\n')


def clock(ms):
    """A SMIL clock value "H:MM:SS.mmm"."""
    return "%d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def write_long_book(folder, audio, audio_ms, files=120, pars_per_file=90, clip_ms=4000, section_pars=30):
    """Writes the book into folder (created) from the MP3 audio of audio_ms; the package's path."""
    os.makedirs(folder, exist_ok=True)
    clips = max(1, audio_ms // clip_ms)
    smil_names = ["chapter%04d.smil" % (f + 1) for f in range(files)]
    mp3_names = ["chapter%04d.mp3" % (f + 1) for f in range(files)]
    nav = []
    text = []
    elapsed = 0
    par = 0
    order = 0
    for f in range(files):
        link_or_copy(audio, os.path.join(folder, mp3_names[f]))
        body = []
        text.append("      <level1>\n")
        for p in range(pars_per_file):
            par += 1
            begin = (p % clips) * clip_ms
            body.append('      <par id="tcp%d">\n        <text src="dtbook.xml#dtb%d"/>\n'
                        '        <audio src="%s" clipBegin="%s" clipEnd="%s"/>\n      </par>\n'
                        % (par, par, mp3_names[f], clock(begin), clock(begin + clip_ms)))
            if p == 0:
                text.append('        <h1 id="dtb%d" smilref="%s#tcp%d">Chapter %d</h1>\n'
                            % (par, smil_names[f], par, f + 1))
            elif p % section_pars == 0:
                text.append('%s        <level2>\n        <h2 id="dtb%d" smilref="%s#tcp%d">Section %d.%d</h2>\n'
                            % ("        </level2>\n" if p > section_pars else "", par, smil_names[f], par, f + 1,
                               p // section_pars))
            else:
                text.append('        <p id="dtb%d" smilref="%s#tcp%d">Sentence %d of the book.</p>\n'
                            % (par, smil_names[f], par, par))
        text.append("        </level2>\n" if pars_per_file > section_pars else "")
        text.append("      </level1>\n")
        duration = pars_per_file * clip_ms
        with open(os.path.join(folder, smil_names[f]), "w", encoding="utf-8") as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n' + SMIL_DOCTYPE +
                      '<smil xmlns="http://www.w3.org/2001/SMIL20/">\n  <head>\n'
                      '    <meta name="dtb:uid" content="%s"/>\n'
                      '    <meta name="dtb:generator" content="end-to-end tests"/>\n'
                      '    <meta name="dtb:totalElapsedTime" content="%s"/>\n  </head>\n  <body>\n'
                      '    <seq id="mseq" fill="remove" dur="%s">\n%s    </seq>\n  </body>\n</smil>\n'
                      % (UID, clock(elapsed), clock(duration), "".join(body)))
        elapsed += duration
        # A chapter point at the file's first par, a section point every section_pars pars.
        first = par - pars_per_file + 1
        order += 1
        sections = []
        for s in range(section_pars, pars_per_file, section_pars):
            order += 1
            sections.append('      <navPoint class="h2" id="nav%d" playOrder="%d"><navLabel><text>Section %d.%d'
                            '</text></navLabel><content src="%s#tcp%d"/></navPoint>\n'
                            % (order, order, f + 1, s // section_pars, smil_names[f], first + s))
        nav.append('    <navPoint class="h1" id="nav%d" playOrder="%d"><navLabel><text>Chapter %d</text>'
                   '</navLabel><content src="%s#tcp%d"/>\n%s    </navPoint>\n'
                   % (order - len(sections), order - len(sections), f + 1, smil_names[f], first,
                      "".join(sections)))

    with open(os.path.join(folder, "book.ncx"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" '
                  '"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">\n'
                  '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">\n'
                  '  <head>\n    <meta name="dtb:uid" content="%s"/>\n    <meta name="dtb:depth" content="2"/>\n'
                  '    <meta name="dtb:generator" content="end-to-end tests"/>\n'
                  '    <meta name="dtb:totalPageCount" content="0"/>\n'
                  '    <meta name="dtb:maxPageNumber" content="0"/>\n  </head>\n'
                  '  <docTitle><text>A long book</text><audio src="%s" clipBegin="%s" clipEnd="%s"/></docTitle>\n'
                  '  <navMap>\n%s  </navMap>\n</ncx>\n'
                  % (UID, mp3_names[0], clock(0), clock(min(clip_ms, audio_ms)), "".join(nav)))
    with open(os.path.join(folder, "dtbook.xml"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-2//EN" '
                  '"http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd">\n'
                  '<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/" version="2005-2" xml:lang="en">\n'
                  '  <head>\n    <meta name="dtb:uid" content="%s"/>\n'
                  '    <meta name="dc:Title" content="A long book"/>\n  </head>\n'
                  '  <book>\n    <bodymatter>\n%s    </bodymatter>\n  </book>\n</dtbook>\n'
                  % (UID, "".join(text)))
    items = ['    <item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>\n',
             '    <item id="text" href="dtbook.xml" media-type="application/x-dtbook+xml"/>\n',
             '    <item id="opf" href="book.opf" media-type="text/xml"/>\n']
    for f in range(files):
        items.append('    <item id="smil%d" href="%s" media-type="application/smil"/>\n' % (f + 1, smil_names[f]))
        items.append('    <item id="mp3%d" href="%s" media-type="audio/mpeg"/>\n' % (f + 1, mp3_names[f]))
    spine = "".join('    <itemref idref="smil%d"/>\n' % (f + 1) for f in range(files))
    package = os.path.join(folder, "book.opf")
    with open(package, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" '
                  '"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">\n'
                  '<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">\n'
                  '  <metadata>\n    <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" '
                  'xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">\n'
                  '      <dc:Title>A long book</dc:Title>\n      <dc:Publisher>End-to-end tests</dc:Publisher>\n'
                  '      <dc:Date>2024-01-01</dc:Date>\n      <dc:Format>ANSI/NISO Z39.86-2005</dc:Format>\n'
                  '      <dc:Identifier id="uid">%s</dc:Identifier>\n      <dc:Language>en</dc:Language>\n'
                  '    </dc-metadata>\n    <x-metadata>\n'
                  '      <meta name="dtb:multimediaType" content="audioFullText"/>\n'
                  '      <meta name="dtb:multimediaContent" content="audio,text"/>\n'
                  '      <meta name="dtb:totalTime" content="%s"/>\n    </x-metadata>\n  </metadata>\n'
                  '  <manifest>\n%s  </manifest>\n  <spine>\n%s  </spine>\n</package>\n'
                  % (UID, clock(elapsed), "".join(items), spine))
    return package
