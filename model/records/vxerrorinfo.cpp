/*
 * Formats a validator message as text; the single arg() call keeps "%1" in a detail literal.
 */
#include "model/records/vxerrorinfo.h"

QString CVxErrorInfo::Describe() const
{
    return QStringLiteral("Message type: %1\r\nFile: %2, line: %3 col: %4\r\n\r\nDetail: %5\r\n")
        .arg(m_strType, m_strFile, QString::number(m_nLine), QString::number(m_nColumn), m_strDetail);
}
