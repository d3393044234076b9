// The change messages of a copy with volumes, the NLS checksum files of the book and of the copy, and the
// outside validators run on the copy. Until they are part of the program these are their minimal forms: the
// build log says what was not written, and the copy is not validated.

#include "production/build/distbuild.h"

#include "model/common/logfile.h"

CDistributionBuild::EStep CDistributionBuild::WriteSourceChecksums()
{
    Report(QStringLiteral("No checksum files were written for the book's section audio."));
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::WriteChangeMessages()
{
    Report(QStringLiteral("No change messages were written for the change of volume."));
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::WriteCopyChecksums(const QString& folder, int volume)
{
    (void)volume;
    Report(QStringLiteral("No checksum file was written in \"%1\".").arg(folder));
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::RunValidators()
{
    TraceLog(QStringLiteral("The copy was not validated: no validator is part of the program.\n"));
    return EStep::Continue;
}
