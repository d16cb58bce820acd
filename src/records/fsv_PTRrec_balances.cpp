// Running balances of the transaction table and interest on the cash balance. Every balance pass
// reads the columns it needs through the facade's queries, walks the rows in the query's order
// (account, date, sequence) with the running balance in a local, edits only the rows whose stored
// balance differs, and writes the pass with one batch update. The caller's record set is not written.
#include "records/fsv_PTRrec.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "platform/db/Field.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

constexpr int kPbalBitCurrencySymbol = 15;  // the symbol is itself a foreign currency
constexpr int kPbalBitForeignSecurity = 16;  // the security trades in another currency than the base
constexpr int kPbalBitInterestDone = 24;
constexpr double kPbalFollowDays = 365000;
constexpr double kPbalLocCashDaysAhead = 100;
constexpr double kPbalZeroShares = 0.0000001;
constexpr double kPbalMinAuxRate = 0.00001;
constexpr const char* kPbalCash = "(CASH)";

struct PbalCodes {
    TacNum MMO, PIC, EXP, RCV, DLV, IRI, IOB;
    TacSet Balance;        // every code but MMO and WCF: the rows any balance walks
    TacSet CurrencyTrade;  // trades of a currency symbol, settled in base cash
    TacSet KeptInBase;     // the same with BOP and SOP: never left out of the base cash
    TacSet CurrencyQty;    // trades and transfers whose quantity is the currency itself
};

const PbalCodes& PbalCodesOf() {
    static const PbalCodes codes = [] {
        PbalCodes c{};
        c.MMO = TacFromCode("MMO");
        c.PIC = TacFromCode("PIC");
        c.EXP = TacFromCode("EXP");
        c.RCV = TacFromCode("RCV");
        c.DLV = TacFromCode("DLV");
        c.IRI = TacFromCode("IRI");
        c.IOB = TacFromCode("IOB");
        c.Balance = RunningBalanceTacs();
        c.CurrencyTrade = TacSetFromCommaText("BUY,SLL,BYC,SLS,BFC,SFC,MAT");
        c.KeptInBase = TacSetFromCommaText("BUY,SLL,BYC,SLS,BOP,SOP,BFC,SFC,MAT");
        c.CurrencyQty = TacSetFromCommaText("BUY,SLL,RCV,DLV,BFC,SFC,MAT");
        return c;
    }();
    return codes;
}

std::string PbalColumns(std::initializer_list<int> ids) {
    std::string s = std::string(FieldNameById(rt::PTR, ptrf::Sequence)) + "," +
                    std::string(FieldNameById(rt::PTR, ptrf::ClientAccountNumber)) + "," +
                    std::string(FieldNameById(rt::PTR, ptrf::Date));
    for (int id : ids) s += "," + std::string(FieldNameById(rt::PTR, id));
    return s;
}

// The columns each walk reads (the sort and key columns always come first).
const std::string& PbalShareCols() {
    static const std::string s =
        PbalColumns({ptrf::TAC, ptrf::Quantity, ptrf::LocalAmt, ptrf::ProgCtrlBits, ptrf::ShareBalance});
    return s;
}
const std::string& PbalForeignCols() {
    static const std::string s = PbalColumns({ptrf::Symbol, ptrf::TAC, ptrf::Quantity, ptrf::LocalAmt,
                                              ptrf::ProgCtrlBits, ptrf::TransCurrency, ptrf::ShareBalance});
    return s;
}
const std::string& PbalCashCols() {
    static const std::string s = PbalColumns({ptrf::Symbol, ptrf::TAC, ptrf::Amount, ptrf::AuxBase, ptrf::ProgCtrlBits,
                                              ptrf::TransCurrency, ptrf::CashBalance});
    return s;
}
const std::string& PbalLocCashCols() {
    static const std::string s =
        PbalColumns({ptrf::Symbol, ptrf::TAC, ptrf::Quantity, ptrf::LocalAmt, ptrf::AuxBase, ptrf::AuxXRate,
                     ptrf::ProgCtrlBits, ptrf::TransCurrency, ptrf::ShareBalance, ptrf::LocalCashBal});
    return s;
}

bool PbalBit(std::int64_t bits, int bit) { return ((bits >> bit) & 1) != 0; }

bool PbalCfdOrFuture(std::int64_t bits) {
    const TOptionsType kind = OptionTypeOfCtrlBits(bits);
    return kind == opt_CFDoption || kind == opt_FutContract;
}

// A share balance this close to nothing is nothing; the walk goes on from the stored value, so a
// later walk that starts from this row adds up the same.
double PbalShares(double balance) { return std::fabs(balance) < kPbalZeroShares ? 0.0 : balance; }

void PbalStore(DataSet& rows, Field& f, double v) {
    if (!f.IsNull() && f.AsFloat() == v) return;
    if (rows.State() == dsBrowse) rows.Edit();
    f.SetAsFloat(v);
}

void PbalStore(DataSet& rows, Field& f, Currency v) {
    if (!f.IsNull() && f.AsCurrency() == v) return;
    if (rows.State() == dsBrowse) rows.Edit();
    f.SetAsCurrency(v);
}

void PbalPost(DataSet& rows) {
    if (rows.State() == dsEdit) rows.Post();
}

// The fields of the current row a pass starts from.
struct PbalOrigin {
    std::string Acct;
    std::string Symbol;
    TDateTime Date = 0;
    TacNum Tac = kTacNone;
    bool ForeignCash = false;  // the account keeps foreign cash apart
    bool Bit15 = false;
    bool Bit16 = false;
};

// The currency of each security met in one walk: the valuation object caches one security row, so
// a walk over every symbol of an account asks it once per symbol, not once per row.
class PbalSecCurrencies {
public:
    explicit PbalSecCurrencies(TPFXcalcs* engine) : engine_(engine) {}
    const std::string& Of(const std::string& symbol) {
        auto it = seen_.find(symbol);
        if (it == seen_.end()) {
            std::string currency =
                engine_ ? Trim(engine_->GetSLFValue(symbol, slff::Currency, Variant("")).AsString()) : std::string();
            it = seen_.emplace(symbol, std::move(currency)).first;
        }
        return it->second;
    }

private:
    TPFXcalcs* engine_;
    std::unordered_map<std::string, std::string> seen_;
};

// The balance of one foreign currency, kept in PTR_ShareBalance of the currency's own rows.
void PbalForeignCurrencyPass(TPTRrec& self, const PbalOrigin& o, std::int64_t deletedSeq) {
    std::string currency = o.Symbol;
    if (!o.Bit15) {
        currency = self.TFindField(ptrf::TransCurrency) ? Trim(self.TFldValue(ptrf::TransCurrency).AsString()) : "";
        if (currency.empty()) currency = Trim(self.GetSLFValue(slff::Currency, Variant("")).AsString());
    }
    // Without a currency there is no balance to keep; "" would select every symbol.
    if (currency.empty()) return;

    // The start row's balance holds every row up to it in the query's order, the rows of its own day
    // before it included: only the rows after it count again.
    double balance = 0;
    TDateTime from = 0;
    bool afterStart = false;
    TDateTime startAt = 0;
    std::int64_t startSeq = 0;
    if (auto start = self.GetPTRbalanceRecs(o.Acct, currency, -1, PbalColumns({ptrf::ShareBalance}), 0, false, o.Date);
        start && start->IsOnRecord()) {
        startAt = start->TFld(ptrf::Date).AsDateTime();
        if (std::floor(startAt) != std::floor(o.Date)) {
            balance = start->TFld(ptrf::ShareBalance).AsFloat();
            startSeq = start->TFld(ptrf::Sequence).AsLargeInt();
            from = std::floor(startAt);
            afterStart = true;
        }
    }
    auto rows = self.GetPTRbalanceRecs(o.Acct, "*", deletedSeq, PbalForeignCols(), 0, true, from);
    if (!rows) return;
    const PbalCodes& codes = PbalCodesOf();
    PbalSecCurrencies secCurrency(FsvOpsOf(self).PFXcalcs());
    Field& fSeq = rows->TFld(ptrf::Sequence);
    Field& fDate = rows->TFld(ptrf::Date);
    Field& fSymbol = rows->TFld(ptrf::Symbol);
    Field& fTac = rows->TFld(ptrf::TAC);
    Field& fQty = rows->TFld(ptrf::Quantity);
    Field& fLocal = rows->TFld(ptrf::LocalAmt);
    Field& fBits = rows->TFld(ptrf::ProgCtrlBits);
    Field& fTrans = rows->TFld(ptrf::TransCurrency);
    Field& fBalance = rows->TFld(ptrf::ShareBalance);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        if (afterStart) {
            const TDateTime at = fDate.AsDateTime();
            if (at < startAt || (at == startAt && fSeq.AsLargeInt() <= startSeq)) continue;
        }
        const std::string symbol = Trim(fSymbol.AsString());
        const TacNum tac = TacFromCode(fTac.AsString());
        const std::int64_t bits = fBits.AsLargeInt();
        const std::string trans = Trim(fTrans.AsString());
        const bool ownRow = SameText(symbol, currency);
        if (ownRow) {
            if (IsTacAffectsShares(tac)) balance += fQty.AsFloat();
            else if (IsTacSimpleCash(tac)) balance += fLocal.AsCurrency().ToDouble();
            balance = PbalShares(balance);
            PbalStore(*rows, fBalance, balance);
        } else {
            const bool counted = SameText(trans, currency) ||
                                 (PbalBit(bits, kPbalBitForeignSecurity) && SameText(secCurrency.Of(symbol), currency));
            if (!counted) continue;
            if (IsTacSimpleCash(tac)) balance += fLocal.AsCurrency().ToDouble();
        }
        // A trade of the currency itself settles in base cash: it carries no transaction currency.
        if (PbalBit(bits, kPbalBitCurrencySymbol) && codes.CurrencyTrade.Has(tac)) {
            if (!trans.empty()) rows->SeTFld(ptrf::TransCurrency, Variant(""));
        } else if (trans.empty()) {
            rows->SeTFld(ptrf::TransCurrency, Variant(currency));
        }
        PbalPost(*rows);
    }
    rows->UpdateBatch();
}

// The share balance of one security.
void PbalSecurityPass(TPTRrec& self, const PbalOrigin& o, std::int64_t deletedSeq) {
    double balance = 0;
    if (auto start = self.GetPTRbalanceRecs(o.Acct, o.Symbol, -1, PbalColumns({ptrf::ShareBalance}), 0, false, o.Date);
        start && start->IsOnRecord())
        balance = start->TFld(ptrf::ShareBalance).AsFloat();
    PauseMs(1);
    // The deleted row is left out of the selection: it keeps its balance and adds nothing.
    if (auto rows = self.GetPTRbalanceRecs(o.Acct, o.Symbol, deletedSeq, PbalShareCols(), 0, true, o.Date)) {
        const PbalCodes& codes = PbalCodesOf();
        Field& fTac = rows->TFld(ptrf::TAC);
        Field& fQty = rows->TFld(ptrf::Quantity);
        Field& fLocal = rows->TFld(ptrf::LocalAmt);
        Field& fBits = rows->TFld(ptrf::ProgCtrlBits);
        Field& fBalance = rows->TFld(ptrf::ShareBalance);
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const TacNum tac = TacFromCode(fTac.AsString());
            if (tac == codes.MMO || tac == codes.PIC) {
                if (o.ForeignCash && PbalBit(fBits.AsLargeInt(), kPbalBitCurrencySymbol))
                    balance += fLocal.AsCurrency().ToDouble();
            } else {
                balance += fQty.AsFloat();
            }
            balance = PbalShares(balance);
            PbalStore(*rows, fBalance, balance);
            PbalPost(*rows);
        }
        rows->UpdateBatch();
    }
    PauseMs(1);
}

// The balance of the row's transaction currency in PTR_LocalCashBal.
void PbalLocCashPass(TPTRrec& self, std::int64_t deletedSeq) {
    if (!self.IsOnRecord() || !self.TFindField(ptrf::TransCurrency)) return;
    if (!self.GetADTValue(adtf::ForeignCashAcctg, Variant(false)).AsBoolean()) return;
    const std::string currency = Trim(self.TFldValue(ptrf::TransCurrency).AsString());
    const std::string base = Trim(self.GetADTValue(adtf::BaseCurrency, Variant("")).AsString());
    if (currency.empty() || SameText(currency, base)) return;
    const std::string acct = Trim(self.TFldValue(ptrf::ClientAccountNumber).AsString());
    const TDateTime day = std::floor(self.TFldValue(ptrf::Date).AsDate());
    const std::int64_t ownSeq = self.TFindField(ptrf::Sequence) ? self.TFldValue(ptrf::Sequence).AsInt64() : -1;
    const PbalCodes& codes = PbalCodesOf();
    TFsvOps& ops = FsvOpsOf(self);

    Currency balance;
    // Without a row before the day the query gives the rows of the day itself: no start then.
    if (auto prior = ops.GetPTRrecsForCurrSymbol(acct, "*", codes.Balance, currency, 0, day,
                                                 PbalColumns({ptrf::Symbol, ptrf::ShareBalance, ptrf::LocalCashBal}),
                                                 true);
        prior && prior->IsOnRecord() && std::floor(prior->TFld(ptrf::Date).AsDateTime()) < day &&
        prior->TFld(ptrf::Sequence).AsLargeInt() != ownSeq) {
        balance = SameText(Trim(prior->TFld(ptrf::Symbol).AsString()), currency)
                      ? Currency::FromDouble(prior->TFld(ptrf::ShareBalance).AsFloat())
                      : prior->TFld(ptrf::LocalCashBal).AsCurrency();
    }
    PauseMs(1);
    auto rows = ops.GetPTRrecsForCurrSymbol(acct, "*", codes.Balance, currency, day, Date() + kPbalLocCashDaysAhead,
                                            PbalLocCashCols(), false);
    if (!rows) return;
    Field& fSeq = rows->TFld(ptrf::Sequence);
    Field& fSymbol = rows->TFld(ptrf::Symbol);
    Field& fTac = rows->TFld(ptrf::TAC);
    Field& fQty = rows->TFld(ptrf::Quantity);
    Field& fLocal = rows->TFld(ptrf::LocalAmt);
    Field& fAuxBase = rows->TFld(ptrf::AuxBase);
    Field& fAuxRate = rows->TFld(ptrf::AuxXRate);
    Field& fBits = rows->TFld(ptrf::ProgCtrlBits);
    Field& fBalance = rows->TFld(ptrf::LocalCashBal);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        if (deletedSeq >= 0 && fSeq.AsLargeInt() == deletedSeq) continue;
        const TacNum tac = TacFromCode(fTac.AsString());
        const std::int64_t bits = fBits.AsLargeInt();
        if (!PbalCfdOrFuture(bits)) {
            if (PbalBit(bits, kPbalBitCurrencySymbol) && SameText(Trim(fSymbol.AsString()), currency) &&
                codes.CurrencyQty.Has(tac))
                balance += Currency::FromDouble(fQty.AsFloat());
            else if (IsTacSimpleCash(tac))
                balance += fLocal.AsCurrency();
            PbalStore(*rows, fBalance, balance);
        } else if (IsTacOpensLot(tac)) {
            PbalStore(*rows, fBalance, balance);
        } else if (IsTacClosesLot(tac)) {
            // A contract's close moves only its gain: the proceeds less the opening amount.
            const double auxRate = fAuxRate.AsFloat();
            const Currency opening =
                auxRate > kPbalMinAuxRate ? Currency::FromDouble(fAuxBase.AsCurrency().ToDouble() / auxRate) : Currency();
            balance += fLocal.AsCurrency() - opening;
            PbalStore(*rows, fBalance, balance);
        }
        PbalPost(*rows);
    }
    rows->UpdateBatch();
}

// The base-currency cash balance of the account.
void PbalCashPass(TPTRrec& self, const PbalOrigin& o, std::int64_t deletedSeq) {
    Currency balance;
    if (auto start = self.GetPTRbalanceRecs(o.Acct, kPbalCash, -1, PbalColumns({ptrf::CashBalance}), 0, false, o.Date);
        start && start->IsOnRecord())
        balance = start->TFld(ptrf::CashBalance).AsCurrency();
    const std::string base = Trim(self.GetADTValue(adtf::BaseCurrency, Variant("")).AsString());
    auto rows = self.GetPTRbalanceRecs(o.Acct, "*", deletedSeq, PbalCashCols(), 0, true, o.Date);
    if (!rows) return;
    const PbalCodes& codes = PbalCodesOf();
    Field& fSymbol = rows->TFld(ptrf::Symbol);
    Field& fTac = rows->TFld(ptrf::TAC);
    Field& fAmount = rows->TFld(ptrf::Amount);
    Field& fAuxBase = rows->TFld(ptrf::AuxBase);
    Field& fBits = rows->TFld(ptrf::ProgCtrlBits);
    Field& fTrans = rows->TFld(ptrf::TransCurrency);
    Field& fBalance = rows->TFld(ptrf::CashBalance);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const TacNum tac = TacFromCode(fTac.AsString());
        const std::int64_t bits = fBits.AsLargeInt();
        bool foreign = false;  // the row moves cash of another currency
        bool leftOut = false;  // the row's cash is kept in its foreign currency's balance
        if (o.ForeignCash) {
            const std::string trans = Trim(fTrans.AsString());
            const bool inBase = SameText(trans, base);
            const bool bit15 = PbalBit(bits, kPbalBitCurrencySymbol);
            foreign = !trans.empty() && !inBase && !(bit15 && codes.CurrencyTrade.Has(tac));
            leftOut = (bit15 || PbalBit(bits, kPbalBitForeignSecurity)) && !inBase &&
                      !(bit15 && codes.KeptInBase.Has(tac));
        }
        if (IsTacSimpleCash(tac) && !leftOut && !foreign) {
            // A contract moves cash only when it closes: its gain, the amount less the opening amount.
            if (!PbalCfdOrFuture(bits)) balance += fAmount.AsCurrency();
            else if (IsTacClosesLot(tac)) balance += fAmount.AsCurrency() - fAuxBase.AsCurrency();
        }
        if (tac == codes.RCV || tac == codes.DLV) {
            const std::string symbol = Trim(fSymbol.AsString());
            if (SameText(symbol, base) || SameText(symbol, kPbalCash)) balance += fAmount.AsCurrency();
        }
        PbalStore(*rows, fBalance, balance);
        PbalPost(*rows);
    }
    rows->UpdateBatch();
}

std::string PbalRateText(double rate) { return FormatFloatGeneral(rate, 3, 0); }

std::string PbalMoneyText(Currency amount, std::uint8_t decimals) {
    return FormatFloatCurrency(amount.ToDouble(), 15, decimals);
}

// The date of the latest row of the account and symbol with one of the codes strictly before the
// day; -1 when none (the query's fall-back to the day's own rows does not count).
TDateTime PbalLatestPriorDate(TFsvOps& ops, const std::string& acct, TDateTime day, std::string_view symbol,
                              const TacSet& tacs) {
    auto rec = ops.GetLatestPriorPTRrec(acct, day, symbol, tacs, false, FieldNameById(rt::PTR, ptrf::Date));
    if (!rec || !rec->IsOnRecord()) return -1;
    const TDateTime at = rec->TFldValue(ptrf::Date).AsDate();
    return std::floor(at) < std::floor(day) ? at : -1;
}

}  // namespace

void TPTRrec::RecalcPTRBalances(StringList* SymbList, bool DoCashBal, bool DoShrBal, bool DoLocCashBal,
                                std::int64_t DeletedSeqNum) {
    if (!IsOnRecord()) return;
    // Decided before the share pass lists the symbol: the first call of a caller's run with an empty
    // list also does the cash.
    const bool doCash = DoCashBal || !SymbList || SymbList->Count() == 0;
    PbalOrigin o;
    o.Symbol = Trim(TFldValue(ptrf::Symbol).AsString());
    const bool symbolDue = DoShrBal && !o.Symbol.empty() && !SameText(o.Symbol, kPbalCash) &&
                           (!SymbList || SymbList->IndexOf(o.Symbol) < 0);
    // A caller walking every row of an account mostly lands here: nothing left to do for this row.
    if (!symbolDue && !doCash) return;
    o.Acct = Trim(TFldValue(ptrf::ClientAccountNumber).AsString());
    o.Date = TFldValue(ptrf::Date).AsDate();
    o.Tac = TacVal(ptrf::TAC);
    o.ForeignCash = GetADTValue(adtf::ForeignCashAcctg, Variant(false)).AsBoolean();
    o.Bit15 = GetCtrlBit(kPbalBitCurrencySymbol);
    o.Bit16 = GetCtrlBit(kPbalBitForeignSecurity);

    const PbalCodes& codes = PbalCodesOf();
    const bool sharesMove = IsTacNeedsSymbol(o.Tac) || o.Tac == codes.EXP || IsTacAffectsShares(o.Tac) ||
                            (o.ForeignCash && o.Bit15);
    if (symbolDue && sharesMove) {
        if (SymbList) SymbList->Add(o.Symbol);
        if (o.ForeignCash && (o.Bit15 || o.Bit16)) PbalForeignCurrencyPass(*this, o, DeletedSeqNum);
        if (!o.ForeignCash || !o.Bit15) PbalSecurityPass(*this, o, DeletedSeqNum);
    }
    if (doCash) {
        if (DoLocCashBal) PbalLocCashPass(*this, DeletedSeqNum);
        PbalCashPass(*this, o, DeletedSeqNum);
    }
}

void TPTRrec::RecalcPTRLocCashBalance() { PbalLocCashPass(*this, -1); }

void TPTRrec::CalcIOBsincePrevIOB(std::string_view Symbol, double CrIntRate, double DbIntRate, double ShrtRate,
                                  TDateTime DefStartDate, bool DebitOnly, bool IsFornCash) {
    if (!IsOnRecord()) return;
    const PbalCodes& codes = PbalCodesOf();
    const TacNum tac = TacVal(ptrf::TAC);
    if (tac != codes.IRI && tac != codes.IOB) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(ptrf::ClientAccountNumber).AsString());
    const TDateTime date = TFldValue(ptrf::Date).AsDate();
    const bool cash = SameText(Trim(Symbol), kPbalCash);

    TDateTime start = DefStartDate;
    if (start == 0) {
        TacSet interest;
        interest.Include(codes.IRI);
        interest.Include(codes.IOB);
        TDateTime prior = PbalLatestPriorDate(ops, acct, date, Symbol, interest);
        if (prior < 0 && cash) {
            TacSet iob;
            iob.Include(codes.IOB);
            prior = PbalLatestPriorDate(ops, acct, date, "*", iob);
        }
        if (prior >= 0) {
            if (prior > start) start = prior;
        } else if (PbalLatestPriorDate(ops, acct, 1, cash ? std::string_view("*") : Symbol, TacSet()) < 0) {
            start = date;  // nothing earlier: no days to pay interest for
        }
    }
    const auto days = static_cast<std::int32_t>(std::trunc(date - start));
    ops.Progress(acct + " " + std::to_string(days) + " Days");
    if (days <= 0) return;

    Currency avgCredit, avgDebit, avgShort;
    std::int32_t creditDays = 0, debitDays = 0;
    ops.GetAvgCashBalanceForAcct(acct, Symbol, start, date, avgCredit, avgDebit, avgShort, creditDays, debitDays,
                                 tac == codes.IOB, IsFornCash);
    const auto interest = [](double ratePct, double balanceDays) {
        return Currency::FromDouble(ratePct / 100 / 365 * std::fabs(balanceDays));
    };
    const Currency debitInt = interest(DbIntRate, debitDays * avgDebit.ToDouble());
    const Currency creditInt = DebitOnly ? Currency() : interest(CrIntRate, creditDays * avgCredit.ToDouble());
    const Currency shortInt = interest(ShrtRate, std::fabs(avgShort.ToDouble()) * days);
    const std::uint8_t decimals = ops.FSUserPrefs().AmountDecPlaces;
    const Currency amount = Currency::FromDouble(RoundVariantTo((creditInt - debitInt - shortInt).ToDouble(), decimals));

    // The averages as if spread over the whole period.
    const Currency creditShown = Currency::FromDouble(creditDays * avgCredit.ToDouble() / days);
    const Currency debitShown = Currency::FromDouble(debitDays * avgDebit.ToDouble() / days);
    std::string descrip = ">>" + FormatDateTime("mm/dd", start) + "-" + FormatDateTime("mm/dd", date);
    if (creditInt > Currency())
        descrip += " Credit Cash= " + PbalMoneyText(creditShown, decimals) + " @" + PbalRateText(CrIntRate) + "%";
    if (debitInt > Currency())
        descrip += " -Debit Cash= " + PbalMoneyText(debitShown, decimals) + " @" + PbalRateText(DbIntRate) + "%";
    if (shortInt > Currency()) descrip += " -Short Bal= " + PbalMoneyText(avgShort, decimals);

    FsEdit();
    SeTFld(ptrf::Amount, Variant(amount));
    SeTFld(ptrf::LocalAmt, Variant(amount));
    if (tac == codes.IRI) SeTFld(ptrf::Quantity, Variant(amount.ToDouble()));
    if (TFindField(ptrf::Description)) SeTFld(ptrf::Description, Variant(descrip));
    ops.Progress(acct + " " + std::string(Symbol) + " " + descrip);
    SetCtrlBit(kPbalBitInterestDone, true);
    if (TFindField(ptrf::Perturbed)) SeTFld(ptrf::Perturbed, Variant(true));
    FsPost();
}

std::unique_ptr<TADOrec> TPTRrec::GetPTRbalanceRecs(std::string_view AcctNum, std::string_view Symbol,
                                                    std::int64_t ExceptSeqNum, std::string_view SelectFldNames,
                                                    std::uint8_t /*Mode*/, bool FollowFlag, TDateTime Date) {
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(AcctNum);
    if (acct.empty()) {
        ops.Progress("GetPTRbalanceRecs Result=Nil");
        return nullptr;
    }
    const TacSet& tacs = PbalCodesOf().Balance;
    const TDateTime day = std::floor(Date);
    // The date range starts after its start date: the day before gives the rows from the day on.
    if (FollowFlag)
        return ops.GetPTRRecsForDateRange(acct, Symbol, tacs, day - 1, day + kPbalFollowDays, SelectFldNames,
                                          ExceptSeqNum);

    const std::string symbol = SameText(Trim(Symbol), kPbalCash) ? std::string("*") : std::string(Symbol);
    TDateTime startDay = 2;
    if (const TDateTime prior = PbalLatestPriorDate(ops, acct, day, symbol, tacs); prior >= 0)
        startDay = std::floor(prior);
    auto dayRows = ops.GetPTRRecsForDateRange(acct, symbol, tacs, startDay - 1, startDay, PbalColumns({}), ExceptSeqNum);
    if (!dayRows->IsOnRecord()) return dayRows;
    dayRows->FsLast();
    return ops.GetPTRrecWithSeqNum(rt::PTR, dayRows->TFld(ptrf::Sequence).AsLargeInt(), SelectFldNames);
}

}  // namespace qv
