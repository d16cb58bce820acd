/*
 * Replaces the contents of a live database with those of a backup file, through SQLite's backup
 * API or pg_restore. Each way first checks the file's leading bytes, and for SQLite its structure
 * as well, so a file refused there never reaches the live database. The maintenance gate is told
 * of the restore after these checks and before the first write. The overwriting itself is one
 * transaction, and failures are raised with the backup's path and a reason.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "platform/db/Connection.h"
#include "platform/db/DbFileBackup.h"
#include "platform/db/MaintenanceGate.h"
#include "platform/db/PgTools.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

[[noreturn]] void RestoreFailed(const std::string& file, const std::string& why) {
    throw Exception("Unable to restore the database from " + file + ": " + why);
}

// The first bytes of the backup, after checking that it is a plain file.
std::string BackupFileStart(const std::string& file, std::size_t n) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) RestoreFailed(file, "the file does not exist.");
    // stat follows symbolic links, so a link to a plain file passes, while a folder or a pipe is
    // refused before anything tries to read it.
    if (!S_ISREG(st.st_mode)) RestoreFailed(file, "it is not a plain file.");
    std::ifstream in(file, std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    // A file shorter than n gives a shorter string, an empty one "", and neither equals the
    // signature the callers compare with.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

class RestoreSqliteDb {
public:
    RestoreSqliteDb(const std::string& path, int flags, int busyMs, const std::string& file) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
            RestoreFailed(file, "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
        sqlite3_busy_timeout(db_, busyMs);
    }
    ~RestoreSqliteDb() { sqlite3_close_v2(db_); }
    RestoreSqliteDb(const RestoreSqliteDb&) = delete;
    RestoreSqliteDb& operator=(const RestoreSqliteDb&) = delete;
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// quick_check's first answer; "ok" for a sound database.
std::string QuickCheck(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    // An error text is returned like any other answer: the caller takes whatever is not "ok" as
    // damage. The argument 1 stops the check at the first problem.
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string answer;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
        answer = sqlite3_errmsg(db);
    // The column's text belongs to the statement and dies with it, so it has been copied into
    // answer before this call.
    sqlite3_finalize(st);
    return answer;
}

void RestoreSqlite(const ConnectionParams& params, const std::string& file) {
    static constexpr char kMagic[] = "SQLite format 3";  // and its NUL: the 16-byte header
    // Both sides carry an explicit length of 16; built from the bare pointer, the string would end
    // before the NUL and hold 15 bytes.
    if (BackupFileStart(file, sizeof kMagic) != std::string(kMagic, sizeof kMagic))
        RestoreFailed(file, "it is not an SQLite database.");
    const int waitMs = MaintenanceWaitSecs(params.CommandTimeout) * 1000;
    RestoreSqliteDb source(file, SQLITE_OPEN_READONLY, waitMs, file);
    const std::string check = QuickCheck(source.get());
    if (check != "ok") RestoreFailed(file, "the backup is damaged (" + check + ").");

    // Comes after the checks, so a refused backup is not noted, but before the copy, so one that
    // fails midway has been.
    TheMaintenanceGate().NoteRestored();
    RestoreSqliteDb live(params.Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, waitMs, file);
    sqlite3_backup* copy = sqlite3_backup_init(live.get(), "main", source.get(), "main");
    if (!copy) RestoreFailed(file, sqlite3_errmsg(live.get()));
    // one step copies everything inside one write transaction of the live database: a failure
    // leaves it as it was
    const int rc = sqlite3_backup_step(copy, -1);
    // Finishing rolls back a copy that did not complete, and has to happen before the two handles
    // are closed.
    sqlite3_backup_finish(copy);
    // There is no loop of retries here: the busy time-out set on the handles does the waiting
    // inside the step, 30000 ms for a wait of 30 seconds.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        RestoreFailed(file, fmt::format("the database {} stayed in use for {} seconds.", params.Path, waitMs / 1000));
    if (rc != SQLITE_DONE) RestoreFailed(file, sqlite3_errstr(rc));
}

void RestorePostgres(const ConnectionParams& params, const std::string& file) {
    // A plain SQL script from pg_dump lacks this signature and is refused here, since pg_restore
    // reads archives only.
    if (BackupFileStart(file, 5) != "PGDMP") RestoreFailed(file, "it is not a pg_dump archive (custom format).");
    // one transaction: a failure anywhere leaves the database as it was
    const ProcessOptions run = dbi::PgToolRun(params, "pg_restore",
                                              {"--clean", "--if-exists", "--no-owner", "--single-transaction"}, {file});
    TheMaintenanceGate().NoteRestored();
    const ProcessResult r = RunProcess(run);
    if (const std::string why = dbi::PgToolFailure(params, "pg_restore", r); !why.empty())
        RestoreFailed(file, why + ".");
}

}  // namespace

void RestoreDatabaseFromFile(const ConnectionParams& params, const std::string& file) {
    if (params.Backend == DbBackend::SQLite)
        RestoreSqlite(params, file);
    else
        RestorePostgres(params, file);
}

}  // namespace qv
