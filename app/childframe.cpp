#include "app/childframe.h"

#include "app/commands.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
struct SViewKind
{
    int nKind;
    const char* title; // null: the frame keeps its title
    int nOpenViewBit;  // its bit of "Settings" "Views"; 0 for a kind the setting does not record
};
constexpr SViewKind kViewKinds[] = {
    {0, "Text", kViewText},   {1, "Code", kViewCode},         {2, "Braille", kViewBraille},
    {3, "Audio", kViewAudio}, {4, "Contents", kViewContents}, {5, nullptr, kViewWave},
    {6, "Nav Lists", 0},
};

std::map<int, CChildFrame::ViewFactory>& Factories()
{
    static std::map<int, CChildFrame::ViewFactory> factories;
    return factories;
}

const SViewKind* FindKind(int kind);

// The view of a kind whose own view class is not part of the program yet: blank, and deaf to the document's
// hints. It is one of the document's views all the same, so that showing its kind again finds this frame,
// and it keeps its kind's bit of "Views", so that the user's choice survives the close.
class CEmptyView : public QWidget, public CDocView
{
public:
    CEmptyView(int kind, CLektoDoc& doc) : m_nKind(kind), m_doc(doc) { m_doc.AddView(this); }
    ~CEmptyView() override { m_doc.RemoveView(this); }
    void OnUpdate(CDocView*, quint32, void*) override {}
    int GetViewKind() const override { return m_nKind; }
    int GetOpenViewBit() const override
    {
        const SViewKind* entry = FindKind(m_nKind);
        return entry ? entry->nOpenViewBit : 0;
    }

private:
    int m_nKind;
    CLektoDoc& m_doc;
};

const SViewKind* FindKind(int kind)
{
    for (const SViewKind& entry : kViewKinds)
        if (entry.nKind == kind)
            return &entry;
    return nullptr;
}

QString Text(const char* format, double a, double b, double c, double d)
{
    return QString::asprintf(format, a, b, c, d);
}
} // namespace

CChildFrame* ChildFrameOf(const QWidget* view)
{
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<CChildFrame*>(w))
            return frame;
    return nullptr;
}

std::function<void()> FrameLayoutSaver(QWidget* view, const QString& layoutName)
{
    return [view, layoutName]
    {
        if (CChildFrame* frame = ChildFrameOf(view))
            frame->SaveViewPosition(layoutName);
    };
}

std::function<void()> FrameLayoutRestorer(QWidget* view, const QString& layoutName)
{
    return [view, layoutName]
    {
        if (CChildFrame* frame = ChildFrameOf(view))
            frame->RestoreViewPosition(layoutName);
    };
}

const char* ViewKindTitle(int kind)
{
    const SViewKind* entry = FindKind(kind);
    return entry ? entry->title : nullptr;
}

bool RectToLayout(const QRect& rect, const QSize& client, CViewRect& layout)
{
    // Below 100 pixels a percent is less than a pixel: a minimised or collapsed window, nothing to keep.
    if (client.width() < 100 || client.height() < 100)
        return false;
    const double unitX = client.width() / 100.0;
    const double unitY = client.height() / 100.0;
    const auto part = [](int value, double unit)
    {
        const double percent = std::max(0.0, value / unit);
        return static_cast<int>(percent * 100.0);
    };
    // QRect's right and bottom are the last pixel inside; the layout keeps the edge after it.
    layout = {part(rect.left(), unitX), part(rect.top(), unitY), part(rect.x() + rect.width(), unitX),
              part(rect.y() + rect.height(), unitY)};
    return true;
}

QRect LayoutToRect(const CViewRect& layout, const QSize& client)
{
    const auto pixel = [](int value, double unit)
    {
        const int clamped = std::clamp(value, 0, 10000);
        return static_cast<int>(unit * (clamped / 100.0) + 0.5);
    };
    const double unitX = client.width() / 100.0;
    const double unitY = client.height() / 100.0;
    const int left = pixel(layout.left, unitX);
    const int top = pixel(layout.top, unitY);
    const int right = pixel(layout.right, unitX);
    const int bottom = pixel(layout.bottom, unitY);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void CChildFrame::SetViewFactory(int kind, ViewFactory factory)
{
    Factories()[kind] = std::move(factory);
}

CChildFrame::CChildFrame(CLektoDoc* doc, QWidget* parent) : QMdiSubWindow(parent), m_pDoc(doc)
{
    setWindowTitle(m_strViewName);
    setAttribute(Qt::WA_DeleteOnClose);
    // The window's own menu closes it on the platform's Close keys, Ctrl+W among them, and its shortcuts are
    // served before any key press reaches the main window: a key the program's key table gives a command of
    // its own (Ctrl+W shows the waveform view) is taken off the menu, and the others (Ctrl+F4) still close.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions())
        {
            QList<QKeySequence> kept;
            for (const QKeySequence& keys : action->shortcuts())
                if (keys.count() != 1 || MatchAccelerator(keys[0].key(), keys[0].keyboardModifiers()) == 0)
                    kept << keys;
            if (kept.size() != action->shortcuts().size())
                action->setShortcuts(kept);
        }
}

CChildFrame::~CChildFrame() = default;

CDocView* CChildFrame::GetActiveDocView() const
{
    return dynamic_cast<CDocView*>(widget());
}

void CChildFrame::SwitchView(int kind, CLektoDoc& doc)
{
    const SViewKind* entry = FindKind(kind);
    if (!entry)
        return;
    m_pDoc = &doc;
    if (entry->title)
    {
        m_strViewName = QString::fromLatin1(entry->title);
        OnUpdateFrameTitle();
    }
    const CDocView* current = GetActiveDocView();
    if (!current || current->GetViewKind() != kind)
    {
        QWidget* view = nullptr;
        const auto factory = Factories().find(kind);
        if (factory != Factories().end() && factory->second)
            view = factory->second(kind, doc);
        else
            view = new CEmptyView(kind, doc);
        if (view)
        {
            QWidget* old = widget();
            setWidget(view); // the frame owns the view now
            if (old)
            {
                // The frame lets go of the view it showed; it stays the frame's child until it goes, so
                // that it never outlives the frame (and the document it refers to, whose frames go first).
                old->hide();
                old->setParent(this);
                old->deleteLater();
            }
            view->show();
        }
    }
    updateGeometry();
}

void CChildFrame::OnUpdateFrameTitle()
{
    if (!m_strViewName.isEmpty() && windowTitle() != m_strViewName)
        setWindowTitle(m_strViewName);
}

bool CChildFrame::event(QEvent* event)
{
    const bool result = QMdiSubWindow::event(event);
    if (event->type() == QEvent::WindowTitleChange)
        OnUpdateFrameTitle();
    return result;
}

void CChildFrame::SaveViewPosition(const QString& layoutName)
{
    TraceLog(QStringLiteral("Saving ") + layoutName + QStringLiteral(" View size and position:\n"));
    QWidget* frame = mdiArea() ? mdiArea()->window() : nullptr;
    if (!frame || !widget())
        return;
    const QSize client = mdiArea()->viewport()->size();
    QRect rect = geometry();
    TraceLog(QString::asprintf("Window Pos: %d, %d, %d, %d\n", rect.left(), rect.top(),
                               rect.x() + rect.width(), rect.y() + rect.height()));
    rect.translate(-m_nOffsetX, -m_nOffsetY);
    TraceLog(QString::asprintf("Rect: %d, %d, %d, %d\n", rect.left(), rect.top(), rect.x() + rect.width(),
                               rect.y() + rect.height()));
    // A minimised main window has no client area to measure against: the stored layout stays.
    CViewRect layout{};
    if (frame->isMinimized() || !RectToLayout(rect, client, layout))
        return;
    TraceLog(Text("Saving: %2.2f, %2.2f, %2.2f, %2.2f.\n", layout.left / 100.0, layout.top / 100.0,
                  layout.right / 100.0, layout.bottom / 100.0));
    WriteViewRect(layoutName, layout);
}

void CChildFrame::RestoreViewPosition(const QString& layoutName)
{
    const CViewRect layout = ReadViewRect(layoutName);
    if (!mdiArea() || !widget())
        return;
    TraceLog(QStringLiteral("Restoring ") + layoutName + QStringLiteral(" View size and position:\n"));
    TraceLog(Text("Restoring: %2.2f, %2.2f, %2.2f, %2.2f\n", layout.left / 100.0, layout.top / 100.0,
                  layout.right / 100.0, layout.bottom / 100.0));
    const QSize client = mdiArea()->viewport()->size();
    TraceLog(QString::asprintf("Units per Percent: %2.2f, %2.2f\n", client.width() / 100.0,
                               client.height() / 100.0));
    const QRect target = LayoutToRect(layout, client);
    TraceLog(QString::asprintf("Moving: %d, %d, %d, %d\n", target.left(), target.top(),
                               target.x() + target.width(), target.y() + target.height()));
    if (isMinimized() || isMaximized())
        showNormal();
    setGeometry(target);
    const QRect landed = geometry();
    m_nOffsetX = landed.left() - target.left();
    m_nOffsetY = landed.top() - target.top();
    TraceLog(QString::asprintf("Offsets: %d, %d\nWindow Pos: %d, %d, %d, %d\n", m_nOffsetX, m_nOffsetY,
                               landed.left(), landed.top(), landed.x() + landed.width(),
                               landed.y() + landed.height()));
}

bool CChildFrame::OnCmdMsg(int id)
{
    (void)id;
    return false;
}

bool CChildFrame::OnUpdateCmdUI(int id, SCmdState& state)
{
    (void)id;
    (void)state;
    return false;
}
