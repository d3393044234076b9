#pragma once

#include "model/records/valuearray.h"

#include <QString>

// One validator message about a book's files.
class CVxErrorInfo
{
public:
    // "Message type: ...\r\nFile: ..., line: N col: N\r\n\r\nDetail: ...\r\n".
    QString Describe() const;

    // The kind of message as the validator names it.
    QString m_strType;
    // The file the message concerns, as the validator reported it.
    QString m_strFile;
    // Line and column in that file; -1 when absent.
    int m_nLine = -1;
    int m_nColumn = -1;
    // The validator's explanation.
    QString m_strDetail;
};

// The messages of one validation, in report order.
class CVxErrorInfoList : public CValueArray<CVxErrorInfo>
{
};
