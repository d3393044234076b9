#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// One reading of a joystick: the X position on the scale of 0 (left) to 65535 (right), 32768 centred, and
// the buttons held (bit 0 button 1, bit 1 button 2, ...).
struct SJoystickState
{
    int nX = 32768;
    quint32 dwButtons = 0;
};

// Where the main frame reads the joystick; tests give scripted states.
class CJoystickSource
{
public:
    virtual ~CJoystickSource() = default;
    // The state now; false when the device cannot be read (it was unplugged).
    virtual bool Read(SJoystickState& state) = 0;
};

// The first of /dev/input/js0 to js31 that opens, read without blocking: each Read takes every event the
// device has queued into the state.
class CDeviceJoystick : public CJoystickSource
{
public:
    // Null when no joystick device opens.
    static std::unique_ptr<CDeviceJoystick> Open();
    // Reads the joystick events of an open, non-blocking descriptor (tests feed a pipe), which it closes.
    static std::unique_ptr<CDeviceJoystick> Adopt(int fd);
    ~CDeviceJoystick() override;
    CDeviceJoystick(const CDeviceJoystick&) = delete;
    CDeviceJoystick& operator=(const CDeviceJoystick&) = delete;

    bool Read(SJoystickState& state) override;

private:
    explicit CDeviceJoystick(int fd) : m_fd(fd) {}
    int m_fd = -1;
    SJoystickState m_state;
};

// The main frame's joystick poll, one tick every 50 ms while a joystick is there: button 1 pressed sends
// 8005, button 2 held sends 8006 on every odd tick until button 3 (which sends 8007) or its release, button 4
// sends the command 32803 and then 8008, and the stick held left for two polls sends 8009 once (again only
// after it was out of the left for two polls). Messages and commands go to the sinks (the active view).
class CJoystickPoll
{
public:
    static constexpr int kTickMs = 50;
    static constexpr int kButton1 = 8005;
    static constexpr int kButton2Held = 8006;
    static constexpr int kButton3 = 8007;
    static constexpr int kButton4 = 8008;
    static constexpr int kStickLeft = 8009;
    // The View Audio command button 4 sends before its message.
    static constexpr int kViewAudio = 32803;
    // An X position below this is "left".
    static constexpr int kLeftBelow = 4096;

    CJoystickPoll(std::unique_ptr<CJoystickSource> source, std::function<void(int)> sendMessage,
                  std::function<void(int)> sendCommand);

    // Reads the joystick once; false (no joystick, no ticks to run) when there is none or it cannot be read.
    bool Start();
    bool HasJoystick() const { return m_bJoystick; }
    void OnTick();
    bool IsButton2Held() const { return m_bButton2Held; }

private:
    void CheckStick(const SJoystickState& state);
    void ActOnButtons(const SJoystickState& state);

    std::unique_ptr<CJoystickSource> m_pSource;
    std::function<void(int)> m_sendMessage;
    std::function<void(int)> m_sendCommand;
    bool m_bJoystick = false;
    // Buttons 1 to 4: held at the last poll, and whether that changed at the last poll.
    bool m_bButtons[4] = {};
    bool m_bChanged[4] = {};
    bool m_bButton2Held = false;
    bool m_bStickLeft = false;
    bool m_bStickLatched = false;
    int m_nTicks = 0;
};
