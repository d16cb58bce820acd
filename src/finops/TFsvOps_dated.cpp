// Dated record queries: transactions, the transaction blotter, valuations and the generic query on a
// text column and a date range.
#include <cmath>
#include <optional>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TPTROverlay.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace {

using dated::Fld;

// Ids of the transaction columns, looked up by name as each member is initialised. The queries
// below pass these ids to the where-list and turn them back into names only for select lists.
struct DtPtrFields {
    int Sequence = Fld(rt::PTR, "PTR_Sequence");
    int Acct = Fld(rt::PTR, "PTR_ClientAccountNumber");
    int Date = Fld(rt::PTR, "PTR_Date");
    int Symbol = Fld(rt::PTR, "PTR_Symbol");
    int AcctId = Fld(rt::PTR, "PTR_AcctID");
    int CashMargin = Fld(rt::PTR, "PTR_CashMargin");
    int Strategy = Fld(rt::PTR, "PTR_Strategy");
    int Tac = Fld(rt::PTR, "PTR_TAC");
    int Lot = Fld(rt::PTR, "PTR_Lot");
    int AuxDate = Fld(rt::PTR, "PTR_AuxDate");
    int IsShort = Fld(rt::PTR, "PTR_IsShort");
    int TransCurrency = Fld(rt::PTR, "PTR_TransCurrency");
};
// The static inside the function is built on the first call and shared from then on. The look-ups
// thus run at first use and do not depend on the order in which globals of different files are
// initialised.
const DtPtrFields& DtPtr() {
    static const DtPtrFields f;
    return f;
}

// Blotter columns. The date here is the execution date, and both blotter queries filter on it.
struct DtAtbFields {
    int Acct = Fld(rt::ATB, "ATB_ClientAccountNumber");
    int ExecDate = Fld(rt::ATB, "ATB_ExecDate");
    int Symbol = Fld(rt::ATB, "ATB_Symbol");
    int Tac = Fld(rt::ATB, "ATB_TAC");
};
const DtAtbFields& DtAtb() {
    static const DtAtbFields f;
    return f;
}

// Perturbed and MissingPrices are filtered through PVLflags, ExcludeFromROI is read from the found
// row by GetLatestPVLrecPriorToDate, and ValuationOnly picks the rows of GetIntraDayPVLrecs.
struct DtPvlFields {
    int Acct = Fld(rt::PVL, "PVL_ClientAccountNumber");
    int Date = Fld(rt::PVL, "PVL_Date");
    int MissingPrices = Fld(rt::PVL, "PVL_MissingPrices");
    int ExcludeFromROI = Fld(rt::PVL, "PVL_ExcludePeriodFromROI");
    int Perturbed = Fld(rt::PVL, "PVL_Perturbed");
    int ValuationOnly = Fld(rt::PVL, "PVL_ValuationOnly");
};
const DtPvlFields& DtPvl() {
    static const DtPvlFields f;
    return f;
}

// Tells the cash symbol, in upper or lower case. GetPTRRecsForDateRange drops the account-id and
// strategy conditions for it.
bool DtIsCash(std::string_view symbol) { return SameText(symbol, "(CASH)"); }

// Sets the comparator and value of a date item, or adds it.
void DtSetDateItem(TFsvWhere& where, int fld, std::string_view comparator, TDateTime date) {
    // An existing item is changed in place, so a where-list that is opened again keeps a single
    // date condition. Adding another would leave the old bound in force beside the new one.
    if (TWhereFldListObj* item = where.Find(fld)) {
        item->WhereFieldComparator = std::string(comparator);
        item->WhereFieldType = ftDate;
        item->WhereFieldValStr = DateToSerialStr(date);
        return;
    }
    where.AddDate(fld, comparator, date);
}

}  // namespace

// ---- generic

std::unique_ptr<TADOrec> TFsvOps::GetADOrecsForStrgFldAndDateRange(std::uint8_t RecType, std::uint8_t StrgFldId,
                                                                   std::string_view StrgValue, std::uint8_t DateFldId,
                                                                   TDateTime StartDate, TDateTime EndDate,
                                                                   std::string_view SelectFldNames) {
    TFsvWhere where(RecType);
    where.AddTyped(StrgFldId, ftString, "=", std::string(StrgValue));
    // Field id 0 means no date condition at all; both dates are then ignored.
    if (DateFldId != 0) {
        // A start of 0 or less becomes day 2, and this must come first because the end is then
        // measured against the start.
        if (StartDate <= 0) StartDate = 2;
        // An end at or before the start is moved to the day after it. With start 100 and end 100,
        // the end becomes 101 and the conditions are above 100 and below 102. The lower bound is
        // strict, unlike the ">=" used by the lot and currency queries.
        if (EndDate <= StartDate) EndDate = StartDate + 1;
        where.AddDate(DateFldId, ">", StartDate);
        where.AddDate(DateFldId, "<", EndDate + 1);
    }
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// ---- valuations

std::unique_ptr<TADOrec> TFsvOps::GetPVLrecsForDateRange(std::string_view AcctNums, TDateTime StartDate,
                                                         TDateTime EndDate, std::string_view SelectFldNames,
                                                         std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    const DtPvlFields& f = DtPvl();
    StartDate = dated::DayTwoIfZero(StartDate);
    // Follows the change to the start, so the end is compared with the start really used. A start
    // of 45352 with an end of 0 gives an end of 45352: a reversed or missing end shrinks the range
    // to its start.
    if (EndDate < StartDate) EndDate = StartDate;
    EndDate = dated::DayTwoIfZero(EndDate);
    TFsvWhere where(rt::PVL);
    where.AddAccounts(f.Acct, AcctNums);
    where.AddDate(f.Date, ">=", StartDate);
    dated::AddOpenTop(where, f.Date, EndDate);
    where.AddExtra(std::move(MoreWhereFldListObj));
    auto rec = where.Open(this, TRecClass::PVLrec, SelectFldNames);
    // Rows of several accounts are put in order by date and then account. A single account has no
    // comma in its quoted list and skips this step, as does a record that is not active.
    if (QuoteCommaList(AcctNums).find(',') != std::string::npos && rec->Active()) {
        const std::string_view dateCol = FieldNameById(rt::PVL, f.Date);
        const std::string_view acctCol = FieldNameById(rt::PVL, f.Acct);
        std::string sort;
        // A column can be sorted on only if the caller's select brought it in, so each is checked.
        // With both present the text is "PVL_Date ASC, PVL_ClientAccountNumber ASC"; with neither
        // it stays empty and no sort is set.
        if (rec->FindField(dateCol)) sort = std::string(dateCol) + " ASC";
        if (rec->FindField(acctCol)) sort += (sort.empty() ? "" : ", ") + std::string(acctCol) + " ASC";
        if (!sort.empty()) rec->SetSort(sort);
        // Puts the caller on the first row of the new order, wherever the sort left the cursor.
        rec->FsFirst();
    }
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestPVLrecPriorToDate(std::string_view AcctNums, TDateTime ADate,
                                                             const ByteSet& PVLflags, std::string_view SelectFldNames,
                                                             std::string_view LatestNextSpec,
                                                             std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj,
                                                             bool ChkExcludeROI) {
    const DtPvlFields& f = DtPvl();
    TFsvWhere where(rt::PVL);
    // The account text goes in as given: a comma after its first character makes it a list.
    if (!IsAnyValue(AcctNums)) {
        // Looking from position 1 keeps a leading comma as part of the number: ",A1" has no
        // further comma and is compared with "=", while "A1,A2" has one and becomes an "in" list.
        const bool list = AcctNums.size() > 1 && AcctNums.find(',', 1) != std::string_view::npos;
        where.AddTyped(f.Acct, ftString, list ? "in" : "=", std::string(AcctNums));
    }
    // A flag never written is off.
    if (PVLflags.Has(1)) dated::AddFlagOff(where, f.Perturbed);
    else if (PVLflags.Has(3)) where.Add(f.Perturbed, "=", "1");
    // The flags form two independent pairs: 1 or 3 for the perturbed mark, 2 or 4 for missing
    // prices. Within a pair the "off" request wins if both are given, and with neither flag of a
    // pair that column is not filtered.
    if (PVLflags.Has(2)) dated::AddFlagOff(where, f.MissingPrices);
    else if (PVLflags.Has(4)) where.Add(f.MissingPrices, "=", "True");
    where.AddExtra(std::move(MoreWhereFldListObj));
    std::string select(SelectFldNames);
    // The loop below reads the exclude flag from the found row, so the column is added to the
    // select even if the caller did not ask for it.
    if (ChkExcludeROI) select = dated::SelectWith(select, {FieldNameById(rt::PVL, f.ExcludeFromROI)});
    where.AddDate(f.Date, LatestNextSpec, ADate);
    auto rec = where.Open(this, TRecClass::PVLrec, select);
    // Several rows can share the chosen date. The last of them is the one whose flag is tested and
    // the one the caller is left on.
    rec->FsLast();
    if (!ChkExcludeROI) return rec;

    // A valuation whose period is excluded from returns gives way to the one before it (after it
    // for any other comparator). The comparators are strict, so the excluded day itself is the
    // bound: a day further would skip a valuation on the neighbouring day.
    while (rec->IsOnRecord() && rec->TFldValue(f.ExcludeFromROI).AsBoolean()) {
        // The day of the excluded row becomes the next bound. If the row found is dated 45350 and
        // excluded, a LatestPrior search from 45350 finds the nearest row dated before it.
        const TDateTime d = rec->TFldValue(f.Date).AsDate();
        // The same where-list is used again with only its date changed, so the account, flag and
        // extra conditions still hold. The extra item was moved into the list and could not be
        // added a second time.
        DtSetDateItem(where, f.Date, LatestNextSpec, d);
        rec = where.Open(this, TRecClass::PVLrec, select);
        rec->FsLast();
        // Ends the search when no row is left, or when the same date comes back. The second test
        // matters for a comparator that is not strict: it would find the excluded day again and
        // the loop would not end.
        if (!rec->IsOnRecord() || rec->TFldValue(f.Date).AsDate() == d) break;
    }
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetNextPVLrecAfterDate(std::string_view AcctNums, TDateTime ADate,
                                                         const ByteSet& PVLflags, std::string_view SelectFldNames,
                                                         std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj,
                                                         bool ChkExcludeROI) {
    // The same search with the direction reversed: the earliest date after ADate, stepping forward
    // past excluded valuations when ChkExcludeROI is set.
    return GetLatestPVLrecPriorToDate(AcctNums, ADate, PVLflags, SelectFldNames, "EarliestNext",
                                      std::move(MoreWhereFldListObj), ChkExcludeROI);
}

std::unique_ptr<TADOrec> TFsvOps::GetIntraDayPVLrecs(std::string_view AcctNum) {
    // Takes the valuation-only rows of one account from 50 days before today onwards. There is no
    // upper date bound.
    const DtPvlFields& f = DtPvl();
    TFsvWhere where(rt::PVL);
    where.AddTyped(f.Acct, ftString, "=", std::string(AcctNum));
    where.Add(f.ValuationOnly, "=", "True");
    where.AddDate(f.Date, ">=", dated::Today() - 50);
    return where.Open(this, TRecClass::PVLrec, "*");
}

// ---- transactions

std::unique_ptr<TADOrec> TFsvOps::GetPTRRecsForDateRange(std::string_view AcctNums, std::string_view Symbol,
                                                         const TacSet& TacSet, TDateTime StartDate, TDateTime EndDate,
                                                         std::string_view SelectFldNames, std::int64_t ExceptSeqNum,
                                                         std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj,
                                                         bool GetDistinct, std::string_view AcctId,
                                                         std::string_view CashMargin, std::string_view ShortLong,
                                                         std::string_view Strategy, bool UseAcctId, bool UseStrat) {
    const DtPtrFields& f = DtPtr();
    // The shortened texts are used both for the overlay's terms and for the where-list, so the two
    // judge rows by the same values. A new text parameter should be cut here, before either uses
    // it.
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    const std::string acctId = dated::Cut(AcctId, dated::kAcctIdChars);
    const std::string cashMargin = dated::Cut(CashMargin, dated::kFlagChars);
    const std::string shortLong = dated::Cut(ShortLong, dated::kFlagChars);
    const std::string strategy = dated::Cut(Strategy, dated::kFlagChars);
    // For cash, neither the account id nor the strategy narrows the rows, and the overlay terms
    // take this into account as well.
    const bool cash = DtIsCash(symbol);

    // The overlay's terms are taken before the extra item goes into the where-list.
    std::optional<TPTROverlay::TReadTerms> terms;
    // Terms are filled only when the overlay covers one of the accounts. Whether they are set then
    // decides, at the end of the method, between a plain open and an overlaid one.
    if (PTROverlaid(AcctNums)) {
        // The terms repeat the query's conditions as owned strings. NeedsAcctIdOrStrategy must
        // stay in step with the tests that add the AcctId and Strategy conditions below: a changed
        // rule in one place needs the same change in the other.
        terms = TPTROverlay::TReadTerms{.AcctNums = std::string(AcctNums),
                                        .Symbol = symbol,
                                        .Tacs = TacSet,
                                        .StartDate = StartDate,
                                        .EndDate = EndDate,
                                        .ExceptSeqNum = ExceptSeqNum,
                                        .ShortLong = shortLong,
                                        .CashMargin = cashMargin,
                                        .NeedsAcctIdOrStrategy = !cash && ((UseAcctId && !acctId.empty()) ||
                                                                           (UseStrat && !strategy.empty())),
                                        .More = {},
                                        .Distinct = GetDistinct};
        // Copies the extra item's name, comparator and value while the pointer still holds it;
        // moving it into the where-list leaves the pointer null. Without an extra item the list
        // stays empty.
        if (MoreWhereFldListObj)
            terms->More.push_back({MoreWhereFldListObj->WhereFieldName, MoreWhereFldListObj->WhereFieldComparator,
                                   MoreWhereFldListObj->WhereFieldValStr});
    }

    TFsvWhere where(rt::PTR);
    where.AddAccounts(f.Acct, AcctNums);
    dated::AddUnlessAny(where, f.Symbol, symbol);
    where.AddExtra(std::move(MoreWhereFldListObj));
    where.AddTacs(f.Tac, TacSet);
    dated::AddAfterStartToEnd(where, f.Date, StartDate, EndDate);
    dated::AddExceptSeq(where, f.Sequence, ExceptSeqNum);
    // Needs both the switch and a text: UseAcctId with an empty id adds no condition and does not
    // look for rows with an empty id. The strategy works the same way.
    if (!cash && UseAcctId && !acctId.empty()) where.AddTyped(f.AcctId, ftString, "=", acctId);
    // An empty text adds no condition. "M" in either case asks for margin rows, and any other
    // text, not just "C", asks for the rows that are not margin.
    if (!cashMargin.empty()) {
        // Not margin: "C", empty or null.
        if (SameText(cashMargin, "M")) where.AddTyped(f.CashMargin, ftString, "=", "M");
        else where.AddTyped(f.CashMargin, ftString, "in", "C,");
    }
    // Stored as a flag, so the text is translated: "S" gives short rows, any other text gives long
    // ones, and an empty text gives both.
    if (!shortLong.empty()) where.Add(f.IsShort, "=", SameText(shortLong, "S") ? "True" : "False");
    if (!cash && UseStrat && !strategy.empty()) where.AddTyped(f.Strategy, ftString, "=", strategy);
    if (!terms) return where.Open(this, TRecClass::PTRrec, SelectFldNames, GetDistinct);
    return OpenOverlaidPTR(where, TRecClass::PTRrec, SelectFldNames, *terms);
}

// True only if an overlay is set and covers at least one of the accounts. The null test comes
// first, so this can be asked without an overlay. OpenOverlaidPTR uses the overlay without such a
// test and must be called only after a true answer.
bool TFsvOps::PTROverlaid(std::string_view AcctNums) const {
    return PTROverlay_ && PTROverlay_->CoversAnyOf(AcctNums);
}

std::unique_ptr<TADOrec> TFsvOps::OpenOverlaidPTR(TFsvWhere& Where, TRecClass Class, std::string_view SelectFldNames,
                                                  const TPTROverlay::TReadTerms& Terms) {
    std::string select(SelectFldNames);
    // A distinct query keeps its select and conditions as they are. With the sequence column
    // added, rows equal in every requested column would no longer fall together.
    if (!Terms.Distinct) {
        // Changed rows are known by their sequence number.
        select = dated::SelectWith(select, {FieldNameById(rt::PTR, ptrf::Sequence)});
        // SQL would judge these conditions by the stored values; the overlay judges the rows as shown.
        for (int fld : PTROverlay_->ChangedFields()) {
            const TWhereFldListObj* item = Where.Find(fld);
            // Only conditions that compare values are taken over by the overlay. One with another
            // kind of comparator stays in the SQL, as does one on a column the overlay does not
            // change.
            if (!item || !TPTROverlay::ComparesValues(item->WhereFieldComparator)) continue;
            // The item belongs to the where-list, so its comparator is read before this call and
            // the pointer is not used afterwards.
            Where.Drop(fld);
            // The overlay can judge a dropped condition only if the column is in the row, so it
            // joins the select whether or not the caller asked for it.
            select = dated::SelectWith(select, {FieldNameById(rt::PTR, fld)});
        }
    }
    auto rec = Where.Open(this, Class, select, Terms.Distinct);
    // Works on the opened record in place. The terms carry the conditions needed to decide which
    // rows belong, including those just removed from the SQL.
    PTROverlay_->Apply(*rec, Terms);
    return rec;
}

// Takes ownership and destroys the overlay set before. Passing null switches overlays off, since
// PTROverlaid then answers false.
void TFsvOps::SetPTROverlay(std::unique_ptr<TPTROverlay> Overlay) { PTROverlay_ = std::move(Overlay); }

std::unique_ptr<TADOrec> TFsvOps::GetPTRrecsForAuxDate(std::string_view AcctNum, std::string_view Symbol,
                                                       const TacSet& TacSet, TDateTime AuxDate,
                                                       std::string_view SelectFldNames, std::int64_t ExceptSeqNum) {
    // Without a date the result is null and not an empty set, so callers have to test the pointer
    // before using it.
    if (AuxDate == 0) return nullptr;
    const DtPtrFields& f = DtPtr();
    TFsvWhere where(rt::PTR);
    where.AddTyped(f.Acct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.Symbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddTacs(f.Tac, TacSet);
    where.AddDate(f.AuxDate, "=", AuxDate);
    dated::AddExceptSeq(where, f.Sequence, ExceptSeqNum);
    // Opened directly and not through OpenOverlaidPTR, as are the lot and currency queries that
    // follow. In this group only GetPTRRecsForDateRange takes the overlay into account.
    return where.Open(this, TRecClass::PTRrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPTRrecsForLotNum(std::string_view AcctNum, std::string_view Symbol,
                                                      const TacSet& TacSet, const Variant& LotNum, TDateTime StartDate,
                                                      TDateTime EndDate, std::string_view SelectFldNames,
                                                      std::int64_t ExceptSeqNum) {
    const DtPtrFields& f = DtPtr();
    TFsvWhere where(rt::PTR);
    where.AddTyped(f.Acct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.Symbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddTacs(f.Tac, TacSet);
    // An empty or null Variant is turned into 0 before any conversion is tried, and 0 means any
    // lot. Other numbers, negative ones included, are matched exactly.
    const std::int64_t lot = LotNum.IsEmptyOrNull() ? 0 : LotNum.AsInt64();
    if (lot != 0) where.AddTyped(f.Lot, ftInteger, "=", std::to_string(lot));
    dated::AddExceptSeq(where, f.Sequence, ExceptSeqNum);
    if (StartDate > 0) where.AddDate(f.Date, ">=", StartDate);
    // Below the next day takes in the whole end day: with an end of 45352 a row at 45352.75 still
    // counts. The start day is included too, and a date of 0 leaves its side open.
    if (EndDate > 0) where.AddDate(f.Date, "<", EndDate + 1);
    return where.Open(this, TRecClass::PTRrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPTRrecsForCurrSymbol(std::string_view AcctNum, std::string_view Symbol,
                                                          const TacSet& TacSet, std::string_view TrnCurrency,
                                                          TDateTime StartDate, TDateTime EndDate,
                                                          std::string_view SelectFldNames, bool LatestPrior) {
    const DtPtrFields& f = DtPtr();
    TFsvWhere where(rt::PTR);
    where.AddTyped(f.Acct, ftString, "=", dated::Cut(AcctNum, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.Symbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddTacs(f.Tac, TacSet);
    // Always compared: an empty currency matches empty or null.
    where.AddTyped(f.TransCurrency, ftString, "=", dated::Cut(TrnCurrency, dated::kCurrencyChars));
    // In this form StartDate is not used and EndDate is a strict bound: the result is the latest
    // date before it. In the range form the end day itself is included.
    if (LatestPrior) {
        where.AddDate(f.Date, "LatestPrior", EndDate);
    } else {
        if (StartDate > 0) where.AddDate(f.Date, ">=", StartDate);
        if (EndDate > 0) where.AddDate(f.Date, "<", EndDate + 1);
    }
    return where.Open(this, TRecClass::PTRrec, SelectFldNames);
}

std::int32_t TFsvOps::GetNextSpecLotNum(std::uint8_t RecType, std::string_view AcctNum, std::string_view Symbol,
                                        TDateTime Date) {
    // 0 stands for "no lot number can be given": an empty account or symbol, or a record type
    // other than PTR and PFT. Usable numbers start at 1.
    if (AcctNum.empty() || Symbol.empty()) return 0;
    int acctFld = 0, symbolFld = 0, lotFld = 0, tacFld = 0, dateFld = 0;
    TRecClass cls = TRecClass::PTRrec;
    if (RecType == rt::PTR) {
        const DtPtrFields& f = DtPtr();
        acctFld = f.Acct, symbolFld = f.Symbol, lotFld = f.Lot, tacFld = f.Tac, dateFld = f.Date;
    } else if (RecType == rt::PFT) {
        // Looked up once, on the first call for a fund transaction, and kept for later calls.
        static const int pftPortfolio = Fld(rt::PFT, "PFT_PortfolioId"), pftAccount = Fld(rt::PFT, "PFT_FAccountNum"),
                         pftLot = Fld(rt::PFT, "PFT_TaxLot"), pftTac = Fld(rt::PFT, "PFT_TAC"),
                         pftDate = Fld(rt::PFT, "PFT_Date");
        // For fund transactions the portfolio takes the place of the account and the fund account
        // number that of the symbol, so one query below serves both tables.
        acctFld = pftPortfolio, symbolFld = pftAccount, lotFld = pftLot, tacFld = pftTac, dateFld = pftDate;
        cls = TRecClass::PFTrec;
    } else {
        return 0;
    }
    // Only rows whose code opens a lot and whose lot is above 0 count, so rows with lot 0 or -1 do
    // not affect the numbering. The date bound is strict: lots opened on Date itself are not seen.
    TFsvWhere where(RecType);
    where.AddTyped(acctFld, ftString, "=", std::string(AcctNum));
    where.AddTyped(symbolFld, ftString, "=", std::string(Symbol));
    where.AddTyped(lotFld, ftInteger, ">", "0");
    where.AddTacs(tacFld, TacClassSets().OpensLot);
    where.AddDate(dateFld, "LatestPrior", Date);
    // Only the lot column is needed for the answer, so the select is built from a set holding that
    // one field.
    ByteSet lotOnly;
    lotOnly.Include(lotFld);
    auto rec = where.Open(this, cls, BuildSelectFieldList(RecType, lotOnly, false));
    // No earlier lot for this account and symbol, so numbering begins at 1. Otherwise the lot on
    // the row the set opens on is raised by one: 4 gives 5.
    if (!rec->IsOnRecord()) return 1;
    return rec->TFldValue(lotFld).AsInteger() + 1;
}

// ---- transaction blotter

std::unique_ptr<TADOrec> TFsvOps::GetATBRecsForDateRange(std::string_view AcctNum, std::string_view Symbol,
                                                         const TacSet& TacSet, TDateTime StartDate, TDateTime EndDate,
                                                         std::string_view SelectFldNames) {
    const DtAtbFields& f = DtAtb();
    TFsvWhere where(rt::ATB);
    // Here the account is one number or any; GetATBrecsForAcctList is the form for several
    // accounts.
    dated::AddUnlessAny(where, f.Acct, dated::Cut(AcctNum, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.Symbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddTacs(f.Tac, TacSet);
    // Both blotter queries use the same date helper as GetPTRRecsForDateRange, so a change to its
    // bounds affects transactions and blotter alike.
    dated::AddAfterStartToEnd(where, f.ExecDate, StartDate, EndDate);
    return where.Open(this, TRecClass::ATBrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetATBrecsForAcctList(const StringList& AcctList, std::string_view Symbol,
                                                        const TacSet& TacSet, TDateTime StartDate, TDateTime EndDate,
                                                        std::string_view SelectFldNames) {
    // Differs from GetATBRecsForDateRange only in the account condition, which is built from the
    // list joined as comma text. A change to the symbol, code or date handling belongs in both.
    const DtAtbFields& f = DtAtb();
    TFsvWhere where(rt::ATB);
    where.AddAccounts(f.Acct, AcctList.CommaText());
    dated::AddUnlessAny(where, f.Symbol, dated::Cut(Symbol, dated::kSymbolChars));
    where.AddTacs(f.Tac, TacSet);
    dated::AddAfterStartToEnd(where, f.ExecDate, StartDate, EndDate);
    return where.Open(this, TRecClass::ATBrec, SelectFldNames);
}

}  // namespace qv
