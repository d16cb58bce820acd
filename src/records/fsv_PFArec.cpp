// The fund-accounting record classes: the portfolio id and calculator look-up they share, the
// participant share summaries, the participant accounts with their current figures, and the fund
// classes.
#include "records/fsv_PFArec.h"

#include <string>
#include <string_view>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFSfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

// Dates at or before it count as no date.
constexpr TDateTime kPfaDayOne = 1;
// A participant holding less than this many shares at its value date is closed.
constexpr double kPfaCloseBelowShares = 1;
// A participant's first transaction opens its account once it holds this many shares.
constexpr double kPfaOpenFromShares = 10;
// Control bit of a close date set by hand.
constexpr int kPfaBitManualCloseDate = 2;
// "At any date": the open upper bound of the dated queries.
constexpr double kPfaOpenTopDays = 36500;

// Whether a computed-field pass has a row to work on.
bool PfaHasRow(const TADOrec& rec, bool DoAllRecs) { return rec.IsOnRecord() && (DoAllRecs || !rec.Eof()); }

void PfaTodayIfNoDate(TADOrec& rec, int fld) {
    if (rec.TFldValue(fld).AsDate() == 0) rec.SeTFld(fld, Variant::FromDate(Date()));
}

const TacSet& PfaIncentiveFeeTacs() {
    static const TacSet set = TacSetFromCommaText("PCS,PCN,PCA");
    return set;
}

// The date of the current row of a "LatestPrior" choice with a strict bound, or 0 when it found none.
TDateTime PfaPriorDate(TADOrec* rec, int dateFld, TDateTime bound) {
    return FoundBefore(rec, dateFld, bound) ? rec->TFldValue(dateFld).AsDate() : 0;
}

// The participant's first transaction dated after day 1, of every code and class.
std::unique_ptr<TADOrec> PfaFirstTransaction(TFsvOps& ops, std::string_view portfolioId, std::string_view fAcct) {
    return ops.GetNextPFTrecAfterDate(portfolioId, fAcct, "", TacSet(), kPfaDayOne,
                                      "PFT_Date,PFT_TAC,PFT_CumAcctQuantity");
}

}  // namespace

// ---- what the four classes share

void TFundAcctgRec::AfterCreate() {
    if (!IsOnRecord() || !TFindField(PortfolioIdFld())) return;
    const Bookmark here = GetBookmark();
    FsFirst();
    PortfolioId_ = Trim(TFldValue(PortfolioIdFld()).AsString());
    GotoBookmark(here);
}

std::string TFundAcctgRec::RowPortfolioId() {
    std::string id;
    if (IsOnRecord() && !Eof() && TFindField(PortfolioIdFld())) id = Trim(TFldValue(PortfolioIdFld()).AsString());
    return id.empty() ? PortfolioId_ : id;
}

TFAcalcs* TFundAcctgRec::FAcalcs() {
    const std::string id = RowPortfolioId();
    if (id.empty()) return nullptr;
    TPFXcalcs* pfx = FsvOpsOf(*this).PFXcalcs();
    return pfx ? pfx->GetFAcalcs(id) : nullptr;
}

// ---- participant share summaries

int TPFSrec::PortfolioIdFld() const { return pfsf::PortfolioId; }

void TPFSrec::ResetQtyValueFields() {
    if (!IsOnRecord() || Eof()) return;
    FsEdit();
    SeTFld(pfsf::AcctShares, Variant(0.0));
    for (const int id : {pfsf::ProfitSinceInception, pfsf::CurrentIncentBase, pfsf::CurrentIncentHurdle,
                         pfsf::CurrentProfit, pfsf::AccruedIncentFee, pfsf::AccruedMgmtFee, pfsf::AccruedExpenses,
                         pfsf::ValueAfterAccruals, pfsf::IncentFeesToPrior, pfsf::MgmtFeesToPrior})
        SeTFld(id, Variant(Currency()));
    FsPost();
}

void TPFSrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!PfaHasRow(*this, DoAllRecs)) return;
    ForEachRecRow(*this, DoAllRecs, [&] {
        FsEdit();
        if (FldSet.Has(pfsf::Date)) PfaTodayIfNoDate(*this, pfsf::Date);
        FsPost();
    });
    UpdateBatch();
}

// ---- participant accounts

TPFArec::TPFArec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList,
                 std::string SelectFldNames, bool GetDistinct)
    : TFundAcctgRec(iFsvOps, iRecType, WhereFldValList, dated::SelectWith(SelectFldNames, {"PFA_IsFrozen"}),
                    GetDistinct) {}

int TPFArec::PortfolioIdFld() const { return pfaf::PortfolioId; }

void TPFArec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!PfaHasRow(*this, DoAllRecs)) return;
    ForEachRecRow(*this, DoAllRecs, [&] {
        FsEdit();
        // One update writes all seven figures, so naming several of them runs it once.
        bool figuresDone = false;
        for (int id = 1; id <= kMaxFieldId; ++id) {
            if (!FldSet.Has(id)) continue;
            switch (id) {
                case pfaf::Date: PfaTodayIfNoDate(*this, id); break;
                case pfaf::NetContrib:
                case pfaf::CurValue:
                case pfaf::CumProfit:
                case pfaf::ValueDate:
                case pfaf::CurShares:
                case pfaf::PctOfFund:
                case pfaf::CloseDate:
                    if (!figuresDone) UpdateFundPFArec();
                    figuresDone = true;
                    break;
                case pfaf::OpenDate: {
                    // Unlike the participant's figures, the open date waits for a holding of some size.
                    const std::string fAcct = Trim(TFldValue(pfaf::FAccountNum).AsString());
                    if (IsAnyValue(fAcct)) break;
                    auto first = PfaFirstTransaction(FsvOpsOf(*this), RowPortfolioId(),
                                                     fAcct);
                    if (first->IsOnRecord() && !first->Eof() &&
                        first->TFldValue(pftf::CumAcctQuantity).AsDouble() >= kPfaOpenFromShares)
                        SeTFld(pfaf::OpenDate, Variant::FromDate(first->TFldValue(pftf::Date).AsDate()));
                    break;
                }
                default: break;
            }
        }
        FsPost();
    });
    UpdateBatch();
}

void TPFArec::UpdateFundPFArec() {
    if (!IsOnRecord() || Eof()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string fAcct = Trim(TFldValue(pfaf::FAccountNum).AsString());
    const std::string rowPortfolio = RowPortfolioId();
    // Without an account number every query below would read the whole fund's transactions.
    if (IsAnyValue(fAcct)) {
        ops.Progress("A participant row of fund " + rowPortfolio +
                     " has no fund account number; its value, shares and dates were not updated.");
        return;
    }
    std::string fund;
    if (TFAcalcs* c = FAcalcs()) {
        fund = c->GetPortfolioId();
    } else {
        ops.Progress("The participant account " + fAcct + " was not updated: portfolio " + rowPortfolio +
                     " keeps no fund accounting (ADT_FundAccounting is not set).");
        return;
    }
    // The engine frees a fund's calculator when another one is asked for, and the queries below make
    // record sets of their own: the calculator is asked for again at each use.
    const auto calcs = [this, &fund]() -> TFAcalcs& {
        TFAcalcs* c = FAcalcs();
        if (!c) throw Exception("The fund calculator of " + fund + " is no longer available.");
        return *c;
    };

    const TDateTime today = Date();
    auto fees = ops.GetLatestPFTrecPriorToDate(fund, fAcct, "", PfaIncentiveFeeTacs(), today + 1, "PFT_Date");
    TDateTime lastFee = PfaPriorDate(fees.get(), pftf::Date, today + 1);
    if (lastFee == 0) lastFee = kPfaDayOne;

    const TDateTime anyDate = today + kPfaOpenTopDays;
    auto priced = ops.GetLatestPVLrecPriorToDate(fund, anyDate, ByteSet{2}, "PVL_Date");
    TDateTime valueDate = PfaPriorDate(priced.get(), pvlf::Date, anyDate);
    if (valueDate == 0) valueDate = kPfaDayOne;

    double invested = 0;
    double navShares = 0;
    std::uint8_t missing = 0;
    const double sharesAtFee = calcs().GetEndOfDayShrs(lastFee, fAcct, "*", invested);
    Currency base = Currency::FromDouble(calcs().GetNAVprice(lastFee, navShares, missing, 0) * sharesAtFee);
    const double shares = calcs().GetEndOfDayShrs(valueDate, fAcct, "*", invested);
    navShares = 0;
    const Currency value = Currency::FromDouble(calcs().GetNAVprice(valueDate, navShares, missing, 0) * shares);

    auto moves =
        ops.GetPFTrecsForDateRange(fund, fAcct, "", TacSet(), lastFee, valueDate, "PFT_Date,PFT_TAC,PFT_Amount");
    for (moves->FsFirst(); !moves->Eof(); moves->Next()) {
        const TacNum tac = moves->TacVal(pftf::TAC);
        if (!IsTacDeposit(tac) && !IsTacWithdrawal(tac)) continue;
        const Currency amount = moves->TFldValue(pftf::Amount).AsCurrency();
        base = IsTacTransferInOut(tac) ? base + amount : base - amount;
    }

    auto opening = PfaFirstTransaction(ops, fund, fAcct);
    const TDateTime openDate =
        opening->IsOnRecord() && !opening->Eof() ? opening->TFldValue(pftf::Date).AsDate() : 0;

    FsEdit();
    SeTFld(pfaf::ValueDate, Variant::FromDate(valueDate));
    SeTFld(pfaf::CurValue, Variant(value));
    SeTFld(pfaf::CurShares, Variant(shares));
    if (navShares > 0) SeTFld(pfaf::PctOfFund, Variant(shares / navShares * 100));
    SeTFld(pfaf::NetContrib, Variant(base));
    SeTFld(pfaf::CumProfit, Variant(value - base));
    SeTFld(pfaf::OpenDate, openDate > 0 ? Variant::FromDate(openDate) : Variant::Null());

    const bool closedByHand = GetCtrlBit(kPfaBitManualCloseDate) && TFldValue(pfaf::CloseDate).AsDate() > 0;
    if (!closedByHand) {
        auto latest = ops.GetLatestPFTrecPriorToDate(fund, fAcct, "", TacSet(), valueDate, "PFT_Date");
        const TDateTime lastMove = PfaPriorDate(latest.get(), pftf::Date, valueDate);
        if (lastMove > 0 && TFldValue(pfaf::CurShares).AsDouble() < kPfaCloseBelowShares)
            SeTFld(pfaf::CloseDate, Variant::FromDate(lastMove));
        else
            SeTFld(pfaf::CloseDate, Variant::Null());
    }
    FsPost();
    UpdateBatch();
    calcs().UpdateFundAcctgParticips(fund);
}

// ---- fund classes

TPFCrec::TPFCrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList,
                 std::string SelectFldNames, bool GetDistinct)
    : TFundAcctgRec(iFsvOps, iRecType, WhereFldValList,
                    dated::SelectWith(SelectFldNames, {"PFC_PortfolioId", "PFC_EffectiveDate", "PFC_FundClass"}),
                    GetDistinct) {}

int TPFCrec::PortfolioIdFld() const { return pfcf::PortfolioId; }

}  // namespace qv
