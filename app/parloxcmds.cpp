// The portable-player exports the command line asks for, run by start-up before any window exists.
#include "app/lektoapp.h"

#include "app/vxcmdlineinfo.h"
#include "production/parlox/parloxexport.h"

// The range, the switches and this application's heading and block tags travel in one request, so
// a new export option needs a field there and a line here.
bool CLektoApp::ExportBookToParlox(const CVxCmdLineInfo& cmdInfo) const
{
    SParloxBookExport request;
    request.bookPath = cmdInfo.m_strFileName;
    request.outPath = cmdInfo.m_strOutputPath;
    request.nStart = cmdInfo.m_nStart;
    request.nThrough = cmdInfo.m_nThrough;
    request.bComplete = cmdInfo.m_bExportAll;
    request.bPauseIndex = cmdInfo.m_bNpd;
    request.bTextOnly = cmdInfo.m_bExportText;
    request.nTextLimit = cmdInfo.m_nTextNumber;
    request.marks.headings = m_headingTags;
    request.marks.blocks = m_blockTags;
    // The leading :: is needed, since the bare name would find this member; only a result of
    // exactly 1 counts as success.
    return ::ExportBookToParlox(request) == 1;
}

bool CLektoApp::ExportTitleToParlox(const CVxCmdLineInfo& cmdInfo) const
{
    return ::ExportTitleToParlox(cmdInfo.m_strFileName, cmdInfo.m_strOutputPath) == 1;
}
