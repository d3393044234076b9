// A private-profile file: every section and key read, each value written back changed, the file saved and
// read again. Whatever a name holds, a value set under it must read back under it, before and after a save.
#include "fuzz/fuzzsupport.h"
#include "platform/ini/inifile.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace
{
void Expect(bool bHolds)
{
    if (!bHolds)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("book.vxp"));
    CIniFile file;
    if (!file.Load(path))
        return 0;
    struct SValue
    {
        QString section;
        QString key;
        QString value;
    };
    std::vector<SValue> written;
    int keys = 0;
    for (const QString& section : file.GetSectionNames())
        for (const QString& key : file.GetKeys(section))
        {
            if (++keys > 200)
                break;
            const QString value = file.GetString(section, key) + QStringLiteral("x");
            // A name read from the file can be written again.
            Expect(file.SetString(section, key, value));
            Expect(file.GetString(section, key) == value);
            written.push_back({section, key, value});
        }
    // Names made of the input itself: refused, or read back as set.
    const QStringList lines = FuzzText(data, size).split(QLatin1Char('\n'));
    for (int i = 0; i + 1 < lines.size() && i < 8; i += 2)
        if (file.SetString(lines[i], lines[i + 1], QStringLiteral("v%1").arg(i)))
        {
            Expect(file.GetString(lines[i], lines[i + 1]) == QStringLiteral("v%1").arg(i));
            written.push_back({lines[i], lines[i + 1], QStringLiteral("v%1").arg(i)});
        }
    file.ClearSection(QStringLiteral("Pages"));
    const QString saved = FuzzFolder() + QStringLiteral("/saved.vxp");
    if (!file.Save(saved))
        return 0;
    CIniFile again;
    Expect(again.Load(saved));
    // The last value set under a name is the one kept (a later name may be the same in another letter case).
    for (auto it = written.rbegin(); it != written.rend(); ++it)
    {
        bool bLater = false;
        for (auto later = written.rbegin(); later != it; ++later)
            bLater = bLater ||
                     (later->section.trimmed().compare(it->section.trimmed(), Qt::CaseInsensitive) == 0 &&
                      later->key.trimmed().compare(it->key.trimmed(), Qt::CaseInsensitive) == 0);
        if (!bLater && it->section.trimmed().compare(QStringLiteral("Pages"), Qt::CaseInsensitive) != 0)
            Expect(again.GetString(it->section, it->key) == file.GetString(it->section, it->key));
    }
    return 0;
}
