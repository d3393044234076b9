#pragma once

#include "model/common/prompt.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class CBookText;
class CXmlDomDoc;
class CXmlNode;

// Tests of the text document: a folder of their own and a recording prompt.
class CTextTest : public ::testing::Test
{
protected:
    void SetUp() override;
    // Writes a file (its folders made) in the test's folder; its path.
    QString Write(const QString& name, const QString& text);
    // Opens a text written to a file; fails the test when it does not open.
    void OpenText(CBookText& text, const QString& xml, const QString& name = QStringLiteral("text.xml"));

    CRecordingPrompt m_prompt;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder; // ends in '/'
};

// A dtbook 2005-2 text in its namespace around a book body, laid out with line breaks and indentation as
// books are (the white space between elements is text in dtbook). A head holding a dc:Title meta unless one
// is given.
QString DtbookText(const QString& book, const QString& head = QString());
// The same in dtbook 1.1.0 form: no namespace, version "1.1.0" unless another (or an empty one) is given.
QString Dtbook110Text(const QString& book, const QString& head,
                      const QString& version = QStringLiteral("1.1.0"));
// The element of an id anywhere in a document (the node itself, not a level's first child); null when none.
CXmlNode ElementById(CXmlDomDoc& doc, const QString& id);
// The "id" of a node; empty when it has none.
QString IdOf(CXmlDomDoc& doc, const CXmlNode& node);
