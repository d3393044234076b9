/*
 * Edits one navigation point through members that the caller fills before the dialog is shown. The
 * first show copies them into the controls and builds the element list from the tag table.
 * Choosing an element updates the type and description members at once, while label, class and the
 * tick are pulled when the box is toggled and on OK. Members can therefore change before a Cancel,
 * and the caller must go by the dialog's result. The tag table is read again at each choice, so it
 * must outlive the dialog and keep its row order.
 */
#include "app/dialogs/edititemdlg.h"

#include "model/text/dtbtagset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace
{
// Combo entries past "(none)" carry the index of their tag-table row; a kept unknown type carries none.
constexpr int kRowRole = Qt::UserRole;
} // namespace

CEditItemDlg::CEditItemDlg(const CDTBTagSet* tags, QWidget* parent) : QDialog(parent), m_pTags(tags)
{
    setWindowTitle(tr("Edit Nav Point"));
    m_pLabel = new QLineEdit(this);
    m_pClass = new QLineEdit(this);
    m_pInclude = new QCheckBox(tr("Include in NCX"), this);
    m_pElement = new QComboBox(this);
    m_pElement->setEditable(false);
    m_pDescription = new QPlainTextEdit(this);
    m_pDescription->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow(tr("Nav &Label:"), m_pLabel);
    form->addRow(tr("Nav &Class:"), m_pClass);
    form->addRow(QString(), m_pInclude);
    form->addRow(tr("&Element Type"), m_pElement);
    form->addRow(tr("&Description:"), m_pDescription);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(m_pElement, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeElementType(); });
    connect(m_pInclude, &QCheckBox::toggled, this, [this] { OnIncludeInNcx(); });
}

// A dialog that is hidden and shown again keeps what the user typed, since only the first show
// fills the controls.
void CEditItemDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        InitDialog();
    QDialog::showEvent(event);
}

void CEditItemDlg::InitDialog()
{
    m_bInitialised = true;
    m_pLabel->setText(m_strLabel);
    m_pClass->setText(m_strClass);
    {
        const QSignalBlocker blocker(m_pInclude);
        m_pInclude->setChecked(m_bIncludeInNcx);
    }
    // The first entry added to an empty combo becomes current by itself; unblocked, that signal
    // would set m_strElementType to "(none)" before the loop compares it with the table.
    const QSignalBlocker blocker(m_pElement);
    m_pElement->clear();
    m_pElement->addItem(QString::fromLatin1(kNone));
    int selected = 0;
    if (m_pTags)
    {
        CDTBTag row;
        for (int i = 0; i < m_pTags->GetCount(); ++i)
        {
            m_pTags->GetAt(row, i);
            m_pElement->addItem(row.m_strTag, i);
            // The point's own type, ignoring case; never an entry that only begins like it.
            if (selected == 0 && !m_strElementType.isEmpty() &&
                row.m_strTag.compare(m_strElementType, Qt::CaseInsensitive) == 0)
                selected = m_pElement->count() - 1;
        }
    }
    if (selected == 0 && !m_strElementType.isEmpty() && m_strElementType != QLatin1String(kNone))
    {
        // A type the table does not hold is shown and kept as it is.
        m_pElement->addItem(m_strElementType);
        // The entry gets no row number, which later leaves its description empty.
        selected = m_pElement->count() - 1;
    }
    if (m_strElementType.isEmpty())
        m_strElementType = QString::fromLatin1(kNone);
    m_pElement->setCurrentIndex(selected);
    // OnSelchangeElementType acts on "(none)" only while the description box is enabled, so it is
    // enabled here to make the first pass count.
    m_pDescription->setEnabled(true);
    OnSelchangeElementType();
    OnIncludeInNcx();
}

void CEditItemDlg::OnSelchangeElementType()
{
    const int index = m_pElement->currentIndex();
    // Index 0 is "(none)" and -1 means no current entry; both clear the type and the description.
    if (index <= 0)
    {
        if (m_pDescription->isEnabled())
        {
            m_strElementType = QString::fromLatin1(kNone);
            m_strDescription.clear();
            m_pDescription->clear();
            m_pDescription->setEnabled(false);
        }
        return;
    }
    m_pDescription->setEnabled(true);
    // The type takes the entry's spelling: a point that came with "H1" and matched a row "h1"
    // leaves as "h1".
    m_strElementType = m_pElement->itemText(index);
    const QVariant row = m_pElement->itemData(index, kRowRole);
    m_strDescription.clear();
    if (m_pTags && row.isValid())
    {
        CDTBTag tag;
        m_pTags->GetAt(tag, row.toInt());
        // Both texts go in with one arg call, so a "%2" inside the name is not taken for a
        // placeholder.
        m_strDescription = QStringLiteral("%1: %2").arg(tag.m_strName, tag.m_strDescription);
    }
    m_pDescription->setPlainText(m_strDescription);
}

void CEditItemDlg::OnIncludeInNcx()
{
    PullControls();
    m_pLabel->setEnabled(m_bIncludeInNcx);
    m_pClass->setEnabled(m_bIncludeInNcx);
}

void CEditItemDlg::PullControls()
{
    m_strLabel = m_pLabel->text();
    m_strClass = m_pClass->text();
    m_bIncludeInNcx = m_pInclude->isChecked();
}

void CEditItemDlg::accept()
{
    // The element type needs no pull, as each selection change has already stored it.
    PullControls();
    QDialog::accept();
}
