#include "document/book/navrefindex.h"

#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/nav/navmap.h"
#include "model/nav/navref.h"

#include <QHashFunctions>

#include <algorithm>

namespace
{
// Ids alike but for letter case, as CaselessHashOf folds them.
bool SameIdIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether KeyOf(content) equals the key, without making it.
bool ContentHasKey(const QString& content, QStringView key)
{
    const qsizetype hash = content.lastIndexOf(QLatin1Char('#'));
    if (hash < 0 || hash + 1 == content.size())
        return false;
    QStringView file = QStringView(content).left(hash);
    file = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1);
    const QStringView fragment = QStringView(content).mid(hash + 1);
    return key.size() == file.size() + 1 + fragment.size() && key.startsWith(file) &&
           key[file.size()] == QLatin1Char('#') && key.endsWith(fragment);
}
} // namespace

template <class Matches>
const SNavRefIndex::SPointSlots::SSlot& SNavRefIndex::SPointSlots::Probe(size_t hash, Matches&& matches) const
{
    static const SSlot kNone;
    if (m_slots.empty())
        return kNone;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask)
    {
        const SSlot& slot = m_slots[at];
        if (!slot.point || (slot.hash == hash && matches(slot.point)))
            return slot;
    }
}

void SNavRefIndex::SPointSlots::Reserve(size_t count)
{
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    if (size <= m_slots.size())
        return;
    std::vector<SSlot> old(size);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const SSlot& slot : old)
        if (slot.point)
        {
            size_t at = slot.hash & mask;
            while (m_slots[at].point)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
}

void SNavRefIndex::SPointSlots::Insert(size_t hash, CNavPoint* point)
{
    Reserve(m_nCount + 1);
    const size_t mask = m_slots.size() - 1;
    size_t at = hash & mask;
    while (m_slots[at].point)
        at = (at + 1) & mask;
    m_slots[at] = {hash, point};
    ++m_nCount;
}

size_t SNavRefIndex::HashOf(QStringView key)
{
    return qHash(key, QHashSeed::globalSeed());
}

size_t SNavRefIndex::CaselessHashOf(QStringView id)
{
    // Ids are nearly always short and ASCII: folded on the stack, without a copy of the text.
    constexpr qsizetype kOnStack = 64;
    if (id.size() <= kOnStack)
    {
        char16_t folded[kOnStack];
        qsizetype i = 0;
        for (; i < id.size(); ++i)
        {
            const char16_t c = id[i].unicode();
            if (c >= 0x80)
                break;
            folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        if (i == id.size())
            return HashOf(QStringView(folded, id.size()));
    }
    return HashOf(id.toString().toCaseFolded());
}

SNavRefIndex::SNavRefIndex(const CNavMap& navMap) : m_nRevision(navMap.GetRevision())
{
    m_byReference.Reserve(static_cast<size_t>(navMap.GetSize()));
    m_byId.Reserve(static_cast<size_t>(navMap.GetSize()));
    // The root stands for the whole book: where a heading names the same place (the title heading of a
    // DAISY 2.02 book is both), the place belongs to the heading, so that the pars after it hang below it
    // and a move to it goes on from it rather than from the start of the map.
    CNavPoint* root = navMap.GetRootNavPoint();
    for (int i = 0; i < navMap.GetSize(); ++i)
        if (CNavPoint* point = navMap.GetNavPointAt(i); point != root)
            Add(point);
    Add(root);
}

void SNavRefIndex::Add(CNavPoint* point)
{
    if (!point)
        return;
    const QString& id = point->m_bstrId;
    const size_t idHash = CaselessHashOf(id);
    if (!m_byId.Probe(idHash, [&id](const CNavPoint* p) { return SameIdIgnoringCase(p->m_bstrId, id); })
             .point)
        m_byId.Insert(idHash, point);
    const QString key = KeyOf(point->m_bstrContent);
    if (key.isEmpty())
        return;
    const size_t keyHash = HashOf(key);
    if (!m_byReference
             .Probe(keyHash, [&key](const CNavPoint* p) { return ContentHasKey(p->m_bstrContent, key); })
             .point)
        m_byReference.Insert(keyHash, point);
}

void SNavRefIndex::AddLinked(CNavPoint* point, const CNavMap& navMap, quint64 revisionBefore)
{
    if (m_nRevision != revisionBefore)
        return;
    Add(point);
    m_nRevision = navMap.GetRevision();
}

CNavPoint* SNavRefIndex::Find(const QString& reference) const
{
    const QString key = KeyOf(reference);
    if (key.isEmpty())
        return nullptr;
    return m_byReference
        .Probe(HashOf(key), [&key](const CNavPoint* p) { return ContentHasKey(p->m_bstrContent, key); })
        .point;
}

CNavPoint* SNavRefIndex::FindIdIgnoringCase(const QString& id) const
{
    return m_byId
        .Probe(CaselessHashOf(id), [&id](const CNavPoint* p) { return SameIdIgnoringCase(p->m_bstrId, id); })
        .point;
}

CNavPoint* SNavRefIndex::FindById(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    // The table holds the first point of each id ignoring case; an earlier point with exactly this id
    // would be that one. When it differs in case only, a later point may still match exactly.
    CNavPoint* point = FindIdIgnoringCase(id);
    return point && point->m_bstrId == id ? point : nullptr;
}

bool SNavRefIndex::HasId(const QString& id) const
{
    return FindIdIgnoringCase(id) != nullptr;
}

CNavPoint* SNavRefIndex::LastChildOf(CNavPoint* parent)
{
    if (!parent)
        return nullptr;
    CNavPoint*& known = m_lastChild[parent];
    CNavPoint* child = known && known->m_pParent == parent ? known : parent->m_pFirstChild;
    while (child && child->m_pNextSibling)
        child = child->m_pNextSibling;
    known = child;
    return child;
}

QString SNavRefIndex::KeyOf(const QString& content)
{
    const qsizetype hash = content.lastIndexOf(QLatin1Char('#'));
    if (hash < 0 || hash + 1 == content.size())
        return QString();
    const QStringView file = QStringView(content).left(hash);
    if (!file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')))
        return content;
    return GetFileNamePart(ContentFileOf(content)) + QLatin1Char('#') + ContentFragmentOf(content);
}
