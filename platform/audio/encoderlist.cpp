/*
 * Tells callers what each encoder position stands for: its names, a packed version and whether it
 * can be used. The LAME version and availability are asked of CMp3Encoder on every call.
 */
#include "platform/audio/encoderlist.h"

#include "platform/audio/mp3encoder.h"

bool CEncoderList::Describe(int nIndex, SEncoderDescription& description)
{
    int nMajor = 0, nMinor = 0;
    CMp3Encoder::VersionNumbers(nMajor, nMinor);
    switch (nIndex)
    {
    case kMp3:
    case kMp3Vbr:
        description.strName = QStringLiteral("LAME MP3");
        description.strDescription = nIndex == kMp3 ? QStringLiteral("MPEG layer III, constant bit rate")
                                                    : QStringLiteral("MPEG layer III, variable bit rate");
        // Major goes in the high 16 bits, minor in the low: major 2 and minor 5 give 0x00020005.
        description.dwVersion1 = static_cast<uint32_t>(nMajor) << 16 | static_cast<uint32_t>(nMinor);
        description.dwVersion2 = 0;
        description.bAvailable = CMp3Encoder::IsAvailable();
        return true;
    case kAmrWbPlus:
        description.strName = QStringLiteral("AMR-WB+");
        description.strDescription = QStringLiteral("not available on this system");
        description.dwVersion1 = description.dwVersion2 = 0;
        description.bAvailable = false;
        return true;
    // An index outside the three positions leaves description as the caller passed it.
    default:
        return false;
    }
}

QString CEncoderList::AmrWbPlusUnavailableText()
{
    return QStringLiteral(
        "AMR-WB+ encoding is not available on this system: no installed library encodes it. "
        "Choose an MP3 encoder instead.");
}
