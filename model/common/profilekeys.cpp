/*
 * Reads and writes profile values through typed setting constants, so the type of the constant
 * picks the conversion between stored text and C++ value. Reads go straight to the application
 * object. A single setting is written as a batch of one through CSettingsWrite, so single and
 * batched writes share one conversion per type. View rectangles and first-run defaults bypass that
 * batch and hand their values over one at a time. The only state is the list a CSettingsWrite
 * gathers until Write passes it on.
 */
#include "model/common/profilekeys.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"

namespace
{
// The const and non-const overloads let readers take a const object while writers need a mutable
// one; a null pointer selects TheAppCore() in both.
const CAppCore& Core(const CAppCore* app)
{
    return app ? *app : TheAppCore();
}

CAppCore& Core(CAppCore* app)
{
    return app ? *app : TheAppCore();
}

QString Text(const char* text)
{
    return QString::fromLatin1(text);
}
} // namespace

bool ReadSetting(const CYesNoSetting& setting, const CAppCore* app)
{
    // The lookup is given no default, so an absent value reaches YesNoToBool as text and
    // setting.def is applied there.
    return YesNoToBool(Core(app).GetProfileString(Text(setting.section), Text(setting.name)), setting.def);
}

int ReadSetting(const CIntSetting& setting, const CAppCore* app)
{
    return Core(app).GetProfileInt(Text(setting.section), Text(setting.name), setting.def);
}

int ReadSetting(const CDecimalSetting& setting, const CAppCore* app)
{
    return StringToLong(Core(app).GetProfileString(Text(setting.section), Text(setting.name)));
}

QString ReadSetting(const CStringSetting& setting, const CAppCore* app)
{
    return Core(app).GetProfileString(Text(setting.section), Text(setting.name), Text(setting.def));
}

bool WriteSetting(const CYesNoSetting& setting, bool value, CAppCore* app)
{
    // The temporary lives until the end of the full expression, so the reference Add returns is
    // still valid when Write runs.
    return CSettingsWrite().Add(setting, value).Write(app);
}

bool WriteSetting(const CIntSetting& setting, int value, CAppCore* app)
{
    return CSettingsWrite().Add(setting, value).Write(app);
}

bool WriteSetting(const CDecimalSetting& setting, int value, CAppCore* app)
{
    return CSettingsWrite().Add(setting, value).Write(app);
}

bool WriteSetting(const CStringSetting& setting, const QString& value, CAppCore* app)
{
    return CSettingsWrite().Add(setting, value).Write(app);
}

CSettingsWrite& CSettingsWrite::AddText(const char* section, const char* name, const QString& value)
{
    // Values are kept in the order added, and a name added twice stays in the list twice.
    m_values.append({Text(section), Text(name), value});
    return *this;
}

CSettingsWrite& CSettingsWrite::Add(const CYesNoSetting& setting, bool value)
{
    return AddText(setting.section, setting.name, BoolToYesNo(value));
}

CSettingsWrite& CSettingsWrite::Add(const CIntSetting& setting, int value)
{
    return AddText(setting.section, setting.name, QString::number(value));
}

CSettingsWrite& CSettingsWrite::Add(const CDecimalSetting& setting, int value)
{
    return AddText(setting.section, setting.name, QString::number(value));
}

CSettingsWrite& CSettingsWrite::Add(const CStringSetting& setting, const QString& value)
{
    return AddText(setting.section, setting.name, value);
}

bool CSettingsWrite::Write(CAppCore* app) const
{
    // With nothing gathered this succeeds without resolving or touching the application object.
    return m_values.isEmpty() || Core(app).WriteProfileStrings(m_values);
}

CViewRectNames ViewRectNames(const QString& layoutName)
{
    // The layout name may hold spaces: "Nav List" gives "Nav List View Left".
    const QString stem = layoutName + QStringLiteral(" View ");
    return {stem + QStringLiteral("Left"), stem + QStringLiteral("Top"), stem + QStringLiteral("Right"),
            stem + QStringLiteral("Bottom")};
}

CViewRect ReadViewRect(const QString& layoutName, const CAppCore* app)
{
    const CAppCore& core = Core(app);
    const CViewRectNames names = ViewRectNames(layoutName);
    const QString section = Text(kProfileSettings);
    // Each edge falls back on its own: with only a left of 1000 stored, the result is {1000, 0,
    // 9900, 4500}.
    return {core.GetProfileInt(section, names.left, kViewRectDefault.left),
            core.GetProfileInt(section, names.top, kViewRectDefault.top),
            core.GetProfileInt(section, names.right, kViewRectDefault.right),
            core.GetProfileInt(section, names.bottom, kViewRectDefault.bottom)};
}

bool WriteViewRect(const QString& layoutName, const CViewRect& rect, CAppCore* app)
{
    CAppCore& core = Core(app);
    const CViewRectNames names = ViewRectNames(layoutName);
    const QString section = Text(kProfileSettings);
    // Every value is written even when one fails, so a later read never mixes two rectangles more than
    // the failing value itself.
    bool ok = core.WriteProfileInt(section, names.left, rect.left);
    // The write stands left of &&, because "ok && write" would skip it once an earlier edge had
    // failed.
    ok = core.WriteProfileInt(section, names.top, rect.top) && ok;
    ok = core.WriteProfileInt(section, names.right, rect.right) && ok;
    return core.WriteProfileInt(section, names.bottom, rect.bottom) && ok;
}

const CStringSetting* DefaultLevelSetting(int level)
{
    static constexpr const CStringSetting* levels[] = {&kDefaultLevel1, &kDefaultLevel2, &kDefaultLevel3,
                                                       &kDefaultLevel4, &kDefaultLevel5, &kDefaultLevel6};
    // Level 1 maps to index 0 and level 6 to index 5; 0 or 7 gives nullptr, so callers must check
    // before dereferencing.
    return level >= 1 && level <= 6 ? levels[level - 1] : nullptr;
}

QString RecentFileValueName(int number)
{
    // The number is not range-checked; keeping it within 1 to kMaxRecentFiles is up to the caller.
    return QStringLiteral("FILE%1").arg(number);
}

bool HasDefaultSettings(const CAppCore* app)
{
    return Core(app).HasProfileSection(Text(kProfileDefaults));
}

void WriteDefaultSettings(CAppCore* app, const ProfileStringWriter& writer)
{
    CAppCore& core = Core(app);
    for (const CFirstRunValue& entry : kFirstRunDefaults)
    {
        const QString section = Text(entry.setting->section);
        const QString name = Text(entry.setting->name);
        const QString value = Text(entry.value);
        // A given writer replaces the profile rather than adding to it. Neither result is
        // examined, so the loop goes through all entries, those with empty values included.
        if (writer)
            writer(section, name, value);
        else
            core.WriteProfileString(section, name, value);
    }
}
