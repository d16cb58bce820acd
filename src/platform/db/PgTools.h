#pragma once
// Running PostgreSQL's own tools (pg_dump, pg_restore) against a connection's database: no shell, the
// password only in the tool's environment, and failures told without it.
#include <chrono>
#include <string>
#include <vector>

#include "platform/rtl/Process.h"

namespace qv {

struct ConnectionParams;

namespace dbi {

// A whole dump or restore may run this long.
inline constexpr std::chrono::hours kPgToolTimeout{4};

// tool + options + the server, port, user and database (as a conninfo naming only the database, so no
// part of the name is read as another setting) + trailing; captured, bounded by kPgToolTimeout.
ProcessOptions PgToolRun(const ConnectionParams& params, const std::string& tool, std::vector<std::string> options,
                         const std::vector<std::string>& trailing);
// Why the run failed ("" when it succeeded), the tool's own message included, the password blanked out.
std::string PgToolFailure(const ConnectionParams& params, const std::string& tool, const ProcessResult& result);

}  // namespace dbi
}  // namespace qv
