/*
 * Builds the About box and fills its labels the first time it is shown. Texts go from the optional
 * version block into the string members and from there into the labels. The caller has to set the
 * members and the block before the first show, because the filling runs only once.
 */
#include "app/dialogs/aboutdlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
// Drops leading white space only: "  1.2 " becomes "1.2 ", and a text of nothing but spaces
// becomes empty.
QString TrimLeft(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About Voxtrel"));
    setFont(QFont(QStringLiteral("Verdana"), 12));
    auto* layout = new QVBoxLayout(this);
    // Takes the pointer by reference, so the new label lands directly in the member passed in. The
    // order of the calls is the order on screen.
    const auto addLabel = [this, layout](QLabel*& label)
    {
        label = new QLabel(this);
        // Without this the label would guess the format and could render a text that looks like
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    addLabel(m_pProductName);
    addLabel(m_pFileVersion);
    addLabel(m_pCopyright);
    auto* thanks =
        new QLabel(tr("Made with Qt, libxml2, libxslt, tidy-html5, PortAudio, libsndfile, mpg123, LAME, "
                      "SoundTouch, libsoxr, eSpeak NG and liblouis."),
                   this);
    thanks->setWordWrap(true);
    layout->addWidget(thanks);
    addLabel(m_pEngineInfo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

CAboutDlg::~CAboutDlg() = default;

QLabel* CAboutDlg::Label(int controlId) const
{
    switch (controlId)
    {
    case kProductNameId:
        return m_pProductName;
    case kCopyrightId:
        return m_pCopyright;
    case kFileVersionId:
        return m_pFileVersion;
    case kEngineInfoId:
        return m_pEngineInfo;
    default:
        return nullptr;
    }
}

// The flag makes later shows keep the labels as they are.
void CAboutDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
    {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CAboutDlg::ExchangeTexts()
{
    m_pProductName->setText(m_strProductName);
    m_pFileVersion->setText(m_strFileVersion);
    m_pCopyright->setText(m_strCopyright);
    m_pEngineInfo->setText(m_strEngineInfo);
}

void CAboutDlg::OnInitDialog()
{
    // Shows the members as the caller left them. It has to come first, since each early return
    // below skips the second exchange, and the engine text does not depend on the version block.
    ExchangeTexts();
    if (!m_versionBlock)
        return;
    const CVersionBlock& block = *m_versionBlock;
    // Each text is taken as soon as it is found; the first one missing ends the queries, and the labels
    // then keep what they showed. The product version is asked for but never shown.
    const auto productName = block.constFind(QStringLiteral("ProductName"));
    if (productName == block.constEnd())
        return;
    m_strProductName = TrimLeft(*productName);
    const auto copyright = block.constFind(QStringLiteral("LegalCopyright"));
    if (copyright == block.constEnd())
        return;
    m_strCopyright = TrimLeft(*copyright);
    const auto fileVersion = block.constFind(QStringLiteral("FileVersion"));
    if (!block.contains(QStringLiteral("ProductVersion")) || fileVersion == block.constEnd())
        return;
    m_strFileVersion = TrimLeft(*fileVersion);
    ExchangeTexts();
}
