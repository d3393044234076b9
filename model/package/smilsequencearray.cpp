/*
 * Finds a spine entry by comparing the end of each href with the url, both first brought to
 * forward slashes.
 */
#include "model/package/smilsequencearray.h"

#include "model/common/logfile.h"

namespace
{
QString Separators(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

int CSmilSequenceArray::FindByUrl(const QString& url) const
{
    if (g_bTrace)
        theLog.Write(QStringLiteral("Getting smil sequence index by URL ") + url + QStringLiteral(".\n"));
    if (url.isEmpty())
        return -1;
    const QString wanted = Separators(url);
    int nTailMatch = -1;
    for (int i = 0; i < size(); ++i)
    {
        const QString href = Separators(at(i).m_strHref);
        if (!href.endsWith(wanted, Qt::CaseInsensitive))
            continue;
        // Where the match begins: "1.smil" in "b/a1.smil" gives 9 - 6 = 3, and the 'a' before it
        // makes this only a tail match, kept as fallback.
        const qsizetype nStart = href.size() - wanted.size();
        if (nStart == 0 || href.at(nStart - 1) == QLatin1Char('/') || wanted.startsWith(QLatin1Char('/')))
            return i;
        if (nTailMatch < 0)
            nTailMatch = i;
    }
    return nTailMatch;
}
