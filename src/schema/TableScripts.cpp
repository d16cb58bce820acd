// Table-creation scripts from the field catalogue, and creation of the missing tables.
#include "schema/TableScripts.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Runs in parallel with QVDataTableNames: the type at position i belongs to the name at position
// i, so both must change together. The types are not continuous; position 30 holds 50, which is
// General_UserInfo.
constexpr std::array<int, 35> kCheckedRecTypes = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                  25, 26, 27, 28, 29, 30, 50, 51, 52, 53, 54};

// Primary keys of the General tables without a field list, which the registry cannot name. Each
// is what the table holds one row per.
using ColumnNames = std::array<std::string_view, 6>;  // unused places stay empty

struct GeneralKey {
    int recType;
    ColumnNames columns;
};
// A table that has neither a field list nor a row here gets no key columns, and its script is then
// written without a primary key. Type 53 is not listed because this table is only consulted for
// types without a field list.
constexpr GeneralKey kGeneralKeys[] = {
    {50, {"CUC_LoginName"}},
    {51, {"CUA_UserLevel", "CUA_TableFeatureNumber", "CUA_FeatureAction"}},
    {52, {"CUP_LoginName", "CUP_ParamName"}},
    {54, {"SRA_SchedRepSequence", "SRA_ClientAccountNumber"}},
};

// Column defaults the product declares.
struct ColumnDefault {
    // Matched by column name alone, without the table, so a name must be unique over all tables.
    // The value is a bool because the dialect decides how it is spelled in SQL.
    std::string_view column;
    bool value;
};
constexpr ColumnDefault kDefaults[] = {
    {"RSR_DontConsolidateRepOP", false},
    {"RSR_SkipLastRunAccts", false},
    {"RSR_ClearPreviousArchFiles", true},
};

// Secondary indexes, one per table, named table + "NonClusteredIndex". One row a line.
struct TableIndex {
    std::string_view table;
    ColumnNames columns;
};
// The order of columns matters, since an index serves searches that start with its leading
// columns. A second row for one table would produce the same index name twice and make its script
// fail. ColumnNames has six places, all taken by Custodian_RealizedGains, so a longer index needs
// a wider array.
constexpr TableIndex kIndexes[] = {
    {"Account_Allocation", {"AAL_RepId", "AAL_AllocationDate", "AAL_InvestmentStyle", "AAL_Symbol"}},
    {"Account_FeeRate", {"AFR_RepId", "AFR_EffectiveDate", "AFR_FeeClass", "AFR_MinAmount"}},
    {"Account_InterestRates", {"AIR_RepID", "AIR_Date", "AIR_IntClass"}},
    {"Account_Notes", {"ANT_ClientAccountNumber", "ANT_CreateDate", "ANT_CreateTime"}},
    {"Account_Reconcile", {"ARC_RepId", "ARC_BrokerDealerAcctNo", "ARC_ReconDate", "ARC_Symbol"}},
    {"Account_TaxRates", {"ATX_RepId", "ATX_Date", "ATX_TaxRateClass"}},
    {"Account_TranBlotter", {"ATB_RepID", "ATB_BrokerDealerAcctNo", "ATB_ClientAccountNumber", "ATB_ExecDate"}},
    {"Custodian_OpenLots", {"COL_RepId", "COL_AsOfDate", "COL_CustodianId", "COL_CustodAcctNum", "COL_Symbol"}},
    {"Custodian_RealizedGains", {"CRG_RepId", "CRG_AsOfDate", "CRG_CustodianId", "CRG_CustodAcctNum", "CRG_Symbol", "CRG_CloseDate"}},
    {"SecList_Types", {"SLT_TypeGrpEtc"}},
    {"Portfolio_Transactions", {"PTR_ClientAccountNumber", "PTR_Date", "PTR_Symbol", "PTR_TAC"}},
    {"Portfolio_Positions", {"PPO_ClientAccountNumber", "PPO_Date", "PPO_Symbol"}},
    {"Portfolio_LocalSecurityList", {"PLS_ClientAccountNumber", "PLS_Symbol"}},
    {"Portfolio_FundAccounts", {"PFA_PortfolioId", "PFA_Date", "PFA_FAccountNum"}},
    {"Portfolio_FundAccountingTransactions", {"PFT_PortfolioId", "PFT_Date", "PFT_FAccountNum", "PFT_TAC"}},
    {"Portfolio_FundAcctgShares", {"PFS_PortfolioId", "PFS_Date", "PFS_FAccountNum"}},
    {"Portfolio_FundClasses", {"PFC_PortfolioId", "PFC_EffectiveDate", "PFC_FundClass"}},
    {"Portfolio_FundAcctgLedger", {"PFL_PortfolioId", "PFL_Date", "PFL_IETac", "PFL_Category"}},
    {"SecList_PriceHistory", {"SPH_Symbol", "SPH_Date"}},
    {"SecList_DividendHistory", {"SDH_Symbol", "SDH_Date", "SDH_DividendCode"}},
    {"SecList_FinancialsHistory", {"SFH_Symbol", "SFH_Date", "SFH_PeriodSize"}},
    {"SecList_NotesHistory", {"SNH_Symbol", "SNH_Date"}},
};

std::vector<std::string_view> Names(const ColumnNames& columns) {
    std::vector<std::string_view> v;
    for (std::string_view c : columns)
        if (!c.empty()) v.push_back(c);
    return v;
}

// The name is compared without regard to case. 0 means not found, which works because no listed
// table has that type.
int RecTypeOfTable(std::string_view tableName) {
    for (std::size_t i = 0; i < kCheckedRecTypes.size(); ++i)
        if (SameText(QVDataTableNames[i], tableName)) return kCheckedRecTypes[i];
    return 0;
}

// The field list wins where there is one; the script-only columns are a fallback for the General
// tables without one.
std::span<const TFieldRec> ScriptColumns(int recType) {
    const auto fields = FieldDefTableForRecType(recType);
    return fields.empty() ? ScriptOnlyColumns(static_cast<std::uint8_t>(recType)) : fields;
}

// The key columns of a table: the registry's key list, or the General table's own key.
std::vector<std::string_view> KeyColumns(int recType) {
    std::vector<std::string_view> keys;
    // A table with a field list takes its keys from the registry even if that list is empty, and
    // does not fall through to kGeneralKeys.
    if (!FieldDefTableForRecType(recType).empty()) {
        for (auto id : PrimaryKeyFieldList(recType)) keys.push_back(FieldNameById(recType, id));
        return keys;
    }
    for (const auto& g : kGeneralKeys)
        if (g.recType == recType) keys = Names(g.columns);
    return keys;
}

// The sequence column of a table: field 1 when it is the prefix + "Sequence" integer column.
std::string_view SequenceColumn(int recType) {
    // Both type and name have to fit: with the prefix PTR_, field 1 must be an integer called
    // PTR_Sequence. The result is the catalogue's own text, which is why BuildScript can compare
    // it with a plain ==. Empty means the table has no such column.
    const auto fields = FieldDefTableForRecType(recType);
    if (fields.empty() || fields[0].FieldType != TFieldType::ftInteger) return {};
    const std::string expected = std::string(RecTypeFieldPrefix(recType)) + "Sequence";
    return SameText(fields[0].FieldIdStr, expected) ? fields[0].FieldIdStr : std::string_view{};
}

bool Contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return SameText(n, name); });
}

std::string Joined(const std::vector<std::string_view>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) s += ", ";
        s.append(names[i]);
    }
    return s;
}

// The text starts with a comma because it follows the last column or the PRIMARY KEY clause inside
// the same brackets. PostgreSQL needs the referenced tables to exist already, and both stand
// before this one in QVDataTableNames, which is the order of creation.
std::string ForeignKeys(int recType) {
    if (recType != 54) return {};
    // Deleting a report schedule deletes its account rows; a renumbered account carries its rows along.
    return ",\n  FOREIGN KEY (SRA_SchedRepSequence) REFERENCES General_ReportScheduling (RSR_Sequence) ON DELETE CASCADE"
           ",\n  FOREIGN KEY (SRA_ClientAccountNumber) REFERENCES Account_Details (ADT_ClientAccountNumber) ON UPDATE CASCADE";
}

// The record type must be one of kCheckedRecTypes; for another the search would end past the last
// table name. TableScriptText turns unknown names away before it calls this.
std::string BuildScript(int recType, DbBackend backend) {
    const Dialect& dialect = DialectFor(backend);
    const bool sqlite = backend == DbBackend::SQLite;
    const std::string table(QVDataTableNames[static_cast<std::size_t>(
        std::find(kCheckedRecTypes.begin(), kCheckedRecTypes.end(), recType) - kCheckedRecTypes.begin())]);
    const auto columns = ScriptColumns(recType);
    const auto keys = KeyColumns(recType);
    const std::string_view sequence = SequenceColumn(recType);
    // This splits tables with a sequence column in two. If it is the whole key, the column line
    // declares the primary key itself; if not, the column is only unique and the real key follows
    // as a clause after the columns.
    const bool sequenceIsKey = !sequence.empty() && keys.size() == 1 && SameText(keys[0], sequence);

    std::ostringstream out;
    out << "-- " << table << ": written from the field catalogue; run when the table is missing.\n";
    if (const std::string pre = dialect.SchemaPreamble(); !pre.empty()) out << pre << "\n";
    out << "CREATE TABLE " << table << " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TFieldRec& f = columns[i];
        out << (i == 0 ? "\n  " : ",\n  ") << f.FieldIdStr << ' ';
        if (!sequence.empty() && f.FieldIdStr == sequence) {
            // Numbered by the database; never reused after a delete, as later rows refer to it.
            if (sequenceIsKey) {
                const std::string key = dialect.ColumnType(TFieldType::ftAutoInc, 0);
                // A dialect's auto-number type may already contain the words PRIMARY KEY, and
                // saying them twice would be a syntax error.
                out << key << (ContainsText(key, "PRIMARY KEY") ? "" : " PRIMARY KEY");
            } else {
                // Not the key: unique, and numbered by the database where it can number a non-key
                // column (a trigger does it on SQLite).
                out << (sqlite ? "INTEGER UNIQUE" : "bigint generated by default as identity UNIQUE");
            }
            // The sequence line is complete at this point, so the width, NOT NULL and default
            // steps below must not add to it.
            continue;
        }
        const int width = f.FieldType == TFieldType::ftString ? TextColumnWidth(f.FieldIdStr) : 0;
        out << dialect.ColumnType(f.FieldType, width);
        // Written out because SQLite, unlike PostgreSQL, accepts nulls in the columns of an
        // ordinary primary key.
        if (Contains(keys, f.FieldIdStr)) out << " NOT NULL";
        for (const auto& d : kDefaults)
            if (SameText(d.column, f.FieldIdStr)) out << " DEFAULT " << dialect.BoolLiteral(d.value);
    }
    // Left out when the sequence column already declared itself the key, since a table can have
    // only one primary key.
    if (!keys.empty() && !sequenceIsKey) out << ",\n  PRIMARY KEY (" << Joined(keys) << ")";
    out << ForeignKeys(recType) << "\n);\n";

    // The trigger fires only for a row that arrives without a number. That row is already in the
    // table, but MAX skips its null: with 41 as the highest number it gets 42, and in an empty
    // table COALESCE turns the missing maximum into 0, so it gets 1. UNIQUE does not stand in the
    // way, as SQLite allows several nulls in such a column.
    if (sqlite && !sequence.empty() && !sequenceIsKey) {
        // SQLite numbers only an integer key, so a trigger gives the next number to a row inserted
        // without one.
        out << "CREATE TRIGGER " << table << "_" << sequence << " AFTER INSERT ON " << table << "\n"
            << "WHEN NEW." << sequence << " IS NULL\nBEGIN\n"
            << "  UPDATE " << table << " SET " << sequence << " = (SELECT COALESCE(MAX(" << sequence << "), 0) + 1 FROM "
            << table << ")\n  WHERE rowid = NEW.rowid;\nEND;\n";
    }
    for (const auto& ix : kIndexes) {
        if (!SameText(ix.table, table)) continue;
        out << "CREATE INDEX " << table << "NonClusteredIndex ON " << table << " ("
            << Joined(Names(ix.columns)) << ");\n";
    }
    return out.str();
}

// Binary mode keeps line ends as they are, so the comparison with a new script is byte for byte. A
// file that cannot be opened reads as empty, which differs from a generated script and so leads to
// a write.
std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaced atomically, so a reader never sees half a script.
void WriteFileReplacing(const fs::path& path, const std::string& text) {
    try {
        // The file error is turned into the program's Exception with the path and the reason, so
        // callers have one type to handle.
        ReplaceFileAtomically(path.string(), text);
    } catch (const FileError& e) {
        throw Exception("Unable to write the table script " + path.string() + ": " + e.Reason());
    }
}

// Maps column names to their catalogue rows by pointer, so the catalogue must outlive this object.
// It is filled once in the constructor and only read afterwards.
class CatalogueFieldInfoImpl final : public FieldInfoSource {
public:
    CatalogueFieldInfoImpl() {
        auto add = [this](std::span<const TFieldRec> fields) {
            // emplace keeps the first entry, so if a name occurs twice the table with the lower
            // record type wins, and field lists win over script-only columns.
            for (const TFieldRec& f : fields) columns_.emplace(std::string(f.FieldIdStr), &f);
        };
        for (int rt = 0; rt < kFieldNameListCount; ++rt) add(FieldDefTableForRecType(rt));
        for (int rt : {50, 51, 52, 54}) add(ScriptOnlyColumns(static_cast<std::uint8_t>(rt)));
    }
    // On a miss the result is false and out is left as it was. On a hit the name comes back in the
    // catalogue's spelling, whatever TextLess accepted as equal.
    bool LookupField(const std::string& column_name, FieldInfo& out) const override {
        const auto it = columns_.find(column_name);
        if (it == columns_.end()) return false;
        const TFieldRec& f = *it->second;
        out.Name = std::string(f.FieldIdStr);
        out.DataType = f.FieldType;
        out.Size = f.FieldType == TFieldType::ftString ? TextColumnWidth(f.FieldIdStr) : 0;
        // Stays false even for key columns that the script declares NOT NULL, so this source does
        // not tell a caller which columns must be filled.
        out.Required = false;
        out.DisplayLabel = std::string(f.FieldLbl);
        return true;
    }

private:
    std::map<std::string, const TFieldRec*, TextLess> columns_;
};

}  // namespace

// The order does two jobs: it pairs each name with its type in kCheckedRecTypes, and it is the
// order in which missing tables are created, so General_SchedReportAccts has to come after the two
// tables its foreign keys refer to.
constinit const std::array<std::string_view, 35> QVDataTableNames = {
    "Client_Details",           "Client_Benef",
    "Account_Details",          "Account_TranBlotter",
    "Account_Reconcile",        "Account_Allocation",
    "Account_FeeRate",          "Account_Notes",
    "Account_SubAccounts",      "Account_InterestRates",
    "Account_TaxRates",         "Portfolio_Transactions",
    "Portfolio_Valuations",     "Portfolio_Positions",
    "Portfolio_LocalSecurityList", "Portfolio_FundAccounts",
    "Portfolio_FundAccountingTransactions", "Portfolio_FundClasses",
    "SecList_FixedData",        "SecList_ComputedData",
    "SecList_Types",            "SecList_NotesHistory",
    "SecList_PriceHistory",     "SecList_DividendHistory",
    "SecList_FinancialsHistory", "SecList_MutualFunds",
    "Custodian_RealizedGains",  "Custodian_OpenLots",
    "Portfolio_FundAcctgLedger", "Portfolio_FundAcctgShares",
    "General_UserInfo",         "General_UserAuthInfo",
    "General_UserPrefs",        "General_ReportScheduling",
    "General_SchedReportAccts",
};

// The returned names are views of constants in this file, so they stay valid after the vector is
// gone.
std::vector<TableIndexColumns> SecondaryIndexes() {
    std::vector<TableIndexColumns> out;
    for (const auto& ix : kIndexes) out.push_back({ix.table, Names(ix.columns)});
    return out;
}

std::string_view TableScriptFolderName(DbBackend dialect) {
    return dialect == DbBackend::SQLite ? "SQLite" : "PostgreSQL";
}

// Only joins the parts, giving for instance SQLite/Client_Details.Sql below the installation
// folder. It checks neither the name nor whether the file exists.
fs::path TableScriptPath(const fs::path& installFolder, std::string_view tableName, DbBackend dialect) {
    return installFolder / TableScriptFolderName(dialect) / (std::string(tableName) + ".Sql");
}

// Letter case in the given name does not matter; the script uses the spelling from
// QVDataTableNames, not the caller's.
std::string TableScriptText(std::string_view tableName, DbBackend dialect) {
    const int recType = RecTypeOfTable(tableName);
    if (recType == 0)
        throw Exception("No table script for '" + std::string(tableName) +
                        "': it is not one of the product tables the database check creates.");
    return BuildScript(recType, dialect);
}

// Returns only the files it had to write, so a second run with an unchanged catalogue returns an
// empty list. If one file fails, the exception ends the run and the scripts written before it
// stay.
std::vector<fs::path> WriteTableScripts(const fs::path& installFolder, DbBackend dialect) {
    const fs::path folder = installFolder / TableScriptFolderName(dialect);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw Exception("Unable to create the table script folder " + folder.string() + ": " + ec.message() +
                        ". Check the installation folder and its permissions.");
    std::vector<fs::path> written;
    for (std::string_view table : QVDataTableNames) {
        const fs::path path = TableScriptPath(installFolder, table, dialect);
        const std::string text = TableScriptText(table, dialect);
        // An identical file is left alone, which keeps its time stamp and keeps it out of the
        // returned list.
        if (ReadFileText(path) == text) continue;
        WriteFileReplacing(path, text);
        written.push_back(path);
    }
    return written;
}

// Compares by name only, so an existing table with other columns is left as it is. The first
// failure stops the run without removing tables made earlier in it; a later run skips those and
// goes on with the rest.
std::vector<std::string> CreateMissingTables(Connection& db, const std::function<void(const std::string&)>& progress) {
    std::vector<std::string> existing = db.GetTableNames();
    auto exists = [&](std::string_view name) {
        return std::any_of(existing.begin(), existing.end(), [&](const std::string& e) { return SameText(e, name); });
    };
    std::vector<std::string> created;
    for (std::string_view table : QVDataTableNames) {
        if (exists(table)) continue;
        const std::string name(table);
        // Called before the work starts, so a caller can show the table being created, including
        // one that then fails. An empty function is allowed.
        if (progress) progress(name);
        try {
            // Runs freshly built text, not the script file on disk, so editing a file in the
            // script folder does not change what is created here.
            db.ExecuteScript(TableScriptText(table, db.Backend()));
        } catch (const std::exception& e) {
            throw Exception("Unable to Create Table - " + name + ". Error - " + e.what());
        }
        created.push_back(name);
    }
    return created;
}

// The scripts come first, so a failure to write them throws before the database file is opened.
// CreateIfMissing lets Open accept a file that already exists, and in that case only the tables it
// lacks are added.
CreateDatabaseResult CreateSqliteDatabase(const fs::path& databaseFile, const fs::path& installFolder,
                                          const std::function<void(const std::string&)>& progress) {
    CreateDatabaseResult result;
    result.ScriptsWritten = WriteTableScripts(installFolder, DbBackend::SQLite);
    std::error_code ec;
    if (databaseFile.has_parent_path()) fs::create_directories(databaseFile.parent_path(), ec);
    Connection db;
    ConnectionParams params;
    params.Backend = DbBackend::SQLite;
    params.Path = databaseFile.string();
    params.CreateIfMissing = true;
    db.Open(params);
    result.TablesCreated = CreateMissingTables(db, progress);
    db.Close();
    return result;
}

const FieldInfoSource& CatalogueFieldInfo() {
    // Built on the first call, and C++ guarantees that this happens once even if several threads
    // arrive together. The object is constant and lives until the program ends, so callers may
    // keep the reference.
    static const CatalogueFieldInfoImpl info;
    return info;
}

}  // namespace qv
