#pragma once

#include <QDialog>
#include <QString>

struct SAboutBookData;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// "About The Book": the open book's descriptive metadata, read-only. The caller fills the strings before
// showing it; nothing is read back.
class CAboutBookDlg : public QDialog
{
    Q_OBJECT
public:
    // Control numbers of the fields.
    static constexpr int kTitle = 1058;
    static constexpr int kIdentifier = 1061;
    static constexpr int kAuthor = 1062;
    static constexpr int kRole = 1121;
    static constexpr int kMultimediaType = 1022;
    static constexpr int kLanguage = 1018;
    static constexpr int kDate = 1010;
    static constexpr int kPublisher = 1014;
    static constexpr int kRights = 1122;
    static constexpr int kFormat = 1017;
    static constexpr int kAudioFormat = 1125;
    static constexpr int kTotalTime = 1127;
    static constexpr int kProducer = 1016;
    static constexpr int kProducedDate = 1126;
    static constexpr int kGenerator = 1208;
    static constexpr int kDescription = 1021;

    explicit CAboutBookDlg(QWidget* parent = nullptr);
    // The fields from what the document hands in.
    explicit CAboutBookDlg(const SAboutBookData& data, QWidget* parent = nullptr);
    ~CAboutBookDlg() override;

    // The text a field shows; empty for another number.
    QString FieldText(int controlId) const;

    QString m_strTitle;
    QString m_strIdentifier;
    QString m_strAuthor;
    QString m_strRole;
    QString m_strMultimediaType;
    QString m_strLanguage;
    QString m_strDate;
    QString m_strPublisher;
    QString m_strRights;
    QString m_strFormat;
    QString m_strAudioFormat;
    QString m_strTotalTime;
    QString m_strProducer;
    QString m_strProducedDate;
    QString m_strGenerator;
    QString m_strDescription;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct SField
    {
        int nId;
        const char* label;
        QString CAboutBookDlg::*pField;
    };
    static const SField kFields[];
    // The controls from the fields.
    void LoadControls();

    static constexpr int kEditCount = 14;
    QLineEdit* m_pEdits[kEditCount] = {};
    QLabel* m_pGenerator = nullptr;
    QPlainTextEdit* m_pDescription = nullptr;
};
