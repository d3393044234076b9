#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// The Publisher Defaults dialog: the "Defaults" metadata new books get, and the default names of the six
// navigation levels. Fourteen free-text fields; nothing is checked.
class CDtbDefaultsDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kLevelCount = 6;

    explicit CDtbDefaultsDlg(QWidget* parent = nullptr);
    ~CDtbDefaultsDlg() override;

    QString m_strPublisher;
    QString m_strRights;
    QString m_strProducer;
    QString m_strRecordingAgency;
    QString m_strLanguage;
    QString m_strType;
    QString m_strFormat;
    QString m_strAudioFormat;
    // Levels 1 to 6 at 0 to 5.
    QString m_strLevelNames[kLevelCount];

    // The fields from the "Defaults" values (an absent one is empty), and all fourteen back, empty texts
    // included.
    void ReadFromProfile();
    void WriteToProfile();
    // Reads the profile, runs the dialog and writes every value back after OK; true after OK.
    bool RunAndStore();

    void accept() override;

    // The edit of a label as the dialog shows it ("DTB Publisher:", "Level 3", ...); null for another.
    QLineEdit* Edit(const QString& label) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The field of a "Defaults" value, by its position in kFirstRunDefaults (the profile's order).
    QString& Field(int n);
    QLineEdit* m_pEdits[8 + kLevelCount] = {};
};
