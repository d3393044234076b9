/*
 * Converts a test's default flag to and from text and looks tests up by id.
 */
#include "model/records/customtest.h"

QString CCustomTest::GetDefaultStateText() const
{
    return m_bDefaultState ? QStringLiteral("true") : QStringLiteral("false");
}

void CCustomTest::SetDefaultStateText(const QString& text)
{
    // An empty text matches neither, so a new test stays at 1.
    if (text == QLatin1String("true"))
        m_bDefaultState = 1;
    else if (text == QLatin1String("false"))
        m_bDefaultState = 0;
}

int CCustomTestList::FindById(const QString& id) const
{
    for (int i = GetSize() - 1; i >= 0; --i)
        if (GetAt(i).m_strId == id)
            return i;
    return -1;
}
