/*
 * Checks loading a shared library at run time and filling a struct of function pointers from it.
 * Each test passes LoadLazyTable a callback that resolves the struct's members by name; a null
 * result means that the library or a function was not found, and ErrorString then names it. Two of
 * the tests need libm.so.6 on the machine.
 */
#include "platform/lazylib/lazylibrary.h"

#include <gtest/gtest.h>

namespace
{
using Cosine = double (*)(double);

// A table of the math library's functions: the second one only when asked for a name it lacks.
struct SMath
{
    Cosine cosine = nullptr;
};
struct SMathWithMissing
{
    Cosine cosine = nullptr;
    Cosine missing = nullptr;
};
struct SAbsent
{
    Cosine cosine = nullptr;
};

// Gives a pointer a value other than null beforehand, so the last check of the missing-library
// test proves that a failed Resolve resets it.
double Half(double x)
{
    return x / 2;
}
} // namespace

TEST(LazyLibrary, LoadsWhenFirstAskedAndResolvesItsFunctions)
{
    CLazyLibrary library("libm.so.6");
    const SMath* math = LoadLazyTable<SMath>(library, [](CLazyLibrary& lib, SMath& table)
                                             { return lib.Resolve("cos", table.cosine); });
    ASSERT_NE(math, nullptr) << library.ErrorString().toStdString();
    EXPECT_DOUBLE_EQ(math->cosine(0.0), 1.0);
    EXPECT_TRUE(library.ErrorString().isEmpty());
}

TEST(LazyLibrary, ALibraryThatIsNotThereGivesNoTableAndSaysWhich)
{
    CLazyLibrary library("libvoxtrel-never-installed.so.0");
    EXPECT_FALSE(library.Load());
    // Asked again, it does not try again and keeps its reason.
    EXPECT_FALSE(library.Load());
    const SAbsent* absent = LoadLazyTable<SAbsent>(library, [](CLazyLibrary& lib, SAbsent& table)
                                                   { return lib.Resolve("cos", table.cosine); });
    EXPECT_EQ(absent, nullptr);
    EXPECT_TRUE(library.ErrorString().contains(QStringLiteral("libvoxtrel-never-installed.so.0")))
        << library.ErrorString().toStdString();
    Cosine cosine = &Half;
    EXPECT_FALSE(library.Resolve("cos", cosine));
    EXPECT_EQ(cosine, nullptr);
}

TEST(LazyLibrary, AFunctionTheLibraryLacksGivesNoTableAndSaysWhich)
{
    CLazyLibrary library("libm.so.6");
    // "cos" resolves first, so the table is half filled when the second name fails. The caller
    // must still get null and not a table with one usable pointer.
    const SMathWithMissing* math = LoadLazyTable<SMathWithMissing>(
        library,
        [](CLazyLibrary& lib, SMathWithMissing& table) {
            return lib.Resolve("cos", table.cosine) && lib.Resolve("voxtrel_no_such_function", table.missing);
        });
    EXPECT_EQ(math, nullptr);
    EXPECT_TRUE(library.ErrorString().contains(QStringLiteral("voxtrel_no_such_function")))
        << library.ErrorString().toStdString();
}
