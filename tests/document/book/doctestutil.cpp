/*
 * Gives each document test the same start: an emptied settings section, a fake engine behind the
 * shared audio control and a new document. The free functions make the small XML pieces that tests
 * put into their books.
 */
#include "tests/document/book/doctestutil.h"

#include "document/audio/audioctl.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QSettings>

void CDocTest::SetUp()
{
    // The settings go first because the document reads its build settings from the profile when it
    // is constructed.
    ClearSettings();
    auto engine = std::make_unique<CFakeAudioEngine>();
    // The raw pointer is taken before the move, which leaves the unique_ptr empty.
    m_pEngine = engine.get();
    theAudioCtl.AttachEngine(std::move(engine));
    theAudioCtl.SetTempFolder(MakeTestFolder(QStringLiteral("doc-engine")));
    ASSERT_EQ(theAudioCtl.InitEngine(), 1);
    m_pDoc = std::make_unique<CLektoDoc>();
}

void CDocTest::TearDown()
{
    // The document goes while the engine is still attached.
    m_pDoc.reset();
    theAudioCtl.DetachEngine();
    ClearSettings();
}

void CDocFolderTest::SetUp()
{
    CDocTest::SetUp();
    m_pDir = MakeTestDir();
    m_strFolder = m_pDir->path() + QLatin1Char('/');
}

void CDocTest::ClearSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("twk"),
                       QStringLiteral("Voxtrel Verozara"));
    settings.remove(QStringLiteral("Settings"));
    settings.sync();
}

QString ParXml(const QString& id, const QString& src, int beginMs, int endMs, const QString& cls)
{
    // Without a class the whole attribute is left out, not written empty.
    const QString classAttribute = cls.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(cls);
    return QStringLiteral("<par id=\"%1\"%5><audio src=\"%2\" clipBegin=\"%3ms\" clipEnd=\"%4ms\"/></par>\n")
        .arg(id, src)
        .arg(beginMs)
        .arg(endMs)
        .arg(classAttribute);
}

bool WriteEmptyNcx(const QString& path)
{
    return WriteTextFile(path, QStringLiteral("<?xml version=\"1.0\"?>\n"
                                              "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
                                              "<ncx version=\"1.1.0\" lang=\"en\"><head/>"
                                              "<docTitle><text>Book</text></docTitle><navMap/></ncx>"));
}
