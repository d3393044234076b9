// Saves under injected faults: a write that fails part-way, a rename that fails, a read-only folder. After
// each the old file is whole, no temporary file is left, the failure is reported and the saver keeps what it
// held in memory, modified flag included.
#include "model/common/prompt.h"
#include "model/xml/xmldomdoc.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/file/safefilewriter.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace
{
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

struct SFaultCase
{
    const char* name;
    SFileWriteFaults faults;
};

const SFaultCase kFaults[] = {
    {"write fails at the first byte", {0, false, false}},
    {"write fails after 40 bytes", {40, false, false}},
    {"rename fails", {-1, true, false}},
    {"folder read-only", {-1, false, true}},
};
} // namespace

TEST(SaveFaults, XmlDocumentKeepsOldFileAndContent)
{
    const QByteArray old = "<?xml version=\"1.0\"?>\n<package><metadata/><manifest/></package>\n";
    for (const SFaultCase& c : kFaults)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.opf"));
        WriteBytes(path, old);
        CXmlDomDoc doc;
        ASSERT_GT(doc.Load(path), 0);
        CXmlNode manifest;
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//manifest"), manifest), 1);
        ASSERT_FALSE(doc.InsertChildNode(manifest, QStringLiteral("item")).IsNull());
        doc.SetModified(true);
        const QString edited = doc.GetXml();
        const QStringList entries = FolderEntries(dir.path());

        CRecordingPrompt prompt;
        {
            CFileWriteFaults faults(c.faults);
            EXPECT_EQ(doc.Save(), 0);
            EXPECT_EQ(doc.Save(dir.filePath(QStringLiteral("copy.opf"))), 0);
        }
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(FolderEntries(dir.path()), entries) << "no temporary or partial file stays";
        ASSERT_EQ(prompt.Texts().size(), 2);
        EXPECT_TRUE(prompt.Texts().front().startsWith(QStringLiteral("Error, failed to save ") + path))
            << prompt.Texts().front().toStdString();
        EXPECT_EQ(doc.GetXml(), edited);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(doc.GetPath(), path);

        // Without the fault the same document saves, and the edit reaches the file.
        EXPECT_EQ(doc.Save(), 1);
        EXPECT_FALSE(doc.IsModified());
        EXPECT_TRUE(ReadBytes(path).contains("<item"));
        EXPECT_EQ(FolderEntries(dir.path()), entries);
    }
}

TEST(SaveFaults, AudioBufferKeepsOldFileAndEdit)
{
    // 40 bytes fail inside the WAV header, 3000 bytes inside the samples.
    std::vector<SFaultCase> cases(std::begin(kFaults), std::end(kFaults));
    cases.push_back({"write fails inside the samples", {3000, false, false}});
    for (const SFaultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<CManualClockDevice>();
        std::unique_ptr<CAudioEngine> engine = CreateAudioEngine(std::move(device));
        QTemporaryDir dir;
        engine->SetTempFolder(dir.filePath(QStringLiteral("work")));
        engine->Open();
        const QString folder = dir.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = WriteToneWav(folder + QStringLiteral("/a.wav"), 500);
        const QByteArray old = ReadBytes(path);
        int id = kNoBuffer;
        ASSERT_EQ(engine->CreateBuffer(id), kAudioOk);
        engine->SetBufferFile(id, path);
        ASSERT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk);
        ASSERT_EQ(engine->SetChanged(id, true), kAudioOk);
        int length = 0;
        engine->GetLength(id, length);
        ASSERT_EQ(length, 500);
        const QStringList entries = FolderEntries(folder);
        {
            CFileWriteFaults faults(c.faults);
            EXPECT_LT(engine->SaveBuffer(id), 0) << "the failure is reported";
        }
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(FolderEntries(folder), entries) << "no temporary or partial file stays";
        EXPECT_EQ(engine->IsModified(id), kAudioOk) << "still modified";
        engine->GetLength(id, length);
        EXPECT_EQ(length, 500) << "the audio is kept";

        EXPECT_EQ(engine->SaveBuffer(id), kAudioOk);
        EXPECT_EQ(engine->IsModified(id), kAudioFalse);
        EXPECT_EQ(FolderEntries(folder), entries);
        int again = kNoBuffer;
        engine->CreateBuffer(again);
        engine->SetBufferFile(again, path);
        ASSERT_EQ(engine->LoadFile(again, kMediaAudio), kAudioOk);
        engine->GetLength(again, length);
        EXPECT_EQ(length, 500) << "the saved file is whole";
    }
}
