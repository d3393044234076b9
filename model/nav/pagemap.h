#pragma once

#include "model/nav/pagepoint.h"
#include "model/records/labelinfo.h"
#include "model/records/owninglist.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

// The print pages of a book in reading order, with a current page. The map owns its pages; readers append
// them with Add, every other change goes through the operations below, which renumber the automatically
// numbered pages. Look-ups are linear scans in array order.
class CPageMap : public COwningList<CPagePoint>
{
public:
    CPageMap();

    CPagePoint* GetFirstPage();
    CPagePoint* GetNextPage();
    CPagePoint* GetPriorPage();
    // None when the map is empty or the index lies outside it.
    CPagePoint* GetCurrentPage() const;
    // The page itself when the map holds it, else the first page with the same id, becomes current; none
    // clears the current page; no match leaves it as it was.
    void SetCurrentPage(const CPagePoint* page);
    CPagePoint* SetCurrentPageById(const QString& id);
    CPagePoint* GetPageById(const QString& id) const;
    // The first page whose content fragment equals the id.
    CPagePoint* GetPageBySmilRef(const QString& id) const;
    // For a number the user typed: the first page of that value, else the first whose label equals the text.
    CPagePoint* GetPageByNumber(const QString& text) const;
    // The first page whose content holds the reference as a whole piece, ignoring case.
    CPagePoint* FindPageByContentSrc(const QString& reference) const;
    CPagePoint* SetCurrentPageByContentSrc(const QString& reference);
    // Inserts the page after the current one (at the front without a current page), makes it current and
    // renumbers.
    CPagePoint* InsertPage(std::unique_ptr<CPagePoint> page);
    // Removes and deletes this very page, makes the page before it current and renumbers; a page the map
    // does not hold changes nothing.
    void RemovePage(const CPagePoint* page);
    // Numbers the automatically numbered pages with a counter from 1; a fixed page with a positive value
    // sets the counter. Only empty and wholly numeric labels (other than 0) take the new number.
    void Renumber();
    // Fills every m_nPosition; the index of the first normal page (0 without one, or for an empty map).
    int SetPagePositions();
    // "page_%d" counting from the page count + 1, skipping ids in use (any case).
    QString MakeUniquePageId() const;
    void ResetCurrentPage() { m_nCurrent = -1; }
    void DeleteAll();

    int m_nCurrent = -1;
    LABELINFO m_label;

    // Appends the pages a reader makes as it walks a book in reading order, each after every page the map
    // holds: it gets the id MakeUniquePageId would give it, the number InsertPage's renumbering would give
    // it, and becomes current, at a cost that does not grow with the pages before it. While an appender
    // lives the map changes only through it, but for the values of the page appended last.
    class CAppender
    {
    public:
        explicit CAppender(CPageMap& map);
        QString MakeUniquePageId() const;
        CPagePoint* Append(std::unique_ptr<CPagePoint> page);
        // Of the pages before the one appended last (those the map held before included), of a type word
        // (CPagePoint::GetTypeWord): the highest written value (0 for none), and whether one has this written
        // value.
        int HighestWrittenValue(const QString& type) const;
        bool HasWrittenValue(const QString& type, int value) const;

    private:
        void NoteValue(const CPagePoint& page);

        CPageMap& m_map;
        QSet<QString> m_ids; // case folded
        // The page appended last (its values not yet noted) and the renumbering's counter before it.
        CPagePoint* m_pLast = nullptr;
        qint64 m_nCounterBeforeLast = 1;
        QHash<QString, int> m_highest;
        QHash<QString, QSet<int>> m_values;
    };

private:
    // One step of the renumbering: the page numbered from the counter, which moves on past it.
    static void NumberPage(CPagePoint& page, qint64& counter);
};

// The pages of a map by the place their content names, for many look-ups while the map does not change:
// Find gives what CPageMap::FindPageByContentSrc gives, in time that does not grow with the pages.
class CPageContentIndex
{
public:
    explicit CPageContentIndex(const CPageMap& map);
    // The index of the first page whose content holds the reference as a whole piece, ignoring case; -1
    // for none.
    int Find(const QString& reference) const;

private:
    // For a content or a reference of one "#": its fragment and its file's last name, case folded; empty
    // for any other.
    static QString KeyOf(const QString& text);

    const CPageMap& m_map;
    // The pages of each key, in map order.
    QHash<QString, std::vector<int>> m_byKey;
    // The pages whose content has no key: looked at for every reference.
    std::vector<int> m_others;
};
