#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CLektoDoc;

// The members of the application object that the book model reads: URL schemes and tag lists, the work
// folders, the pending navigation of a multi-volume book, profile access and the active book. The
// application owns one and installs it with SetAppCore; until then TheAppCore() gives a default one that
// works without a window (tests, command-line runs). Folder strings end in '/'.
class CAppCore
{
public:
    // Fills the lists and works out the folders; creates the private temporary work folder and the
    // per-user data folder.
    CAppCore();
    ~CAppCore();
    CAppCore(const CAppCore&) = delete;
    CAppCore& operator=(const CAppCore&) = delete;

    // "file://", "http://", "https://", "ftp://".
    QStringList m_urlSchemes;
    // Inline elements of text documents, and paragraph elements (compared ignoring case).
    QStringList m_inlineTags;
    QStringList m_paragraphTags;

    // Private (0700) temporary work folder $XDG_CACHE_HOME/twk/Voxtrel/: the trace log "debug.log" and
    // other work files.
    QString m_strTempFolder;
    // Per-user data $XDG_DATA_HOME/twk/Voxtrel/ ("bookshelf.xml").
    QString m_strUserDataFolder;
    // Installed read-only data: <prefix>/share/voxtrel/, found from the program's folder upwards so that a
    // build tree runs too. Its "res/" holds the stylesheets and transforms.
    QString m_strCommonDataFolder;
    // The folder of the installed program files read at run time ("tidy.cnf", the cue resource file): the
    // same share/voxtrel/ folder.
    QString m_strProgramFolder;
    // Shared books folder: $XDG_DOCUMENTS_DIR/voxtrel/.
    QString m_strBooksFolder;

    // Navigation waiting for another volume: 0 none, 2 end of book, 3 beginning of book.
    int m_nPendingNavigation = 0;
    // SMIL file (spine href) to return to, set together with m_nPendingNavigation.
    QString m_strPendingSmilRef;
    // Nav point to go to once the right volume is mounted.
    QString m_strPendingNavPointId;

    // The shared books folder, created when missing.
    QString GetSharedBooksFolder();
    QString GetProgramFolder() const { return m_strProgramFolder; }
    // Sets g_bTrace and opens theLog on the temporary work folder's "debug.log".
    void StartTraceLog();

    // Profile values (QSettings in INI format, "twk" / "Voxtrel Verozara"), by section and key. A profile
    // file that does not parse reads as empty.
    QString GetProfileString(const QString& section, const QString& key,
                             const QString& def = QString()) const;
    bool WriteProfileString(const QString& section, const QString& key, const QString& value);
    // Several values written at once: one read, one lock and one sync of the profile file, where each
    // WriteProfileString does all three again. False when the profile did not take them.
    struct SProfileValue
    {
        QString section;
        QString key;
        QString value;
    };
    bool WriteProfileStrings(const QList<SProfileValue>& values);
    // A value that is not a whole decimal integer (blanks around it allowed) reads as the default.
    int GetProfileInt(const QString& section, const QString& key, int def) const;
    bool WriteProfileInt(const QString& section, const QString& key, int value);
    // Whether the profile holds the section at all.
    bool HasProfileSection(const QString& section) const;

    // The active book: installed by the document layer, null without one (always null until installed).
    using ActiveBookFn = std::function<CLektoDoc*()>;
    // The folder of a book, ending in '/'.
    using BookFolderFn = std::function<QString(const CLektoDoc&)>;
    void SetActiveBookHook(ActiveBookFn activeBook, BookFolderFn bookFolder);
    CLektoDoc* GetActiveBook() const;
    // The active book's folder; empty without an active book.
    QString GetActiveBookFolder() const;
    // The folders a save may reach through a symbolic link: the active book's folder and the program's own
    // folders for work files, user data and shared books.
    QStringList GetWriteFolders() const;

private:
    ActiveBookFn m_activeBook;
    BookFolderFn m_bookFolder;
};

// The usual temporary work folder, $XDG_CACHE_HOME/twk/Voxtrel/ (under the system's temporary folder
// without a cache folder); its parent is made when missing.
QString UsualTempFolder();
// Makes the folder (mode 0700) or tightens an existing real folder of this user to 0700. False for
// anything else at the path: a symbolic link, a file, another user's folder.
bool MakePrivateFolder(const QString& folder);

// The system asked the program to end (SIGTERM): a long step that runs before the event loop can answer
// (the open of a long book, file after file) stops early once it is asked. Safe to call from a signal
// handler (a lock-free flag); never cleared, as the program is on its way out.
void RequestProgramEnd();
bool IsProgramEndRequested();

// The application's CAppCore, or a default one made on first use.
CAppCore& TheAppCore();
// Installs the application's object (not owned; it must outlive its installation). nullptr restores the
// default.
void SetAppCore(CAppCore* appCore);
