#pragma once

#include "model/nav/pagepoint.h"
#include "model/records/labelinfo.h"
#include "model/records/owninglist.h"

#include <QString>

#include <memory>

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
};
