/*
 * Groups accounts for management-fee billing and works out the rate an account pays on its group's
 * combined assets. FeeRateRowsForAcct feeds both jobs with schedule rows sorted by effective date
 * and floor, and the callers lean on that order when they take a front or back row. BuildMergeList
 * gathers a run's accounts by fee class and group value. GetFeeRateForAcctUsingAcctGroup follows
 * the other path: GetRelevFeeAccts names the accounts, GetFeeBasisForAcctGroup sums their values,
 * and that basis then picks one band's rate or averages several.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "calcs/fsv_MgmtFeeList.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_AFRfields.h"
#include "schema/fsv_CDTfields.h"

namespace qv::feelist_groups_detail {

// FeeRateRowsForAcct reads these ten columns and no others, so a column added there has to be
// added here too.
constexpr std::string_view kFeeRateFields =
    "AFR_EffectiveDate,AFR_FeeClass,AFR_FeeMethod,AFR_FeeLayering,AFR_UseGroupValues,AFR_MinAmount,AFR_FeeRate,"
    "AFR_MinFee,AFR_ServiceCharge,AFR_SumMinFees";

// An empty or null column counts as 0, so FeeGroupOf and FeeMethodOf get a number either way.
std::int32_t StoredNumber(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.AsInteger(); }

// Cuts the key an entry shows, not the key it is matched by: "LONGFEECLASS-0123:TAXID-987654" is
// shown as "LONGFEECLASS-0123:TAXI".
constexpr std::size_t kMergeKeyChars = 22;
// The account columns a fee group's value is read from.
constexpr std::string_view kGroupFields = "ADT_ClientAccountNumber,ADT_TaxIdentifier,ADT_AccountGroup,ADT_AccountCode";

// The value an account is grouped by (ADTrec stands on its row); empty when it has none.
std::string GroupValue(TFsvOps& FsvOps, TADOrec& ADTrec, TFeeGroup Group, const std::string& AcctNum) {
    // Family and client group are looked up by account number; the other kinds read the current
    // row, which must have been fetched with kGroupFields.
    switch (Group) {
        case fg_None:
            return AcctNum;
        case fg_TaxId:
            return ADTrec.TFldValue(adtf::TaxIdentifier).AsString();
        case fg_Family:
            return FsvOps.GetCDTdataForAccountNum(AcctNum, cdtf::Family).AsString();
        case fg_ClientGrp:
            return FsvOps.GetCDTdataForAccountNum(AcctNum, cdtf::ClientGroup).AsString();
        case fg_AcctGrp:
            return ADTrec.TFldValue(adtf::AccountGroup).AsString();
        case fg_AcctCode:
            return ADTrec.TFldValue(adtf::AccountCode).AsString();
    }
    return AcctNum;
}

// The account column GetAcctNumsForAcctFld finds a group's accounts by.
int GroupListField(TFeeGroup Group) {
    // Has to stay in step with GroupValue: GetRelevFeeAccts searches this column for the value
    // GroupValue returned for the same group.
    switch (Group) {
        case fg_TaxId:
            return adtf::TaxIdentifier;
        case fg_Family:
            return adtf::CDT_Family;
        case fg_ClientGrp:
            return adtf::CDT_ClientGroup;
        case fg_AcctGrp:
            return adtf::AccountGroup;
        case fg_AcctCode:
            return adtf::AccountCode;
        case fg_None:
            break;
    }
    return adtf::ClientAccountNumber;
}

// The weighted average of a layered schedule's band rates over Basis: each band charges the part of
// the basis above its floor and below the next band's at its own rate. Bands ascend by floor.
double LayeredAverageRate(const std::vector<TFeeRateRow>& Bands, Currency Basis) {
    if (Bands.empty()) return 0;
    // A zero or negative basis takes the lowest band's rate, which also keeps the division at the
    // end away from zero.
    if (Basis <= Currency()) return Bands.front().FeeRate;
    double charged = 0;
    double rest = Basis.ToDouble();
    // Works down from the highest floor. With 1 % from 0 and 0.5 % from 1,000,000, a basis of
    // 1,500,000 charges 500,000 at 0.5 and then 1,000,000 at 1, so 1,250,000 / 1,500,000 gives
    // 0.8333.
    for (auto band = Bands.rbegin(); band != Bands.rend(); ++band) {
        const double floor = band->MinAmount.ToDouble();
        // A band that starts at or above what is left charges nothing and leaves rest as it was.
        if (rest <= floor) continue;
        charged += (rest - floor) * band->FeeRate;
        rest = floor;
    }
    return charged / Basis.ToDouble();
}

}  // namespace qv::feelist_groups_detail

namespace qv {

using namespace feelist_groups_detail;

// The items of a comma list of account numbers, unquoted; blanks inside an item stay.
std::vector<std::string> FeeAccountItems(std::string_view AcctNums) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing comma start equals the size, where
    // substr is still valid and gives an empty item that is dropped.
    while (start <= AcctNums.size()) {
        const std::size_t comma = AcctNums.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? AcctNums.size() : comma;
        const std::string item = Trim(UnquoteText(AcctNums.substr(start, end - start)));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

// Returns the rows ascending by date and, within a date, by floor; an account without a record set
// gives an empty vector. Callers depend on this order.
std::vector<TFeeRateRow> FeeRateRowsForAcct(TFsvOps& FsvOps, std::string_view AcctNum, TDateTime FromDate,
                                            TDateTime ToDate) {
    std::vector<TFeeRateRow> rows;
    const std::unique_ptr<TADOrec> rec = FsvOps.GetAFRrecsForAcctNum(AcctNum, FromDate, ToDate, kFeeRateFields);
    if (!rec) return rows;
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
        TFeeRateRow r;
        // Dropping the time of day lets bands of one day compare equal, which the later filters by
        // exact date need.
        r.EffectiveDate = std::floor(rec->TFldValue(afrf::EffectiveDate).AsDate());
        r.FeeClass = rec->TFldValue(afrf::FeeClass).AsString();
        r.FeeMethod = FeeMethodOf(StoredNumber(rec->TFldValue(afrf::FeeMethod)));
        // A stored value other than fl_Layered is read as flat.
        r.FeeLayering = rec->TFldValue(afrf::FeeLayering).AsInteger() == fl_Layered ? fl_Layered : fl_Flat;
        r.UseGroupValues = FeeGroupOf(StoredNumber(rec->TFldValue(afrf::UseGroupValues)));
        r.MinAmount = rec->TFldValue(afrf::MinAmount).AsCurrency();
        r.FeeRate = rec->TFldValue(afrf::FeeRate).AsDouble();
        r.MinFee = rec->TFldValue(afrf::MinFee).AsCurrency();
        r.ServiceCharge = rec->TFldValue(afrf::ServiceCharge).AsCurrency();
        r.SumMinFees = rec->TFldValue(afrf::SumMinFees).AsBoolean();
        rows.push_back(std::move(r));
    }
    // The bands are searched by floor whatever order the query gave.
    std::stable_sort(rows.begin(), rows.end(), [](const TFeeRateRow& a, const TFeeRateRow& b) {
        // Rows equal in both date and floor keep the order the query gave, since the sort is
        // stable.
        return a.EffectiveDate != b.EffectiveDate ? a.EffectiveDate < b.EffectiveDate : a.MinAmount < b.MinAmount;
    });
    return rows;
}

// Needs rows already ascending by date, because the last row is taken as the latest. The bands of
// that date keep their floor order.
std::vector<TFeeRateRow> LatestFeeRates(std::vector<TFeeRateRow> Rows) {
    if (Rows.empty()) return Rows;
    const TDateTime latest = Rows.back().EffectiveDate;
    std::erase_if(Rows, [latest](const TFeeRateRow& r) { return r.EffectiveDate != latest; });
    return Rows;
}

std::vector<TFeeMergeEntry> TCalcsMgmtFeeList::BuildMergeList(std::string_view AcctNums) {
    std::vector<TFeeMergeEntry> entries;
    const std::unique_ptr<TADOrec> adt = FsvOps.GetADTrecs(AcctNums, kGroupFields);
    if (!adt) return entries;
    // Entries are told apart by the whole key, without regard to case: keys cut alike may name
    // different clients. A run of many accounts finds its entry at once.
    std::unordered_map<std::string, std::size_t> entryOfKey;
    // Entries come out in the order in which their first accounts are read.
    for (adt->FsFirst(); !adt->EoforEmpty(); adt->Next()) {
        const std::string acct = adt->TFldValue(adtf::ClientAccountNumber).AsString();
        const std::vector<TFeeRateRow> rates =
            LatestFeeRates(FeeRateRowsForAcct(FsvOps, acct, SpecdToDate, SpecdToDate));
        // An account with no schedule in force at SpecdToDate joins no entry.
        if (rates.empty()) continue;
        // The lowest band of the latest schedule speaks for the account's fee class, group kind
        // and SumMinFees.
        const TFeeRateRow& rate = rates.front();
        std::string value = GroupValue(FsvOps, *adt, rate.UseGroupValues, acct);
        // Falling back on the account number keeps accounts without a group value from being
        // merged with each other.
        if (Trim(value).empty()) value = acct;
        const std::string key = rate.FeeClass + ":" + value;
        const std::string quoted = QuotedStr(acct, '\'');
        // entries.size() is the index a new entry is about to get, so the map is filled before the
        // push. For a known key the stored index stays, and the account is appended to that entry.
        const auto [entry, added] = entryOfKey.try_emplace(UpperCase(key), entries.size());
        if (added)
            entries.push_back({Utf8Truncate(key, kMergeKeyChars), quoted, rate.SumMinFees});
        else
            entries[entry->second].Accts += "," + quoted;
    }
    return entries;
}

TFeeGroup TCalcsMgmtFeeList::GetFeeGrpForAcctNum(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                                 int& AcctFeeMethod, int& AssetMeth, bool& AcctOverride) {
    // The outputs are cleared first, so an account without a schedule returns zeros and no
    // override, not the caller's old values.
    AcctFeeMethod = 0;
    AssetMeth = 0;
    AcctOverride = false;
    const std::vector<TFeeRateRow> rows = FeeRateRowsForAcct(FsvOps, AcctNum, StartDate, EndDate);
    if (rows.empty()) return fg_None;
    // Takes the earliest schedule in the range, at its lowest floor.
    TFeeGroup group = rows.front().UseGroupValues;
    AcctFeeMethod = rows.front().FeeMethod;
    const std::unique_ptr<TADOrec> adt =
        FsvOps.GetADTrec(AcctNum, "ADT_ClientAccountNumber,ADT_UseFeeGrpOverride,ADT_AccountFeeGrp,ADT_FeeAssetMethod");
    // The override replaces the group kind and sets the asset method, while the fee method still
    // comes from the schedule.
    if (adt && adt->IsOnRecord() && adt->TFldValue(adtf::UseFeeGrpOverride).AsBoolean()) {
        group = FeeGroupOf(StoredNumber(adt->TFldValue(adtf::AccountFeeGrp)));
        AssetMeth = adt->TFldValue(adtf::FeeAssetMethod).AsInteger();
        AcctOverride = true;
    }
    return group;
}

std::string TCalcsMgmtFeeList::GetRelevFeeAccts(std::string_view AcctNum, TDateTime RptStartDate, TDateTime,
                                                int& AcctFeeMethod) {
    int assetMeth = 0;
    bool acctOverride = false;
    // The report start is passed as both ends of the range, so a schedule beginning later in the
    // report does not change the group.
    const TFeeGroup group =
        GetFeeGrpForAcctNum(AcctNum, RptStartDate, RptStartDate, AcctFeeMethod, assetMeth, acctOverride);
    const std::string acct(AcctNum);
    if (group == fg_None) return acct;
    const std::unique_ptr<TADOrec> row = FsvOps.GetADTrec(acct, kGroupFields);
    // A missing account row counts as having no group value.
    const std::string value = row && row->IsOnRecord() ? GroupValue(FsvOps, *row, group, acct) : std::string();
    // Without a group value the account shares its basis with no other.
    std::string accts = Trim(value).empty() ? acct : FsvOps.GetAcctNumsForAcctFld(GroupListField(group), value);
    if (Trim(accts).empty()) accts = acct;
    if (!acctOverride) return accts;

    // Under an override, sharing the value is not enough: an account stays only if its own
    // AccountFeeGrp names the same group kind.
    const std::unique_ptr<TADOrec> adt = FsvOps.GetADTrecs(accts, "ADT_ClientAccountNumber,ADT_AccountFeeGrp");
    std::string kept;
    if (adt)
        for (adt->FsFirst(); !adt->EoforEmpty(); adt->Next())
            if (FeeGroupOf(StoredNumber(adt->TFldValue(adtf::AccountFeeGrp))) == group)
                kept += (kept.empty() ? "" : ",") + adt->TFldValue(adtf::ClientAccountNumber).AsString();
    return kept;
}

Currency TCalcsMgmtFeeList::GetFeeBasisForAcctGroup(std::string_view AcctNums, int FeeMethod, TDateTime StartDate,
                                                    TDateTime EndDate) {
    FsvOps.Progress(" GetFeeBasisForAcctGroup.." + std::string(AcctNums));
    Currency basis;
    // Leaves after the progress line and before any valuation.
    if (FeeMethod == fm_NoFee) return basis;
    TRptPfcalcs& calcs = *RptPfCalcs;
    for (const std::string& acct : FeeAccountItems(AcctNums)) {
        Currency value, excl, margin, accrued;
        switch (FeeMethod) {
            case fm_AvgBODValFee:
            case fm_AvgEODValFee: {
                const TDateTime opened = FsvOps.GetADTData(acct, adtf::DateOpened).AsDate();
                // An account opened on or after the start is averaged from the day before it
                // opened: start March 31 and opening April 15 give April 14.
                const TDateTime from = StartDate <= opened ? opened - 1 : StartDate;
                Currency begValue;
                value = calcs.GetAvgValue(nullptr, from, EndDate, acct, "", "*", "", "", "", "", "", excl, margin, "",
                                          false, false, FeeMethod == fm_AvgEODValFee, begValue,
                                          TValuePoints::AllValuePoints, false);
                break;
            }
            case fm_BegValFee:
            case fm_BegValAdjFee:
            case fm_EndValFee:
            case fm_AdvFee:
            case fm_EndValAdjFee:
            case fm_AdvAdjFee: {
                // Two of these six methods value the account at the start date, the other four at
                // the end date.
                const bool atStart = FeeMethod == fm_BegValFee || FeeMethod == fm_BegValAdjFee;
                value = calcs.GetPositionValue(atStart ? StartDate : EndDate, acct, "", "*", "", "", "", "", "", excl,
                                               margin, "", false, false, false, accrued);
                break;
            }
            case fm_ReconValue:
                value = calcs.GetARCValueForAcct(EndDate, acct, excl, "", false);
                break;
            default:
                break;
        }
        if (FeeMethod == fm_BegValAdjFee || FeeMethod == fm_EndValAdjFee || FeeMethod == fm_AdvAdjFee) {
            Currency exclAdj;
            const Currency depositAdj = calcs.GetNetDPFAdjustments(acct, StartDate, EndDate, "", false, {}, exclAdj);
            // Net deposits move the value toward the other end of the period, apart from the
            // excluded part. With deposits of 200 and 50 excluded, a beginning value of 1,000
            // becomes 1,150 and an ending value of 1,000 becomes 850.
            value = FeeMethod == fm_BegValAdjFee ? value + depositAdj - exclAdj : value - depositAdj + exclAdj;
        }
        basis += value;
    }
    return basis;
}

double TCalcsMgmtFeeList::GetFeeRateForAcctUsingAcctGroup(std::string_view AcctNum, TDateTime FeeStartDate,
                                                          TDateTime FeeEndDate, Currency& GrpBasis) {
    const std::string acct(AcctNum);
    FsvOps.Progress(" GetFeeRateForAcctUsingAcctGroup." + acct);
    int method = 0;
    const std::string accts = GetRelevFeeAccts(acct, FeeStartDate, FeeEndDate, method);
    // GrpBasis is set before the schedule is checked, so the caller gets it even when the rate
    // returned is 0.
    GrpBasis = GetFeeBasisForAcctGroup(accts, method, FeeStartDate, FeeEndDate);
    FsvOps.Progress(" GrpAcctNums=" + accts + "  GrpBasis=$" + CurrToStr(GrpBasis));

    std::vector<TFeeRateRow> rows = FeeRateRowsForAcct(FsvOps, acct, FeeStartDate, FeeEndDate);
    if (rows.empty()) {
        FsvOps.Progress("No Fee record found for " + acct);
        return 0;
    }
    // The range may cover several schedules; keeping just the earliest date stops bands of
    // different schedules from mixing.
    const TDateTime first = rows.front().EffectiveDate;
    std::erase_if(rows, [first](const TFeeRateRow& r) { return r.EffectiveDate != first; });
    if (rows.front().FeeLayering == fl_Layered) return LayeredAverageRate(rows, GrpBasis);
    double rate = rows.front().FeeRate;
    if (rows.size() == 1) {
        FsvOps.Progress("Single fee rate for " + acct + "=" + FloatToStr(rate) + "%");
        return rate;
    }
    // Searching from the top finds the highest floor not above the basis: 1,500,000 against floors
    // 0, 1,000,000 and 2,000,000 takes the middle band.
    const auto band =
        std::find_if(rows.rbegin(), rows.rend(), [GrpBasis](const TFeeRateRow& r) { return r.MinAmount <= GrpBasis; });
    // When the basis lies under every floor, the lowest band's rate set above stands.
    if (band != rows.rend()) rate = band->FeeRate;
    FsvOps.Progress("Flat layered fee rate for " + acct + "=" + FloatToStr(rate) + "%");
    return rate;
}

}  // namespace qv
