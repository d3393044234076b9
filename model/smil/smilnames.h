#pragma once
// Element and attribute names that the SMIL reader and the SMIL editor both use.

#include <QString>

namespace smilnames
{
inline const QString kSeq = QStringLiteral("seq");
inline const QString kText = QStringLiteral("text");
inline const QString kId = QStringLiteral("id");
inline const QString kClass = QStringLiteral("class");
inline const QString kCustomTest = QStringLiteral("customTest");
} // namespace smilnames
