// The user record of a login, its preferences and the white list of symbols.
#include <algorithm>
#include "schema/ServerDBUsers.h"

#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers_text.h"

namespace qv {

namespace dbusers {

// Splits on ';', with '"' as the enclosing character. An empty value still gives back a list set
// up with both characters, which PutPrefLine relies on to assemble its text from added rows.
StringList PrefItems(std::string_view value) {
    StringList items;
    items.SetDelimiter(';');
    items.SetQuoteChar('"');
    items.SetDelimitedText(value);
    return items;
}

// Removes the quotes when they enclose the text as a whole. The dequoted part is quoted again and
// compared with the input, so 'IBM' becomes IBM, while 'IBM';'MSFT' stays as it is: dequoting
// yields IBM, and 'IBM' is not the full text. Without the comparison, what follows the first
// closing quote would be lost. Unquoted and empty texts come back unchanged.
std::string DequoteWhole(std::string_view text, char quote) {
    std::string inner = AnsiDequotedStr(text, quote);
    return QuotedStr(inner, quote) == text ? inner : std::string(text);
}

// Puts each item in single quotes and a comma between items; an empty list gives an empty string,
// so a caller placing the result in an SQL "in (...)" has to handle that case.
std::string QuotedJoin(const StringList& items) {
    std::string out;
    for (int i = 0; i < items.Count(); ++i) out += (i ? "," : "") + QuotedStr(items[i]);
    return out;
}

// Yields at least one placeholder, because "in ()" without an item is not valid SQL. The SQL text
// and BindInItems must be given the same items, or the placeholders and the bound parameters no
// longer match in number.
std::string InPlaceholders(const std::vector<std::string>& items) {
    return InListPlaceholders(std::max<std::size_t>(items.size(), 1));
}

void BindInItems(Query& query, const std::vector<std::string>& items) {
    // No item: the list holds the blank, which names nothing.
    if (items.empty()) query.Parameters().ParamByName("P0").SetAsString(" ");
    BindInList(query, items);
}

void TraceUsersError(std::string_view routine, const std::exception& e) {
    if (cDebugLevel > 0) DebugTrace("  In " + std::string(routine) + " . Exception Msg : " + e.what());
}

}  // namespace dbusers

using dbusers::DequoteWhole;
using dbusers::PrefItems;
using dbusers::TraceUsersError;

namespace {

constexpr const char* kUsersConnectMsg = "Unable to Connect To Quorvel Database. Cannot verify RepId Authority level.";
constexpr const char* kUsersRetrieveMsg =
    "Unable to retrieve UserInfo from Quorvel Database. Cannot verify RepId Authority level.";
constexpr const char* kWhiteListPref = "WhiteSymbolList";

// A null pointer selects the process-wide settings; otherwise the caller's object is used by
// reference and not copied, so it must outlive the use.
const TServerSettings& UsersSettingsOrProcess(const TServerSettings* settings) {
    return settings ? *settings : TheServerSettings();
}

// The product database, or nullptr when it cannot be opened (GetAndOpenDBHandle traces why).
std::unique_ptr<Connection> OpenUsersDB(const TServerSettings& settings) {
    std::unique_ptr<Connection> connection;
    if (!GetAndOpenDBHandle(connection, nullptr, true, kQuorvelDBName, settings)) return nullptr;
    return connection;
}

// 1 for an empty login, 2 for an empty list, else 0.
std::uint8_t CheckPrefWriteArgs(std::string_view login, const StringList& list) {
    if (Trim(login).empty()) return 1;
    return list.IsEmpty() ? 2 : 0;
}

// One write, in a transaction of its own when asked.
void ExecPrefWrite(Connection& connection, const std::string& sql, const Params& params, bool ownTransaction) {
    if (ownTransaction) connection.Atomically([&] { connection.Execute(sql, params); });
    else connection.Execute(sql, params);
}

// Line i of a GetUserPrefs list after its name's rows were read: name=value, or unchanged when there is
// no row (or, for a login, more than one). Each row's value is one item, so a value's own ";" and
// quotes survive the round trip.
void PutPrefLine(StringList& PrefNames, int i, const std::vector<std::string>& rows, bool withLogin) {
    // With a login, several rows leave no single answer, so the entry keeps its bare name;
    // PrefLineValue then finds no '=' and reports an empty value. Without a login, several rows
    // are expected and are joined.
    if (rows.empty() || (withLogin && rows.size() != 1)) return;
    StringList values = PrefItems("");
    for (const std::string& row : rows) values.Add(row);
    std::string value;
    // A text of just two double quotes stands for one empty value and leaves the line as "name=".
    // With a login the single row goes through CommaText, and the double quotes that may add are
    // taken off again. Without a login the rows are joined with ';': for Theme, the rows Dark and
    // Light give Theme=Dark;Light.
    if (values.DelimitedText() != "\"\"")
        value = withLogin ? DequoteWhole(values.CommaText(), '"') : DequoteWhole(values.DelimitedText(), '\'');
    PrefNames.Put(i, PrefNames[i] + "=" + DequoteWhole(value, '\''));
}

}  // namespace

// The inverse of the lines PutPrefLine writes. The length test comes first because
// line[name.size()] is read afterwards. The name is compared with regard to case and must be
// followed directly by '=': for Theme, "Theme=Dark" gives Dark, while "Theme2=Dark" and a bare
// "Theme" give an empty string. A further '=' inside the value is kept.
std::string PrefLineValue(const std::string& line, std::string_view name) {
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != '=') return {};
    return line.substr(name.size() + 1);
}

// Reads from the current user's registry hive, so the answer depends on the Windows account the
// code runs under.
void GetQVLoginUserName(std::string& UserName) {
    UserName = ReadRegistryString("\\Software\\Quorvel\\Quorvel_Login_Key", "QVUserName", HKEY_CURRENT_USER);
}

// ---------------------------------------------------------------------------------------------
// The user record

std::uint8_t GetQVUserInfo(std::string_view LoginName, std::unique_ptr<TQVUserInfo>& UserInfo,
                           const TServerSettings* settings) {
    const auto connection = OpenUsersDB(UsersSettingsOrProcess(settings));
    // Thrown before the other overload clears UserInfo, so after a failed connect the caller's
    // pointer still holds what it held before.
    if (!connection) throw Exception(kUsersConnectMsg);
    return GetQVUserInfo(*connection, LoginName, UserInfo);
}

// Returns 0 with a filled record, or 253 with UserInfo null when the login matches no row or more
// than one. A database error is not returned as a code: it is traced with its own message and
// replaced by an exception with a fixed text. Callers must handle both the code and the exception.
std::uint8_t GetQVUserInfo(Connection& connection, std::string_view LoginName, std::unique_ptr<TQVUserInfo>& UserInfo) {
    UserInfo.reset();
    try {
        Query query(&connection);
        query.SetSQL("Select * from General_UserInfo where CUC_LoginName=:UN;");
        query.Parameters().ParamByName("UN").SetAsString(LoginName);
        query.Open();
        if (cDebugLevel > 0)
            DebugTrace("  In GetQVUserInfo. Result = 0, DB RecordCount = " + std::to_string(query.RecordCount()));
        if (query.RecordCount() != 1) return 253;
        // Text columns are trimmed on the way into the record; the login name is also put in upper
        // case, so it can differ from the LoginName passed in.
        auto text = [&](const char* column) { return Trim(query.FieldByName(column).AsString()); };
        // The password is not carried: nothing in the service needs it, and a copy in memory is one more
        // place for it to leak from.
        UserInfo = std::make_unique<TQVUserInfo>(
            UpperCase(text("CUC_LoginName")), std::string(), std::string(), std::string(), std::string(),
            static_cast<std::uint8_t>(query.FieldByName("CUC_UserLevel").AsInteger()),
            static_cast<tAccountStatusType>(query.FieldByName("CUC_AccountInitiated").AsInteger()),
            text("CUC_AssignedReps"), text("CUC_EMailID"), query.FieldByName("CUC_RecvEmailCopy").AsBoolean(),
            text("CUC_UserFullName"));
        return 0;
    } catch (const Exception& e) {
        TraceUsersError("GetQVUserInfo", e);
        // Clears the record again before throwing, so the caller sees null after a failed read.
        UserInfo.reset();
        throw Exception(kUsersRetrieveMsg);
    }
}

// ---------------------------------------------------------------------------------------------
// Preferences

std::uint8_t GetUserPrefs(std::string_view LoginName, StringList& PrefNames, const TServerSettings* settings) {
    // Tested before the database is opened, so an empty list costs no connection. The same test in
    // the other overload serves callers who bring their own connection.
    if (PrefNames.IsEmpty()) return 2;
    const auto connection = OpenUsersDB(UsersSettingsOrProcess(settings));
    return connection ? GetUserPrefs(*connection, LoginName, PrefNames) : 3;
}

// PrefNames is both input and output: entries go in as bare names and come back as name=value
// where a value was found. A filled list must not be passed again, since "Theme=Dark" would then
// be searched as a name. A blank LoginName drops the login condition and gathers the values of all
// logins. Returns 2 for an empty list, 3 without a connection and 4 for a failed read.
std::uint8_t GetUserPrefs(Connection& connection, std::string_view LoginName, StringList& PrefNames) {
    if (PrefNames.IsEmpty()) return 2;
    if (!connection.Connected()) return 3;
    const bool withLogin = !Trim(LoginName).empty();
    Query query(&connection);
    query.SetSQL(std::string("Select CUP_ParamValue from General_UserPrefs where CUP_ParamName=:PN") +
                 (withLogin ? " and CUP_LoginName=:LN" : ""));
    for (int i = 0; i < PrefNames.Count(); ++i) {
        // The query object is reused for each name, so the previous result is closed before new
        // parameters are bound.
        query.Close();
        query.Parameters().ParamByName("PN").SetAsString(PrefNames[i]);
        if (withLogin) query.Parameters().ParamByName("LN").SetAsString(LoginName);
        try {
            ReadKeepingTransaction(connection, [&] { query.Open(); });
        } catch (const Exception& e) {
            TraceUsersError("GetUserPrefs", e);
            // Stops at the first failed read; entries before i have already been rewritten as
            // name=value, the rest are still bare names.
            return 4;
        }
        std::vector<std::string> rows;
        for (query.First(); !query.Eof(); query.Next()) rows.push_back(query.Fields(0).AsString());
        PutPrefLine(PrefNames, i, rows, withLogin);
    }
    return 0;
}

// Gives the same codes and line format as GetUserPrefs with one round trip for the whole list.
// Rows are collected first and the list is rewritten after the read has succeeded, so on code 4
// PrefNames is unchanged, unlike in the name-by-name version.
std::uint8_t GetUserPrefsInOneQuery(Connection& connection, std::string_view LoginName, StringList& PrefNames) {
    if (PrefNames.IsEmpty()) return 2;
    if (!connection.Connected()) return 3;
    const bool withLogin = !Trim(LoginName).empty();
    const std::vector<std::string> names = PrefNames.ToVector();
    // rows[i] belongs to names[i]; the final loop depends on this shared index to put values on
    // the right line.
    std::vector<std::vector<std::string>> rows(names.size());
    try {
        Query query(&connection);
        query.SetSQL("Select CUP_ParamName, CUP_ParamValue from General_UserPrefs where CUP_ParamName in (" +
                     dbusers::InPlaceholders(names) + ")" + (withLogin ? " and CUP_LoginName=:LN" : ""));
        dbusers::BindInItems(query, names);
        if (withLogin) query.Parameters().ParamByName("LN").SetAsString(LoginName);
        ReadKeepingTransaction(connection, [&] { query.Open(); });
        // Text columns compare without regard to case on both engines, as the name condition did.
        for (query.First(); !query.Eof(); query.Next()) {
            const std::string name = query.Fields(0).AsString();
            // Runs through all names without stopping at a match, so a name listed twice, or in
            // two spellings such as Theme and THEME, gets its value on both lines.
            for (std::size_t i = 0; i < names.size(); ++i)
                if (SameText(names[i], name)) rows[i].push_back(query.Fields(1).AsString());
        }
    } catch (const Exception& e) {
        TraceUsersError("GetUserPrefs", e);
        return 4;
    }
    for (std::size_t i = 0; i < names.size(); ++i) PutPrefLine(PrefNames, static_cast<int>(i), rows[i], withLogin);
    return 0;
}

std::uint8_t SetUserPrefs(std::string_view LoginName, const StringList& PrefValues, bool UseTransPerRow,
                          const TServerSettings* settings) {
    if (const std::uint8_t refused = CheckPrefWriteArgs(LoginName, PrefValues)) return refused;
    const auto connection = OpenUsersDB(UsersSettingsOrProcess(settings));
    return connection ? SetUserPrefs(*connection, LoginName, PrefValues, UseTransPerRow) : 3;
}

// Takes name=value entries and inserts or updates one row for each. Codes: 1 empty login, 2 empty
// list, 3 no connection, 5 more than one stored row for a name, 6 database error. It stops at the
// first failure, and entries handled before it have already been executed.
std::uint8_t SetUserPrefs(Connection& connection, std::string_view LoginName, const StringList& PrefValues,
                          bool UseTransPerRow) {
    if (const std::uint8_t refused = CheckPrefWriteArgs(LoginName, PrefValues)) return refused;
    if (!connection.Connected()) return 3;
    Query query(&connection);
    query.SetSQL("Select * from General_UserPrefs where CUP_LoginName=:LN and CUP_ParamName=:PN;");
    for (int i = 0; i < PrefValues.Count(); ++i) {
        Params params;
        params.Add("LN").SetAsString(LoginName);
        params.Add("PN").SetAsString(PrefValues.Names(i));
        params.Add("PV").SetAsString(PrefValues.ValueFromIndex(i));
        try {
            query.Close();
            // The values are copied one by one because the lookup has no :PV parameter, while the
            // write that follows uses the full set in params.
            query.Parameters().ParamByName("LN").SetValue(params.ParamByName("LN").Value());
            query.Parameters().ParamByName("PN").SetValue(params.ParamByName("PN").Value());
            query.Open();
            // An update by login and name would overwrite all the duplicate rows, so nothing is
            // written for this entry.
            if (query.RecordCount() > 1) return 5;
            // The choice between insert and update depends on the open lookup result, so the
            // statement must be picked before the Close below.
            const std::string sql =
                query.IsEmpty() ? "Insert Into General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) "
                                  "Values (:LN, :PN, :PV);"
                                : "Update General_UserPrefs set CUP_ParamValue=:PV where CUP_LoginName=:LN and "
                                  "CUP_ParamName=:PN;";
            query.Close();
            ExecPrefWrite(connection, sql, params, UseTransPerRow);
        } catch (const Exception& e) {
            TraceUsersError("SetUserPrefs", e);
            return 6;
        }
    }
    return 0;
}

std::uint8_t DeleteUserPrefs(std::string_view LoginName, const StringList& PrefNames, bool UseTransPerRow,
                             const TServerSettings* settings) {
    if (const std::uint8_t refused = CheckPrefWriteArgs(LoginName, PrefNames)) return refused;
    const auto connection = OpenUsersDB(UsersSettingsOrProcess(settings));
    return connection ? DeleteUserPrefs(*connection, LoginName, PrefNames, UseTransPerRow) : 3;
}

// Deleting a name that has no row is not an error: the statement affects nothing and the loop goes
// on. A database error gives 4 here, where SetUserPrefs gives 6. Deletes executed before the
// failing one are not reversed by this routine.
std::uint8_t DeleteUserPrefs(Connection& connection, std::string_view LoginName, const StringList& PrefNames,
                             bool UseTransPerRow) {
    if (const std::uint8_t refused = CheckPrefWriteArgs(LoginName, PrefNames)) return refused;
    if (!connection.Connected()) return 3;
    const std::string sql = "Delete from General_UserPrefs where CUP_LoginName=:LN and CUP_ParamName=:PN;";
    for (int i = 0; i < PrefNames.Count(); ++i) {
        Params params;
        params.Add("LN").SetAsString(LoginName);
        params.Add("PN").SetAsString(PrefNames[i]);
        try {
            ExecPrefWrite(connection, sql, params, UseTransPerRow);
        } catch (const Exception& e) {
            TraceUsersError("DeleteUserPrefs", e);
            return 4;
        }
    }
    return 0;
}

std::int32_t GetUserPrefValue(const TServerSettings& settings, std::string_view LoginName, std::string_view PrefName,
                              std::string& Value) {
    Value.clear();
    const auto connection = OpenUsersDB(settings);
    return connection ? GetUserPrefValue(*connection, LoginName, PrefName, Value) : -1;
}

// Returns 0 when a non-blank value was found. A missing row, duplicate rows for the login, a
// failed read and a blank value all give -1, so the caller cannot tell them apart. A blank
// LoginName returns the values of all logins joined with ';'.
std::int32_t GetUserPrefValue(Connection& connection, std::string_view LoginName, std::string_view PrefName,
                              std::string& Value) {
    Value.clear();
    StringList names;
    names.Add(std::string(PrefName));
    // The entry keeps the name exactly as passed, so the case-sensitive comparison in
    // PrefLineValue matches even if the stored name is spelled in another case.
    if (GetUserPrefs(connection, LoginName, names) == 0) Value = PrefLineValue(names[0], PrefName);
    return Trim(Value).empty() ? -1 : 0;
}

std::uint8_t SetUserPrefValue(const TServerSettings& settings, std::string_view LoginName, std::string_view PrefName,
                              bool UseTrans, std::string_view Value) {
    StringList values;
    values.Add(std::string(PrefName) + "=" + std::string(Value));
    return SetUserPrefs(LoginName, values, UseTrans, &settings);
}

// Name and value travel as one "name=value" entry that SetUserPrefs takes apart again, so PrefName
// itself must not contain '='.
std::uint8_t SetUserPrefValue(Connection& connection, std::string_view LoginName, std::string_view PrefName,
                              bool UseTrans, std::string_view Value) {
    StringList values;
    values.Add(std::string(PrefName) + "=" + std::string(Value));
    return SetUserPrefs(connection, LoginName, values, UseTrans);
}

std::uint8_t DeleteUserPrefValue(const TServerSettings& settings, std::string_view LoginName,
                                 std::string_view PrefName) {
    StringList names;
    names.Add(std::string(PrefName));
    return DeleteUserPrefs(LoginName, names, false, &settings);
}

// Passes false for the transaction flag, so the delete runs directly on the connection, within a
// transaction the caller may have open.
std::uint8_t DeleteUserPrefValue(Connection& connection, std::string_view LoginName, std::string_view PrefName) {
    StringList names;
    names.Add(std::string(PrefName));
    return DeleteUserPrefs(connection, LoginName, names, false);
}

std::uint8_t GetPrefValuesForAllLogins(const TServerSettings& settings, std::string_view PrefName, StringList& Values) {
    if (PrefName.empty()) return 1;
    const auto connection = OpenUsersDB(settings);
    return connection ? GetPrefValuesForAllLogins(*connection, PrefName, Values) : 2;
}

// Appends to Values without clearing it, and a value held by several logins appears several times.
// Returns 1 for an empty name, 2 without a connection and 4 for a database error, after which
// items added before the error remain in Values.
std::uint8_t GetPrefValuesForAllLogins(Connection& connection, std::string_view PrefName, StringList& Values) {
    if (PrefName.empty()) return 1;
    if (!connection.Connected()) return 2;
    try {
        Query query(&connection);
        query.SetSQL("Select CUP_ParamValue from General_UserPrefs where CUP_ParamName=:PN;");
        query.Parameters().ParamByName("PN").SetAsString(PrefName);
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            const std::string raw = query.Fields(0).AsString();
            // A stored pair of double quotes means an empty value and is turned into one before
            // splitting. Quotes around the whole value come off first, then those around single
            // items, and each item is quoted afresh: the row IBM;'MSFT' adds 'IBM' and 'MSFT'.
            const StringList items = PrefItems(raw == "\"\"" ? std::string() : DequoteWhole(raw, '\''));
            for (int i = 0; i < items.Count(); ++i) Values.Add(QuotedStr(DequoteWhole(items[i], '\'')));
        }
    } catch (const Exception& e) {
        TraceUsersError("GetPrefValuesForAllLogins", e);
        return 4;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The white list

void GetWhiteSymbolListSQL(const TServerSettings& settings, std::string_view LoginName, std::string& SqlList) {
    // Set before connecting, so the caller gets a usable one-item list even when the database
    // cannot be opened.
    SqlList = kQuotedBlank;
    const auto connection = OpenUsersDB(settings);
    if (connection) GetWhiteSymbolListSQL(*connection, LoginName, SqlList);
}

// Builds a comma-separated list of quoted symbols to be placed in SQL text. A login gives its own
// list; a blank login merges the lists of all logins, without removing duplicates. The stored
// value IBM;'MSFT' becomes 'IBM','MSFT' if both pass the character check.
void GetWhiteSymbolListSQL(Connection& connection, std::string_view LoginName, std::string& SqlList) {
    std::string list;
    // Double quotes are how older writers enclosed a symbol with a blank; they are no part of it.
    auto append = [&](std::string_view item) {
        // Items gathered for all logins arrive in single quotes already; they are taken off here
        // so that the QuotedStr below does not quote them twice.
        const std::string symbol = StringReplace(DequoteWhole(item, '\''), "\"", "");
        if (HasInvalidSymbolChars(symbol)) {
            if (cDebugLevel > 0) DebugTrace("  GetWhiteSymbolListSQL - left out the invalid symbol : " + symbol);
            return;
        }
        list += (list.empty() ? "" : ",") + QuotedStr(symbol);
    };
    if (!Trim(LoginName).empty()) {
        std::string value;
        // The return code can be ignored: without a usable value no symbol is appended, and the
        // list ends as the quoted blank.
        GetUserPrefValue(connection, LoginName, kWhiteListPref, value);
        const StringList items = PrefItems(value);
        for (int i = 0; i < items.Count(); ++i) append(items[i]);
    } else {
        StringList items;
        GetPrefValuesForAllLogins(connection, kWhiteListPref, items);
        for (int i = 0; i < items.Count(); ++i) append(items[i]);
    }
    // An empty list becomes the quoted blank, since an empty "in ()" would break the statement
    // that receives it.
    SqlList = Trim(list).empty() ? std::string(kQuotedBlank) : list;
}

std::uint8_t UpdateWhiteSymbolList(const TServerSettings& settings, std::string_view LoginName,
                                   std::string_view Symbol, bool UseTrans, int Mode) {
    const auto connection = OpenUsersDB(settings);
    return connection ? UpdateWhiteSymbolList(*connection, LoginName, Symbol, UseTrans, Mode) : 0;
}

// Mode 0 removes Symbol, 1 adds it and 2 empties the list. Returns 1 when the change was saved, 2
// when the symbol to remove is not listed, and 0 when nothing was saved: symbol already listed or
// blank, unknown mode, or failed write. A blank LoginName never gives 1, because the write
// routines refuse it.
std::uint8_t UpdateWhiteSymbolList(Connection& connection, std::string_view LoginName, std::string_view Symbol,
                                   bool UseTrans, int Mode) {
    std::string value;
    GetUserPrefValue(connection, LoginName, kWhiteListPref, value);
    // The value is split as it is stored: taking a quoted first symbol off the whole value first would
    // drop every symbol after it. The list's own text encloses a symbol with a blank in double quotes.
    StringList symbols = PrefItems(value);
    // The symbols must be bare before the search below, as Symbol is compared without quotes;
    // DelimitedText puts back the enclosing quotes it needs when the list is saved.
    for (int i = 0; i < symbols.Count(); ++i) symbols.Put(i, StringReplace(symbols[i], "\"", ""));
    const std::string symbol(Symbol);
    const int index = symbols.IndexOf(symbol);
    std::uint8_t result = 0;
    switch (Mode) {
        case 0:
            if (index < 0) return 2;
            // Takes out one entry. From IBM;MSFT, removing IBM saves MSFT; removing MSFT next
            // leaves an empty text, so the preference row is deleted instead of being kept with an
            // empty value.
            symbols.Delete(index);
            result = 1;
            break;
        case 1:
            if (index >= 0 || Trim(symbol).empty()) return 0;
            symbols.Add(symbol);
            result = 1;
            break;
        case 2:
            symbols.Clear();
            result = 1;
            break;
        default: return 0;
    }
    try {
        const std::string text = symbols.DelimitedText();
        // A save that fails is no change saved.
        const std::uint8_t saved = text.empty() ? DeleteUserPrefValue(connection, LoginName, kWhiteListPref)
                                                : SetUserPrefValue(connection, LoginName, kWhiteListPref, UseTrans, text);
        return saved == 0 ? result : 0;
    } catch (const Exception& e) {
        TraceUsersError("UpdateWhiteSymbolList", e);
        return 0;
    }
}

}  // namespace qv
