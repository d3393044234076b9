#pragma once

#include <QStringList>

// The SMIL walk the SMIL benchmark measures, used as the reference of others: opens every SMIL file with
// CSmil and reads the clips and text references of each of its pars. The number of pars, or -1 when a file
// did not open.
long OpenAndWalkEveryPar(const QStringList& smilPaths);
