// Book properties (the manifest, the custom tests and the nav lists that follow from them), the
// publication metadata of the package, and the deletion of a text element with its SMIL text reference.

#include "document/book/lektodoc.h"

#include "document/book/dochost.h"
#include "model/common/helpers.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

void CLektoDoc::OnProperties()
{
    if (!m_pPackage || !m_pNcx || !m_pSmil)
        return;
    SPropertiesData data;
    m_pPackage->GetManifest(data.manifest);
    m_pNcx->ReadCustomTests(data.tests);
    for (CCustomTest& test : data.tests)
        if (m_navLists.FindListByClass(test.GetId()) >= 0)
            test.m_bCreateNavList = 1;
    data.pTags = &m_tags;
    data.strPackageFolder = QFileInfo(m_pPackage->GetPath()).absolutePath();
    CXmlNodeList others;
    m_pPackage->SelectNodes(QStringLiteral("//*[@id and local-name() != 'item']"), others);
    for (const CXmlNode& node : others)
        data.otherIds.append(m_pPackage->GetAttribute(node, QStringLiteral("id")));
    if (!TheDocDialogs().RunProperties(data))
        return;

    for (const CCustomTest& test : data.tests)
    {
        const int at = m_navLists.FindListByClass(test.GetId());
        if (!test.m_bCreateNavList && at >= 0)
            RemoveNavList(at);
        else if (test.m_bCreateNavList && at < 0)
        {
            CNavList list;
            list.m_bstrId = m_navLists.MakeUniqueListId();
            list.m_bstrClass = test.GetId();
            list.m_label.m_bstrText = test.GetTitle();
            UpdateNavList(list, m_navMap);
            m_navLists.Add(list);
        }
        else if (test.m_bCreateNavList)
            UpdateNavList(m_navLists.ElementAt(at), m_navMap);
    }
    m_pSmil->WriteCustomTests(data.tests);
    m_pNcx->WriteCustomTests(data.tests);
    m_pNcx->WriteNavLists(m_navLists);
    m_pPackage->SetManifest(data.manifest);
}

void CLektoDoc::OnMetaData()
{
    if (!m_pPackage)
        return;
    // A locked book keeps its metadata: edits made here could never be saved.
    if (m_bLocked)
    {
        MessageBoxById(kIdsBookLocked);
        return;
    }
    CDTBook3Package& package = *m_pPackage;
    SMetaDataSheet sheet;
    sheet.strTitle = package.GetTitle();
    sheet.strUid = m_bstrUid;
    sheet.strPublisher = package.GetPublisher();
    sheet.strDescription = package.GetDescription();
    sheet.strDate = package.GetDate();
    sheet.strLanguage = package.GetLanguage();
    sheet.strRights = package.GetRights();
    sheet.strMultimediaType = package.GetMultimediaType();
    sheet.strProducer = package.GetProducer();
    sheet.strProducedDate = package.GetProducedDate();
    // The sheet shows the time as it is now; the package takes it only after OK, like every other value.
    const qint64 spineMs = SpineDuration(m_spine);
    const int totalMs = spineMs < 0 ? package.GetTotalTimeMs()
                                    : static_cast<int>(std::min<qint64>(spineMs, std::numeric_limits<int>::max()));
    sheet.strTotalTime = MsToClockText(totalMs);
    package.GetRevision(sheet.strRevision, sheet.strRevisionDate, sheet.strRevisionDescription);
    sheet.strSourceTitle = package.GetSourceTitle();
    sheet.strSource = package.GetSource();
    sheet.strSourceRights = package.GetSourceRights();
    sheet.strSourcePublisher = package.GetSourcePublisher();
    sheet.strSourceDate = package.GetSourceDate();
    sheet.strSourceEdition = package.GetSourceEdition();
    package.GetCreators(sheet.creatorNames, sheet.creatorRoles);
    package.GetSubjects(sheet.subjects);
    package.GetContributors(sheet.contributors);
    package.GetNarrators(sheet.narrators);
    sheet.bNlsPage = package.IsNlsBook();
    if (sheet.bNlsPage)
        sheet.strRecordingAgency = package.GetRecordingAgency();
    if (!TheDocDialogs().RunMetaData(sheet))
        return;

    // Only an edited title is written: the NCX, the text and the package keep the titles they were read
    // with, which may differ from one another.
    if (sheet.strTitle != package.GetTitle())
    {
        package.SetTitle(sheet.strTitle);
        if (m_pText && !m_pText->IsHtmlView())
            m_pText->SetTitle(package.GetTitle());
        SetBookTitle(package.GetTitle(), nullptr);
    }
    // A new identifier goes into every SMIL file of the book; an unchanged one must not rewrite them (nor
    // touch a locked or read-only book), and an empty one would leave every file without one.
    if (sheet.strUid != m_bstrUid && !sheet.strUid.trimmed().isEmpty())
    {
        ChangeUid(sheet.strUid);
        m_bstrUid = sheet.strUid;
    }
    if (sheet.bNlsPage)
        package.SetRecordingAgency(sheet.strRecordingAgency);
    package.SetDate(sheet.strDate);
    package.SetPublisher(sheet.strPublisher);
    package.SetDescription(sheet.strDescription);
    package.SetLanguage(sheet.strLanguage);
    package.SetRights(sheet.strRights);
    package.SetProducer(sheet.strProducer);
    package.SetMultimediaType(sheet.strMultimediaType);
    package.SetTotalTime(sheet.strTotalTime);
    package.SetRevision(sheet.strRevision, sheet.strRevisionDate, sheet.strRevisionDescription);
    package.SetProducedDate(sheet.strProducedDate);
    package.SetSource(sheet.strSource);
    package.SetSourceTitle(sheet.strSourceTitle);
    package.SetSourcePublisher(sheet.strSourcePublisher);
    package.SetSourceRights(sheet.strSourceRights);
    package.SetSourceDate(sheet.strSourceDate);
    package.SetSourceEdition(sheet.strSourceEdition);
    package.SetCreators(sheet.creatorNames, sheet.creatorRoles);
    package.SetContributors(sheet.contributors);
    package.SetSubjects(sheet.subjects);
    package.SetNarrators(sheet.narrators);
}

void CLektoDoc::DeleteTextElement()
{
    if (!m_pSmil || !m_pText)
        return;
    const CXmlNode current = m_pText->GetCurrentNode();
    const QString id = current ? m_pText->GetAttribute(current, QStringLiteral("id")) : QString();
    if (!id.isEmpty())
    {
        m_pSmil->RemoveTextBySrc(QStringLiteral("%1#%2").arg(GetFileNamePart(m_pText->GetPath()), id));
        m_pText->DeleteNodeById(id);
    }
    UpdateAllViews(nullptr, kHintTextContent | kHintTextElement);
}
