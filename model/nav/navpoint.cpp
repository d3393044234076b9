#include "model/nav/navpoint.h"

#include "model/nav/navref.h"

#include "model/common/helpers.h"

CNavPoint::CNavPoint() = default;

CNavPoint::CNavPoint(const CNavPoint& other) = default;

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
    if (m_bstrElementType == QLatin1String("pagenum"))
        return 0x1;
    return m_bstrSpecial.isEmpty() ? 0x800 : 0x1000;
}

int CNavPoint::GetChildren(CNavPointList* list) const
{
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
