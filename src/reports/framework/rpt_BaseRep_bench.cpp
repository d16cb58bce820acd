// The market indexes of an account and their returns over periods, with the per-report result
// cache, and return series over sub-periods of a cash-flow list.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep.h"
#include "schema/fsv_AALfields.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SNHfields.h"

namespace qv {

namespace rbbench {

// Caps the description when an entry is read back from the cache; StoreCached writes it at full
// length.
constexpr std::size_t kDescripChars = 100;
// Index numbers 10 to 12 select the blend and the two models in GetIndexROIForPeriod; numbers from
// 0 up are positions in AcctIdxList.
constexpr int kBlendedIdx = 10;
constexpr int kStaticModel = 11;
constexpr int kDynamicModel = 12;
constexpr std::int32_t kIndexNoteType = 2;
// The report fields of the index returns, annualised returns and statistics: one per listed index
// from the first, then one each for the blended index and the static and dynamic models from the
// blended one.
constexpr int kFirstIdxROIFld = 928;
// Field and spec numbers are found by adding an offset, so these blocks must keep their spacing:
// 928 + 9 = 937, 941 + 9 = 950 and 953 + 9 = 962 leave nine listed indexes in front of each
// blended field.
constexpr int kFirstIdxAnnROIFld = 941;
constexpr int kFirstIdxStatsFld = 953;
constexpr int kBlendedROIFld = 937;
constexpr int kBlendedAnnROIFld = 950;
constexpr int kBlendedStatsFld = 962;
// The statistics spec of the blended index; the two models follow it.
constexpr int kBlendedStatsSpec = 9;

// The text before the first "=", or the whole entry without one.
std::string NamePart(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    return std::string(eq == std::string_view::npos ? entry : entry.substr(0, eq));
}

// The text after the first "=", or the whole text without one.
std::string AfterFirstEq(std::string_view text) {
    const std::size_t eq = text.find('=');
    return std::string(eq == std::string_view::npos ? text : text.substr(eq + 1));
}

// The symbol of an index spec: a composite ("60% SPX, 40% AGG") stays whole; otherwise the weight
// goes, bracketed or not ("SPX (60%)", "60% SPX").
std::string SpecSymbol(std::string_view spec) {
    const std::string t = Trim(spec);
    if (t.find('%') != std::string::npos && t.find('(') == std::string::npos)
        return Utf8Truncate(t, SymbolStr::MaxChars);
    // The weight is parsed only to be separated from the text; what counts here is what is left in
    // rest.
    double weight = 0;
    std::string rest;
    ParsePercentText(t, weight, rest);
    // The bracket that held the weight is no part of the symbol.
    while (!rest.empty() && (rest.back() == '(' || rest.back() == ')' || IsBlankChar(rest.back()))) rest.pop_back();
    while (!rest.empty() && (rest.front() == '(' || rest.front() == ')' || IsBlankChar(rest.front())))
        rest.erase(0, 1);
    return Utf8Truncate(rest, SymbolStr::MaxChars);
}

// Joins head and dates with "~" into the name part of a cache line. The name ends at the first
// "=", so a head must not hold one; for listed indexes NamePart has already cut it off.
std::string PeriodKey(const std::string& Head, TDateTime StartDate, TDateTime EndDate) {
    return Head + "~" + DateToSerialStr(StartDate) + "~" + DateToSerialStr(EndDate);
}

// The figures of one cache line. The defaults stand for any part that ParseCacheValue can't find,
// so a damaged line gives zeros and empty texts.
struct CachedROI {
    double PeriodROI = 0;
    double AnnROI = 0;
    std::string Stats;
    std::string Descrip;
};

// Splits "period~annual&stats#description".
CachedROI ParseCacheValue(const std::string& v) {
    // In "0.05~0.04&x#S&P 500" the first marks are at 4, 9 and 11, which gives 0.05, 0.04, "x" and
    // "S&P 500". Only the first mark of each kind counts, so the description may hold "&" or "#",
    // but the statistics text must not hold "#".
    CachedROI out;
    const std::size_t tilde = v.find('~');
    const std::size_t amp = v.find('&');
    const std::size_t hash = v.find('#');
    // A mark that is absent is npos, the largest value, so the minimum passes over it; v.size()
    // covers a text with no marks at all.
    out.PeriodROI = StrToFloatDef(Trim(v.substr(0, std::min({tilde, amp, hash, v.size()}))), 0);
    if (tilde != std::string::npos && amp != std::string::npos && amp > tilde)
        out.AnnROI = StrToFloatDef(Trim(v.substr(tilde + 1, amp - tilde - 1)), 0);
    // Statistics and description are taken together or not at all: both marks must be there, in
    // this order.
    if (amp != std::string::npos && hash != std::string::npos && amp < hash) {
        out.Stats = v.substr(amp + 1, hash - amp - 1);
        out.Descrip = Utf8Truncate(std::string_view(v).substr(hash + 1), kDescripChars);
    }
    return out;
}

// The return the calculator marks as not meaningful, as it reads back from the cache text.
bool IsNmf(double v) { return std::fabs(v - RoiNotAvailable) < 1e-12; }

// The request's entry in the cache; -1 when none.
int FindCached(const StringList* Cache, const std::string& Key) { return Cache ? Cache->IndexOfName(Key) : -1; }

// Stores the figures under Key once: an entry already there (a not-meaningful return being computed
// again) is overwritten in place.
void StoreCached(StringList* Cache, const std::string& Key, double PeriodROI, double AnnROI, const std::string& Stats,
                 const std::string& Descrip) {
    // Callers store without testing for a cache; with none, the figures are simply not kept.
    if (!Cache) return;
    // This layout and the splitting in ParseCacheValue must change together.
    const std::string line =
        Key + "=" + FloatToStr(PeriodROI) + "~" + FloatToStr(AnnROI) + "&" + Stats + "#" + Descrip;
    // Looking the key up first keeps one line per key, so a recomputed figure can't sit behind an
    // outdated one.
    const int at = Cache->IndexOfName(Key);
    if (at >= 0)
        Cache->Put(at, line);
    else
        Cache->Add(line);
}

}  // namespace rbbench

// Builds the list in two passes: first the index specs are gathered, from the account or from the
// user's preferences, then each is rewritten in place as "spec=description". The caller owns the
// list, which is empty rather than null when FsvOps is missing.
std::unique_ptr<StringList> TBaseReport::GetMktIndexListForAcct(const std::string& AcctNum) {
    auto list = std::make_unique<StringList>();
    if (!FsvOps) return list;
    std::string acct = AcctNum;
    // In a portfolio report "*" means the report's master account. If "*" is still there after
    // this, the indexes come from the user's preferences.
    if (acct == "*" && RptRunType == tReportTypes::pfReport) acct = RptMstrAcctNum;
    if (acct != "*") {
        const auto indices = FsvOps->GetIndicesForAccounts(acct);
        for (int i = 0; indices && i < indices->Count(); ++i) TFsvOps::AddIndexSymbolToList(*list, (*indices)[i]);
    } else {
        const TFSUserPrefs& prefs = FsvOps->FSUserPrefs();
        TFsvOps::AddIndexSymbolToList(*list, prefs.PrimaryMarketIndex);
        for (const std::string& idx : prefs.SecondaryIndex) TFsvOps::AddIndexSymbolToList(*list, idx);
    }
    // Entries are replaced, never removed: the position of an index is also its offset into the
    // report fields and the statistics specs.
    for (int i = 0; i < list->Count(); ++i) {
        const std::string entry = (*list)[i];
        if (entry.empty() || entry == "=") continue;
        const std::string symbol = rbbench::SpecSymbol(entry);
        // A placeholder index becomes a bare "=", which holds its position while its name part is
        // empty; GetIndexROIForPeriod returns zeros for an empty symbol.
        if (StartsText("blankindex", symbol))
            list->Put(i, "=");
        else if (!symbol.empty())
            list->Put(i, entry + "=" + GetSLFvalue(symbol, slff::Description, Variant(std::string())).AsString());
    }
    return list;
}

// Clears the outputs, turns IndexNum into a cache key, returns a usable cached result, and
// otherwise computes and stores one. AcctNum matters only for the two models; the blend goes by
// RptMstrAcctNum and a listed index by its symbol. A cache hit does not run the calculator, so a
// caller that reads statistics from the calculator's own fields must pass UseCache as false.
void TBaseReport::GetIndexROIForPeriod(const std::string& AcctNum, int IndexNum, TDateTime StartDate,
                                       TDateTime EndDate, TROIcalc*& ioROIcalc, std::string& Descrip,
                                       std::string& Symbol, std::string& Stats, double& AnnROI, double& PeriodROI,
                                       bool UseCache) {
    Descrip.clear();
    Symbol.clear();
    Stats.clear();
    AnnROI = PeriodROI = 0;

    // A number that is neither a list position nor 10 to 12 returns here with zeros and empty
    // texts.
    const bool isPlain = AcctIdxList && IndexNum >= 0 && IndexNum < AcctIdxList->Count();
    if (!isPlain && (IndexNum < rbbench::kBlendedIdx || IndexNum > rbbench::kDynamicModel)) return;
    // The statistics field follows the same offsets: position 3 asks for field 956, the static
    // model (11) for 962 + 1 = 963.
    const bool doStats = DisplayField(isPlain ? rbbench::kFirstIdxStatsFld + IndexNum
                                              : rbbench::kBlendedStatsFld + IndexNum - rbbench::kBlendedIdx);
    StringList* cache = nullptr;
    StringList* statsSpecs = nullptr;
    bool gips = false, neverUnder1Yr = false;
    // Passes the calculator by reference, so the caller's pointer may be another one afterwards.
    GetIndexROIspecs(cache, ioROIcalc, gips, neverUnder1Yr, statsSpecs);
    // Dropping the pointer turns off both the lookup and the storing below. It has to come after
    // GetIndexROIspecs, which sets the pointer.
    if (!UseCache) cache = nullptr;
    // Reads the statistics out of the calculator, so it is called only after the return has been
    // computed. Without specs, without a calculator or with too short a spec list the result is an
    // empty text.
    auto statsFor = [&](int spec) {
        return statsSpecs && spec < statsSpecs->Count() && ioROIcalc ? ioROIcalc->GetROIstats((*statsSpecs)[spec])
                                                                     : std::string();
    };

    std::string key;
    if (isPlain) {
        // Set before the lookup because the cache line does not hold the symbol; a hit would
        // otherwise return without one.
        Symbol = rbbench::SpecSymbol(rbbench::NamePart((*AcctIdxList)[IndexNum]));
        if (Symbol.empty()) return;
        // The key holds no account: accounts that list the same index share one entry per period.
        key = rbbench::PeriodKey(Symbol, StartDate, EndDate);
    } else if (IndexNum == rbbench::kBlendedIdx) {
        key = rbbench::PeriodKey(RptMstrAcctNum, StartDate, EndDate);
    } else {
        // The suffix keeps the static model, the dynamic model and the blend of one account apart
        // in the same cache.
        key = rbbench::PeriodKey(AcctNum + (IndexNum == rbbench::kStaticModel ? "~M11" : "~M12"), StartDate, EndDate);
    }
    if (const int at = rbbench::FindCached(cache, key); at >= 0) {
        const rbbench::CachedROI hit = rbbench::ParseCacheValue(cache->ValueFromIndex(at));
        // A not-meaningful return does not count as a hit: it falls through, is computed again and
        // overwrites its entry.
        if (!rbbench::IsNmf(hit.PeriodROI)) {
            PeriodROI = hit.PeriodROI;
            AnnROI = hit.AnnROI;
            Stats = hit.Stats;
            Descrip = hit.Descrip;
            return;
        }
    }
    // Comes after the lookup, so cached figures are still returned when there is nothing to
    // compute with.
    if (!FsvOps || !ioROIcalc) return;
    TROIcalc& calc = *ioROIcalc;

    if (isPlain) {
        // Filled in before the record is fetched, so an index without a record still returns its
        // description, with zero returns and nothing stored.
        Descrip = GetSLFvalue(Symbol, slff::Description, Variant(std::string())).AsString();
        auto computed = FsvOps->GetSLCrec(Symbol, "*", true);
        if (!computed || !computed->IsOnRecord()) return;
        PeriodROI = RecordOps()->GetPHprdROI(*computed, StartDate, EndDate, nullptr, nullptr, calc, AnnROI, gips,
                                             neverUnder1Yr, doStats);
        // Must follow GetPHprdROI, which has just run the calculator for this index.
        Stats = statsFor(IndexNum);
        rbbench::StoreCached(cache, key, PeriodROI, AnnROI, Stats, Descrip);
        return;
    }

    if (IndexNum == rbbench::kBlendedIdx) {
        WriteToReportLog("Blended Index Calcs");
        const char* noteFlds = "ANT_CreateDate,ANT_Subject,ANT_Symbol";
        // Without a master account the note query would read every account's notes.
        const bool hasMstr = !IsAnyValue(Trim(RptMstrAcctNum));
        std::unique_ptr<TADOrec> notes;
        if (hasMstr)
            notes = FsvOps->GetANTrecs(RptMstrAcctNum, "", "", StartDate, EndDate, rbbench::kIndexNoteType, noteFlds,
                                       false);
        // Without a definition in the period, the one in force before it.
        if (hasMstr && (!notes || notes->IsEmpty()))
            notes = FsvOps->GetANTrecs(RptMstrAcctNum, "", "", 2, Date(), rbbench::kIndexNoteType, noteFlds, false);
        // Notes of the master account take precedence; the account's own index list defines the
        // blend only when no note is found.
        if (notes && !notes->IsEmpty()) {
            PeriodROI = FsvOps->ComputeWtdIndexROIsForNoterecs(notes.get(), StartDate, EndDate, calc, AnnROI, gips,
                                                               neverUnder1Yr, doStats);
            // The description comes from the record on which the set stands after the computation:
            // the part of its subject behind the first "=".
            if (notes->IsOnRecord()) Descrip = rbbench::AfterFirstEq(notes->TFldValue(antf::Subject).AsString());
        } else if (AcctIdxList) {
            PeriodROI = FsvOps->ComputeWtdIndexROIs(*AcctIdxList, StartDate, EndDate, calc, AnnROI, gips,
                                                    neverUnder1Yr, doStats);
            // Describes the blend by the names of its parts, joined by commas; placeholders, whose
            // name is empty, are left out.
            for (int i = 0; i < AcctIdxList->Count(); ++i) {
                const std::string name = Trim(rbbench::NamePart((*AcctIdxList)[i]));
                if (!name.empty()) Descrip += (Descrip.empty() ? "" : ",") + name;
            }
        } else {
            // Nothing defines the blend: the zero is kept, so that no one reads the notes again.
            rbbench::StoreCached(cache, key, PeriodROI, AnnROI, Stats, Descrip);
            return;
        }
        Stats = statsFor(rbbench::kBlendedStatsSpec);
        rbbench::StoreCached(cache, key, PeriodROI, AnnROI, Stats, Descrip);
        return;
    }

    // "*" would merge every account's allocations into one model: no account, no model.
    if (IsAnyValue(Trim(AcctNum))) return;
    const bool isStatic = IndexNum == rbbench::kStaticModel;
    WriteToReportLog(isStatic ? "Static Model Index Calcs" : "Dynamic Model Index Calcs");
    // The static model asks for allocations with the end date and 0, the dynamic one with both
    // ends of the period. The dynamic model can therefore get several definitions, one for each
    // allocation date.
    auto notes = GetModelNoteRecs(AcctNum, isStatic ? EndDate : StartDate, isStatic ? 0 : EndDate);
    if (!notes || notes->IsEmpty()) {
        // No allocations: the zero is kept, so that no one reads them again.
        rbbench::StoreCached(cache, key, PeriodROI, AnnROI, Stats, Descrip);
        return;
    }
    PeriodROI = FsvOps->ComputeWtdIndexROIsForNoterecs(notes.get(), StartDate, EndDate, calc, AnnROI, gips,
                                                       neverUnder1Yr, doStats);
    // The static model uses spec 9 + 11 - 10 = 10, the dynamic one spec 11.
    Stats = statsFor(rbbench::kBlendedStatsSpec + IndexNum - rbbench::kBlendedIdx);
    if (notes->IsOnRecord()) Descrip = rbbench::AfterFirstEq(notes->TFldValue(snhf::Note).AsString());
    rbbench::StoreCached(cache, key, PeriodROI, AnnROI, Stats, Descrip);
}

// Recasts an account's allocation rows as index notes, so that the models go through the same
// ComputeWtdIndexROIsForNoterecs as the blend. FsvOps must be set, which the caller has checked.
// The result may be null or empty; the caller treats both as no allocations.
std::unique_ptr<TADOrec> TBaseReport::GetModelNoteRecs(const std::string& AcctNum, TDateTime FromDate,
                                                       TDateTime ToDate) {
    auto alloc = FsvOps->GetAALrecs(AcctNum, "*", FromDate, ToDate, "AAL_AllocationDate,AAL_Symbol,AAL_AllocationPct",
                                    false, true);
    const std::string style = Trim(FsvOps->GetADTData(AcctNum, adtf::InvestmentStyle).AsString());
    // Dates 0 select no rows: an empty set of the notes' shape to hold the model's definitions.
    auto notes = FsvOps->GetSNHrecs("#" + style, 0, 0, 0, "*", false);
    if (!alloc || !notes) return notes;

    // One definition per allocation date, in date order, its lines in the rows' order.
    // Lines are joined by bare commas: the index-list reader splits at commas only, and the note
    // doubles as the model's description.
    std::map<TDateTime, std::string> byDate;
    for (alloc->FsFirst(); !alloc->EoforEmpty(); alloc->Next()) {
        // Cutting off the time puts all rows of one day into one definition.
        const TDateTime day = DateOf(alloc->TFldValue(aalf::AllocationDate).AsDate());
        // The first row of a day creates an empty text here. Rows of 60 SPX and 40 AGG on one day
        // become "60% SPX,40% AGG".
        std::string& lines = byDate[day];
        lines += (lines.empty() ? "" : ",") + FloatToStr(alloc->TFldValue(aalf::AllocationPct).AsDouble()) + "% " +
                 Trim(alloc->TFldValue(aalf::Symbol).AsString());
    }
    // The map runs through its keys in ascending order, so the notes are appended by date whatever
    // the order of the rows.
    for (const auto& [day, lines] : byDate) {
        notes->FsAppend();
        notes->SeTFld(snhf::NoteType, Variant(rbbench::kIndexNoteType));
        notes->SeTFld(snhf::Symbol, Variant("#" + style));
        notes->SeTFld(snhf::Date, Variant::FromDate(day));
        notes->SeTFld(snhf::Note, Variant(lines));
        notes->SeTFld(snhf::TempRecord, Variant(true));
        notes->Post();
    }
    // Appending leaves the set on its last note; the caller gets it back at the first.
    notes->FsFirst();
    return notes;
}

// Resets all results, then computes only what the report displays; the rest keeps its defaults.
// The calls share the member ROIcalc, which the first of them may set.
void TBaseReport::ComputeAcctIndexROIs(const std::string& AcctNum, TAcctIndexROIs& ROIs, TDateTime StartDate,
                                       TDateTime EndDate) {
    ROIs = TAcctIndexROIs{};
    // Required by the call but not used here: only the figures and statistics go into ROIs.
    std::string descrip, symbol;
    if (AcctIdxList)
        for (int i = 0; i < AcctIdxList->Count() && i < static_cast<int>(ROIs.IndexROIs.size()); ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (DisplayField(rbbench::kFirstIdxROIFld + i) || DisplayField(rbbench::kFirstIdxAnnROIFld + i))
                GetIndexROIForPeriod(AcctNum, i, StartDate, EndDate, ROIcalc, descrip, symbol, ROIs.IndexStats[at],
                                     ROIs.IndexAnnROIs[at], ROIs.IndexROIs[at]);
        }
    // The offset from the blend is the same in all three field groups: for the static model it is
    // 1, which tests fields 938, 951 and 963.
    const auto displaysAny = [&](int Idx) {
        const int offset = Idx - rbbench::kBlendedIdx;
        return DisplayAnyFields(rbbench::kBlendedROIFld + offset, rbbench::kBlendedAnnROIFld + offset,
                                rbbench::kBlendedStatsFld + offset, 0, 0);
    };
    if (displaysAny(rbbench::kBlendedIdx))
        GetIndexROIForPeriod(AcctNum, rbbench::kBlendedIdx, StartDate, EndDate, ROIcalc, descrip, symbol,
                             ROIs.BlendedIdxStats, ROIs.BlendedIdxaROI, ROIs.BlendedIdxROI);
    if (displaysAny(rbbench::kStaticModel))
        GetIndexROIForPeriod(AcctNum, rbbench::kStaticModel, StartDate, EndDate, ROIcalc, descrip, symbol,
                             ROIs.StaticModelStats, ROIs.StaticModelPFaROI, ROIs.StaticModelPFROI);
    if (displaysAny(rbbench::kDynamicModel))
        GetIndexROIForPeriod(AcctNum, rbbench::kDynamicModel, StartDate, EndDate, ROIcalc, descrip, symbol,
                             ROIs.DynamicModelStats, ROIs.DynamicModelPFaROI, ROIs.DynamicModelPFROI);
}

namespace rbbench {

// The first valuation on or after Day from From on; -1 when none.
int FirstValuationFrom(const TCFlist& CFlist, int From, TDateTime Day) {
    // Goes by list order, so the entry found is the earliest in time only if the list is sorted by
    // date.
    for (int i = From; i < CFlist.Count(); ++i)
        if (CFlist[i].Srctype == kCFsrcValuation && CFlist[i].Date >= Day) return i;
    return -1;
}

}  // namespace rbbench

// Walks the list from valuation to valuation and adds a row at each one that IsSeriesPeriodEnd
// accepts as the end of a period. The returned list owns its rows and is empty, never null, when
// there is nothing to compute. The caller's arguments change: CFlist is purged, Periodicity may
// come back wider, and ioROIcalc is filled in if it was null.
std::unique_ptr<TObjectList> ComputeROISeries(TBaseReport& Report, TROIcalc*& ioROIcalc, TCFlist& CFlist,
                                              TDateTime BaseDate, TDateTime CloseDate,
                                              const std::string& BetaIdxSymb, TSeriesPrdType& Periodicity,
                                              const ByteSet& IndexSet) {
    ByteSet calcSet{1};
    const bool withBeta = !Trim(BetaIdxSymb).empty();
    if (withBeta) calcSet.Include(2);
    auto result = std::make_unique<TObjectList>(true);
    // Tested before the purges, so a list without a usable valuation is returned as it came.
    if (rbbench::FirstValuationFrom(CFlist, 0, BaseDate) < 0) return result;

    CFlist.PurgeExtraneousValuations();
    CFlist.PurgeNonSyncdValues();
    // The purges may drop entries: the start is found again in what is left.
    int i = rbbench::FirstValuationFrom(CFlist, 0, BaseDate);
    if (i < 0) return result;
    if (Periodicity != TSeriesPrdType::sptFullPeriod)
        Periodicity = roi_series::WidenSeriesPeriodicity(CFlist, Periodicity);

    // Only the annualising flags are read here; the caller's calculator does the work.
    StringList* cache = nullptr;
    StringList* statsSpecs = nullptr;
    // A copy goes to GetIndexROIspecs, since that call may replace the pointer it is given; the
    // caller's own calculator is given up only if there is none.
    TROIcalc* familyCalc = ioROIcalc;
    bool gips = false, neverUnder1Yr = false;
    Report.GetIndexROIspecs(cache, familyCalc, gips, neverUnder1Yr, statsSpecs);
    if (!ioROIcalc) ioROIcalc = familyCalc;
    if (!ioROIcalc) return result;
    TROIcalc& calc = *ioROIcalc;

    // Gathers the flows and period-end valuations of the whole walk for the closing calculation;
    // the single periods are computed from CFlist itself.
    TCFlist subList;
    TDateTime prdStart = CFlist[i].Date;
    // Behind the last valuation there is no next one and the variable keeps its value: the date of
    // that last valuation, or 0 if it was also the first. IsSeriesPeriodEnd then sees no later
    // date.
    TDateTime nextValDate = 0;
    TROIResults res;
    StringList* idxList = Report.GetAcctIdxList();
    while (i < CFlist.Count() && CFlist[i].Date <= CloseDate) {
        int j = i + 1;
        // Stops at the next valuation or at the end of the list; j is also where the walk goes on.
        for (; j < CFlist.Count() && CFlist[j].Srctype != kCFsrcValuation; ++j) subList.AddCFrec(CFlist[j]);
        if (j < CFlist.Count()) nextValDate = CFlist[j].Date;
        if (CFlist[i].Srctype == kCFsrcValuation &&
            roi_series::IsSeriesPeriodEnd(Periodicity, nextValDate, CFlist[i].Date, CloseDate)) {
            subList.AddCFrec(CFlist[i]);
            const TDateTime prdEnd = CFlist[i].Date;
            calc.CalculateROIs(CFlist, BetaIdxSymb, 4, calcSet, withBeta, prdStart, prdEnd, res, gips, neverUnder1Yr,
                               true);
            auto row = std::make_unique<TROISeriesRec>();
            row->PrdStartDate = prdStart;
            row->PrdEndDate = prdEnd;
            row->PrdIRR = res.PeriodROI;
            row->AnnIRR = res.AnnualROI;
            row->TWPrdROI = res.TWPeriodROI;
            row->TWAnnROI = res.TWAnnualROI;
            // These fields must be copied before the index loop below, because computing an index
            // may run the same calculator and overwrite them.
            row->Alpha = calc.fAlpha;
            row->Beta = calc.fBeta;
            row->Sigma = calc.fSigma;
            row->Correlation = calc.fCorrelation;
            row->Sharpe = calc.fSharpe;
            row->Treynor = calc.fTreynor;
            for (int k = 0; idxList && k < idxList->Count() && k < TROISeriesRec::kIndexCount; ++k) {
                const auto at = static_cast<std::size_t>(k);
                // The symbol is filled in even for an index outside IndexSet; only its return and
                // statistics are skipped.
                row->IndexSymbs[at] = Utf8Truncate(rbbench::NamePart((*idxList)[k]), SymbolStr::MaxChars);
                if (!IndexSet.Has(static_cast<std::uint8_t>(k))) continue;
                std::string descrip, symbol, stats;
                double ann = 0;
                // The family may hand out its own calculator: the series keeps to calc, and the
                // statistics come from the one that computed the index.
                TROIcalc* idxCalc = ioROIcalc;
                // The cache is bypassed so that the calculator really runs: its fields are read
                // right after this call and after a hit would still describe an earlier
                // computation.
                Report.GetIndexROIForPeriod(Report.RptMstrAcctNum, k, prdStart, prdEnd, idxCalc, descrip, symbol,
                                            stats, ann, row->IndexROIs[at], false);
                if (!idxCalc) continue;
                const TROIcalc& after = *idxCalc;
                // Filled by position, so this order must match the members of the IndexStats
                // element.
                row->IndexStats[at] = {after.fSigma, after.fAlpha, after.fBeta, after.fCorrelation, after.fSharpe,
                                       after.fTreynor};
            }
            result->Add(std::unique_ptr<TObject>(row.release()));
            // The next period opens on the day this one closed, which leaves no gap between rows.
            prdStart = prdEnd;
            if (Periodicity == TSeriesPrdType::sptFullPeriod) break;
        }
        // The flows up to the next valuation are in the sub-list already: never collect them twice.
        i = j;
    }
    // Runs once more over everything collected, from BaseDate to CloseDate. No row takes up res,
    // so what remains of this run is the state of the calculator, which the caller holds through
    // ioROIcalc.
    if (Periodicity != TSeriesPrdType::sptFullPeriod)
        calc.CalculateROIs(subList, BetaIdxSymb, 5, calcSet, withBeta, BaseDate, CloseDate, res, gips, neverUnder1Yr,
                           true);
    return result;
}

namespace roi_series {

// Decides from a valuation and its successor whether a period closes there. Since valuations need
// not fall on calendar ends, the last one before the calendar moves on can count as well.
bool IsSeriesPeriodEnd(TSeriesPrdType Periodicity, TDateTime NextValDate, TDateTime ValDate, TDateTime CloseDate) {
    ValDate = DateOf(ValDate);
    NextValDate = DateOf(NextValDate);
    auto monthly = [&] {
        if (IsMonthEnd(ValDate)) return true;
        int y = 0, m = 0, d = 0, ny = 0, nm = 0, nd = 0;
        DecodeDate(ValDate, y, m, d);
        DecodeDate(NextValDate, ny, nm, nd);
        // With valuations on 29 March and 2 April, March closes on the 29th because the month
        // changes. The first test rules out a missing successor, whose date is not later than
        // ValDate.
        return NextValDate > ValDate && (ny != y || nm != m);
    };
    int y = 0, m = 0, d = 0;
    DecodeDate(ValDate, y, m, d);
    switch (Periodicity) {
        case TSeriesPrdType::sptDaily:
            return true;
        case TSeriesPrdType::sptWeekly:
            // Day 5 is Friday, counting from Monday as 1. A gap of seven days or more also closes
            // the week, so valuations taken every Wednesday each end one.
            return DayOfTheWeek(ValDate) == 5 || NextValDate - ValDate >= 7;
        case TSeriesPrdType::sptMonthly:
            return monthly();
        case TSeriesPrdType::sptQuarterly:
            // The month must close and be March, June, September or December.
            return monthly() && m % 3 == 0;
        case TSeriesPrdType::sptAnnually: {
            int ny = 0, nm = 0, nd = 0;
            DecodeDate(NextValDate, ny, nm, nd);
            // Besides 31 December, a fall in the month number marks the turn of the year: 30
            // December followed by 2 January gives 12 > 1.
            return (m == 12 && d == 31) || m > nm;
        }
        case TSeriesPrdType::sptFullPeriod:
            // ComputeROISeries does not go past CloseDate, so from there this holds only for a
            // valuation on the closing day itself.
            return ValDate >= DateOf(CloseDate);
    }
    return false;
}

// Goes once through the valuations and moves to the next coarser periodicity when a gap is too
// long for the current one. It never narrows, and one gap moves it by one step at most: starting
// from daily, gaps of 5 and then 12 days give weekly, then monthly.
TSeriesPrdType WidenSeriesPeriodicity(const TCFlist& CFlist, TSeriesPrdType Periodicity) {
    bool havePrior = false;
    TDateTime prior = 0;
    for (int i = 0; i < CFlist.Count(); ++i) {
        // Cash flows between valuations don't count: only valuations can bound a period.
        if (CFlist[i].Srctype != kCFsrcValuation) continue;
        const TDateTime day = CFlist[i].Date;
        if (havePrior) {
            // Dates count in days, so the difference is the gap in days.
            const double gap = day - prior;
            switch (Periodicity) {
                case TSeriesPrdType::sptDaily:
                    // Four days are allowed, so a step from Friday to Tuesday still passes as
                    // daily.
                    if (gap > 4) Periodicity = TSeriesPrdType::sptWeekly;
                    break;
                case TSeriesPrdType::sptWeekly:
                    if (gap > 10) Periodicity = TSeriesPrdType::sptMonthly;
                    break;
                case TSeriesPrdType::sptMonthly:
                    // The longest calendar month, 31 days, stays within the limit of 34, just as a
                    // quarter of 92 days stays within 96 below.
                    if (gap > 34) Periodicity = TSeriesPrdType::sptQuarterly;
                    break;
                case TSeriesPrdType::sptQuarterly:
                    if (gap > 96) Periodicity = TSeriesPrdType::sptAnnually;
                    break;
                default:
                    break;
            }
        }
        // Set for the first valuation too, which has no gap to test and only serves as the start
        // of the next one.
        prior = day;
        havePrior = true;
    }
    return Periodicity;
}

}  // namespace roi_series

}  // namespace qv
