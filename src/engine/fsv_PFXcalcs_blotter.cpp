// Trades reach an account's transactions from the transaction blotter, row by row validated, converted,
// numbered into specific lots and optionally tested against the stored transactions, and from an
// import's transaction work records, which are written marked so that the propagation pass of each
// account picks them up.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/BoundKeySelect.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::pfx_blotter {

// Account numbers and symbols are cut to these character counts before any lookup, so the same
// shortened text serves as lookup key, lot counter key and stored value.
constexpr std::size_t kAcctChars = 22;
constexpr std::size_t kSymbolChars = 17;
constexpr std::size_t kSecDescripChars = 200;
// Inclusive upper limit: a settlement 1 to 90 days after the trade is stored as a day count, and a
// gap outside that range leaves the column untouched.
constexpr int kMaxSettleDays = 90;
const std::string kCash = "(CASH)";
// The blotter fetch has no upper date bound: the day before the last a date column can hold, as the
// window's end is taken to the next day.
const TDateTime kNoEndDate = EncodeDate(9999, 12, 30);

// Transaction control bits the conversion sets.
constexpr int kBitBaseCurrSymbol = 15;
// Set when account and security currencies are both known and differ, and the symbol is not
// (CASH).
constexpr int kBitForeignSecurity = 16;
constexpr int kBitCashSymbol = 18;
constexpr int kBitFromBlotter = 20;
// Written with SetProgCtrlNibble, as the option type is a small number and not a flag.
constexpr int kNibbleOptionType = 25;

// What one account's transfer keeps from row to row.
struct TTransfer {
    // Both record sets are borrowed: they belong to TransferATBlotterToPTRrecs and must outlive
    // this struct.
    TADOrec& ATBrecs;
    TPTRrec& PTRrecs;
    bool CheckForDupTrns = false;
    StringList LotCounters;  // account + symbol "=" the last specific lot given
    StringList Symbols;      // whose next positions are marked already
};

std::string Text(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsString(); }

// The blotter column, or nullptr when the row holds NULL there.
const Field* SetColumn(TADOrec& rec, int fld) {
    // A column that the row set does not carry gives no field and is treated like NULL, so callers
    // need a single test.
    const Field* f = rec.FindField(FieldNameById(rec.Rectype, fld));
    return f && !f->IsNull() ? f : nullptr;
}

// Copies a blotter value into the new transaction; a NULL leaves the transaction's own default.
void CopyFld(TTransfer& t, int atbFld, int ptrFld) {
    if (SetColumn(t.ATBrecs, atbFld)) t.PTRrecs.SeTFld(ptrFld, t.ATBrecs.TFldValue(atbFld));
}

// Hands 0 over as the default, which the callers read as "nothing set" for lot methods and option
// types.
std::int32_t IntOf(const Variant& v) { return VarAsTypeDef(v, varInteger, Variant(0)).AsInteger(); }

// "\<time> SD,<order date>@L<limit>" from the order columns of the row; empty when none is set.
std::string OrderExecNote(TADOrec& atb) {
    // The parts are appended in a fixed order: time, solicited and discretionary letters, order
    // date, then one price.
    std::string note;
    if (const TDateTime time = atb.TFldValue(atbf::ExecTime).AsDate(); time > 0)
        note = "<" + Utf8Truncate(TimeToStr(time), 8) + "> ";
    if (atb.TFldValue(atbf::Solicited).AsBoolean()) note += "S";
    if (atb.TFldValue(atbf::Discretionary).AsBoolean()) note += "D";
    // The time of day is dropped first, so a value holding only a time counts as no order date.
    if (const TDateTime ordered = std::floor(atb.TFldValue(atbf::OrderDate).AsDate()); ordered > 0)
        note += "," + FormatUserDate(ordered);
    // A limit price takes precedence over a stop price. With limit 0 and stop 11 the note ends in
    // the @S form; with both set only the limit is shown.
    if (const double limit = atb.TFldValue(atbf::LimitPrice).AsDouble(); limit > 0)
        note += "@L" + CurrToStr(Currency::FromDouble(limit));
    else if (const double stop = atb.TFldValue(atbf::StopPrice).AsDouble(); stop > 0)
        note += "@S" + CurrToStr(Currency::FromDouble(stop));
    // The backslash is added only when there is something behind it, so a row without order data
    // keeps its description unchanged.
    return note.empty() ? note : "\\" + note;
}

// The note is kept whole; the description gives up only what the column cannot hold besides it.
std::string WithNote(const std::string& description, const std::string& note) {
    if (note.empty()) return description;
    // Both lengths are counted in characters, not bytes. With a column of 320 and a note of 20,
    // the description keeps at most 300; a note as long as the column leaves it none.
    const std::size_t width = static_cast<std::size_t>(TextColumnWidth(FieldNameById(rt::PTR, ptrf::Description)));
    const std::size_t noteChars = Utf8Length(note);
    return Utf8Truncate(description, width > noteChars ? width - noteChars : 0) + note;
}

// The next specific lot of the account's symbol: one above the last given in this transfer, else the
// database's next free number.
std::int32_t NextSpecLot(TEnginePFXcalcs& e, TTransfer& t, const std::string& acct, const std::string& symbol,
                         TDateTime date) {
    // The counters live in memory because rows posted by this transfer reach the database only
    // with the closing UpdateBatch. Until then the database would offer the same number again. If
    // it gives 5 for the first opening, the second gets 6 from here.
    const std::string key = acct + symbol;
    const int at = t.LotCounters.IndexOfName(key);
    if (at >= 0) {
        const std::int32_t lot = IntOf(Variant(t.LotCounters.ValueFromIndex(at))) + 1;
        t.LotCounters.SetValueFromIndex(at, std::to_string(lot));
        return lot;
    }
    // Reached once per account and symbol in a transfer; the answer seeds the counter for the rows
    // that follow.
    const std::int32_t lot = e.FsvOps().GetNextSpecLotNum(rt::PTR, acct, symbol, date);
    t.LotCounters.Add(key + "=" + std::to_string(lot));
    return lot;
}

// The lot of a new transaction of a code that uses tax lots, given none (0 or -1) on the blotter.
void NumberLot(TEnginePFXcalcs& e, TTransfer& t, TacNum tac, const std::string& acct, const std::string& symbol,
               TDateTime date) {
    // The lot last used for this account and symbol decides first, so a position goes on in the
    // way it was begun. Only without one do the configured methods count.
    std::int32_t lot = t.PTRrecs.GetLatestPriorLot(acct, date, symbol, -1);
    // Values of -10 and below are not taken over as a lot method; they count as no earlier lot.
    if (lot <= -10) lot = 0;
    if (lot == 0) {
        // The security's method comes before the account's default. Methods are written as
        // negative lots: security 3 with account 2 gives -3, and security 0 with account 2 gives
        // -2.
        const std::int32_t method = IntOf(e.GetSLFValue(symbol, slff::TaxLotMethod, Variant(0)));
        lot = method != 0 ? -std::abs(method) : -std::abs(IntOf(e.GetADTValue(acct, adtf::DefaultTaxLot, Variant(0))));
    }
    // Both -1 and a positive earlier lot mean specific lots. A code that opens a lot then draws a
    // new number, while other codes get -1, which names no particular lot. Security 0 with account
    // 1 gives -1 here, so an opening is numbered.
    if (lot == -1 || lot > 0) lot = IsTacOpensLot(tac) ? NextSpecLot(e, t, acct, symbol, date) : -1;
    // With no method found anywhere the lot stays as the blotter gave it.
    if (lot != 0 && lot > -10) t.PTRrecs.SeTFld(ptrf::Lot, Variant(lot));
}

// Whether a stored transaction equals the new row (the current one of PTRrecs) in the compared fields
// and in its description.
bool IsDuplicateRec(TEnginePFXcalcs& e, TADOrec& ptr, TacNum tac) {
    // The key columns are matched by the database and only the description is fetched, to be
    // compared in code afterwards.
    TBoundKeySelect dup(rt::PTR, "PTR_Description");
    for (const int fld : {ptrf::ClientAccountNumber, ptrf::Date, ptrf::AcctID, ptrf::CashMargin, ptrf::Strategy,
                          ptrf::TAC, ptrf::Quantity, ptrf::TradePrc, ptrf::Amount, ptrf::TradeId, ptrf::AuxBase})
        dup.AddEqual(fld, ptr.TFldValue(fld));
    // For cash-only codes the symbol is left out of the key, so they match on the remaining
    // columns whatever symbol was stored.
    const std::string symbol = Trim(Text(ptr, ptrf::Symbol));
    if (!IsTacCashOnly(tac) && !symbol.empty()) dup.AddEqual(ptrf::Symbol, Variant(symbol));
    // An unset aux date adds no condition, so it does not restrict the match.
    if (const TDateTime aux = ptr.TFldValue(ptrf::AuxDate).AsDate(); aux > 0)
        dup.AddEqual(ptrf::AuxDate, Variant::FromDate(aux));
    // The query sees what the database holds, not the rows this transfer has posted but not yet
    // saved. Two equal blotter rows are therefore not duplicates of each other.
    Query q(e.FsvOps().DBConnection());
    dup.Prepare(q);
    q.Open();
    return !q.IsEmpty() && q.Fields(0).AsString() == Text(ptr, ptrf::Description);
}

// Books the current blotter row as a new transaction of the target set: true when it was posted there
// (the caller deletes the blotter row), false when it stays in the blotter.
bool ConvertATBrecToPTR(TEnginePFXcalcs& e, TTransfer& t) {
    TADOrec& atb = t.ATBrecs;
    TPTRrec& ptr = t.PTRrecs;
    TFsvOps& ops = e.FsvOps();
    const std::string acct = Utf8Truncate(Text(atb, atbf::ClientAccountNumber), kAcctChars);
    // The time of day is dropped because the date is compared, subtracted and stored as a whole
    // day.
    const TDateTime date = std::floor(atb.TFldValue(atbf::ExecDate).AsDate());
    const TacNum tac = atb.TacVal(atbf::TAC);
    std::string symbol = Utf8Truncate(Trim(Text(atb, atbf::Symbol)), kSymbolChars);
    // A cash-only code needs no security: without a symbol it books to the transaction currency,
    // or to (CASH) when that is empty too. Other codes fall back to the CUSIP below.
    if (symbol.empty() && IsTacCashOnly(tac)) {
        const std::string currency = Trim(Text(atb, atbf::TransCurrency));
        atb.SeTFld(atbf::Symbol, Variant(currency.empty() ? kCash : currency));
        symbol = Utf8Truncate(Trim(Text(atb, atbf::Symbol)), kSymbolChars);
    }
    if (symbol.empty()) symbol = Utf8Truncate(Trim(Text(atb, atbf::CUSIP)), kSymbolChars);
    std::string description = Text(atb, atbf::Description);

    // All four conditions are evaluated before the return, so a row with several faults reports
    // each of them in one run. An unknown code shows up as 0.
    const bool noAcct = Trim(acct).empty(), noSymbol = symbol.empty(), noDate = date <= 0, noTac = tac == 0;
    if (noAcct || noSymbol || noDate || noTac) {
        const std::string row = Text(atb, atbf::RepID) + " " + FormatUserDate(date) + " " +
                                Text(atb, atbf::BrokerDealerAcctNo) + " " + Text(atb, atbf::TAC) + " " +
                                Text(atb, atbf::Symbol);
        if (noAcct) ops.Progress("Error: Missing Client Account Number for " + row);
        if (noSymbol) ops.Progress("Error: Missing Symbol for " + row);
        if (noDate) ops.Progress("Error: Date in Error for " + row);
        if (noTac) ops.Progress("Error: TAC in Error for " + row);
        return false;
    }
    // The note joins the description before the duplicate test, which therefore compares the text
    // with the note included. Switching this option changes which stored rows count as equal.
    if (ops.OrderExecNoteInDescrip) description = WithNote(description, OrderExecNote(atb));

    const std::string acctCurrency = Trim(e.GetADTValue(acct, adtf::BaseCurrency, Variant("")).AsString());
    const std::string secCurrency = Trim(e.GetSLFValue(symbol, slff::Currency, Variant("")).AsString());
    const std::int32_t optionType = IntOf(e.GetSLFValue(symbol, slff::Optiontype, Variant(0)));
    // The three characters after "*=" name an entry of the account. With "Sweep *=AB1" the entry
    // is AB1, and its MMFSymbol replaces the row's symbol, but only if that counts as a cash
    // symbol. A marker at the very end gives an empty entry and no lookup.
    if (const std::size_t at = description.find("*="); at != std::string::npos) {
        const std::string entry = Trim(description.substr(at + 2, 3));
        auto local = entry.empty() ? nullptr : ops.GetPLSrec(acct, entry, "", "*");
        if (local && local->IsOnRecord()) {
            const std::string mmf = Trim(Text(*local, plsf::MMFSymbol));
            if (!mmf.empty() && IsCashSymbol(mmf, secCurrency, acctCurrency)) symbol = mmf;
        }
    }

    // From here a new row is pending, and both ways out settle it: Post keeps it, Cancel drops it
    // as a duplicate.
    ptr.FsAppend();
    ptr.SeTFld(ptrf::ClientAccountNumber, Variant(acct));
    ptr.SeTFld(ptrf::Date, Variant::FromDate(date));
    ptr.SeTFld(ptrf::Symbol, Variant(symbol));
    CopyFld(t, atbf::AcctID, ptrf::AcctID);
    CopyFld(t, atbf::CashMargin, ptrf::CashMargin);
    CopyFld(t, atbf::Strategy, ptrf::Strategy);
    CopyFld(t, atbf::TAC, ptrf::TAC);
    // A lot given on the blotter is kept as it is; only 0 and -1 are replaced further down.
    CopyFld(t, atbf::Lot, ptrf::Lot);
    ptr.SeTFld(ptrf::Description, Variant(description));
    static constexpr std::pair<int, int> kCopies[] = {
        {atbf::Quantity, ptrf::Quantity},
        {atbf::Price, ptrf::TradePrc},
        {atbf::PriceFactor, ptrf::PriceFactor},
        {atbf::XRate, ptrf::XRate},
        {atbf::Commis, ptrf::Commission},
        {atbf::TradeFees, ptrf::TradeFees},
        {atbf::AccruedInt, ptrf::AccruedInt},
        {atbf::LocalAmt, ptrf::LocalAmt},
        {atbf::TaxWithheld, ptrf::TaxWithheld},
        {atbf::Amount, ptrf::Amount},
        {atbf::EstTaxes, ptrf::EstTaxes},
        {atbf::AuxAmount, ptrf::AuxBase},
        {atbf::TradeCounterParty, ptrf::TradeCounterParty},
        {atbf::TradeId, ptrf::TradeId},
        {atbf::CommisLocal, ptrf::CommissionLocal},
        {atbf::OtherFeesLocal, ptrf::TradeFeesLocal},
        {atbf::AccruedIntLocal, ptrf::AccruedIntLocal},
        {atbf::TaxWithheldLocal, ptrf::TaxWithheldLocal},
        {atbf::AuxAmountLocal, ptrf::AuxAmountLocal},
        {atbf::IsinDLVRCVPair, ptrf::IsinDLVRCVPair},
        {atbf::TransCurrency, ptrf::TransCurrency},
        {atbf::ImportSource, ptrf::ImportSource},
        {atbf::ProgCtrlBits, ptrf::ProgCtrlBits},
    };
    // The control bits are among these columns, so the copy has to come before the SetCtrlBit
    // calls. Done later, it would overwrite the flags they set.
    for (const auto& [from, to] : kCopies) CopyFld(t, from, to);
    if (const TDateTime aux = atb.TFldValue(atbf::AuxDate).AsDate(); aux > 0)
        ptr.SeTFld(ptrf::AuxDate, Variant::FromDate(aux));
    // Acquisitions keep the blotter's rate a second time in AuxXRate; other codes leave that
    // column at its default.
    if (IsTacBuyType(tac) || IsTacReinvestment(tac)) CopyFld(t, atbf::XRate, ptrf::AuxXRate);
    if (const std::int32_t held = atb.TFldValue(atbf::HoldPeriod).AsInteger(); held > 0)
        ptr.SeTFld(ptrf::HoldPeriod, Variant(held));
    // Runs after the copy above and overrides it: a holding period belongs to codes that close a
    // lot, so a buy carrying 5 still ends with NULL.
    if (!IsTacClosesLot(tac)) ptr.SeTFld(ptrf::HoldPeriod, Variant::Null());
    // The blotter holds the settlement as a date, the transaction as a number of days. Trade on 10
    // May and settlement on 13 May give 3; the same day gives 0, which is below the range and not
    // stored.
    if (SetColumn(atb, atbf::SettleDays)) {
        const double days = std::floor(atb.TFldValue(atbf::SettleDays).AsDate()) - date;
        if (days >= 1 && days <= kMaxSettleDays) ptr.SeTFld(ptrf::SettleDays, Variant(static_cast<int>(days)));
    }
    // Marks the row as still to be recomputed. The transfer only sets the mark and does not itself
    // call UpdatePFforPerturbedPTRrecs.
    ptr.SeTFld(ptrf::Perturbed, Variant(true));
    // Must precede the aux amount below, which multiplies by this rate: a blotter rate of -2
    // becomes 1 before it is used.
    if (ptr.TFldValue(ptrf::XRate).AsDouble() < 0) ptr.SeTFld(ptrf::XRate, Variant(1.0));
    // AuxAmountLocal is read as a yes/no flag here. When set, the aux amount is in local currency
    // and is converted: 100 at a rate of 1.25 is stored as 125.
    if (atb.TFldValue(atbf::AuxAmountLocal).AsBoolean())
        ptr.SeTFld(ptrf::AuxBase, Variant(Currency::FromDouble(ptr.TFldValue(ptrf::XRate).AsDouble() *
                                                               ptr.TFldValue(ptrf::AuxBase).AsCurrency().ToDouble())));
    // A security whose Special value is 1 is handled as cash even if its symbol does not look like
    // it. The result also keeps such rows out of lot numbering.
    const bool cash = IsCashSymbol(symbol, secCurrency, acctCurrency) ||
                      IntOf(e.GetSLFValue(symbol, slff::Special, Variant(0))) == 1;
    ptr.SetCtrlBit(kBitCashSymbol, cash);
    ptr.SetCtrlBit(kBitFromBlotter, true);
    ptr.SetProgCtrlNibble(kNibbleOptionType, optionType);
    // An unknown currency on either side counts as not foreign, so a security without a currency
    // entry never gets the flag.
    const bool foreign = !acctCurrency.empty() && !secCurrency.empty() && !SameText(acctCurrency, secCurrency) &&
                         symbol != kCash;
    ptr.SetCtrlBit(kBitForeignSecurity, foreign);
    if (foreign && symbol.find(acctCurrency) != std::string::npos) ptr.SetCtrlBit(kBitBaseCurrSymbol, true);

    const std::int32_t blotterLot = atb.TFldValue(atbf::Lot).AsInteger();
    // Needs the cash decision made above and the blotter's lot already copied, since NumberLot may
    // leave that lot in place.
    if (IsTacUsesTaxLot(tac) && (blotterLot == 0 || blotterLot == -1) && !cash) NumberLot(e, t, tac, acct, symbol, date);

    // The test reads the finished row, so it has to follow every change to the compared columns.
    // It also has to come before Post, while Cancel can still discard the row.
    if (t.CheckForDupTrns && IsDuplicateRec(e, ptr, tac)) {
        ops.Progress("IsDuplicateRec " + acct + " " + symbol);
        ptr.Cancel();
        return false;
    }
    ptr.Post();
    int found = 0;
    // Looked up before the list is extended below: a simple cash code also concerns the account's
    // (CASH) position, unless that is marked already.
    const bool withCash = !t.Symbols.Find(kCash, found) && IsTacSimpleCash(tac);
    // Marking is done once per symbol and transfer. (CASH) joins the list as soon as a call has
    // covered it, so later rows do not ask for it again.
    if (!t.Symbols.Find(symbol, found)) {
        e.PerturbNextPPOforSymbol(acct, symbol, date, withCash);
        t.Symbols.Add(symbol);
        if (withCash && symbol != kCash) t.Symbols.Add(kCash);
    }
    static const TacNum kIncomeIn = TacFromCode("IN+"), kIncomeWithdrawn = TacFromCode("INW");
    if (tac == kIncomeIn || tac == kIncomeWithdrawn) {
        // For these two income codes the posted row is recalculated, with AuxBase as the only
        // field named in the set.
        ByteSet aux;
        aux.Include(ptrf::AuxBase);
        ptr.CalcPTRRecFields(aux, false, false, false);
    }
    return true;
}

}  // namespace qv::pfx_blotter

namespace qv {

// Works in three stages: fetch the rows after the freeze date, convert them one by one in memory,
// then save both record sets together. The conflict action has no name and no influence. An
// account of "*" takes in the rows of every account.
void TEnginePFXcalcs::TransferATBlotterToPTRrecs(std::string_view AccountNum, TDataConflictActionType,
                                                 bool CheckForDupTrns) {
    using namespace pfx_blotter;
    const std::string acct = Utf8Truncate(UnquoteText(AccountNum), kAcctChars);
    if (GetADTValue(acct, adtf::NoBatch, Variant(false)).AsBoolean()) {
        FsvOps_.Progress("Account " + acct +
                         " is marked \"No Batch\", data thus will not be transferred to portfolio..");
        return;
    }
    // The freeze date is the lower bound of the fetch and is itself excluded: a row dated on that
    // day stays in the blotter.
    const TDateTime frozen = FsvOps_.GetLatestFrozenValDateForAcct(acct);
    auto blotter = FsvOps_.GetATBRecsForDateRange(acct, "*", TacSet(), frozen, kNoEndDate, "*");
    if (!blotter || !blotter->IsOnRecord()) {
        // A value below 1 means there is no frozen valuation, and the message then leaves the date
        // out.
        FsvOps_.Progress(frozen >= 1 ? "Acct#" + acct + ": no records found in Trans. Blotter after Account freeze date of " +
                                           FormatUserDate(frozen)
                                     : "Acct#" + acct + ": no records found in Trans. Blotter");
        return;
    }
    FsvOps_.Progress("Transferring Acct#" + acct + " from Trans. Blotter, Record Ct=" +
                     std::to_string(blotter->RecordCount()));

    // The rows are visited by bookmark: the conversion may write a blotter row's symbol, which can
    // move it within the set's order.
    std::vector<Bookmark> rows;
    // These bound the fetch of the target set. As its lower bound is excluded too, first - 1 takes
    // in the first day, whereas a window from first to first holds nothing.
    TDateTime first = 0, last = 0;
    for (blotter->FsFirst(); !blotter->Eof(); blotter->Next()) {
        rows.push_back(blotter->GetBookmark());
        const TDateTime d = blotter->TFldValue(atbf::ExecDate).AsDate();
        // The first row sets both ends, as their starting 0 is no real date and would otherwise
        // win every comparison for the minimum.
        if (rows.size() == 1 || d < first) first = d;
        if (rows.size() == 1 || d > last) last = d;
    }
    // Without the duplicate test the new rows go into a set of no stored row.
    std::unique_ptr<TADOrec> target =
        CheckForDupTrns ? FsvOps_.GetPTRRecsForDateRange(acct, "*", TacSet(), first - 1, last, "*")
                        : FsvOps_.GetPTRRecsForDateRange(acct, "*", TacSet(), first, first, "*");
    if (!target) {
        FsvOps_.Progress(acct + " portfolio trans. records not found..");
        return;
    }
    // Ownership moves into trades here; target must not be used afterwards.
    std::unique_ptr<TPTRrec> trades = RecAs<TPTRrec>(std::move(target));
    TTransfer t{*blotter, *trades, CheckForDupTrns, {}, {}};
    // Sorted before the first entry goes in, because the conversion searches this list with Find.
    t.Symbols.SetSorted(true);

    int booked = 0;
    for (const Bookmark& row : rows) {
        if (booked % 10 == 0) PauseMs(1);
        blotter->GotoBookmark(row);
        if (ConvertATBrecToPTR(*this, t)) {
            // The conversion can shift the blotter's position by writing the symbol, so the row is
            // sought again; otherwise the delete could hit a neighbour.
            blotter->GotoBookmark(row);
            // Removes the row from the record set only. The database follows with the save below,
            // so a failure there leaves the stored blotter complete.
            blotter->FsDelete();
            ++booked;
        }
        if (booked % 20 == 0) FsvOps_.Progress(std::to_string(booked));
    }
    // Logged ahead of the save, so it counts converted rows and appears even if the save then
    // fails.
    FsvOps_.Progress(std::to_string(booked) + " records transferred from blotter.");
    // One unit, so that no trade leaves the blotter without being booked.
    FsvOps_.Atomically([&] {
        blotter->UpdateBatch(arAll);
        trades->UpdateBatch(arAll);
    });
    PauseMs(15);
}

// Goes through the rows twice in effect: first it gathers one entry per symbol, then it adds a
// security row for each symbol the list does not know. Securities already present are left
// unchanged.
void TEnginePFXcalcs::UpdateSecurityListForATBrecs(TADOrec& ATBrecs) {
    using namespace pfx_blotter;
    FsvOps_.Progress("UpdateSecurityListForATBrecs ");
    const TDateTime started = TheClock().Now();
    // symbol -> "CUSIP,description" of the symbol's first row
    StringList symbols;
    symbols.SetSorted(true);
    for (ATBrecs.FsFirst(); !ATBrecs.EoforEmpty(); ATBrecs.Next()) {
        const std::string symbol = Trim(Text(ATBrecs, atbf::Symbol));
        // The first row of a symbol wins; CUSIP and description of later rows are ignored.
        if (symbol.empty() || symbols.IndexOfName(symbol) >= 0) continue;
        symbols.Add(symbol + "=" + Trim(Text(ATBrecs, atbf::CUSIP)) + "," + Text(ATBrecs, atbf::Description));
    }
    // Puts the caller's record set back on its first row after the walk.
    ATBrecs.FsFirst();
    for (int i = 0; i < symbols.Count(); ++i) {
        const std::string symbol = symbols.Names(i);
        const std::string value = symbols.ValueFromIndex(i);
        // The first comma ends the CUSIP, and later ones belong to the description: "123456789,New
        // Company, Inc" yields "New Company, Inc". The comma is always found, as the loop above
        // writes it.
        const std::size_t comma = value.find(',');
        const std::string cusip = value.substr(0, comma);
        const std::string description = Utf8Truncate(value.substr(comma + 1), kSecDescripChars);
        if (GetRelevantSLFrec(symbol, false)) continue;
        auto security = FsvOps_.GetSLFrec(symbol, "SLF_Symbol,SLF_Cusip,SLF_Description", true, true);
        if (!security || !security->IsOnRecord()) continue;
        security->SeTFld(slff::Cusip, Variant(cusip));
        // A blank blotter description does not replace what the new row holds.
        if (!Trim(description).empty()) security->SeTFld(slff::Description, Variant(description));
        security->UpdateBatch(arAll);
    }
    FsvOps_.Progress("UpdateSecurityListForATBrecs Done, Time Elapsed=" + ElapsedTimeText(TheClock().Now() - started));
}

// Marks every record, writes them all, then runs the propagation pass for each account that
// occurs. The result is the number of records handed in, or 0 for records of another type, which
// are left alone.
int TEnginePFXcalcs::MoveWrkRecsToPTRrecs(TWrkRec& WrkRecs) {
    using namespace pfx_blotter;
    if (WrkRecs.Rectype != rt::PTR) return 0;
    StringList accounts;
    accounts.SetSorted(true);
    // Duplicates are dropped only in a sorted list, so both settings are needed for each account
    // to be passed once.
    accounts.SetDuplicates(TDuplicates::dupIgnore);
    int walked = 0;
    for (WrkRecs.First(); !WrkRecs.Eof(); WrkRecs.Next()) {
        if (walked++ % 10 == 0) PauseMs(1);
        const std::string acct = Trim(WrkRecs.TFldValue(ptrf::ClientAccountNumber).AsString());
        // A record without an account is still written, but brings about no propagation pass.
        if (!acct.empty()) accounts.Add(acct);
        WrkRecs.SetFld(ptrf::Perturbed, Variant(true), false);
    }
    // The write empties the list: the count is taken before it.
    const int staged = WrkRecs.RecordCount();
    WrkRecs.DatOps.MoveWrkRecsToDB(rt::PTR, TDataConflictActionType::dcOverWrite, true, 0);
    // Resets what the engine holds on these accounts before the passes run.
    ResetRelevantADTrec(accounts.CommaText());
    // Has to follow the write, since each pass works on the marked rows as stored.
    for (int i = 0; i < accounts.Count(); ++i)
        UpdatePFforPerturbedPTRrecs(accounts[i], true, TDnloadType::DontDnload, true, -1);
    return staged;
}

}  // namespace qv
