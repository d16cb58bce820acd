/*
 * Runs the downloads that service files describe. The automatic and the manual entry walk a list
 * of service files and hand each to DoRelevantDownloads, while DoTheDownLoadNew creates, binds,
 * checks and runs one loader per download type of a single file. Symbols that belong to another
 * service collect in an override list, which is worked off and emptied after the listed services.
 * A result of 0 means success; otherwise the first failure is kept while later work may still go
 * on. Progress and cancelling go through the callback, and RegisterDownloadDriver makes both
 * entries reachable through the download driver.
 */
#include "download/DLIntf.h"

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "download/HTMLScrapeDL.h"
#include "download/HTMLTableDL.h"
#include "download/HttpCSVDL.h"
#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Registered.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLCfields.h"
#include "service/DataServiceIntf.h"

namespace qv {
namespace dlintf_detail {

constexpr const char* kAutoTaskIni = "AutoTask.Ini";
// Automatic runs fetch distributions on this weekday alone; DoAutoDownloads and
// DoOverrideServiceDownloads both test against it.
constexpr int kFriday = 6;  // DayOfWeek: Sunday = 1

struct TypeSection {
    DownloadDataType Type;
    const char* Section;
};
// The download types a loader runs for, with the service-file section that configures each.
constexpr std::array<TypeSection, 4> kTypeSections = {{
    {DownloadDataType::dl_Current, "Current"},
    {DownloadDataType::dl_Historic, "Historic"},
    {DownloadDataType::dl_Distributions, "Distributions"},
    {DownloadDataType::dl_SymbolLookUp, "SymbolLookUp"},
}};

// Null means that the type has no section and so no loader of its own, as with dl_Fundamentals.
// Callers must test for it before using the text.
const char* SectionOfType(DownloadDataType type) {
    for (const auto& t : kTypeSections)
        if (t.Type == type) return t.Section;
    return nullptr;
}

// Used for the progress line. A loader that is none of the three known classes, such as one from a
// registered factory, is reported under the base name.
std::string LoaderClassName(const TBaseSvcDLoader& loader) {
    if (dynamic_cast<const THTMLScraperDL*>(&loader)) return "THTMLScraperDL";
    if (dynamic_cast<const THTTPCSVDL*>(&loader)) return "THTTPCSVDL";
    if (dynamic_cast<const THTMLTableDL*>(&loader)) return "THTMLTableDL";
    return "TBaseSvcDLoader";
}

// Empty slots in the plan are passed over and do not count as work.
bool HasPlanEntries(const TDLspecList& plan, DownloadDataType type) {
    for (const auto& spec : plan)
        if (spec && spec->DLtype == type) return true;
    return false;
}

bool FileThere(const std::string& path) {
    // With an error code the check does not throw: a path that cannot be examined counts as
    // missing, and so does a folder.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The first failure is the one that is answered: a later success must not hide it.
void KeepFirstFailure(std::uint8_t& result, std::uint8_t code) {
    // For codes arriving as 0, 3, 0, 5 the result stays 3.
    if (result == 0 && code != 0) result = code;
}

// The types to run for an opened service file; none given: the caller's.
using TypesOfFile = std::function<DownloadDataTypeSet(const CustomIniFile&)>;

// Runs one service file of a service list line: its path after "=".
std::uint8_t RunServiceLine(const StringList& services, int i, StringList& symbols, DownloadDataTypeSet types,
                            TDataService& cb, StringList& overrides, bool keepEndDate, bool useUserStart,
                            TDateTime endDate, TDateTime startDate, const TypesOfFile& typesOf = {}) {
    const std::string path = services.ValueFromIndex(i);
    // The kinds stored with the line are used for the progress text alone. What runs is decided by
    // the caller's types or by typesOf.
    const auto* kinds = services.ObjectAs<TDownloadKindsObj>(i);
    cb.Progress("Calling DoRelevantDownloads for Script File : " + path + ", and ADLTypes = " +
                std::to_string(kinds ? kinds->Kinds.Bits() : 0));
    // A missing file is a failure of this line, not of the run: the callers keep the code 1 and go
    // on with the next service.
    if (!FileThere(path)) {
        cb.Progress("Error - Could not find the download service file : " + path +
                    ". Check the service's entry in AutoTask.Ini and the scripts folders.");
        return 1;
    }
    IniFile file(path);
    // Has to wait until the file is open, because the answer depends on which sections it holds.
    // It replaces the caller's types completely.
    if (typesOf) types = typesOf(file);
    return DoRelevantDownloads(symbols, types, cb, overrides, keepEndDate, useUserStart, file, endDate, startDate);
}

Registered<TDLServiceLoaderFactory>& LoaderFactorySlot() {
    // Created on first use, so a factory can be registered during program start whatever the order
    // in which files are initialised.
    static Registered<TDLServiceLoaderFactory> factory;
    return factory;
}

}  // namespace dlintf_detail


// A type counts when it is named in EnabledDownloads of AutoTask.Ini and also has a section in the
// service file. With "Current,Historic" enabled and a file holding [Historic] and [Distributions],
// the result is Historic alone. Without AutoTask.Ini the text stays empty and so does the set.
DownloadDataTypeSet GetEnabledDLTypes(const CustomIniFile& AScriptFHandle) {
    DownloadDataTypeSet result;
    std::string enabled;
    const std::string tasks = GetQVUserScriptsPath() + dlintf_detail::kAutoTaskIni;
    if (dlintf_detail::FileThere(tasks)) enabled = IniFile(tasks).ReadString("AutoDownload", "EnabledDownloads", "");
    for (const auto& t : dlintf_detail::kTypeSections) {
        // Symbol lookup has a section but is not part of automatic downloads, so naming it in the
        // setting has no effect.
        if (t.Type == DownloadDataType::dl_SymbolLookUp) continue;
        if (ContainsText(enabled, t.Section) && AScriptFHandle.SectionExists(t.Section)) result.Include(t.Type);
    }
    return result;
}

void SetDLServiceLoaderFactory(TDLServiceLoaderFactory factory) {
    dlintf_detail::LoaderFactorySlot().Set(std::move(factory));
}

std::unique_ptr<TBaseSvcDLoader> CreateDLServiceLoader(int AServiceId) {
    // A registered factory replaces the whole table below and sees every id, including those the
    // table does not know.
    if (const auto factory = dlintf_detail::LoaderFactorySlot().Get()) return factory(AServiceId);
    switch (AServiceId) {
        case 1: return std::make_unique<THTMLScraperDL>();
        case 2: return std::make_unique<THTTPCSVDL>();
        // Gives null like an unknown id, but leaves a trace line so that an old service file can
        // be recognised.
        case 3: DebugTrace("  Error - Telnet Service decommisioned but still being called!!!"); return nullptr;
        case 4: return std::make_unique<THTMLTableDL>();
        default: return nullptr;
    }
}

std::unique_ptr<TBaseSvcDLoader> CreateLoaderForDLType(std::string_view ASectionName,
                                                       const CustomIniFile& AScriptFHandle, DownloadDataType ADLType) {
    // The type's own section goes first and 0 means not given there, so one file can use a scraper
    // for current prices and a CSV loader for history. If [General] gives none either, the id
    // stays 0, for which the built-in table has no loader.
    int id = AScriptFHandle.ReadInteger(ASectionName, "ServiceId", 0);
    if (id == 0) id = AScriptFHandle.ReadInteger("General", "ServiceId", 0);
    auto loader = CreateDLServiceLoader(id);
    // Set here because InitializeSvc, called later, already depends on the type.
    if (loader) loader->FCurDLtype = ADLType;
    return loader;
}

TDateTime DefaultDLStartDate(DownloadDataType ADLType, TDateTime ADate) {
    int months = 1;
    if (ADLType == DownloadDataType::dl_Historic) months = 3;
    if (ADLType == DownloadDataType::dl_Distributions) months = 12;
    // Counts whole months back and drops the time of day. For 21 May 2024 historic prices start on
    // 21 February 2024, distributions on 21 May 2023 and the other types on 21 April 2024.
    return DateOf(IncMonthsKeepMonthEnd(-months, DateOf(ADate)));
}

// Works through the requested types one after another and gives each a loader of its own. The
// result holds the first failure, while AnyLoaderSucceeded tells whether at least one loader
// finished well. Both can apply to the same run, so a caller that must know whether new data may
// have arrived cannot rely on the result alone.
std::uint8_t DoTheDownLoadNew(TFsvOps* AFsvOps, TDLspecList& ADLspecList, DownloadDataTypeSet ADLTypes,
                              TDateTime AStartDate, TDateTime AEndDate, TDataService& ACallBack,
                              CustomIniFile& AScriptFHandle, bool* AnyLoaderSucceeded) {
    if (AnyLoaderSucceeded) *AnyLoaderSucceeded = false;
    ACallBack.Progress("DoTheDownLoadNew");
    std::uint8_t result = 0;
    // "Fundamentals" has no loader of its own: the first scraping loader of the file runs it.
    bool fundamentalsPending = ADLTypes.Has(DownloadDataType::dl_Fundamentals);
    // The order of the runs is that of the enum values, not that of kTypeSections. The bound is
    // fixed, so a type added with a value above 7 would not be run until it is raised.
    for (int n = 0; n <= 7; ++n) {
        const auto type = static_cast<DownloadDataType>(n);
        if (!ADLTypes.Has(type) || type == DownloadDataType::dl_RelevantInfo) continue;
        const char* section = dlintf_detail::SectionOfType(type);
        std::unique_ptr<TBaseSvcDLoader> loader =
            section ? CreateLoaderForDLType(section, AScriptFHandle, type) : nullptr;
        // A type without a section and a service id without a loader both end here. The type is
        // skipped and the result stays as it was, so the progress line is the one sign of it.
        if (!loader) {
            ACallBack.Progress("Invalid Service Id specified in service file.");
            continue;
        }
        auto* scraper = dynamic_cast<THTMLScraperDL*>(loader.get());
        const bool runsFundamentals = fundamentalsPending && scraper;
        if (runsFundamentals) {
            scraper->SetRunsFundamentals(true);
            fundamentalsPending = false;
        }
        // Nothing of this type was planned (every price final, every symbol elsewhere): the CSV
        // loaders would fail on finding nothing.
        if (!runsFundamentals && !dlintf_detail::HasPlanEntries(ADLspecList, type)) {
            // The section cannot be null at this point, because a loader is created only for a
            // type that has one.
            ACallBack.Progress(std::string("No ") + section + " downloads planned. " + section +
                               " service not run.");
            continue;
        }
        ACallBack.Progress("Created \"" + dlintf_detail::LoaderClassName(*loader) + "\" Service for downloads...");
        // Must come before ValidateScript, which fails with a code of its own if the service file,
        // callback or plan is not set. The loader gets pointers to the caller's objects, and those
        // outlive it because it is released within this pass.
        loader->InitializeSvc(AFsvOps, &AScriptFHandle, &ACallBack, &ADLspecList, ADLTypes, TheClock().Now(),
                              AStartDate, AEndDate);
        ACallBack.Progress("QVGeneralDLoader.InitializeSvc done.");

        int errNo = 0, errLine = 0;
        std::string errMessage;
        DownloadDataType errType = type;
        // Current prices skip the check, so a faulty [Current] section comes to light in
        // ProcessScript at the earliest.
        if (type != DownloadDataType::dl_Current) {
            std::uint8_t code = 0;
            try {
                code = loader->ValidateScript(errNo, errLine, errMessage, errType);
            } catch (const std::exception& e) {
                // A script that cannot even be checked must not run.
                ACallBack.Progress(std::string("ValidateScript raised exception. Message = ") + e.what());
                code = 1;
                errMessage = e.what();
            }
            if (code != 0) {
                ACallBack.Progress("Invalid Script File. ErrorCode = " + std::to_string(code) +
                                   ". Message = " + errMessage);
                // A failed check ends the whole run and the remaining types are not tried, unlike
                // a failure of ProcessScript further down. If an earlier type had failed with 3
                // and this check gives 1, the answer is still 3.
                dlintf_detail::KeepFirstFailure(result, code);
                return result;
            }
        }

        std::uint8_t code = 1;
        try {
            code = loader->ProcessScript();
        } catch (const std::exception& e) {
            ACallBack.Progress(std::string("ProcessScript raised exception. Message = ") + e.what());
            code = 1;
        }
        loader.reset();
        // A failed download does not stop the loop, so a broken history section does not keep the
        // distributions from being fetched.
        if (code != 0) {
            ACallBack.Progress("Invalid Script File. Error = " + errMessage);
            dlintf_detail::KeepFirstFailure(result, code);
        } else if (AnyLoaderSucceeded) {
            *AnyLoaderSucceeded = true;
        }
    }
    return result;
}

void UpdateSLCrecsForNewData(TFsvOps& AFsvOps, const TDLspecList& ADLspecList, DownloadDataTypeSet ADLTypes) {
    if (ADLspecList.empty()) return;
    if (cDebugLevel > 0) DebugTrace("in UpdateSLCrecsForNewData A");
    StringList symbols;
    // Duplicates are ignored only in a sorted list, so both settings are needed. A symbol planned
    // for prices and for distributions then appears once in the query.
    symbols.SetSorted(true);
    symbols.SetDuplicates(dupIgnore);
    // The statistics rows are keyed by the product's symbol, which a download symbol (a CUSIP, an
    // ISIN) need not be.
    for (const auto& spec : ADLspecList)
        if (spec && !Trim(spec->Symbol).empty()) symbols.Add(spec->Symbol);
    const bool prices = ADLTypes.Has(DownloadDataType::dl_Current) || ADLTypes.Has(DownloadDataType::dl_Historic);
    const bool distributions = ADLTypes.Has(DownloadDataType::dl_Distributions);
    std::string fields = "SLC_Symbol,SLC_LatestPrice";
    ByteSet recalc;
    if (prices) {
        // These columns are read on top of the symbol and latest price, and the two Include calls
        // below mark the price fields for CalcRecFields.
        fields += ",SLC_LatestPriceDate,SLC_DivIntRate,SLC_YieldPercent,SLC_EarningsPerShare,SLC_SalesPerShare,"
                  "SLC_SharesOutstanding,SLC_PriceEarningsRatio,SLC_PriceSalesRatio,SLC_MarketCap";
        recalc.Include(slcf::LatestPriceDate);
        recalc.Include(slcf::LatestPrice);
    }
    if (distributions) {
        fields += ",SLC_ROCrate,SLC_LastDivDate,SLC_LastDivRate";
        // The price columns already contain this field, so it is added only when they are absent
        // and would otherwise be listed twice.
        if (!prices) fields += ",SLC_DivIntRate";
        recalc.Include(slcf::DivIntRate);
        recalc.Include(slcf::LastDivDate);
        recalc.Include(slcf::LastDivRate);
    }
    // If neither prices nor distributions were requested, as with a symbol lookup alone, nothing
    // is marked and the query is saved.
    if (!symbols.IsEmpty() && !recalc.IsEmpty()) {
        auto rows = AFsvOps.GetSLCrecs(symbols.CommaText(), fields);
        // Every row with its pause, written back in one batch.
        if (rows && rows->IsOnRecord()) rows->CalcRecFields(recalc, true);
    }
    if (cDebugLevel > 0) DebugTrace("in UpdateSLCrecsForNewData Done");
}

std::uint8_t DoOverrideServiceDownloads(StringList* AOverrideList, TDataService& ACallBack, bool AUseUserDates,
                                        TDateTime AEndDate, TDateTime AStartDate, bool AutoRun) {
    // No list and an empty list both count as success, so callers need not check first.
    if (!AOverrideList || AOverrideList->IsEmpty()) return 0;
    std::uint8_t result = 0;
    const std::string userScripts = GetQVUserScriptsPath();
    const std::string dlConfig = userScripts + kDLConfigFileName;
    // Taken out one by one so that nothing is fetched twice, whoever looks at the list afterwards.
    while (!AOverrideList->IsEmpty()) {
        // A copy, because Extract removes the line from the list and a reference to its text would
        // no longer be valid.
        const std::string entry = (*AOverrideList)[0];
        // Out of the list nobody else can reach the entry's symbols: they are freed here.
        std::unique_ptr<TObject> owned(AOverrideList->Extract(0));
        const auto* list = dynamic_cast<const TSymbolListObj*>(owned.get());
        // Goes on to the next entry and does not leave the loop, so after a cancel the list is
        // still emptied and each object freed, just without downloads.
        if (ACallBack.Terminated() || !list) continue;
        const std::string service = Trim(entry.substr(0, entry.find('=')));
        // The name becomes part of a file path below, so it has to be a bare file name: folder
        // parts and ".." are refused.
        if (service.empty() || !IsPlainFileName(service) || service.find("..") != std::string::npos) {
            ACallBack.Progress("Override quote service name is not valid : '" + service +
                               "'. Its symbols are not downloaded : " + list->Symbols.CommaText());
            continue;
        }
        if (!IsDownloadServiceActivated(dlConfig, service)) {
            ACallBack.Progress("Download service not activated : '" + service +
                               "'. Its override symbols are not downloaded : " + list->Symbols.CommaText());
            continue;
        }
        std::string path = userScripts + service + ".Svc";
        // A service file in the user's folder takes precedence over the one of the same name in
        // the general scripts folder.
        if (!dlintf_detail::FileThere(path)) path = GetQVScriptsPath(0) + service + ".Svc";
        // Entries skipped here or above are reported but do not change the result, whereas
        // RunServiceLine answers 1 for a file that is not found.
        if (!dlintf_detail::FileThere(path)) {
            ACallBack.Progress("Error - Could not find the service file of override quote service : '" + service +
                               "'. Its symbols are not downloaded : " + list->Symbols.CommaText());
            continue;
        }
        IniFile file(path);
        // The types come from the settings even in a manual run, so an override service may fetch
        // other types than the user chose for the listed services.
        DownloadDataTypeSet types = GetEnabledDLTypes(file);
        if (AutoRun && DayOfWeek(AEndDate) != dlintf_detail::kFriday) types.Exclude(DownloadDataType::dl_Distributions);
        // DoRelevantDownloads takes a list it may change, and the entry's own list is held as
        // const, so it works on a copy.
        StringList symbols(list->Symbols);
        // Symbols that this service would hand on to yet another one are not followed further.
        StringList further(true);
        const std::uint8_t code = DoRelevantDownloads(symbols, types, ACallBack, further, AUseUserDates,
                                                      AUseUserDates, file, AEndDate, AStartDate);
        dlintf_detail::KeepFirstFailure(result, code);
    }
    return result;
}

// Runs each listed service with the types enabled for it, then the override services. RunDate
// serves as both end and start date. No symbol list or an empty one turns into the single entry
// "*".
std::uint8_t DoAutoDownloads(const StringList& AServiceList, TDataService& ACallBack, const StringList* ASymbolList,
                             StringList* AOverrideList, TDateTime RunDate) {
    std::uint8_t result = 0;
    StringList symbols;
    if (ASymbolList) symbols.Assign(*ASymbolList);
    if (symbols.IsEmpty()) symbols.Add("*");
    StringList ownOverrides(true);
    // Overrides are worked off even if the caller passes no list; the local one takes its place. A
    // list that the caller does pass is empty on return.
    StringList& overrides = AOverrideList ? *AOverrideList : ownOverrides;
    // Evaluated for each opened file. With a RunDate of Tuesday 21 May 2024 distributions are
    // taken out; with Friday 24 May they stay in if they are enabled.
    const dlintf_detail::TypesOfFile enabledTypes = [RunDate](const CustomIniFile& file) {
        DownloadDataTypeSet types = GetEnabledDLTypes(file);
        if (DayOfWeek(RunDate) != dlintf_detail::kFriday) types.Exclude(DownloadDataType::dl_Distributions);
        return types;
    };
    for (int i = 0; i < AServiceList.Count(); ++i) {
        // The empty set is a placeholder that enabledTypes replaces once the file is open. The
        // same symbols list goes to each service by reference, so a change made by one would be
        // seen by the next.
        const std::uint8_t code = dlintf_detail::RunServiceLine(AServiceList, i, symbols, {}, ACallBack, overrides,
                                                                true, false, RunDate, RunDate, enabledTypes);
        dlintf_detail::KeepFirstFailure(result, code);
        if (ACallBack.Terminated()) break;
    }
    // Also called after a cancel, where it downloads nothing but still empties the list and frees
    // its objects.
    dlintf_detail::KeepFirstFailure(
        result, DoOverrideServiceDownloads(&overrides, ACallBack, false, RunDate, RunDate, true));
    return result;
}

// Runs the same types for each listed service, whatever AutoTask.Ini enables. The end date comes
// before the start date in the parameters, and AUseUserDates decides for both whether they are
// kept.
std::uint8_t DoManualDL(const StringList& ASymbolList, const StringList& AServiceList, TDataService& ACallBack,
                        DownloadDataTypeSet ADLTypes, StringList* AOverrideList, bool AUseUserDates,
                        TDateTime AEndDate, TDateTime AStartDate) {
    std::uint8_t result = 0;
    ACallBack.Progress("**DoManualDL** ACallBackService List.Count = " + std::to_string(AServiceList.Count()));
    for (int i = 0; i < AServiceList.Count(); ++i) ACallBack.Progress(AServiceList[i]);
    StringList symbols(ASymbolList);
    StringList ownOverrides(true);
    StringList& overrides = AOverrideList ? *AOverrideList : ownOverrides;
    for (int i = 0; i < AServiceList.Count(); ++i) {
        const std::uint8_t code = dlintf_detail::RunServiceLine(AServiceList, i, symbols, ADLTypes, ACallBack,
                                                                overrides, AUseUserDates, AUseUserDates, AEndDate,
                                                                AStartDate);
        dlintf_detail::KeepFirstFailure(result, code);
        if (ACallBack.Terminated()) break;
    }
    // The last argument marks a manual run, which lifts the Friday rule for distributions.
    dlintf_detail::KeepFirstFailure(
        result, DoOverrideServiceDownloads(&overrides, ACallBack, AUseUserDates, AEndDate, AStartDate, false));
    return result;
}

void RegisterDownloadDriver() {
    TDownloadDriver driver;
    driver.DoAutoDownloads = [](const StringList& services, TDataServiceBase& callback, const StringList* symbols,
                                StringList* overrides, TDateTime date) -> std::int32_t {
        // The driver interface knows the base class alone, but the downloads need the full
        // callback. A callback of another kind gets a status line and the call answers 1 without
        // starting anything.
        auto* cb = dynamic_cast<TDataService*>(&callback);
        if (!cb) {
            callback.UpdateStatus("Error - The download callback is not initialised for downloads.");
            return 1;
        }
        return DoAutoDownloads(services, *cb, symbols, overrides, date);
    };
    driver.DoManualDL = [](const StringList& symbols, const StringList& services, TDataServiceBase& callback,
                           DownloadDataTypeSet kinds, bool useUserDates, TDateTime start,
                           TDateTime end) -> std::int32_t {
        auto* cb = dynamic_cast<TDataService*>(&callback);
        if (!cb) {
            callback.UpdateStatus("Error - The download callback is not initialised for downloads.");
            return 1;
        }
        // The driver passes start before end and DoManualDL expects end before start, so the two
        // change places here. With no override list given, DoManualDL uses its own.
        return DoManualDL(symbols, services, *cb, kinds, nullptr, useUserDates, end, start);
    };
    SetDownloadDriver(std::move(driver));
}

}  // namespace qv
