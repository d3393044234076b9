#pragma once

#include "model/records/audioinfo.h"

#include <QDialog>
#include <QString>

#include <functional>

class CBookShelf;
class QFileDialog;
class QLineEdit;
class QListWidget;
class QPushButton;

// What Open does with the typed path.
enum class EBookShelfOpen
{
    // An empty path.
    Nothing,
    // A local file that exists, or an address ending in "opf" (any case): the dialog ends with it.
    Open,
    // Anything else is treated as a search path to add.
    AddPath,
};
// Classifies the path for Open; a path beginning with "www" gets "http://" in front first.
EBookShelfOpen ClassifyBookShelfPath(QString& path);

// The package or ncc.html file picker, on the folder of the path; empty when cancelled. Matches names in
// any letter case ("NCC.HTML").
QString ChooseBookFile(QWidget* parent, const QString& path);
// Makes the dialog that picker: filters, folder and file name of the path.
void PrepareBookFileDialog(QFileDialog& dialog, const QString& path);

// The Book Shelf dialog: the search paths, the books under them with a short preview of the selected
// book's title audio, adding and removing paths, deleting a book, and the path to open (m_strPath after OK).
// It changes the bookshelf in place; saving it is the caller's.
class CBookShelfDlg : public QDialog
{
    Q_OBJECT
public:
    // The longest title preview, ms.
    static constexpr int kPreviewMs = 15000;

    explicit CBookShelfDlg(QWidget* parent = nullptr);
    // Releases the preview buffer.
    ~CBookShelfDlg() override;

    // The path shown and returned; a preset path with a preset title selects that book first.
    QString m_strPath;
    CBookShelf* m_pBookShelf = nullptr;
    // The preview's own audio buffer; -1 before the dialog is shown.
    int m_nTitleAudioBuffer = -1;
    // The shelf index of the book last selected; -1 none.
    int m_nSelectedBook = -1;
    QString m_strPreselectTitle;
    // The disc scan and the forgetting of a removed volume (the application's); null does nothing.
    std::function<int(const QString& rootFilter)> m_scanDiscs;
    std::function<void(const QString& root)> m_forgetBooks;
    // The file picker of Browse; tests put their own here.
    std::function<QString(QWidget*, const QString&)> m_chooseBookFile = ChooseBookFile;

    // The handlers of the controls.
    void OnBooksSelChange();
    void OnSelchangeSearchPaths();
    void OnAddPath();
    void OnRemovePath();
    void OnDeleteBook();
    void OnBrowse();
    // A disc mount appeared or went away.
    void OnVolumeArrived(const QString& root);
    void OnVolumeRemoved(const QString& root);
    // Open.
    void accept() override;

    QListWidget* PathList() const { return m_pPaths; }
    QListWidget* BookList() const { return m_pBooks; }
    QLineEdit* PathEdit() const { return m_pPathEdit; }
    QPushButton* DeleteButton() const { return m_pDelete; }
    // The clip the preview played last (a copy of the book's title clip, cut to kPreviewMs).
    const AUDIOINFO& PreviewClip() const { return m_previewClip; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void FillSearchPaths();
    void FillBooks(const QString& filter);
    void ShowPath();
    void PullPath();
    void PlayTitle(int index);
    void ReleaseBuffer();

    QListWidget* m_pPaths = nullptr;
    QListWidget* m_pBooks = nullptr;
    QLineEdit* m_pPathEdit = nullptr;
    QPushButton* m_pDelete = nullptr;
    AUDIOINFO m_previewClip;
    bool m_bInitialised = false;
    // The Path field holds what the user typed, not the selected book's path.
    bool m_bPathTyped = false;
};
