// The schema fix-up runner: the order of the steps and their protected blocks, the stored fix-up
// date, and the descriptors the steps build.
#include "batch/ServFix.h"

#include <cmath>
#include <functional>

#include "batch/ServFix_steps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBUsers.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"
#include "schema/fs_Types.h"
#include "service/TaskMain.h"

namespace qv {
namespace servfix_detail {

constexpr std::string_view kCurrentVersionKey = "\\Software\\Quorvel\\CurrentVersion";
constexpr std::string_view kFixupDateFormat = "yyyy.mm.dd";

// "yyyy.mm.dd" text of a stored fix-up date (a step's date in the same form); 0 when it does not
// read as one.
TDateTime StoredFixupDate(std::string_view text) {
    // The width is fixed: 2016.04.25 reads, while 2016.4.25 has nine characters and gives 0. A
    // date that the calendar does not have gives 0 as well.
    const std::string t = Trim(text);
    int y = 0, m = 0, d = 0;
    TDateTime date = 0.0;
    if (t.size() != 10 || t[4] != '.' || t[7] != '.' || !TryStrToInt(t.substr(0, 4), y) ||
        !TryStrToInt(t.substr(5, 2), m) || !TryStrToInt(t.substr(8, 2), d) || !TryEncodeDate(y, m, d, date))
        return 0.0;
    return date;
}

// Finds the record type whose table has this name, ignoring case. Types without a name are passed
// over, so an empty table name never matches, and 0 means that the table has no record type.
int FixTableRecType(std::string_view table) {
    for (int rt = 1; rt <= 54; ++rt) {
        const std::string_view name = RecTypeTableName(rt);
        if (!name.empty() && SameText(name, table)) return rt;
    }
    return 0;
}

// The field list a descriptor is made from: the registry's, or the script's for a General table
// the registry gives no list.
std::span<const TFieldRec> DescriptorFields(int recType) {
    const auto fields = FieldDefTableForRecType(recType);
    return fields.empty() ? ScriptOnlyColumns(static_cast<std::uint8_t>(recType)) : fields;
}

int DescriptorFieldId(int recType, std::string_view column) {
    const auto fields = DescriptorFields(recType);
    // Field ids start at 1, so the position is raised by one and 0 stays free for "not found";
    // MakeFieldDescriptor takes the one off again.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameText(fields[i].FieldIdStr, column)) return static_cast<int>(i) + 1;
    return 0;
}

// A step's type text: the field type and width it names.
struct ParsedTypeText {
    TFieldType Type = TFieldType::ftUnknown;
    int Width = 0;
    bool Required = false;
    // Kept apart from the value, since a default of 0 would otherwise look the same as no default.
    bool HasDefault = false;
    double Default = 0.0;
    std::string NullSetting;
};

// Cuts the text from its end: first the part after the bar, then the default, then NOT NULL, until
// only the type is left. So "varchar(20) NOT NULL default 0|x" gives NullSetting x, default 0,
// required and width 20. NOT NULL has to stand before the default, because everything from "
// default " on is removed in one piece.
ParsedTypeText ParseTypeText(std::string_view typeText) {
    ParsedTypeText p;
    std::string s(typeText);
    if (const auto bar = s.find('|'); bar != std::string::npos) {
        // Taken from the original text, so its case is kept, and removed first so that words in it
        // are not read as a default or as NOT NULL.
        p.NullSetting = s.substr(bar + 1);
        s.erase(bar);
    }
    if (const auto d = LowerCase(s).find(" default "); d != std::string::npos) {
        p.HasDefault = true;
        // The 9 is the length of " default " with both spaces. The default must be a number, as
        // stod throws on other text.
        p.Default = std::stod(s.substr(d + 9));
        s.erase(d);
    }
    if (const auto nn = UpperCase(s).find(" NOT NULL"); nn != std::string::npos) {
        p.Required = true;
        s.erase(nn);
    }
    const std::string type = LowerCase(Trim(s));
    if (type.starts_with("varchar(")) {
        p.Type = TFieldType::ftString;
        // The 8 skips "varchar(", and stoi stops at the closing bracket: "20)" gives 20.
        p.Width = std::stoi(type.substr(8));
    } else if (type == "datetime") {
        p.Type = TFieldType::ftDateTime;
    } else if (type == "float") {
        p.Type = TFieldType::ftFloat;
    } else if (type == "integer") {
        p.Type = TFieldType::ftInteger;
    } else if (type == "bit") {
        p.Type = TFieldType::ftBoolean;
    } else if (type == "smallint" || type == "tinyint") {
        // a byte column is the engines' small integer
        p.Type = TFieldType::ftSmallint;
    } else if (type == "money") {
        p.Type = TFieldType::ftCurrency;
    } else {
        // An unknown type stops the step with an exception instead of building a column of type
        // ftUnknown.
        throw Exception("The schema step type \"" + std::string(typeText) + "\" is not known.");
    }
    return p;
}

// Builds the descriptor of one Add or Alter row. For a column found in the field list, the name
// and data type come from that list and the row adds only width, required, default and null
// setting; for any other column everything comes from the row.
std::unique_ptr<tTableFldInfo> ColumnDescriptor(const FixRow& row) {
    const ParsedTypeText type = ParseTypeText(row.TypeText);
    const int recType = FixTableRecType(row.Table);
    const int fieldId = recType > 0 ? DescriptorFieldId(recType, row.Column) : 0;
    std::unique_ptr<tTableFldInfo> fi;
    if (fieldId > 0) {
        fi = TBatchDBFixups::MakeFieldDescriptor(recType, fieldId, type.Required);
    } else {
        fi = std::make_unique<tTableFldInfo>();
        fi->FldName = std::string(row.Column);
        fi->DataType = type.Type;
        fi->Required = type.Required;
    }
    // A width in the step wins over the one MakeFieldDescriptor took from the column's name. It
    // applies to text columns only, and without a width the earlier value stays.
    if (fi->DataType == TFieldType::ftString && type.Width > 0) fi->MaxLength = static_cast<std::int16_t>(type.Width);
    // The flag tells whether the step named a default at all, since DefaultValue is 0 when it did
    // not.
    fi->OverrideUserVisibility = type.HasDefault;
    fi->DefaultValue = type.Default;
    fi->NullSetting = type.NullSetting;
    return fi;
}

// In a rename row Column is the old name and TypeText the new one, so the field list is searched
// by the new name. The list returned holds one descriptor, and RunStepActions joins several of
// them.
TFixupFldList RenameList(const FixRow& row) {
    TFixupFldList list;
    const int recType = FixTableRecType(row.Table);
    const int fieldId = recType > 0 ? DescriptorFieldId(recType, row.TypeText) : 0;
    if (fieldId > 0) {
        list.push_back(TBatchDBFixups::MakeRenameDescriptor(recType, fieldId, row.Column));
    } else {
        // No entry in the field list: the descriptor then holds just the two names.
        auto fi = std::make_unique<tTableFldInfo>();
        fi->FldName = std::string(row.Column);
        fi->NewFldName = std::string(row.TypeText);
        list.push_back(std::move(fi));
    }
    return list;
}

}  // namespace servfix_detail

using servfix_detail::FixOp;
using servfix_detail::FixRow;

TBatchDBFixups::TBatchDBFixups(TObject* AOwner, TDateTime iOwnerVerDate) : TDBFixups(AOwner, iOwnerVerDate) {}

TBatchDBFixups::~TBatchDBFixups() = default;

// Each message goes to one place only: the StatusOut callback if set, else the application log of
// the running service, else the debug trace. With none of the three it is dropped.
void TBatchDBFixups::WriteProgressOrStatus(const std::string& ProgMsg) {
    if (StatusOut) {
        StatusOut(ProgMsg);
    } else if (TQVOrvandelSvc* svc = QVOrvandelSvc()) {
        svc->UpdateAppLog(nullptr, ProgMsg);
    } else if (cDebugLevel > 0) {
        DebugTrace(ProgMsg);
    }
}

// ---------------------------------------------------------------------------------------------
// Dates

bool TBatchDBFixups::IsNewFixup(std::string_view MethodName, bool Force) {
    // A forced step returns before any date is read, so it changes neither DBFixupVerDate nor
    // NewDBFixupDate.
    if (Force) return true;
    const auto underscore = MethodName.find('_');
    if (underscore == std::string_view::npos) return false;
    // The stored date is fetched on the first check that needs it; a value of 0 means not fetched
    // yet.
    if (DBFixupVerDate == 0.0) DBFixupVerDate = GetPriorDBFixupVerDate();
    if (underscore < 4) return false;
    // The date is cut out around the underscore. In DoVer2008_0424QuorvelOrvandelFixup it stands
    // at position 9, so nine characters from position 5 give 2008_0424; the two lines below turn
    // that into 2008.0424 and then 2008.04.24.
    std::string date(MethodName.substr(underscore - 4, 9));
    if (date.size() < 9) return false;
    date[4] = '.';
    date.insert(date.size() - 2, ".");
    const TDateTime stepDate = servfix_detail::StoredFixupDate(date);
    // Only older steps are refused: one dated on the stored day itself still runs. A name whose
    // date does not read gives 0, which is below any positive stored date.
    if (stepDate < DBFixupVerDate) return false;
    // Keeps the latest date among the steps let through.
    if (stepDate > NewDBFixupDate) NewDBFixupDate = stepDate;
    return true;
}

// Looks for the last fix-up date in turn in the user preferences, in the registry and finally two
// years back, and takes the first that is above 0. The result also becomes the starting value of
// NewDBFixupDate, which IsNewFixup then only raises.
TDateTime TBatchDBFixups::GetPriorDBFixupVerDate() {
    TDateTime date = 0.0;
    DBfixupList.Clear();
    DBfixupList.Add("dbFixupDate");
    std::string login;
    GetQVLoginUserName(login);
    if (!login.empty()) {
        if (GetUserPrefs(login, DBfixupList) == 0 && DBfixupList.Count() > 0)
            date = servfix_detail::StoredFixupDate(PrefLineValue(DBfixupList[0], "dbFixupDate"));
    } else {
        // Without a login every login's value is looked at: one value serves, several do not read
        // as a date.
        StringList values;
        // The value arrives in single quotes here and has to be stripped of them before it can be
        // read as a date.
        if (GetPrefValuesForAllLogins(TheServerSettings(), "dbFixupDate", values) == 0 && values.Count() == 1)
            date = servfix_detail::StoredFixupDate(AnsiDequotedStr(values[0], '\''));
    }
    if (date <= 0.0) {
        std::string text;
        date = GetPrevDateForFixupType("LastFixUpdate", text);
    }
    // With nothing stored the run looks back 730 days.
    if (date <= 0.0) date = Date() - 730;
    // The date is never later than the owner's version date when there is one, so steps dated from
    // that version on still count as new.
    if (OwnerVersionDate > 0.0 && date > OwnerVersionDate) date = OwnerVersionDate;
    NewDBFixupDate = date;
    return date;
}

// Reads one value under the CurrentVersion key. Text receives the raw text and stays empty when
// the key or value is missing; a registry error is traced and also gives 0, so the caller moves on
// to its next source.
TDateTime TBatchDBFixups::GetPrevDateForFixupType(std::string_view Name, std::string& Text) {
    Text.clear();
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(servfix_detail::kCurrentVersionKey) || !reg.ValueExists(Name)) return 0.0;
        Text = reg.ReadString(Name);
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace("  Cannot read " + std::string(Name) + ": " + e.what());
        return 0.0;
    }
    // Text with a dot is read as a date, other text as a whole number of days; either way what
    // does not read gives 0.
    if (Text.find('.') != std::string::npos) return QVStrToFmtDateDef(Text, "yy.m.d", 0.0);
    return StrToIntDef(Trim(Text), 0);
}

// True means failure here. The short pause follows only a successful write that had to create the
// key.
bool TBatchDBFixups::WriteCurrentVersionRegValue(const std::string& Name, const std::string& Text) {
    bool existed = true;
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Asked before the write, because afterwards the key would be there in either case. If the
        // question itself fails, the key counts as missing.
        existed = reg.KeyExists(servfix_detail::kCurrentVersionKey);
    } catch (const std::exception&) {
        existed = false;
    }
    // The qv:: prefix selects the free function; without it this method would call itself.
    const bool failed = qv::WriteCurrentVersionRegValue(Name, Text);
    if (!failed && !existed) PauseMs(100);
    return failed;
}

// ---------------------------------------------------------------------------------------------
// Descriptors

std::unique_ptr<tTableFldInfo> TBatchDBFixups::MakeFieldDescriptor(int RecType, int FieldId, bool Required) {
    const auto fields = servfix_detail::DescriptorFields(RecType);
    // Ids run from 1 to the number of fields. Anything else throws, which also covers a record
    // type with no field list at all.
    if (FieldId < 1 || static_cast<std::size_t>(FieldId) > fields.size())
        throw Exception("Invalid FieldId!!, Rectype=" + std::to_string(RecType) +
                        " FieldId=" + std::to_string(FieldId));
    const TFieldRec& f = fields[static_cast<std::size_t>(FieldId - 1)];
    auto fi = std::make_unique<tTableFldInfo>();
    fi->FldNumber = static_cast<std::uint8_t>(FieldId);
    fi->FldName = std::string(f.FieldIdStr);
    fi->FldCaption = std::string(f.FieldLbl);
    fi->DataType = f.FieldType;
    // Only text columns get a length, looked up by column name; ColumnDescriptor may replace it
    // with the width of the step.
    if (f.FieldType == TFieldType::ftString) fi->MaxLength = static_cast<std::int16_t>(TextColumnWidth(f.FieldIdStr));
    fi->Required = Required;
    return fi;
}

// Starts from the descriptor of the column under its new name, moves that name to NewFldName and
// puts the old one in FldName. RecType and FieldId therefore describe the new column, with the
// same range check.
std::unique_ptr<tTableFldInfo> TBatchDBFixups::MakeRenameDescriptor(int RecType, int FieldId,
                                                                    std::string_view OldName) {
    auto fi = MakeFieldDescriptor(RecType, FieldId, false);
    fi->NewFldName = fi->FldName;
    fi->FldName = std::string(OldName);
    return fi;
}

// ---------------------------------------------------------------------------------------------
// The run

void TBatchDBFixups::DoAllQuorvelDBFixup(TDateTime FixUpFromDate) {
    if (cDebugLevel > 0) DebugTrace("    Start ServFix.DoAllQuorvelDBFixup");
    WriteProgressOrStatus(" DoAllQuorvelDBFixup..");
    // Taken from the argument before the lines below change it: any start date above 0 forces the
    // steps before 2016.
    bool Force = FixUpFromDate > 0.0;
    const TDateTime given = FixUpFromDate;
    // Brings both dates to the earlier of the two. With 2015 held and 2012 given both become 2012;
    // with 2016 given both become 2015. With no start date DBFixupVerDate turns 0, so the next
    // check by date fetches the stored one.
    if (!(DBFixupVerDate > 0.0) || DBFixupVerDate >= FixUpFromDate)
        DBFixupVerDate = FixUpFromDate;
    else
        FixUpFromDate = DBFixupVerDate;
    const TDateTime D = EncodeDate(2010, 6, 9);
    // Without any date the start is set one day after the last old step, which makes the next
    // condition false and skips group A.
    if (FixUpFromDate == 0.0) FixUpFromDate = D + 1;

    if (FixUpFromDate > 0.0 && FixUpFromDate <= D) {
        // Group A: only with a start date before its last step, unprotected as it always was.
        WriteProgressOrStatus("Checking Old DB Fixups prior to " + FormatUserDate(D + 1));
        // Saved and put back after the old steps, so the later groups compare with the same date
        // as before. An exception in between leaves the whole method, and no new date is stored.
        const TDateTime kept = DBFixupVerDate;
        DoVer2008_0118QuorvelDBFixup(false);
        DoVer2008_0306QuorvelDBFixup(false);
        DoVer2008_0611QuorvelDBFixup(false);
        DoVer2008_1110QuorvelDBFixup(false);
        DoVer2009_0116QuorvelDBFixup(false);
        DoVer2009_0129QuorvelDBFixup(false);
        DoVer2009_0609QuorvelDBFixup(false);
        DoVer2009_1218QuorvelDBFixup(false);
        DoVer2009_1227QuorvelDBFixup(false);
        DoVer2010_0507QuorvelDBFixup(false);
        DoVer2010_0608QuorvelDBFixup(false);
        DBFixupVerDate = kept;
    }

    WriteProgressOrStatus("Checking Prior DB Fixups prior to " + FormatUserDate(DBFixupVerDate));
    bool groupBFailed = false;
    // One block for all seven steps: the first failure skips the rest of this group, and the run
    // goes on with 2016.
    try {
        DoVer2011_0202QuorvelDBFixup(Force);
        DoVer2011_0215QuorvelDBFixup(Force);
        DoVer2011_0628QuorvelDBFixup(Force);
        DoVer2012_0502QuorvelDBFixup(Force);
        DoVer2013_1019QuorvelDBFixup(Force);
        DoVer2014_0430QuorvelDBFixup(Force);
        DoVer2015_1231QuorvelDBFixup(Force);
    } catch (const std::exception& e) {
        // Remembered until the end, where it keeps the new date from being stored.
        groupBFailed = true;
        if (cDebugLevel > 0) DebugTrace("  Prior to 2016 fixup error: " + std::string(e.what()));
        WriteProgressOrStatus("Prior to 2016 fixup error");
        PauseMs(100);
    }

    // From here on the steps that take the flag get true whatever the start date, so they are
    // asked for again at each run.
    Force = true;
    // The 2016 steps share a block as well, but a failure here is only reported; it does not hold
    // back the stored date.
    try {
        DoVer2016_0425QuorvelDBFixup(Force);
        DoVer2016_0524QuorvelDBFixup(Force);
        DoVer2016_0615QuorvelDBFixup(Force);
        DoVer2016_0816QuorvelDBFixup(Force);
        DoVer2016_0907QuorvelDBFixup(Force);
        DoVer2016_1213QuorvelDBFixup(Force);
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace("  2016 fixup error: " + std::string(e.what()));
        WriteProgressOrStatus("2016 fixup error");
        PauseMs(100);
    }

    // Each later step in a block of its own: a failure loses that step alone.
    std::uint8_t result = 0;
    // Runs one step and turns an exception into a trace, a progress line and a pause, so that the
    // next step still gets its turn. withResult decides whether a result number is added to the
    // text.
    const auto guarded = [&](const std::function<std::uint8_t()>& step, const char* errorText, bool withResult,
                             std::int64_t pause) {
        try {
            result = step();
        } catch (const std::exception& e) {
            if (cDebugLevel > 0) DebugTrace(std::string("  ") + errorText + " " + e.what());
            WriteProgressOrStatus(withResult ? errorText + std::to_string(result) : std::string(errorText));
            PauseMs(pause);
        }
    };
    guarded([&] { return DoVer2017_0209QuorvelDBFixup(Force); }, "DoVer2017_0209 fixup error", false, 100);
    guarded([&] { return DoVer2017_1106QuorvelDBFixup(Force); }, "DoVer2017_1106 fixup. Result=", true, 100);
    guarded([&] { return DoVer2018_0329QuorvelDBFixup(Force); }, "DoVer2018_0329 fixup. Result=", true, 100);
    guarded([&] { return DoVer2018_0714QuorvelDBFixup(Force); }, "DoVer2018_0714 fixup. Result=", true, 200);
    guarded([&] { return DoVer2018_0810QuorvelDBFixup(Force); }, "DoVer2018_0810 fixup. Result=", true, 200);
    guarded([&] { return DoVer2018_1022QuorvelDBFixup(Force); }, "DoVer2018_1022 fixup. Result=", true, 200);
    guarded([&] { return DoVer2019_0722TNetDBFixup(Force); }, "DoVer2019_0722 fixup. Result=", true, 200);
    // The steps from here on take no flag, so the call itself passes on nothing about forcing.
    guarded([&] { return DoVer2020_1109QuorvelDBFixup(); }, "DoVer2020_1109Fixup. Result=", true, 200);
    guarded([&] { return DoVer2020_1126QuorvelDBFixup(); }, "DoVer2020_1126QuorvelDBFixup. Result=", true, 200);
    guarded([&] { return DoVer2021_0125QuorvelDBFixup(); }, "DoVer2021_0125QuorvelDBFixup. Result=", true, 200);
    guarded([&] { return DoVer2021_0430QuorvelDBFixup(); }, "DoVer2021_0430QuorvelDBFixup. Result=", true, 200);
    guarded([&] { return DoVer2022_0715QuorvelDBFixup(); }, "DoVer2022_0715QuorvelDBFixup. Result=", true, 200);

    DoSetSimpleMode();
    Delete_OldQVServerSvc();
    // The monitor thread relies on the auto-task file's [SymbolActivation] section, which restores
    // have always completed when missing (a restored file may lack it); by date the step would never
    // be new here, so the section check runs as it did.
    if (given <= 0.0 || given < EncodeDate(2008, 4, 24)) {
        try {
            // The class name in front calls the base version directly. The override in this class
            // would check the date first and return without doing the work.
            TDBFixups::DoVer2008_0424QuorvelOrvandelFixup();
        } catch (const std::exception& e) {
            WriteProgressOrStatus("Unable to complete the auto-task file's SymbolActivation section: " +
                                  std::string(e.what()));
        }
    }

    // A failed group-B step keeps the stored date, so the next restore tries it again by date.
    if (groupBFailed) {
        if (cDebugLevel > 0) DebugTrace("  The fix-up date is left as stored: a step before 2016 failed.");
    } else if (OwnerVersionDate > DBFixupVerDate) {
        // Reached only when the owner's version is later than the date the run started from. The
        // stored date is that version, whatever date the steps had raised NewDBFixupDate to.
        NewDBFixupDate = OwnerVersionDate;
        const std::string T = FormatDateTime(servfix_detail::kFixupDateFormat, NewDBFixupDate);
        WriteProgressOrStatus("Storing most recent fixup date to DB.. " + T);
        // Written in the form that StoredFixupDate reads, such as 2022.07.15, and kept in two
        // places: the registry here and the user's preferences below, which GetPriorDBFixupVerDate
        // asks first.
        WriteCurrentVersionRegValue("LastFixUpdate", T);
        std::string login;
        GetQVLoginUserName(login);
        StringList prefs;
        prefs.Add("dbFixupDate=" + T);
        SetUserPrefs(login, prefs, true);
    }
    PauseMs(300);
    WriteProgressOrStatus("..");
}

// There are no preference steps: the call leaves a trace at most.
void TBatchDBFixups::DoAllQuorvelPrefsFixup(TServerSettings&) {
    if (cDebugLevel > 0) DebugTrace("    Start ServFix.DoAllQuorvelPrefsFixup");
}

// The version bound to a date: it does its work only if 24 April 2008 is not before the stored
// date, and then hands over to the base class.
void TBatchDBFixups::DoVer2008_0424QuorvelOrvandelFixup() {
    if (!IsNewFixup("DoVer2008_0424QuorvelOrvandelFixup", false)) return;
    WriteProgressOrStatus(" DoVer2008_0424QuorvelOrvandelFixup.");
    TDBFixups::DoVer2008_0424QuorvelOrvandelFixup();
}

// Runs a step without pauses. A step that AnnounceStep turns down gives 0, the same as one that
// had nothing to report.
std::uint8_t TBatchDBFixups::RunStep(std::string_view Name, bool Force) {
    return AnnounceStep(Name, Force, false) ? RunStepActions(Name, 0) : 0;
}

// Turns the rows of a step into calls, in their listed order. The result is that of the last row
// that gives one; adding, altering and renaming columns do not set it, so a step made of these
// alone returns 0.
std::uint8_t TBatchDBFixups::RunStepActions(std::string_view Name, std::int64_t PauseAfterMs) {
    const std::vector<const FixRow*> rows = servfix_detail::StepRows(Name);
    std::uint8_t result = 0;
    // The loop head does not advance i: each case has to move past the rows it used, or the loop
    // would not end.
    for (std::size_t i = 0; i < rows.size();) {
        const FixRow& row = *rows[i];
        switch (row.Op) {
            case FixOp::Add:
            case FixOp::Alter: {
                // one call per run of rows on the same table, as the step lists them
                TFixupFldList add, alter;
                // Rows are gathered as long as they add or alter columns of the same table. Add A,
                // Alter A, Add B makes two calls, the first with both rows of A; a row of another
                // kind in between also ends the run.
                while (i < rows.size() && (rows[i]->Op == FixOp::Add || rows[i]->Op == FixOp::Alter) &&
                       rows[i]->Table == row.Table) {
                    (rows[i]->Op == FixOp::Add ? add : alter).push_back(servfix_detail::ColumnDescriptor(*rows[i]));
                    ++i;
                }
                // A list without entries is passed as null, so the call is told of additions or
                // alterations only where there are some.
                DoOneVerOneTableQuorvelDBFixUp(row.Table, add.empty() ? nullptr : &add,
                                               alter.empty() ? nullptr : &alter);
                break;
            }
            case FixOp::Rename: {
                TFixupFldList renames;
                // Renames are gathered by table in the same way and sent in one call.
                while (i < rows.size() && rows[i]->Op == FixOp::Rename && rows[i]->Table == row.Table) {
                    TFixupFldList one = servfix_detail::RenameList(*rows[i]);
                    for (auto& d : one) renames.push_back(std::move(d));
                    ++i;
                }
                RenameTableColumns(row.Table, renames);
                break;
            }
            case FixOp::NewTables:
                result = DoNewTableQuorvelDBFixup(row.Column);
                ++i;
                break;
            case FixOp::Indexes:
                result = CreateStepIndexes();
                ++i;
                break;
            case FixOp::ForeignKeys:
                result = RebuildSchedReportAcctsForeignKeys();
                ++i;
                break;
            case FixOp::PrimaryKey:
                // The old key goes first, since a table can have only one primary key. Column
                // names what the new key is made of.
                DropPrimaryKey(row.Table);
                result = AddPrimaryKey(row.Table, row.Column);
                ++i;
                break;
        }
        // One pause for each call made, not for each row, and none when the step asked for 0.
        if (PauseAfterMs > 0) PauseMs(PauseAfterMs);
    }
    return result;
}

// Asks for every secondary index in the list, each column in ascending order, and adds up the
// codes of the calls. The sum is kept in one byte, so it shows that something was reported but not
// which index it came from.
std::uint8_t TBatchDBFixups::CreateStepIndexes() {
    std::uint8_t sum = 0;
    for (const TableIndexColumns& ix : SecondaryIndexes()) {
        StringList columns;
        for (std::string_view c : ix.Columns) columns.Add(std::string(c) + " ASC");
        // Gives 0 for a table without a record type, and the call is made with that 0.
        const int recType = servfix_detail::FixTableRecType(ix.Table);
        sum = static_cast<std::uint8_t>(sum + CreateIndexForTable(recType, 0, columns));
    }
    return sum;
}

// ---------------------------------------------------------------------------------------------
// Maintenance routines the service does not call

std::uint8_t TBatchDBFixups::DoSetSimpleMode() {
    // Called near the end of each full run. It changes nothing in the database and returns 1 every
    // time.
    WriteProgressOrStatus(" DoSetSimpleMode..");
    if (cDebugLevel > 0) DebugTrace("  DoSetSimpleMode: these engines have no recovery model to set; nothing done.");
    return 1;
}

std::uint8_t TBatchDBFixups::SetDBLogMode(std::int64_t& /*AQVDBLogSize*/, int /*LogFileMode*/,
                                          std::int64_t /*MinFileSize*/) {
    // None of the arguments is used, so the caller's log size keeps the value it came with.
    WriteProgressOrStatus(" SetDBLogMode..");
    if (cDebugLevel > 0)
        DebugTrace("  SetDBLogMode: these engines have no log mode or log file to size; nothing done.");
    return 1;
}

// A fixed answer: the settings are not looked at and the message text stays as the caller left it.
bool TBatchDBFixups::TestAndFixSQLlogin(TServerSettings&, std::string& /*MsgStr*/) { return false; }

// Changes no login and returns false for every input; the result message is not filled in.
bool TBatchDBFixups::ChangeDBLoginNamePassword(bool, const std::string&, std::string& /*ResMsg*/,
                                               const std::string&) {
    return false;
}

// The answer is an empty name whatever the settings hold, so a caller has to expect one.
std::string TBatchDBFixups::FindSQLLoginName(TServerSettings&) { return {}; }

}  // namespace qv
