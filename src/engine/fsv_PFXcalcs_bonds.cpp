// The batch valuation's bond pass: on the valuation dates of an amortisation schedule, an accretion
// (ACR) or amortisation (AMT) transaction brings the cost of each accruing bond towards its maturity
// value, and the position of the date takes the change in cost at once.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_period.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace pfx_bonds {

constexpr double kMinAdjustment = 0.01;
constexpr double kMinXRate = 0.0000001;

// The periods per year of a schedule: 1 yearly, 2 quarterly, 3 monthly; 0 for any other.
int PeriodsPerYear(std::uint8_t spec) {
    switch (spec) {
        case 1: return 1;
        case 2: return 4;
        case 3: return 12;
        default: return 0;
    }
}

bool FitsSchedule(std::uint8_t spec, TDateTime q) {
    switch (spec) {
        case 1: return MonthOf(q) == 12 && DayOf(q) == 31;
        case 2: return MonthOf(q) % 3 == 0;
        case 3: return IsMonthEnd(q);
        default: return false;
    }
}

// A numeric column of the symbol's security; 0 when it is Null or the security is missing.
double SecurityNumber(TEnginePFXcalcs& engine, const std::string& symbol, int fld) {
    const Variant v = engine.GetSLFValue(symbol, fld, Variant(0.0));
    return v.IsEmptyOrNull() ? 0 : v.AsDouble();
}

// What the cost still lacks of the maturity value (negative: the cost is above it).
Currency ToMaturity(TADOrec& pos, double maturityPrice) {
    return Currency::FromDouble(pos.TFldValue(ppof::PriceFactor).AsDouble() * maturityPrice *
                                pos.TFldValue(ppof::Position).AsDouble()) -
           pos.TFldValue(ppof::LocCost).AsCurrency();
}

// Rewrites the first of the selected ACR and AMT rows, or appends one dated `on` (previous amount 0):
// its code follows the sign of the adjustment and the record computes its amount afresh. Returns the
// amount it had before.
Currency WriteAccretion(TPTRrec& rows, const std::string& acct, const std::string& symbol, TDateTime on,
                        Currency adjustment) {
    Currency previous;
    if (rows.IsOnRecord()) {
        rows.FsFirst();
        previous = rows.TFldValue(ptrf::Amount).AsCurrency();
    } else {
        rows.FsAppend();
        rows.SeTFld(ptrf::ClientAccountNumber, Variant(acct));
        rows.SeTFld(ptrf::Date, Variant::FromDate(on));
        rows.SeTFld(ptrf::Symbol, Variant(symbol));
        rows.SeTFld(ptrf::Perturbed, Variant(true));
    }
    rows.SeTFld(ptrf::TAC, Variant(adjustment > Currency() ? "ACR" : "AMT"));
    dated::PostOpenRow(rows);
    rows.CalcPTRRecFields(ByteSet{ptrf::Amount}, false, false, true);
    return previous;
}

}  // namespace pfx_bonds

bool TEnginePFXcalcs::AddBondAmortTransactions(std::string_view AcctNum, std::uint8_t BondAmortSpec,
                                               TDateTime FromDate, TDateTime ToDate) {
    const int periods = pfx_bonds::PeriodsPerYear(BondAmortSpec);
    if (periods == 0) return false;
    const std::string acct = Trim(UnquoteText(AcctNum));
    auto valuations = FsvOps_.GetPVLrecsForDateRange(acct, FromDate, ToDate, "PVL_Date");
    if (!valuations || !valuations->IsOnRecord()) return false;
    const TDateTime today = DateOf(TheClock().Now());
    const TacSet accretionCodes = TacSetFromCommaText("ACR,AMT");
    bool adjusted = false;
    for (valuations->FsFirst(); !valuations->EoforEmpty(); valuations->Next()) {
        PauseMs(1);
        const TDateTime q = DateOf(valuations->TFldValue(pvlf::Date).AsDate());
        if (!pfx_bonds::FitsSchedule(BondAmortSpec, q)) continue;
        auto positions = RecAs<TPPOrec>(FsvOps_.GetPPOrecsForDateAndSymbol(acct, "*", q, "*"));
        if (!positions) continue;
        // An accretion row stands only with the cost it moved: a rerun finds the row and moves the cost
        // by no more than its change.
        FsvOps_.Atomically([&] {
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
                const std::string symbol = Trim(positions->TFldValue(ppof::Symbol).AsString());
                if (symbol.empty()) continue;
                const TDateTime maturity = DateOf(pfx_bonds::SecurityNumber(*this, symbol, slff::MaturityDate));
                const double maturityPrice = pfx_bonds::SecurityNumber(*this, symbol, slff::MaturityPrice);
                if (maturity <= q || pfx_bonds::SecurityNumber(*this, symbol, slff::AccrualMethod) == 0 ||
                    maturityPrice <= 0)
                    continue;
                const Currency adjustment = pfx_bonds::ToMaturity(*positions, maturityPrice);
                // A bond carried at its maturity value has nothing to accrete, now or at maturity.
                if (std::fabs(adjustment.ToDouble()) <= pfx_bonds::kMinAdjustment) continue;

                auto rows =
                    RecAs<TPTRrec>(FsvOps_.GetPTRRecsForDateRange(acct, symbol, accretionCodes, q - 1, q, "*"));
                const Currency previous = pfx_bonds::WriteAccretion(*rows, acct, symbol, q, adjustment);
                const Currency delta = rows->TFldValue(ptrf::Amount).AsCurrency() - previous;
                const Currency cost = positions->TFldValue(ppof::Cost).AsCurrency() + delta;
                double rate = positions->TFldValue(ppof::XRate).AsDouble();
                if (rate <= pfx_bonds::kMinXRate) rate = 1.0;
                positions->SeTFld(ppof::Cost, Variant(cost));
                positions->SeTFld(ppof::LocCost, Variant(cost / rate));
                FsvOps_.Progress(".Adding/Recomputing Amortization/Accretion for " + symbol);
                dated::PostOpenRow(*positions);
                adjusted = true;

                if (maturity - q < 365.0 / periods && maturity <= today) {
                    auto last = RecAs<TPTRrec>(
                        FsvOps_.GetPTRRecsForDateRange(acct, symbol, accretionCodes, q, maturity, "*"));
                    pfx_bonds::WriteAccretion(*last, acct, symbol, maturity,
                                              pfx_bonds::ToMaturity(*positions, maturityPrice));
                }
            }
            positions->UpdateBatch(arAll);
        });
    }
    return adjusted;
}

}  // namespace qv
