#pragma once
// Whole-database copies for backups and restores. They work outside any Connection of the process:
// SQLite through its online backup API (a consistent copy while the database is in use, and a
// restore into the live database file), PostgreSQL through pg_dump -Fc and pg_restore, started
// without a shell with the password in their environment only. Failures raise qv::Exception with the
// reason (the tool's own message included, never the password); a failed copy leaves no file.
#include <string>

namespace qv {

struct ConnectionParams;

void BackupDatabaseToFile(const ConnectionParams& params, const std::string& file);
void RestoreDatabaseFromFile(const ConnectionParams& params, const std::string& file);

}  // namespace qv
