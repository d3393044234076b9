/*
 * Builds small talking-book fixtures on disk for tests and reads audio and index files back as
 * plain values. The book writer turns a book description into SMIL files, an OPF package and an
 * NCX, which refer to each other by file name and id. It only names the audio files; the WAV and
 * MP3 writers generate audio separately from a list of stretch lengths, the MP3 one by encoding a
 * temporary WAV through the shared theAudioCtl. Writers return the path on success and an empty
 * string on failure, while readers return an empty list or zero if the file cannot be opened.
 */
#include "tests/production/parlox/parloxtestbook.h"

#include "document/audio/audioctl.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/mp3settings.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>

// File names are appended directly to folder, so it must end with a separator. The first failed
// write ends the call with an empty string, and files written before it stay on disk.
QString WritePxBook(const QString& folder, const SPxBook& book)
{
    QString manifest;
    QString spine;
    QStringList audio;
    for (const SPxSmil& smil : book.smils)
    {
        // A name such as a.smil gives the id smil-a, used by both the manifest item and the spine
        // itemref, so SMIL names must be unique within a book.
        const QString id = QStringLiteral("smil-") + QString(smil.name).remove(QStringLiteral(".smil"));
        manifest += QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"application/smil\"/>\n")
                        .arg(id, smil.name);
        spine += QStringLiteral("<itemref idref=\"%1\"/>\n").arg(id);
        QString pars;
        for (const SPxPar& par : smil.pars)
        {
            pars += ParXml(par.id, par.audio, par.nBeginMs, par.nEndMs, par.cls);
            // Many pars can share one audio file, which must still get a single manifest item.
            if (!audio.contains(par.audio))
                audio << par.audio;
        }
        if (!WriteTextFile(folder + smil.name,
                           SmilText(QStringLiteral("<seq id=\"seq1\">\n") + pars + QStringLiteral("</seq>"))))
            return QString();
    }
    for (int i = 0; i < audio.size(); ++i)
        manifest +=
            QStringLiteral("<item id=\"audio%1\" href=\"%2\" media-type=\"%3\"/>\n")
                .arg(i)
                .arg(audio[i], audio[i].endsWith(QLatin1String(".mp3")) ? QStringLiteral("audio/mpeg")
                                                                        : QStringLiteral("audio/x-wav"));
    manifest +=
        QStringLiteral("<item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n");
    // The values go in through one multi-argument arg call, which substitutes in a single pass, so
    // a title containing %4 is not expanded again.
    const QString package =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" "
                       "unique-identifier=\"uid\">\n<metadata>\n"
                       "<dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\">\n"
                       "<dc:Title>%1</dc:Title>\n<dc:Identifier id=\"uid\">%2</dc:Identifier>\n"
                       "<dc:Language>en</dc:Language>\n</dc-metadata>\n<x-metadata>\n"
                       "<meta name=\"dtb:multimediaType\" content=\"%3\"/>\n</x-metadata>\n</metadata>\n"
                       "<manifest>\n%4</manifest>\n<spine>\n%5</spine>\n</package>\n")
            .arg(book.title.toHtmlEscaped(), book.uid, book.multimediaType, manifest, spine);

    // Headings nest below the last heading of a lower level.
    QString navMap;
    // Levels of the navPoints not yet closed, outermost first and strictly increasing. Levels 1,
    // 2, 2, 1 leave the stack as [1], [1,2], [1,2], [1]: the third heading closes one navPoint and
    // the fourth closes two.
    std::vector<int> open;
    // The count runs on from headings into pages: with three headings, the first page gets 4.
    int playOrder = 0;
    for (const SPxHeading& h : book.headings)
    {
        while (!open.empty() && open.back() >= h.nLevel)
        {
            navMap += QStringLiteral("</navPoint>\n");
            open.pop_back();
        }
        const QString pageRef =
            h.pageRef.isEmpty() ? QString() : QStringLiteral(" pageRef=\"%1\"").arg(h.pageRef);
        navMap +=
            QStringLiteral("<navPoint id=\"%1\" class=\"h%2\" playOrder=\"%3\"%4><navLabel><text>%5</text>"
                           "</navLabel><content src=\"%6\"/>\n")
                .arg(h.id)
                .arg(h.nLevel)
                .arg(++playOrder)
                .arg(pageRef, h.label.toHtmlEscaped(), h.ref);
        open.push_back(h.nLevel);
    }
    // Headings still open at the end need their closing tags, one per stack entry.
    for (size_t i = 0; i < open.size(); ++i)
        navMap += QStringLiteral("</navPoint>\n");
    QString pageList;
    for (const SPxPage& p : book.pages)
        pageList += QStringLiteral("<pageTarget id=\"%1\" type=\"normal\" value=\"%2\" playOrder=\"%3\">"
                                   "<navLabel><text>%4</text></navLabel><content src=\"%5\"/></pageTarget>\n")
                        .arg(p.id)
                        .arg(p.nValue)
                        .arg(++playOrder)
                        .arg(p.label, p.ref);
    // A book without pages gets no pageList element at all, rather than an empty one.
    if (!pageList.isEmpty())
        pageList = QStringLiteral("<pageList id=\"pages\">\n") + pageList + QStringLiteral("</pageList>\n");
    const QString titleClip = book.titleAudio.isEmpty()
                                  ? QString()
                                  : QStringLiteral("<audio src=\"%1\" clipBegin=\"%2ms\" clipEnd=\"%3ms\"/>")
                                        .arg(book.titleAudio)
                                        .arg(book.nTitleBeginMs)
                                        .arg(book.nTitleEndMs);
    const QString ncx =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
            "<head><meta name=\"dtb:uid\" content=\"%1\"/></head>\n"
            "<docTitle><text>%2</text>%3</docTitle>\n<navMap id=\"navMap\">\n%4</navMap>\n%5</ncx>\n")
            .arg(book.uid, book.title.toHtmlEscaped(), titleClip, navMap, pageList);
    const QString packagePath = folder + QStringLiteral("book.opf");
    if (!WriteTextFile(packagePath, package) || !WriteTextFile(folder + QStringLiteral("book.ncx"), ncx))
        return QString();
    return packagePath;
}

// A positive stretch is that many milliseconds of a 440 Hz tone at half amplitude, a negative one
// is silence of the same length, and zero adds nothing. So {500, -200} at 8000 gives 4000 tone
// samples, then 1600 silent ones.
QString WritePxWav(const QString& path, const std::vector<int>& stretches, int rate)
{
    std::vector<float> samples;
    for (int ms : stretches)
    {
        // The 64-bit product matters: 60000 ms at 44100 exceeds a 32-bit int before the division.
        // The division rounds down to whole frames.
        const int64_t frames = static_cast<int64_t>(std::abs(ms)) * rate / 1000;
        for (int64_t f = 0; f < frames; ++f)
            samples.push_back(ms > 0 ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * f / rate))
                                     : 0.0f);
    }
    return WriteSamplesWav(path, samples, SAudioFormat{rate, 16, 1});
}

QString WritePxMp3(const QString& path, const std::vector<int>& stretches, int rate, int kbps)
{
    const QString wav = WritePxWav(path + QStringLiteral(".wav"), stretches, rate);
    if (wav.isEmpty())
        return QString();
    // From here on there is no early return, so the buffer is closed and the temporary WAV removed
    // even if loading fails.
    int buffer = theAudioCtl.CreateBuffer();
    bool bLoaded = theAudioCtl.Load(buffer, wav, kMediaAudio) != 0;
    SMp3Settings settings;
    settings.BitRate = kbps;
    settings.ResampleRate = rate;
    settings.Mode = SMp3Settings::kMono;
    if (bLoaded)
        theAudioCtl.EncodeMp3(buffer, path, settings);
    theAudioCtl.CloseBuffer(buffer);
    QFile::remove(wav);
    // The encoder's result is judged by the file it leaves; a missing file has size 0 and so
    // counts as failure.
    return bLoaded && QFileInfo(path).size() > 0 ? path : QString();
}

std::vector<SPxRecord> ReadPxIndex(const QString& path)
{
    std::vector<SPxRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    // Each record is two little-endian 32-bit values. A tail shorter than 8 bytes is ignored, so
    // 20 bytes yield two records.
    for (qsizetype i = 0; i + 8 <= bytes.size(); i += 8)
        records.push_back({qFromLittleEndian<quint32>(p + i), qFromLittleEndian<quint32>(p + i + 4)});
    return records;
}

std::vector<qint64> Mp3FrameOffsets(const QString& path)
{
    CMp3File file;
    if (!file.Open(path))
        return {};
    // The offsets are copied into a new vector, so the result outlives the local file object.
    return {file.Info().frameOffsets.begin(), file.Info().frameOffsets.end()};
}

qint64 Mp3DurationMs(const QString& path)
{
    CMp3File file;
    return file.Open(path) ? file.Info().nDurationMs : 0;
}
