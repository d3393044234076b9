#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include <optional>

class QLabel;

// The program's version texts by name ("ProductName", "LegalCopyright", "ProductVersion", "FileVersion"). A
// name that is absent is a text the program does not carry.
using CVersionBlock = QMap<QString, QString>;

// The About box: product name, file version and copyright of the program's version texts, the
// acknowledgements and the audio engine's description of itself.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    // Control ids of the four texts.
    static constexpr int kProductNameId = 1006;
    static constexpr int kCopyrightId = 1008;
    static constexpr int kFileVersionId = 1009;
    static constexpr int kEngineInfoId = 1207;

    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    QString m_strCopyright;
    QString m_strFileVersion;
    QString m_strProductName;
    QString m_strEngineInfo;
    // The version texts shown when the dialog opens; none leaves the three of them empty.
    std::optional<CVersionBlock> m_versionBlock;

    // The label of a control id above; null for another.
    QLabel* Label(int controlId) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    // The members into their labels.
    void ExchangeTexts();

    QLabel* m_pProductName = nullptr;
    QLabel* m_pFileVersion = nullptr;
    QLabel* m_pCopyright = nullptr;
    QLabel* m_pEngineInfo = nullptr;
    bool m_bInitialised = false;
};
