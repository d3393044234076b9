/*
 * Copies voice, rate and volume from public fields into a combo box and two sliders at every show,
 * and back into the fields in accept. Cancel goes straight to QDialog::reject, so the fields then
 * keep the caller's values.
 */
#include "app/dialogs/speechsettingsdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSlider>
#include <QVBoxLayout>

namespace
{
QSlider* MakeSlider(int minimum, int maximum, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    // Ten steps span the slider: -20 to 20 gives (20 + 20) / 10 = 4 per tick and page, 0 to 100
    // gives 10.
    slider->setTickInterval((maximum - minimum) / 10);
    slider->setPageStep((maximum - minimum) / 10);
    return slider;
}
} // namespace

CSpeechSettingsDlg::CSpeechSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Speech Settings"));
    m_pVoice = new QComboBox(this);
    m_pRate = MakeSlider(-20, 20, this);
    m_pVolume = MakeSlider(0, 100, this);
    auto* form = new QFormLayout;
    form->addRow(tr("&Voice:"), m_pVoice);
    form->addRow(tr("&Rate:"), m_pRate);
    form->addRow(tr("V&olume:"), m_pVolume);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CSpeechSettingsDlg::showEvent(QShowEvent* event)
{
    // Every show runs this, so without clearing the voices would be listed twice the second time.
    m_pVoice->clear();
    m_pVoice->addItems(m_voices);
    // A current voice missing from m_voices gets a line of its own at the end; otherwise OK would
    // replace it with another voice.
    if (!m_strVoice.isEmpty() && !m_voices.contains(m_strVoice))
        m_pVoice->addItem(m_strVoice);
    // When no line matches the text, the box stays on its first voice, and OK stores that one.
    m_pVoice->setCurrentText(m_strVoice);
    // The slider clamps to its range: a rate of 25 shows as 20, and OK then stores 20.
    m_pRate->setValue(m_nRate);
    m_pVolume->setValue(m_nVolume);
    QDialog::showEvent(event);
}

void CSpeechSettingsDlg::accept()
{
    m_strVoice = m_pVoice->currentText();
    m_nRate = m_pRate->value();
    m_nVolume = m_pVolume->value();
    QDialog::accept();
}
