/*
 * Holds what download services have in common: it stores a run's context, derives the market's
 * hours and offset from the server clock, checks that the run can start and picks the plan entries
 * of one type. InitializeSvc must come first, since validation and selection read the pointers it
 * stores. Those pointers are borrowed and have to outlive the loader.
 */
#include "download/BaseDLSvc.h"

#include <filesystem>

#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace basedlsvc_detail {

// TDateTime counts in days, so an hour is 1/24 and 9.5 hours make 9:30.
constexpr TDateTime kHour = 1.0 / 24;

// A time "hh:mm" of the service file; midnight when it does not read.
TDateTime MarketTimeOf(std::string_view text) {
    try {
        return StrToTimeColon(Trim(text));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace basedlsvc_detail

// Members initialize in declaration order, so the close time must stay declared before the fund
// close derived from it, and both time zones before their difference.
TBaseSvcDLoader::TBaseSvcDLoader()
    : QVSrvrTimeZone(LocalUTCOffsetHours()),
      MktOpenTime(9.5 * basedlsvc_detail::kHour),
      MktCloseTime(16 * basedlsvc_detail::kHour),
      MutFundCloseTime(MktCloseTime + 2 * basedlsvc_detail::kHour),
      LocalToMktTimeAdj(MktTimeZone - QVSrvrTimeZone) {}

TBaseSvcDLoader::~TBaseSvcDLoader() = default;

void TBaseSvcDLoader::InitializeSvc(TFsvOps* iFsvOps, CustomIniFile* AScriptFHandle, TDataService* ACallBack,
                                    TDLspecList* ADLspecList, DownloadDataTypeSet ADLTypes, TDateTime ACurrentTime,
                                    TDateTime AStartDate, TDateTime AEndDate) {
    FCallBack = ACallBack;
    FScriptFHandle = AScriptFHandle;
    FScriptFName = AScriptFHandle ? AScriptFHandle->FileName() : std::string();
    FDLSvcName = std::filesystem::path(FScriptFName).stem().string();
    FDLSpecList = ADLspecList;
    FDLTypes = ADLTypes;
    FDLTime = ACurrentTime;
    FEndDate = AEndDate;
    // Gives a one-day request a range of a full day: 5 May to 5 May becomes 4 May to 5 May.
    FStartDate = AStartDate == AEndDate ? AStartDate - 1 : AStartDate;
    if (FCallBack && FScriptFHandle) FCallBack->FDataSrc = FScriptFHandle->ReadString("General", "Datasource", "");
    // Needs the file handle stored above.
    ReadMarketTimes();
    FsvOps = iFsvOps;
}

void TBaseSvcDLoader::ReadMarketTimes() {
    if (!FScriptFHandle) return;
    const std::string mkt = FScriptFHandle->ReadString("General", "MktTimes", "");
    if (Trim(mkt).empty()) return;
    // "GMT-5;9:30-16:00": the offset, then opening and closing time.
    const int gmt = PosText("GMT", mkt);
    // The added semicolon guarantees that the offset has an end to find, even when the text stops
    // after it.
    std::string rest = (gmt > 0 ? Copy(mkt, gmt + 3, 60) : Copy(mkt, 1, 60)) + ";";
    std::size_t semi = rest.find(';');
    // An offset that does not read becomes 0, which is UTC, not the earlier default.
    MktTimeZone = StrToFloatDef(Trim(rest.substr(0, semi)), 0);
    rest.erase(0, semi + 1);
    const std::size_t dash = rest.find('-');
    MktOpenTime = basedlsvc_detail::MarketTimeOf(rest.substr(0, dash));
    rest = dash == std::string::npos ? std::string() : rest.substr(dash + 1);
    semi = rest.find(';');
    MktCloseTime = basedlsvc_detail::MarketTimeOf(rest.substr(0, semi));
    MutFundCloseTime = MktCloseTime + 2 * basedlsvc_detail::kHour;
    // With a server at +1 and a market at -5 this gives -6: 16:00 on the server is 10:00 at the
    // market.
    LocalToMktTimeAdj = MktTimeZone - QVSrvrTimeZone;
}

std::uint8_t TBaseSvcDLoader::ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                             DownloadDataType& /*ErrDownloadType*/) {
    ErrorNumber = 0;
    ErrorLine = 0;
    ErrMessage.clear();
    if (!FScriptFHandle) {
        ErrMessage = "not Assigned(FScriptFHandle) ";
        return 1;
    }
    if (!FCallBack) {
        ErrMessage = "not Assigned(FCallBack)";
        return 2;
    }
    // The null test has to precede the empty test, which dereferences the plan.
    if (!FDLSpecList) {
        ErrMessage = "not Assigned(FDLspecList)";
        return 3;
    }
    if (FDLSpecList->empty()) {
        ErrMessage = "FDLspecList.Count < 1";
        return 4;
    }
    return 0;
}

std::uint8_t TBaseSvcDLoader::ProcessScript() { return 0; }

// The plan keeps ownership, so the returned pointers last only as long as its entries.
std::vector<TDLspecRec*> TBaseSvcDLoader::OwnSpecs() const {
    std::vector<TDLspecRec*> out;
    if (!FDLSpecList) return out;
    for (const auto& spec : *FDLSpecList)
        if (spec && spec->DLtype == FCurDLtype) out.push_back(spec.get());
    return out;
}

}  // namespace qv
