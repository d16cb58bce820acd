#pragma once
// Report procedures: period lists built from a periodicity text, and calendar helpers.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace qv {

// ---- report dates

// One reporting period. FromDateVal is the closing date before the period.
struct TRptDateObj {
    TDateTime FromDateVal = 0;
    TDateTime ToDateVal = 0;
    std::string PrdStr;      // at most 8 characters: the periodicity item that made it
    std::string CustPrdLbl;  // at most 40 characters: the user's caption
};

// Periods kept sorted by from date; owns its periods.
class TDateObjList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const TRptDateObj& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    void Clear() { items_.clear(); }
    void Delete(int index) {
        if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
    }
    void SetFromDate(int index, TDateTime FromDate) { items_.at(static_cast<std::size_t>(index))->FromDateVal = FromDate; }
    // Position of the first period with exactly these dates; -1 when none.
    int DateIndexInList(TDateTime FrmDate, TDateTime ToDate) const;
    // Adds unless a period with both dates exists; goes before the first later from date.
    void AddDateToList(TDateTime FrmDate, TDateTime ToDate, std::string_view PrdStr, std::string_view CustPrdLbl);

protected:
    std::vector<std::unique_ptr<TRptDateObj>> items_;
};

class TRptDateList : public TDateObjList {
public:
    std::int32_t InceptionAdj = -2;  // -2: the text had no inception part
    char InceptionPrdChar = 'D';
    std::bitset<256> SuppressedSet;  // item positions one of whose periods was dropped
    TDateTime RunTimeRptEndDate = 0;
    std::int32_t ToDatePeriodsCt = 0;
    bool SerialDates = false;

    // FiscalYE of 0 or less: none. CustPrdLables is a comma list of captions, one per item.
    void MakeRptDates(TDateTime BaseDate, TDateTime CloseDate, TDateTime FirstPTRdate, std::string_view PeriodicityStr,
                      TDateTime FiscalYE, std::string_view CustPrdLables);
    // 0 when absent, as for the first period.
    int GetPeriodNumber(TDateTime FrmDate, TDateTime ToDate) const;
    // PrdNum counts from 1; outside the list: empty caption and zero dates.
    std::string GetRptPrdForDateListIdx(int PrdNum, TDateTime& FromDate, TDateTime& ToDate, bool UseYQM,
                                        std::string_view DateFmtStr) const;
    // The from date of the period after CurPrdNum (from 1); 0 past the end.
    TDateTime GetNextFromDate(int CurPrdNum) const;
    // The smallest non-zero from date; 0 for an empty list.
    TDateTime GetEarliestStartDate() const;
    // Removes the first period ending on PurgeDate's day.
    void PurgeDateFromList(TDateTime PurgeDate);
};

// Period PeriodNum (from 1) of MonthsPerPrd months counted from BaseDate; negative months count
// backwards and StartDate stays the earlier date.
void GetPeriodStartEndDates(TDateTime BaseDate, int PeriodNum, int MonthsPerPrd, TDateTime& StartDate,
                            TDateTime& EndDate);
// The last moment (23:59:59.999) of the date's month or year.
TDateTime EndOfTheMonth(TDateTime ADate);
TDateTime EndOfTheYear(TDateTime ADate);
// March, June, September or December.
bool IsQuarterMonth(TDateTime ADate);
// The whole day; a date in the last four days of its month becomes the month's end unless the
// normalised periodicity text holds "W" or "D".
TDateTime SnapDateToMonthEnd(TDateTime ADate, std::string_view PeriodicityStr);

}  // namespace qv
