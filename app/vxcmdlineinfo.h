#pragma once

#include <QString>
#include <QStringList>

// The program's command line: its own switches with their pending values, and of the usual ones the file
// argument and "Embedding" / "Automation". An argument beginning with "-" or "--" is a switch (the text
// after the dashes); every other argument, one beginning with "/" included, is plain. A value follows its
// switch as the next plain argument; a value that is missing leaves its field as the constructor set it.
class CVxCmdLineInfo
{
public:
    // Codes of the switches that the next plain argument may complete.
    static constexpr int kNone = 0;
    static constexpr int kExportBook = 1;    // "pxn": output path
    static constexpr int kExportTitle = 2;   // "pxt": output path
    static constexpr int kTrace = 3;         // "l"
    static constexpr int kNoNpd = 4;         // "npd"
    static constexpr int kStart = 5;         // "pxstart": first item
    static constexpr int kThrough = 6;       // "pxthrough": last item
    static constexpr int kExportAll = 7;     // "pxcomplete"
    static constexpr int kExportText = 8;    // "pxtext": text number
    static constexpr int kUpdated = 9;       // "updated"
    static constexpr int kCreate = 11;       // "create"
    static constexpr int kCheckUpdates = 12; // "cu"
    static constexpr int kReuse = 13;        // "reuse"
    static constexpr int kTextId = 14;       // "textid": element id

    // One argument after the program name: the text without its leading dashes, whether it was a switch and
    // whether it is the last argument.
    void ParseParam(const QString& param, bool bFlag, bool bLast);
    // Feeds every argument after the program name (arguments[0]) to ParseParam.
    void ParseCommandLine(const QStringList& arguments);

    int m_nPendingSwitch = kNone;
    bool m_bCheckUpdates = false;
    bool m_bCreate = false;
    bool m_bTrace = false;
    bool m_bExportBook = false;
    bool m_bExportTitle = false;
    bool m_bExportText = false;
    bool m_bNpd = true;
    bool m_bExportAll = false;
    bool m_bUpdated = false;
    bool m_bReuse = false;
    int m_nStart = -1;
    int m_nThrough = -1;
    QString m_strOutputPath;
    QString m_strTextId;
    int m_nTextNumber = -1;

    // The first plain argument that no switch took.
    QString m_strFileName;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;

private:
    void ParseFrameworkFlag(const QString& param);
    void ParseFrameworkPlain(const QString& param);
};
