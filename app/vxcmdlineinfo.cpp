/*
 * Turns the argument list into the fields of CVxCmdLineInfo. ParseCommandLine strips the dashes
 * and hands the arguments in order to ParseParam, which sets a switch's flag at once and keeps its
 * code in m_nPendingSwitch for the plain argument that may follow. That code is the only link
 * between a switch and its value, so the order of the calls matters. What the table and the
 * pending code don't claim goes to the two framework methods.
 */
#include "app/vxcmdlineinfo.h"

#include "model/common/helpers.h"

namespace
{
struct SSwitch
{
    const char* name;
    int code;
};

// Matched ignoring case, first match wins.
constexpr SSwitch kSwitches[] = {
    {"pxn", CVxCmdLineInfo::kExportBook},
    {"pxt", CVxCmdLineInfo::kExportTitle},
    {"npd", CVxCmdLineInfo::kNoNpd},
    {"pxtext", CVxCmdLineInfo::kExportText},
    {"pxstart", CVxCmdLineInfo::kStart},
    {"pxthrough", CVxCmdLineInfo::kThrough},
    {"pxcomplete", CVxCmdLineInfo::kExportAll},
    {"l", CVxCmdLineInfo::kTrace},
    {"cu", CVxCmdLineInfo::kCheckUpdates},
    {"updated", CVxCmdLineInfo::kUpdated},
    {"create", CVxCmdLineInfo::kCreate},
    {"reuse", CVxCmdLineInfo::kReuse},
    {"textid", CVxCmdLineInfo::kTextId},
};
} // namespace

void CVxCmdLineInfo::ParseCommandLine(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
    {
        const QString& argument = arguments[i];
        const bool bLast = i + 1 == arguments.size();
        // Tested before the single dash, which "--pxn" would also match, leaving "-pxn", a name
        // not in the table.
        if (argument.startsWith(QLatin1String("--")))
            ParseParam(argument.mid(2), true, bLast);
        else if (argument.startsWith(QLatin1Char('-')))
            ParseParam(argument.mid(1), true, bLast);
        else
            ParseParam(argument, false, bLast);
    }
}

void CVxCmdLineInfo::ParseParam(const QString& param, bool bFlag, bool)
{
    if (bFlag)
    {
        int code = kNone;
        for (const SSwitch& entry : kSwitches)
            if (param.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            {
                code = entry.code;
                break;
            }
        switch (code)
        {
        case kExportBook:
            m_bExportBook = true;
            break;
        case kExportTitle:
            m_bExportTitle = true;
            break;
        case kNoNpd:
            m_bNpd = false;
            break;
        case kExportText:
            m_bExportText = true;
            break;
        case kExportAll:
            m_bExportAll = true;
            // Drops a range given earlier; a "-pxstart" or "-pxthrough" value after this switch
            // still sets its end again.
            m_nStart = -1;
            m_nThrough = -1;
            break;
        case kTrace:
            m_bTrace = true;
            break;
        case kCheckUpdates:
            m_bCheckUpdates = true;
            break;
        case kUpdated:
            m_bUpdated = true;
            break;
        case kCreate:
            m_bCreate = true;
            break;
        case kReuse:
            m_bReuse = true;
            break;
        case kNone:
            // An unknown switch also ends the wait for a value: in "-pxstart -3" the "3" arrives
            // here as a switch, and m_nStart stays unchanged.
            m_nPendingSwitch = kNone;
            ParseFrameworkFlag(param);
            return;
        default: // kStart, kThrough, kTextId: only their value does something
            break;
        }
        // Replaces a code still waiting, so of two switches in a row only the second can take the
        // next plain argument.
        m_nPendingSwitch = code;
        return;
    }

    switch (m_nPendingSwitch)
    {
    case kExportBook:
    case kExportTitle:
        m_strOutputPath = param;
        break;
    case kStart:
        m_nStart = StringToLong(param);
        break;
    case kThrough:
        m_nThrough = StringToLong(param);
        break;
    case kExportText:
        m_nTextNumber = StringToLong(param);
        break;
    case kTextId:
        m_strTextId = param;
        break;
    // Nothing pending, or a switch without a value: in "-l book", "book" becomes the file name.
    default:
        ParseFrameworkPlain(param);
        break;
    }
    // A switch takes one value at most: in "-pxstart 3 book", "3" is the start and "book" the file
    // name.
    m_nPendingSwitch = kNone;
}

void CVxCmdLineInfo::ParseFrameworkFlag(const QString& param)
{
    if (param.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0)
        m_bRunEmbedded = true;
    else if (param.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0)
        m_bRunAutomated = true;
}

void CVxCmdLineInfo::ParseFrameworkPlain(const QString& param)
{
    // Later plain arguments are dropped once a non-empty name is held.
    if (m_strFileName.isEmpty())
        m_strFileName = param;
}
