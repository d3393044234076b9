// An OPF package: its metadata, manifest and spine read, the manifest and creators written back, then saved
// and loaded again. A package that loads must save to a file that loads again with the same manifest.
#include "fuzz/fuzzsupport.h"
#include "model/common/positioncodes.h"
#include "model/package/dtbook3package.h"
#include "model/package/manifestlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("fuzz.opf"));
    CDTBook3Package package;
    if (!package.Load(path))
        return 0;

    package.GetTitle();
    package.GetLanguage();
    package.GetDate();
    QStringList names, roles, values;
    package.GetCreators(names, roles);
    package.GetAuthor();
    package.GetContributors(values);
    package.GetSubjects(values);
    package.GetNarrators(values);
    package.GetProducer();
    package.GetMultimediaType();
    package.GetTotalTimeMs();
    QString revision, date, description;
    package.GetRevision(revision, date, description);
    QString identifier, id;
    package.GetIdentifier(identifier, id);
    package.IsNlsBook();
    package.GetHelpFile();

    CManifestList manifest;
    package.GetManifest(manifest);
    QStringList files;
    package.GetManifestFiles(files);
    for (const CManifestItem& item : manifest)
    {
        package.GetManifestItem(item.m_strId);
        package.GetItemIdByHref(item.m_strHref);
        package.GetMediaType(item.m_strHref);
        package.IsInManifest(item.m_strHref);
    }
    // Each step moves one itemref on; the walk ends at the last one.
    int steps = 0;
    for (QString item = package.GetSpineItem(kPosFirst); !item.isEmpty() && steps < 100000; ++steps)
        item = package.GetSpineItem(kPosNext);
    package.GetSpineItem(kPosLast);
    package.GetSpineItem(kPosPrior);

    package.SetManifest(manifest);
    package.SetCreators(names, roles);
    CManifestList written;
    package.GetManifest(written);
    const QString saved = FuzzFolder() + QStringLiteral("/saved.opf");
    if (!package.Save(saved))
        return 0;
    CDTBook3Package again;
    if (!again.Load(saved))
        __builtin_trap(); // what a package writes must read back
    CManifestList reread;
    again.GetManifest(reread);
    if (reread != written)
        __builtin_trap(); // with the manifest it was saved with
    return 0;
}
