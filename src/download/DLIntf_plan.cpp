// Planning one service file's downloads symbol by symbol, the direct pricing of options, the purge
// of blank unknown symbols and the look-up job for the others.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "download/DLIntf.h"
#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_SLFrec.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"
#include "schema/io_ClBk.h"
#include "service/DataServiceIntf.h"
#include "service/ServiceSettings.h"

namespace qv {
namespace dlintf_plan {

// Sorts each symbol of a list into one of several paths: a direct option price, an entry for
// another quote service, download plan entries, or the list of unknown symbols.
// DoRelevantDownloads drives the loop and shares the plan, the type set and the override list with
// TRelevantRun, which fills them. The planner may add concrete types to the set, so the loaders
// must start after the loop. Unknown symbols are purged and submitted before that, and the
// statistics come last because they read what the loaders stored.
constexpr TDateTime kEndOfTradingDay = 2.0 / 3.0;           // 16:00
constexpr TDateTime kMarketOpen = 9.5 / 24.0;               // "09:30AM"
// Added to the 09:30 opening this gives 16:00, the same moment as kEndOfTradingDay.
constexpr TDateTime kTradingDayLength = 6.5 / 24.0;
constexpr int kSymbolPauseMs = 50;
constexpr int kOptionPauseMs = 2;
constexpr int kOptionSymbolMinChars = 10;
// Counted in characters, not bytes: CutChars takes this much page text from a marker onwards.
constexpr std::size_t kQuoteTextChars = 255;

// Goes through TheClock, so a test that replaces the clock also moves the planning dates.
TDateTime Today() { return DateOf(TheClock().Now()); }

// Removes one enclosing pair: 'ACME' becomes ACME and '' becomes empty, which the symbol loop then
// skips. A lone quote stays as it is.
std::string StripSingleQuotes(std::string s) {
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') return s.substr(1, s.size() - 2);
    return s;
}

// CsvSvc.Svc gives CsvSvc. This name is compared with a security's override service and decides
// whether options are priced directly.
std::string ServiceNameOf(const CustomIniFile& file) {
    return std::filesystem::path(file.FileName()).stem().string();
}

// A missing column or a null counts as true, so a price that does not say it is final is treated
// as temporary and fetched again.
bool IsNullOrTrue(DataSet& rows, const char* column) {
    Field* f = rows.FindField(column);
    return !f || f->IsNull() || f->AsBoolean();
}

// "*": every approved security, every special one (2) and the user's index symbols that are known.
void ExpandAllSymbols(StringList& symbols, TFsvOps& ops, Connection& db) {
    // The caller's list is refilled in place, so the "*" entry is gone afterwards.
    symbols.Clear();
    const TFSUserPrefs& prefs = ops.FSUserPrefs();
    std::vector<std::string> indexes{prefs.PrimaryMarketIndex};
    for (const auto& s : prefs.SecondaryIndex) indexes.push_back(s);
    std::string sql = "SELECT SLF_Symbol FROM " + std::string(RecTypeTableName(19)) +
                      " WHERE SLF_ApprovalStatus = :A OR SLF_Special = :S";
    Query q(&db);
    std::string inList;
    int n = 0;
    // Index symbols are bound as I0, I1 and so on. Blank ones are skipped without using up a
    // number, so {"AAA", "", "BBB"} gives :I0 and :I1. The binding loop below must skip by the
    // same test, or names and values would no longer match.
    for (const auto& s : indexes) {
        if (Trim(s).empty()) continue;
        const std::string name = "I" + std::to_string(n++);
        inList += (inList.empty() ? "" : ", ") + (":" + name);
    }
    // Left out when no index is set, because an empty IN () is not valid SQL on every backend.
    if (!inList.empty()) sql += " OR SLF_Symbol IN (" + inList + ")";
    q.SetSQL(sql + " ORDER BY SLF_Symbol");
    q.Parameters().ParamByName("A").SetAsBoolean(true);
    q.Parameters().ParamByName("S").SetAsInteger(2);
    n = 0;
    for (const auto& s : indexes) {
        if (Trim(s).empty()) continue;
        q.Parameters().ParamByName("I" + std::to_string(n++)).SetAsString(Trim(s));
    }
    q.Open();
    for (; !q.Eof(); q.Next()) symbols.Add(q.FieldByName("SLF_Symbol").AsString());
}

// The option's price row of the pricing date: the row of that day edited, else a new one appended.
std::unique_ptr<TADOrec> OpenPriceRowForDay(TFsvOps& ops, const std::string& symbol, TDateTime day) {
    // The range starts a day early, so a row found here may belong to the day before. The last row
    // is taken as the latest, which relies on the rows coming in date order.
    auto rows = ops.GetSPHrecsForDateRange(symbol, day - 1, day, "*");
    if (!rows) return nullptr;
    if (rows->IsOnRecord()) {
        rows->FsLast();
        // Editing the existing row keeps a second pricing on the same day from adding another one.
        // With no row, or just an older one, control falls through to the append.
        if (DateOf(rows->TFldValue(sphf::Date).AsDate()) == day) {
            rows->FsEdit();
            return rows;
        }
    }
    rows->FsAppend();
    return rows;
}

// Writes one price for the day, creating or changing its row. A null time leaves the row's time
// alone, and without setTemp the temporary flag is left alone too.
void WriteOptionPrice(TFsvOps& ops, const std::string& symbol, TDateTime day, const Variant& time, double close,
                      const char* source, bool setTemp) {
    auto row = OpenPriceRowForDay(ops, symbol, day);
    if (!row) return;
    row->SeTFld(sphf::Symbol, Variant(symbol));
    row->SeTFld(sphf::Date, Variant::FromDate(day));
    if (!time.IsNull()) row->SeTFld(sphf::Time, time);
    row->SeTFld(sphf::Close, Variant(close));
    row->SeTFld(sphf::DataSource, Variant(std::string(source)));
    if (setTemp) {
        // The time is read back from the row because the caller may have passed none. A row
        // without a time counts as midnight, so a price of today is then marked temporary; one
        // timed 16:00 or later is final.
        const Field* t = row->FindField("SPH_Time");
        const TDateTime rowTime = t && !t->IsNull() ? TimeOf(t->AsDateTime()) : 0;
        row->SeTFld(sphf::TempRecord, Variant(day == Today() && rowTime < kEndOfTradingDay));
    }
    row->FsPost();
    row->UpdateBatch(arAll);
    PauseMs(kOptionPauseMs);
}

// "10:45AM" and the like; -1 when it does not read.
TDateTime ReadAmPmTime(std::string_view text) {
    const std::string t = UpperCase(Trim(text));
    int h = 0, m = 0;
    std::size_t i = 0;
    // Reads one or two digits and fails on none. A third digit is left standing, so "100:15" fails
    // at the check for the colon.
    auto digits = [&](int& v) {
        const std::size_t from = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - from < 2) v = v * 10 + (t[i++] - '0');
        return i > from;
    };
    if (!digits(h) || i >= t.size() || t[i] != ':') return -1;
    ++i;
    if (!digits(m) || m > 59) return -1;
    const std::string rest = Trim(t.substr(i));
    // 4:00PM becomes 16:00 and 12:30PM stays 12:30, while 12:05AM becomes 00:05. Without a suffix
    // the hour is taken as written, so 15:30 also reads.
    if (rest == "PM" && h < 12) h += 12;
    else if (rest == "AM" && h == 12) h = 0;
    else if (!rest.empty() && rest != "AM" && rest != "PM") return -1;
    if (h > 23) return -1;
    // Minutes as a fraction of a day: 10:45AM is 645 / 1440, about 0.448.
    return (h * 60 + m) / 1440.0;
}

// Accepts the result of a find call directly: npos gives an empty text. The position is in bytes
// but the length in characters, so the cut does not split a UTF-8 sequence.
std::string CutChars(const std::string& body, std::size_t at, std::size_t chars) {
    if (at == std::string::npos || at >= body.size()) return {};
    return Utf8Truncate(std::string_view(body).substr(at), chars);
}

// The last price of the option's quote page, 0 when it does not read.
double QuotePagePrice(const std::string& body, const std::string& longSymbol) {
    // Looks first for the price element of this very option. If regularMarketPrice does not follow
    // within the cut, the first element with price hint 4, then 2, is used instead. When neither
    // exists the first cut is kept.
    std::string text = CutChars(body, body.find("\"" + longSymbol + "\" data-test=\"qsp-price"), kQuoteTextChars);
    if (text.find("regularMarketPrice") == std::string::npos) {
        std::size_t at = body.find("data-pricehint=\"4\" value=");
        if (at == std::string::npos) at = body.find("data-pricehint=\"2\" value=");
        if (at != std::string::npos) text = CutChars(body, at, kQuoteTextChars);
    }
    const std::size_t v = text.find("value=\"");
    if (v == std::string::npos) return 0;
    // The 7 skips value=" itself, and the price is expected within the next 80 characters.
    std::string s = Utf8Truncate(std::string_view(text).substr(v + 7), 80);
    // A closing quote ends the number. Without one, the price is taken as text between a tag's end
    // and the next element: x>1.25<fin-streamer is cut to x>1.25 and then to 1.25. The tail must
    // go first, since the tag start is found by its position in the uncut text.
    if (const std::size_t q = s.find('"'); q != std::string::npos) {
        s.resize(q);
    } else {
        const std::size_t f = s.find("<fin-streamer");
        if (f != std::string::npos && f > 0 && std::isdigit(static_cast<unsigned char>(s[f - 1]))) s.resize(f);
        if (const std::size_t g = s.find('>'); g != std::string::npos) s = s.substr(g + 1);
    }
    // The decimal point is fixed, so regional settings cannot change the value. Unreadable text
    // gives 0, which the caller rejects.
    return StrToFloatDecSep(Trim(s), '.', 0);
}

// The as-of time of the quote page (0.01 day when it does not read); zeroPrice for the page's
// placeholder date.
TDateTime QuotePageAsOf(const std::string& body, bool& zeroPrice) {
    zeroPrice = false;
    // The 11 added below is the length of this marker. With npos it is not added, so that CutChars
    // still sees npos and returns nothing.
    const std::size_t at = body.find("<span>As of");
    std::string ten = Utf8Truncate(Trim(CutChars(body, at == std::string::npos ? at : at + 11, 100)), 10);
    if (!ten.empty() && std::string("January 5").find(ten) != std::string::npos) zeroPrice = true;
    // Cuts what follows the time, such as a zone: "10:45AM ED" becomes "10:45AM".
    if (const std::size_t m = ten.find('M'); m != std::string::npos) ten.resize(m + 1);
    const TDateTime t = ReadAmPmTime(ten);
    // 0.01 is about 00:14, before the market opens, so an unreadable time makes the caller's
    // trading-hours check drop the price.
    return t < 0 ? 0.01 : t;
}

// Planning state for one service file. It holds references to the callback, file, facade and plan,
// so these must outlive it.
class TRelevantRun {
public:
    TRelevantRun(TDataService& cb, CustomIniFile& file, TFsvOps& ops, TDLspecList& plan)
        : cb_(cb), file_(file), ops_(ops), plan_(plan), service_(ServiceNameOf(file)) {}

    void PriceOptionDirectly(TADOrec& slf, const std::string& symbol, TDateTime endDate);
    void PlanSymbol(TADOrec& slf, const std::string& symbol, DownloadDataTypeSet& types, StringList& overrides,
                    TDateTime endDate, bool useUserStart, TDateTime userStart);
    const std::string& ServiceName() const { return service_; }
    // Start date worked out most recently. It begins as the caller's date, is overwritten as
    // symbols are planned, and is finally passed to the loaders' run.
    TDateTime WorkStart = 0;

private:
    void PlanDistributions(TADOrec& slf, const std::string& symbol, const std::string& dlSymbol,
                           const std::string& secType, DownloadDataTypeSet& types, TDateTime endDate,
                           bool useUserStart, TDateTime userStart);
    // The end date comes before the start date here, as in TDLspecRec. The symbol is the database
    // key; dlSymbol is the identifier chosen by the security's download type.
    void AddPlan(DownloadDataType type, TDateTime end, TDateTime start, const std::string& symbol,
                 const std::string& dlSymbol, const std::string& secType) {
        plan_.push_back(std::make_unique<TDLspecRec>(type, end, start, symbol, dlSymbol, secType));
    }

    TDataService& cb_;
    CustomIniFile& file_;
    TFsvOps& ops_;
    TDLspecList& plan_;
    std::string service_;
};

// Prices one option without a loader, either from its underlying's close or from the quote page.
// Failures are reported or traced and write nothing, so the symbol loop goes on.
void TRelevantRun::PriceOptionDirectly(TADOrec& slf, const std::string& symbol, TDateTime endDate) {
    const TDateTime pricingDate = PrevBusinessDay(Today());
    // Shifts the local time to market time and caps it at the close: 14:20 with a difference of
    // one hour gives 15:20, and 18:30 with none gives 16:00.
    const TDateTime quoteTime =
        std::min(kEndOfTradingDay, MarketTimeZoneDiff() + TimeOf(TheClock().Now()));
    const std::string asset = Trim(slf.TFldValue(slff::AssetSymbol).AsString());
    if (slf.TFldValue(slff::UseITMpricing).AsBoolean() && !asset.empty()) {
        auto under = ops_.GetSPHrecsForDateRange(asset, pricingDate - 1, pricingDate, "SPH_Symbol,SPH_Date,SPH_Close");
        const double close = under && under->IsOnRecord() ? under->TFldValue(sphf::Close).AsDouble() : 0;
        // Catches a missing row, a zero and a NaN alike. Without this test a missing close would
        // look like a price of 0 and give a put its full strike as value.
        if (!(std::isfinite(close) && close > 0)) {
            cb_.Progress("No close of the underlying " + asset + " for in-the-money pricing of option " + symbol +
                         ". No price written.");
            return;
        }
        const double strike = slf.TFldValue(slff::OptionContractPrice).AsDouble();
        const int kind = slf.TFldValue(slff::Optiontype).AsInteger();
        // With strike 50, kind 2 and a close of 53 gives 3, and kind 1 with a close of 47 also
        // gives 3. Otherwise the value stays 0, and that 0 is stored as a real price.
        double value = 0;
        if (strike > 0 && kind == 2 && close > strike) value = close - strike;
        if (strike > 0 && kind == 1 && close < strike) value = strike - close;
        WriteOptionPrice(ops_, symbol, pricingDate, Variant::FromDate(quoteTime), value, "#ITM", false);
        return;
    }
    // The page shows the present price, which would be wrong for a run that ends before the
    // pricing date.
    if (pricingDate > endDate) return;
    const std::string host = Trim(ReadSrvConfigString(kQuotePageHostValue, ""));
    if (host.empty()) return;
    try {
        const std::string longSymbol = Trim(slf.TFldValue(slff::LongSymbol).AsString());
        const std::string tmpl = "https://" + host + "/quote/SLF_LongSymbol?p=SLF_LongSymbol";
        // Option symbols hold inner blanks, and a "#", "?" or "%" would change what is asked for.
        const std::string url = StringReplace(tmpl, "SLF_LongSymbol", PercentEncode(longSymbol));
        std::string body;
        // Both the finished address and its template are handed over; any result but 0 means the
        // page was not read.
        if (cb_.GetURLbody(url, symbol, body, "longsymb", tmpl) != 0) {
            cb_.Progress("Could not read the quote page of option " + symbol + ". No price written.");
            return;
        }
        double price = QuotePagePrice(body, longSymbol);
        bool zeroPrice = false;
        const TDateTime asOf = QuotePageAsOf(body, zeroPrice);
        if (zeroPrice) price = 0;
        if (!(std::isfinite(price) && price > 0)) {
            cb_.Progress("No price read from the quote page of option " + symbol + ". No price written.");
            return;
        }
        // Both limits count as trading time, so 09:30 and 16:00 are accepted.
        if (asOf < kMarketOpen || asOf > kMarketOpen + kTradingDayLength) return;
        // No time is passed, so the row keeps its own, and WriteOptionPrice derives the temporary
        // flag from that.
        WriteOptionPrice(ops_, symbol, pricingDate, Variant(), price, "Yhoo", true);
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace("  DLIntf - option quote page of " + symbol + " : " + e.what());
    }
}

// Decides for one known security what to fetch and from when. The types set belongs to the caller
// and may grow here; overrides receives symbols that another service must handle.
void TRelevantRun::PlanSymbol(TADOrec& slf, const std::string& symbol, DownloadDataTypeSet& types,
                              StringList& overrides, TDateTime endDate, bool useUserStart, TDateTime userStart) {
    using enum DownloadDataType;
    const int downLoadType = slf.TFldValue(slff::DownLoadType).AsInteger();
    // Tested before the override service, so a symbol set to no download is not passed on to
    // another service either.
    if (downLoadType == 2) {
        cb_.Progress("  In DoRelDLs - Skipping ALL downloads for symbol \"" + symbol +
                     "\" as it is set to NO Download.");
        return;
    }
    const std::string overrideSvc = Trim(slf.TFldValue(slff::OverrideQuoteService).AsString());
    // A symbol whose override names this very service, in any case, is planned here. This also
    // ends the hand-over when the override pass runs that service's file.
    if (!overrideSvc.empty() && !SameText(overrideSvc, service_)) {
        int at = overrides.IndexOf(overrideSvc);
        if (at < 0) {
            auto list = std::make_unique<TSymbolListObj>();
            // Duplicates are ignored only in a sorted list, so sorting is switched on before the
            // first symbol is added.
            list->Symbols.SetSorted(true);
            list->Symbols.SetDuplicates(dupIgnore);
            // Ownership passes to the override list's entry here; later symbols for the same
            // service find the entry by name and join it.
            at = overrides.AddObject(overrideSvc, list.release());
        }
        overrides.ObjectAs<TSymbolListObj>(at)->Symbols.Add(symbol);
        cb_.Progress("Adding symbol : " + symbol + " into override quote service for : " + overrideSvc);
        return;
    }
    std::string dlSymbol = symbol;
    switch (downLoadType) {
        case 1: dlSymbol = Trim(slf.TFldValue(slff::Cusip).AsString()); break;
        case 3: dlSymbol = Trim(slf.TFldValue(slff::LongSymbol).AsString()); break;
        case 4: dlSymbol = Trim(slf.TFldValue(slff::ISIN).AsString()); break;
        case 5: dlSymbol = Trim(slf.TFldValue(slff::SEDOL).AsString()); break;
        default: break;
    }
    const std::string secType = Trim(slf.TFldValue(slff::SecType).AsString());
    const TDateTime today = Today();

    if (types.Has(dl_Current)) {
        // Reads from the day before the last business day up to today and judges by the latest
        // row. A final price makes the current download needless; a temporary one, or none, gets a
        // plan entry for today alone.
        WorkStart = PrevBusinessDay(endDate);
        auto rows = ops_.GetSPHrecsForDateRange(symbol, WorkStart - 1, today, "SPH_Symbol,SPH_Date,SPH_TempRecord");
        bool plan = true;
        if (rows && rows->IsOnRecord()) {
            rows->FsLast();
            plan = IsNullOrTrue(*rows, "SPH_TempRecord");
        }
        if (plan)
            AddPlan(dl_Current, today, today, symbol, dlSymbol, secType);
        else
            cb_.Progress("  In DoRelDLs - Skipping Current DL for symbol \"" + dlSymbol +
                         "\" as Historic Price found. SPHrec.TFldValue(SPH_IsIntradayPrice) = False");
    }

    if (types.Has(dl_Historic) || types.Has(dl_RelevantInfo)) {
        // An empty range: nothing is planned, and the historic type is not added to the set on
        // this symbol's account.
        if (useUserStart && userStart > endDate) {
            cb_.Progress("  In DoRelDLs - Skipping Historic DL for symbol \"" + dlSymbol +
                         "\" as Historic ((not AUseUserStartDate) or (StartDate <= AEndDate)) could be False.");
        } else {
            // The user's date is taken as it is; the stored history is consulted only without one.
            WorkStart = userStart;
            if (!useUserStart) {
                const TDateTime fallback = DefaultDLStartDate(dl_Historic, endDate);
                const char* fields = "SPH_Symbol,SPH_Date,SPH_Time,SPH_TempRecord";
                auto row = ops_.GetLatestSecHistRecToDate(23, symbol, endDate, fields, TacSet{});
                // No stored price up to the end date: start at the default, three months before
                // it.
                if (!row || !row->IsOnRecord()) {
                    WorkStart = fallback;
                } else {
                    WorkStart = DateOf(row->TFldValue(sphf::Date).AsDate());
                    bool temporary = row->TFldValue(sphf::TempRecord).AsBoolean();
                    // A temporary close is replaced by the final one: fetch again from the last final day.
                    while (temporary && WorkStart >= fallback) {
                        // Steps back one stored row at a time. With temporary rows on 17 and 16
                        // May and a final one on 15 May, the start becomes 15 May. If the rows run
                        // out, the default start is used.
                        row = ops_.GetLatestSecHistRecToDate(23, symbol, WorkStart - 1, fields, TacSet{});
                        if (!row || !row->IsOnRecord()) {
                            WorkStart = fallback;
                            break;
                        }
                        WorkStart = DateOf(row->TFldValue(sphf::Date).AsDate());
                        // In this walk a row flagged temporary but timed 16:00 or later counts as
                        // final and ends the search.
                        temporary = row->TFldValue(sphf::TempRecord).AsBoolean() &&
                                    TimeOf(row->TFldValue(sphf::Time).AsDate()) < kEndOfTradingDay;
                    }
                }
            }
            AddPlan(dl_Historic, endDate, WorkStart, symbol, dlSymbol, secType);
            // When just the relevant information was asked for, the set does not yet name historic
            // prices, and the loaders run by the types in it.
            types.Include(dl_Historic);
        }
    }

    if (types.Has(dl_Distributions) || types.Has(dl_RelevantInfo))
        PlanDistributions(slf, symbol, dlSymbol, secType, types, endDate, useUserStart, userStart);

    // A look-up has no period, so both dates are 0 and no security type is passed.
    if (types.Has(dl_SymbolLookUp)) AddPlan(dl_SymbolLookUp, 0, 0, symbol, dlSymbol, "");
}

// Finds a start date and the usual months between payments, then plans only if at least that many
// months have passed since the start. This spares requests for securities whose next payment is
// not yet due.
void TRelevantRun::PlanDistributions(TADOrec& slf, const std::string& symbol, const std::string& dlSymbol,
                                     const std::string& secType, DownloadDataTypeSet& types, TDateTime endDate,
                                     bool useUserStart, TDateTime userStart) {
    using enum DownloadDataType;
    const TDateTime today = Today();
    // Quarterly is assumed until the payment schedule or two stored distributions say otherwise.
    double spanMonths = 3;
    WorkStart = useUserStart ? userStart : DefaultDLStartDate(dl_Distributions, endDate);
    TDateTime lastDist = WorkStart;
    try {
        // The planning loop read the whole row: its payment schedule is at hand.
        auto* sec = dynamic_cast<TSLFrec*>(&slf);
        if (sec && sec->IsOnRecord()) {
            std::uint16_t freq = 0;
            const TDateTime prior = sec->ApplicableDivIntDateFromSecIdSpec(endDate, TDivDatTypes::ddt_PriorPmtDate, freq);
            // The prior payment date may only move the start back, not forward.
            if (prior > 0 && prior < WorkStart) WorkStart = DateOf(prior);
            // Payments per year become months between them: 4 gives 3, and 12 gives 1.
            if (freq > 0) spanMonths = 12 / freq;
        }
    } catch (const std::exception&) {
        // A failed schedule look-up is not fatal: the start date and the three months set above
        // remain in use.
        cb_.Progress(symbol + " Payment Spec Lookup error");
    }
    auto last = ops_.GetLatestSecHistRecToDate(24, symbol, endDate, "SDH_Symbol,SDH_Date", TacSet{});
    const bool anyDistribution = last && last->IsOnRecord();
    if (anyDistribution) {
        lastDist = DateOf(last->TFldValue(sdhf::Date).AsDate());
        auto earlier =
            ops_.GetLatestSecHistRecPriorToDate(24, symbol, lastDist, "SDH_Symbol,SDH_Date", TacSet{});
        if (earlier && earlier->IsOnRecord()) {
            const TDateTime before = DateOf(earlier->TFldValue(sdhf::Date).AsDate());
            // The real gap between the last two distributions outranks the schedule: 91 days give
            // about 2.9 months. Equal dates are passed over, as they would give a gap of 0.
            if (before < lastDist) spanMonths = (lastDist - before) / 31.0;
        }
    }
    if (lastDist < WorkStart) WorkStart = lastDist;
    // Without stored distributions, a start within the last span would fail the test below and
    // nothing would ever be fetched. On 20 May 2024 with 3 months, a start of 15 May is later than
    // 17 February, so it moves to 20 May 2023.
    if (!anyDistribution && today - spanMonths * 31 < WorkStart) WorkStart = today - 366;
    if (SignedMonthSpan(WorkStart, TheClock().Now()) >= spanMonths) {
        // The request begins 15 days before the computed start, so it overlaps the period already
        // covered.
        AddPlan(dl_Distributions, endDate, WorkStart - 15, symbol, dlSymbol, secType);
        types.Include(dl_Distributions);
    } else {
        cb_.Progress("  Skipping Distribution Download due to insufficient Date Span for " + dlSymbol);
    }
}

// Matches the four listed forms exactly, and each of them again inside single quotes.
bool IsBlankSymbol(const std::string& s) {
    static const char* const kBlanks[] = {"", " ", "\"\"", "\" \""};
    for (const char* b : kBlanks)
        if (s == b || s == "'" + std::string(b) + "'") return true;
    return false;
}

// Security rows whose symbol is one of these placeholders are junk left by imports: they are
// removed, and their entries with them.
void PurgeBlankSymbols(StringList& missing, TIOCallBackType& io, TDataService& cb) {
    if (cDebugLevel > 0)
        DebugTrace("  In DLIntf - DoRelevantDownloads Before Delete NotFoundSymList which are invalid(Blanks etc.)");
    std::vector<int> blanks;
    for (int i = 0; i < missing.Count(); ++i)
        if (IsBlankSymbol(missing[i])) blanks.push_back(i);
    // No transaction is opened when there is nothing to delete.
    if (blanks.empty()) return;
    Connection& db = *io.GetDBHandle();
    std::vector<int> removed;
    try {
        db.BeginTrans();
        Query del(&db);
        del.SetSQL("DELETE FROM " + std::string(RecTypeTableName(19)) + " WHERE SLF_Symbol = :S");
        for (int i : blanks) {
            del.Parameters().ParamByName("S").SetAsString(missing[i]);
            // An entry is marked for removal only if a row was really deleted; the others stay in
            // the list for the look-up job.
            if (del.ExecSQL() > 0) removed.push_back(i);
        }
        db.CommitTrans();
    } catch (const std::exception& e) {
        // A failing rollback is swallowed so that the error reported is the one that caused it.
        try {
            db.RollbackTrans();
        } catch (...) {
        }
        cb.Progress(std::string("  In DLIntf - Could not delete the blank symbols. Error : ") + e.what());
        // The list is still untouched here, in step with the rolled-back table.
        return;
    }
    // Deletes from the highest index down, so the remaining indexes stay valid: for 0 and 2, entry
    // 2 goes first.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) missing.Delete(*it);
}

// A job that could not be submitted is only reported; the downloads of the known symbols go ahead.
void SubmitMissingSymbols(const StringList& missing, TDataService& cb) {
    cb.Progress("Submitting missing symbols job for : " + missing.CommaText());
    const TAutoSubmitResult r = CreateJobSubmitter()->SubmitSymbolLookupJob(missing, true);
    if (r != TAutoSubmitResult::Done) cb.Progress(AutoSubmitFailureText("The symbol look-up job", r));
}

}  // namespace dlintf_plan


std::uint8_t DoRelevantDownloads(StringList& SymbolList, DownloadDataTypeSet ADLTypes, TDataService& ACallBack,
                                 StringList& AOverrideList, bool KeepEndDate, bool AUseUserStartDate,
                                 CustomIniFile& AScriptFHandle, TDateTime AEndDate, TDateTime AStartDate) {
    // Stands for "cancelled" until the loaders have run.
    std::uint8_t result = 2;
    TDLspecList plan;
    // The run's own facade; it shares the callback's connection (one thread, and one writer for
    // SQLite while the loaders store).
    TIOCallBackType io(
        nullptr, [&ACallBack](TObject*, const std::string& line) { ACallBack.Progress(line); },
        [&ACallBack] { return ACallBack.Terminated(); }, &ACallBack.QVDBHandle());
    TFsvOps ops("");
    ops.SetCallback(&io);
    dlintf_plan::TRelevantRun run(ACallBack, AScriptFHandle, ops, plan);
    // This value reaches the loaders' run unchanged if no symbol gets as far as planning.
    run.WorkStart = AStartDate;

    if (SymbolList.Count() == 1 && SameText(Trim(SymbolList[0]), "*"))
        dlintf_plan::ExpandAllSymbols(SymbolList, ops, ACallBack.QVDBHandle());
    StringList missing;
    missing.SetSorted(true);
    missing.SetDuplicates(dupIgnore);
    ACallBack.Progress("Downloading for " + std::to_string(SymbolList.Count()) + " Symbols");

    const bool yahoo = ContainsText(run.ServiceName(), "Yahoo");
    TDateTime endDate = AEndDate;
    for (int i = 0; i < SymbolList.Count() && !ACallBack.Terminated(); ++i) {
        if (i > 0) PauseMs(dlintf_plan::kSymbolPauseMs);
        const std::string symbol = dlintf_plan::StripSingleQuotes(SymbolList[i]);
        // "*" only stands for all symbols as the list's one entry; within a list it is no security.
        if (symbol.empty() || Trim(symbol) == "*") continue;
        std::unique_ptr<TADOrec> slf;
        // A symbol of blanks is not looked up but goes straight to the missing list, where the
        // purge deals with it.
        if (!Trim(symbol).empty()) slf = ops.GetSLFrec(symbol, "*");
        if (!slf || !slf->IsOnRecord()) {
            missing.Add(symbol);
            continue;
        }
        // Taken anew for each symbol, so a long run that passes midnight continues with the new
        // day.
        if (!KeepEndDate) endDate = dlintf_plan::Today();
        const int optType = slf->TFldValue(slff::Optiontype).AsInteger();
        // Both the option type and the length are needed: short symbols are planned normally even
        // when the type is set. The long symbol must also be longer than the symbol itself.
        const bool option = (optType == 1 || optType == 2) && Utf8Length(symbol) >= dlintf_plan::kOptionSymbolMinChars;
        const bool longSymbolOption =
            option && Utf8Length(Trim(slf->TFldValue(slff::LongSymbol).AsString())) > Utf8Length(symbol);
        if (longSymbolOption && yahoo) {
            run.PriceOptionDirectly(*slf, symbol, endDate);
            // A directly priced option gets no plan entries, whatever types were requested.
            continue;
        }
        run.PlanSymbol(*slf, symbol, ADLTypes, AOverrideList, endDate, AUseUserStartDate, AStartDate);
    }
    // A cancelled run returns 2 without purging, submitting or downloading; option prices already
    // written and override entries already added remain.
    if (ACallBack.Terminated()) return result;

    // Must precede the submission, so that purged placeholders do not end up in the look-up job.
    dlintf_plan::PurgeBlankSymbols(missing, io, ACallBack);
    if (!missing.IsEmpty()) dlintf_plan::SubmitMissingSymbols(missing, ACallBack);

    ACallBack.Progress("Calling DoTheDownLoadNew function...");
    bool anySucceeded = false;
    result = DoTheDownLoadNew(&ops, plan, ADLTypes, run.WorkStart, endDate, ACallBack, AScriptFHandle, &anySucceeded);
    // A failure with at least one successful loader still goes on to the statistics, because new
    // data has been stored.
    if (result != 0 && !anySucceeded) {
        ACallBack.Progress("DLIntf - DoTheDownLoadNew Failed, skipping UpdateSLCrecsForNewData.");
        return result;
    }
    try {
        UpdateSLCrecsForNewData(ops, plan, ADLTypes);
    } catch (const std::exception& e) {
        ACallBack.Progress(std::string("DLIntf - UpdateSLCrecsForNewData raised exception. Message = ") + e.what());
        // An earlier download error keeps its code; 9 is reported only when the downloads
        // themselves went well.
        if (result == 0) result = 9;
    }
    return result;
}

}  // namespace qv
