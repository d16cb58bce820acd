/*
 * Builds the command line for a PostgreSQL client tool and turns the outcome of its run into a
 * message. PgToolRun only describes the process; the caller runs it and passes the result to
 * PgToolFailure, which returns an empty string for success.
 */
#include "platform/db/PgTools.h"

#include <fmt/format.h>

#include "platform/db/Connection.h"
#include "platform/rtl/Strings.h"

namespace qv::dbi {
namespace {

// Quotes the name by conninfo rules, where a backslash escapes a quote or another backslash:
// o'hara becomes dbname='o\'hara'.
std::string DbNameConnInfo(const std::string& database) {
    std::string quoted = "dbname='";
    for (char c : database) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace

ProcessOptions PgToolRun(const ConnectionParams& params, const std::string& tool, std::vector<std::string> options,
                         const std::vector<std::string>& trailing) {
    ProcessOptions run;
    run.Argv.push_back(tool);
    run.Argv.insert(run.Argv.end(), options.begin(), options.end());
    // An empty host or user is left out, so the tool falls back to its own default.
    if (!params.Host.empty()) run.Argv.insert(run.Argv.end(), {"-h", params.Host});
    run.Argv.insert(run.Argv.end(), {"-p", std::to_string(params.Port)});
    if (!params.User.empty()) run.Argv.insert(run.Argv.end(), {"-U", params.User});
    // A daemon has nobody to type a password: a missing one fails at once.
    run.Argv.insert(run.Argv.end(), {"--no-password", "-d", DbNameConnInfo(params.Database)});
    run.Argv.insert(run.Argv.end(), trailing.begin(), trailing.end());
    if (!params.Password.empty()) run.ExtraEnv.emplace_back("PGPASSWORD", params.Password);
    run.Capture = true;
    run.Timeout = kPgToolTimeout;
    return run;
}

std::string PgToolFailure(const ConnectionParams& params, const std::string& tool, const ProcessResult& result) {
    // The order matters: an exit code means something only for a process that started and ended by
    // itself.
    if (!result.Started) return tool + " could not be started: " + result.StartError;
    if (result.TimedOut) return fmt::format("{} did not finish within {} hours and was ended", tool, kPgToolTimeout.count());
    if (result.ExitCode == 0) return {};
    std::string why = Trim(result.ErrorOutput);
    if (!params.Password.empty()) why = StringReplace(why, params.Password, "********");
    return fmt::format("{} ended with exit code {}: {}", tool, result.ExitCode, why.empty() ? "no message" : why);
}

}  // namespace qv::dbi
