#pragma once
// Small rules shared by the facade's dated queries: day 2 for a zero date, argument widths, today from
// the process clock, the where-list items several queries build alike, and select lists that must
// carry certain columns.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "finops/FsvOpsWhere.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace qv::dated {

inline constexpr std::size_t kSymbolChars = 17;
inline constexpr std::size_t kAcctNumChars = 22;
inline constexpr std::size_t kAcctIdChars = 10;
inline constexpr std::size_t kFlagChars = 1;
inline constexpr std::size_t kCurrencyChars = 4;
inline constexpr std::size_t kRepIdChars = 22;
inline constexpr std::size_t kTaxRateClassChars = 40;
// An upper date bound further than this after today is left out: the range stays open at the top.
inline constexpr double kOpenTopDays = 365;

// A zero date is read as day 2 (1 January 1900).
inline TDateTime DayTwoIfZero(TDateTime d) { return d == 0 ? 2 : d; }

inline std::string Cut(std::string_view s, std::size_t chars) { return Utf8Truncate(s, chars); }

inline TDateTime Today() { return Date(); }

// A text condition unless the value is "" or "*".
inline void AddUnlessAny(TFsvWhere& where, int fld, std::string_view value) {
    if (!IsAnyValue(value)) where.AddTyped(fld, ftString, "=", std::string(value));
}

// A fund portfolio's rows: the portfolio always, a fund account (accountFld) unless "" or "*".
inline void AddFundPortfolio(TFsvWhere& where, int portfolioFld, std::string_view portfolioId, int accountFld = 0,
                             std::string_view fAccountNum = "") {
    where.AddTyped(portfolioFld, ftString, "=", Cut(portfolioId, kAcctNumChars));
    if (accountFld > 0) AddUnlessAny(where, accountFld, Cut(fAccountNum, kAcctNumChars));
}

// A Boolean flag that is off: false or never written (NULL).
inline void AddFlagOff(TFsvWhere& where, int fld) { where.AddTyped(fld, ftBoolean, "in", "False,"); }

// The account text as the caller wrote it: a comma after its first character makes it an "in" list,
// anything else one account "="; nothing for "" or "*" (blanks around them ignored).
inline void AddAccountsAsWritten(TFsvWhere& where, int fld, const std::string& accts) {
    if (IsAnyValue(Trim(accts))) return;
    const bool list = accts.find(',', 1) != std::string::npos;
    where.AddTyped(fld, ftString, list ? "in" : "=", accts);
}

// ExceptSeqNum: 0 or more excludes that row, a negative value nothing.
inline void AddExceptSeq(TFsvWhere& where, int fld, std::int64_t exceptSeqNum) {
    if (exceptSeqNum >= 0) where.AddTyped(fld, ftLargeint, "<>", std::to_string(exceptSeqNum));
}

// Dates after StartDate up to and including EndDate, zero dates read as day 2.
inline void AddAfterStartToEnd(TFsvWhere& where, int fld, TDateTime startDate, TDateTime endDate) {
    where.AddDate(fld, ">=", DayTwoIfZero(startDate) + 1);
    where.AddDate(fld, "<", DayTwoIfZero(endDate) + 1);
}

// Up to and including EndDate, only when that lies at most a year after today.
inline void AddOpenTop(TFsvWhere& where, int fld, TDateTime endDate) {
    if (endDate <= Today() + kOpenTopDays) where.AddDate(fld, "<", endDate + 1);
}

inline constexpr int kFilterEquals = kSqlOpEquals;
inline constexpr int kFilterLess = kSqlOpLess;
inline constexpr int kFilterGreaterEqual = kSqlOpGreaterEqual;

// A record-set filter on the rows of one whole day of a date column, whatever time of day they carry.
inline std::string DayFilter(int rectype, int fld, TDateTime day) {
    const TDateTime d = std::floor(day);
    return BuildFieldCondition(rectype, fld, kFilterGreaterEqual, DateToSQLText(d)) + " AND " +
           BuildFieldCondition(rectype, fld, kFilterLess, DateToSQLText(d + 1));
}

// Whether a "LatestPrior" choice found rows before the bound (FoundBefore). When it found none, the
// set comes back with the rows of a later day; a filter then hides them, leaving no rows.
inline bool KeepPriorRows(TADOrec& rec, int rectype, int fld, TDateTime bound) {
    if (FoundBefore(&rec, fld, bound)) return true;
    rec.PushFilter(BuildFieldCondition(rectype, fld, kFilterLess, DateToSQLText(bound)));
    return false;
}

// Posts what the record set holds open, an appended row included (FsPost posts only the edits that
// FsEdit opened).
inline void PostOpenRow(TADOrec& rec) {
    if (rec.State() == dsEdit || rec.State() == dsInsert) rec.Post();
    rec.NeedToPost = false;
}

// The rows of one rep id when the record set has any; otherwise the filter is taken back and the rows
// of every rep id stay.
inline void PreferRepRows(TADOrec& rec, int rectype, int repFld, std::string_view repId) {
    if (!rec.IsOnRecord()) return;
    rec.PushFilter(BuildFieldCondition(rectype, repFld, kFilterEquals, repId));
    if (!rec.IsOnRecord()) rec.PopFilter(true);
}

// The field id of a column the queries name; a name the catalogue lacks is a fault of this code.
inline int Fld(int rectype, std::string_view name) {
    const int id = FieldIdByName(rectype, name);
    if (id <= 0 || id > kMaxFieldId)
        throw Exception("Record type " + std::to_string(rectype) + " has no column " + std::string(name) + ".");
    return id;
}

// Whether a comma list of column names holds the column (case ignored).
inline bool SelectNames(std::string_view select, std::string_view column) {
    std::size_t start = 0;
    while (start <= select.size()) {
        const std::size_t comma = select.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? select.size() : comma;
        if (SameText(Trim(select.substr(start, end - start)), column)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

// The select list with the columns appended that it lacks; "*" and an empty list stay as they are.
inline std::string SelectWith(std::string_view select, std::initializer_list<std::string_view> columns) {
    std::string out(select);
    const std::string trimmed = Trim(select);
    if (trimmed.empty() || trimmed == "*") return out;
    for (std::string_view c : columns)
        if (!SelectNames(out, c)) out += "," + std::string(c);
    return out;
}

}  // namespace qv::dated
