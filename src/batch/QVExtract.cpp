/*
 * Selects the database rows that belong to a set of clients or accounts, writes them as one XML
 * file per table and packs the files into a zip. ExtractAccountsToZip turns ids into accounts and
 * sets up the driver, whose ExtractData completes the key lists, builds the table objects from
 * kExtTableSpecs, runs them in order and zips the result. The key lists must be complete before
 * CreateTableExtracts, because a table object copies its keys. The objects borrow the driver's
 * connection and representative list, so the driver must outlive them.
 */
#include "batch/QVExtract.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"
#include "service/Abrevia.h"
#include "service/TaskMain.h"

namespace qv {
namespace qvextract_detail {

namespace fs = std::filesystem;

// Values bound in one statement: inside both engines' parameter limits (SQLite 32766, libpq 65535).
constexpr std::size_t kExtractBindChunk = 30000;

// Every extract of the process writes fixed XML names into its folder; one runs at a time. An account
// extract holds it from choosing its archive name to the end of its run.
std::recursive_mutex& ExtractLock() {
    // Recursive because ExtractAccountsToZip already holds the lock when it calls ExtractData,
    // which takes it again on the same thread. A plain mutex would deadlock there.
    static std::recursive_mutex lock;
    return lock;
}

// Adding B, A, B leaves A, B, so a value is bound once however often the caller names it.
StringList KeyList() {
    StringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupIgnore);
    return list;
}

// With 70000 values this runs three statements of 30000, 30000 and 10000 parameters. With no
// values it runs none and the callback is not called, so a caller that needs a result for an empty
// list must deal with that itself. The callback owns the query it gets and may keep it.
void ForEachBoundChunk(Connection& db, const std::string& head, const std::vector<std::string>& values,
                       const std::string& tail, const std::function<void(std::unique_ptr<Query>)>& each) {
    for (std::size_t first = 0; first < values.size(); first += kExtractBindChunk) {
        const std::span<const std::string> chunk =
            std::span(values).subspan(first, std::min(kExtractBindChunk, values.size() - first));
        auto query = std::make_unique<Query>(&db);
        query->SetSQL(head + "(" + InListPlaceholders(chunk.size()) + ")" + tail);
        BindInList(*query, chunk);
        query->Open();
        each(std::move(query));
    }
}

// The first column of every row of the statements.
std::vector<std::string> BoundColumnValues(Connection& db, const std::string& head,
                                           const std::vector<std::string>& values, const std::string& tail = "") {
    std::vector<std::string> out;
    // The query is destroyed when the callback returns, so its values are copied out as strings
    // while it is still open.
    ForEachBoundChunk(db, head, values, tail, [&](std::unique_ptr<Query> q) {
        for (q->First(); !q->Eof(); q->Next()) out.push_back(q->Fields(0).AsString());
    });
    return out;
}

// Fields are matched by position, not by name: both sets need the same columns in the same order.
// That holds for the chunks of one select, which differ only in their bound values.
void AppendRows(MemDataSet& to, DataSet& from) {
    for (from.First(); !from.Eof(); from.Next()) {
        to.Append();
        for (int i = 0; i < from.FieldCount(); ++i) to.Fields(i).SetAsVariant(from.Fields(i).AsVariant());
        to.Post();
    }
}

// The items of a list of SQL literals as the user-table look-ups answer it ("'A', 'O''B'"; the
// quoted blank for none), without their quotes; blank items name nothing.
std::vector<std::string> UnquotedItems(const std::string& literals) {
    // An item is trimmed before dequoting so that the quote is its first character; 'O''B' then
    // comes out as O'B. The second trim only tests for a blank, so a kept value does not lose
    // spaces inside its quotes.
    std::vector<std::string> items;
    SplitQuotedLiterals(literals, &items);
    std::vector<std::string> out;
    for (const std::string& item : items) {
        std::string value = AnsiDequotedStr(Trim(item), '\'');
        if (!Trim(value).empty()) out.push_back(std::move(value));
    }
    return out;
}

// The reverse of UnquotedItems, for look-ups that take their keys as SQL text: A and O'B become
// 'A','O''B'. An empty list gives an empty string.
std::string QuotedList(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : ",") + QuotedStr(v);
    return out;
}

void AssignList(StringList& list, const std::vector<std::string>& values) {
    list.Clear();
    for (const std::string& v : values) list.Add(v);
}

// The select list of a table's columns: "*" or the listed names, each one the table has.
std::string SelectList(std::uint8_t recType, const StringList& fields) {
    // The star is accepted only as the sole entry; in that case no column names are checked.
    if (fields.Count() == 1 && Trim(fields[0]) == "*") return "*";
    std::string out;
    for (int i = 0; i < fields.Count(); ++i) {
        const int id = FieldIdByName(recType, Trim(fields[i]));
        if (id <= 0)
            throw Exception("The table " + std::string(RecTypeTableName(recType)) + " has no column \"" + fields[i] +
                            "\" to extract.");
        // Column names cannot be bound as parameters, so the schema's own spelling goes into the
        // statement and the caller's text serves just to find the id.
        out += (out.empty() ? "" : ", ") + std::string(FieldNameById(recType, id));
    }
    // Reached when the list has no entries; without this the statement would read "Select  from".
    if (out.empty()) throw Exception("No columns to extract from " + std::string(RecTypeTableName(recType)) + ".");
    return out;
}

// The tables of an extract: how each one's rows are selected.
enum class ExtKeys : std::uint8_t { Clients, Accounts, Symbols, None };
// Picks the class MakeTableExtract creates. A new value needs a case in its switch, since the code
// after the switch uses the object without a null check.
enum class ExtClass : std::uint8_t { One, CDT, ADT, Linked, PFData, CheckAndLoad };
// The last three fields matter only for Linked. For type 6 the accounts are first compared with
// ADT_ClientAccountNumber in table 3, the ADT_InvestmentStyle values found there become the new
// keys, and those select the rows by AAL_InvestmentStyle.
struct ExtTableSpec {
    std::uint8_t Type;
    ExtClass Class;
    ExtKeys Keys;
    const char* Column;  // the column the keys are compared with
    std::uint8_t LinkedTable = 0;
    const char* WhereFieldName = "";
    const char* LinkedFieldName = "";
};
// A type without an entry here cannot be extracted. Type 21 has neither keys nor a column, so its
// table goes out whole whichever accounts are asked for.
constexpr ExtTableSpec kExtTableSpecs[] = {
    {1, ExtClass::CDT, ExtKeys::Clients, "CDT_TaxIdentifier"},
    {2, ExtClass::One, ExtKeys::Clients, "CBF_TaxIdentifier"},
    {3, ExtClass::ADT, ExtKeys::Accounts, "ADT_ClientAccountNumber"},
    {6, ExtClass::Linked, ExtKeys::Accounts, "AAL_InvestmentStyle", 3, "ADT_InvestmentStyle", "ADT_ClientAccountNumber"},
    {7, ExtClass::Linked, ExtKeys::Accounts, "AFR_FeeClass", 3, "ADT_FeeClass", "ADT_ClientAccountNumber"},
    {8, ExtClass::One, ExtKeys::Accounts, "ANT_ClientAccountNumber"},
    {9, ExtClass::One, ExtKeys::Accounts, "ASA_ClientAccountNumber"},
    {10, ExtClass::Linked, ExtKeys::Accounts, "AIR_IntClass", 3, "ADT_IntClass", "ADT_ClientAccountNumber"},
    {11, ExtClass::Linked, ExtKeys::Clients, "ATX_TaxRateClass", 1, "CDT_TaxRateClass", "CDT_TaxIdentifier"},
    {12, ExtClass::PFData, ExtKeys::Accounts, "PTR_ClientAccountNumber"},
    {13, ExtClass::PFData, ExtKeys::Accounts, "PVL_ClientAccountNumber"},
    {14, ExtClass::PFData, ExtKeys::Accounts, "PPO_ClientAccountNumber"},
    {15, ExtClass::One, ExtKeys::Accounts, "PLS_ClientAccountNumber"},
    {16, ExtClass::PFData, ExtKeys::Accounts, "PFA_PortfolioId"},
    {17, ExtClass::PFData, ExtKeys::Accounts, "PFT_PortfolioId"},
    {18, ExtClass::One, ExtKeys::Accounts, "PFC_PortfolioId"},
    {19, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SLF_Symbol"},
    {20, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SLC_Symbol"},
    {21, ExtClass::CheckAndLoad, ExtKeys::None, ""},
    {22, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SNH_Symbol"},
    {23, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SPH_Symbol"},
    {24, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SDH_Symbol"},
    {25, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SFH_Symbol"},
    {26, ExtClass::CheckAndLoad, ExtKeys::Symbols, "SMF_Symbol"},
    {30, ExtClass::PFData, ExtKeys::Accounts, "PFS_PortfolioId"},
};

// Answers null for a type without an entry, for example 4 or 27; the driver then leaves that table
// out without an error.
const ExtTableSpec* ExtTableSpecFor(std::uint8_t type) {
    for (const ExtTableSpec& s : kExtTableSpecs)
        if (s.Type == type) return &s;
    return nullptr;
}

// These are the types that FIncludePricingInfo switches on or off.
bool IsSymbolHistoryType(std::uint8_t type) { return type >= 22 && type <= 25; }

// The next free archive name of the folder: the name itself, else "-2", "-3" ... before ".zip".
std::string FreeArchiveName(const std::string& folder, const std::string& stem) {
    // If stem.zip and stem-2.zip exist, the answer is stem-3.zip. Nothing reserves the name, so
    // the caller holds ExtractLock until the archive is written; otherwise another extract of the
    // process could choose the same one.
    std::error_code ec;
    std::string name = stem + ".zip";
    for (int n = 2; fs::exists(folder + name, ec) || ec; ++n) name = stem + "-" + std::to_string(n) + ".zip";
    return name;
}

}  // namespace qvextract_detail

// ---- one table

TTableTypeFieldNameRec TableTypeFieldNameRec(const TExtractTableEntry& entry) {
    TTableTypeFieldNameRec rec;
    rec.ViewType = entry.RecType;
    if (entry.Fields.empty()) return rec;
    // The record starts out as "*", which is what an entry without field ids keeps. It must be
    // cleared before names are appended, or the list would begin with the star.
    rec.FldName.clear();
    for (const std::uint8_t id : entry.Fields)
        rec.FldName += (rec.FldName.empty() ? "" : ",") + std::string(FieldNameById(entry.RecType, id));
    return rec;
}

TQVOneTableExtract::TQVOneTableExtract(std::uint8_t AExtTableType, const StringList& AKeyVals,
                                       std::string_view AExtFldsCDM, std::string ARelatedWhereFldName,
                                       std::string ABasePath)
    : ExtTableType(AExtTableType),
      FExtractFields(qvextract_detail::KeyList()),
      FExtractKeyVals(qvextract_detail::KeyList()),
      FBasePath(std::move(ABasePath)),
      FRelatedWhereFldName(std::move(ARelatedWhereFldName)) {
    // The list is sorted, so the columns are selected in name order, not in the order the caller
    // gave.
    FExtractFields.SetCommaText(AExtFldsCDM);
    // The keys are copied into the object's own list, which drops duplicates. Later changes to the
    // driver's lists therefore do not reach an object that already exists.
    for (int i = 0; i < AKeyVals.Count(); ++i) FExtractKeyVals.Add(AKeyVals[i]);
}

// Defined here because the header only declares DataSet, and destroying the owned rowset needs the
// complete type.
TQVOneTableExtract::~TQVOneTableExtract() = default;

// Both the writing of the file and the list of files to zip take the name from here, so the two
// cannot drift apart.
std::string TQVOneTableExtract::ExtractFileName() const {
    return std::string(RecTypeTableName(ExtTableType)) + ".xml";
}

// There are three cases: no column gives the whole table, a column without values gives an empty
// set that still has its columns, and a column with values gives the matching rows, gathered over
// as many statements as the list needs. The caller owns the result.
std::unique_ptr<DataSet> TQVOneTableExtract::SelectRows(std::string_view table, const StringList& fields,
                                                        const std::string& column, const StringList& values) const {
    using namespace qvextract_detail;
    // The driver's constructor does not check whether its connection opened, so a failed open
    // shows up here, with the name of the table.
    if (!ExtractDBConnection || !ExtractDBConnection->Connected())
        throw Exception("Cannot extract " + std::string(table) + ": not connected to the Quorvel/net Database.");
    // Only the object's own table has its columns checked against the schema. For another table
    // the list goes into the statement as it stands, so it must come from fixed names in the code.
    const std::string select = table == RecTypeTableName(ExtTableType) ? SelectList(ExtTableType, fields)
                                                                       : fields.CommaText();
    const std::string head = "Select " + select + " from " + std::string(table);
    if (column.empty() || values.IsEmpty()) {
        // A column without values selects nothing: the file holds the columns only.
        auto query = std::make_unique<Query>(ExtractDBConnection);
        query->SetSQL(column.empty() ? head : head + " where 1 = 0");
        query->Open();
        return query;
    }
    std::unique_ptr<DataSet> rows;
    MemDataSet* gathered = nullptr;
    ForEachBoundChunk(*ExtractDBConnection, head + " where " + column + " in ", values.ToVector(), "",
                      [&](std::unique_ptr<Query> part) {
                          // The first statement's query is kept as the result itself, so a list of
                          // up to 30000 values costs no copy. With 70000 values the second
                          // statement triggers the copy into memory, and the rows of the second
                          // and third are appended to it.
                          if (!rows) {
                              rows = std::move(part);
                              return;
                          }
                          // Only the longest lists take more than one statement; their rows go into one set.
                          if (!gathered) {
                              auto copy = CloneDataSetWithField(rows.get(), Variant(), "", false, ftUnknown, 0);
                              // The pointer is taken before the move, which empties copy.
                              // Assigning to rows also frees the first query, whose rows the clone
                              // now holds.
                              gathered = copy.get();
                              rows = std::move(copy);
                          }
                          AppendRows(*gathered, *part);
                      });
    return rows;
}

std::uint8_t TQVOneTableExtract::ExtractTable() {
    // An empty key list drops the column as well. If the column were passed on, SelectRows would
    // return no rows instead of the whole table.
    FExtractDataSet = SelectRows(RecTypeTableName(ExtTableType), FExtractFields,
                                 FExtractKeyVals.IsEmpty() ? std::string() : FRelatedWhereFldName, FExtractKeyVals);
    SaveExtractToFile(*FExtractDataSet, FBasePath + ExtractFileName());
    return 0;
}

// The driver calls this after each file, so the rows of one table are released before the next is
// selected.
void TQVOneTableExtract::CloseTables() { FExtractDataSet.reset(); }

void TQVOneTableExtract::SaveExtractToFile(const DataSet& ExtDataSet, const std::string& FileName) {
    // Zero means no masking. CreateTableExtracts keeps that value free by drawing its codes from 1
    // upwards.
    if (ScrambleCode == 0) {
        ExtDataSet.SaveToFile(FileName);
    } else {
        // The selected rows keep their values: a copy of them is masked.
        const auto copy = CloneDataSetWithField(&ExtDataSet, Variant(), "", false, ftUnknown, 0);
        ScramblePersonalInfo(*copy, ScrambleCode);
        copy->SaveToFile(FileName);
    }
    // Counted on the selected rows, so the number is the same with and without masking.
    FSaveRecCt = ExtDataSet.RecordCount();
}

TCheckAndLoadTableExtract::TCheckAndLoadTableExtract(std::uint8_t AExtTableType, std::string ANewRepIDPrefix,
                                                     const StringList& AKeyVals, std::string_view AExtFldsCDM,
                                                     std::string ARelatedWhereFldName, std::string ABasePath)
    : TQVOneTableExtract(AExtTableType, AKeyVals, AExtFldsCDM, std::move(ARelatedWhereFldName), std::move(ABasePath)),
      NewRepIDPrefix(std::move(ANewRepIDPrefix)) {}

std::uint8_t TQVLinkedFldTableExtract::ExtractTable() {
    using namespace qvextract_detail;
    // Works in two steps: the keys are replaced by the values they lead to in the linked table,
    // then the base method selects with those. Because the original keys are overwritten, the
    // method can run only once per object; a second run would look up class values as if they were
    // accounts or clients.
    if (!FExtractKeyVals.IsEmpty()) {
        // No row of the linked table found leaves no values: the table then goes whole.
        StringList one;
        one.Add(WhereFieldName);
        // The copy is needed because the same list is emptied on the next line and refilled while
        // the statements still bind the old keys.
        const StringList keys = FExtractKeyVals;
        FExtractKeyVals.Clear();
        ForEachBoundChunk(*ExtractDBConnection,
                          "select " + SelectList(LinkedTable, one) + " from " +
                              std::string(RecTypeTableName(LinkedTable)) + " where " + LinkedFieldName + " in ",
                          keys.ToVector(), "", [&](std::unique_ptr<Query> q) {
                              // The list ignores duplicates: 500 accounts that share two fee
                              // classes leave two keys for the final select.
                              for (q->First(); !q->Eof(); q->Next()) FExtractKeyVals.Add(q->Fields(0).AsString());
                          });
    }
    return TQVOneTableExtract::ExtractTable();
}

TQVCDTTableExtract::TQVCDTTableExtract(std::uint8_t AExtTableType, std::string ANewRepIDPrefix,
                                       const StringList& AKeyVals, std::string_view AExtFldsCDM,
                                       std::string ARelatedWhereFldName, std::string ABasePath)
    : TCheckAndLoadTableExtract(AExtTableType, std::move(ANewRepIDPrefix), AKeyVals, AExtFldsCDM,
                                std::move(ARelatedWhereFldName), std::move(ABasePath)) {
    // A fixed list instead of "*", so a column added to General_UserInfo stays out of the extract
    // until it is named here.
    for (const char* f : {"CUC_LoginName", "CUC_ClientID", "CUC_UserFullName", "CUC_UserLevel", "CUC_EMailID"})
        FRepIdFldsList.Add(f);
}

// Keeps a pointer to the caller's list and changes the sorting of that list itself, not of a copy.
// The list has to exist until ExtractTable has run, which is when its entries are read.
void TQVCDTTableExtract::SetRepIdStrList(StringList* List) {
    FRepIdStrList = List;
    if (!List) return;
    List->SetSorted(true);
    List->SetDuplicates(TDuplicates::dupIgnore);
}

std::uint8_t TQVCDTTableExtract::ExtractTable() {
    // Writes the client rows, masked if a code is set. The two user tables below call SaveToFile
    // directly, which bypasses SaveExtractToFile and its masking, so FSaveRecCt counts clients
    // only.
    TQVOneTableExtract::ExtractTable();
    const StringList none;
    // Without representatives the column is still passed with an empty list, so both user files
    // are written with columns and no rows. ExtractedFiles counts on them being there whenever the
    // client table was extracted.
    const StringList& reps = FRepIdStrList ? *FRepIdStrList : none;
    // The representatives' rows are written as they are: never masked, and without the password.
    SelectRows("General_UserInfo", FRepIdFldsList, "CUC_LoginName", reps)->SaveToFile(FBasePath + kExtractUserInfoFile);
    StringList all;
    all.Add("*");
    SelectRows("General_UserPrefs", all, "CUP_LoginName", reps)->SaveToFile(FBasePath + kExtractUserPrefsFile);
    return 0;
}

// ---- the driver

TBatchQVGenDataExtract::TBatchQVGenDataExtract(TServerSettings* settings)
    : TQVGenDataExtract(settings), FExtractDBConn(std::make_unique<Connection>()) {
    (void)GetAndOpenDBHandle(*FExtractDBConn, nullptr, true, kQuorvelDBName,
                             FSettings ? *FSettings : TheServerSettings());
}

TBatchQVGenDataExtract::~TBatchQVGenDataExtract() {
    // The table objects hold a plain pointer to the connection, so they go before it does.
    FExtOuputList.clear();
    FExtractDBConn.reset();
}

void TBatchQVGenDataExtract::ReportStatus(const std::string& Text) const {
    // Calling an empty std::function throws, so without a callback the text is dropped.
    if (FUpdateCallBackAdd) FUpdateCallBackAdd(nullptr, Text);
}

std::string TBatchQVGenDataExtract::DefaultZipName() {
    // In this format "mm" is the month and "nn" the minutes. Two runs in the same minute get the
    // same name, and ZipExtractFiles then replaces the earlier archive.
    return "QVDBExtract" + FormatDateTime("mmddyy-hhnn", TheClock().Now()) + ".zip";
}

std::int32_t TBatchQVGenDataExtract::ExtractData() {
    using namespace qvextract_detail;
    // Taken before the key lists are touched and held until the files are zipped, so a second
    // extract waits instead of overwriting XML files of the same name.
    const std::lock_guard lock(ExtractLock());
    if (FExtractTables.empty()) {
        ReportStatus("No extract tables specified.");
        return 1;
    }
    Connection& db = *FExtractDBConn;
    // Clients take precedence: if both lists are set, the given accounts are replaced by those of
    // the clients. Starting from accounts, only the clients are looked up, so the extract does not
    // grow to the other accounts of those clients.
    if (!FExtractClients.IsEmpty()) {
        std::string accounts;
        GetAccountsForTaxIDs(db, QuotedList(FExtractClients.ToVector()), true, accounts);
        AssignList(FExtractAccounts, UnquotedItems(accounts));
    } else if (!FExtractAccounts.IsEmpty()) {
        std::string clients;
        GetTaxIDsForAccounts(db, QuotedList(FExtractAccounts.ToVector()), true, clients);
        AssignList(FExtractClients, UnquotedItems(clients));
    }
    // Covers both a caller that set neither list and accounts for which the look-up found no
    // client. Up to this point no folder or file has been created.
    if (FExtractClients.IsEmpty()) {
        ReportStatus("No extract clients specified.");
        return 2;
    }
    // Reached when the requested clients have no accounts, since the look-up has then replaced the
    // list with an empty one.
    if (FExtractAccounts.IsEmpty()) {
        ReportStatus("No extract accounts specified.");
        return 3;
    }
    // The symbols cost extra queries, so they are gathered only if a requested table is a security
    // type. This must precede CreateTableExtracts, because the objects copy the symbol list when
    // they are built.
    if (std::any_of(FExtractTables.begin(), FExtractTables.end(),
                    [](const TExtractTableEntry& t) { return SecurityRecTypes.Has(t.RecType); }))
        BuildExtractSymbols(19);
    // Comes before the folder is created, so a wrong column name raises without leaving anything
    // on disk.
    CreateTableExtracts();

    std::error_code ec;
    // The directory is tested first because create_directory also returns false when it already
    // exists. It makes one level only, so the parent folder must be there.
    if (!fs::is_directory(FBasePath, ec) && !fs::create_directory(FBasePath, ec)) {
        const std::string text = "Cannot create extracts directory. Pls try again. Folder : " + FBasePath;
        ReportStatus(text);
        throw Exception(text);
    }
    for (const auto& table : FExtOuputList) {
        // A table that fails raises, which ends the run before anything is zipped.
        table->ErrorCode = static_cast<std::int16_t>(table->ExtractTable());
        table->CloseTables();
        ReportStatus("Extracted table for " + std::string(RecTypeTableName(table->ExtTableType)) +
                     " with Error code : " + std::to_string(table->ErrorCode));
    }
    std::uint8_t result = 0;
    // Without the switch the XML files stay in the folder as the result of the run.
    if (FZipExtract) result = ZipExtractFiles();
    ReportStatus("  End ExtractData - After ZipExtractFiles, B4 End with Code = " + std::to_string(result));
    return 0;
}

void TBatchQVGenDataExtract::CreateTableExtracts() {
    std::int32_t code = 0;
    // One code is drawn per run and shared by its tables; 0 stays in place when masking is off.
    if (FScramblePersonalInfo) {
        const TDateTime now = TheClock().Now();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &now, sizeof bits);
        // Folding the upper half of the time's bits into the lower lets both halves count in the
        // 32-bit seed.
        std::mt19937 generator(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
        // The remainder lies between 0 and 2147483645, so the code lies between 1 and 2147483646:
        // it fits a signed 32-bit integer and is never 0, which would switch masking off.
        code = static_cast<std::int32_t>(1 + generator() % 0x7FFFFFFEu);
    }
    // Objects of an earlier run are dropped, otherwise their files would be listed for the zip
    // again.
    FExtOuputList.clear();
    for (const TExtractTableEntry& entry : FExtractTables) {
        const TTableTypeFieldNameRec table = TableTypeFieldNameRec(entry);
        if (qvextract_detail::IsSymbolHistoryType(table.ViewType) && !FIncludePricingInfo) continue;
        auto extract = MakeTableExtract(table, code);
        if (!extract) continue;
        ReportStatus("Created Extract object for " + std::string(RecTypeTableName(table.ViewType)) + "...");
        FExtOuputList.push_back(std::move(extract));
    }
}

std::unique_ptr<TQVOneTableExtract> TBatchQVGenDataExtract::MakeTableExtract(const TTableTypeFieldNameRec& Table,
                                                                             std::int32_t ScrambleCode) {
    using namespace qvextract_detail;
    const ExtTableSpec* spec = ExtTableSpecFor(Table.ViewType);
    if (!spec) return nullptr;
    const StringList none;
    const StringList& keys = spec->Keys == ExtKeys::Clients    ? FExtractClients
                             : spec->Keys == ExtKeys::Accounts ? FExtractAccounts
                             : spec->Keys == ExtKeys::Symbols  ? FExtractSymbols
                                                               : none;
    const std::string type = std::to_string(Table.ViewType);
    std::unique_ptr<TQVOneTableExtract> made;
    switch (spec->Class) {
        case ExtClass::One:
            made = std::make_unique<TQVOneTableExtract>(Table.ViewType, keys, Table.FldName, spec->Column, FBasePath);
            break;
        case ExtClass::ADT:
            made = std::make_unique<TQVADTTableExtract>(Table.ViewType, keys, Table.FldName, spec->Column, FBasePath);
            break;
        case ExtClass::PFData:
            made = std::make_unique<TQVPFDataExtract>(Table.ViewType, keys, Table.FldName, spec->Column, FBasePath);
            break;
        case ExtClass::CheckAndLoad:
            made = std::make_unique<TCheckAndLoadTableExtract>(Table.ViewType, FNewRepIDPrefix, keys, Table.FldName,
                                                               spec->Column, FBasePath);
            break;
        case ExtClass::CDT: {
            auto cdt = std::make_unique<TQVCDTTableExtract>(Table.ViewType, FNewRepIDPrefix, keys, Table.FldName,
                                                            spec->Column, FBasePath);
            // Hands over the address of the driver's member, which stays valid because the driver
            // owns the table objects.
            cdt->SetRepIdStrList(&FExtRepIdStrList);
            made = std::move(cdt);
            break;
        }
        case ExtClass::Linked: {
            auto linked = std::make_unique<TQVLinkedFldTableExtract>(Table.ViewType, FNewRepIDPrefix, keys,
                                                                     Table.FldName, spec->Column, FBasePath);
            linked->LinkedTable = spec->LinkedTable;
            linked->WhereFieldName = spec->WhereFieldName;
            linked->LinkedFieldName = spec->LinkedFieldName;
            made = std::move(linked);
            break;
        }
    }
    // A column list the table lacks is refused before anything is written.
    (void)SelectList(Table.ViewType, made->ExtractFields());
    // The constructors do not take these values, so they have to be set before ExtractTable runs;
    // without the connection the select raises.
    made->ExtractDBConnection = FExtractDBConn.get();
    made->ScrambleCode = ScrambleCode;
    made->UpdateCallBackAdd = FUpdateCallBackAdd;
    return made;
}

void TBatchQVGenDataExtract::BuildExtractSymbols(std::uint8_t /*RecType*/) {
    using namespace qvextract_detail;
    // The bound list sits inside a subselect, which is why the tail adds a closing bracket. A
    // security traded by accounts of two different chunks comes back twice; the table objects drop
    // such repeats when they copy the symbols. Traded symbols count only if SecList_FixedData
    // holds them.
    const std::vector<std::string> accounts = FExtractAccounts.ToVector();
    AddIndexSymbolsForAccounts(accounts);
    for (const std::string& symbol :
         BoundColumnValues(*FExtractDBConn,
                           "Select SLF_Symbol from SecList_FixedData where SLF_Symbol in (Select Distinct PTR_Symbol "
                           "from Portfolio_Transactions where PTR_ClientAccountNumber in ",
                           accounts, ")"))
        FExtractSymbols.Add(symbol);
    ReportStatus("Built Symbols From Account numbers...");
}

void TBatchQVGenDataExtract::AddIndexSymbolsForAccounts(const std::vector<std::string>& Accounts) {
    using namespace qvextract_detail;
    // Declared before ops, which is given its address, so that it is destroyed after ops.
    TIOCallBackType callback(nullptr, FUpdateCallBackAdd, nullptr, FExtractDBConn.get());
    // The first representative's id is used, or an empty one if the list has no entries.
    TFsvOps ops(FExtRepIdStrList.IsEmpty() ? std::string() : FExtRepIdStrList[0]);
    ops.SetCallback(&callback);
    const std::unique_ptr<StringList> indices = ops.GetIndicesForAccounts(QuotedList(Accounts));
    // The null test in the condition makes a missing index list count as an empty one.
    for (int i = 0; indices && i < indices->Count(); ++i) {
        const std::string symbol = Trim((*indices)[i]);
        // The index list keeps the places of unset indices with "blankind..." entries.
        if (!symbol.empty() && !StartsText("blankind", symbol)) FExtractSymbols.Add(symbol);
    }
}

// Has to name what the ExtractTable methods write. A further side file must be added here too, or
// it would be neither zipped nor deleted afterwards.
std::vector<std::string> TBatchQVGenDataExtract::ExtractedFiles() const {
    std::vector<std::string> files;
    for (const auto& table : FExtOuputList) {
        if (table->ErrorCode == 0) files.push_back(table->ExtractFileName());
        if (table->ExtTableType == 1) {
            files.push_back(kExtractUserInfoFile);
            files.push_back(kExtractUserPrefsFile);
        }
    }
    return files;
}

std::uint8_t TBatchQVGenDataExtract::ZipExtractFiles() {
    using namespace qvextract_detail;
    const std::vector<std::string> files = ExtractedFiles();
    const std::string count = std::to_string(files.size());
    std::string archive;
    bool written = false;  // an archive at that name is this run's
    try {
        // The default name is stored in the member, so the caller can read after the run which
        // archive was written.
        if (FZipExtFileName.empty()) FZipExtFileName = DefaultZipName();
        archive = FBasePath + FZipExtFileName;
        std::error_code ec;
        // A missing archive is not an error for this form of remove; ec is set only if an existing
        // one could not be deleted.
        fs::remove(archive, ec);
        if (ec) throw Exception("Cannot replace " + archive + ": " + ec.message());
        // Set only once the old archive is gone. If its removal fails, the file at that name is
        // from an earlier run, and the handler below must not delete it.
        written = true;
        StringList names;
        for (const std::string& f : files) names.Add(f);
        TAbreviaWrapper zipper;
        // A failed zip is thrown into the handler of this same function, so the status callback
        // gets two lines: this text, then the wrapped one.
        if (!zipper.ZipFiles(names, archive, FBasePath, "", "", false)) {
            const std::string text = "Error - Could not zip extract files. Count : " + count;
            ReportStatus(text);
            throw Exception(text);
        }
        // The XML files go only after the archive is complete. The error code is ignored, so a
        // file that cannot be deleted does not fail the extract.
        for (const std::string& f : files) fs::remove(FBasePath + f, ec);
    } catch (const std::exception& e) {
        std::error_code ec;
        // Removes a partly written archive, so that it cannot be taken for a finished extract. The
        // XML files are kept.
        if (written) fs::remove(archive, ec);
        const std::string text = "Unable to zip extract files. Count : " + count + ". Error - " + e.what();
        ReportStatus(text);
        throw Exception(text);
    }
    ReportStatus("End - TQVGenDataExtract.ZipExtractFiles - Zipped extract files...");
    return 0;
}

void AddAllExtractTables(TQVGenDataExtract& Extract) { AddAccountExtractTables(Extract); }

// ---- the account extract

std::uint8_t ExtractAccountsToZip(std::uint8_t ExtractKind, const StringList& Ids, TFsvOps& /*FsvOps*/,
                                  const TCallBackFuncType& StatusCallBack) {
    using namespace qvextract_detail;
    const auto say = [&](const std::string& line) {
        if (StatusCallBack)
            StatusCallBack(nullptr, line);
        else
            DebugTrace(line);
    };
    // The range test guards the array index; for another kind the caption in the message is blank.
    const std::string caption =
        ExtractKind >= 1 && ExtractKind <= 30 ? std::string(TableCaptions[ExtractKind]) : std::string();
    say("Starting Quorvel/net Account extract process for " + std::to_string(Ids.Count()) + " " + caption);

    TServerSettings& settings = TheServerSettings();
    std::unique_ptr<Connection> db;
    if (!GetAndOpenDBHandle(db, nullptr, true, kQuorvelDBName, settings)) {
        say("Could not connect to Quorvel/net Database.");
        return 1;
    }
    StringList accounts;
    StringList repIds;
    try {
        std::vector<std::string> items = Ids.ToVector();
        // Only the accounts the database holds are extracted.
        if (ExtractKind == 3 && !items.empty())
            items = BoundColumnValues(
                *db, "Select ADT_ClientAccountNumber from Account_Details where ADT_ClientAccountNumber in ", items);
        // If none of the given account numbers exists, items is empty here, the lists stay empty,
        // and the function ends further down with 0 and a message instead of an error.
        if (!items.empty()) AccountExtractLists(*db, ExtractKind, items, accounts, repIds);
    } catch (const std::exception& e) {
        DebugTrace(std::string("Unable to Extract Data : Exception - ") + e.what());
        return 9;
    }

    const std::string folder = GetAcctArchivedPath();
    if (const std::int32_t code = CreateAcctArchivedPath(); code != 0) {
        say("Unable to create Extract Folder, Code : " + std::to_string(code) + " for " + folder);
        return 1;
    }
    // This test comes after the folder is created, so a request with nothing to extract can still
    // leave the folder behind.
    if (accounts.IsEmpty()) {
        say("No Accounts associated with client record, no extract created");
        return 0;
    }

    // The driver opens a connection of its own: only once there is something to extract.
    TBatchQVGenDataExtract extract(&settings);
    const std::lock_guard lock(ExtractLock());
    // The stamp goes down to the minute, so two extracts of the same accounts can produce the same
    // stem; FreeArchiveName then adds a number.
    const std::string time = FormatDateTime("mmddyyyy-hhnn", TheClock().Now());
    // An archive of the same minute may be the only copy from before a transfer: it is never replaced.
    const std::string name = FreeArchiveName(
        folder, "Ext-" + MakeSafeFileName(accounts.Count() == 1 ? accounts[0] + "-" + time
                                                                : std::to_string(accounts.Count()) + "Accts-" + time,
                                          ""));
    extract.FUpdateCallBackAdd = StatusCallBack;
    extract.FBasePath = folder;
    extract.FZipExtFileName = name;
    extract.FZipExtract = true;
    extract.FScramblePersonalInfo = false;
    // Leaves out the symbol history tables, types 22 to 25, although AddAllExtractTables puts them
    // on the list.
    extract.FIncludePricingInfo = false;
    // Only the accounts are set, even if the request named clients. ExtractData works out the
    // client list from them.
    extract.FExtractAccounts = std::move(accounts);
    extract.FExtRepIdStrList = std::move(repIds);
    AddAllExtractTables(extract);

    say("Fetched Accounts\\Clients and built Extract Tables List, Starting extracts now...");
    std::int32_t result = 0;
    try {
        // Answers 1 to 3 mean missing tables, clients or accounts; an exception becomes 9, and its
        // text goes to the debug trace.
        result = extract.ExtractData();
    } catch (const std::exception& e) {
        DebugTrace(std::string("Unable to Extract Data : Exception - ") + e.what());
        result = 9;
    }
    if (result == 0)
        say("Extracted Accounts into file name : " + folder + name);
    else
        say("Unable to extract data into file :  " + folder + name + ". Result = " + std::to_string(result));
    return static_cast<std::uint8_t>(result);
}

}  // namespace qv
