/*
 * Turns a report class code into a live design or logic object in two steps: a constant table
 * gives the class name for the code, then a registry of makers, keyed by that name, builds the
 * object. Both maker maps sit in one process-wide object behind one reader/writer lock, so
 * registering takes the lock exclusively and creating takes it shared. A family has to register
 * its makers before its codes can be created; until then creation yields null. Makers are copied
 * out under the lock and run after it is released.
 */
#include "reports/framework/rpt_Factories.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_design.h"

namespace qv {
namespace rpt_factories_detail {

// One row of the class table: codes Lo..Hi share their design and logic classes ("" none).
struct ClassRow {
    // Both ends are inclusive, and a row for one code repeats it. Ranges must not overlap: the
    // lookup stops at the first match, while the code listing would give a shared code twice.
    std::int16_t Lo;
    std::int16_t Hi;
    // Points at string literals, so the views handed out by the name functions stay valid for the
    // life of the process.
    const char* Design;
    const char* Logic;
};

// clang-format off
constexpr ClassRow kClassTable[] = {
    {0, 0, "TBaseRptDesign", ""},
    {1, 1, "TValChgDesign", "TrptValChg"},
    {3, 3, "TValChgByTypeDesign", "TrptValChgByType"},
    {5, 5, "TTransByDateTrDescrDesign", "TRptTransHist"},
    {6, 6, "TTransBySecurityDesign", "TRptTransHist"},
    {7, 7, "TTransAllTradesDesign", "TRptTransHist"},
    {8, 8, "TBondHistDesign", "TRptBondHist"},
    {10, 15, "TPositionsDesign", "TrptPositions"},
    {16, 16, "TEstateValueDesign", "TrptPositions"},
    {18, 20, "TSecMetricsDesign", "TrptSecMetrics"},
    {21, 21, "TPositByLotDesign", "TrptPosByLot"},
    {22, 22, "TPositByLotLongShortDesign", "TrptPosByLot"},
    {25, 25, "TAltCPosByLotDesign", "TAltCPosByLot"},
    {26, 26, "TAltCRealizedGainsDesign", "TAltCRealizedGains"},
    {27, 27, "TAltCTransactionsDesign", "TAltCTransactions"},
    {30, 31, "TIncomeExpenseDesign", "TRptIncomeExpense"},
    {35, 36, "TIncomeExpenseDesign", "TRptIncomeExpense"},
    {40, 40, "TIncomeFCdesign", "TrptIncomeFC"},
    {41, 41, "TIncomeFCdesign", "TrptCashEventsFC"},
    {45, 45, "TIncomeFCdesign", "TrptIncomeFC"},
    {50, 54, "TRGainsDesign", "TrptRGains"},
    {57, 58, "TUnRGainsDesign", "TrptUnRGains"},
    {60, 65, "TProfitDesign", "TrptProfit"},
    {70, 70, "TPfROIDetailedDesign", "TrptPFroi"},
    {71, 71, "TPfROIBriefDesign", "TrptPFroi"},
    {72, 72, "TPfROITwtdDesign", "TrptPFroi"},
    {74, 74, "TPFroiByAcctDesign", "TrptPFroi"},
    {75, 75, "TPfROISerialDesign", "TrptPFroi"},
    {76, 76, "TPfROICumulativePerfDesign", "TPortfROICumulative"},
    {79, 79, "TAllocMetricsDesign", "TrptAllocMetrics"},
    {80, 86, "TROIbySecDesign", "TrptROIbySec"},
    {87, 87, "TROImatrixDesign", "TrptROImatrix"},
    {88, 88, "TROISeriesDesign", "TrptROISeries"},
    {90, 90, "TFeeBillingRptDesign", "TrptMgmtFees"},
    {91, 91, "TFeeInvoiceDesign", "TrptMgmtFees"},
    {92, 92, "TIncentiveFeeRptDesign", "TrptMgmtFees"},
    {98, 99, "TCoverPageDesign", "TRptCliInfo"},
    {100, 100, "TClientMemoDesign", "TRptCliInfo"},
    {102, 103, "TChartRptDesign", "TrptChart"},
    {106, 107, "TAltCurrRptsDesign", "TrptAltCurrROI"},
    {108, 108, "TAltPFroiRptsDesign", "TAltPFroi"},
    {109, 109, "TPrivEquityDesign", "TrptPrivEquity"},
    {110, 110, "TProfitDesign", "TrptProfit"},
    {111, 111, "TPositionsDesign", "TrptXrefPositions"},
    {115, 116, "TPositionsDesign", "TrptPositions"},
    {117, 117, "TPositByLotDesign", "TrptPosByLot"},
    {118, 118, "TSecMetricsDesign", "TrptXrefSecMetrics"},
    {120, 120, "TXRefAllTradesByDateDesign", "TRptTransHist"},
    {121, 121, "TXRefAllTradesBySecDesign", "TRptTransHist"},
    {122, 122, "TXRefAllTradesByAcctDesign", "TRptTransHist"},
    {125, 125, "TXRefAllTransBySecDesign", "TRptTransHist"},
    {126, 126, "TXRefAllTransByAcctDesign", "TRptTransHist"},
    {127, 127, "TXRefBondHistDesign", ""},
    {132, 133, "TUnRGainsDesign", "TrptUnRGains"},
    {140, 147, "TXrefROIbySecDesign", "TrptROIbySec"},
    {148, 148, "TXrefROImatrixDesign", "TrptROImatrix"},
    {149, 149, "TXRefROICumulativeDesign", "TXRefROICumulative"},
    {150, 150, "TXRefMFeeSummaryADesign", "TrptMgmtFees"},
    {151, 151, "TXRefMFeeSummaryBDesign", "TrptMgmtFees"},
    {152, 152, "TXRefMFeeExportDesign", "TrptMgmtFees"},
    {153, 153, "TXrefROISeriesDesign", "TrptROISeries"},
    {154, 154, "TXrefROIbySecDesign", "TrptROIbySec"},
    {155, 155, "TAllocMetricsDesign", "TrptAllocMetrics"},
    {160, 160, "TClientInfoDesign", "TRptCliInfo"},
    {161, 161, "TAcctInfoDesign", "TRptAcctInfo"},
    {185, 186, "TXrefAltCSecROIDesign", "TXrefAltCSecROI"},
    {187, 187, "TXrefAltCAcctROIDesign", "TXrefAltCAcctROI"},
    {190, 190, "TFATransDesign", "TRptFATrans"},
    {191, 191, "TFAIncExpDesign", "TRptFAIncExp"},
    {192, 192, "TFAConfirmDesign", "TRptFAConfirm"},
    {193, 193, "TFArGainsDesign", "TRptFArGains"},
    {194, 195, "TFAperfpctDesign", "TRptFAperf"},
    {197, 197, "TFAperfpctDesign", "TRptFAperf"},
    {201, 201, "TFAMgmtFeeDesign", "TRptFAMgmtFee"},
    {203, 203, "TFAConfirmDesign", "TRptFAConfirm"},
    {211, 211, "TFATransDesign", "TRptFATrans"},
    {212, 212, "TFAIncExpDesign", "TRptFAIncExp"},
    {214, 214, "TFArGainsDesign", "TRptFArGains"},
    {215, 215, "TFAperfpctDesign", "TRptFAperf"},
    {221, 221, "TFAMgmtFeeDesign", "TRptFAMgmtFee"},
};
// clang-format on

const ClassRow* FindRow(int ReportClass) {
    // Narrowing comes before the search, so 65577 is looked up as 41 and 65535 as -1, which
    // matches no row.
    const auto code = static_cast<std::int16_t>(ReportClass);
    for (const ClassRow& row : kClassTable)
        if (code >= row.Lo && code <= row.Hi) return &row;
    // Codes in the gaps between rows, such as 2 or 23, end here.
    return nullptr;
}

// Makers are registered at start-up and read by every job thread.
struct Makers {
    // Guards both maps; hold it exclusively to change either one and shared to read.
    std::shared_mutex mu;
    // The comparator lets a string_view be searched directly, without building a std::string for
    // each lookup.
    std::map<std::string, TRptDesignMaker, TextLess> design;
    std::map<std::string, TRptLogicMaker, TextLess> logic;

    // Writes to the map directly. Going through RegisterRptDesignMaker would call TheMakers()
    // again while its static object is still being constructed, which is undefined behaviour.
    Makers() {
        // Class 0's design is the base itself, and is never set up.
        design.emplace("TBaseRptDesign", [](std::int16_t ReportClass, bool) {
            return MakeRptDesign<TBaseRptDesign>(ReportClass, false);
        });
    }
};

// Built on first call, so makers can be registered from static initialisers in other source files
// whatever order those run in. The language makes this first construction thread-safe.
Makers& TheMakers() {
    static Makers makers;
    return makers;
}

// The map arrives as a reference taken before the lock is held; its contents are touched only once
// the lock below is acquired.
template <class Map, class Maker>
void Register(Map& map, std::string_view ClassName, Maker maker) {
    std::unique_lock lock(TheMakers().mu);
    // An empty std::function tests false and takes the erase branch; erasing a name that was not
    // registered does nothing.
    if (maker)
        map.insert_or_assign(std::string(ClassName), std::move(maker));
    else
        map.erase(std::string(ClassName));
}

// Returns a copy of the maker, not a reference. The caller can then run it without the lock, so a
// maker may itself use the registry, and a replacement on another thread cannot destroy the
// function while it runs.
template <class Map>
typename Map::mapped_type Lookup(const Map& map, std::string_view ClassName) {
    // A code outside the table, or a row with no class on this side (the logic of 0 and 127),
    // arrives as an empty name and gets an empty maker.
    if (ClassName.empty()) return {};
    std::shared_lock lock(TheMakers().mu);
    auto it = map.find(ClassName);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}

}  // namespace rpt_factories_detail

namespace fd = rpt_factories_detail;

std::string_view RptDesignClassName(int ReportClass) {
    const fd::ClassRow* row = fd::FindRow(ReportClass);
    return row ? row->Design : std::string_view{};
}

std::string_view RptLogicClassName(int ReportClass) {
    const fd::ClassRow* row = fd::FindRow(ReportClass);
    return row ? row->Logic : std::string_view{};
}

std::vector<std::int16_t> RptTableClassCodes() {
    std::vector<std::int16_t> codes;
    // The counter is an int, so stepping past Hi cannot overflow the 16-bit code. The row 10..15
    // adds six codes.
    for (const fd::ClassRow& row : fd::kClassTable)
        for (int c = row.Lo; c <= row.Hi; ++c) codes.push_back(static_cast<std::int16_t>(c));
    // Keeps the result ascending even if a row is added to the table out of order.
    std::sort(codes.begin(), codes.end());
    return codes;
}

void RegisterRptDesignMaker(std::string_view ClassName, TRptDesignMaker Maker) {
    fd::Register(fd::TheMakers().design, ClassName, std::move(Maker));
}

void RegisterRptLogicMaker(std::string_view ClassName, TRptLogicMaker Maker) {
    fd::Register(fd::TheMakers().logic, ClassName, std::move(Maker));
}

// The answer holds for the moment of the call; a later registration or removal can change it.
bool HasRptDesignMaker(std::string_view ClassName) {
    return static_cast<bool>(fd::Lookup(fd::TheMakers().design, ClassName));
}

bool HasRptLogicMaker(std::string_view ClassName) {
    return static_cast<bool>(fd::Lookup(fd::TheMakers().logic, ClassName));
}

// The pause comes first, so codes that end in null wait as well. The maker receives the narrowed
// code: asking for 65577 builds a design for class 41.
std::unique_ptr<TBaseRptDesign> CreateRptDesignForClass(int ReportClass, bool DoSetup) {
    PauseMs(10);
    const auto code = static_cast<std::int16_t>(ReportClass);
    TRptDesignMaker maker = fd::Lookup(fd::TheMakers().design, RptDesignClassName(code));
    return maker ? maker(code, DoSetup) : nullptr;
}

// Three cases end in null with the same message: no data module, no maker for the class's logic,
// and a run without grouped accounts.
std::unique_ptr<TBaseReport> CreateRptLogicForClass(TBaseRepDM* iRptDM, TppReport* ippMainRpt,
                                                    TDMInfoRec* iRunTimeParams, StringList* iSpecialParams,
                                                    std::string& ErrMsg) {
    ErrMsg.clear();
    std::unique_ptr<TBaseReport> logic;
    if (iRptDM) {
        const auto code = static_cast<std::int16_t>(iRptDM->GetReportClass());
        if (TRptLogicMaker maker = fd::Lookup(fd::TheMakers().logic, RptLogicClassName(code)))
            logic = maker(iRptDM, ippMainRpt, iRunTimeParams, iSpecialParams);
    }
    // The check reads the parameters held by the new logic object, not the iRunTimeParams
    // argument, so it can only run after construction. A missing parameter record, a missing list
    // and an empty list are treated alike, and the object is destroyed before returning.
    if (logic) {
        const TDMInfoRec* params = logic->RunTimeParams;
        if (!params || !params->GroupedAccountsList || params->GroupedAccountsList->Count() == 0) logic.reset();
    }
    if (!logic && ErrMsg.empty()) ErrMsg = std::string(kNoReportLogicMsg);
    return logic;
}

// Several codes can share one design class, so a single maker may add many entries: one for
// TPositionsDesign adds 10 to 15, 111, 115 and 116. The order comes from the sorted table codes.
std::vector<std::int16_t> RegisteredRptDesignClassCodes() {
    std::vector<std::int16_t> codes;
    for (std::int16_t code : RptTableClassCodes())
        if (HasRptDesignMaker(RptDesignClassName(code))) codes.push_back(code);
    return codes;
}

}  // namespace qv
