// The rows an edit propagates to: the earliest transaction after a date and the latest one before
// it, the first transaction date of accounts, and the custodian reconciliation and open-lot rows.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

// Ids for the transaction, fund transaction, reconciliation and open-lot queries below. ARC has
// two account columns, the broker-dealer's and the client's, and the methods choose between them
// or use both.
struct ChrFields {
    int PtrAcct = Fld(rt::PTR, "PTR_ClientAccountNumber");
    int PtrDate = Fld(rt::PTR, "PTR_Date");
    int PtrSymbol = Fld(rt::PTR, "PTR_Symbol");
    int PtrTac = Fld(rt::PTR, "PTR_TAC");
    int PtrPerturbed = Fld(rt::PTR, "PTR_Perturbed");
    int PftPortfolio = Fld(rt::PFT, "PFT_PortfolioId");
    int PftAccount = Fld(rt::PFT, "PFT_FAccountNum");
    int PftDate = Fld(rt::PFT, "PFT_Date");
    int PftTac = Fld(rt::PFT, "PFT_TAC");
    int PftPerturbed = Fld(rt::PFT, "PFT_Perturbed");
    int ArcBDAcct = Fld(rt::ARC, "ARC_BrokerDealerAcctNo");
    int ArcAcct = Fld(rt::ARC, "ARC_ClientAccountNumber");
    int ArcSymbol = Fld(rt::ARC, "ARC_Symbol");
    int ArcReconDate = Fld(rt::ARC, "ARC_ReconDate");
    int ColAcct = Fld(rt::COL, "COL_PfAcctNumber");
    int ColSymbol = Fld(rt::COL, "COL_Symbol");
};
// Built on first use and shared by all later calls, so the name lookups run once.
const ChrFields& Chr() {
    static const ChrFields f;
    return f;
}

// An "in" list of the items of a comma list, each unquoted and single-quoted; nothing for "" or "*".
void ChrAddQuotedList(TFsvWhere& where, int fld, std::string_view list) {
    if (!IsAnyValue(list)) where.AddTyped(fld, ftString, "in", QuoteCommaList(list));
}

}  // namespace

// ---- earliest-next and latest-prior rows

std::unique_ptr<TADOrec> TFsvOps::GetEarliestNextPTRrec(std::string_view AcctNums, TDateTime Date,
                                                        std::string_view Symbol, const TacSet& TacSet,
                                                        bool UnPerturbed, std::string_view SelectFldNames,
                                                        bool UseLatestPrior) {
    // Serves both directions: UseLatestPrior changes the date choice and the cursor position,
    // while the account, symbol, code and perturbed conditions are the same either way.
    const ChrFields& f = Chr();
    TFsvWhere where(rt::PTR);
    dated::AddAccountsAsWritten(where, f.PtrAcct, std::string(AcctNums));
    dated::AddUnlessAny(where, f.PtrSymbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddTacs(f.PtrTac, TacSet);
    // False means no condition, not "perturbed only": both kinds of row are then candidates.
    if (UnPerturbed) where.Add(f.PtrPerturbed, "=", "0");
    // A latest-prior choice with nothing before Date gets the rows of Date itself (the record set's
    // rule); callers that must not use them compare the date.
    where.AddDate(f.PtrDate, UseLatestPrior ? "LatestPrior" : "EarliestNext", Date);
    auto rec = where.Open(this, TRecClass::PTRrec, SelectFldNames);
    // The choice can yield several rows, so a latest-prior caller is put on the last one. In the
    // other direction the cursor stays where Open left it.
    if (UseLatestPrior) rec->FsLast();
    return rec;
}

// Shares the fallback of the method it calls: when nothing lies before Date, rows of Date itself
// can come back, so check the row's date before treating it as earlier.
std::unique_ptr<TADOrec> TFsvOps::GetLatestPriorPTRrec(std::string_view AcctNums, TDateTime Date,
                                                       std::string_view Symbol, const TacSet& TacSet,
                                                       bool UnPerturbed, std::string_view SelectFldNames) {
    return GetEarliestNextPTRrec(AcctNums, Date, Symbol, TacSet, UnPerturbed, SelectFldNames, true);
}

// Returns one date for the whole account list, not one per account. Perturbed rows count as well,
// because the UnPerturbed argument is false. A result of 0 means no transaction was found and must
// be tested for before the value is used as a date.
TDateTime TFsvOps::GetFirstTrnDateForAccts(std::string_view AcctNums, std::string_view Symbol) {
    const ChrFields& f = Chr();
    // Starting from day 1 makes the earliest-next choice begin ahead of real transaction dates.
    // Only the date column is selected, as nothing else is read from the row.
    auto rec = GetEarliestNextPTRrec(AcctNums, 1, Symbol, TacSet(), false, FieldNameById(rt::PTR, f.PtrDate));
    rec->FsFirst();
    return rec->IsOnRecord() ? rec->TFldValue(f.PtrDate).AsDate() : 0;
}

// The fund counterpart of GetEarliestNextPTRrec, keyed by portfolio and fund account, and looking
// forward only.
std::unique_ptr<TADOrec> TFsvOps::GetEarliestNextPFTrec(std::string_view PortfolioId, std::string_view FAccountNum,
                                                        TDateTime Date, const TacSet& TacSet, bool UnPerturbed,
                                                        std::string_view SelectFldNames) {
    const ChrFields& f = Chr();
    TFsvWhere where(rt::PFT);
    dated::AddFundPortfolio(where, f.PftPortfolio, PortfolioId, f.PftAccount, FAccountNum);
    if (UnPerturbed) where.Add(f.PftPerturbed, "=", "0");
    where.AddDate(f.PftDate, "EarliestNext", Date);
    where.AddTacs(f.PftTac, TacSet);
    // The portfolio and account columns are added to whatever the caller asked for, because the
    // fund-transaction record class needs them even when the caller doesn't.
    const std::string select = dated::SelectWith(SelectFldNames, {"PFT_PortfolioId", "PFT_FAccountNum"});
    return where.Open(this, TRecClass::PFTrec, select);
}

// ---- reconciliation and open-lot rows

std::unique_ptr<TADOrec> TFsvOps::GetARCRecs(std::string_view BrokerDealerAccountNumbers,
                                             std::string_view ClientAccountNumbers, std::string_view Symbol,
                                             std::string_view SelectFldNames, TDateTime ReconDate) {
    // Each argument narrows the set further, so a row has to match both account lists when both
    // are given. If both are "" or "*", the accounts are not restricted at all.
    const ChrFields& f = Chr();
    TFsvWhere where(rt::ARC);
    ChrAddQuotedList(where, f.ArcBDAcct, BrokerDealerAccountNumbers);
    ChrAddQuotedList(where, f.ArcAcct, ClientAccountNumbers);
    dated::AddUnlessAny(where, f.ArcSymbol, dated::Cut(Symbol, dated::kSymbolChars));
    // A zero or negative ReconDate leaves the date open and returns rows of every reconciliation
    // date.
    if (ReconDate > 0) where.AddDate(f.ArcReconDate, "=", ReconDate);
    return where.Open(this, TRecClass::ARCrec, SelectFldNames);
}

// The date rule comes from LatestNextSpec, which goes to the where builder as it stands. The
// caller's word, not the method name, decides which side of Date is searched.
std::unique_ptr<TADOrec> TFsvOps::GetLatestARCrecPriorToDate(std::string_view AcctNum, TDateTime Date,
                                                             std::string_view SelectFldNames,
                                                             std::string_view LatestNextSpec) {
    const ChrFields& f = Chr();
    TFsvWhere where(rt::ARC);
    where.AddTyped(f.ArcAcct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    where.AddDate(f.ArcReconDate, LatestNextSpec, Date);
    return where.Open(this, TRecClass::ARCrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetRelevARCrecsForDateAndSymbol(std::string_view AcctNum, TDateTime Date,
                                                                  std::string_view Symbol,
                                                                  std::string_view SelectFldNames, bool UseBDAcct) {
    const ChrFields& f = Chr();
    // The time of day is dropped so that every call made for the same day gets the same window:
    // Monday 15:30 and Monday 00:00 both give Monday.
    const TDateTime day = std::floor(Date);
    // From the business day before Date: a Monday without rows of its own finds the Friday's.
    const TDateTime from = PrevBusinessDay(day - 1);
    // In whole days the window runs from `from` to `day`, both included. For a Monday, day - 1 is
    // Sunday and `from` is Friday, so the bounds become after Thursday and before Tuesday. Using
    // day + 1 with "<" keeps Monday rows that carry a time.
    TFsvWhere where(rt::ARC);
    where.AddTyped(UseBDAcct ? f.ArcBDAcct : f.ArcAcct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.ArcSymbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddDate(f.ArcReconDate, "<", day + 1);
    where.AddDate(f.ArcReconDate, ">", from - 1);
    // The reconciliation date is added to the selection because the scan and the filter below both
    // read it, whether or not the caller asked for it.
    auto rec = where.Open(this, TRecClass::ARCrec,
                          dated::SelectWith(SelectFldNames, {FieldNameById(rt::ARC, f.ArcReconDate)}));
    // An empty set is returned as it is. Going on would leave latest at 0 and put a filter for day
    // 0 on it.
    if (!rec->IsOnRecord()) return rec;

    // Only the rows of the latest reconciliation date in the window, whatever order the set is in.
    TDateTime latest = 0;
    // Dates are cut to whole days before comparing, so 45000.25 and 45000.75 both count as day
    // 45000 and rows of one day stay together.
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next())
        latest = std::max(latest, std::floor(rec->TFldValue(f.ArcReconDate).AsDate()));
    // The scan ends past the rows, so the cursor is brought back onto one before the filter is
    // applied.
    rec->FsLast();
    // The filter stays on the returned set. The query itself may have fetched several days, and a
    // caller that removes the filter would see the others again.
    rec->PushFilter(dated::DayFilter(rt::ARC, f.ArcReconDate, latest));
    rec->FsFirst();
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetCOLRecs(std::string_view CLacctNum, std::string_view Symbol,
                                             std::string_view SelectFldNames) {
    const ChrFields& f = Chr();
    TFsvWhere where(rt::COL);
    where.AddTyped(f.ColAcct, ftString, "=", dated::Cut(CLacctNum, dated::kAcctNumChars));
    // The symbol is passed at full length here, while the other queries in this group cut it to
    // kSymbolChars first.
    dated::AddUnlessAny(where, f.ColSymbol, std::string(Symbol));
    auto rec = where.Open(this, TRecClass::COLrec, SelectFldNames);
    // The caller receives the set positioned on its first row, but still has to check for a row,
    // since an account without open lots gives an empty set.
    rec->FsFirst();
    return rec;
}

}  // namespace qv
