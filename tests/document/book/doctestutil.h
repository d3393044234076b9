#pragma once

#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/docfakes.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class CFakeAudioEngine;

// A document over the program's audio control with a fake engine attached, and the user-interface fakes
// installed. The profile section "Settings" starts empty.
class CDocTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Empties the profile section "Settings".
    static void ClearSettings();

    SDocFakes m_fakes;
    CFakeAudioEngine* m_pEngine = nullptr;
    std::unique_ptr<CLektoDoc> m_pDoc;
};

// The same with a fresh temporary folder for the book's files (m_strFolder ends in '/').
class CDocFolderTest : public CDocTest
{
protected:
    void SetUp() override;

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
};

// A SMIL par with one audio clip (times in ms), with a class when one is given.
QString ParXml(const QString& id, const QString& src, int beginMs, int endMs, const QString& cls = QString());

// A profile value written or read as raw text, whatever its type.
template <class TSetting> void WriteRawSetting(const TSetting& setting, const QString& value)
{
    TheAppCore().WriteProfileString(QString::fromLatin1(setting.section), QString::fromLatin1(setting.name),
                                    value);
}
template <class TSetting> QString ReadRawSetting(const TSetting& setting)
{
    return TheAppCore().GetProfileString(QString::fromLatin1(setting.section),
                                         QString::fromLatin1(setting.name));
}

// An NCX with a title and an empty nav map, for packages whose manifest lists "book.ncx" (the loader refuses a
// book whose NCX is missing); true when written.
bool WriteEmptyNcx(const QString& path);
