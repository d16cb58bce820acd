// The amount and aux-column rules of the transaction computed-field pass. The amount rule takes a
// row's net amount from where its code gets it (the fund's participant rows, accretion, interest on
// the balance, the fee list, the income rate of the holding, the minimum withdrawal of a
// tax-deferred account, the position a receive brings in, the level payment of a loan); the aux
// rule gives a row the date and basis it carries (option strike and expiry, the basis a receive
// takes over from its delivery or from the open lots, the principal returned with hybrid income).
// Both work on the current row in edit state and leave it so.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PTRrec_calc.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

constexpr int kPaBitAmountKept = 20;
constexpr std::int32_t kPaOwnAuxBasisMask = (1 << 8) | (1 << 10) | (1 << 11);
constexpr int kPaAccrualFromAccruedInt = 15;  // SLF_AccrualMethod of securities booking ACL rows
constexpr int kPaIncomeTypeLoan = 7;          // inctype_AmortDebt
constexpr int kPaValueMethodUnitPrice = 2;
constexpr double kPaMinFundXRate = 0.000001;
constexpr int kPaOptionPullBackDays = 30;
constexpr std::size_t kPaReceiveFromChars = 30;
constexpr const char* kPaCash = "(CASH)";
constexpr const char* kPaReceiveFrom = "(Receive shares) from";

struct PaCodes {
    TacNum ACL, IOB, MFE, AFE, PIN, ACR, AMT, RIP, DIP, RCS, WDF, SLW, RCV, DLV, BOP, INplus, INW;
    TacSet AclOnly, DlvOnly, IobOnly;
    TacSet Withdrawn;  // what counts against the year's minimum withdrawal
};

const PaCodes& PaCodesOf() {
    static const PaCodes codes = [] {
        PaCodes c{};
        c.ACL = TacFromCode("ACL");
        c.IOB = TacFromCode("IOB");
        c.MFE = TacFromCode("MFE");
        c.AFE = TacFromCode("AFE");
        c.PIN = TacFromCode("PIN");
        c.ACR = TacFromCode("ACR");
        c.AMT = TacFromCode("AMT");
        c.RIP = TacFromCode("RIP");
        c.DIP = TacFromCode("DIP");
        c.RCS = TacFromCode("RCS");
        c.WDF = TacFromCode("WDF");
        c.SLW = TacFromCode("SLW");
        c.RCV = TacFromCode("RCV");
        c.DLV = TacFromCode("DLV");
        c.BOP = TacFromCode("BOP");
        c.INplus = TacFromCode("IN+");
        c.INW = TacFromCode("INW");
        c.AclOnly.Include(c.ACL);
        c.DlvOnly.Include(c.DLV);
        c.IobOnly.Include(c.IOB);
        c.Withdrawn = TacSetFromCommaText("WDF,DLV,SLW,INW,DVW,CGW,SGW,RCW,DSW,TXW,NQW");
        return c;
    }();
    return codes;
}

// Columns of the tables without a field-id header of their own.
struct PaOtherFlds {
    int AirCredit, AirDebit, AirShort;
    int PvlDate, PvlValue;
    int PpoPosition, PpoMktPrice, PpoXRate, PpoPriceFactor, PpoLocalAccrued, PpoAccrued, PpoValue, PpoLocValue;
};

const PaOtherFlds& PaFlds() {
    static const PaOtherFlds f{FieldIdByName(10, "AIR_CreditRate"),   FieldIdByName(10, "AIR_DebitRate"),
                               FieldIdByName(10, "AIR_ShortRate"),    FieldIdByName(13, "PVL_Date"),
                               FieldIdByName(13, "PVL_Value"),        FieldIdByName(14, "PPO_Position"),
                               FieldIdByName(14, "PPO_MktPrice"),     FieldIdByName(14, "PPO_XRate"),
                               FieldIdByName(14, "PPO_PriceFactor"),  FieldIdByName(14, "PPO_LocalAccrued"),
                               FieldIdByName(14, "PPO_Accrued"),      FieldIdByName(14, "PPO_Value"),
                               FieldIdByName(14, "PPO_LocValue")};
    return f;
}

std::string PaCols(std::initializer_list<int> ids) {
    std::string s;
    for (int id : ids) s += (s.empty() ? "" : ",") + std::string(FieldNameById(rt::PTR, id));
    return s;
}

std::uint8_t PaAmountDecimals(TPTRrec& rec) { return FsvOpsOf(rec).FSUserPrefs().AmountDecPlaces; }

Currency PaAmount(TPTRrec& rec) { return PtrCalcMoney(rec, ptrf::Amount); }

// The amount in base currency and the local amount it comes from at the row's rate.
void PaSetAmountAndLocal(TPTRrec& rec, Currency amount, double xrate) {
    PtrCalcSet(rec, ptrf::Amount, Variant(amount));
    if (xrate > 0) PtrCalcSet(rec, ptrf::LocalAmt, Variant(amount / xrate));
}

double PaSecPriceFactor(TPTRrec& rec) {
    const double factor = rec.GetSLFValue(slff::PriceFactor, Variant(1.0)).AsDouble();
    return factor > 0 ? factor : 1.0;
}

// The security row the valuation object caches, as its class; nullptr without one. Valid only until
// the next look-up of another symbol.
TSLFrec* PaCachedSecurity(TPTRrec& rec, const std::string& symbol) {
    if (symbol.empty()) return nullptr;
    auto* slf = dynamic_cast<TSLFrec*>(FsvOpsOf(rec).GetRelevantSLFrec(symbol, false));
    return slf && slf->IsOnRecord() ? slf : nullptr;
}

// The latest rows before D of the account and symbol (the facade falls back to D's own rows when
// there are none; those do not count).
std::unique_ptr<TADOrec> PaLatestBefore(TFsvOps& ops, const TPTRCalcPass& pass, const TacSet& tacs,
                                        std::string_view select) {
    auto prior = ops.GetLatestPriorPTRrec(pass.Acct, pass.Date, pass.Symbol, tacs, false, select);
    if (!FoundBefore(prior.get(), ptrf::Date, pass.Date)) return nullptr;
    return prior;
}

std::int64_t PaOwnSequence(TPTRrec& rec) {
    if (!rec.TFindField(ptrf::Sequence) || rec.TFld(ptrf::Sequence).IsNull()) return -1;
    return rec.TFldValue(ptrf::Sequence).AsInt64();
}

// ---- the cases of the amount rule

void PaFundAmount(TPTRrec& rec, TPTRCalcPass& pass) {
    TPFXcalcs* engine = FsvOpsOf(rec).PFXcalcs();
    if (TFAcalcs* fund = engine ? engine->GetFAcalcs(pass.Acct) : nullptr) {
        const Currency amount = fund->RecalcPTRAmtforFATrans(pass.Date, pass.Symbol);
        PtrCalcSet(rec, ptrf::Amount, Variant(amount));
        if (pass.XRate > kPaMinFundXRate) PtrCalcSet(rec, ptrf::LocalAmt, Variant(amount / pass.XRate));
        PtrCalcPerturb(rec, pass);
    }
    PtrCalcPostAndEdit(rec);
}

void PaAccretion(TPTRrec& rec, TPTRCalcPass& pass) {
    std::string description = PtrCalcText(rec, ptrf::Description);
    const Currency amount = rec.CalcAccretionAmount(description);
    PaSetAmountAndLocal(rec, amount, pass.XRate);
    PtrCalcPerturb(rec, pass);
    PtrCalcSet(rec, ptrf::Description, Variant(description));
    pass.MarkRows = true;
    PtrCalcPostAndEdit(rec);
}

void PaInterestOnBalance(TPTRrec& rec, TPTRCalcPass& pass) {
    if (!PaAmount(rec).IsZero()) return;
    TFsvOps& ops = FsvOpsOf(rec);
    const PaOtherFlds& f = PaFlds();
    if (SameText(pass.Symbol, kPaCash)) {
        auto rates = ops.GetAIRrecsForDateRange(pass.Acct, pass.Date, pass.Date,
                                                "AIR_Date,AIR_CreditRate,AIR_DebitRate,AIR_ShortRate");
        if (rates && rates->IsOnRecord()) {
            rec.CalcIOBsincePrevIOB(pass.Symbol, rates->TFldValue(f.AirCredit).AsDouble(),
                                    rates->TFldValue(f.AirDebit).AsDouble(), rates->TFldValue(f.AirShort).AsDouble(), 0,
                                    false, false);
            pass.MarkRows = true;
        }
    }
    if (rec.GetCtrlBit(kPtrCalcBitForeignCash)) {
        // A foreign currency's rates are kept as its IOB rows of the income history.
        auto rates = ops.GetSDHrecsForDateRange(pass.Symbol, PaCodesOf().IobOnly, DateOf(pass.Date) - 1,
                                                DateOf(pass.Date),
                                                "SDH_Date,SDH_AmountPerShare,SDH_QuantityPerShare,SDH_ReinvestPrice");
        if (rates && rates->IsOnRecord()) {
            rec.CalcIOBsincePrevIOB(pass.Symbol, rates->TFldValue(sdhf::AmountPerShare).AsDouble(),
                                    rates->TFldValue(sdhf::QuantityPerShare).AsDouble(),
                                    rates->TFldValue(sdhf::ReinvestPrice).AsDouble(), 0, false, true);
            pass.MarkRows = true;
        }
    }
    PtrCalcPostAndEdit(rec);
}

// An accrual row carries the change of accrued interest since the previous accrual: the accrued
// interest of the row's holding with the sign of income, less the previous accrual when positive.
// Without an accrued interest computed in this pass there is nothing to take it from.
void PaAccrual(TPTRrec& rec, TPTRCalcPass& pass) {
    if (rec.GetSLFValue(slff::AccrualMethod, Variant(0)).AsInteger() == kPaAccrualFromAccruedInt) {
        Currency previous;
        if (auto prior = PaLatestBefore(FsvOpsOf(rec), pass, PaCodesOf().AclOnly, PaCols({ptrf::Date, ptrf::Amount})))
            previous = prior->TFldValue(ptrf::Amount).AsCurrency();
        if (pass.AccruedHandled) {
            Currency amount = -pass.AccruedComputed;
            if (previous > Currency()) amount -= previous;
            PaSetAmountAndLocal(rec, PtrCalcRounded(amount.ToDouble(), PaAmountDecimals(rec)), pass.XRate);
        }
    }
    PtrCalcPostAndEdit(rec);
}

void PaFee(TPTRrec& rec, TPTRCalcPass& pass) {
    if (!PaAmount(rec).IsZero()) return;
    rec.CalcFeeTransAmount(pass.Tac);
    pass.MarkRows = true;
    PtrCalcPostAndEdit(rec);
}

// The class set the income rate is read for: the first of the income classes that holds the code.
const TacSet* PaIncomeClass(TacNum tac) {
    const TTacClassSets& sets = TacClassSets();
    for (const TacSet* s : {&sets.Interest, &sets.Dividend, &sets.ReturnOfCapital, &sets.ShortTermGainDist,
                            &sets.LongTermGainDist})
        if (s->Has(tac)) return s;
    return nullptr;
}

void PaIncome(TPTRrec& rec, TPTRCalcPass& pass) {
    TFsvOps& ops = FsvOpsOf(rec);
    const std::uint8_t decimals = PaAmountDecimals(rec);
    double rate = 0;
    TDateTime exDate = pass.Date;
    if (TSLFrec* slf = PaCachedSecurity(rec, pass.Symbol)) {
        if (const TacSet* cls = PaIncomeClass(pass.Tac)) {
            ops.Progress("CalcPTRRecFields GetApplicPmtRateForDate");
            TDateTime payDate = 0;
            std::uint16_t freq = 0;
            double prior = 0, ttm = 0, forecast = 0;
            const double unitRate =
                slf->GetApplicPmtRateForDate(pass.Date, *cls, exDate, payDate, freq, prior, ttm, forecast, true);
            const double factor = PaSecPriceFactor(rec);
            rate = unitRate * factor;
            PtrCalcSet(rec, ptrf::PriceFactor, Variant(factor));
            PtrCalcPostAndEdit(rec);
        }
    }
    if (rate > 0) {
        const TDateTime positionDate = exDate > 0 ? DateOf(exDate) - 1 : pass.Date;
        const double held = ops.GetPortfolioPosition(pass.Acct, positionDate, pass.Symbol, "", "", "", "");
        const Currency computed = Currency::FromDouble(held * rate);
        PtrCalcSet(rec, ptrf::LocalAmt, Variant(PtrCalcRounded(computed.ToDouble(), decimals)));
    }
    const Currency local = PtrCalcMoney(rec, ptrf::LocalAmt);
    // Without a rate and without a local amount there is nothing to derive from: an amount entered
    // stays, and the row is recalculated from it.
    if (rate > 0 || !local.IsZero()) {
        const PaCodes& c = PaCodesOf();
        if (IsTacReinvestment(pass.Tac) || pass.Tac == c.RCS) {
            double price = PtrCalcNum(rec, ptrf::TradePrc);
            const double factor = PtrCalcNum(rec, ptrf::PriceFactor);
            if (rec.GetSLFValue(slff::ValueMethod, Variant(0)).AsInteger() == kPaValueMethodUnitPrice) {
                price = factor > 0 ? 1.0 / factor : 1.0;
                PtrCalcSet(rec, ptrf::TradePrc, Variant(price));
            }
            if (price > 0 && factor > 0) {
                const double qty = local.ToDouble() / (price * factor);
                PtrCalcSet(rec, ptrf::Quantity, Variant(pass.Tac == c.RCS ? -qty : qty));
            }
        }
        PtrCalcSet(rec, ptrf::Amount, Variant(PtrCalcRounded(local.ToDouble() * pass.XRate, decimals)));
    }
    PtrCalcPerturb(rec, pass);
    pass.MarkRows = true;
    PtrCalcPostAndEdit(rec);
}

// What one row took out of the account in the year: the flows of these codes are withdrawals by
// their nature, whichever sign their class gives the amount.
Currency PaWithdrawnBy(TacNum tac, Currency amount) { return IsTacCashOut(tac) ? -amount : amount; }

// The minimum a tax-deferred account must withdraw in the year: its rate of the prior year-end
// value, less what was withdrawn since.
void PaMinimumWithdrawal(TPTRrec& rec, TPTRCalcPass& pass) {
    TFsvOps& ops = FsvOpsOf(rec);
    const PaOtherFlds& f = PaFlds();
    const double rate = rec.GetADTValue(adtf::IRATaxWHPct, Variant(0.0)).AsDouble() / 100;
    const TDateTime yearEnd = EncodeDate(YearOf(pass.Date) - 1, 12, 31);
    auto valuation = ops.GetLatestPVLrecPriorToDate(pass.Acct, yearEnd + 1, ByteSet(), "PVL_Date,PVL_Value");
    if (!FoundBefore(valuation.get(), f.PvlDate, yearEnd + 1)) return;
    const PaCodes& c = PaCodesOf();
    Currency withdrawn;
    auto rows = ops.GetPTRRecsForDateRange(pass.Acct, "*", c.Withdrawn, yearEnd, DateOf(pass.Date),
                                           PaCols({ptrf::Sequence, ptrf::Date, ptrf::TAC, ptrf::Amount}),
                                           PaOwnSequence(rec));
    if (rows)
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            withdrawn += PaWithdrawnBy(rows->TacVal(ptrf::TAC), rows->TFldValue(ptrf::Amount).AsCurrency());
    double due = rate * valuation->TFldValue(f.PvlValue).AsDouble() - withdrawn.ToDouble();
    if (due < 0) due = 0;
    // A withdrawal takes cash out: the amount gets the sign of its code.
    Currency amount = PtrCalcRounded(due, PaAmountDecimals(rec));
    if (IsTacCashOut(pass.Tac)) amount = -amount;
    PtrCalcSet(rec, ptrf::Amount, Variant(amount));
    PtrCalcSet(rec, ptrf::LocalAmt, Variant(amount / pass.XRate));
    if (pass.Tac == c.SLW) pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

// A receive of shares at their value in the account's position of the day.
void PaReceiveFromPosition(TPTRrec& rec, TPTRCalcPass& pass) {
    const PaOtherFlds& f = PaFlds();
    auto positions = FsvOpsOf(rec).GetPPOrecsForDateAndSymbol(
        pass.Acct, pass.Symbol, pass.Date,
        "PPO_Position,PPO_MktPrice,PPO_XRate,PPO_PriceFactor,PPO_LocalAccrued,PPO_Accrued,PPO_Value,PPO_LocValue");
    if (!positions || !positions->IsOnRecord()) {
        pass.RecalcRow = true;
        return;
    }
    positions->FsFirst();
    const double held = positions->TFldValue(f.PpoPosition).AsDouble();
    if (held == 0) return;
    const double qty = PtrCalcNum(rec, ptrf::Quantity);
    const bool accruedLocal =
        rec.TFindField(ptrf::AccruedIntLocal) && rec.TFldValue(ptrf::AccruedIntLocal).AsBoolean();
    const double accrued = positions->TFldValue(accruedLocal ? f.PpoLocalAccrued : f.PpoAccrued).AsDouble();
    PtrCalcSet(rec, ptrf::TradePrc, Variant(positions->TFldValue(f.PpoMktPrice).AsDouble()));
    PtrCalcSet(rec, ptrf::XRate, Variant(positions->TFldValue(f.PpoXRate).AsDouble()));
    PtrCalcSet(rec, ptrf::PriceFactor, Variant(positions->TFldValue(f.PpoPriceFactor).AsDouble()));
    PtrCalcSet(rec, ptrf::AccruedInt, Variant(Currency::FromDouble(qty * accrued / held)));
    PtrCalcSet(rec, ptrf::Amount,
               Variant(Currency::FromDouble(qty * positions->TFldValue(f.PpoValue).AsDouble() / held)));
    PtrCalcSet(rec, ptrf::LocalAmt,
               Variant(Currency::FromDouble(qty * positions->TFldValue(f.PpoLocValue).AsDouble() / held)));
    // The position's accrued interest is the holder's; on the row it runs against the shares.
    rec.ResetQtyAndAmtSignsForTac();
    PtrCalcPostAndEdit(rec);
}

// The level payment of a loan split into interest (the accrued interest) and principal (the units
// and the aux amount), on the units held before the payment day.
void PaLoanPayment(TPTRrec& rec, TPTRCalcPass& pass) {
    const double units =
        FsvOpsOf(rec).GetPortfolioPosition(pass.Acct, DateOf(pass.Date) - 1, pass.Symbol, "", "", "", "");
    TSLFrec* slf = PaCachedSecurity(rec, pass.Symbol);
    if (!slf) return;
    Currency face, remaining, principal, interest;
    double years = 0, months = 0, period = 0;
    slf->GetAnnuityFactor(pass.Date, units, face, remaining, principal, interest, years, months, period);
    const bool receive = pass.Tac == PaCodesOf().RIP;
    const Currency payment = interest + principal;
    PtrCalcSet(rec, ptrf::AccruedInt, Variant(receive ? interest : -interest));
    PtrCalcSet(rec, ptrf::AuxBase, Variant(receive ? -principal : principal));
    PtrCalcSet(rec, ptrf::Quantity, Variant(receive ? -principal.ToDouble() : principal.ToDouble()));
    PtrCalcSet(rec, ptrf::Amount,
               Variant(PtrCalcRounded((receive ? payment : -payment).ToDouble(), PaAmountDecimals(rec))));
    pass.MarkRows = true;
    PtrCalcPostAndEdit(rec);
}

bool PaIsLoanPayment(TPTRrec& rec, const TPTRCalcPass& pass) {
    const PaCodes& c = PaCodesOf();
    return (pass.Tac == c.RIP || pass.Tac == c.DIP) &&
           rec.GetSLFValue(slff::IncomeType, Variant(0)).AsInteger() == kPaIncomeTypeLoan;
}

// Cases 3 to 11 of the amount rule, the first that applies.
void PaAmountByCode(TPTRrec& rec, TPTRCalcPass& pass) {
    const PaCodes& c = PaCodesOf();
    const TacNum tac = pass.Tac;
    if ((tac == c.PIN || tac == c.ACR || tac == c.AMT) && rec.TFindField(ptrf::Description))
        return PaAccretion(rec, pass);
    if (tac == c.IOB) return PaInterestOnBalance(rec, pass);
    if (tac == c.ACL && PaAmount(rec).IsZero()) return PaAccrual(rec, pass);
    if (tac == c.MFE || tac == c.AFE) return PaFee(rec, pass);
    if (IsTacIncome(tac) && tac != c.RIP && tac != c.DIP) return PaIncome(rec, pass);
    if ((tac == c.WDF || tac == c.SLW) && rec.GetADTValue(adtf::IsTaxDeferred, Variant(false)).AsBoolean())
        return PaMinimumWithdrawal(rec, pass);
    if (tac == c.RCV && !pass.Symbol.empty()) return PaReceiveFromPosition(rec, pass);
    // RIP is also a sell-type code: a loan's payment is split before the trade codes recalculate.
    if (PaIsLoanPayment(rec, pass)) return PaLoanPayment(rec, pass);
    if (IsTacBuyType(tac) || IsTacSellType(tac) || tac == c.DLV) pass.RecalcRow = true;
}

// ---- the cases of the aux rule

TOptionsType PaOptionType(TPTRrec& rec) {
    const TOptionsType kind = rec.GetOptionType();
    if (kind != opt_NotOption || SameText(Trim(PtrCalcText(rec, ptrf::Symbol)), kPaCash)) return kind;
    // Bits not written yet: the security's own type, as the symbol rule writes it.
    const int secKind = rec.GetSLFValue(slff::Optiontype, Variant(0)).AsInteger();
    return secKind > 0 && secKind <= 6 ? static_cast<TOptionsType>(secKind) : opt_NotOption;
}

// An option opened: its strike and expiry; an expiry more than a year out is brought back to the
// year of the trade, as the expiry of the series the row trades.
void PaOptionAux(TPTRrec& rec, TPTRCalcPass& pass, TOptionsType kind) {
    PtrCalcSet(rec, ptrf::PriceFactor, Variant(PaSecPriceFactor(rec)));
    if (IsTacOpensLot(pass.Tac)) {
        const double strike = rec.GetSLFValue(slff::OptionContractPrice, Variant(0.0)).AsDouble();
        PtrCalcSet(rec, ptrf::AuxBase, Variant(Currency::FromDouble(strike)));
        const Variant stored = rec.GetSLFValue(slff::OptionExpireDate, Variant::Null());
        if (stored.IsEmptyOrNull()) {
            PtrCalcSet(rec, ptrf::AuxDate, Variant::Null());
        } else {
            TDateTime expiry = stored.AsDate();
            if (expiry > pass.Date)
                expiry = PullDateWithinYear(static_cast<int>(kind), DateOf(pass.Date) - kPaOptionPullBackDays, expiry);
            PtrCalcSet(rec, ptrf::AuxDate, Variant::FromDate(expiry));
        }
    }
    pass.RecalcRow = true;
    PtrCalcPostAndEdit(rec);
}

// The account a receive names in its description ("(Receive shares) from ACCT ..."): one account
// number, never a list or the any-account mark.
std::string PaReceivedFromAccount(TPTRrec& rec) {
    const std::string description = PtrCalcText(rec, ptrf::Description);
    const int at = PosText(kPaReceiveFrom, description);
    if (at <= 0) return {};
    const std::string after = TrimLeft(Copy(description, at + static_cast<int>(std::string_view(kPaReceiveFrom).size()),
                                            static_cast<int>(kPaReceiveFromChars)));
    std::string word;
    for (char ch : after) {
        if (IsBlankChar(ch)) break;
        word += ch;
    }
    if (word == "*" || word.find(',') != std::string::npos) return {};
    return word;
}

// A receive takes the basis and acquisition date its delivery carried, else those of the open lots.
void PaReceiveAux(TPTRrec& rec, TPTRCalcPass& pass, int FldId) {
    TFsvOps& ops = FsvOpsOf(rec);
    Currency aux = PtrCalcMoney(rec, ptrf::AuxBase);
    if (FldId == ptrf::AuxBase && SameText(Trim(PtrCalcText(rec, ptrf::TradeCounterParty)), "IRS")) {
        if (aux.IsZero()) {
            TDateTime d1 = 0, d2 = 0;
            double h1 = 0, l1 = 0, m1 = 0, h2 = 0, l2 = 0, m2 = 0, mean = 0;
            aux = ops.GetIRSFairMarketValuation(pass.Symbol, PtrCalcDate(rec, ptrf::AuxDate),
                                                PtrCalcNum(rec, ptrf::Quantity), d1, d2, h1, l1, m1, h2, l2,
                                                m2, mean);
            PtrCalcSet(rec, ptrf::AuxBase, Variant(aux));
        }
        PtrCalcPostAndEdit(rec);
        return;
    }
    const PaCodes& c = PaCodesOf();
    const std::string select = PaCols({ptrf::Sequence, ptrf::Date, ptrf::Amount, ptrf::AuxDate, ptrf::AuxBase});
    const TDateTime day = DateOf(pass.Date);
    auto deliveries = ops.GetPTRRecsForDateRange(pass.Acct, "*", c.DlvOnly, day - 1, day, select);
    if (!deliveries || !deliveries->IsOnRecord()) {
        if (const std::string from = PaReceivedFromAccount(rec); !from.empty())
            deliveries = ops.GetPTRRecsForDateRange(from, "*", c.DlvOnly, day - 1, day, select);
    }
    bool fromDelivery = false;
    if (!rec.CtrlBitsAreSet(kPaOwnAuxBasisMask) && deliveries && deliveries->IsOnRecord()) {
        const Currency amount = PaAmount(rec);
        for (deliveries->FsFirst(); !deliveries->EoforEmpty(); deliveries->Next()) {
            if (deliveries->TFldValue(ptrf::Amount).AsCurrency() != -amount) continue;
            PtrCalcSet(rec, ptrf::AuxBase, Variant(deliveries->TFldValue(ptrf::AuxBase).AsCurrency()));
            PtrCalcSet(rec, ptrf::AuxDate, deliveries->TFldValue(ptrf::AuxDate));
            fromDelivery = true;
            break;
        }
    }
    if (!fromDelivery) {
        TDateTime lotDate = 0;
        Currency basis;
        const bool fromLots = ops.GetOpenLotCostBasisForRCVPTRrec(rec, lotDate, basis, true);
        if (fromLots || !basis.IsZero() || lotDate > 0) {
            if (aux.IsZero())
                PtrCalcSet(rec, ptrf::AuxBase,
                           Variant(PtrCalcNum(rec, ptrf::Quantity) < 0 ? -basis.Abs() : basis.Abs()));
            if (PtrCalcDate(rec, ptrf::AuxDate) == 0) PtrCalcSet(rec, ptrf::AuxDate, Variant::FromDate(lotDate));
            pass.RecalcRow = true;
        }
    }
    PtrCalcPostAndEdit(rec);
}

// Interest of a hybrid-income security above its coupon is principal returned: the excess goes to
// the aux amount as a reduction of the basis.
void PaHybridIncomeAux(TPTRrec& rec, TPTRCalcPass& pass) {
    double rate = 0;
    if (TSLFrec* slf = PaCachedSecurity(rec, pass.Symbol)) {
        TDateTime exDate = 0, payDate = 0;
        std::uint16_t freq = 0;
        double prior = 0, ttm = 0, forecast = 0;
        rate = slf->GetApplicPmtRateForDate(pass.Date, TacClassSets().Interest, exDate, payDate, freq, prior, ttm,
                                            forecast, false) *
               PaSecPriceFactor(rec);
    }
    double balance = PtrCalcNum(rec, ptrf::ShareBalance);
    if (balance <= 0) {
        if (auto prior = PaLatestBefore(FsvOpsOf(rec), pass, TacSet(), PaCols({ptrf::Date, ptrf::ShareBalance})))
            balance = prior->TFldValue(ptrf::ShareBalance).AsDouble();
    }
    if (balance != 0 && rate > 0) {
        const double excess = PaAmount(rec).ToDouble() - rate * balance;
        PtrCalcSet(rec, ptrf::AuxBase, Variant(Currency::FromDouble(excess > 0 ? -excess : 0.0)));
    }
    PtrCalcPostAndEdit(rec);
}

bool PaIsHybridIncome(TPTRrec& rec, const TPTRCalcPass& pass) {
    const PaCodes& c = PaCodesOf();
    if ((pass.Tac != c.INplus && pass.Tac != c.INW) || pass.Symbol.empty()) return false;
    return rec.GetSLFValue(slff::HybridIncome, Variant(0)).AsInteger() == 1 &&
           rec.GetSLFValue(slff::MaturityDate, Variant(0.0)).AsDate() > 0;
}

}  // namespace

void PtrCalcAmountRule(TPTRrec& rec, TPTRCalcPass& pass) {
    if (!rec.IsOnRecord()) return;
    if (StartsText("FA~", pass.Symbol)) return PaFundAmount(rec, pass);
    if (!PaAmount(rec).IsZero() && (rec.GetCtrlBit(kPtrCalcBitAmountHeld) || rec.GetCtrlBit(kPaBitAmountKept))) return;
    PaAmountByCode(rec, pass);
    // An amount without its local amount: the recalculation derives it.
    if (PtrCalcMoney(rec, ptrf::LocalAmt).IsZero() && !PaAmount(rec).IsZero()) pass.RecalcRow = true;
}

void PtrCalcAuxRule(TPTRrec& rec, TPTRCalcPass& pass, int FldId) {
    if (!rec.IsOnRecord()) return;
    const PaCodes& c = PaCodesOf();
    const TOptionsType kind = PaOptionType(rec);
    if (kind == opt_FutContract && IsTacClosesLot(pass.Tac)) {
        // A futures contract's close carries no basis of its own: its cash is the gain.
        PtrCalcSet(rec, ptrf::AuxBase, Variant::Null());
        PtrCalcPostAndEdit(rec);
        pass.MarkRows = true;
    } else if (pass.Tac == c.BOP ||
               (pass.Tac != c.RCV && rec.GetSLFValue(slff::Optiontype, Variant(0)).AsInteger() > 0)) {
        PaOptionAux(rec, pass, kind);
    } else if (pass.Tac == c.RCV && !pass.Symbol.empty()) {
        PaReceiveAux(rec, pass, FldId);
    } else if (PaIsHybridIncome(rec, pass)) {
        PaHybridIncomeAux(rec, pass);
    } else if (IsTacClosesLot(pass.Tac)) {
        pass.MarkRows = true;
    }
}

}  // namespace qv
