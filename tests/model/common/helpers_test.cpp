/*
 * Checks the shared helpers for messages, values, paths, addresses, folders, resources, character
 * conversion and sounds, mostly with tables whose failing row is named in the output. File tests
 * build what they need in a QTemporaryDir, and messages are caught by a CRecordingPrompt that
 * lives as long as its test. Several tests change state of the whole process, such as the current
 * folder, the trace flag, the active book hook, the sound player or a setting. They put it back by
 * hand, so a new test that changes such state has to do the same.
 */
#include "model/common/helpers.h"

#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

namespace
{
// ---- Messages and values ----

TEST(StringTable, LoadsTextsWithEscapes)
{
    // The expected text ends in a real line break, not in a backslash and an "n", so the escapes
    // of the string table are decoded on loading. An unknown number gives an empty text.
    EXPECT_EQ(LoadString(2034), QStringLiteral("ERROR! The path '%1' is not valid.\n"));
    EXPECT_TRUE(LoadString(-12345).isEmpty());
}

struct SFormat
{
    const char* name;
    const char* text;
    const char* text1; // nullptr: not given
    const char* text2;
    const char* expected;
};

void PrintTo(const SFormat& row, std::ostream* os)
{
    *os << row.name;
}

class FormatMessageTest : public ::testing::TestWithParam<SFormat>
{
};

TEST_P(FormatMessageTest, ReplacesInOnePass)
{
    const SFormat& row = GetParam();
    // The difference between null and empty matters here. A null pointer becomes a null QString,
    // which means "not given" and leaves the placeholder standing, while "" becomes an empty
    // QString that replaces the placeholder with nothing.
    const QString t1 = row.text1 ? QString::fromLatin1(row.text1) : QString();
    const QString t2 = row.text2 ? QString::fromLatin1(row.text2) : QString();
    EXPECT_EQ(FormatMessageText(QString::fromLatin1(row.text), t1, t2), QString::fromLatin1(row.expected));
}

// The two rows with a placeholder inside a given text rule out replacing in turns. With "%2" and
// "Y", filling in %1 first and then %2 would make "[Y] [Y]" out of "[%1] [%2]", where "[%2] [Y]"
// is expected. Starting with %2 would spoil the other row in the same way, giving "[X] [X]".
INSTANTIATE_TEST_SUITE_P(
    Table, FormatMessageTest,
    ::testing::Values(SFormat{"Both", "a %1 b %2 c", "X", "Y", "a X b Y c"},
                      SFormat{"OnlyFirstLeavesSecond", "a %1 b %2", "X", nullptr, "a X b %2"},
                      SFormat{"NoneLeavesBoth", "a %1 b %2", nullptr, nullptr, "a %1 b %2"},
                      SFormat{"FirstHoldingPlaceholderStays", "[%1] [%2]", "%2", "Y", "[%2] [Y]"},
                      SFormat{"SecondHoldingPlaceholderStays", "[%1] [%2]", "X", "%1", "[X] [%1]"},
                      SFormat{"Repeated", "%1%1%2%2", "a", "b", "aabb"},
                      SFormat{"EmptyGivenText", "<%1>", "", nullptr, "<>"},
                      SFormat{"PercentAtEnd", "100%", "X", nullptr, "100%"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxById, ShowsTheFormattedTextAndReturnsTheId)
{
    // The prompt is not passed to MessageBoxById: its existence alone makes it receive the
    // question, so it has to be created before the call. The path holds "%2" to show that a given
    // text is not searched for placeholders.
    CRecordingPrompt prompt;
    EXPECT_EQ(MessageBoxById(2034, QStringLiteral("x:%2")), 2034);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, QStringLiteral("ERROR! The path 'x:%2' is not valid.\n"));
    EXPECT_EQ(prompt.Asked()[0].buttons, EPromptButtons::Ok);
}

TEST(YesNo, ReadsAndWrites)
{
    // Case is ignored, but the word must match as a whole: neither "y" nor "yes " with its
    // trailing blank is taken as yes. The default decides for an empty text, while a written "no"
    // wins over a default of true.
    struct
    {
        const char* text;
        bool def;
        bool expected;
    } rows[] = {{"yes", false, true}, {"YES", false, true}, {"No", true, false}, {"no", true, false},
                {"", true, true},     {"", false, false},   {"y", false, false}, {"yes ", false, false}};
    for (const auto& row : rows)
        EXPECT_EQ(YesNoToBool(QString::fromLatin1(row.text), row.def), row.expected) << row.text;
    EXPECT_EQ(BoolToYesNo(true), QStringLiteral("yes"));
    EXPECT_EQ(BoolToYesNo(false), QStringLiteral("no"));
}

TEST(StringToLong, ReadsLeadingDecimal)
{
    // Reading skips leading blanks, takes one sign and stops at the first character that is not a
    // digit. A blank after the sign ends it at once, so "- 5" is 0. Numbers out of range stop at
    // INT_MAX or INT_MIN. A result of 0 can thus mean a written zero or text without a number.
    struct
    {
        const char* text;
        int expected;
    } rows[] = {{"42", 42},
                {"  -17x", -17},
                {"+8", 8},
                {"abc", 0},
                {"", 0},
                {"- 5", 0},
                {"2147483647", INT_MAX},
                {"-2147483648", INT_MIN},
                {"99999999999999999999", INT_MAX},
                {"-99999999999", INT_MIN}};
    for (const auto& row : rows)
        EXPECT_EQ(StringToLong(QString::fromLatin1(row.text)), row.expected) << row.text;
}

// ---- Paths ----

TEST(SplitFragment, SplitsAtHashAfterLastSeparator)
{
    // The last hash splits the text, so "x#y#z" gives "x#y" and "z", but only if no slash or
    // backslash follows it: in "a#b/c" the hash belongs to a folder name. A hash at the very end
    // gives an empty fragment, which is not the same as no fragment at all.
    struct
    {
        const char* text;
        const char* path;
        const char* fragment; // "KEEP": left unchanged
    } rows[] = {{"C:\\book\\text.xml#p_0001", "C:\\book\\text.xml", "p_0001"},
                {"book/text.xml#p_0001", "book/text.xml", "p_0001"},
                {"a#b/c", "a#b/c", "KEEP"},
                {"a#b\\c", "a#b\\c", "KEEP"},
                {"text.xml", "text.xml", "KEEP"},
                {"x#y#z", "x#y", "z"},
                {"#id", "", "id"},
                {"f.smil#", "f.smil", ""}};
    for (const auto& row : rows)
    {
        // The preset value reveals whether the function writes to the fragment. Without a hash it
        // does not, so a caller that reuses a variable keeps the old fragment.
        QString path, fragment = QStringLiteral("KEEP");
        SplitFragment(QString::fromLatin1(row.text), path, fragment);
        EXPECT_EQ(path, QString::fromLatin1(row.path)) << row.text;
        EXPECT_EQ(fragment, QString::fromLatin1(row.fragment)) << row.text;
    }
}

TEST(PathPieces, FolderFileAndExtension)
{
    // The folder part comes back with forward slashes and its closing slash, whereas
    // RemoveExtension leaves backslashes as they are. Only the last dot of the file name counts,
    // so "b.tar.gz" becomes "b.tar". The name ".hidden" consists of an extension alone and
    // vanishes, leaving "/a/".
    struct
    {
        const char* path;
        const char* folder;
        const char* file;
        const char* noExtension;
    } rows[] = {
        {"/books/Book One/book.opf", "/books/Book One/", "book.opf", "/books/Book One/book"},
        {"C:\\Books\\My.Book\\text.XML", "C:/Books/My.Book/", "text.XML", "C:\\Books\\My.Book\\text"},
        {"http://host/dtb/a.mp3", "http://host/dtb/", "a.mp3", "http://host/dtb/a"},
        {"book.opf", "", "book.opf", "book"},
        // A dotted folder name survives a file name without extension.
        {"/my.books/book", "/my.books/", "book", "/my.books/book"},
        {"C:\\my.books\\book", "C:/my.books/", "book", "C:\\my.books\\book"},
        {"noextension", "", "noextension", "noextension"},
        {"/a/b.tar.gz", "/a/", "b.tar.gz", "/a/b.tar"},
        {"/a/.hidden", "/a/", ".hidden", "/a/"},
        {"", "", "", ""},
    };
    for (const auto& row : rows)
    {
        const QString path = QString::fromLatin1(row.path);
        EXPECT_EQ(GetFolderPart(path), QString::fromLatin1(row.folder)) << row.path;
        EXPECT_EQ(GetFileNamePart(path), QString::fromLatin1(row.file)) << row.path;
        // RemoveExtension changes its argument in place, so it works on a copy.
        QString changed = path;
        RemoveExtension(changed);
        EXPECT_EQ(changed, QString::fromLatin1(row.noExtension)) << row.path;
    }
}

TEST(PathPieces, LongNamesAreCutToAFileNamePart)
{
    // This character takes two QChars and four bytes in UTF-8. A cut by QChar count could fall
    // between its halves and leave text that is not valid Unicode.
    const QString smile = QStringLiteral("\U0001F642");
    // The limit counts UTF-8 bytes, not characters, so two-byte letters reach it after half as
    // many. The rows with 178 and 179 letters depend on its present value: at 181 bytes the text "
    // b" would stay, and at 182 the whole smile would fit, so they need new lengths if the
    // constant grows.
    const struct
    {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"Short", QStringLiteral("Book"), QStringLiteral("Book")},
        {"ExactlyFits", QString(kMaxFileNamePartBytes, QLatin1Char('a')),
         QString(kMaxFileNamePartBytes, QLatin1Char('a'))},
        {"Ascii", QString(300, QLatin1Char('a')), QString(kMaxFileNamePartBytes, QLatin1Char('a'))},
        {"TwoByteLetters", QString(200, QChar(0x00E9)), QString(kMaxFileNamePartBytes / 2, QChar(0x00E9))},
        // 178 bytes, then a four-byte character that does not fit whole.
        {"PairKeptWhole", QString(178, QLatin1Char('a')) + smile + QStringLiteral("b"),
         QString(178, QLatin1Char('a'))},
        {"NoBlankAtTheEnd", QString(179, QLatin1Char('a')) + QStringLiteral(" bc"),
         QString(179, QLatin1Char('a'))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString cut = FitFileNamePart(c.in);
        EXPECT_EQ(cut, c.out);
        EXPECT_LE(cut.toUtf8().size(), kMaxFileNamePartBytes);
    }
}

// A book's file names go into hrefs and "src" attributes as they are: nothing a reference would have to escape.
TEST(BookFileNamePart, KeepsOnlyWhatAReferenceTakesAsItIs)
{
    // Blanks at the ends are removed, and blanks inside, separators and characters with a meaning
    // in a URL become underscores. Letters outside ASCII stay. "../up" turns into the single name
    // ".._up", which no longer leads to another folder. A name of nothing but dots or replaced
    // characters comes out empty, so callers must be ready for an empty result.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"A Walk in the Woods", "A_Walk_in_the_Woods"},
        {"  spaced  ", "spaced"},
        {"07-dtbook", "07-dtbook"},
        {"a#b%c?d", "a_b_c_d"},
        {"../up", ".._up"},
        {"in/another\\folder", "in_another_folder"},
        {"Inl\u00e4st", "Inl\u00e4st"},
        {"...", ""},
        {"# %", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(BookFileNamePart(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(FileExists, OnlyRegularFilesCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A pipe exists but is no regular file. Opening one for reading normally waits for a writer,
    // so a check that tried to open the path could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), dangling));

    // There are three results: 1 for a regular file, also when reached through a link, 0 for
    // anything else on disk or nothing at all, and -1 for an address. As -1 counts as true in a
    // condition, callers that need a local file have to compare with 1.
    struct
    {
        QString path;
        int expected;
    } rows[] = {{file, 1},
                {QString(file).replace(QLatin1Char('/'), QLatin1Char('\\')), 1},
                {link, 1},
                {dir.path(), 0},
                {fifo, 0},
                {QStringLiteral("/dev/null"), 0},
                {dangling, 0},
                {dir.filePath(QStringLiteral("missing")), 0},
                {QString(), 0},
                {QStringLiteral(""), 0},
                {QStringLiteral("HTTP://example.org/a.mp3"), -1},
                {QStringLiteral("https://example.org/"), -1},
                {QStringLiteral("file:///books/a.opf"), -1},
                // A file name that happens to begin with "http" is a file like any other.
                {QStringLiteral("httpfile"), 0},
                {QStringLiteral("httpd_intro.mp3"), 0}};
    for (const auto& row : rows)
        EXPECT_EQ(FileExists(row.path), row.expected) << qPrintable(row.path);
}

// A confined read must not leave its folder through "..", a link or a folder whose name starts alike.
TEST(IsInsideRealFolder, FollowsLinksAndComparesWholeNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("book/images")));
    // The name begins with "book", so a plain comparison of the start of the two paths would take
    // files in here for files of the book.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bookshelf")));
    const QString book = dir.filePath(QStringLiteral("book"));
    const auto touch = [](const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(book + QStringLiteral("/images/pic.png")));
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("bookshelf/x.css"))));
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("outside.css"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside.css")), book + QStringLiteral("/in.css")));
    ASSERT_TRUE(
        QFile::link(book + QStringLiteral("/images/pic.png"), dir.filePath(QStringLiteral("out.png"))));

    // Both paths are compared after links and ".." have been resolved, so the place of the target
    // decides: a link in the book that points out fails, and a link outside that points in passes.
    // What does not exist has no real path and fails, as does an empty folder. The folder does not
    // count as inside itself. The root row matters because "/" already ends in a slash, and adding
    // another would match nothing.
    struct
    {
        const char* name;
        QString path;
        QString folder;
        bool expected;
    } rows[] = {
        {"file below", book + QStringLiteral("/images/pic.png"), book, true},
        {"folder with slash", book + QStringLiteral("/images/pic.png"), book + QStringLiteral("/"), true},
        {"dot-dot out", book + QStringLiteral("/../outside.css"), book, false},
        {"link pointing out", book + QStringLiteral("/in.css"), book, false},
        {"link from outside pointing in", dir.filePath(QStringLiteral("out.png")), book, true},
        {"sibling with the same start", dir.filePath(QStringLiteral("bookshelf/x.css")), book, false},
        {"the folder itself", book, book, false},
        {"missing file", book + QStringLiteral("/missing.css"), book, false},
        {"missing folder", book + QStringLiteral("/images/pic.png"), dir.filePath(QStringLiteral("nothing")),
         false},
        {"empty folder", book + QStringLiteral("/images/pic.png"), QString(), false},
        {"root folder", book + QStringLiteral("/images/pic.png"), QStringLiteral("/"), true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsInsideRealFolder(row.path, row.folder), row.expected) << row.name;
}

TEST(Addresses, SchemeFollowedBySlashes)
{
    struct
    {
        const char* text;
        bool bAddress;
    } rows[] = {{"http://h/a.mp3", true},  {"HTTPS://h/", true},       {"ftp://h/a", true},
                {"file:///b/a.opf", true}, {"svn+ssh://h/r", true},    {"httpd_intro.mp3", false},
                {"http:/h/a.mp3", false},  {"C://books/a.opf", false}, {"/books/http://a", false},
                {"audio/a.mp3", false},    {"1http://h/", false},      {"", false}};
    for (const auto& row : rows)
        EXPECT_EQ(IsAddress(QString::fromLatin1(row.text)), row.bAddress) << row.text;
}

// References resolve against an address as URLs do, and an address relativised against the same base
// resolves back to itself.
TEST(Addresses, ResolvedAndRelativisedAsUrls)
{
    struct
    {
        const char* base;
        const char* reference;
        const char* address;
    } rows[] = {
        {"http://h/book/ncc.html", "audio/a.mp3", "http://h/book/audio/a.mp3"},
        {"http://h/book/", "audio/a.mp3", "http://h/book/audio/a.mp3"},
        {"http://h/book/ncc.html", "../shared/a.mp3", "http://h/shared/a.mp3"},
        {"https://h:8443/b/x.smil", "a.mp3#t", "https://h:8443/b/a.mp3#t"},
        {"http://h/book/ncc.html", "a%20b.mp3", "http://h/book/a b.mp3"},
    };
    for (const auto& row : rows)
    {
        const QString base = QString::fromLatin1(row.base);
        const QString address = ResolveAddress(base, QString::fromLatin1(row.reference));
        EXPECT_EQ(address, QString::fromLatin1(row.address)) << row.base << " + " << row.reference;
        const QString relative = RelativeAddress(base, address);
        // Without this check the round trip below would prove little, because an address handed
        // back unchanged also resolves to itself.
        EXPECT_FALSE(IsAddress(relative)) << relative.toStdString();
        EXPECT_EQ(ResolveAddress(base, relative), address) << row.base << " + " << row.reference;
    }
    // A rooted reference takes the host's root; an address stays as it is.
    EXPECT_EQ(ResolveAddress(QStringLiteral("http://h/book/n.html"), QStringLiteral("/a.mp3")),
              QStringLiteral("http://h/a.mp3"));
    EXPECT_EQ(ResolveAddress(QStringLiteral("http://h/book/n.html"), QStringLiteral("ftp://o/a.mp3")),
              QStringLiteral("ftp://o/a.mp3"));
    // Another host, scheme or port is not made relative.
    for (const char* other : {"http://o/book/a.mp3", "https://h/book/a.mp3", "http://h:81/book/a.mp3"})
        EXPECT_EQ(RelativeAddress(QStringLiteral("http://h/book/n.html"), QString::fromLatin1(other)),
                  QString::fromLatin1(other));
}

TEST(CreateFolders, CreatesEveryLeadingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();

    // The closing slash makes "audio" a folder. Without it the last piece would count as a file
    // name and be left out.
    EXPECT_EQ(CreateFolders(root + QStringLiteral("/out/vol1/audio/")), 1);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/out/vol1/audio")).isDir());

    // The last piece is a file name and is not made.
    EXPECT_EQ(CreateFolders(root + QStringLiteral("/two/file.mp3")), 1);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/two")).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/two/file.mp3")));

    // Backslashes from a book made on Windows are separators.
    EXPECT_EQ(CreateFolders(root + QStringLiteral("\\three\\four\\")), 1);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/three/four")).isDir());

    // A drive letter is never made into a folder of the current folder.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_EQ(CreateFolders(QStringLiteral("D:\\out\\file.mp3")), 0);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/D:")));
    // The current folder belongs to the process, so relative paths in later tests would otherwise
    // start in a folder that is deleted with this test.
    QDir::setCurrent(saved);

    // A null path is a failure, but an empty one succeeds because there is nothing to create.
    // Network paths with two leading separators are refused in both spellings.
    EXPECT_EQ(CreateFolders(QString()), 0);
    EXPECT_EQ(CreateFolders(QStringLiteral("")), 1);
    EXPECT_EQ(CreateFolders(QStringLiteral("\\\\server\\share\\x\\")), 0);
    EXPECT_EQ(CreateFolders(QStringLiteral("//server/share/x/")), 0);
}

TEST(CreateFolders, ReportsFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QFile blocker(root + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Folders that cannot be made whoever asks (root too): a file in the way, a name longer than a file
    // system takes, a file system that makes no folders. The folders before the one that fails are made.
    const QString tooLong(300, QLatin1Char('n'));
    const struct
    {
        const char* name;
        QString path;
        QString made; // a folder on the way that must exist afterwards
        // The piece at which creation stops. The folders asked for below it cannot exist either.
        QString absent;
    } cases[] = {
        {"a file in the way",
         root + QStringLiteral("/blocker/sub/"),
         {},
         root + QStringLiteral("/blocker/sub")},
        {"a name too long", root + QStringLiteral("/made/") + tooLong + QStringLiteral("/deeper/"),
         root + QStringLiteral("/made"), root + QStringLiteral("/made/") + tooLong},
        {"a file system without folders",
         QStringLiteral("/proc/vx-no-such-folder/child/"),
         {},
         QStringLiteral("/proc/vx-no-such-folder")},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CreateFolders(c.path), 0) << c.name;
        if (!c.made.isEmpty())
        {
            EXPECT_TRUE(QFileInfo(c.made).isDir()) << c.name;
        }
        EXPECT_FALSE(QFileInfo::exists(c.absent)) << c.name;
    }
}

TEST(ResolvePath, AbsoluteUrlAndRelative)
{
    CRecordingPrompt prompt;
    struct
    {
        const char* path;
        int result;
        const char* after;
        bool bMessage;
    } rows[] = {{"", 0, "", false},
                {"/books/a.opf", 1, "/books/a.opf", false},
                {"/books/odd://name.opf", 1, "/books/odd://name.opf", false},
                {"C:\\books\\a.opf", 1, "C:/books/a.opf", false},
                {"HTTP://host/a.opf", 1, "HTTP://host/a.opf", false},
                {"https://host/a.opf", 1, "https://host/a.opf", false},
                {"file:///books/a.opf", 1, "file:///books/a.opf", false},
                {"gopher://host/a", 0, "gopher://host/a", true},
                {"text.xml", 0, "text.xml", true}};
    for (const auto& row : rows)
    {
        // Emptied for each row, so the count below covers this call alone.
        prompt.Clear();
        QString path = QString::fromLatin1(row.path);
        EXPECT_EQ(ResolvePath(path), row.result) << row.path;
        EXPECT_EQ(path, QString::fromLatin1(row.after)) << row.path;
        ASSERT_EQ(prompt.Asked().size(), row.bMessage ? 1u : 0u) << row.path;
        if (row.bMessage)
        {
            EXPECT_EQ(prompt.Asked()[0].text, FormatMessageById(2034, QString::fromLatin1(row.path)));
        }
    }
}

TEST(ResolvePath, RelativePathGetsTheActiveBookFolder)
{
    CRecordingPrompt prompt;
    // No real document is needed: the pointer only has to be non-null, and neither lambda reads
    // through it. A hook that looked into the book would find the bytes of the prompt there.
    auto* fakeBook = reinterpret_cast<CLektoDoc*>(&prompt);
    // The first function names the active book and the second gives its folder. The folder ends in
    // a backslash on purpose: joined with "audio\\a.mp3" it must give single forward slashes
    // throughout.
    TheAppCore().SetActiveBookHook([fakeBook] { return fakeBook; },
                                   [](const CLektoDoc&) { return QStringLiteral("/books/One\\"); });
    QString path = QStringLiteral("audio\\a.mp3");
    EXPECT_EQ(ResolvePath(path), 1);
    EXPECT_EQ(path, QStringLiteral("/books/One/audio/a.mp3"));
    EXPECT_TRUE(prompt.Asked().empty());
    // Empty functions remove the hook. If it stayed, the relative path in the table test of
    // ResolvePath could resolve, and the hook would still hold the address of a local object.
    TheAppCore().SetActiveBookHook({}, {});
    EXPECT_EQ(TheAppCore().GetActiveBook(), nullptr);
}

TEST(GetPathSize, SumsMatchingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&dir](const char* name, int size)
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    write("a.mp3", 100);
    write("b.mp3", 50);
    write("c.wav", 7);
    // A folder whose name matches "*.mp3" must add nothing to the sum. The sizes 100, 50 and 7
    // make each total tell which files were counted: 150 for the two MP3 files, 157 for all three.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.mp3")));
    EXPECT_EQ(GetPathSize(dir.filePath(QStringLiteral("a.mp3"))), 100);
    EXPECT_EQ(GetPathSize(dir.filePath(QStringLiteral("*.mp3"))), 150);
    EXPECT_EQ(GetPathSize(dir.filePath(QStringLiteral("?.wav"))), 7);
    EXPECT_EQ(GetPathSize(dir.filePath(QStringLiteral("*"))), 157);
    EXPECT_EQ(GetPathSize(dir.filePath(QStringLiteral("*.ogg"))), 0);
    EXPECT_EQ(GetPathSize(dir.filePath(QStringLiteral("d.mp3"))), 0);
    EXPECT_EQ(GetPathSize(QString()), 0);
}

// ---- Resources ----

TEST(WriteResourceToFile, WritesNewFilesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString resource = QStringLiteral(":/strings/common.txt");
    QFile source(resource);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();

    const QString target = dir.filePath(QStringLiteral("copy.txt"));
    EXPECT_EQ(WriteResourceToFile(resource, target), 1);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);

    // An existing file stays as it is.
    const QString existing = dir.filePath(QStringLiteral("existing.txt"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    // The result 1 means that the file is there, not that it was written, so a caller cannot rely
    // on the content being that of the resource.
    EXPECT_EQ(WriteResourceToFile(resource, existing), 1);
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));

    // A file that cannot be created is a failure.
    EXPECT_EQ(WriteResourceToFile(resource, dir.filePath(QStringLiteral("no/such/folder/x.txt"))), 0);
    // So is writing through a link to a file that does not exist yet.
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("victim.txt")), link));
    // The link occupies the name although its target is missing. That counts neither as an
    // existing file, which would give 1, nor as a free name, and the target must not come into
    // being through the link.
    EXPECT_EQ(WriteResourceToFile(resource, link), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("victim.txt"))));

    // A relative file name beginning with "http" is written like any other; an address is not written to.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(WriteResourceToFile(resource, QStringLiteral("httpd.conf")), 1);
    // An address also gives 1 although nothing is stored.
    EXPECT_EQ(WriteResourceToFile(resource, QStringLiteral("http://127.0.0.1:9/x.txt")), 1);
    QDir::setCurrent(saved);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("httpd.conf"))).size(), bytes.size());
}

TEST(WriteResourceToFile, FindsResourcesById)
{
    // The type is compared without regard to case, and the number becomes the file name in the
    // resource folder. A number without a resource gives an empty path.
    EXPECT_EQ(FindResource(kWaveOnSound, QStringLiteral("WAVE")), QStringLiteral(":/wave/8502.wav"));
    EXPECT_EQ(FindResource(kWaveOffSound, QStringLiteral("wave")), QStringLiteral(":/wave/8503.wav"));
    EXPECT_TRUE(FindResource(8501, QStringLiteral("WAVE")).isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("on.wav"));
    EXPECT_EQ(WriteResourceToFile(kWaveOnSound, QStringLiteral("WAVE"), target), 1);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // WAVE files begin with these four letters, so the bytes in the file are those of a sound.
    EXPECT_TRUE(written.readAll().startsWith("RIFF"));
}

TEST(WriteResourceToFile, MissingResourceIsReportedOnlyWhileTracing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CRecordingPrompt prompt;
    const QString target = dir.filePath(QStringLiteral("x.wav"));
    EXPECT_EQ(WriteResourceToFile(9999, QStringLiteral("WAVE"), target), 0);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(QFileInfo::exists(target));

    // The same call fails in the same way with tracing on, but now it also shows a message, in
    // which the number appears as "#9999". The flag is cleared before the ASSERT below, since a
    // failing ASSERT leaves the test at once.
    g_bTrace = 1;
    EXPECT_EQ(WriteResourceToFile(9999, QStringLiteral("WAVE"), target), 0);
    g_bTrace = 0;
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, QStringLiteral("Error, failed to find resource \"#9999\".\n"));
}

// ---- Tags, conversions, folders, sounds ----

TEST(Tags, SearchIgnoresCase)
{
    // The result is the position in the tag list counted from 1, with 0 for not found, so it works
    // both as a condition and as an index. Reordering the lists changes these numbers. With
    // duplicates the first match wins.
    EXPECT_EQ(IsInlineTag(QStringLiteral("EM")), 2);
    EXPECT_EQ(IsInlineTag(QStringLiteral("a")), 1);
    EXPECT_EQ(IsInlineTag(QStringLiteral("sub")), 14);
    EXPECT_EQ(IsInlineTag(QStringLiteral("p")), 0);
    EXPECT_EQ(IsParagraphTag(QStringLiteral("P")), 1);
    EXPECT_EQ(IsParagraphTag(QStringLiteral("span")), 2);
    EXPECT_EQ(IsParagraphTag(QStringLiteral("div")), 0);
    EXPECT_EQ(FindInStringArray({}, QStringLiteral("x")), 0);
    EXPECT_EQ(FindInStringArray({QStringLiteral("x"), QStringLiteral("X")}, QStringLiteral("x")), 1);
}

TEST(TextConversions, CodePagesAndDriveLetters)
{
    EXPECT_EQ(CharToCodePageByte(QLatin1Char('A'), 437), 'A');
    // char may be signed, in which case 0x82 would be negative and never equal the int 0x82. The
    // cast brings the byte into the range 0 to 255.
    EXPECT_EQ(static_cast<unsigned char>(CharToCodePageByte(QChar(0x00E9), 437)), 0x82); // é
    EXPECT_EQ(static_cast<unsigned char>(CharToCodePageByte(QChar(0x2588), 437)), 0xDB); // full block
    EXPECT_EQ(static_cast<unsigned char>(CharToCodePageByte(QChar(0x00A0), 437)), 0xFF); // last entry
    EXPECT_EQ(static_cast<unsigned char>(CharToCodePageByte(QChar(0x03B1), 437)), 0xE0); // alpha
    // Two kinds of failure differ: a character that the code page lacks becomes '?', while an
    // unknown code page gives 0.
    EXPECT_EQ(CharToCodePageByte(QChar(0x4E2D), 437), '?');
    EXPECT_EQ(static_cast<unsigned char>(CharToCodePageByte(QChar(0x20AC), 1252)), 0x80); // euro
    EXPECT_EQ(static_cast<unsigned char>(CharToCodePageByte(QChar(0x00E9), 1252)), 0xE9);
    EXPECT_EQ(CharToCodePageByte(QLatin1Char('A'), 12345), 0);
    // The result is UTF-8, so the single letter at the end becomes the two bytes C3 and A9.
    EXPECT_EQ(WideToAnsi(QStringLiteral("caf\u00e9")), QByteArray("caf\xc3\xa9"));
    // The lowest set bit chooses the letter, counted from 'a'. 0x8 is bit 3 and gives 'd'; 0x6 has
    // bits 1 and 2 set and gives 'b'. An empty mask gives 0, not a letter.
    EXPECT_EQ(DriveLetterFromMask(0x8), 'd');
    EXPECT_EQ(DriveLetterFromMask(0x1), 'a');
    EXPECT_EQ(DriveLetterFromMask(0x6), 'b');
    EXPECT_EQ(DriveLetterFromMask(0), 0);
}

TEST(SpecialFolders, MapToXdgFolders)
{
    QString path = QStringLiteral("unchanged");
    // An unknown folder number must leave the path alone, so callers can set a fallback
    // beforehand.
    EXPECT_EQ(GetSpecialFolderPath(0x7777, path), 0);
    EXPECT_EQ(path, QStringLiteral("unchanged"));

    ASSERT_EQ(GetSpecialFolderPath(kCsidlLocalAppData, path), 1);
    EXPECT_EQ(path, qEnvironmentVariable("XDG_DATA_HOME"));
    // The create flag is combined with the folder number and has to be separated from it before
    // the lookup, or the number would not be recognised.
    ASSERT_EQ(GetSpecialFolderPath(kCsidlCommonDocuments | kCsidlFlagCreate, path), 1);
    EXPECT_EQ(path, qEnvironmentVariable("XDG_DOCUMENTS_DIR"));
}

TEST(Sounds, NoPlayerReturnsAtOnceAndTheSettingSwitchesThemOff)
{
    // An empty function means that there is no player, and playing then reports false.
    SetSoundPlayer({});
    EXPECT_FALSE(PlayOnSound());

    std::vector<int> played;
    // The player keeps a reference to the local vector, so it has to be removed before the test
    // ends.
    SetSoundPlayer(
        [&played](int id)
        {
            played.push_back(id);
            return true;
        });
    EXPECT_TRUE(AreSoundsEnabled());
    EXPECT_TRUE(PlayOnSound());
    EXPECT_TRUE(PlayOffSound());
    // Changes the stored setting and not only a flag in memory, so it would keep sounds off for
    // later tests unless written back. The spelling "No" also shows that case does not matter.
    ASSERT_TRUE(TheAppCore().WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Sounds"),
                                                QStringLiteral("No")));
    EXPECT_FALSE(AreSoundsEnabled());
    EXPECT_FALSE(PlayOnSound());
    TheAppCore().WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Sounds"),
                                    QStringLiteral("yes"));
    SetSoundPlayer({});
    // Exactly two entries: the call made while sounds were switched off never reached the player.
    EXPECT_EQ(played, (std::vector<int>{kWaveOnSound, kWaveOffSound}));
}
} // namespace

TEST(SpokenText, NoMnemonicsTabsOrLineBreaks)
{
    // A single "&" marks a shortcut letter and is dropped, while "&&" stands for a real one and
    // leaves "&". Each run of blanks, tabs and line breaks becomes one blank, so "A\r\n\tB" is "A
    // B", and none stay at the ends. A text of only "&" leaves nothing to speak.
    const struct
    {
        const char* text;
        const char* spoken;
    } rows[] = {
        {" &Add Path", "Add Path"},
        {"&Next\tF8", "Next F8"},
        {"Voice\nOn\n", "Voice On"},
        {"Save && Quit", "Save & Quit"},
        {"Start Selection\t&[", "Start Selection ["},
        {"A\r\n\tB", "A B"},
        {"&", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SpokenText(QString::fromUtf8(row.text)), QString::fromUtf8(row.spoken)) << row.text;
}
