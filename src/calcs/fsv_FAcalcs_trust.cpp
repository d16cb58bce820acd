// Trust accounting of a fund: the participants' principal and income from the trust's income,
// pension categories, assigned-income positions.
#include "calcs/fsv_FAcalcs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::fatrust_detail {

// Participant-transaction control bit of the rows fund accounting generates.
constexpr int kFatrustBitGenerated = 14;
// The income class of a participant's holding; principal is the empty class.
constexpr const char* kFatrustIncomeClass = "I";
constexpr const char* kFatrustRowOrder = "PFT_Date ASC, PFT_Sequence ASC";

// The trust's categories of a date, in the order a transaction is tested against them, each with
// the participant code its rows are booked under and the kind text of their descriptions. Only the
// income categories book rows; the fees and expenses enter the ex-income NAV alone.
struct FatrustCategory {
    const char* Code;
    const char* Kind;
    bool Books;
};
constexpr std::array<FatrustCategory, 8> kFatrustCategories = {{
    {"DRI", "Dividends ", true},
    {"IRI", "Interest ", true},
    {"SGR", "STCG Distribs. ", true},
    {"CGR", "LTCG Distribs. ", true},
    {"MFS", "Mgmt Fees ", false},
    {"FES", "Admin Fees ", false},
    {"OFS", "Other Fees ", false},
    {"EXP", "Expenses ", false},
}};
constexpr std::size_t kFatrustNone = kFatrustCategories.size();
using FatrustAmounts = std::array<Currency, kFatrustCategories.size()>;

// The category of a code: the first whose test fits, kFatrustNone for none.
std::size_t FatrustCategoryOf(TacNum tac) {
    static const TacNum expense = TacFromCode("EXP");
    if (IsTacDividend(tac)) return 0;
    if (IsTacInterest(tac)) return 1;
    if (IsTacShortTermGainDist(tac)) return 2;
    if (IsTacLongTermGainDist(tac)) return 3;
    if (IsTacMgmtFee(tac)) return 4;
    if (IsTacFundAdminFee(tac)) return 5;
    if (IsTacFundOrOtherFee(tac)) return 6;
    if (tac == expense) return 7;
    return kFatrustNone;
}

// The category of one of the trust's booking codes (DRI ... EXP), kFatrustNone for another.
std::size_t FatrustCategoryOfCode(TacNum tac) {
    for (std::size_t i = 0; i < kFatrustCategories.size(); ++i)
        if (TacFromCode(kFatrustCategories[i].Code) == tac) return i;
    return kFatrustNone;
}

// The trust portfolio's category amounts of each date after From up to To. A category sums its
// rows of a date; net withdrawals take no part.
std::map<TDateTime, FatrustAmounts> FatrustDayAmounts(TFsvOps& ops, const std::string& fund, TDateTime From,
                                                      TDateTime To) {
    std::map<TDateTime, FatrustAmounts> days;
    auto rows = ops.GetPTRRecsForDateRange(fund, "*", TacSet(), From, To, "PTR_Date,PTR_TAC,PTR_Amount");
    for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof(); rows->Next()) {
        const TacNum tac = rows->TacVal(ptrf::TAC);
        if (IsTacNetWithdrawal(tac)) continue;
        const std::size_t category = FatrustCategoryOf(tac);
        if (category == kFatrustNone) continue;
        const Currency amount = rows->TFldValue(ptrf::Amount).AsCurrency();
        if (amount.IsZero()) continue;
        days[std::floor(rows->TFldValue(ptrf::Date).AsDate())][category] += amount;
    }
    return days;
}

// What a date's replacement deleted.
struct FatrustRemoved {
    int Rows = 0;
    double Shares = 0;
};

// Deletes the fund's generated rows of the day booked for a category the day books again; fee and
// expense rows stay. The set is left unsaved.
FatrustRemoved FatrustRemoveBooked(TADOrec& rows, const FatrustAmounts& amounts, TDateTime day) {
    FatrustRemoved removed;
    rows.FsFirst();
    while (rows.IsOnRecord() && !rows.Eof()) {
        const std::size_t category = FatrustCategoryOf(rows.TacVal(pftf::TAC));
        if (rows.GetCtrlBit(kFatrustBitGenerated) && std::floor(rows.TFldValue(pftf::Date).AsDate()) == day &&
            category != kFatrustNone && kFatrustCategories[category].Books && !amounts[category].IsZero()) {
            removed.Shares += rows.TFldValue(pftf::Quantity).AsDouble();
            ++removed.Rows;
            rows.FsDelete();
        } else {
            rows.Next();
        }
    }
    return removed;
}

// Appends one generated trust row of the participant to the day's set.
void FatrustAppendRow(TADOrec& rows, const std::string& fund, const std::string& acct, TDateTime day,
                      const FatrustCategory& category, bool income, Currency amount, double shares, double nav) {
    rows.FsAppend();
    rows.SeTFld(pftf::PortfolioId, Variant(fund));
    rows.SeTFld(pftf::FAccountNum, Variant(acct));
    rows.SeTFld(pftf::Date, Variant::FromDate(day));
    rows.SeTFld(pftf::FundClass, Variant(std::string(income ? kFatrustIncomeClass : "")));
    rows.SeTFld(pftf::TAC, Variant(std::string(category.Code)));
    rows.SeTFld(pftf::Amount, Variant(amount));
    rows.SeTFld(pftf::Quantity, Variant(shares));
    rows.SeTFld(pftf::NAVprice, Variant(nav));
    rows.SeTFld(pftf::Description, Variant(std::string(income ? "I:" : "P:") + category.Kind));
    rows.SeTFld(pftf::Perturbed, Variant(true));
    rows.SetCtrlBit(kFatrustBitGenerated, true);
    dated::PostOpenRow(rows);
}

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

void TCalcsFAcalcs::GetPrincipalAndIncomeShares(std::string_view FAacct, double& PrincipalShares, TDateTime EndDate,
                                                double& IncomeShares) {
    const TDateTime day = std::floor(EndDate);
    const bool wholeFund = IsAnyValue(Trim(FAacct));
    PrincipalShares = 0;
    IncomeShares = 0;
    auto income = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, FAacct, kFatrustIncomeClass, TacSet(), 1, day,
                                                "PFT_Date,PFT_FundClass,PFT_Quantity");
    for (income->FsFirst(); income->IsOnRecord() && !income->Eof(); income->Next())
        IncomeShares += income->TFldValue(pftf::Quantity).AsDouble();

    // The running shares stand on the day's last row as dealt.
    auto latest = FsvOps.GetLatestPFTrecPriorToDate(FundPortfolioId, FAacct, "*", TacSet(), day + 1,
                                                    "PFT_Date,PFT_Sequence,PFT_CumAcctQuantity,PFT_CumTotQuantity");
    double shares = 0;
    if (FoundBefore(latest.get(), pftf::Date, day + 1)) {
        latest->SetSort(kFatrustRowOrder);
        latest->FsLast();
        shares = latest->TFldValue(wholeFund ? pftf::CumTotQuantity : pftf::CumAcctQuantity).AsDouble();
    }
    PrincipalShares = shares - IncomeShares;
}

void TCalcsFAcalcs::UpdateTrustFundPandI(TDateTime Date, TDateTime PriorDate) {
    FsvOps.Progress("UpdateTrustFundPandI");
    // The window runs from the earlier date to the later, whichever order they come in.
    const TDateTime from = std::floor(std::min(Date, PriorDate));
    const TDateTime to = std::floor(std::max(Date, PriorDate));
    const std::map<TDateTime, FatrustAmounts> days = FatrustDayAmounts(FsvOps, FundPortfolioId, from, to);

    for (const auto& [day, amounts] : days) {
        try {
            // A date's rows go in whole or not at all: the rows it replaces are kept on failure.
            FsvOps.Atomically([&, day = day, &amounts = amounts] {
                FatrustRemoved removed;
                {
                    auto booked = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), day - 1, day, "*");
                    removed = FatrustRemoveBooked(*booked, amounts, day);
                    booked->UpdateBatch();
                }
                // The date's shares are measured without the rows it replaces, so that a rerun books
                // what the first run did: their running balances go first.
                if (removed.Rows > 0) UpdatePFforPFTrecsAfterDate(day - 1);

                TTrustDayBasis basis;
                basis.FromDate = from;
                double fundIncome = 0;
                GetPrincipalAndIncomeShares("*", basis.FundPrincipal, day, fundIncome);
                if (basis.FundPrincipal <= 0) return;

                Currency income, expenses;
                for (std::size_t i = 0; i < amounts.size(); ++i)
                    (kFatrustCategories[i].Books ? income : expenses) += amounts[i];
                double navShares = 0;
                std::uint8_t missing = 0;
                double nav = GetNAVprice(day, navShares, missing, kTacNone);
                const Currency fundValue = Currency::FromDouble(nav * navShares);
                if (navShares - removed.Shares > 0) nav = fundValue.ToDouble() / (navShares - removed.Shares);
                if (navShares > 0) nav = (fundValue - (income + expenses)).ToDouble() / navShares;
                basis.NAV = RoundVariantTo(nav, NavPrecision);

                auto rows = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), day - 1, day, "*");
                for (std::size_t i = 0; i < amounts.size(); ++i)
                    InsertPFTrec(TacFromCode(kFatrustCategories[i].Code), *rows, amounts[i], day, basis);
                if (!rows->HasPendingChanges()) return;
                rows->UpdateBatch();
                UpdatePFforPFTrecsAfterDate(from);
            });
        } catch (...) {
            // The participants' account rows in hand may carry what was rolled back.
            RefetchPFArecs();
            throw;
        }
    }
}

void TCalcsFAcalcs::InsertPFTrec(TacNum Tac, TADOrec& PFTrecs, Currency Amount, TDateTime Date,
                                 const TTrustDayBasis& Basis) {
    if (Amount.IsZero()) return;
    const std::size_t category = FatrustCategoryOfCode(Tac);
    if (category == kFatrustNone)
        throw Exception("Trust income is booked under DRI, IRI, SGR, CGR, MFS, FES, OFS or EXP; \"" + TacToCode(Tac) +
                        "\" is none of them. No rows were booked.");
    const FatrustCategory& kind = kFatrustCategories[category];
    // Fees and expenses are not charged to the participants' principal or income here.
    if (!kind.Books) {
        FsvOps.Progress("Trust Accouting: InsertPFTrec");
        return;
    }
    const TDateTime day = std::floor(Date);
    const std::unique_ptr<StringList> accounts = GetActiveAcctsList(Basis.FromDate, day);
    FsvOps.Progress("Trust Accouting: InsertPFTrec");
    if (!PFArecs || Basis.FundPrincipal <= 0 || Basis.NAV <= 0) return;

    const TFSUserPrefs& prefs = FsvOps.FSUserPrefs();
    const auto qtyDecimals = static_cast<std::uint8_t>(prefs.QtyDecPlaces + 4);
    bool accountsChanged = false;
    for (int i = 0; i < accounts->Count(); ++i) {
        const std::string acct = Trim(accounts->Strings(i));
        if (IsAnyValue(acct)) continue;
        TPushedFilter only(*PFArecs,
                           BuildFieldCondition(rt::PFA, pfaf::FAccountNum, dated::kFilterEquals, acct));
        if (!PFArecs->IsOnRecord()) continue;
        PFArecs->FsLast();
        if (PFArecs->IsFrozen()) continue;
        const TDateTime closed = std::floor(PFArecs->TFldValue(pfaf::CloseDate).AsDate());
        if (closed > 0 && closed < day) continue;

        double principal = 0, incomeShares = 0;
        GetPrincipalAndIncomeShares(acct, principal, day, incomeShares);
        double share = Amount.ToDouble() * principal / Basis.FundPrincipal;
        double principalPart = 0, principalShares = 0;
        if (PFArecs->TFldValue(pfaf::TrustPandIbyShares).AsBoolean() && principal > 0) {
            const double f = principal / (principal + incomeShares);
            principalPart = f * share;
            principalShares = RoundVariantTo(principalPart / Basis.NAV, qtyDecimals);
            share = (1 - f) * share;
        }
        const double newIncomeShares = RoundVariantTo(share / Basis.NAV, qtyDecimals);
        const Currency incomePart = Currency::FromDouble(RoundVariantTo(share, prefs.AmountDecPlaces));
        // In the same cents as the income part, so that the two add up to the participant's part.
        const Currency principalAmount = Currency::FromDouble(RoundVariantTo(principalPart, prefs.AmountDecPlaces));

        if (!principalAmount.IsZero())
            FatrustAppendRow(PFTrecs, FundPortfolioId, acct, day, kind, false, principalAmount, principalShares,
                             Basis.NAV);
        if (!incomePart.IsZero())
            FatrustAppendRow(PFTrecs, FundPortfolioId, acct, day, kind, true, incomePart, newIncomeShares, Basis.NAV);
        PFArecs->SeTFld(pfaf::AllowedLvrg, Variant(newIncomeShares));
        dated::PostOpenRow(*PFArecs);
        accountsChanged = true;
    }
    if (!accountsChanged) return;
    PFArecs->UpdateBatch();
    RefetchPFArecs();
}

double TCalcsFAcalcs::GetPensionContribCategShares(std::string_view FAacct, char Categ, TDateTime ADate,
                                                   std::uint32_t SeqNum, double& AcctQtyToDate,
                                                   Currency& AcctBalToDate, Currency& ContribsToDate,
                                                   Currency& RemovalsToDate, Currency& FeesToDate,
                                                   Currency& IncomeToDate, Currency& OtherToDate) {
    AcctQtyToDate = 0;
    AcctBalToDate = ContribsToDate = RemovalsToDate = FeesToDate = IncomeToDate = OtherToDate = Currency();
    const TDateTime day = std::floor(ADate);
    auto rows = FsvOps.GetPFTrecsForDateRange(
        FundPortfolioId, FAacct, Categ ? std::string(1, Categ) : std::string(), TacSet(), 1, day,
        "PFT_Date,PFT_Sequence,PFT_FundClass,PFT_TAC,PFT_Amount,PFT_Quantity,PFT_CumAcctQuantity");
    if (!rows->IsOnRecord()) return 0;
    rows->SetSort(kFatrustRowOrder);

    double shares = 0;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        shares += rows->TFldValue(pftf::Quantity).AsDouble();
        const TacNum tac = rows->TacVal(pftf::TAC);
        const Currency amount = rows->TFldValue(pftf::Amount).AsCurrency();
        if (IsTacContribution(tac)) ContribsToDate -= amount;
        else if (IsTacWithdrawnDistribution(tac)) RemovalsToDate += amount;
        else if (IsTacMgmtFeeOrConcession(tac)) FeesToDate -= amount;
        else if (IsTacIncomeReinvestOrWithdraw(tac)) IncomeToDate += amount;
        else OtherToDate += amount;
        if (SeqNum != 0 && rows->TFldValue(pftf::Sequence).AsInt64() == static_cast<std::int64_t>(SeqNum)) break;
    }

    rows->FsLast();
    AcctQtyToDate = rows->TFldValue(pftf::CumAcctQuantity).AsDouble();
    double navShares = 0;
    std::uint8_t missing = 0;
    AcctBalToDate =
        Currency::FromDouble(RoundVariantTo(GetNAVprice(day, navShares, missing, kTacNone) * AcctQtyToDate, 2));
    return shares;
}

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
