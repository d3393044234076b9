/*
 * Derives the texts and numbers a page list needs from a page's stored fields; apart from the
 * constructor and SetContentSrc, the methods leave the page unchanged.
 */
#include "model/nav/pagepoint.h"

#include "model/nav/navref.h"

#include "model/common/helpers.h"

#include <algorithm>

CPagePoint::CPagePoint() : m_bstrType(QStringLiteral("normal"))
{
    m_label.m_bstrText = QStringLiteral("1");
}

QString CPagePoint::SetContentSrc(const QString& smilFile, const QString& fragment)
{
    return SetContentReference(m_bstrContent, smilFile, fragment);
}

QString CPagePoint::GetContentFragment() const
{
    return ContentFragmentOf(m_bstrContent);
}

QString CPagePoint::Describe() const
{
    return QString::number(m_nValue) + QLatin1Char('\t') + m_label.m_bstrText + QLatin1Char('\t') + m_bstrId +
           QLatin1Char('\t') + m_bstrType + QLatin1Char('\t') + m_bstrMapRef + QLatin1Char('\t') +
           m_bstrContent + QLatin1Char('\t') + BoolToYesNo(m_bAutoNumber != 0) + QLatin1Char('\n');
}

int CPagePoint::GetWrittenValue() const
{
    // A label that converts to 0 falls back to m_nValue, with negatives raised to 0: 7 then gives
    // 7, and -1 gives 0.
    const int labelNumber = StringToLong(m_label.m_bstrText);
    return labelNumber != 0 ? labelNumber : std::max(m_nValue, 0);
}

QString CPagePoint::GetTypeWord() const
{
    // The tests run in order: a text holding both words is "normal", and one holding neither, even
    // an empty one, is "special".
    const QString type = m_bstrType.toLower();
    if (type.contains(QLatin1String("normal")))
        return QStringLiteral("normal");
    if (type.contains(QLatin1String("front")))
        return QStringLiteral("front");
    return QStringLiteral("special");
}
