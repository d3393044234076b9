#include "app/views/navview.h"

#include "app/childframe.h"
#include "app/commands.h"
#include "app/dialogs/edititemdlg.h"
#include "app/dialogs/finddlg.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/nav/navpoint.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace
{
constexpr int kCmdTextLabel = 32999;   // "&Text label..." and "&Edit..."
constexpr int kCmdNavEditFind = 57636; // "&Find Text...\tCtrl+F"
constexpr int kCmdFindNext = 32970;    // Ctrl+Shift+Down, through the document's navigation range
constexpr int kCmdFindPrior = 32971;   // Ctrl+Shift+Up

// The tree item's role that holds its nav point's id.
constexpr int kIdRole = Qt::UserRole;

// An item of the tree: its point's id and the text it shows are also kept as strings of its own, so that a
// long tree is compared with the map without going through the item's variants.
class CNavItem : public QTreeWidgetItem
{
public:
    explicit CNavItem(const CNavPoint& point)
        : QTreeWidgetItem(QStringList(point.m_label.m_bstrText), QTreeWidgetItem::UserType),
          m_strId(point.m_bstrId), m_strText(point.m_label.m_bstrText)
    {
        setData(0, kIdRole, m_strId);
    }
    void SetLabel(const QString& text)
    {
        if (text == m_strText)
            return;
        m_strText = text;
        setText(0, text);
    }

    const QString m_strId;
    QString m_strText;
    // The last pass of CNavView::UpdateTree that met the item's point.
    quint64 m_nPass = 0;
};

// Every item of the view's tree is one of its own.
CNavItem* NavItem(QTreeWidgetItem* item)
{
    return static_cast<CNavItem*>(item);
}

QString ItemNumber(const QTreeWidgetItem* item)
{
    return QString::number(reinterpret_cast<quintptr>(item));
}

// The guard of the view's own changes, cleared however the handler ends.
class CGuard
{
public:
    explicit CGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CGuard() { m_flag = false; }
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;

private:
    bool& m_flag;
};
} // namespace

CNavView::CNavView(CLektoDoc& doc, QWidget* parent) : QTreeWidget(parent), m_doc(doc)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName(tr("Contents"));
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { OnSelchanged(); });
    connect(this, &QTreeWidget::itemExpanded, this, [this] { OnExpandedOrCollapsed(true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { OnExpandedOrCollapsed(false); });
    m_doc.AddView(this);
}

CNavView::~CNavView()
{
    // The tree's own teardown changes the current item: no handler may run on a view half destroyed.
    blockSignals(true);
    TraceLog(QStringLiteral("Destroying nav view.\n"));
    FindDialog::CloseFor(this);
    m_doc.RemoveView(this);
}

void CNavView::Register()
{
    CChildFrame::SetViewFactory(kViewKindContents,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    auto* view = new CNavView(doc);
                                    ConnectFrameLayout(view, QString::fromLatin1(kLayoutName));
                                    QTimer::singleShot(0, view, [view] { view->OnInitialUpdate(); });
                                    return view;
                                });
}

int CNavView::GetViewKind() const
{
    return kViewKindContents;
}

int CNavView::GetOpenViewBit() const
{
    return kViewContents;
}

CNavPoint* CNavView::PointOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    const QString id = item->data(0, kIdRole).toString();
    if (id.isEmpty())
        return nullptr;
    return m_doc.FindNavPointById(id);
}

// ---- Updates ---------------------------------------------------------------------------------------------

void CNavView::OnInitialUpdate()
{
    if (theApp)
        setFont(theApp->m_font);
    OnUpdate(nullptr, 0, nullptr);
    // A view opened on a book already loaded shows its tree at once; one made before the book's open got
    // the tree from the open.
    if (m_doc.m_navMap.GetSize() > 0)
    {
        if (!m_bFilled)
            FillTreeOnceOpen();
        if (!m_bFillPending)
            FollowCurrentNavPoint();
    }
    RestoreLayout();
}

void CNavView::OnUpdate(CDocView* sender, quint32 hint, void* hintObject)
{
    (void)sender;
    (void)hintObject;
    if (hint == kHintDefaultLayout)
    {
        WriteViewRect(QString::fromLatin1(kLayoutName), CViewRect{0, 0, 3300, 4500});
        RestoreLayout();
        return;
    }
    if (hint == kHintClosing)
    {
        m_doc.m_nOpenViews |= kViewContents;
        SaveLayout();
        return;
    }
    if (hint & kHintAudioClip)
    {
        // Only the find commands of the navigation range are the view's.
        const int command = HintCommand(hint);
        if (command == kCmdFindNext || command == kCmdFindPrior)
        {
            const bool bDown = command == kCmdFindNext;
            if (!m_strSearch.isEmpty())
                Search(bDown);
            else
            {
                m_bSearchDown = bDown;
                OnEditFind();
            }
        }
        return;
    }
    if (hint & kHintSettings)
    {
        if (theApp)
            setFont(theApp->m_font);
        return;
    }
    if (m_doc.m_navMap.GetSize() == 0)
    {
        TraceLog(QStringLiteral("Document is incomplete or has no valid navigation control object.\n"));
        // No item may stay for a map that was emptied.
        if (hint & kHintNavTree)
            FillTree();
        return;
    }
    TraceLog(QStringLiteral("Updating Nav View.\n"));
    if (hint & kHintNavTree)
        FillTreeOnceOpen();
    else if ((hint & kHintNavPoint) && !m_bFillPending)
        FollowCurrentNavPoint();
}

void CNavView::FillTreeOnceOpen()
{
    // While a book opens its first audio comes first, and the SMIL files after the one it starts in are
    // mapped after that: the tree, thousands of items for a long book, is built once the map is whole (the
    // document tells the views then) and shows the point the book is at.
    if (m_doc.m_bOpenComplete && !m_doc.IsSpineMappingPending())
    {
        const bool bWasPending = m_bFillPending;
        if (m_bFilled && !bWasPending)
            UpdateTree();
        else
            FillTree();
        if (bWasPending)
            FollowCurrentNavPoint(false);
        return;
    }
    if (m_bFillPending)
        return;
    m_bFillPending = true;
    QTimer::singleShot(0, this,
                       [this]
                       {
                           if (!m_bFillPending || m_doc.IsSpineMappingPending())
                               return;
                           FillTree();
                           FollowCurrentNavPoint(false);
                       });
}

void CNavView::AddChildren(CNavPoint* point, QTreeWidgetItem* item)
{
    for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        if (child->m_bstrId.isEmpty() || m_items.contains(child->m_bstrId))
            continue;
        auto* childItem = new CNavItem(*child);
        item->addChild(childItem);
        m_items.insert(child->m_bstrId, childItem);
        AddChildren(child, childItem);
    }
}

void CNavView::FillTree()
{
    CGuard guard(m_bGuard);
    const QSignalBlocker blocker(this);
    TraceLog(QStringLiteral("Updating Nav Tree.\n"));
    clear();
    m_items.clear();
    m_bFilled = true;
    m_bFillPending = false;
    const CNavMap& map = m_doc.m_navMap;
    if (map.GetSize() == 0)
        return;
    TraceLog(QStringLiteral("Adding items to tree.\n"));
    if (CNavPoint* root = map.GetRootNavPoint())
    {
        // Built whole before it joins the tree: an item added to a tree the view shows is announced to the
        // view one by one.
        m_items.reserve(map.GetSize());
        auto* rootItem = new CNavItem(*root);
        m_items.insert(root->m_bstrId, rootItem);
        AddChildren(root, rootItem);
        addTopLevelItem(rootItem);
        rootItem->setExpanded(true);
    }
    TraceLog(QStringLiteral("Added %1 items to tree.\n").arg(m_items.size()));
}

void CNavView::UpdateTree()
{
    const CNavMap& map = m_doc.m_navMap;
    CNavPoint* root = map.GetRootNavPoint();
    CNavItem* rootItem = topLevelItemCount() == 1 ? NavItem(topLevelItem(0)) : nullptr;
    if (!root || root->m_bstrId.isEmpty() || !rootItem || rootItem->m_strId != root->m_bstrId)
    {
        FillTree();
        return;
    }
    CGuard guard(m_bGuard);
    const QSignalBlocker blocker(this);
    TraceLog(QStringLiteral("Updating Nav Tree items.\n"));
    // Beyond a quarter of the tree, filling it again costs less than changing it item by item.
    const int allowed = std::max(16, static_cast<int>(map.GetSize() / 4));
    int budget = allowed;
    rootItem->m_nPass = ++m_nPass;
    rootItem->SetLabel(root->m_label.m_bstrText);
    std::vector<QTreeWidgetItem*> parked;
    const bool bMatched = MatchChildren(root, rootItem, parked, budget);
    // Items taken out and not put back are the points that went.
    std::sort(parked.begin(), parked.end());
    parked.erase(std::unique(parked.begin(), parked.end()), parked.end());
    for (QTreeWidgetItem* item : parked)
        if (!item->parent())
            DropItem(item);
    if (!bMatched)
    {
        TraceLog(QStringLiteral("The nav tree changed too much to be updated item by item.\n"));
        FillTree();
        return;
    }
    // Left as a tree filled again: the root open and nothing else, nothing selected, at the top. The current
    // point is followed from there.
    selectionModel()->clear();
    collapseAll();
    rootItem->setExpanded(true);
    scrollToTop();
    TraceLog(QStringLiteral("Changed %1 of %2 items in tree.\n").arg(allowed - budget).arg(m_items.size()));
}

bool CNavView::MatchChildren(CNavPoint* point, QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& parked,
                             int& budget)
{
    int row = 0;
    for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        const QString& id = child->m_bstrId;
        if (id.isEmpty())
            continue;
        CNavItem* childItem = row < item->childCount() ? NavItem(item->child(row)) : nullptr;
        if (!childItem || childItem->m_strId != id)
        {
            CNavItem* own = NavItem(m_items.value(id));
            // A point met twice (a loop in the links) is passed over with everything below it.
            if (own && own->m_nPass == m_nPass)
                continue;
            if (own && own->parent() == item)
            {
                // The items before the point's own went (or moved on, and are found among those taken out).
                for (int at = item->indexOfChild(own); at > row; --at)
                {
                    if (--budget < 0)
                        return false;
                    parked.push_back(item->takeChild(row));
                }
            }
            else if (own)
            {
                // A point that moved: its item (with everything below) from where it was, a place not
                // matched yet, or from the items taken out.
                if (--budget < 0)
                    return false;
                if (QTreeWidgetItem* from = own->parent())
                    from->takeChild(from->indexOfChild(own));
                item->insertChild(row, own);
            }
            else
            {
                // A point that came: its item is made and filled before it joins the tree, as FillTree does.
                if (--budget < 0)
                    return false;
                own = new CNavItem(*child);
                own->m_nPass = m_nPass;
                m_items.insert(id, own);
                const bool bFilled = MatchChildren(child, own, parked, budget);
                item->insertChild(row++, own);
                if (!bFilled)
                    return false;
                continue;
            }
            childItem = own;
        }
        childItem->m_nPass = m_nPass;
        childItem->SetLabel(child->m_label.m_bstrText);
        ++row;
        if (!MatchChildren(child, childItem, parked, budget))
            return false;
    }
    while (item->childCount() > row)
    {
        if (--budget < 0)
            return false;
        parked.push_back(item->takeChild(item->childCount() - 1));
    }
    return true;
}

void CNavView::DropItem(QTreeWidgetItem* item)
{
    std::vector<QTreeWidgetItem*> pending{item};
    while (!pending.empty())
    {
        QTreeWidgetItem* x = pending.back();
        pending.pop_back();
        if (const auto found = m_items.constFind(NavItem(x)->m_strId); found != m_items.cend() && *found == x)
            m_items.erase(found);
        for (int i = 0; i < x->childCount(); ++i)
            pending.push_back(x->child(i));
    }
    delete item;
}

void CNavView::FollowCurrentNavPoint(bool bAnnounce)
{
    if (m_bGuard)
        return;
    CGuard guard(m_bGuard);
    QTreeWidgetItem* old = currentItem();
    if (!old)
    {
        TraceLog(QStringLiteral("Using root as old selection.\n"));
        old = topLevelItem(0);
    }
    if (!old)
    {
        TraceLog(QStringLiteral("Unable to identify old selection.\n"));
        return;
    }
    const CNavPoint* current = m_doc.m_navMap.GetCurrentNavPoint();
    QTreeWidgetItem* item = current ? m_items.value(current->m_bstrId) : nullptr;
    if (!item)
        return;
    TraceLog(QStringLiteral("Tree item ") + ItemNumber(item) + QStringLiteral(" found.\n"));
    if (item == old)
        return;
    const QSignalBlocker blocker(this);
    // The branch left closes down to the level followed.
    for (QTreeWidgetItem* x = old; x; x = x->parent())
    {
        const CNavPoint* point = PointOf(x);
        if (!point || point->m_nLevel <= m_nLevel)
            break;
        x->setExpanded(false);
    }
    TraceLog(QStringLiteral("Showing and selecting tree item ") + ItemNumber(item) + QStringLiteral(".\n"));
    scrollToItem(item);
    setCurrentItem(item);
    if (bAnnounce)
        Announce();
}

// ---- The reader's selection ------------------------------------------------------------------------------

void CNavView::OnSelchanged()
{
    if (m_bGuard)
        return;
    CGuard guard(m_bGuard);
    CNavPoint* point = PointOf(currentItem());
    CNavMap& map = m_doc.m_navMap;
    if (point && point == map.GetRootNavPoint())
    {
        m_doc.NavigateSmil(kPosFirst);
        map.SetCurrentNavPoint(point);
    }
    else if (point && point != map.GetCurrentNavPoint())
    {
        m_doc.NavigateNcx(point);
        Announce();
    }
}

void CNavView::OnExpandedOrCollapsed(bool bExpanded)
{
    const CNavPoint* point = PointOf(currentItem());
    if (!point)
        return;
    m_nLevel = bExpanded ? point->m_nLevel + 1 : point->m_nLevel;
    TraceLog((bExpanded ? QStringLiteral("Item expanding, new level = ")
                        : QStringLiteral("Item collapsing, new level = ")) +
             QString::number(m_nLevel) + QStringLiteral(".\n"));
}

void CNavView::Announce()
{
    TraceLog(QStringLiteral("Playing nav point.\n"));
    if (!m_doc.m_bOpenComplete || !m_doc.m_bComplete)
        return;
    if (m_doc.m_nTransport == kTransportStatePlaying || m_doc.m_nTransport2 == 1)
    {
        TraceLog(QStringLiteral("Transport is already playing.\n"));
        return;
    }
    theAudioCtl.Stop();
    TheDocSpeech().Stop();
    m_doc.PlayNavHeading();
}

// ---- Finding by label ------------------------------------------------------------------------------------

void CNavView::OnEditFind()
{
    if (FindDialog::IsOpen())
        return;
    // One search per dialog, in the view's direction; the label search has no case choice.
    FindDialog::Open(
        this, m_strSearch, m_bSearchDown,
        [this](const CFindDlg::SRequest& request) { OnFindNext(request.text); }, false);
}

void CNavView::OnFindNext(const QString& text)
{
    m_strSearch = text;
    Search(m_bSearchDown);
    FindDialog::CloseFor(this);
}

void CNavView::Search(bool bDown)
{
    if (!m_doc.GoToAdjacentNavPoint(m_strSearch, bDown))
        PlayOffSound();
}

// ---- Edit Nav Point --------------------------------------------------------------------------------------

void CNavView::OnTextLabel()
{
    QTreeWidgetItem* item = currentItem();
    CNavPoint* point = PointOf(item);
    if (!point)
        return;
    CEditItemDlg dialog(&m_doc.m_tags, this);
    dialog.m_strLabel = item->text(0);
    dialog.m_strClass = point->m_bstrClass;
    dialog.m_strElementType = point->m_bstrElementType;
    dialog.m_bIncludeInNcx = point->m_bInNcx;
    const int result = m_run ? m_run(dialog) : dialog.exec();
    // Cancel hands nothing back: the point, its SMIL element and the NCX stay as they were.
    if (result != QDialog::Accepted)
        return;
    const QString id = point->m_bstrId;
    m_doc.EditNavPoint(
        point, {dialog.m_strLabel, dialog.m_strClass, dialog.m_strElementType, dialog.m_bIncludeInNcx});
    if (CNavPoint* edited = m_doc.m_navMap.GetNavPointById(id); edited && m_items.value(id) == item)
        NavItem(item)->SetLabel(edited->m_label.m_bstrText);
}

// ---- Commands and keys -----------------------------------------------------------------------------------

bool CNavView::OnCmdMsg(int id)
{
    if (CLektoDoc::IsNewNavPointCommand(id))
    {
        m_doc.OnCommand(kCmdClipEndA);
        m_doc.OnNewNavPoint(id);
        return true;
    }
    switch (id)
    {
    case kCmdNavEditFind:
        OnEditFind();
        return true;
    case kCmdNavPointDown:
    case kCmdNavPointUp:
        m_doc.MoveNavPointLevel(m_doc.m_navMap.GetCurrentNavPoint(), id == kCmdNavPointUp);
        return true;
    case kCmdEditCut:
        m_doc.ConfirmRemoveNavPoint();
        m_doc.NavigateNcx(m_doc.m_navMap.GetCurrentNavPoint());
        return true;
    case kCmdTextLabel:
        OnTextLabel();
        return true;
    default:
        return false;
    }
}

bool CNavView::OnUpdateCmdUI(int id, SCmdState& state)
{
    if (CLektoDoc::IsNewNavPointCommand(id))
        return m_doc.OnUpdateCommand(id, state);
    switch (id)
    {
    case kCmdNavEditFind:
        state.bEnabled = FindDialog::IsInstalled() && m_doc.m_navMap.GetSize() > 0;
        return true;
    case kCmdEditCut:
        state.bEnabled = m_doc.m_navMap.GetSize() >= 2;
        return true;
    case kCmdNavPointDown:
    case kCmdNavPointUp:
        return m_doc.OnUpdateCommand(id, state);
    case kCmdTextLabel:
        state.bEnabled = PointOf(currentItem()) != nullptr;
        return true;
    default:
        return false;
    }
}

void CNavView::SendCommand(int id)
{
    if (m_commandSink)
        m_commandSink(id);
    else
        TheDocFrame().SendCommand(id);
}

void CNavView::PostCommand(int id)
{
    QTimer::singleShot(0, this, [this, id] { SendCommand(id); });
}

bool CNavView::OnKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::AltModifier)
        return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (ctrl && shift)
    {
        if (key != Qt::Key_Up && key != Qt::Key_Down)
            return false;
        SendCommand(key == Qt::Key_Down ? kCmdFindNext : kCmdFindPrior);
        return true;
    }
    if (shift)
        return false;
    switch (key)
    {
    case Qt::Key_Space:
        m_doc.OnAudioCommand(m_doc.m_nTransport == kTransportStatePlaying || m_doc.m_nTransport2 == 1
                                 ? kCmdAudioStop
                                 : kCmdAudioPlay);
        return true;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
        m_doc.OnNewNavPoint(kCmdNewLevel1 + (key - Qt::Key_1));
        return true;
    case Qt::Key_7:
    case Qt::Key_8:
    case Qt::Key_9:
        m_doc.OnNewNavPoint(kCmdNewParagraph + (key - Qt::Key_7));
        return true;
    case Qt::Key_B:
        SendCommand(kCmdSetBookmark);
        return true;
    case Qt::Key_G:
        m_doc.GoToPage(QString());
        return true;
    case Qt::Key_P:
        PostCommand(kCmdNewPage);
        return true;
    case Qt::Key_V:
        SendCommand(kCmdSelfVoicing);
        return true;
    case Qt::Key_QuoteLeft:
        PostCommand(kCmdNewParagraph);
        return true;
    default:
        return false;
    }
}

void CNavView::keyPressEvent(QKeyEvent* event)
{
    if (OnKey(event->key(), event->modifiers() & ~Qt::KeypadModifier))
    {
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::AltModifier)
    {
        event->ignore(); // menu keys reach the frame
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CNavView::contextMenuEvent(QContextMenuEvent* event)
{
    m_doc.OnAudioCommand(kCmdAudioStop);
    if (theApp && theApp->GetMainWnd())
        theApp->GetMainWnd()->TrackContextMenu(kMenuNavContext, event->globalPos());
    event->accept();
}

void CNavView::closeEvent(QCloseEvent* event)
{
    SaveLayout();
    QTreeWidget::closeEvent(event);
}
