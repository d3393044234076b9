#pragma once
// The HTML clean-up as the readers of HTML files run it (the NCC reader, the HTML import), and the same
// clean-up run ahead on a worker thread for a file that is about to be opened: the file's reader then takes
// the result instead of keeping its thread busy for the clean-up's whole budget.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Which reader's text: the NCC reader cleans the decoded file, the HTML import first drops what it never
// keeps (the text before the html start tag, its namespace declarations, scripts).
enum class EHtmlReader
{
    Ncc,
    Import,
};

// The text the reader hands to the clean-up for the bytes of its file.
QString HtmlTextToClean(const QByteArray& bytes, EHtmlReader reader);

// The outcome of one clean-up.
struct SHtmlCleanUp
{
    // False when the component could not be created (the caller tells the user, string 4101).
    bool bComponent = false;
    // The well-formed markup; empty when the clean-up failed.
    QString cleaned;
    // The component's messages, one a line: why it failed, when it did.
    QString messages;
};

// Cleans text with the settings in the program folder's "tidy.cnf". When a clean-up of the same text with
// the same settings was finished ahead (CHtmlCleanUpAhead) and is still held, its result is taken instead:
// the same result, without the work. Any thread.
SHtmlCleanUp CleanUpHtml(const QString& text);

// The clean-up of one file's text on a worker thread, for the reader that will open it afterwards. Made on
// the thread of the application's event loop; once the worker has ended, the continuation runs from that
// loop, unless the object is gone by then. While the object lives with its worker finished, CleanUpHtml of
// that text takes the result. Not copied, not moved.
class CHtmlCleanUpAhead
{
public:
    // Starts reading the local file at path (a path or a "file:" URL) and cleaning its text as reader will.
    // For an NCC the HTML texts of its first SMIL file follow (a few at most): the book's open imports one
    // of them first.
    CHtmlCleanUpAhead(const QString& path, EHtmlReader reader, std::function<void()> continuation);
    // Stops the worker (the clean-up at its next allocation, which comes within moments) and waits for it;
    // the continuation does not run after that.
    ~CHtmlCleanUpAhead();
    CHtmlCleanUpAhead(const CHtmlCleanUpAhead&) = delete;
    CHtmlCleanUpAhead& operator=(const CHtmlCleanUpAhead&) = delete;

    const QString& Path() const;
    // Whether the worker has ended (the file read and cleaned, or found unreadable).
    bool IsFinished() const;

    struct SState;

private:
    std::shared_ptr<SState> m_pState;
};
