/*
 * Edits a list of custom tests through one set of controls. StoreControls copies the controls into
 * the page's members and LoadControls copies them back, so a handler that changes members ends
 * with LoadControls to show them. Two pairs share positions without translation: entries of the id
 * list with rows of m_pTags, and lines of the list with entries of m_tests. Both m_tests and
 * m_pTags must therefore be set before OnInitDialog, and a change to m_tests must be followed by
 * FillList.
 */
#include "app/dialogs/customtestdlg.h"

#include "model/text/dtbtagset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CCustomTestDlg::CCustomTestDlg(QWidget* parent) : CPropertyPage(parent)
{
    m_pList = MakeRowList(this, {tr("ID"), tr("Title"), tr("Default State")});
    m_pId = new QComboBox(this);
    m_pName = new QLineEdit(this);
    m_pPlayByDefault = new QCheckBox(tr("&Play by Default"), this);
    m_pCreateNavList = new QCheckBox(tr("Create Nav &List"), this);
    m_pAddUpdate = new QPushButton(tr("&Add/Update"), this);
    m_pRemove = new QPushButton(tr("&Remove"), this);
    m_pAddUpdate->setAutoDefault(false);
    m_pRemove->setAutoDefault(false);
    auto* listLabel = new QLabel(tr("Custom &Tests:"), this);
    listLabel->setBuddy(m_pList);
    auto* form = new QFormLayout;
    form->addRow(tr("&ID:"), m_pId);
    form->addRow(tr("&Name:"), m_pName);
    form->addRow(m_pPlayByDefault);
    form->addRow(m_pCreateNavList);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pAddUpdate);
    buttons->addWidget(m_pRemove);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(listLabel, 0, 0);
    grid->addWidget(m_pList, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addLayout(form, 2, 0, 1, 2);

    // This flag reaches its member at once, while the title, the id and the navigation list flag
    // wait for StoreControls. LoadControls in OnRemove therefore keeps a fresh tick here but puts
    // back the title last stored.
    connect(m_pPlayByDefault, &QCheckBox::toggled, this, [this](bool on) { m_bPlayByDefault = on; });
    connect(m_pName, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_pAddUpdate->setEnabled(!text.isEmpty()); });
    connect(m_pAddUpdate, &QPushButton::clicked, this, &CCustomTestDlg::OnAddUpdate);
    connect(m_pRemove, &QPushButton::clicked, this, &CCustomTestDlg::OnRemove);
    connect(m_pList, &QTreeWidget::currentItemChanged, this, [this] { OnSelchangeTests(); });
    // Qt emits activated only for a choice by the user, so setCurrentIndex in the other handlers
    // does not run OnSelchangeId.
    connect(m_pId, &QComboBox::activated, this, [this](int) { OnSelchangeId(); });
    // Add/Update is the page's default button: Return in the title adds or updates the test.
    connect(m_pName, &QLineEdit::returnPressed, this, &CCustomTestDlg::OnAddUpdate);
    m_pAddUpdate->setEnabled(false);
}

void CCustomTestDlg::OnInitDialog()
{
    // The id list is still empty here, so this leaves it without a selection; the first id is
    // chosen after the filling below.
    LoadControls();
    if (m_pTags)
    {
        CDTBTag row;
        for (int n = 0; n < m_pTags->GetCount(); ++n)
            m_pId->addItem(m_pTags->GetAt(row, n).m_strTag);
        m_pId->setCurrentIndex(m_pId->count() > 0 ? 0 : -1);
    }
    FillList();
}

void CCustomTestDlg::LoadControls()
{
    m_pPlayByDefault->setChecked(m_bPlayByDefault);
    m_pName->setText(m_strName);
    m_pId->setCurrentIndex(m_nIdIndex >= 0 && m_nIdIndex < m_pId->count() ? m_nIdIndex : -1);
    m_pCreateNavList->setChecked(m_bCreateNavList);
    // Qt emits textChanged only when the text differs, so the button is also set here for an
    // unchanged title.
    m_pAddUpdate->setEnabled(!m_strName.isEmpty());
}

void CCustomTestDlg::StoreControls()
{
    m_bPlayByDefault = m_pPlayByDefault->isChecked();
    m_strName = m_pName->text();
    m_nIdIndex = m_pId->currentIndex();
    m_bCreateNavList = m_pCreateNavList->isChecked();
}

void CCustomTestDlg::SelectLine(int row)
{
    // Without the blocker, currentItemChanged would run OnSelchangeTests while OnSelchangeId is
    // still at work.
    const QSignalBlocker block(m_pList);
    SetCurrentRow(m_pList, row);
}

void CCustomTestDlg::FillList()
{
    // Read before clear(), which drops the current line.
    const int noted = CurrentRow(m_pList);
    const QSignalBlocker block(m_pList);
    m_pList->clear();
    for (const CCustomTest& test : m_tests)
        m_pList->addTopLevelItem(
            new QTreeWidgetItem(QStringList{test.GetId(), test.GetTitle(), test.GetDefaultStateText()}));
    const int count = m_pList->topLevelItemCount();
    SetCurrentRow(m_pList, noted < count ? noted : 0);
    m_pRemove->setEnabled(count > 0);
}

void CCustomTestDlg::OnAddUpdate()
{
    // A title typed with no id chosen goes to the first id. This must precede StoreControls, which
    // reads the index.
    if (m_pId->currentIndex() < 0 && m_pId->count() > 0)
        m_pId->setCurrentIndex(0);
    StoreControls();
    // Return in the title gets here even while the button is disabled, so the empty title is
    // checked again.
    if (m_nIdIndex < 0 || !m_pTags || m_nIdIndex >= m_pTags->GetCount() || m_strName.isEmpty())
        return;
    CDTBTag row;
    CCustomTest test;
    test.SetId(m_pTags->GetAt(row, m_nIdIndex).m_strTag);
    test.SetDefaultState(m_bPlayByDefault ? 1 : 0);
    test.SetTitle(m_strName);
    test.m_bCreateNavList = m_bCreateNavList ? 1 : 0;
    // One test per id, whichever line is selected: the files never carry two tests of one id.
    if (const int found = m_tests.FindById(test.GetId()); found >= 0)
        m_tests.SetAt(found, test);
    else
        m_tests.Add(test);
    FillList();
    m_pList->setFocus();
}

void CCustomTestDlg::OnRemove()
{
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_tests.GetSize())
        return;
    // FillList selects a line with signals blocked, so its test is not shown. The controls keep
    // the last stored values, and Add/Update can bring a removed test back from them.
    m_tests.RemoveAt(row);
    LoadControls();
    FillList();
    if (m_tests.IsEmpty())
        m_pList->setFocus();
}

void CCustomTestDlg::OnSelchangeTests()
{
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_tests.GetSize() || m_pId->currentIndex() < 0)
        return;
    const CCustomTest& test = m_tests.GetAt(row);
    if (m_pId->currentText() != test.GetId())
        if (const int entry = m_pId->findText(test.GetId(), Qt::MatchStartsWith); entry >= 0)
            m_pId->setCurrentIndex(entry);
    m_bPlayByDefault = test.GetDefaultState() != 0;
    m_bCreateNavList = test.m_bCreateNavList != 0;
    m_strName = test.GetTitle();
    // Taken after the id list has moved: LoadControls sets the list from this member, and an old
    // index would undo the move.
    m_nIdIndex = m_pId->currentIndex();
    LoadControls();
}

void CCustomTestDlg::OnSelchangeId()
{
    // What was typed stays unless the chosen id brings its own test.
    StoreControls();
    const int found = m_tests.FindById(m_pId->currentText());
    // If the chosen id's test is already the selected line, it is not fetched again, so edits in
    // progress survive.
    if (found >= 0 && found != CurrentRow(m_pList))
    {
        SelectLine(found);
        const CCustomTest& test = m_tests.GetAt(found);
        m_strName = test.GetTitle();
        m_bPlayByDefault = test.GetDefaultState() != 0;
        m_bCreateNavList = test.m_bCreateNavList != 0;
    }
    LoadControls();
}
