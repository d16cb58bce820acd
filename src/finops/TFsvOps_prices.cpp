// Market prices of one symbol and day: from the facade's close-price cache, from the security's
// valuation rule, or from the price history with a download request to the service's own job server
// when the history has nothing usable; exchange rates between currencies and the currency look-ups.
//
// The cache is two levels of sorted string lists: day keys (the whole-day serial in decimal digits)
// whose objects are day lists of symbols whose objects are TPriceCacheObj entries. Engines price the
// same symbols for the same day many times within one job, so a cache hit does no database, clock or
// allocation work beyond the two binary searches.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "finops/JobSubmitter.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

constexpr std::size_t kPcSourceChars = 4;
constexpr std::int64_t kPcDayCloseMs = (19 * 60 + 30) * 60 * 1000;  // the day's closes are in from 19:30
constexpr std::int64_t kPcMarketCloseMs = 16 * 60 * 60 * 1000;      // an intraday row this late is a close
constexpr int kPcMaxReads = 11;
constexpr std::int64_t kPcReReadPauseMs = 50;

// The price-history columns a look-up reads (SPH_Close8 so that the record class can prefer it).
constexpr std::string_view kPcSphSelect =
    "SPH_Symbol,SPH_Date,SPH_Time,SPH_DataSource,SPH_Close,SPH_Close8,SPH_TempRecord";

struct PcFields {
    int SphSymbol = Fld(rt::SPH, "SPH_Symbol");
    int SphDate = Fld(rt::SPH, "SPH_Date");
    int SphTime = Fld(rt::SPH, "SPH_Time");
    int SphSource = Fld(rt::SPH, "SPH_DataSource");
    int SphClose = Fld(rt::SPH, "SPH_Close");
    int SphIntraday = Fld(rt::SPH, "SPH_TempRecord");
    int SlfCurrency = Fld(rt::SLF, "SLF_Currency");
    int SlfCusip = Fld(rt::SLF, "SLF_Cusip");
    int SlfPriceFactor = Fld(rt::SLF, "SLF_PriceFactor");
    int SlfMaxStale = Fld(rt::SLF, "SLF_MaxStalePriceDays");
    int SlfDownLoadType = Fld(rt::SLF, "SLF_DownLoadType");
    int SlfSpecial = Fld(rt::SLF, "SLF_Special");
    int SlfValueMethod = Fld(rt::SLF, "SLF_ValueMethod");
    int AdtCustodian = Fld(rt::ADT, "ADT_Custodian");
    int AdtBaseCurrency = Fld(rt::ADT, "ADT_BaseCurrency");
};
const PcFields& Pc() {
    static const PcFields f;
    return f;
}

// One day of the cache: symbol -> TPriceCacheObj, sorted, owning its entries.
class PcDayPrices : public TObject {
public:
    PcDayPrices() { Symbols.SetSorted(true); }
    TQVStrObjList Symbols;
};

// The day key of a whole day without building a string.
class PcDayKey {
public:
    explicit PcDayKey(TDateTime day) {
        const auto r = std::to_chars(buf_, buf_ + sizeof buf_, static_cast<long long>(day));
        size_ = static_cast<std::size_t>(r.ptr - buf_);
    }
    std::string_view View() const { return {buf_, size_}; }

private:
    char buf_[24];
    std::size_t size_ = 0;
};

std::int64_t PcMsOfDay(TDateTime t) { return std::llround(std::fabs(TimeOf(t)) * kMSecsPerDay); }

bool PcIsPairSymbol(std::string_view symbol) { return symbol.find_first_of(">}") != std::string_view::npos; }

std::string PcText(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : v.AsString(); }

// Empty, null or anything but a number or a numeric text: 0.
double PcToDouble(const Variant& v) {
    if (v.IsNumeric()) return v.AsDouble();
    if (v.IsStr()) {
        Variant d;
        if (v.TryAsType(varDouble, d)) return d.AsDouble();
    }
    return 0;
}

// MakeSafeName cut to a symbol's width; a symbol with nothing to change is used as it stands.
std::string_view PcSafeSymbol(std::string_view symbol, std::string& buf) {
    bool plain = !symbol.empty() && symbol.size() <= dated::kSymbolChars && !IsBlankChar(symbol.front()) &&
                 !IsBlankChar(symbol.back());
    for (std::size_t i = 0; plain && i < symbol.size(); ++i) {
        const char c = symbol[i];
        plain = c != ' ' && c != '"' && c != '\'' && c != ',' && c != '`';
    }
    if (plain) return symbol;
    buf = Utf8Truncate(MakeSafeName(symbol), dated::kSymbolChars);
    return buf;
}

// The latest business day on or before day. The calendar's rules cost a date decode or two, so the
// answers of the days asked last are kept (with the holiday switch they were worked out under).
TDateTime PcPrevBusinessDay(TDateTime day) {
    struct Slot {
        TDateTime day = -1e9;
        TDateTime result = 0;
        bool june19 = false;
    };
    thread_local Slot slots[64];
    const bool june19 = ObserveJune19Holiday();
    Slot& s = slots[static_cast<std::uint64_t>(static_cast<std::int64_t>(day)) & 63u];
    if (s.day != day || s.june19 != june19) s = Slot{day, PrevBusinessDay(day), june19};
    return s.result;
}

// A column of the security row, or the default when the row set lacks it.
Variant PcSlfValue(TADOrec& slf, int fld, const Variant& def) {
    if (!slf.TFindField(fld)) return def;
    Variant v = slf.TFldValue(fld);
    return v.IsEmptyOrNull() ? def : v;
}

// ---- the close-price cache

const TPriceCacheObj* PcLookupCachedClosePrice(const TFsvOps& ops, std::string_view symbol, TDateTime reqDate,
                                               TDateTime minDate) {
    const TQVStrObjList& days = ops.ClosePriceLists;
    int at = -1;
    for (TDateTime day = DateOf(reqDate); day >= minDate; day -= 1) {
        if (days.Find(PcDayKey(day).View(), at)) break;
        at = -1;
    }
    if (at < 0) return nullptr;
    // Only the latest cached day is asked for the symbol: a zero entry there ends the walk.
    const auto* list = dynamic_cast<const PcDayPrices*>(days.Objects(at));
    int entry = -1;
    if (!list || !list->Symbols.Find(symbol, entry)) return nullptr;
    const auto* hit = dynamic_cast<const TPriceCacheObj*>(list->Symbols.Objects(entry));
    if (!hit || !(hit->Price > 0) || hit->PriceDate < minDate) return nullptr;
    return hit;
}

void PcStoreCachedClosePrice(TFsvOps& ops, std::string_view symbol, std::string_view source, bool intraday,
                             double price, TDateTime priceTime, TDateTime priceDate) {
    TQVStrObjList& days = ops.ClosePriceLists;
    const PcDayKey key(DateOf(priceDate));
    int at = -1;
    if (!days.Find(key.View(), at)) {
        auto made = std::make_unique<PcDayPrices>();
        at = days.AddObject(std::string(key.View()), made.release());  // the list owns its day lists
    }
    auto* list = dynamic_cast<PcDayPrices*>(days.Objects(at));
    if (!list) {
        ops.Progress("SymbPrcList=Nil");
        return;
    }
    int entry = -1;
    TPriceCacheObj* cached = nullptr;
    const bool listed = list->Symbols.Find(symbol, entry);
    if (listed) cached = dynamic_cast<TPriceCacheObj*>(list->Symbols.Objects(entry));
    const bool fresh = cached == nullptr;
    if (fresh) {
        auto made = std::make_unique<TPriceCacheObj>();
        cached = made.get();
        if (listed)
            list->Symbols.PutObject(entry, made.release());
        else
            list->Symbols.AddObject(std::string(symbol), made.release());  // owned by the day list
    }
    if (!fresh && cached->PriceTime == priceTime && cached->Price == price) return;
    cached->PriceDate = DateOf(priceDate);
    cached->PriceTime = priceTime;
    cached->Price = price;
    cached->PrcSource = Utf8Truncate(source, kPcSourceChars);
    cached->Intraday = intraday;
}

// ---- one price look-up

struct PcPriceCall {
    TFsvOps& Ops;
    std::string_view Symbol;
    TDateTime ReqDate;  // whole day
    TDateTime MinDate;
    TDateTime Today;
    int StaleDays;
    int PriorDays;
    std::string CustCode;  // the price source rows are restricted to; empty for none
    double& Result;
    std::string& DataSource;
    TDateTime& PriceDateTime;
    bool& IsIntraday;
    TDateTime PriceDate = 0;  // of the price ReadLatestSPHPrice took
};

bool PcHasRows(TADOrec* rows) { return rows && rows->Active() && !rows->IsEmpty(); }

// Whether the freshly read range's first row may be cached: an intraday row of an earlier day only
// when it was stamped at the close or later.
bool PcPriceRecIsCacheable(PcPriceCall& c, TADOrec* rows) {
    if (!PcHasRows(rows)) return false;
    const PcFields& f = Pc();
    rows->FsFirst();
    bool cacheable = true;
    if (!rows->TFldIsNullorBlank(f.SphTime)) {
        const TDateTime rowDate = DateOf(rows->TFldValue(f.SphDate).AsDate());
        if (rowDate < c.Today && rows->TFldValue(f.SphIntraday).AsBoolean())
            cacheable = PcMsOfDay(rows->TFldValue(f.SphTime).AsDate()) >= kPcMarketCloseMs;
    }
    if (cacheable) c.IsIntraday = false;
    return cacheable;
}

void PcStoreNoPrice(PcPriceCall& c) { PcStoreCachedClosePrice(c.Ops, c.Symbol, "", false, 0, 0, c.ReqDate); }

// The latest row of the range (of the account's custodian when it has rows of its own). A usable
// price sets the result and the outputs and is cached; a range without a usable row files a zero
// entry for the day asked.
bool PcReadLatestSPHPrice(PcPriceCall& c, TADOrec* rows) {
    if (!PcHasRows(rows)) {
        PcStoreNoPrice(c);
        return false;
    }
    const PcFields& f = Pc();
    if (!c.CustCode.empty()) {
        rows->PushFilter(BuildFieldCondition(rt::SPH, f.SphSource, kSqlOpEquals, c.CustCode));
        if (rows->IsEmpty()) rows->PopFilter(false);
    }
    rows->FsLast();
    const TDateTime rowDate = DateOf(rows->TFldValue(f.SphDate).AsDate());
    const bool inWindow = c.MinDate <= rowDate && rowDate <= c.ReqDate;
    if (!inWindow && !(c.ReqDate - rowDate <= c.StaleDays + c.PriorDays)) {
        PcStoreNoPrice(c);
        return false;
    }
    const double price = rows->TFldValue(f.SphClose).AsDouble();
    std::string source = PcText(rows->TFldValue(f.SphSource));
    // A hand-entered zero is a price; any other zero is a missing one and leaves the result alone.
    if (!(price > 0) && Trim(source) != "#") return false;
    const TDateTime priceTime = std::fabs(TimeOf(rows->TFldValue(f.SphTime).AsDate()));
    const bool intraday = rows->TFldValue(f.SphIntraday).AsBoolean();
    c.Result = price;
    c.IsIntraday = intraday;
    c.PriceDateTime = rowDate + priceTime;
    c.PriceDate = rowDate;
    PcStoreCachedClosePrice(c.Ops, c.Symbol, source, intraday, price, priceTime, rowDate);
    c.DataSource = std::move(source);
    return true;
}

// A range that may be cached and whose latest row gives a price. An empty range still goes through
// ReadLatestSPHPrice, so that the failed look-up files its zero entry for the day asked.
bool PcReadCacheablePrice(PcPriceCall& c, TADOrec* rows) {
    const bool cacheable = PcPriceRecIsCacheable(c, rows);
    if (!cacheable && PcHasRows(rows)) return false;
    return PcReadLatestSPHPrice(c, rows) && cacheable;
}

// The security's own download kind as it is handed back to the caller. "Neither download nor fetch"
// comes back as "don't download": the caller's variable serves its later look-ups of other symbols,
// which must still read their price history.
TDnloadType PcDnloadTypeOf(std::int32_t stored) {
    if (stored < 0 || stored > static_cast<std::int32_t>(TDnloadType::DontDLorFetch)) return TDnloadType::DnloadIfNeeded;
    if (stored == static_cast<std::int32_t>(TDnloadType::DontDLorFetch)) return TDnloadType::DontDnload;
    return static_cast<TDnloadType>(stored);
}

}  // namespace

// ---- prices

double TFsvOps::GetPHMktPrice(TDateTime ReqDate, std::string_view Symbol, const Variant& OrigPrice,
                              bool /*StalePriceOk: the stale window is the security's*/, std::string& DataSource,
                              TDateTime& PriceDateTime, TDnloadType& DnloadType, bool& IsIntraday,
                              std::uint16_t PriorDays, bool WaitForDnLoadResult, std::string_view ADTCustCode) {
    double result = PcToDouble(OrigPrice);
    IsIntraday = false;
    PriceDateTime = 0;
    DataSource.clear();
    std::string symbolBuf;
    const std::string_view symbol = PcSafeSymbol(Symbol, symbolBuf);
    if (symbol.empty()) return result;

    const TDateTime day = DateOf(ReqDate);
    const TDateTime minDate = PcPrevBusinessDay(day);
    if (const TPriceCacheObj* hit = PcLookupCachedClosePrice(*this, symbol, day, minDate)) {
        result = hit->Price;
        DataSource = hit->PrcSource;
        PriceDateTime = hit->PriceDate + hit->PriceTime;
        IsIntraday = hit->Intraday;
        // An intraday price serves until the hour turns; then the history is asked again.
        if (!hit->Intraday || HourOf(TheClock().Now()) <= HourOf(hit->PriceTime)) return result;
    }
    const TDateTime now = TheClock().Now();
    const TDateTime today = DateOf(now);
    const bool todayBeforeClose = day == today && PcMsOfDay(now) < kPcDayCloseMs;
    const TDateTime futureDate = day > today ? day : 0;

    if (DnloadType == TDnloadType::DontDLorFetch) return result;
    TADOrec* slf = GetRelevantSLFrec(symbol, false);
    if (!slf || !slf->IsOnRecord()) return result;
    const PcFields& f = Pc();
    // The engine's cached row may be replaced by later look-ups: take what is needed now.
    const std::string currency = Trim(PcText(PcSlfValue(*slf, f.SlfCurrency, Variant(""))));
    const std::string cusip = Trim(PcText(PcSlfValue(*slf, f.SlfCusip, Variant(""))));
    const double priceFactor = PcSlfValue(*slf, f.SlfPriceFactor, Variant(0.0)).AsDouble();
    int staleDays = PcSlfValue(*slf, f.SlfMaxStale, Variant(0)).AsInteger();
    const std::int32_t storedDnload = PcSlfValue(*slf, f.SlfDownLoadType, Variant(0)).AsInteger();
    const std::int32_t special = PcSlfValue(*slf, f.SlfSpecial, Variant(0)).AsInteger();
    const std::int32_t valueMethod = PcSlfValue(*slf, f.SlfValueMethod, Variant(0)).AsInteger();

    // The security's valuation rule; a currency and a currency pair are always priced from history.
    if (!SameText(symbol, currency) && !PcIsPairSymbol(symbol)) {
        const std::int32_t mode = special == 1 || IsCashSymbol(symbol, currency, "") ? 2 : valueMethod;
        if (mode == 3) return result;
        if (mode == 1) {
            DataSource = "zero";
            PriceDateTime = day;
            return 0;
        }
        if (mode == 2) {
            DataSource = "unit";
            PriceDateTime = day;
            return priceFactor > 0 && priceFactor != 1 ? 1.0 / priceFactor : 1.0;
        }
    }

    if (PriorDays > 0 && staleDays == 0) staleDays = PriorDays;
    if (DnloadType != TDnloadType::DontDnload) DnloadType = PcDnloadTypeOf(storedDnload);
    if (staleDays < 0) staleDays = 1;
    TDateTime startDate = minDate - PriorDays;
    if (DnloadType == TDnloadType::DontDnload) startDate = minDate - staleDays;

    std::unique_ptr<TADOrec> rows;
    bool futureRowsKept = false;
    if (futureDate > 0) {
        auto futureRows = GetSPHrecsForDateRange(symbol, futureDate, futureDate, kPcSphSelect);
        if (PcHasRows(futureRows.get())) {
            rows = std::move(futureRows);
            futureRowsKept = true;
            staleDays += static_cast<int>(futureDate - today);
        } else {
            startDate = today - 3;
        }
    }
    if (startDate >= day) startDate = day - 1;
    if (!futureRowsKept) {
        rows = GetSPHrecsForDateRange(symbol, startDate, day, kPcSphSelect);
        if (!PcHasRows(rows.get()) && cusip.size() > 7) rows = GetSPHrecsForDateRange(cusip, startDate, day, kPcSphSelect);
    }

    PcPriceCall call{.Ops = *this,
                     .Symbol = symbol,
                     .ReqDate = day,
                     .MinDate = minDate,
                     .Today = today,
                     .StaleDays = staleDays,
                     .PriorDays = PriorDays,
                     .CustCode = MultiCustodianPricing ? Trim(Utf8Truncate(ADTCustCode, kPcSourceChars)) : std::string(),
                     .Result = result,
                     .DataSource = DataSource,
                     .PriceDateTime = PriceDateTime,
                     .IsIntraday = IsIntraday};
    // Before the evening the day's closes are not in yet: only a download can give today's price.
    if (!todayBeforeClose && PcReadCacheablePrice(call, rows.get()) && call.PriceDate == day && DnloadType != TDnloadType::AlwaysDownload) {
        IsIntraday = false;
        return result;
    }

    // A security that may neither be downloaded nor fetched is not downloaded either.
    const bool mayDownload = DnloadType != TDnloadType::DontDnload && DnloadType != TDnloadType::DontDLorFetch;
    if (!DownloadsActive || !mayDownload || day > today) {
        if (!DownloadsActive && cDebugLevel > 0) DebugTrace("  No Download Service Active!");
        return result;
    }

    startDate = minDate - staleDays - PriorDays;
    if (startDate >= minDate) startDate = minDate - 1;
    const DownloadDataTypeSet kinds = todayBeforeClose
                                          ? DownloadDataTypeSet{DownloadDataType::dl_Current}
                                          : DownloadDataTypeSet{DownloadDataType::dl_Historic,
                                                                DownloadDataType::dl_Distributions};
    TAutoSubmitResult answer = TAutoSubmitResult::Done;
    try {
        StringList symbols;
        symbols.Add(std::string(symbol));
        answer = CreateJobSubmitter()->SubmitDLJob(symbols, kinds, startDate, day, true);
    } catch (...) {
        DnloadType = TDnloadType::DontDnload;
        throw;
    }
    if (answer != TAutoSubmitResult::Done) {
        // The caller's later look-ups need not try again.
        DnloadType = TDnloadType::DontDnload;
        if (cDebugLevel > 0)
            DebugTrace("  Download failed for " + std::string(symbol) + " Res=" + std::to_string(ResultCode(answer)) +
                       " Turning Download off");
    }
    PauseMs(1);
    rows.reset();
    if (answer != TAutoSubmitResult::Done) return result;

    // The download runs as a job of its own; its rows are polled for only when the caller waits.
    const int reads = WaitForDnLoadResult ? kPcMaxReads : 1;
    for (int i = 0; i < reads; ++i) {
        if (i > 0) PauseMs(kPcReReadPauseMs);
        rows.reset();
        rows = GetSPHrecsForDateRange(symbol, startDate, day, kPcSphSelect);
        if (!rows) break;
        if (PcReadCacheablePrice(call, rows.get())) break;
    }
    if (rows && rows->IsOnRecord())
        PriceDateTime =
            DateOf(rows->TFldValue(f.SphDate).AsDate()) + std::fabs(TimeOf(rows->TFldValue(f.SphTime).AsDate()));
    return result;
}

void TFsvOps::ClearPriceLists() { ClosePriceLists.Clear(); }

// ---- exchange rates

double TFsvOps::GetExchgRate(TDateTime ReqDate, std::string_view FromCurrency, std::string_view ToCurrency,
                             std::string_view /*AcctBaseCurrency: the rate is the pair's alone*/, bool StalePriceOk,
                             double DefaultXrate, TDateTime& PriceDateTime, std::string_view ADTCustCode) {
    const std::string from = Trim(Utf8Truncate(FromCurrency, dated::kCurrencyChars));
    const std::string to = Trim(Utf8Truncate(ToCurrency, dated::kCurrencyChars));
    std::string source;
    auto price = [&](const std::string& symbol, double origPrice, TDateTime& when) {
        TDnloadType dnload = TDnloadType::DontDnload;
        bool intraday = false;
        return GetPHMktPrice(ReqDate, symbol, Variant(origPrice), StalePriceOk, source, when, dnload, intraday, 0,
                             false, ADTCustCode);
    };
    auto usable = [&](double p) { return p != 0 && source != "unit" && PriceDateTime > 0; };

    if (!from.empty() && !to.empty()) {
        for (const char* separator : {">", "}"}) {
            const double direct = price(from + separator + to, 0, PriceDateTime);
            if (usable(direct)) return direct;
            const double reverse = price(to + separator + from, 0, PriceDateTime);
            if (usable(reverse)) return 1.0 / reverse;
        }
    }

    // No pair price: both currencies' own prices, when they are of one day.
    PriceDateTime = 0;
    const double fromPrice = price(from, 1.0, PriceDateTime);
    TDateTime toDate = 0;
    double toPrice = price(to, 1.0, toDate);
    if (toPrice == 0 || toDate == 0) {
        toPrice = 1.0;
        toDate = ReqDate;
    }
    const bool sameDay = DateOf(toDate) == DateOf(PriceDateTime);
    if (sameDay && PriceDateTime != 0) return fromPrice / toPrice;
    if (!sameDay) PriceDateTime = 0;
    return DefaultXrate;
}

double TFsvOps::GetXrateForAcctDateAndSymbol(std::string_view AcctNum, TDateTime ADate, std::string_view Symbol,
                                             TDateTime& XrateDateTime, double OrigXRate) {
    if (SameText(Trim(Symbol), "(CASH)")) return 1.0;
    const PcFields& f = Pc();
    TPFXcalcs* calcs = PFXcalcs();
    std::string custCode;
    if (MultiCustodianPricing && calcs)
        custCode = Utf8Truncate(PcText(calcs->GetADTValue(AcctNum, f.AdtCustodian, Variant(""))), kPcSourceChars);
    if (PcIsPairSymbol(Symbol)) {
        TDnloadType dnload = TDnloadType::DontDnload;
        std::string source;
        bool intraday = false;
        return GetPHMktPrice(ADate, Symbol, Variant(OrigXRate), false, source, XrateDateTime, dnload, intraday, 0,
                             false, custCode);
    }
    const std::string base = GetBaseCurrency(AcctNum);
    const std::string currency = Utf8Truncate(GetCurrencyFromSymbol(base, Symbol, ""), dated::kCurrencyChars);
    if (SameText(Trim(currency), Trim(base))) {
        XrateDateTime = ADate;
        return 1.0;
    }
    XrateDateTime = 0;
    if (Trim(currency).empty()) return OrigXRate;
    const Variant stale = calcs ? calcs->GetSLFValue(Trim(currency), f.SlfMaxStale, Variant(0)) : Variant(0);
    const bool stalePriceOk = !stale.IsEmptyOrNull() && stale.AsInteger() > 0;
    return GetExchgRate(ADate, currency, base, base, stalePriceOk, OrigXRate, XrateDateTime, custCode);
}

// ---- currencies

std::string TFsvOps::GetBaseCurrency(std::string_view AcctNum) {
    std::string currency;
    if (TPFXcalcs* calcs = PFXcalcs())
        currency = Utf8Truncate(PcText(calcs->GetADTValue(AcctNum, Pc().AdtBaseCurrency, Variant(""))),
                                dated::kCurrencyChars);
    if (Trim(currency).empty()) currency = FSUserPrefs_->BaseCurrency;
    return currency;
}

std::string TFsvOps::GetCurrencyFromSymbol(std::string_view BaseCurrency, std::string_view Symbol,
                                           std::string_view AcctNum) {
    const PcFields& f = Pc();
    TPFXcalcs* calcs = PFXcalcs();
    std::string currency;
    if (calcs && !SameText(Trim(Symbol), "(CASH)"))
        currency = PcText(calcs->GetSLFValue(Symbol, f.SlfCurrency, Variant(std::string(BaseCurrency))));
    if (!Trim(currency).empty()) return currency;
    if (!Trim(BaseCurrency).empty()) return std::string(BaseCurrency);
    if (calcs && !Trim(AcctNum).empty()) return PcText(calcs->GetADTValue(AcctNum, f.AdtBaseCurrency, Variant("")));
    return {};
}

}  // namespace qv
