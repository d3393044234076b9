/*
 * Stores one point of the navigation tree, answers questions about it and supplies the memory that
 * points live in. Points of the exact class size come from a free list shared by all threads under
 * one lock; new takes a cell from the front and delete puts it back there. The links to parent,
 * siblings and first child are plain pointers that the code here follows but never frees. Content
 * is read and written through the helpers that ContentHoldsReference belongs to.
 */
#include "model/nav/navpoint.h"

#include "model/nav/navref.h"

#include "model/common/helpers.h"

#include <mutex>
#include <new>

namespace
{
// Freed points wait in a list for the next ones; the blocks are never given back, only reused. Under the
// address sanitizer every point is a block of its own, so that a point used after its deletion is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif
constexpr size_t kPointsPerBlock = 256;

struct SPointPool
{
    // Guards pFree; both operators hold it while they read or change the list.
    std::mutex lock;
    void* pFree = nullptr;
};

SPointPool& ThePointPool()
{
    // Never destroyed: points may outlive every other static.
    static SPointPool* pool = new SPointPool;
    return *pool;
}
} // namespace

void* CNavPoint::operator new(size_t size)
{
    // The free list holds cells of one size only, so a derived class with more fields goes to the
    // global heap. The same test in operator delete sends it back there.
    if (!kPooled || size != sizeof(CNavPoint))
        return ::operator new(size);
    SPointPool& pool = ThePointPool();
    const std::lock_guard guard(pool.lock);
    if (!pool.pFree)
    {
        char* block = static_cast<char*>(::operator new(kPointsPerBlock * sizeof(CNavPoint)));
        // Runs from the last cell to the first, so the list ends up in address order and a fresh
        // block is handed out front to back.
        for (size_t i = kPointsPerBlock; i-- > 0;)
        {
            void* cell = block + i * sizeof(CNavPoint);
            *static_cast<void**>(cell) = pool.pFree;
            pool.pFree = cell;
        }
    }
    void* cell = pool.pFree;
    pool.pFree = *static_cast<void**>(cell);
    return cell;
}

// The virtual destructor makes size that of the real object, which the choice below relies on.
void CNavPoint::operator delete(void* p, size_t size)
{
    if (!p)
        return;
    if (!kPooled || size != sizeof(CNavPoint))
    {
        ::operator delete(p);
        return;
    }
    SPointPool& pool = ThePointPool();
    const std::lock_guard guard(pool.lock);
    *static_cast<void**>(p) = pool.pFree;
    pool.pFree = p;
}

CNavPoint::CNavPoint() = default;

CNavPoint::CNavPoint(const CNavPoint& other) = default;

// Copies the links and m_nIndex as well, yet the neighbours and the map's array go on pointing to
// the source point.
CNavPoint& CNavPoint::operator=(const CNavPoint& other)
{
    if (this != &other)
    {
        m_bInNcx = other.m_bInNcx;
        m_nVolume = other.m_nVolume;
        m_nIndex = other.m_nIndex;
        m_nLevel = other.m_nLevel;
        m_bstrName = other.m_bstrName;
        m_pParent = other.m_pParent;
        m_pPrevSibling = other.m_pPrevSibling;
        m_pNextSibling = other.m_pNextSibling;
        m_pFirstChild = other.m_pFirstChild;
        m_bstrId = other.m_bstrId;
        m_bstrClass = other.m_bstrClass;
        m_bstrElementType = other.m_bstrElementType;
        m_bstrSpecial = other.m_bstrSpecial;
        m_bstrContent = other.m_bstrContent;
        m_bstrPageRef = other.m_bstrPageRef;
        m_label = other.m_label;
    }
    return *this;
}

quint32 CNavPoint::GetMarkType() const
{
    if (m_bInNcx)
    {
        switch (m_nLevel)
        {
        case 1:
            return 0x20;
        case 2:
            return 0x40;
        case 3:
            return 0x80;
        case 4:
            return 0x100;
        case 5:
            return 0x200;
        default:
            return 0x400;
        }
    }
    // Tested before the special content: a page number that also carries a custom test id still
    // gives 0x1.
    if (m_bstrElementType == QLatin1String("pagenum"))
        return 0x1;
    return m_bstrSpecial.isEmpty() ? 0x800 : 0x1000;
}

int CNavPoint::GetChildren(CNavPointList* list) const
{
    // Returns before the list is cleared, so a reused list still holds its former points after a
    // 0.
    if (!list || !m_pFirstChild)
        return 0;
    list->RemoveAll();
    for (CNavPoint* child = m_pFirstChild; child; child = child->m_pNextSibling)
        list->Add(child);
    return 1;
}

QString CNavPoint::SetContentSrc(const QString& smilFile, const QString& fragment)
{
    return SetContentReference(m_bstrContent, smilFile, fragment);
}

QString CNavPoint::GetContentFile() const
{
    return ContentFileOf(m_bstrContent);
}

QString CNavPoint::GetContentFragment() const
{
    return ContentFragmentOf(m_bstrContent);
}

QString CNavPoint::Describe() const
{
    // The last arg call fills %6 to %9 in one pass, so a percent sign in a name, id or label is
    // not taken for a placeholder.
    QString text =
        QStringLiteral("Address = %1\nNCX = %2\n\t\t\tVolume = %3\n\t\t\tIndex = %4\n\t\t\tLevel = %5\n"
                       "\t\t\tName = %6\n\t\t\tID = %7\n\t\t\tType = %8\n\t\t\tNavLabel Text = %9\n")
            .arg(static_cast<qulonglong>(reinterpret_cast<quintptr>(this)), 8, 16, QLatin1Char('0'))
            .arg(BoolToYesNo(m_bInNcx))
            .arg(m_nVolume)
            .arg(m_nIndex)
            .arg(m_nLevel)
            .arg(m_bstrName, m_bstrId, m_bstrClass, m_label.m_bstrText);
    text += QStringLiteral("\t\t\t\t\t\tContent = ") + m_bstrContent + QLatin1Char('\n');
    if (m_label.m_audio.GetDuration() > 0)
        text += m_label.m_audio.Describe();
    // The linked points are read for their ids, so they must still exist when the dump is made.
    if (m_pParent)
        text += QStringLiteral("Parent = ") + m_pParent->m_bstrId + QLatin1Char('\n');
    if (m_pPrevSibling)
        text += QStringLiteral("Previous Sibling = ") + m_pPrevSibling->m_bstrId + QLatin1Char('\n');
    if (m_pNextSibling)
        text += QStringLiteral("Next Sibling = ") + m_pNextSibling->m_bstrId + QLatin1Char('\n');
    if (m_pFirstChild)
        text += QStringLiteral("First Child = ") + m_pFirstChild->m_bstrId + QLatin1Char('\n');
    return text;
}
