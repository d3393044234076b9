#pragma once

#include <QLabel>

class QStatusBar;

// The status line's announcement: a message the user must hear when it comes, though no focus moves (the
// navigation level after a level move, a refusal). It shows where the status line's messages show, and a
// screen reader meets it as a notification of the status bar, which it speaks when it is shown. Any other
// message of the status line (the position, a menu item's prompt) takes its place and hides it, so that
// it is never shown, nor spoken, a second time.
class CStatusAnnouncement : public QLabel
{
    Q_OBJECT

public:
    explicit CStatusAnnouncement(QStatusBar* bar);

    // Shows the text in the status line and tells the screen reader; the same text again is told again.
    void Announce(const QString& text);
    // Hides the announcement (another message took the status line).
    void Withdraw();

private:
    QStatusBar* m_pBar;
};
