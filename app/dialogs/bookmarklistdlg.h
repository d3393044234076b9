#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QListWidget;
class QPushButton;

// The Book Mark List: the open book's bookmarks as display lines (sorted), by key. The user removes lines
// and picks one to go to; the dialog never touches the bookmarks themselves: the caller deletes those whose
// keys left the map and goes to the chosen key.
class CBookmarkListDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CBookmarkListDlg(QWidget* parent = nullptr);

    // The lines by key (keys are not 0), filled by the caller; the removals leave it.
    QMap<int, QString> m_lines;
    // In: the key of the line to select first (0: the first line). Out: the key to go to, 0 for none.
    int m_nKey = 0;

    // The selected line's key leaves the map; the same row is selected again, or the last one.
    void OnRemove();
    // Ends with OK and the selected line's key (0 without a selection).
    void OnGoTo();
    // Ends with OK and no key: the removals stay, nothing is chosen.
    void accept() override;

    QListWidget* List() const { return m_pList; }
    QPushButton* GoToButton() const { return m_pGoTo; }
    QPushButton* RemoveButton() const { return m_pRemove; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    // The key of the selected line; 0 when none is selected.
    int SelectedKey() const;

    QListWidget* m_pList = nullptr;
    QPushButton* m_pGoTo = nullptr;
    QPushButton* m_pRemove = nullptr;
};
