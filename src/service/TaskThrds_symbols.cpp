// The symbol-activation task and the program-update task.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/WebHelpers.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_TabDefs.h"
#include "service/DataServiceIntf.h"
#include "service/TaskThrds.h"
#include "service/UpdateServer.h"

namespace qv {
namespace {

// The task's section in AutoTask.Ini: the attempt count and the outcome are both recorded under
// this one name.
constexpr const char* kSymbolActivationTask = "SymbolActivation";
// The clear statement, the select and its where clause all take this record type, so the rows
// cleared and the rows set belong to one table.
constexpr int kSecuritiesRecType = 19;
// SLF_ApprovalStatus has to stay in this list, because ActivateSymbols edits that field on the
// rows the query returns.
constexpr const char* kSymbolActivationColumns =
    "SLF_Symbol, SLF_Description, SLF_SecType, SLF_Cusip, SLF_DownLoadType, SLF_Group, SLF_SecClass, SLF_SecStyle, "
    "SLF_Currency, SLF_ApprovalStatus";
constexpr const char* kUpdateInfoFileName = "VezodezIve.INF";

// Every account of the database, one unquoted number per line: the symbol clause quotes them itself.
// Read quoted, so that a number holding a comma stays one item.
void SymAllAccounts(Connection& db, StringList& accounts) {
    std::string quoted;
    GetAccountsForRepId(db, "", quoted, true, true);
    // A blank literal means no accounts: the list is left as it was passed, rather than given an
    // item with an empty number.
    if (Trim(quoted) == kQuotedBlank) return;
    std::vector<std::string> literals;
    SplitQuotedLiterals(quoted, &literals);
    // Dequoting also turns a doubled quote back into one, so 'O''Neil' is added as O'Neil.
    for (const std::string& literal : literals) accounts.Add(AnsiDequotedStr(literal, '\''));
}

// Large runs log less often: 300 rows give a line at 30, 45, 60 and so on to 300, while 20 rows
// give one at 5, 10, 15 and 20. With fewer than five rows no line is due.
bool SymProgressLineDue(int row, int count) {
    return count >= 100 ? row >= 30 && row % 15 == 0 : row % 5 == 0;
}

}  // namespace

// Returns 0 when the symbols were activated, 1 when the callback object or the database could not
// be started, and 2 when ActivateSymbols threw. The outcome goes to the task's status in each case
// but the first failure, which returns before any status is written.
std::uint8_t TThreadTimer::DoSymbolActivation(TDateTime ATaskTime, bool ADontRunTaskAgainToday,
                                              bool AOkToWriteStatus, const std::string&, std::int32_t) {
    // The new callback object takes over only once it is initialised, so a failure leaves the thread
    // with the one it had rather than with one that has no connection.
    std::unique_ptr<TDataServiceBase> callBack = CreateDataService(nullptr, TerminatedCallback(), UpdateStatCallback());
    // An object that comes initialised from the factory is used as it is; InitializeCallBack runs
    // only for one that does not.
    if (!callBack->CallBackInitialized() && !callBack->InitializeCallBack()) {
        UpdateStat(nullptr,
                   "Unable to Re-initialize Call Back for Quorvel/net QVOrvandel Thread due to call-back "
                   "initialization failure.");
        return 1;
    }
    // From here on the thread owns the new object, and it keeps it even if the database check
    // below fails.
    ScriptCallBackObj_ = std::move(callBack);
    Wait(std::chrono::milliseconds(50));

    // The activation makes its own data set; only the connection is checked here.
    if (!GetAndOpenDBHandle(ScriptCallBackObj_->QuorvelDBHandle(), nullptr, true, kQuorvelDBName, Settings())) {
        UpdateStat(nullptr,
                   "Could not connect to Quorvel/net Database. Cannot continue with Symbol Activation Task. For "
                   "ActiveInActiveSymbolDS");
        // Unlike the callback failure above, this one is recorded as a run that was not done.
        UpdateAutoTaskStatus(kSymbolActivationTask, false, kSymbolActivationOrder, AOkToWriteStatus,
                             ADontRunTaskAgainToday, ATaskTime);
        return 1;
    }
    UpdateStat(nullptr, "Starting Symbol Activation Task....");
    std::uint8_t result = 0;
    try {
        // ActivateSymbols commits or rolls back before it returns or throws, so the handler below
        // has only to log and set the result.
        const std::int32_t processed = ActivateSymbols();
        UpdateStat(nullptr, fmt::format("Finished Processing {} Symbols and Set Active Status to True.", processed));
        IncTaskAttemptDoneCount(kSymbolActivationTask);
    } catch (const std::exception& e) {
        result = 2;
        UpdateStat(nullptr, std::string("Unable to execute Symbol Activation Task. Error : ") + e.what());
    }
    // Written after the transaction has ended, so the recorded outcome matches what the table now
    // holds; only a result of 0 counts as done.
    UpdateAutoTaskStatus(kSymbolActivationTask, result == 0, kSymbolActivationOrder, AOkToWriteStatus,
                         ADontRunTaskAgainToday, ATaskTime);
    UpdateStat(nullptr, "Finished Symbol Activation Task.");
    return result;
}

// Works in two passes inside one transaction: the first clears the status of every security, the
// second sets it again for those the symbol clause selects. Other connections therefore do not see
// the cleared state as committed data, and a failure in either pass brings the old statuses back.
// Returns the number of securities set.
std::int32_t TThreadTimer::ActivateSymbols() {
    Connection& db = ScriptCallBackObj_->QuorvelDBHandle();
    const std::string table(RecTypeTableName(kSecuritiesRecType));

    UpdateStat(nullptr, "Updating All Symbols Active Status to False...");
    db.BeginTrans();
    try {
        Params inactive;
        inactive.Add("P0").SetAsBoolean(false);
        // There is no where clause, so a security that has fallen out of use since the last run
        // loses its status here.
        const std::int64_t cleared = db.Execute("Update " + table + " set SLF_ApprovalStatus = :P0", inactive);
        if (cleared > 0)
            UpdateStat(nullptr, fmt::format("  Processed {} Symbols and Set Active Status to False", cleared));
    } catch (const std::exception& e) {
        // The failed pass is logged here, then DoSymbolActivation logs the rethrown error once
        // more and returns 2.
        UpdateStat(nullptr, std::string("Unable to Set all symbols  Active Status to False. Error - ") + e.what());
        db.RollbackTrans();
        throw;
    }

    try {
        // 36 months apply both when there is no ini file and when the key is missing.
        const std::int32_t months = GlobScriptFHandle ? GlobScriptFHandle->ReadInteger("Global", "InActiveTranMonths", 36)
                                                      : 36;
        // The time is dropped so that the window runs between whole days: at 10:00 on 15 March
        // 2024 it ends on 15 March 2024 and, with 36 months, starts on 15 March 2021.
        const TDateTime today = DateOf(TheClock().Now());
        const TDateTime cutOff = IncMonthsKeepMonthEnd(-months, today);
        UpdateStat(nullptr, fmt::format("Calculating Active (Including Auxiliary tables) and Whitelisted Symbols for "
                                        "{} months from Today....",
                                        months));
        StringList accounts;
        SymAllAccounts(db, accounts);
        std::string clause;
        GetSLFetchQueryStr(kSecuritiesRecType, Settings(), db, 2, today, cutOff, accounts, true, "", false, true,
                           false, clause);

        UpdateStat(nullptr, "Fetching Active Symbols for processing....");
        Query symbols(&db);
        // The edits of the loop are collected in the data set and go to the database together at
        // UpdateBatch.
        symbols.SetLockType(ltBatchOptimistic);
        symbols.SetSQL(std::string("Select ") + kSymbolActivationColumns + " from " + table + " where " + clause +
                       " order by SLF_Symbol ASC");
        symbols.Open();

        const int count = symbols.RecordCount();
        UpdateStat(nullptr, fmt::format("Starting Active Symbols for processing for {} symbols....", count));
        int row = 0;
        // The loop has no Post of its own: moving on with Next is what completes the edit of the
        // row before.
        for (symbols.First(); !symbols.Eof(); symbols.Next()) {
            ++row;
            symbols.Edit();
            symbols.FieldByName("SLF_ApprovalStatus").SetAsBoolean(true);
            if (SymProgressLineDue(row, count))
                UpdateStat(nullptr, fmt::format("  Processed Active Symbol {} of {}", row, count));
        }
        // An edit still open when the loop ends is posted first, so that the last row is part of
        // the batch.
        if (symbols.State() == dsEdit) symbols.Post();
        // The batch has to be sent before the commit, or its updates would fall outside the
        // transaction that cleared the statuses.
        symbols.UpdateBatch();
        db.CommitTrans();
        return row;
    } catch (...) {
        // The transaction may already be over when the exception arrives, for instance from the
        // commit itself, and a rollback is only due while one is open.
        if (db.InTransaction()) db.RollbackTrans();
        throw;
    }
}

// Reads the update server from the ini file, fetches the information file into the user data
// folder and traces the date found in it. Each path returns 0 and no task status is written, so a
// failed check shows only in the log.
std::uint8_t TThreadTimer::DoProgramUpdate(TDateTime, bool, bool, const std::string&, std::int32_t) {
    // Checked before the first log line, so a thread that is stopping leaves no trace of this
    // task.
    if (IsTerminatedOrSuspended()) return 0;
    UpdateStat(nullptr, "Checking for Quorvel/net Program files update...");
    const std::string server = GlobScriptFHandle ? GlobScriptFHandle->ReadString("Global", "WUServerURL", "") : "";
    // An ini file that is absent, a missing key and a value of blanks are all treated alike: one
    // line in the log and no request.
    if (Trim(server).empty()) {
        UpdateStat(nullptr, "Unable to check for Quorvel/net Program files update: [Global] WUServerURL of " +
                                std::string(kAutoTaskFileName) + " names no update server.");
    } else {
        // Only the file's date is read: nothing fetched is ever run or installed.
        std::string date;
        try {
            ReadRemoteIniValue(UpdateServerFileAddress(server, kUpdateInfoFileName), "update", "date", GetUserDataPath(),
                               date);
            // The date goes to the debug trace only, so with a debug level of 0 a successful check
            // logs just the first and last lines.
            if (cDebugLevel > 0) DebugTrace("  Program files update date : " + date);
        } catch (const std::exception& e) {
            UpdateStat(nullptr, std::string("Unable to check for Quorvel/net Program files update. Error : ") + e.what());
        }
    }
    UpdateStat(nullptr, "Checked for Quorvel/net Program files update...");
    return 0;
}

}  // namespace qv
