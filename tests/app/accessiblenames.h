#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <QStringList>
#include <QWidget>

// The controls under the widget that a screen reader could not name: a button, box, field, list or menu item
// (menus' items included, shown or not) without a name, or with a tab or a line break in it. Each entry gives
// the path of child indexes, the role and the name.
inline void CollectUnnamedControls(QAccessibleInterface* iface, const QString& path, QStringList& unnamed,
                                   int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40)
        return;
    const QAccessible::Role role = iface->role();
    static const QAccessible::Role kNamed[] = {
        QAccessible::PushButton, QAccessible::CheckBox,       QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::EditableText,   QAccessible::List,
        QAccessible::SpinBox,    QAccessible::Slider,         QAccessible::MenuItem,
        QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::Table,
        QAccessible::Tree,       QAccessible::PageTab,
    };
    bool bNamed = false;
    for (const QAccessible::Role named : kNamed)
        bNamed = bNamed || role == named;
    // Hidden widgets are not offered; a menu's items are, whether the menu is open or not.
    if (bNamed && (role == QAccessible::MenuItem || !iface->state().invisible))
    {
        const QString name = iface->text(QAccessible::Name);
        if (name.trimmed().isEmpty() || name.contains(QLatin1Char('\t')) || name.contains(QLatin1Char('\n')))
        {
            // The object behind the interface tells which control it is: its class and object name.
            const QObject* object = iface->object();
            unnamed << QStringLiteral("%1 role %2 \"%3\" %4 %5")
                           .arg(path)
                           .arg(int(role))
                           .arg(name,
                                object ? QLatin1String(object->metaObject()->className())
                                       : QLatin1String("-"),
                                object ? object->objectName() : QString());
        }
    }
    for (int i = 0; i < iface->childCount(); ++i)
        CollectUnnamedControls(iface->child(i), path + QLatin1Char('/') + QString::number(i), unnamed,
                               depth + 1);
}

inline QStringList UnnamedControls(QWidget* top)
{
    QStringList unnamed;
    CollectUnnamedControls(QAccessible::queryAccessibleInterface(top), QString(), unnamed);
    return unnamed;
}
