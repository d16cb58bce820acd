/*
 * Copies a whole database into a file, through SQLite's backup API or by running pg_dump. Both
 * ways fill a temporary file beside the target and rename it onto the target as the last step, so
 * a failure before that leaves the target as it was. Failures are raised by one helper that names
 * source and target, and unwinding removes the temporary file.
 */
#include "platform/db/DbFileBackup.h"
#include "platform/db/PgTools.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Process.h"

namespace qv {

namespace {

// Between tries of a copy the source's locks refused; the tries end at the command time-out.
constexpr std::chrono::milliseconds kBusyRetryPause{100};

// Gives, for example, "PostgreSQL sales@db1:5432". It ends up in error messages, so user and
// password stay out.
std::string DescribeSource(const ConnectionParams& params) {
    if (params.Backend == DbBackend::SQLite) return "SQLite " + params.Path;
    return "PostgreSQL " + params.Database + "@" + params.Host + ":" + std::to_string(params.Port);
}

[[noreturn]] void CopyFailed(const ConnectionParams& params, const std::string& file, const std::string& reason) {
    throw Exception("Unable to copy the database " + DescribeSource(params) + " to " + file + ": " + reason);
}

// A new, empty, private file beside the target, removed again unless Keep() is called.
class TempBeside {
public:
    TempBeside(const ConnectionParams& params, const std::string& target) {
        // mkstemp overwrites the six X's in the buffer it is given, so the name is built in a
        // writable array ending in a NUL: /b/q.copy becomes /b/q.copy.part- and six characters of
        // mkstemp's choice.
        std::vector<char> name(target.begin(), target.end());
        for (char c : std::string_view(".part-XXXXXX")) name.push_back(c);
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) CopyFailed(params, target, "cannot create a file beside it: " + std::error_code(errno, std::generic_category()).message());
        ::close(fd);
        path_ = name.data();
    }
    ~TempBeside() {
        if (path_.empty()) return;
        std::remove(path_.c_str());
        // SQLite's rollback journal for the copy has this name; when there is none, the failed
        // remove is ignored.
        std::remove((path_ + "-journal").c_str());
    }
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;
    const std::string& Path() const { return path_; }
    void PutInPlace(const std::string& target) {
        RenameFile(path_, target);
        // Cleared after the rename has returned: if that throws, the destructor still knows which
        // file to remove.
        path_.clear();
    }

private:
    std::string path_;
};

struct SqliteHandle {
    sqlite3* db = nullptr;
    ~SqliteHandle() { sqlite3_close_v2(db); }
    std::string Error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

void BackupSqlite(const ConnectionParams& params, const std::string& file) {
    const int timeoutMs = params.CommandTimeout > 0 ? params.CommandTimeout * 1000 : 0;
    SqliteHandle src;
    if (sqlite3_open_v2(params.Path.c_str(), &src.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        CopyFailed(params, file, src.Error());
    sqlite3_busy_timeout(src.db, timeoutMs);
    TempBeside temp(params, file);
    {
        SqliteHandle dst;
        // SQLITE_OPEN_CREATE is not needed: the file exists, and SQLite takes an empty file for an
        // empty database.
        if (sqlite3_open_v2(temp.Path().c_str(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            CopyFailed(params, file, dst.Error());
        sqlite3_backup* backup = sqlite3_backup_init(dst.db, "main", src.db, "main");
        if (!backup) CopyFailed(params, file, dst.Error());
        // One step copies every page inside one read transaction: the copy is of one moment.
        const std::int64_t deadline = TheClock().TickMs() + timeoutMs;
        int rc = SQLITE_OK;
        for (;;) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
            // With CommandTimeout 30 the tries end once 30000 ms have passed; with 0 there is no
            // deadline and the loop runs until a step is not refused.
            if (timeoutMs > 0 && TheClock().TickMs() >= deadline) break;
            TheClock().Sleep(kBusyRetryPause);
        }
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) CopyFailed(params, file, sqlite3_errstr(rc));
        // The copy must be closed before it is renamed. sqlite3_close reports a handle still in
        // use, where sqlite3_close_v2 would put the closing off; the null set afterwards keeps the
        // destructor from closing twice.
        if (sqlite3_close(dst.db) != SQLITE_OK) CopyFailed(params, file, dst.Error());
        dst.db = nullptr;
    }
    temp.PutInPlace(file);
}

void BackupPostgres(const ConnectionParams& params, const std::string& file) {
    TempBeside temp(params, file);
    std::vector<std::string> options = {"-Fc"};
    // Without this option pg_dump waits for another session's table lock without limit; 30 gives
    // --lock-wait-timeout=30s.
    if (params.CommandTimeout > 0)
        options.push_back("--lock-wait-timeout=" + std::to_string(params.CommandTimeout) + "s");
    const ProcessResult result = RunProcess(dbi::PgToolRun(params, "pg_dump", options, {"-f", temp.Path()}));
    if (const std::string why = dbi::PgToolFailure(params, "pg_dump", result); !why.empty())
        CopyFailed(params, file, why);
    temp.PutInPlace(file);
}

}  // namespace

void BackupDatabaseToFile(const ConnectionParams& params, const std::string& file) {
    if (params.Backend == DbBackend::SQLite)
        BackupSqlite(params, file);
    else
        BackupPostgres(params, file);
}

}  // namespace qv
