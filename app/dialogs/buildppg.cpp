/*
 * Edits the build settings on one page. The values live in the inherited SBuildPageFields;
 * LoadControls writes them to the widgets and StoreControls reads them back, both ending with
 * ApplyEnableRules. The first showing fills the lists from constants and from the encoder function
 * given to the constructor. Some choices are stored at once, so Finish stores the whole page again
 * and then checks encoder, prefix and destination before it closes. RunBuildPage copies the
 * caller's fields in before the page is shown and out only after Finish.
 */
#include "app/dialogs/buildppg.h"

#include "document/audio/audioctl.h"
#include "model/common/helpers.h"
#include "model/common/prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace
{

constexpr int kMaxLevel = 6;
// kbit/s: every multiple of 8 from 8 to 128.
constexpr int kBitRateStep = 8;
constexpr int kMaxBitRate = 128;

// An edit of a whole number: digits only, nine at most so that the value fits an int.
QLineEdit* NumberEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    // The validator also accepts an empty edit, so StoreNumber still has to refuse text that is
    // not a number. The edit owns the validator and deletes it.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edit));
    edit->setAccessibleName(name);
    return edit;
}

// A label whose mnemonic takes the focus to its control; the control is named after it for screen readers.
QLabel* Label(const QString& text, QWidget* control, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    // A name set earlier, as NumberEdit does, is kept because it includes the unit. Otherwise the
    // label text is used without its mnemonic sign and final colon: "Output pat&h:" becomes
    // "Output path".
    if (control->accessibleName().isEmpty())
    {
        QString name = text;
        name.remove(QLatin1Char('&'));
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        control->setAccessibleName(name);
    }
    return label;
}

// An edit with its unit after it.
QHBoxLayout* WithUnit(QWidget* edit, const QString& unit, QWidget* parent)
{
    // The row has no parent yet; the form layout takes it over when it is added.
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(new QLabel(unit, parent));
    return row;
}

// The position of the entry whose value is the number; -1 when none.
int FindValue(const QComboBox* list, int value)
{
    return list->findData(value);
}

} // namespace

// The engine is looked up at each call, not once when the function is made. With no engine the
// answer is the end-of-list code, so FillEncoders stops at once and the list stays empty.
CBuildPpg::EncoderEnumerator CBuildPpg::EngineEncoders()
{
    return [](int index, SEncoderDescription& description)
    {
        CAudioEngine* engine = theAudioCtl.GetEngine();
        return engine ? engine->DescribeEncoder(index, description) : kAudioErrNoMoreEncoders;
    };
}

CBuildPpg::CBuildPpg(QWidget* parent, EncoderEnumerator encoders)
    : QDialog(parent), m_encoders(std::move(encoders))
{
    setWindowTitle(tr("Build Parameters"));
    m_pType = new QComboBox(this);
    m_pPrefix = new QLineEdit(this);
    m_pDestination = new QLineEdit(this);
    m_pDivideSmil = new QCheckBox(tr("Divide &SMIL"), this);
    m_pDivideAudio = new QCheckBox(tr("Divide &Audio"), this);
    m_pLevel = new QComboBox(this);
    m_pMaxAudio = NumberEdit(this, tr("Max audio file size, minutes"));
    m_pMaxSmil = NumberEdit(this, tr("Max SMIL files size, KB"));
    m_pEncodeAudio = new QCheckBox(tr("&Encode Audio"), this);
    m_pFastEncode = new QCheckBox(tr("&Fast Encoding"), this);
    m_pBitRate = new QComboBox(this);
    m_pResample = new QComboBox(this);
    m_pEncoder = new QComboBox(this);
    m_pMediaSize = NumberEdit(this, tr("Target Media Capacity, MB"));
    m_pValidate = new QCheckBox(tr("&Validate on Complete"), this);
    m_pRevision = new QCheckBox(tr("&Revision"), this);
    m_pRevisionNumber = new QLineEdit(this);
    m_pRevisionDate = new QLineEdit(this);
    m_pRevisionDescription = new QPlainTextEdit(this);
    // Tab moves on to the next control instead of typing a tab into the description.
    m_pRevisionDescription->setTabChangesFocus(true);

    auto* form = new QFormLayout;
    form->addRow(Label(tr("T&ype of DTB:"), m_pType, this), m_pType);
    form->addRow(Label(tr("File &prefix:"), m_pPrefix, this), m_pPrefix);
    form->addRow(Label(tr("Output pat&h:"), m_pDestination, this), m_pDestination);
    auto* divide = new QHBoxLayout;
    divide->addWidget(m_pDivideSmil);
    divide->addWidget(m_pDivideAudio);
    form->addRow(divide);
    form->addRow(Label(tr("&Level:"), m_pLevel, this), m_pLevel);
    form->addRow(Label(tr("Max a&udio file size:"), m_pMaxAudio, this),
                 WithUnit(m_pMaxAudio, tr("(min.)"), this));
    form->addRow(Label(tr("Max S&MIL files size:"), m_pMaxSmil, this),
                 WithUnit(m_pMaxSmil, tr("(KB)"), this));
    auto* encode = new QHBoxLayout;
    encode->addWidget(m_pEncodeAudio);
    encode->addWidget(m_pFastEncode);
    form->addRow(encode);
    form->addRow(Label(tr("&Bit Rate:"), m_pBitRate, this), m_pBitRate);
    form->addRow(Label(tr("Resample Ra&te:"), m_pResample, this), m_pResample);
    form->addRow(Label(tr("Select E&ncoder:"), m_pEncoder, this), m_pEncoder);
    form->addRow(Label(tr("Target Media &Capacity:"), m_pMediaSize, this),
                 WithUnit(m_pMediaSize, tr("(MB)"), this));
    form->addRow(m_pValidate);
    form->addRow(m_pRevision);
    form->addRow(Label(tr("Revision N&o:"), m_pRevisionNumber, this), m_pRevisionNumber);
    form->addRow(Label(tr("&Date:"), m_pRevisionDate, this), m_pRevisionDate);
    form->addRow(Label(tr("Revision Descr&iption:"), m_pRevisionDescription, this), m_pRevisionDescription);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* finish = buttons->addButton(tr("Finish"), QDialogButtonBox::AcceptRole);
    finish->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CBuildPpg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The clicked signal comes from the user and not from setChecked, so LoadControls can set
    // these boxes without storing a half-loaded page.
    for (QCheckBox* box : {m_pDivideSmil, m_pDivideAudio, m_pEncodeAudio})
        connect(box, &QCheckBox::clicked, this, [this] { StoreControls(); });
    // The activated signal also comes only from a choice by the user. The level needs no item
    // data, since the list starts at 0 and position and level are the same number.
    connect(m_pLevel, &QComboBox::activated, this, [this](int index) { m_nLevel = index; });
    connect(m_pEncoder, &QComboBox::activated, this,
            [this](int index)
            {
                // Stored directly first, because StoreControls gives up at a bad number before it
                // gets to the encoder, and ApplyEnableRules decides by m_nEncoder.
                m_nEncoder = m_pEncoder->itemData(index).toInt();
                StoreControls();
            });
    connect(m_pBitRate, &QComboBox::activated, this,
            [this](int index)
            {
                if (index >= 0)
                    m_nBitRate = m_pBitRate->itemData(index).toInt();
            });
    connect(m_pResample, &QComboBox::activated, this,
            [this](int index) { m_nResampleRate = index >= 0 ? m_pResample->itemData(index).toInt() : 0; });
    connect(m_pRevision, &QCheckBox::clicked, this, &CBuildPpg::ApplyRevisionRule);
}

CBuildPpg::~CBuildPpg() = default;

void CBuildPpg::showEvent(QShowEvent* event)
{
    // A second filling would add every list entry again.
    if (!m_bInitialised)
        InitDialog();
    QDialog::showEvent(event);
}

// Fills the lists between two calls of LoadControls. The first one finds them empty and skips the
// level and type positions; the second selects the stored positions now that the entries exist.
void CBuildPpg::InitDialog()
{
    m_bInitialised = true;
    LoadControls();
    for (int level = 0; level <= kMaxLevel; ++level)
        m_pLevel->addItem(QString::number(level));
    m_pLevel->setCurrentIndex(m_nLevel >= 0 && m_nLevel <= kMaxLevel ? m_nLevel : -1);
    for (int n = 0; n < kBookTypeCount; ++n)
        m_pType->addItem(LoadString(kIdsBookTypeFirst + n));
    // A type name that is recognised overrides the stored number. If it is not, m_nDtbType stays
    // as the caller set it.
    if (const int type = BookTypePosition(m_strDtbType); type >= 0)
        m_nDtbType = type;
    FillEncoders();
    // Gives 16 entries, 8, 16 and so on to 128. Each carries its rate as item data, so the field
    // holds the rate and not the position.
    for (int rate = kBitRateStep; rate <= kMaxBitRate; rate += kBitRateStep)
        m_pBitRate->addItem(QString::number(rate), rate);
    // A bit rate the list does not hold becomes its first entry's.
    const int bitRate = FindValue(m_pBitRate, m_nBitRate);
    m_pBitRate->setCurrentIndex(bitRate >= 0 ? bitRate : 0);
    m_nBitRate = m_pBitRate->currentData().toInt();
    m_pResample->addItem(tr("Default"), 0);
    // Rates above the source's are left out: with a source rate of 22050, 44100 would not be
    // offered. "Default" is stored as 0.
    for (const int rate : kResampleRates)
        if (rate <= m_nSourceRate)
            m_pResample->addItem(QString::number(rate), rate);
    // A rate the list does not hold shows no entry and is kept until the user chooses one.
    m_pResample->setCurrentIndex(FindValue(m_pResample, m_nResampleRate));
    m_pFastEncode->setChecked(m_bFastEncode);
    m_pRevision->setChecked(m_bRevision);
    LoadControls();
}

// Asks for encoders by rising index until the end-of-list code or kMaxEncoderIndex. One that fails
// or is not available is passed over without ending the search.
void CBuildPpg::FillEncoders()
{
    if (!m_encoders)
        return;
    for (int index = 0; index < kMaxEncoderIndex; ++index)
    {
        SEncoderDescription description;
        const AudioResult result = m_encoders(index, description);
        if (result == kAudioErrNoMoreEncoders)
            break;
        // An encoder no library here runs (AMR-WB+) is not offered.
        if (result != kAudioOk || !description.bAvailable)
            continue;
        // Each version word holds two numbers, the upper and the lower 16 bits: 0x00030064 is
        // shown as 3.100. The index goes in as item data because skipped encoders make the list
        // position differ from it.
        m_pEncoder->addItem(QStringLiteral("%1: %2 %3.%4.%5.%6 %7")
                                .arg(index)
                                .arg(description.strName)
                                .arg(description.dwVersion1 >> 16)
                                .arg(description.dwVersion1 & 0xFFFF)
                                .arg(description.dwVersion2 >> 16)
                                .arg(description.dwVersion2 & 0xFFFF)
                                .arg(description.strDescription),
                            index);
    }
}

// Writes the fields to the widgets, except for the bit rate and resample lists, which InitDialog
// sets. A level or type outside its list selects nothing.
void CBuildPpg::LoadControls()
{
    m_pDestination->setText(m_strDestination);
    if (m_pLevel->count() > 0)
        m_pLevel->setCurrentIndex(m_nLevel >= 0 && m_nLevel < m_pLevel->count() ? m_nLevel : -1);
    m_pMaxAudio->setText(QString::number(m_nMaxAudioFileSize));
    m_pDivideAudio->setChecked(m_bDivideAudio);
    m_pDivideSmil->setChecked(m_bDivideSmil);
    m_pPrefix->setText(m_strFilePrefix);
    if (m_pType->count() > 0)
        m_pType->setCurrentIndex(m_nDtbType >= 0 && m_nDtbType < m_pType->count() ? m_nDtbType : -1);
    m_pValidate->setChecked(m_bValidate);
    m_pMediaSize->setText(QString::number(m_nMaxMediaSize));
    m_pRevision->setChecked(m_bRevision);
    m_pRevisionDate->setText(m_strRevisionDate);
    m_pRevisionDescription->setPlainText(m_strRevisionDescription);
    m_pRevisionNumber->setText(m_strRevisionNumber);
    m_pFastEncode->setChecked(m_bFastEncode);
    m_pEncodeAudio->setChecked(m_bEncodeAudio);
    // The search is by encoder number, not by position; -1 shows the placeholder text set below.
    m_pEncoder->setCurrentIndex(FindValue(m_pEncoder, m_nEncoder));
    // A stored encoder that is not offered (AMR-WB+) shows as not available; Finish asks for another one.
    m_pEncoder->setPlaceholderText(
        m_pEncoder->currentIndex() < 0 ? tr("%1: not available on this system").arg(m_nEncoder) : QString());
    m_pMaxSmil->setText(QString::number(m_nMaxSmilFileSize));
    m_pRevisionNumber->setEnabled(m_bRevision);
    m_pRevisionDate->setEnabled(m_bRevision);
    m_pRevisionDescription->setEnabled(m_bRevision);
    ApplyEnableRules();
}

// Reads a whole number into the field. If the text is not one, the field keeps its old value, and
// the edit gets the focus with its text selected for retyping.
bool CBuildPpg::StoreNumber(QLineEdit* edit, int& field)
{
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    if (!ok)
    {
        ThePrompt().Ask(tr("Please enter an integer."), EPromptButtons::Ok, EPromptIcon::Warning);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    field = value;
    return true;
}

// Copies the page into the fields in three stages, each ending with a number. The first bad number
// stops the rest, so the user sees one message. With a bad media size, for example, the
// destination, level and divide settings are already stored, while the revision, encoder and SMIL
// size keep their old values.
bool CBuildPpg::StoreControls()
{
    bool ok = true;
    m_strDestination = m_pDestination->text();
    // With no level selected the stored one is kept instead of becoming -1.
    if (m_pLevel->currentIndex() >= 0)
        m_nLevel = m_pLevel->currentIndex();
    ok = StoreNumber(m_pMaxAudio, m_nMaxAudioFileSize);
    if (ok)
    {
        m_bDivideAudio = m_pDivideAudio->isChecked();
        m_bDivideSmil = m_pDivideSmil->isChecked();
        m_strFilePrefix = m_pPrefix->text();
        m_nDtbType = m_pType->currentIndex();
        m_bValidate = m_pValidate->isChecked();
        ok = StoreNumber(m_pMediaSize, m_nMaxMediaSize);
    }
    if (ok)
    {
        m_bRevision = m_pRevision->isChecked();
        m_strRevisionDate = m_pRevisionDate->text();
        m_strRevisionDescription = m_pRevisionDescription->toPlainText();
        m_strRevisionNumber = m_pRevisionNumber->text();
        m_bFastEncode = m_pFastEncode->isChecked();
        m_bEncodeAudio = m_pEncodeAudio->isChecked();
        // An encoder that is not in the list has no position, so its stored number stays and
        // accept can still judge it.
        if (m_pEncoder->currentIndex() >= 0)
            m_nEncoder = m_pEncoder->currentData().toInt();
        ok = StoreNumber(m_pMaxSmil, m_nMaxSmilFileSize);
    }
    // Runs after a failed store too, because the check boxes may have changed even though a number
    // was refused.
    ApplyEnableRules();
    return ok;
}

void CBuildPpg::ApplyEnableRules()
{
    const bool bDivideAudio = m_pDivideAudio->isChecked();
    const bool bDivideSmil = m_pDivideSmil->isChecked();
    m_pMaxAudio->setEnabled(bDivideAudio);
    m_pMaxSmil->setEnabled(bDivideSmil);
    // The level serves both kinds of division, so either box enables it, while each size limit
    // depends on its own box.
    m_pLevel->setEnabled(bDivideAudio || bDivideSmil);
    m_pEncoder->setEnabled(m_pEncodeAudio->isChecked());
    // The MP3 encoders (the first two positions) are the ones with these settings.
    const bool bMp3 = m_nEncoder < 2;
    m_pFastEncode->setEnabled(bMp3);
    m_pBitRate->setEnabled(bMp3);
    m_pResample->setEnabled(bMp3);
}

// Follows a click on the revision box and touches only the revision controls. Unticking clears the
// edits but not the fields, so ticking again brings the texts back, unless a store in between has
// saved the empty ones.
void CBuildPpg::ApplyRevisionRule()
{
    const bool bChecked = m_pRevision->isChecked();
    m_pRevisionNumber->setEnabled(bChecked);
    m_pRevisionDate->setEnabled(bChecked);
    m_pRevisionDescription->setEnabled(bChecked);
    if (bChecked)
    {
        // The stored revision texts come back; what was typed elsewhere on the page stays.
        m_bRevision = true;
        m_pRevisionNumber->setText(m_strRevisionNumber);
        m_pRevisionDate->setText(m_strRevisionDate);
        m_pRevisionDescription->setPlainText(m_strRevisionDescription);
        return;
    }
    // The fields follow at the next store, which then stores the empty texts.
    m_pRevisionNumber->clear();
    m_pRevisionDate->clear();
    m_pRevisionDescription->clear();
}

// Shows the message first and then moves the focus, so the user comes back to the control that has
// to change.
void CBuildPpg::Refuse(const QString& text, QWidget* focus)
{
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Warning);
    focus->setFocus();
}

// Closes the page only if everything passes. The checks work on the fields, so the controls are
// stored first, and a failed store has already shown its own message. After that the first refusal
// ends the attempt.
void CBuildPpg::accept()
{
    if (!StoreControls())
        return;
    QString refusal = CheckEncoder(m_nEncoder);
    if (!refusal.isEmpty())
        return Refuse(refusal, m_pEncoder);
    QString prefix = m_strFilePrefix;
    // Only the copy to be checked loses ".opf": "book.opf" is checked as "book", while
    // m_strFilePrefix keeps what was typed.
    prefix.remove(QStringLiteral(".opf"));
    refusal = CheckFilePrefix(prefix);
    if (!refusal.isEmpty())
        return Refuse(refusal, m_pPrefix);
    // The destination is resolved against the book folder for the check alone; the field keeps the
    // text as entered.
    refusal =
        CheckBuildDestination(m_strBookFolder, ResolveBuildDestination(m_strBookFolder, m_strDestination));
    if (!refusal.isEmpty())
        return Refuse(refusal, m_pDestination);
    QDialog::accept();
}

// Runs the page on a copy of the settings. It returns true after Finish; on Cancel it returns
// false and the caller's fields are unchanged, whatever the page stored in its own.
bool RunBuildPage(SBuildPageFields& fields)
{
    CBuildPpg page(QApplication::activeWindow());
    // Assigns only the settings part of the page, not the dialog. This must come before exec,
    // because the first showing loads the controls from these fields.
    static_cast<SBuildPageFields&>(page) = fields;
    if (page.exec() != QDialog::Accepted)
        return false;
    // Takes only the settings part back out of the page, including an encoder, level or type the
    // user changed.
    fields = page;
    return true;
}
