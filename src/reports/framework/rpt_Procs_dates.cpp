// Period lists from a periodicity text: items such as "3Y", "*Q", "1Yx20", "B1Y", "1QE", "S", an
// inception part "I+2D" and "EOY", worked from the last item to the first.
#include <array>
#include <cctype>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_Procs.h"

namespace qv {

namespace rpt_procs_dates_detail {

// PrdStr is cut to this length after upper-casing, and the caption rules compare the cut text with
// "*M", "*Q" and "*Y".
constexpr std::size_t kPrdStrChars = 8;
constexpr std::size_t kCustPrdLblChars = 40;
constexpr std::size_t kPeriodicityChars = 255;

// The same day as EndOfTheMonth without its 23:59:59.999, so the result can equal a whole date in
// the exact comparisons of DateIndexInList.
TDateTime MonthEndDay(TDateTime d) { return DateOf(EndOfTheMonth(d)); }

TDateTime YearEndDay(TDateTime d) { return EncodeDate(YearOf(d), 12, 31); }

// One step, not month by month: a day 28 to 30 passing through February would otherwise become a
// month end, and a year back from 28 January would start on 31 January.
TDateTime StepMonths(TDateTime d, int months, int count) { return IncMonthsKeepMonthEnd(months * count, d); }

// A fiscal year end of 29 February falls on 28 February in other years.
TDateTime FiscalEndInYear(int year, int month, int day) {
    // Callers pass day 31 to mean a month end: in June it gives 30, in February 28 or 29 by the
    // year.
    const int last = DaysInAMonth(year, month);
    return EncodeDate(year, month, day < last ? day : last);
}

std::string Normalise(std::string_view text) {
    if (text.size() > kPeriodicityChars) text = text.substr(0, kPeriodicityChars);
    return UpperCase(RemoveWhiteSpace(text));
}

bool IsNumberChar(char c, bool first) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '.' || (first && c == '-');
}

// The number starting at index start (0 when none) and the index after it.
int ReadNumber(std::string_view s, std::size_t start, std::size_t& end) {
    // The index moves past the whole run even if it does not parse, so the caller still finds the
    // unit letter behind it.
    end = start;
    while (end < s.size() && IsNumberChar(s[end], end == start)) ++end;
    int pos = 1, error = 0;
    const int v = ParseIntAt(s.substr(start, end - start), pos, error);
    return error == 0 ? v : 0;
}

std::string Dequoted(std::string_view s) {
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
    return Utf8Truncate(s, kCustPrdLblChars);
}

constexpr std::array<const char*, 12> kShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace rpt_procs_dates_detail

TDateTime EndOfTheMonth(TDateTime ADate) {
    int y = 0, m = 0, day = 0;
    DecodeDate(ADate, y, m, day);
    return EncodeDate(y, m, DaysInAMonth(y, m)) + EncodeTime(23, 59, 59, 999);
}

TDateTime EndOfTheYear(TDateTime ADate) {
    return rpt_procs_dates_detail::YearEndDay(ADate) + EncodeTime(23, 59, 59, 999);
}

bool IsQuarterMonth(TDateTime ADate) { return MonthOf(ADate) % 3 == 0; }

int TDateObjList::DateIndexInList(TDateTime FrmDate, TDateTime ToDate) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->FromDateVal == FrmDate && items_[i]->ToDateVal == ToDate) return static_cast<int>(i);
    return -1;
}

void TDateObjList::AddDateToList(TDateTime FrmDate, TDateTime ToDate, std::string_view PrdStr,
                                 std::string_view CustPrdLbl) {
    if (DateIndexInList(FrmDate, ToDate) >= 0) return;
    auto obj = std::make_unique<TRptDateObj>();
    obj->FromDateVal = FrmDate;
    obj->ToDateVal = ToDate;
    obj->PrdStr = Utf8Truncate(PrdStr, rpt_procs_dates_detail::kPrdStrChars);
    obj->CustPrdLbl = Utf8Truncate(CustPrdLbl, rpt_procs_dates_detail::kCustPrdLblChars);
    // Equal from dates are passed over, so a new period goes after those that already have the
    // same start.
    auto at = items_.begin();
    while (at != items_.end() && (*at)->FromDateVal <= FrmDate) ++at;
    items_.insert(at, std::move(obj));
}

TDateTime SnapDateToMonthEnd(TDateTime ADate, std::string_view PeriodicityStr) {
    const TDateTime day = DateOf(ADate);
    // The distance runs from the start of the day to the last millisecond of the month: 28 January
    // gives just under 4 and snaps to the 31st, 27 January just under 5 and stays. The search
    // covers the whole text, so one "1W" item stops the snap for the other items too.
    if (EndOfTheMonth(ADate) - day < 4.0 && PeriodicityStr.find('W') == std::string_view::npos &&
        PeriodicityStr.find('D') == std::string_view::npos)
        return rpt_procs_dates_detail::MonthEndDay(ADate);
    return day;
}

// Each item starts with to and from on the same day, and its unit moves one or both of them.
// Working from the last item lets a trailing "S" act on the items to its left, and inserting at
// the front restores the order of the text. If no item yields a period, one from BaseDate to
// CloseDate is added, so the list never ends up empty.
void TRptDateList::MakeRptDates(TDateTime BaseDate, TDateTime CloseDate, TDateTime FirstPTRdate,
                                std::string_view PeriodicityStr, TDateTime FiscalYE, std::string_view CustPrdLables) {
    namespace d = rpt_procs_dates_detail;
    // 1. captions
    Clear();
    StringList captions;
    captions.SetCommaText(TidyQuotedCommaText(CustPrdLables));
    SuppressedSet.reset();
    // 2. - 4. the normalised text without its inception part
    std::string text = d::Normalise(PeriodicityStr);
    SerialDates = false;
    bool beforeFirst = false;
    TDateTime fye = DateOf(FiscalYE);
    InceptionAdj = -2;
    InceptionPrdChar = 'D';
    RunTimeRptEndDate = CloseDate;
    // The inception part goes first, because its unit letter would otherwise stop the month-end
    // snap: "1Y,I+3D" sets InceptionAdj to 3 and InceptionPrdChar to 'D' and becomes "1Y,I". The
    // item loop skips the lone "I".
    if (const std::size_t at = text.find('I'); at != std::string::npos) {
        std::size_t p = at + 1;
        if (p < text.size() && text[p] == '+') ++p;
        std::size_t end = p;
        InceptionAdj = d::ReadNumber(text, p, end);
        if (end < text.size() && text[end] != ',') InceptionPrdChar = text[end++];
        if (end < text.size()) ++end;  // the comma before the next item
        text.erase(at + 1, end - (at + 1));
    }
    StringList items;
    if (!text.empty()) {
        items.SetStrictDelimiter(true);
        items.SetDelimiter(',');
        items.SetDelimitedText(text);
    }
    // 5. - 7. the close date
    if (text.find("EOY", 1) != std::string::npos) CloseDate = EndOfTheYear(CloseDate);
    if (items.Count() > 0) CloseDate = SnapDateToMonthEnd(CloseDate, text);
    const TDateTime closeDay = DateOf(CloseDate);
    TDateTime running = closeDay;
    RunTimeRptEndDate = closeDay;
    // 8. the items, last to first; each new period goes to the front
    for (int idx = items.Count() - 1; idx >= 0; --idx) {
        // Reset for every item, so after the loop it tells only whether the first item of the text
        // is a to-date one.
        ToDatePeriodsCt = 0;
        const std::string item = Trim(items[idx]);
        if (item.empty() || item[0] == 'I') continue;
        const bool toDate = item[0] == '*';
        if (item[0] == 'S') SerialDates = true;
        if (item == "S") continue;
        const bool forward = item[0] == 'B';
        const bool calendarEnd = item.back() == 'E' && !forward;
        const bool serial = SerialDates;
        TDateTime to = closeDay, from = closeDay;
        // A serial period ends where the last kept serial one began; the first ends on the close
        // day.
        if (serial) to = from = running;
        if (forward) to = from = BaseDate;
        if (toDate) {
            to = from = closeDay;
            ++ToDatePeriodsCt;
        }
        // A first character that is not a digit counts as a prefix: "*Y" is read from index 1, has
        // no number, and gives n 0 and unit 'Y'.
        const std::size_t numAt = std::isdigit(static_cast<unsigned char>(item[0])) ? 0 : 1;
        std::size_t unitAt = numAt;
        const int n = numAt < item.size() ? d::ReadNumber(item, numAt, unitAt) : 0;
        const char unit = unitAt < item.size() ? item[unitAt] : '\0';
        if (unit == 'S') SerialDates = true;
        int repeats = 1;
        // The X must follow the unit directly with something behind it: "1YX20" has unitAt 1 and
        // reads 20.
        if (unit != '\0' && item.size() - unitAt > 2 && item[unitAt + 1] == 'X') {
            std::size_t end = 0;
            repeats = d::ReadNumber(item, unitAt + 2, end);
            if (repeats < 1) repeats = 1;
        }
        // For items counting back, from carries over between passes while to stays, unless the
        // periods are serial: "1Yx3" closing on 31 December 2023 starts in 2022, 2021 and 2020
        // with one shared end.
        for (int i = 1; i <= repeats; ++i) {
            const bool first = i == 1;
            bool made = true;
            switch (unit) {
            case 'D':
                from -= n;
                break;
            case 'W':
                if (toDate) {
                    // Goes back at least one day to a Friday (6, with Sunday as 1): Wednesday 15
                    // November 2023 gives the 10th, and a Friday close gives the Friday before.
                    do from -= 1;
                    while (DayOfWeek(from) != 6);
                } else if (forward) {
                    to += 7.0 * n;
                } else {
                    // First on to the Sunday that ends the week (7, with Monday as 1), then back
                    // in whole weeks: 15 November 2023 is day 3, so "1W" goes to the 19th and then
                    // to the 12th.
                    if (first) from += 7 - DayOfTheWeek(from);
                    from -= 7.0 * n;
                }
                break;
            case 'M':
                if (toDate) {
                    from = EndOfTheMonth(DecMonthsKeepMonthEnd(1, from));
                } else if (forward) {
                    to = d::StepMonths(to, 1, n);
                } else if (calendarEnd) {
                    to = d::MonthEndDay(to);
                    from = DecMonthsKeepMonthEnd(1, to);
                    if (to > CloseDate) to = CloseDate;
                } else {
                    // Counting from the month's end makes the start a month end: "1M" closing on
                    // 15 November starts on 31 October. The snap after the switch strips the time.
                    if (first) from = EndOfTheMonth(from);
                    from = d::StepMonths(from, -1, n);
                }
                break;
            case 'Q':
                if (toDate) {
                    from = d::MonthEndDay(from);
                    // Steps before it tests, so a close on 31 December goes back to 30 September
                    // and not to itself.
                    do from = d::MonthEndDay(DecMonthsKeepMonthEnd(1, from));
                    while (!IsQuarterMonth(from));
                } else if (forward) {
                    if (idx == items.Count() - 1) to = EndOfTheMonth(to);
                    to = d::StepMonths(to, 1, 3 * n);
                } else if (calendarEnd) {
                    to = d::MonthEndDay(to);
                    while (!IsQuarterMonth(to)) to = d::MonthEndDay(IncMonthsKeepMonthEnd(1, to));
                    // With "1QE" and a close of 15 November 2023, to has moved to 31 December and
                    // from becomes 30 September; to is then cut back to the close.
                    from = DecMonthsKeepMonthEnd(3, to);
                    if (to > CloseDate) to = CloseDate;
                } else {
                    if (first) from = EndOfTheMonth(from);
                    from = d::StepMonths(from, -1, 3 * n);
                }
                break;
            case 'Y':
                if (toDate) {
                    if (fye > 0) {
                        while (fye > from) fye = DecMonthsKeepMonthEnd(12, fye);
                    } else {
                        fye = d::YearEndDay(from);
                    }
                    // The last fiscal year end before from; a month end stays one in every year.
                    const int fm = MonthOf(fye), fd = IsMonthEnd(fye) ? 31 : DayOf(fye);
                    TDateTime end = d::FiscalEndInYear(YearOf(from), fm, fd);
                    // A year end on or after from cannot open the period, so the one before is
                    // taken: for 30 June, a close of 15 November 2023 gives 30 June 2023, but a
                    // close of 30 June 2023 gives 30 June 2022.
                    if (end >= DateOf(from)) end = d::FiscalEndInYear(YearOf(from) - 1, fm, fd);
                    from = end;
                } else if (forward) {
                    to = d::StepMonths(to, 1, 12 * n);
                } else if (calendarEnd) {
                    to = d::YearEndDay(to);
                    from = DecMonthsKeepMonthEnd(12, to);
                    if (to > CloseDate) to = CloseDate;
                } else {
                    from = d::StepMonths(from, -1, 12 * n);
                }
                break;
            default:
                made = false;
                break;
            }
            if (made) {
                if (unit != 'D') from = SnapDateToMonthEnd(from, text);
                // To-date periods may repeat existing dates, as "*Y,1Y" does at a December close.
                // Once a kept period starts before FirstPTRdate, further ones that do so are
                // dropped: with 15 March 2022 and a close of 31 December 2023, "2Y" stays and "3Y"
                // goes.
                if ((!toDate && DateIndexInList(from, to) >= 0) || from >= to || (from < FirstPTRdate && beforeFirst)) {
                    // The bitset throws for a position above 255.
                    if (idx <= 255) SuppressedSet.set(static_cast<std::size_t>(idx));
                } else {
                    beforeFirst = !serial && (beforeFirst || from < FirstPTRdate);
                    auto obj = std::make_unique<TRptDateObj>();
                    obj->FromDateVal = from;
                    obj->ToDateVal = to;
                    obj->PrdStr = Utf8Truncate(item, d::kPrdStrChars);
                    // Captions go by item position, so repeats of one item share a caption. The
                    // count check also covers the use of the first caption.
                    if (idx < captions.Count())
                        obj->CustPrdLbl = d::Dequoted(beforeFirst ? captions[0] : captions[idx]);
                    items_.insert(items_.begin(), std::move(obj));
                    if (serial) running = to = from;
                }
            }
            // Ends only this item's repeats: "1Yx20" stops after its first start before
            // FirstPTRdate, and the passes not made leave no mark.
            if (from < FirstPTRdate) break;
        }
    }
    // 9.
    if (items_.empty()) AddDateToList(BaseDate, CloseDate, "", "");
}

int TRptDateList::GetPeriodNumber(TDateTime FrmDate, TDateTime ToDate) const {
    const int at = DateIndexInList(FrmDate, ToDate);
    return at < 0 ? 0 : at;
}

std::string TRptDateList::GetRptPrdForDateListIdx(int PrdNum, TDateTime& FromDate, TDateTime& ToDate, bool UseYQM,
                                                  std::string_view DateFmtStr) const {
    FromDate = 0;
    ToDate = 0;
    if (PrdNum < 1 || PrdNum > Count()) return {};
    const TRptDateObj& p = Items(PrdNum - 1);
    FromDate = p.FromDateVal;
    ToDate = p.ToDateVal;
    if (FromDate == ToDate) return {};
    const std::string toText = FormatDateByPattern(DateFmtStr, ToDate);
    std::string result = FormatDateByPattern(DateFmtStr, FromDate) + " " + toText;
    if (!UseYQM) return result;
    const std::string prd = UpperCase(p.PrdStr);
    int fy = 0, fm = 0, fd = 0, ty = 0, tm = 0, td = 0;
    DecodeDate(FromDate, fy, fm, fd);
    DecodeDate(ToDate, ty, tm, td);
    if (prd == "*M") return "MTD " + toText;
    if (prd == "*Q") return "QTD " + toText;
    if (prd == "*Y" && fy == ty - 1 && fm == 12 && fd == 31) return "YTD " + toText;
    // Days are ignored: 31 December 2020 to 31 December 2023 counts 36, shown as "3 Yr". The next
    // line therefore lets only periods with both ends at a business month end use month wording.
    const int h = (ty - fy) * 12 + tm - fm;
    if (!IsOnOrAfterLastBusinessDay(ToDate) || !IsOnOrAfterLastBusinessDay(FromDate)) return result;
    if (h == 12 && tm == 12) return std::to_string(ty);
    if (h % 12 == 0) return std::to_string(h / 12) + " Yr > " + toText;
    const bool atEnd = ToDate == RunTimeRptEndDate;
    if (h > 3) {
        if (atEnd && fm == 12 && fy == ty - 1) return " YTD " + toText;
        return std::to_string(h) + " Mons> " + toText;
    }
    // Only a quarter ending on the run's end date gets this form; to month 12 gives Q4. Other
    // three-month periods read "3 Mons>".
    if (atEnd && h % 3 == 0 && tm % 3 == 0) return "Q" + std::to_string(tm / 3) + "/" + std::to_string(ty);
    // FromDate closes the month before, so the to date names the month: 30 November to 31 December
    // is "Dec".
    if (h == 1) return std::string(rpt_procs_dates_detail::kShortMonthNames[static_cast<std::size_t>(tm - 1)]) + " " +
                       std::to_string(ty);
    return std::to_string(h) + " Mons> " + toText;
}

TDateTime TRptDateList::GetNextFromDate(int CurPrdNum) const {
    if (CurPrdNum < 0 || CurPrdNum >= Count()) return 0;
    return Items(CurPrdNum).FromDateVal;
}

// The whole list is searched because MakeRptDates keeps the order of the text: "1Q,1Y" puts the
// later start first.
TDateTime TRptDateList::GetEarliestStartDate() const {
    TDateTime earliest = 0;
    for (const auto& p : items_)
        if (p->FromDateVal != 0 && (earliest == 0 || p->FromDateVal < earliest)) earliest = p->FromDateVal;
    return earliest;
}

void TRptDateList::PurgeDateFromList(TDateTime PurgeDate) {
    const TDateTime day = DateOf(PurgeDate);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (DateOf((*it)->ToDateVal) == day) {
            // The erase invalidates the iterator, so the loop must end here.
            items_.erase(it);
            return;
        }
    }
}

void GetPeriodStartEndDates(TDateTime BaseDate, int PeriodNum, int MonthsPerPrd, TDateTime& StartDate,
                            TDateTime& EndDate) {
    StartDate = IncMonthsKeepMonthEnd(MonthsPerPrd * (PeriodNum - 1), BaseDate);
    bool toMonthEnd = false;
    if (IsMonthEnd(BaseDate)) {
        StartDate = rpt_procs_dates_detail::MonthEndDay(StartDate);
        toMonthEnd = true;
    } else {
        // A start clipped by a short month counts as a month end too: 30 January 2024 with period
        // 2 starts on 29 February and so ends on 31 March, not 29 March.
        toMonthEnd = IsMonthEnd(StartDate);
    }
    EndDate = IncMonthsKeepMonthEnd(MonthsPerPrd, StartDate);
    if (toMonthEnd) EndDate = rpt_procs_dates_detail::MonthEndDay(EndDate);
    if (MonthsPerPrd < 0) std::swap(StartDate, EndDate);
}

}  // namespace qv
