#pragma once

#include "model/common/positioncodes.h"
#include "model/xml/xmldomdoc.h"

#include <QString>
#include <QStringList>

#include <memory>

class CManifestList;

// The OPF package file of a Z39.86 book: Dublin Core metadata in "dc-metadata", extension metadata as
// "meta" elements (name, content) in "x-metadata", the manifest and the spine. Every getter and setter works
// on the document itself; the package keeps no copy of a metadata value.
class CDTBook3Package : public CXmlDomDoc
{
public:
    // The XML template of a new package.
    static constexpr int kTemplateId = 8507;
    // The XML template of a new Z39.86-2005 package (OEB 1.2 package, Dublin Core 1.1).
    static constexpr int kTemplate2005Id = 8530;

    // A new package from the template, with the total time "00:00:00.000"; not modified.
    CDTBook3Package();
    ~CDTBook3Package() override;

    // Starts again from the template of a new Z39.86-2005 package, with the total time "00:00:00.000"; not
    // modified. False (the package as it was) when the template cannot be read.
    bool StartAsZ3986Of2005();

    // CXmlDomDoc::Load, then the selection namespaces of the loaded file. A failure is reported (message
    // 2005) only while tracing; otherwise the caller reports it.
    int Load(const QString& path, int flags = 0) override;
    // CXmlDomDoc::LoadXml, then the selection namespaces of the parsed text, as after Load.
    int LoadXml(const QString& text, int flags = 0) override;
    // CXmlDomDoc::Save, then the selection namespaces again. 1 on success, 0 on failure.
    int Save(const QString& path = QString()) override;

    // Binds "nmsp" to the OEB package namespace and "dc" to the Dublin Core namespace the file itself uses
    // for its "dc" prefix (Dublin Core 1.0 when it declares none), so that books of either Dublin Core
    // version are read and written with the same expressions.
    void InitNamespaces();
    // The namespace bound to "dc"; new Dublin Core elements are created in it.
    QString GetDcNamespace() const { return m_strDcNamespace; }

    // ---- Metadata
    // ------------------------------------------------------------------------------------------

    // The text of the first Dublin Core element of a qualified name ("dc:Title"), without white space at its
    // ends; empty when there is none.
    QString GetDcElement(const QString& name);
    // Replaces every element of the name by one new last child of "dc-metadata" holding the value; an empty
    // value only removes them. New Dublin Core elements use the "dc" prefix declared on "dc-metadata"
    // (declared there first when it is not in scope), never a declaration of their own.
    void SetDcElement(const QString& name, const QString& value);
    // The "content" of the first element whose "name" is the name; empty when there is none.
    QString GetMetaContent(const QString& name);
    // Creates the meta (last child of "x-metadata"), changes its content or, for an empty value, removes it.
    // Nothing for an empty name.
    void SetMetaContent(const QString& name, const QString& value);

    QString GetTitle() { return GetDcElement(QStringLiteral("dc:Title")); }
    void SetTitle(const QString& value) { SetDcElement(QStringLiteral("dc:Title"), value); }
    QString GetPublisher() { return GetDcElement(QStringLiteral("dc:Publisher")); }
    void SetPublisher(const QString& value) { SetDcElement(QStringLiteral("dc:Publisher"), value); }
    QString GetDescription() { return GetDcElement(QStringLiteral("dc:Description")); }
    void SetDescription(const QString& value) { SetDcElement(QStringLiteral("dc:Description"), value); }
    QString GetSource() { return GetDcElement(QStringLiteral("dc:Source")); }
    void SetSource(const QString& value) { SetDcElement(QStringLiteral("dc:Source"), value); }
    QString GetRights() { return GetDcElement(QStringLiteral("dc:Rights")); }
    void SetRights(const QString& value) { SetDcElement(QStringLiteral("dc:Rights"), value); }
    QString GetFormat() { return GetDcElement(QStringLiteral("dc:Format")); }
    void SetFormat(const QString& value) { SetDcElement(QStringLiteral("dc:Format"), value); }
    QString GetLanguage() { return GetDcElement(QStringLiteral("dc:Language")); }
    void SetLanguage(const QString& value) { SetDcElement(QStringLiteral("dc:Language"), value); }
    // Gives each item a valid package needs and a new book may lack (format, language, date, publisher) a
    // value, leaving what is set alone: the "Defaults" section's, else a fixed fallback
    // (a publisher that no default names is "unknown", which the producer can change on the metadata pages).
    void FillRequiredMetadata();
    // "dc:Date", or today's local date ("yyyy-MM-dd") when the book has none; nothing is stored.
    QString GetDate();
    // Writes a non-empty date; an empty one keeps a stored date and otherwise writes today's.
    void SetDate(const QString& value);

    // Appends the text and the role ("aut" when empty) of every "dc:Creator" with a text; the arrays are not
    // cleared first. The number of names afterwards.
    int GetCreators(QStringList& names, QStringList& roles);
    // Replaces every "dc:Creator" by one per name, with the role of the same index when there is one (an
    // empty role becomes "aut", also in the caller's array). The number of names.
    int SetCreators(const QStringList& names, QStringList& roles);
    // The first element with the role "aut", else the first "dc:Creator"; empty when none.
    QString GetAuthor();
    // Append every non-empty "dc:Contributor" or "dc:Subject" (the array is not cleared).
    void GetContributors(QStringList& values);
    void GetSubjects(QStringList& values);
    // Replace every "dc:Contributor" or "dc:Subject" by one element per non-empty entry, in order.
    void SetContributors(const QStringList& values);
    void SetSubjects(const QStringList& values);
    // The non-empty contents of the metas "dtb:narrator" (the array is cleared first).
    void GetNarrators(QStringList& values);
    // Replaces every "dtb:narrator" meta by one per non-empty entry, in order.
    void SetNarrators(const QStringList& values);

    QString GetProducer() { return GetMetaContent(QStringLiteral("dtb:producer")); }
    void SetProducer(const QString& value) { SetMetaContent(QStringLiteral("dtb:producer"), value); }
    QString GetProducedDate() { return GetMetaContent(QStringLiteral("dtb:producedDate")); }
    // Writes a non-empty date; an empty one keeps a stored date and otherwise writes today's.
    void SetProducedDate(const QString& value);
    QString GetAudioFormat() { return GetMetaContent(QStringLiteral("dtb:audioFormat")); }
    void SetAudioFormat(const QString& value) { SetMetaContent(QStringLiteral("dtb:audioFormat"), value); }
    QString GetMultimediaType() { return GetMetaContent(QStringLiteral("dtb:multimediaType")); }
    // Writes the type; a Z39.86-2005 package also gets the dtb:multimediaContent that the type implies
    // ("text" for "textNCX", "audio" for "audioNCX", "audio,text" for the others), which that version requires.
    void SetMultimediaType(const QString& value);
    QString GetSourceDate() { return GetMetaContent(QStringLiteral("dtb:sourceDate")); }
    void SetSourceDate(const QString& value) { SetMetaContent(QStringLiteral("dtb:sourceDate"), value); }
    QString GetSourceEdition() { return GetMetaContent(QStringLiteral("dtb:sourceEdition")); }
    void SetSourceEdition(const QString& value)
    {
        SetMetaContent(QStringLiteral("dtb:sourceEdition"), value);
    }
    QString GetSourcePublisher() { return GetMetaContent(QStringLiteral("dtb:sourcePublisher")); }
    void SetSourcePublisher(const QString& value)
    {
        SetMetaContent(QStringLiteral("dtb:sourcePublisher"), value);
    }
    QString GetSourceRights() { return GetMetaContent(QStringLiteral("dtb:sourceRights")); }
    void SetSourceRights(const QString& value) { SetMetaContent(QStringLiteral("dtb:sourceRights"), value); }
    QString GetSourceTitle() { return GetMetaContent(QStringLiteral("dtb:sourceTitle")); }
    void SetSourceTitle(const QString& value) { SetMetaContent(QStringLiteral("dtb:sourceTitle"), value); }
    QString GetRecordingAgency() { return GetMetaContent(QStringLiteral("nls:recordingAgency")); }
    // Written for an NLS book only; for any other book the meta is removed.
    void SetRecordingAgency(const QString& value);

    // The clock text of "dtb:totalTime", and the same in ms (-1 when it is missing or empty).
    QString GetTotalTime() { return GetMetaContent(QStringLiteral("dtb:totalTime")); }
    int GetTotalTimeMs();
    void SetTotalTime(const QString& text);
    void SetTotalTimeMs(int ms);

    // "dtb:revision", "dtb:revisionDate" and "dtb:revisionDescription"; the sum of their lengths (0 when
    // the book has no revision information).
    int GetRevision(QString& revision, QString& date, QString& description);
    void SetRevision(const QString& revision, const QString& date, const QString& description);

    // The package's "unique-identifier" goes to id (also when the rest fails); the text of the element with
    // that id, else of the first "dc:Identifier", goes to text. False when there is no package element or no
    // identifier element (text then unchanged).
    bool GetIdentifier(QString& text, QString& id);
    // Points "unique-identifier" at id (an empty id removes it) and gives the element with that id the text.
    // No identifier element is created.
    void SetIdentifier(const QString& text, const QString& id);
    // True when the identifier, in any letter case, begins with "us-nls".
    bool IsNlsBook();

    // The book's help file ("prod:helpFile") as a path inside the package folder. Empty when there is none,
    // and when the value is an absolute path, an address, or leads out of the folder.
    QString GetHelpFile();
    // The cleaned path of href (a path relative to the folder, '\' counting as '/') when it lies inside the
    // folder; empty when href is empty, absolute, an address, or leads out of the folder.
    static QString ResolveInsideFolder(const QString& folder, const QString& href);

    // ---- Manifest and spine -------------------------------------------------------------------------------
    // Items are looked up by id and href, and itemrefs by position, in tables made in one pass over the
    // package on first use (so walking the spine of a large book is linear), and made again once the tree
    // has changed in any way.

    // The "item" of an id, or null.
    CXmlNode GetManifestItem(const QString& id);
    // The id of the first item whose non-empty href equals href, ignoring letter case and the kind of
    // separator; empty when none.
    QString GetItemIdByHref(const QString& href);
    // The media type of a file, found by its path relative to the package folder; empty when not listed.
    QString GetMediaType(const QString& path);
    // Non-zero when an item's href is the file name of the path (items naming a subfolder do not match).
    int IsInManifest(const QString& path);
    // Replaces paths by the package folder followed by the href of each item with one, in manifest order;
    // the hrefs are as written (callers that delete or copy check them with ResolveInsideFolder).
    int GetManifestFiles(QStringList& paths);
    // Replaces list by one row per item in manifest order. The number of rows.
    int GetManifest(CManifestList& list);
    // Brings the manifest in line with the rows: items whose id is in no row are removed, the others get the
    // row's href and media type, and rows with a new id become new items at the end. Rows are matched by id
    // (letter case counts); a row without an id is skipped.
    void SetManifest(const CManifestList& list);
    // 1 when a new item was made; 0 without a manifest or when an item already has exactly that href.
    int AddManifestItem(const QString& id, const QString& href, const QString& mediaType);

    // Moves the walker over the spine's itemrefs with a position code (kPosCurrent ... kPosLast) and returns
    // the package folder followed by the href of that itemref's item. Empty at either end (the walker never
    // wraps around), for an empty spine, and when the itemref names no item.
    QString GetSpineItem(int code);
    // The walker's position among the itemrefs; -1 before the first move.
    int GetSpineIndex() const { return m_nSpineIndex; }
    // Adds an itemref for href after the itemref of afterIdref (at the end without one), listing the file in
    // the manifest when it is not yet there (id "smil_NNNN"). A file already in the spine is left alone.
    // 0 when the package has no spine or the itemref could not be made, else 1.
    int AddSpineItem(const QString& href, const QString& mediaType, const QString& afterIdref);
    // AddSpineItem for the file name of a SMIL document, as "application/smil".
    int AddSmilToSpine(const CXmlDomDoc& smil, const QString& afterIdref);

private:
    // The text of an element's text nodes, trimmed at both ends.
    QString ElementText(const CXmlNode& node);
    // Today's local date as "yyyy-MM-dd".
    static QString Today();
    // Removes every element of an expression that is a child of parent; true when one was removed.
    bool RemoveChildrenOf(const CXmlNode& parent, const QString& xpath);
    QString PackageFolder() const;
    // The "dc-metadata" element; null when there is none.
    CXmlNode FindDcMetadata() const;
    // The lists of Dublin Core elements (contributors, subjects) in dc-metadata.
    void GetDcList(const QString& name, QStringList& values);
    void SetDcList(const QString& name, const QStringList& values);
    // A new Dublin Core element of a qualified name, last in dc-metadata, in the namespace bound to "dc".
    CXmlNode InsertDcElement(const CXmlNode& dcMetadata, const QString& name,
                             const CBstrArray* attributes = nullptr);

    struct SIndex;
    // The tables of the manifest and spine, made again when they no longer fit the tree.
    SIndex& Index();
    bool IsIndexCurrent() const;
    // The position in the index of the first item of an id (or of an href, compared as GetItemIdByHref
    // does); -1 when none.
    qsizetype FindItem(const QString& key, bool bByHref);

    // Current position of the spine walker among the itemrefs.
    int m_nSpineIndex = -1;
    // The namespace of the "dc" prefix, set by InitNamespaces.
    QString m_strDcNamespace;
    std::unique_ptr<SIndex> m_pIndex;
};
