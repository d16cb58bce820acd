/*
 * Turns a list of accounts into fee bills for one billing run. Accounts are merged into fee
 * groups, and each group is computed in its own temporary list, whose objects are then layered
 * over the schedule's bands and moved into the run's list. Billed dates and the uniform factor
 * live in the list and are set from the schedule rows before each object is computed. Objects keep
 * a raw pointer to the list that holds them, so every move between lists must also repoint them.
 * Debit accounts are split and blotter rows written only after the last group has arrived.
 */
#include "calcs/fsv_MgmtFeeList.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_AFRfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::feelist_detail {

// The ceiling of a schedule's top band.
const Currency kTopBandCeiling = Currency::FromInt64(1000000000000);

// Days are counted between whole dates, so times of day have no effect. The range test comes
// before the cast because converting a double that does not fit an int is undefined; such a span
// counts as 0.
int WholeDaysBetween(TDateTime From, TDateTime To) {
    const double days = std::floor(To) - std::floor(From);
    return days >= -2e9 && days <= 2e9 ? static_cast<int>(days) : 0;
}

// Callers cut this text to 40 characters before they store it.
std::string PeriodText(TDateTime From, TDateTime To) { return FormatUserDate(From) + "~" + FormatUserDate(To); }

std::string FlagText(bool Flag) { return Flag ? "-1" : "0"; }

// A list copying the settings of Src, for one fee group or one end date of it.
std::unique_ptr<TCalcsMgmtFeeList> NewGroupList(const TCalcsMgmtFeeList& Src) {
    // Naming Src as the source makes the constructor copy its dates, period texts and uniform
    // factor. The average-value setting is not among the fields copied there, so it is carried
    // over by hand.
    TMgmtFeeListArgs args = Src.Args;
    args.SrcMgmtFeeList = &Src;
    auto list = std::make_unique<TCalcsMgmtFeeList>(std::move(args));
    list->DisplAvgValue = Src.DisplAvgValue;
    return list;
}

// Moves every object of From to the end of To, which then owns them.
void MoveFeeObjs(TCalcsMgmtFeeList& From, TCalcsMgmtFeeList& To) {
    // The back pointer is changed before the move, so no object still points at From when that
    // list is destroyed.
    for (auto& obj : From.Items) {
        obj->MgmtFeeList = &To;
        To.Items.push_back(std::move(obj));
    }
    // After the moves From holds only null pointers; clearing them keeps later loops from
    // dereferencing one.
    From.Items.clear();
}

// Rate and fraction of a layer entry "rate=fraction"; a part that is no number counts as 0.
void ReadLayer(const std::string& Entry, double& Rate, double& Fraction) {
    // For "1.25=0.4" the rate is 1.25 and the fraction 0.4. Without an equals sign the whole entry
    // is read as the rate and the fraction is 0.
    const std::size_t eq = Entry.find('=');
    Rate = StrToFloatDef(Entry.substr(0, eq), 0);
    Fraction = eq == std::string::npos ? 0 : StrToFloatDef(Entry.substr(eq + 1), 0);
}


// First and last position day of each account (upper-cased, as the database compares them).
using THeldDays = std::map<std::string, std::pair<TDateTime, TDateTime>>;
THeldDays HeldDays(TFsvOps& FsvOps, std::string_view AcctNums, TDateTime FromDate, TDateTime ToDate) {
    THeldDays held;
    const std::unique_ptr<TADOrec> ppo =
        FsvOps.GetPPOrecsForDateRange(AcctNums, "", FromDate, ToDate, "PPO_ClientAccountNumber,PPO_Date");
    if (!ppo) return held;
    for (ppo->FsFirst(); !ppo->EoforEmpty(); ppo->Next()) {
        // Lookups in the map must trim and upper-case the account in the same way, or a held
        // account is taken for one without positions.
        const std::string acct = UpperCase(Trim(ppo->TFldValue(ppof::ClientAccountNumber).AsString()));
        const TDateTime day = std::floor(ppo->TFldValue(ppof::Date).AsDate());
        auto [it, added] = held.try_emplace(acct, day, day);
        if (!added) {
            // Widening the span in both directions makes the result independent of the order of
            // the rows.
            it->second.first = std::min(it->second.first, day);
            it->second.second = std::max(it->second.second, day);
        }
    }
    return held;
}

}  // namespace qv::feelist_detail

namespace qv {

using namespace feelist_detail;

TCalcsMgmtFeeList::TCalcsMgmtFeeList(TMgmtFeeListArgs args)
    : TMgmtFeeList(std::move(args)), FsvOps(*Args.FsvOps), RptPfCalcs(std::make_unique<TRptPfcalcs>(FsvOps)) {
    // The parameter has already been moved into the base class, so everything from here on reads
    // the member Args.
    ExcludedSymbs = Utf8Truncate(Args.ExcludedSymbs, 255);
    ProfitExcludedTacs = Args.ProfitExcludedTacs;
    BaseAdjExcludedTacs = Args.BaseAdjExcludedTacs;
    SpecdFromDate = Args.FromDate;
    SpecdToDate = Args.ToDate;
    MiscCustRptSpecs = Args.MiscCustomSpecs;
    // The options are searched in upper case, so their spelling in the specifications may use
    // either case.
    const std::string specs = UpperCase(MiscCustRptSpecs);
    ServiceFeeAsPct = specs.find("SERVICE=%") != std::string::npos;
    ProrateServiceFee = specs.find("PRORATESERVICEFEE") != std::string::npos;
    // Without schedule rows this sets only the four dates. It has to run before the copy from a
    // source list, whose dates would otherwise be overwritten.
    SetFeePeriod("", nullptr, SpecdFromDate, SpecdToDate);
    // A missing source, or one of another list type, leaves the dates just set in place.
    if (const auto* src = dynamic_cast<const TCalcsMgmtFeeList*>(Args.SrcMgmtFeeList)) {
        FeeBaseDate = src->FeeBaseDate;
        FeeCloseDate = src->FeeCloseDate;
        AdjBaseDate = src->AdjBaseDate;
        AdvCloseDate = src->AdvCloseDate;
        FullBillingPeriod = src->FullBillingPeriod;
        IncentBillingPeriod = src->IncentBillingPeriod;
        FullBillingDays = src->FullBillingDays;
        UseUniformPrd = src->UseUniformPrd;
        UniformFactor = src->UniformFactor;
        MFETimeShiftForIncentProfit = src->MFETimeShiftForIncentProfit;
    }
}

TCalcsMgmtFeeList::~TCalcsMgmtFeeList() {
    RptPfCalcs.reset();
    Items.clear();
}

// Only the fee objects go; the period, the settings and the object count stay as they were.
void TCalcsMgmtFeeList::Clear() { Items.clear(); }

void TCalcsMgmtFeeList::SetFeePeriod(std::string_view AcctNums, TADOrec* AFRrows, TDateTime FromDate,
                                     TDateTime ToDate) {
    // These defaults hold when there is no schedule row. In that case the period texts, the
    // billing days and the uniform factor keep their previous values.
    FeeBaseDate = FromDate;
    FeeCloseDate = ToDate;
    AdvCloseDate = FeeCloseDate;
    AdjBaseDate = FeeBaseDate;
    if (!AFRrows || !AFRrows->IsOnRecord()) return;

    // The caller walks the schedule: its current row stays current.
    const Bookmark current = AFRrows->GetBookmark();
    // The last row in the set's current order decides the billing months, method and uniform
    // setting for the whole period, so the set must arrive sorted by effective date.
    AFRrows->FsLast();
    int months = AFRrows->TFldValue(afrf::BillingMonths).AsInteger();
    const int method = AFRrows->TFldValue(afrf::FeeMethod).AsInteger();
    UseUniformPrd = AFRrows->TFldValue(afrf::AssumeUniformPeriods).AsBoolean();
    if (!current.Empty() && AFRrows->BookmarkValid(current)) AFRrows->GotoBookmark(current);
    if (Trim(AcctNums).empty()) {
        FirstPTRdate = 0;
        firstPtrRead_ = false;
    } else if (!firstPtrRead_ || firstPtrAccts_ != AcctNums) {
        // The date is read again only when the account text differs from the last one, so the
        // repeated calls for the accounts and segments of one group share a single query.
        FirstPTRdate = std::floor(FsvOps.GetFirstTrnDateForAccts(AcctNums, ""));
        firstPtrAccts_ = std::string(AcctNums);
        firstPtrRead_ = true;
    }

    const bool advance = method == fm_AdvFee || method == fm_AdvAdjFee;
    if (advance) {
        // Advance billing charges the months that follow ToDate. With 3 billing months and a
        // ToDate of 15 June, AdvCloseDate steps forward to 15 September and AdjBaseDate back to 15
        // March; the billed period becomes 15 June to 15 September.
        AdjBaseDate = ToDate;
        if (months == 0) months = std::abs(MonthOf(FeeCloseDate) - MonthOf(FeeBaseDate));
        for (int i = 0; i < months; ++i) {
            AdvCloseDate = IncMonthsKeepMonthEnd(1, AdvCloseDate);
            AdjBaseDate = DecMonthsKeepMonthEnd(1, AdjBaseDate);
        }
        FeeBaseDate = ToDate;
        FeeCloseDate = AdvCloseDate;
    } else if (months > 0) {
        // In arrears, the schedule's months are counted back from ToDate and replace FromDate as
        // the start; with 0 months FromDate stands.
        FeeBaseDate = DecMonthsKeepMonthEnd(months, ToDate);
    }

    FullBillingPeriod = Utf8Truncate(PeriodText(FeeBaseDate, FeeCloseDate), 40);
    const int days = WholeDaysBetween(FeeBaseDate, FeeCloseDate);
    // The field has 16 bits, so the count is clamped first; a negative or very long span would
    // otherwise wrap to an unrelated number. The uniform factor below uses the unclamped count.
    FullBillingDays = static_cast<std::uint16_t>(std::clamp(days, 0, 65535));
    // Incentive fees look back on the elapsed period even when the management fee is billed in
    // advance, so they keep the dates that were passed in.
    IncentBillingPeriod = advance ? Utf8Truncate(PeriodText(FromDate, ToDate), 40) : FullBillingPeriod;
    UniformFactor = UseUniformPrd ? GetUniformMonthFactor(days, FeeCloseDate) : 1.0;
}

void TCalcsMgmtFeeList::AddToListForAccounts(std::string_view AcctNums, TGenerateRecords GenerateRecords,
                                             bool UseMultipleDebitAccts) {
    FsvOps.Progress(" AddToListForAccounts=" + std::string(AcctNums));
    if (Trim(AcctNums).empty()) {
        FsvOps.Progress(" No Accounts...exiting..");
        return;
    }
    for (const TFeeMergeEntry& entry : BuildMergeList(AcctNums)) {
        FsvOps.Progress(entry.Key);
        std::unique_ptr<TCalcsMgmtFeeList> group =
            GetFeeSubListForAcctGrp(entry.Key, entry.Accts, SpecdFromDate, SpecdToDate);
        FsvOps.Progress(" FeeObj Ct=" + std::to_string(FeeObjCt));

        // The fees due are read from the group's objects before they move here; they count the asset
        // fees and service charges alone, which the minimum fee leaves as they are.
        std::vector<std::string> accts;
        // Each account is listed once, in order of first appearance, since layering can leave
        // several objects for one account and the fees due are summed over all of them in one
        // call.
        for (const auto& obj : group->Items)
            if (std::none_of(accts.begin(), accts.end(), [&obj](const std::string& a) { return a == obj->AcctNum; }))
                accts.push_back(obj->AcctNum);
        for (const std::string& acct : accts) StoreAnnualFeesDue(acct, *group);

        // Remembers where this group's objects will start, so that only the newly taken ones are
        // repointed.
        const std::size_t taken = Items.size();
        ApplyMinFeesAndTakeGroup(*group, entry.SumMinFees);
        // This must happen before the group is released, or the objects would keep a pointer to a
        // destroyed list.
        for (std::size_t i = taken; i < Items.size(); ++i) Items[i]->MgmtFeeList = this;
        group.reset();
        PauseMs(5);
    }
    // Splitting comes before the records because the blotter rows are built from the debit
    // accounts and amounts it changes.
    if (UseMultipleDebitAccts) SplitDebitAccounts();
    GenerateFeeRecords(GenerateRecords);
    FsvOps.Progress(" AddToListForAccounts-B");
}

std::unique_ptr<TCalcsMgmtFeeList> TCalcsMgmtFeeList::GetFeeSubListForAcctGrp(std::string_view,
                                                                              std::string_view AcctNums,
                                                                              TDateTime FromDate, TDateTime ToDate) {
    std::unique_ptr<TCalcsMgmtFeeList> group = NewGroupList(*this);
    FsvOps.Progress(" GetFeeSubListForAcctGrp " + std::string(AcctNums));
    const std::unique_ptr<TADOrec> adt = FsvOps.GetADTrecs(AcctNums, "*");
    const int acctRows = adt ? adt->RecordCount() : 0;
    bool anyMultiDate = false;
    // The uniform factor each object was computed with: a multi-date run changes it per segment.
    std::vector<double> factors;
    // An empty map also covers a missing or empty account set, so the account loop below never
    // touches a null set.
    const THeldDays held = acctRows > 0 ? HeldDays(FsvOps, AcctNums, FromDate, ToDate) : THeldDays();

    // Objects and factors are added in pairs, so entry i of one belongs to entry i of the other.
    // The group's period must be set before the call, because the factor is recorded as it stands
    // at that moment.
    const auto addComputed = [&](TADOrec& afr, TDateTime from, TDateTime to) {
        std::unique_ptr<TCalcsFeeObj> obj = group->NewFeeObj();
        obj->ComputeValues(*group, adt.get(), &afr, from, to, *group->RptPfCalcs, group->ExcludedSymbs,
                           afr.TFldValue(afrf::IncentiveRate).AsDouble() > 0);
        group->Items.push_back(std::move(obj));
        factors.push_back(group->UniformFactor);
        ++FeeObjCt;
    };

    if (!held.empty())
        for (adt->FsFirst(); !adt->EoforEmpty(); adt->Next()) {
            const std::string acct = adt->TFldValue(adtf::ClientAccountNumber).AsString();
            const auto days = held.find(UpperCase(Trim(acct)));
            // An account without a position day in the period gets no bill.
            if (days == held.end()) continue;
            TDateTime start = FromDate, end = ToDate;
            // An account first held after the period began is billed from its first transaction,
            // searched from the day before FromDate. If none is found, the period's start stays.
            if (days->second.first > FromDate) {
                const std::unique_ptr<TADOrec> first =
                    FsvOps.GetEarliestNextPTRrec(QuotedStr(acct, '\''), FromDate - 1, "", TacSet(), false, "PTR_Date");
                if (first && first->IsOnRecord() && !first->Eof())
                    start = std::floor(first->TFldValue(ptrf::Date).AsDate());
            }
            // An account whose positions stop early is billed only to its last position day.
            if (days->second.second < ToDate) end = days->second.second;

            const std::unique_ptr<TADOrec> afr = FsvOps.GetAFRrecsForAcctNum(acct, FromDate, ToDate, "*");
            if (!afr || !afr->IsOnRecord()) continue;
            // The last row after this sort is the top band of the latest effective date; its
            // method and settings steer how the account is billed.
            afr->SetSort("AFR_EffectiveDate, AFR_MinAmount");
            afr->FsLast();
            const int method = afr->TFldValue(afrf::FeeMethod).AsInteger();
            const bool nonProRated = afr->TFldValue(afrf::NonProRatedEndValue).AsBoolean() &&
                                     (method == fm_BegValFee || method == fm_EndValFee);
            const int months = afr->TFldValue(afrf::BillingMonths).AsInteger();
            // Once one account asks for multi-date detail, the accounts after it in this walk are
            // cut into segments as well.
            const bool multiDate = afr->TFldValue(afrf::MultiDateFeeDetail).AsBoolean() || anyMultiDate;

            TDateTime billFrom = start;
            // Without proration the start is counted back from the end, whatever day the account
            // began. With 3 months and an end of 15 June, billing runs from 15 March even if the
            // account opened in May.
            if (nonProRated && months > 0) {
                billFrom = DecMonthsKeepMonthEnd(months, end);
                FullBillingPeriod = Utf8Truncate(PeriodText(billFrom, FeeCloseDate), 40);
            }
            if (multiDate) {
                anyMultiDate = true;
                for (afr->FsFirst(); !afr->EoforEmpty(); afr->Next()) {
                    const TDateTime rowDate = std::floor(afr->TFldValue(afrf::EffectiveDate).AsDate());
                    if (rowDate > end) break;
                    // Bands of one effective date share one segment: the first closes it and moves
                    // billFrom to that date, and the others are skipped here. From 1 January, rows
                    // of 1 February, 1 February and 1 March give two segments, one ending on each
                    // date.
                    if (rowDate <= billFrom) continue;
                    // ComputeValues is handed the set itself and may leave it on another row, so
                    // the walk's place is kept and restored.
                    const Bookmark row = afr->GetBookmark();
                    group->SetFeePeriod(AcctNums, afr.get(), billFrom, rowDate);
                    addComputed(*afr, billFrom, rowDate);
                    if (afr->BookmarkValid(row)) afr->GotoBookmark(row);
                    billFrom = rowDate;
                }
            } else {
                afr->FsFirst();
                // The list's period covers the whole run, while the object below gets only the
                // account's own part of it.
                group->SetFeePeriod(AcctNums, afr.get(), FromDate, ToDate);
                addComputed(*afr, billFrom, end);
            }
        }
    FsvOps.Progress(" GetFeeSubListForAcctGrp B");

    if (anyMultiDate) {
        // Each billing segment's end date is layered on its own, at the uniform factor of its segment,
        // the segments in order of first appearance.
        std::vector<std::pair<std::string, std::unique_ptr<TCalcsMgmtFeeList>>> byEndDate;
        for (std::size_t i = 0; i < group->Items.size(); ++i) {
            std::unique_ptr<TCalcsFeeObj>& obj = group->Items[i];
            const std::string key = DateToSerialStr(obj->EndDate);
            auto it =
                std::find_if(byEndDate.begin(), byEndDate.end(), [&key](const auto& e) { return e.first == key; });
            if (it == byEndDate.end()) {
                it = byEndDate.insert(byEndDate.end(), {key, NewGroupList(*group)});
                // The new list copied the factor of the segment computed last, so the one recorded
                // for this object replaces it.
                it->second->UniformFactor = factors[i];
            }
            obj->MgmtFeeList = it->second.get();
            it->second->Items.push_back(std::move(obj));
        }
        // Only null pointers are left after the regrouping; they must go before the layered
        // objects are moved back in.
        group->Items.clear();
        for (auto& [key, dateList] : byEndDate) {
            ApplyFeeLayers(*dateList, acctRows);
            MoveFeeObjs(*dateList, *group);
        }
    } else {
        ApplyFeeLayers(*group, acctRows);
    }
    FsvOps.Progress(" GetFeeSubListForAcctGrp Done");
    return group;
}

std::unique_ptr<StringList> TCalcsMgmtFeeList::BuildFeeLayers(std::string_view AcctNum, StringList& Ranges,
                                                              Currency Amount, TDateTime Date) {
    Ranges.Clear();
    auto layers = std::make_unique<StringList>();
    // The fractions below divide by the amount, so a zero amount yields no layers at all.
    if (Amount.IsZero()) return layers;
    const std::vector<TFeeRateRow> rows = LatestFeeRates(FeeRateRowsForAcct(FsvOps, AcctNum, Date, Date));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Currency floor = rows[i].MinAmount;
        const bool top = i + 1 == rows.size();
        // A band is charged by the layering of the row above it; the top band by its own.
        const TFeeRateRow& next = top ? rows[i] : rows[i + 1];
        const Currency ceiling = top ? kTopBandCeiling : next.MinAmount;
        const std::string range =
            top ? ">" + FormatWithMagnitude(floor.ToDouble())
                : FormatWithMagnitude(floor.ToDouble()) + "-" + FormatWithMagnitude(ceiling.ToDouble());
        const Currency inRange = CalcAmountInRange(next.FeeLayering, Amount, floor, ceiling);
        // With bands from 0 at 1 and from 1,000,000 at 0.5, a layered amount of 1,250,000 gives
        // "1=0.8" and "0.5=0.2". A negative amount has negated slices, so its fractions still come
        // out positive. Entries and range texts are added together and share an index.
        layers->Add(FloatToStr(rows[i].FeeRate) + "=" + FloatToStr(inRange.ToDouble() / Amount.ToDouble()));
        Ranges.Add(range);
        // The test follows the adding, so a first band that charges nothing still leaves one
        // entry.
        if (inRange.IsZero()) break;
    }
    return layers;
}

void TCalcsMgmtFeeList::ApplyFeeLayers(TCalcsMgmtFeeList& List, int AcctRowCount) {
    if (List.Items.empty()) return;
    const TCalcsFeeObj& first = *List.Items.front();
    // A positive group basis means the objects already carry their group's average rate, so
    // layering them again would charge them twice over.
    if (first.GroupBasis > Currency()) {
        FsvOps.Progress("Using Group " + first.FeeGroup + " $Assets=" + CurrToStr(first.GroupBasis) + " " +
                        " Fee Rate=" + FloatToStr(first.GrpAvgFeePct) + "%");
        return;
    }
    Currency total;
    for (const auto& obj : List.Items) total += obj->FeeBasis;
    const bool layered = first.FeeLayered == fl_Layered;
    const bool merged = first.FeeLayered <= fl_Layered && AcctRowCount > 1 && first.FeeUseGroup != fg_None;
    if (layered) FsvOps.Progress("Layering=" + FlagText(layered) + " Merged=" + FlagText(merged));
    if (first.FeeUseGroup != fg_None) FsvOps.Progress("Fee Group =" + first.FeeGroup);
    const std::vector<TFeeRateRow> rows =
        LatestFeeRates(FeeRateRowsForAcct(FsvOps, first.AcctNum, first.EndDate, first.EndDate));
    if (rows.empty()) return;

    if (layered) {
        std::vector<std::unique_ptr<TCalcsFeeObj>> made;
        StringList ranges;
        std::unique_ptr<StringList> layers;
        // Merged accounts share one split of their combined basis. With 750,000 and 500,000 under
        // bands from 0 and 1,000,000, each account has 0.8 of its own basis in the lower band and
        // 0.2 in the upper.
        if (merged) layers = BuildFeeLayers(first.AcctNum, ranges, total, first.EndDate);
        for (const auto& obj : List.Items) {
            // Unmerged objects each follow their own account's schedule at their own end date.
            if (!merged) layers = BuildFeeLayers(obj->AcctNum, ranges, total, obj->EndDate);
            for (int j = 0; j < layers->Count(); ++j) {
                double rate = 0, fraction = 0;
                ReadLayer(layers->Strings(j), rate, fraction);
                // The first layer is kept even with a zero fraction, so every object that has
                // layers stays represented.
                if (j > 0 && !(fraction > 0)) continue;
                std::unique_ptr<TCalcsFeeObj> layer = List.NewFeeObj();
                Currency bandFloor;
                layer->InitFrom(j, *obj, List.UniformFactor, rate, fraction, bandFloor, false, ranges[j]);
                made.push_back(std::move(layer));
            }
        }
        if (!made.empty()) {
            // The source objects are destroyed here, and the reference first with them; nothing
            // below may read it. When the total was zero no layers were made, and the computed
            // objects stay in the list.
            List.Items = std::move(made);
            FeeObjCt = List.Count();
        }
    } else {
        // The search runs from the highest band down, and the first floor at or below the total
        // sets the rate for the whole basis. With floors 0 and 1,000,000, a total of 1,250,000
        // takes the second rate; a total below every floor takes the lowest band's.
        const auto band =
            std::find_if(rows.rbegin(), rows.rend(), [total](const TFeeRateRow& r) { return r.MinAmount <= total; });
        const double rate = band != rows.rend() ? band->FeeRate : rows.front().FeeRate;
        for (int i = 0; i < List.Count(); ++i) {
            TCalcsFeeObj& obj = *List.Items[static_cast<std::size_t>(i)];
            obj.MinAmount = Currency();
            Currency bandFloor;
            // The object is both source and target of this call, so InitFrom must tolerate reading
            // fields it is also writing.
            obj.InitFrom(i, obj, List.UniformFactor, rate, 1, bandFloor, true, "");
        }
    }

    // A schedule without a rate or a minimum bills service charges alone: row k's charge to object k,
    // the first taking the account's override when it has a usable one.
    if (rows.front().MinFee <= Currency() && rows.front().FeeRate <= 0) {
        const Currency overrideCharge = List.Items.front()->GetSrvcOverrideChrg();
        // Clearing all charges first leaves none on objects beyond the last schedule row.
        for (const auto& obj : List.Items) obj->ServiceCharges = Currency();
        const std::size_t paired = std::min(rows.size(), List.Items.size());
        for (std::size_t k = 0; k < paired; ++k) {
            TCalcsFeeObj& obj = *List.Items[k];
            // An override note that is not an amount comes back as -0.01, fails this test, and
            // leaves the first row's own charge in force.
            const Currency charge =
                FeeCents((k == 0 && overrideCharge >= Currency() ? overrideCharge : rows[k].ServiceCharge).ToDouble());
            obj.ServiceCharges = obj.MinAmount.IsZero() ? charge : Currency();
            // The total is rebuilt from its parts rather than increased, so a charge it already
            // contained is not counted twice.
            obj.TotalFees = obj.MgmtFee + obj.IncentiveFee + charge;
            SetFeesPlusTax(obj);  // tax, debit and advisor split follow the new total
            SplitAdvisorShare(obj);
        }
    }
}

}  // namespace qv
