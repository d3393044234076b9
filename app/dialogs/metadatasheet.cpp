/*
 * Carries the package's metadata into the pages of the sheet and back out again. The constructor
 * creates the pages, copies each value into a page member and then adds the pages; Store makes the
 * same assignments in the other direction. Between the two, the pages work on their own copies, so
 * the caller's data changes only when Store is called. A new metadata value needs a line in both
 * places, or it is either not shown or not given back.
 */
#include "app/dialogs/metadatasheet.h"

#include "app/dialogs/metadatapages.h"
#include "document/book/dochost.h"

// The data is read here and not kept, so it need not outlive the constructor. Members are filled
// before AddPage, so a page has its values ready whenever the sheet initialises it.
CMetaDataSheet::CMetaDataSheet(const SMetaDataSheet& data, QWidget* parent)
    : CPropertySheet(tr("Meta Data"), parent)
{
    m_pDtbPub = new CPpgMetaDtbPub;
    m_pDtbPub->m_strTitle = data.strTitle;
    // The document's uid is what the page calls the identifier.
    m_pDtbPub->m_strIdentifier = data.strUid;
    m_pDtbPub->m_strPublisher = data.strPublisher;
    m_pDtbPub->m_strDescription = data.strDescription;
    m_pDtbPub->m_strDate = data.strDate;
    m_pDtbPub->m_strLanguage = data.strLanguage;
    m_pDtbPub->m_strRights = data.strRights;
    m_pDtbPub->m_strMultimediaType = data.strMultimediaType;
    m_pDtbPub->m_strProducer = data.strProducer;
    m_pDtbPub->m_strProducedDate = data.strProducedDate;
    m_pDtbPub->m_strTotalTime = data.strTotalTime;
    m_pDtbPub->m_strRevision = data.strRevision;
    m_pDtbPub->m_strRevisionDate = data.strRevisionDate;
    m_pDtbPub->m_strRevisionDescription = data.strRevisionDescription;

    m_pSrcPub = new CPpgMetaSrcPub;
    m_pSrcPub->m_strSourceTitle = data.strSourceTitle;
    m_pSrcPub->m_strSource = data.strSource;
    m_pSrcPub->m_strSourceRights = data.strSourceRights;
    m_pSrcPub->m_strSourcePublisher = data.strSourcePublisher;
    m_pSrcPub->m_strSourceDate = data.strSourceDate;
    m_pSrcPub->m_strSourceEdition = data.strSourceEdition;

    // Names and roles are two lists matched by index. A shorter role list is acceptable, because
    // the page pads it with empty roles when it fills its rows.
    m_pCreators = new CPpgMetaCreators;
    m_pCreators->m_arrCreators = data.creatorNames;
    m_pCreators->m_arrRoles = data.creatorRoles;
    m_pSubjects = new CPpgMetaSubjects;
    m_pSubjects->m_arrEntries = data.subjects;
    m_pContributors = new CPpgMetaContributors;
    m_pContributors->m_arrEntries = data.contributors;
    m_pNarrators = new CPpgMetaNarrators;
    m_pNarrators->m_arrEntries = data.narrators;

    AddPage(m_pDtbPub, tr("DTB Publication Meta Data"));
    AddPage(m_pSrcPub, tr("Source Publication Meta Data"));
    AddPage(m_pCreators, tr("Creators"));
    AddPage(m_pSubjects, tr("Subjects"));
    AddPage(m_pContributors, tr("Contributors"));
    AddPage(m_pNarrators, tr("Narrators"));
    // Without this page m_pNls stays null, which is what Store tests.
    if (data.bNlsPage)
    {
        m_pNls = new CNlsMetaPpg;
        m_pNls->m_strRecordingAgency = data.strRecordingAgency;
        AddPage(m_pNls, tr("Special NLS Meta Data"));
    }
}

// Reads the pages' members and not their edits, so typed text is included only once the pages'
// StoreControls has run. The list pages give back their lists alone; text still standing in a
// "New" edit is not part of them.
void CMetaDataSheet::Store(SMetaDataSheet& data) const
{
    data.strTitle = m_pDtbPub->m_strTitle;
    data.strUid = m_pDtbPub->m_strIdentifier;
    data.strPublisher = m_pDtbPub->m_strPublisher;
    data.strDescription = m_pDtbPub->m_strDescription;
    data.strDate = m_pDtbPub->m_strDate;
    data.strLanguage = m_pDtbPub->m_strLanguage;
    data.strRights = m_pDtbPub->m_strRights;
    data.strMultimediaType = m_pDtbPub->m_strMultimediaType;
    data.strProducer = m_pDtbPub->m_strProducer;
    data.strProducedDate = m_pDtbPub->m_strProducedDate;
    data.strTotalTime = m_pDtbPub->m_strTotalTime;
    data.strRevision = m_pDtbPub->m_strRevision;
    data.strRevisionDate = m_pDtbPub->m_strRevisionDate;
    data.strRevisionDescription = m_pDtbPub->m_strRevisionDescription;

    data.strSourceTitle = m_pSrcPub->m_strSourceTitle;
    data.strSource = m_pSrcPub->m_strSource;
    data.strSourceRights = m_pSrcPub->m_strSourceRights;
    data.strSourcePublisher = m_pSrcPub->m_strSourcePublisher;
    data.strSourceDate = m_pSrcPub->m_strSourceDate;
    data.strSourceEdition = m_pSrcPub->m_strSourceEdition;

    data.creatorNames = m_pCreators->m_arrCreators;
    data.creatorRoles = m_pCreators->m_arrRoles;
    data.subjects = m_pSubjects->m_arrEntries;
    data.contributors = m_pContributors->m_arrEntries;
    data.narrators = m_pNarrators->m_arrEntries;
    // Without the page the caller's recording agency is left as it was, not emptied.
    if (m_pNls)
        data.strRecordingAgency = m_pNls->m_strRecordingAgency;
}
