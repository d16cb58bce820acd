// The representatives, clients, accounts and mail addresses a login may see, and the clause that
// selects the symbols whose prices are fetched.
#include <cmath>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/ServerDBUsers_text.h"
#include "schema/fs_TabDefs.h"

namespace qv {

using dbusers::BindInItems;
using dbusers::DequoteWhole;
using dbusers::InPlaceholders;
using dbusers::PrefItems;
using dbusers::QuotedJoin;
using dbusers::TraceUsersError;

namespace {

// The record type whose table holds both ADT_ columns. ColumnValuesIn reads that table in either
// direction, account to tax id or back, and GetAccountsForRepId takes all accounts from it.
constexpr int kRepsAccountDetailsType = 3;

// A blank login is not added, so a list can stay empty and end as the quoted blank. The login is
// added in the case the caller gave: "joe" with the reps R1;R2 gives R1, R2, joe.
void AddLoginIfMissing(StringList& reps, std::string_view login) {
    if (!Trim(login).empty() && reps.IndexOf(login) < 0) reps.Add(std::string(login));
}

// Quoted items form an SQL list; a comma text would put double quotes around an item with a blank.
std::string RepListText(const StringList& reps, bool quoted) {
    const std::string text = quoted ? QuotedJoin(reps) : reps.CommaText();
    // The text usually goes between the parentheses of an SQL "in", where nothing at all would be
    // a syntax error. The blank keeps its quotes even when unquoted items were asked for.
    return Trim(text).empty() ? std::string(kQuotedBlank) : text;
}

// CUC_AssignedReps of the login's row upper-cased; reps unchanged without a row or on an error.
void ReadAssignedReps(Connection& connection, std::string_view login, std::string& reps) {
    // A failed read is only traced. The caller goes on with the value it passed in, so it has to
    // set that value beforehand.
    try {
        Query query(&connection);
        query.SetSQL("Select CUC_AssignedReps from General_UserInfo where CUC_LoginName=:LN;");
        query.Parameters().ParamByName("LN").SetAsString(UpperCase(login));
        query.Open();
        if (!query.IsEmpty()) {
            query.First();
            // Only the first row counts. The upper case applies to the whole stored text, so
            // "r1;R2" is handed back as "R1;R2".
            reps = UpperCase(query.Fields(0).AsString());
        }
    } catch (const Exception& e) {
        TraceUsersError("GetUserAssignedReps", e);
    }
}

// The reps whose clients the login sees: its assigned reps (selection type 2, the default), its chosen
// sub-reps (1) or none; with the login itself unless the sub-reps were chosen.
StringList SubRepItems(Connection& connection, std::string_view login) {
    std::string value;
    GetUserPrefValue(connection, login, "SubRepsSelType", value);
    // A missing or unreadable number counts as type 2: a stored "x" gives the assigned reps plus
    // the login, just as no preference does.
    const int selType = StrToIntDef(Trim(value), 2);
    // Starts as an empty list, which is what any type other than 1 and 2 keeps. With type 0 the
    // result is therefore the login alone.
    StringList reps = PrefItems("");
    if (selType == 2) {
        std::string assigned;
        ReadAssignedReps(connection, login, assigned);
        reps = PrefItems(assigned);
    } else if (selType == 1) {
        GetUserPrefValue(connection, login, "SelSubReps", value);
        reps = PrefItems(value);
    }
    // A choice of sub-reps is taken literally. Type 1 with nothing chosen leaves the list empty,
    // and the callers then match no rep instead of falling back to the login.
    if (selType != 1) AddLoginIfMissing(reps, login);
    return reps;
}

// Every row's first column; none when the rows cannot be read (traced as the routine's error).
std::vector<std::string> ColumnValues(Query& query, std::string_view routine) {
    // The caller sets the SQL text and binds the parameters first; the query is opened here,
    // inside the try, so an error in the statement itself is also traced and ends as an empty
    // result.
    std::vector<std::string> values;
    try {
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) values.push_back(query.Fields(0).AsString());
    } catch (const Exception& e) {
        TraceUsersError(routine, e);
        // Rows read before the failure are dropped too, so a caller gets the whole column or
        // nothing and cannot take part of it for the full answer.
        values.clear();
    }
    return values;
}

// The values joined by ", " (quoted when asked); the quoted blank for none.
std::string ValueListText(const std::vector<std::string>& values, bool quoted) {
    std::string out;
    for (const std::string& v : values) {
        // The test is on the text so far, not on the position, so leading blank values bring no
        // separator: "" and "A" unquoted give "A". Quoted, the first one is already '' and the
        // result is '', 'A'.
        if (!Trim(out).empty()) out += ", ";
        out += quoted ? QuotedStr(v) : v;
    }
    return Trim(out).empty() ? std::string(kQuotedBlank) : out;
}

// Reads one column of the account details for the rows whose other column is among the items. The
// column names become part of the SQL text and must be fixed names from the code; the items are
// bound as parameters. There is no Distinct, so a value comes back once for each matching row.
std::string ColumnValuesIn(Connection& connection, std::string_view routine, std::string_view column,
                           std::string_view inColumn, const std::vector<std::string>& items, bool quoted) {
    Query query(&connection);
    query.SetSQL("Select " + std::string(column) + " from " + std::string(RecTypeTableName(kRepsAccountDetailsType)) +
                 " where " + std::string(inColumn) + " in (" + InPlaceholders(items) + ")");
    // Placeholders and bound values have to come from the same unchanged vector, since one
    // placeholder stands for one item.
    BindInItems(query, items);
    return ValueListText(ColumnValues(query, routine), quoted);
}

// The lines joined by the separator as they are: a comma text would put double quotes around a line with a blank.
std::string JoinLines(const StringList& lines, std::string_view separator) {
    std::string out;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i) out += separator;
        out += lines[i];
    }
    return out;
}

// The items of a list given as quoted literals ("'A1', 'O''Neil'"), else of a comma list, each
// without its quotes.
std::vector<std::string> SqlListItems(std::string_view text) {
    std::vector<std::string> items;
    if (SplitQuotedLiterals(text, &items)) {
        // Takes off the outer quotes and undoubles the inner ones, so 'O''Neil' becomes O'Neil.
        // The values are bound later and must be the plain text.
        for (std::string& item : items) item = AnsiDequotedStr(item, '\'');
        return items;
    }
    // Drops whatever the failed split may have left, so that the comma list starts from nothing.
    items.clear();
    StringList list;
    list.SetCommaText(text);
    // The comma text has already removed double quotes; this takes off single quotes around a
    // whole item. "A1",'A3' therefore gives A1 and A3.
    for (int k = 0; k < list.Count(); ++k) items.push_back(DequoteWhole(list[k], '\''));
    return items;
}

// The tax ids of the clients of the login's sub-reps; none when they cannot be read.
std::vector<std::string> RepTaxIds(Connection& connection, std::string_view login, bool includeInactive) {
    // The first of the two lookups behind the tax ids: login to reps here, reps to clients in the
    // query below.
    const StringList reps = SubRepItems(connection, login);
    if (cDebugLevel > 0) DebugTrace("  GetTaxIDsForRepIdCDM ARepID - " + RepListText(reps, true));
    const std::vector<std::string> repItems = reps.ToVector();
    Query query(&connection);
    // The condition on inactive clients is left out altogether when they are wanted. Otherwise the
    // dialect supplies the literal for false, as the engines do not write booleans alike.
    query.SetSQL("Select CDT_TaxIdentifier from Client_Details where (" +
                 (includeInactive ? std::string()
                                  : "(CDT_ClientInActive = " + connection.GetDialect().BoolLiteral(false) + ") and ") +
                 "(CDT_RepId in (" + InPlaceholders(repItems) + ")))");
    BindInItems(query, repItems);
    return ColumnValues(query, "GetTaxIDsForRepIdCDM");
}

}  // namespace

// Reps is both input and output: it keeps its old content when the login has no row or the read
// fails, so a caller that wants "none" passes an empty string.
void GetUserAssignedReps(Connection& connection, const TServerSettings& /*settings*/, std::string_view LoginName,
                         std::string& Reps) {
    ReadAssignedReps(connection, LoginName, Reps);
}

// Unlike GetSubRepIDCDM this ignores the login's sub-rep preferences: it takes the assigned reps
// and adds the login. A login without assigned reps that chose S1 and S2 gets just itself here,
// but S1 and S2 there.
void GetUserRepIDList(Connection& connection, const TServerSettings& settings, std::string_view LoginName,
                      std::string& RepList, bool Quoted) {
    std::string assigned;
    GetUserAssignedReps(connection, settings, LoginName, assigned);
    StringList reps = PrefItems(assigned);
    AddLoginIfMissing(reps, LoginName);
    RepList = RepListText(reps, Quoted);
}

void GetSubRepIDCDM(Connection& connection, const TServerSettings& /*settings*/, std::string_view LoginName,
                    std::string& RepList, bool Quoted) {
    if (cDebugLevel > 0) DebugTrace("  GetSubRepIDCDM UserName - " + std::string(LoginName));
    RepList = RepListText(SubRepItems(connection, LoginName), Quoted);
}

void GetTaxIDsForRepIdCDM(Connection& connection, std::string_view LoginName, std::string& TaxIdList,
                          bool IncludeInactiveClients, bool Quoted) {
    TaxIdList = ValueListText(RepTaxIds(connection, LoginName, IncludeInactiveClients), Quoted);
}

// Column and WhereText go into the statement as they are, so the caller must quote any values in
// them, and WhereText has to bring its own leading blank and "where". A statement that fails gives
// the quoted blank, the same as one without rows.
void GetFieldValueList(Connection& connection, int RecType, std::string_view Column, std::string& ValueList,
                       bool Quoted, std::string_view WhereText) {
    Query query(&connection);
    query.SetSQL("Select " + std::string(Column) + " from " + std::string(RecTypeTableName(RecType)) +
                 std::string(WhereText));
    ValueList = ValueListText(ColumnValues(query, "GetFieldValueList"), Quoted);
}

// The list may be quoted literals or a plain comma list, as SqlListItems reads both.
// GetAccountsForTaxIDs is the same lookup the other way round.
void GetTaxIDsForAccounts(Connection& connection, std::string_view AccountList, bool Quoted, std::string& TaxIdList) {
    TaxIdList = ColumnValuesIn(connection, "GetTaxIDsForAccounts", "ADT_TaxIdentifier", "ADT_ClientAccountnumber",
                               SqlListItems(AccountList), Quoted);
}

void GetAccountsForTaxIDs(Connection& connection, std::string_view TaxIdList, bool Quoted, std::string& AccountList) {
    AccountList = ColumnValuesIn(connection, "GetAccountsForTaxIDs", "ADT_ClientAccountnumber", "ADT_TaxIdentifier",
                                 SqlListItems(TaxIdList), Quoted);
}

// With AllAccounts the login is not looked at. Otherwise the path is login, reps, tax ids,
// accounts, and inactive clients are included: the account of an inactive client of rep R2 is
// listed for a login that has R2.
void GetAccountsForRepId(Connection& connection, std::string_view LoginName, std::string& AccountList, bool Quoted,
                         bool AllAccounts) {
    if (AllAccounts) {
        GetFieldValueList(connection, kRepsAccountDetailsType, "ADT_ClientAccountnumber", AccountList, Quoted, "");
        return;
    }
    AccountList = ColumnValuesIn(connection, "GetAccountsForRepId", "ADT_ClientAccountnumber", "ADT_TaxIdentifier",
                                 RepTaxIds(connection, LoginName, true), Quoted);
}

// LoginNames goes in as logins, quoted or not, and comes out as mail addresses. Logins without a
// row add nothing, so positions in the result do not match those passed in. The result is true on
// every return; a failed read reaches the caller as an exception.
bool GetUserEmailIDs(Connection& connection, StringList& LoginNames) {
    if (LoginNames.IsEmpty()) return true;
    std::vector<std::string> logins;
    for (int i = 0; i < LoginNames.Count(); ++i) logins.push_back(DequoteWhole(LoginNames[i], '\''));
    // Cleared after the logins are copied and before the connection is checked, so a closed
    // connection leaves an empty list and not logins that could be taken for addresses.
    LoginNames.Clear();
    if (!connection.Connected()) return true;
    Query query(&connection);
    query.SetSQL("Select CUC_EMailID from General_UserInfo where CUC_LoginName in (" + InPlaceholders(logins) + ");");
    BindInItems(query, logins);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) LoginNames.Add(query.Fields(0).AsString());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The symbol clause

void GetSLFetchQueryStr(int RecType, const TServerSettings& settings, Connection& connection, int DateMode,
                        TDateTime ToDate, TDateTime FromDate, StringList& Accounts, bool UseWhiteList,
                        std::string_view LoginName, bool UseRepList, bool WithAuxTables, bool ByAccountList,
                        std::string& Clause) {
    if (cDebugLevel > 0) DebugTrace("  GetSLFetchQueryStr - ");
    const std::string prefix(RecTypeFieldPrefix(RecType));
    std::string clause;
    std::string whiteList;
    StringList positionSymbols;
    if (UseWhiteList) GetWhiteSymbolListSQL(connection, LoginName, whiteList);

    // In these cases the lines become quoted literals for one "in" list. In the remaining date
    // modes each line becomes a full condition of its own, built from the object attached to it.
    const bool accountsAsList = ByAccountList || DateMode == 1 || DateMode == 2;
    Query positions(&connection);
    positions.SetLockType(ltOptimistic);
    positions.SetCommandTimeout(30);
    // Picks the symbols held on the account's own latest position date, so older holdings are left
    // out. The account is needed twice and is bound as A1 and as A2.
    positions.SetSQL(
        "select Distinct PPO_Symbol from Portfolio_Positions where (PPO_ClientAccountNumber = :A1) AND (PPO_Date = ("
        "Select Max(PPO_Date) as Max_PPO_Date from Portfolio_Positions where PPO_ClientAccountNumber = :A2));");
    // Runs backwards because Delete(i) below moves the later lines down. It also means that the
    // last account's symbols come first in the list of held symbols.
    for (int i = Accounts.Count() - 1; i >= 0; --i) {
        // A copy, since Put overwrites this line of the caller's list while the account is still
        // needed.
        const std::string account = Accounts[i];
        if (!ByAccountList) {
            // The one query serves all accounts, so it is closed before new values are bound.
            positions.Close();
            positions.Parameters().ParamByName("A1").SetAsString(account);
            positions.Parameters().ParamByName("A2").SetAsString(account);
            positions.Open();
            for (positions.First(); !positions.Eof(); positions.Next()) {
                const std::string symbol = Utf8Truncate(Trim(positions.Fields(0).AsString()), 20);
                if (!symbol.empty()) positionSymbols.Add(QuotedStr(symbol));
            }
        }
        if (accountsAsList) {
            Accounts.Put(i, QuotedStr(account));
        } else if (TObject* object = Accounts.Objects(i)) {
            const auto* condition = dynamic_cast<const TVariantRecType*>(object);
            Accounts.Put(i, "((PTR_ClientAccountNumber=" + QuotedStr(account) + ") " +
                                (condition ? condition->VarValue.AsString() : std::string()) + ")");
            // The object is spent: an owning list frees it itself, otherwise it is freed here.
            const bool owned = Accounts.OwnsObjects();
            Accounts.PutObject(i, nullptr);
            if (!owned) std::unique_ptr<TObject> spent(object);
        } else {
            // An account without a condition object is removed from the caller's list. If all go,
            // there is no trade condition at all and the clause rests on the white list or the
            // blank.
            Accounts.Delete(i);
        }
    }

    // An empty account list still makes a valid "in" list.
    const std::string accounts = Accounts.IsEmpty() ? std::string(kQuotedBlank) : JoinLines(Accounts, ",");
    const std::string inAccounts = "(PTR_ClientAccountNumber In (" + accounts + "))";
    // Cuts off the time of day, so both bounds are plain dates.
    auto sqlDate = [](TDateTime d) { return QuotedStr(DateToSQLText(std::trunc(d))); };
    std::string trades;
    // The account list wins over the date mode, and dates are ignored with it. In modes 1 and 2 a
    // FromDate of 0 or less means no lower bound; mode 2 keeps its upper bound even then.
    if (ByAccountList) {
        trades = inAccounts;
    } else if (DateMode == 1) {
        trades = FromDate > 0 ? "(" + inAccounts + " and (PTR_Date>=" + sqlDate(FromDate) + "))" : inAccounts;
    } else if (DateMode == 2) {
        trades = FromDate > 0 ? "(" + inAccounts + " and (PTR_Date>=" + sqlDate(FromDate) +
                                    " and PTR_Date<=" + sqlDate(ToDate) + " ))"
                              : "(" + inAccounts + " and ( PTR_Date<=" + sqlDate(ToDate) + " ))";
    } else {
        trades = JoinLines(Accounts, " Or ");
    }
    if (!Trim(trades).empty()) clause = "(Select Distinct PTR_Symbol from Portfolio_Transactions where " + trades + ")";

    if (!positionSymbols.IsEmpty()) {
        const std::string held = StringReplace(JoinLines(positionSymbols, ","), "\"", "");
        const std::string wl = Trim(whiteList);
        // The held symbols follow a real white list, or replace one that is empty or the quoted
        // blank.
        whiteList = (!wl.empty() && wl != kQuotedBlank) ? whiteList + "," + held : held;
    }

    std::string auxParts;
    // With a blank login reps stays empty and the three selects below have no "where", so they
    // take the symbols of all reps.
    if (WithAuxTables) {
        std::string reps;
        if (!Trim(LoginName).empty()) {
            std::string repList;
            if (UseRepList) GetUserRepIDList(connection, settings, LoginName, repList, true);
            else repList = QuotedStr(Trim(LoginName));
            reps = "in ( " + repList + ")";
        }
        const struct {
            const char* table;
            const char* code;
        } aux[] = {{"Account_TranBlotter", "ATB"}, {"Account_Reconcile", "ARC"}, {"Account_Allocation", "AAL"}};
        for (const auto& t : aux) {
            const std::string code(t.code);
            auxParts += " Or (" + prefix + "Symbol In (Select distinct " + code + "_Symbol from " + t.table +
                        (reps.empty() ? std::string() : " where " + code + "_RepID " + reps) + "))";
        }
    }

    const std::string wl = Trim(whiteList);
    if (!wl.empty() && wl != kQuotedBlank) {
        // Without a trade condition the white list is the whole "in" list, so the clause stays valid SQL.
        clause = clause.empty() ? "(" + whiteList + ")" : clause + " Or (" + prefix + "Symbol In (" + whiteList + "))";
    }
    // Neither trades nor a white list: the blank keeps the "in" list valid.
    if (clause.empty()) clause = "(" + std::string(kQuotedBlank) + ")";
    // The auxiliary parts come after the closing parenthesis, so the whole is a row of "Or" terms.
    // A caller that joins it to other conditions with "and" has to put parentheses around it.
    Clause = "(" + prefix + "Symbol In " + clause + ")" + auxParts;
    // The pause goes through the replaceable clock, so that a test can count it without waiting.
    TheClock().Sleep(std::chrono::milliseconds(1));
}

}  // namespace qv
