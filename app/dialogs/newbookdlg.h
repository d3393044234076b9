#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// The folder picker of New Book: owned by the parent, titled, opened on the start folder; empty when
// cancelled.
QString ChooseBookFolder(QWidget* parent, const QString& title, const QString& startFolder);

// The New Book dialog: title, identifier, type (list position; the type's string id is 3001 + it), base
// file name and the folder to create the book in. The caller presets the fields, runs it and reads them
// after OK; the dialog creates nothing.
class CNewBookDlg : public QDialog
{
    Q_OBJECT
public:
    // String id of the first book type ("audioNCX"); there are kBookTypeCount of them.
    static constexpr int kFirstBookTypeId = 3001;
    static constexpr int kBookTypeCount = 5;

    explicit CNewBookDlg(QWidget* parent = nullptr);
    ~CNewBookDlg() override;

    QString m_strTitle;
    QString m_strIdentifier;
    int m_nBookType = 0;
    QString m_strBaseName;
    QString m_strFolder;
    // The hint line under the fields: the help of the field that has the focus.
    QString m_strHint;
    // The folder picker of Browse; tests put their own here.
    std::function<QString(QWidget*, const QString&, const QString&)> m_chooseFolder = ChooseBookFolder;

    // OK: the first empty field (or a title of blanks) takes the focus and the dialog stays open; so does a
    // base name that cannot name files inside the folder ("/", "\\", "." or "..", control characters, too
    // long for the file system), after a message that says why.
    void accept() override;
    void OnBrowse();

    QLineEdit* TitleEdit() const { return m_pTitle; }
    QLineEdit* IdentifierEdit() const { return m_pIdentifier; }
    QComboBox* TypeList() const { return m_pType; }
    QLineEdit* BaseNameEdit() const { return m_pBaseName; }
    QLineEdit* FolderEdit() const { return m_pFolder; }
    QLabel* HintLine() const { return m_pHint; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls from the fields, and back.
    void LoadControls();
    void StoreControls();
    void ShowHint(int stringId);

    QLineEdit* m_pTitle = nullptr;
    QLineEdit* m_pIdentifier = nullptr;
    QComboBox* m_pType = nullptr;
    QLineEdit* m_pBaseName = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QLabel* m_pHint = nullptr;
};
