// The copy's SMIL and audio: the headings audio, the conversion of every nav point into the copy's SMIL and
// audio files, the last audio file and the clean-up of the destination. Until the conversion is part of the
// program these are their minimal forms: the copy holds its package, NCX and text, and the build log says
// that no SMIL or audio was converted.

#include "production/build/distbuild.h"

#include "model/common/logfile.h"

void CDistributionBuild::ConsolidateSourceHeadings(const QString& headingsPath)
{
    TraceLog(QStringLiteral("Headings audio not gathered into \"") + headingsPath + QStringLiteral("\".\n"));
}

CDistributionBuild::EStep CDistributionBuild::BuildUncompressedHeadings()
{
    // The copy's navigation as the book has it, its labels still naming the book's audio.
    CopyNavigationFromBook();
    Report(QStringLiteral("The headings audio of the copy was not built: its labels keep the book's audio."));
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::ConvertNavPoints()
{
    TraceLog(QStringLiteral("Processing nav points.\n"));
    Report(QStringLiteral("No SMIL or audio files were converted: the copy holds the package, the navigation "
                          "control file and the text only."),
           true);
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::SaveLastAudioFile()
{
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::DeleteFilesNotInManifest()
{
    return EStep::Continue;
}
