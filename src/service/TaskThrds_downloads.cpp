// The download task and the batch-valuation task.
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "service/BatchOpsIntf.h"
#include "service/DataServiceIntf.h"
#include "service/TaskThrds.h"

namespace qv {
namespace {

// The section name is also the task name handed to IncTaskAttemptDoneCount and
// UpdateAutoTaskStatus, so a task's settings, attempt counter and recorded status stay under one
// key.
constexpr const char* kDownloadSection = "AutoDownLoad";
constexpr const char* kValuationSection = "BatchValuations";
constexpr int kFriday = 6;  // DayOfWeek: Sunday = 1

// Key has two uses: it is looked up in the EnabledDownloads list, and it is the name of the
// setting that holds the service for that kind.
struct DownloadKindKey {
    std::string_view Key;  // of [AutoDownLoad]; "dl_" + Key names the kind
    DownloadDataType Kind;
};
// In the order the pairs are made.
constexpr std::array<DownloadKindKey, 3> kDownloadKindKeys = {{
    {"Distributions", DownloadDataType::dl_Distributions},
    {"Historic", DownloadDataType::dl_Historic},
    {"Current", DownloadDataType::dl_Current},
}};

// Matches without regard to case and returns a pointer into the constant table, so the caller owns
// nothing. A key outside the table gives nullptr.
const DownloadKindKey* DownloadKindOf(std::string_view key) {
    for (const auto& k : kDownloadKindKeys)
        if (SameText(k.Key, key)) return &k;
    return nullptr;
}

// A driver result as a task result: 0 only for success, whatever the width of the code.
std::uint8_t TaskResultOf(std::int32_t code) {
    // Only a true 0 may come back as 0. A plain cast would turn 256 into 0 and report success;
    // here 3 stays 3, while 256 and -1 both become 1.
    if (code == 0) return 0;
    return code > 0 && code <= 255 ? static_cast<std::uint8_t>(code) : 1;
}

}  // namespace

// Turns "kind=service" pairs into "service=path" entries that carry the set of kinds as their
// object. It appends to services without clearing it, so a caller that reuses the list must empty
// it first. Pairs that are refused are left out and do not stop the others.
void TThreadTimer::CollectActivatedServices(const StringList& pairs, StringList& services) {
    const std::string dlConfig = GetQVUserScriptsPath() + kDLConfigFileName;
    const TDLPeriodType period =
        GlobScriptFHandle ? PeriodFromName(GlobScriptFHandle->ReadString(kDownloadSection, "TaskPeriod", "dlpDaily"))
                          : TDLPeriodType::dlpDaily;
    // The weekday comes from the clock, not from the task time: a task dated Friday but run on
    // Thursday gets no daily distributions.
    const bool friday = DayOfWeek(TheClock().Now()) == kFriday;
    for (int i = 0; i < pairs.Count(); ++i) {
        const std::string kindKey = pairs.Names(i);
        const std::string service = pairs.ValueFromIndex(i);
        const DownloadKindKey* kind = DownloadKindOf(kindKey);
        // An unknown kind is dropped without a log line, unlike the two refusals below.
        if (!kind) continue;
        // A service name becomes a file name in the scripts folder, so it must not reach outside it.
        if (!IsPlainFileName(service)) {
            UpdateStat(nullptr, "Download service name is not valid : '" + service +
                                    "'. This service will not be processed. Download Type : '" + kindKey + "'");
            continue;
        }
        if (!IsDownloadServiceActivated(dlConfig, service)) {
            UpdateStat(nullptr, "Download service not activated : '" + service +
                                    "'. This service will not be processed. Download Type : '" + kindKey + "'");
            continue;
        }
        // The Friday rule applies to the daily period alone; with another period, distributions
        // are taken on whatever day the task runs.
        if (period == TDLPeriodType::dlpDaily && kind->Kind == DownloadDataType::dl_Distributions && !friday) continue;
        // A service appears once however many kinds use it. Historic=SvcA followed by Current=SvcA
        // leaves one SvcA entry whose set holds both kinds, so the driver does not get the service
        // twice.
        const int at = services.IndexOfName(service);
        if (at >= 0) {
            if (auto* kinds = services.ObjectAs<TDownloadKindsObj>(at)) kinds->Kinds.Include(kind->Kind);
            continue;
        }
        // The unique_ptr keeps the set until AddObject has returned, so an exception while adding
        // does not leak it. The release afterwards leaves the object to the list.
        auto kinds = std::make_unique<TDownloadKindsObj>(DownloadDataTypeSet{kind->Kind});
        services.AddObject(service + "=" + GetQVScriptsPath(0) + service + ".Svc", kinds.get());
        kinds.release();
    }
}

// Builds the kind and service pairs, calls the driver once for all symbols, then once for each
// override entry left in the list. The result is that of the last driver call, narrowed by
// TaskResultOf. The user name parameter is not used.
std::uint8_t TThreadTimer::DoAutoDownLoad(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                          const std::string&, std::int32_t AOffsetDays) {
    // Shared exit for a run without work: the attempt is counted and 0 is returned, yet the
    // recorded status is "not done".
    const auto nothingToDo = [&](const std::string& why) -> std::uint8_t {
        UpdateStat(nullptr, "Nothing to process in scheduled downloads. " + why);
        IncTaskAttemptDoneCount(kDownloadSection);
        UpdateAutoTaskStatus(kDownloadSection, false, kAutoDownLoadOrder, AOkToWriteStatus, ADontRunTaskAgainToday,
                             ATaskTime);
        return 0;
    };
    StringList enabled;
    if (GlobScriptFHandle) enabled.SetCommaText(GlobScriptFHandle->ReadString(kDownloadSection, "EnabledDownloads", ""));
    // This return also covers a null GlobScriptFHandle, because the list then stays empty. The
    // loop below relies on that when it dereferences the handle.
    if (enabled.IsEmpty())
        return nothingToDo("No download service selected. Please first select download services.");

    StringList pairs;
    for (const auto& k : kDownloadKindKeys) {
        // A kind that is not enabled is passed over even if its setting names a service.
        if (enabled.IndexOf(k.Key) < 0) continue;
        const std::string service = Trim(GlobScriptFHandle->ReadString(kDownloadSection, k.Key, ""));
        if (!service.empty()) pairs.Add(std::string(k.Key) + "=" + service);
    }
    if (pairs.IsEmpty())
        return nothingToDo(
            "Download services were selected but none were activated. Please first activate download services.");

    // TDateTime counts in days, so 45681.25 with an offset of 3 gives 45678.25. Only the driver
    // gets this date; the status keeps ATaskTime.
    const TDateTime downloadDate = ATaskTime - AOffsetDays;
    StringList services(true);
    // The list may come back empty; the driver is still called with it.
    CollectActivatedServices(pairs, services);

    // Starts as a failure, so a thread terminated before the first call does not report success.
    std::int32_t result = 1;
    // Made with the thread and only ever replaced by another one: never empty here.
    TDataServiceBase& callback = *ScriptCallBackObj();
    StringList overrides(true);
    if (!IsTerminatedOrSuspended()) {
        UpdateStat(nullptr, "Starting scheduled download now for all symbols.");
        StringList allSymbols;
        allSymbols.Add("*");
        result = DoAutoDownloads(services, callback, &allSymbols, &overrides, downloadDate);
    }

    // Our download driver runs and empties the list itself; this pass serves a driver that leaves entries.
    overrides.Sort();
    // Each pass extracts one entry before anything can skip it, so the loop ends even after
    // termination.
    while (!overrides.IsEmpty()) {
        // Copied first, because Extract removes the string along with its object. From then on
        // owned frees the object, also on the continue below.
        const std::string entry = overrides[0];
        std::unique_ptr<TObject> owned(overrides.Extract(0));
        const auto* list = dynamic_cast<TSymbolListObj*>(owned.get());
        if (IsTerminatedOrSuspended() || !list) continue;
        // The entry is the service, or service=... as the driver may write it.
        const std::string service = entry.substr(0, entry.find('='));
        // Keeps the kinds and replaces their services: Current=SvcA and Historic=SvcB become
        // Current=SvcY and Historic=SvcY, which collect into one entry with both kinds. The
        // original services are not needed again.
        for (int i = 0; i < pairs.Count(); ++i) pairs.Put(i, pairs.Names(i) + "=" + service);
        services.Clear();
        CollectActivatedServices(pairs, services);
        const std::string symbols = list->Symbols.CommaText();
        UpdateStat(nullptr, "Starting scheduled downloads for override symbols : " + symbols +
                                " for service : " + service);
        // The null override list means this call has no list to add further overrides to. Its
        // result replaces the earlier one.
        result = DoAutoDownloads(services, callback, &list->Symbols, nullptr, downloadDate);
        UpdateStat(nullptr, "Finished scheduled downloads for override symbols : " + symbols +
                                " for service : " + service);
    }

    // The counter moves only on success, whereas the status is written either way.
    if (result == 0) IncTaskAttemptDoneCount(kDownloadSection);
    UpdateAutoTaskStatus(kDownloadSection, result == 0, kAutoDownLoadOrder, AOkToWriteStatus, ADontRunTaskAgainToday,
                         ATaskTime);
    if (!IsTerminatedOrSuspended()) UpdateStat(nullptr, "Finished scheduled downloads.");
    return TaskResultOf(result);
}

// Maps the task settings onto a batch operation, runs it and records the outcome. An exception
// derived from std::exception inside the try block becomes a log line and result 1, and the status
// is still written.
std::uint8_t TThreadTimer::DoBatchValuations(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                             const std::string& ARunningUserName, std::int32_t AOffsetDays) {
    TBatchOpsArgs args;
    args.Terminated = TerminatedCallback();
    args.Log = UpdateStatCallback();
    // The operation only reads the settings; nullptr stays "the process's holder".
    args.LogInUser = TLogInUserInfo{ARunningUserName, 0, const_cast<TServerSettings*>(FContext.Settings)};
    auto op = CreateOrvandelBatchValuations(std::move(args));
    StringList accounts;
    UpdateStat(nullptr, "Starting Batch Valuations Task....");

    std::uint8_t result = 0;
    try {
        // Thrown inside the try block so that a missing configuration is logged and recorded like
        // a failed run.
        if (!GlobScriptFHandle) throw Exception("The tasks configuration file is not open.");
        const IniFile& ini = *GlobScriptFHandle;
        const char* sec = kValuationSection;
        // Date and offset are handed over separately; unlike the download task, nothing is
        // subtracted here.
        op->EffectiveDate = ATaskTime;
        op->OffsetDays = AOffsetDays;
        op->PurgeRetainDays = ini.ReadInteger(sec, "PurgeCount", 93);
        op->PurgePrdType = ini.ReadBoolText(sec, "PurgeEnabled", false);
        op->RetainPrdType = PeriodFromName(ini.ReadString(sec, "RetainPeriod", "dlpWeekly"));
        op->ForceRecalc = ini.ReadBoolText("Global", "RecomputeNonPertRecs", false);
        // The setting is phrased as a negative, hence the inversion: without the key, the transfer
        // is on.
        op->XferFromBlotter = !ini.ReadBoolText(sec, "NoXferTranBlotter", false);
        op->RemoveDups = ini.ReadBoolText(sec, "CheckRemDups", false);
        op->Reconcile = ini.ReadBoolText(sec, "PopReconRecs", true);
        op->DnloadType = ini.ReadBoolText(sec, "DLMissingPrices", true) ? TDnloadType::DontDnload
                                                                         : TDnloadType::DnloadIfNeeded;
        op->BondAmortSpec = static_cast<std::uint8_t>(ini.ReadInteger(sec, "BondAccretionAmortization", 0));
        op->SymbolFixupType = static_cast<std::uint8_t>(ini.ReadInteger("Global", "SymbolFixupType", 0));
        op->FixupSymbols = ini.ReadString("Global", "FixupSymbols", "");
        // The operation gets the symbols both as raw text and split, so "IBM,MSFT" also arrives as
        // two entries.
        op->FixupSymbList.SetCommaText(op->FixupSymbols);

        // The operation fills accounts with those it selected, which gives the count in the
        // success line. If it throws, the counter and that line are skipped.
        op->ExecuteBatchOperations(accounts);
        IncTaskAttemptDoneCount(kValuationSection);
        UpdateStat(nullptr, "Finished Successfully executing Batch Valuations Task and processed " +
                                std::to_string(accounts.Count()) + " Accounts.");
    } catch (const std::exception& e) {
        result = 1;
        UpdateStat(nullptr, std::string("Unable to execute Batch Valuations Task. Error : ") + e.what());
    }
    op.reset();
    UpdateAutoTaskStatus(kValuationSection, result == 0, kBatchValuationsOrder, AOkToWriteStatus,
                         ADontRunTaskAgainToday, ATaskTime);
    UpdateStat(nullptr, "Finished Batch Valuations job.");
    return result;
}

}  // namespace qv
