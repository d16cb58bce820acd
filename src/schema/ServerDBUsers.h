#pragma once
// The service's access to the user tables: a login's user record, its preferences, the
// representatives and accounts it may see, the white list of symbols, the SQL clause selecting the
// symbols whose prices are fetched, and the default permission matrix.
//
// Routines that take a connection work on it (preference reads included); the others open the
// product database through GetAndOpenDBHandle with the settings holder given (the process's when
// none is) and close what they opened before they return. Values they run themselves are bound as
// parameters; texts they return as SQL (quoted lists, the symbol clause) hold values only as
// quoted literals (single quotes, inner quotes doubled).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace qv {

class Connection;
class Query;
class StringList;
class TObjectList;
class TQVUserInfo;
class TServerSettings;

// Lets a caller's application process its messages between rows; may be empty.
using TProcessMessagesFunc = std::function<void()>;

// The quoted blank, the value of an empty quoted list: "' '". Every literal is QuotedStr's.
inline constexpr const char* kQuotedBlank = "' '";

// The last desktop login (QVUserName of HKCU "\Software\Quorvel\Quorvel_Login_Key", read only);
// empty when the key or value is missing.
void GetQVLoginUserName(std::string& UserName);

// The login's row: 0 found (Password stays empty), 253 no row or several rows. Raises
// "Unable to Connect To Quorvel Database. Cannot verify RepId Authority level." or "Unable to
// retrieve UserInfo from Quorvel Database. Cannot verify RepId Authority level.".
std::uint8_t GetQVUserInfo(std::string_view LoginName, std::unique_ptr<TQVUserInfo>& UserInfo,
                           const TServerSettings* settings = nullptr);
std::uint8_t GetQVUserInfo(Connection& connection, std::string_view LoginName, std::unique_ptr<TQVUserInfo>& UserInfo);

// Preferences. PrefNames holds one name per line; a found line becomes name=value. Results: 0 ok,
// 1 empty login, 2 empty list, 3 no connection, 4 a read or delete failed, 5 a name has more than
// one row, 6 a write failed.
std::uint8_t GetUserPrefs(std::string_view LoginName, StringList& PrefNames, const TServerSettings* settings = nullptr);
std::uint8_t GetUserPrefs(Connection& connection, std::string_view LoginName, StringList& PrefNames);
// The same lines and results as GetUserPrefs, read by one query over all the names (for callers that
// read many preferences at once).
std::uint8_t GetUserPrefsInOneQuery(Connection& connection, std::string_view LoginName, StringList& PrefNames);
// The value of a line those routines returned for name; empty when the line stayed without one.
std::string PrefLineValue(const std::string& line, std::string_view name);
// PrefValues holds name=value lines.
std::uint8_t SetUserPrefs(std::string_view LoginName, const StringList& PrefValues, bool UseTransPerRow,
                          const TServerSettings* settings = nullptr);
std::uint8_t SetUserPrefs(Connection& connection, std::string_view LoginName, const StringList& PrefValues,
                          bool UseTransPerRow);
std::uint8_t DeleteUserPrefs(std::string_view LoginName, const StringList& PrefNames, bool UseTransPerRow,
                             const TServerSettings* settings = nullptr);
std::uint8_t DeleteUserPrefs(Connection& connection, std::string_view LoginName, const StringList& PrefNames,
                             bool UseTransPerRow);

// 0 when the value, trimmed, is not empty; else -1.
std::int32_t GetUserPrefValue(const TServerSettings& settings, std::string_view LoginName, std::string_view PrefName,
                              std::string& Value);
std::int32_t GetUserPrefValue(Connection& connection, std::string_view LoginName, std::string_view PrefName,
                              std::string& Value);
std::uint8_t SetUserPrefValue(const TServerSettings& settings, std::string_view LoginName, std::string_view PrefName,
                              bool UseTrans, std::string_view Value);
std::uint8_t SetUserPrefValue(Connection& connection, std::string_view LoginName, std::string_view PrefName,
                              bool UseTrans, std::string_view Value);
std::uint8_t DeleteUserPrefValue(const TServerSettings& settings, std::string_view LoginName,
                                 std::string_view PrefName);
std::uint8_t DeleteUserPrefValue(Connection& connection, std::string_view LoginName, std::string_view PrefName);
// Appends every item of every login's value of the preference, quoted. 0 ok, 1 empty name, 2 no
// connection, 4 the query failed.
std::uint8_t GetPrefValuesForAllLogins(const TServerSettings& settings, std::string_view PrefName, StringList& Values);
std::uint8_t GetPrefValuesForAllLogins(Connection& connection, std::string_view PrefName, StringList& Values);

// The white symbols as a quoted SQL list (the login's, or every login's when it is empty); the quoted
// blank when there are none. Symbols that HasInvalidSymbolChars refuses are left out with a trace.
void GetWhiteSymbolListSQL(const TServerSettings& settings, std::string_view LoginName, std::string& SqlList);
void GetWhiteSymbolListSQL(Connection& connection, std::string_view LoginName, std::string& SqlList);
// Mode 0 remove, 1 add, 2 clear. 1 changed and saved, 2 the symbol to remove is not listed, 0 nothing to
// do or the save raised.
std::uint8_t UpdateWhiteSymbolList(const TServerSettings& settings, std::string_view LoginName,
                                   std::string_view Symbol, bool UseTrans, int Mode);
std::uint8_t UpdateWhiteSymbolList(Connection& connection, std::string_view LoginName, std::string_view Symbol,
                                   bool UseTrans, int Mode);

// Representatives and accounts. The list results are comma texts (quoted items when Quoted); an empty
// one is the quoted blank.
// CUC_AssignedReps of the login's row upper-cased; Reps stays unchanged without a row.
void GetUserAssignedReps(Connection& connection, const TServerSettings& settings, std::string_view LoginName,
                         std::string& Reps);
void GetUserRepIDList(Connection& connection, const TServerSettings& settings, std::string_view LoginName,
                      std::string& RepList, bool Quoted);
void GetSubRepIDCDM(Connection& connection, const TServerSettings& settings, std::string_view LoginName,
                    std::string& RepList, bool Quoted);
// The tax ids of the clients of the login's sub-reps, joined by ", ".
void GetTaxIDsForRepIdCDM(Connection& connection, std::string_view LoginName, std::string& TaxIdList,
                          bool IncludeInactiveClients, bool Quoted);
// "Select <Column> from <table> <WhereText>": WhereText is the caller's program text, used as given.
// Values joined by ", ".
void GetFieldValueList(Connection& connection, int RecType, std::string_view Column, std::string& ValueList,
                       bool Quoted, std::string_view WhereText);
void GetTaxIDsForAccounts(Connection& connection, std::string_view AccountList, bool Quoted, std::string& TaxIdList);
void GetAccountsForTaxIDs(Connection& connection, std::string_view TaxIdList, bool Quoted, std::string& AccountList);
void GetAccountsForRepId(Connection& connection, std::string_view LoginName, std::string& AccountList, bool Quoted,
                         bool AllAccounts);
// Replaces the quoted login names by the mail addresses of their rows; always true. SQL errors raise.
bool GetUserEmailIDs(Connection& connection, StringList& LoginNames);

// The clause selecting the rows of RecType's table whose symbol is held, traded or white-listed for the
// accounts. Accounts lines may carry a TVariantRecType (date mode 0: the line's own condition text,
// program text); the list is changed as it is walked and the objects are freed.
void GetSLFetchQueryStr(int RecType, const TServerSettings& settings, Connection& connection, int DateMode,
                        TDateTime ToDate, TDateTime FromDate, StringList& Accounts, bool UseWhiteList,
                        std::string_view LoginName, bool UseRepList, bool WithAuxTables, bool ByAccountList,
                        std::string& Clause);

// The default permission matrix: per level, a TTableViewPermsObj per record type 1..30 and 100..106
// and a TStdPermsObj per feature 150..171. The list takes ownership of what is appended.
bool SetDefaultPermsListForULevel(TObjectList& PermsList, std::uint8_t UserLevel, const TServerSettings* settings);
bool BuildDefaultPermsList(TObjectList& PermsList);
std::uint16_t DefaultPermissionRowCount();  // 1035
// Writes the list's rows into General_UserAuthInfo in one transaction (unless TableWasCleared, rows
// already there are skipped). False with Message on the first failure, rolled back.
bool SavePermissionsListIntoDB(Connection& connection, Query* query, const TObjectList& PermsList,
                               const TProcessMessagesFunc& ProcessMessages, bool TableWasCleared,
                               const TServerSettings* settings, std::string& Message);
// Completes General_UserAuthInfo to the default matrix (clearing it first when asked) unless it holds
// DefaultPermissionRowCount rows.
bool CheckUserLevelPermissionsTable(Query* query, Connection& connection, std::string& Message,
                                    const TProcessMessagesFunc& ProcessMessages, bool ClearFirst);

}  // namespace qv
