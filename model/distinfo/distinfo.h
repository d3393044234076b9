#pragma once

#include "model/distinfo/distinfoitem.h"
#include "model/xml/xmldomdoc.h"

#include <QList>
#include <QString>
#include <QStringList>

struct AUDIOINFO;

// The XML template of a new distInfo file.
constexpr int kDistInfoTemplateId = 8513;

using CDistItemArray = QList<CDistInfoItem>;

// The distInfo file of a medium ("distinfo.dinf"): the books on it with the path of each package and, for a
// book divided over several media, the number of this medium and of all media ("media" = "x:y"), the
// medium of each SMIL file and the messages that ask for another medium. A new object holds the empty
// template; the writers change the tree only, the lists reflect the last Load.
class CDistInfo : public CXmlDomDoc
{
public:
    CDistInfo();
    ~CDistInfo() override;

    // Loads and validates a file (a path or an http address). A relative package reference is resolved
    // against the file's folder; in a file read from an address, every reference is resolved against that
    // address, and a book whose reference leads to no http(s) address is left out. The number of books; 0
    // (both lists empty) when the file does not load or is not valid.
    int Load(const QString& path, int flags = 0) override;

    // Adds the book (or gives an existing one the new package path). 1 when the book exists afterwards with
    // these attributes; 0 for an empty argument or when it could not be made.
    int AddBook(const QString& uid, const QString& pkgRef);
    // x and y of the book's "media"; 0 when the book or the value is missing.
    int GetCurrentMedia(const QString& uid);
    int GetTotalMedia(const QString& uid);
    // Writes "x:y"; a medium beyond the total (a total below the medium) writes nothing. A new total also
    // rewrites every SMIL placement with it and makes the book's "distMap" when it has none.
    void SetCurrentMedia(const QString& uid, int current);
    void SetTotalMedia(const QString& uid, int total);
    // The medium that holds a SMIL file; 0 when it is not listed, -1 for an empty uid or file name.
    int GetMediaRef(const QString& uid, const QString& file);
    // Places a SMIL file on a medium; nothing before the book has a "distMap" (SetTotalMedia makes it).
    void SetMediaRef(const QString& uid, const QString& file, int media);
    // Writes the message that asks for a medium: its text when not empty, its clip when given. A null text
    // writes nothing.
    void SetChangeMessage(const QString& uid, int media, const QString& text, const AUDIOINFO* clip);
    // The clip of the message that asks for a medium; an empty clip when there is none.
    AUDIOINFO GetChangeMessage(const QString& uid, int media);
    // Always empty: the written text is not read back.
    QString GetChangeMessageText(const QString& uid, int media);
    // Plays the clip through the audio control in a buffer this object keeps for its messages; the text is
    // not used. Always 0: the caller does not wait for the end.
    int PlayChangeMessage(const QString& text, const AUDIOINFO& clip);
    // The buffer the messages play in; -1 before the first.
    int GetMessageBuffer() const { return m_nMessageBuffer; }

    // One record per book of the last Load, in file order, and the package path of each.
    CDistItemArray m_items;
    QStringList m_arrPackagePaths;

private:
    CXmlNode FindBook(const QString& uid);
    CXmlNode FindChangeMessage(const CXmlNode& book, int media, int total, QString* expression = nullptr);

    // The buffer PlayChangeMessage plays in; -1 until the first message.
    int m_nMessageBuffer = -1;
};
