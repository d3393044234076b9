#include "model/xml/xmlreadahead.h"

#include "model/common/prompt.h"
#include "model/xml/xmldomdoc.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace
{
const QByteArray kSmil =
    "<?xml version=\"1.0\"?>\n<smil>\n  <body>\n    <seq id=\"s\">\n"
    "      <par id=\"p1\"><audio src=\"a.mp3\" clipBegin=\"0s\" clipEnd=\"1s\"/></par>\n"
    "      <par id=\"p2\"> <text src=\"t.xml#x\"/> </par>\n    </seq>\n  </body>\n</smil>\n";

// What a load gives: its answer, the document's text, and the messages the user was shown.
struct SLoaded
{
    int result = 0;
    QString xml;
    QStringList prompts;
};

SLoaded LoadAs(const QString& path, EXmlContent content)
{
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    doc.SetContentKind(content);
    SLoaded loaded;
    loaded.result = doc.Load(path, 0);
    loaded.xml = loaded.result ? doc.GetXml() : QString();
    loaded.prompts = prompt.Texts();
    return loaded;
}

// A file parsed ahead loads as the same document, with the same answer and the same messages, as a file the
// load reads itself: as it was parsed, as the document reads it when it was parsed for another kind of load,
// as it is now when it changed or went after it was parsed, and with the load's own report when it does not
// parse; nothing is reported by the thread that parsed it.
TEST(XmlReadAhead, AFileParsedAheadLoadsAsTheLoadWouldReadIt)
{
    const struct
    {
        const char* name;
        QByteArray before;    // the file as the read-ahead parses it
        const char* after;    // what it is rewritten to before the load, or null to keep it
        bool bRemoved;        // removed before the load
        EXmlContent aheadAs;  // what the read-ahead parsed it for
        EXmlContent loadedAs; // what the load reads it as
    } rows[] = {
        {"as parsed", kSmil, nullptr, false, EXmlContent::ElementOnly, EXmlContent::ElementOnly},
        {"mixed as parsed", kSmil, nullptr, false, EXmlContent::Mixed, EXmlContent::Mixed},
        {"parsed for another kind", kSmil, nullptr, false, EXmlContent::ElementOnly, EXmlContent::Mixed},
        {"changed", kSmil, "<smil><body><seq id=\"changed\"/></body></smil>", false, EXmlContent::ElementOnly,
         EXmlContent::ElementOnly},
        {"broken since", kSmil, "<smil><body>", false, EXmlContent::ElementOnly, EXmlContent::ElementOnly},
        {"removed", kSmil, nullptr, true, EXmlContent::ElementOnly, EXmlContent::ElementOnly},
        {"never parses", "<smil><body></smil>", nullptr, false, EXmlContent::ElementOnly,
         EXmlContent::ElementOnly},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.smil"));
        const QString copy = dir.filePath(QStringLiteral("copy.smil"));
        ASSERT_TRUE(WriteFileBytes(path, row.before));
        SLoaded ahead;
        {
            CRecordingPrompt threadPrompt;
            CXmlReadAhead readAhead;
            readAhead.Add(path, 0, row.aheadAs == EXmlContent::ElementOnly);
            readAhead.WaitUntilIdle();
            EXPECT_TRUE(threadPrompt.Texts().isEmpty());
            if (row.after)
                ASSERT_TRUE(WriteFileBytes(path, row.after));
            if (row.bRemoved)
                ASSERT_TRUE(QFile::remove(path));
            ahead = LoadAs(path, row.loadedAs);
        }
        // The same file loaded with no read-ahead, under another name: the messages name it.
        if (!row.bRemoved)
            ASSERT_TRUE(QFile::copy(path, copy));
        SLoaded direct = LoadAs(row.bRemoved ? path : copy, row.loadedAs);
        direct.prompts.replaceInStrings(QStringLiteral("copy.smil"), QStringLiteral("a.smil"));
        EXPECT_EQ(ahead.result, direct.result);
        EXPECT_EQ(ahead.xml, direct.xml);
        EXPECT_EQ(ahead.prompts, direct.prompts);
    }
}

// Parsed trees wait to be taken up to a bound, and the files after them wait unparsed; each file loads as it
// is on disc, in any order, whether it was parsed ahead or not.
TEST(XmlReadAhead, EveryFileQueuedLoadsWholeInAnyOrder)
{
    QTemporaryDir dir;
    const int files = CXmlReadAhead::kMaxWaiting + 3;
    QStringList paths;
    for (int i = 0; i < files; ++i)
    {
        paths << dir.filePath(QStringLiteral("f%1.smil").arg(i));
        ASSERT_TRUE(WriteFileBytes(paths.back(),
                                   "<smil><body><seq id=\"s" + QByteArray::number(i) + "\"/></body></smil>"));
    }
    auto readAhead = std::make_unique<CXmlReadAhead>();
    for (const QString& path : paths)
        readAhead->Add(path, 0, true);
    readAhead->WaitUntilIdle();
    for (const int i : {files - 1, 0, 2, 1, files - 2, 3, 4})
    {
        SCOPED_TRACE(i);
        const SLoaded loaded = LoadAs(paths.at(i), EXmlContent::ElementOnly);
        EXPECT_GT(loaded.result, 0);
        EXPECT_TRUE(loaded.xml.contains(QStringLiteral("id=\"s%1\"").arg(i))) << loaded.xml.toStdString();
    }
    // Destroyed with trees not taken: they go with it.
    readAhead.reset();
}
} // namespace

namespace
{
// Documents taken from a read-ahead are freed however their trees end: edited (attributes added, an element
// taken out) and let go while the read-ahead lives, which goes on serving the files after them, and kept past
// its end. (The sanitizer build sees any tree freed twice or never.)
TEST(XmlReadAhead, TakenDocumentsAreFreedWhileItLivesAndAfterItEnds)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
    {
        paths.append(dir.filePath(QStringLiteral("f%1.smil").arg(i)));
        ASSERT_TRUE(WriteFileBytes(paths.back(), kSmil));
    }
    std::vector<std::unique_ptr<CXmlDomDoc>> kept;
    {
        CXmlReadAhead readAhead;
        for (const QString& path : paths)
            readAhead.Add(path, 0, true);
        readAhead.WaitUntilIdle();
        for (int i = 0; i < paths.size(); ++i)
        {
            auto doc = std::make_unique<CXmlDomDoc>();
            doc->SetContentKind(EXmlContent::ElementOnly);
            ASSERT_GT(doc->Load(paths.at(i), 0), 0);
            const CXmlNode seq = doc->GetFirstChildElement(doc->GetFirstChildElement(doc->GetDocumentElement()));
            ASSERT_FALSE(seq.IsNull());
            doc->SetAttribute(seq, QStringLiteral("dur"), QStringLiteral("0:00:01.000"));
            doc->RemoveChild(seq, doc->GetFirstChildElement(seq));
            if (i % 2)
                kept.push_back(std::move(doc));
        }
        EXPECT_EQ(kept.size(), 3u);
    }
    for (const auto& doc : kept)
        EXPECT_TRUE(doc->GetXml().contains(QStringLiteral("dur=\"0:00:01.000\"")));
    kept.clear();
}
} // namespace

namespace
{
// A read-ahead let go while it parses a large text ends without waiting for the rest of the parse: the end of
// a program asked to end while it opens a large book does not wait for its text. Timed against the whole
// parse of the same file by a read-ahead in the same test; a read-ahead that waited would take most of it.
TEST(XmlReadAhead, LetGoWhileItParsesALargeTextItEndsWithoutWaitingForTheParse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xml"));
    QByteArray text = "<?xml version=\"1.0\"?>\n<dtbook><book><bodymatter><level1>\n";
    for (int i = 0; i < 60000; ++i)
        text += "<p id=\"p" + QByteArray::number(i) +
                "\">A sentence of the book, <em>some</em> words long.</p>\n";
    text += "</level1></bodymatter></book></dtbook>\n";
    ASSERT_TRUE(WriteFileBytes(path, text));

    QElapsedTimer clock;
    clock.start();
    {
        CXmlReadAhead whole;
        whole.Add(path, 0, false);
        whole.WaitUntilIdle();
    }
    const qint64 wholeNs = clock.nsecsElapsed();
    // The file is well-formed: what was timed is a whole parse.
    {
        CXmlDomDoc doc;
        doc.SetContentKind(EXmlContent::Mixed);
        ASSERT_GT(doc.Load(path, 0), 0);
    }

    auto dropped = std::make_unique<CXmlReadAhead>();
    dropped->Add(path, 0, false);
    // Well into the parse (the file is read in a small part of it).
    QThread::usleep(static_cast<unsigned long>(wholeNs / 10000));
    clock.restart();
    dropped.reset();
    const qint64 endNs = clock.nsecsElapsed();
    EXPECT_LT(endNs, wholeNs / 2) << "the end took " << endNs / 1e6 << " ms, the whole parse "
                                  << wholeNs / 1e6 << " ms";
}
} // namespace
