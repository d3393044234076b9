#include "tests/document/book/cliptimesbook.h"

#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/nav/navpoint.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/audioengine.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QStringList>

#include <cmath>

// A WAV of the stretches at 8 kHz with the marks, written by the engine; false when it could not be.
bool WriteClipTimesWav(const QString& path, const std::vector<SClipTone>& tones,
                       const std::vector<SClipMark>& marks)
{
    std::vector<float> samples;
    for (const SClipTone& tone : tones)
        for (int i = 0; i < tone.ms * kClipTimesRate / 1000; ++i)
            samples.push_back(
                tone.hz > 0 ? 0.5f * static_cast<float>(std::sin(2 * M_PI * tone.hz * i / kClipTimesRate))
                            : 0.0f);
    const QString plain =
        WriteSamplesWav(QStringLiteral("cliptimes-plain.wav"), samples, SAudioFormat{kClipTimesRate, 16, 1});
    CAudioEngine* engine = theAudioCtl.GetEngine();
    int id = -1;
    if (!engine || engine->CreateBuffer(id) != kAudioOk || engine->SetBufferFile(id, plain) != kAudioOk ||
        engine->LoadFile(id, kMediaAudio) != kAudioOk)
        return false;
    bool ok = true;
    for (const SClipMark& mark : marks)
        ok = ok && engine->SetMark(id, mark.type, mark.sample, -1, 0) == kAudioOk;
    ok = ok && engine->SetBufferFile(id, path) == kAudioOk && engine->SaveBuffer(id) == kAudioOk;
    engine->CloseBuffer(id);
    return ok;
}

QString ClipTimesPackage(int totalMs)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
<metadata>
<dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
<dc:Format>ANSI/NISO Z39.86-2005</dc:Format>
<dc:Language>en</dc:Language>
<dc:Publisher>Test press</dc:Publisher>
<dc:Title>Clip times</dc:Title>
<dc:Creator>Ann Author</dc:Creator>
<dc:Date>2020-01-01</dc:Date>
<dc:Identifier id="uid">BOOK-43</dc:Identifier>
</dc-metadata>
<x-metadata>
<meta name="dtb:multimediaType" content="audioFullText"/>
<meta name="dtb:multimediaContent" content="audio,text"/>
<meta name="dtb:totalTime" content="%1"/>
</x-metadata>
</metadata>
<manifest>
<item id="opf" href="book.opf" media-type="text/xml"/>
<item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>
<item id="smil_a" href="a.smil" media-type="application/smil"/>
<item id="audio_a" href="a.wav" media-type="audio/x-wav"/>
<item id="audio_b" href="b.wav" media-type="audio/x-wav"/>
<item id="text" href="book.xml" media-type="application/x-dtbook+xml"/>
</manifest>
<spine>
<itemref idref="smil_a"/>
</spine>
</package>
)")
        .arg(MsToClockText(totalMs));
}

QString ClipTimesSmil(const QString& body)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-1//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd">
<smil xmlns="http://www.w3.org/2001/SMIL20/">
<head>
<meta name="dtb:uid" content="BOOK-43"/>
<meta name="dtb:totalElapsedTime" content="0:00:00.000"/>
</head>
<body>
<seq id="s1">
%1</seq>
</body>
</smil>
)")
        .arg(body);
}

QString ClipTimesNcx(const QString& titleAudio, const QString& points)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
<head>
<meta name="dtb:uid" content="BOOK-43"/>
<meta name="dtb:depth" content="1"/>
<meta name="dtb:totalPageCount" content="0"/>
<meta name="dtb:maxPageNumber" content="0"/>
</head>
<docTitle><text>Clip times</text>%1</docTitle>
<docAuthor><text>Ann Author</text></docAuthor>
<navMap id="navMap">
%2</navMap>
</ncx>
)")
        .arg(titleAudio, points);
}

QString ClipTimesText(const QString& body)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-3//EN" "http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd">
<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/" version="2005-3" xml:lang="en">
<head><meta name="dtb:uid" content="BOOK-43"/></head>
<book><bodymatter><level1>%1</level1></bodymatter></book>
</dtbook>
)")
        .arg(body);
}

QString ClipTimesNavPoint(const QString& id, const QString& par, const QString& label)
{
    return QStringLiteral("<navPoint id=\"%1\" class=\"h1\"><navLabel><text>%1</text>%3</navLabel>"
                          "<content src=\"a.smil#%2\"/></navPoint>\n")
        .arg(id, par, label);
}

bool WriteClipTimesBook(const QString& folder, const QString& smilBody, const QString& ncxPoints,
                        const QString& textBody, const QString& titleAudio, int totalMs)
{
    return WriteTextFile(folder + QStringLiteral("book.opf"), ClipTimesPackage(totalMs)) &&
           WriteTextFile(folder + QStringLiteral("book.ncx"), ClipTimesNcx(titleAudio, ncxPoints)) &&
           WriteTextFile(folder + QStringLiteral("a.smil"), ClipTimesSmil(smilBody)) &&
           WriteTextFile(folder + QStringLiteral("book.xml"), ClipTimesText(textBody));
}

QString ParsSummary(const CLektoDoc& doc)
{
    CSmil& smil = *doc.m_pSmil;
    CXmlNodeList pars;
    smil.SelectNodes(QStringLiteral("//par"), pars);
    QStringList out;
    for (const CXmlNode& par : pars)
    {
        const QString id = smil.GetAttribute(par, QStringLiteral("id"));
        QString name = id;
        if (!id.startsWith(QLatin1Char('p')) || id.startsWith(QLatin1String("par")))
        {
            const CNavPoint* point =
                doc.m_navMap.GetNavPointById(smil.GetAttribute(par, QStringLiteral("navRef")));
            name = point ? point->m_bstrClass : QStringLiteral("?");
        }
        CAudioInfoList clips;
        smil.GetAudioList(par, clips, -1);
        QStringList spans;
        for (const auto& clip : clips)
            spans << QStringLiteral("%1%2-%3")
                         .arg(GetFileNamePart(clip->m_bstrSrc) == QLatin1String("b.wav") ? "b:" : "")
                         .arg(clip->m_nClipBegin)
                         .arg(clip->m_nClipEnd);
        out << name + QLatin1Char('[') + spans.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return out.join(QLatin1Char(' '));
}
