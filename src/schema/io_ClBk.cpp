/*
 * Ties a database connection and two reusable queries to a caller's progress and stop callbacks.
 * The constructor borrows or creates the connection and attaches both queries before any other
 * method can run. Messages go through LogCallAppMsg or ProcStatusProgress, and failed statements
 * are reported that way too. The query methods all work on the same connection, and
 * GetUserListFromDB reuses the member data set, so its earlier result is lost.
 */
#include "schema/io_ClBk.h"

#include <algorithm>
#include <thread>

#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"

namespace qv {

TIOCallBackType::TIOCallBackType(TObject* TempHttpReq, TCallBackFuncType TempCallBackFuncAddress,
                                 TCallBackTerminateFuncType TempCallBackTerminateAddress, Connection* ADBConnection)
    : IOQuery(std::make_unique<Query>()),
      IODataSet(std::make_unique<Query>()),
      CallingAppFuncHandle(std::move(TempCallBackFuncAddress)),
      CallingAppTerminateFunc(std::move(TempCallBackTerminateAddress)),
      HttpReqHandle(TempHttpReq) {
    // With a borrowed connection owned_db_ stays null, so destroying this object leaves the
    // caller's connection in existence.
    if (ADBConnection) {
        QuorvelDBHandle = ADBConnection;
        SharedDB = true;
    } else {
        owned_db_ = std::make_unique<Connection>();
        QuorvelDBHandle = owned_db_.get();
    }
    // A shared connection that is open already needs no settings holder.
    auto open = [this](Query& q) {
        if (QuorvelDBHandle->Connected()) {
            q.SetConnection(QuorvelDBHandle);
            return true;
        }
        return GetAndOpenDBHandle(*QuorvelDBHandle, &q, true, kQuorvelDBName, TheServerSettings());
    };
    // Logs before throwing, because the destructor doesn't run for a half-built object and the
    // callback would otherwise hear nothing. The callback members are already set by the
    // initializer list.
    auto fail = [this](const char* text) {
        LogCallAppMsg(text);
        throw Exception(text);
    };
    if (!open(*IODataSet)) fail("E:1; Could Not connect to Quorvel/net Database. Cannot continue.");
    if (!open(*IOQuery)) fail("E:2; Could Not connect to Quorvel/net Database. Cannot continue.");
    // Set on the connection itself, so a borrowed one keeps this field info source for its other
    // users too.
    QuorvelDBHandle->SetFieldInfoSource(&CatalogueFieldInfo());
}

TIOCallBackType::~TIOCallBackType() {
    IOQuery.reset();
    owned_db_.reset();
    IODataSet.reset();
    if (cDebugLevel > 0) DebugTrace("in TIOCallBackType.Destroy done Inherited Destroy;");
}

// The result is always true and can't signal a stop request; GetTerminated answers that.
bool TIOCallBackType::Progress(const std::string& CommentStr) {
    LogCallAppMsg(CommentStr);
    return true;
}

void TIOCallBackType::LogCallAppMsg(const std::string& text) {
    if (CallingAppFuncHandle) {
        // The cast yields null for a null handle or another type. The level is then skipped, but
        // the callback still runs.
        if (auto* info = dynamic_cast<TClbkAppLogInfoType*>(HttpReqHandle)) info->JobLogLevel = 1;
        CallingAppFuncHandle(HttpReqHandle, text);
        // Long loops report often; let the service's other threads run.
        std::this_thread::yield();
    } else if (HttpReqHandle) {
        DebugTrace(" In TIOCallBackType.LogCallAppMsg. " + text);
    }
}

void TIOCallBackType::ProcStatusProgress(const std::string& AIdentStr, const std::string& MessageStr) {
    if (CallingAppFuncHandle) {
        // Stricter than LogCallAppMsg: without a TClbkAppLogInfoType there is nowhere to put the
        // identifier, so the callback is skipped and only the trace below is written.
        if (auto* info = dynamic_cast<TClbkAppLogInfoType*>(HttpReqHandle)) {
            info->AIdent = AIdentStr;
            info->JobLogLevel = 1;
            CallingAppFuncHandle(HttpReqHandle, MessageStr);
            std::this_thread::yield();
        }
    }
    DebugTrace(" In TIOCallBackType.ProcStatusProgress. " + AIdentStr + "=" + MessageStr);
}

bool TIOCallBackType::GetTerminated() const { return CallingAppTerminateFunc ? CallingAppTerminateFunc() : false; }

std::string TIOCallBackType::GetDBname() const {
    if (!QuorvelDBHandle || !QuorvelDBHandle->Connected()) return "";
    if (ServerSettingsExist()) return TheServerSettings().GetDBTypeName();
    return std::string(DBBackendName(QuorvelDBHandle->Backend()));
}

std::unique_ptr<Query> TIOCallBackType::GetDataSetForRectype(int RecType, TObjectList* WhereFldValList,
                                                             bool GetDistinct, std::string_view SelectFldNames) {
    StringList items;
    // The whole field list becomes one item, so Distinct appears once in front of it instead of
    // belonging to a single split field.
    if (GetDistinct) {
        items.Add("Distinct " + std::string(Trim(SelectFldNames)));
    } else {
        std::size_t start = 0;
        // Splits at commas and drops blank pieces: "A, ,B" gives A and B. At the last piece find
        // returns npos, which min cuts to the length, so start ends one past it and the loop
        // stops. The <= admits a trailing comma, where substr at the very end is valid and empty.
        while (start <= SelectFldNames.size()) {
            const std::size_t comma = std::min(SelectFldNames.find(',', start), SelectFldNames.size());
            const std::string item = Trim(SelectFldNames.substr(start, comma - start));
            if (!item.empty()) items.Add(item);
            start = comma + 1;
        }
    }
    return OpenTableDataSet(QuorvelDBHandle, RecType, &items, "", ltBatchOptimistic, WhereFldValList);
}

bool TIOCallBackType::ExecSQLOnQuorvelDB(const std::string& QueryString, std::int64_t& RecordsAffected,
                                         std::string& ErrStr) {
    return ExecSQLOnQuorvelDB(QueryString, Params(), RecordsAffected, ErrStr);
}

bool TIOCallBackType::ExecSQLOnQuorvelDB(const std::string& QueryString, const Params& QueryParams,
                                         std::int64_t& RecordsAffected, std::string& ErrStr) {
    // Cleared first, so a failed statement reports 0 rows. ErrStr is written only on failure and
    // keeps its old text on success.
    RecordsAffected = 0;
    try {
        RecordsAffected = QueryParams.Count() == 0 ? QuorvelDBHandle->Execute(QueryString)
                                                   : QuorvelDBHandle->Execute(QueryString, QueryParams);
        return true;
    } catch (const Exception& e) {  // the data-access layer's errors; anything else propagates
        ErrStr = e.what();
    }
    // The message holds the SQL text but not the parameter values.
    Progress(ErrStr + " on " + QueryString);
    TheClock().Sleep(std::chrono::milliseconds(2));
    return false;
}

// Appends to RepIdsList without clearing it. Exceptions from the query aren't caught here, so such
// a failure reaches the caller as an exception and not as false.
bool TIOCallBackType::GetUserListFromDB(StringList& RepIdsList, std::string& ErrStr) {
    IODataSet->SetSQL("Select CUC_LoginName from General_UserInfo;");
    IODataSet->Open();
    for (IODataSet->First(); !IODataSet->Eof(); IODataSet->Next())
        RepIdsList.Add(IODataSet->Fields(0).AsString());
    IODataSet->Close();
    ErrStr.clear();
    return true;
}

}  // namespace qv
