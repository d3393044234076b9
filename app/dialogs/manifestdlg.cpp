/*
 * Edits a package's manifest as a list of items with three fields below it for id, href and media
 * type. The working list is m_items, and FillList rebuilds the rows from it after each change.
 * StoreControls and LoadControls carry the fields to and from m_strId, m_strHref and
 * m_strMediaType. FillList and a row change overwrite those members with the selected item, so
 * handlers that need other values set them after the refill.
 */
#include "app/dialogs/manifestdlg.h"

#include "model/common/prompt.h"
#include "model/package/dtbook3package.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

QString ChooseManifestFile(QWidget* parent, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, QObject::tr("Browse for Files"), folder,
                                        QObject::tr("All Files (*)"));
}

// Allows a letter or "_" first, then also digits, "-", "." and combining marks: "ch-1" passes,
// "1ch" and "a:b" do not. The test goes by UTF-16 unit, so a character stored as a surrogate pair
// is refused.
bool IsXmlIdName(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (!first.isLetter() && first != QLatin1Char('_'))
        return false;
    for (const QChar c : text)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') &&
            c != QLatin1Char('.') && c.category() != QChar::Mark_NonSpacing &&
            c.category() != QChar::Mark_SpacingCombining)
            return false;
    return true;
}

CManifestDlg::CManifestDlg(QWidget* parent) : CPropertyPage(parent)
{
    // Made in the order Tab walks them, which is the order they are shown in: the list and its buttons
    // beside it, then the fields below, href with its Browse button.
    m_pList = MakeRowList(this, {tr("id"), tr("media-type"), tr("href")});
    m_pAdd = new QPushButton(tr("&Add"), this);
    m_pEdit = new QPushButton(tr("&Edit"), this);
    m_pRemove = new QPushButton(tr("&Remove"), this);
    m_pId = new QLineEdit(this);
    m_pHref = new QLineEdit(this);
    m_pBrowse = new QPushButton(tr("&Browse for Files"), this);
    m_pMediaType = new QLineEdit(this);
    // Buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // whichever of them Qt picked.
    for (QPushButton* button : {m_pAdd, m_pEdit, m_pRemove, m_pBrowse})
        button->setAutoDefault(false);
    auto* listLabel = new QLabel(tr("&Manifest List:"), this);
    listLabel->setBuddy(m_pList);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pAdd);
    buttons->addWidget(m_pEdit);
    buttons->addWidget(m_pRemove);
    buttons->addStretch();
    auto* form = new QFormLayout;
    form->addRow(tr("i&d:"), m_pId);
    auto* hrefRow = new QHBoxLayout;
    hrefRow->addWidget(m_pHref, 1);
    hrefRow->addWidget(m_pBrowse);
    // A form row that holds a layout gets no buddy from QFormLayout, so the label is tied to the
    // edit by hand for its shortcut.
    auto* hrefLabel = new QLabel(tr("&href:"), this);
    hrefLabel->setBuddy(m_pHref);
    form->addRow(hrefLabel, hrefRow);
    form->addRow(tr("media-&type:"), m_pMediaType);
    auto* grid = new QGridLayout(this);
    grid->addWidget(listLabel, 0, 0);
    grid->addWidget(m_pList, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addLayout(form, 2, 0, 1, 2);

    connect(m_pList, &QTreeWidget::currentItemChanged, this, [this] { OnSelchangeList(); });
    // This also runs when code sets the text, so showing an item with an id enables Add.
    connect(m_pId, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_pAdd->setEnabled(!text.isEmpty()); });
    connect(m_pAdd, &QPushButton::clicked, this, &CManifestDlg::OnAdd);
    connect(m_pEdit, &QPushButton::clicked, this, &CManifestDlg::OnEdit);
    connect(m_pRemove, &QPushButton::clicked, this, &CManifestDlg::OnRemove);
    connect(m_pBrowse, &QPushButton::clicked, this, &CManifestDlg::OnBrowse);
    // Add is the page's default button: Return in an edit adds the item.
    for (QLineEdit* edit : {m_pId, m_pHref, m_pMediaType})
        connect(edit, &QLineEdit::returnPressed, this, &CManifestDlg::OnAdd);
    m_pAdd->setEnabled(false);
}

void CManifestDlg::OnInitDialog()
{
    LoadControls();
    FillList();
    m_pList->setFocus();
}

void CManifestDlg::LoadControls()
{
    m_pId->setText(m_strId);
    m_pHref->setText(m_strHref);
    m_pMediaType->setText(m_strMediaType);
}

void CManifestDlg::StoreControls()
{
    m_strId = m_pId->text();
    m_strHref = m_pHref->text();
    m_strMediaType = m_pMediaType->text();
}

void CManifestDlg::FillList()
{
    // The row is noted before the clear, which loses it, so that the list stays near the same
    // place after a change.
    const int noted = CurrentRow(m_pList);
    {
        // Refilling moves the current row by itself: only the row chosen below is shown.
        const QSignalBlocker block(m_pList);
        m_pList->clear();
        // Rows follow m_items one for one in the same order; the other methods use a row number as
        // an index into m_items, so the list must not be sorted on its own.
        for (const CManifestItem& item : m_items)
            m_pList->addTopLevelItem(
                new QTreeWidgetItem(QStringList{item.m_strId, item.m_strMediaType, item.m_strHref}));
        SetCurrentRow(m_pList, ClampRow(noted < 0 ? 0 : noted, m_pList->topLevelItemCount()));
    }
    const bool bRows = m_pList->topLevelItemCount() > 0;
    m_pRemove->setEnabled(bRows);
    m_pEdit->setEnabled(bRows);
    // The signals were blocked during the refill, so the fields are updated here; with no rows
    // they keep their text.
    if (bRows)
        ShowSelectedItem();
}

void CManifestDlg::ShowSelectedItem()
{
    // The row is negative when no item is current.
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_items.size())
        return;
    const CManifestItem& item = m_items.at(row);
    m_strId = item.m_strId;
    m_strMediaType = item.m_strMediaType;
    m_strHref = item.m_strHref;
    LoadControls();
}

void CManifestDlg::OnSelchangeList()
{
    ShowSelectedItem();
}

// Turns a typed or browsed path into one relative to the package folder, or an empty string when
// ResolveInsideFolder gives none. With the folder /books/a, the path /books/a/img/x.png becomes
// img/x.png before that check, and /books/b/x.png becomes ../b/x.png.
QString CManifestDlg::RelativeHref(const QString& href) const
{
    QString relative = href;
    if (QFileInfo(href).isAbsolute())
        relative = QDir(m_strPackageFolder).relativeFilePath(QDir::cleanPath(href));
    const QString inside = CDTBook3Package::ResolveInsideFolder(m_strPackageFolder, relative);
    return inside.isEmpty() ? QString() : QDir(QDir::cleanPath(m_strPackageFolder)).relativeFilePath(inside);
}

QString CManifestDlg::OutsideFolderText() const
{
    return tr("The file of a manifest item must lie inside the book's folder:\n%1")
        .arg(QDir::toNativeSeparators(m_strPackageFolder));
}

// The refused text stays in the edit, selected, so that typing replaces it.
void CManifestDlg::Refuse(const QString& text, QLineEdit* edit)
{
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Warning);
    edit->setFocus();
    edit->selectAll();
}

// Checks the id's form, its clash with other package elements and the file's place in turn; a
// refusal returns before m_items changes, leaving the fields as typed.
void CManifestDlg::OnAdd()
{
    StoreControls();
    // Return in an edit comes here even while the Add button is disabled, so the empty id is
    // tested again.
    if (m_strId.isEmpty())
        return;
    if (!IsXmlIdName(m_strId))
    {
        Refuse(
            tr("\"%1\" cannot be a manifest id: an id begins with a letter or \"_\" and holds only letters, "
               "digits, \".\", \"-\" and \"_\".")
                .arg(m_strId),
            m_pId);
        return;
    }
    if (m_otherIds.contains(m_strId))
    {
        Refuse(tr("Another element of the package has the id \"%1\": choose another id.").arg(m_strId),
               m_pId);
        return;
    }
    const QString href = RelativeHref(m_strHref);
    if (href.isEmpty())
    {
        Refuse(OutsideFolderText(), m_pHref);
        return;
    }
    // The item takes its values before FillList, which puts the selected row's values into the
    // members.
    const CManifestItem item(m_strId, m_strMediaType, href);
    // One item per id: typing an id that is listed already changes that item.
    if (const int existing = m_items.FindById(m_strId); existing >= 0)
        m_items[existing] = item;
    else
        m_items.append(item);
    FillList();
    // The refill has just shown the selected item; the fields are emptied after it, ready for the
    // next one.
    m_strId.clear();
    m_strHref.clear();
    m_strMediaType.clear();
    LoadControls();
    m_pList->setFocus();
    m_pAdd->setEnabled(false);
    m_pEdit->setEnabled(true);
    m_pRemove->setEnabled(true);
}

void CManifestDlg::OnRemove()
{
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_items.size())
        return;
    m_items.removeAt(row);
    FillList();
    // With no rows left FillList has disabled the Remove button, so the focus is given to the
    // list.
    if (m_items.isEmpty())
        m_pList->setFocus();
}

// Takes the item out of the list and puts its values into the fields, so that Add enters it again
// at the end. Changing "ch1" to "ch2" this way leaves no "ch1" behind.
void CManifestDlg::OnEdit()
{
    StoreControls();
    const int row = CurrentRow(m_pList);
    if (row < 0 || row >= m_items.size())
        return;
    // A copy is needed, as removeAt drops the element and FillList then loads a neighbour into the
    // members.
    const CManifestItem item = m_items.at(row);
    m_items.removeAt(row);
    FillList();
    m_strId = item.m_strId;
    m_strHref = item.m_strHref;
    m_strMediaType = item.m_strMediaType;
    LoadControls();
    m_pId->setFocus();
    m_pAdd->setEnabled(true);
    // Edit stays off until the list is refilled, so a second click cannot take out another item.
    m_pEdit->setEnabled(false);
}

void CManifestDlg::OnBrowse()
{
    // LoadControls below writes all three fields, so an id or media type just typed must be stored
    // first or it would be lost.
    StoreControls();
    // Without a chooser function the click counts as cancelled.
    const QString path = m_chooseFile ? m_chooseFile(this, m_strPackageFolder) : QString();
    if (path.isEmpty())
        return;
    const QString href = RelativeHref(path);
    if (href.isEmpty())
    {
        Refuse(OutsideFolderText(), m_pHref);
        return;
    }
    m_strHref = href;
    LoadControls();
    m_pHref->setFocus();
}
