/*
 * Finds Linux input devices that act as remote controls and reads one of them on a worker thread,
 * turning its events into program codes for a callback. Discovery opens each event node briefly,
 * asks the kernel for its name and capabilities and keeps those that pass the filter. Opening by
 * name picks from that same listing, then hands the descriptor over to be read. The reader thread
 * runs until a byte arrives on a wake pipe or the device ends, and closing sends that byte, joins
 * the thread and only then releases the descriptors. The device descriptor doubles as the open
 * flag, so a controller whose thread ended by itself still counts as open until it is closed.
 */
#include "platform/audio/remotecontroller.h"

#include "platform/audio/remotekeys.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
// The kernel is offered 255 of the 256 zeroed bytes, so the name stays terminated even when it is
// cut short.
QString DeviceName(int nFd)
{
    char name[256] = {};
    if (ioctl(nFd, EVIOCGNAME(sizeof name - 1), name) < 0)
        return {};
    return QString::fromUtf8(name);
}

// The kernel fills a bitmap with one bit per code and returns the number of bytes it copied. Code
// 352, for example, is bit 0 of byte 44. A failed call returns a negative number, so the loop does
// not run and the list stays empty.
std::vector<uint16_t> EventCodes(int nFd, int nType, int nMax)
{
    std::vector<unsigned char> bits(static_cast<size_t>(nMax / 8 + 1), 0);
    std::vector<uint16_t> codes;
    const int n = ioctl(nFd, EVIOCGBIT(nType, static_cast<int>(bits.size())), bits.data());
    for (int code = 0; code < n * 8 && code <= nMax; ++code)
        if (bits[static_cast<size_t>(code / 8)] & (1u << (code % 8)))
            codes.push_back(static_cast<uint16_t>(code));
    return codes;
}

bool Has(const std::vector<uint16_t>& codes, uint16_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Keys only remote controls, media keyboards' extra keys and transport consoles carry.
constexpr uint16_t kMediaKeys[] = {
    KEY_PLAY,        KEY_PLAYPAUSE, KEY_PLAYCD,      KEY_STOPCD,   KEY_PAUSECD,      KEY_REWIND,
    KEY_FASTFORWARD, KEY_FORWARD,   KEY_RECORD,      KEY_NEXTSONG, KEY_PREVIOUSSONG, KEY_NEXT,
    KEY_PREVIOUS,    KEY_CHANNELUP, KEY_CHANNELDOWN, KEY_OK,       KEY_SELECT};
} // namespace

CRemoteController::CRemoteController(Callback callback) : m_callback(std::move(callback)) {}

CRemoteController::~CRemoteController()
{
    Close();
}

// The keyboard test comes first and settles the matter: a full keyboard with extra media keys is
// still refused when bKeyboards is false.
bool CRemoteController::IsOffered(const SInputCapabilities& caps, bool bKeyboards)
{
    const bool bKeyboard =
        Has(caps.keys, KEY_A) && Has(caps.keys, KEY_Q) && Has(caps.keys, KEY_Z) && Has(caps.keys, KEY_SPACE);
    if (bKeyboard)
        return bKeyboards;
    const bool bMedia = std::any_of(std::begin(kMediaKeys), std::end(kMediaKeys),
                                    [&](uint16_t key) { return Has(caps.keys, key); });
    // REL_X is what tells a mouse from a shuttle: a wheel counts only without it, while REL_DIAL
    // counts in any case.
    const bool bDial = Has(caps.axes, REL_DIAL) ||
                       ((Has(caps.axes, REL_WHEEL) || Has(caps.axes, REL_HWHEEL)) && !Has(caps.axes, REL_X));
    return bMedia || bDial;
}

std::vector<SRemoteControllerInfo> CRemoteController::List(const QString& strInputDir, bool bKeyboards)
{
    std::vector<SRemoteControllerInfo> list;
    const QDir dir(strInputDir);
    // Device nodes are not regular files, so QDir lists them only with the System filter.
    QStringList entries = dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    // Sorts by the number after "event", so event10 follows event9 rather than event1.
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    for (const QString& entry : entries)
    {
        const QString strPath = dir.filePath(entry);
        // A node that cannot be opened, for instance for lack of rights, is left out without an
        // error.
        const int nFd = ::open(QFile::encodeName(strPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (nFd < 0)
            continue;
        const QString strName = DeviceName(nFd);
        const SInputCapabilities caps{EventCodes(nFd, EV_KEY, KEY_MAX), EventCodes(nFd, EV_REL, REL_MAX)};
        if (!strName.isEmpty() && IsOffered(caps, bKeyboards))
            list.push_back({strName, strPath, kInputDevice});
        ::close(nFd);
    }
    return list;
}

QStringList CRemoteController::SerialPorts(const QString& strDevDir)
{
    const QDir dir(strDevDir);
    QStringList ports;
    for (const QString& entry :
         dir.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                       QDir::System | QDir::Files))
        ports << dir.filePath(entry);
    std::sort(ports.begin(), ports.end(),
              [](const QString& a, const QString& b)
              {
                  // Splits off the trailing digits so that ports sort by prefix, then by number:
                  // ttyUSB2 comes before ttyUSB10.
                  const auto split = [](const QString& s)
                  {
                      int i = static_cast<int>(s.size());
                      while (i > 0 && s[i - 1].isDigit())
                          --i;
                      return std::pair(s.left(i), s.mid(i).toInt());
                  };
                  return split(a) < split(b);
              });
    return ports;
}

QString CRemoteController::SerialUnsupportedText()
{
    return QStringLiteral("Serial remote controllers are not supported on this system. Connect a controller "
                          "that appears as an input device (media keys or a jog dial) instead.");
}

// The current device is closed first, even when the new open then fails. If several devices share
// the name, the one with the lowest event number is taken.
bool CRemoteController::Open(const QString& strName, const QString& strPort, QString* pError,
                             const QString& strInputDir)
{
    Close();
    if (!strPort.isEmpty())
    {
        if (pError)
            *pError = SerialUnsupportedText();
        return false;
    }
    for (const auto& info : List(strInputDir, true))
    {
        if (info.strName != strName)
            continue;
        const int nFd =
            ::open(QFile::encodeName(info.strPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (nFd >= 0)
            return OpenDescriptor(nFd);
        if (pError)
            *pError = QStringLiteral("The remote controller \"%1\" cannot be opened.").arg(strName);
        return false;
    }
    if (pError)
        *pError = QStringLiteral("No remote controller named \"%1\" is connected.").arg(strName);
    return false;
}

// Owns nFd from the call on, and closes it when the wake pipe cannot be made. Closing first also
// joins the old thread: assigning to a std::thread that is still joinable would end the program.
bool CRemoteController::OpenDescriptor(int nFd)
{
    Close();
    if (nFd < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
    {
        if (nFd >= 0)
            ::close(nFd);
        return false;
    }
    // Set before the thread starts, because Run reads it.
    m_nFd = nFd;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Must not be called from the callback, which runs on the very thread that is joined here. A
// second call finds m_nFd at -1 and does nothing.
void CRemoteController::Close()
{
    if (m_nFd < 0)
        return;
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(m_wake[1], &c, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_nFd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_nFd = -1;
    m_wake[0] = m_wake[1] = -1;
}

void CRemoteController::Run()
{
    pollfd fds[2] = {{m_nFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // Partial records (a pipe may deliver them in pieces) wait here for the rest.
    std::vector<char> pending;
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake pipe is checked before the device, so a stop is not held up by waiting input.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[64 * sizeof(input_event)];
        const ssize_t nRead = ::read(m_nFd, buffer, sizeof buffer);
        if (nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR))
            return; // device unplugged or writer gone
        if (nRead < 0)
            continue;
        pending.insert(pending.end(), buffer, buffer + nRead);
        size_t nUsed = 0;
        // Only whole records are taken. With 24-byte records, 60 pending bytes give two events and
        // leave 12 for the next read.
        for (; nUsed + sizeof(input_event) <= pending.size(); nUsed += sizeof(input_event))
        {
            input_event event{};
            std::memcpy(&event, pending.data() + nUsed, sizeof event);
            std::optional<int16_t> code;
            // Value 1 is a press. Releases (0) and autorepeat (2) are dropped, so a held key sends
            // one code.
            if (event.type == EV_KEY && event.value == 1)
                code = CRemoteKeyTable::ForKey(event.code);
            else if (event.type == EV_REL)
                code = CRemoteKeyTable::ForRelative(event.code, event.value);
            if (code && m_callback)
                m_callback(*code);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(nUsed));
    }
}
