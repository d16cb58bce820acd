// The constant text tables of the shared types and the job names of the TCP protocol.
#include <array>
#include <string_view>

#include "foundation/QVTypes.h"

namespace qv {

// Subscripted with a TCompareTypes value cast to int, so the order must follow that enumeration.
// The blanks are part of each text, which lets it stand directly between two operands.
const std::array<std::string_view, 7> CompareTypeText = {" = ", " <> ", " < ", " <= ", " > ", " >= ", " in "};

const std::array<std::string_view, 2> AndOrTypeText = {" And ", " Or "};

// Runs parallel to DLPeriodTypeName: one TDLPeriodType value indexes both, so an entry added or
// moved here must be added or moved there too. Index 6, for example, is the week-and-month entry
// here and "Weekly+MonthEnd" there.
const std::array<std::string_view, 9> DLPeriodTypeDescr = {
    "Manual run",
    "Every Business Day",
    "Every last business day of the Week",
    "Every last business day of the Month",
    "Every last business day of the Quarter",
    "Every last business day of the Year",
    "Every last business day of Week and Month",
    "Every First business day of the Week",
    "Every Calendar Day inc holidays",
};

const std::array<std::string_view, 9> DLPeriodTypeName = {
    "Manual run", "BusinessDay", "Weekly", "Monthly", "Quarterly", "Annually", "Weekly+MonthEnd",
    "FirstWeekDay", "EveryDay",
};

const std::array<std::string_view, 4> DnloadTypeText = {
    "DownloadIfNeeded", "Always Download", "Never Download", "No D/L or Price Fetch",
};

namespace {

// User levels count from 1 and the array from 0, so UserLevelText subtracts one.
constexpr std::array<std::string_view, 5> kUserLevelText = {
    "1 - Individual Rep", "2 - Group Manager", "3 - Branch Manager", "4 - Region Manager",
    "5 - Quorvel/net Admin",
};

// Indexed by TOrvandelJobs.
constexpr std::array<std::string_view, kOrvandelJobCount> kOrvandelJobNames = {
    "tNoJob",
    "tBackUpQuorvelDBJob",
    "tChangeAutoConfigJob",
    "tDoManualDLJob",
    "tDoAutoDLJob",
    "tPurgeOldBackupJob",
    "tChangeAutoTasksStatusJob",
    "tRunAllAutoTasksNowJob",
    "tRestoreQuorvelDBJob",
    "tUpdateQuorvelPrgmJob",
    "tSymbolLookUpJob",
    "tRunOneAutoTaskNowJob",
    "tMoveOrvandelLogNowJob",
    "tReadOrvandelLogFileJob",
    "tOrvandelShutDownJob",
    "tActivateEMailServerJob",
    "tManualBatchValJob",
    "tRestartServerMachineJob",
    "tManualReconJob",
    "tResetAllAutoTasksNowJob",
    "tResetOneAutoTaskNowJob",
    "tClientOnClickAutoTaskJob",
    "tClientOnViewOutOfFocusJob",
    "tSLFPerturbPPOJob",
    "tExtractAccountsJob",
    "tRunOneRepSetNowJob",
    "tABPApplyPricesJob",
    "tApplyVelmarkHotFixJob",
    "tBatchValsFreezeAcctsJob",
    "tOpenLotReconJob",
    "tRGainsReconJob",
    "tStartStopQuorvelSvcJob",
    "tDoManualCustodianImportJob",
    "tDoDLNonProgFilesJob",
    "tUpdatePerturbedPTRrecsJob",
    "tDistrGenJob",
    "tTransTrnBlotterJob",
    "tCreditInterestGenJob",
    "tCurrencyRevaluationJob",
    "tRollbackTransactionsJob",
    "tSecuritySpinOffGenJob",
    "tMergerTransGenJob",
    "tFreezePortfoliosByDateJob",
    "tConsolidateSplitTransactionsJob",
    "tAccountTransfersJob",
    "tGenericImportJob",
    "tGenericExportJob",
    "tFundNAVfixupJob",
    "tBifurcateLotsJob",
    "tIntraDayPriceJob",
};
// Ties the last enumerator to the job count, but says nothing about the names. Surplus names would
// not compile, while missing ones would leave empty views at the end of the array, which the loop
// in the OrvandelJobName test catches.
static_assert(static_cast<int>(TOrvandelJobs::tIntraDayPriceJob) == kOrvandelJobCount - 1);

}  // namespace

// Level 5 reads index 4. Levels below 1 or above 5 give an empty view, not an error.
std::string_view UserLevelText(int level) {
    if (level < 1 || level > static_cast<int>(kUserLevelText.size())) return {};
    return kUserLevelText[static_cast<std::size_t>(level - 1)];
}

// The range check comes before the cast to size_t, where -1 would turn into a huge index. Numbers
// outside 0 to 49 return a fixed message, so callers get printable text for a bad number as well.
std::string OrvandelJobName(std::int32_t jobNo) {
    if (jobNo < 0 || jobNo >= kOrvandelJobCount) return "Orvandel JobId is invalid";
    return std::string(kOrvandelJobNames[static_cast<std::size_t>(jobNo)]);
}

}  // namespace qv
