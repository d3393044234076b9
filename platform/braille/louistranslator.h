#pragma once

#include "platform/braille/braillebackend.h"

#include <QString>

// The table list the braille view translates with when no other is set: the display table gives Unicode
// braille patterns, which any font with the braille block shows.
inline const QString kDefaultBrailleTables = QStringLiteral("unicode.dis,en-us-g2.ctb");

// Translation through liblouis with a table list ("display.dis,table.ctb", names found in liblouis's table
// path). The tables are compiled when the translator is made; liblouis's own messages go nowhere.
class CLouisTranslator : public CBrailleBackend
{
public:
    explicit CLouisTranslator(const QString& tables);
    // Whether liblouis is there (it is loaded with the first translator, or by this question).
    static bool LibraryLoads();
    // False when liblouis is missing or the table list does not compile (missing tables or liblouis data).
    bool IsLoaded() const { return m_bLoaded; }
    QString Tables() const { return m_strTables; }
    // Any length: the output grows until the whole text is translated.
    bool Translate(const QString& text, QString& out) override;
    // Kept; liblouis translation itself has no modes the braille view asks for.
    void SetMode(int mode) override { m_nMode = mode; }
    int Mode() const { return m_nMode; }

private:
    QString m_strTables;
    QByteArray m_tables;
    bool m_bLoaded = false;
    int m_nMode = 0;
};
