#include "app/statusannouncement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStatusBar>

namespace
{
// A notification named by its text: the role a screen reader speaks as it is shown.
class CAnnouncementAccessible : public QAccessibleWidget
{
public:
    explicit CAnnouncementAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* AnnouncementFactory(const QString& className, QObject* object)
{
    (void)className;
    if (auto* label = qobject_cast<CStatusAnnouncement*>(object))
        return new CAnnouncementAccessible(label);
    return nullptr;
}
} // namespace

CStatusAnnouncement::CStatusAnnouncement(QStatusBar* bar) : QLabel(bar), m_pBar(bar)
{
    static const bool installed = []
    {
        QAccessible::installFactory(&AnnouncementFactory);
        return true;
    }();
    (void)installed;
    // Where the status line's messages show: the bar's stretching pane at its left.
    bar->addWidget(this, 1);
    // Hidden on purpose: the bar shows its ordinary widgets again whenever its message is cleared, which
    // would show, and speak, the last announcement again.
    hide();
    // A message of the bar's own (a prompt as the pointer rests on a menu item or a button) takes over.
    connect(bar, &QStatusBar::messageChanged, this,
            [this](const QString& message)
            {
                if (!message.isEmpty())
                    Withdraw();
            });
}

void CStatusAnnouncement::Announce(const QString& text)
{
    m_pBar->clearMessage();
    setText(text);
    // Hidden first, so that every announcement is a new showing, also one with the text of the last.
    hide();
    show();
}

void CStatusAnnouncement::Withdraw()
{
    hide();
}
