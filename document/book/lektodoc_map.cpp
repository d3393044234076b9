// Keeping the nav tree and the seq and par elements of the SMIL files in step: every seq and par gets a
// nav point (the missing ones are created), the SMIL elements get the working attributes "navRef" and
// "pageRef", points move to a seq's first par, a par can be wrapped into a seq of its own, and the NCX
// points take their heading audio from their pars.

#include "document/book/lektodoc.h"

#include "document/book/dochost.h"
#include "document/book/navrefindex.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/smil/smil.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QUtf8StringView>
#include <QDir>
#include <QHash>
#include <QSet>

#include <iterator>
#include <memory>

namespace
{
const QString kSeq = QStringLiteral("seq");
const QString kPar = QStringLiteral("par");
const QString kNavRef = QStringLiteral("navRef");
const QString kPageRef = QStringLiteral("pageRef");
const QString kId = QStringLiteral("id");

bool IsAscii(QByteArrayView text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The element's name; empty for anything that is not an element.
QString ElementName(const CSmil& smil, const CXmlNode& node)
{
    return smil.GetNodeType(node) == EXmlNodeType::Element ? smil.GetLocalName(node) : QString();
}
} // namespace

// One pass of the SMIL mapping, of any nesting; the outermost drops the index of its pages as it ends.
class CLektoDoc::CMappingPass
{
public:
    explicit CMappingPass(CLektoDoc& doc) : m_doc(doc) { ++m_doc.m_nMappingPasses; }
    ~CMappingPass()
    {
        if (--m_doc.m_nMappingPasses == 0)
            m_doc.m_pMappingPageIndex.reset();
    }
    CMappingPass(const CMappingPass&) = delete;
    CMappingPass& operator=(const CMappingPass&) = delete;

private:
    CLektoDoc& m_doc;
};

SNavRefIndex& CLektoDoc::NavRefIndex() const
{
    if (!m_pNavRefIndex || !m_pNavRefIndex->IsCurrentFor(m_navMap))
        m_pNavRefIndex = std::make_unique<SNavRefIndex>(m_navMap);
    return *m_pNavRefIndex;
}

CNavPoint* CLektoDoc::FindNavPointBySmilRef(const QString& reference) const
{
    return NavRefIndex().Find(reference);
}

CNavPoint* CLektoDoc::FindNavPointById(const QString& id) const
{
    if (CNavPoint* point = NavRefIndex().FindById(id))
        return point;
    return m_navMap.GetNavPointById(id);
}

int CLektoDoc::MapNavToSmil(CNavPoint* parent, const CXmlNode& node, CSmil* smil)
{
    if (m_navMap.GetSize() == 0 || !parent || node.IsNull() || !smil)
        return 0;
    const CMappingPass pass(*this);
    return MapSmilNode(parent, node, *smil, GetFileNamePart(smil->GetPath()));
}

int CLektoDoc::MapSmilNode(CNavPoint* parent, const CXmlNode& node, CSmil& smil, const QString& fileName)
{
    // Only seq and par elements are mapped; the name is compared in place, and nothing is formatted for
    // the trace while tracing is off.
    const bool bSeq = smil.IsElementNamed(node, "seq");
    const bool bPar = !bSeq && smil.IsElementNamed(node, "par");
    if (g_bTrace)
    {
        const QString name = ElementName(smil, node);
        const QString id = smil.GetAttribute(node, kId);
        TraceLog(QStringLiteral("MapNavToSmil( ") + parent->m_bstrId + QStringLiteral("), _T(") + id +
                 QStringLiteral("), _T(") + fileName + QStringLiteral(")\n"));
        if (!name.isEmpty())
            TraceLog(QStringLiteral("Mapping node <%1 id=\"%2\"> Parent=\"%3\".\n")
                         .arg(name, id, parent->m_bstrId));
    }
    if (!bSeq && !bPar)
        return 0;
    // The id read in place and the reference made as one text: a book made from a text maps a par per
    // sentence.
    QByteArray buffer;
    const QByteArrayView id = smil.GetAttributeUtf8(node, "id", buffer);
    QString reference;
    reference.reserve(fileName.size() + 1 + id.size());
    reference.append(fileName).append(QLatin1Char('#'));
    if (IsAscii(id))
        reference.append(QLatin1StringView(id.data(), id.size()));
    else
        reference.append(QString::fromUtf8(id));
    // What SetContentSrc(fileName, id) gives a new point.
    const QString content = fileName.isEmpty() || id.isEmpty() ? QString() : reference;
    CPagePoint* page = m_pageMap.GetCurrentPage();

    if (bSeq)
    {
        CNavPoint* found = FindNavPointBySmilRef(reference);
        const CXmlNode firstPar = smil.FirstChildElement(node, "par");
        if (!found && firstPar)
            found = FindNavPointBySmilRef(fileName + QLatin1Char('#') + smil.GetAttribute(firstPar, kId));
        CNavPoint* target = found;
        if (!target)
        {
            if (parent == m_navMap.GetRootNavPoint())
                target = parent;
            else
            {
                // A seq without an id is reached at its first par, whose navRef names the seq's point: a
                // point without a place to go to would stop every walk through it.
                QString seqContent = content;
                if (seqContent.isEmpty() && firstPar && !fileName.isEmpty())
                    if (const QString parId = smil.GetAttribute(firstPar, kId); !parId.isEmpty())
                        seqContent = fileName + QLatin1Char('#') + parId;
                auto seqPoint = MakeMappedPoint(parent, node, smil, kSeq, seqContent);
                if (page)
                    seqPoint->m_bstrPageRef = page->m_bstrId;
                CNavPoint* current = m_navMap.GetCurrentNavPoint();
                target =
                    LinkMappedPoint(std::move(seqPoint), parent, current ? current->m_pNextSibling : nullptr);
                if (!target)
                    return 0;
            }
        }
        else
        {
            m_navMap.SetCurrentNavPoint(found);
            if (g_bTrace)
                TraceLog(QStringLiteral("Node \"") + found->m_bstrId +
                         QStringLiteral("\" found in the NCX.\n"));
        }

        CXmlNode child;
        if (target != m_navMap.GetRootNavPoint() && firstPar)
        {
            smil.SetAttribute(firstPar, kNavRef, target->m_bstrId);
            if (page)
                smil.SetAttribute(firstPar, kPageRef, page->m_bstrId);
            child = smil.GetNextSibling(firstPar);
        }
        else
            child = smil.GetFirstChild(node);
        int created = 0;
        // A heading whose par lies inside the seq begins a section of its own there: the pars after it are
        // its own, not the seq's (an ncc.html or an NCX may name several headings in one SMIL file).
        CNavPoint* section = target;
        for (; child; child = smil.GetNextSibling(child))
        {
            created += MapSmilNode(section, child, smil, fileName);
            CNavPoint* now = m_navMap.GetCurrentNavPoint();
            if (now && now->m_bInNcx && now != m_navMap.GetRootNavPoint() &&
                smil.IsElementNamed(child, "par"))
                section = now;
        }
        m_navMap.SetCurrentNavPoint(section);
        return created;
    }

    // A par.
    if (CNavPoint* found = FindNavPointBySmilRef(reference))
    {
        smil.SetAttribute(node, kNavRef, found->m_bstrId);
        m_navMap.SetCurrentNavPoint(found);
        return 0;
    }
    auto parPoint = MakeMappedPoint(parent, node, smil, kPar, content);
    if (parPoint->m_bstrElementType == QLatin1String("pagenum"))
    {
        // SetCurrentPageByContentSrc, through the pass's index.
        if (!m_pMappingPageIndex)
            m_pMappingPageIndex = std::make_unique<CPageContentIndex>(m_pageMap);
        m_pageMap.m_nCurrent = m_pMappingPageIndex->Find(parPoint->m_bstrContent);
        page = m_pageMap.GetCurrentPage();
        if (page)
            parPoint->m_label.m_bstrText = QStringLiteral("page ") + page->m_label.m_bstrText;
    }
    if (page && parPoint->m_bstrPageRef.isEmpty())
        parPoint->m_bstrPageRef = page->m_bstrId;
    if (page)
        smil.SetAttribute(node, kPageRef, page->m_bstrId);

    if (!m_navMap.GetCurrentNavPoint())
        m_navMap.SetCurrentNavPoint(m_navMap.GetRootNavPoint());
    CNavPoint* current = m_navMap.GetCurrentNavPoint();
    CNavPoint* added = nullptr;
    if (current->m_nLevel == parent->m_nLevel)
        added = LinkMappedPoint(std::move(parPoint), parent, parent->m_pFirstChild);
    else if (current->m_pParent == parent)
    {
        // Right after the current point, its sibling: linked in place, where a search for the
        // parent's last child would walk every sibling of a long run of pars.
        SNavRefIndex& index = NavRefIndex();
        const quint64 revision = m_navMap.GetRevision();
        if (m_navMap.AddNavPoint(parPoint.get(), nullptr, nullptr, true))
        {
            added = parPoint.release();
            index.AddLinked(added, m_navMap, revision);
        }
    }
    else
        added = LinkMappedPoint(std::move(parPoint), parent, current->m_pNextSibling);
    if (!added)
        return 0;
    smil.SetAttribute(node, kNavRef, added->m_bstrId);
    m_navMap.SetCurrentNavPoint(added);
    return 1;
}

CNavPoint* CLektoDoc::LinkMappedPoint(std::unique_ptr<CNavPoint> point, CNavPoint* parent,
                                      CNavPoint* nextSibling)
{
    // Where the point goes last under the parent, the index knows the last child: a run of points added
    // under one parent (pars under the root) would otherwise walk the whole run for each point.
    const bool bGoesLast =
        parent && parent->m_pFirstChild && !(nextSibling && nextSibling->m_pParent == parent);
    SNavRefIndex& index = NavRefIndex();
    CNavPoint* lastChild = bGoesLast ? index.LastChildOf(parent) : nullptr;
    const quint64 revision = m_navMap.GetRevision();
    CNavPoint* added = m_navMap.AddNavPoint(point.get(), parent, nextSibling, true, lastChild);
    if (!added)
        return nullptr;
    point.release();
    index.AddLinked(added, m_navMap, revision);
    return added;
}

std::unique_ptr<CNavPoint> CLektoDoc::MakeMappedPoint(CNavPoint* parent, const CXmlNode& node, CSmil& smil,
                                                      const QString& name, const QString& content)
{
    auto point = std::make_unique<CNavPoint>();
    // The class read in place: the text of the last one is taken again while the class stays the same.
    QByteArray buffer;
    const QByteArrayView classUtf8 = smil.GetAttributeUtf8(node, "class", buffer);
    if (classUtf8.isNull())
        m_strMappedClass = QString();
    else if (classUtf8.isEmpty())
        m_strMappedClass = QString(QLatin1String(""));
    else if (m_strMappedClass.isEmpty() ||
             !QAnyStringView::equal(QUtf8StringView(classUtf8.data(), classUtf8.size()), m_strMappedClass))
        m_strMappedClass = QString::fromUtf8(classUtf8);
    const QString cls = m_strMappedClass;
    point->m_bInNcx = false;
    point->m_nLevel = parent->m_nLevel + 1;
    point->m_bstrName = name;
    if (name == kSeq)
        point->m_bstrId = MakeUniqueNavId(QStringLiteral("np"), false);
    else
        point->m_bstrId = MakeUniqueNavId(cls.isEmpty() ? QStringLiteral("seg") : cls, true);
    point->m_bstrClass = cls;
    point->m_bstrElementType = cls;
    const QString test = smil.GetAttribute(node, QStringLiteral("customTest"));
    point->m_bstrSpecial = test.isEmpty() ? parent->m_bstrSpecial : test;
    point->m_label.m_bstrText = (name == kPar && cls.isEmpty()) ? QStringLiteral("Segment") : cls;
    point->m_bstrContent = content;
    return point;
}

QString CLektoDoc::MakeUniqueNavId(const QString& prefix, bool bFourDigits) const
{
    // Ids are checked against every id in use (any case): a count alone repeats ids once points were
    // removed, and the NCX would then hold the same id twice.
    const SNavRefIndex& index = NavRefIndex();
    // prefix "_" number, the number at least four digits wide with bFourDigits.
    for (int number = m_navMap.GetSize() + (bFourDigits ? 0 : 1);; ++number)
    {
        // The digits from the end of the buffer (the number is never negative): one id made per new point.
        char digits[16];
        char* first = std::end(digits);
        for (unsigned rest = static_cast<unsigned>(number);
             rest > 0 || first == std::end(digits) || (bFourDigits && std::end(digits) - first < 4);
             rest /= 10)
            *--first = static_cast<char>('0' + rest % 10);
        const qsizetype length = std::end(digits) - first;
        QString candidate;
        candidate.reserve(prefix.size() + 1 + length);
        candidate.append(prefix).append(QLatin1Char('_')).append(QLatin1StringView(first, length));
        if (!index.HasId(candidate))
            return candidate;
    }
}

int CLektoDoc::UpdateSmilMap(CSmil* smil)
{
    if (!smil)
        return 0;
    if (g_bTrace)
        TraceLog(QStringLiteral("Updating SMIL map \"") + GetFileNamePart(smil->GetPath()) +
                 QStringLiteral("\".\n"));
    if (m_navMap.GetSize() == 0)
        return 0;
    // The trace of every par mapped goes to the log in one write.
    const CLogBatch traceBatch(theLog);
    CDocWaitCursor wait;
    const CMappingPass pass(*this);
    CNavPoint* noted = m_navMap.GetCurrentNavPoint();
    const bool bWasModified = smil->IsModified();
    // The body is a child of the root element; the search of the whole tree only for a file built otherwise.
    CXmlNode body = smil->FirstChildElement(smil->GetDocumentElement(), "body");
    if (body.IsNull())
        smil->SelectSingleNode(QStringLiteral("//body"), body);
    if (body.IsNull())
        return 0;

    const QString fileName = GetFileNamePart(smil->GetPath());
    int created = 0;
    for (CXmlNode child = smil->GetFirstChild(body); child; child = smil->GetNextSibling(child))
    {
        CNavPoint* parent = m_navMap.GetCurrentNavPoint();
        if (parent && parent->m_bstrName == kPar && parent->m_pParent)
            parent = parent->m_pParent;
        if (!parent)
        {
            ThePrompt().Ask(QStringLiteral("No currentpoint.\n"));
            parent = m_navMap.GetRootNavPoint();
        }
        if (parent)
            created += MapSmilNode(parent, child, *smil, fileName);
    }

    if (g_bTrace)
        TraceLog(QString::number(m_navMap.GetSize()) + QStringLiteral(" items are in the nav map.\n"));
    m_navMap.SetCurrentNavPoint(noted);
    if (!m_bComplete)
        UpdateAllViews(nullptr, kHintNavTree);
    smil->SetModified(bWasModified);
    return created;
}

void CLektoDoc::MapNavPointsToSeq(CNavMap& navMap, CSmil* smil)
{
    if (!smil)
        return;
    // The seqs of the points' fragments by id, gathered in one walk (the first of each id): a search per
    // point would walk the file once per point. Only the few ids the points name are kept, read in place
    // from the many seqs of a book made from a text. Fragments are matched as values, never spliced into an
    // expression.
    QSet<QByteArray> wanted;
    QHash<QString, CXmlNode> seqs;
    {
        navMap.SetCurrentNavPoint(navMap.GetRootNavPoint());
        while (CNavPoint* point = navMap.GetNextNavPoint(6))
        {
            navMap.SetCurrentNavPoint(point);
            const QString fragment = point->GetContentFragment();
            if (!fragment.isEmpty())
                wanted.insert(fragment.toUtf8());
        }
        QByteArray buffer;
        for (const CXmlNode& seq : smil->ElementsNamed("seq"))
        {
            const QByteArrayView id = smil->GetAttributeUtf8(seq, "id", buffer);
            if (id.isEmpty() || !wanted.contains(QByteArray::fromRawData(id.data(), id.size())))
                continue;
            const QString key = QString::fromUtf8(id);
            if (!seqs.contains(key))
                seqs.insert(key, seq);
        }
    }
    navMap.SetCurrentNavPoint(navMap.GetRootNavPoint());
    while (CNavPoint* point = navMap.GetNextNavPoint(6))
    {
        navMap.SetCurrentNavPoint(point);
        const QString fragment = point->GetContentFragment();
        if (fragment.isEmpty())
            continue;
        const CXmlNode seq = seqs.value(fragment);
        if (seq.IsNull())
            continue;
        // The seq's first par in document order.
        const CXmlNode end = smil->GetFollowingElement(seq);
        CXmlNode par = smil->GetNextElement(seq);
        while (par && par != end && !smil->IsElementNamed(par, "par"))
            par = smil->GetNextElement(par);
        if (par && par != end)
        {
            point->SetContentSrc(point->GetContentFile(), smil->GetAttribute(par, kId));
            navMap.NoteChanged();
        }
    }
}

void CLektoDoc::WrapParInSeq(CNavPoint* point)
{
    if (!point || !m_pSmil)
        return;
    const CXmlNode par = m_pSmil->GetParNode(point->GetContentFragment());
    if (par.IsNull() || m_pSmil->GetLocalName(par) != kPar)
        return;
    const CXmlNode parent = m_pSmil->GetParentNode(par);
    if (parent.IsNull())
        return;
    const CXmlNode seq = m_pSmil->InsertChildNode(parent, kSeq, nullptr, par);
    if (seq.IsNull())
        return;
    m_pSmil->SetAttribute(seq, kId, point->m_bstrId);
    const CXmlNode copy = m_pSmil->CloneNode(par, true);
    m_pSmil->InsertBefore(seq, copy);
    m_pSmil->RemoveChild(parent, par);
    if (m_pSmil->GetCurrentNode() == par)
        m_pSmil->SetCurrentNode(copy);
    point->SetContentSrc(point->GetContentFile(), point->m_bstrId);
    m_navMap.NoteChanged();
    UpdatePageMap();
}

void CLektoDoc::AssociateHeadingsWithContent(CSmil* smil, CNavMap& navMap)
{
    if (!smil)
        return;
    TraceLog(QStringLiteral("Mapping content to nav headings.\n"));
    CNavPoint* noted = navMap.GetCurrentNavPoint();
    // The document's own SMIL file changes only through the reader's file switch, which keeps aside or saves
    // the edits of the file it leaves by the book's rules (a locked or DAISY 2 book is never written here).
    const bool bOwnSmil = smil == m_pSmil.get();
    for (int i = 0; i < navMap.GetSize(); ++i)
    {
        CNavPoint* point = navMap.GetNavPointAt(i);
        if (g_bTrace)
            TraceLog(QStringLiteral("Nav point ID: _T(") + point->m_bstrId +
                     QStringLiteral("\nContent: _T(") + point->m_bstrContent);
        if (!point->m_bInNcx)
            continue;
        const QString file = point->GetContentFile();
        if (file.isEmpty())
            continue;
        if (GetFileNamePart(file).compare(GetFileNamePart(smil->GetPath()), Qt::CaseInsensitive) != 0)
        {
            // Opening another file replaces the tree: the changes of the one loaded are saved first (Open
            // saves a modified file and refuses when that fails). A file of the book's own folder is
            // opened by its path there.
            const QString path =
                QDir::isRelativePath(file) && !m_bstrBookFolder.isEmpty() ? m_bstrBookFolder + file : file;
            if (bOwnSmil)
            {
                if (!ReadSmil(path))
                    continue;
                smil = m_pSmil.get();
            }
            else if (smil->Open(path) <= 0)
                continue;
        }
        TraceLog(QStringLiteral("Nav type = _T(") + point->m_bstrClass);
        const CXmlNode par = smil->GetParNode(point->GetContentFragment());
        if (par.IsNull())
            continue;
        TraceLog(QStringLiteral("Par node ID = ") + smil->GetAttribute(par, kId) + QStringLiteral("\n"));
        CXmlNode audio;
        smil->SelectSingleNode(QStringLiteral("descendant-or-self::audio"), audio, par);
        if (audio.IsNull())
            continue;
        smil->SetCurrentNode(par);
        ExtractHeadingAudio(smil, point->m_label.m_audio, 0x14001);
    }
    if (m_pNcx)
    {
        m_pNcx->UpdateNavMap(&navMap);
        m_pNcx->SetModified(true);
    }
    navMap.SetCurrentNavPoint(noted);
}

void CLektoDoc::OnAssociateHeadingsWithContent()
{
    AssociateHeadingsWithContent(m_pSmil.get(), m_navMap);
}
