#pragma once

#include <QString>
#include <QStringList>

// An array of texts: attribute lists for element creation, whose entries have the form name=value (split at
// the first '='), and lists of identifiers or attribute names.
class CBstrArray : public QStringList
{
public:
    using QStringList::QStringList;
    CBstrArray() = default;
    CBstrArray(const QStringList& list) : QStringList(list) {}

    // The text before the first '=' of an entry; empty when the entry has no '=' or begins with one.
    static QString GetName(const QString& entry);
    // The text after the first '=' of an entry; the whole entry when it has no '='.
    static QString GetValue(const QString& entry);
    QString GetName(qsizetype index) const { return GetName(at(index)); }
    QString GetValue(qsizetype index) const { return GetValue(at(index)); }
};
