#pragma once

#include "app/childframe.h"
#include "app/cmdtarget.h"
#include "document/book/dochost.h"

#include <QHash>
#include <QTreeWidget>

#include <functional>
#include <vector>

class CLektoDoc;
class CNavPoint;
class QDialog;

// The contents view (view kind 4): the book's nav points as a tree nested as the nav map nests them. It
// follows the document's current nav point, moves the document to an item the reader selects and announces
// it, edits a point through the Edit Nav Point dialog, finds points by label through the program's find
// dialog and takes single keys for marking structure while listening. Items hold nav point ids, looked up in
// the nav map whenever they are used, so an item never outlives the point it stands for.
class CNavView : public QTreeWidget, public CDocView, public CCmdTarget, public CFrameLayoutSeams
{
    Q_OBJECT

public:
    static constexpr const char* kLayoutName = "Nav";

    explicit CNavView(CLektoDoc& doc, QWidget* parent = nullptr);
    ~CNavView() override;

    // Registers the view for kind 4 with the child frames.
    static void Register();

    // ---- CDocView ----
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override;
    int GetViewKind() const override;
    int GetOpenViewBit() const override;

    // ---- CCmdTarget ----
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    void OnInitialUpdate();
    // The tree again from the nav map (hint 0x10).
    void FillTree();
    // The tree brought in line with the nav map after an edit (hint 0x10 once the tree was filled): items
    // are made only for points that came and taken only for points that went, and the view is left as
    // FillTree leaves it. FillTree when the root changed or the change is a large share of the tree.
    void UpdateTree();
    // FillTree, or while the book opens, when the open has ended (the book playing by then).
    void FillTreeOnceOpen();
    // Selects the item of the document's current nav point (hint 0x1), and plays its heading when asked and
    // the book is not playing.
    void FollowCurrentNavPoint(bool bAnnounce = true);
    // A key with the modifiers held; true when the view took it.
    bool OnKey(int key, Qt::KeyboardModifiers modifiers);
    void OnEditFind();
    // Edit Nav Point on the selected item's point.
    void OnTextLabel();

    // ---- Seams the frame (and tests) install ----
    // Where commands go: the main frame's router (TheDocFrame().SendCommand when none is set).
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }
    // Runs the Edit Nav Point dialog modally and answers its result; exec() when unset.
    std::function<int(QDialog&)> m_run;

    // ---- State, for tests ----
    QTreeWidgetItem* ItemOf(const QString& id) const { return m_items.value(id); }
    CNavPoint* PointOf(const QTreeWidgetItem* item) const;
    int FollowedLevel() const { return m_nLevel; }
    QString SearchText() const { return m_strSearch; }
    bool IsSearchDown() const { return m_bSearchDown; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnSelchanged();
    void OnExpandedOrCollapsed(bool bExpanded);
    void Announce();
    void Search(bool bDown);
    void OnFindNext(const QString& text);
    void SendCommand(int id);
    void PostCommand(int id);
    // Adds the point's children under the item, depth first; a point met twice (a loop in the links) is
    // skipped with everything below it.
    void AddChildren(CNavPoint* point, QTreeWidgetItem* item);
    // The items below item made to mirror the point's children, depth first, as AddChildren would add
    // them: kept items stay, moved ones move, new ones are made and the rest are taken out. Each item made,
    // moved or taken out spends one of budget; false, with the tree half done, when it runs out.
    // Items taken out go to parked, where a point that moved finds its item again.
    bool MatchChildren(CNavPoint* point, QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& parked,
                       int& budget);
    // Deletes an item taken out of the tree and forgets the ids of its subtree.
    void DropItem(QTreeWidgetItem* item);

    CLektoDoc& m_doc;
    // The outline level the reader works at: branches deeper than it close as the selection moves on.
    int m_nLevel = 1;
    // Set while the view itself fills the tree or moves the selection, so that the tree's own
    // notifications start no second navigation.
    bool m_bGuard = false;
    bool m_bSearchDown = true;
    QString m_strSearch;
    // The item of each nav point id; emptied whenever the tree is filled again.
    QHash<QString, QTreeWidgetItem*> m_items;
    // Counts the passes of UpdateTree: an item knows the last one that met its point.
    quint64 m_nPass = 0;
    // The tree was filled since the view was made: every change of the map since then came with a hint.
    bool m_bFilled = false;
    // A tree hint came while the book opens: the tree is filled when the event loop next turns.
    bool m_bFillPending = false;
    std::function<void(int)> m_commandSink;
};
