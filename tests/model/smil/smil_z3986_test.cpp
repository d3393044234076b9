// A SMIL file read as DAISY 2 and made a Z39.86 one: what the DAISY 2 form has that the Z39.86 SMIL does
// not declare goes or is carried over, and the written file validates against the Z39.86 DTD.

#include "model/common/prompt.h"
#include "model/records/customtest.h"
#include "model/smil/smil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

// A DAISY 2 SMIL with what the sample books lack: a meta after the layout, a meta scheme, a seq without id,
// a region on the seq, a skippable page number and a par duration.
const char kDaisy2Smil[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-smil/SMIL10.dtd">
<smil>
<head>
<meta name="dc:format" content="Daisy 2.02"/>
<meta name="dc:identifier" content="old-id" scheme="ISBN"/>
<meta name="ncc:totalElapsedTime" content="0:01:00"/>
<meta name="ncc:timeInThisSmil" content="0:00:05"/>
<layout><region id="txtView"/></layout>
<meta name="dc:title" content="A title"/>
</head>
<body>
<seq dur="5.000s" region="txtView">
<par endsync="last" id="p1"><text id="t1" src="c.html#a"/><audio id="a1" src="a.mp3" clip-begin="npt=0.000s" clip-end="npt=2.500s"/></par>
<par endsync="last" id="pg1" system-required="pagenumber-on" dur="2.5s"><text id="t2" src="c.html#b"/><audio id="a2" src="a.mp3" clip-begin="npt=2.500s" clip-end="npt=5.000s"/></par>
</seq>
</body>
</smil>
)";

} // namespace

TEST(SmilZ3986, ADaisy2FileBecomesAValidZ3986File)
{
    auto dir = MakeTestDir();
    const QString path = QDir(dir->path()).filePath(QStringLiteral("a.smil"));
    ASSERT_TRUE(WriteTextFile(path, QString::fromUtf8(kDaisy2Smil)));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 0);
    ASSERT_TRUE(smil.IsConvertedDaisy2());
    const CXmlNode current = smil.GetCurrentNode();

    ASSERT_TRUE(smil.ConvertToZ3986());
    EXPECT_FALSE(smil.IsConvertedDaisy2());
    EXPECT_TRUE(smil.IsModified());
    EXPECT_EQ(smil.GetCurrentNode(), current) << "elements keep their place";
    EXPECT_FALSE(smil.ConvertToZ3986()) << "only once";
    ASSERT_EQ(smil.Save(), 1);

    const QString text = ReadTextFile(path);
    EXPECT_EQ(ValidationErrors(path), "") << text.toStdString();
    // A Z39.86-2005 SMIL: its document type, every element in the SMIL namespace.
    EXPECT_TRUE(text.contains(QStringLiteral("-//NISO//DTD dtbsmil 2005-2//EN"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("xmlns")), 1) << text.toStdString();
    for (const char* gone : {"clip-begin", "npt=", "endsync", "system-required", "dc:format",
                             "ncc:", "scheme", "region="})
        EXPECT_FALSE(text.contains(QLatin1String(gone))) << gone << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("clipBegin=\"00:00:02.500\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("name=\"dc:title\""))) << "other metas stay";

    // Read again, the file is a Z39.86 SMIL with the page number as a custom test of its class.
    CSmil again;
    ASSERT_GT(again.Open(path), 0);
    EXPECT_FALSE(again.IsConvertedDaisy2());
    EXPECT_EQ(again.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("old-id"));
    EXPECT_EQ(again.GetMeta(QStringLiteral("dtb:totalElapsedTime")), QStringLiteral("0:01:00"));
    ASSERT_EQ(again.m_tests.GetSize(), 1);
    EXPECT_EQ(again.m_tests[0].GetId(), QStringLiteral("pagenum"));
    const CXmlNode page = again.GetParNode(QStringLiteral("pg1"));
    EXPECT_EQ(again.GetAttribute(page, QStringLiteral("class")), QStringLiteral("pagenum"));
    EXPECT_EQ(again.GetAttribute(page, QStringLiteral("customTest")), QStringLiteral("pagenum"));
    CXmlNode seq;
    ASSERT_TRUE(again.SelectSingleNode(QStringLiteral("//seq"), seq));
    EXPECT_FALSE(again.GetAttribute(seq, QStringLiteral("id")).isEmpty());
    EXPECT_EQ(again.CalcTotalElapsedTime(), 5000);

    // A later save of the same tree keeps the Z39.86 form.
    ASSERT_EQ(smil.Save(), 1);
    EXPECT_EQ(ValidationErrors(path), "");
}

TEST(SmilZ3986, AZ3986FileIsNotConverted)
{
    auto dir = MakeTestDir();
    const QString path = QDir(dir->path()).filePath(QStringLiteral("b.smil"));
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil v1.1.0//EN\" \"dtbsmil110.dtd\">\n"
        "<smil><head><layout><region id=\"text\"/></layout></head><body><seq id=\"s\"><par id=\"p\">"
        "<audio src=\"a.mp3\" clipBegin=\"0s\" clipEnd=\"1s\"/></par></seq></body></smil>\n");
    ASSERT_TRUE(WriteTextFile(path, text));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 0);
    EXPECT_FALSE(smil.ConvertToZ3986());
    EXPECT_FALSE(smil.IsModified());
}
