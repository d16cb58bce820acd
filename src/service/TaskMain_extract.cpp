// The account extract that job 24 starts.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "service/BatchOpsIntf.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

constexpr int kExtractClientsType = 1;
constexpr int kExtractAccountsType = 3;
constexpr int kExtractLookUpTimeOutSecs = 30;
// Values bound in one statement; well inside every engine's parameter limit.
constexpr std::size_t kExtractLookUpChunk = 500;

// A table of the look-ups with the key that names one of its rows.
struct ExtractLookUpTable {
    int RecType;
    std::string_view Key;
};
constexpr ExtractLookUpTable kExtractClientsTable{1, "CDT_TaxIdentifier"};
constexpr ExtractLookUpTable kExtractAccountsTable{3, "ADT_ClientAccountNumber"};

// The column of every row of the table whose `match` column is one of the values, handed to `add` in the
// order read, as by one "in" list over all of them: a row is read once however many of the values it
// matches. Each value is bound as a parameter of its own. A long list takes several statements; only the
// engine knows which values its collation takes as equal (PostgreSQL's case-blind text folds by the
// cluster's locale), so a row that an earlier statement read, known by its key, is not added again.
void ExtractLookUp(Connection& db, const ExtractLookUpTable& table, std::string_view column, std::string_view match,
                   const std::vector<std::string>& values, const std::function<void(const Field&)>& add) {
    // Exact repeats add nothing to an "in" list.
    std::vector<std::string> distinct;
    std::unordered_set<std::string_view> given;
    for (const std::string& v : values)
        if (given.insert(v).second) distinct.push_back(v);

    const std::string head = "Select " + std::string(column) + ", " + std::string(table.Key) + " from " +
                             std::string(RecTypeTableName(table.RecType)) + " where " + std::string(match) + " in (";
    const std::span<const std::string> all(distinct);
    std::unordered_set<std::string> earlier;  // the keys of the rows read by the statements before
    for (std::size_t first = 0; first < distinct.size(); first += kExtractLookUpChunk) {
        const std::size_t end = std::min(first + kExtractLookUpChunk, distinct.size());
        const std::span<const std::string> chunk = all.subspan(first, end - first);
        Query query(&db);
        query.SetCommandTimeout(kExtractLookUpTimeOutSecs);
        query.SetSQL(head + InListPlaceholders(chunk.size()) + ")");
        BindInList(query, chunk);
        query.Open();
        std::vector<std::string> keys;
        for (query.First(); !query.Eof(); query.Next()) {
            std::string key = query.Fields(1).AsString();
            if (earlier.contains(key)) continue;
            add(query.Fields(0));
            if (end < distinct.size()) keys.push_back(std::move(key));
        }
        earlier.insert(keys.begin(), keys.end());
    }
}

}  // namespace

void AccountExtractLists(Connection& db, std::int32_t ExtractType, const std::vector<std::string>& Items,
                         StringList& Accounts, StringList& RepIds) {
    const auto addRepId = [&](const Field& f) { RepIds.Add(f.AsString()); };
    if (ExtractType == kExtractAccountsType) {
        for (const std::string& item : Items) Accounts.Add(item);
        std::vector<std::string> taxIds;
        ExtractLookUp(db, kExtractAccountsTable, "ADT_TaxIdentifier", "ADT_ClientAccountNumber", Items,
                      [&](const Field& f) {
                          // An account without a tax identifier names no client.
                          if (!f.IsNull()) taxIds.push_back(f.AsString());
                      });
        ExtractLookUp(db, kExtractClientsTable, "CDT_RepId", "CDT_TaxIdentifier", taxIds, addRepId);
    } else if (ExtractType == kExtractClientsType) {
        ExtractLookUp(db, kExtractAccountsTable, "ADT_ClientAccountNumber", "ADT_TaxIdentifier", Items,
                      [&](const Field& f) { Accounts.Add(f.AsString()); });
        ExtractLookUp(db, kExtractClientsTable, "CDT_RepId", "CDT_TaxIdentifier", Items, addRepId);
    }
}

void AddAccountExtractTables(TQVGenDataExtract& extract) {
    for (std::uint8_t recType = 1; recType <= 30; ++recType) {
        if (recType == 4 || recType == 5 || (recType >= 27 && recType <= 29)) continue;
        extract.FExtractTables.push_back({recType, {}});
    }
}

std::int32_t TQVOrvandelSvc::ExtractAccountsForJob(std::int32_t ExtractType, const std::vector<std::string>& Items) {
    TServerSettings& settings = TheServerSettings();
    StringList accounts;
    StringList repIds;
    {
        std::unique_ptr<Connection> db;
        if (!GetAndOpenDBHandle(db, nullptr, true, kQuorvelDBName, settings)) {
            UpdateAppLog(nullptr, "Could not connect to Quorvel/net Database.");
            return 1;
        }
        try {
            AccountExtractLists(*db, ExtractType, Items, accounts, repIds);
        } catch (const std::exception& e) {
            UpdateAppLog(nullptr, std::string("Unable to read the accounts to extract. Error : ") + e.what());
            return 1;
        }
    }

    const std::unique_ptr<TQVGenDataExtract> extract = CreateQVGenDataExtract(&settings);
    if (CreateAcctArchivedPath() != 0) {
        UpdateAppLog(nullptr, "Unable to create Extract Folder : " + GetAcctArchivedPath());
        return 1;
    }
    const std::string folder = GetAcctArchivedPath();
    const std::string today = FormatDateTime("mmddyyyy", TheClock().Now());
    // An account number may hold characters a file name cannot.
    const std::string fileName = accounts.Count() == 1
                                     ? "Ext-" + MakeSafeFileName(accounts[0], "") + "-" + today + ".zip"
                                     : "Ext-" + std::to_string(accounts.Count()) + "Accts-" + today + ".zip";

    extract->FUpdateCallBackAdd = AppLogCallback();
    extract->FBasePath = folder;
    extract->FZipExtFileName = fileName;
    extract->FZipExtract = true;
    extract->FScramblePersonalInfo = false;
    extract->FIncludePricingInfo = false;
    extract->FExtractAccounts = std::move(accounts);
    extract->FExtRepIdStrList = std::move(repIds);
    AddAccountExtractTables(*extract);

    std::int32_t result = 1;
    try {
        result = extract->ExtractData();
    } catch (const std::exception& e) {
        UpdateAppLog(nullptr, "Unable to extract data into file :  " + folder + fileName + ". Error : " + e.what());
        return 1;
    }
    if (result != 0)
        UpdateAppLog(nullptr, "Unable to extract data into file :  " + folder + fileName);
    else
        UpdateAppLog(nullptr, "Extracted Accounts into file name : " + folder + fileName);
    return result;
}

}  // namespace qv
