// Book properties (the manifest, the custom tests and the nav lists that follow from them), the
// publication metadata of the package, and the deletion of a text element with its SMIL text reference.

#include "document/book/lektodoc.h"

#include "document/book/dochost.h"
#include "model/common/helpers.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace
{
// The same tests with the same ids, titles and default states in the same order.
bool SameTests(const CCustomTestList& a, const CCustomTestList& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (int i = 0; i < a.GetSize(); ++i)
        if (a[i].GetId() != b[i].GetId() || a[i].GetTitle() != b[i].GetTitle() ||
            a[i].GetDefaultState() != b[i].GetDefaultState())
            return false;
    return true;
}
} // namespace

void CLektoDoc::OnProperties()
{
    if (!m_pPackage || !m_pNcx || !m_pSmil)
        return;
    SPropertiesData data;
    m_pPackage->GetManifest(data.manifest);
    m_pNcx->ReadCustomTests(data.tests);
    // An NCX declares no titles: the sheet shows the ones the SMIL file declares.
    CCustomTestList smilTests;
    m_pSmil->ReadCustomTests(smilTests);
    for (CCustomTest& test : data.tests)
    {
        if (test.GetTitle().isEmpty())
            if (const int at = smilTests.FindById(test.GetId()); at >= 0)
                test.SetTitle(smilTests[at].GetTitle());
        if (m_navLists.FindListByClass(test.GetId()) >= 0)
            test.m_bCreateNavList = 1;
    }
    const CCustomTestList shown = data.tests;
    data.pTags = &m_tags;
    data.strPackageFolder = QFileInfo(m_pPackage->GetPath()).absolutePath();
    CXmlNodeList others;
    m_pPackage->SelectNodes(QStringLiteral("//*[@id and local-name() != 'item']"), others);
    for (const CXmlNode& node : others)
        data.otherIds.append(m_pPackage->GetAttribute(node, QStringLiteral("id")));
    if (!TheDocDialogs().RunProperties(data))
        return;

    // A list follows its test only where the producer changed the test's flag or added the test: a list
    // as it was read (another producer's, whose targets point at places no nav point names) stays as it is.
    const auto flagShown = [&](const QString& id) -> int
    {
        const int at = shown.FindById(id);
        return at < 0 ? -1 : shown[at].m_bCreateNavList;
    };
    bool bListsChanged = false;
    for (const CCustomTest& test : data.tests)
    {
        if (flagShown(test.GetId()) == test.m_bCreateNavList)
            continue;
        const int at = m_navLists.FindListByClass(test.GetId());
        if (!test.m_bCreateNavList && at >= 0)
        {
            const int before = m_navLists.GetSize();
            RemoveNavList(at);
            bListsChanged = bListsChanged || m_navLists.GetSize() != before;
        }
        else if (test.m_bCreateNavList && at < 0)
        {
            CNavList list;
            list.m_bstrId = m_navLists.MakeUniqueListId();
            list.m_bstrClass = test.GetId();
            list.m_label.m_bstrText = test.GetTitle();
            UpdateNavList(list, m_navMap);
            m_navLists.Add(list);
            bListsChanged = true;
        }
        else if (test.m_bCreateNavList)
        {
            UpdateNavList(m_navLists.ElementAt(at), m_navMap);
            bListsChanged = true;
        }
    }
    if (!SameTests(shown, data.tests))
    {
        m_pNcx->WriteCustomTests(data.tests);
        // Every SMIL file declares the tests its elements use: the current one takes the list now, the
        // spine's other files when the book is saved, like a new identifier.
        SPendingTests pending{data.tests, {}};
        for (const CCustomTest& test : shown)
            if (data.tests.FindById(test.GetId()) < 0)
                pending.removed.insert(test.GetId());
        if (m_pendingTests)
            for (const QString& id : m_pendingTests->removed)
                if (data.tests.FindById(id) < 0)
                    pending.removed.insert(id);
        m_pendingTests = pending;
        CCustomTestList tests = CustomTestsFor(*m_pSmil, false);
        m_pSmil->WriteCustomTests(tests);
    }
    if (bListsChanged)
    {
        m_pNcx->WriteNavLists(m_navLists);
        m_pNcx->SetModified(true);
        UpdateAllViews(nullptr, kHintNavLists);
    }
    m_pPackage->SetManifest(data.manifest);
}

CCustomTestList CLektoDoc::CustomTestsFor(CSmil& smil, bool bUsedOnly) const
{
    CCustomTestList declared;
    smil.ReadCustomTests(declared);
    CCustomTestList tests;
    for (CCustomTest test : m_pendingTests->tests)
    {
        const int at = declared.FindById(test.GetId());
        // A file keeps the title it declares where the sheet has none (an NCX holds no titles).
        if (at >= 0 && test.GetTitle().isEmpty())
            test.SetTitle(declared[at].GetTitle());
        // A test none of the file's elements uses is not added to it.
        if (!bUsedOnly || at >= 0 || smil.FindElementByAttribute("class", test.GetId()) ||
            smil.FindElementByAttribute("customTest", test.GetId()))
            tests.Add(test);
    }
    // The tests a file declares that the sheet never showed stay, as its elements use them.
    for (const CCustomTest& test : declared)
        if (tests.FindById(test.GetId()) < 0 && !m_pendingTests->removed.contains(test.GetId()))
            tests.Add(test);
    return tests;
}

int CLektoDoc::WritePendingCustomTests()
{
    if (!m_pendingTests || !m_bWritable || m_bLocked)
        return 0;
    if (m_pSmil && m_pSmil->HasDocument() && IsInsideBookFolder(m_pSmil->GetPath()))
    {
        CCustomTestList tests = CustomTestsFor(*m_pSmil, false);
        m_pSmil->WriteCustomTests(tests);
    }
    const int written = EditOtherSmilFiles(
        [this](CSmil& other)
        {
            CCustomTestList tests = CustomTestsFor(other, true);
            other.WriteCustomTests(tests);
            return other.IsModified();
        });
    m_pendingTests.reset();
    return written;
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
    // The NCX names the book's first creator as its author: a changed first creator is its new docAuthor.
    QStringList creatorsBefore;
    QStringList rolesBefore;
    package.GetCreators(creatorsBefore, rolesBefore);
    const QString firstCreator = sheet.creatorNames.isEmpty() ? QString() : sheet.creatorNames.first().trimmed();
    if (m_pNcx && !firstCreator.isEmpty() &&
        (creatorsBefore.isEmpty() || creatorsBefore.first().trimmed() != firstCreator))
        m_pNcx->SetAuthor(firstCreator, nullptr);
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
        // The text and its place in the SMIL file go for good: a locked book refuses, and the producer
        // is asked first.
        if (m_bLocked)
        {
            MessageBoxById(kIdsBookLocked);
            return;
        }
        if (ThePrompt().Ask(FormatMessageById(kIdsConfirmDeleteText, id), EPromptButtons::YesNo,
                            EPromptIcon::Question) != EPromptAnswer::Yes)
            return;
        m_pSmil->RemoveTextBySrc(QStringLiteral("%1#%2").arg(GetFileNamePart(m_pText->GetPath()), id));
        m_pText->DeleteNodeById(id);
    }
    UpdateAllViews(nullptr, kHintTextContent | kHintTextElement);
}
