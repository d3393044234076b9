#pragma once

// Checks of saved NCX and book files shared by the model's and the document's round trips.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class CReadingOrder;

// One line per doctype, element (its path, namespace declarations and attributes) and text of a file, in
// document order. Whitespace between elements is left out; every other text is kept as it stands.
QStringList TreeLines(const QString& path);
// The lines of the original that the saved file no longer holds (a multiset difference).
QStringList Lost(const QString& original, const QString& saved);
std::string Joined(const QStringList& lines);

// Every navPoint, pageTarget and navTarget of a saved NCX with its playOrder and content source.
struct SPlayItem
{
    QString name;
    QString id;
    int playOrder = 0;
    QString src;
};
std::vector<SPlayItem> PlayItems(const QString& path);
// playOrder numbers the targets from 1 by the reading position of their content, targets of one element
// sharing one value. The failures, one line each.
QStringList PlayOrderFaults(const QString& ncxPath, const CReadingOrder& order);
