#pragma once

#include "app/dialogs/propertysheet.h"
#include "model/package/manifestlist.h"

#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;
class QTreeWidget;

// The file picker of "Browse for Files", opened on the folder; empty when cancelled.
QString ChooseManifestFile(QWidget* parent, const QString& folder);

// The Manifest page: the files of the book with their ids, media types and hrefs. The caller fills m_items
// from the package and, after OK, hands them back to it; the page edits its own copy only. Every href it
// stores is a path inside the book's folder, relative to the package.
class CManifestDlg : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CManifestDlg(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void LoadControls() override;
    void StoreControls() override;

    // The handlers of the controls.
    void OnSelchangeList();
    // Appends the typed item, or updates the item of that id where there is one. Refused with a message
    // (the sheet stays as it is): an id that is not an XML name or that another element of the package
    // has, and an href that is empty or leads out of the book's folder.
    void OnAdd();
    void OnEdit();
    void OnRemove();
    // The chosen file's path relative to the package becomes the href; a file outside the book's folder is
    // refused with a message.
    void OnBrowse();

    QTreeWidget* List() const { return m_pList; }
    QLineEdit* IdEdit() const { return m_pId; }
    QLineEdit* HrefEdit() const { return m_pHref; }
    QLineEdit* MediaTypeEdit() const { return m_pMediaType; }
    QPushButton* AddButton() const { return m_pAdd; }
    QPushButton* EditButton() const { return m_pEdit; }
    QPushButton* RemoveButton() const { return m_pRemove; }

    QString m_strHref;
    QString m_strId;
    QString m_strMediaType;
    CManifestList m_items;
    // The package's folder, which every href is relative to.
    QString m_strPackageFolder;
    // The ids of the package's elements other than its manifest items, which an item's id must not take.
    QStringList m_otherIds;
    // The file picker of Browse; tests put their own here.
    std::function<QString(QWidget*, const QString&)> m_chooseFile = ChooseManifestFile;

private:
    // The rows again from the items; the row that was current stays current (the last row when the list got
    // shorter, the first when none was), and its item is shown in the edits.
    void FillList();
    void ShowSelectedItem();
    // The href as stored: the cleaned path relative to the package folder; empty when it leads outside.
    QString RelativeHref(const QString& href) const;
    // Tells the user why the value is refused and puts the focus on its edit.
    void Refuse(const QString& text, QLineEdit* edit);
    QString OutsideFolderText() const;

    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pId = nullptr;
    QLineEdit* m_pHref = nullptr;
    QLineEdit* m_pMediaType = nullptr;
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pEdit = nullptr;
    QPushButton* m_pRemove = nullptr;
    QPushButton* m_pBrowse = nullptr;
};

// Whether the text can be an XML id: a name without a colon, which the package's DTD accepts as an ID.
bool IsXmlIdName(const QString& text);
