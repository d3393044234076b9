/*
 * Takes content references apart, builds them and matches keys against them. The splitting
 * functions cut at the last "#", while the match accepts a boundary at any "#".
 */
#include "model/nav/navref.h"

namespace
{
bool IsSeparator(QChar ch)
{
    return ch == QLatin1Char('/') || ch == QLatin1Char('\\');
}
} // namespace

bool ContentHoldsReference(const QString& content, const QString& key, Qt::CaseSensitivity cs)
{
    if (key.isEmpty())
        return true;
    const bool keyIsFragment = key.startsWith(QLatin1Char('#'));
    // Goes on after a partial hit: in "p30.smil#p3" the key "p3" fails at 0, where "0" follows,
    // and matches at 9.
    for (qsizetype at = content.indexOf(key, 0, cs); at >= 0; at = content.indexOf(key, at + 1, cs))
    {
        const qsizetype end = at + key.size();
        const bool startsWhole =
            at == 0 || keyIsFragment || IsSeparator(content[at - 1]) || content[at - 1] == QLatin1Char('#');
        const bool endsWhole = end == content.size() || content[end] == QLatin1Char('#');
        if (startsWhole && endsWhole)
            return true;
    }
    return false;
}

QString ContentFileOf(const QString& content)
{
    // With several "#" the last one counts: "a#b#c" gives the file "a#b" and the fragment "c".
    const qsizetype hash = content.lastIndexOf(QLatin1Char('#'));
    return hash < 0 ? content : content.left(hash);
}

QString ContentFragmentOf(const QString& content)
{
    const qsizetype hash = content.lastIndexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : content.mid(hash + 1);
}

QString SetContentReference(QString& content, const QString& smilFile, const QString& fragment)
{
    if (smilFile.isEmpty() || fragment.isEmpty())
        return QString();
    content = smilFile + QLatin1Char('#') + fragment;
    return content;
}
