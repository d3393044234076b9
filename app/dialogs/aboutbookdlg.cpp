/*
 * Shows a book's metadata in read-only controls. The table kFields ties a control number and a
 * label to a string member, and a row's index is also the index of its line edit, so building,
 * loading and lookup walk the same order. Text runs one way, from the string members into the
 * controls, and moves only when the dialog is shown. The generator and the description stand
 * outside the table because they use other kinds of widget.
 */
#include "app/dialogs/aboutbookdlg.h"

#include "document/book/dochost.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <iterator>

// The single-line fields in the order they are shown.
const CAboutBookDlg::SField CAboutBookDlg::kFields[] = {
    {kTitle, QT_TR_NOOP("Title: "), &CAboutBookDlg::m_strTitle},
    {kIdentifier, QT_TR_NOOP("Identifier:"), &CAboutBookDlg::m_strIdentifier},
    {kAuthor, QT_TR_NOOP("Author/Creator:"), &CAboutBookDlg::m_strAuthor},
    {kRole, QT_TR_NOOP("Role:"), &CAboutBookDlg::m_strRole},
    {kMultimediaType, QT_TR_NOOP("Type of DTB:"), &CAboutBookDlg::m_strMultimediaType},
    {kLanguage, QT_TR_NOOP("Language:"), &CAboutBookDlg::m_strLanguage},
    {kDate, QT_TR_NOOP("Date:"), &CAboutBookDlg::m_strDate},
    {kPublisher, QT_TR_NOOP("DTB Publisher:"), &CAboutBookDlg::m_strPublisher},
    {kRights, QT_TR_NOOP("Rights:"), &CAboutBookDlg::m_strRights},
    {kFormat, QT_TR_NOOP("DTB Format:"), &CAboutBookDlg::m_strFormat},
    {kAudioFormat, QT_TR_NOOP("Audio Format:"), &CAboutBookDlg::m_strAudioFormat},
    {kTotalTime, QT_TR_NOOP("Playing Time:"), &CAboutBookDlg::m_strTotalTime},
    {kProducer, QT_TR_NOOP("Verozara:"), &CAboutBookDlg::m_strProducer},
    {kProducedDate, QT_TR_NOOP("Production Date:"), &CAboutBookDlg::m_strProducedDate},
};

// Builds the controls without any text; the strings may still be set up to the show.
CAboutBookDlg::CAboutBookDlg(QWidget* parent) : QDialog(parent)
{
    // The loops run over the table but index m_pEdits, which has kEditCount slots, so a row added
    // without raising that count must not compile.
    static_assert(std::size(kFields) == kEditCount);
    setWindowTitle(tr("About The Book"));
    auto* form = new QFormLayout;
    for (size_t n = 0; n < std::size(kFields); ++n)
    {
        auto* edit = new QLineEdit(this);
        // Read-only but focusable, so that each value can be reached and read with the keyboard.
        edit->setReadOnly(true);
        // The table only marks its labels for translation; they are translated here, when the
        // dialog is built.
        form->addRow(tr(kFields[n].label), edit);
        m_pEdits[n] = edit;
    }
    m_pGenerator = new QLabel(this);
    m_pGenerator->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    form->addRow(tr("Generator:"), m_pGenerator);
    m_pDescription = new QPlainTextEdit(this);
    m_pDescription->setReadOnly(true);
    // Tab moves on to the next control instead of being taken by the text box.
    m_pDescription->setTabChangesFocus(true);
    form->addRow(tr("Description:"), m_pDescription);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

// The delegated constructor has already made the controls. Only the strings are set here, and
// showEvent brings them to the screen.
CAboutBookDlg::CAboutBookDlg(const SAboutBookData& data, QWidget* parent) : CAboutBookDlg(parent)
{
    m_strGenerator = data.strGenerator;
    m_strTitle = data.strTitle;
    m_strIdentifier = data.strUid;
    m_strAuthor = data.strAuthor;
    m_strRole = data.strRole;
    m_strPublisher = data.strPublisher;
    m_strDescription = data.strDescription;
    m_strDate = data.strDate;
    m_strLanguage = data.strLanguage;
    m_strMultimediaType = data.strMultimediaType;
    m_strRights = data.strRights;
    m_strProducer = data.strProducer;
    m_strProducedDate = data.strProducedDate;
    m_strFormat = data.strFormat;
    m_strAudioFormat = data.strAudioFormat;
    m_strTotalTime = data.strTotalTime;
}

CAboutBookDlg::~CAboutBookDlg() = default;

// Loads before the base class handles the event, and on every show, so strings changed between two
// shows appear the next time.
void CAboutBookDlg::showEvent(QShowEvent* event)
{
    LoadControls();
    QDialog::showEvent(event);
}

void CAboutBookDlg::LoadControls()
{
    for (size_t n = 0; n < std::size(kFields); ++n)
        m_pEdits[n]->setText(this->*kFields[n].pField);
    m_pGenerator->setText(m_strGenerator);
    // Set as plain text, so markup in a description is displayed literally.
    m_pDescription->setPlainText(m_strDescription);
}

// Reads the controls, not the strings, so the result is empty until the first show. For example,
// 1058 matches row 0 and gives the text of m_pEdits[0].
QString CAboutBookDlg::FieldText(int controlId) const
{
    for (size_t n = 0; n < std::size(kFields); ++n)
        if (kFields[n].nId == controlId)
            return m_pEdits[n]->text();
    if (controlId == kGenerator)
        return m_pGenerator->text();
    if (controlId == kDescription)
        return m_pDescription->toPlainText();
    return QString();
}
