/*
 * Builds the pages of the Meta Data sheet and moves text between their edits and their public
 * string members. A field page binds each edit to a member once, through AddField, and its load,
 * store and lookup code then walks that one table. The list pages keep their string lists as the
 * real data: a handler first pulls the edits in with StoreControls, changes the lists, then
 * rebuilds the rows with FillList. Row n on screen is therefore entry n of the lists, and handlers
 * use the current row directly as an index.
 */
#include "app/dialogs/metadatapages.h"

#include "app/dialogs/newbookdlg.h"
#include "model/common/helpers.h"
#include "model/common/prompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
QPushButton* MakeButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Return in an edit ends the sheet with OK; no page button takes it over.
    button->setAutoDefault(false);
    return button;
}

// A label for a control, its mnemonic focusing the control (and naming it to screen readers).
QLabel* BuddyLabel(const QString& text, QWidget* control, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    return label;
}
} // namespace

// ---- Field pages -----------------------------------------------------------------------------------------

CFieldPage::CFieldPage(QWidget* parent) : CPropertyPage(parent) {}

// Creates the edit and records its number, member and widget together, so a new field needs just
// one call here. The member's address is kept for the life of the page, so it must belong to the
// page itself or to something that outlives it.
QWidget* CFieldPage::AddField(QFormLayout* form, int controlId, const QString& label, QString* field,
                              bool bMultiline)
{
    QWidget* edit = nullptr;
    if (bMultiline)
    {
        auto* text = new QPlainTextEdit(this);
        // Tab moves on to the next control, as it does in the single-line edits, instead of typing
        // a tab character into the text.
        text->setTabChangesFocus(true);
        edit = text;
    }
    else
        edit = new QLineEdit(this);
    form->addRow(BuddyLabel(label, edit, this), edit);
    m_fields.push_back({controlId, field, edit});
    return edit;
}

// The kind of edit is found by casting, so the table needs no flag for it. An edit of a third kind
// would be passed over without a word, here and in FieldText.
void CFieldPage::LoadControls()
{
    for (const SField& entry : m_fields)
    {
        if (auto* line = qobject_cast<QLineEdit*>(entry.pEdit))
            line->setText(*entry.pField);
        else if (auto* text = qobject_cast<QPlainTextEdit*>(entry.pEdit))
            text->setPlainText(*entry.pField);
    }
}

// Each text is looked up by control number, not taken from the entry's own edit. Numbers must
// therefore be unique within a page: with two entries of the same number, both members would
// receive the text of the first. Different pages may share numbers, as 1058 is a title on two of
// them.
void CFieldPage::StoreControls()
{
    for (const SField& entry : m_fields)
        *entry.pField = FieldText(entry.nId);
}

QWidget* CFieldPage::Field(int controlId) const
{
    for (const SField& entry : m_fields)
        if (entry.nId == controlId)
            return entry.pEdit;
    return nullptr;
}

QString CFieldPage::FieldText(int controlId) const
{
    // An unknown number gives a null edit; both casts then give null too, and the result is an
    // empty string.
    QWidget* edit = Field(controlId);
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit))
        return text->toPlainText();
    return QString();
}

CPpgMetaDtbPub::CPpgMetaDtbPub(QWidget* parent) : CFieldPage(parent)
{
    auto* left = new QFormLayout;
    AddField(left, kTitle, tr("&Title: "), &m_strTitle);
    AddField(left, kIdentifier, tr("&Identifier:"), &m_strIdentifier);
    AddField(left, kLanguage, tr("&Language:"), &m_strLanguage);
    AddField(left, kDate, tr("&Date:"), &m_strDate);
    AddField(left, kPublisher, tr("DTB &Publisher:"), &m_strPublisher);
    AddField(left, kRights, tr("Ri&ghts:"), &m_strRights);
    AddField(left, kDescription, tr("D&escription:"), &m_strDescription, true);
    auto* right = new QFormLayout;
    m_pType = new QComboBox(this);
    right->addRow(BuddyLabel(tr("T&ype of DTB:"), m_pType, this), m_pType);
    AddField(right, kTotalTime, tr("Playing Ti&me:"), &m_strTotalTime);
    AddField(right, kProducer, tr("Verozara:"), &m_strProducer);
    AddField(right, kProducedDate, tr("Pr&oduction Date:"), &m_strProducedDate);
    AddField(right, kRevision, tr("Re&vision:"), &m_strRevision);
    AddField(right, kRevisionDate, tr("Revision D&ate:"), &m_strRevisionDate);
    AddField(right, kRevisionDescription, tr("Revision Des&cription:"), &m_strRevisionDescription, true);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
    // The types come from consecutive string ids, so entry n of the list is string
    // kFirstBookTypeId + n.
    for (int n = 0; n < CNewBookDlg::kBookTypeCount; ++n)
        m_pType->addItem(LoadString(CNewBookDlg::kFirstBookTypeId + n));
    // A combo box selects its first item by itself when it is filled; this undoes that, so that no
    // type looks chosen before one is given.
    m_pType->setCurrentIndex(-1);
    // activated is sent for the user's choice only, not for setCurrentIndex. Selecting a match in
    // OnInitDialog therefore leaves the given type text untouched, even where the list's text is
    // longer.
    connect(m_pType, &QComboBox::activated, this, [this](int) { OnSelchangeType(); });
}

// The type list is not in the field table, so LoadControls does not reach it and it is set here.
// An empty type is tested apart because every text begins with the empty string, and the search
// would pick the first entry.
void CPpgMetaDtbPub::OnInitDialog()
{
    LoadControls();
    // The first type that begins with the given one, in any letter case; none for a type not in the list
    // (or none given), which then stays as it was.
    m_pType->setCurrentIndex(
        m_strMultimediaType.isEmpty() ? -1 : m_pType->findText(m_strMultimediaType, Qt::MatchStartsWith));
}

void CPpgMetaDtbPub::OnSelchangeType()
{
    m_strMultimediaType = m_pType->currentIndex() >= 0 ? m_pType->currentText() : QString();
}

// Looks at the member and not at the edit, so StoreControls must have run for the typed text to
// count. Trimming serves the test alone: an identifier with blanks around it passes and keeps
// them. Null means that nothing is refused.
QWidget* CPpgMetaDtbPub::CheckFields()
{
    if (!m_strIdentifier.trimmed().isEmpty())
        return nullptr;
    ThePrompt().Ask(tr("The identifier cannot be empty: the package, the NCX and every SMIL file of the book "
                       "carry it."),
                    EPromptButtons::Ok, EPromptIcon::Warning);
    return Field(kIdentifier);
}

CPpgMetaSrcPub::CPpgMetaSrcPub(QWidget* parent) : CFieldPage(parent)
{
    auto* form = new QFormLayout(this);
    AddField(form, kSourceTitle, tr("&Title: "), &m_strSourceTitle);
    AddField(form, kSource, tr("&Source Identifier:"), &m_strSource);
    AddField(form, kSourcePublisher, tr("&Publisher:"), &m_strSourcePublisher);
    AddField(form, kSourceDate, tr("&Date:"), &m_strSourceDate);
    AddField(form, kSourceRights, tr("&Rights:"), &m_strSourceRights);
    AddField(form, kSourceEdition, tr("&Edition:"), &m_strSourceEdition);
}

CNlsMetaPpg::CNlsMetaPpg(QWidget* parent) : CFieldPage(parent)
{
    auto* form = new QFormLayout(this);
    AddField(form, kRecordingAgency, tr("&Recording Agency: "), &m_strRecordingAgency);
}

// ---- Creators --------------------------------------------------------------------------------------------

CPpgMetaCreators::CPpgMetaCreators(QWidget* parent) : CPropertyPage(parent)
{
    m_pList = MakeRowList(this, {tr("Name"), tr("Role")});
    m_pNewCreator = new QLineEdit(this);
    m_pRole = new QLineEdit(this);
    m_pAdd = MakeButton(tr("&Add"), this);
    m_pEdit = MakeButton(tr("&Edit"), this);
    m_pRemove = MakeButton(tr("&Remove"), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pAdd);
    buttons->addWidget(m_pEdit);
    buttons->addWidget(m_pRemove);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(BuddyLabel(tr("&Creators:"), m_pList, this), 0, 0, 1, 2);
    grid->addWidget(m_pList, 1, 0, 1, 2);
    grid->addLayout(buttons, 1, 2);
    grid->addWidget(BuddyLabel(tr("&New Creator:"), m_pNewCreator, this), 2, 0);
    grid->addWidget(m_pNewCreator, 2, 1);
    grid->addWidget(BuddyLabel(tr("R&ole:"), m_pRole, this), 3, 0);
    grid->addWidget(m_pRole, 3, 1);
    // Add follows the typed text by length alone, so a single blank enables it; OnAdd does the
    // stricter test.
    connect(m_pNewCreator, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_pAdd->setEnabled(!text.isEmpty()); });
    connect(m_pAdd, &QPushButton::clicked, this, &CPpgMetaCreators::OnAdd);
    connect(m_pEdit, &QPushButton::clicked, this, &CPpgMetaCreators::OnEdit);
    connect(m_pRemove, &QPushButton::clicked, this, &CPpgMetaCreators::OnRemove);
    // The new edit is empty and has sent no textChanged yet, so the button's first state is set by
    // hand.
    m_pAdd->setEnabled(false);
}

void CPpgMetaCreators::OnInitDialog()
{
    LoadControls();
    FillList();
}

void CPpgMetaCreators::LoadControls()
{
    m_pNewCreator->setText(m_strNewCreator);
    m_pRole->setText(m_strRole);
}

void CPpgMetaCreators::StoreControls()
{
    m_strNewCreator = m_pNewCreator->text();
    m_strRole = m_pRole->text();
}

// Also sets the buttons to match the lists and the edit. This is what turns Edit on again after
// OnEdit has turned it off.
void CPpgMetaCreators::FillList()
{
    // Read before the rows are cleared, since clearing loses the current row.
    const int row = CurrentRow(m_pList);
    m_pList->clear();
    // Pads missing roles with empty ones, so that reading both lists at the same index stays in
    // range. With three creators and one role, two empty roles are appended.
    while (m_arrRoles.size() < m_arrCreators.size())
        m_arrRoles.append(QString());
    for (qsizetype n = 0; n < m_arrCreators.size(); ++n)
        m_pList->addTopLevelItem(new QTreeWidgetItem(QStringList{m_arrCreators.at(n), m_arrRoles.at(n)}));
    const bool bRows = !m_arrCreators.isEmpty();
    m_pRemove->setEnabled(bRows);
    m_pEdit->setEnabled(bRows);
    m_pAdd->setEnabled(!m_pNewCreator->text().isEmpty());
    if (row >= 0)
        SetCurrentRow(m_pList, ClampRow(row, m_pList->topLevelItemCount()));
}

// A name of blanks only is refused without a message and stays in the edit. Otherwise the name is
// stored as typed, blanks included, and a name already in the list is accepted again.
void CPpgMetaCreators::OnAdd()
{
    StoreControls();
    if (m_strNewCreator.trimmed().isEmpty())
        return;
    m_arrCreators.append(m_strNewCreator);
    m_arrRoles.append(m_strRole);
    // The members are emptied first and then loaded, which empties the edits. FillList comes after
    // that because it sets Add from the text the edit holds at that moment.
    m_strNewCreator.clear();
    m_strRole.clear();
    LoadControls();
    FillList();
    // FillList has put the selection back on the old row; the new creator is the last one, so the
    // selection moves there.
    SetCurrentRow(m_pList, m_pList->topLevelItemCount() - 1);
    m_pList->setFocus();
    m_pEdit->setEnabled(true);
}

// Takes name and role out at the same index, which keeps the later pairs together. The row number
// is kept by FillList: after removing row 1 of four, row 1 is current again and shows what was row
// 2. A row of -1, for no selection, does nothing.
void CPpgMetaCreators::RemoveAt(int row)
{
    if (row < 0 || row >= m_arrCreators.size())
        return;
    m_arrCreators.removeAt(row);
    if (row < m_arrRoles.size())
        m_arrRoles.removeAt(row);
    FillList();
}

void CPpgMetaCreators::OnRemove()
{
    RemoveAt(CurrentRow(m_pList));
}

void CPpgMetaCreators::OnEdit()
{
    StoreControls();
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_arrCreators.size())
        return;
    // Name and role are copied before RemoveAt deletes them from the lists. They replace whatever
    // StoreControls has just read from the edits.
    m_strNewCreator = m_arrCreators.at(row);
    m_strRole = row < m_arrRoles.size() ? m_arrRoles.at(row) : QString();
    RemoveAt(row);
    // Only now do the edits show the creator; the FillList inside RemoveAt still saw the old text.
    LoadControls();
    m_pNewCreator->setFocus();
    m_pAdd->setEnabled(true);
    // The creator now exists in the edits only, and a second Edit would overwrite it. The button
    // stays off until the next FillList.
    m_pEdit->setEnabled(false);
}

// ---- One-column lists ------------------------------------------------------------------------------------

CPpgMetaEntries::CPpgMetaEntries(const QString& listLabel, const QString& editLabel, const QString& column,
                                 QWidget* parent)
    : CPropertyPage(parent)
{
    m_pList = MakeRowList(this, {column});
    m_pNewEntry = new QLineEdit(this);
    m_pAdd = MakeButton(tr("&Add"), this);
    m_pRemove = MakeButton(tr("&Remove"), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pAdd);
    buttons->addWidget(m_pRemove);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(BuddyLabel(listLabel, m_pList, this), 0, 0, 1, 2);
    grid->addWidget(m_pList, 1, 0, 1, 2);
    grid->addLayout(buttons, 1, 2);
    grid->addWidget(BuddyLabel(editLabel, m_pNewEntry, this), 2, 0);
    grid->addWidget(m_pNewEntry, 2, 1);
    connect(m_pNewEntry, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_pAdd->setEnabled(!text.isEmpty()); });
    connect(m_pAdd, &QPushButton::clicked, this, &CPpgMetaEntries::OnAdd);
    connect(m_pRemove, &QPushButton::clicked, this, &CPpgMetaEntries::OnRemove);
    m_pAdd->setEnabled(false);
}

void CPpgMetaEntries::OnInitDialog()
{
    LoadControls();
    FillList();
}

void CPpgMetaEntries::LoadControls()
{
    m_pNewEntry->setText(m_strNewEntry);
}

void CPpgMetaEntries::StoreControls()
{
    m_strNewEntry = m_pNewEntry->text();
}

// Leaves Add alone, unlike the creators page: the textChanged handler has already set it when the
// edit was loaded.
void CPpgMetaEntries::FillList()
{
    const int row = CurrentRow(m_pList);
    m_pList->clear();
    for (const QString& entry : m_arrEntries)
        m_pList->addTopLevelItem(new QTreeWidgetItem(QStringList{entry}));
    m_pRemove->setEnabled(!m_arrEntries.isEmpty());
    if (row >= 0)
        SetCurrentRow(m_pList, ClampRow(row, m_pList->topLevelItemCount()));
}

// Blank entries are refused silently and duplicates are accepted. The focus returns to the edit,
// so several entries can be typed one after another.
void CPpgMetaEntries::OnAdd()
{
    StoreControls();
    if (m_strNewEntry.trimmed().isEmpty())
        return;
    m_arrEntries.append(m_strNewEntry);
    m_strNewEntry.clear();
    LoadControls();
    FillList();
    m_pNewEntry->setFocus();
}

// Removes by row and not by text, so of two equal entries only the selected one goes.
void CPpgMetaEntries::OnRemove()
{
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_arrEntries.size())
        return;
    m_arrEntries.removeAt(row);
    FillList();
    // With the last entry gone there is nothing left to remove: the focus goes back to the list.
    if (m_arrEntries.isEmpty())
        m_pList->setFocus();
}

// This page and the two below differ in their labels and column title only; all behaviour is in
// CPpgMetaEntries.
CPpgMetaSubjects::CPpgMetaSubjects(QWidget* parent)
    : CPpgMetaEntries(tr("&Subjects:"), tr("&New Subject:"), tr("Subject"), parent)
{
}

CPpgMetaContributors::CPpgMetaContributors(QWidget* parent)
    : CPpgMetaEntries(tr("&Contributors:"), tr("&New Contributor:"), tr("Contributor"), parent)
{
}

CPpgMetaNarrators::CPpgMetaNarrators(QWidget* parent)
    : CPpgMetaEntries(tr("Na&rrators:"), tr("&New Narrator:"), tr("Narrator"), parent)
{
}
