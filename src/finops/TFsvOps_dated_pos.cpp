// Dated record queries: positions and the fund-accounting tables.
#include <cmath>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

// Field numbers of the position table, looked up by name once, when the single instance is built.
// The queries hand these numbers to TFsvWhere and read results by them, so a renamed column is
// changed here and nowhere else in the position queries.
struct DpPpoFields {
    int Acct = Fld(rt::PPO, "PPO_ClientAccountNumber");
    int Date = Fld(rt::PPO, "PPO_Date");
    int Symbol = Fld(rt::PPO, "PPO_Symbol");
    int RType = Fld(rt::PPO, "PPO_RType");
    int AcctId = Fld(rt::PPO, "PPO_AcctID");
    int CashMargin = Fld(rt::PPO, "PPO_CashMargin");
    int ShortLong = Fld(rt::PPO, "PPO_ShortLong");
    int Strategy = Fld(rt::PPO, "PPO_Strategy");
    int OptionExpDate = Fld(rt::PPO, "PPO_OptionExpDate");
    int ContractPrice = Fld(rt::PPO, "PPO_ContractPrice");
};
// The function-local static is built on the first call instead of before main, and C++ guards that
// first construction between threads. Later calls return the same read-only object, so the
// reference stays valid while queries run.
const DpPpoFields& DpPpo() {
    static const DpPpoFields f;
    return f;
}

// One struct serves four tables, so the first fund query of either kind looks up all these names,
// also those of tables it does not touch. A number belongs to the table in its prefix and must not
// go into a TFsvWhere built for another one.
struct DpFundFields {
    int PftPortfolio = Fld(rt::PFT, "PFT_PortfolioId");
    int PftAccount = Fld(rt::PFT, "PFT_FAccountNum");
    int PftFundClass = Fld(rt::PFT, "PFT_FundClass");
    int PftTac = Fld(rt::PFT, "PFT_TAC");
    int PftSequence = Fld(rt::PFT, "PFT_Sequence");
    int PftDate = Fld(rt::PFT, "PFT_Date");
    int PfaPortfolio = Fld(rt::PFA, "PFA_PortfolioId");
    int PfaAccount = Fld(rt::PFA, "PFA_FAccountNum");
    int PfaAcctClass = Fld(rt::PFA, "PFA_AcctClass");
    int PfaDate = Fld(rt::PFA, "PFA_Date");
    int PfcPortfolio = Fld(rt::PFC, "PFC_PortfolioId");
    int PfcFundClass = Fld(rt::PFC, "PFC_FundClass");
    int PfcEffectiveDate = Fld(rt::PFC, "PFC_EffectiveDate");
    int PfsPortfolio = Fld(rt::PFS, "PFS_PortfolioId");
    int PfsAccount = Fld(rt::PFS, "PFS_FAccountNum");
    int PfsDate = Fld(rt::PFS, "PFS_Date");
};
// Built on first use and then shared, in the same way as DpPpo.
const DpFundFields& DpFund() {
    static const DpFundFields f;
    return f;
}

// The position rows of one day.
void DpAddDay(TFsvWhere& where, int fld, TDateTime day) {
    where.AddDate(fld, ">=", day);
    where.AddDate(fld, "<", day + 1);
}

}  // namespace

// ---- positions

std::unique_ptr<TADOrec> TFsvOps::GetPPOrecsForDateRange(std::string_view AcctNums, std::string_view Symbol,
                                                         TDateTime StartDate, TDateTime EndDate,
                                                         std::string_view SelectFldNames, std::string_view AcctId,
                                                         std::string_view CashMargin, std::string_view ShortLong,
                                                         std::string_view Strategy,
                                                         std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj,
                                                         bool UseAcctId, bool UseStrat, TDateTime OptionExpDate,
                                                         Currency ContractPrice) {
    // Conditions pile up in one TFsvWhere and the query runs only at Open. An argument that is
    // empty or switched off adds no condition, so leaving it out widens the result instead of
    // emptying it.
    const DpPpoFields& f = DpPpo();
    StartDate = dated::DayTwoIfZero(StartDate);
    EndDate = dated::DayTwoIfZero(EndDate);
    // Cut once and kept, because the same text has to serve both the symbol condition and the cash
    // test further down.
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    TFsvWhere where(rt::PPO);
    // "*" is compared as an account number here.
    const std::string accts = QuoteCommaList(AcctNums);
    // An empty list adds no account condition at all, so the query then covers every account.
    if (!accts.empty()) {
        // The search for a comma starts at the second character, so a comma in first place does
        // not make a list. With accts as A,B the comma sits at index 1 and "in" is chosen; with
        // accts as A there is none and "=" is used.
        const bool list = accts.size() > 1 && accts.find(',', 1) != std::string::npos;
        where.AddTyped(f.Acct, ftString, list ? "in" : "=", accts);
    }
    dated::AddUnlessAny(where, f.Symbol, symbol);
    where.AddDate(f.Date, ">=", StartDate);
    dated::AddOpenTop(where, f.Date, EndDate);
    // For cash the account id, margin, short/long, strategy, expiry and contract price arguments
    // are all ignored, even when the caller fills them. The test ignores case. The caller's extra
    // conditions are added after this block and so apply to cash as well.
    if (!SameText(symbol, "(CASH)")) {
        const std::string acctId = dated::Cut(AcctId, dated::kAcctIdChars);
        const std::string cashMargin = dated::Cut(CashMargin, dated::kFlagChars);
        const std::string shortLong = dated::Cut(ShortLong, dated::kFlagChars);
        const std::string strategy = dated::Cut(Strategy, dated::kFlagChars);
        // The flag and a non-empty id are both needed. An empty id with UseAcctId set means no
        // restriction, not a search for rows without an id.
        if (UseAcctId && !acctId.empty()) where.AddTyped(f.AcctId, ftString, "=", acctId);
        // The flag splits rows into two groups, "M" and everything else. "M" or "m" asks for equal
        // to M; another non-empty value, say "C", asks for different from M and is itself never
        // compared with the column.
        if (!cashMargin.empty()) where.AddTyped(f.CashMargin, ftString, SameText(cashMargin, "M") ? "=" : "<>", "M");
        // Same two-way choice with "S": a value of "L" becomes different from S, so the stored
        // long marker need not be known here.
        if (!shortLong.empty()) where.AddTyped(f.ShortLong, ftString, SameText(shortLong, "S") ? "=" : "<>", "S");
        // As with the account id, the strategy counts only when its flag is set and its text is
        // not empty.
        if (UseStrat && !strategy.empty()) where.AddTyped(f.Strategy, ftString, "=", strategy);
        if (OptionExpDate > 0) where.AddDate(f.OptionExpDate, "=", OptionExpDate);
        // The price is matched within one raw Currency unit on either side, so a stored value that
        // differs by the last digit in rounding is still found. An exact comparison would lose it.
        // A zero or negative price adds no condition.
        if (ContractPrice > Currency()) {
            // Bound as numbers ("." decimals), whatever the program's number format.
            const Currency tick = Currency::FromRaw(1);
            where.AddTyped(f.ContractPrice, ftCurrency, "<=", (ContractPrice + tick).ToString());
            where.AddTyped(f.ContractPrice, ftCurrency, ">=", (ContractPrice - tick).ToString());
        }
    }
    where.AddExtra(std::move(MoreWhereFldListObj));
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPPOrecsForDateAndSymbol(std::string_view AcctNum, std::string_view Symbol,
                                                             TDateTime ValDate, std::string_view SelectFldNames,
                                                             std::string_view AcctId) {
    // The account is compared in every call here, also when it is empty, unlike in
    // GetPPOrecsForDateRange, where an empty account list lifts the restriction.
    const DpPpoFields& f = DpPpo();
    TFsvWhere where(rt::PPO);
    where.AddTyped(f.Acct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.Symbol, dated::Cut(Symbol, dated::kSymbolChars));
    // There is no separate flag for the account id in this query: a non-empty id alone switches
    // the condition on.
    const std::string acctId = dated::Cut(AcctId, dated::kAcctIdChars);
    if (!acctId.empty()) where.AddTyped(f.AcctId, ftString, "=", acctId);
    // DpAddDay sets a half-open window. For a ValDate of 45000 the bounds are at least 45000 and
    // below 45001, so a row stamped 45000.5 belongs to the day and one at 45001 does not.
    DpAddDay(where, f.Date, ValDate);
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPPOrecsForAcctsDateAndSymbols(std::string_view AcctNums,
                                                                   std::string_view Symbols, TDateTime ValDate,
                                                                   std::string_view SelectFldNames) {
    // List form of the one-day query: accounts and symbols may both hold several values, while the
    // day window is the same as in GetPPOrecsForDateAndSymbol.
    const DpPpoFields& f = DpPpo();
    TFsvWhere where(rt::PPO);
    where.AddAccounts(f.Acct, AcctNums);
    const std::string symbols = QuoteCommaList(Symbols);
    // The test for "any" is made on the quoted text, the same text that would go into the
    // condition. A single symbol also goes through "in", as a list of one.
    if (!IsAnyValue(symbols)) where.AddTyped(f.Symbol, ftString, "in", symbols);
    DpAddDay(where, f.Date, ValDate);
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPPOrecsForDateAndPosTypes(std::string_view AcctNum, const ByteSet& PosRTypeSet,
                                                               TDateTime ValDate, std::string_view SelectFldNames) {
    const DpPpoFields& f = DpPpo();
    TFsvWhere where(rt::PPO);
    where.AddTyped(f.Acct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    // An empty set means no restriction by type. That differs from a set whose members all lie
    // above 20, which must return nothing, and so the two cases are kept apart here.
    if (!PosRTypeSet.IsEmpty()) {
        std::string types;
        // Only the members 0 to 20 are written out. A set of 1, 5 and 30 gives "1,5"; a set of 30
        // alone leaves the text empty, and the "-1" below takes its place because an empty "in"
        // list would not express "no match".
        for (int t = 0; t <= 20; ++t)
            if (PosRTypeSet.Has(t)) types += (types.empty() ? "" : ",") + std::to_string(t);
        // Only members beyond the position types: no position can match.
        where.AddTyped(f.RType, ftInteger, "in", types.empty() ? "-1" : types);
    }
    DpAddDay(where, f.Date, ValDate);
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestPPOrecsPriorToDate(std::string_view AcctNum, TDateTime ADate,
                                                              std::string_view Symbol, std::string_view SelectFldNames,
                                                              bool AllowOrphanPPOrec) {
    // Works backwards by trial. Each pass takes the latest positions before x, then asks
    // GetLatestPVLrecPriorToDate for the latest valuation up to that day. With ADate 105,
    // positions on 100 and 98 and a valuation on 98, the first pass finds 100 against 98 and sets
    // x to 99; the second finds 98 on both sides and stops.
    const DpPpoFields& f = DpPpo();
    static const int pvlDate = Fld(13, "PVL_Date");
    // The cut account number goes into both the position query and the valuation query, so the two
    // look for the same account.
    const std::string acct = dated::Cut(AcctNum, dated::kAcctNumChars);
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    // The latest position date before ADate on which the account also has a valuation (any position
    // date with AllowOrphanPPOrec).
    TDateTime x = ADate;
    // Declared outside the loop because the set of the last pass is the result. Each new pass
    // replaces, and so frees, the set before it.
    std::unique_ptr<TADOrec> positions;
    do {
        // Built afresh in each pass, since a kept one would still carry the date condition of the
        // pass before.
        TFsvWhere where(rt::PPO);
        where.AddTyped(f.Acct, ftString, "=", acct);
        dated::AddUnlessAny(where, f.Symbol, symbol);
        where.AddDate(f.Date, "LatestPrior", x);
        positions = where.Open(this, TRecClass::PPOrec, SelectFldNames);
        // Zero stands for "no row" in p, and likewise in v below, so both can be tested without
        // asking the record sets again.
        const TDateTime p = positions->IsOnRecord() ? positions->TFldValue(f.Date).AsDate() : 0;
        // No positions before x ends the search with an empty set. With AllowOrphanPPOrec the
        // first positions found are accepted and no valuation is read.
        if (p == 0 || AllowOrphanPPOrec) break;
        // The bound p + 1 lets a valuation on the position day itself count, because the
        // comparison leaves out the bound.
        auto valuation = GetLatestPVLrecPriorToDate(acct, p + 1, ByteSet(), "PVL_Date", "LatestPrior");
        const TDateTime v = valuation->IsOnRecord() ? valuation->TFldValue(pvlDate).AsDate() : 0;
        // Whole days are compared, so a valuation stamped later on the same day still matches.
        // When the days differ, the steps below always lower x, which is what makes the loop end.
        if (std::floor(v) == std::floor(p)) break;
        // The comparator is strict: the next try asks for the day after V, so that V's own
        // positions are found. No valuation at all ends the search on the latest positions.
        if (v == 0) x = 0;
        else if (v + 1 < x) x = v + 1;
        else x = x - 1;
    } while (x > 0 && positions->IsOnRecord());
    // The loop has several exits and they all meet here, so the caller gets the set on its first
    // row whichever way the search ended.
    positions->FsFirst();
    return positions;
}

std::unique_ptr<TADOrec> TFsvOps::GetNextPPOrecOnOrAfterDate(std::string_view AcctNum, TDateTime Date,
                                                             std::string_view Symbol,
                                                             std::string_view SelectFldNames) {
    // "EarliestNext" leaves out its bound, so Date - 1 is passed to let Date itself count: for
    // 45000 the search asks for the first date after 44999.
    const DpPpoFields& f = DpPpo();
    TFsvWhere where(rt::PPO);
    where.AddTyped(f.Acct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    // Always compared: an empty symbol matches empty or null.
    where.AddTyped(f.Symbol, ftString, "=", dated::Cut(Symbol, dated::kSymbolChars));
    where.AddDate(f.Date, "EarliestNext", Date - 1);
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPPOrecsForAcctList(const StringList& AcctList, TDateTime Date,
                                                        std::string_view Symbol, std::string_view SelectFldNames) {
    // The day is compared with "=" in this query, not through the half-open window that DpAddDay
    // builds for the other one-day queries.
    const DpPpoFields& f = DpPpo();
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    TFsvWhere where(rt::PPO);
    // An empty list lifts the account restriction, so a caller that means "no accounts" has to
    // skip the call.
    if (AcctList.Count() > 0) where.AddTyped(f.Acct, ftString, "in", QuoteCommaList(AcctList.CommaText()));
    // An empty symbol is compared too: it matches empty or null.
    if (symbol != "*") where.AddTyped(f.Symbol, ftString, "=", symbol);
    where.AddDate(f.Date, "=", Date);
    return where.Open(this, TRecClass::PPOrec, SelectFldNames);
}

// ---- fund accounting

std::unique_ptr<TADOrec> TFsvOps::GetPFTrecsForDateRange(std::string_view PortfolioId, std::string_view FAccountNum,
                                                         std::string_view FundClass, const TacSet& TacSet,
                                                         TDateTime StartDate, TDateTime EndDate,
                                                         std::string_view SelectFldNames, std::int64_t ExceptSeqNum) {
    // The filters narrow step by step: portfolio and account, fund class, transaction codes, one
    // sequence number to leave out, then the dates. Zero or "any" arguments are dealt with in the
    // dated helpers, not here.
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFT);
    dated::AddFundPortfolio(where, f.PftPortfolio, PortfolioId, f.PftAccount, FAccountNum);
    dated::AddUnlessAny(where, f.PftFundClass, dated::Cut(FundClass, dated::kFlagChars));
    where.AddTacs(f.PftTac, TacSet);
    dated::AddExceptSeq(where, f.PftSequence, ExceptSeqNum);
    dated::AddAfterStartToEnd(where, f.PftDate, StartDate, EndDate);
    // The key columns are asked for beside the caller's own, so the rows can be identified even
    // when SelectFldNames leaves them out.
    const std::string select = dated::SelectWith(
        SelectFldNames, {"PFT_PortfolioId", "PFT_FAccountNum", "PFT_Sequence"});
    return where.Open(this, TRecClass::PFTrec, select);
}

std::unique_ptr<TADOrec> TFsvOps::GetPFArecs(std::string_view PortfolioId, std::string_view FAccountNum,
                                             std::string_view AcctClass, std::string_view SelectFldNames) {
    // No date condition is set, so rows of all dates come back; GetLatestPFArec is the dated
    // counterpart.
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFA);
    dated::AddFundPortfolio(where, f.PfaPortfolio, PortfolioId, f.PfaAccount, FAccountNum);
    dated::AddUnlessAny(where, f.PfaAcctClass, AcctClass);
    return where.Open(this, TRecClass::PFArec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPFCrecs(std::string_view PortfolioId, std::string_view FundClass,
                                             std::string_view SelectFldNames) {
    // The portfolio helper is called without an account, since these rows are chosen by portfolio
    // and fund class alone. The result is opened as the general ADOrec class.
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFC);
    dated::AddFundPortfolio(where, f.PfcPortfolio, PortfolioId);
    dated::AddUnlessAny(where, f.PfcFundClass, dated::Cut(FundClass, dated::kFlagChars));
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestPFArec(std::string_view PortfolioId, std::string_view FAccountNum,
                                                  TDateTime EndDate, std::string_view SelectFldNames) {
    // Tries the dated query first and falls back to an undated one, so a fund account whose rows
    // all start after EndDate still yields them. The caller must therefore not assume that the
    // returned date is on or before EndDate.
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFA);
    dated::AddFundPortfolio(where, f.PfaPortfolio, PortfolioId, f.PfaAccount, FAccountNum);
    // EndDate + 1 makes the end day count: for 45000 the latest row before 45001 is taken. A zero
    // EndDate adds no date condition.
    if (EndDate > 0) where.AddDate(f.PfaDate, "LatestPrior", EndDate + 1);
    auto rec = where.Open(this, TRecClass::PFArec, SelectFldNames);
    // The second try makes sense only when a date condition was set; without one it would repeat
    // the same query. The condition has to be dropped before reopening, while the portfolio and
    // account conditions stay in place.
    if (EndDate > 0 && !rec->IsOnRecord()) {
        // Every row lies after EndDate: the fund account's rows of any date.
        where.Drop(f.PfaDate);
        rec = where.Open(this, TRecClass::PFArec, SelectFldNames);
    }
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestPFTrecPriorToDate(std::string_view PortfolioId,
                                                             std::string_view FAccountNum, std::string_view FundClass,
                                                             const TacSet& TacSet, TDateTime EndDate,
                                                             std::string_view SelectFldNames,
                                                             std::string_view LatestNextSpec) {
    // Serves both directions: LatestNextSpec decides whether EndDate is an upper or a lower bound.
    // GetNextPFTrecAfterDate relies on this.
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFT);
    dated::AddFundPortfolio(where, f.PftPortfolio, PortfolioId, f.PftAccount, FAccountNum);
    dated::AddUnlessAny(where, f.PftFundClass, dated::Cut(FundClass, dated::kFlagChars));
    where.AddTacs(f.PftTac, TacSet);
    // EndDate is passed unchanged, so a row dated on it is left out; GetLatestPFArec adds a day
    // instead. With zero, rows of all dates qualify and LatestNextSpec has no effect.
    if (EndDate > 0) where.AddDate(f.PftDate, LatestNextSpec, EndDate);
    const std::string select = dated::SelectWith(SelectFldNames, {"PFT_PortfolioId", "PFT_FAccountNum"});
    return where.Open(this, TRecClass::PFTrec, select);
}

std::unique_ptr<TADOrec> TFsvOps::GetNextPFTrecAfterDate(std::string_view PortfolioId, std::string_view FAccountNum,
                                                         std::string_view FundClass, const TacSet& TacSet,
                                                         TDateTime EndDate, std::string_view SelectFldNames) {
    // Here EndDate acts as the lower bound, and the row wanted is the first one dated after it.
    return GetLatestPFTrecPriorToDate(PortfolioId, FAccountNum, FundClass, TacSet, EndDate, SelectFldNames,
                                      "EarliestNext");
}

std::unique_ptr<TADOrec> TFsvOps::GetPFSrecsForDates(std::string_view PortfolioId, std::string_view FAccountNum,
                                                     TDateTime StartDate, TDateTime EndDate,
                                                     std::string_view SelectFldNames,
                                                     std::string_view DateCondition) {
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFS);
    dated::AddFundPortfolio(where, f.PfsPortfolio, PortfolioId, f.PfsAccount, FAccountNum);
    // A start before the end gives a range without its first day: 100 and 105 cover 101 to 105.
    // Equal dates, a reversed pair or a zero start fall through to the single-date choice on
    // EndDate, and a zero EndDate then leaves the dates open.
    if (StartDate > 0 && StartDate < EndDate) {
        where.AddDate(f.PfsDate, ">", StartDate);
        where.AddDate(f.PfsDate, "<=", EndDate);
    } else if (EndDate > 0) {
        // The condition name is matched without regard to case. A name other than these three adds
        // no date condition, so rows of every date are returned.
        if (SameText(DateCondition, "SameDate")) where.AddDate(f.PfsDate, "=", EndDate);
        else if (SameText(DateCondition, "LatestPrior")) where.AddDate(f.PfsDate, "LatestPrior", EndDate);
        else if (SameText(DateCondition, "EarliestNext")) where.AddDate(f.PfsDate, "EarliestNext", EndDate);
    }
    return where.Open(this, TRecClass::PFSrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestPriorPFCrecs(std::string_view PortfolioId, std::string_view FundClass,
                                                        TDateTime Date, std::string_view SelectFldNames) {
    const DpFundFields& f = DpFund();
    TFsvWhere where(rt::PFC);
    dated::AddFundPortfolio(where, f.PfcPortfolio, PortfolioId);
    dated::AddUnlessAny(where, f.PfcFundClass, dated::Cut(FundClass, dated::kFlagChars));
    // The bound itself is left out, so a row that takes effect on Date is not chosen; a caller
    // that wants it passes the next day. With zero the query equals GetPFCrecs.
    if (Date > 0) where.AddDate(f.PfcEffectiveDate, "LatestPrior", Date);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

}  // namespace qv
