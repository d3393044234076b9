#pragma once

#include "app/childframe.h"
#include "app/dialogs/labelpreview.h"
#include "document/book/dochost.h"

#include <QWidget>

#include <functional>

class CLektoDoc;
class CNavListCollection;
class QDialog;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The navigation list view: the book's navigation lists (notes, sidebars and the like, not the pages) and
// the targets of the selected one, each target's label audio previewed as it is selected. It adds a list
// for an element type that has none, removes a list, edits and deletes targets and goes to a target. The
// lists are the document's: every change is made there, and the NCX is marked changed.
class CNavListView : public QWidget, public CDocView, public CFrameLayoutSeams
{
    Q_OBJECT

public:
    // The layout name of the view's frame rectangle.
    static constexpr const char* kLayoutName = "Nav List";

    // The view adds itself to the document's views and removes itself when destroyed.
    explicit CNavListView(CLektoDoc& doc, QWidget* parent = nullptr);
    ~CNavListView() override;

    // ---- CDocView ----
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override;
    int GetViewKind() const override;
    // The view records no bit of "Views": it opens only when asked for.
    int GetOpenViewBit() const override { return 0; }

    // Registers the view for kind 6 with the child frames, its place kept through its frame.
    static void Register();

    // The frame restores the place, then the lists are filled and the list of lists takes the focus.
    void OnInitialUpdate();

    // ---- The handlers of the controls ----
    void OnSelchangeNavLists();
    // Selects the target and, unless the book is playing or recording, previews its label audio.
    void OnSelchangeNavTargets();
    // A new list for an element type of the tag table that has none yet, with the label typed.
    void OnAddList();
    // The document asks, then removes the selected list.
    void OnRemoveList();
    void OnEditItem();
    // Asks, then deletes the selected target.
    void OnDeleteItem();
    // The document goes to the selected target.
    void OnGoToItem();

    // ---- Seams the frame (and tests) install ----
    // Runs the view's dialogs modally and answers their result; exec() when unset.
    std::function<int(QDialog&)> m_run;

    QListWidget* ListList() const { return m_pLists; }
    QTreeWidget* TargetList() const { return m_pTargets; }
    QPushButton* AddListButton() const { return m_pAddList; }
    QPushButton* RemoveListButton() const { return m_pRemoveList; }
    QPushButton* EditItemButton() const { return m_pEditItem; }
    QPushButton* DeleteItemButton() const { return m_pDeleteItem; }
    QPushButton* GoToItemButton() const { return m_pGoToItem; }
    const CLabelPreview& Preview() const { return m_preview; }
    int GetSelectedList() const { return m_nSelectedList; }
    int GetSelectedTarget() const { return m_nSelectedTarget; }

private:
    // The two lists take the application's display font (at creation and on every settings hint).
    void ApplyDisplayFont();
    // The lists again; the selected list stays selected within the new ones, and its targets are shown.
    void FillLists();
    // The targets of the selected list again; the selected target stays within them and is previewed.
    void FillTargets();
    void EnableTargetControls(bool bEnable);
    int Run(QDialog& dialog);
    CNavListCollection& Lists() const;

    CLektoDoc& m_doc;
    QListWidget* m_pLists = nullptr;
    QTreeWidget* m_pTargets = nullptr;
    QPushButton* m_pAddList = nullptr;
    QPushButton* m_pRemoveList = nullptr;
    QPushButton* m_pEditItem = nullptr;
    QPushButton* m_pDeleteItem = nullptr;
    QPushButton* m_pGoToItem = nullptr;
    CLabelPreview m_preview;
    // -1 none.
    int m_nSelectedList = -1;
    int m_nSelectedTarget = -1;
};
