#pragma once

#include <QList>
#include <QString>

// One row of the table of dtbook text container elements that the element dialogs offer.
struct CDTBTag
{
    QString m_strTag;         // the dtbook element name ("levelhd")
    QString m_strName;        // its display name ("Level Heading")
    QString m_strDescription; // one to three sentences for the producer; may hold line breaks
};

// The rows in table order.
using CDTBTagList = QList<CDTBTag>;
