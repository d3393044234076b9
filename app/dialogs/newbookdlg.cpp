/*
 * Gathers the values for a new book and keeps the dialog open until they can be used. Each value
 * exists twice, in a public field and in a control: showing the dialog copies fields to controls,
 * and OK or Browse copies controls back to fields. Presets therefore have to be in the fields
 * before the dialog is shown. An event filter on the inputs changes the hint line as the focus
 * moves. OK checks the stored fields from top to bottom and stops at the first one it refuses.
 */
#include "app/dialogs/newbookdlg.h"

#include "model/common/helpers.h"
#include "model/common/prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The hints of the fields.
constexpr int kIdsHintTitle = 2145;
constexpr int kIdsHintIdentifier = 2146;
constexpr int kIdsHintFolder = 2147;
constexpr int kIdsHintBaseName = 2148;
constexpr int kIdsHintType = 2149;

// Why a base name cannot be the first part of every file of the book inside its folder (no separator and no
// parent step may take a file elsewhere, and the names must fit the file system); empty when it can.
QString BaseNameRefusal(const QString& name)
{
    // Both separators are refused on every platform, so a name accepted on one system does not
    // turn into a path on another.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral(
            "The base file name cannot hold \"/\" or \"\\\": it names the book's files inside "
            "the folder to create it in, not a folder of its own.");
    // The two tests differ: a single dot is refused only as the whole name, blanks aside, while
    // two dots in a row are refused anywhere. So "vol.1" passes, but " . " and "vol..1" do not.
    if (name.trimmed() == QLatin1String(".") || name.contains(QLatin1String("..")))
        return QStringLiteral("The base file name cannot be \".\" or hold \"..\": it would name the book's "
                              "folder or the folder above it, not files inside it.");
    for (const QChar ch : name)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return QStringLiteral("The base file name cannot hold control characters.");
    // Any change FitFileNamePart makes to the name counts as too long. The limit is in bytes, so
    // the number of characters alone does not decide it.
    if (FitFileNamePart(name) != name)
        return QStringLiteral(
                   "The base file name is too long: the names of the book's files may hold at most "
                   "%1 bytes before their endings.")
            .arg(kMaxFileNamePartBytes);
    return QString();
}
} // namespace

QString ChooseBookFolder(QWidget* parent, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

CNewBookDlg::CNewBookDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("New Book"));
    m_pTitle = new QLineEdit(this);
    m_pIdentifier = new QLineEdit(this);
    m_pType = new QComboBox(this);
    m_pBaseName = new QLineEdit(this);
    m_pFolder = new QLineEdit(this);
    // Its row's label names the row of the field and its button, so the field is named here.
    m_pFolder->setAccessibleName(tr("Create in"));
    m_pHint = new QLabel(this);
    m_pHint->setWordWrap(true);
    auto* browse = new QPushButton(tr("Browse"), this);
    // Push buttons in a dialog are auto-default in Qt; without this, Enter could open the folder
    // picker instead of pressing OK.
    browse->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_pFolder, 1);
    folderRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(tr("Title:"), m_pTitle);
    form->addRow(tr("Identifier:"), m_pIdentifier);
    form->addRow(tr("Type of Book:"), m_pType);
    form->addRow(tr("Base file name:"), m_pBaseName);
    form->addRow(tr("Create in"), folderRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_pHint);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNewBookDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CNewBookDlg::OnBrowse);
    // The casts give the braced list a single element type; QLineEdit* and QComboBox* together
    // would not let the loop deduce one.
    for (QWidget* field : {static_cast<QWidget*>(m_pTitle), static_cast<QWidget*>(m_pIdentifier),
                           static_cast<QWidget*>(m_pType), static_cast<QWidget*>(m_pBaseName),
                           static_cast<QWidget*>(m_pFolder)})
        field->installEventFilter(this);
    // Added in id order, so the list position is the value of m_nBookType: position 2 shows string
    // 3003.
    for (int n = 0; n < kBookTypeCount; ++n)
        m_pType->addItem(LoadString(kFirstBookTypeId + n));
}

CNewBookDlg::~CNewBookDlg() = default;

void CNewBookDlg::showEvent(QShowEvent* event)
{
    LoadControls();
    QDialog::showEvent(event);
}

void CNewBookDlg::LoadControls()
{
    m_pTitle->setText(m_strTitle);
    m_pIdentifier->setText(m_strIdentifier);
    // A preset outside 0 to 4 falls back to the first type, so the box is not left without a
    // choice.
    m_pType->setCurrentIndex(m_nBookType >= 0 && m_nBookType < kBookTypeCount ? m_nBookType : 0);
    m_pBaseName->setText(m_strBaseName);
    m_pFolder->setText(m_strFolder);
    m_pHint->setText(m_strHint.trimmed());
}

void CNewBookDlg::StoreControls()
{
    m_strTitle = m_pTitle->text();
    m_strIdentifier = m_pIdentifier->text();
    m_nBookType = m_pType->currentIndex();
    m_strBaseName = m_pBaseName->text();
    m_strFolder = m_pFolder->text();
}

void CNewBookDlg::ShowHint(int stringId)
{
    // The field is set along with the label because LoadControls writes the label from it; after
    // Browse the same hint comes back.
    m_strHint = LoadString(stringId);
    m_pHint->setText(m_strHint.trimmed());
}

bool CNewBookDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
    {
        if (watched == m_pTitle)
            ShowHint(kIdsHintTitle);
        else if (watched == m_pIdentifier)
            ShowHint(kIdsHintIdentifier);
        else if (watched == m_pType)
            ShowHint(kIdsHintType);
        else if (watched == m_pBaseName)
            ShowHint(kIdsHintBaseName);
        else if (watched == m_pFolder)
            ShowHint(kIdsHintFolder);
    }
    return QDialog::eventFilter(watched, event);
}

void CNewBookDlg::accept()
{
    // Stored before the checks, so the fields hold what was typed even when OK is refused and the
    // user then cancels.
    StoreControls();
    QLineEdit* refused = nullptr;
    if (m_strTitle.trimmed().isEmpty())
        refused = m_pTitle;
    else if (m_strIdentifier.isEmpty())
        refused = m_pIdentifier;
    else if (m_strBaseName.isEmpty())
        refused = m_pBaseName;
    else if (const QString why = BaseNameRefusal(m_strBaseName); !why.isEmpty())
    {
        // A value typed but unusable is said to be so; an empty field only takes the focus.
        ThePrompt().Ask(why, EPromptButtons::Ok, EPromptIcon::Warning);
        refused = m_pBaseName;
    }
    else if (m_strFolder.isEmpty())
        refused = m_pFolder;
    if (refused)
    {
        refused->setFocus();
        return;
    }
    QDialog::accept();
}

void CNewBookDlg::OnBrowse()
{
    // LoadControls at the end rewrites all the controls from the fields, so anything typed so far
    // must be stored first or it would be lost.
    StoreControls();
    // The current hint serves as the picker's title and the typed folder as its start. An unset
    // picker acts like a cancelled one: nothing changes.
    const QString folder = m_chooseFolder ? m_chooseFolder(this, m_pHint->text(), m_strFolder) : QString();
    if (folder.isEmpty())
        return;
    m_strFolder = folder;
    LoadControls();
}
