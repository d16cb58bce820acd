/*
 * Turns the distributions that securities pay in a date range into transactions for each account
 * holding them. For an account, the relevant symbols are filtered, the distribution rows of each
 * remaining one are walked up to the end date, and a row is booked with amount and quantity from
 * the position held before the ex-date; a stock split may add a cash-in-lieu row and a swept
 * payment a fund purchase. Security and distribution rows are kept per symbol, so later accounts
 * reuse them. Rows that an overwrite removes are remembered in members until the caller has marked
 * their dependents and stored the changes, so that order must hold.
 */
#include "batch/fsv_BchDistr.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_TransRows.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {
namespace bchdistr_detail {

constexpr std::size_t kSymbolsChars = 255;
constexpr std::size_t kTypeListChars = 100;
constexpr std::size_t kLoanDescriptionChars = 38;
constexpr int kBlotterBit = 0;
constexpr int kFractionTakenBit = 1;  // the cash in lieu's fraction is already out of the split row
constexpr int kGeneratedBit = 21;
// The distribution rows are read this far past the range; those paid after it are not generated.
constexpr double kHistoryDaysAfterEnd = 170;
constexpr int kSettingAsPaid = 1;
constexpr int kSettingReinvested = 4;
constexpr int kSettingSwept = 5;
constexpr int kSpecialAnnuity = 5;
constexpr int kIncomeTypeLoan = 7;
// A quantity's fraction is read at this many decimals, so that 114.99999999999999 counts as whole.
constexpr std::uint8_t kFractionDecimals = 9;
const char* const kSweepMarker = "*Sweep_From_";

// The code each account setting makes of a distribution code; a code not listed is kept.
struct TDistribTacRow {
    const char* Code;
    // Indexed by setting minus 2, so setting 4 on DV+ reads BySetting[2], which is DRI.
    const char* BySetting[4];  // 2 withdrawn, 3 to cash, 4 reinvested, 5 swept
};
// The cash and swept columns repeat the distribution's own code: a swept payment is booked like
// one left in cash, and the fund purchase is a separate row.
constexpr TDistribTacRow kDistribTacTable[] = {
    {"DV+", {"DVW", "DV+", "DRI", "DV+"}}, {"DV-", {"DVW", "DV-", "DRI", "DV-"}},
    {"NQD", {"NQW", "NQD", "NQR", "NQD"}}, {"IN+", {"INW", "IN+", "IRI", "IN+"}},
    {"SGD", {"SGW", "SGD", "SGR", "SGD"}}, {"CGD", {"CGW", "CGD", "CGR", "CGD"}},
    {"ROC", {"RCW", "ROC", "RCR", "ROC"}}, {"ETX", {"TXW", "ETX", "TXS", "ETX"}},
};

struct TDistrTacs {
    TacNum DVplus = TacFromCode("DV+"), DVminus = TacFromCode("DV-");
    TacNum INplus = TacFromCode("IN+"), INminus = TacFromCode("IN-");
    TacNum RCS = TacFromCode("RCS"), ROC = TacFromCode("ROC"), RCW = TacFromCode("RCW");
    TacNum SPplus = TacFromCode("SP+"), BYC = TacFromCode("BYC"), RPY = TacFromCode("RPY");
    TacNum BUY = TacFromCode("BUY");
};
// Built on the first call rather than at program start, so the code lookups do not depend on the
// order in which static objects are initialised.
const TDistrTacs& DistrTacs() {
    static const TDistrTacs tacs;
    return tacs;
}

std::string DistrSymbol(std::string_view s) { return Trim(SymbolStr(s).str()); }

// Drops the time of day so that dates compare as whole days, 45010.75 becoming 45010. A zero date
// stays zero, which callers test as a missing ex-date.
TDateTime DistrDay(TADOrec& rec, int fld) { return std::floor(rec.TFldValue(fld).AsDate()); }

Currency DistrMoney(double value) { return Currency::FromDouble(value); }

// -0 must not reach the table as a quantity.
double DistrNoNegativeZero(double v) { return v == 0 ? 0.0 : v; }

}  // namespace bchdistr_detail

// Both dates start as today, so an operation whose range is never set covers a single day.
TDistrGen::TDistrGen(TBatchOpsArgs args) : TBatchOperation(std::move(args)), StartDate(Date()), EndDate(Date()) {}

TDistrGen::~TDistrGen() = default;

// The base class checks come first and keep their own message. Equal start and end dates pass,
// since a one-day range is valid.
bool TDistrGen::ValidInputData(std::string& ErrorMsg) {
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    if (StartDate > EndDate) {
        ErrorMsg = "Date Specification Error: Start Date must preceed End Date!";
        Progress(ErrorMsg);
        return false;
    }
    return true;
}

void TDistrGen::RunBatchOperations(StringList& SelAcctList) {
    ForEachAccount(SelAcctList, [this](const std::string& acct) { DistribsForAccount(acct); });
}

void TDistrGen::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"StartDateStr", [this] { return PublishedDate(StartDate); }, {}});
    View.push_back({"EndDateStr", [this] { return PublishedDate(EndDate); }, {}});
    // Cut to the same length that DistribsForAccount works with, so the published list shows the
    // symbols really used.
    View.push_back({"ASymbols", [this] { return Utf8Truncate(Symbols, bchdistr_detail::kSymbolsChars); }, {}});
    View.push_back(
        {"SymbsIncludeExcludeStr", [this] { return std::to_string(static_cast<int>(SymbsIncludeExclude)); }, {}});
    View.push_back({"AdjustForSettleDaysStr", [this] { return BoolToStr(AdjustForSettleDays, false); }, {}});
}

// Filters the account's symbols, then books and stores one distribution at a time. What is cached
// for a symbol was read with the date range in force when the first account met it, so the range
// must not change while SymbolRows_ is reused.
void TDistrGen::DistribsForAccount(const std::string& AcctNum) {
    using namespace bchdistr_detail;
    TFsvOps& ops = FsvOps();
    const std::string acct = AcctNumStr(AcctNum).str();
    const std::string symbols = Utf8Truncate(Symbols, kSymbolsChars);
    const bool include = SymbsIncludeExclude == TIncludeExcludeAction::ieInclude;

    std::unique_ptr<StringList> relevant = ops.GetRelevantSymbolList(StartDate, EndDate, acct);
    StringList userList;
    userList.SetCaseSensitive(false);
    userList.SetCommaText(symbols);
    StringList typeList;
    typeList.SetCaseSensitive(false);
    Progress("Processing Acct#" + acct + " for " + FormatUserDate(StartDate) + " - " + DateToStr(EndDate));
    Progress("Relev. Symbols=" + relevant->CommaText());
    Progress("Users Symbols=" + symbols);
    Progress(include ? "Symbols Included" : "Symbols Excluded");
    // With "types=AA,BB" the type list becomes AA and BB and filtering moves from symbols to
    // security types. The user list has to be emptied, because its entries would otherwise still
    // be compared with symbols and, when including, shut out nearly everything.
    if (StartsText("types=", symbols)) {
        userList.Clear();
        typeList.SetCommaText(Utf8Truncate(symbols.substr(symbols.find('=') + 1), kTypeListChars));
    }

    int inserted = 0;
    for (int i = 0; i < relevant->Count(); ++i) {
        const std::string symbol = SymbolStr(relevant->Strings(i)).str();
        Progress("Processing " + symbol);
        const bool listed = userList.IndexOf(symbol) >= 0;
        // An empty list lets every symbol through. Otherwise the two flags must agree: including
        // keeps listed symbols, excluding keeps unlisted ones.
        if (!userList.IsEmpty() && listed != include) continue;
        if (Trim(symbol).empty() || SameText(Trim(symbol), "(CASH)")) continue;
        // Symbols land here for reasons that do not depend on the account: an unwanted type,
        // generation switched off, or no distribution rows. Later accounts skip them at once.
        if (NoDistribsList.IndexOf(symbol) >= 0) continue;

        // The insertion succeeds only the first time a symbol is met, so fresh tells whether its
        // rows still have to be read.
        const auto [at, fresh] = SymbolRows_.try_emplace(symbol);
        TSymbolRows& symbolRows = at->second;
        if (fresh) symbolRows.Security = ops.GetSLFrec(symbol, "*");
        TADOrec* security = symbolRows.Security.get();
        // The cached record is shared between accounts, so it is put back on its first row before
        // use.
        if (security) security->FsFirst();
        const bool known = security && security->IsOnRecord();
        if (!typeList.IsEmpty()) {
            const bool typeListed = typeList.IndexOf(known ? security->TFldText(slff::SecType) : "") >= 0;
            if (typeListed != include) {
                NoDistribsList.Add(symbol);
                continue;
            }
        }
        const int method = known ? security->TFldValue(slff::DistribGeneration).AsInteger() : 0;
        if (method == 1) {
            NoDistribsList.Add(symbol);
            Progress(symbol + " suppressed due to \"NoDistrib\" setting in Security List");
            continue;
        }

        if (method == 2) Progress(symbol + " distributions from security records dates & rates spec.");
        // The exits between the security read and this point put the symbol on NoDistribsList. A
        // later account therefore cannot get here with fresh false and rows that were never asked
        // for. A failed read is remembered too, as a null that ends in the skip below.
        if (fresh) {
            std::unique_ptr<TADOrec>& rows = symbolRows.Distribs;
            rows = ops.GetSDHrecsForDateRange(symbol, TacSet(), StartDate, EndDate + kHistoryDaysAfterEnd, "*");
            // Stored history takes precedence; the security's schedule is projected only when
            // method 2 is set and history has nothing for the range.
            if (method == 2 && (!rows || rows->IsNilOrEmpty())) {
                rows.reset();
                // A security whose schedule cannot be projected simply has no distributions.
                try {
                    if (auto* sec = dynamic_cast<TSLFrec*>(security))
                        rows = sec->MakeTempSDHrecsForDateRange(StartDate, EndDate + kHistoryDaysAfterEnd);
                } catch (const std::exception&) {
                    rows.reset();
                }
            }
        }
        TADOrec* distribs = symbolRows.Distribs.get();
        if (!distribs) continue;
        Progress(symbol + " distributions from Distribution history records.");
        distribs->FsFirst();
        if (distribs->IsNilOrEmpty()) {
            NoDistribsList.Add(symbol);
            continue;
        }
        Progress(std::to_string(distribs->RecordCount()) + " Distributions for " + symbol);

        for (distribs->FsFirst(); !distribs->EoforEmpty(); distribs->Next()) {
            const TDateTime payDate = DistrDay(*distribs, sdhf::Date);
            // Leaving the loop here counts on the rows being in payment date order: after the
            // first one past the range, the rest are taken to be later still.
            if (payDate > EndDate) break;
            // Without an ex-date the position is taken the day before payment, so that day bounds
            // the rows too.
            const TDateTime exDate = DistrDay(*distribs, sdhf::ExDate);
            // With an ex-date of 45010 and payment on 45020 the rows from 45009 to 45020 are read.
            // MakeDistribTrans looks for replaced rows in this set and inserts the new ones into
            // it.
            std::unique_ptr<TPTRrec> trans = RecAs<TPTRrec>(ops.GetPTRRecsForDateRange(
                acct, symbol, TacSet(), (exDate > 0 ? exDate : payDate) - 1, payDate, "*"));
            if (!trans) throw Exception("The transactions of " + acct + " could not be read for " + symbol + ".");
            MakeDistribTrans(acct, symbol, inserted, *trans, *distribs);
            // What was computed from the replaced rows is marked while they still read as they were;
            // the blotter path recomputes nothing of its own, so the account is recomputed here.
            TPFXcalcs* engine = ops.PFXcalcs();
            if (engine && !ReplacedSeqs_.empty()) engine->PerturbDownStreamPFforDeletes(ReplacedSeqs_);
            // The sweep rows go along as a plain pointer, null when none were deleted, so the
            // owning member may be released only after this call.
            UpdateNewPTRrecsToDB(*trans, SendToTransBlotter, arAll, ReplacedSweeps_.get());
            if (engine && !ReplacedSeqs_.empty() && SendToTransBlotter)
                engine->UpdatePFforPerturbedPTRrecs(acct, true, TDnloadType::DontDnload, true, -1);
            ReplacedSweeps_.reset();
            ReplacedSeqs_.clear();
        }
        // The count runs on through the account's symbols: three rows for the first and two for
        // the second report 5 after the second.
        if (inserted > 0) Progress(std::to_string(inserted) + " records inserted.");
    }
}

// Books one distribution into PTRrecs without storing it; the caller does that. A basic row is
// filled first, then at most one special case reworks or extends it, tried in this order: loan or
// annuity payment, split, reinvestment, sweep. It returns without booking when the symbol, both
// rates or the position is missing.
void TDistrGen::MakeDistribTrans(const std::string& AcctNum, const std::string& Symbol, int& InsertCount,
                                 TPTRrec& PTRrecs, TADOrec& SDHrec) {
    using namespace bchdistr_detail;
    const TDistrTacs& t = DistrTacs();
    TFsvOps& ops = FsvOps();
    const TFSUserPrefs& prefs = ops.FSUserPrefs();
    // Cleared before the early returns, so the caller cannot act on rows replaced by a previous
    // distribution.
    ReplacedSweeps_.reset();
    ReplacedSeqs_.clear();
    const std::string acct = AcctNumStr(AcctNum).str();
    const std::string symbol = DistrSymbol(Symbol);
    if (symbol.empty()) {
        Progress("Error: Distribution Symbol Missing!");
        return;
    }
    const TDateTime payDate = DistrDay(SDHrec, sdhf::Date);
    const double amountPerShare = SDHrec.TFldValue(sdhf::AmountPerShare).AsDouble();
    const double qtyPerShare = SDHrec.TFldValue(sdhf::QuantityPerShare).AsDouble();
    if (amountPerShare == 0 && qtyPerShare == 0) {
        Progress("No Amount or Quantity per share, skipping symbol..for " + FormatUserDate(payDate));
        return;
    }
    const TDateTime sdhExDate = SDHrec.TFldValue(sdhf::ExDate).AsDate();
    const TDateTime exDate = sdhExDate > 0 ? sdhExDate : payDate;
    int settleDays = 0;
    if (AdjustForSettleDays) {
        settleDays = TransSLFValue(ops, symbol, slff::SettleDays, Variant(0)).AsInteger();
        Progress("SettleDays=" + std::to_string(settleDays));
    }
    // The position is that of the day before the ex-date, moved back further by the settlement
    // days: ex-date 45010 with 2 days reads 45007. A short position is negative and goes on
    // through the calculation, giving negative amounts.
    const double shares = ops.GetPortfolioPosition(acct, exDate - 1 - settleDays, symbol, "", "", "", "");
    if (shares == 0) return;

    const bool cashLike =
        IsCashSymbol(symbol, Trim(TransSLFValue(ops, symbol, slff::Currency, Variant("")).AsString()),
                     Trim(TransADTValue(ops, acct, adtf::BaseCurrency, Variant("")).AsString()));
    double priceFactor = TransSLFValue(ops, symbol, slff::PriceFactor, Variant(1.0)).AsDouble();
    // Written as a negated test so that a NaN falls back to 1 as well as zero and negative
    // factors.
    if (!(priceFactor > 0)) priceFactor = 1;
    std::unique_ptr<TADOrec> pls = ops.GetPLSrec(acct, symbol, "", "*");
    TADOrec* plsRow = pls && pls->IsOnRecord() ? pls.get() : nullptr;
    if (!plsRow) Progress("PLSrec=Nil/Empty");
    TacNum tac = GetDistribTac(SDHrec, plsRow, shares);

    if (DataConflictAction == TDataConflictActionType::dcOverWrite) {
        // An earlier run's rows of the day and code give way; a purchase other than its own sweep stays.
        const std::string sweepText = kSweepMarker + symbol;
        std::vector<Currency> replaced;
        {
            // The inner braces end the filter's life before the new row is inserted into the same
            // set.
            TPushedFilter filter(
                PTRrecs, BuildFieldCondition(rt::PTR, ptrf::Date, dated::kFilterEquals, DateToSQLText(payDate)) +
                             " AND " + BuildFieldCondition(rt::PTR, ptrf::TAC, dated::kFilterEquals, TacToCode(tac)));
            PTRrecs.FsFirst();
            while (!PTRrecs.EoforEmpty()) {
                if (PTRrecs.TacVal(ptrf::TAC) == t.BUY && PTRrecs.TFldText(ptrf::Description) != sweepText) {
                    PTRrecs.Next();
                    continue;
                }
                // Amount and sequence must be taken before the delete. The amounts find the
                // matching fund purchases, the sequences let the engine mark dependent results.
                replaced.push_back(PTRrecs.TFldValue(ptrf::LocalAmt).AsCurrency());
                ReplacedSeqs_.push_back(PTRrecs.TFldValue(ptrf::Sequence).AsInt64());
                // No Next() follows, as the loop relies on the delete making the following row
                // current; an extra step would pass over a row.
                PTRrecs.FsDelete();
            }
        }
        if (!replaced.empty() && plsRow)
            DeleteReplacedSweeps(acct, symbol, payDate, plsRow->TFldText(plsf::MMFSymbol), replaced);
    }

    InsertGeneratedRow(PTRrecs, acct, symbol, TacToCode(tac), payDate, SendToTransBlotter);
    ++InsertCount;
    Progress(acct + " " + symbol + " " + FormatUserDate(payDate) + " " + SDHrec.TFldText(sdhf::DividendCode) + " " +
             FloatToStr(qtyPerShare != 0 ? qtyPerShare : amountPerShare));
    tac = ShortSideTac(tac, shares);

    TDateTime rateDate = 0;
    double xrate = ops.GetXrateForAcctDateAndSymbol(acct, payDate, symbol, rateDate, 1.0);
    if (!(xrate > 0)) xrate = 1;
    const double reinvestPrice = SDHrec.TFldValue(sdhf::ReinvestPrice).AsDouble();
    double tradePrc = reinvestPrice;
    // The distribution's own reinvestment price wins over the market price. If neither is
    // positive, the reinvestment case below is not entered and the payment stays in cash.
    if (tradePrc <= 0) {
        TDnloadType dnload = TDnloadType::DontDnload;
        tradePrc = TransMarketPrice(ops, payDate, symbol, 0.0, "", dnload);
    }
    PTRrecs.SeTFld(ptrf::TradePrc, Variant(tradePrc));

    double rate = amountPerShare;
    // At 0.5 or below the rate is already an amount per share. Above it, 3.65 over 30 days becomes
    // 0.0365 * 30 / 365 = 0.003, so 10,000 shares earn 30.00 at a price factor of 1. Without a
    // usable ex-date or a positive day count, the rate is just divided by 100.
    if (cashLike && rate > 0.5) {
        // A money-market rate is an annual percentage, paid for the days from ex-date to payment.
        rate /= 100;
        if (sdhExDate > 2) {
            const double days = std::trunc(SDHrec.TFldValue(sdhf::Date).AsDate()) - std::trunc(sdhExDate);
            if (days > 0) rate = days * rate / 365;
        }
    }
    // RCS carries its amount as a negative quantity: 200 shares at a rate of 1.5 give -300. Other
    // codes use the quantity per share, so 1,000 shares at 0.05 give 50.
    const double quantity = tac == t.RCS && rate != 0 ? -(rate * shares * priceFactor)
                                                      : qtyPerShare * shares * priceFactor;
    Currency amount = DistrMoney(RoundVariantTo(rate * shares * priceFactor, prefs.AmountDecPlaces));
    PTRrecs.SeTFld(ptrf::TaxWithheldLocal, Variant(true));
    // These two codes scale the amount by the distribution's own reinvestment price, not by the
    // market price that may stand in for it in tradePrc. An amount of 50 at a price of 10 becomes
    // 500; without a price it stays 50.
    if (tac == t.ROC || tac == t.RCW) {
        const double m = reinvestPrice * priceFactor;
        if (m > 0) amount = amount * m;
    }
    PTRrecs.SeTFld(ptrf::TAC, Variant(TacToCode(tac)));
    PTRrecs.SeTFld(ptrf::XRate, Variant(xrate));
    // Tax is withheld only from money received; a negative amount of a short position passes
    // whole. At a factor of 0.15, 100 splits into 15 withheld and 85, and the net 85 is what gets
    // reinvested or swept later.
    if (amount > Currency()) {
        const Currency withheld = amount * TransSLFValue(ops, symbol, slff::TaxWithHFactor, Variant(0.0)).AsDouble();
        PTRrecs.SeTFld(ptrf::TaxWithheld, Variant(withheld));
        amount -= withheld;
    }
    PTRrecs.SeTFld(ptrf::LocalAmt, Variant(amount));

    std::string description = "*" + FloatToStr(shares) + "shrs";
    if (rate != 0) description += "@" + FloatToStr(RoundVariantTo(rate, 5)) + " ";
    description += Trim(TransSLFValue(ops, symbol, slff::Description, Variant("")).AsString());
    if (Utf8Length(description) < 20) description += " " + TacDescription(tac, false);
    PTRrecs.SeTFld(ptrf::Description, Variant(description));
    PTRrecs.SeTFld(ptrf::Amount, Variant(amount * xrate));
    PTRrecs.SeTFld(ptrf::Quantity, Variant(DistrNoNegativeZero(quantity)));
    PTRrecs.SeTFld(ptrf::Perturbed, Variant(true));
    PTRrecs.SetCtrlBit(kGeneratedBit, true);
    dated::PostOpenRow(PTRrecs);

    const bool annuity = TransSLFValue(ops, symbol, slff::Special, Variant(0)).AsInteger() == kSpecialAnnuity ||
                         TransSLFValue(ops, symbol, slff::IncomeType, Variant(0)).AsInteger() == kIncomeTypeLoan;
    if (annuity) {
        // Loan payments are worked out from the position on the payment date itself, not from the
        // one before the ex-date used above.
        const double loanUnits = ops.GetPortfolioPosition(acct, payDate, symbol, "", "", "", "");
        Currency faceValue, remaining, principal, interest;
        double maturityYrs = 0, tenureMons = 0, curPrd = 0;
        // The row DistribsForAccount read for the symbol, when it did.
        const auto cached = SymbolRows_.find(symbol);
        // Holds the record only when the cache has none, and must outlive the raw pointer taken
        // from it. The cache is searched with find() because an empty entry created here would
        // make the symbol look already read to DistribsForAccount.
        std::unique_ptr<TADOrec> own;
        TADOrec* row = cached != SymbolRows_.end() ? cached->second.Security.get()
                                                   : (own = ops.GetSLFrec(symbol, "*")).get();
        auto* sec = dynamic_cast<TSLFrec*>(row);
        if (sec) sec->FsFirst();
        // Without a security record the amounts keep their initial values, and the row is still
        // rewritten as a RIP.
        if (sec && sec->IsOnRecord())
            sec->GetAnnuityFactor(payDate, loanUnits, faceValue, remaining, principal, interest, maturityYrs,
                                  tenureMons, curPrd);
        // The payment reaches the cash balance: interest and principal together.
        const Currency payment = interest + principal;
        PTRrecs.SeTFld(ptrf::TAC, Variant("RIP"));
        // Interest of 20 and principal of 80 give a local amount of 100, accrued interest of 20
        // and a quantity of -80, since only principal reduces the units held. These values replace
        // those computed from the rate.
        PTRrecs.SeTFld(ptrf::Quantity, Variant(DistrNoNegativeZero(-principal.ToDouble())));
        PTRrecs.SeTFld(ptrf::AccruedInt, Variant(interest));
        PTRrecs.SeTFld(ptrf::LocalAmt, Variant(payment));
        PTRrecs.SeTFld(ptrf::Amount, Variant(payment * xrate));
        PTRrecs.SeTFld(ptrf::AuxBase, Variant(-principal));
        PTRrecs.SeTFld(ptrf::Description,
                       Variant(Utf8Truncate(Trim(TransSLFValue(ops, symbol, slff::Description, Variant("")).AsString()),
                                            kLoanDescriptionChars) +
                               ".." + " Rem Bal=" +
                               FormatFloatCurrency(RoundVariantTo(remaining.ToDouble(), 0), 15, 0)));
    } else if (tac == t.SPplus) {
        MakeCashInLieuTrans(PTRrecs, SDHrec, InsertCount, xrate);
    } else if (IsTacReinvestment(tac) && PTRrecs.TFldValue(ptrf::TradePrc).AsDouble() > 0) {
        const double price = PTRrecs.TFldValue(ptrf::TradePrc).AsDouble();
        // The basic row was posted above, so it is reopened before the reinvested figures go in.
        PTRrecs.FsEdit();
        // 85 at a price of 30 buys 2.833 shares when rounded to three decimals. The trade price is
        // then recomputed as 85 / 2.833, about 30.0035, so that price times quantity still gives
        // the amount.
        double qty = RoundVariantTo(amount.ToDouble() / (price * priceFactor), prefs.QtyDecPlaces);
        // The code decides the signs: cash leaving makes the amount negative, shares leaving make
        // the quantity negative, whatever sign the position gave them.
        if (IsTacCashOut(tac)) amount = -amount.Abs();
        if (IsTacSharesOut(tac) && tac != t.SPplus) qty = -std::fabs(qty);
        // The price the rounded quantity was bought at, in the security's own price units.
        if (qty != 0) PTRrecs.SeTFld(ptrf::TradePrc, Variant(amount.Abs().ToDouble() / std::fabs(qty) / priceFactor));
        PTRrecs.SeTFld(ptrf::Quantity, Variant(DistrNoNegativeZero(qty)));
        PTRrecs.SeTFld(ptrf::LocalAmt, Variant(amount));
        PTRrecs.SeTFld(ptrf::Amount, Variant(amount * xrate));
        if (SendToTransBlotter) PTRrecs.SetCtrlBit(kBlotterBit, true);
        PTRrecs.FsPost();
    } else if (plsRow && plsRow->TFldValue(plsf::Distributions).AsInteger() == kSettingSwept) {
        const std::string fund = DistrSymbol(plsRow->TFldText(plsf::MMFSymbol));
        // A sweep without a fund would buy nothing, and one into the security itself reinvests
        // (without a price to reinvest at it stays in cash): no purchase at 1.
        if (!fund.empty() && !SameText(fund, symbol)) {
            // The distribution row must be finished here, flag included, because the insert that
            // follows makes the purchase the current row and the closing lines of this method then
            // act on that one.
            if (SendToTransBlotter) PTRrecs.SetCtrlBit(kBlotterBit, true);
            dated::PostOpenRow(PTRrecs);
            InsertGeneratedRow(PTRrecs, acct, fund, "BUY", payDate, SendToTransBlotter);
            ++InsertCount;
            // A net payment of 85 buys 85 fund units at 1 for -85, so the two rows cancel out in
            // cash. DeleteReplacedSweeps later recognises the purchase by this negated amount and
            // the marker text.
            PTRrecs.SeTFld(ptrf::Quantity, Variant(amount.ToDouble()));
            PTRrecs.SeTFld(ptrf::LocalAmt, Variant(-amount));
            PTRrecs.SeTFld(ptrf::Amount, Variant(-amount));
            PTRrecs.SeTFld(ptrf::TradePrc, Variant(1.0));
            PTRrecs.SeTFld(ptrf::XRate, Variant(1.0));
            PTRrecs.SeTFld(ptrf::Description, Variant(kSweepMarker + symbol));
            PTRrecs.SeTFld(ptrf::Perturbed, Variant(true));
            PTRrecs.SetCtrlBit(kGeneratedBit, true);
            dated::PostOpenRow(PTRrecs);
        }
    }
    // Applies to whichever row is current: the distribution itself, or the cash-in-lieu or
    // purchase row added after it.
    if (SendToTransBlotter) PTRrecs.SetCtrlBit(kBlotterBit, true);
    dated::PostOpenRow(PTRrecs);
}

// Removes the fund purchases that belonged to the replaced distribution rows. A replaced amount of
// 85 looks for a purchase of -85 whose description names this symbol. The walk restarts for each
// amount and stops at its first match, so two replaced rows of 85 take two purchases.
void TDistrGen::DeleteReplacedSweeps(const std::string& AcctNum, const std::string& Symbol, TDateTime PayDate,
                                     const std::string& FundSymbol, const std::vector<Currency>& ReplacedAmounts) {
    using namespace bchdistr_detail;
    const std::string fund = DistrSymbol(FundSymbol);
    // A fund that is the symbol itself reinvests; its rows are in the distribution's own set.
    if (fund.empty() || SameText(fund, Symbol)) return;
    std::unique_ptr<TADOrec> sweeps =
        FsvOps().GetPTRRecsForDateRange(AcctNum, fund, TacSet{DistrTacs().BUY}, PayDate - 1, PayDate, "*");
    if (!sweeps) return;
    const std::string marker = kSweepMarker + Symbol;
    bool deleted = false;
    // One purchase per replaced row, matched by amount: the sweep of another code paid the same day
    // stays with its own row.
    for (const Currency& amount : ReplacedAmounts)
        for (sweeps->FsFirst(); !sweeps->EoforEmpty(); sweeps->Next())
            if (sweeps->TFldText(ptrf::Description) == marker &&
                sweeps->TFldValue(ptrf::LocalAmt).AsCurrency() == -amount) {
                // The fund's later rows counted the purchase; when no new sweep replaces it (the
                // setting changed) nothing else would recompute them.
                ReplacedSeqs_.push_back(sweeps->TFldValue(ptrf::Sequence).AsInt64());
                sweeps->FsDelete();
                deleted = true;
                break;
            }
    // Ownership passes to the member because the deletions still have to be stored by
    // DistribsForAccount. Without a match the set is dropped and the member stays null.
    if (deleted) ReplacedSweeps_ = std::move(sweeps);
}

// Starts from the code on the distribution row, converts it by the account's setting for the
// security, and last adjusts it for a short position. Without a settings row the code is taken as
// paid.
TacNum TDistrGen::GetDistribTac(TADOrec& SDHrec, TADOrec* PLSrec, double Shares) {
    using namespace bchdistr_detail;
    TacNum tac = TacFromCode(SDHrec.TFldText(sdhf::DividendCode));
    Progress(SDHrec.TFldText(sdhf::Symbol) + "   SDH Tac=" + TacToCode(tac));
    int setting = kSettingAsPaid;
    if (PLSrec && PLSrec->IsOnRecord()) {
        setting = PLSrec->TFldValue(plsf::Distributions).AsInteger();
        Progress("Reinv=" + std::to_string(setting));
        // Sweeping a fund into itself is the same as reinvesting, so DV+ becomes DRI instead of
        // staying DV+ with a purchase beside it.
        if (setting == kSettingSwept && SameText(PLSrec->TFldText(plsf::MMFSymbol), SDHrec.TFldText(sdhf::Symbol)))
            setting = kSettingReinvested;
    } else {
        Progress("CurPLS=Nil/Empty");
    }
    // Keeps the table index within 0 to 3; a setting outside 2 to 5 leaves the code unchanged.
    if (setting > kSettingAsPaid && setting <= kSettingSwept) {
        const std::string code = TacToCode(tac);
        for (const TDistribTacRow& row : kDistribTacTable)
            if (code == row.Code) {
                tac = TacFromCode(row.BySetting[setting - 2]);
                break;
            }
    }
    return ShortSideTac(tac, Shares);
}

// A short holder owes the payment, so DV+ and IN+ turn into their minus codes. Other codes pass
// unchanged, which makes a second call on the result harmless.
TacNum TDistrGen::ShortSideTac(TacNum Tac, double Shares) {
    const bchdistr_detail::TDistrTacs& t = bchdistr_detail::DistrTacs();
    if (Shares >= 0) return Tac;
    if (Tac == t.DVplus) return t.DVminus;
    if (Tac == t.INplus) return t.INminus;
    return Tac;
}

// Expects the split row to be current in PTRrecs. It finds the fraction of a share the account
// cannot hold and pays it out in a CIL row, which is the current row on return if one was added.
void TDistrGen::MakeCashInLieuTrans(TPTRrec& PTRrecs, TADOrec& SDHrec, int& InsertCount, double XRate) {
    using namespace bchdistr_detail;
    const TDistrTacs& t = DistrTacs();
    TFsvOps& ops = FsvOps();
    // These values are copied now because the insert further down makes another row current.
    const std::string acct = PTRrecs.TFldText(ptrf::ClientAccountNumber);
    const TDateTime date = DistrDay(PTRrecs, ptrf::Date);
    const std::string symbol = PTRrecs.TFldText(ptrf::Symbol);
    const std::string description = PTRrecs.TFldValue(ptrf::Description).AsString();
    const bool noFrac = SDHrec.TFldValue(sdhf::NoFracShares).AsBoolean();
    const double reinvestPrice = SDHrec.TFldValue(sdhf::ReinvestPrice).AsDouble();

    // Mutual funds keep fractions whatever their decimals say.
    bool whole = TransSLFValue(ops, symbol, slff::MinShrDcml, Variant(0)).AsInteger() == 0;
    if (symbol == "(CASH)" || TSLFrec::IsFiveCharXSymbol(symbol)) whole = false;
    // The distribution's no-fractions flag overrides the exemptions above, so even a mutual fund
    // is cut to whole shares.
    whole = whole || noFrac;
    double frac = 0;
    if (whole) {
        const double q = RoundVariantTo(PTRrecs.TFldValue(ptrf::Quantity).AsDouble(), kFractionDecimals);
        frac = q - std::trunc(q);
        // A quantity of -10.25 first gives -0.25, then 0.75; taking that off leaves -11, the next
        // whole number down.
        if (frac < 0) frac += 1;  // always downward
    }

    Currency cash;
    // Without a reinvestment price the fraction can be valued only at zero, so the row is touched
    // just when the flag demands whole shares; it is then trimmed and no cash row follows.
    if (frac != 0 && (reinvestPrice > 0 || noFrac)) {
        cash = DistrMoney(RoundVariantTo(reinvestPrice * frac * XRate, ops.FSUserPrefs().AmountDecPlaces));
        PTRrecs.FsEdit();
        double qty = PTRrecs.TFldValue(ptrf::Quantity).AsDouble();
        // With 10.5 shares at 20 the cash is 10 either way at an exchange rate of 1. Under the
        // flag the split row drops to 10 shares here and the cash row carries quantity 0;
        // otherwise the split row keeps 10.5 and the cash row takes off the 0.5.
        if (noFrac) {
            qty = RoundVariantTo(qty - frac, kFractionDecimals);
            frac = 0;
            PTRrecs.SeTFld(ptrf::Quantity, Variant(qty));
        }
        Currency local = DistrMoney(reinvestPrice * qty);
        Currency total = DistrMoney(XRate * reinvestPrice * qty);
        const TacNum code = PTRrecs.TacVal(ptrf::TAC);
        if (code == t.BYC || code == t.RPY) {
            total = -total.Abs();
            local = -local.Abs();
            PTRrecs.SeTFld(ptrf::Quantity, Variant(std::fabs(qty)));
        }
        PTRrecs.SeTFld(ptrf::LocalAmt, Variant(local));
        PTRrecs.SeTFld(ptrf::Amount, Variant(total));
        PTRrecs.SeTFld(ptrf::Perturbed, Variant(true));
        PTRrecs.SetCtrlBit(kGeneratedBit, true);
        PTRrecs.FsPost();
    }
    // Reached with zero when there is no fraction, no price, or a value that rounds away; a cash
    // row would then say nothing.
    if (cash.IsZero()) return;

    InsertGeneratedRow(PTRrecs, acct, symbol, "CIL", date, SendToTransBlotter);
    ++InsertCount;
    const double xrate = XRate > 0 ? XRate : 1;
    PTRrecs.SeTFld(ptrf::Description, Variant(description));
    PTRrecs.SeTFld(ptrf::Amount, Variant(cash));
    PTRrecs.SeTFld(ptrf::XRate, Variant(xrate));
    // The cash was computed with the exchange rate already applied, so the local amount divides it
    // out again: 15 at a rate of 1.5 is 10.
    PTRrecs.SeTFld(ptrf::LocalAmt, Variant(cash / xrate));
    PTRrecs.SeTFld(ptrf::Quantity, Variant(DistrNoNegativeZero(-frac)));
    // A zero fraction at this point means it was taken from the split row above, since a quantity
    // without any fraction has already returned.
    if (frac == 0) PTRrecs.SetCtrlBit(kFractionTakenBit, true);
    PTRrecs.SeTFld(ptrf::Perturbed, Variant(true));
    dated::PostOpenRow(PTRrecs);
}

}  // namespace qv
