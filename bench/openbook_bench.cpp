// Benchmark of opening a long book in the real program: the program of this build started on a 12-hour book
// (120 SMIL files of 90 pars of 4 s, 360 headings, 400 pages, its dtbook text, espeak-ng speech as the audio)
// and timed from its main window shown (its trace "Showing main window.") to the first audio of the book (the
// audio view's "Playing"), against the same program on a book of the sample book's size (7 SMIL files, 61
// pars) in interleaved rounds of the same run. The goal is the book's first audio within 0.3 s of the window
// for a long book as for a small one (which starts about 0.13 s after it): the long book's stretch at most
// 2.3 times the small one's, in wall time or in the CPU time of the program's window thread over that stretch
// (in ns from /proc; the CPU time of all its threads is printed beside it, the parsing ahead on worker
// threads among them). The open plays once the SMIL file it starts in is mapped and maps the others while
// the first clip plays, so what the long book adds before its first audio is its larger NCX and text (about
// 1.3 times the small book's window-thread time in a release build). Then the program is asked to end (SIGTERM, as a logout does) while it opens a 48-hour
// book (480 SMIL files, 43,200 pars): it ends within 2.3 times what the small book takes from start to end
// when asked at the same moment, in wall time or in CPU time.
//
// Each run has a HOME and XDG folders of its own (a first start, with no shelf or position of an earlier run)
// and plays on the program's silent device (no sound server, QT_QPA_PLATFORM offscreen unless set).
#include "bench/benchsupport.h"
#include "bench/bookaudio.h"
#include "bench/synthbook.h"
#include "document/audio/audioctl.h"
#include "platform/audio/fakeaudioengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The speech every SMIL file's audio is: the pars take its 4-second clips in turn.
constexpr int kSpeechSeconds = 40;
constexpr int kParMs = 4000;
// How long a run may take before it counts as hung (a book that does not open, audio that never starts).
constexpr qint64 kRunTimeoutMs = 600000;
// The ratio limit of both checks: 0.3 s against the 0.13 s of a small book.
constexpr double kLimit = 2.3;

struct SBook
{
    const char* name;
    SSynthBookOptions options;
    int nLevels; // of its text
    SSynthBook book;
};

SSynthBookOptions Options(int files, int pars, int navPoints, int pages)
{
    SSynthBookOptions options;
    options.nSmilFiles = files;
    options.nPars = pars;
    options.nLargestSmilPars = pars / files;
    options.nNavPoints = navPoints;
    options.nPages = pages;
    options.nParMs = kParMs;
    options.nAudioMs = kSpeechSeconds * 1000;
    return options;
}

// Writes the book with its text and audio into its own folder under the root.
void WriteBook(const QString& root, SBook& book)
{
    const QString folder = QDir(root).filePath(QString::fromLatin1(book.name));
    QString text;
    SSynthTextOptions textOptions;
    textOptions.nLevels = book.nLevels;
    textOptions.nLevel2PerLevel1 = 3;
    textOptions.nParagraphs = book.options.nPars;
    if (!WriteSynthBook(folder, book.options, book.book) || !WriteSynthText(folder, textOptions, text))
        FailSetUp("could not write a book");
    LinkSpeechMp3(folder, book.book.smilPaths, kSpeechSeconds);
}

// CPU time of the process's main thread, the user interface's, so far in ns (the first field of its
// schedstat); -1 when it cannot be read.
double UiThreadCpuNs(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.isEmpty() ? -1 : fields.front().toDouble();
}

// CPU time of the whole process so far (every thread, ended ones too), in ns at the clock tick's
// resolution; -1 when it cannot be read.
double ProcessCpuNs(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th, stime the 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    static const double nsPerTick = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * nsPerTick;
}

// One start of the program on a book, watched through its trace log.
class CProgramRun
{
public:
    explicit CProgramRun(const QString& package) : m_package(package) {}
    ~CProgramRun()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    bool Start()
    {
        if (!m_home.isValid())
            return false;
        const QString root = m_home.path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const char* const folders[][2] = {{"HOME", "home"},
                                          {"XDG_CONFIG_HOME", "config"},
                                          {"XDG_DATA_HOME", "data"},
                                          {"XDG_CACHE_HOME", "cache"},
                                          {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& folder : folders)
        {
            const QString path = QDir(root).filePath(QString::fromLatin1(folder[1]));
            if (!QDir().mkpath(path) ||
                !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner))
                return false;
            env.insert(QString::fromLatin1(folder[0]), path);
        }
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("none"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_log.setFileName(QDir(root).filePath(QStringLiteral("cache/twk/Voxtrel/debug.log")));

        std::vector<std::string> strings;
        for (const QString& entry : env.toStringList())
            strings.push_back(entry.toStdString());
        std::vector<char*> envp;
        for (std::string& entry : strings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = VX_PROGRAM_FILE;
        std::string trace = "-l";
        std::string package = m_package.toStdString();
        char* argv[] = {program.data(), trace.data(), package.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int failed = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
        {
            m_pid = 0;
            return false;
        }
        m_clock.start();
        return true;
    }

    // Waits until the trace log holds the text; the wall time since the start in ns and the program's CPU
    // time then, or nothing when the program ended or the time ran out first.
    struct SMoment
    {
        double wallNs = 0;
        double cpuNs = 0;        // of the user interface thread
        double processCpuNs = 0; // of every thread
    };
    std::optional<SMoment> WaitFor(const QByteArray& text)
    {
        for (;;)
        {
            if (!m_log.isOpen())
                m_log.open(QIODevice::ReadOnly);
            if (m_log.isOpen())
            {
                m_text += m_log.readAll();
                const qsizetype found = m_text.indexOf(text, m_searched);
                if (found >= 0)
                {
                    m_searched = found + text.size();
                    return SMoment{static_cast<double>(m_clock.nsecsElapsed()), UiThreadCpuNs(m_pid),
                                   ProcessCpuNs(m_pid)};
                }
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_pid = 0;
                return std::nullopt;
            }
            if (m_clock.elapsed() > kRunTimeoutMs)
                return std::nullopt;
            QThread::usleep(500);
        }
    }

    // Sends SIGTERM and waits for the end; the wall time from the start to the end in ns and the program's
    // CPU time, or nothing when it did not end in time or did not end well.
    std::optional<SMoment> Terminate()
    {
        SMoment last{0, UiThreadCpuNs(m_pid), ProcessCpuNs(m_pid)};
        ::kill(m_pid, SIGTERM);
        for (;;)
        {
            // The last readings before the process is reaped are its whole CPU time.
            if (const double ui = UiThreadCpuNs(m_pid); ui >= 0)
                last.cpuNs = ui;
            if (const double all = ProcessCpuNs(m_pid); all >= 0)
                last.processCpuNs = all;
            int status = 0;
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid)
            {
                m_pid = 0;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    return std::nullopt;
                last.wallNs = static_cast<double>(m_clock.nsecsElapsed());
                return last;
            }
            if (m_clock.elapsed() > kRunTimeoutMs)
                return std::nullopt;
            QThread::usleep(500);
        }
    }

private:
    QString m_package;
    QTemporaryDir m_home;
    QFile m_log;
    QByteArray m_text;
    qsizetype m_searched = 0;
    pid_t m_pid = 0;
    QElapsedTimer m_clock;
};

const QByteArray kWindowShown = QByteArrayLiteral("Showing main window.\n");
const QByteArray kPlaying = QByteArrayLiteral("\nPlaying\n");

// From the window shown to the first audio, in wall time and CPU time (ns); nothing when the run failed.
std::optional<CProgramRun::SMoment> FirstAudioAfterWindow(const SBook& book)
{
    CProgramRun run(book.book.packagePath);
    if (!run.Start())
        return std::nullopt;
    const auto window = run.WaitFor(kWindowShown);
    const auto audio = window ? run.WaitFor(kPlaying) : std::nullopt;
    if (!audio || !run.Terminate())
        return std::nullopt;
    return CProgramRun::SMoment{audio->wallNs - window->wallNs, audio->cpuNs - window->cpuNs,
                                audio->processCpuNs - window->processCpuNs};
}

// Asked to end as its window shows (while the book opens): from the start to the end, in wall time and CPU
// time (ns); nothing when the run failed.
std::optional<CProgramRun::SMoment> EndAskedAsWindowShows(const SBook& book)
{
    CProgramRun run(book.book.packagePath);
    if (!run.Start() || !run.WaitFor(kWindowShown))
        return std::nullopt;
    return run.Terminate();
}

// The medians of the ratios of the long book's figures to the small book's over interleaved rounds (which
// goes first alternates); false when a run failed.
template <class Measure>
bool InterleavedBookRatios(const char* name, int rounds, const SBook& small, const SBook& large,
                           Measure&& measure, SRatios& ratios)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round)
    {
        std::optional<CProgramRun::SMoment> figures[2]; // small, large
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool bSmall = (turn == 0) == (round % 2 == 0);
            figures[bSmall ? 0 : 1] = measure(bSmall ? small : large);
            if (!figures[bSmall ? 0 : 1])
            {
                std::fprintf(stderr, "%s: the program failed on the %s book\n", name,
                             bSmall ? small.name : large.name);
                return false;
            }
        }
        std::printf("%s round %d: %s wall %.3f s cpu %.3f s (all threads %.2f s), %s wall %.3f s cpu %.3f s "
                    "(all threads %.2f s)\n",
                    name, round + 1, small.name, figures[0]->wallNs / 1e9, figures[0]->cpuNs / 1e9,
                    figures[0]->processCpuNs / 1e9, large.name, figures[1]->wallNs / 1e9,
                    figures[1]->cpuNs / 1e9, figures[1]->processCpuNs / 1e9);
        if (figures[0]->wallNs > 0)
            wall.push_back(figures[1]->wallNs / figures[0]->wallNs);
        if (figures[0]->cpuNs > 0)
            cpu.push_back(figures[1]->cpuNs / figures[0]->cpuNs);
    }
    ratios = SRatios{Median(wall), Median(cpu)};
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The audio is encoded by the program's own encoder, over the fake engine.
    QTemporaryDir engineFolder;
    theAudioCtl.AttachEngine(std::make_unique<CFakeAudioEngine>());
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the fake audio engine did not start");
    QTemporaryDir books;
    if (!books.isValid())
        FailSetUp("no folder for the books");
    SBook small{"small", Options(7, 61, 6, 0), 2, {}};
    SBook twelveHours{"12-hour", Options(120, 10800, 360, 400), 40, {}};
    SBook fortyEightHours{"48-hour", Options(480, 43200, 1440, 1600), 160, {}};
    for (SBook* book : {&small, &twelveHours, &fortyEightHours})
        WriteBook(books.path(), *book);
    theAudioCtl.DetachEngine();

    SRatios ratios;
    if (!InterleavedBookRatios("first_audio_after_window", 5, small, twelveHours, FirstAudioAfterWindow,
                               ratios))
        return 1;
    ReportRatiosAtMost("first_audio_after_window_12_hour_book_vs_small_book", ratios, kLimit);
    if (!InterleavedBookRatios("end_asked_while_opening", 3, small, fortyEightHours, EndAskedAsWindowShows,
                               ratios))
        return 1;
    ReportRatiosAtMost("end_asked_while_opening_48_hour_book_vs_small_book", ratios, kLimit);
    return BenchExitCode();
}
