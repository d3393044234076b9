#pragma once

#include <QDialog>
#include <QString>

class CPageMap;
class CPagePoint;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// Edit Page Info: the book's page map edited in place (auto-number flag, value, label text and type of each
// page, renumbering), with the selected page's label audio played through an engine buffer of the dialog's
// own. OK and Cancel only end the dialog: the document keeps or undoes the changes.
class CPageInfoDlg : public QDialog
{
    Q_OBJECT
public:
    // The page types, string ids 20000 to 20002 ("normal", "front", "special").
    static constexpr int kFirstTypeId = 20000;
    static constexpr int kTypeCount = 3;

    CPageInfoDlg(QWidget* parent, CPageMap& pageMap);
    ~CPageInfoDlg() override;

    // A page's line: value, label text and type between tabs.
    static QString PageLine(const CPagePoint& page);

    // A new selection in the page list: the fields show the page, and its label audio plays when the page
    // differs from the one shown before.
    void OnSelchangePageList();
    void OnSelchangeType();
    void OnAutoNumber();
    // The text and the value are taken when their field loses the focus or Enter is pressed in it.
    void OnKillfocusText();
    void OnKillfocusValue();
    void OnRenumber();
    // OK takes what is still typed in the text and value fields first.
    void accept() override;
    // Every way out (OK, Cancel, Esc, the close box) releases the label-audio buffer.
    void done(int result) override;

    // The label-audio buffer while the dialog is open; -1 once released (or when none could be made).
    int LabelBuffer() const { return m_nLabelBuffer; }
    QListWidget* PageList() const { return m_pList; }
    QCheckBox* AutoNumberBox() const { return m_pAutoNumber; }
    QComboBox* TypeBox() const { return m_pType; }
    QLineEdit* ValueEdit() const { return m_pValue; }
    QLineEdit* TextEdit() const { return m_pText; }
    QPushButton* RenumberButton() const { return m_pRenumber; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillPageList();
    // The page of the current index; null when none.
    CPagePoint* CurrentPage() const;
    // Rewrites the list line of the index.
    void SetLine(int index, const QString& line);
    void PutFields();
    void PullFields();
    void PlayLabel(const CPagePoint& page);
    void ReleaseBuffer();

    CPageMap& m_pageMap;
    // The fields of the page shown.
    bool m_bAutoNumber = true;
    QString m_strText;
    int m_nValue = 0;
    QString m_strType;
    // The list row whose page the fields show; -1 none.
    int m_nCurrent = -1;
    int m_nLabelBuffer = -1;
    // Set while the dialog changes the list itself (no user selection).
    bool m_bFilling = false;

    QListWidget* m_pList = nullptr;
    QCheckBox* m_pAutoNumber = nullptr;
    QComboBox* m_pType = nullptr;
    QLineEdit* m_pValue = nullptr;
    QLineEdit* m_pText = nullptr;
    QPushButton* m_pRenumber = nullptr;
};
