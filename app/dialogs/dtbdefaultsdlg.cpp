/*
 * Builds a form of text edits over the publisher defaults and moves their texts between the edits,
 * the public string members and the stored settings. A position in kFirstRunDefaults ties one
 * setting, label, member and edit together, and the loops run over it. RunAndStore takes the
 * settings into the members, showEvent puts them into the edits, and after OK the texts go back
 * the same way. Cancel writes nothing.
 */
#include "app/dialogs/dtbdefaultsdlg.h"

#include "model/common/profilekeys.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <iterator>

namespace
{
constexpr int kFieldCount = 8 + CDtbDefaultsDlg::kLevelCount;
static_assert(std::size(kFirstRunDefaults) == kFieldCount, "one field for each \"Defaults\" value");

// The labels of the fields, in the order of kFirstRunDefaults.
constexpr const char* kLabels[kFieldCount] = {
    "Audio Format:", "DTB Format:",      "Language:", "Level 1",      "Level 2",
    "Level 3",       "Level 4",          "Level 5",   "Level 6",      "DTB Publisher:",
    "Verozara:",     "Recording Agency", "Rights:",   "Type of DTB:",
};
// The order the fields are shown in (positions of kFirstRunDefaults); the levels follow in a group.
constexpr int kShownOrder[] = {9, 12, 10, 11, 2, 13, 1, 0};
// Levels 1 to 6 take positions 3 to 8: Level 4 is 3 + 3 = 6.
constexpr int kFirstLevel = 3;
} // namespace

CDtbDefaultsDlg::CDtbDefaultsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("DTB Publisher Defaults"));
    // Each edit is made as it is placed, so that Tab walks them in the order they are shown.
    auto* form = new QFormLayout;
    // kShownOrder names the eight positions outside 3 to 8 once each, so this loop and the level
    // loop together leave no entry of m_pEdits null, which showEvent and accept rely on.
    for (int n : kShownOrder)
    {
        m_pEdits[n] = new QLineEdit(this);
        form->addRow(tr(kLabels[n]), m_pEdits[n]);
    }
    auto* levels = new QGroupBox(tr("Default Names for Navigation Levels"), this);
    auto* levelForm = new QFormLayout(levels);
    for (int level = 0; level < kLevelCount; ++level)
    {
        m_pEdits[kFirstLevel + level] = new QLineEdit(levels);
        levelForm->addRow(tr(kLabels[kFirstLevel + level]), m_pEdits[kFirstLevel + level]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDtbDefaultsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(levels);
    layout->addWidget(buttons);
}

CDtbDefaultsDlg::~CDtbDefaultsDlg() = default;

QString& CDtbDefaultsDlg::Field(int n)
{
    switch (n)
    {
    case 0:
        return m_strAudioFormat;
    case 1:
        return m_strFormat;
    case 2:
        return m_strLanguage;
    case 9:
        return m_strPublisher;
    case 10:
        return m_strProducer;
    case 11:
        return m_strRecordingAgency;
    case 12:
        return m_strRights;
    case 13:
        return m_strType;
    // Positions 3 to 8 arrive here, 8 giving m_strLevelNames[5]; n must lie within 0 to 13.
    default:
        return m_strLevelNames[n - kFirstLevel];
    }
}

// Compares with the untranslated label, so a lookup does not depend on the language shown.
QLineEdit* CDtbDefaultsDlg::Edit(const QString& label) const
{
    for (int n = 0; n < kFieldCount; ++n)
        if (label == QLatin1String(kLabels[n]))
            return m_pEdits[n];
    return nullptr;
}

void CDtbDefaultsDlg::ReadFromProfile()
{
    for (int n = 0; n < kFieldCount; ++n)
        Field(n) = ReadSetting(*kFirstRunDefaults[n].setting);
}

void CDtbDefaultsDlg::WriteToProfile()
{
    for (int n = 0; n < kFieldCount; ++n)
        WriteSetting(*kFirstRunDefaults[n].setting, Field(n));
}

bool CDtbDefaultsDlg::RunAndStore()
{
    ReadFromProfile();
    if (exec() != QDialog::Accepted)
        return false;
    WriteToProfile();
    return true;
}

// The members are filled after construction, so the edits take their texts here; text left over
// from a cancelled run is replaced.
void CDtbDefaultsDlg::showEvent(QShowEvent* event)
{
    for (int n = 0; n < kFieldCount; ++n)
        m_pEdits[n]->setText(Field(n));
    QDialog::showEvent(event);
}

void CDtbDefaultsDlg::accept()
{
    for (int n = 0; n < kFieldCount; ++n)
        Field(n) = m_pEdits[n]->text();
    QDialog::accept();
}
