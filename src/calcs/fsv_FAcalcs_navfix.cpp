// NAV mismatch marks, the day-by-day NAV repair and the participants' share summaries.
#include "calcs/fsv_FAcalcs.h"

#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFTfields.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace navfix_detail {

// Participant-transaction control bits.
constexpr int kBitNavMismatch = 15;

constexpr const char* kPftDayOrder = "PFT_Date ASC, PFT_Sequence ASC";

const char* const kFixupParamNames[] = {"start date", "mark only", "fix up", "recompute fees",
                                        "recompute distributions"};
constexpr int kFixupParamCount = 5;

// Parameter Index of a request's array, converted by Read; a value that does not convert names itself.
template <class T, class F>
T ReadFixupParam(const Variant& Params, int Index, F Read) {
    try {
        return Read(Params.ArrayGet(Params.ArrayLowBound() + Index));
    } catch (const std::exception& e) {
        throw Exception("The NAV fix-up's " + std::string(kFixupParamNames[Index]) + " (parameter " +
                        std::to_string(Index + 1) + " of " + std::to_string(kFixupParamCount) +
                        ") cannot be read: " + e.what());
    }
}

}  // namespace navfix_detail

bool TFANavFixupObj::FromParams(const Variant& Params) {
    using namespace navfix_detail;
    if (!Params.IsArray() || Params.ArrayCount() < kFixupParamCount) return false;
    const auto asBool = [](const Variant& v) { return v.AsBoolean(); };
    // Every value is read before any is kept: a bad one leaves the object as it was.
    const TDateTime start = ReadFixupParam<TDateTime>(Params, 0, [](const Variant& v) { return DateOf(v.AsDate()); });
    const bool markOnly = ReadFixupParam<bool>(Params, 1, asBool);
    const bool fixup = ReadFixupParam<bool>(Params, 2, asBool);
    const bool fees = ReadFixupParam<bool>(Params, 3, asBool);
    const bool distribs = ReadFixupParam<bool>(Params, 4, asBool);
    StartDate = start;
    MarkMismatchedOnly = markOnly;
    FixupMismatches = fixup;
    RecalcFeeAmts = fees;
    RecalcDistribs = distribs;
    return true;
}

void TCalcsFAcalcs::MarkNAVmismatchedPFTrecs(TDateTime StartDate) {
    using namespace navfix_detail;
    FsvOps.Progress("MarkNAVmismatchedPFTrecs " + DateToStr(StartDate));
    auto rows = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), StartDate,
                                              DateOf(TheClock().Now()),
                                              "PFT_Sequence,PFT_Date,PFT_TAC,PFT_NAVprice,PFT_ProgCtrlBits");
    SetFirstPVLdate();
    // Without any valuation the fund has no NAV of its own to differ from: nothing is marked.
    const TDateTime firstValuation = FirstPVLdate > 0 ? DateOf(FirstPVLdate) : 0;
    if (!rows || !rows->IsOnRecord()) return;
    rows->SetSort(kPftDayOrder);

    TDateTime navDay = -1;
    double nav = 0, navShares = 0;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const TDateTime day = DateOf(rows->TFldValue(pftf::Date).AsDate());
        if (day != navDay) {
            std::uint8_t flag = 0;
            navShares = 0;
            nav = RoundVariantTo(GetNAVprice(day, navShares, flag, rows->TacVal(pftf::TAC)), NavPrecision);
            // A day without a NAV is asked again at its next row.
            if (nav > 0) navDay = day;
        }
        const bool matches = navShares != 0 && RoundVariantTo(rows->TFldValue(pftf::NAVprice).AsDouble(),
                                                               NavPrecision) == nav;
        const bool mark = !matches && firstValuation > 0 && day > firstValuation;
        if (rows->GetCtrlBit(kBitNavMismatch) != mark) {
            rows->SetCtrlBit(kBitNavMismatch, mark);
            rows->FsPost();
        }
    }
    rows->UpdateBatch();
}

void TCalcsFAcalcs::FixupNAVmismatchedPFTrecs(const Variant&) { throw NotAvailableError("FixupNAVmismatchedPFTrecs"); }
void TCalcsFAcalcs::UpdatePFSrecsForPVLrec(TADOrec&) { throw NotAvailableError("UpdatePFSrecsForPVLrec"); }

}  // namespace qv
