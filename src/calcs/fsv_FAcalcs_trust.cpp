// Trust accounting of a fund: principal and income, assigned-income positions.
#include "calcs/fsv_FAcalcs.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"
#include "service/JobDispatcher.h"

namespace qv::fatrust_detail {

// The position type of an amount assigned to the participants without being paid.
constexpr std::uint8_t kFatrustAssignedType = 13;

// The sum of PFT_Amount of the fund's rows of the codes dated after StartDate up to EndDate.
Currency SumPFTAmountsForTacs(TFsvOps& ops, std::string_view PortfolioId, const TacSet& Tacs,
                              std::string_view FAacct, TDateTime StartDate, TDateTime EndDate) {
    Currency sum;
    auto rows = ops.GetPFTrecsForDateRange(PortfolioId, FAacct, "*", Tacs, StartDate, EndDate, "PFT_Date,PFT_Amount");
    if (!rows || !rows->IsOnRecord()) return sum;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) sum += rows->TFldValue(pftf::Amount).AsCurrency();
    return sum;
}

TPPOrec& FatrustPositions(TADOrec& rec) {
    auto* ppo = dynamic_cast<TPPOrec*>(&rec);
    if (!ppo)
        throw Exception("The fund's assigned income can only be added to a position record set; the rows given "
                        "are of record type " + std::to_string(rec.Rectype) + ".");
    return *ppo;
}

}  // namespace qv::fatrust_detail

namespace qv {

using namespace fatrust_detail;

void TCalcsFAcalcs::UpdateTrustFundPandI(TDateTime, TDateTime) { throw NotAvailableError("UpdateTrustFundPandI"); }

std::uint8_t TCalcsFAcalcs::InsertAssignedIncomePPOrecs(TADOrec& CurPPOrecs, TDateTime PPOdate) {
    TPPOrec& positions = FatrustPositions(CurPPOrecs);
    const TDateTime day = std::floor(PPOdate);
    std::uint8_t count = 0;

    // A query with nothing earlier answers with the very day's valuation, which is no earlier one.
    TDateTime lastValuation = 0;
    auto valuation = FsvOps.GetLatestPVLrecPriorToDate(FundPortfolioId, day, ByteSet(), "PVL_Date");
    if (valuation && valuation->IsOnRecord()) {
        valuation->FsLast();
        const TDateTime d = std::floor(valuation->TFldValue(pvlf::Date).AsDate());
        if (d < day) lastValuation = d;
    }

    if (lastValuation > 0) {
        auto carried =
            FsvOps.GetPPOrecsForDateAndPosTypes(FundPortfolioId, ByteSet{kFatrustAssignedType}, lastValuation, "*");
        if (carried && carried->IsOnRecord()) {
            TPPOrec& base = FatrustPositions(*carried);
            for (base.FsFirst(); !base.Eof(); base.Next()) {
                positions.FsAppend();
                positions.InitializeNotNullFlds(FundPortfolioId, day, Trim(base.TFldValue(ppof::Symbol).AsString()),
                                                kFatrustAssignedType);
                positions.InitFromBasePos(base, false);
                dated::PostOpenRow(positions);
                ++count;
            }
        }
    }

    static constexpr std::array<std::string_view, 4> kAssignedCodes = {"DVA", "INA", "SGA", "CGA"};
    for (const std::string_view code : kAssignedCodes) {
        const Currency sum =
            SumPFTAmountsForTacs(FsvOps, FundPortfolioId, TacSet{TacFromCode(code)}, "*", lastValuation, day);
        if (sum.IsZero()) continue;
        const std::string symbol = std::string(code) + "_Assigned";
        TPushedFilter onSymbol(positions, dated::DayFilter(rt::PPO, ppof::Date, day) + " AND " +
                                              BuildFieldCondition(rt::PPO, ppof::Symbol, dated::kFilterEquals, symbol));
        if (positions.IsOnRecord()) {
            positions.FsFirst();
        } else {
            positions.FsAppend();
            positions.InitializeNotNullFlds(FundPortfolioId, day, symbol, kFatrustAssignedType);
            ++count;
        }
        const Currency value = positions.TFldValue(ppof::Value).AsCurrency() + sum;
        positions.SeTFld(ppof::Value, Variant(value));
        if (const double xrate = positions.TFldValue(ppof::XRate).AsDouble(); xrate > 1)
            positions.SeTFld(ppof::LocValue, Variant(Currency::FromDouble(value.ToDouble() / xrate)));
        dated::PostOpenRow(positions);
    }
    return count;
}

}  // namespace qv
