#pragma once

#include "document/book/dochost.h"

#include <QDialog>

#include <functional>

class QWidget;

// The Qt filters of a "text|patterns|" filter list ("Package Files (*.opf)|*.opf|...|"): each entry's text
// without its own parenthesis, and its patterns in parentheses ("HTML Files (*.htm *.html)").
QStringList QtNameFilters(const QString& filter);

// The document's dialogs as the program shows them: each one modal on the main window, over the data the
// document hands in. HasDialog answers for the dialogs built here; the document disables the commands of
// the others.
class CAppDocDialogs : public CDocDialogs
{
public:
    bool RunPageInfo(CLektoDoc& doc, CPageMap& pageMap) override;
    bool RunGotoTime(QString& text) override;
    bool RunGotoPage(QString& label) override;
    bool RunBookmarkList(QMap<int, QString>& lines, int& key) override;
    // The book's sheets and windows: Meta Data, Properties (manifest and custom tests), Optional Content and
    // About the Book.
    bool RunMetaData(SMetaDataSheet& data) override;
    bool RunProperties(SPropertiesData& data) override;
    bool RunOptionalContent(CCustomTestList& tests) override;
    void RunAboutBook(const SAboutBookData& data) override;
    bool RunNavList(const CNavList& list, int& target) override;
    // New Book, and the file dialogs of Save As and Open File.
    bool RunNewBook(SNewBookData& data) override;
    bool RunSaveFile(SSaveFileData& data) override;
    bool RunOpenBookFile(const QString& filter, const QString& defaultExtension, QString& path) override;
    bool HasDialog(int dialogId) const override;

    // The window the dialogs belong to (the active window when none is set).
    std::function<QWidget*()> m_parent;
    // Runs a dialog modally and answers its result; tests answer it themselves.
    std::function<int(QDialog&)> m_run;

private:
    QWidget* Parent() const;
    int Run(QDialog& dialog) const;
    // A sheet over the data; after OK its pages' values go back into the data.
    template <class Sheet, class Data> bool RunSheet(Data& data) const;
};
