/*
 * Shows a book's nav lists above the targets of the chosen list and lets the user add, remove,
 * edit, delete and jump to them. The document owns the data; the view keeps just two row indexes
 * and rebuilds its rows from the document's collection. FillLists leads to FillTargets, which ends
 * by treating the restored row as a fresh selection. Adding and removing a list go through the
 * document and show up here through OnUpdate, while editing and deleting a target change the
 * collection in place, refill the rows and mark the NCX as modified.
 */
#include "app/views/navlistview.h"

#include "app/childframe.h"
#include "app/dialogs/navlistdialogs.h"
#include "app/dialogs/propertysheet.h"
#include "app/lektoapp.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// "You are about to permanently delete the nav target %1 from the %2 nav list. Proceed?"
constexpr int kIdsDeleteNavTarget = 2061;

QPushButton* MakeViewButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Inside a QDialog a push button is auto-default, and Enter could then click it; turning that
    // off keeps Enter from starting a command.
    button->setAutoDefault(false);
    return button;
}
} // namespace

CNavListView::CNavListView(CLektoDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    m_pLists = new QListWidget(this);
    m_pTargets = MakeRowList(this, {tr("Value"), tr("Label"), tr("File")});
    m_pAddList = MakeViewButton(tr(" &Add List"), this);
    m_pRemoveList = MakeViewButton(tr("&Remove List"), this);
    m_pEditItem = MakeViewButton(tr("&Edit Item"), this);
    m_pDeleteItem = MakeViewButton(tr("Delete Item"), this);
    m_pGoToItem = MakeViewButton(tr("&Go To Item"), this);
    m_pLists->setAccessibleName(tr("Nav Lists"));
    m_pTargets->setAccessibleName(tr("Nav Targets"));
    auto* listsLabel = new QLabel(tr("Nav &Lists:"), this);
    // The buddy makes the label's mnemonic work: Alt+L moves the focus to the lists, and Alt+T to
    // the targets in the same way.
    listsLabel->setBuddy(m_pLists);
    auto* targetsLabel = new QLabel(tr("Nav &Targets:"), this);
    targetsLabel->setBuddy(m_pTargets);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(m_pAddList);
    listButtons->addWidget(m_pRemoveList);
    listButtons->addStretch();
    auto* targetButtons = new QVBoxLayout;
    targetButtons->addWidget(m_pEditItem);
    targetButtons->addWidget(m_pDeleteItem);
    targetButtons->addWidget(m_pGoToItem);
    targetButtons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(listsLabel, 0, 0);
    grid->addWidget(m_pLists, 1, 0);
    grid->addLayout(listButtons, 1, 1);
    grid->addWidget(targetsLabel, 2, 0);
    grid->addWidget(m_pTargets, 3, 0);
    grid->addLayout(targetButtons, 3, 1);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(3, 2);
    ApplyDisplayFont();

    // The lambda drops the row that the signal carries, because the handler reads the current row
    // from the widget; this lets FillTargets call the target handler directly as well.
    connect(m_pLists, &QListWidget::currentRowChanged, this, [this] { OnSelchangeNavLists(); });
    connect(m_pTargets, &QTreeWidget::currentItemChanged, this, [this] { OnSelchangeNavTargets(); });
    connect(m_pAddList, &QPushButton::clicked, this, &CNavListView::OnAddList);
    connect(m_pRemoveList, &QPushButton::clicked, this, &CNavListView::OnRemoveList);
    connect(m_pEditItem, &QPushButton::clicked, this, &CNavListView::OnEditItem);
    connect(m_pDeleteItem, &QPushButton::clicked, this, &CNavListView::OnDeleteItem);
    connect(m_pGoToItem, &QPushButton::clicked, this, &CNavListView::OnGoToItem);
    // Registration comes last, so an update from the document finds the widgets already made.
    m_doc.AddView(this);
}

CNavListView::~CNavListView()
{
    // Pairs with AddView in the constructor. It runs while the child widgets still exist, since
    // the QWidget base destructor deletes them later.
    m_doc.RemoveView(this);
}

int CNavListView::GetViewKind() const
{
    return kViewKindNavLists;
}

void CNavListView::Register()
{
    CChildFrame::SetViewFactory(kViewKindNavLists,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    auto* view = new CNavListView(doc);
                                    ConnectFrameLayout(view, QString::fromLatin1(kLayoutName));
                                    // The first fill waits for the event loop, so the caller has
                                    // the view in hand before OnInitialUpdate runs. With the view
                                    // as context object, the call is dropped if the view is
                                    // destroyed first.
                                    QTimer::singleShot(0, view, [view] { view->OnInitialUpdate(); });
                                    return view;
                                });
}

CNavListCollection& CNavListView::Lists() const
{
    // Hands out the document's own collection, not a copy, so changes made through it from this
    // const method are changes to the book.
    return m_doc.m_navLists;
}

int CNavListView::Run(QDialog& dialog)
{
    // An installed m_run replaces the modal loop; its result is compared with QDialog::Accepted
    // just like that of exec().
    return m_run ? m_run(dialog) : dialog.exec();
}

void CNavListView::OnInitialUpdate()
{
    RestoreLayout();
    FillLists();
    m_pLists->setFocus();
}

void CNavListView::OnUpdate(CDocView* sender, quint32 hint, void* hintObject)
{
    (void)sender;
    (void)hintObject;
    // This hint and the closing hint are compared as whole values and end the update; the settings
    // and nav list hints are tested as bits, so one call can carry both.
    if (hint == kHintDefaultLayout)
    {
        // The default is written over the stored layout first, so that RestoreLayout then picks it
        // up.
        WriteViewRect(QString::fromLatin1(kNavListViewLayout.name), kNavListViewLayout.defaultLayout);
        RestoreLayout();
        return;
    }
    if (hint == kHintClosing)
    {
        SaveLayout();
        return;
    }
    if (hint & kHintSettings)
        ApplyDisplayFont();
    // While the book is incomplete the old rows stay; a font change has already been applied by
    // then.
    if (!m_doc.m_bComplete)
        return;
    if (hint & kHintNavLists)
        FillLists();
}

void CNavListView::ApplyDisplayFont()
{
    // The lists show the book's own texts in the display font; the buttons keep the system's.
    const QFont font = AppDisplayFont();
    m_pLists->setFont(font);
    m_pTargets->setFont(font);
}

// ---- Filling ---------------------------------------------------------------------------------------------

void CNavListView::FillLists()
{
    {
        // Without the blocker, clear() and setCurrentRow() would call OnSelchangeNavLists, which
        // overwrites the remembered list row and resets the target row.
        const QSignalBlocker block(m_pLists);
        m_pLists->clear();
        for (const CNavList& list : Lists())
            m_pLists->addItem(list.m_label.m_bstrText);
        m_nSelectedList = ClampRow(m_nSelectedList, m_pLists->count());
        m_pLists->setCurrentRow(m_nSelectedList);
    }
    m_pRemoveList->setEnabled(m_nSelectedList >= 0);
    if (m_nSelectedList < 0)
        m_nSelectedTarget = -1;
    // Must be called by hand, as the blocked signals above did not refresh the targets.
    FillTargets();
}

void CNavListView::EnableTargetControls(bool bEnable)
{
    m_pTargets->setEnabled(bEnable);
    m_pEditItem->setEnabled(bEnable);
    m_pDeleteItem->setEnabled(bEnable);
    m_pGoToItem->setEnabled(bEnable);
}

void CNavListView::FillTargets()
{
    {
        // Clearing changes the current item; unblocked, that would overwrite m_nSelectedTarget
        // before the row could be restored below.
        const QSignalBlocker block(m_pTargets);
        m_pTargets->clear();
    }
    if (m_nSelectedList < 0 || m_nSelectedList >= Lists().GetSize())
    {
        m_nSelectedTarget = -1;
        EnableTargetControls(false);
        return;
    }
    // A copy: a preview or a dialog may change the document's lists while the lines are made.
    const CNavList list = Lists().GetAt(m_nSelectedList);
    {
        const QSignalBlocker block(m_pTargets);
        for (const CNavTarget& target : list)
        {
            QString file;
            QString fragment;
            // Splits the reference so that the File column shows the bare file name:
            // "smil/ch1.smil#p5" is listed as "ch1.smil".
            SplitFragment(target.m_bstrContent, file, fragment);
            m_pTargets->addTopLevelItem(new QTreeWidgetItem(QStringList{
                QString::number(target.m_nValue), target.m_label.m_bstrText, GetFileNamePart(file)}));
        }
    }
    if (list.IsEmpty())
    {
        m_nSelectedTarget = -1;
        EnableTargetControls(false);
        return;
    }
    EnableTargetControls(true);
    // The remembered row can be past the end: after row 4 of 5 is deleted, the index is still 4
    // but the size is 4.
    m_nSelectedTarget = ClampRow(m_nSelectedTarget, list.GetSize());
    {
        const QSignalBlocker block(m_pTargets);
        SetCurrentRow(m_pTargets, m_nSelectedTarget);
    }
    // Stands in for the blocked signal, so a refill also plays the label of the restored row when
    // the transport is idle.
    OnSelchangeNavTargets();
}

// ---- Selections ------------------------------------------------------------------------------------------

void CNavListView::OnSelchangeNavLists()
{
    m_nSelectedList = m_pLists->currentRow();
    m_pRemoveList->setEnabled(m_nSelectedList >= 0);
    // The old row belonged to the previous list and means nothing in the new one.
    m_nSelectedTarget = -1;
    FillTargets();
}

void CNavListView::OnSelchangeNavTargets()
{
    m_nSelectedTarget = CurrentRow(m_pTargets);
    // The label preview is played only while the transport is idle, so it does not sound over the
    // book's playback.
    if (m_doc.m_nTransport != kTransportStateIdle)
        return;
    if (m_nSelectedList < 0 || m_nSelectedList >= Lists().GetSize())
        return;
    const CNavList& list = Lists().GetAt(m_nSelectedList);
    if (m_nSelectedTarget < 0 || m_nSelectedTarget >= list.GetSize())
        return;
    m_preview.Play(list.GetAt(m_nSelectedTarget).m_label.m_audio);
}

// ---- Commands --------------------------------------------------------------------------------------------

void CNavListView::OnAddList()
{
    // Only element types without a list of their own: one list per class.
    CNavListInfoDlg dialog(this);
    CDTBTag row;
    for (int n = 0; n < m_doc.m_tags.GetCount(); ++n)
    {
        const QString tag = m_doc.m_tags.GetAt(row, n).m_strTag;
        // A negative result means no list has this class. Skipping types shifts the numbering:
        // with tags a, b, c and a list for b, dialog index 1 is c, so the index is valid for
        // m_arrTypes only.
        if (Lists().FindListByClass(tag) < 0)
            dialog.m_arrTypes.append(tag);
    }
    if (Run(dialog) != QDialog::Accepted)
        return;
    // A label of nothing but spaces ends the command without adding a list; an accepted label is
    // stored as typed, not trimmed.
    if (dialog.m_nIndex < 0 || dialog.m_nIndex >= dialog.m_arrTypes.size() ||
        dialog.m_strLabel.trimmed().isEmpty())
        return;
    CNavList list;
    list.m_bstrId = Lists().MakeUniqueListId();
    list.m_bstrClass = dialog.m_arrTypes.at(dialog.m_nIndex);
    list.m_label.m_bstrText = dialog.m_strLabel;
    // The new list is the one shown once the document has added it.
    m_nSelectedList = Lists().GetSize();
    m_nSelectedTarget = -1;
    m_doc.AddNavList(list);
}

void CNavListView::OnRemoveList()
{
    if (m_nSelectedList < 0 || m_nSelectedList >= Lists().GetSize())
        return;
    // The rows are not touched here; they change when the document sends kHintNavLists.
    m_doc.RemoveNavList(m_nSelectedList);
}

void CNavListView::OnEditItem()
{
    if (m_nSelectedList < 0 || m_nSelectedList >= Lists().GetSize())
        return;
    CNavList& list = Lists().ElementAt(m_nSelectedList);
    if (m_nSelectedTarget < 0 || m_nSelectedTarget >= list.GetSize())
        return;
    CNavTargetInfoDlg dialog(this);
    {
        // The scope ends this reference before the dialog runs; the target is looked up again
        // afterwards.
        const CNavTarget& target = list.GetAt(m_nSelectedTarget);
        dialog.m_bAutoNumber = target.m_bAutoNumber != 0;
        dialog.m_strLabel = target.m_label.m_bstrText;
        dialog.m_nValue = target.m_nValue;
    }
    if (Run(dialog) != QDialog::Accepted)
        return;
    // The dialog ran modally: the lists may have changed meanwhile.
    if (m_nSelectedList >= Lists().GetSize() || m_nSelectedTarget >= Lists().GetAt(m_nSelectedList).GetSize())
        return;
    CNavTarget& target = Lists().ElementAt(m_nSelectedList).ElementAt(m_nSelectedTarget);
    target.m_bAutoNumber = dialog.m_bAutoNumber ? 1 : 0;
    target.m_label.m_bstrText = dialog.m_strLabel;
    target.m_nValue = dialog.m_nValue;
    // Rebuilds the lines from the changed target, keeping the selection through m_nSelectedTarget.
    FillTargets();
    if (m_doc.m_pNcx)
        m_doc.m_pNcx->SetModified(true);
}

void CNavListView::OnDeleteItem()
{
    if (m_nSelectedList < 0 || m_nSelectedList >= Lists().GetSize())
        return;
    const CNavList& list = Lists().GetAt(m_nSelectedList);
    if (m_nSelectedTarget < 0 || m_nSelectedTarget >= list.GetSize())
        return;
    // Any answer other than Yes leaves the target in place.
    if (ThePrompt().Ask(FormatMessageById(kIdsDeleteNavTarget,
                                          list.GetAt(m_nSelectedTarget).m_label.m_bstrText,
                                          list.m_label.m_bstrText),
                        EPromptButtons::YesNo, EPromptIcon::Question) != EPromptAnswer::Yes)
        return;
    Lists().ElementAt(m_nSelectedList).RemoveAt(m_nSelectedTarget);
    FillTargets();
    // The deletion is a change of the NCX: closing the book asks to save it.
    if (m_doc.m_pNcx)
        m_doc.m_pNcx->SetModified(true);
}

void CNavListView::OnGoToItem()
{
    if (m_nSelectedList < 0 || m_nSelectedList >= Lists().GetSize())
        return;
    const CNavList& list = Lists().GetAt(m_nSelectedList);
    if (m_nSelectedTarget < 0 || m_nSelectedTarget >= list.GetSize())
        return;
    // A copy: the move may refill the lists.
    const QString content = list.GetAt(m_nSelectedTarget).m_bstrContent;
    m_doc.NavigateSmilByRef(content);
}
