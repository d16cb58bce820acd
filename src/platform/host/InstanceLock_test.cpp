/*
 * Exercises InstanceLock on real files in temporary folders: exclusion between two opens, the mark
 * passed from one holder to the next, and the errors for paths that cannot be opened. One process
 * suffices, since flock conflicts between separate opens of a file.
 */
#include "platform/host/InstanceLock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

TEST(InstanceLock, IsExclusiveWhileHeldAndFreeOnceReleased) {
    test::TempFolder tmp("qv_lock");
    const std::string path = tmp.Path("QVOrvandel.lock");
    auto first = InstanceLock::TryAcquire(path);
    ASSERT_NE(first, nullptr);
    // A second open of the file conflicts as another process would.
    EXPECT_EQ(InstanceLock::TryAcquire(path), nullptr);
    first.reset();
    // The temporary lock returned here is released again at the end of the statement.
    EXPECT_NE(InstanceLock::TryAcquire(path), nullptr);
}

TEST(InstanceLock, TellsTheNextHolderWhetherTheLastOneMarkedItsStop) {
    struct Case {
        const char* name;
        bool markRunning;
        bool markStopped;
        bool cleanAfter;
    };
    const Case cases[] = {
        {"a new file", false, false, true},
        {"a run that ended without its stop", true, false, false},
        {"a run that stopped", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder tmp("qv_lock");
        // A new folder for each case, so no mark carries over from the one before.
        const std::string path = tmp.Path("QVOrvandel.lock");
        {
            auto lock = InstanceLock::TryAcquire(path);
            ASSERT_NE(lock, nullptr);
            // The file was just created and is empty, which reads as a clean stop.
            EXPECT_TRUE(lock->PreviousStoppedCleanly());
            if (c.markRunning) lock->MarkRunning();
            if (c.markStopped) lock->MarkStopped();
        }
        // The scope above has destroyed the first lock; while it lived, this call would return
        // null.
        auto next = InstanceLock::TryAcquire(path);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->PreviousStoppedCleanly(), c.cleanAfter);
    }
}

TEST(InstanceLock, RefusesASymbolicLinkAndAMissingFolderWithTheReason) {
    test::TempFolder tmp("qv_lock");
    test::PutFile(tmp.Path("target"), "keep\n");
    std::filesystem::create_symlink(tmp.Path("target"), tmp.Path("QVOrvandel.lock"));
    // O_NOFOLLOW makes the open fail on the link, and O_CREAT creates a file but not its missing
    // folders. Both therefore end in the same message, followed by the system's reason.
    for (const std::string& path : {tmp.Path("QVOrvandel.lock"), tmp.Path("no/such/QVOrvandel.lock")}) {
        try {
            (void)InstanceLock::TryAcquire(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot open the lock file " + path + ": "), std::string::npos)
                << e.what();
        }
    }
    // The unchanged text shows that nothing was written through the link.
    EXPECT_EQ(test::FileText(tmp.Path("target")), "keep\n");
}

}  // namespace
}  // namespace qv
