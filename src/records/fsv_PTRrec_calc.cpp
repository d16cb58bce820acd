// The computed-field pass of the transaction record set: the walk over the column ids a caller asks
// for, the column rules (the amount and aux-column rules live in fsv_PTRrec_calc_amt.cpp), the
// recalculation of the dependent money fields of each row, and the closing steps: perturbed marks,
// the batch write and one balance pass per call.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes_calcs.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PTRrec_calc.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_TransRows.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "schema/fs_RecTypes.h"

namespace qv {

namespace {

constexpr int kPcLastFieldId = 55;
constexpr std::size_t kPcAcctChars = 22;
constexpr std::size_t kPcSymbolChars = 17;
// Control bits of PTR_ProgCtrlBits.
constexpr int kPcBitAccruedHeld = 4;
constexpr int kPcBitForeignSecurity = 16;
constexpr int kPcBitTaxCurrent = 23;
constexpr int kPcOptionTypeBit = 25;
// One second after midnight (as the desktop program stores it): a closing trade sorts after the
// opening trades of its day.
constexpr double kPcClosingTime = 0.0000116;
constexpr double kPcTaxWithheldRate = 0.001;
const Currency kPcAccruedTolerance = Currency::FromRaw(100);  // 0.01

struct PcTacs {
    TacNum MMO, WCF, CCC, RIP, DIP;
    TacSet ClosesWholePosition;  // a sale without quantity closes the position
    TacSet MarketPriced;         // trades priced from the market when they carry no price
    TacSet TaxWithheld;          // trades that get the tax withheld of their gross
};

const PcTacs& PcTacCodes() {
    static const PcTacs tacs = [] {
        PcTacs t{};
        t.MMO = TacFromCode("MMO");
        t.WCF = TacFromCode("WCF");
        t.CCC = TacFromCode("CCC");
        t.RIP = TacFromCode("RIP");
        t.DIP = TacFromCode("DIP");
        t.ClosesWholePosition = TacSetOf({"SLL", "DLV", "SLW", "LQD", "SFC", "MAT"});
        t.MarketPriced = TacSetOf({"BUY", "SLL", "RCV", "DLV", "BYD", "BYC", "SLW", "SLS", "LQD", "TDG", "ROP", "XOP", "BOP",
                              "SOP", "BFC", "SFC", "DFC", "WFC", "MAT"});
        t.TaxWithheld = TacSetOf({"BUY", "SLL", "BYC", "SLS", "MAT"});
        return t;
    }();
    return tacs;
}

// A price factor that is not positive counts as 1.
double PcFactor(double f) { return f > 0.0 ? f : 1.0; }
bool PcIsCash(std::string_view symbol) { return SameText(symbol, "(CASH)"); }

// ---- currencies and the option and currency bits

struct PcCurrencies {
    std::string Base;      // the account's base currency, trimmed
    std::string Security;  // the security's currency, trimmed
    bool Foreign = false;      // the security is in a currency other than the base
    bool ForeignCash = false;  // the symbol is that currency itself
};

PcCurrencies PcCurrenciesOf(TPTRrec& rec, const TPTRCalcPass& pass) {
    PcCurrencies c;
    c.Base = Trim(FsvOpsOf(rec).GetBaseCurrency(pass.Acct));
    c.Security = Trim(rec.GetSLFValue(slff::Currency, Variant("")).AsString());
    c.Foreign = !c.Base.empty() && !c.Security.empty() && !SameText(c.Base, c.Security) && !PcIsCash(pass.Symbol);
    c.ForeignCash = c.Foreign && SameText(pass.Symbol, c.Security);
    return c;
}

// Bit 15 the symbol is a foreign currency, bit 16 the security is in one, bits 25-28 the option type.
// A change of bit 15 or 16 asks for the transaction-currency balances.
void PcSetForeignAndOptionBits(TPTRrec& rec, TPTRCalcPass& pass) {
    if (!rec.TFindField(ptrf::ProgCtrlBits)) return;
    const PcCurrencies cur = PcCurrenciesOf(rec, pass);
    int option = PcIsCash(pass.Symbol) ? 0 : rec.GetSLFValue(slff::Optiontype, Variant(0)).AsInteger();
    if (option < 0 || option > static_cast<int>(opt_NESOption)) option = 0;
    const bool was15 = rec.GetCtrlBit(kPtrCalcBitForeignCash);
    const bool was16 = rec.GetCtrlBit(kPcBitForeignSecurity);
    rec.SetCtrlBit(kPtrCalcBitForeignCash, cur.ForeignCash);
    rec.SetCtrlBit(kPcBitForeignSecurity, cur.Foreign);
    rec.SetProgCtrlNibble(kPcOptionTypeBit, option);
    if (was15 != cur.ForeignCash || was16 != cur.Foreign) pass.LocalCash = true;
}

// The market price of a symbol on the row's date: stale prices allowed, no prior days, no waiting for
// a download; OrigPrice when none is found.
double PcMarketPrice(TPTRrec& rec, TPTRCalcPass& pass, const std::string& symbol, double origPrice) {
    const std::string custodian = Trim(rec.GetADTValue(adtf::Custodian, Variant("")).AsString());
    return TransMarketPrice(FsvOpsOf(rec), pass.Date, symbol, origPrice, custodian, pass.DnloadType);
}

// The rate of the row's account, date and symbol, when the rate found is dated close enough to the
// trade; a rate of 0 reads as 1.
bool PcRateNearTrade(TPTRrec& rec, const TPTRCalcPass& pass, double origRate, double& rate) {
    return TransRateNearTrade(FsvOpsOf(rec), pass.Acct, pass.Date, pass.Symbol, origRate, rate);
}

// ---- column rules

void PcDateRule(TPTRrec& rec, TPTRCalcPass& pass) {
    if (pass.Date <= 0) {
        pass.Date = DateOf(TheClock().Now());
        PtrCalcSet(rec, ptrf::Date, Variant::FromDate(pass.Date));
        PtrCalcPerturb(rec, pass);
    } else if (IsTacClosesLot(pass.Tac)) {
        PtrCalcSet(rec, ptrf::Date, Variant::FromDate(DateOf(pass.Date) + kPcClosingTime));
    }
}

void PcSymbolRule(TPTRrec& rec, TPTRCalcPass& pass) {
    TFsvOps& ops = FsvOpsOf(rec);
    if (pass.Symbol.empty()) {
        const std::string descr = Trim(PtrCalcText(rec, ptrf::Description));
        std::unique_ptr<TADOrec> found;
        if (!descr.empty()) found = ops.GetSLFrecFromDescrip(descr, "SLF_Symbol,SLF_Description");
        if (found && found->IsOnRecord()) {
            const std::string symbol = Trim(found->TFldValue(slff::Symbol).AsString());
            const std::string secDescr = Trim(found->TFldValue(slff::Description).AsString());
            found.reset();
            rec.SeTFld(ptrf::Symbol, Variant(symbol));
            // The rest of the pass works on the security the description named.
            pass.Symbol = Utf8Truncate(symbol, kPcSymbolChars);
            if (!secDescr.empty())
                PtrCalcSet(rec, ptrf::Description, Variant(secDescr + " " + TacDescription(pass.Tac, false)));
            PtrCalcPostAndEdit(rec);
        }
    }
    if (pass.Symbol.empty()) return;

    const std::string slfSymbol = Trim(rec.GetSLFValue(slff::Symbol, Variant("")).AsString());
    const bool known = SameText(slfSymbol, pass.Symbol) || (slfSymbol.empty() && StartsText("FA~", pass.Symbol));
    if (known) {
        if (!slfSymbol.empty() && slfSymbol != pass.Symbol) {
            pass.Symbol = UpperCase(pass.Symbol);
            rec.SeTFld(ptrf::Symbol, Variant(pass.Symbol));
        }
        const PcCurrencies cur = PcCurrenciesOf(rec, pass);
        if (cur.Foreign || cur.ForeignCash) {
            if (!cur.Security.empty() && !SameText(cur.Security, cur.Base))
                PtrCalcSet(rec, ptrf::TransCurrency, Variant(cur.Security));
        } else {
            for (int fld : {ptrf::CommissionLocal, ptrf::TradeFeesLocal, ptrf::AccruedIntLocal, ptrf::TaxWithheldLocal,
                            ptrf::AuxAmountLocal})
                PtrCalcSet(rec, fld, Variant(false));
        }
    }
    PcSetForeignAndOptionBits(rec, pass);
    PtrCalcPostAndEdit(rec);
}

void PcLotRule(TPTRrec& rec, TPTRCalcPass& pass) {
    const std::int32_t numbered = rec.TFldValue(ptrf::Lot).AsInteger();
    rec.SetDefaultTaxLot();
    if (IsTacOpensLot(pass.Tac) && rec.TFldValue(ptrf::Lot).AsInteger() == kLotSpecific) {
        // A lot already numbered keeps its number: the closing rows that relieve it refer to it.
        const std::int32_t lot =
            numbered > 0 ? numbered
                         : FsvOpsOf(rec).GetNextSpecLotNum(rt::PTR, pass.Acct, pass.Symbol, pass.Date);
        rec.SeTFld(ptrf::Lot, Variant(lot));
    }
    PtrCalcPostAndEdit(rec);
}

void PcDescriptionRule(TPTRrec& rec, TPTRCalcPass& pass) {
    if (pass.Tac == PcTacCodes().WCF || !rec.TFindField(ptrf::Description)) return;
    std::string descr = Trim(rec.TFldValue(ptrf::Description).AsString());
    if (!PcIsCash(pass.Symbol)) {
        // Without a security description the row keeps its own.
        const std::string secDescr = Trim(rec.GetSLFValue(slff::Description, Variant("")).AsString());
        if (!secDescr.empty()) descr = secDescr;
    }
    // A description that already ends in the code's text does not get it twice on the next pass.
    const std::string tacDescr = TacDescription(pass.Tac, false);
    if (!tacDescr.empty() && !EndsText(tacDescr, descr)) descr = Trim(descr + " " + tacDescr);
    rec.SeTFld(ptrf::Description, Variant(descr));
    PcSetForeignAndOptionBits(rec, pass);
    PtrCalcPostAndEdit(rec);
}

// The share balance of the nearest earlier row of the symbol in this record set; false when none.
bool PcPreviousShareBalance(TPTRrec& rec, const std::string& symbol, double& balance) {
    if (!rec.TFindField(ptrf::ShareBalance)) return false;
    const Bookmark here = rec.GetBookmark();
    bool found = false;
    rec.FsPost();
    for (;;) {
        rec.Prior();
        if (rec.Bof()) break;
        if (SameText(Trim(rec.TFldValue(ptrf::Symbol).AsString()), symbol)) {
            balance = rec.TFldValue(ptrf::ShareBalance).AsDouble();
            found = true;
            break;
        }
    }
    rec.GotoBookmark(here);
    rec.FsEdit();
    return found;
}

void PcQuantityRule(TPTRrec& rec, TPTRCalcPass& pass) {
    const PcTacs& t = PcTacCodes();
    const double qty = PtrCalcNum(rec, ptrf::Quantity);
    if (t.ClosesWholePosition.Has(pass.Tac) && qty == 0.0) {
        PtrCalcPerturb(rec, pass);
        // The whole position is closed.
        double balance = 0;
        if (PcPreviousShareBalance(rec, pass.Symbol, balance)) {
            rec.SeTFld(ptrf::Quantity, Variant(-balance));
            pass.RecalcRow = true;
        }
    } else if (!PcIsCash(pass.Symbol) && qty == 0.0 && !PtrCalcMoney(rec, ptrf::Amount).IsZero() &&
               rec.IsCashSymbolOfAccount()) {
        // One unit of a cash symbol per currency unit.
        rec.SeTFld(ptrf::Quantity, Variant(std::fabs(PtrCalcMoney(rec, ptrf::Amount).ToDouble())));
        rec.ResetQtyAndAmtSignsForTac();
    } else if (pass.Tac == t.CCC) {
        double price = 0;
        const double closeQty =
            FsvOpsOf(rec).GetCapCommitCloseQty(pass.Acct, pass.Tac, pass.Date, pass.Symbol, price);
        rec.SeTFld(ptrf::Quantity, Variant(closeQty));
        PtrCalcSet(rec, ptrf::TradePrc, Variant(price));
        const Currency local = Currency::FromDouble(price * closeQty);
        PtrCalcSet(rec, ptrf::LocalAmt, Variant(local));
        PtrCalcSet(rec, ptrf::Amount, Variant(local * pass.XRate));
        // The closed commitment changes the holdings whoever asked.
        if (closeQty != qty) PtrCalcSet(rec, ptrf::Perturbed, Variant(true));
        pass.RecalcRow = true;
    }
    PtrCalcPostAndEdit(rec);
}

void PcTradePriceRule(TPTRrec& rec, TPTRCalcPass& pass) {
    if (PtrCalcNum(rec, ptrf::TradePrc) != 0.0) return;
    const PcTacs& t = PcTacCodes();
    if (IsTacReinvestment(pass.Tac)) {
        double price = 0;
        bool fromHistory = false;
        {
            // The query's start is exclusive: the day before selects the distribution of the trade's day.
            const TDateTime day = DateOf(pass.Date);
            auto sdh = FsvOpsOf(rec).GetADOrecsForStrgFldAndDateRange(rt::SDH, sdhf::Symbol,
                                                                        pass.Symbol, sdhf::Date, day - 1, day,
                                                                        "SDH_Symbol,SDH_Date,SDH_AmountPerShare");
            if (sdh && sdh->IsOnRecord()) {
                price = sdh->TFldValue(sdhf::AmountPerShare).AsDouble();
                fromHistory = true;
            }
        }
        if (!fromHistory) price = PcMarketPrice(rec, pass, pass.Symbol, 0.0);
        PtrCalcSet(rec, ptrf::TradePrc, Variant(price));
        pass.RecalcRow = true;
    } else if (pass.Tac == t.RIP || pass.Tac == t.DIP) {
        PtrCalcSet(rec, ptrf::TradePrc, Variant(1.0));
    } else if (t.MarketPriced.Has(pass.Tac)) {
        const double factor = PcFactor(rec.GetSLFValue(slff::PriceFactor, Variant(1.0)).AsDouble());
        PtrCalcSet(rec, ptrf::PriceFactor, Variant(factor));
        double price = PcMarketPrice(rec, pass, pass.Symbol, 0.0);
        const TOptionsType option = rec.GetOptionType();
        if (price == 0.0 && option != opt_NotOption && FsvOpsOf(rec).GetRelevantSLFrec(pass.Symbol, false) &&
            rec.GetSLFValue(slff::UseITMpricing, Variant(false)).AsBoolean()) {
            // The security's values first: the underlying's price look-up replaces the cached row.
            std::string underlying = Trim(rec.GetSLFValue(slff::AssetSymbol, Variant("")).AsString());
            if (underlying.empty()) underlying = pass.Symbol;
            const TDateTime expiry = rec.GetSLFValue(slff::OptionExpireDate, Variant::FromDate(0)).AsDate();
            const double strike = rec.GetSLFValue(slff::OptionContractPrice, Variant(0.0)).AsDouble();
            const double value = PcMarketPrice(rec, pass, underlying, 0.0);
            price = CalcGainByType(pass.Symbol, option, true, value, strike, pass.Date, expiry);
        }
        PtrCalcSet(rec, ptrf::TradePrc, Variant(price));
        pass.RecalcRow = true;
    }
    PtrCalcPostAndEdit(rec);
}

void PcPriceFactorRule(TPTRrec& rec, TPTRCalcPass& pass) {
    const double factor = rec.GetSLFValue(slff::PriceFactor, Variant(1.0)).AsDouble();
    FsvOpsOf(rec).Progress("PF=" + FloatToStr(factor));
    PtrCalcSet(rec, ptrf::PriceFactor, Variant(PcFactor(factor)));
    pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

void PcTradeFeesRule(TPTRrec& rec, TPTRCalcPass& pass) {
    // Only a single sale gets the regulatory fee: rows of a batch carry the fees they came with.
    if (!IsTacSellType(pass.Tac) || rec.RecordCount() != 1) return;
    const Currency fee = FsvOpsOf(rec).GetSECFee(pass.Symbol, pass.Date, PtrCalcNum(rec, ptrf::Quantity),
                                                 PtrCalcNum(rec, ptrf::TradePrc),
                                                 PcFactor(PtrCalcNum(rec, ptrf::PriceFactor)));
    PtrCalcSet(rec, ptrf::TradeFees, Variant(fee));
    pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

void PcAccruedIntRule(TPTRrec& rec, TPTRCalcPass& pass) {
    TFsvOps& ops = FsvOpsOf(rec);
    auto* security = dynamic_cast<TSLFrec*>(ops.GetRelevantSLFrec(pass.Symbol, false));
    if (!security || !security->IsOnRecord()) return;
    if (security->TFldValue(slff::Optiontype).AsInteger() != 0) return;
    double factor = PtrCalcNum(rec, ptrf::PriceFactor);
    if (factor == 1.0 || !(factor > 0.0)) factor = PcFactor(security->TFldValue(slff::PriceFactor).AsDouble());
    const std::int32_t lot = rec.TFindField(ptrf::Lot) ? rec.TFldValue(ptrf::Lot).AsInteger() : 0;
    const double perUnit =
        security->AccruedIntPerUnit(pass.Date, pass.Acct, PtrCalcNum(rec, ptrf::ShareBalance), lot, false);
    const Currency accrued = Currency::FromDouble(-PtrCalcNum(rec, ptrf::Quantity) * perUnit * factor);
    const Currency rounded = PtrCalcRounded(accrued.ToDouble(), ops.FSUserPrefs().AmountDecPlaces);
    pass.AccruedHandled = true;
    pass.AccruedComputed = rounded;
    if (accrued.IsZero() || rec.GetCtrlBit(kPcBitAccruedHeld)) return;
    const Currency before = PtrCalcMoney(rec, ptrf::AccruedInt);
    PtrCalcSet(rec, ptrf::AccruedInt, Variant(rounded));
    const Currency diff = rounded - before;
    if (diff > kPcAccruedTolerance || -diff > kPcAccruedTolerance) pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

void PcTaxWithheldRule(TPTRrec& rec, TPTRCalcPass& pass) {
    if (PcTacCodes().TaxWithheld.Has(pass.Tac)) {
        const double gross = PtrCalcNum(rec, ptrf::TradePrc) * PtrCalcNum(rec, ptrf::Quantity) *
                             PcFactor(PtrCalcNum(rec, ptrf::PriceFactor));
        PtrCalcSet(rec, ptrf::TaxWithheld, Variant(Currency::FromDouble(std::fabs(kPcTaxWithheldRate * gross))));
        pass.RecalcRow = true;
    }
    PtrCalcPostAndEdit(rec);
}

// The row's rate when none was given (1.0); both rate columns start from it.
void PcFindXRate(TPTRrec& rec, TPTRCalcPass& pass) {
    if (pass.XRate != 1.0) return;
    double rate = 0;
    if (PcRateNearTrade(rec, pass, pass.XRate, rate)) {
        pass.XRate = rate;
        PtrCalcSet(rec, ptrf::XRate, Variant(rate));
    }
}

void PcXRateRule(TPTRrec& rec, TPTRCalcPass& pass) {
    PcFindXRate(rec, pass);
    pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

void PcAuxXRateRule(TPTRrec& rec, TPTRCalcPass& pass) {
    // Asked for alone, the aux rate still starts from the row's rate as found for the trade.
    PcFindXRate(rec, pass);
    if (rec.TFindField(ptrf::AuxXRate)) {
        const double given = rec.TFldValue(ptrf::AuxXRate).AsDouble();
        if (given == 1.0 || given == 0.0) {
            double rate = pass.XRate;
            double nearRate = 0;
            if (PcRateNearTrade(rec, pass, 1.0, nearRate)) rate = nearRate;
            rec.SeTFld(ptrf::AuxXRate, Variant(rate));
        }
    }
    pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

void PcBalanceRule(TPTRrec& rec, TPTRCalcPass& pass, int FldId) {
    if (!pass.DontPerturb) {
        PtrCalcSet(rec, ptrf::Perturbed, Variant(true));
        PtrCalcPostAndEdit(rec);
    }
    if (FldId == ptrf::ShareBalance) pass.ShareBal = true;
    else pass.CashBal = true;
}

void PcHoldPeriodRule(TPTRrec& rec, TPTRCalcPass& pass) {
    const TDateTime auxDate = PtrCalcDate(rec, ptrf::AuxDate);
    Variant months = Variant::Null();
    if (auxDate > 1) {
        const std::int32_t m = MonthsBetweenDates(auxDate, pass.Date - 1);
        if (m >= 0) months = Variant(m);
    }
    PtrCalcSet(rec, ptrf::HoldPeriod, months);
    PtrCalcPostAndEdit(rec);
}

void PcTransCurrencyRule(TPTRrec& rec, TPTRCalcPass& pass) {
    const PcCurrencies cur = PcCurrenciesOf(rec, pass);
    if (!cur.Security.empty() && !SameText(cur.Security, cur.Base))
        PtrCalcSet(rec, ptrf::TransCurrency, Variant(cur.Security));
    PtrCalcPostAndEdit(rec);
}

void PcRunRule(TPTRrec& rec, TPTRCalcPass& pass, int FldId) {
    switch (FldId) {
        case ptrf::Date: PcDateRule(rec, pass); break;
        case ptrf::Symbol: PcSymbolRule(rec, pass); break;
        case ptrf::TAC: rec.ResetQtyAndAmtSignsForTac(); break;
        case ptrf::Lot: PcLotRule(rec, pass); break;
        case ptrf::Description: PcDescriptionRule(rec, pass); break;
        case ptrf::Quantity: PcQuantityRule(rec, pass); break;
        case ptrf::TradePrc: PcTradePriceRule(rec, pass); break;
        case ptrf::PriceFactor: PcPriceFactorRule(rec, pass); break;
        case ptrf::TradeFees: PcTradeFeesRule(rec, pass); break;
        case ptrf::AccruedInt: PcAccruedIntRule(rec, pass); break;
        case ptrf::LocalAmt:
        case ptrf::Amount: PtrCalcAmountRule(rec, pass); break;
        case ptrf::TaxWithheld: PcTaxWithheldRule(rec, pass); break;
        case ptrf::XRate: PcXRateRule(rec, pass); break;
        case ptrf::AuxXRate: PcAuxXRateRule(rec, pass); break;
        case ptrf::ShareBalance:
        case ptrf::CashBalance: PcBalanceRule(rec, pass, FldId); break;
        case ptrf::AuxDate:
        case ptrf::AuxBase: PtrCalcAuxRule(rec, pass, FldId); break;
        case ptrf::HoldPeriod: PcHoldPeriodRule(rec, pass); break;
        case ptrf::TransCurrency: PcTransCurrencyRule(rec, pass); break;
        case ptrf::LocalCashBal: pass.LocalCash = true; break;
        default: break;  // no rule
    }
}

// One row: its values before the pass, the rules of the ids asked for in ascending order, then the
// dependent money fields when a rule asked for them.
void PcCalcRow(TPTRrec& rec, TPTRCalcPass& pass, const ByteSet& work, int lastId) {
    pass.Acct = Utf8Truncate(Trim(PtrCalcText(rec, ptrf::ClientAccountNumber)), kPcAcctChars);
    pass.Symbol = Utf8Truncate(Trim(PtrCalcText(rec, ptrf::Symbol)), kPcSymbolChars);
    pass.Date = PtrCalcDate(rec, ptrf::Date);
    pass.Tac = rec.TacVal(ptrf::TAC);
    pass.XRate = rec.TFindField(ptrf::XRate) ? rec.TFldValue(ptrf::XRate).AsDouble() : 1.0;
    if (pass.XRate == 0.0) pass.XRate = 1.0;
    pass.AmountBefore = PtrCalcMoney(rec, ptrf::Amount);
    pass.QtyBefore = PtrCalcNum(rec, ptrf::Quantity);
    pass.RecalcRow = false;
    pass.AccruedHandled = false;
    pass.AccruedComputed = Currency();
    const bool perturbedBefore = rec.TFindField(ptrf::Perturbed) && rec.TFldValue(ptrf::Perturbed).AsBoolean();

    rec.FsEdit();
    for (int id = 1; id <= lastId; ++id)
        if (work.Has(id)) PcRunRule(rec, pass, id);

    if (pass.RecalcRow && pass.Tac != PcTacCodes().MMO) {
        rec.FsEdit();
        rec.SetCtrlBit(kPtrCalcBitAmountHeld, false);
        // A mark a rule set on purpose (a closed capital commitment) outlives DontPerturb.
        const bool markedByRule =
            !perturbedBefore && rec.TFindField(ptrf::Perturbed) && rec.TFldValue(ptrf::Perturbed).AsBoolean();
        // The id the walk ended at is past PTR_ProgCtrlBits: no column category is left out.
        rec.RecalcRecFldValues(lastId, nullptr, !pass.DontPerturb);
        if (markedByRule) PtrCalcSet(rec, ptrf::Perturbed, Variant(true));
        if (PtrCalcMoney(rec, ptrf::Amount) != pass.AmountBefore) pass.AmountChanged = true;
        if (PtrCalcNum(rec, ptrf::Quantity) != pass.QtyBefore) pass.QtyChanged = true;
        pass.MarkRows = true;
    }
    rec.FsPost();
}

}  // namespace

void TPTRrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) { CalcPTRRecFields(FldSet, DoAllRecs, false, true); }

void TPTRrec::CalcPTRRecFields(const ByteSet& FldSet, bool DoAllRecs, bool DontPerturb, bool DoUpdateBatch) {
    if (!IsOnRecord()) return;
    TPTRCalcPass pass;
    pass.DoAllRecs = DoAllRecs;
    pass.DontPerturb = DontPerturb;
    pass.MarkRows = FldSet.Has(ptrf::EstTaxes);
    ByteSet work = FldSet;
    work.Exclude(ptrf::EstTaxes);
    work.Include(ptrf::ProgCtrlBits);
    // The walk ends at the highest id asked for; ids beyond the table's have no rule.
    int lastId = kPcLastFieldId;
    if ((work - ByteSet::Range(0, kPcLastFieldId)).IsEmpty())
        while (lastId > ptrf::ProgCtrlBits && !work.Has(lastId)) --lastId;

    const Bookmark start = Eof() ? Bookmark() : GetBookmark();
    ForEachRecRow(*this, DoAllRecs, [&] { PcCalcRow(*this, pass, work, lastId); });
    const auto backToStart = [&] {
        if (!DoAllRecs && !start.Empty() && BookmarkValid(start)) GotoBookmark(start);
    };
    backToStart();

    if (pass.MarkRows) {
        ForEachRecRow(*this, DoAllRecs, [&] {
            FsEdit();
            SetCtrlBit(kPcBitTaxCurrent, false);
            if (!DontPerturb) PtrCalcSet(*this, ptrf::Perturbed, Variant(true));
            FsPost();
        });
        backToStart();
    }
    if (DoUpdateBatch) {
        FsPost();
        UpdateBatch(DoAllRecs && IsOnRecord() ? arAll : arCurrent);
    }
    const bool cash = pass.CashBal && pass.AmountChanged;
    const bool shares = pass.ShareBal && pass.QtyChanged;
    if (cash || shares || pass.LocalCash) {
        if (DoAllRecs) FsFirst();
        else backToStart();
        RecalcPTRBalances(&pass.SymbList, cash, shares, pass.LocalCash, -1);
    }
    backToStart();
}

void PtrCalcPostAndEdit(TPTRrec& rec) {
    rec.FsPost();
    rec.FsEdit();
}

double PtrCalcNum(TPTRrec& rec, int fld) { return rec.TFindField(fld) ? rec.TFldValue(fld).AsDouble() : 0.0; }
Currency PtrCalcMoney(TPTRrec& rec, int fld) {
    return rec.TFindField(fld) ? rec.TFldValue(fld).AsCurrency() : Currency();
}
TDateTime PtrCalcDate(TPTRrec& rec, int fld) { return rec.TFindField(fld) ? rec.TFldValue(fld).AsDate() : 0.0; }
std::string PtrCalcText(TPTRrec& rec, int fld) {
    return rec.TFindField(fld) ? rec.TFldValue(fld).AsString() : std::string();
}
void PtrCalcSet(TPTRrec& rec, int fld, const Variant& value) {
    if (rec.TFindField(fld)) rec.SeTFld(fld, value);
}
void PtrCalcPerturb(TPTRrec& rec, const TPTRCalcPass& pass) {
    if (!pass.DontPerturb) PtrCalcSet(rec, ptrf::Perturbed, Variant(true));
}
Currency PtrCalcRounded(double value, std::uint8_t decimals) {
    return Currency::FromDouble(RoundVariantTo(value, decimals));
}

}  // namespace qv
