/*
 * Edits a sample size, rate and channel count through three combo boxes whose items carry the
 * plain number as data. The constructor fills the boxes with the fixed choices, showEvent selects
 * the current values and accept reads the chosen data back. ChooseWaveFormatInDialog wraps this
 * for callers that hold the three values as references.
 */
#include "app/dialogs/waveformatdlg.h"

#include "platform/audio/audioengine.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace
{
constexpr int kOfferedSizes[] = {8, 16, 24, 32};
// Keep both tables ascending: SelectValue finds the place for an extra value by stopping at the
// first larger one.
constexpr int kOfferedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

// Selects the item whose data is the value, adding it (in order) when the list lacks it.
void SelectValue(QComboBox* combo, int value, const QString& text)
{
    // For a rate of 12000 findData gives -1, the loop passes 8000 and 11025 and stops at 16000, so
    // the new item goes in at index 2. Once inserted it stays in the box, and a later show finds
    // it instead of adding it twice.
    int index = combo->findData(value);
    if (index < 0)
    {
        index = 0;
        while (index < combo->count() && combo->itemData(index).toInt() < value)
            ++index;
        combo->insertItem(index, text, value);
    }
    combo->setCurrentIndex(index);
}

QString ChannelsText(int channels)
{
    if (channels == 1)
        return QObject::tr("Mono");
    if (channels == 2)
        return QObject::tr("Stereo");
    return QObject::tr("%1 channels").arg(channels);
}
} // namespace

CWaveFormatDlg::CWaveFormatDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Default Wave Format"));
    m_pSize = new QComboBox(this);
    // The number goes in as item data, so lookups and accept never have to parse the translated
    // text.
    for (int bits : kOfferedSizes)
        m_pSize->addItem(tr("%1 bit").arg(bits), bits);
    m_pRate = new QComboBox(this);
    for (int rate : kOfferedRates)
        m_pRate->addItem(tr("%1 Hz").arg(rate), rate);
    m_pChannels = new QComboBox(this);
    for (int channels : {1, 2})
        m_pChannels->addItem(ChannelsText(channels), channels);
    auto* form = new QFormLayout;
    form->addRow(tr("Sample &size:"), m_pSize);
    form->addRow(tr("Sample &rate:"), m_pRate);
    form->addRow(tr("&Channels:"), m_pChannels);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CWaveFormatDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

CWaveFormatDlg::~CWaveFormatDlg() = default;

void CWaveFormatDlg::showEvent(QShowEvent* event)
{
    // Values the engine cannot record with are not offered: the list then starts at nothing chosen, and
    // OK keeps them.
    SAudioFormat format;
    format.nBits = m_nSampleSize;
    format.nSampleRate = m_nSampleRate;
    format.nChannels = m_nChannels;
    // The three values are judged together: if the combination is invalid, none of them is added
    // to its box.
    const bool bValid = format.IsValid();
    if (bValid)
    {
        SelectValue(m_pSize, m_nSampleSize, tr("%1 bit").arg(m_nSampleSize));
        SelectValue(m_pRate, m_nSampleRate, tr("%1 Hz").arg(m_nSampleRate));
        SelectValue(m_pChannels, m_nChannels, ChannelsText(m_nChannels));
    }
    else
    {
        // findData gives -1 for a value not in the box, which leaves that box empty. With 12 bit
        // at 44100 Hz judged invalid, the size box would be empty while the rate box still shows
        // 44100 Hz.
        m_pSize->setCurrentIndex(m_pSize->findData(m_nSampleSize));
        m_pRate->setCurrentIndex(m_pRate->findData(m_nSampleRate));
        m_pChannels->setCurrentIndex(m_pChannels->findData(m_nChannels));
    }
    QDialog::showEvent(event);
}

void CWaveFormatDlg::accept()
{
    // Each box is tested on its own. An empty one has no data, and toInt would turn that into 0
    // and overwrite the stored value.
    if (m_pSize->currentIndex() >= 0)
        m_nSampleSize = m_pSize->currentData().toInt();
    if (m_pRate->currentIndex() >= 0)
        m_nSampleRate = m_pRate->currentData().toInt();
    if (m_pChannels->currentIndex() >= 0)
        m_nChannels = m_pChannels->currentData().toInt();
    QDialog::accept();
}

void ChooseWaveFormatInDialog(int& sampleSize, int& sampleRate, int& channels, QWidget* parent)
{
    CWaveFormatDlg dialog(parent);
    dialog.m_nSampleSize = sampleSize;
    dialog.m_nSampleRate = sampleRate;
    dialog.m_nChannels = channels;
    // Leaving before the assignments keeps the caller's three variables unchanged on Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return;
    sampleSize = dialog.m_nSampleSize;
    sampleRate = dialog.m_nSampleRate;
    channels = dialog.m_nChannels;
}
