#include "records/fsv_PPOrec.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes_calcs.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

// Portfolio_Positions
constexpr int kPpoAcct = 2;
constexpr int kPpoDate = 3;
constexpr int kPpoSymbol = 4;
constexpr int kPpoSortType = 5;
constexpr int kPpoRType = 6;
constexpr int kPpoAcctID = 7;
constexpr int kPpoCashMargin = 8;
constexpr int kPpoShortLong = 9;
constexpr int kPpoStrategy = 10;
constexpr int kPpoOptionExpDate = 11;
constexpr int kPpoContractPrice = 12;
constexpr int kPpoPosition = 13;
constexpr int kPpoMktPrice = 14;
constexpr int kPpoPriceFactor = 15;
constexpr int kPpoLocalAccrued = 16;
constexpr int kPpoLocValue = 17;
constexpr int kPpoXRate = 18;
constexpr int kPpoAccrued = 19;
constexpr int kPpoValue = 20;
constexpr int kPpoCost = 22;
constexpr int kPpoCumAdditions = 23;
constexpr int kPpoPriceSource = 27;
constexpr int kPpoPriorPrice = 28;
constexpr int kPpoStalePriceDays = 30;
constexpr int kPpoProgCtrlBits = 32;
constexpr int kPpoPoolfactor = 46;
// SecList_Fixed
constexpr int kPpoSlfSymbol = 1;
constexpr int kPpoSlfCurrency = 8;
constexpr int kPpoSlfMarginFactor = 10;
constexpr int kPpoSlfPaymentRate = 14;
constexpr int kPpoSlfPriceFactor = 15;
constexpr int kPpoSlfOptiontype = 22;
constexpr int kPpoSlfOptionExpireDate = 24;
constexpr int kPpoSlfOptionContractPrice = 25;
constexpr int kPpoSlfSpecial = 55;
constexpr int kPpoSlfUseITMpricing = 59;
constexpr int kPpoSlfValueMethod = 73;
constexpr int kPpoSlfDistribGeneration = 74;
// SecList_Computed, Account_Details, Account_Notes
constexpr int kPpoSlcSymbol = 1;
constexpr int kPpoSlcDivIntRate = 4;
constexpr int kPpoSlcLastDivRate = 7;
constexpr int kPpoAntAcct = 2;
constexpr int kPpoAntCreateDate = 3;
constexpr int kPpoAntSymbol = 8;
constexpr int kPpoAntNoteType = 10;

// Control bits of PPO_ProgCtrlBits.
constexpr int kPpoBitZeroValue = 2;
constexpr int kPpoBitCashLike = 3;
constexpr int kPpoBitManualValue = 4;
constexpr int kPpoBitForeign = 5;
constexpr int kPpoBitNoPriceTest = 7;
constexpr int kPpoBitPriceKept = 8;
constexpr int kPpoBitVariableDebt = 9;
constexpr int kPpoBitIntraDay = 13;
constexpr int kPpoOptionTypeShift = 16;  // 4 bits: the TOptionsType
constexpr int kPpoBitITMpricing = 20;
constexpr int kPpoBitAccruedInValue = 23;
constexpr int kPpoBitAccrualBalance = 26;

constexpr std::uint8_t kPpoSweepNoteType = 8;

// The fields whose recomputation prices or revalues the row.
constexpr ByteSet kPpoPricingFlds{kPpoMktPrice,  kPpoPriceFactor, kPpoLocalAccrued, kPpoXRate,
                                  kPpoAccrued,   kPpoValue,       kPpoPriorPrice,   kPpoPoolfactor};

TOptionsType PpoOptionOf(int value) {
    return value >= 0 && value <= 6 ? static_cast<TOptionsType>(value) : opt_NotOption;
}

Currency PpoRoundMoney(Currency c, std::uint8_t decimals) {
    return Currency::FromDouble(RoundVariantTo(c.ToDouble(), decimals));
}

// Distribution methods 1, 4 and 5 take their rate from the computed security row: the last dividend,
// the dividend or interest rate, or the larger of the two.
bool PpoRateIsComputed(int method) { return method == 1 || method == 4 || method == 5; }

double PpoComputedRate(int method, double lastDivRate, double divIntRate) {
    return method == 1 ? lastDivRate : method == 4 ? divIntRate : std::max(lastDivRate, divIntRate);
}

// Securities are held by symbol as the tables compare them: without regard to case.
std::string PpoSymbolKey(TADOrec& rec, int fldId) { return UpperCase(Trim(rec.TFldValue(fldId).AsString())); }

std::string PpoColumns(int recType, std::initializer_list<int> fldIds) {
    std::string names;
    for (const int id : fldIds) (names += names.empty() ? "" : ",") += FieldNameById(recType, id);
    return names;
}

}  // namespace

Variant TPPOrec::SecValue(int SLFfldId, const Variant& Default) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetSLFValue(Trim(TFldValue(kPpoSymbol).AsString()), SLFfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

Variant TPPOrec::AcctValue(int ADTfldId, const Variant& Default) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetADTValue(Trim(TFldValue(kPpoAcct).AsString()), ADTfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

double TPPOrec::MinPositionSize() const {
    return std::pow(0.1, FsvOpsOf(*this).FSUserPrefs().QtyDecPlaces + 2);
}

void TPPOrec::InitializeNotNullFlds(std::string_view AcctNum, TDateTime ValDate, std::string_view Symbol,
                                    std::uint8_t Postype) {
    FsEdit();
    SeTFld(kPpoAcct, Variant(AcctNum));
    SeTFld(kPpoDate, Variant::FromDate(ValDate));
    SeTFld(kPpoSymbol, Variant(Symbol));
    SeTFld(kPpoRType, Variant(static_cast<int>(Postype)));
    const bool cashRow = Postype <= 15;
    SeTFld(kPpoSortType, Variant(Postype == 15 ? "*" : "~"));
    SeTFld(kPpoCashMargin, Variant(cashRow ? "C" : "~"));
    SeTFld(kPpoShortLong, Variant(cashRow ? "L" : "~"));
    SeTFld(kPpoAcctID, Variant(""));
    SeTFld(kPpoStrategy, Variant(""));
    SeTFld(kPpoProgCtrlBits, Variant(0), true);
    if (TFindField(kPpoPriorPrice)) SeTFld(kPpoPriorPrice, Variant(0.0));
    SeTFld(kPpoStalePriceDays, Variant(0));
    SetCtrlBit(kPpoBitIntraDay, false);
    if (TFldValue(kPpoProgCtrlBits).AsInteger() == 0) InitSLFbasedstuff();
}

bool TPPOrec::SetForeignCurrencyBit() {
    const int type = TFldValue(kPpoRType).AsInteger();
    if (type != 15 && type != 20) return false;
    const std::string secCurrency = Trim(SecValue(kPpoSlfCurrency, Variant("")).AsString()).substr(0, 3);
    const std::string acctCurrency = Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString()).substr(0, 3);
    if (secCurrency.empty() || acctCurrency.empty()) return false;
    const bool foreign = secCurrency != acctCurrency;
    SetCtrlBit(kPpoBitForeign, foreign);
    return foreign;
}

void TPPOrec::InitSLFbasedstuff() {
    if (!IsOnRecord()) return;
    const std::string symbol = Trim(TFldValue(kPpoSymbol).AsString());
    if (cDebugLevel > 0) DebugTrace("re-InitSLFbasedstuff for Symb=" + symbol);
    const std::string secSymbol = Trim(SecValue(kPpoSlfSymbol, Variant("")).AsString());
    const std::string secCurrency = Trim(SecValue(kPpoSlfCurrency, Variant("")).AsString());

    // A currency's own code is its cash.
    if (!secCurrency.empty() && !SameText(symbol, "(CASH)") && SameText(symbol, secCurrency)) {
        SeTFld(kPpoRType, Variant(15));
        SeTFld(kPpoCashMargin, Variant("C"));
    }
    if (symbol.empty() || !SameText(secSymbol, symbol)) return;

    FsEdit();
    if (secSymbol != symbol) SeTFld(kPpoSymbol, Variant(UpperCase(symbol)));
    const TOptionsType oldType = GetOptionType();
    int newType = SecValue(kPpoSlfOptiontype, Variant(0)).AsInteger();
    if (newType > 6 || newType < 0 || GetCtrlBit(kPpoBitCashLike)) newType = 0;
    SetProgCtrlNibble(kPpoOptionTypeShift, newType);
    SetCtrlBit(kPpoBitZeroValue, false);
    SetCtrlBit(kPpoBitForeign, false);
    if (SecValue(kPpoSlfValueMethod, Variant(0)).AsInteger() == 1) SetCtrlBit(kPpoBitZeroValue, true);

    const int special = SecValue(kPpoSlfSpecial, Variant(0)).AsInteger();
    const std::string acctCurrency = Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString());
    if (special == 1 || IsCashSymbol(symbol, secCurrency, acctCurrency)) {
        SetCtrlBit(kPpoBitCashLike, true);
        SetCtrlBit(kPpoBitPriceKept, false);
        SetCtrlBit(kPpoBitManualValue, false);
        SetProgCtrlNibble(kPpoOptionTypeShift, 0);
        newType = 0;
    } else {
        SetCtrlBit(kPpoBitCashLike, false);
        // A price of exactly 1 was a cash-like price, not one to keep.
        if (TFldValue(kPpoMktPrice).AsDouble() == 1.0) {
            SetCtrlBit(kPpoBitPriceKept, false);
            SeTFld(kPpoPriceSource, Variant(""));
        }
    }
    SetCtrlBit(kPpoBitVariableDebt, special == 5);
    if (const double factor = SecValue(kPpoSlfPriceFactor, Variant(1.0)).AsDouble(); factor > 0.0)
        SeTFld(kPpoPriceFactor, Variant(factor));
    SetForeignCurrencyBit();

    if (newType != 0) {
        SetCtrlBit(kPpoBitITMpricing, SecValue(kPpoSlfUseITMpricing, Variant(false)).AsBoolean());
        const bool sameType = newType == oldType;
        if (!sameType || TFldValue(kPpoOptionExpDate).AsDate() <= 0) {
            const TDateTime expiry = SecValue(kPpoSlfOptionExpireDate, Variant::FromDate(0)).AsDate();
            const TDateTime date =
                Utf8Length(symbol) < 8
                    ? PullDateWithinYear(newType, TFldValue(kPpoDate).AsDate() - 30, expiry)
                    : expiry;
            SeTFld(kPpoOptionExpDate, Variant::FromDate(date));
        }
        if (sameType && TFldValue(kPpoContractPrice).AsDouble() != 0.0) {
            fsPostReEdit();
            return;
        }
        SeTFld(kPpoContractPrice, Variant(SecValue(kPpoSlfOptionContractPrice, Variant(0.0)).AsDouble()));
    } else {
        SeTFld(kPpoOptionExpDate, Variant::Null());
        SeTFld(kPpoContractPrice, Variant::Null());
        SetCtrlBit(kPpoBitITMpricing, false);
    }
    fsPostReEdit();
}

void TPPOrec::ComputeValues(bool, bool, TDnloadType&, bool) { throw NotAvailableError("Position pricing"); }

bool TPPOrec::GetAndSetStalePrice(TDateTime) { throw NotAvailableError("Position pricing"); }

void TPPOrec::RecalcPPOFldvalues() {
    if (!IsOnRecord()) return;
    FsEdit();
    const TFSUserPrefs& prefs = FsvOpsOf(*this).FSUserPrefs();
    const bool addAccrued = !GetCtrlBit(kPpoBitManualValue) &&
                            (!AcctValue(adtf::NoValueAccruals, Variant(false)).AsBoolean() ||
                             GetCtrlBit(kPpoBitAccrualBalance) || GetCtrlBit(kPpoBitAccruedInValue));
    const std::string source = Trim(TFldValue(kPpoPriceSource).AsString());
    const int type = TFldValue(kPpoRType).AsInteger();
    double factor = TFldValue(kPpoPriceFactor).AsDouble();
    double xrate = TFldValue(kPpoXRate).AsDouble();
    double price = TFldValue(kPpoMktPrice).AsDouble();
    const double position = TFldValue(kPpoPosition).AsDouble();
    Currency localAccrued = TFldValue(kPpoLocalAccrued).AsCurrency();

    if (SameText(source, "cost")) {
        const Currency cost = TFldValue(kPpoCost).AsCurrency();
        SeTFld(kPpoLocValue, Variant(cost));
        SeTFld(kPpoValue, Variant(cost));
        SetCtrlBit(kPpoBitAccruedInValue, false);
    } else if (type != 10 && !GetCtrlBit(kPpoBitCashLike)) {
        const TOptionsType optType = GetOptionType();
        const bool preservePrice = SameText(source, "prev") || GetCtrlBit(kPpoBitPriceKept);
        const Currency costBase = optType == opt_CFDoption || optType == opt_FutContract
                                      ? TFldValue(kPpoCumAdditions).AsCurrency()
                                      : TFldValue(kPpoCost).AsCurrency();
        Currency value = TFldValue(kPpoValue).AsCurrency();
        Currency accrued = TFldValue(kPpoAccrued).AsCurrency();
        Currency localValue = TFldValue(kPpoLocValue).AsCurrency();
        CalcPositionValue(Rectype, TFldValue(kPpoSymbol).AsString(), optType, prefs.PriceDecPlaces,
                          prefs.AmountDecPlaces, preservePrice, addAccrued, GetCtrlBit(kPpoBitITMpricing),
                          GetCtrlBit(kPpoBitManualValue), costBase, value, accrued, localValue, localAccrued,
                          TFldValue(kPpoContractPrice).AsDouble(), price, factor, xrate,
                          TFldValue(kPpoOptionExpDate).AsDate(), TFldValue(kPpoDate).AsDate(), position);
        SeTFld(kPpoPriceFactor, Variant(factor));
        SeTFld(kPpoXRate, Variant(xrate));
        SeTFld(kPpoMktPrice, Variant(price));
        SeTFld(kPpoLocalAccrued, Variant(localAccrued));
        SeTFld(kPpoLocValue, Variant(localValue));
        SeTFld(kPpoAccrued, Variant(accrued));
        SeTFld(kPpoValue, Variant(value));
        SetCtrlBit(kPpoBitAccruedInValue, addAccrued);
    } else {
        if (!(factor > 0.0)) factor = 1.0;
        if (!(xrate > 0.0)) xrate = 1.0;
        Currency localValue = PpoRoundMoney(Currency::FromDouble(factor * position), prefs.AmountDecPlaces);
        Currency value = PpoRoundMoney(localValue * xrate, prefs.AmountDecPlaces);
        if (addAccrued) {
            const Currency accrued = PpoRoundMoney(localAccrued * xrate, prefs.AmountDecPlaces);
            localValue += PpoRoundMoney(localAccrued, prefs.AmountDecPlaces);
            value += accrued;
            SeTFld(kPpoAccrued, Variant(accrued));
        }
        SeTFld(kPpoMktPrice, Variant(1.0));
        SeTFld(kPpoLocValue, Variant(localValue));
        SeTFld(kPpoValue, Variant(value));
        SetCtrlBit(kPpoBitAccruedInValue, addAccrued);
    }
    FsPost();
}

void TPPOrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    for (int id = 0; id <= 255; ++id)
        if (FldSet.Has(id) && kPpoPricingFlds.Has(id)) throw NotAvailableError("Position pricing");
    const bool symbolChanged = FldSet.Has(kPpoSymbol);
    const bool optionChanged = FldSet.Has(kPpoOptionExpDate) || FldSet.Has(kPpoContractPrice);
    ForEachRecRow(*this, DoAllRecs, [&] {
        const std::string symbol = Trim(TFldValue(kPpoSymbol).AsString());
        if (symbolChanged || optionChanged)
            if (TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs()) engine->ResetRelevantSLFrec(symbol);
        FsEdit();
        if (symbolChanged) InitSLFbasedstuff();
        if (optionChanged) {
            int type = SecValue(kPpoSlfOptiontype, Variant(0)).AsInteger();
            if (type > 6 || type < 0 || GetCtrlBit(kPpoBitCashLike)) type = 0;
            if (type != 0) {
                SetCtrlBit(kPpoBitITMpricing, SecValue(kPpoSlfUseITMpricing, Variant(false)).AsBoolean());
                SetProgCtrlNibble(kPpoOptionTypeShift, type);
                const TDateTime expiry = SecValue(kPpoSlfOptionExpireDate, Variant::FromDate(0)).AsDate();
                SeTFld(kPpoOptionExpDate,
                       Variant::FromDate(PullDateWithinYear(type, TFldValue(kPpoDate).AsDate() - 30, expiry)));
                SeTFld(kPpoContractPrice, Variant(SecValue(kPpoSlfOptionContractPrice, Variant(0.0)).AsDouble()));
            } else {
                FsvOpsOf(*this).Progress("CalcRecFields options=opt_NotOption");
                SeTFld(kPpoOptionExpDate, Variant::Null());
                SeTFld(kPpoContractPrice, Variant(0.0));
                SetProgCtrlNibble(kPpoOptionTypeShift, 0);
            }
            fsPostReEdit();
        }
        FsPost();
    });
    UpdateBatch();
}

bool TPPOrec::IsMissingPrice() {
    if (!IsOnRecord()) return false;
    if (TFldValue(kPpoMktPrice).AsDouble() != 0.0 || GetCtrlBit(kPpoBitZeroValue) || GetCtrlBit(kPpoBitNoPriceTest) ||
        GetCtrlBit(kPpoBitPriceKept))
        return false;
    return Trim(TFldValue(kPpoPriceSource).AsString()).empty() &&
           std::fabs(TFldValue(kPpoPosition).AsDouble()) >= MinPositionSize();
}

bool TPPOrec::IsCashSecurity(bool ChkForSweep) {
    if (!IsOnRecord()) return false;
    const int type = TFldValue(kPpoRType).AsInteger();
    if (type == 10 || type == 15) return true;
    const bool cashLike = GetCtrlBit(kPpoBitCashLike) || (TFldValue(kPpoMktPrice).AsDouble() == 1.0 &&
                                                       SecValue(kPpoSlfSpecial, Variant(0)).AsInteger() == 1);
    if (!ChkForSweep || !cashLike) return cashLike;

    // The account's latest sweep note up to the day after the position date.
    const TDateTime before = std::floor(TFldValue(kPpoDate).AsDate()) + 2;
    TFsvWhere where(8);
    where.Add(kPpoAntAcct, "=", Trim(TFldValue(kPpoAcct).AsString()))
        .AddTyped(kPpoAntNoteType, ftInteger, "=", std::to_string(kPpoSweepNoteType))
        .AddDate(kPpoAntCreateDate, "LatestPrior", before);
    auto notes = TADOrec::Create(FsvOps, std::uint8_t{8}, &where.List(), std::string("*"));
    // Without a note before that day the record set falls back to the notes of the day itself.
    if (!notes->IsOnRecord() || notes->TFldValue(kPpoAntCreateDate).AsDate() >= before) return cashLike;
    return SameText(Trim(notes->TFldValue(kPpoAntSymbol).AsString()), Trim(TFldValue(kPpoSymbol).AsString()));
}

double TPPOrec::GetMarginFactor() { return SecValue(kPpoSlfMarginFactor, Variant(0.0)).AsDouble(); }

TOptionsType TPPOrec::GetOptionType() {
    if (!IsOnRecord()) return opt_NotOption;
    const Field* bits = FieldOfId(kPpoProgCtrlBits);
    int type = bits ? GetFieldNibble(*bits, kPpoOptionTypeShift) : 0;
    if (type == 0) type = GetOptionSymbolMarker(Trim(TFldValue(kPpoSymbol).AsString()));
    if (type != 0 && GetCtrlBit(kPpoBitCashLike)) return opt_NotOption;
    return PpoOptionOf(type);
}

Currency TPPOrec::CalcPPOIncome() {
    if (!IsOnRecord()) return Currency();
    const int type = TFldValue(kPpoRType).AsInteger();
    if (type < 10 || type > 20) return Currency();
    double rate = 0.0;
    const int method = SecValue(kPpoSlfDistribGeneration, Variant(5)).AsInteger();
    if (method == 2) {
        rate = SecValue(kPpoSlfPaymentRate, Variant(0.0)).AsDouble();
    } else if (PpoRateIsComputed(method)) {
        TFsvWhere where(20);
        where.Add(kPpoSlcSymbol, "=", Trim(TFldValue(kPpoSymbol).AsString()));
        auto slc = TADOrec::Create(FsvOps, std::uint8_t{20}, &where.List(), std::string("*"));
        if (slc->IsOnRecord())
            rate = PpoComputedRate(method, slc->TFldValue(kPpoSlcLastDivRate).AsDouble(),
                                   slc->TFldValue(kPpoSlcDivIntRate).AsDouble());
    }
    return IncomeAtRate(rate);
}

Currency TPPOrec::IncomeAtRate(double rate) {
    const double income = TFldValue(kPpoRType).AsInteger() == 10
                              ? rate * TFldValue(kPpoValue).AsDouble()
                              : rate * TFldValue(kPpoPosition).AsDouble() * TFldValue(kPpoPriceFactor).AsDouble() *
                                    TFldValue(kPpoXRate).AsDouble();
    return Currency::FromDouble(income);
}

double TPPOrec::GetMarginFactor(const TPPOsecurityFigures& Known) {
    const TPPOsecurityFigures::Figures* f = Known.Find(TFldValue(kPpoSymbol).AsString());
    return f ? f->MarginFactor : GetMarginFactor();
}

Currency TPPOrec::CalcPPOIncome(const TPPOsecurityFigures& Known) {
    if (!IsOnRecord()) return Currency();
    const int type = TFldValue(kPpoRType).AsInteger();
    if (type < 10 || type > 20) return Currency();
    const TPPOsecurityFigures::Figures* f = Known.Find(TFldValue(kPpoSymbol).AsString());
    const int method = f ? f->DistribGeneration : 0;
    if (!f || (PpoRateIsComputed(method) && !f->ComputedRead)) return CalcPPOIncome();
    double rate = 0.0;
    if (method == 2)
        rate = f->PaymentRate;
    else if (PpoRateIsComputed(method) && f->HasComputed)
        rate = PpoComputedRate(method, f->LastDivRate, f->DivIntRate);
    return IncomeAtRate(rate);
}

Currency TPPOrec::CalcPPOIncomeOfAllRows(TPPOsecurityFigures* Known) {
    if (!IsOnRecord()) return Currency();
    TPPOsecurityFigures own;
    TPPOsecurityFigures& figures = Known ? *Known : own;
    figures.ReadFor(*this, true);
    Currency income;
    for (FsFirst(); !Eof(); Next()) income += CalcPPOIncome(figures);
    FsFirst();
    return income;
}

void TPPOsecurityFigures::ReadFor(TPPOrec& Positions, bool Income) {
    if (!Positions.IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(Positions);
    // A symbol's first row counts, as in the look-ups of a single row.
    std::unordered_set<std::string> read;
    std::vector<std::string> symbols;
    for (Positions.FsFirst(); !Positions.Eof(); Positions.Next())
        if (std::string key = PpoSymbolKey(Positions, kPpoSymbol); !key.empty() && bySymbol_.try_emplace(key).second)
            symbols.push_back(std::move(key));
    ForEachRowOfSymbols(ops, 19, kPpoSlfSymbol, symbols,
                        PpoColumns(19, {kPpoSlfSymbol, kPpoSlfMarginFactor, kPpoSlfDistribGeneration,
                                        kPpoSlfPaymentRate}),
                        [&](TADOrec& slf) {
                            const auto it = bySymbol_.find(PpoSymbolKey(slf, kPpoSlfSymbol));
                            if (it == bySymbol_.end() || !read.insert(it->first).second) return;
                            Figures& f = it->second;
                            f.MarginFactor = slf.TFldValue(kPpoSlfMarginFactor).AsDouble();
                            if (!slf.TFld(kPpoSlfDistribGeneration).IsNull())
                                f.DistribGeneration = slf.TFldValue(kPpoSlfDistribGeneration).AsInteger();
                            if (!slf.TFld(kPpoSlfPaymentRate).IsNull())
                                f.PaymentRate = slf.TFldValue(kPpoSlfPaymentRate).AsDouble();
                        });
    if (!Income) return;

    symbols.clear();
    for (auto& [key, f] : bySymbol_)
        if (PpoRateIsComputed(f.DistribGeneration) && !f.ComputedRead) {
            f.ComputedRead = true;
            symbols.push_back(key);
        }
    read.clear();
    ForEachRowOfSymbols(ops, 20, kPpoSlcSymbol, symbols,
                        PpoColumns(20, {kPpoSlcSymbol, kPpoSlcLastDivRate, kPpoSlcDivIntRate}), [&](TADOrec& slc) {
                            const auto it = bySymbol_.find(PpoSymbolKey(slc, kPpoSlcSymbol));
                            if (it == bySymbol_.end() || !read.insert(it->first).second) return;
                            it->second.HasComputed = true;
                            it->second.LastDivRate = slc.TFldValue(kPpoSlcLastDivRate).AsDouble();
                            it->second.DivIntRate = slc.TFldValue(kPpoSlcDivIntRate).AsDouble();
                        });
}

const TPPOsecurityFigures::Figures* TPPOsecurityFigures::Find(std::string_view Symbol) const {
    const std::string key = UpperCase(Trim(Symbol));
    if (key.empty()) return nullptr;
    const auto it = bySymbol_.find(key);
    return it == bySymbol_.end() ? nullptr : &it->second;
}

}  // namespace qv
