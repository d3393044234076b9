// Saves under injected faults: a write that fails part-way, a rename that fails, a read-only folder. After
// each the old file is whole, no temporary file is left, the failure is reported and the saver keeps what it
// held in memory, modified flag included.
#include "document/audio/audioctl.h"
#include "model/common/prompt.h"
#include "model/nav/navmap.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/xml/xmldomdoc.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/mp3settings.h"
#include "platform/file/safefilewriter.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/net/testservers.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace
{
QStringList FolderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so a dot-named temporary file would show up.
    // Subfolders are not. The fixed name order lets two listings be compared with a plain ==.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// One injected fault with the label that SCOPED_TRACE prints, so a failed check inside a loop
// tells which case it belongs to.
struct SFaultCase
{
    const char* name;
    SFileWriteFaults faults;
};

// Each faults value reads as byte limit, rename fails, folder read-only. A limit of 0 or more
// stops the write after that many bytes, and -1 sets no limit, so the last two rows fail for their
// flag alone.
const SFaultCase kFaults[] = {
    {"write fails at the first byte", {0, false, false}},
    {"write fails after 40 bytes", {40, false, false}},
    {"rename fails", {-1, true, false}},
    {"folder read-only", {-1, false, true}},
};
} // namespace

// The sequence used throughout: take a snapshot of the file, the folder and the memory, save under
// the fault, compare with the snapshot, then save again without the fault. The last step shows
// that the failure left the document usable.
TEST(SaveFaults, XmlDocumentKeepsOldFileAndContent)
{
    const QByteArray old = "<?xml version=\"1.0\"?>\n<package><metadata/><manifest/></package>\n";
    for (const SFaultCase& c : kFaults)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.opf"));
        ASSERT_TRUE(WriteFileBytes(path, old));
        CXmlDomDoc doc;
        ASSERT_GT(doc.Load(path), 0);
        CXmlNode manifest;
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//manifest"), manifest), 1);
        ASSERT_FALSE(doc.InsertChildNode(manifest, QStringLiteral("item")).IsNull());
        // Set by hand, so the IsModified check after the failed saves does not depend on whether
        // InsertChildNode raises the flag.
        doc.SetModified(true);
        const QString edited = doc.GetXml();
        const QStringList entries = FolderEntries(dir.path());

        // Created anew for each case, so the message count below starts at zero.
        CRecordingPrompt prompt;
        {
            // The fault lasts as long as this object. The inner block ends it before the checks
            // and before the save that must succeed.
            CFileWriteFaults faults(c.faults);
            EXPECT_EQ(doc.Save(), 0);
            // Saving under another name must fail just as cleanly: copy.opf must not appear in the
            // folder, and the document must not take over that path, which the GetPath check below
            // confirms.
            EXPECT_EQ(doc.Save(dir.filePath(QStringLiteral("copy.opf"))), 0);
        }
        EXPECT_EQ(ReadFileBytes(path), old);
        EXPECT_EQ(FolderEntries(dir.path()), entries) << "no temporary or partial file stays";
        // Two failed saves give two messages. The first comes from the plain Save and has to name
        // the document's own path.
        ASSERT_EQ(prompt.Texts().size(), 2);
        EXPECT_TRUE(prompt.Texts().front().startsWith(QStringLiteral("Error, failed to save ") + path))
            << prompt.Texts().front().toStdString();
        EXPECT_EQ(doc.GetXml(), edited);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(doc.GetPath(), path);

        // Without the fault the same document saves, and the edit reaches the file.
        EXPECT_EQ(doc.Save(), 1);
        EXPECT_FALSE(doc.IsModified());
        // The old text has an empty manifest and no "<item" anywhere, so finding it proves that
        // the edit was written.
        EXPECT_TRUE(ReadFileBytes(path).contains("<item"));
        EXPECT_EQ(FolderEntries(dir.path()), entries);
    }
}

TEST(SaveFaults, AudioBufferKeepsOldFileAndEdit)
{
    // 40 bytes fail inside the WAV header, 3000 bytes inside the samples.
    std::vector<SFaultCase> cases(std::begin(kFaults), std::end(kFaults));
    // The shared limits of 0 and 40 bytes both stop early in the file, so a later limit is added
    // to break off a write that is well under way.
    cases.push_back({"write fails inside the samples", {3000, false, false}});
    for (const SFaultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<CManualClockDevice>();
        std::unique_ptr<CAudioEngine> engine = CreateAudioEngine(std::move(device));
        QTemporaryDir dir;
        // The work folder lies beside the book folder, not in it, so files the engine keeps there
        // do not disturb the listing of the book folder.
        engine->SetTempFolder(dir.filePath(QStringLiteral("work")));
        engine->Open();
        const QString folder = dir.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = WriteToneWav(folder + QStringLiteral("/a.wav"), 500);
        const QByteArray old = ReadFileBytes(path);
        int id = kNoBuffer;
        ASSERT_EQ(engine->CreateBuffer(id), kAudioOk);
        engine->SetBufferFile(id, path);
        ASSERT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk);
        // Marks the buffer as modified without touching its audio, so the length must stay 500
        // through both the failed and the good save.
        ASSERT_EQ(engine->SetChanged(id, true), kAudioOk);
        int length = 0;
        engine->GetLength(id, length);
        ASSERT_EQ(length, 500);
        const QStringList entries = FolderEntries(folder);
        {
            CFileWriteFaults faults(c.faults);
            // The engine reports errors as negative codes, hence the test for less than zero
            // instead of one particular code.
            EXPECT_LT(engine->SaveBuffer(id), 0) << "the failure is reported";
        }
        EXPECT_EQ(ReadFileBytes(path), old);
        EXPECT_EQ(FolderEntries(folder), entries) << "no temporary or partial file stays";
        // IsModified answers with a status code, not a bool: kAudioOk means modified and
        // kAudioFalse means not modified.
        EXPECT_EQ(engine->IsModified(id), kAudioOk) << "still modified";
        engine->GetLength(id, length);
        EXPECT_EQ(length, 500) << "the audio is kept";

        EXPECT_EQ(engine->SaveBuffer(id), kAudioOk);
        EXPECT_EQ(engine->IsModified(id), kAudioFalse);
        EXPECT_EQ(FolderEntries(folder), entries);
        // The first buffer still has its audio in memory, so its length would say nothing about
        // the file. A second buffer has to load the saved file from disk.
        int again = kNoBuffer;
        engine->CreateBuffer(again);
        engine->SetBufferFile(again, path);
        ASSERT_EQ(engine->LoadFile(again, kMediaAudio), kAudioOk);
        engine->GetLength(again, length);
        EXPECT_EQ(length, 500) << "the saved file is whole";
    }
}

namespace
{
// An engine on a manual clock with its work folder in the temporary folder, and a buffer holding a tone.
struct SFaultEngine
{
    // The folder must outlive the engine working in it, so the tests declare the QTemporaryDir
    // before this object and it is destroyed after it. The load is checked with EXPECT because the
    // ASSERT macros return from the function and cannot be used in a constructor.
    explicit SFaultEngine(const QTemporaryDir& dir)
    {
        engine = CreateAudioEngine(std::make_unique<CManualClockDevice>());
        engine->SetTempFolder(dir.filePath(QStringLiteral("work")));
        engine->Open();
        folder = dir.filePath(QStringLiteral("book"));
        QDir().mkpath(folder);
        wav = WriteToneWav(folder + QStringLiteral("/a.wav"), 3000);
        engine->CreateBuffer(id);
        engine->SetBufferFile(id, wav);
        EXPECT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk);
    }
    std::unique_ptr<CAudioEngine> engine;
    QString folder;
    QString wav;
    int id = kNoBuffer;
};

// Returned by value. A range-for over the call keeps the vector alive for the whole loop, so
// references to its elements stay valid in the body.
std::vector<SFaultCase> AudioFaults()
{
    std::vector<SFaultCase> cases(std::begin(kFaults), std::end(kFaults));
    cases.push_back({"write fails inside the frames", {3000, false, false}});
    return cases;
}
} // namespace

// The first encode, without a fault, makes the file that the second one must leave alone. The
// target therefore already exists when the fault strikes, and the final encode has to replace it.
TEST(SaveFaults, EncodedMp3KeepsTheOldFile)
{
    for (const SFaultCase& c : AudioFaults())
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SFaultEngine e(dir);
        const QString mp3 = e.folder + QStringLiteral("/a.mp3");
        SMp3Settings settings;
        ASSERT_EQ(e.engine->EncodeMp3(e.id, mp3, settings), kAudioOk);
        const QByteArray old = ReadFileBytes(mp3);
        const QStringList entries = FolderEntries(e.folder);
        {
            CFileWriteFaults faults(c.faults);
            EXPECT_LT(e.engine->EncodeMp3(e.id, mp3, settings), 0) << "the failure is reported";
        }
        EXPECT_EQ(ReadFileBytes(mp3), old);
        EXPECT_EQ(FolderEntries(e.folder), entries) << "no temporary or partial file stays";
        EXPECT_EQ(e.engine->EncodeMp3(e.id, mp3, settings), kAudioOk);
    }
}

// An append has more to lose than a fresh encode, because the destination already holds audio from
// an earlier call. The range 0 to 1000 builds that file, and the range 1000 to 2500 is then added
// under the fault.
TEST(SaveFaults, Mp3AppendKeepsTheOldFile)
{
    for (const SFaultCase& c : AudioFaults())
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SFaultEngine e(dir);
        const QString source = e.folder + QStringLiteral("/source.mp3");
        ASSERT_EQ(e.engine->EncodeMp3(e.id, source, SMp3Settings()), kAudioOk);
        const QString dest = e.folder + QStringLiteral("/dest.mp3");
        int value = 0;
        ASSERT_EQ(e.engine->AppendMp3(source, 0, 1000, dest, value), kAudioOk);
        const QByteArray old = ReadFileBytes(dest);
        const QStringList entries = FolderEntries(e.folder);
        {
            // A limit past the old file's size: the disc fills while the new frames are written.
            SFileWriteFaults faults = c.faults;
            // With an old file of 8000 bytes, a limit of 40 becomes 8040 and a limit of 0 becomes
            // 8000. The -1 of the rename and read-only cases must stay as it is: adding the size
            // would give 7999, a byte limit those cases are not meant to have.
            if (faults.nFailAfterBytes >= 0)
                faults.nFailAfterBytes += old.size();
            CFileWriteFaults scope(faults);
            EXPECT_LT(e.engine->AppendMp3(source, 1000, 2500, dest, value), 0) << "the failure is reported";
        }
        EXPECT_EQ(ReadFileBytes(dest), old);
        EXPECT_EQ(FolderEntries(e.folder), entries) << "no temporary or partial file stays";
        // The same range is appended again after the failure. Since the old bytes were kept, it
        // follows directly on the first 1000 and leaves no gap or repeat.
        ASSERT_EQ(e.engine->AppendMp3(source, 1000, 2500, dest, value), kAudioOk);
        EXPECT_GT(value, old.size());
    }
}

// Here the file at risk is the local copy of audio fetched over HTTP. There is no old file to
// keep, so the work folder must end up without any files.
TEST(SaveFaults, FetchedAudioLeavesNoPartialCopy)
{
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const QByteArray wav = ReadFileBytes(WriteToneWav(QStringLiteral("fetched-fault.wav"), 800));
    // The length header is taken from the real body, so the reply itself is complete and a failed
    // load comes from the injected write fault.
    server.Add("/book/a.wav", "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                  QByteArray::number(wav.size()) + "\r\n\r\n" + wav);
    for (const SFaultCase& c : AudioFaults())
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString work = dir.filePath(QStringLiteral("work"));
        CAudioCtl ctl(CreateAudioEngine(std::make_unique<CManualClockDevice>()));
        ctl.SetTempFolder(work);
        ASSERT_EQ(ctl.InitEngine(), 1);
        const int id = ctl.CreateBuffer();
        CRecordingPrompt prompt;
        {
            CFileWriteFaults faults(c.faults);
            // The control returns 1 for success and 0 for failure, unlike the engine, whose
            // failures are negative.
            EXPECT_EQ(ctl.Load(id, server.Url(QStringLiteral("/book/a.wav")), 0), 0);
        }
        EXPECT_TRUE(FolderEntries(work).isEmpty()) << "no temporary or partial copy stays";
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_TRUE(
            prompt.Asked()[0].text.startsWith(QStringLiteral("The fetched audio could not be written")));
        // A failed load must not leave the buffer pointing at a copy that does not exist. The same
        // buffer is then loaded again, which shows that it can still be used.
        EXPECT_TRUE(ctl.GetBufferPath(id).isEmpty());
        EXPECT_EQ(ctl.Load(id, server.Url(QStringLiteral("/book/a.wav")), 0), 1);
        EXPECT_EQ(ctl.GetLength(id), 800);
    }
}

namespace
{
// One saver of a book format: opens its file, makes an edit, saves, and describes what it holds in memory.
class CSaverUnderTest
{
public:
    // The savers are owned and deleted through a pointer to this base, so the destructor has to be
    // virtual.
    virtual ~CSaverUnderTest() = default;
    // Open comes first, since Edit relies on what it loaded: the current node, the nav map or the
    // package tree.
    virtual bool Open(const QString& path) = 0;
    virtual void Edit() = 0;
    virtual int Save() = 0;
    // What the saver holds besides the tree text (lists, maps), one line per item.
    virtual QString Held() const = 0;
    // Gives the common test the modified flag, the path and the tree text, which it reads in the
    // same way for all three formats.
    virtual CXmlDomDoc& Doc() = 0;
    // A text the saved file holds after the edit, and one it no longer holds.
    virtual QByteArray Written() const = 0;
    virtual QByteArray Dropped() const = 0;
    // The tree stays exactly as it was; false for a saver that first writes what it holds into its tree.
    virtual bool KeepsTheTree() const { return true; }
};

// A used and an unused custom test, and working attributes set in memory.
class CSmilSaver : public CSaverUnderTest
{
public:
    bool Open(const QString& path) override { return m_smil.Open(path) > 1; }
    void Edit() override
    {
        // The class value matches the id of the custom test "used" in the sample, while nothing
        // refers to "unused". A good save is expected to leave the unreferenced test out of the
        // file.
        m_smil.SetAttribute(m_smil.GetCurrentNode(), QStringLiteral("navRef"), QStringLiteral("np1"));
        m_smil.SetAttribute(m_smil.GetCurrentNode(), QStringLiteral("class"), QStringLiteral("used"));
    }
    int Save() override { return m_smil.Save(); }
    QString Held() const override
    {
        // Lists the custom tests in memory. A failed save must not have removed "unused" from this
        // list, even though a good save drops it from the file. The id after the bar shows whether
        // the current node has moved.
        QStringList ids;
        for (const CCustomTest& test : m_smil.m_tests)
            ids.append(test.GetId());
        return ids.join(QLatin1Char(',')) + QLatin1Char('|') +
               m_smil.GetAttribute(m_smil.GetCurrentNode(), QStringLiteral("id"));
    }
    CXmlDomDoc& Doc() override { return m_smil; }
    // The attribute is matched with its name and quotes, because the bare word "used" also occurs
    // inside "unused".
    QByteArray Written() const override { return "class=\"used\""; }
    QByteArray Dropped() const override { return "unused"; }

private:
    CSmil m_smil;
};

class CNcxSaver : public CSaverUnderTest
{
public:
    // The sample has a single navPoint, and its heading is expected at index 1 of the map. The
    // size check guards the access to that index in Edit.
    bool Open(const QString& path) override { return m_ncx.Load(&m_map, path) > 0 && m_map.GetSize() > 1; }
    void Edit() override
    {
        m_map.GetNavPointAt(1)->m_label.m_bstrText = QStringLiteral("Edited heading");
        // The label is changed in the map and not in the document, so the document's flag has to
        // be raised by hand.
        m_ncx.SetModified(true);
    }
    int Save() override { return m_ncx.Save(&m_map, m_ncx.GetPath()); }
    QString Held() const override
    {
        QStringList labels;
        for (int i = 0; i < m_map.GetSize(); ++i)
            labels.append(m_map.GetNavPointAt(i)->m_label.m_bstrText);
        return labels.join(QLatin1Char(','));
    }
    CXmlDomDoc& Doc() override { return m_ncx; }
    QByteArray Written() const override { return "Edited heading"; }
    QByteArray Dropped() const override { return "Old heading"; }
    // The nav map is what the NCX holds: a save writes it into the tree, and a second failed save finds
    // nothing more to write there.
    bool KeepsTheTree() const override { return false; }

private:
    CDTBook3NCX m_ncx;
    CNavMap m_map;
};

class CPackageSaver : public CSaverUnderTest
{
public:
    bool Open(const QString& path) override { return m_package.Load(path) > 0; }
    void Edit() override { m_package.SetTitle(QStringLiteral("New title")); }
    int Save() override { return m_package.Save(); }
    // GetTitle is not a const method, while Held is, hence the cast.
    QString Held() const override { return const_cast<CDTBook3Package&>(m_package).GetTitle(); }
    CXmlDomDoc& Doc() override { return m_package; }
    QByteArray Written() const override { return "New title"; }
    QByteArray Dropped() const override { return "Old title"; }

private:
    CDTBook3Package m_package;
};

struct SSaverCase
{
    const char* name;
    const char* fileName;
    QByteArray text;
    // A plain function pointer, which a lambda without captures converts to. Each call gives a
    // fresh saver, so no state passes from one fault case to the next.
    std::unique_ptr<CSaverUnderTest> (*make)();
};

// To add a format, write a saver class and add a row here. The sample text must contain what
// Dropped returns and must not contain what Written returns, or the checks after the good save
// prove nothing.
const SSaverCase kSavers[] = {
    {"Smil", "a.smil",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil v1.1.0//EN\" \"dtbsmil110.dtd\">\n"
     "<smil><head><meta name=\"dtb:totalElapsedTime\" content=\"00:00:00\"/><customAttributes>"
     "<customTest id=\"used\" defaultState=\"true\" override=\"visible\"/>"
     "<customTest id=\"unused\" defaultState=\"true\" override=\"visible\"/></customAttributes></head>"
     "<body><seq id=\"s\"><par id=\"p1\"><text src=\"t.xml#a\"/>"
     "<audio src=\"a.mp3\" clipBegin=\"0s\" clipEnd=\"1s\"/></par></seq></body></smil>\n",
     [] { return std::unique_ptr<CSaverUnderTest>(std::make_unique<CSmilSaver>()); }},
    {"Ncx", "a.ncx",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head>"
     "<meta name=\"dtb:uid\" content=\"u\"/></head><docTitle><text>Book</text></docTitle><navMap>"
     "<navPoint id=\"n1\" class=\"h1\" playOrder=\"1\"><navLabel><text>Old heading</text></navLabel>"
     "<content src=\"a.smil#p1\"/></navPoint></navMap></ncx>\n",
     [] { return std::unique_ptr<CSaverUnderTest>(std::make_unique<CNcxSaver>()); }},
    {"Package", "a.opf",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" "
     "unique-identifier=\"uid\"><metadata>"
     "<dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:Title>Old title</dc:Title>"
     "<dc:Identifier id=\"uid\">u</dc:Identifier></dc-metadata><x-metadata/></metadata>"
     "<manifest><item id=\"s1\" href=\"a.smil\" media-type=\"application/smil\"/></manifest>"
     "<spine><itemref idref=\"s1\"/></spine></package>\n",
     [] { return std::unique_ptr<CSaverUnderTest>(std::make_unique<CPackageSaver>()); }},
};
} // namespace

// A failed save of each book format keeps the old file, the tree and what the saver holds, and the modified
// flag; once the fault is gone the same saver writes the edit.
TEST(SaveFaults, BookFormatsKeepOldFileMemoryAndModifiedFlag)
{
    // Three savers times four faults give twelve runs, each with its own folder, file and saver.
    for (const SSaverCase& saver : kSavers)
    {
        for (const SFaultCase& c : kFaults)
        {
            SCOPED_TRACE(std::string(saver.name) + ": " + c.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QString::fromLatin1(saver.fileName));
            ASSERT_TRUE(WriteFileBytes(path, saver.text));
            std::unique_ptr<CSaverUnderTest> doc = saver.make();
            CRecordingPrompt prompt;
            ASSERT_TRUE(doc->Open(path));
            doc->Edit();
            ASSERT_TRUE(doc->Doc().IsModified());
            // Taken after the edit. For the NCX the new heading is still in the map alone at this
            // point, so this text is not what its tree holds once a save has been tried.
            const QString tree = doc->Doc().GetXml();
            const QString held = doc->Held();
            const QStringList entries = FolderEntries(dir.path());
            {
                CFileWriteFaults faults(c.faults);
                EXPECT_EQ(doc->Save(), 0);
            }
            EXPECT_EQ(ReadFileBytes(path), saver.text);
            EXPECT_EQ(FolderEntries(dir.path()), entries) << "no temporary or partial file stays";
            EXPECT_FALSE(prompt.Texts().isEmpty()) << "the failure is reported";
            if (doc->KeepsTheTree())
                EXPECT_EQ(doc->Doc().GetXml(), tree);
            else
            {
                // The first failed save has already moved the map into the tree, so the tree is
                // compared from here on. A second failed save must leave it unchanged, which shows
                // that repeated attempts do not pile up changes.
                const QString written = doc->Doc().GetXml();
                CFileWriteFaults faults(c.faults);
                EXPECT_EQ(doc->Save(), 0);
                EXPECT_EQ(doc->Doc().GetXml(), written);
            }
            // Checked for both kinds of saver, after one failed save or two: the lists, labels or
            // title in memory must match those from before the first attempt.
            EXPECT_EQ(doc->Held(), held);
            EXPECT_TRUE(doc->Doc().IsModified());
            EXPECT_EQ(doc->Doc().GetPath(), path);

            EXPECT_EQ(doc->Save(), 1);
            EXPECT_FALSE(doc->Doc().IsModified());
            // The new text must be present and the old text gone. Together with the unchanged
            // listing, this shows that the file was replaced under its own name.
            const QByteArray saved = ReadFileBytes(path);
            EXPECT_TRUE(saved.contains(doc->Written())) << saved.constData();
            EXPECT_FALSE(saved.contains(doc->Dropped())) << saved.constData();
            EXPECT_EQ(FolderEntries(dir.path()), entries);
        }
    }
}
