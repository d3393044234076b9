#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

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

    // Input devices under the folder that report keys or relative axes.
    static std::vector<SRemoteControllerInfo> List(const QString& strInputDir = QStringLiteral("/dev/input"));
    // Serial ports present: /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*.
    static QStringList SerialPorts(const QString& strDevDir = QStringLiteral("/dev"));
    static QString SerialUnsupportedText();

    // Opens the input device of that name (listed by List), or fails with a reason. A port means a serial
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
