#pragma once

#include "model/nav/bookmark.h"
#include "model/records/labelinfo.h"
#include "model/records/owninglist.h"

#include <QString>

// A marked stretch of the book: its two ends and a note.
struct HIGHLITESTRUCT
{
    BOOKMARK start;
    BOOKMARK end;
    LABELINFO note;
};

class CHighliteList : public COwningList<HIGHLITESTRUCT>
{
public:
    int m_nIndex = 0;
};

// The document's audio selection: begin and end are the m_nPosition of the two marks, in ms from the
// start of each mark's audio file (m_bstrAudioSrc).
class CHighlite
{
public:
    CHighlite();
    virtual ~CHighlite() = default;

    void SetStartPosition(int ms) { m_start.m_nPosition = ms; }
    int GetStartPosition() const { return m_start.m_nPosition; }
    int SetEndPosition(int ms) { return m_end.m_nPosition = ms; }
    int GetEndPosition() const { return m_end.m_nPosition; }
    void SetStartAudioSrc(const QString& src) { m_start.m_bstrAudioSrc = src; }
    QString GetStartAudioSrc() const { return m_start.m_bstrAudioSrc; }
    void SetEndAudioSrc(const QString& src) { m_end.m_bstrAudioSrc = src; }

    BOOKMARK m_start;
    BOOKMARK m_end;
    LABELINFO m_note;
};
