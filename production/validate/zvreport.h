#pragma once

#include "model/records/vxerrorinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// Whether a file holds well-formed XML with an element; checked before a report is loaded, so that a
// report that is not XML is never put to the user as a parse error.
bool IsWellFormedXmlFile(const QString& path);

// What the report of a ZedVal run says, as the Validation Report dialog lists it: one line per message with
// the record it shows, the detail text shown before a line is chosen, and the four header texts. Every
// message element under "body" has its own record (a message without a "file" element: file "", line and
// column -1); text between the elements of a pretty-printed report is not a message.
class CZedValReport
{
public:
    // Reads the report file; every earlier value is cleared first. A file that cannot be read leaves every
    // text empty; one that is not XML gives its raw text as the detail; one without messages gives its XML.
    void Load(const QString& path);

    // "file name without folder\tline\tdetail" per message, and the index into m_messages of each line.
    QStringList m_lines;
    QList<int> m_lineRecords;
    CVxErrorInfoList m_messages;
    QString m_strDetail;
    // The values alone (the dialog's labels name them): the book's uid, the end time to the second, the
    // failure count and the title; empty when the report lacks the value.
    QString m_strIdentifier;
    QString m_strTime;
    QString m_strErrorCount;
    QString m_strTitle;

    // A report's time stamp as date and time to the second; any other text as it is.
    static QString ReadableTime(const QString& text);

    // The record a line shows; -1 for a line out of range.
    int RecordOfLine(int line) const
    {
        return line >= 0 && line < m_lineRecords.size() ? m_lineRecords[line] : -1;
    }
};
