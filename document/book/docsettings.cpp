/*
 * Wraps the application core's profile readers and writers so that callers name only a key. A
 * yes/no key is read without a default text, so bDefault is applied by the conversion to bool.
 */
#include "document/book/docsettings.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"

bool ReadSettingsYesNo(const QString& key, bool bDefault)
{
    return YesNoToBool(TheAppCore().GetProfileString(kSettingsSection, key), bDefault);
}

void WriteSettingsYesNo(const QString& key, bool value)
{
    TheAppCore().WriteProfileString(kSettingsSection, key, BoolToYesNo(value));
}

int ReadSettingsInt(const QString& key, int nDefault)
{
    return TheAppCore().GetProfileInt(kSettingsSection, key, nDefault);
}

QString ReadSettingsString(const QString& key, const QString& def)
{
    return TheAppCore().GetProfileString(kSettingsSection, key, def);
}
