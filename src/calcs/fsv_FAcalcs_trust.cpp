// Trust accounting of a fund: principal and income, assigned-income positions.
#include "calcs/fsv_FAcalcs.h"

#include <algorithm>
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

// The assigned-income codes in the order their positions are written.
constexpr std::array<std::string_view, 4> kFatrustAssignedCodes = {"DVA", "INA", "SGA", "CGA"};

// The sums of PFT_Amount of the fund's rows of each assigned-income code dated after StartDate up to
// EndDate, in the order of kFatrustAssignedCodes: one query for the four codes.
std::array<Currency, kFatrustAssignedCodes.size()> SumAssignedAmounts(TFsvOps& ops, std::string_view PortfolioId,
                                                                      TDateTime StartDate, TDateTime EndDate) {
    std::array<TacNum, kFatrustAssignedCodes.size()> tacs{};
    TacSet all;
    for (std::size_t i = 0; i < tacs.size(); ++i) {
        tacs[i] = TacFromCode(kFatrustAssignedCodes[i]);
        all.Include(tacs[i]);
    }
    std::array<Currency, kFatrustAssignedCodes.size()> sums{};
    auto rows = ops.GetPFTrecsForDateRange(PortfolioId, "*", "*", all, StartDate, EndDate,
                                           "PFT_Date,PFT_TAC,PFT_Amount");
    if (!rows || !rows->IsOnRecord()) return sums;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const auto at = std::find(tacs.begin(), tacs.end(), rows->TacVal(pftf::TAC));
        if (at != tacs.end())
            sums[static_cast<std::size_t>(at - tacs.begin())] += rows->TFldValue(pftf::Amount).AsCurrency();
    }
    return sums;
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
    if (FoundBefore(valuation.get(), pvlf::Date, day))
        lastValuation = std::floor(valuation->TFldValue(pvlf::Date).AsDate());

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

    const auto sums = SumAssignedAmounts(FsvOps, FundPortfolioId, lastValuation, day);
    for (std::size_t i = 0; i < kFatrustAssignedCodes.size(); ++i) {
        const Currency sum = sums[i];
        if (sum.IsZero()) continue;
        const std::string symbol = std::string(kFatrustAssignedCodes[i]) + "_Assigned";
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
