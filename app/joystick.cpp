/*
 * Turns a Linux joystick device into messages and commands. CDeviceJoystick folds the device's
 * queued events into one running state, and CJoystickPoll compares that state with the previous
 * tick to find presses, releases and stick moves. Start has to succeed before OnTick reads
 * anything; each tick then reads once and passes the state to CheckStick and ActOnButtons.
 */
#include "app/joystick.h"

#include <QByteArray>

#include <cerrno>

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

namespace
{
constexpr int kDeviceCount = 32;
// The device's axis values run from -32767 to 32767; the frame's scale from 0 to 65535.
constexpr int kAxisOffset = 32768;
} // namespace

// Tries js0 to js31 in turn and takes the first that opens, passing over those that are absent or
// refuse access. Returns null when none opens.
std::unique_ptr<CDeviceJoystick> CDeviceJoystick::Open()
{
    for (int n = 0; n < kDeviceCount; ++n)
    {
        const QByteArray path = QByteArrayLiteral("/dev/input/js") + QByteArray::number(n);
        // Read drains the queue until the device reports EAGAIN; without O_NONBLOCK it would hang
        // there waiting for the next event.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return Adopt(fd);
    }
    return nullptr;
}

// Takes ownership of the descriptor, which the destructor closes; a negative one gives null.
std::unique_ptr<CDeviceJoystick> CDeviceJoystick::Adopt(int fd)
{
    return fd < 0 ? nullptr : std::unique_ptr<CDeviceJoystick>(new CDeviceJoystick(fd));
}

CDeviceJoystick::~CDeviceJoystick()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CDeviceJoystick::Read(SJoystickState& state)
{
    if (m_fd < 0)
        return false;
    js_event event{};
    for (;;)
    {
        const ssize_t got = ::read(m_fd, &event, sizeof event);
        if (got == static_cast<ssize_t>(sizeof event))
        {
            // On opening, the driver queues events marked JS_EVENT_INIT that report the present
            // position and buttons. Removing the mark lets them set the state like real changes.
            const int type = event.type & ~JS_EVENT_INIT;
            // Only axis 0 is followed. Its values shift from -32767, 0 and 32767 to 1, 32768 and
            // 65535.
            if (type == JS_EVENT_AXIS && event.number == 0)
                m_state.nX = event.value + kAxisOffset;
            else if (type == JS_EVENT_BUTTON && event.number < 32)
            {
                // Each button owns one bit: number 2 sets or clears 1 << 2 = 4. The bound of 32
                // above keeps the shift within the word.
                const quint32 bit = 1u << event.number;
                m_state.dwButtons = event.value ? (m_state.dwButtons | bit) : (m_state.dwButtons & ~bit);
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more queued: the state is current. Anything else (the device went away) is a failure.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    // Events carry changes only, so m_state persists between calls and is copied out only after a
    // complete drain. On failure the caller's state is untouched.
    state = m_state;
    return true;
}

CJoystickPoll::CJoystickPoll(std::unique_ptr<CJoystickSource> source, std::function<void(int)> sendMessage,
                             std::function<void(int)> sendCommand)
    : m_pSource(std::move(source)), m_sendMessage(std::move(sendMessage)),
      m_sendCommand(std::move(sendCommand))
{
}

bool CJoystickPoll::Start()
{
    // All buttons start as released, so one already held down counts as a new press on the first
    // tick.
    for (int i = 0; i < 4; ++i)
        m_bButtons[i] = m_bChanged[i] = false;
    m_bButton2Held = m_bStickLeft = m_bStickLatched = false;
    SJoystickState state;
    m_bJoystick = m_pSource && m_pSource->Read(state);
    return m_bJoystick;
}

void CJoystickPoll::OnTick()
{
    ++m_nTicks;
    // While the hold lasts the message goes out on odd ticks, that is every second one. It
    // precedes the read, so a release found in this tick takes effect from the next.
    if ((m_nTicks & 1) && m_bButton2Held)
        m_sendMessage(kButton2Held);
    if (!m_bJoystick)
        return;
    SJoystickState state;
    if (!m_pSource->Read(state))
    {
        // A joystick that cannot be read (unplugged while button 2 was down) sends no release: the hold
        // ends here, and nothing acts on the last reading again.
        m_bButton2Held = false;
        return;
    }
    CheckStick(state);
    ActOnButtons(state);
}

void CJoystickPoll::CheckStick(const SJoystickState& state)
{
    // A position counts only when two ticks in a row agree. Left, left sends kStickLeft on the
    // second tick, and the latch stops repeats while the stick stays there. A single tick away
    // from left does not clear the latch; two in a row do, and only then can the message be sent
    // again.
    const bool bLeft = state.nX < kLeftBelow;
    if (bLeft == m_bStickLeft)
    {
        if (bLeft && !m_bStickLatched)
            m_sendMessage(kStickLeft);
        m_bStickLatched = bLeft;
    }
    m_bStickLeft = bLeft;
}

void CJoystickPoll::ActOnButtons(const SJoystickState& state)
{
    // All four buttons are updated before any is acted on, so the checks below see one consistent
    // reading.
    for (int i = 0; i < 4; ++i)
    {
        const bool bPressed = (state.dwButtons & (1u << i)) != 0;
        m_bChanged[i] = bPressed != m_bButtons[i];
        m_bButtons[i] = bPressed;
    }
    const auto pressedNow = [this](int i) { return m_bButtons[i] && m_bChanged[i]; };
    if (pressedNow(0))
        m_sendMessage(kButton1);
    if (pressedNow(1))
        m_bButton2Held = true;
    if (pressedNow(2))
    {
        // Comes after the check of button index 1, so if both go down in the same tick the hold
        // ends at once. The hold does not resume while that button merely stays down; it takes a
        // new press.
        m_bButton2Held = false;
        m_sendMessage(kButton3);
    }
    if (pressedNow(3))
    {
        m_sendCommand(kViewAudio);
        m_sendMessage(kButton4);
    }
    if (!m_bButtons[1] && m_bChanged[1])
        m_bButton2Held = false;
}
