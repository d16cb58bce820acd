// Loading an extract back: the archive unpacked into the base folder, each table file read into
// rows pending for its table, and every table written in one transaction of the driver's connection.
#include "batch/QVExtract_load.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <random>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/QVExtract.h"
#include "foundation/ProtectedValue.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/SrvConfigKey.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/zip/ZipArchive.h"
#include "platform/registry/Registry.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"
#include "schema/io_ClBk.h"

namespace qv {
namespace qvextract_load_detail {

constexpr std::size_t kDeleteChunk = 30000;  // values bound in one delete, as the selects do

// Record types of the extract that have no file: blotter, reconciliation, custodian gains and lots,
// fund-accounting ledger.
bool IsLoadableType(int type) { return type != 4 && type != 5 && type != 27 && type != 28 && type != 29; }

// Types whose rows carry a representative id that a load may replace. Only
// TCheckAndLoadTableExtract::LoadTable asks, so of these types just 1, 6, 7, 10 and 11 matter
// while IsLoadableType turns 4, 5, 27 and 28 away.
bool HasRepColumn(int type) {
    return type == 1 || (type >= 4 && type <= 7) || type == 10 || type == 11 || type == 27 || type == 28;
}

std::string TableOf(const TQVOneTableExtract& t) { return std::string(RecTypeTableName(t.ExtTableType)); }

// The rows of the select on db, changes to them kept until UpdateBatch.
std::unique_ptr<Query> PendingRowsFor(Connection& db, const std::string& sql) {
    auto q = std::make_unique<Query>(&db);
    // Batch locking is what holds appended rows back. Without it a Post could reach the table
    // while files are still being read, before ImportTables has opened its transaction.
    q->SetLockType(ltBatchOptimistic);
    q->SetSQL(sql);
    q->Open();
    return q;
}

// The rows are held in memory, so LoadAllExtractFiles can delete the file while its rows still
// wait for ImportTables.
std::unique_ptr<MemDataSet> LoadFile(const std::string& path) {
    auto ds = std::make_unique<MemDataSet>();
    ds->LoadFromFile(path);
    return ds;
}

// How a column's value travels from one set to the other: typed when both columns are of one kind
// (no Variant made per value: the copy of a big table file is the load's hot path), else as a Variant.
enum class CopyAs : std::uint8_t { Variant, Text, Int, Float, Currency, DateTime, Bool };

// Groups field types that can share one typed getter and setter: a smallint and a largeint are
// both Int, a fixed char and a memo both Text. A type not listed here goes as a Variant.
CopyAs CopyKind(TFieldType t) {
    switch (t) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
            return CopyAs::Text;
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: return CopyAs::Int;
        case ftFloat: return CopyAs::Float;
        case ftCurrency: case ftBCD: case ftFMTBcd: return CopyAs::Currency;
        case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return CopyAs::DateTime;
        case ftBoolean: return CopyAs::Bool;
        default: return CopyAs::Variant;
    }
}

// Column positions are looked up once per pair of sets and reused for each row. They hold only for
// the two sets given to SharedColumns and in the same order, target first.
struct ColumnCopy {
    int Target;
    int Source;
    CopyAs As;
};

// The columns both sets have by name (the target's writable ones, from its first column on).
std::vector<ColumnCopy> SharedColumns(DataSet& target, DataSet& source, int first = 0) {
    std::vector<ColumnCopy> out;
    for (int i = first; i < target.FieldCount(); ++i) {
        Field& f = target.Fields(i);
        if (f.ReadOnly()) continue;
        for (int j = 0; j < source.FieldCount(); ++j)
            if (SameText(source.Fields(j).FieldName(), f.FieldName())) {
                const CopyAs as = CopyKind(f.DataType());
                // The typed path needs the same kind on both sides: integer to largeint goes as
                // Int, but text to integer falls back to Variant and leaves the conversion to the
                // fields.
                out.push_back({i, j, as == CopyKind(source.Fields(j).DataType()) ? as : CopyAs::Variant});
                break;
            }
    }
    return out;
}

void CopyRow(DataSet& target, DataSet& source, const std::vector<ColumnCopy>& columns) {
    for (const ColumnCopy& c : columns) {
        Field& from = source.Fields(c.Source);
        Field& to = target.Fields(c.Target);
        // Nulls are handled before the typed reads, because a string or number getter has no way
        // to return null and the target would get a real value instead.
        if (from.IsNull()) {
            to.Clear();
            continue;
        }
        switch (c.As) {
            case CopyAs::Text: to.SetAsString(from.AsString()); break;
            case CopyAs::Int: to.SetAsInteger(from.AsLargeInt()); break;
            case CopyAs::Float: to.SetAsFloat(from.AsFloat()); break;
            case CopyAs::Currency: to.SetAsCurrency(from.AsCurrency()); break;
            case CopyAs::DateTime: to.SetAsDateTime(from.AsDateTime()); break;
            case CopyAs::Bool: to.SetAsBoolean(from.AsBoolean()); break;
            case CopyAs::Variant: to.SetAsVariant(from.AsVariant()); break;
        }
    }
}

// The head must end in "in ", since the bracketed placeholders are added straight after it. 65,000
// values make three statements of 30,000, 30,000 and 5,000. An empty list runs none, so an empty
// "in ()" is never sent.
void ExecForChunks(Connection& db, const std::string& head, const std::vector<std::string>& values) {
    for (std::size_t first = 0; first < values.size(); first += kDeleteChunk) {
        const std::span<const std::string> chunk =
            std::span(values).subspan(first, std::min(kDeleteChunk, values.size() - first));
        Query q(&db);
        q.SetSQL(head + "(" + InListPlaceholders(chunk.size()) + ")");
        BindInList(q, chunk);
        q.ExecSQL();
    }
}

// A login as the database compares them.
std::string LoginKey(std::string_view login) { return UpperCase(login); }

// The new representative id as every row takes it: in the rep columns and as the new user's login.
// One that does not fit a login is refused rather than cut: a cut id could fall on another
// representative's, and clients and user would no longer match.
std::string NewRepId(const std::string& prefix) {
    // An id of blanks only becomes empty here, and callers take empty as "keep the ids and logins
    // of the file".
    std::string rep = Trim(prefix);
    // The id is written to rep columns and to both login columns, so the narrowest of the three
    // limits decides. With limits of 20, 15 and 15, an id of 16 characters is refused.
    const std::size_t width = std::min<std::size_t>(
        {RepIdStr::MaxChars, static_cast<std::size_t>(TextColumnWidth("CUC_LoginName")),
         static_cast<std::size_t>(TextColumnWidth("CUP_LoginName"))});
    // Truncation serves only as a length test: the result is shorter than the id exactly when
    // something had to be cut.
    if (Utf8Truncate(rep, width).size() < rep.size())
        throw Exception("The new representative id \"" + rep + "\" is longer than " + std::to_string(width) +
                        " characters, the most a representative's login may have. Give a shorter one.");
    return rep;
}

// The login an imported row becomes: the new representative id (NewRepId) when one is given.
std::string ImportLogin(const std::string& rep, const std::string& fileLogin) { return rep.empty() ? fileLogin : rep; }

void TraceIgnoredPassword(const std::string& why) {
    DebugTrace("Warning: SrvConfig\\" + std::string(kImportUserPasswordValue) + " " + why +
               "; imported users get random initial passwords.");
}

}  // namespace qvextract_load_detail

// ---- settings of imported users

std::string RandomImportPassword() {
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;  // the system's entropy source
    // Both bounds are inclusive, hence size() - 1: the 62 characters have indexes 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
    std::string out;
    for (int i = 0; i < 16; ++i) out += kChars[pick(device)];
    return out;
}

// Returns a password that is never empty: the configured one if it is in protected form and
// decrypts to some text, else a random one. It is called for each added user, so random passwords
// are drawn separately while a configured one is the same for all.
std::string ImportedUserPassword() {
    using namespace qvextract_load_detail;
    const std::string stored = ReadRegistryString(kSrvConfigKey, kImportUserPasswordValue, HKEY_LOCAL_MACHINE);
    if (stored.empty()) return RandomImportPassword();
    if (!IsProtectedValue(stored)) {
        // A secret kept in the clear is not taken up.
        TraceIgnoredPassword("is not in protected form");
        return RandomImportPassword();
    }
    try {
        std::string clear = UnprotectValue(stored);
        // A value that decrypts to nothing falls through to a random password without a trace
        // line.
        if (!clear.empty()) return clear;
    } catch (const Exception& e) {
        TraceIgnoredPassword("cannot be decrypted (" + e.Message() + ")");
    }
    return RandomImportPassword();
}

std::string ImportedUserEMailId() {
    return ReadRegistryString(kSrvConfigKey, kImportUserEMailValue, HKEY_LOCAL_MACHINE);
}

// ---- one table

std::uint8_t TQVOneTableExtract::LoadTable() {
    using namespace qvextract_load_detail;
    // The connection is needed already at this stage, before anything is written, because the
    // pending rows take their columns from a select on the target table.
    if (!ExtractDBConnection || !ExtractDBConnection->Connected())
        throw Exception("Cannot load " + TableOf(*this) + ": not connected to the Quorvel/net Database.");
    // The condition 1=0 fetches no rows but gives the table's columns, so whatever is appended
    // afterwards is an insert.
    auto target = PendingRowsFor(*ExtractDBConnection, "SELECT * FROM " + TableOf(*this) + " where 1=0;");
    const auto file = LoadFile(FBasePath + ExtractFileName());
    // The database numbers the rows of sequence-numbered tables anew.
    const auto columns = SharedColumns(*target, *file, IsSequenceNumberedRecType(ExtTableType) ? 1 : 0);
    for (file->First(); !file->Eof(); file->Next()) {
        target->Append();
        CopyRow(*target, *file, columns);
        target->Post();
    }
    // Handed over only once the whole file is copied. If a row fails, the member is not given a
    // half-filled set, and SaveDataToDB refuses to run without one.
    FExtractDataSet = std::move(target);
    return 0;
}

std::uint8_t TQVOneTableExtract::SaveDataToDB() {
    if (!FExtractDataSet) throw Exception("The rows of " + qvextract_load_detail::TableOf(*this) + " were not loaded.");
    // Counted before the set is released. ImportTables puts this number in its status line.
    FSaveRecCt = FExtractDataSet->RecordCount();
    FExtractDataSet->UpdateBatch();
    // Releasing the set frees the memory and makes a second save throw instead of writing the same
    // rows twice.
    FExtractDataSet.reset();
    return 0;
}

// Unlike the base class, this keeps the file's own rows rather than pending rows of the table.
// SaveDataToDB hands them to the callback, so no connection is used here.
std::uint8_t TCheckAndLoadTableExtract::LoadTable() {
    using namespace qvextract_load_detail;
    auto rows = LoadFile(FBasePath + ExtractFileName());
    // The id is checked even for types without a rep column, so one that is too long fails the
    // load of whichever table comes first.
    const std::string rep = NewRepId(NewRepIDPrefix);
    if (HasRepColumn(ExtTableType) && !rep.empty() && !rows->IsEmpty()) {
        // The column name is the table's field prefix followed by "RepID". If the file has no such
        // column, its rows are kept as read.
        if (Field* column = rows->FindField(std::string(RecTypeFieldPrefix(ExtTableType)) + "RepID")) {
            for (rows->First(); !rows->Eof(); rows->Next()) {
                rows->Edit();
                // The field follows the set's current row, so the pointer found before the loop
                // serves every row.
                column->SetAsString(rep);
                rows->Post();
            }
        }
    }
    FExtractDataSet = std::move(rows);
    return 0;
}

std::uint8_t TCheckAndLoadTableExtract::SaveDataToDB() {
    using namespace qvextract_load_detail;
    if (!FExtractDataSet) throw Exception("The rows of " + TableOf(*this) + " were not loaded.");
    DataSet& rows = *FExtractDataSet;
    const std::string table = TableOf(*this);
    // The callback logs a row it cannot write and goes on; inside the import's one transaction such a
    // row fails the table (on PostgreSQL the transaction is unusable after it anyway).
    int failed = 0;
    TIOCallBackType callback(
        nullptr,
        [this, &failed](TObject* sender, const std::string& line) {
            // Failed rows are recognised by the start of the callback's message, as nothing else
            // here reports them. If that wording changes, this test must change with it, or
            // failures would go uncounted and the import would commit without those rows.
            if (line.starts_with("Error Posting record")) ++failed;
            if (UpdateCallBackAdd) UpdateCallBackAdd(sender, line);
        },
        nullptr, ExtractDBConnection);
    struct Column {
        int Index;
        int FieldId;
        TFieldType Type;
    };
    // Field ids and types are looked up once, before the row loop. Columns without a positive id
    // are left out, and sequence-numbered types skip their first column, as in the base class.
    std::vector<Column> columns;
    for (int i = IsSequenceNumberedRecType(ExtTableType) ? 1 : 0; i < rows.FieldCount(); ++i)
        if (const int id = FieldIdByName(ExtTableType, rows.Fields(i).FieldName()); id > 0)
            columns.push_back({i, id, FieldTypeById(ExtTableType, id)});

    // Rows are handed over in groups: with a batch of 100, 250 rows go as 100, 100 and a last 50.
    const std::size_t batch = ExtTableType == 23 ? 1000 : 100;
    TIODataList items;
    const auto handOver = [&] {
        // When the row count is an exact multiple of the batch, or the file is empty, the final
        // call finds nothing left to write.
        if (items.empty()) return;
        callback.InsertNewWithConflictAction(items, ExtTableType, TDataConflictActionType::dcOverWrite, false);
        items.clear();
        // Checked after each batch, so the table stops at the first batch with a failed row. The
        // exception makes ImportTables roll back everything, including batches already written.
        if (failed > 0)
            throw Exception(std::to_string(failed) + " row(s) could not be written to table " + table + ".");
    };
    for (rows.First(); !rows.Eof(); rows.Next()) {
        auto item = std::make_unique<TIODataItem>();
        for (const Column& c : columns) item->Add(c.FieldId, rows.Fields(c.Index).AsVariant(), c.Type);
        items.push_back(std::move(item));
        if (items.size() == batch) handOver();
    }
    // Writes the last, partly filled batch, which the loop itself never hands over.
    handOver();
    FSaveRecCt = rows.RecordCount();
    FExtractDataSet.reset();
    return 0;
}

TQVADTTableExtract::~TQVADTTableExtract() = default;

std::uint8_t TQVADTTableExtract::SaveDataToDB() {
    using namespace qvextract_load_detail;
    // Tested before anything is deleted, so a table that was not loaded cannot cost existing
    // accounts their rows.
    if (!FExtractDataSet) throw Exception("The rows of " + TableOf(*this) + " were not loaded.");
    Connection& db = *ExtractDBConnection;
    std::vector<std::string> accounts;
    {
        // Accounts are compared in upper case: "ab1" and "AB1" are bound once, in the spelling met
        // first. Null accounts are skipped.
        std::set<std::string> seen;
        DataSet& rows = *FExtractDataSet;
        Field& account = rows.FieldByName("ADT_ClientAccountNumber");
        for (rows.First(); !rows.Eof(); rows.Next())
            if (!account.IsNull() && seen.insert(LoginKey(account.AsString())).second)
                accounts.push_back(account.AsString());
    }
    // The accounts' report schedules point at their rows: kept aside while the rows are replaced.
    std::vector<std::unique_ptr<Query>> kept;
    if (!accounts.empty()) {
        // The schedule rows must be read before the deletes below, since these copies are the only
        // source for putting them back.
        qvextract_detail::ForEachBoundChunk(db, "Select * from General_SchedReportAccts where SRA_ClientAccountNumber in ",
                                            accounts, "", [&](std::unique_ptr<Query> q) { kept.push_back(std::move(q)); });
        // Schedule rows go first because they refer to the account rows. Deleting the accounts
        // first could break that reference.
        ExecForChunks(db, "Delete from General_SchedReportAccts where SRA_ClientAccountNumber in ", accounts);
        ExecForChunks(db, "Delete from Account_Details where ADT_ClientAccountNumber in ", accounts);
    }
    // Inserts the accounts from the file. It has to come after the delete, so old and new rows do
    // not collide, and before the schedules are written, so the accounts they name exist again.
    TQVOneTableExtract::SaveDataToDB();

    auto schedules = PendingRowsFor(db, "Select * from General_SchedReportAccts where 1=0;");
    std::set<std::pair<std::string, std::string>> keys;  // schedule and account of the rows put back
    const auto putBack = [&](DataSet& from) {
        // Worked out anew for each source, since the kept queries and the client table's set may
        // order their columns differently.
        const auto columns = SharedColumns(*schedules, from);
        Field& seq = from.FieldByName("SRA_SchedRepSequence");
        Field& acct = from.FieldByName("SRA_ClientAccountNumber");
        for (from.First(); !from.Eof(); from.Next()) {
            // The first row for a schedule and account wins. If schedule 7 was kept for "a1", a
            // later row for 7 and "A1" is skipped.
            if (!keys.emplace(seq.AsString(), LoginKey(acct.AsString())).second) continue;
            schedules->Append();
            CopyRow(*schedules, from, columns);
            schedules->Post();
        }
    };
    // The database's own rows are put back first, so they take precedence over the schedule rows
    // handed over from the client table.
    for (const auto& q : kept) putBack(*q);
    // ImportTables sets this pointer just before the save. It is null when no client table was
    // saved earlier in the run.
    if (SchedRepsAcctTable && SchedRepsAcctTable->Active()) putBack(*SchedRepsAcctTable);
    schedules->UpdateBatch();
    return 0;
}

TQVCDTTableExtract::~TQVCDTTableExtract() = default;

std::uint8_t TQVCDTTableExtract::LoadTable() {
    using namespace qvextract_load_detail;
    Connection& db = *ExtractDBConnection;
    RepAddCount = 0;
    const std::string rep = NewRepId(NewRepIDPrefix);

    // All users are read, not an empty set as in the base class: their logins show which file rows
    // are new, and SaveDataToDB later walks the same set to build the administrator's list.
    RepIDExtractsDataSet = PendingRowsFor(db, "SELECT * FROM General_UserInfo;");
    DataSet& users = *RepIDExtractsDataSet;
    {
        const auto file = LoadFile(FBasePath + kExtractUserInfoFile);
        std::set<std::string> logins;
        Field& login = users.FieldByName("CUC_LoginName");
        for (users.First(); !users.Eof(); users.Next()) logins.insert(LoginKey(login.AsString()));
        const auto columns = SharedColumns(users, *file);
        Field& fileLogin = file->FieldByName("CUC_LoginName");
        Field* password = users.FindField("CUC_PassWord");
        Field* initiated = users.FindField("CUC_AccountInitiated");
        Field* email = users.FindField("CUC_EMailID");
        for (file->First(); !file->Eof(); file->Next()) {
            const std::string name = ImportLogin(rep, fileLogin.AsString());
            // With a new representative id, every file row gets the same login. A file of three
            // users then adds one at most, the first, and none if that login already exists.
            if (!logins.insert(LoginKey(name)).second) continue;  // an existing login stays as it is
            users.Append();
            // The file's values are copied first and then partly overwritten. In the reverse
            // order, the login, password and e-mail set below would be replaced by those of the
            // file.
            CopyRow(users, *file, columns);
            // A blank name is not written, so the row keeps the login copied from the file.
            if (!Trim(name).empty()) login.SetAsString(name);
            // A password in the file is not carried over: each added user gets one from
            // ImportedUserPassword.
            if (password) password->SetAsString(ImportedUserPassword());
            if (email) email->SetAsString(ImportedUserEMailId());
            if (initiated) initiated->SetAsInteger(2);
            users.Post();
            // Only a count above zero makes SaveDataToDB touch the administrator's list.
            ++RepAddCount;
        }
    }

    RepIDPrefsDataSet = PendingRowsFor(db, "SELECT * FROM General_UserPrefs;");
    DataSet& prefs = *RepIDPrefsDataSet;
    {
        const auto file = LoadFile(FBasePath + kExtractUserPrefsFile);
        std::set<std::pair<std::string, std::string>> present;
        Field& login = prefs.FieldByName("CUP_LoginName");
        Field& param = prefs.FieldByName("CUP_ParamName");
        for (prefs.First(); !prefs.Eof(); prefs.Next())
            present.emplace(LoginKey(login.AsString()), LoginKey(param.AsString()));
        const auto columns = SharedColumns(prefs, *file);
        Field& fileLogin = file->FieldByName("CUP_LoginName");
        Field& fileParam = file->FieldByName("CUP_ParamName");
        for (file->First(); !file->Eof(); file->Next()) {
            const std::string name = ImportLogin(rep, fileLogin.AsString());
            // The key is login and parameter together, so existing preferences stay as they are.
            // With a new representative id, the preferences of several file users merge under one
            // login, and the first value of each parameter is kept.
            if (!present.emplace(LoginKey(name), LoginKey(fileParam.AsString())).second) continue;
            prefs.Append();
            CopyRow(prefs, *file, columns);
            if (!Trim(name).empty()) login.SetAsString(name);
            prefs.Post();
        }
    }
    // The client rows come last, so an error in the user files stops the load before the client
    // file is read.
    return TCheckAndLoadTableExtract::LoadTable();
}

std::uint8_t TQVCDTTableExtract::SaveDataToDB() {
    using namespace qvextract_load_detail;
    Connection& db = *ExtractDBConnection;
    // New users are written before the query below, so an administrator who arrives with this very
    // import is found too.
    if (RepIDExtractsDataSet) RepIDExtractsDataSet->UpdateBatch();
    if (RepAddCount > 0 && RepIDExtractsDataSet) {
        // The data administrator is given every representative of the user table.
        const IniFile ini(GetQVUserScriptsPath() + "AutoTask.Ini");
        const std::string admin = UpperCase(ini.ReadString("CustodianImports", "AdminRepIdName", ""));
        Query assigned(&db);
        assigned.SetSQL("SELECT CUC_AssignedReps FROM General_UserInfo where CUC_LoginName = :Admin;");
        assigned.Parameters().ParamByName("Admin").SetAsString(admin);
        assigned.Open();
        // If no user has the administrator's login, the list is left alone and the import goes on.
        if (!assigned.IsEmpty()) {
            std::vector<std::string> reps;
            std::set<std::string> listed;
            const std::string stored = UpperCase(assigned.Fields(0).AsString());
            // Splits the list at semicolons, dropping empty and repeated entries: "A1;;B2;A1"
            // gives A1 and B2. Without a further semicolon, min turns npos into the end of the
            // text, and the step past it ends the loop.
            for (std::size_t from = 0; from <= stored.size();) {
                const std::size_t to = std::min(stored.find(';', from), stored.size());
                std::string r = stored.substr(from, to - from);
                if (!r.empty() && listed.insert(r).second) reps.push_back(std::move(r));
                from = to + 1;
            }
            bool added = false;
            DataSet& users = *RepIDExtractsDataSet;
            Field& login = users.FieldByName("CUC_LoginName");
            // The set still holds the earlier users as well as those just added, so a
            // representative missing from the list before this import is added too.
            for (users.First(); !users.Eof(); users.Next()) {
                const std::string rep = UpperCase(login.AsString());
                if (!rep.empty() && listed.insert(rep).second) {
                    reps.push_back(rep);
                    added = true;
                }
            }
            // Nothing is written unless a login was missing. A stored "a1;B2" with users b2 and c3
            // becomes "A1;B2;C3", all in upper case.
            if (added) {
                std::string joined;
                for (const std::string& r : reps) joined += (joined.empty() ? "" : ";") + r;
                Query update(&db);
                update.SetSQL("UPDATE General_UserInfo SET CUC_AssignedReps = :Reps WHERE CUC_LoginName = :Admin;");
                update.Parameters().ParamByName("Reps").SetAsString(joined);
                update.Parameters().ParamByName("Admin").SetAsString(admin);
                update.ExecSQL();
            }
        }
    }
    // Released only now, because the list above is built from it.
    RepIDExtractsDataSet.reset();
    if (RepIDPrefsDataSet) {
        RepIDPrefsDataSet->UpdateBatch();
        RepIDPrefsDataSet.reset();
    }
    return TCheckAndLoadTableExtract::SaveDataToDB();
}

// ---- the driver

std::vector<std::string> TBatchQVGenDataExtract::LoadableFiles() {
    std::vector<std::string> files;
    // Gives 27 names: one for each of the 25 loadable types plus the two user files that go with
    // type 1. Unpacking and deleting share this list, so whatever is unpacked is also removed.
    for (int type = 1; type <= 30; ++type) {
        if (!qvextract_load_detail::IsLoadableType(type)) continue;
        files.push_back(std::string(RecTypeTableName(type)) + ".xml");
        if (type == 1) {
            files.push_back(kExtractUserInfoFile);
            files.push_back(kExtractUserPrefsFile);
        }
    }
    return files;
}

std::uint8_t TBatchQVGenDataExtract::DoLoadAndImportData() {
    // Each step runs only if the one before returned 0, so a file that fails to load stops the run
    // before a transaction is opened. A failed unpacking throws instead of returning a code.
    if (const std::uint8_t r = DoUnzipExtractTables(); r != 0) return r;
    if (const std::uint8_t r = LoadAllExtractFiles(); r != 0) return r;
    return ImportTables("...=");
}

// Without a zip file, the table files are expected to lie in the base folder already.
std::uint8_t TBatchQVGenDataExtract::DoUnzipExtractTables() { return FZipExtract ? UnzipExtractFiles() : 0; }

std::uint8_t TBatchQVGenDataExtract::UnzipExtractFiles() {
    namespace fs = std::filesystem;
    const std::vector<std::string> files = LoadableFiles();
    const std::string count = std::to_string(files.size());
    try {
        // The archive is named without a folder: it lies in the base folder.
        if (FZipExtFileName.empty() || FZipExtFileName.find('/') != std::string::npos)
            throw Exception("Invalid extract Zip file name. Filename = " + FZipExtFileName);
        const std::string archive = FBasePath + FZipExtFileName;
        std::error_code ec;
        // The error_code form returns false for a missing or unreadable path instead of throwing,
        // so the message below is the one reported.
        if (!fs::is_regular_file(archive, ec))
            throw Exception("Invalid extract Zip file. File not found. Filename = " + archive);
        // Every entry is checked before any is written: one that would land outside the base folder
        // refuses the archive whole. Only the listed names at the archive's top are written: an entry
        // in a folder or spelt otherwise would be neither loaded nor deleted afterwards.
        const ZipReader reader(archive);
        ZipExtractOptions options;
        options.Select = [&files](const ZipEntry& e) {
            return !e.IsFolder && e.Folder().empty() && std::find(files.begin(), files.end(), e.Name) != files.end();
        };
        reader.Extract(FBasePath, options);
    } catch (const std::exception& e) {
        throw Exception("Unable to Unzip extract files. Count : " + count + ". Error - " + e.what());
    }
    ReportStatus("Unzipped extract files...");
    return 0;
}

std::uint8_t TBatchQVGenDataExtract::CreateLoadExtracts() {
    namespace fs = std::filesystem;
    // Drops the objects of an earlier run, along with any rows they still hold.
    FExtOuputList.clear();
    const StringList none;
    // The ascending order matters later: clients (type 1) are saved before accounts (type 3),
    // which take over the schedule rows of the client object.
    for (std::uint8_t type = 1; type <= 30; ++type) {
        if (!qvextract_load_detail::IsLoadableType(type)) continue;
        if (type >= 22 && type <= 25 && !FIncludePricingInfo) continue;
        const std::string key(PrimaryKeyFieldName(type));
        std::unique_ptr<TQVOneTableExtract> made;
        if (type == 1)
            made = std::make_unique<TQVCDTTableExtract>(type, FNewRepIDPrefix, none, "", key, FBasePath);
        else if (type == 6 || type == 7 || type == 10 || type == 11)
            made = std::make_unique<TQVLinkedFldTableExtract>(type, FNewRepIDPrefix, none, "", key, FBasePath);
        else if (type == 2 || (type >= 19 && type <= 26))
            made = std::make_unique<TCheckAndLoadTableExtract>(type, FNewRepIDPrefix, none, "", key, FBasePath);
        else if (type == 3)
            made = std::make_unique<TQVADTTableExtract>(type, none, "", key, FBasePath);
        else
            made = std::make_unique<TQVOneTableExtract>(type, none, "", key, FBasePath);
        const std::string file = FBasePath + made->ExtractFileName();
        std::error_code ec;
        bool present = fs::is_regular_file(file, ec);
        // The client table loads only with both user files beside it, since its LoadTable reads
        // all three.
        if (type == 1)
            present = present && fs::is_regular_file(FBasePath + kExtractUserInfoFile, ec) &&
                      fs::is_regular_file(FBasePath + kExtractUserPrefsFile, ec);
        // A missing file is no error: -1 makes both loading and importing pass over the table, so
        // an extract with only some of the tables can be loaded.
        made->ErrorCode = present ? 0 : -1;
        // A borrowed pointer: the batch object keeps the connection, which must outlive these
        // objects' use of it. It is taken here, so the connection has to be set before the load
        // starts.
        made->ExtractDBConnection = FExtractDBConn.get();
        made->UpdateCallBackAdd = FUpdateCallBackAdd;
        ReportStatus("Extract Object created for file : " + file + " with Error code : " +
                     std::to_string(made->ErrorCode));
        FExtOuputList.push_back(std::move(made));
    }
    return 0;
}

std::uint8_t TBatchQVGenDataExtract::LoadAllExtractFiles() {
    CreateLoadExtracts();
    std::uint8_t result = 0;
    for (const auto& table : FExtOuputList) {
        if (table->ErrorCode == -1) continue;
        const std::string name = qvextract_load_detail::TableOf(*table);
        try {
            table->ErrorCode = static_cast<std::int16_t>(table->LoadTable());
        } catch (const std::exception& e) {
            // Not written by a later import either.
            table->ErrorCode = 1;
            ReportStatus("Error loading data from table : " + name);
            ReportStatus(std::string("Error - ") + e.what());
            result = 1;
            // Tables after the failed one stay unread. Their code is still 0, so a later import
            // does not skip them, and the save methods here throw when there are no rows.
            break;
        }
        ReportStatus("Loaded table for " + name + "...");
    }
    // Runs after a failed load as well as a good one, and also when the files were not unpacked
    // from an archive. Another load needs them put in place again.
    DeleteExtractFiles();
    return result;
}

void TBatchQVGenDataExtract::DeleteExtractFiles() {
    // Every name the unpacking may write, not only the loaded tables': the pricing files are unpacked
    // even when no object loads them.
    std::error_code ec;
    // Removing a file that is not there is no error, and other failures go into ec and do not stop
    // the loop.
    for (const std::string& f : LoadableFiles()) std::filesystem::remove(FBasePath + f, ec);
}

// Reads the user file straight from the base folder, so it must be called after unpacking and
// before LoadAllExtractFiles, which deletes that file. With no users, the count is 0 and the
// prefix empty.
std::uint8_t TBatchQVGenDataExtract::GetUserLoginCountAndPrefixName(std::int32_t& AUserCount,
                                                                    std::string& AFirstUserPrefix) {
    const auto users = qvextract_load_detail::LoadFile(FBasePath + kExtractUserInfoFile);
    AUserCount = users->RecordCount();
    users->First();
    AFirstUserPrefix = users->IsEmpty() ? std::string() : users->FieldByName("CUC_UserFullName").AsString();
    return 0;
}

// Saves what an earlier LoadAllExtractFiles left pending. It differs from the last step of
// DoLoadAndImportData only in the text before the row count.
std::uint8_t TBatchQVGenDataExtract::ImportData() { return ImportTables("...RecCt="); }

std::uint8_t TBatchQVGenDataExtract::ImportTables(const std::string& SavedCountText) {
    // Used only before the transaction is open, so it reports and returns without a rollback.
    const auto failed = [this](const std::string& why) -> std::uint8_t {
        ReportStatus(why);
        ReportStatus("Imported data with Code = 3");
        return 3;
    };
    if (!FExtractDBConn || !FExtractDBConn->Connected())
        return failed("Unable to save the tables: not connected to the Quorvel/net Database.");
    Connection& db = *FExtractDBConn;
    try {
        db.BeginTrans();
    } catch (const std::exception& e) {
        return failed(std::string("Unable to begin the Database Transaction. Error : ") + e.what());
    }
    std::uint8_t result = 0;
    TQVCDTTableExtract* clients = nullptr;
    for (const auto& table : FExtOuputList) {
        // Skips tables whose file was absent (-1), whose load failed (1) or whose earlier save
        // failed (3).
        if (table->ErrorCode != 0) continue;
        const std::string name = qvextract_load_detail::TableOf(*table);
        try {
            // The account object gets the client object's schedule rows just before its own save.
            // The pointer is borrowed, and stays valid because FExtOuputList owns both objects for
            // the whole loop.
            if (auto* accounts = dynamic_cast<TQVADTTableExtract*>(table.get()))
                accounts->SchedRepsAcctTable = clients ? clients->SchedRepsAcctTable.get() : nullptr;
            table->ErrorCode = static_cast<std::int16_t>(table->SaveDataToDB());
            // Remembered only after its save succeeded, so accounts never take schedule rows from
            // a client table that was skipped.
            if (auto* c = dynamic_cast<TQVCDTTableExtract*>(table.get())) clients = c;
        } catch (const std::exception& e) {
            table->ErrorCode = 3;
            ReportStatus("Unable to save table for " + name + ". Error : " + e.what());
            result = 3;
            // One failed table ends the loop, as the rollback below also undoes the tables already
            // saved.
            break;
        }
        ReportStatus("Saved table for " + name + SavedCountText + std::to_string(table->FSaveRecCt));
    }
    if (result == 0) {
        ReportStatus("All tables saved. Commiting Database Transaction...");
        try {
            db.CommitTrans();
        } catch (const std::exception& e) {
            ReportStatus(std::string("Unable to commit the Database Transaction. Error : ") + e.what());
            // A failed commit counts as a failed import, so the rollback below applies to it too.
            result = 3;
        }
    } else {
        ReportStatus("Unable to save all tables. Result = " + std::to_string(result) +
                     ". Rolling back Database Transaction...");
    }
    // Asks the connection first, because after a failed commit the transaction may already have
    // ended, and there would be nothing to roll back.
    if (result != 0 && db.InTransaction()) db.RollbackTrans();
    ReportStatus("Imported data with Code = " + std::to_string(result));
    return result;
}

}  // namespace qv
