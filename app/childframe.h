#pragma once

#include "app/cmdtarget.h"
#include "model/common/profilekeys.h"

#include <QMdiSubWindow>

#include <functional>

class CDocView;
class CLektoDoc;

// The view layout in the frame's own units: a rectangle of the main window's client area as hundredths of a
// percent of its width (left, right) and height (top, bottom). Pure, so the arithmetic is tested alone.
// A client area less than 100 pixels either way (a minimised or tiny window) has no layout: false.
bool RectToLayout(const QRect& rect, const QSize& client, CViewRect& layout);
// The pixel rectangle of a layout; values outside 0..10000 are clamped first.
QRect LayoutToRect(const CViewRect& layout, const QSize& client);

// A child frame of the main window: it holds one view of a book, is named after the view's kind and keeps its
// place between sessions under the view's layout name.
class CChildFrame : public QMdiSubWindow, public CCmdTarget
{
    Q_OBJECT

public:
    // Makes a view of a kind for a document: a widget that is also a CDocView (and may be a CCmdTarget);
    // null when it cannot be made. Each view registers its own; a kind without one gets an empty view.
    using ViewFactory = std::function<QWidget*(int kind, CLektoDoc& doc)>;
    static void SetViewFactory(int kind, ViewFactory factory);

    explicit CChildFrame(CLektoDoc* doc, QWidget* parent = nullptr);
    ~CChildFrame() override;

    // Makes the frame hold a view of the kind (0 text ... 6 navigation lists); other kinds do nothing.
    void SwitchView(int kind, CLektoDoc& doc);
    void SaveViewPosition(const QString& layoutName);
    void RestoreViewPosition(const QString& layoutName);

    // The active view and the document it shows (null when none).
    QWidget* GetActiveView() const { return widget(); }
    CDocView* GetActiveDocView() const;
    CLektoDoc* GetDocument() const { return m_pDoc; }
    void SetDocument(CLektoDoc* doc) { m_pDoc = doc; }

    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    QString m_strViewName = QStringLiteral("Contents");
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;

protected:
    bool event(QEvent* event) override;

private:
    void OnUpdateFrameTitle();

    CLektoDoc* m_pDoc = nullptr;
};

// The child frame holding the view, null when it is in none.
CChildFrame* ChildFrameOf(const QWidget* view);
// A view's seams that save and restore its frame's rectangle under the layout name; each does nothing while
// the view is in no frame.
std::function<void()> FrameLayoutSaver(QWidget* view, const QString& layoutName);
std::function<void()> FrameLayoutRestorer(QWidget* view, const QString& layoutName);

// The layout seams a view keeps: its factory connects them to its frame (ConnectFrameLayout), tests install
// their own. Each does nothing while unset.
class CFrameLayoutSeams
{
public:
    void SetLayoutHandlers(std::function<void()> save, std::function<void()> restore)
    {
        m_saveLayout = std::move(save);
        m_restoreLayout = std::move(restore);
    }

protected:
    void SaveLayout() const
    {
        if (m_saveLayout)
            m_saveLayout();
    }
    void RestoreLayout() const
    {
        if (m_restoreLayout)
            m_restoreLayout();
    }

private:
    std::function<void()> m_saveLayout;
    std::function<void()> m_restoreLayout;
};

// Connects the view's layout seams to the frame it is in, under the layout name.
template <class View> void ConnectFrameLayout(View* view, const QString& layoutName)
{
    view->SetLayoutHandlers(FrameLayoutSaver(view, layoutName), FrameLayoutRestorer(view, layoutName));
}

// The title of a view kind's frame; null for kind 5 (the waveform frame keeps its title) and other kinds.
const char* ViewKindTitle(int kind);
