#pragma once

#include "app/dialogs/propertysheet.h"

struct SMetaDataSheet;
class CNlsMetaPpg;
class CPpgMetaContributors;
class CPpgMetaCreators;
class CPpgMetaDtbPub;
class CPpgMetaNarrators;
class CPpgMetaSrcPub;
class CPpgMetaSubjects;

// The Meta Data sheet over the package's metadata as the document hands it in: the publication, source,
// creators, subjects, contributors and narrators pages, and the recording-agency page last for an NLS book.
// After OK, Store gives the pages' values back; the sheet never writes the book.
class CMetaDataSheet : public CPropertySheet
{
    Q_OBJECT
public:
    explicit CMetaDataSheet(const SMetaDataSheet& data, QWidget* parent = nullptr);

    // Every page's fields into the data (the recording agency only when its page is there).
    void Store(SMetaDataSheet& data) const;

    CPpgMetaDtbPub* m_pDtbPub = nullptr;
    CPpgMetaSrcPub* m_pSrcPub = nullptr;
    CPpgMetaCreators* m_pCreators = nullptr;
    CPpgMetaSubjects* m_pSubjects = nullptr;
    CPpgMetaContributors* m_pContributors = nullptr;
    CPpgMetaNarrators* m_pNarrators = nullptr;
    // Null for a book that is not an NLS book.
    CNlsMetaPpg* m_pNls = nullptr;
};
