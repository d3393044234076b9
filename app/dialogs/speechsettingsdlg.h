#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QSlider;

// The speech settings dialog: voice, rate (-20 .. 20, 0 normal) and volume (0 .. 100). The caller fills the
// fields before it runs and reads them after OK.
class CSpeechSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSpeechSettingsDlg(QWidget* parent = nullptr);

    QStringList m_voices;
    QString m_strVoice;
    int m_nRate = 0;
    int m_nVolume = 100;

    QComboBox* VoiceBox() const { return m_pVoice; }
    QSlider* RateSlider() const { return m_pRate; }
    QSlider* VolumeSlider() const { return m_pVolume; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_pVoice = nullptr;
    QSlider* m_pRate = nullptr;
    QSlider* m_pVolume = nullptr;
};
