/*
 * Keeps the user's books, with their last marks, bookmarks and highlights, both as items in memory
 * and as bookmarkSet elements of an XML document. Loading turns the elements into items and then
 * scans the book folders; saving writes the items back into the same document and stores it. Two
 * tables tie the halves together: one holds a snapshot of what each item last wrote, the other
 * tells which item last wrote the element of an identifier. Both refer to items by address, so
 * they must be cleared or trimmed whenever items are deleted. A separate cursor index serves the
 * methods that step through the shelf.
 */
#include "model/bookshelf/bookshelf.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/nav/bookmarkxml.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"

#include <QSet>

namespace
{
constexpr int kIdsNoLastMark = 4301;
constexpr int kIdsTitleCut = 4302;

// The attribute that marks the element of a book taken off the shelf; its marks wait for the book's return.
const QString kRemovedAttribute = QStringLiteral("removed");

// Milliseconds of a stored clock value; an empty or missing text gives 0.
int StoredClockMs(const QString& text)
{
    const int ms = ClockTextToMs(text);
    return ms < 0 ? 0 : ms;
}

// Decides whether a mark needs writing again. A field that is left out here can change without
// WriteItem noticing, so a field newly stored in the file has to be compared here as well.
bool SameStoredMark(const BOOKMARK& a, const BOOKMARK& b)
{
    return a.m_nTime == b.m_nTime && a.m_nTimeOffset == b.m_nTimeOffset && a.m_bstrUri == b.m_bstrUri &&
           a.m_bstrNavRef == b.m_bstrNavRef && a.m_bstrPageRef == b.m_bstrPageRef &&
           a.m_bstrTextRef == b.m_bstrTextRef && a.m_bstrAudioSrc == b.m_bstrAudioSrc &&
           a.m_bstrCharOffset == b.m_bstrCharOffset && a.m_note.m_bstrText == b.m_note.m_bstrText &&
           a.m_note.m_audio.m_bstrSrc == b.m_note.m_audio.m_bstrSrc &&
           a.m_note.m_audio.m_nClipBegin == b.m_note.m_audio.m_nClipBegin &&
           a.m_note.m_audio.m_nClipEnd == b.m_note.m_audio.m_nClipEnd;
}
} // namespace

// Copies the values rather than pointing at them, so later edits of the item show up as
// differences in Matches.
CBookShelf::SWrittenItem::SWrittenItem(const CBookShelfItem& item, const CXmlNode& element)
    : title(item.m_bstrTitle), uid(item.m_bstrUid), clipSrc(item.m_titleAudio.m_bstrSrc),
      clipBegin(item.m_titleAudio.m_nClipBegin), clipEnd(item.m_titleAudio.m_nClipEnd),
      lastMark(item.m_lastMark), set(element)
{
    for (const auto& mark : item.m_bookmarks)
        bookmarks.push_back(*mark);
    // Each highlight takes two places in the flat list, start then end: two highlights give start
    // 0, end 0, start 1, end 1.
    for (const auto& highlight : item.m_highlights)
    {
        highlights.push_back(highlight->start);
        highlights.push_back(highlight->end);
    }
}

// Tells whether the item still equals its snapshot. The sizes are compared before the loops, which
// makes every index used below valid in the item's own lists. The item's path is not compared,
// because WriteItem does not store it.
bool CBookShelf::SWrittenItem::Matches(const CBookShelfItem& item) const
{
    if (title != item.m_bstrTitle || uid != item.m_bstrUid || clipSrc != item.m_titleAudio.m_bstrSrc ||
        clipBegin != item.m_titleAudio.m_nClipBegin || clipEnd != item.m_titleAudio.m_nClipEnd ||
        !SameStoredMark(lastMark, item.m_lastMark) ||
        bookmarks.size() != static_cast<size_t>(item.m_bookmarks.GetSize()) ||
        highlights.size() != 2 * static_cast<size_t>(item.m_highlights.GetSize()))
        return false;
    for (size_t i = 0; i < bookmarks.size(); ++i)
        if (!SameStoredMark(bookmarks[i], *item.m_bookmarks.GetAt(static_cast<int>(i))))
            return false;
    // Entries i and i + 1 belong to highlight i / 2: entries 2 and 3 are the two ends of highlight
    // 1.
    for (size_t i = 0; i < highlights.size(); i += 2)
    {
        const HIGHLITESTRUCT& highlight = *item.m_highlights.GetAt(static_cast<int>(i / 2));
        if (!SameStoredMark(highlights[i], highlight.start) ||
            !SameStoredMark(highlights[i + 1], highlight.end))
            return false;
    }
    return true;
}

// ---- Loading and saving
// ------------------------------------------------------------------------------------

bool CBookShelf::LoadFile(const QString& pathIn, int flags)
{
    QString path = pathIn;
    if (!ResolvePath(path))
        return false;
    SetPath(path);
    // The snapshots and writers are keyed by or point to the items deleted here, so they go too. A
    // leftover entry could otherwise be taken for that of a new item at the same address.
    m_items.DeleteAll();
    m_nCurrent = 0;
    m_written.clear();
    m_setWriter.clear();
    if (FileExists(path) != 0)
    {
        if (!CXmlDomDoc::Load(path, flags))
        {
            // Kept as it is: a later save must not replace the user's marks by an empty shelf.
            m_strUnreadableFile = path;
            // No folders are kept either, and the false result makes Load return before it scans
            // for books.
            m_arrSearchPaths.clear();
            return false;
        }
        SetPath(path);
    }
    ReadItems();
    return true;
}

// Reads the folders from the document, so it must run after LoadFile. The shared books folder is
// returned apart and dropped from the stored list, since ScanLocations handles it first and would
// otherwise go through it twice. The comparison is by exact text after trimming.
std::pair<QString, QStringList> CBookShelf::StoredLocations()
{
    const QString books = TheAppCore().GetSharedBooksFolder();
    QStringList others;
    CXmlNodeList stored;
    SelectNodes(QStringLiteral("//searchPaths/path"), stored);
    for (const CXmlNode& node : stored)
    {
        const QString searchPath = GetText(node).trimmed();
        if (searchPath != books)
            others.append(searchPath);
    }
    return {books, others};
}

// Rebuilds the search path list from empty, with the shared books folder, if there is one, ahead
// of the stored folders. Save later writes this list to the file.
void CBookShelf::ScanLocations(const QString& books, const QStringList& stored)
{
    m_arrSearchPaths.clear();
    if (!books.isEmpty())
    {
        AddBooksFrom(books);
        m_arrSearchPaths.append(books);
    }
    for (const QString& searchPath : stored)
        AddSearchPath(searchPath);
}

// Cancels a scan before LoadFile deletes the items, then reads the file and starts on the folders.
// Gives 0 when the file cannot be resolved or read, otherwise 1.
int CBookShelf::Load(const QString& path, int flags)
{
    CancelScan();
    if (!LoadFile(path, flags))
        return 0;
    const auto [books, stored] = StoredLocations();
    ScanLocations(books, stored);
    TraceLog(QStringLiteral("Bookshelf loaded OK.\n"));
    return 1;
}

// Adds one item for each element still on the shelf, in document order, so the order in the file
// becomes the shelf order. The identifier is taken from the attribute, not from the uid child
// element that WriteItem also fills.
void CBookShelf::ReadItems()
{
    for (const CXmlNode& set : ElementsNamed("bookmarkSet"))
    {
        // A book taken off the shelf keeps its element for its return, not its place on the shelf.
        if (HasAttribute(set, kRemovedAttribute))
            continue;
        auto item = std::make_unique<CBookShelfItem>();
        if (Child(set, "title"))
        {
            item->m_bstrTitle = ChildText(set, "title");
            item->m_bstrUid = GetAttribute(set, QStringLiteral("uid"));
        }
        if (const CXmlNode audio = Child(set, "audio"))
        {
            item->m_titleAudio.m_bstrSrc = GetAttribute(audio, QStringLiteral("src"));
            item->m_titleAudio.m_nClipBegin = StoredClockMs(GetAttribute(audio, QStringLiteral("clipBegin")));
            item->m_titleAudio.m_nClipEnd = StoredClockMs(GetAttribute(audio, QStringLiteral("clipEnd")));
        }
        // A missing last mark is only reported: the item is still added, and its last mark keeps
        // its default values.
        if (!Child(set, "lastmark"))
            MessageBoxById(kIdsNoLastMark);
        ReadMarks(set, *item);
        m_items.Add(std::move(item));
    }
}

// Replaces the item's bookmarks and highlights with those of the element, so a second call does
// not double them. The last mark is left as it was when the element has none.
void CBookShelf::ReadMarks(const CXmlNode& set, CBookShelfItem& item) const
{
    if (const CXmlNode last = Child(set, "lastmark"))
    {
        // The last mark keeps no time, audio file or note: only what the element holds is taken.
        const BOOKMARK read = ReadBookmarkElement(*this, last);
        item.m_lastMark = BOOKMARK();
        item.m_lastMark.m_bstrNavRef = read.m_bstrNavRef;
        item.m_lastMark.m_bstrPageRef = read.m_bstrPageRef;
        item.m_lastMark.m_bstrUri = read.m_bstrUri;
        item.m_lastMark.m_bstrTextRef = read.m_bstrTextRef;
        item.m_lastMark.m_nTimeOffset = read.m_nTimeOffset;
        item.m_lastMark.m_bstrCharOffset = read.m_bstrCharOffset;
    }
    item.m_bookmarks.DeleteAll();
    item.m_highlights.DeleteAll();
    for (CXmlNode child = GetFirstChildElement(set); child; child = GetNextSiblingElement(child))
    {
        if (IsElementNamed(child, "bookmark"))
            item.m_bookmarks.Add(std::make_unique<BOOKMARK>(ReadBookmarkElement(*this, child)));
        else if (IsElementNamed(child, "highlite"))
        {
            // A highlight that lacks one of its ends is still added, with a default mark at that
            // end.
            auto highlight = std::make_unique<HIGHLITESTRUCT>();
            if (const CXmlNode start = Child(child, "start"))
                highlight->start = ReadBookmarkElement(*this, start);
            if (const CXmlNode end = Child(child, "end"))
                highlight->end = ReadBookmarkElement(*this, end);
            item.m_highlights.Add(std::move(highlight));
        }
    }
}

// Brings the document up to date in three steps, then writes it: the search paths are replaced,
// each identifier's element is filled from its item, and elements without an item are marked as
// removed. Gives 0 when nothing is written, otherwise the result of the document's own save.
int CBookShelf::Save(const QString& pathIn)
{
    const QString path = pathIn.isEmpty() ? GetPath() : pathIn;
    // Only the path that failed to load is refused; a save to another path goes ahead.
    if (!m_strUnreadableFile.isEmpty() && path == m_strUnreadableFile)
    {
        TraceLog(QStringLiteral("Bookshelf not saved over the file that did not load.\n"));
        return 0;
    }
    QHash<QString, CXmlNode> sets = BookmarkSets();
    // Without items the file is written only to record that its books were taken off the shelf.
    if (m_items.IsEmpty() && sets.isEmpty())
        return 0;

    CXmlNode searchPaths = TopElement("searchPaths");
    if (searchPaths)
    {
        TraceLog(QStringLiteral("Removing old search paths.\n"));
        // The loop asks for the first child each time, so a child that cannot be removed has to
        // end it, or it would never finish.
        while (const CXmlNode child = GetFirstChild(searchPaths))
            if (!RemoveChild(searchPaths, child))
                break;
        for (const QString& searchPath : m_arrSearchPaths)
        {
            TraceLog(QStringLiteral("Adding ") + QString::number(m_arrSearchPaths.size()) +
                     QStringLiteral(" items to search path list.\n"));
            const CXmlNode node = InsertChildNode(searchPaths, QStringLiteral("path"));
            SetNodeText(node, searchPath);
        }
    }

    // One element per identifier, written by one item: the first of that identifier in shelf order, the
    // one used last. A second item of the identifier (a retitled book) would write its older marks over it.
    const CXmlNode collection = TopElement("collection");
    // With items of identifiers A, B and A in that order, the third is passed over and the first A
    // supplies the marks.
    QSet<QString> written;
    for (const auto& item : m_items)
    {
        if (written.contains(item->m_bstrUid))
            continue;
        written.insert(item->m_bstrUid);
        // The table also holds elements marked as removed, so a book that returns gets its old
        // element back instead of a second one.
        CXmlNode set = sets.value(item->m_bstrUid);
        if (!set)
        {
            set = NewBookmarkSet(collection);
            if (!set)
                continue;
            sets.insert(item->m_bstrUid, set);
        }
        WriteItem(*item, set);
    }
    // With elements for A, B and C and items for A and B only, C gets the attribute and keeps its
    // marks. An element already marked is not touched again.
    for (auto it = sets.cbegin(); it != sets.cend(); ++it)
        if (!written.contains(it.key()) && !HasAttribute(it.value(), kRemovedAttribute))
            SetAttribute(it.value(), kRemovedAttribute, QStringLiteral("yes"));
    TraceLog(QStringLiteral("Bookshelf saved, OK.\n"));
    return CXmlDomDoc::Save(path);
}

// Looks in the items first, as a new one may have no element before the next save, and then in the
// document. Elements marked as removed count too, so a book taken off the shelf is still found.
bool CBookShelf::HoldsUid(const QString& uid) const
{
    for (int i = 0; i < m_items.GetSize(); ++i)
        if (m_items.GetAt(i)->m_bstrUid == uid)
            return true;
    for (const CXmlNode& set : ElementsNamed("bookmarkSet"))
        if (GetAttribute(set, QStringLiteral("uid")) == uid)
            return true;
    return false;
}

// When several elements share an identifier the first in the document wins, and the later ones are
// neither filled nor marked by Save.
QHash<QString, CXmlNode> CBookShelf::BookmarkSets() const
{
    QHash<QString, CXmlNode> sets;
    for (const CXmlNode& set : ElementsNamed("bookmarkSet"))
    {
        const QString uid = GetAttribute(set, QStringLiteral("uid"));
        if (!sets.contains(uid))
            sets.insert(uid, set);
    }
    return sets;
}

// Creates every child element that WriteItem fills, because WriteItem and SetChildText only write
// into elements that exist. The identifier is left for WriteItem to set. Gives a null node when
// there is no collection to add to, and Save then passes over the item.
CXmlNode CBookShelf::NewBookmarkSet(const CXmlNode& collection)
{
    if (!collection)
        return CXmlNode();
    const CXmlNode set = InsertChildNode(collection, QStringLiteral("bookmarkSet"));
    if (!set)
        return set;
    InsertChildNode(set, QStringLiteral("title"));
    InsertChildNode(set, QStringLiteral("uid"));
    InsertChildNode(set, QStringLiteral("audio"));
    const CXmlNode last = InsertChildNode(set, QStringLiteral("lastmark"));
    for (const char* name : {"navRef", "pageRef", "uri", "textRef", "timeOffset", "charOffset"})
        InsertChildNode(last, QString::fromLatin1(name));
    return set;
}

// Fills the element from the item, unless the element already holds the same content. The item is
// not const, as an overlong title is cut in the item itself.
void CBookShelf::WriteItem(CBookShelfItem& item, const CXmlNode& set)
{
    // The cut comes before the comparison with the snapshot, so that the snapshot, the item and
    // the file all hold the same title.
    if (item.m_bstrTitle.size() > CBookShelfItem::kMaxTitleLength)
    {
        item.m_bstrTitle.truncate(CBookShelfItem::kMaxTitleLength);
        if (g_bTrace)
            MessageBoxById(kIdsTitleCut, item.m_bstrTitle);
    }
    // An unchanged item is not enough to skip the writing. If items X and Y share an identifier
    // and Y wrote the element last, X still matches its own snapshot while the element holds Y's
    // marks. The element must also be the same one and not be marked as removed.
    const auto written = m_written.find(&item);
    if (written != m_written.end() && m_setWriter.value(item.m_bstrUid) == &item && written->set == set &&
        written->Matches(item) && !HasAttribute(set, kRemovedAttribute))
        return;

    RemoveAttribute(set, kRemovedAttribute);
    SetAttribute(set, QStringLiteral("uid"), item.m_bstrUid);
    SetChildText(set, "title", item.m_bstrTitle);
    SetChildText(set, "uid", item.m_bstrUid);
    if (const CXmlNode audio = Child(set, "audio"))
    {
        SetAttribute(audio, QStringLiteral("src"), item.m_titleAudio.m_bstrSrc);
        SetAttribute(audio, QStringLiteral("clipBegin"), MsToClockText(item.m_titleAudio.m_nClipBegin));
        SetAttribute(audio, QStringLiteral("clipEnd"), MsToClockText(item.m_titleAudio.m_nClipEnd));
    }
    // These are the six fields ReadMarks takes back for a last mark.
    if (const CXmlNode last = Child(set, "lastmark"))
    {
        const BOOKMARK& mark = item.m_lastMark;
        SetChildText(last, "navRef", mark.m_bstrNavRef);
        SetChildText(last, "pageRef", mark.m_bstrPageRef);
        SetChildText(last, "uri", mark.m_bstrUri);
        SetChildText(last, "textRef", mark.m_bstrTextRef);
        SetChildText(last, "timeOffset", MsToClockText(mark.m_nTimeOffset));
        SetChildText(last, "charOffset", mark.m_bstrCharOffset);
    }
    for (CXmlNode child = GetFirstChildElement(set); child;)
    {
        // The next sibling is fetched before the child is removed, since a removed child no longer
        // leads to it. Other children, such as the title and the last mark, stay in place.
        const CXmlNode next = GetNextSiblingElement(child);
        if ((IsElementNamed(child, "bookmark") || IsElementNamed(child, "highlite")) &&
            !RemoveChild(set, child))
            break;
        child = next;
    }
    for (const auto& mark : item.m_bookmarks)
        WriteBookmarkElement(*this, set, QStringLiteral("bookmark"), *mark);
    // Each highlight as one element holding its two ends, read back by ReadMarks: saving again replaces
    // them instead of adding to them.
    for (const auto& highlight : item.m_highlights)
    {
        const CXmlNode element = InsertChildNode(set, QStringLiteral("highlite"));
        if (!element)
            continue;
        WriteBookmarkElement(*this, element, QStringLiteral("start"), highlight->start);
        WriteBookmarkElement(*this, element, QStringLiteral("end"), highlight->end);
    }
    // Recorded only after the element is filled. The snapshot describes the document in memory,
    // not the file on disk, so it holds even if storing the file fails afterwards.
    m_written.insert(&item, SWrittenItem(item, set));
    m_setWriter.insert(item.m_bstrUid, &item);
}

// Gives a null node when the name is nowhere in the document, which callers have to test for.
CXmlNode CBookShelf::TopElement(const char* name)
{
    // Where the template puts it; a file that has it elsewhere is searched.
    CXmlNode element = FirstChildElement(GetDocumentElement(), name);
    if (!element)
        SelectSingleNode(QStringLiteral("//") + QString::fromLatin1(name), element);
    return element;
}

CXmlNode CBookShelf::Child(const CXmlNode& parent, const char* name) const
{
    return FirstChildElement(parent, name);
}

// A missing child and an empty one both give an empty text.
QString CBookShelf::ChildText(const CXmlNode& parent, const char* name) const
{
    const CXmlNode child = Child(parent, name);
    return child ? GetText(child).trimmed() : QString();
}

// Does nothing when the child is missing; it never creates one.
void CBookShelf::SetChildText(const CXmlNode& parent, const char* name, const QString& text)
{
    if (const CXmlNode child = Child(parent, name))
        SetNodeText(child, text);
}

// ---- The item cursor --------------------------------------------------------------------------------------

CBookShelfItem* CBookShelf::GetFirstItem()
{
    if (m_items.IsEmpty())
        return nullptr;
    m_nCurrent = 0;
    return m_items.GetAt(0);
}

CBookShelfItem* CBookShelf::GetLastItem()
{
    if (m_items.IsEmpty())
        return nullptr;
    m_nCurrent = m_items.GetUpperBound();
    return m_items.GetAt(m_nCurrent);
}

CBookShelfItem* CBookShelf::GetNextItem()
{
    // At the last item the cursor stays put and null is returned, so GetCurrentItem still gives
    // that last item.
    if (m_nCurrent < 0 || m_nCurrent >= m_items.GetUpperBound())
        return nullptr;
    return m_items.GetAt(++m_nCurrent);
}

CBookShelfItem* CBookShelf::GetPrevItem()
{
    // A cursor equal to the size is accepted because it is lowered before use: with 3 items,
    // cursor 3 gives index 2.
    if (m_nCurrent <= 0 || m_nCurrent > m_items.GetSize())
        return nullptr;
    return m_items.GetAt(--m_nCurrent);
}

CBookShelfItem* CBookShelf::GetCurrentItem() const
{
    if (m_nCurrent < 0 || m_nCurrent >= m_items.GetSize())
        return nullptr;
    return m_items.GetAt(m_nCurrent);
}

// Also moves the cursor to the index, so a following GetNextItem goes on from there. An index out
// of range leaves the cursor alone.
CBookShelfItem* CBookShelf::GetItemAt(int index)
{
    if (index < 0 || index >= m_items.GetSize())
        return nullptr;
    m_nCurrent = index;
    return m_items.GetAt(index);
}

int CBookShelf::InsertItemAtTop(std::unique_ptr<CBookShelfItem> item)
{
    if (!item)
        return 1;
    // The scan is told of the item before the move, after which the local pointer is empty.
    NoteInsertedDuringScan(item.get());
    m_items.InsertAt(0, std::move(item));
    return 1;
}

// Takes the item off the shelf but leaves its element in the document. The next Save marks that
// element as removed, unless another item has the same identifier.
int CBookShelf::RemoveItemAt(int index)
{
    // Done before the index is checked, so the check applies to the list as it stands at the
    // removal.
    CompletePendingScan();
    if (m_items.IsEmpty() || index < 0 || index >= m_items.GetSize())
        return 0;
    // The table entries go before the item does, while its identifier can still be read. The
    // writer entry is dropped only if it names this item, as another item of the same identifier
    // may have written the element since.
    const CBookShelfItem* item = m_items.GetAt(index);
    m_written.remove(item);
    if (m_setWriter.value(item->m_bstrUid) == item)
        m_setWriter.remove(item->m_bstrUid);
    m_items.RemoveAt(index);
    // Keeps the cursor on the same item when an earlier one goes: cursor 3 becomes 2 when index 1
    // is removed. If the cursor's own item goes, it moves to the one before, or stays at 0.
    if (m_nCurrent >= index && m_nCurrent > 0)
        --m_nCurrent;
    return 1;
}

// Finds the item by identifier and title together, gives it the new path and moves it to the
// front. A known identifier under another title is not a match and gives 0.
int CBookShelf::FindAndPromoteItem(const QString& title, const QString& uid, const QString& path)
{
    // The file keeps a title's first 256 characters: a longer title must still find its item after a reload.
    const QStringView wanted = QStringView(title).left(CBookShelfItem::kMaxTitleLength);
    for (int i = 0; i < m_items.GetSize(); ++i)
    {
        CBookShelfItem* item = m_items.GetAt(i);
        if (item->m_bstrUid == uid &&
            QStringView(item->m_bstrTitle).left(CBookShelfItem::kMaxTitleLength) == wanted)
        {
            item->m_bstrPath = path;
            // The same object is moved, not copied, so its snapshot stays valid. At the front it
            // is also the first of its identifier, the one Save lets write the element.
            if (i > 0)
                m_items.InsertAt(0, m_items.Take(i));
            return 1;
        }
    }
    return 0;
}
