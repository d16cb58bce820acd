// The cost-basis transaction: reading it from transaction, fund-transaction, blotter and position
// rows, writing it back, its base-currency amounts and its wash id; the cost of a transaction row
// read straight from its record set and of an open lot's opening transaction.
#include "finops/fsv_CostB.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace {

// Texts read from a row are cut to these lengths, and TranRecToDSrec writes the cut text back.
constexpr std::size_t kSymbolChars = 30;
constexpr std::size_t kDescriptionChars = 80;
constexpr std::size_t kCurrencyChars = 3;

// Control bits of transaction and blotter rows.
constexpr int kBitManualEstTax = 8;
// While this bit is set, TranRecToDSrec leaves both columns as they are.
constexpr int kBitKeepAuxDate = 10;  // the aux date and holding period are the user's
constexpr int kBitManualAuxBase = 11;
constexpr int kBitForeignCash = 15;
constexpr int kBitForeignSecurity = 16;
constexpr int kBitCash = 18;
constexpr int kBitTaxesCurrent = 23;
// The type takes bits 25 to 28, directly below the custodian-cost bit at 29, so a fifth bit would
// run into that mark.
constexpr int kBitOptionType = 25;  // 4 bits: the TOptionsType
constexpr int kBitCustodianCost = 29;
// Control bits of fund transactions.
constexpr int kPftBitManualEstTax = 9;
// The same two marks sit at bits 8 and 23 of a transaction row, so the two sets of constants must
// not be mixed.
constexpr int kPftBitTaxesCurrent = 11;

// A position close comes after every transaction of the position's day.
constexpr TDateTime kPositionCloseOffset = 0.1;

struct CbRowTacs {
    TacNum RCV, SLL, BYC;
};

const CbRowTacs& RowTacs() {
    // The codes are looked up once, at the first call, and kept for the life of the program.
    static const CbRowTacs tacs{TacFromCode("RCV"), TacFromCode("SLL"), TacFromCode("BYC")};
    return tacs;
}

std::string Text(TADOrec& rec, int fldId, std::size_t chars) {
    return Utf8Truncate(rec.TFldValue(fldId).AsString(), chars);
}
double Dbl(TADOrec& rec, int fldId) { return rec.TFldValue(fldId).AsDouble(); }
Currency Money(TADOrec& rec, int fldId) { return rec.TFldValue(fldId).AsCurrency(); }
TDateTime Day(TADOrec& rec, int fldId) { return rec.TFldValue(fldId).AsDate(); }
bool Flag(TADOrec& rec, int fldId) { return rec.TFldValue(fldId).AsBoolean(); }
// Narrows to 32 bits, which is why sequence numbers go through Seq instead.
std::int32_t Int(TADOrec& rec, int fldId) { return static_cast<std::int32_t>(rec.TFldValue(fldId).AsInt64()); }
// Sequence numbers count in 64 bits.
std::int64_t Seq(TADOrec& rec, int fldId) { return rec.TFld(fldId).AsLargeInt(); }

// The option type in the control bits of a transaction row; not an option without the column or for
// a value above 6.
TOptionsType RowOptionType(TADOrec& rec, int ctrlFldId) {
    // A read may leave the control bits out; such a row is treated as no option rather than as an
    // error.
    if (!rec.TFindField(ctrlFldId)) return opt_NotOption;
    return OptionTypeOfCtrlBits(rec.TFldValue(ctrlFldId).AsInt64());
}

// The accrued interest of a transaction row; a futures contract carries none.
Currency NonOptionAccrued(TADOrec& rec) {
    if (RowOptionType(rec, ptrf::ProgCtrlBits) == opt_FutContract) return Currency();
    return Money(rec, ptrf::AccruedInt);
}

TDateTime CostDateOf(const TTransRec& t) {
    // An RCV row dated 15 February with an aux date of 3 January has 3 January as its cost date.
    // Without an aux date, or with another code, the row's own date is used.
    return t.TAC == RowTacs().RCV && t.AuxDate != 0 ? t.AuxDate : t.Date;
}

// The columns transaction and blotter rows share.
struct TradeRowCols {
    // Lets ReadTradeRow serve both record types; this one also goes to IsShortTransaction.
    std::uint8_t Rectype;
    // The tables below fill these fields by position, and all are plain ints, so a swapped pair
    // would compile and read the wrong column. Both tables must follow this order, and a new field
    // needs an entry in each.
    int Date, TAC, Symbol, Lot, Quantity, Price, PriceFactor, XRate, Commission, TradeFees, LocalAmt, Amount,
        TaxWithheld, EstTaxes, IsShort, AuxDate, AuxBase, CommisLocal, TradeFeesLocal, AccruedIntLocal, TaxWHLocal,
        AuxAmtLocal, HoldPeriod;
};
constexpr TradeRowCols kPtrCols{rt::PTR,
                                ptrf::Date,
                                ptrf::TAC,
                                ptrf::Symbol,
                                ptrf::Lot,
                                ptrf::Quantity,
                                ptrf::TradePrc,
                                ptrf::PriceFactor,
                                ptrf::XRate,
                                ptrf::Commission,
                                ptrf::TradeFees,
                                ptrf::LocalAmt,
                                ptrf::Amount,
                                ptrf::TaxWithheld,
                                ptrf::EstTaxes,
                                ptrf::IsShort,
                                ptrf::AuxDate,
                                ptrf::AuxBase,
                                ptrf::CommissionLocal,
                                ptrf::TradeFeesLocal,
                                ptrf::AccruedIntLocal,
                                ptrf::TaxWithheldLocal,
                                ptrf::AuxAmountLocal,
                                ptrf::HoldPeriod};
// A local aux amount is local on the blotter too: read as base it would misstate the basis.
constexpr TradeRowCols kAtbCols{rt::ATB,
                                atbf::ExecDate,
                                atbf::TAC,
                                atbf::Symbol,
                                atbf::Lot,
                                atbf::Quantity,
                                atbf::Price,
                                atbf::PriceFactor,
                                atbf::XRate,
                                atbf::Commis,
                                atbf::TradeFees,
                                atbf::LocalAmt,
                                atbf::Amount,
                                atbf::TaxWithheld,
                                atbf::EstTaxes,
                                atbf::IsShort,
                                atbf::AuxDate,
                                atbf::AuxAmount,
                                atbf::CommisLocal,
                                atbf::OtherFeesLocal,
                                atbf::AccruedIntLocal,
                                atbf::TaxWithheldLocal,
                                atbf::AuxAmountLocal,
                                atbf::HoldPeriod};

// Fills only what both record types have; DSRecToTranRec adds the rest. SecCurrency and
// FornCashAcctg are read here but not set, so they must already hold the constructor's values.
void ReadTradeRow(TTransRec& t, TADOrec& r, const TradeRowCols& c, bool CutDate) {
    t.Date = Day(r, c.Date);
    // Drops the time of day, so that the transactions of one day carry the same date value.
    if (CutDate) t.Date = DateOf(t.Date);
    t.TAC = TacFromCode(r.TFldValue(c.TAC).AsString());
    t.Symbol = Text(r, c.Symbol, kSymbolChars);
    t.Lot = Int(r, c.Lot);
    t.Quantity = Dbl(r, c.Quantity);
    t.TradePrc = Dbl(r, c.Price);
    t.PriceFactor = Dbl(r, c.PriceFactor);
    t.Xrate = Dbl(r, c.XRate);
    t.Commission = Money(r, c.Commission);
    t.TradeFees = Money(r, c.TradeFees);
    t.LocalAmt = Money(r, c.LocalAmt);
    t.Amount = Money(r, c.Amount);
    t.TaxWithheld = Money(r, c.TaxWithheld);
    t.EstTaxes = Money(r, c.EstTaxes);
    t.IsForeignCurrency = r.GetCtrlBit(kBitForeignCash);
    t.IsForeignSecurity = r.GetCtrlBit(kBitForeignSecurity);
    // Needs the two marks read just before. Without foreign-cash accounting the result is false,
    // even for a foreign security.
    t.ForeignOnlyTransaction = (t.IsForeignCurrency || t.IsForeignSecurity) && t.FornCashAcctg;
    t.TransCurrency = t.SecCurrency;
    // The stored short flag is only one of the inputs. The code, lot, amount, quantity and
    // foreign-cash mark must have been read by now, or the answer would rest on values of an
    // earlier row.
    t.IsShort = IsShortTransaction(c.Rectype, t.TAC, t.IsForeignCurrency, t.Lot == kLotReversal, Flag(r, c.IsShort),
                                   t.Amount, t.Quantity);
    t.AuxDate = Day(r, c.AuxDate);
    t.AuxBase = Money(r, c.AuxBase);
    t.CommisLocal = Flag(r, c.CommisLocal);
    t.TradeFeesLocal = Flag(r, c.TradeFeesLocal);
    t.AccruedIntLocal = Flag(r, c.AccruedIntLocal);
    t.TaxWHLocal = Flag(r, c.TaxWHLocal);
    t.AuxAmtLocal = Flag(r, c.AuxAmtLocal);
    t.HoldPeriod = Int(r, c.HoldPeriod);
    t.TaxesUpdated = r.GetCtrlBit(kBitTaxesCurrent);
    t.ManualEstTaxes = r.GetCtrlBit(kBitManualEstTax);
    t.ManualAuxBase = r.GetCtrlBit(kBitManualAuxBase);
    // Comes after Date, TAC and AuxDate, which decide it.
    t.CostDate = CostDateOf(t);
    t.WorkFlag = false;
}

// The values CalcTranCost reads of a transaction.
TTranCostArgs CostArgsOf(const TTransRec& t) {
    // Copies one for one with no conversion: local amounts stay local, and their flags go along
    // for CalcTranCost to act on. GetPTRrecTranCost fills the same arguments from a row, so a new
    // argument has to be added in both.
    TTranCostArgs a;
    a.Tac = t.TAC;
    a.OptionType = t.OptionType;
    a.AccruedIntLocal = t.AccruedIntLocal;
    a.Quantity = t.Quantity;
    a.Xrate = t.Xrate;
    a.AuxXrate = t.AuxXrate;
    a.Amount = t.Amount;
    a.AuxBase = t.AuxBase;
    a.AccruedInt = t.AccruedInt;
    a.TaxWithheld = t.TaxWithheld;
    a.LocalAmt = t.LocalAmt;
    a.TaxWHLocal = t.TaxWHLocal;
    a.ManualAuxBase = t.ManualAuxBase;
    a.AuxAmtLocal = t.AuxAmtLocal;
    a.IsShort = t.IsShort;
    a.Date = t.Date;
    a.AuxDate = t.AuxDate;
    return a;
}

// Writes the columns of one row as one edit: a column that is refused cancels the edit this opened
// and raises, so that no row is left half-written.
class TRowWriter {
public:
    explicit TRowWriter(TADOrec& rec) : rec_(rec) {
        // The state is taken before FsEdit, since afterwards the record set is in edit either way
        // and it could no longer be told who opened the edit.
        const TDataSetState state = rec_.State();
        opened_ = state != dsEdit && state != dsInsert;
        rec_.FsEdit();
    }
    void Put(int fldId, const Variant& value) {
        // Only the first refused column is kept for the message. Later columns are still tried,
        // and the failure is raised in Post, not here.
        if (!rec_.SeTFld(fldId, value) && failed_.empty()) failed_ = std::string(FieldNameById(rec_.Rectype, fldId));
    }
    void Bit(int bit, bool on) { rec_.SetCtrlBit(bit, on); }
    void Post(const TTransRec& t) {
        // Posts only when no column was refused. Until this call the values are just a pending
        // edit, so each use of the writer has to end with it.
        if (failed_.empty()) {
            rec_.FsPost();
            return;
        }
        std::string text = "The cost-basis transaction of " +
                           (t.Symbol.empty() ? std::string("(no symbol)") : t.Symbol) + " (sequence " +
                           std::to_string(t.OrigSeqNum) + ") could not be written: the row refused " + failed_ +
                           " (the job log has the reason).";
        // An edit the caller had already opened is not cancelled, as it may hold the caller's own
        // values. The message says the row was left as it was only when the edit was opened here.
        if (opened_) {
            rec_.Cancel();
            rec_.NeedToPost = false;
            text += " The row was left as it was.";
        }
        throw Exception(text);
    }

private:
    // A reference, so the record set must outlive the writer and stay on the same row until Post.
    TADOrec& rec_;
    bool opened_ = false;
    std::string failed_;
};

// The limit itself is not enough: with a limit of 0, a date of 0 gives null.
Variant DateOrNull(TDateTime d, TDateTime above) { return d > above ? Variant::FromDate(d) : Variant::Null(); }

}  // namespace

// These values do not come from the rows that are read later, so the caller has to know them
// beforehand. OptionType in particular is not taken from the control bits by DSRecToTranRec.
TTransRec::TTransRec(std::uint8_t iTrRecType, std::string_view iSecCurrency, bool iFornCashAcctg,
                     TOptionsType iOptionType)
    : OptionType(iOptionType),
      TrRecType(iTrRecType),
      SecCurrency(Utf8Truncate(iSecCurrency, kCurrencyChars)),
      FornCashAcctg(iFornCashAcctg) {}

void TTransRec::DSRecToTranRec(TADOrec& dsTrnRec, std::int64_t CloseSeqNum) {
    TADOrec& r = dsTrnRec;
    // A number above zero marks the row as a closing one; zero or less reads it as an ordinary row
    // with its own sequence.
    const bool isClose = CloseSeqNum > 0;
    switch (r.Rectype) {
        case rt::PTR:
            // An ordinary row loses its time of day, while a closing row keeps it, and with it its
            // place within the day.
            ReadTradeRow(*this, r, kPtrCols, !isClose);
            AccruedInt = NonOptionAccrued(r);
            ShareBalance = Dbl(r, ptrf::ShareBalance);
            // IsForeignCurrency was set by ReadTradeRow, so this has to follow it. Foreign cash
            // counts as cash even when the cash bit is off.
            IsCashOrMoneyFund = r.GetCtrlBit(kBitCash) || IsForeignCurrency;
            Description = Text(r, ptrf::Description, kDescriptionChars);
            AuxXrate = Dbl(r, ptrf::AuxXRate);
            IsCustodianCost = r.GetCtrlBit(kBitCustodianCost);
            TaxWHinEstTax = Flag(r, ptrf::TaxWHinEstTax);
            // A closing row takes the caller's number in place of its own.
            OrigSeqNum = isClose ? CloseSeqNum : Seq(r, ptrf::Sequence);
            IsDLVRCVpair = Flag(r, ptrf::IsinDLVRCVPair);
            // A temporary row counts here only if it is foreign cash too.
            IsTmpFornCurTr = Flag(r, ptrf::TempRecord) && IsForeignCurrency;
            FornCurTrdId = static_cast<std::uint16_t>(Int(r, ptrf::TradeId));
            return;
        case rt::PFT:
            // Fund rows have fewer columns. The price factor, exchange rates, local flags and
            // short flag are not touched and keep what the object held, so an object reused after
            // a transaction row would carry its values over. The time of day stays in the date.
            Date = Day(r, pftf::Date);
            TAC = TacFromCode(r.TFldValue(pftf::TAC).AsString());
            // The fund's account number takes the place of a symbol and, further down, the NAV
            // price that of a trade price.
            Symbol = Text(r, pftf::FAccountNum, kSymbolChars);
            Lot = Int(r, pftf::TaxLot);
            Quantity = Dbl(r, pftf::Quantity);
            TradePrc = Dbl(r, pftf::NAVprice);
            Commission = Money(r, pftf::Commission);
            TradeFees = Money(r, pftf::Fee);
            Amount = Money(r, pftf::Amount);
            TaxWithheld = Money(r, pftf::TaxWithHeld);
            EstTaxes = Money(r, pftf::EstTax);
            ShareBalance = Dbl(r, pftf::CumAcctQuantity);
            TransCurrency = SecCurrency;
            Description = Text(r, pftf::Description, kDescriptionChars);
            AuxDate = Day(r, pftf::AuxDate);
            AuxBase = Money(r, pftf::AuxAmount);
            HoldPeriod = Int(r, pftf::HoldPeriod);
            TaxesUpdated = r.GetCtrlBit(kPftBitTaxesCurrent);
            ManualEstTaxes = r.GetCtrlBit(kPftBitManualEstTax);
            TaxWHinEstTax = Flag(r, pftf::TaxWHinEstTax);
            // Has to follow Date, TAC and AuxDate, as in ReadTradeRow.
            CostDate = CostDateOf(*this);
            OrigSeqNum = isClose ? CloseSeqNum : Seq(r, pftf::Sequence);
            WorkFlag = false;
            return;
        case rt::ATB:
            // The blotter's own sequence number identifies the row, closing or not.
            ReadTradeRow(*this, r, kAtbCols, false);
            // Taken as stored, without the futures rule that transaction rows go through. The
            // share balance, description and aux rate are not read from a blotter row and keep
            // their earlier values.
            AccruedInt = Money(r, atbf::AccruedInt);
            OrigSeqNum = Seq(r, atbf::Sequence);
            return;
        default:
            // Raised before any field is changed, so the object is as it was.
            throw Exception("A cost-basis transaction cannot be read from rows of record type " +
                            std::to_string(r.Rectype) +
                            "; only transactions, fund transactions and blotter rows can be read.");
    }
}

void TTransRec::PosRecToTranRec(TADOrec* PPOrec) {
    // Without a position row the object stays unchanged, and IsTmpTR is not set.
    if (!PPOrec) return;
    TADOrec& r = *PPOrec;
    // A tenth of a day is 2 hours 24 minutes, which puts the close behind rows dated at midnight
    // of the same day.
    Date = Day(r, ppof::Date) + kPositionCloseOffset;
    Symbol = Text(r, ppof::Symbol, kSymbolChars);
    Lot = kLotAny;
    // The close is the opposite of the position: a holding of 100 gives -100 and SLL, a short
    // position of -40 gives 40 and BYC. A position of zero ends up with SLL.
    Quantity = -Dbl(r, ppof::Position);
    TAC = Quantity > 0 ? RowTacs().BYC : RowTacs().SLL;
    TradePrc = Dbl(r, ppof::MktPrice);
    // The position's value includes accrued interest, which is taken out to leave the amount of
    // the security alone: 1,020 with 20 accrued gives 1,000.
    Amount = Money(r, ppof::Value) - Money(r, ppof::Accrued);
    TransCurrency = SecCurrency;
    // Marks the transaction as made up for the calculation: TranRecToDSrec will not write it and
    // AssignWashSaleId gives it no id.
    IsTmpTR = true;
}

void TTransRec::TranRecToDSrec(std::string_view CBAccount, std::string_view CBAcctId, TADOrec& DSrec) const {
    if (IsTmpTR) return;
    const std::uint8_t rectype = DSrec.Rectype;
    // Blotter rows can be read but are not written; the call returns without touching them.
    if (rectype != rt::PTR && rectype != rt::PFT) return;
    // Opens the edit, unless the caller already has one open. All columns below belong to that one
    // edit.
    TRowWriter w(DSrec);
    const Variant tac(TacToCode(TAC));
    if (rectype == rt::PTR) {
        // The row's own marks decide what of the basis and dates it keeps, so they are read first.
        const bool keepAuxBase = DSrec.GetCtrlBit(kBitManualAuxBase) || DSrec.GetCtrlBit(kBitCustodianCost);
        const bool keepAuxDate = DSrec.GetCtrlBit(kBitKeepAuxDate);
        // Commission, trade fees, accrued interest, the short flag and the share balance are not
        // among the columns written, so the stored row keeps its own.
        w.Put(ptrf::ClientAccountNumber, Variant(CBAccount));
        w.Put(ptrf::Symbol, Variant(Symbol));
        w.Put(ptrf::AcctID, Variant(CBAcctId));
        // The time of day is cut here because a row read as a closing one still has it.
        w.Put(ptrf::Date, Variant::FromDate(DateOf(Date)));
        w.Put(ptrf::TAC, tac);
        w.Put(ptrf::Lot, Variant(Lot));
        w.Put(ptrf::Quantity, Variant(Quantity));
        w.Put(ptrf::TradePrc, Variant(TradePrc));
        w.Put(ptrf::PriceFactor, Variant(PriceFactor));
        w.Put(ptrf::XRate, Variant(Xrate));
        w.Put(ptrf::LocalAmt, Variant(LocalAmt));
        w.Put(ptrf::Amount, Variant(Amount));
        w.Put(ptrf::TaxWithheld, Variant(TaxWithheld));
        w.Put(ptrf::EstTaxes, Variant(EstTaxes));
        // A basis entered by hand or supplied by the custodian stays in the row, whatever was
        // calculated.
        if (!keepAuxBase) w.Put(ptrf::AuxBase, Variant(AuxBase));
        w.Put(ptrf::TaxWithheldLocal, Variant(TaxWHLocal));
        if (!keepAuxDate) {
            // A date of 1.0 or less counts as no date and is stored as null; the holding period is
            // then left alone.
            if (AuxDate > 1.0) {
                w.Put(ptrf::AuxDate, Variant::FromDate(AuxDate));
                // Only a code that closes a lot has a holding period. It is counted in whole
                // months from the aux date to the day before the transaction; an aux date so late
                // that the count is negative gives null instead.
                if (IsTacClosesLot(TAC)) {
                    const std::int32_t months = MonthsBetweenDates(AuxDate, Date - 1);
                    w.Put(ptrf::HoldPeriod, months < 0 ? Variant::Null() : Variant(months));
                }
            } else {
                w.Put(ptrf::AuxDate, Variant::Null());
            }
        }
        w.Put(ptrf::Description, Variant(Description));
        w.Bit(kBitTaxesCurrent, TaxesUpdated);
        w.Bit(kBitManualEstTax, ManualEstTaxes);
        // This and the custodian-cost bit replace the very marks keepAuxBase was read from, so
        // that test cannot be moved below them.
        w.Bit(kBitManualAuxBase, ManualAuxBase);
        w.Bit(kBitCustodianCost, IsCustodianCost);
        w.Put(ptrf::TaxWHinEstTax, Variant(TaxWHinEstTax));
    } else {
        w.Put(pftf::PortfolioId, Variant(CBAccount));
        // Unlike a transaction row, a fund row is written with its time of day, just as it was
        // read.
        w.Put(pftf::Date, Variant::FromDate(Date));
        w.Put(pftf::TAC, tac);
        w.Put(pftf::FAccountNum, Variant(Symbol));
        w.Put(pftf::TaxLot, Variant(Lot));
        w.Put(pftf::Quantity, Variant(Quantity));
        w.Put(pftf::NAVprice, Variant(TradePrc));
        w.Put(pftf::Commission, Variant(Commission));
        w.Put(pftf::Fee, Variant(TradeFees));
        w.Put(pftf::Amount, Variant(Amount));
        w.Put(pftf::TaxWithHeld, Variant(TaxWithheld));
        w.Put(pftf::EstTax, Variant(EstTaxes));
        w.Put(pftf::CumAcctQuantity, Variant(ShareBalance));
        w.Put(pftf::Description, Variant(Description));
        // Here any date above zero is stored, while a transaction row needs one above 1.0.
        w.Put(pftf::AuxDate, DateOrNull(AuxDate, 0));
        w.Put(pftf::AuxAmount, Variant(AuxBase));
        w.Bit(kPftBitTaxesCurrent, TaxesUpdated);
        w.Bit(kPftBitManualEstTax, ManualEstTaxes);
        w.Put(pftf::TaxWHinEstTax, Variant(TaxWHinEstTax));
    }
    // Raises if any column above was refused, so a normal return means the edit was posted.
    w.Post(*this);
}

// ---- base-currency amounts

namespace {

// A rate this close to zero counts as missing.
constexpr double kMinRate = 0.00001;

Currency InBase(Currency amount, bool isLocal, double rate) {
    // The rate is local units for one unit of base currency: 110 local at 1.10 gives 100. An
    // amount that is already base, or has no usable rate, comes back unchanged, so there is no
    // division by zero.
    return isLocal && std::fabs(rate) > kMinRate ? Currency::FromDouble(amount.ToDouble() / rate) : amount;
}

}  // namespace

Currency TTransRec::GetBaseCurrCommis() const { return InBase(Commission, CommisLocal, Xrate); }
Currency TTransRec::GetBaseCurrAccrued() const { return InBase(AccruedInt, AccruedIntLocal, Xrate); }
Currency TTransRec::GetBaseCurrTrdFees() const { return InBase(TradeFees, TradeFeesLocal, Xrate); }

Currency TTransRec::GetBaseCurrAuxAmt() const {
    // The aux amount has a rate of its own, and its local flag counts only for a foreign security
    // or foreign cash.
    return InBase(AuxBase, AuxAmtLocal && (IsForeignSecurity || IsForeignCurrency), AuxXrate);
}

Currency TTransRec::GetNonLocalTaxWH() const {
    return TaxWHLocal && Xrate != 0 ? Currency::FromDouble(TaxWithheld.ToDouble() * Xrate) : TaxWithheld;
}

std::string TTransRec::GetDateWashIdStr() const {
    int y = 0, m = 0, d = 0;
    DecodeDate(Date, y, m, d);
    // Six digits and the closing zero need seven of these characters.
    char day[8];
    // 15 February 2024 gives "240215". The id follows after an underscore, and one below zero is
    // written as zero.
    std::snprintf(day, sizeof day, "%02d%02d%02d", y % 100, m, d);
    return std::string(day) + "_" + IntToBaseDigits(static_cast<std::uint64_t>(std::max(WashSaleId, 0)));
}

Currency TTransRec::GetTranCost(Currency& LocCost) const {
    // LocCost is a second result, filled by CalcTranCost along with the cost returned.
    return Currency::FromDouble(CalcTranCost(CostArgsOf(*this), LocCost));
}

double TOpenLot::GetTranCost(Currency& LocCost) const {
    // A lot without an opening transaction costs nothing. LocCost is cleared too, so the caller
    // does not go on with an old value.
    if (!OpenTrRec) {
        LocCost = Currency();
        return 0;
    }
    // The lot's own opening values, and never a hand-entered basis.
    TTranCostArgs a = CostArgsOf(*OpenTrRec);
    // The lot's figures replace those of the transaction, as the lot may stand for only a part of
    // it. The option type, withheld tax, local amount, aux rate, aux date, short flag and local
    // flags still come from the opening transaction.
    a.Tac = OPTAC;
    a.Date = Date;
    a.Amount = OpTr_Amount;
    a.Quantity = OpTr_Quantity;
    a.Xrate = OpXRate;
    a.AuxBase = OpTr_AuxBase;
    a.AccruedInt = OpTr_AccruedInt;
    a.ManualAuxBase = false;
    return CalcTranCost(a, LocCost);
}

TOptionsType OptionTypeOfCtrlBits(std::int64_t CtrlBits) {
    // Shifting by 25 and keeping four bits drops the marks on both sides: with bits 25, 26 and 29
    // set the result is 3, as bit 29 is masked away.
    const auto kind = static_cast<std::uint32_t>((CtrlBits >> kBitOptionType) & 0xF);
    return kind <= opt_NESOption ? static_cast<TOptionsType>(kind) : opt_NotOption;
}

void AssignWashSaleId(TTransRec& Tr) {
    // An id above zero is kept, so a second call changes nothing. Transactions without a quantity,
    // made-up ones and those with a sequence below zero, such as rows of the overlay, get none.
    if (Tr.WashSaleId > 0 || Tr.Quantity == 0 || Tr.IsTmpTR || Tr.OrigSeqNum < 0) return;
    if (Tr.TrRecType != rt::PTR && Tr.TrRecType != rt::PFT) return;
    // The remainder keeps the id between 0 and 1295: sequence 1300 gives 4. Rows 1296 apart share
    // an id, so it does not identify a row by itself. A sequence of 1296 gives 0, which counts as
    // not assigned but comes out the same at the next call.
    Tr.WashSaleId = static_cast<std::int32_t>(Tr.OrigSeqNum % 1296);
}

Currency GetPTRrecTranCost(TADOrec& PTRrec, Currency& LocCost) {
    TADOrec& r = PTRrec;
    TTranCostArgs a;
    a.Tac = r.TacVal(ptrf::TAC);
    // Here the option type does come from the row's control bits, as there is no TTransRec whose
    // constructor was given one.
    a.OptionType = RowOptionType(r, ptrf::ProgCtrlBits);
    a.AccruedIntLocal = Flag(r, ptrf::AccruedIntLocal);
    a.Quantity = Dbl(r, ptrf::Quantity);
    a.Xrate = Dbl(r, ptrf::XRate);
    a.AuxXrate = Dbl(r, ptrf::AuxXRate);
    a.Amount = Money(r, ptrf::Amount);
    a.AuxBase = Money(r, ptrf::AuxBase);
    // Accrued interest, the short flag and the date are taken as stored, without the futures rule,
    // IsShortTransaction or the cut to the day that reading into a TTransRec applies.
    a.AccruedInt = Money(r, ptrf::AccruedInt);
    a.TaxWithheld = Money(r, ptrf::TaxWithheld);
    a.LocalAmt = Money(r, ptrf::LocalAmt);
    a.TaxWHLocal = Flag(r, ptrf::TaxWithheldLocal);
    a.ManualAuxBase = r.GetCtrlBit(kBitManualAuxBase);
    a.AuxAmtLocal = Flag(r, ptrf::AuxAmountLocal);
    a.IsShort = Flag(r, ptrf::IsShort);
    a.Date = Day(r, ptrf::Date);
    a.AuxDate = Day(r, ptrf::AuxDate);
    return Currency::FromDouble(CalcTranCost(a, LocCost));
}

}  // namespace qv
