#include "platform/tidy/tidy.h"

#include "platform/lazylib/lazylibrary.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace
{
// libtidy, loaded with the first clean-up component made.
#define VX_TIDY_FUNCTIONS(X)                                                                                 \
    X(tidyBufClear)                                                                                          \
    X(tidyBufFree) X(tidyBufInit) X(tidyCleanAndRepair) X(tidyCreate) X(tidyCreateWithAllocator)             \
        X(tidyGetAppData) X(tidyInitSource) X(tidyLoadConfig) X(tidyOptCopyConfig) X(tidyOptSetBool)         \
            X(tidyOptSetInt) X(tidyOptSetValue) X(tidyParseSource) X(tidyRelease) X(tidySaveBuffer)          \
                X(tidySetAppData) X(tidySetCharEncoding) X(tidySetConfigCallback) X(tidySetErrorBuffer)
struct STidy
{
    VX_TIDY_FUNCTIONS(VX_LAZY_MEMBER)
};

CLazyLibrary g_tidyLibrary(VX_TIDY_SONAME);

// Null when libtidy cannot be loaded (g_tidyLibrary says why).
const STidy* Tidy()
{
    static const STidy* api = LoadLazyTable<STidy>(g_tidyLibrary, [](CLazyLibrary& library, STidy& table)
                                                   { return VX_TIDY_FUNCTIONS(VX_LAZY_RESOLVE) true; });
    return api;
}

struct STidyDocDeleter
{
    void operator()(std::remove_pointer_t<TidyDoc>* doc) const { Tidy()->tidyRelease(doc); }
};
using TidyDocPtr = std::unique_ptr<std::remove_pointer_t<TidyDoc>, STidyDocDeleter>;

// A buffer that libtidy fills and this side frees.
struct CTidyBuffer
{
    TidyBuffer buffer;
    // Without libtidy the buffer stays empty: nothing can fill it.
    CTidyBuffer()
    {
        if (const STidy* tidy = Tidy())
            tidy->tidyBufInit(&buffer);
        else
            buffer = TidyBuffer{};
    }
    ~CTidyBuffer()
    {
        if (buffer.allocator)
            Tidy()->tidyBufFree(&buffer);
    }
    CTidyBuffer(const CTidyBuffer&) = delete;
    CTidyBuffer& operator=(const CTidyBuffer&) = delete;

    QByteArray Bytes() const
    {
        return QByteArray(reinterpret_cast<const char*>(buffer.bp), static_cast<qsizetype>(buffer.size));
    }
};

// What callers rely on whatever the configuration says: the text crosses in memory as UTF-8, and the output
// must parse as XML with no DTD at hand, so it is XHTML and entities are written as numbers.
bool ApplyRequiredOptions(TidyDoc doc)
{
    return Tidy()->tidySetCharEncoding(doc, "utf8") == 0 && Tidy()->tidyOptSetBool(doc, TidyXhtmlOut, yes) &&
           Tidy()->tidyOptSetBool(doc, TidyXmlOut, no) && Tidy()->tidyOptSetBool(doc, TidyNumEntities, yes);
}

// Starting values that a configuration file may change.
bool ApplyDefaults(TidyDoc doc)
{
    return Tidy()->tidyOptSetValue(doc, TidyDoctype, "omit") && Tidy()->tidyOptSetBool(doc, TidyMark, no) &&
           Tidy()->tidyOptSetInt(doc, TidyWrapLen, 0) && Tidy()->tidyOptSetBool(doc, TidyForceOutput, yes) &&
           Tidy()->tidyOptSetBool(doc, TidyQuiet, yes) && Tidy()->tidyOptSetBool(doc, TidyShowWarnings, no);
}
// libtidy keeps the XML declaration of the input as it was, encoding and all, while its output is UTF-8 and
// is handed back as characters: a declaration naming the original bytes' encoding ("iso-8859-1") would make
// the XML parser misread every non-ASCII character, so it is left out.
QString WithoutXmlDeclaration(QString text)
{
    if (!text.startsWith(QLatin1String("<?xml")) || text.size() < 6 ||
        !(text.at(5).isSpace() || text.at(5) == QLatin1Char('?')))
        return text;
    qsizetype end = text.indexOf(QLatin1String("?>"));
    if (end < 0)
        return text;
    end += 2;
    while (end < text.size() && (text.at(end) == QLatin1Char('\r') || text.at(end) == QLatin1Char('\n')))
        ++end;
    text.remove(0, end);
    return text;
}

// How deeply the markup nests its elements, as libtidy's parser, which recurses once per level, will see it.
// An estimate from the tags alone, on the high side: elements that hold nothing (br, img, "<x/>") do not
// nest, an element whose end tag HTML lets out (p, li, td, ...) ends the open one it replaces, and an end
// tag closes everything opened after its element. Attributes are not read: a '<' inside a tag starts a new
// tag, as it does for libtidy ("<div<div" is two elements). Linear in the length of the text.
class CNestingScan
{
public:
    // The first byte at which the nesting passes the limit, or -1 when it never does.
    static qsizetype FindTooDeep(const QByteArray& text, int limit);

private:
    enum EKind : unsigned char
    {
        kNests,      // an ordinary element
        kVoid,       // holds nothing, has no end tag
        kInline,     // passed over when an implied end looks for the element it ends
        kImpliedEnd, // ends open elements of its group
    };
    struct SName
    {
        EKind kind = kNests;
        unsigned char group = 0; // kImpliedEnd: the bit of its own group
        unsigned char ends = 0;  // kImpliedEnd: the groups it ends
        int open = 0;            // how many of the stack are this name
    };
    // How far down the stack an implied end looks: the open element it ends lies just below the inline
    // elements opened inside it.
    static constexpr int kImpliedEndReach = 64;

    int Intern(std::string_view name);
    qsizetype Run(const char* text, qsizetype size, int limit);
    void Pop(size_t down);

    std::unordered_map<std::string, int> m_ids;
    std::vector<SName> m_names;
    std::vector<int> m_stack;
};

int CNestingScan::Intern(std::string_view name)
{
    auto [it, bNew] = m_ids.try_emplace(std::string(name), static_cast<int>(m_names.size()));
    if (!bNew)
        return it->second;
    enum : unsigned char
    {
        kP = 1,
        kLi = 2,
        kDefinition = 4,
        kCell = 8,
        kRow = 16,
        kRowGroup = 32,
        kOption = 64,
        kRuby = 128,
    };
    static const std::unordered_map<std::string_view, SName> known = []
    {
        std::unordered_map<std::string_view, SName> table;
        for (const char* name :
             {"area",  "base",    "basefont", "bgsound", "br",   "col",   "embed",  "frame",  "hr",    "img",
              "input", "isindex", "keygen",   "link",    "meta", "param", "source", "spacer", "track", "wbr"})
            table[name] = SName{kVoid, 0, 0, 0};
        for (const char* name :
             {"a",      "abbr", "acronym", "b",    "bdi", "bdo",  "big",   "blink", "cite",
              "code",   "data", "del",     "dfn",  "em",  "font", "i",     "ins",   "kbd",
              "label",  "mark", "nobr",    "q",    "s",   "samp", "small", "span",  "strike",
              "strong", "sub",  "sup",     "time", "tt",  "u",    "var"})
            table[name] = SName{kInline, 0, 0, 0};
        const struct
        {
            const char* name;
            unsigned char group;
            unsigned char ends;
        } implied[] = {
            {"p", kP, kP},
            {"li", kLi, kLi},
            {"dt", kDefinition, kDefinition},
            {"dd", kDefinition, kDefinition},
            {"td", kCell, kCell},
            {"th", kCell, kCell},
            {"tr", kRow, kRow | kCell},
            {"thead", kRowGroup, kRowGroup | kRow | kCell},
            {"tbody", kRowGroup, kRowGroup | kRow | kCell},
            {"tfoot", kRowGroup, kRowGroup | kRow | kCell},
            {"option", kOption, kOption},
            {"optgroup", kOption, kOption},
            {"rb", kRuby, kRuby},
            {"rt", kRuby, kRuby},
            {"rp", kRuby, kRuby},
            {"rtc", kRuby, kRuby},
        };
        for (const auto& entry : implied)
            table[entry.name] = SName{kImpliedEnd, entry.group, entry.ends, 0};
        return table;
    }();
    const auto found = known.find(name);
    m_names.push_back(found != known.end() ? found->second : SName());
    return it->second;
}

void CNestingScan::Pop(size_t down)
{
    while (m_stack.size() > down)
    {
        --m_names[static_cast<size_t>(m_stack.back())].open;
        m_stack.pop_back();
    }
}

qsizetype CNestingScan::FindTooDeep(const QByteArray& text, int limit)
{
    CNestingScan scan;
    return scan.Run(text.constData(), text.size(), limit);
}

qsizetype CNestingScan::Run(const char* text, qsizetype size, int limit)
{
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isNameChar = [&isAlpha](char c)
    { return isAlpha(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.'; };
    // Names longer than this are cut: only the names above matter, and they are short.
    constexpr qsizetype kNameBytes = 16;
    std::array<char, kNameBytes> name{};
    qsizetype i = 0;
    while (i < size)
    {
        const char* open =
            static_cast<const char*>(std::memchr(text + i, '<', static_cast<size_t>(size - i)));
        if (!open)
            break;
        const qsizetype at = open - text;
        i = at + 1;
        const bool bEnd = i < size && text[i] == '/';
        if (bEnd)
            ++i;
        if (i >= size || !isAlpha(text[i]))
            continue;
        qsizetype length = 0;
        for (; i < size && isNameChar(text[i]); ++i)
            if (length < kNameBytes)
                name[static_cast<size_t>(length++)] = static_cast<char>(text[i] | 0x20);
        // The tag ends at '>' or where the next one begins.
        bool bSelfClosing = false;
        for (; i < size && text[i] != '<'; ++i)
            if (text[i] == '>')
            {
                bSelfClosing = text[i - 1] == '/';
                ++i;
                break;
            }
        const int id = Intern(std::string_view(name.data(), static_cast<size_t>(length)));
        const SName entry = m_names[static_cast<size_t>(id)];
        if (bEnd)
        {
            if (entry.open > 0)
            {
                size_t down = m_stack.size();
                while (m_stack[--down] != id)
                {
                }
                Pop(down);
            }
            continue;
        }
        if (bSelfClosing || entry.kind == kVoid)
            continue;
        if (entry.kind == kImpliedEnd)
        {
            // The deepest open element of a group this one ends, reached across inline elements and others
            // it ends.
            size_t ended = m_stack.size();
            for (size_t down = m_stack.size(), steps = 0; down > 0 && steps < kImpliedEndReach; ++steps)
            {
                const SName& below = m_names[static_cast<size_t>(m_stack[--down])];
                if (below.kind == kImpliedEnd && (below.group & entry.ends))
                    ended = down;
                else if (below.kind != kInline)
                    break;
            }
            Pop(ended);
        }
        m_stack.push_back(id);
        ++m_names[static_cast<size_t>(id)].open;
        if (static_cast<int>(m_stack.size()) > limit)
            return at;
    }
    return -1;
}
// The first byte of a tag that carries more than limit attributes, or -1 when none does: libtidy's time grows
// with the square of the attributes of one element. A tag is counted by its '=' signs, from its '<' to its
// '>' (an upper bound: a quoted value may hold one too). Linear in the length of the text.
qsizetype FindCrowdedTag(const QByteArray& text, int limit)
{
    qsizetype tagStart = -1;
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const char c = text.at(i);
        if (c == '<')
        {
            tagStart = i;
            count = 0;
        }
        else if (c == '>')
            tagStart = -1;
        else if (c == '=' && tagStart >= 0 && ++count > limit)
            return tagStart;
    }
    return -1;
}

// The processor time (ms) a clean-up may take: libtidy repairs a megabyte of ordinary HTML in a small part of
// a second, so a text that needs more is one whose repairs grow without end (an unclosed inline element
// opened again inside every new paragraph builds a tree that deepens with each one).
qint64 CpuBudgetMs(qsizetype bytes)
{
    return 4000 + std::min<qint64>(bytes / 1024, 120000);
}

// The memory a clean-up's document may hold at once: an ordinary page's tree takes a few dozen times the
// text, while repairs that grow without end take hundreds of megabytes for a few kilobytes.
qint64 MemoryBudgetBytes(qsizetype bytes)
{
    return qint64(64) * 1024 * 1024 + qint64(64) * bytes;
}

// What libtidy may build for the text it reads, counted in allocations: an ordinary page, however sloppy,
// takes a few for each byte, while a repair that grows with the square of the text (an unclosed font
// element opened again inside every new paragraph) takes hundreds for each byte read. While the text is
// read, every byte earns this many, up to a store of kBuildStoreAllocations that the repairs may draw on
// at once; from the end of the text on, the closing of what is still open, the clean-up and the writing
// have kBuildStoreAllocations plus this many for each byte of the text.
constexpr qint64 kBuildAllocationsPerByte = 32;
constexpr qint64 kBuildStoreAllocations = 64 * 1024;

thread_local const std::atomic<bool>* t_pStop = nullptr;

double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The text as libtidy reads it, byte by byte, with how far it has read.
struct STextSource
{
    const char* bytes = nullptr;
    qint64 size = 0;
    qint64 read = 0;

    static int TIDY_CALL GetByte(void* data)
    {
        auto* self = static_cast<STextSource*>(data);
        if (self->read >= self->size)
            return EOF;
        return static_cast<unsigned char>(self->bytes[self->read++]);
    }
    static void TIDY_CALL UngetByte(void* data, byte)
    {
        auto* self = static_cast<STextSource*>(data);
        if (self->read > 0)
            --self->read;
    }
    static Bool TIDY_CALL IsAtEnd(void* data)
    {
        const auto* self = static_cast<const STextSource*>(data);
        return self->read >= self->size ? yes : no;
    }
};

// The memory of one clean-up's document, from an allocator of its own that keeps every block it hands out,
// counts the memory they hold and looks at the processor time every few allocations. libtidy's repairs
// allocate as they build, so a clean-up that uses up its time is stopped at its next allocation: the
// allocator leaves libtidy by a long jump back to the clean-up, which then frees every block of the document
// at once (its structures are not touched again). libtidy is C code and holds nothing else that a jump past
// its frames would leak.
class CBudgetAllocator
{
public:
    // What stopped a clean-up.
    enum class EStop
    {
        kNone,
        kTimeOrMemory,
        kDepth,
        kBuilt, // far more allocations than the text read so far needs
    };

    // The stack budget counts from stackBase, a frame of the caller's that lies above libtidy's frames
    // for as long as the allocator is used.
    CBudgetAllocator(double budgetMs, qint64 budgetBytes, const void* stackBase, qint64 budgetStackBytes,
                     bool bObeyStopFlag)
        : m_deadlineMs(ThreadCpuMs() + budgetMs), m_nBudgetBytes(budgetBytes),
          m_nBudgetStackBytes(budgetStackBytes), m_bObeyStopFlag(bObeyStopFlag),
          m_pStackBase(static_cast<const char*>(stackBase))
    {
        m_base.base.vtbl = &kVtbl;
        m_base.self = this;
    }
    ~CBudgetAllocator() { FreeAll(); }
    CBudgetAllocator(const CBudgetAllocator&) = delete;
    CBudgetAllocator& operator=(const CBudgetAllocator&) = delete;

    TidyAllocator* Base() { return &m_base.base; }
    // Where an exhausted budget or a failed allocation jumps to; set by the clean-up before libtidy runs.
    std::jmp_buf m_stop;

    EStop Stopped() const { return m_eStop; }
    // From now on, what libtidy builds is held to what it has read of source (which outlives the use).
    void HoldBuildingTo(const STextSource* source)
    {
        m_pSource = source;
        m_nBuildStore = kBuildStoreAllocations;
        m_nCreditedBytes = 0;
    }
    // How far the text had been read when the clean-up stopped.
    qint64 StoppedAtByte() const { return m_nStoppedAtByte; }
    // The deepest stack (bytes below the caller's frame) seen at an allocation so far.
    qint64 DeepestStackBytes() const { return m_nDeepestStack; }

    void FreeAll()
    {
        while (m_pFirst)
        {
            SBlock* next = m_pFirst->pNext;
            std::free(m_pFirst);
            m_pFirst = next;
        }
    }

private:
    // Every block carries its links in front of the bytes handed out.
    struct alignas(std::max_align_t) SBlock
    {
        SBlock* pPrev;
        SBlock* pNext;
        size_t nBytes;
    };
    static SBlock* BlockOf(void* p) { return static_cast<SBlock*>(p) - 1; }

    void Link(SBlock* block, size_t bytes)
    {
        block->nBytes = bytes;
        m_nLiveBytes += static_cast<qint64>(bytes);
        block->pPrev = nullptr;
        block->pNext = m_pFirst;
        if (m_pFirst)
            m_pFirst->pPrev = block;
        m_pFirst = block;
    }
    void Unlink(SBlock* block)
    {
        m_nLiveBytes -= static_cast<qint64>(block->nBytes);
        (block->pPrev ? block->pPrev->pNext : m_pFirst) = block->pNext;
        if (block->pNext)
            block->pNext->pPrev = block->pPrev;
    }
    [[noreturn]] void Stop(EStop reason)
    {
        m_eStop = reason;
        m_nStoppedAtByte = m_pSource ? m_pSource->read : 0;
        std::longjmp(m_stop, 1);
    }
    // libtidy's parser and printer recurse once per level of the tree and allocate as they go down, so
    // the depth of the stack at an allocation tells how deep the tree has grown (the stack grows down).
    void CheckBudget(size_t bytes)
    {
        const qint64 stack = m_pStackBase - static_cast<const char*>(__builtin_frame_address(0));
        m_nDeepestStack = std::max(m_nDeepestStack, stack);
        if (stack > m_nBudgetStackBytes)
            Stop(EStop::kDepth);
        if (m_nLiveBytes + static_cast<qint64>(bytes) > m_nBudgetBytes ||
            (m_bObeyStopFlag && t_pStop && t_pStop->load(std::memory_order_relaxed)))
            Stop(EStop::kTimeOrMemory);
        if (m_pSource)
            DrawOnBuildStore();
        if (++m_nCalls % 64 != 0 || ThreadCpuMs() < m_deadlineMs)
            return;
        Stop(EStop::kTimeOrMemory);
    }
    // One allocation taken from the store that the bytes read fill (kBuildAllocationsPerByte).
    void DrawOnBuildStore()
    {
        if (!m_bTextRead && m_pSource->read >= m_pSource->size)
        {
            m_bTextRead = true;
            m_nBuildStore = kBuildStoreAllocations + kBuildAllocationsPerByte * m_pSource->size;
        }
        else if (!m_bTextRead && m_pSource->read > m_nCreditedBytes)
        {
            m_nBuildStore =
                std::min(kBuildStoreAllocations,
                         m_nBuildStore + kBuildAllocationsPerByte * (m_pSource->read - m_nCreditedBytes));
            m_nCreditedBytes = m_pSource->read;
        }
        if (--m_nBuildStore < 0)
            Stop(EStop::kBuilt);
    }
    // What libtidy is given: its allocator first, then the way back to this object.
    struct SBase
    {
        TidyAllocator base;
        CBudgetAllocator* self;
    };
    static CBudgetAllocator* Self(TidyAllocator* base) { return reinterpret_cast<SBase*>(base)->self; }
    static void* TIDY_CALL Alloc(TidyAllocator* base, size_t bytes)
    {
        CBudgetAllocator* self = Self(base);
        self->CheckBudget(bytes);
        auto* block = static_cast<SBlock*>(std::malloc(sizeof(SBlock) + bytes));
        if (!block)
            self->Stop(EStop::kTimeOrMemory);
        self->Link(block, bytes);
        return block + 1;
    }
    static void* TIDY_CALL Realloc(TidyAllocator* base, void* p, size_t bytes)
    {
        if (!p)
            return Alloc(base, bytes);
        CBudgetAllocator* self = Self(base);
        SBlock* old = BlockOf(p);
        self->CheckBudget(bytes > old->nBytes ? bytes - old->nBytes : 0);
        const size_t oldBytes = old->nBytes;
        self->Unlink(old);
        auto* block = static_cast<SBlock*>(std::realloc(old, sizeof(SBlock) + bytes));
        if (!block)
        {
            self->Link(old, oldBytes);
            self->Stop(EStop::kTimeOrMemory);
        }
        self->Link(block, bytes);
        return block + 1;
    }
    static void TIDY_CALL Free(TidyAllocator* base, void* p)
    {
        if (!p)
            return;
        CBudgetAllocator* self = Self(base);
        SBlock* block = BlockOf(p);
        self->Unlink(block);
        std::free(block);
    }
    static void TIDY_CALL Panic(TidyAllocator* base, ctmbstr) { Self(base)->Stop(EStop::kTimeOrMemory); }
    static constexpr TidyAllocatorVtbl kVtbl = {&Alloc, &Realloc, &Free, &Panic};

    SBase m_base;
    SBlock* m_pFirst = nullptr;
    const double m_deadlineMs;
    const qint64 m_nBudgetBytes;
    const qint64 m_nBudgetStackBytes;
    const bool m_bObeyStopFlag;
    const char* const m_pStackBase;
    qint64 m_nLiveBytes = 0;
    qint64 m_nDeepestStack = 0;
    unsigned m_nCalls = 0;
    EStop m_eStop = EStop::kNone;
    const STextSource* m_pSource = nullptr;
    qint64 m_nBuildStore = 0;
    qint64 m_nCreditedBytes = 0;
    bool m_bTextRead = false;
    qint64 m_nStoppedAtByte = 0;
};

// What one clean-up may take.
struct SBudget
{
    double cpuMs = 0;
    qint64 memoryBytes = 0;
    qint64 stackBytes = 0;
    // The thread's stop flag (SetStopFlagForThisThread) ends it too.
    bool bObeyStopFlag = true;
    // What it builds is held to what it reads (kBuildAllocationsPerByte).
    bool bHoldBuilding = true;
};

// The result of one clean-up: libtidy's status (negative on failure).
struct STidyRun
{
    int rc = -1;
    // What stopped the clean-up, if anything did.
    CBudgetAllocator::EStop stop = CBudgetAllocator::EStop::kNone;
    // The deepest stack its allocations were made at (bytes).
    qint64 deepestStackBytes = 0;
    // How far the text had been read when it was stopped.
    qint64 stoppedAtByte = 0;
};

// The parse, repair and save of one text in a document of its own, with the settings, stopped when it uses
// up its budget. Nothing here may need a destructor between the jump's target and the jump: the buffers
// live outside.
STidyRun CleanWithinBudget(TidyDoc options, const QByteArray& input, CTidyBuffer& messages,
                           CTidyBuffer& output, const SBudget& budget)
{
    STidyRun run;
    CBudgetAllocator allocator(budget.cpuMs, budget.memoryBytes, __builtin_frame_address(0),
                               budget.stackBytes, budget.bObeyStopFlag);
    STextSource text{input.constData(), input.size(), 0};
    TidyInputSource source;
    Tidy()->tidyInitSource(&source, &text, &STextSource::GetByte, &STextSource::UngetByte,
                           &STextSource::IsAtEnd);
    TidyDoc doc = nullptr;
    if (setjmp(allocator.m_stop) != 0)
    {
        // libtidy was left in the middle of its work: its document is dropped with the allocator's blocks.
        run.stop = allocator.Stopped();
        run.deepestStackBytes = allocator.DeepestStackBytes();
        run.stoppedAtByte = allocator.StoppedAtByte();
        return run;
    }
    doc = Tidy()->tidyCreateWithAllocator(allocator.Base());
    if (!doc || !Tidy()->tidyOptCopyConfig(doc, options) || !ApplyRequiredOptions(doc) ||
        Tidy()->tidySetErrorBuffer(doc, &messages.buffer) != 0)
    {
        if (doc)
            Tidy()->tidyRelease(doc);
        return run;
    }
    if (budget.bHoldBuilding)
        allocator.HoldBuildingTo(&text);
    int rc = Tidy()->tidyParseSource(doc, &source);
    if (rc >= 0)
        rc = Tidy()->tidyCleanAndRepair(doc);
    if (rc >= 0)
        rc = Tidy()->tidySaveBuffer(doc, &output.buffer);
    Tidy()->tidyRelease(doc);
    run.rc = rc;
    run.deepestStackBytes = allocator.DeepestStackBytes();
    return run;
}

// The stack a clean-up takes for a tree of a few levels, and the bytes each further level adds (the
// frames of libtidy's parser and printer, whose size depends on how the library at hand was built):
// measured once, on texts of known nesting, for the kinds of element with the largest frames.
struct SStackUse
{
    qint64 baseBytes = 0;
    qint64 bytesPerLevel = 0;
};

SStackUse MeasureStackUse()
{
    static const SStackUse use = []
    {
        // Without a measure: about twice what the parsers take where they were measured.
        SStackUse fallback{64 * 1024, 256};
        TidyDocPtr options(Tidy()->tidyCreate());
        if (!options || !ApplyDefaults(options.get()))
            return fallback;
        const SBudget unbounded{60000.0, qint64(256) * 1024 * 1024, std::numeric_limits<qint64>::max(), false,
                                false};
        const auto deepest = [&](const QByteArray& text) -> qint64
        {
            QByteArray input = text;
            CTidyBuffer messages;
            CTidyBuffer output;
            const STidyRun run = CleanWithinBudget(options.get(), input, messages, output, unbounded);
            return run.rc >= 0 ? run.deepestStackBytes : -1;
        };
        const struct
        {
            const char* open; // opens this many levels
            int levels;
        } kinds[] = {{"<div>", 1}, {"<blockquote>", 1}, {"<ul><li>", 2}, {"<table><tbody><tr><td>", 4}};
        constexpr int kFew = 4;
        constexpr int kMany = 36;
        SStackUse measured;
        for (const auto& kind : kinds)
        {
            const QByteArray open(kind.open);
            const qint64 few = deepest("<html><body>" + open.repeated(kFew) + "x");
            const qint64 many = deepest("<html><body>" + open.repeated(kMany) + "x");
            if (few <= 0 || many <= few)
                return fallback;
            measured.baseBytes = std::max(measured.baseBytes, few);
            measured.bytesPerLevel =
                std::max(measured.bytesPerLevel,
                         (many - few + kind.levels * (kMany - kFew) - 1) / (kind.levels * (kMany - kFew)));
        }
        return measured;
    }();
    return use;
}

// The stack (bytes) a clean-up may take: a tree as deep as CTidy::kMaxRepairedDepth.
qint64 StackBudgetBytes()
{
    const SStackUse use = MeasureStackUse();
    return use.baseBytes + use.bytesPerLevel * CTidy::kMaxRepairedDepth;
}
} // namespace

struct CTidy::SImpl
{
    // Declared before the document that writes into it, so that it outlives the document.
    CTidyBuffer optionMessages;
    // Holds the settings only; every clean-up runs in a fresh document that copies them, so nothing of one
    // text carries over to the next.
    TidyDocPtr options;
    // libtidy keeps quiet about unknown settings once a file has set "quiet: yes"; they are caught here.
    QStringList unknownSettings;
    QString messages;

    static Bool TIDY_CALL OnUnknownSetting(TidyDoc doc, ctmbstr option, ctmbstr value);
};

Bool TIDY_CALL CTidy::SImpl::OnUnknownSetting(TidyDoc doc, ctmbstr option, ctmbstr value)
{
    Q_UNUSED(value);
    if (auto* impl = static_cast<SImpl*>(Tidy()->tidyGetAppData(doc)))
        impl->unknownSettings.append(QStringLiteral("unknown setting: %1").arg(QString::fromUtf8(option)));
    return no; // still counted as an error of the file
}

CTidy::CTidy() : m_pImpl(std::make_unique<SImpl>())
{
    if (!Tidy())
    {
        m_pImpl->messages = g_tidyLibrary.ErrorString();
        return;
    }
    TidyDocPtr options(Tidy()->tidyCreate());
    if (!options)
        return;
    Tidy()->tidySetAppData(options.get(), m_pImpl.get());
    if (Tidy()->tidySetErrorBuffer(options.get(), &m_pImpl->optionMessages.buffer) != 0 ||
        !Tidy()->tidySetConfigCallback(options.get(), &SImpl::OnUnknownSetting) ||
        !ApplyDefaults(options.get()))
        return;
    m_pImpl->options = std::move(options);
}

CTidy::~CTidy() = default;

bool CTidy::IsCreated() const
{
    return m_pImpl->options != nullptr;
}

bool CTidy::LoadConfig(const QString& path)
{
    m_pImpl->messages.clear();
    if (!m_pImpl->options)
        return false;
    // libtidy takes a missing file silently; the caller must hear of it.
    if (!QFileInfo(path).isFile())
    {
        m_pImpl->messages = QStringLiteral("The configuration file '%1' does not exist.").arg(path);
        return false;
    }
    Tidy()->tidyBufClear(&m_pImpl->optionMessages.buffer);
    m_pImpl->unknownSettings.clear();
    const int rc = Tidy()->tidyLoadConfig(m_pImpl->options.get(), QFile::encodeName(path).constData());
    QStringList lines = m_pImpl->unknownSettings;
    const QString reported = QString::fromUtf8(m_pImpl->optionMessages.Bytes()).trimmed();
    if (!reported.isEmpty())
        lines.append(reported);
    if (rc != 0 && lines.isEmpty())
        lines.append(
            QStringLiteral("The configuration file '%1' holds a value that cannot be used.").arg(path));
    m_pImpl->messages = lines.join(QLatin1Char('\n'));
    return rc == 0;
}

void CTidy::SetOption(const QString& docType)
{
    if (m_pImpl->options)
        Tidy()->tidyOptSetValue(m_pImpl->options.get(), TidyDoctype, docType.toUtf8().constData());
}

QString CTidy::CleanUp(const QString& text)
{
    m_pImpl->messages.clear();
    if (!m_pImpl->options)
        return QString();

    QByteArray input = text.toUtf8();
    if (static_cast<quint64>(input.size()) > std::numeric_limits<uint>::max())
    {
        m_pImpl->messages = QStringLiteral("The text is too long to clean.");
        return QString();
    }
    // libtidy recurses once per level of nesting: a text nested deeply enough would overflow the stack and
    // end the program, and its time grows with the square of the depth.
    const qsizetype tooDeep = CNestingScan::FindTooDeep(input, kMaxNestingDepth);
    if (tooDeep >= 0)
    {
        m_pImpl->messages =
            QStringLiteral("The markup nests its elements more than %1 levels deep (from byte %2 on); no "
                           "document needs that many, so it is not cleaned.")
                .arg(kMaxNestingDepth)
                .arg(tooDeep);
        return QString();
    }
    const qsizetype crowded = FindCrowdedTag(input, kMaxAttributes);
    if (crowded >= 0)
    {
        m_pImpl->messages =
            QStringLiteral("An element of the markup has more than %1 attributes (from byte %2 on); no "
                           "document needs that many, so it is not cleaned.")
                .arg(kMaxAttributes)
                .arg(crowded);
        return QString();
    }
    // What the repairs build is not what the text writes: the clean-up is stopped when they build far more
    // than the text read so far needs, when its tree grows too deep, or it takes too long or too much memory.
    CTidyBuffer messages;
    CTidyBuffer output;
    const SBudget budget{static_cast<double>(CpuBudgetMs(input.size())), MemoryBudgetBytes(input.size()),
                         StackBudgetBytes(), true, true};
    const STidyRun run = CleanWithinBudget(m_pImpl->options.get(), input, messages, output, budget);
    if (run.stop == CBudgetAllocator::EStop::kDepth)
    {
        m_pImpl->messages =
            QStringLiteral("The markup makes the clean-up build elements nested more than %1 levels deep (it "
                           "was stopped there); no document needs that many, so it is not cleaned.")
                .arg(kMaxRepairedDepth);
        return QString();
    }
    if (run.stop == CBudgetAllocator::EStop::kBuilt)
    {
        m_pImpl->messages =
            QStringLiteral(
                "The markup makes the clean-up build far more than it holds (it was stopped at byte "
                "%1, where its repairs had outgrown the text read); no document needs that, so it "
                "is not cleaned.")
                .arg(run.stoppedAtByte);
        return QString();
    }
    if (run.stop != CBudgetAllocator::EStop::kNone)
    {
        m_pImpl->messages =
            QStringLiteral(
                "The markup makes the clean-up build far more than it holds (it was stopped at %1 s "
                "of work or %2 MB of memory); no document needs that, so it is not cleaned.")
                .arg(double(CpuBudgetMs(input.size())) / 1000.0, 0, 'f', 1)
                .arg(MemoryBudgetBytes(input.size()) / (1024 * 1024));
        return QString();
    }
    m_pImpl->messages = QString::fromUtf8(messages.Bytes()).trimmed();
    if (run.rc < 0)
        return QString();
    return WithoutXmlDeclaration(QString::fromUtf8(output.Bytes()));
}

QString CTidy::Messages() const
{
    return m_pImpl->messages;
}

void CTidy::SetStopFlagForThisThread(const std::atomic<bool>* flag)
{
    t_pStop = flag;
}
