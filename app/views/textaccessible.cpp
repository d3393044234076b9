/*
 * Gives each CLektoView an accessible text interface over its QTextEdit and keeps some events of
 * unfocused views from the accessibility bridge. Qt asks the installed factory for an interface,
 * and the factory answers for a CLektoView only. Offsets going in and out are cursor positions of
 * the document, and the setters clamp them to the text length. Events pass through FilteredUpdate,
 * which drops some and hands on the rest. Factory and filter both hold for the whole process.
 */
#include "app/views/textaccessible.h"

#include "app/views/lektoview.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace
{
QAccessibleInterface* TextViewFactory(const QString& className, QObject* object)
{
    (void)className;
    if (auto* view = qobject_cast<CLektoView*>(object))
        return new CTextViewAccessible(view);
    // Null sends Qt on to its other factories, so widgets of other classes keep their usual
    // interface.
    return nullptr;
}

// The document's plain text with one character per cursor position (a paragraph end is a line break), so
// that offsets of the text and of the caret agree.
QString PlainText(const QTextEdit& edit)
{
    return edit.document()->toPlainText();
}

void FilteredUpdate(QAccessibleEvent* event)
{
    if (IsUnfocusedTextViewEvent(*event))
        return;
    // The bridge is reached by sending the event again with no filter in front of it.
    QAccessible::installUpdateHandler(nullptr);
    // With the filter still installed, this call would come straight back here and recurse without
    // end.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&FilteredUpdate);
}
} // namespace

CTextViewAccessible::CTextViewAccessible(QTextEdit* edit) : QAccessibleWidget(edit, QAccessible::Document)
{
}

void CTextViewAccessible::InstallFactory()
{
    static const bool installed = []
    {
        QAccessible::installFactory(&TextViewFactory);
        return true;
    }();
    (void)installed;
}

QTextEdit* CTextViewAccessible::Edit() const
{
    // The constructor accepts nothing but a QTextEdit, so the cast needs no check.
    return static_cast<QTextEdit*>(widget());
}

QAccessible::State CTextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

void* CTextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // With two base classes the text interface has an address of its own inside the object; the
    // cast has to be made before the pointer becomes void*.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void CTextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    // selectionStart is the smaller end even when the text was selected backwards.
    const QTextCursor cursor = Edit()->textCursor();
    if (selectionIndex == 0 && cursor.hasSelection())
    {
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int CTextViewAccessible::selectionCount() const
{
    return Edit()->textCursor().hasSelection() ? 1 : 0;
}

void CTextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // A text edit holds one selection, so adding one replaces the present one.
    setSelection(0, startOffset, endOffset);
}

void CTextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = Edit()->textCursor();
    cursor.clearSelection();
    Edit()->setTextCursor(cursor);
}

void CTextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The count is also the last position a cursor accepts: in a text of 120 characters, 500
    // becomes 120.
    const int count = characterCount();
    QTextCursor cursor = Edit()->textCursor();
    cursor.setPosition(std::clamp(startOffset, 0, count));
    cursor.setPosition(std::clamp(endOffset, 0, count), QTextCursor::KeepAnchor);
    Edit()->setTextCursor(cursor);
}

int CTextViewAccessible::cursorPosition() const
{
    return Edit()->textCursor().position();
}

void CTextViewAccessible::setCursorPosition(int position)
{
    QTextCursor cursor = Edit()->textCursor();
    cursor.setPosition(std::clamp(position, 0, characterCount()));
    Edit()->setTextCursor(cursor);
}

QString CTextViewAccessible::text(int startOffset, int endOffset) const
{
    const QString all = PlainText(*Edit());
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means the rest of the text. With 10 characters, (4, -1) gives 4 to 10, while
    // (8, 3) gives an empty string because the end is raised to the start.
    endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int CTextViewAccessible::characterCount() const
{
    return int(PlainText(*Edit()).size());
}

QRect CTextViewAccessible::characterRect(int offset) const
{
    QTextCursor cursor(Edit()->document());
    cursor.setPosition(std::clamp(offset, 0, characterCount()));
    QRect rect = Edit()->cursorRect(cursor);
    // A cursor rectangle is only as wide as the caret, so the average character width is used
    // instead.
    rect.setWidth(std::max(1, Edit()->fontMetrics().averageCharWidth()));
    return QRect(Edit()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int CTextViewAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = Edit()->viewport()->mapFromGlobal(point);
    return Edit()->cursorForPosition(local).position();
}

void CTextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Scrolls the text's start into view without moving the caret.
    (void)endIndex;
    QTextCursor cursor(Edit()->document());
    cursor.setPosition(std::clamp(startIndex, 0, characterCount()));
    const QRect rect = Edit()->cursorRect(cursor);
    QScrollBar* bar = Edit()->verticalScrollBar();
    // A start already in the viewport moves nothing. The rectangle is in viewport coordinates, so
    // its top is the distance to scroll: -40 takes the bar back by 40.
    if (rect.top() < 0 || rect.bottom() > Edit()->viewport()->height())
        bar->setValue(bar->value() + rect.top());
}

QString CTextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // No text attributes are offered: the whole text is one run.
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

bool IsUnfocusedTextViewEvent(const QAccessibleEvent& event)
{
    const QAccessible::Event type = event.type();
    if (type != QAccessible::TextCaretMoved && type != QAccessible::TextSelectionChanged)
        return false;
    auto* view = qobject_cast<CLektoView*>(event.object());
    return view && !view->hasFocus();
}

void InstallTextViewEventFilter()
{
    QAccessible::installUpdateHandler(&FilteredUpdate);
}
