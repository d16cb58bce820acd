// The transaction blotter record class: the signs and the dependent money fields it shares with the
// transaction record (fsv_TransRows.cpp), and its computed-field pass, which fills account, date,
// security, price, fee, accrual and rate columns and gives a delivery the cost of the lots it takes
// out of the account.
#include "records/fsv_ATBrec.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_TransRows.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_RecTypes.h"

namespace qv {

namespace {

// The rules stop at the frozen flag; the columns after it have none.
constexpr int kAtbLastRuleId = atbf::IsFrozen;
// Control bits of ATB_ProgCtrlBits.
constexpr int kAtbBitAmountHeld = 7;
constexpr int kAtbBitForeignCash = 15;      // the symbol is itself a foreign currency
constexpr int kAtbBitForeignSecurity = 16;  // the security is denominated in another currency
// A paired receive with less than this many shares gets no price from its amount.
constexpr double kAtbMinPairQty = 0.0001;
// Dates at or before this are no date.
constexpr TDateTime kAtbNoDate = 2;
// A price factor at or below this counts as none.
constexpr double kAtbMinPriceFactor = 0.00001;

struct AtbTacs {
    TacNum MMO, MTM, DLV, RCV;
    TacSet Receive;
    TacSet MarketPriced;  // trades priced from the market when they carry no price
};

const AtbTacs& AtbTacCodes() {
    static const AtbTacs tacs = [] {
        AtbTacs t{};
        t.MMO = TacFromCode("MMO");
        t.MTM = TacFromCode("MTM");
        t.DLV = TacFromCode("DLV");
        t.RCV = TacFromCode("RCV");
        t.Receive.Include(t.RCV);
        t.MarketPriced = TacSetFromCommaText("BUY,SLL,RCV,DLV,BYD,BYC,SLW,SLS,TDG,BOP,SOP,BFC,SFC,MAT");
        return t;
    }();
    return tacs;
}

bool AtbIsCash(std::string_view symbol) { return SameText(symbol, "(CASH)"); }
double AtbFactor(double f) { return f > 0.0 ? f : 1.0; }

// The current row as the pass works on it.
struct AtbPass {
    std::string Acct;    // up to 22 characters
    std::string Symbol;  // up to 17 characters
    TDateTime Date = 0;
    TacNum Tac = 0;
    bool RecalcRow = false;
    // What the price look-ups may still do; a failed download turns it off for the rows that follow.
    TDnloadType DnloadType = TDnloadType::DnloadIfNeeded;
};

// The security row of the valuation object's cache, or nullptr when the symbol has none.
TSLFrec* AtbSecurity(TATBrec& rec, const std::string& symbol) {
    if (symbol.empty()) return nullptr;
    auto* sec = dynamic_cast<TSLFrec*>(FsvOpsOf(rec).GetRelevantSLFrec(symbol, false));
    return sec && sec->IsOnRecord() ? sec : nullptr;
}

Variant AtbADTValue(TATBrec& rec, const std::string& acct, int fld, const Variant& def) {
    return acct.empty() ? def : TransADTValue(FsvOpsOf(rec), acct, fld, def);
}

double AtbNum(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsDouble(); }
Currency AtbMoney(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsCurrency(); }
// A date of day 0 or before is no date: the column is left empty.
Variant AtbDateValue(TDateTime d) { return d > 0 ? Variant::FromDate(d) : Variant::Null(); }

// ---- column rules (the row is in edit state)

void AtbBrokerDealerRule(TATBrec& rec, AtbPass& pass) {
    const std::string shortName = Trim(AtbADTValue(rec, pass.Acct, adtf::ShortAccountName, Variant("")).AsString());
    if (!shortName.empty()) rec.SeTFld(atbf::BrokerDealerAcctNo, Variant(shortName));
}

void AtbClientAccountRule(TATBrec& rec, AtbPass& pass, int FldId) {
    const std::string custodianAcct = rec.TFldText(atbf::BrokerDealerAcctNo);
    if (custodianAcct.empty()) return;
    std::string acctId, sweep, acctSymbol;
    const std::string client =
        Trim(FsvOpsOf(rec).GetCLAcctNumFromBDAcctNum(custodianAcct, acctId, sweep, acctSymbol));
    acctId = Trim(acctId);
    if (FldId == atbf::ClientAccountNumber) {
        if (client.empty()) return;
        rec.SeTFld(atbf::ClientAccountNumber, Variant(client));
        // The rest of the pass works on the account the custodian's number names.
        pass.Acct = dated::Cut(client, dated::kAcctNumChars);
        if (!acctId.empty() && rec.TFldText(atbf::AcctID).empty()) rec.SeTFld(atbf::AcctID, Variant(acctId));
    } else if (!acctId.empty()) {
        rec.SeTFld(atbf::AcctID, Variant(acctId));
    }
}

void AtbExecDateRule(TATBrec& rec, AtbPass& pass) {
    if (pass.Date > 0) return;
    pass.Date = DateOf(TheClock().Now());
    rec.SeTFld(atbf::ExecDate, Variant::FromDate(pass.Date));
}

void AtbSymbolRule(TATBrec& rec, AtbPass& pass) {
    TFsvOps& ops = FsvOpsOf(rec);
    if (pass.Symbol.empty()) {
        const std::string descr = rec.TFldText(atbf::Description);
        std::unique_ptr<TADOrec> found;
        if (!descr.empty()) found = ops.GetSLFrecFromDescrip(descr, "SLF_Symbol,SLF_Description");
        if (found && found->IsOnRecord()) {
            const std::string symbol = Trim(found->TFldValue(slff::Symbol).AsString());
            const std::string secDescr = Trim(found->TFldValue(slff::Description).AsString());
            rec.SeTFld(atbf::Symbol, Variant(symbol));
            pass.Symbol = dated::Cut(symbol, dated::kSymbolChars);
            if (!secDescr.empty()) rec.SeTFld(atbf::Description, Variant(secDescr));
        }
    }
    if (pass.Symbol.empty() || AtbIsCash(pass.Symbol)) return;
    std::string currency = rec.TFldText(atbf::TransCurrency);
    if (currency.empty()) {
        auto security = ops.GetSLFrec(pass.Symbol, "SLF_Symbol,SLF_Currency", false);
        if (security && security->IsOnRecord()) currency = Trim(security->TFldValue(slff::Currency).AsString());
    }
    if (currency.empty()) return;
    const std::string base = Trim(ops.GetBaseCurrency(pass.Acct));
    const bool foreign = !base.empty() && !SameText(base, currency);
    rec.SetCtrlBit(kAtbBitForeignCash, foreign && SameText(pass.Symbol, currency));
    rec.SetCtrlBit(kAtbBitForeignSecurity, foreign);
}

void AtbQuantityRule(TATBrec& rec, AtbPass& pass) {
    const Currency amount = AtbMoney(rec, atbf::Amount);
    if (!AtbIsCash(pass.Symbol) && AtbNum(rec, atbf::Quantity) == 0.0 && !amount.IsZero()) {
        const std::string secCurrency = Trim(rec.GetSLFValue(slff::Currency, Variant("")).AsString());
        const std::string base = Trim(FsvOpsOf(rec).GetBaseCurrency(pass.Acct));
        if (IsCashSymbol(pass.Symbol, secCurrency, base)) {
            // One unit of a cash symbol per currency unit.
            const double units = std::fabs(amount.ToDouble());
            rec.SeTFld(atbf::Quantity, Variant(IsTacSharesOut(pass.Tac) ? -units : units));
        }
    }
    rec.ResetQtyAndAmtSignsForTac();
}

void AtbPriceRule(TATBrec& rec, AtbPass& pass) {
    if (AtbNum(rec, atbf::Price) != 0.0) return;
    TFsvOps& ops = FsvOpsOf(rec);
    if (IsTacReinvestment(pass.Tac)) {
        // The query's start is exclusive: the day before selects the distribution of the trade's day.
        const TDateTime day = DateOf(pass.Date);
        auto sdh = ops.GetADOrecsForStrgFldAndDateRange(rt::SDH, sdhf::Symbol, pass.Symbol, sdhf::Date, day - 1, day,
                                                        "SDH_Symbol,SDH_Date,SDH_AmountPerShare");
        if (sdh && sdh->IsOnRecord()) rec.SeTFld(atbf::Price, Variant(sdh->TFldValue(sdhf::AmountPerShare).AsDouble()));
        pass.RecalcRow = true;
    } else if (AtbTacCodes().MarketPriced.Has(pass.Tac)) {
        const std::string custodian = Trim(AtbADTValue(rec, pass.Acct, adtf::Custodian, Variant("")).AsString());
        const double price = TransMarketPrice(ops, pass.Date, pass.Symbol, 0.0, custodian, pass.DnloadType);
        if (price != 0.0) rec.SeTFld(atbf::Price, Variant(price));
        pass.RecalcRow = true;
    }
}

void AtbPriceFactorRule(TATBrec& rec, AtbPass& pass) {
    if (TSLFrec* sec = AtbSecurity(rec, pass.Symbol))
        rec.SeTFld(atbf::PriceFactor, Variant(AtbFactor(sec->TFldValue(slff::PriceFactor).AsDouble())));
    pass.RecalcRow = true;
}

void AtbTradeFeesRule(TATBrec& rec, AtbPass& pass) {
    if (!IsTacBuyType(pass.Tac) && !IsTacSellType(pass.Tac)) return;
    const Currency fee =
        FsvOpsOf(rec).GetSECFee(pass.Symbol, pass.Date, AtbNum(rec, atbf::Quantity), AtbNum(rec, atbf::Price),
                                AtbFactor(AtbNum(rec, atbf::PriceFactor)));
    rec.SeTFld(atbf::TradeFees, Variant(fee));
    pass.RecalcRow = true;
}

void AtbAccruedIntRule(TATBrec& rec, AtbPass& pass) {
    TSLFrec* sec = AtbSecurity(rec, pass.Symbol);
    if (!sec) return;
    const double factor = AtbFactor(sec->TFldValue(slff::PriceFactor).AsDouble());
    const double qty = AtbNum(rec, atbf::Quantity);
    const std::int32_t lot = rec.TFldValue(atbf::Lot).AsInteger();
    const double perUnit = sec->AccruedIntPerUnit(pass.Date, pass.Acct, qty, lot, false);
    const double accrued = RoundVariantTo(-qty * perUnit * factor, FsvOpsOf(rec).FSUserPrefs().AmountDecPlaces);
    rec.SeTFld(atbf::AccruedInt, Variant(Currency::FromDouble(accrued)));
    pass.RecalcRow = true;
}

void AtbAmountRule(TATBrec& rec, AtbPass& pass) {
    pass.RecalcRow = true;
    rec.ResetQtyAndAmtSignsForTac();
}

void AtbXRateRule(TATBrec& rec, AtbPass& pass) {
    // A stored 0 reads as 1: no rate was given.
    const double given = AtbNum(rec, atbf::XRate);
    double rate = 0;
    if (given == 1.0 && TransRateNearTrade(FsvOpsOf(rec), pass.Acct, pass.Date, pass.Symbol, given, rate))
        rec.SeTFld(atbf::XRate, Variant(rate));
    pass.RecalcRow = true;
}

// The acquisition date and cost of the lots a delivery takes out: those of a receive of the same shares
// on the latest transaction before the delivery. The receive is made up in memory and never stored.
void AtbDeliveredLotsCost(TATBrec& rec, const AtbPass& pass, TDateTime& AuxDate, Currency& Basis) {
    TFsvOps& ops = FsvOpsOf(rec);
    auto receive = ops.GetLatestPriorPTRrec(pass.Acct, pass.Date, pass.Symbol, TacSet(), false, "*");
    if (!receive) throw Exception("The transactions of account " + pass.Acct + " in " + pass.Symbol +
                                  " could not be read for the cost of the delivery.");
    // With nothing before the day the query gives the rows of the day itself: those are not earlier.
    if (FoundBefore(receive.get(), ptrf::Date, pass.Date)) {
        receive->FsEdit();
    } else {
        receive->FsAppend();
        receive->SeTFld(ptrf::ClientAccountNumber, Variant(pass.Acct));
        receive->SeTFld(ptrf::Date, Variant::FromDate(DateOf(pass.Date)));
        receive->SeTFld(ptrf::Symbol, Variant(pass.Symbol));
    }
    receive->SeTFld(ptrf::TAC, Variant("RCV"));
    receive->SeTFld(ptrf::Quantity, Variant(-AtbNum(rec, atbf::Quantity)));
    dated::PostOpenRow(*receive);
    ops.GetOpenLotCostBasisForRCVPTRrec(*receive, AuxDate, Basis, false);
    // The stored transaction stays as it is.
    receive->CancelBatch();
}

// The delivery's paired receive gets the cost it brings in, an amount against the delivery's and a
// price from them; written at once.
struct AtbPairValues {
    std::int64_t Sequence = -1;
    Variant AuxDate, AuxAmount, Amount, Price, PriceFactor;
};

bool AtbFillPairedReceive(TATBrec& rec, const AtbPass& pass, TDateTime AuxDate, Currency Basis, AtbPairValues& out) {
    if (!rec.TFldValue(atbf::IsinDLVRCVPair).AsBoolean()) return false;
    const std::string pairSymbol = rec.TFldText(atbf::ImportSource);
    if (pairSymbol.empty()) return false;
    const Currency deliveryAmount = AtbMoney(rec, atbf::Amount);
    const TDateTime day = DateOf(pass.Date);
    auto receives = FsvOpsOf(rec).GetATBRecsForDateRange(pass.Acct, pairSymbol, AtbTacCodes().Receive, day - 1, day,
                                                         "*");
    if (!receives || !receives->IsOnRecord()) return false;
    receives->FsFirst();
    if (!receives->TFldValue(atbf::IsinDLVRCVPair).AsBoolean()) return false;

    receives->FsEdit();
    receives->SeTFld(atbf::AuxDate, AtbDateValue(AuxDate));
    receives->SeTFld(atbf::AuxAmount, Variant(Basis));
    Currency amount = AtbMoney(*receives, atbf::Amount);
    if (amount.IsZero()) {
        amount = -deliveryAmount;
        receives->SeTFld(atbf::Amount, Variant(amount));
    }
    if (const double qty = AtbNum(*receives, atbf::Quantity); std::fabs(qty) > kAtbMinPairQty) {
        double price = std::fabs(amount.ToDouble() / qty);
        // A factor that is not positive counts as 1 and is stored so.
        const double factor = AtbNum(*receives, atbf::PriceFactor);
        if (factor <= kAtbMinPriceFactor) receives->SeTFld(atbf::PriceFactor, Variant(1.0));
        else price /= factor;
        receives->SeTFld(atbf::Price, Variant(price));
    }
    receives->FsPost();
    receives->UpdateBatch();
    out.Sequence = receives->TFldValue(atbf::Sequence).AsInt64();
    out.AuxDate = AtbDateValue(receives->TFldValue(atbf::AuxDate).AsDate());
    out.AuxAmount = receives->TFldValue(atbf::AuxAmount);
    out.Amount = receives->TFldValue(atbf::Amount);
    out.Price = receives->TFldValue(atbf::Price);
    out.PriceFactor = receives->TFldValue(atbf::PriceFactor);
    return true;
}

// When the pass's own record set holds the paired receive, its copy takes the values just written, so
// that the set's own write does not put back the old ones.
void AtbMirrorPairedReceive(TATBrec& rec, const AtbPairValues& v) {
    if (!rec.TFindField(atbf::Sequence)) return;
    rec.FsPost();
    const Bookmark here = rec.GetBookmark();
    for (rec.FsFirst(); !rec.Eof(); rec.Next()) {
        if (rec.TFldValue(atbf::Sequence).AsInt64() != v.Sequence) continue;
        rec.FsEdit();
        rec.SeTFld(atbf::AuxDate, v.AuxDate);
        rec.SeTFld(atbf::AuxAmount, v.AuxAmount);
        rec.SeTFld(atbf::Amount, v.Amount);
        rec.SeTFld(atbf::Price, v.Price);
        rec.SeTFld(atbf::PriceFactor, v.PriceFactor);
        rec.FsPost();
        break;
    }
    rec.GotoBookmark(here);
    rec.FsEdit();
}

void AtbAuxRule(TATBrec& rec, AtbPass& pass) {
    if (pass.Tac != AtbTacCodes().DLV) return;
    // Without an account the query would take every account's transactions; without a symbol or a
    // date there are no lots to cost.
    if (pass.Acct.empty() || pass.Symbol.empty() || pass.Date <= kAtbNoDate) return;
    TDateTime auxDate = 0;
    Currency basis;
    AtbDeliveredLotsCost(rec, pass, auxDate, basis);
    rec.FsEdit();
    rec.SeTFld(atbf::AuxDate, AtbDateValue(auxDate));
    rec.SeTFld(atbf::AuxAmount, Variant(-basis));
    AtbPairValues pair;
    if (AtbFillPairedReceive(rec, pass, auxDate, basis, pair)) AtbMirrorPairedReceive(rec, pair);
}

void AtbDescriptionRule(TATBrec& rec, AtbPass& pass) {
    TSLFrec* sec = AtbSecurity(rec, pass.Symbol);
    if (!sec) return;
    const std::string secDescr = Trim(sec->TFldValue(slff::Description).AsString());
    rec.SeTFld(atbf::Description, Variant(Trim(secDescr + " " + TacDescription(pass.Tac, false))));
}

void AtbRunRule(TATBrec& rec, AtbPass& pass, int FldId, const ByteSet& work) {
    switch (FldId) {
        case atbf::BrokerDealerAcctNo: AtbBrokerDealerRule(rec, pass); break;
        case atbf::ClientAccountNumber:
        case atbf::AcctID: AtbClientAccountRule(rec, pass, FldId); break;
        case atbf::ExecDate: AtbExecDateRule(rec, pass); break;
        case atbf::Symbol: AtbSymbolRule(rec, pass); break;
        case atbf::TAC: rec.ResetQtyAndAmtSignsForTac(); break;
        case atbf::Quantity: AtbQuantityRule(rec, pass); break;
        case atbf::Price: AtbPriceRule(rec, pass); break;
        case atbf::PriceFactor: AtbPriceFactorRule(rec, pass); break;
        case atbf::TradeFees: AtbTradeFeesRule(rec, pass); break;
        case atbf::AccruedInt: AtbAccruedIntRule(rec, pass); break;
        case atbf::LocalAmt:
        case atbf::Amount: AtbAmountRule(rec, pass); break;
        case atbf::XRate: AtbXRateRule(rec, pass); break;
        case atbf::AuxDate: AtbAuxRule(rec, pass); break;
        case atbf::AuxAmount:
            // One rule for both columns: a second run would only cost the same lots again.
            if (!work.Has(atbf::AuxDate)) AtbAuxRule(rec, pass);
            break;
        case atbf::Description: AtbDescriptionRule(rec, pass); break;
        default: break;  // no rule
    }
}

void AtbCalcRow(TATBrec& rec, AtbPass& pass, const ByteSet& work, int lastId) {
    rec.FsEdit();
    pass.Acct = dated::Cut(rec.TFldText(atbf::ClientAccountNumber), dated::kAcctNumChars);
    pass.Symbol = dated::Cut(rec.TFldText(atbf::Symbol), dated::kSymbolChars);
    pass.Date = rec.TFldValue(atbf::ExecDate).AsDate();
    pass.Tac = rec.TacVal(atbf::TAC);
    pass.RecalcRow = false;
    const AtbTacs& t = AtbTacCodes();
    for (int id = 1; id <= lastId; ++id) {
        if (!work.Has(id)) continue;
        rec.FsEdit();
        AtbRunRule(rec, pass, id, work);
        if (pass.RecalcRow && pass.Tac != t.MMO && pass.Tac != t.MTM) {
            rec.FsEdit();
            rec.SetCtrlBit(kAtbBitAmountHeld, false);
            rec.RecalcRecFldValues(id, nullptr, false);
        }
    }
    rec.FsPost();
}

}  // namespace

void TATBrec::ResetQtyAndAmtSignsForTac() {
    // An edit of an empty set would insert a row.
    if (!IsOnRecord()) return;
    SetTransSignsForTac(*this, AtbTransColumns());
    FsPost();
}

void TATBrec::RecalcRecFldValues(int ChangedFldId, TADOrec* OldADOrec, bool /*Perturb*/) {
    if (!IsOnRecord()) return;
    const TacNum tac = TacVal(atbf::TAC);
    const AtbTacs& t = AtbTacCodes();
    if (tac == t.MMO || tac == t.MTM) return;
    // The blotter's cash test knows no currencies: only the symbol's own form counts.
    const bool isCash = IsCashSymbol(TFldText(atbf::Symbol), "", "");
    RecalcTransRow(*this, AtbTransColumns(), ChangedFldId, ChangedFldId == atbf::Amount ? "QPA" : "APQ", false,
                   isCash);
    FsPost();
    if (OldADOrec) UpdateBatch();
}

TOptionsType TATBrec::GetOptionType() {
    if (!TFindField(atbf::ProgCtrlBits)) return opt_NotOption;
    return OptionTypeOfCtrlBits(TFldValue(atbf::ProgCtrlBits).AsInt64());
}

Variant TATBrec::GetSLFValue(int SLFfldId, const Variant& DefValue) {
    return TransSLFValue(FsvOpsOf(*this), TFldValue(atbf::Symbol).AsString(), SLFfldId, DefValue);
}

void TATBrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    // Rows must not move while their key columns change.
    if (FldSet.Has(atbf::BrokerDealerAcctNo) || FldSet.Has(atbf::ClientAccountNumber) || FldSet.Has(atbf::ExecDate))
        SetSort("");
    int lastId = kAtbLastRuleId;
    while (lastId > 0 && !FldSet.Has(lastId)) --lastId;

    const Bookmark start = GetBookmark();
    AtbPass pass;
    ForEachRecRow(*this, DoAllRecs, [&] { AtbCalcRow(*this, pass, FldSet, lastId); });
    FsPost();
    UpdateBatch();
    if (!DoAllRecs && BookmarkValid(start)) GotoBookmark(start);
}

}  // namespace qv
