#pragma once

#include <QString>

#include <memory>

class CXmlDomDoc;
class CXmlNode;

// A compiled XSLT stylesheet of the program's own (loaded by CXmlDomDoc::LoadXslt). Transforms run with the
// writing of files, the creation of folders and every network access forbidden; the stylesheet may read
// only files of its own folder.
class CXslStylesheet
{
public:
    ~CXslStylesheet();
    CXslStylesheet(const CXslStylesheet&) = delete;
    CXslStylesheet& operator=(const CXslStylesheet&) = delete;

    // The output of transforming a node of a document (null: the whole document); empty on failure.
    QString Transform(const CXmlDomDoc& doc, const CXmlNode& node) const;
    QString GetAddress() const { return m_address; }

    // The stylesheet at an address: a ":/" resource, or a file inside the installed data folder
    // (TheAppCore().m_strCommonDataFolder). Null for any other address, an unreadable file or a stylesheet
    // that does not compile (reported through the prompt).
    static std::unique_ptr<CXslStylesheet> Load(const QString& address);

    struct SImpl;

private:
    CXslStylesheet();
    std::unique_ptr<SImpl> m_pImpl;
    QString m_address;
};
