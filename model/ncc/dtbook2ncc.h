#pragma once

#include "model/ncx/navctrl.h"
#include "model/xml/xmlnode.h"

#include <QString>

#include <memory>

struct AUDIOINFO;
class CNavPoint;
class CPagePoint;

// The navigation control file of a DAISY 2.02 book, "ncc.html": read from a local path or an http(s)
// address, decoded as HTML bytes are, cleaned into XHTML and loaded as a text document. With maps, Load
// builds the nav tree (the title element as the root, h1 to h6 below it by level) and inserts the page
// spans after the page map's current page. The reader lives for one use; it never writes the file.
class CDTBook2NCC : public CNavCtrl
{
public:
    CDTBook2NCC();
    ~CDTBook2NCC() override = default;

    using CXmlDomDoc::Load;
    // Nonzero when the file was read and parsed and, with both maps given, the tree was built; 0 otherwise.
    // The maps belong to the caller. A failed load may leave the nav map emptied or partly built.
    int Load(const QString& path, CNavMap* navMap, CPageMap* pageMap);

    // The "content" of the first identifier meta (dc:identifier in its usual spellings, else
    // ncc:identifier); empty when none.
    QString GetIdentifier();
    // The dc:title meta, else the text of the first h1; empty when neither exists.
    QString GetTitle();
    // The first clip of the SMIL par the first h1 links to; the clip is left as it was when any step fails.
    void GetTitleAudio(AUDIOINFO& clip);
    // The leading number of "ncc:setInfo" (the volume in a set: 2 of "2 of 3"); 0 without it.
    int GetSetInfo();
    // The "ncc:totalTime" meta; empty when none.
    QString GetTotalTime();

    // Writes a meta of the file: sets the content of the element of that name, removes it (empty value) from
    // "dc-metadata", or appends a new one to "x-metadata".
    void SetMeta(const QString& name, const QString& value) override;

    // True for a span that stands for a print page: its class begins with "page-" (page-normal, page-front,
    // page-special), letter case aside. Sidebar, noteref and prodnote spans are not pages.
    static bool IsPageClass(const QString& spanClass);

private:
    int BuildTree();
    std::unique_ptr<CNavPoint> ReadHeading(const CXmlNode& heading, int level, const QString& setInfo);
    std::unique_ptr<CPagePoint> ReadPage(const CXmlNode& span);
    // The text of every text node at or below the node, with runs of white space made one blank and none at
    // the ends.
    QString TextOf(const CXmlNode& node) const;
    CXmlNode FirstHeading1();
    // The leading decimal number of a text; 0 for an empty text.
    static int LeadingNumber(const QString& text);
};
