#pragma once

#include "model/records/valuearray.h"

#include <QString>

// A skippable structure of a book (page numbers, notes, sidebars...): the smilCustomTest of the NCX and
// the customTest of SMIL files.
class CCustomTest
{
public:
    QString GetTitle() const { return m_strTitle; }
    QString GetId() const { return m_strId; }
    void SetTitle(const QString& title) { m_strTitle = title; }
    void SetId(const QString& id) { m_strId = id; }
    // The flag as stored: 1 "true" (presented by default), 0 "false".
    int GetDefaultState() const { return m_bDefaultState; }
    void SetDefaultState(int state) { m_bDefaultState = state; }
    // "true" for any non-zero flag, else "false".
    QString GetDefaultStateText() const;
    // Exactly "true" sets 1 and exactly "false" 0; any other text keeps the flag.
    void SetDefaultStateText(const QString& text);

    // The title attribute, the name shown to the user.
    QString m_strTitle;
    // The id; a navigation list made for the test takes it as its class.
    QString m_strId;
    int m_bDefaultState = 1;
    // The book keeps a navigation list for this structure.
    int m_bCreateNavList = 0;
};

// The tests of one file, in file order.
class CCustomTestList : public CValueArray<CCustomTest>
{
public:
    // Index of the last test whose id equals the text exactly (case-sensitive); -1 when none does.
    int FindById(const QString& id) const;
};
