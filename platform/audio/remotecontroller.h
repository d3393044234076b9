#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// What an input device reports: its EV_KEY codes and EV_REL axes.
struct SInputCapabilities
{
    std::vector<uint16_t> keys;
    std::vector<uint16_t> axes;
};

struct SRemoteControllerInfo
{
    QString strName; // the device's own name, as the settings store it
    QString strPath; // e.g. /dev/input/event5
    int nKind = 0;   // kInputDevice; serial controllers (kSerial) cannot be opened here
};

// A remote controller or shuttle: a Linux input device (evdev) with media keys or a jog dial, read on a
// thread of its own. Each press or dial step goes through CRemoteKeyTable and reaches the callback on that
// thread (the engine posts it on to the user-interface thread).
class CRemoteController
{
public:
    static constexpr int kInputDevice = 0;
    static constexpr int kSerial = 1;
    using Callback = std::function<void(int16_t nCode)>;

    explicit CRemoteController(Callback callback);
    ~CRemoteController();
    CRemoteController(const CRemoteController&) = delete;
    CRemoteController& operator=(const CRemoteController&) = delete;

    // Input devices under the folder that are remote controllers (see IsOffered).
    static std::vector<SRemoteControllerInfo> List(const QString& strInputDir = QStringLiteral("/dev/input"),
                                                   bool bKeyboards = false);
    // A device is offered when it has media or consumer keys or a jog or shuttle dial. A full keyboard
    // (letters and a space bar) is offered only with bKeyboards: its arrow keys would move through the book
    // as the user types. A mouse wheel is not a shuttle.
    static bool IsOffered(const SInputCapabilities& caps, bool bKeyboards);
    // Serial ports present: /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*.
    static QStringList SerialPorts(const QString& strDevDir = QStringLiteral("/dev"));
    static QString SerialUnsupportedText();

    // Opens the input device of that name (listed by List; a keyboard too, as it was named on purpose), or
    // fails with a reason. A port means a serial
    // controller, whose protocol is not supported: that open always fails with SerialUnsupportedText().
    bool Open(const QString& strName, const QString& strPort, QString* pError = nullptr,
              const QString& strInputDir = QStringLiteral("/dev/input"));
    // Reads input_event records from an open descriptor (a device, or a pipe in tests); takes ownership.
    bool OpenDescriptor(int nFd);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }

private:
    void Run();

    Callback m_callback;
    int m_nFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
