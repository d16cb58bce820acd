/*
 * Fills the columns of a position row that follow from its security and account, and answers what
 * kind of position it is, what margin factor applies and what income it yields. A single row looks
 * its values up through the engine or a security record. A pass over many rows first collects the
 * figures of all symbols in TPPOsecurityFigures and then computes from those, falling back to the
 * single look-up for whatever was not collected. Both ways share the choice of rate and the income
 * formula, so they must be changed together. Several answers rest on flags in ProgCtrlBits, which
 * InitSLFbasedstuff derives again from the security.
 */
#include "records/fsv_PPOrec.h"

#include <algorithm>
#include <cmath>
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
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_PPOfields.h"
#include "records/fsv_PPOrec_util.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

constexpr std::int32_t kPpoSweepNoteType = 8;

// Values outside 0 to 6 count as no option, so a stray value in the stored bits is never cast to
// the enumeration.
TOptionsType PpoOptionOf(int value) {
    return value >= 0 && value <= 6 ? static_cast<TOptionsType>(value) : opt_NotOption;
}

// Distribution methods 1, 4 and 5 take their rate from the computed security row: the last dividend,
// the dividend or interest rate, or the larger of the two.
bool PpoRateIsComputed(int method) { return method == 1 || method == 4 || method == 5; }

// Call it only for a method that PpoRateIsComputed accepts: anything other than 1 or 4 ends up in
// the last branch. Method 5 with a last dividend of 0.8 and a rate of 1.2 gives 1.2.
double PpoComputedRate(int method, double lastDivRate, double divIntRate) {
    return method == 1 ? lastDivRate : method == 4 ? divIntRate : std::max(lastDivRate, divIntRate);
}

// Securities are held by symbol as the tables compare them: without regard to case.
std::string PpoSymbolKey(TADOrec& rec, int fldId) { return UpperCase(Trim(rec.TFldValue(fldId).AsString())); }

}  // namespace

// The default stands in for a missing engine as well as for an empty or null value, so callers
// cannot tell these apart from a security that really holds the default.
Variant TPPOrec::SecValue(int SLFfldId, const Variant& Default) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetSLFValue(Trim(TFldValue(ppof::Symbol).AsString()), SLFfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

// The same rule as SecValue, for the account of the current row.
Variant TPPOrec::AcctValue(int ADTfldId, const Variant& Default) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetADTValue(Trim(TFldValue(ppof::ClientAccountNumber).AsString()), ADTfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

double TPPOrec::MinPositionSize() const {
    TFsvOps& ops = FsvOpsOf(*this);
    if (const TPFXcalcs* engine = ops.PFXcalcs()) return engine->MinPositionSize;
    // Two decimals finer than the quantities the user sees: with 3 decimal places the limit is 0.1
    // to the power of 5, or 0.00001.
    return std::pow(0.1, ops.FSUserPrefs().QtyDecPlaces + 2);
}

void TPPOrec::InitializeNotNullFlds(std::string_view AcctNum, TDateTime ValDate, std::string_view Symbol,
                                    std::uint8_t Postype) {
    FsEdit();
    SeTFld(ppof::ClientAccountNumber, Variant(AcctNum));
    SeTFld(ppof::Date, Variant::FromDate(ValDate));
    SeTFld(ppof::Symbol, Variant(Symbol));
    SeTFld(ppof::RType, Variant(static_cast<int>(Postype)));
    // Types up to 15 are cash rows and get "C" and "L"; higher types get "~" in both columns. Type
    // 15 alone also gets the sort mark "*".
    const bool cashRow = Postype <= 15;
    SeTFld(ppof::SortType, Variant(Postype == 15 ? "*" : "~"));
    SeTFld(ppof::CashMargin, Variant(cashRow ? "C" : "~"));
    SeTFld(ppof::ShortLong, Variant(cashRow ? "L" : "~"));
    SeTFld(ppof::AcctID, Variant(""));
    SeTFld(ppof::Strategy, Variant(""));
    SeTFld(ppof::ProgCtrlBits, Variant(0), true);
    // This column may be absent from the set, so it is written only when found.
    if (TFindField(ppof::PriorPrice)) SeTFld(ppof::PriorPrice, Variant(0.0));
    SeTFld(ppof::StalePriceDays, Variant(0));
    SetCtrlBit(kPpoBitIntraDay, false);
    if (TFldValue(ppof::ProgCtrlBits).AsInteger() == 0) InitSLFbasedstuff();
}

// A false result does not always mean domestic: for types other than 15 and 20, or when either
// currency is unknown, the flag is left as it was. Only the first three characters count, and case
// matters. A USD security in a EUR account sets the flag.
bool TPPOrec::SetForeignCurrencyBit() {
    const int type = TFldValue(ppof::RType).AsInteger();
    if (type != 15 && type != 20) return false;
    const std::string secCurrency = Trim(SecValue(slff::Currency, Variant("")).AsString()).substr(0, 3);
    const std::string acctCurrency = Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString()).substr(0, 3);
    if (secCurrency.empty() || acctCurrency.empty()) return false;
    const bool foreign = secCurrency != acctCurrency;
    SetCtrlBit(kPpoBitForeign, foreign);
    return foreign;
}

void TPPOrec::InitSLFbasedstuff() {
    if (!IsOnRecord()) return;
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    if (cDebugLevel > 0) DebugTrace("re-InitSLFbasedstuff for Symb=" + symbol);
    const std::string secSymbol = Trim(SecValue(slff::Symbol, Variant("")).AsString());
    const std::string secCurrency = Trim(SecValue(slff::Currency, Variant("")).AsString());

    // A currency's own code is its cash.
    if (!secCurrency.empty() && !SameText(symbol, "(CASH)") && SameText(symbol, secCurrency)) {
        SeTFld(ppof::RType, Variant(15));
        SeTFld(ppof::CashMargin, Variant("C"));
    }
    // An unknown symbol comes back empty and differs here, so the row keeps its option, price and
    // flag values.
    if (symbol.empty() || !SameText(secSymbol, symbol)) return;

    FsEdit();
    if (secSymbol != symbol) SeTFld(ppof::Symbol, Variant(UpperCase(symbol)));
    // Must be read before the option bits and the cash-like flag are rewritten below, since the
    // type comes from them. It decides later whether the row's own expiry and contract price still
    // apply.
    const TOptionsType oldType = GetOptionType();
    int newType = SecValue(slff::Optiontype, Variant(0)).AsInteger();
    // A row still flagged cash-like from an earlier run is no option either.
    if (newType > 6 || newType < 0 || GetCtrlBit(kPpoBitCashLike)) newType = 0;
    SetProgCtrlNibble(kPpoOptionTypeShift, newType);
    // Both flags are cleared first and set again only if the present security calls for it.
    // SetForeignCurrencyBit cannot be relied on to clear its flag, because it may return without
    // touching it.
    SetCtrlBit(kPpoBitZeroValue, false);
    SetCtrlBit(kPpoBitForeign, false);
    if (SecValue(slff::ValueMethod, Variant(0)).AsInteger() == 1) SetCtrlBit(kPpoBitZeroValue, true);

    const int special = SecValue(slff::Special, Variant(0)).AsInteger();
    const std::string acctCurrency = Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString());
    // Cash-like rows lose the marks for kept and manual prices along with the option type. Setting
    // newType to 0 also sends them through the branch below that empties the option columns.
    if (special == 1 || IsCashSymbol(symbol, secCurrency, acctCurrency)) {
        SetCtrlBit(kPpoBitCashLike, true);
        SetCtrlBit(kPpoBitPriceKept, false);
        SetCtrlBit(kPpoBitManualValue, false);
        SetProgCtrlNibble(kPpoOptionTypeShift, 0);
        newType = 0;
    } else {
        SetCtrlBit(kPpoBitCashLike, false);
        // A price of exactly 1 was a cash-like price, not one to keep.
        if (TFldValue(ppof::MktPrice).AsDouble() == 1.0) {
            SetCtrlBit(kPpoBitPriceKept, false);
            SeTFld(ppof::PriceSource, Variant(""));
        }
    }
    SetCtrlBit(kPpoBitVariableDebt, special == 5);
    // A security without a factor yields 1.0 and so resets the row to 1; a zero or negative factor
    // is ignored and the row keeps its own.
    if (const double factor = SecValue(slff::PriceFactor, Variant(1.0)).AsDouble(); factor > 0.0)
        SeTFld(ppof::PriceFactor, Variant(factor));
    SetForeignCurrencyBit();

    if (newType != 0) {
        SetCtrlBit(kPpoBitITMpricing, SecValue(slff::UseITMpricing, Variant(false)).AsBoolean());
        const bool sameType = newType == oldType;
        // An expiry already on the row survives as long as the option type is unchanged. For
        // symbols shorter than 8 characters the date is worked out from a start 30 days before the
        // position date; longer symbols take the security's date as it stands.
        if (!sameType || TFldValue(ppof::OptionExpDate).AsDate() <= 0) {
            const TDateTime expiry = SecValue(slff::OptionExpireDate, Variant::FromDate(0)).AsDate();
            const TDateTime date =
                Utf8Length(symbol) < 8
                    ? PullDateWithinYear(newType, TFldValue(ppof::Date).AsDate() - 30, expiry)
                    : expiry;
            SeTFld(ppof::OptionExpDate, Variant::FromDate(date));
        }
        // Same type and a contract price already present: the row's price is kept and the work
        // ends here, so the edit has to be posted on this path as well.
        if (sameType && TFldValue(ppof::ContractPrice).AsDouble() != 0.0) {
            fsPostReEdit();
            return;
        }
        SeTFld(ppof::ContractPrice, Variant(SecValue(slff::OptionContractPrice, Variant(0.0)).AsDouble()));
    } else {
        // A row that is no option must not keep the expiry or contract price of an earlier one.
        SeTFld(ppof::OptionExpDate, Variant::Null());
        SeTFld(ppof::ContractPrice, Variant::Null());
        SetCtrlBit(kPpoBitITMpricing, false);
    }
    fsPostReEdit();
}

// Unless prices are to be overridden, a stored factor other than zero is left alone and no look-up
// is made.
void TPPOrec::GetPriceFactor(bool OverridePrices) {
    if (!IsOnRecord()) return;
    const Variant stored = TFldValue(ppof::PriceFactor);
    if (!OverridePrices && !stored.IsEmptyOrNull() && stored.AsDouble() != 0.0) return;
    // The column holds a single-precision value: compare without its representation noise.
    double current = stored.IsEmptyOrNull() ? 0.0 : SingleToRoundedDouble(static_cast<float>(stored.AsDouble()));
    // An empty or zero factor counts as 1. As the value is also the default of the look-up, a
    // security without a factor compares equal and nothing is written.
    if (current == 0.0) current = 1.0;
    const double factor = SecValue(slff::PriceFactor, Variant(current)).AsDouble();
    if (factor == current) return;
    FsEdit();
    SeTFld(ppof::PriceFactor, Variant(factor));
    FsPost();
}

// A zero price is missing only if no flag excuses it, no price source is named and the position is
// large enough to matter. The size is taken without its sign, so short positions count too.
bool TPPOrec::IsMissingPrice() {
    if (!IsOnRecord()) return false;
    if (TFldValue(ppof::MktPrice).AsDouble() != 0.0 || GetCtrlBit(kPpoBitZeroValue) || GetCtrlBit(kPpoBitNoPriceTest) ||
        GetCtrlBit(kPpoBitPriceKept))
        return false;
    return Trim(TFldValue(ppof::PriceSource).AsString()).empty() &&
           std::fabs(TFldValue(ppof::Position).AsDouble()) >= MinPositionSize();
}

bool TPPOrec::IsCashSecurity(bool ChkForSweep) {
    if (!IsOnRecord()) return false;
    const int type = TFldValue(ppof::RType).AsInteger();
    if (type == 10 || type == 15) return true;
    // The security is asked only when the flag is off and the price is exactly 1, which spares
    // most rows the look-up.
    const bool cashLike = GetCtrlBit(kPpoBitCashLike) || (TFldValue(ppof::MktPrice).AsDouble() == 1.0 &&
                                                       SecValue(slff::Special, Variant(0)).AsInteger() == 1);
    if (!ChkForSweep || !cashLike) return cashLike;

    // The account's latest sweep note up to the day after the position date.
    const TDateTime dayAfter = std::floor(TFldValue(ppof::Date).AsDate()) + 1;
    // A position of 20 May accepts notes up to 21 May; one dated 22 May or later is turned down
    // below and the cash-like answer stands.
    auto notes = FsvOpsOf(*this).GetANTrecs(Trim(TFldValue(ppof::ClientAccountNumber).AsString()), "", "", 1.0,
                                            dayAfter, kPpoSweepNoteType, "*", true);
    // Without a note up to that day the record set falls back to the notes of the day after it.
    if (!notes || !notes->IsOnRecord() || notes->TFldValue(antf::CreateDate).AsDate() >= dayAfter + 1)
        return cashLike;
    // With a valid note, a cash-like security counts as cash only if it is the one the note names.
    return SameText(Trim(notes->TFldValue(antf::Symbol).AsString()), Trim(TFldValue(ppof::Symbol).AsString()));
}

bool TPPOrec::IsIntraDayPrice() { return GetCtrlBit(kPpoBitIntraDay); }

double TPPOrec::GetMarginFactor() { return SecValue(slff::MarginFactor, Variant(0.0)).AsDouble(); }

// The type stored in the bits goes first; if it is 0 or the column was not loaded, the symbol's
// own marker decides. The cash-like flag overrules both.
TOptionsType TPPOrec::GetOptionType() {
    if (!IsOnRecord()) return opt_NotOption;
    const Field* bits = FieldOfId(ppof::ProgCtrlBits);
    int type = bits ? GetFieldNibble(*bits, kPpoOptionTypeShift) : 0;
    if (type == 0) type = GetOptionSymbolMarker(Trim(TFldValue(ppof::Symbol).AsString()));
    if (type != 0 && GetCtrlBit(kPpoBitCashLike)) return opt_NotOption;
    return PpoOptionOf(type);
}

// Only types 10 to 20 earn income. A security without a method is treated as method 5; a method
// other than 1, 2, 4 or 5, or a missing computed row, leaves the rate at 0.
Currency TPPOrec::CalcPPOIncome() {
    if (!IsOnRecord()) return Currency();
    const int type = TFldValue(ppof::RType).AsInteger();
    if (type < 10 || type > 20) return Currency();
    double rate = 0.0;
    const int method = SecValue(slff::DistribGeneration, Variant(5)).AsInteger();
    if (method == 2) {
        rate = SecValue(slff::PaymentRate, Variant(0.0)).AsDouble();
    } else if (PpoRateIsComputed(method)) {
        auto slc = FsvOpsOf(*this).GetSLCrec(Trim(TFldValue(ppof::Symbol).AsString()), "*", false);
        if (slc && slc->IsOnRecord())
            rate = PpoComputedRate(method, slc->TFldValue(slcf::LastDivRate).AsDouble(),
                                   slc->TFldValue(slcf::DivIntRate).AsDouble());
    }
    return IncomeAtRate(rate);
}

// Type 10 applies the rate to the value, the others to the units. A rate of 0.5 on 100 units with
// price factor 1 and exchange rate 1.1 gives 55.
Currency TPPOrec::IncomeAtRate(double rate) {
    const double income = TFldValue(ppof::RType).AsInteger() == 10
                              ? rate * TFldValue(ppof::Value).AsDouble()
                              : rate * TFldValue(ppof::Position).AsDouble() * TFldValue(ppof::PriceFactor).AsDouble() *
                                    TFldValue(ppof::XRate).AsDouble();
    return Currency::FromDouble(income);
}

// A symbol that was not collected is looked up on its own, so the answer does not depend on
// ReadFor having seen this row.
double TPPOrec::GetMarginFactor(const TPPOsecurityFigures& Known) {
    const TPPOsecurityFigures::Figures* f = Known.Find(TFldValue(ppof::Symbol).AsString());
    return f ? f->MarginFactor : GetMarginFactor();
}

Currency TPPOrec::CalcPPOIncome(const TPPOsecurityFigures& Known) {
    if (!IsOnRecord()) return Currency();
    const int type = TFldValue(ppof::RType).AsInteger();
    if (type < 10 || type > 20) return Currency();
    const TPPOsecurityFigures::Figures* f = Known.Find(TFldValue(ppof::Symbol).AsString());
    const int method = f ? f->DistribGeneration : 0;
    // The figures may have been collected without income. A method that needs the computed row
    // then goes to the single look-up, because a rate of 0 here would pass for a real one.
    if (!f || (PpoRateIsComputed(method) && !f->ComputedRead)) return CalcPPOIncome();
    double rate = 0.0;
    if (method == 2)
        rate = f->PaymentRate;
    else if (PpoRateIsComputed(method) && f->HasComputed)
        rate = PpoComputedRate(method, f->LastDivRate, f->DivIntRate);
    return IncomeAtRate(rate);
}

// Moves through the whole set and leaves it on the first row, not on the row it was called from.
// Figures passed in are filled and kept, so the caller can use them for margin factors afterwards
// without reading again.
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

// May be called repeatedly: symbols already known are not read a second time. It walks the set to
// its end and does not return to the former row, so the caller has to position it again.
void TPPOsecurityFigures::ReadFor(TPPOrec& Positions, bool Income) {
    if (!Positions.IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(Positions);
    // A symbol's first row counts, as in the look-ups of a single row.
    std::unordered_set<std::string> read;
    std::vector<std::string> symbols;
    for (Positions.FsFirst(); !Positions.Eof(); Positions.Next())
        if (std::string key = PpoSymbolKey(Positions, ppof::Symbol); !key.empty() && bySymbol_.try_emplace(key).second)
            symbols.push_back(std::move(key));
    ForEachRowOfSymbols(ops, rt::SLF, slff::Symbol, symbols,
                        BuildSelectFieldList(rt::SLF,
                                             ByteSet{slff::Symbol, slff::MarginFactor, slff::DistribGeneration,
                                                     slff::PaymentRate},
                                             true),
                        [&](TADOrec& slf) {
                            const auto it = bySymbol_.find(PpoSymbolKey(slf, slff::Symbol));
                            // Rows of symbols nobody asked for are skipped, and so is each further
                            // row of a symbol already read.
                            if (it == bySymbol_.end() || !read.insert(it->first).second) return;
                            Figures& f = it->second;
                            f.MarginFactor = slf.TFldValue(slff::MarginFactor).AsDouble();
                            // A null column leaves the figure at its initial value, much as a
                            // single look-up falls back to its default.
                            if (!slf.TFld(slff::DistribGeneration).IsNull())
                                f.DistribGeneration = slf.TFldValue(slff::DistribGeneration).AsInteger();
                            if (!slf.TFld(slff::PaymentRate).IsNull())
                                f.PaymentRate = slf.TFldValue(slff::PaymentRate).AsDouble();
                        });
    if (!Income) return;

    symbols.clear();
    // Goes through all known symbols and not just the new ones, so those collected earlier without
    // income are caught up now. ComputedRead is set before the query: a symbol without a computed
    // row is then not asked for again, and HasComputed stays false for it.
    for (auto& [key, f] : bySymbol_)
        if (PpoRateIsComputed(f.DistribGeneration) && !f.ComputedRead) {
            f.ComputedRead = true;
            symbols.push_back(key);
        }
    // The set is used again for the second table; without clearing it, the rows of symbols found
    // in the first would all be skipped.
    read.clear();
    ForEachRowOfSymbols(ops, rt::SLC, slcf::Symbol, symbols,
                        BuildSelectFieldList(rt::SLC, ByteSet{slcf::Symbol, slcf::LastDivRate, slcf::DivIntRate}, true),
                        [&](TADOrec& slc) {
                            const auto it = bySymbol_.find(PpoSymbolKey(slc, slcf::Symbol));
                            if (it == bySymbol_.end() || !read.insert(it->first).second) return;
                            it->second.HasComputed = true;
                            it->second.LastDivRate = slc.TFldValue(slcf::LastDivRate).AsDouble();
                            it->second.DivIntRate = slc.TFldValue(slcf::DivIntRate).AsDouble();
                        });
}

// The symbol is trimmed and put in upper case like the stored keys. Null means it was empty or not
// collected, which callers take as the sign to look it up themselves.
const TPPOsecurityFigures::Figures* TPPOsecurityFigures::Find(std::string_view Symbol) const {
    const std::string key = UpperCase(Trim(Symbol));
    if (key.empty()) return nullptr;
    const auto it = bySymbol_.find(key);
    return it == bySymbol_.end() ? nullptr : &it->second;
}

}  // namespace qv
