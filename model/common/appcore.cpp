/*
 * Settles the program's folders once, reads and writes the INI profile, and hands out the one
 * application object the book model asks for. The constructor tries the temporary, user data,
 * installed data and shared books folders in turn, and a folder string left empty is later skipped
 * by GetWriteFolders. TheAppCore gives the object set by SetAppCore, or else a static default
 * built on first need. Every profile call opens its own QSettings, so no settings object is held
 * between calls. The request to end the program is a separate process-wide atomic flag.
 */
#include "model/common/appcore.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "platform/file/safefilewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace
{
// Not owned. Null makes TheAppCore fall back to its static default.
CAppCore* g_pAppCore = nullptr;

QString MakeTempFolder()
{
    // The result ends in '/', or is null when neither folder can be made.
    const QString folder = UsualTempFolder();
    if (MakePrivateFolder(folder))
        return folder;
    // The usual folder is not safe to use: fall back to a fresh private folder of our own.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/voxtrel-XXXXXX"));
    // mkdtemp writes the chosen name over the X's in the pattern's own buffer, so the folder's
    // name is read back from there.
    if (::mkdtemp(pattern.data()) != nullptr)
        return QFile::decodeName(pattern) + QLatin1Char('/');
    // With a null folder StartTraceLog opens no log and GetWriteFolders leaves the entry out.
    return QString();
}

// share/voxtrel beside or above the program's folder: <prefix>/bin/../share/voxtrel when installed, the
// build tree's share/voxtrel when run from there.
QString FindInstalledData()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // At most six folders are tried, the starting one and five parents: from /opt/x/bin first
    // /opt/x/bin/share/voxtrel, then /opt/x/share/voxtrel.
    for (int level = 0; level < 6 && !dir.isEmpty(); ++level)
    {
        const QString candidate = dir + QStringLiteral("/share/voxtrel");
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate) + QLatin1Char('/');
        const QString up = QFileInfo(dir).path();
        // The parent of the root is the root itself, so an unchanged path ends the climb.
        if (up == dir)
            break;
        dir = up;
    }
    // Not found: where an installation would put it.
    const QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // cleanPath takes the ".." out and leaves no final slash: /usr/bin gives /usr/share/voxtrel,
    // and the '/' is put back. The folder need not exist.
    return QDir::cleanPath(exe + QStringLiteral("/../share/voxtrel")) + QLatin1Char('/');
}

QSettings Profile()
{
    // QSettings can be neither copied nor moved; returning the temporary directly builds it in the
    // caller's variable.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("twk"),
                     QStringLiteral("Voxtrel Verozara"));
}

QString ProfileKey(const QString& section, const QString& key)
{
    // QSettings takes the part before the first '/' as the INI section, which is what
    // HasProfileSection finds among the child groups.
    return section + QLatin1Char('/') + key;
}
} // namespace

// A folder that only this user can enter: made with mode 0700, or an existing real folder of this user
// set to 0700. Anything else there (a symbolic link, a file, another user's folder) is refused.
bool MakePrivateFolder(const QString& folder)
{
    // The final slash has to go: with it, lstat would follow a symbolic link and the test below
    // would see the link's target.
    const QByteArray local =
        QFile::encodeName(folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder);
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // The mode is compared even after a successful mkdir, since an existing folder passes through
    // here too; chmod runs only when the bits differ.
    return (st.st_mode & 0777) == 0700 || ::chmod(local.constData(), 0700) == 0;
}

QString UsualTempFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    const QString parent = WithSlash(cache) + QStringLiteral("twk");
    // Only the parent is made here. The last folder is left to MakePrivateFolder, whose mkdir
    // makes one level and gives it its mode.
    QDir().mkpath(parent);
    return parent + QStringLiteral("/Voxtrel/");
}

CAppCore::CAppCore()
    : m_urlSchemes{QStringLiteral("file://"), QStringLiteral("http://"), QStringLiteral("https://"),
                   QStringLiteral("ftp://")},
      m_inlineTags{QStringLiteral("a"),       QStringLiteral("em"),     QStringLiteral("strong"),
                   QStringLiteral("acronym"), QStringLiteral("span"),   QStringLiteral("td"),
                   QStringLiteral("th"),      QStringLiteral("kbd"),    QStringLiteral("word"),
                   QStringLiteral("sent"),    QStringLiteral("author"), QStringLiteral("title"),
                   QStringLiteral("sup"),     QStringLiteral("sub")},
      m_paragraphTags{QStringLiteral("p"), QStringLiteral("span")}
{
    // Nothing called from this constructor may go through TheAppCore(): the default object is a
    // local static there, and entering its initialisation a second time is undefined.
    // GetSpecialFolderPath asks it only for kCsidlProgramFiles.
    m_strTempFolder = MakeTempFolder();

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
    {
        m_strUserDataFolder = WithSlash(data) + QStringLiteral("twk/Voxtrel/");
        // CreateFolders makes just the folders that a '/' ends, so the closing slash is what gets
        // "Voxtrel" made.
        CreateFolders(m_strUserDataFolder);
    }

    m_strProgramFolder = FindInstalledData();
    m_strCommonDataFolder = m_strProgramFolder;

    QString documents;
    // Asked without the create flag, so m_strBooksFolder stays empty while there is no documents
    // folder; GetSharedBooksFolder can fill it later.
    if (GetSpecialFolderPath(kCsidlCommonDocuments, documents))
        m_strBooksFolder = WithSlash(documents) + QStringLiteral("voxtrel/");

    // A save through a symbolic link may reach these folders, whichever application object is installed.
    SetLinkedWriteFolders([] { return TheAppCore().GetWriteFolders(); });
}

QStringList CAppCore::GetWriteFolders() const
{
    // A book being saved has its own folder, whichever book is active; the shared books folder, which holds
    // other books beside it, is then no place of its.
    const QString saving = CWriteFolderScope::Current();
    // The test is for null, not empty: an empty but non-null folder still selects the second list
    // and is then dropped by the loop below.
    const QStringList candidates =
        saving.isNull()
            ? QStringList{GetActiveBookFolder(), m_strTempFolder, m_strUserDataFolder, m_strBooksFolder}
            : QStringList{saving, m_strTempFolder, m_strUserDataFolder};
    QStringList folders;
    for (const QString& folder : candidates)
        if (!folder.isEmpty())
            folders.append(NormalizeSeparators(folder));
    return folders;
}

CAppCore::~CAppCore()
{
    // An object that is not the installed one must leave the pointer alone.
    if (g_pAppCore == this)
        g_pAppCore = nullptr;
}

QString CAppCore::GetSharedBooksFolder()
{
    QString documents;
    // On failure m_strBooksFolder keeps its earlier value and the caller gets a null string.
    if (!GetSpecialFolderPath(kCsidlCommonDocuments | kCsidlFlagCreate, documents))
        return QString();
    m_strBooksFolder = WithSlash(documents) + QStringLiteral("voxtrel/");
    CreateFolders(m_strBooksFolder);
    return m_strBooksFolder;
}

void CAppCore::StartTraceLog()
{
    // Tracing is switched on even when there is no temporary folder to hold the log.
    g_bTrace = 1;
    if (!m_strTempFolder.isEmpty())
        theLog.Open(m_strTempFolder + QStringLiteral("debug.log"));
}

QString CAppCore::GetProfileString(const QString& section, const QString& key, const QString& def) const
{
    const QSettings settings = Profile();
    if (settings.status() != QSettings::NoError)
        return def;
    const QVariant value = settings.value(ProfileKey(section, key));
    if (!value.isValid())
        return def;
    // A hand-edited value with commas reads back as a list: give the text as it stands in the file.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool CAppCore::WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    return WriteProfileStrings({{section, key, value}});
}

bool CAppCore::WriteProfileStrings(const QList<SProfileValue>& values)
{
    QSettings settings = Profile();
    for (const SProfileValue& entry : values)
        settings.setValue(ProfileKey(entry.section, entry.key), entry.value);
    // sync writes the file now, so that status() can tell whether it worked; left to the
    // destructor, a failure would go unseen.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

int CAppCore::GetProfileInt(const QString& section, const QString& key, int def) const
{
    const QString value = GetProfileString(section, key);
    bool ok = false;
    // Base 10 makes "0x10" fail, as do an empty text and a number too large for int; " 42 " reads
    // as 42.
    const int number = value.trimmed().toInt(&ok, 10);
    return ok ? number : def;
}

bool CAppCore::WriteProfileInt(const QString& section, const QString& key, int value)
{
    return WriteProfileString(section, key, QString::number(value));
}

bool CAppCore::HasProfileSection(const QString& section) const
{
    const QSettings settings = Profile();
    return settings.status() == QSettings::NoError && settings.childGroups().contains(section);
}

void CAppCore::SetActiveBookHook(ActiveBookFn activeBook, BookFolderFn bookFolder)
{
    m_activeBook = std::move(activeBook);
    m_bookFolder = std::move(bookFolder);
}

CLektoDoc* CAppCore::GetActiveBook() const
{
    // Calling an empty std::function throws, so both hooks are tested before use and either may be
    // left unset.
    return m_activeBook ? m_activeBook() : nullptr;
}

QString CAppCore::GetActiveBookFolder() const
{
    CLektoDoc* book = GetActiveBook();
    return book && m_bookFolder ? m_bookFolder(*book) : QString();
}

CAppCore& TheAppCore()
{
    if (g_pAppCore)
        return *g_pAppCore;
    // Built on the first call that finds no installed object. Its constructor makes folders, so an
    // application that installs its own first avoids that work.
    static CAppCore defaultCore;
    return defaultCore;
}

void SetAppCore(CAppCore* appCore)
{
    g_pAppCore = appCore;
}

namespace
{
std::atomic<bool> g_bEndRequested{false};
// An atomic built on a lock could deadlock when the signal interrupts the thread that holds the
// lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the end request is set from a signal handler");
} // namespace

void RequestProgramEnd()
{
    // Relaxed order is enough, as the flag announces no other data.
    g_bEndRequested.store(true, std::memory_order_relaxed);
}

bool IsProgramEndRequested()
{
    return g_bEndRequested.load(std::memory_order_relaxed);
}
