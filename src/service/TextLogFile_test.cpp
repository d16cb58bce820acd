/*
 * Checks TextLogFile against real files in a temporary folder that each test makes for itself,
 * judging results by file contents and by which names remain. Two tests swap in a file system that
 * makes a chosen operation fail, and the first of them also checks the order of operations. Time
 * stamps are passed in as fixed values, so the expected copy names can be written out in full.
 */
#include "service/TextLogFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

using test::FileText;
using test::PutFile;

TEST(TextLogFile, MoveToPrevReplacesTheCopyAndSyncsTheFolderOrLeavesBothAsTheyWere) {
    test::TempFolder tmp("qv_textlog");
    TextLogFile log(tmp.Path("QVJobsLog.txt"));
    PutFile(log.PrevPath(), "last week\n");
    log.OpenNew();
    log.WriteLine("today");
    log.Close();

    // Put in place after the log is written and closed, so the operations recorded below come from
    // MoveToPrev alone.
    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    faulty.FailNth(FileOp::Rename, 1, EIO);
    EXPECT_FALSE(log.MoveToPrev());
    EXPECT_EQ(FileText(log.Path()), "today\n");
    EXPECT_EQ(FileText(log.PrevPath()), "last week\n");

    EXPECT_TRUE(log.MoveToPrev());
    EXPECT_EQ(FileText(log.PrevPath()), "today\n");
    EXPECT_FALSE(std::filesystem::exists(log.Path()));
    // The failed rename is recorded as well, which accounts for the two; the folder sync follows
    // only the one that worked.
    EXPECT_EQ(faulty.Log(), (std::vector{FileOp::Rename, FileOp::Rename, FileOp::SyncFolder}));
    EXPECT_FALSE(log.MoveToPrev());  // nothing left to move
}

TEST(TextLogFile, EndsWithComparesTheLastBytesOnDisk) {
    test::TempFolder tmp("qv_textlog");
    TextLogFile log(tmp.Path("QVJobsLog.txt"));
    EXPECT_FALSE(log.EndsWith("stopped.\n"));  // missing
    PutFile(log.Path(), "0203 09:05:07 - stopped.\n");
    EXPECT_TRUE(log.EndsWith(" - stopped.\n"));
    EXPECT_FALSE(log.EndsWith("stopped."));
    // The file holds 25 bytes and this tail 45, so the answer must be false without reading before
    // the start.
    EXPECT_FALSE(log.EndsWith("a much longer tail than the whole file holds\n"));
}

TEST(TextLogFile, CrashedCopiesAreStampedKeptBesideThePrevCopyAndOnlyTheNewestStay) {
    test::TempFolder tmp("qv_textlog");
    TextLogFile log(tmp.Path("QVJobsLog.txt"));
    // The last two names already hold the stamp used below, so the new copy must become "-3"; of
    // the five copies, the 2024 and January 2025 ones then go.
    const std::string names[] = {"QVJobsLog.crashed-20240101-000000.txt", "QVJobsLog.crashed-20250101-000000.txt",
                                 "QVJobsLog.crashed-20250203-090507.txt", "QVJobsLog.crashed-20250203-090507-2.txt"};
    for (const std::string& name : names) PutFile(tmp.Path(name), "older crash\n");
    // Shares the prefix but carries no stamp, so it is neither counted among the three nor
    // removed.
    PutFile(tmp.Path("QVJobsLog.crashed-notes.txt"), "not a copy\n");
    PutFile(log.Path(), "the crashed run\n");

    const std::string copy = log.KeepCrashedCopy(EncodeDateTime(2025, 2, 3, 9, 5, 7, 400), 3);
    EXPECT_EQ(copy, tmp.Path("QVJobsLog.crashed-20250203-090507-3.txt"));
    EXPECT_EQ(FileText(copy), "the crashed run\n");
    ASSERT_TRUE(log.MoveToPrev());
    log.OpenNew();
    log.WriteLine("the new run");
    log.Close();
    // The copy is another name of the moved log: neither the move nor the new log touches it.
    EXPECT_EQ(FileText(copy), "the crashed run\n");
    EXPECT_EQ(FileText(log.PrevPath()), "the crashed run\n");
    EXPECT_EQ(FileText(log.Path()), "the new run\n");
    // The listing is in byte order, not by age: '-' sorts before '.', which puts "-2" and "-3"
    // ahead of the unnumbered copy.
    EXPECT_EQ(tmp.Entries(), (std::vector<std::string>{"Prev_QVJobsLog.txt", "QVJobsLog.crashed-20250203-090507-2.txt",
                                                        "QVJobsLog.crashed-20250203-090507-3.txt",
                                                        "QVJobsLog.crashed-20250203-090507.txt",
                                                        "QVJobsLog.crashed-notes.txt", "QVJobsLog.txt"}));
    EXPECT_EQ(TextLogFile(tmp.Path("missing.txt")).KeepCrashedCopy(EncodeDateTime(2025, 2, 3, 9, 5, 7, 0), 3), "");
}

TEST(TextLogFile, ACrashedCopyStampedOlderThanTheOthersByAClockSetBackStays) {
    test::TempFolder tmp("qv_textlog");
    TextLogFile log(tmp.Path("QVJobsLog.txt"));
    for (const char* name : {"QVJobsLog.crashed-20260101-000000.txt", "QVJobsLog.crashed-20260102-000000.txt",
                             "QVJobsLog.crashed-20260103-000000.txt"})
        PutFile(tmp.Path(name), "later crash\n");
    PutFile(log.Path(), "the crashed run\n");
    // Four copies with three to keep: by stamp the new one is the oldest, yet 20260101 is removed
    // in its place.
    const std::string copy = log.KeepCrashedCopy(EncodeDateTime(2025, 2, 3, 9, 5, 7, 0), 3);
    EXPECT_EQ(FileText(copy), "the crashed run\n");
    EXPECT_EQ(tmp.Entries(), (std::vector<std::string>{"QVJobsLog.crashed-20250203-090507.txt",
                                                        "QVJobsLog.crashed-20260102-000000.txt",
                                                        "QVJobsLog.crashed-20260103-000000.txt", "QVJobsLog.txt"}));
}

TEST(TextLogFile, ACrashedCopyWhereNoSecondNameCanBeMadeTakesTheLogItself) {
    test::TempFolder tmp("qv_textlog");
    TextLogFile log(tmp.Path("QVJobsLog.txt"));
    PutFile(log.Path(), "the crashed run\n");
    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    // A refused hard link forces the rename fallback, so the log's own name is gone afterwards.
    faulty.FailNth(FileOp::Link, 1, EPERM);
    const std::string copy = log.KeepCrashedCopy(EncodeDateTime(2025, 2, 3, 9, 5, 7, 0), 5);
    EXPECT_EQ(FileText(copy), "the crashed run\n");
    EXPECT_FALSE(std::filesystem::exists(log.Path()));
}

}  // namespace
}  // namespace qv
