/*
 * Tests the way from a remote control's input events to the program's codes, and which devices and
 * ports are offered for it. The key table is checked by direct calls; the controller is run on a
 * pipe in place of a device, so that raw event records go in at one end and codes come out of its
 * callback into a collector on which the test waits. Listing and opening by name work on temporary
 * folders, which keeps the results independent of the devices on the machine.
 */
#include "platform/audio/remotecontroller.h"

#include "platform/audio/remotekeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
// Gathers codes from the callback under a mutex, so the callback may run on another thread than
// the waiting test.
struct CCollector
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> codes;

    void Add(int16_t nCode)
    {
        std::lock_guard lock(mutex);
        codes.push_back(nCode);
        changed.notify_all();
    }
    // Returns a copy once n codes are there, or after five seconds whatever has come. A lost event
    // thus fails the comparison with a short list instead of hanging the test.
    std::vector<int16_t> WaitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return codes.size() >= n; });
        return codes;
    }
};

input_event Event(uint16_t type, uint16_t code, int32_t value)
{
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
} // namespace

TEST(RemoteKeyTable, KeysAndDialsGiveTheProgramsCodes)
{
    struct Row
    {
        const char* name;
        uint16_t type, code;
        int32_t value;
        // No value means that the event gives no code at all, as for the shuttle back at its
        // centre.
        std::optional<int16_t> expected;
    } rows[] = {
        {"play", EV_KEY, KEY_PLAYPAUSE, 1, 256},
        {"stop", EV_KEY, KEY_STOPCD, 1, 258},
        {"rewind", EV_KEY, KEY_REWIND, 1, 260},
        {"fast forward", EV_KEY, KEY_FASTFORWARD, 1, 262},
        {"record", EV_KEY, KEY_RECORD, 1, 264},
        {"previous track", EV_KEY, KEY_PREVIOUSSONG, 1, 352},
        {"next track", EV_KEY, KEY_NEXTSONG, 1, 354},
        {"unused key", EV_KEY, KEY_A, 1, std::nullopt},
        {"jog back", EV_REL, REL_DIAL, -1, 544},
        {"jog forward", EV_REL, REL_DIAL, 1, 560},
        {"shuttle slow back", EV_REL, REL_WHEEL, -1, 512},
        {"shuttle fastest back", EV_REL, REL_WHEEL, -7, 520},
        {"shuttle medium forward", EV_REL, REL_WHEEL, 4, 530},
        {"shuttle centre", EV_REL, REL_WHEEL, 0, std::nullopt},
        {"pointer motion", EV_REL, REL_X, 3, std::nullopt},
    };
    for (const auto& row : rows)
    {
        // Key rows are looked up by code alone; their value column plays no part here.
        const auto code = row.type == EV_KEY ? CRemoteKeyTable::ForKey(row.code)
                                             : CRemoteKeyTable::ForRelative(row.code, row.value);
        EXPECT_EQ(code, row.expected) << row.name;
        if (code)
        {
            EXPECT_EQ(*code % 2, 0) << row.name << ": odd codes are ignored by the program";
        }
    }
}

TEST(RemoteController, EventsFromTheDeviceReachTheCallback)
{
    // Declared before the controller, whose callback refers to it, and so destroyed after it.
    CCollector collector;
    CRemoteController controller([&](int16_t nCode) { collector.Add(nCode); });
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_TRUE(controller.OpenDescriptor(fds[0]));
    EXPECT_TRUE(controller.IsOpen());

    const input_event events[] = {
        Event(EV_KEY, KEY_PLAYPAUSE, 1), Event(EV_SYN, SYN_REPORT, 0),
        Event(EV_KEY, KEY_PLAYPAUSE, 0), Event(EV_KEY, KEY_PLAYPAUSE, 2), // auto-repeat is not a new press
        Event(EV_REL, REL_WHEEL, -5),    Event(EV_KEY, KEY_NEXTSONG, 1),
    };
    // Written in two uneven pieces: a record split across reads must still come through whole.
    const char* p = reinterpret_cast<const char*>(events);
    // One whole record and five bytes of the next: with records of 24 bytes, 29 bytes go first and
    // the other 115 of the 144 follow.
    const size_t nSplit = sizeof(input_event) + 5;
    ASSERT_EQ(::write(fds[1], p, nSplit), static_cast<ssize_t>(nSplit));
    ASSERT_EQ(::write(fds[1], p + nSplit, sizeof events - nSplit),
              static_cast<ssize_t>(sizeof events - nSplit));

    // Six events give three codes: the sync, the release and the repeat add none. A code from any
    // of them would stand before the last key's 354 and break the equality.
    EXPECT_EQ(collector.WaitFor(3), (std::vector<int16_t>{256, 516, 354}));
    // Closed while the write end is still open, so that the controller is shut by this call and
    // not by an end of file on the pipe.
    controller.Close();
    EXPECT_FALSE(controller.IsOpen());
    ::close(fds[1]);
}

TEST(RemoteController, SerialControllersAndUnknownNamesFailWithAReason)
{
    CRemoteController controller(nullptr);
    QString strError;
    EXPECT_FALSE(controller.Open(QStringLiteral("Shuttle"), QStringLiteral("/dev/ttyS0"), &strError));
    EXPECT_EQ(strError, CRemoteController::SerialUnsupportedText());

    // An empty folder in place of the system's input devices: nothing to list, and no name can
    // match.
    QTemporaryDir input;
    EXPECT_TRUE(CRemoteController::List(input.path()).empty());
    EXPECT_FALSE(controller.Open(QStringLiteral("Media Remote"), QString(), &strError, input.path()));
    EXPECT_TRUE(strError.contains("Media Remote"));
    EXPECT_FALSE(controller.IsOpen());
}

TEST(RemoteController, SerialPortsAreListedInNumericOrder)
{
    QTemporaryDir dev;
    // Created out of order, with two names that are no serial ports. Plain text order would put
    // ttyS10 before ttyS2.
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "null", "ttyS0"})
    {
        QFile file(QDir(dev.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const QString& path : CRemoteController::SerialPorts(dev.path()))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{"ttyACM1", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
}

TEST(RemoteController, OnlyDevicesWithMediaKeysOrADialAreOffered)
{
    const std::vector<uint16_t> letters = {KEY_A,  KEY_Q,    KEY_Z,    KEY_SPACE,
                                           KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT};
    // Letters and media keys together: the letters decide, so it counts as a keyboard despite its
    // media keys.
    std::vector<uint16_t> mediaKeyboard = letters;
    mediaKeyboard.insert(mediaKeyboard.end(), {KEY_PLAYPAUSE, KEY_NEXTSONG});
    struct
    {
        const char* name;
        // Keys first, then relative axes. The mouse has the same REL_WHEEL as the shuttle ring, so
        // a wheel alone must not be enough when pointer axes and buttons come with it.
        SInputCapabilities caps;
        bool offered;
        bool offeredWithKeyboards;
    } cases[] = {
        {"remote control", {{KEY_PLAYPAUSE, KEY_STOPCD, KEY_UP, KEY_DOWN, KEY_OK}, {}}, true, true},
        {"media keys alone", {{KEY_NEXTSONG, KEY_PREVIOUSSONG}, {}}, true, true},
        {"jog and shuttle", {{}, {REL_DIAL, REL_WHEEL}}, true, true},
        {"shuttle ring alone", {{}, {REL_WHEEL}}, true, true},
        {"full keyboard", {letters, {}}, false, true},
        {"keyboard with media keys", {mediaKeyboard, {}}, false, true},
        {"mouse", {{BTN_LEFT, BTN_RIGHT}, {REL_X, REL_Y, REL_WHEEL}}, false, false},
        {"power button", {{KEY_POWER}, {}}, false, false},
        {"arrow keys alone", {{KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT}, {}}, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CRemoteController::IsOffered(c.caps, false), c.offered) << c.name;
        // Allowing keyboards adds just the two keyboard rows; the mouse, power button and arrow
        // keys stay out.
        EXPECT_EQ(CRemoteController::IsOffered(c.caps, true), c.offeredWithKeyboards) << c.name;
    }
}
