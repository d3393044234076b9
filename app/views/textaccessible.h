#pragma once

#include <QAccessibleWidget>

class QAccessibleEvent;
class QObject;
class QTextEdit;

// What a screen reader meets in the text and braille views: a read-only document with its name, the whole
// page as its text, and the caret and selection of the view, so that it can be reviewed by line, word and
// character. (Qt on its own shows a read-only text browser as a nameless label.)
class CTextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit CTextViewAccessible(QTextEdit* edit);

    // Installs the factory that gives every text view this interface; once per process, later calls do
    // nothing.
    static void InstallFactory();

    // ---- QAccessibleInterface ----
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // ---- QAccessibleTextInterface ----
    // The interface's text of a range stands beside the widget's texts by role (name, value).
    using QAccessibleWidget::text;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QTextEdit* Edit() const;
};

// True when the screen reader should not hear of the event: a caret move or selection change of a text
// view that does not have the keyboard focus (a view that follows playback beside the focused one would
// otherwise have its new selection read aloud, the braille view's as braille cells).
bool IsUnfocusedTextViewEvent(const QAccessibleEvent& event);

// Puts a filter in front of the accessibility bridge that drops the events IsUnfocusedTextViewEvent names
// and passes every other event on unchanged.
void InstallTextViewEventFilter();
