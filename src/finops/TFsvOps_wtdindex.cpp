// Weighted benchmark indices: blends of index securities defined by dated notes, their returns and
// their synthetic price series.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/WtdIndexList.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SNHfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

constexpr std::size_t kWiSymbolChars = 16;
constexpr std::int32_t kWiIndexNoteType = 2;
constexpr int kWiBlendSpecial = 3;
constexpr int kFriday = 6;  // DayOfWeek: Sunday 1 .. Saturday 7

// One component of a blend: its weight in percent and its symbol.
struct WiItem {
    double weight = 0;
    std::string symbol;
};

// Only the part before an item's "=" is read; the rest is a free label.
WiItem WiParseItem(std::string_view item) {
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) item = item.substr(0, eq);
    WiItem out;
    std::string rest;
    ParsePercentText(item, out.weight, rest);
    out.symbol = Utf8Truncate(Trim(rest), kWiSymbolChars);
    return out;
}

// The text of a note's index list: what follows its first "=", when it has one.
std::string WiListText(std::string_view note) {
    const std::size_t eq = note.find('=');
    return std::string(eq == std::string_view::npos ? note : note.substr(eq + 1));
}

// The items of an index-list text, split at commas only (a blank is part of "60% SPX").
void WiSplitItems(std::string_view listText, StringList& items) {
    items.Clear();
    items.SetStrictDelimiter(true);
    items.SetCommaText(TidyQuotedCommaText(listText));
    for (int i = items.Count() - 1; i >= 0; --i) {
        std::string t = Trim(items[i]);
        if (t.empty())
            items.Delete(i);
        else
            items.Put(i, std::move(t));
    }
}

// A "FEE=0.75%" item: the annual fee in percent, taken out of the list; 0 without one.
double WiExtractFee(StringList& items) {
    for (int i = 0; i < items.Count(); ++i) {
        const std::string& t = items[i];
        if (t.size() < 5 || !SameText(std::string_view(t).substr(0, 4), "FEE=") || t.back() != '%') continue;
        double fee = 0;
        if (!TryStrToFloat(Trim(std::string_view(t).substr(4, t.size() - 5)), fee, FixedFormatSettings()) ||
            !std::isfinite(fee))
            continue;
        items.Delete(i);
        return fee;
    }
    return 0;
}

bool WiIsFeeItem(std::string_view item) { return item.size() >= 4 && SameText(item.substr(0, 4), "FEE="); }

// The date and list columns of the notes of a record type; false for a type that holds no index notes.
struct WiNoteCols {
    int date = 0;
    int list = 0;
};
bool WiNoteColsOf(int rectype, WiNoteCols& cols) {
    if (rectype == antf::kRecType) {
        cols = {antf::CreateDate, antf::Subject};
        return true;
    }
    if (rectype == snhf::kRecType) {
        cols = {snhf::Date, snhf::Note};
        return true;
    }
    return false;
}

// The statistics a blend carries over from its components.
struct WiStats {
    double alpha = 0, beta = 0, sigma = 0, correlation = 0, sharpe = 0, treynor = 0;
};

// One component's closes by whole day, in date order.
struct WiSeries {
    std::vector<TDateTime> days;
    std::vector<double> closes;

    // The close of the last row after From and on or before To; false without one.
    bool CloseIn(TDateTime From, TDateTime To, double& close) const {
        const auto it = std::upper_bound(days.begin(), days.end(), To);
        if (it == days.begin()) return false;
        const std::size_t i = static_cast<std::size_t>(it - days.begin()) - 1;
        if (days[i] <= From) return false;
        close = closes[i];
        return true;
    }
    // The first row dated from From up to To; -1 without one.
    TDateTime FirstIn(TDateTime From, TDateTime To) const {
        const auto it = std::lower_bound(days.begin(), days.end(), From);
        return it != days.end() && *it <= To ? *it : -1;
    }
};

WiSeries WiReadSeries(TADOrec* rec) {
    std::vector<std::pair<TDateTime, double>> rows;
    if (rec)
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next())
            rows.emplace_back(std::floor(rec->TFldValue(sphf::Date).AsDate()), rec->TFldValue(sphf::Close).AsDouble());
    // By day whatever order the set gave; of rows of one day the last read counts.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    WiSeries s;
    for (const auto& [day, close] : rows) {
        if (!s.days.empty() && s.days.back() == day) {
            s.closes.back() = close;
            continue;
        }
        s.days.push_back(day);
        s.closes.push_back(close);
    }
    return s;
}

// The dates on which the first component and every further one have a price; a Friday may move to
// the weekend row of a later component that has no Friday price.
std::vector<TDateTime> WiSyncDates(const std::vector<const WiSeries*>& series) {
    if (series.empty()) return {};
    std::vector<TDateTime> dates = series.front()->days;
    for (std::size_t j = 1; j < series.size(); ++j) {
        std::vector<TDateTime> kept;
        kept.reserve(dates.size());
        for (const TDateTime d : dates) {
            const bool friday = DayOfWeek(d) == kFriday;
            const TDateTime found = series[j]->FirstIn(d, friday ? d + 2 : d);
            if (found < 0) continue;
            kept.push_back(friday && found > d ? found : d);
        }
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        dates = std::move(kept);
    }
    return dates;
}

}  // namespace

// ---- definitions

std::unique_ptr<TQVStrObjList> TFsvOps::GetWtdIndexListsFromNotes(std::uint8_t RecType, std::string_view SymbOrAcct,
                                                                  TDateTime StartDate, TDateTime EndDate) {
    auto result = std::make_unique<TQVStrObjList>();
    result->SetSorted(true);
    result->SetDuplicates(dupAccept);
    const std::string key = Trim(SymbOrAcct);
    WiNoteCols cols;
    // Without a symbol or account the queries would read every note.
    if (key.empty() || !WiNoteColsOf(RecType, cols)) return result;
    const bool stopAfterEnd = RecType == snhf::kRecType;
    auto notes = stopAfterEnd ? GetSNHrecs(key, StartDate, Date() + 999, kWiIndexNoteType, "*", false)
                              : GetANTrecs(key, "*", "*", StartDate, EndDate, kWiIndexNoteType, "*", false);
    if (!notes) return result;
    bool first = true;
    for (notes->FsFirst(); !notes->EoforEmpty(); notes->Next()) {
        const TDateTime day = std::floor(notes->TFldValue(cols.date).AsDate());
        // The first definition always counts: it is the one in force when all are later.
        if (stopAfterEnd && !first && day > EndDate) break;
        first = false;
        auto def = std::make_unique<TIndexListObj>();
        WiSplitItems(WiListText(notes->TFldValue(cols.list).AsString()), def->Items);
        result->AddObject(std::to_string(static_cast<long long>(day)), def.release());
    }
    return result;
}

// ---- returns

double TFsvOps::ComputeWtdIndexROIs(const StringList& IndexList, TDateTime StartDate, TDateTime EndDate,
                                    TROIcalc& ROIcalc, double& WtdIdxaROI, bool AIMRize, bool Under1Yrize,
                                    bool DoStats) {
    WtdIdxaROI = 0;
    std::vector<WiItem> items;
    double sum = 0;
    for (int i = 0; i < IndexList.Count(); ++i) {
        items.push_back(WiParseItem(IndexList[i]));
        sum += items.back().weight;
    }
    WiStats stats;
    double result = 0;
    if (sum > 0) {
        for (const WiItem& item : items) {
            const double w = item.weight / sum;
            if (item.symbol.empty() || w <= 0) continue;
            auto computed = GetSLCrec(item.symbol, "*");
            if (!computed || !computed->IsOnRecord()) continue;
            double annual = 0;
            const double period = RecordOps()->GetPHprdROI(*computed, StartDate, EndDate, nullptr, nullptr, ROIcalc,
                                                           annual, false, false, DoStats);
            // A component without a return leaves the blend, as one without computed data does.
            if (period == NoValueRate) continue;
            result += w * period;
            if (annual != NoValueRate) WtdIdxaROI += w * annual;
            stats.alpha += w * ROIcalc.fAlpha;
            stats.beta += w * ROIcalc.fBeta;
            stats.sigma += w * ROIcalc.fSigma;
            stats.correlation += w * ROIcalc.fCorrelation;
            stats.sharpe += w * ROIcalc.fSharpe;
        }
    }
    ROIcalc.fAlpha = stats.alpha;
    ROIcalc.fBeta = stats.beta;
    ROIcalc.fSigma = stats.sigma;
    ROIcalc.fCorrelation = stats.correlation;
    ROIcalc.fSharpe = stats.sharpe;
    if (sum <= 0) return 0;
    const double days = DateOf(EndDate) - DateOf(StartDate);
    if (AIMRize)
        ApplyAIMRAnnualizing(result, WtdIdxaROI, ROIcalc.DaysPerYear, days);
    else if (Under1Yrize && days < ROIcalc.DaysPerYear)
        WtdIdxaROI = result;
    return result;
}

double TFsvOps::ComputeWtdIndexROIsForNoterecs(TADOrec* NoteRecs, TDateTime StartDate, TDateTime EndDate,
                                               TROIcalc& ROIcalc, double& WtdIdxaROI, bool AIMRize, bool Under1Yrize,
                                               bool DoStats) {
    WtdIdxaROI = 0;
    StartDate = DateOf(StartDate);
    EndDate = DateOf(EndDate);
    WiNoteCols cols;
    if (StartDate >= EndDate || !NoteRecs || !NoteRecs->Active() || NoteRecs->IsEmpty() ||
        !WiNoteColsOf(NoteRecs->Rectype, cols))
        return 0;
    const double daysPerYear = ROIcalc.DaysPerYear;
    const double totalDays = EndDate - StartDate;
    auto noteDay = [&] { return std::floor(NoteRecs->TFldValue(cols.date).AsDate()); };
    // The current note's components, less its fee item; the fee in Fee.
    StringList items;
    auto readNote = [&](double& Fee) {
        WiSplitItems(WiListText(NoteRecs->TFldValue(cols.list).AsString()), items);
        Fee = WiExtractFee(items);
    };
    // Positions on the last note dated on or before Day, the first note when all are later.
    auto seekInForce = [&](TDateTime Day) {
        NoteRecs->FsFirst();
        Bookmark inForce = NoteRecs->GetBookmark();
        for (; !NoteRecs->EoforEmpty(); NoteRecs->Next()) {
            if (noteDay() > Day) break;
            inForce = NoteRecs->GetBookmark();
        }
        NoteRecs->GotoBookmark(inForce);
    };

    double result = 0;
    if (NoteRecs->RecordCount() > 1) {
        WiStats stats;
        double alpha = 0;
        seekInForce(StartDate);
        TDateTime subStart = StartDate;
        for (;;) {
            const Bookmark current = NoteRecs->GetBookmark();
            NoteRecs->Next();
            const bool hasNext = !NoteRecs->EoforEmpty();
            const TDateTime subEnd = hasNext ? std::min(noteDay(), EndDate) : EndDate;
            NoteRecs->GotoBookmark(current);
            const double days = subEnd - subStart;
            // A note dated on the day the sub-period starts covers no days of its own.
            if (days > 0) {
                double fee = 0;
                readNote(fee);
                double annual = 0;
                double period = ComputeWtdIndexROIs(items, subStart, subEnd, ROIcalc, annual, false, false, DoStats);
                if (fee > 0 && daysPerYear > 0.1) period -= fee * days / daysPerYear;
                result = ((result / 100 + 1) * (period / 100 + 1) - 1) * 100;
                const double weight = days / totalDays;
                stats.beta += weight * ROIcalc.fBeta;
                stats.sigma += weight * ROIcalc.fSigma;
                stats.correlation += weight * ROIcalc.fCorrelation;
                stats.sharpe += weight * ROIcalc.fSharpe;
                stats.treynor += weight * ROIcalc.fTreynor;
                alpha = ((alpha / 100 + 1) * (ROIcalc.fAlpha / 100 + 1) - 1) * 100;
            }
            if (subEnd >= EndDate || !hasNext) break;
            NoteRecs->Next();
            subStart = std::max(subStart, subEnd);
        }
        WtdIdxaROI = NormalizeRate(daysPerYear, totalDays, result);
        ROIcalc.fAlpha = alpha;
        ROIcalc.fBeta = stats.beta;
        ROIcalc.fSigma = stats.sigma;
        ROIcalc.fCorrelation = stats.correlation;
        ROIcalc.fSharpe = stats.sharpe;
        ROIcalc.fTreynor = stats.treynor;
    } else {
        seekInForce(EndDate);
        double fee = 0;
        readNote(fee);
        result = ComputeWtdIndexROIs(items, StartDate, EndDate, ROIcalc, WtdIdxaROI, false, false, DoStats);
        if (fee > 0 && daysPerYear > 0.1) {
            WtdIdxaROI -= fee;
            result -= fee * totalDays / daysPerYear;
        }
    }
    if (AIMRize)
        ApplyAIMRAnnualizing(result, WtdIdxaROI, daysPerYear, totalDays);
    else if (Under1Yrize && totalDays < daysPerYear)
        WtdIdxaROI = result;
    return result;
}

// ---- synthetic prices

std::unique_ptr<TADOrec> TFsvOps::GetSyntheticSPHrecs(std::string_view IdxSymbol, TDateTime StartDate,
                                                      TDateTime EndDate, bool IsAcctNoteIndex) {
    Progress("GetSyntheticSPHrecs A");
    StartDate = DateOf(StartDate);
    EndDate = DateOf(EndDate);
    // A set of the price-history layout that holds no stored row: the synthetic rows go in here and
    // nowhere else.
    auto synth = GetSPHrecsForDateRange(".~.", 1, 2, "SPH_Symbol,SPH_Date,SPH_Close,SPH_TempRecord");
    for (synth->FsFirst(); !synth->EoforEmpty();) synth->FsDelete();

    auto defs = GetWtdIndexListsFromNotes(IsAcctNoteIndex ? antf::kRecType : snhf::kRecType, IdxSymbol, 2, EndDate);
    if (defs->Count() == 0) return synth;
    auto defDay = [&](int i) { return static_cast<TDateTime>(std::stoll((*defs)[i])); };
    while (defs->Count() >= 2 && defDay(1) <= StartDate) defs->DeleteItemAndObj(0);

    const std::string symbol = Trim(IdxSymbol);
    std::vector<std::pair<TDateTime, double>> rows;  // the synthetic series, in date order
    for (int d = 0; d < defs->Count(); ++d) {
        // The first definition is the one in force at StartDate.
        const TDateTime R = d == 0 ? StartDate : defDay(d);
        const TDateTime T = d + 1 < defs->Count() ? defDay(d + 1) : EndDate;
        const StringList& defItems = defs->ObjectAs<TIndexListObj>(d)->Items;
        std::string line = FormatUserDate(R) + " - " + FormatUserDate(T) +
                           " IndexList.Count = " + std::to_string(defItems.Count()) + "(";
        for (int i = 0; i < defItems.Count(); ++i) line += defItems[i] + "\n";
        Progress(line + ")");

        // A fee item is a charge on the return, not a component with prices of its own.
        std::vector<WiItem> items;
        std::vector<WiSeries> series;
        for (int i = 0; i < defItems.Count(); ++i) {
            if (WiIsFeeItem(defItems[i])) continue;
            WiItem item = WiParseItem(defItems[i]);
            if (item.symbol.empty()) continue;
            auto history = GetSPHrecsForDateRange(item.symbol, R - 94, T + 1, "SPH_Date,SPH_Close", false, true);
            series.push_back(WiReadSeries(history.get()));
            items.push_back(std::move(item));
        }
        std::vector<const WiSeries*> seriesPtrs;
        for (const WiSeries& s : series) seriesPtrs.push_back(&s);
        const std::vector<TDateTime> dates = WiSyncDates(seriesPtrs);
        Progress("SyncdDateList.Count=" + std::to_string(dates.size()));

        const double base = rows.empty() ? 1.0 : rows.back().second;
        // Dates after the last one not after R; with none not after R the first is skipped too.
        std::size_t from = static_cast<std::size_t>(std::upper_bound(dates.begin(), dates.end(), R) - dates.begin());
        if (from == 0) from = 1;
        for (std::size_t k = from; k < dates.size(); ++k) {
            const TDateTime t = dates[k];
            // Each definition values its own days: a later one starts from the value it inherits.
            if (t > T) break;
            double value = 0;
            if (rows.empty()) {
                value = 1.0;
            } else {
                for (std::size_t i = 0; i < items.size(); ++i) {
                    double pt = 0, pr = 0;
                    if (!series[i].CloseIn(t - 368, t, pt) || !series[i].CloseIn(R - 368, R, pr) || pr <= 0) continue;
                    value += base * items[i].weight / 100 * pt / pr;
                }
            }
            if (value > 0) rows.emplace_back(t, value);
        }
    }

    Progress("FillSyntheticSPHrecs Missing recs (e.g. wkends/holidays) Start");
    // Days without a row up to the last synthetic row carry the value before them (the first row's
    // value before it).
    const Variant symbolValue{symbol};
    auto append = [&](TDateTime day, double value) {
        synth->FsAppend();
        synth->SeTFld(sphf::Symbol, symbolValue);
        synth->SeTFld(sphf::Date, Variant::FromDate(day));
        synth->SeTFld(sphf::Close, Variant(value));
        synth->Post();
    };
    TDateTime day = StartDate;
    double carried = rows.empty() ? 0 : rows.front().second;
    for (const auto& [rowDay, value] : rows) {
        if (day > EndDate) break;
        for (; day < rowDay && day <= EndDate; day += 1) append(day, carried);
        append(rowDay, value);
        carried = value;
        day = std::max(day, rowDay + 1);
    }
    Progress("FillSyntheticSPHrecs Missing recs End");
    Progress("FillSyntheticSPHrecs done. Synth SPHrecs Ct=" + std::to_string(synth->RecordCount()));
    synth->FsFirst();
    return synth;
}

std::unique_ptr<TCFlist> TFsvOps::GetPriceHistCFList(std::string_view IdxSymbol, TDateTime StartDate,
                                                     TDateTime EndDate) {
    const std::string symbol = Trim(IdxSymbol);
    if (symbol.empty()) return nullptr;
    auto list = std::make_unique<TCFlist>();
    std::unique_ptr<TADOrec> prices;
    if (GetSLFData(symbol, slff::Special).AsInteger() == kWiBlendSpecial)
        prices = GetSyntheticSPHrecs(symbol, StartDate, EndDate, false);
    else
        prices = GetSPHrecsForDateRange(symbol, StartDate, EndDate, "*");
    const Currency zero;
    if (prices)
        for (prices->FsFirst(); !prices->EoforEmpty(); prices->Next())
            list->AddtoCFList(prices->TFldValue(sphf::Date).AsDate(),
                              Currency::FromDouble(prices->TFldValue(sphf::Close).AsDouble()), zero, zero, zero, zero,
                              zero, 0, kCFsrcValuation);
    auto dists = GetSDHrecsForDateRange(symbol, TacSet{}, StartDate, EndDate, "*");
    if (dists)
        for (dists->FsFirst(); !dists->EoforEmpty(); dists->Next()) {
            const Currency amount = Currency::FromDouble(dists->TFldValue(sdhf::AmountPerShare).AsDouble());
            list->AddtoCFList(dists->TFldValue(sdhf::Date).AsDate(), amount, amount, zero, zero, zero, zero, 0,
                              kCFsrcFlow);
        }
    return list;
}

}  // namespace qv
