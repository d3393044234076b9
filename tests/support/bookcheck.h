#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Fast checks of a written book as a player finds it, read with Qt's own XML reader (not the program's
// parser) and against the book's own folder alone: a reference that resolves only because a source book lies
// beside the written one is a problem here. Whole books are still judged by ZedVal (VX_EXPECT_ZEDVAL); these
// checks run in milliseconds and name the file, line and reference.
//
// bookFile is a Z39.86 package (.opf) or a DAISY 2.02 ncc.html. From it every file the book reaches is read
// (the spine, the NCX and resource files of the manifest, then every file their references name), and:
// - every href, src and smilref (outside links such as http: and mailto: aside) names a file inside the
//   book's folder that exists, and after '#' an id of that file;
// - every region attribute of a SMIL file names a region of that file's layout;
// - the manifest (a package only) lists exactly the files the book reaches: each reached file is listed, and
//   each listed file is reached (the package file may list itself, and a "text/dtd" file, which doctypes
//   name, need not be);
// - every file reached parses as XML where it is one.
// One line per problem ("file:line: text", the file relative to the book's folder); empty when there is none.
QStringList WrittenBookProblems(const QString& bookFile);

// Success when WrittenBookProblems finds nothing, else a failure listing every problem.
::testing::AssertionResult BookResolvesInItsFolder(const QString& bookFile);
