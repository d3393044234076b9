/*
 * Checks how a command line becomes a CVxCmdLineInfo record. Each row of a table gives arguments
 * and the complete record expected from them, flattened into one text by Summary, so a field that
 * changes unasked fails the row too. The rows cover values that follow their switch, switches that
 * interrupt a pending value, and plain arguments taken as the file.
 */
#include "app/vxcmdlineinfo.h"

#include <gtest/gtest.h>

namespace
{
// Every field of the record as one text, so that a row names only what it expects.
QString Summary(const CVxCmdLineInfo& info)
{
    QStringList flags;
    // The table's order fixes the order of the flags in the text, whatever order the arguments
    // had: "--pxt" before "--l" still gives "[l pxt]". m_bNpd is listed inverted, because the
    // switch turns it off.
    const std::pair<bool, const char*> named[] = {{info.m_bCheckUpdates, "cu"},
                                                  {info.m_bCreate, "create"},
                                                  {info.m_bTrace, "l"},
                                                  {info.m_bExportBook, "pxn"},
                                                  {info.m_bExportTitle, "pxt"},
                                                  {info.m_bExportText, "pxtext"},
                                                  {!info.m_bNpd, "npd"},
                                                  {info.m_bExportAll, "pxcomplete"},
                                                  {info.m_bUpdated, "updated"},
                                                  {info.m_bReuse, "reuse"},
                                                  {info.m_bRunEmbedded, "Embedding"},
                                                  {info.m_bRunAutomated, "Automation"}};
    for (const auto& [on, name] : named)
        if (on)
            flags << QLatin1String(name);
    // Each arg call fills the lowest numbered place left, so the calls must keep the order of the
    // numbers, and row values should not contain a percent sign followed by a digit.
    return QStringLiteral("file=%1 out=%2 start=%3 through=%4 textid=%5 text=%6 [%7]")
        .arg(info.m_strFileName, info.m_strOutputPath)
        .arg(info.m_nStart)
        .arg(info.m_nThrough)
        .arg(info.m_strTextId)
        .arg(info.m_nTextNumber)
        .arg(flags.join(QLatin1Char(' ')));
}

// Order matters in several rows. -pxcomplete resets a range given before it, so 3 and 9 become -1,
// while a -pxstart after it is kept as 4. A value that is not a number gives 0, but "-1" reads as
// a switch and leaves the start at -1. Of two plain arguments the first is the file.
TEST(VxCmdLineInfo, SwitchesValuesAndTheFileArgument)
{
    struct Row
    {
        const char* name;
        // Holds the arguments without the program name, which the loop puts in front.
        QStringList arguments;
        const char* expected;
    } rows[] = {
        {"nothing", {}, "file= out= start=-1 through=-1 textid= text=-1 []"},
        {"export in capitals",
         {"-PXN", "out", "book.opf"},
         "file=book.opf out=out start=-1 through=-1 textid= text=-1 [pxn]"},
        {"double dashes",
         {"--pxt", "title/out", "--l"},
         "file= out=title/out start=-1 through=-1 textid= text=-1 [l pxt]"},
        {"range then complete",
         {"-pxstart", "3", "-pxthrough", "9", "-pxcomplete"},
         "file= out= start=-1 through=-1 textid= text=-1 [pxcomplete]"},
        {"complete then start",
         {"-pxcomplete", "-pxstart", "4"},
         "file= out= start=4 through=-1 textid= text=-1 [pxcomplete]"},
        {"value switch last", {"-pxn"}, "file= out= start=-1 through=-1 textid= text=-1 [pxn]"},
        {"start last", {"a.opf", "-pxstart"}, "file=a.opf out= start=-1 through=-1 textid= text=-1 []"},
        {"start with a word", {"-pxstart", "first"}, "file= out= start=0 through=-1 textid= text=-1 []"},
        {"text number",
         {"-pxtext", "5", "-npd"},
         "file= out= start=-1 through=-1 textid= text=5 [pxtext npd]"},
        {"textid before a switch",
         {"-textid", "-l", "b.opf"},
         "file=b.opf out= start=-1 through=-1 textid= text=-1 [l]"},
        {"textid with a path",
         {"-textid", "p12", "/home/u/b.opf"},
         "file=/home/u/b.opf out= start=-1 through=-1 textid=p12 text=-1 []"},
        {"absolute path is a file",
         {"/home/u/b.opf"},
         "file=/home/u/b.opf out= start=-1 through=-1 textid= text=-1 []"},
        {"create a file",
         {"--create", "f.wav"},
         "file=f.wav out= start=-1 through=-1 textid= text=-1 [create]"},
        {"two plain arguments", {"a.opf", "b.opf"}, "file=a.opf out= start=-1 through=-1 textid= text=-1 []"},
        {"flags without values",
         {"-cu", "-updated", "-reuse", "x.opf"},
         "file=x.opf out= start=-1 through=-1 textid= text=-1 [cu updated reuse]"},
        {"unknown switch drops the pending value",
         {"-pxt", "-unknown", "x"},
         "file=x out= start=-1 through=-1 textid= text=-1 [pxt]"},
        {"framework switches",
         {"-Embedding", "--automation"},
         "file= out= start=-1 through=-1 textid= text=-1 [Embedding Automation]"},
        {"negative value reads as a switch",
         {"-pxstart", "-1"},
         "file= out= start=-1 through=-1 textid= text=-1 []"},
    };
    for (const Row& row : rows)
    {
        // A fresh record for each row keeps switches from carrying over.
        CVxCmdLineInfo info;
        info.ParseCommandLine(QStringList{QStringLiteral("voxtrel")} + row.arguments);
        EXPECT_EQ(Summary(info), QString::fromLatin1(row.expected)) << row.name;
    }
}
} // namespace
