#pragma once
// The values of a scraping script: its variables (named after record fields, or "numb_"/"strg_"
// scratch values), assignment with expressions, the normalisation of scraped numbers and dates, and
// the escapes that put the symbol and dates of a request into URLs and marker texts.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/FormatSettings.h"

namespace qv {

class StringList;
class TDataService;

// What the value routines need to know of the run, so that they need no database.
struct TScriptContext {
    using FieldLookup = std::function<bool(std::uint8_t RecType, int FieldIndex, std::string& Name, TFieldType& Type)>;

    DownloadDataType DownloadType = DownloadDataType::dl_Current;
    TDateTime DownloadTime = 0;  // the loader's download time: DefaultDate and failed dates
    TDateTime Today = 0;         // whole day; fills the parts a scraped date leaves out
    // Dates are tried with its short-date format first and written with it.
    FormatSettings DateFormat;
    char ThousandsSep = ',';
    char DecimalPoint = '.';
    // Name and type of a field of a record type, false past the last field. Empty: the record
    // definitions (as TDataService::GetDSVariable answers).
    FieldLookup GetDSVariable;
};

// A context for a run: today from the process clock, the process's date format, the callback's
// field look-up when a callback is given.
TScriptContext MakeScriptContext(DownloadDataType DownloadType, TDateTime DownloadTime,
                                 const TDataService* CallBack = nullptr);

struct TVariableRec {
    std::uint8_t RecType = 0;  // record type the value belongs to (0: none, never posted)
    std::int32_t FieldId = 0;  // field within RecType; 0 or -1 for scratch values
    TFieldType FldType = TFieldType::ftString;
    std::string ValueStr;
    std::string ErrStr;  // result code of the last assignment: "0" good, "1" empty, "2" unreadable; "" unassigned
};

// The first two variables of every list.
inline constexpr const char* kNoneVariable = "none";
inline constexpr const char* kDefaultDateVariable = "defaultdate";

// The record type a download type's field names default to: 23, 24, 25 or 0 for none.
std::uint8_t DefaultRecTypeFor(DownloadDataType DownloadType);

// The variables of one script, names in lower case, in the order they were registered; looked up
// without regard to case.
class TScriptVariables {
public:
    int Count() const { return static_cast<int>(vars_.size()); }
    TVariableRec& operator[](int Index) { return vars_[static_cast<std::size_t>(Index)].rec; }
    const TVariableRec& operator[](int Index) const { return vars_[static_cast<std::size_t>(Index)].rec; }
    const std::string& Name(int Index) const { return vars_[static_cast<std::size_t>(Index)].name; }
    // -1 when absent.
    int IndexOf(std::string_view Name) const;
    TVariableRec* Find(std::string_view Name);
    const TVariableRec* Find(std::string_view Name) const;
    DownloadDataType DownloadType() const { return dl_type_; }

    void Clear();
    // Rebuilds the list for a script: "none" and "defaultdate" first, then the fields of the download
    // type's record type, then the field names of other record types and the "numb_"/"strg_" names
    // the entries (the section's statement texts) mention. A name ends before a blank, tab, "*", "+",
    // "-", "/", ":", "=" or "^", at 128 characters at most.
    void InitScriptVariables(DownloadDataType DownloadType, const StringList& Entries, const TScriptContext& Ctx);
    // An existing name takes the new field id and type and loses its value; a new one takes its record
    // type from its prefix or else the download type's, and is not created when it has neither.
    void AddScriptVariable(int FieldId, std::string_view Name, TFieldType FldType);
    // 18 for an unknown name (nothing changes), else 0 with the value normalised into ValueStr and
    // its result code in ErrStr.
    int SetVariable(std::string_view Name, std::string_view Value, bool IsExpression, const TScriptContext& Ctx);
    // Clears value and code of every variable but the first two.
    void ResetVariables();

private:
    struct Entry {
        std::string name;
        TVariableRec rec;
    };
    std::vector<Entry> vars_;
    DownloadDataType dl_type_ = DownloadDataType::dl_Current;
};

// Pieces cut at "*", "+", "-", "/", "^" outside quotes; a piece naming a variable stands for its
// value. Text mode joins the pieces; number mode computes left to right without precedence.
std::string EvaluateExpression(std::string_view Expr, bool NumberMode, const TScriptVariables& Vars);

// Rewrites Value for a field of type FldType; answers its result code: 0 good, 1 empty, 2 unreadable.
int NormalizeVariableValue(std::string& Value, TFieldType FldType, const TScriptContext& Ctx);

// What the escapes of a statement's texts stand for.
struct TEscapeValues {
    std::string SymbolText;  // one download symbol, or a batch's joined by its separator
    std::string SecType;
    TDateTime FromDate = 0;
    TDateTime ToDate = 0;
};
// "\f.d" "\f.m-1" "\f.m" "\f.y", the same with "\t." for the "to" date, "\S[n]", "\s", "\S", "\t", "\T".
std::string ExpandScriptEscapes(std::string_view Text, const TEscapeValues& Values);

// A date as pages write it: the context's short-date format, else day, month name and year in any
// order; missing parts from today. ShiftWeekend moves Saturday and Sunday back to the Friday.
// 0 when unreadable.
TDateTime ParseScrapedDate(std::string_view Text, bool ShiftWeekend, const TScriptContext& Ctx);
// The text a date variable holds: the context's short-date format, read back by ParseScrapedDate.
std::string ScrapedDateText(TDateTime Date, const TScriptContext& Ctx);

}  // namespace qv
