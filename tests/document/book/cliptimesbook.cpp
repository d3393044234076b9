/*
 * Builds the small book that the clip-time tests open, and turns a loaded document's clips back
 * into one line of text that a test can compare. The text builders put the caller's fragments into
 * the SmallBook templates under one shared uid, and WriteClipTimesBook stores the four results in
 * one folder. The audio is made separately: WriteClipTimesWav goes through the engine of the
 * program's audio control, so an engine has to be attached before it is called.
 */
#include "tests/document/book/cliptimesbook.h"

#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/nav/navpoint.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/audioengine.h"
#include "tests/document/book/smallbook.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QStringList>

#include <cmath>

// A WAV of the stretches at 8 kHz with the marks, written by the engine; false when it could not be.
bool WriteClipTimesWav(const QString& path, const std::vector<SClipTone>& tones,
                       const std::vector<SClipMark>& marks)
{
    std::vector<float> samples;
    // The sample index restarts at 0 for each stretch, so a tone begins at phase zero wherever it
    // stands. A stretch of 250 ms gives 250 * 8000 / 1000 = 2000 samples.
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
    // The first mark that fails stops the later ones and the save, but the buffer is still closed
    // below. The position counts frames: 8000 is one second into the audio.
    for (const SClipMark& mark : marks)
        ok = ok && engine->SetMark(id, mark.type, mark.sample, -1, 0) == kAudioOk;
    // The buffer gets its new path before the save, so the marked audio goes there and not over
    // the plain file.
    ok = ok && engine->SetBufferFile(id, path) == kAudioOk && engine->SaveBuffer(id) == kAudioOk;
    engine->CloseBuffer(id);
    return ok;
}

namespace
{
const QString kClipTimesUid = QStringLiteral("BOOK-43");
const QString kClipTimesTitle = QStringLiteral("Clip times");
} // namespace

QString ClipTimesPackage(int totalMs)
{
    return SmallBookPackage({kClipTimesTitle,
                             kClipTimesUid,
                             QStringLiteral("audioFullText"),
                             QStringLiteral("audio,text"),
                             MsToClockText(totalMs),
                             {QStringLiteral("a.smil")},
                             {QStringLiteral("a.wav"), QStringLiteral("b.wav")},
                             QStringLiteral("book.xml"),
                             QString()});
}

QString ClipTimesSmil(const QString& body)
{
    return SmallBookSmil(kClipTimesUid, body);
}

QString ClipTimesNcx(const QString& titleAudio, const QString& points)
{
    return SmallBookNcx(kClipTimesUid, kClipTimesTitle, titleAudio, points);
}

QString ClipTimesText(const QString& body)
{
    return SmallBookText(kClipTimesUid, body);
}

QString ClipTimesNavPoint(const QString& id, const QString& par, const QString& label)
{
    // The id doubles as the visible label text. The label goes in as raw XML, so it can carry an
    // audio element; a par "p1" gives the target "a.smil#p1".
    return QStringLiteral("<navPoint id=\"%1\" class=\"h1\"><navLabel><text>%1</text>%3</navLabel>"
                          "<content src=\"a.smil#%2\"/></navPoint>\n")
        .arg(id, par, label);
}

bool WriteClipTimesBook(const QString& folder, const QString& smilBody, const QString& ncxPoints,
                        const QString& textBody, const QString& titleAudio, int totalMs)
{
    // The chain stops at the first file that fails; those written before it stay in the folder.
    return WriteTextFile(folder + QStringLiteral("book.opf"), ClipTimesPackage(totalMs)) &&
           WriteTextFile(folder + QStringLiteral("book.ncx"), ClipTimesNcx(titleAudio, ncxPoints)) &&
           WriteTextFile(folder + QStringLiteral("a.smil"), ClipTimesSmil(smilBody)) &&
           WriteTextFile(folder + QStringLiteral("book.xml"), ClipTimesText(textBody));
}

QString ParsSummary(const CLektoDoc& doc)
{
    // The document must have its SMIL file open: the pointer is not checked.
    CSmil& smil = *doc.m_pSmil;
    CXmlNodeList pars;
    smil.SelectNodes(QStringLiteral("//par"), pars);
    QStringList out;
    for (const CXmlNode& par : pars)
    {
        const QString id = smil.GetAttribute(par, QStringLiteral("id"));
        QString name = id;
        // "p12" is its own name, while "par3" or "x1" is looked up through the par's navRef.
        if (!id.startsWith(QLatin1Char('p')) || id.startsWith(QLatin1String("par")))
        {
            const CNavPoint* point =
                doc.m_navMap.GetNavPointById(smil.GetAttribute(par, QStringLiteral("navRef")));
            name = point ? point->m_bstrClass : QStringLiteral("?");
        }
        CAudioInfoList clips;
        smil.GetAudioList(par, clips, -1);
        QStringList spans;
        // Two clips of a heading par come out as "h1[0-1500 b:0-700]", and a par without audio as
        // "p2[]".
        for (const auto& clip : clips)
            spans << QStringLiteral("%1%2-%3")
                         .arg(GetFileNamePart(clip->m_bstrSrc) == QLatin1String("b.wav") ? "b:" : "")
                         .arg(clip->m_nClipBegin)
                         .arg(clip->m_nClipEnd);
        out << name + QLatin1Char('[') + spans.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return out.join(QLatin1Char(' '));
}
