/*
 * Keeps a book's pages in order, with a current position, and derives their numbers and display
 * positions. Insertion and removal work around m_nCurrent (-1 for none) and then renumber the
 * whole map. CAppender does the same work for a run of appended pages without walking the map each
 * time. CPageContentIndex answers the search of FindPageByContentSrc from a table of indexes.
 */
#include "model/nav/pagemap.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/nav/navref.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace
{
constexpr int kStrPageNormal = 20000;

// Counters run in 64 bits and are cut to the int range only when stored, so counting on from the
// largest int does not overflow.
int ClampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A label that renumbering may replace: a decimal number, blanks around it and a sign allowed.
bool IsWhollyNumeric(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    return number.match(text).hasMatch();
}
} // namespace

CPageMap::CPageMap()
{
    m_label.m_bstrText = QStringLiteral("pages");
}

CPagePoint* CPageMap::GetFirstPage()
{
    if (IsEmpty())
        return nullptr;
    m_nCurrent = 0;
    return GetAt(0);
}

CPagePoint* CPageMap::GetNextPage()
{
    // On the last page the position stays where it is, so a later GetPriorPage goes to the page
    // before the last.
    if (IsEmpty() || m_nCurrent >= GetUpperBound())
        return nullptr;
    m_nCurrent = m_nCurrent < 0 ? 0 : m_nCurrent + 1;
    return GetAt(m_nCurrent);
}

CPagePoint* CPageMap::GetPriorPage()
{
    if (IsEmpty() || m_nCurrent < 1)
        return nullptr;
    // A position past the end counts as the last page: with three pages and a position of 5, the
    // result is index 1.
    if (m_nCurrent > GetUpperBound())
    {
        if (GetSize() < 2)
            return nullptr;
        m_nCurrent = GetUpperBound() - 1;
    }
    else
        --m_nCurrent;
    return GetAt(m_nCurrent);
}

CPagePoint* CPageMap::GetCurrentPage() const
{
    if (m_nCurrent < 0 || m_nCurrent >= GetSize())
        return nullptr;
    return GetAt(m_nCurrent);
}

void CPageMap::SetCurrentPage(const CPagePoint* page)
{
    if (g_bTrace)
        theLog << "Setting current page.\n";
    if (!page)
    {
        m_nCurrent = -1;
        return;
    }
    // A page the map does not hold, such as a copy, selects the first page with the same id.
    // Without one the position is unchanged.
    const int own = Find(page);
    if (own >= 0)
    {
        m_nCurrent = own;
        return;
    }
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i)->m_bstrId == page->m_bstrId)
        {
            m_nCurrent = i;
            return;
        }
}

CPagePoint* CPageMap::SetCurrentPageById(const QString& id)
{
    // A null QString equals an empty one, so without this test a null id would select a page that
    // has no id.
    if (id.isNull())
        return nullptr;
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i)->m_bstrId == id)
        {
            m_nCurrent = i;
            return GetAt(i);
        }
    return nullptr;
}

CPagePoint* CPageMap::GetPageById(const QString& id) const
{
    for (const auto& page : *this)
        if (page->m_bstrId == id)
            return page.get();
    return nullptr;
}

CPagePoint* CPageMap::GetPageBySmilRef(const QString& id) const
{
    if (g_bTrace)
        theLog << "Getting page by SMIL ref, " << id << ".\n";
    for (const auto& page : *this)
        if (page->GetContentFragment() == id)
        {
            if (g_bTrace)
                theLog << "OK, Page found.\n";
            return page.get();
        }
    return nullptr;
}

CPagePoint* CPageMap::GetPageByNumber(const QString& text) const
{
    if (g_bTrace)
        theLog << "Getting page " << text << ".\n";
    // A number is matched against the page values first, so "12" finds the page of value 12 even
    // when an earlier page is labelled "12". Labels are tried when no value fits or the text
    // converts to 0.
    const int number = StringToLong(text);
    if (number != 0)
        for (const auto& page : *this)
            if (page->m_nValue == number)
                return page.get();
    for (const auto& page : *this)
        if (page->m_label.m_bstrText == text)
            return page.get();
    return nullptr;
}

// Returns the first match in page order, ignoring case. An empty reference finds the first page.
CPagePoint* CPageMap::FindPageByContentSrc(const QString& reference) const
{
    for (const auto& page : *this)
        if (ContentHoldsReference(page->m_bstrContent, reference, Qt::CaseInsensitive))
            return page.get();
    return nullptr;
}

// A reference that is not found clears the current page, while SetCurrentPageById leaves it alone.
CPagePoint* CPageMap::SetCurrentPageByContentSrc(const QString& reference)
{
    CPagePoint* page = FindPageByContentSrc(reference);
    SetCurrentPage(page);
    return page;
}

CPagePoint* CPageMap::InsertPage(std::unique_ptr<CPagePoint> page)
{
    if (g_bTrace)
        theLog << "Inserting new page at " << (m_nCurrent + 1) << ".\n";
    if (!page)
    {
        if (g_bTrace)
            theLog << "Error, page point is NULL.\n";
        return nullptr;
    }
    if (g_bTrace)
        theLog << page->Describe();
    CPagePoint* raw = page.get();
    // The new page goes right after the current one and becomes current. With three pages, a
    // position of -1 inserts at the front and one of 7 is cut to 3, the end.
    m_nCurrent = std::clamp(m_nCurrent + 1, 0, GetSize());
    InsertAt(m_nCurrent, std::move(page));
    Renumber();
    return raw;
}

void CPageMap::RemovePage(const CPagePoint* page)
{
    if (!page)
        return;
    if (g_bTrace)
        theLog << "RemovePage( " << page->m_bstrId << ")\n";
    // The page must not be used after RemoveAt, because the list owns it; hence its id is logged
    // before.
    const int index = Find(page);
    if (index < 0)
        return;
    RemoveAt(index);
    int current = std::min(index, GetUpperBound());
    if (current > 0)
        --current;
    m_nCurrent = IsEmpty() ? -1 : current;
    Renumber();
}

// Gives one page its number and moves the counter past it. An automatic page takes the counter; a
// fixed value of 1 or more restarts the counter there; a lower fixed value still uses up a number.
// So automatic, fixed 10, automatic gives 1, 10, 11, and with a fixed 0 in the middle the third
// page gets 3.
void CPageMap::NumberPage(CPagePoint& page, qint64& counter)
{
    if (page.m_bAutoNumber)
    {
        // A label such as "iv" or "0" is kept, although the page's value still follows the
        // counter.
        const QString& label = page.m_label.m_bstrText;
        if (label.isEmpty() || (IsWhollyNumeric(label) && StringToLong(label) != 0))
            page.m_label.m_bstrText = QString::number(counter);
        page.m_nValue = ClampToInt(counter);
    }
    else if (page.m_nValue >= 1)
        counter = page.m_nValue;
    ++counter;
}

void CPageMap::Renumber()
{
    if (g_bTrace)
        theLog << "Renumbering " << GetSize() << " pages.\n";
    qint64 counter = 1;
    for (const auto& page : *this)
        NumberPage(*page, counter);
}

// Places the first page of the normal type and those after it by value, else by label number, else
// one past the page before. Earlier pages count back from 0. Two front pages, a normal page of
// value 5 and one without a number get -1, 0, 5, 6. Without a normal page the count starts at
// index 0.
int CPageMap::SetPagePositions()
{
    if (g_bTrace)
        theLog << "Setting page position values.\n";
    QString normal = LoadString(kStrPageNormal).toLower();
    // Every type contains an empty text, so an empty resource would make the first page count as
    // normal.
    if (normal.isEmpty())
        normal = QStringLiteral("normal");
    int first = 0;
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i)->m_bstrType.toLower().contains(normal))
        {
            first = i;
            break;
        }
    qint64 previous = 0;
    for (int i = first; i < GetSize(); ++i)
    {
        CPagePoint* page = GetAt(i);
        const int fromLabel = StringToLong(page->m_label.m_bstrText);
        if (page->m_nValue > 0)
            previous = page->m_nValue;
        else if (page->m_nValue == 0 && fromLabel > 0)
            previous = fromLabel;
        else
            ++previous;
        page->m_nPosition = ClampToInt(previous);
    }
    qint64 position = 0;
    for (int i = first - 1; i >= 0; --i)
        GetAt(i)->m_nPosition = ClampToInt(position--);
    return first;
}

QString CPageMap::MakeUniquePageId() const
{
    // With three pages, one of them "PAGE_4", the result is "page_5".
    for (qint64 number = GetSize() + 1;; ++number)
    {
        const QString candidate = QStringLiteral("page_") + QString::number(number);
        bool used = false;
        for (const auto& page : *this)
            if (page->m_bstrId.compare(candidate, Qt::CaseInsensitive) == 0)
            {
                used = true;
                break;
            }
        if (!used)
            return candidate;
    }
}

// Only the ids are collected here; values are noted by Append. While the appender is in use, pages
// must join the map through it alone, or its ids and saved counter no longer fit.
CPageMap::CAppender::CAppender(CPageMap& map) : m_map(map)
{
    for (const auto& page : m_map)
        m_ids.insert(page->m_bstrId.toCaseFolded());
}

void CPageMap::CAppender::NoteValue(const CPagePoint& page)
{
    const QString type = page.GetTypeWord();
    const int value = page.GetWrittenValue();
    // A type seen for the first time starts at 0, so negative values never become the highest.
    int& highest = m_highest[type];
    highest = std::max(highest, value);
    m_values[type].insert(value);
}

QString CPageMap::CAppender::MakeUniquePageId() const
{
    for (qint64 number = m_map.GetSize() + 1;; ++number)
    {
        const QString candidate = QStringLiteral("page_") + QString::number(number);
        if (!m_ids.contains(candidate.toCaseFolded()))
            return candidate;
    }
}

CPagePoint* CPageMap::CAppender::Append(std::unique_ptr<CPagePoint> page)
{
    if (!page)
        return nullptr;
    // Renumbering runs from the front, so the pages before the one appended last keep their numbers:
    // the first page appended takes the whole walk (as InsertPage would), each later one the steps of the
    // page appended last (its values may have changed since) and its own.
    qint64 counter = 1;
    if (m_pLast)
    {
        // The last page's value is noted only now, so the value queries leave out the newest page
        // until the next Append. If that page was numbered from 5 and then fixed at 20, the
        // counter runs from 5 to 21 for the new page.
        NoteValue(*m_pLast);
        counter = m_nCounterBeforeLast;
        NumberPage(*m_pLast, counter);
    }
    else
        for (const auto& earlier : m_map)
        {
            NumberPage(*earlier, counter);
            NoteValue(*earlier);
        }
    CPagePoint* raw = page.get();
    m_ids.insert(raw->m_bstrId.toCaseFolded());
    m_map.Add(std::move(page));
    m_map.m_nCurrent = m_map.GetUpperBound();
    // Saved before the new page is numbered, because the next Append numbers it again from here.
    m_nCounterBeforeLast = counter;
    NumberPage(*raw, counter);
    m_pLast = raw;
    return raw;
}

int CPageMap::CAppender::HighestWrittenValue(const QString& type) const
{
    return m_highest.value(type, 0);
}

bool CPageMap::CAppender::HasWrittenValue(const QString& type, int value) const
{
    const auto found = m_values.constFind(type);
    return found != m_values.constEnd() && found->contains(value);
}

void CPageMap::DeleteAll()
{
    COwningList<CPagePoint>::DeleteAll();
    // Without the reset the next InsertPage would start from a position in the deleted pages.
    m_nCurrent = -1;
}

// Stores positions in the map, so it holds only while the pages keep their order and contents.
// Both kinds of list are filled in ascending order, which Find relies on.
CPageContentIndex::CPageContentIndex(const CPageMap& map) : m_map(map)
{
    for (int i = 0; i < map.GetSize(); ++i)
    {
        const QString key = KeyOf(map.GetAt(i)->m_bstrContent);
        if (key.isEmpty())
            m_others.push_back(i);
        else
            m_byKey[key].push_back(i);
    }
}

QString CPageContentIndex::KeyOf(const QString& text)
{
    // A content of one "#" holds a reference of one "#" only where the two "#" meet: the same fragment
    // to the end, and a file that ends with the reference's after a separator, so of the same last name.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    // Only a text with exactly one "#", not at its start, gets a key: "book/Ch1.smil#p3" gives
    // "ch1.smil#p3".
    if (hash <= 0 || text.indexOf(QLatin1Char('#'), hash + 1) >= 0)
        return QString();
    qsizetype name = hash;
    while (name > 0 && text.at(name - 1) != QLatin1Char('/') && text.at(name - 1) != QLatin1Char('\\'))
        --name;
    return text.mid(name).toCaseFolded();
}

int CPageContentIndex::Find(const QString& reference) const
{
    const QString key = KeyOf(reference);
    const auto holds = [&](int i)
    { return ContentHoldsReference(m_map.GetAt(i)->m_bstrContent, reference, Qt::CaseInsensitive); };
    // A reference without a key, such as "p3" or "#p3", can match under many keys, so every page
    // is tried.
    if (key.isEmpty())
    {
        for (int i = 0; i < m_map.GetSize(); ++i)
            if (holds(i))
                return i;
        return -1;
    }
    int found = -1;
    const auto candidates = m_byKey.constFind(key);
    if (candidates != m_byKey.constEnd())
        for (const int i : *candidates)
            if (holds(i))
            {
                found = i;
                break;
            }
    // A content with several "#" may hold the reference too, and the lowest index wins. With a hit
    // at 7 and others at 3 and 9, page 3 is tested and the loop stops at 9.
    for (const int i : m_others)
    {
        if (found >= 0 && i > found)
            break;
        if (holds(i))
            return i;
    }
    return found;
}
