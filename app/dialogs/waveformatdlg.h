#pragma once

#include <QDialog>

class QComboBox;

// The wave-format dialog of new recordings: sample size, sample rate and channels among those the audio
// engine records. A stored value the lists lack is offered too, so that OK never changes what was not
// touched.
class CWaveFormatDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CWaveFormatDlg(QWidget* parent = nullptr);
    ~CWaveFormatDlg() override;

    // Bits, Hz, 1 or 2.
    int m_nSampleSize = 16;
    int m_nSampleRate = 44100;
    int m_nChannels = 1;

    QComboBox* SampleSizeBox() const { return m_pSize; }
    QComboBox* SampleRateBox() const { return m_pRate; }
    QComboBox* ChannelsBox() const { return m_pChannels; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_pSize = nullptr;
    QComboBox* m_pRate = nullptr;
    QComboBox* m_pChannels = nullptr;
};

// The audio control's wave-format chooser: the dialog on the three values, changed only by OK.
void ChooseWaveFormatInDialog(int& sampleSize, int& sampleRate, int& channels, QWidget* parent);
