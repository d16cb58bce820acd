// The completion of a generic import's work records: the step of the record type, the template's
// translation options, and the walk over blotter and transaction records with the split-trade
// consolidation after it.
#include "import/io_GenImportPost.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "import/io_GenImportPost_steps.h"
#include "import/io_PostSteps.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_TransRows.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_ClBk.h"
#include "schema/io_Decl.h"

namespace qv {

namespace genimportpost_detail {

// The symbol of the cash line. Rows whose code moves cash only are put on it, and it is exempt
// from the foreign-currency test.
constexpr std::string_view kGenCashSymbol = "(CASH)";
// About one second: a closing row on the cash line sorts after the day's other rows.
constexpr double kClosingRowShift = 0.0000116;
constexpr int kForeignSecurityBit = 16;
constexpr int kCurrencyInSymbolBit = 15;
constexpr int kOptionTypeNibble = 25;
// One less than the 255 entries of the id array, so the walk over the list stays inside it even if
// no zero ends the list.
constexpr std::size_t kFillListMax = 254;

// The options of the template's translation list that the transaction walk reads.
struct TGenTransOptions {
    bool CashFlowOnly = false;
    bool CalcCommissions = false;
    bool Consolidate = false;
    std::string ConsolidateText;
};

// Without a list every option stays off. CASHFLOWONLY counts as a bare line or as a name with a
// value, CalcCommissions as a bare line, and CONSOLIDATE needs the form with a value:
// "CONSOLIDATE=0.01" switches it on and keeps "0.01" as its text.
TGenTransOptions ReadGenTransOptions(const StringList* List) {
    TGenTransOptions o;
    if (List == nullptr) return o;
    o.CashFlowOnly = List->IndexOf("CASHFLOWONLY") >= 0 || List->IndexOfName("CASHFLOWONLY") >= 0;
    o.CalcCommissions = List->IndexOf("CalcCommissions") >= 0;
    const int at = List->IndexOfName("CONSOLIDATE");
    if (at >= 0) {
        o.Consolidate = true;
        o.ConsolidateText = List->ValueFromIndex(at);
    }
    return o;
}

// Zero counts as positive, so a product of signs is 1 or -1 and cannot wipe out the fee it
// multiplies.
std::int64_t SignOrOne(double v) { return v < 0 ? -1 : 1; }
std::int64_t SignOrOne(Currency v) { return v.ToDouble() < 0 ? -1 : 1; }

// What the record's security told the walk.
struct TGenRowSecurity {
    // False for a blank or "*" symbol as well as for a missing row; the walk then falls back on
    // the record's own currency.
    bool Found = false;
    std::string Currency;
    int OptionType = 0;
};

// Completes blotter or transaction records in place, with the column set telling it where each
// value lies. For each record it settles code and symbol, asks the security for currency and
// option type, derives the local amount and from that the net amount, and fills what is still
// blank. The steps pass values on through the record itself, so their order matters. Arguments,
// columns and work records are borrowed and must outlive the walk.
class TGenTransWalk {
public:
    TGenTransWalk(const TGenImportPostArgs& Args, const TTransColumns& Cols)
        : A(Args), C(Cols), W(*Args.WrkRecs), Ops(*Args.FsvOps), Opt(ReadGenTransOptions(Args.TranslateLists)),
          Blotter(Cols.RecType == atbf::kRecType) {}

    void Run() {
        // Steps on only when the record was kept; a further Next after a deletion would pass over
        // a record.
        for (W.First(); !W.Eof();)
            if (Record()) W.Next();
        // Comes after the whole walk, so that it compares records whose amounts and codes are
        // final.
        if (Opt.Consolidate) Consolidate();
    }

private:
    std::string Text(int f) const { return W.TFldValue(f).AsString(); }
    double Num(int f) const { return W.TFldValue(f).AsDouble(); }
    Currency Money(int f) const { return W.TFldValue(f).AsCurrency(); }
    void Set(int f, const Variant& v) { W.SetFld(f, v, false); }
    // An imported false is a value and does not count as never set, so defaults put in under this
    // test leave it alone.
    bool NeverSet(int f) const { return W.TFld(f).DataErrorCode != 0 || W.TFld(f).ItemValue.IsEmptyOrNull(); }

    // False when the record was deleted (the cursor already stands on the next one).
    bool Record();
    // The account's base currency, read once per account for the walk: nothing here changes it.
    const std::string& BaseCurrency(const std::string& Account) {
        // An empty answer is kept too, so an account without a currency is not looked up again.
        // The returned reference stays valid while later accounts are added, because a map does
        // not move its entries.
        auto found = baseCurrencies_.find(Account);
        if (found == baseCurrencies_.end())
            found = baseCurrencies_.emplace(Account, GenPostBaseCurrency(Ops, Account)).first;
        return found->second;
    }
    TGenRowSecurity FetchSecurity(const std::string& Symbol);
    void BlotterAccountAndSymbol();
    void LocalAmountFromTrade(bool Foreign);
    void NetAmountFromLocal(const std::string& Symbol, const TGenRowSecurity& Sec, bool Foreign, TacNum Tac);
    void CashSymbolAmounts(TacNum Tac);
    void Consolidate();

    const TGenImportPostArgs& A;
    const TTransColumns& C;
    TWrkRec& W;
    TFsvOps& Ops;
    const TGenTransOptions Opt;
    const bool Blotter;
    std::map<std::string, std::string> baseCurrencies_;
};

bool TGenTransWalk::Record() {
    std::string symbol = Text(C.Symbol);
    GenPostCallBackLog(A, DateToStr(Num(C.Date)) + " " + symbol);

    bool reversal = false;
    // A leading minus marks a reversal: "-BUY" becomes BUY and the flag is remembered, so that the
    // amounts are worked out under the plain code and turned round at the end. A lone "-" is left
    // as it is, and "-!" becomes "!" and is dropped below.
    if (const std::string code = Text(C.TAC); code.size() > 1 && code[0] == '-') {
        reversal = true;
        Set(C.TAC, Variant(Copy(code, 2, 3)));
    }
    // Dropped before anything is looked up, so that it leaves no security row behind.
    if (Text(C.TAC) == "!") {
        W.Delete();
        return false;
    }
    // A symbol of more than 7 characters is tried as a CUSIP. On a hit the security's own symbol
    // replaces it in the record; otherwise it stays as imported.
    if (symbol.size() > 7) {
        if (auto slf = Ops.GetSLFrecFromCusip(symbol, "SLF_Symbol"); slf && slf->IsOnRecord()) {
            symbol = slf->TFldText(slff::Symbol);
            Set(C.Symbol, Variant(symbol));
        }
    }
    const std::string& base = BaseCurrency(Text(C.Account));
    GenPostFacadeLog(A, "ADTcurrency=" + base);

    const TGenRowSecurity sec = FetchSecurity(symbol);
    const std::string secCurrency = sec.Found ? sec.Currency : Trim(Text(C.TransCurrency));
    if (sec.Found) W.SetProgCtrlNibble(kOptionTypeNibble, sec.OptionType);
    // Both currencies must be known: base USD against CAD is foreign, while a blank on either side
    // counts as domestic. This later decides the interest and tax flags and whether a rate of 1 is
    // believed.
    const bool foreign = !base.empty() && !secCurrency.empty() && base != secCurrency && symbol != kGenCashSymbol;
    W.SetCtrlBit(kForeignSecurityBit, foreign);
    if (foreign && Pos(base, symbol) > 0) W.SetCtrlBit(kCurrencyInSymbolBit, true);

    if (Blotter) {
        BlotterAccountAndSymbol();
        // Read again because the call may have filled a blank symbol from the CUSIP.
        symbol = Text(C.Symbol);
    }
    TacNum tac = static_cast<TacNum>(W.TacVal(C.TAC));
    // A code without a number skips all amount steps, the sign change of a reversal included, but
    // still goes through the filling of blanks.
    if (tac == kTacNone) {
        // Kept as imported, amounts and all, under the memo code.
        Set(C.TAC, Variant("MMO"));
    } else {
        // A TXW row that names a symbol keeps it; the other cash-only codes move to the cash line.
        if (IsTacCashOnly(tac) && !(tac == TacFromCode("TXW") && !Trim(symbol).empty())) {
            symbol = kGenCashSymbol;
            Set(C.Symbol, Variant(symbol));
        }
        LocalAmountFromTrade(foreign);
        NetAmountFromLocal(symbol, sec, foreign, tac);
        // Needs the local amount, so it follows the two amount steps. A local amount of -500 gives
        // a quantity of -500 for a code that takes shares out and 500 for one that brings them in.
        if (Opt.CashFlowOnly && IsTacAffectsShares(tac) && Num(C.Quantity) == 0) {
            const double size = std::fabs(Money(C.LocalAmt).ToDouble());
            Set(C.Quantity, Variant(IsTacSharesOut(tac) ? -size : size));
        }
        if (symbol == kGenCashSymbol) {
            // The code is translated before the closing test below, so it is the cash line's code
            // that decides whether the date is shifted.
            if (const TacNum cashTac = CashLineTac(tac); cashTac != tac) {
                tac = cashTac;
                Set(C.TAC, Variant(TacToCode(tac)));
            }
            if (IsTacClosesLot(tac)) Set(C.Date, Variant::FromDate(Num(C.Date) + kClosingRowShift));
        } else if (IsCashSymbol(symbol, secCurrency, base)) {
            GenPostFacadeLog(A, "G");
            CashSymbolAmounts(tac);
        }
        W.DoPostImportMassage(Opt.CalcCommissions);
        // Done after the massage, which therefore works on the unreversed figures. A quantity of
        // 100 with an amount of 5000 ends as -100 and -5000.
        if (reversal) {
            Set(C.Amount, Variant(-Money(C.Amount)));
            Set(C.LocalAmt, Variant(-Money(C.LocalAmt)));
            Set(C.Quantity, Variant(-Num(C.Quantity)));
            Set(C.Commission, Variant(-Money(C.Commission)));
            Set(C.Lot, Variant(static_cast<int>(kLotReversal)));
        }
    }
    GenPostFillEmptyFields(W);
    return true;
}

// Reads the security and uses the record to fill gaps in it: description and currency go in only
// where the stored ones are empty, so an import does not overwrite them.
TGenRowSecurity TGenTransWalk::FetchSecurity(const std::string& Symbol) {
    TGenRowSecurity s;
    if (GenImportKeyNamesNoRow(Symbol)) return s;
    std::unique_ptr<TADOrec> slf = Ops.GetSLFrec(Symbol, "*", true, true);
    if (!slf || !slf->IsOnRecord()) return s;
    s.Found = true;
    bool changed = false;
    // The store call stands left of the "||" on purpose: the other way round, a first change would
    // short-circuit the later writes.
    const auto put = [&](int fld, const Variant& v) { changed = slf->SeTFld(fld, v) || changed; };
    if (const std::string desc = Text(C.Description); !Trim(desc).empty() && slf->TFldText(slff::Description).empty())
        put(slff::Description, Variant(desc));
    // A factor of 1 in the record counts as not stated. A record factor of 100 is stored; a record
    // factor of 1 leaves a stored 100 alone and turns a stored 0 into 1.
    if (const double factor = Num(C.PriceFactor); factor != 1 && factor > 0)
        put(slff::PriceFactor, Variant(factor));
    else if (slf->TFldValue(slff::PriceFactor).AsDouble() == 0)
        put(slff::PriceFactor, Variant(1.0));
    if (const std::string cur = Trim(Text(C.TransCurrency)); !cur.empty() && slf->TFldText(slff::Currency).empty())
        put(slff::Currency, Variant(cur));
    if (changed) {
        slf->FsPost();
        slf->UpdateBatch(TAffectRecords::arAll);
    }
    // Read after the gaps are filled, so a currency just taken from the record is the one
    // reported.
    s.Currency = slf->TFldText(slff::Currency);
    s.OptionType = slf->TFldValue(slff::Optiontype).AsInteger();
    return s;
}

// Fills blanks only: the client account from the broker-dealer number, and the symbol from the
// CUSIP when it is blank, "_" or "NULL" in either case. A lookup that finds nothing leaves the
// account blank.
void TGenTransWalk::BlotterAccountAndSymbol() {
    if (Trim(Text(atbf::ClientAccountNumber)).empty()) {
        if (const std::string bd = Trim(Text(atbf::BrokerDealerAcctNo)); !bd.empty()) {
            std::string acctId, sweep, acctSymbol;
            const std::string cl = Ops.GetCLAcctNumFromBDAcctNum(bd, acctId, sweep, acctSymbol);
            if (!Trim(cl).empty()) Set(atbf::ClientAccountNumber, Variant(cl));
        }
    }
    const std::string symbol = Trim(Text(atbf::Symbol));
    if (symbol.empty() || symbol == "_" || SameText(symbol, "NULL")) {
        if (const std::string cusip = Text(atbf::CUSIP); !cusip.empty()) Set(atbf::Symbol, Variant(cusip));
    }
}

// An imported local amount is kept. Otherwise it is quantity times price times factor, then
// interest, commission and fees. Buying 100 at 50 with interest 20 and commission 10 gives 5000 +
// 20 + 10 = 5030; selling, with quantity -100, gives -5000 - 20 + 10 = -5010, since the two
// negative signs cancel for the commission.
void TGenTransWalk::LocalAmountFromTrade(bool Foreign) {
    if (!Money(C.LocalAmt).IsZero()) return;
    const double qty = Num(C.Quantity), price = Num(C.Price);
    if (qty != 0 && price != 0) {
        Currency amount = Currency::FromDouble(qty * price);
        if (const double factor = Num(C.PriceFactor); factor > 0) amount = amount * factor;
        if (const Currency accrued = Money(C.AccruedInt); !accrued.IsZero())
            amount += accrued.Abs() * SignOrOne(amount);
        amount += Money(C.Commission) * (SignOrOne(amount) * SignOrOne(qty));
        amount += Money(C.TradeFees) * (SignOrOne(amount) * SignOrOne(qty));
        Set(C.LocalAmt, Variant(amount));
        // These three flags default to false where the import gave none, while the interest and
        // tax flags below are overwritten whatever was imported.
        for (const int f : {C.AuxLocal, C.CommissionLocal, C.FeesLocal})
            if (NeverSet(f)) Set(f, Variant(false));
        Set(C.InterestLocal, Variant(Foreign));
        Set(C.TaxLocal, Variant(Foreign));
        return;
    }
    // Without a quantity or price the net amount is divided back: 1000 at a rate of 1.25 gives
    // 800. At a rate of 1 or less nothing is set here, and NetAmountFromLocal copies the net
    // amount over.
    const double rate = Num(C.XRate);
    if (const Currency net = Money(C.Amount); rate > 1 && !net.IsZero()) Set(C.LocalAmt, Variant(net / rate));
}

void TGenTransWalk::NetAmountFromLocal(const std::string& Symbol, const TGenRowSecurity& Sec, bool Foreign,
                                       TacNum Tac) {
    Currency local = Money(C.LocalAmt), net = Money(C.Amount);
    if (local.IsZero() && !net.IsZero()) {
        local = net;
        Set(C.LocalAmt, Variant(local));
    }
    // An imported net amount wins, and with both amounts at zero there is nothing to convert.
    if (!net.IsZero() || local.IsZero()) return;
    double rate = Num(C.XRate);
    // A rate of 0, or of 1 on a foreign security, is taken as not given and looked up for the
    // account, date and symbol; the result is stored in the record.
    if (rate == 0 || (rate == 1 && Foreign)) {
        TDateTime rateDate = 0;
        rate = Ops.GetXrateForAcctDateAndSymbol(Text(C.Account), Num(C.Date), Symbol, rateDate, rate);
        Set(C.XRate, Variant(rate));
        GenPostFacadeLog(A, "Xrate=" + FloatToStr(rate));
    }
    net = local * rate;
    // For a futures contract an opening row keeps its net amount and notes its size in AuxAmount.
    // A closing row subtracts the AuxAmount it carries: a net of 5200 with 5000 there leaves 200.
    if (Sec.Found && Sec.OptionType == opt_FutContract) {
        if (IsTacOpensLot(Tac)) {
            Set(C.AuxAmount, Variant(net.Abs()));
        } else if (IsTacClosesLot(Tac)) {
            if (const Currency aux = Money(C.AuxAmount).Abs(); aux.ToDouble() > 0) net -= aux;
        }
    }
    Set(C.Amount, Variant(net));
}

void TGenTransWalk::CashSymbolAmounts(TacNum Tac) {
    const double qty = Num(C.Quantity);
    const Currency net = Money(C.Amount);
    // In this branch quantity and amount take opposite signs: an amount of 500 without a quantity
    // gives -500. The comparisons are between booleans, so two false answers match as well. The
    // branches after it copy the missing figure with its sign unchanged.
    if (IsTacSharesIn(Tac) == IsTacCashOut(Tac) || IsTacSharesOut(Tac) == IsTacCashIn(Tac)) {
        if (qty == 0)
            Set(C.Quantity, Variant(-net.ToDouble()));
        else if (net.IsZero())
            Set(C.Amount, Variant(Currency::FromDouble(-qty)));
    } else if (IsTacAffectsShares(Tac) && qty == 0) {
        Set(C.Quantity, Variant(net.ToDouble()));
    } else if (IsTacHasAmount(Tac) && net.IsZero()) {
        Set(C.Amount, Variant(Currency::FromDouble(qty)));
    }
}

void TGenTransWalk::Consolidate() {
    double precision = 0;
    // The same text serves as precision and as code list. "0.01" is read as the precision; a text
    // that is no number, such as a list of codes, gives 0.5, assigned after the attempt so that
    // nothing depends on what a failed conversion leaves behind.
    if (!TryStrToFloat(Trim(Opt.ConsolidateText), precision)) precision = 0.5;
    ByteSet tacs{TacFromCode("BUY"), TacFromCode("SLL"), TacFromCode("BYC"), TacFromCode("SLS")};
    // Codes found anywhere in the text join the four trade codes, which are included whatever the
    // text says.
    for (int n = 1; n <= 108; ++n)
        if (Pos(TacToCode(static_cast<TacNum>(n)), Opt.ConsolidateText) > 0) tacs.Include(n);
    GenPostCallBackLog(A, "  In DoPostImportStuff  -  Before ConsolidateSplitTransactions");
    W.DatOps.ConsolidateSplitTransactions(C.RecType, tacs, precision);
}

}  // namespace genimportpost_detail

void GenPostCallBackLog(const TGenImportPostArgs& Args, const std::string& Line) {
    // The job's callback comes first and the facade stands in for it; with neither, the line is
    // dropped.
    if (Args.CallBack != nullptr)
        Args.CallBack->Progress(Line);
    else if (Args.FsvOps != nullptr)
        Args.FsvOps->Progress(Line);
}

void GenPostFacadeLog(const TGenImportPostArgs& Args, const std::string& Line) {
    if (Args.FsvOps != nullptr) Args.FsvOps->Progress(Line);
}

std::string GenPostBaseCurrency(TFsvOps& Ops, std::string_view Account) {
    TPFXcalcs* calcs = Ops.PFXcalcs();
    // An empty result means the currency is unknown, which the walk treats as not foreign.
    if (calcs == nullptr || Trim(Account).empty()) return {};
    return Trim(calcs->GetADTValue(Account, adtf::BaseCurrency, Variant("")).AsString());
}

void GenPostFillEmptyFields(TWrkRec& W) {
    std::array<std::uint8_t, 255> ids{};
    FilteredMatchKeyList(W.Rectype, ids);
    // The ids end at the first zero, and the array starts zeroed, so an unfilled list means no
    // work. Only fields that read as empty text are touched: strings become "missing", dates
    // today's date, and types without a case of their own "0".
    for (std::size_t i = 0; i < genimportpost_detail::kFillListMax && ids[i] != 0; ++i) {
        const int id = ids[i];
        if (!W.TFld(id).ItemValue.AsString().empty()) continue;
        switch (FieldTypeById(W.Rectype, id)) {
            case TFieldType::ftString:
            case TFieldType::ftWideString: W.SetFld(id, Variant("missing"), false); break;
            case TFieldType::ftInteger:
            case TFieldType::ftWord:
            case TFieldType::ftLargeint: W.SetFld(id, Variant(0), false); break;
            case TFieldType::ftBoolean: W.SetFld(id, Variant(false), false); break;
            case TFieldType::ftDate:
            case TFieldType::ftDateTime: W.SetFld(id, Variant::FromDate(Date()), false); break;
            default: W.SetFld(id, Variant("0"), false); break;
        }
    }
}

void GenPostTransactions(const TGenImportPostArgs& Args) {
    const TTransColumns& cols = Args.Rectype == atbf::kRecType ? AtbTransColumns() : PtrTransColumns();
    genimportpost_detail::TGenTransWalk(Args, cols).Run();
}

// Lets FetchSecurity turn such keys away before the security lookup.
bool GenImportKeyNamesNoRow(std::string_view Key) {
    const std::string trimmed = Trim(Key);
    return trimmed.empty() || trimmed == "*";
}

void GenImportPostProcess(const TGenImportPostArgs& Args) {
    if (Args.WrkRecs == nullptr || Args.FsvOps == nullptr) return;
    GenPostFacadeLog(Args, "Post import stuff..");
    // Record types without a case are left as imported, and the closing line is logged for them
    // too.
    switch (Args.Rectype) {
        case 4:
        case 12: GenPostTransactions(Args); break;
        case 5: GenPostReconciliations(Args); break;
        case 16: GenPostFundAccounts(Args); break;
        case 17: GenPostFundTransactions(Args); break;
        case 19: GenPostSecurities(Args); break;
        case 20:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26: GenPostSecurityData(Args); break;
        default: break;
    }
    GenPostCallBackLog(Args, " Post imp done ");
}

}  // namespace qv
