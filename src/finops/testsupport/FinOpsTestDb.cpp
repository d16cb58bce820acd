/*
 * Builds and dismantles the environment of a database test, and supplies helpers that seed rows,
 * read them back, write settings and swap the record-set makers. SetUp works in layers, from
 * registry file and settings through clock and tables to the callback and the facade, and TearDown
 * starts from the facade. The fixture's insert and column helpers delegate to free functions
 * taking a connection, so a second connection can use the same code. DownloadPriceWriter runs
 * inside a job server's end-of-data hook and shares its rows, flags and error text with the test
 * under a mutex.
 */
#include "finops/testsupport/FinOpsTestDb.h"

#include <filesystem>
#include <utility>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/SrvConfigKey.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "schema/TGlobalBL.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::test {

void FinOpsDb::SetUp() {
    DbTest::SetUp();
    // A skip or fatal failure in the base only returns from the base call, so without this check
    // the setup would carry on.
    if (IsSkipped() || HasFatalFailure()) return;
    SetRegistryFileName(folder_.Path("registry.ini"));
    CreateServerSettings();
    WriteInstallationRoots(folder_.Path("install"), folder_.Path("data"));
    TheServerSettings().LoadSettings();
    std::filesystem::create_directories(ScriptsDir());
    CreateGlobalBL();
    // A TDateTime counts days, so adding 0.5 to 20 May 2024 gives 12:00 on that day.
    SetClock(std::make_shared<FakeClock>(kFinOpsToday + 0.5));
    db.SetFieldInfoSource(&CatalogueFieldInfo());
    // The record type number is the index into TableNames, and numbers with a blank name have no
    // table to create. GetParam() selects the script variant for the engine under test.
    for (int rt = 1; rt <= 30; ++rt) {
        const std::string_view table = TableNames[static_cast<std::size_t>(rt)];
        if (!table.empty()) db.ExecuteScript(TableScriptText(table, GetParam()));
    }
    for (const auto& info : ServerTableInfo) db.ExecuteScript(TableScriptText(info.TableName, GetParam()));
    // Holds this and the address of db, so the callback must not outlive the fixture.
    callback_ = std::make_unique<TIOCallBackType>(
        nullptr, [this](TObject*, const std::string& line) { log.push_back(line); }, nullptr, &db);
    ops_ = NewOps();
}

void FinOpsDb::TearDown() {
    // The facade holds a bare pointer to the callback, so it has to go first.
    ops_.reset();
    callback_.reset();
    SetClock(nullptr);
    FreeGlobalBL();
    FreeServerSettings();
    SetRegistryFileName("");
    DbTest::TearDown();
}

// The caller owns the result but callback_ stays with the fixture, so a facade made here must not
// be used after TearDown.
std::unique_ptr<TFsvOps> FinOpsDb::NewOps(const std::string& user) {
    auto ops = std::make_unique<TFsvOps>(user);
    ops->SetCallback(callback_.get());
    return ops;
}

std::string FinOpsDb::ScriptsDir() const { return GetQVUserScriptsPath(); }

void FinOpsDb::SetJobServerPort(std::uint16_t port) { SetSrvConfig("ListenPort", static_cast<std::int32_t>(port)); }

namespace finopstestdb_detail {

// Runs the given writer while the key is open. A failed open throws before the writer is called,
// so no value is written.
template <class Write>
void WriteSrvConfig(const Write& write) {
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(std::string(kSrvConfigKey), true)) throw Exception("Cannot open SrvConfig");
    write(reg);
}

}  // namespace finopstestdb_detail

void FinOpsDb::SetSrvConfig(const std::string& name, const std::string& value) {
    finopstestdb_detail::WriteSrvConfig([&](Registry& reg) { reg.WriteString(name, value); });
}

void FinOpsDb::SetSrvConfig(const std::string& name, std::int32_t value) {
    finopstestdb_detail::WriteSrvConfig([&](Registry& reg) { reg.WriteInteger(name, value); });
}

// The name "Intra" links the two entries: EnabledDownloads lists it, and the key of that same name
// holds the path of the service file.
void FinOpsDb::EnableIntradayService() {
    const std::string svc = ScriptsDir() + "Intra.Svc";
    IniFile ini(svc);
    ini.WriteString("Intra", "IntradayDL", "IntradayDL");
    ini.UpdateFile();
    SetAutoTask("AutoDownLoad", "EnabledDownloads", "Intra");
    SetAutoTask("AutoDownLoad", "Intra", svc);
}

// The returned function captures the fixture by pointer and must be called while the fixture is
// alive.
std::function<void(Connection&)> FinOpsDb::OtherConnection(int timeout_secs) {
    return [this, timeout_secs](Connection& c) { OpenAnother(c, timeout_secs); };
}

void WritePriceRow(Connection& c, const PriceRow& r, bool Replace) {
    const std::string table(RecTypeTableName(23));
    Params p;
    p.Add("S").SetAsString(r.symbol);
    Param& d = p.Add("D");
    d.SetDataType(ftDate);
    d.SetValue(Variant::FromDate(r.day));
    // Matches symbol and day only, so rows with any time on that day go. Of two rows for the same
    // symbol and day written in turn with Replace, only the second remains.
    if (Replace) c.Execute("DELETE FROM " + table + " WHERE SPH_Symbol = :S AND SPH_Date = :D", p);
    p.Add("C").SetValue(Variant(r.close));
    p.Add("R").SetAsString(r.source);
    std::string names = "SPH_Symbol, SPH_Date, SPH_Close, SPH_DataSource", values = ":S, :D, :C, :R";
    // Zero is a real time, midnight, and 0.25 is 06:00, so only a negative value leaves the column
    // out of the statement.
    if (r.time >= 0) {
        names += ", SPH_Time";
        values += ", :T";
        Param& t = p.Add("T");
        t.SetDataType(ftTime);
        t.SetValue(Variant::FromDate(r.time));
    }
    c.Execute("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")", p);
}

DownloadPriceWriter::DownloadPriceWriter(RecordingJobServer& server, std::function<void(Connection&)> openConnection)
    : open_(std::move(openConnection)) {
    // The hook keeps a bare this, so the writer must outlive the last download that can fire it.
    server.SetEndOfDataHook([this](const std::vector<std::string>&) { Write(); });
}

void DownloadPriceWriter::Writes(std::vector<PriceRow> rows, bool EveryDownload, bool Replace) {
    std::lock_guard lock(mu_);
    rows_ = std::move(rows);
    every_ = EveryDownload;
    replace_ = Replace;
}

// Empty until a write fails. A later failure replaces the text, but neither a successful write nor
// a new call to Writes clears it.
std::string DownloadPriceWriter::Error() const {
    std::lock_guard lock(mu_);
    return error_;
}

// Copies the rows and flag under the lock and does the database work outside it, so Writes and
// Error never wait for a slow statement.
void DownloadPriceWriter::Write() {
    std::vector<PriceRow> rows;
    bool replace = false;
    {
        std::lock_guard lock(mu_);
        rows = rows_;
        replace = replace_;
        // One-shot rows are used up before the write is tried, so a failed write does not bring
        // them back. The next download finds the list empty and opens no connection.
        if (!every_) rows_.clear();
    }
    if (rows.empty()) return;
    try {
        Connection other;
        open_(other);
        for (const PriceRow& r : rows) WritePriceRow(other, r, replace);
    } catch (const std::exception& e) {
        std::lock_guard lock(mu_);
        error_ = e.what();
    }
}

void FinOpsDb::SetAutoTask(const std::string& section, const std::string& key, const std::string& value) {
    IniFile ini(ScriptsDir() + "AutoTask.Ini");
    ini.WriteString(section, key, value);
    ini.UpdateFile();
}

void FinOpsDb::SetUserPref(const std::string& name, const std::string& value, const std::string& login) {
    Params p;
    p.Add("L").SetAsString(login);
    p.Add("N").SetAsString(name);
    p.Add("V").SetAsString(value);
    // Deleting first lets the insert serve both a new preference and a changed one.
    db.Execute("DELETE FROM General_UserPrefs WHERE CUP_LoginName = :L AND CUP_ParamName = :N", p);
    db.Execute("INSERT INTO General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) VALUES (:L, :N, :V)", p);
}

void FinOpsDb::Insert(int rectype, std::initializer_list<ColValue> cols) {
    Insert(rectype, std::vector<ColValue>(cols));
}

// Builds both lists in step: columns A and B give "(A, B) VALUES (:V0, :V1)". At least one column
// is needed for a valid statement, and an unknown name throws before anything is executed.
void InsertRow(Connection& c, int rectype, const std::vector<ColValue>& cols) {
    std::string names, values;
    Params p;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const std::string name = "V" + std::to_string(i);
        const int id = FieldIdByName(rectype, cols[i].name);
        if (id <= 0) throw Exception(std::string("No column ") + cols[i].name + " in record type " + std::to_string(rectype));
        names += (i ? ", " : "") + std::string(cols[i].name);
        values += (i ? ", :" : ":") + name;
        Param& param = p.Add(name);
        param.SetDataType(FieldTypeById(rectype, id));
        param.SetValue(cols[i].value);
    }
    c.Execute("INSERT INTO " + std::string(RecTypeTableName(rectype)) + " (" + names + ") VALUES (" + values + ")", p);
}

void FinOpsDb::Insert(int rectype, const std::vector<ColValue>& cols) { InsertRow(db, rectype, cols); }

std::vector<std::string> FinOpsDb::Stored(int rectype, const std::string& column, const std::string& orderBy) {
    return StoredColumn(db, rectype, column, orderBy);
}

// Pairs two queries by position, which relies on both sorting by symbol and on symbols being
// unique. The comparison is exact, including case.
std::string FinOpsDb::Slf(const std::string& symbol, const std::string& column) {
    const std::vector<std::string> values = Stored(19, column, "SLF_Symbol");
    const std::vector<std::string> symbols = Stored(19, "SLF_Symbol", "SLF_Symbol");
    for (std::size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i] == symbol) return values[i];
    return "(no row)";
}

std::vector<std::string> StoredColumn(Connection& c, int rectype, const std::string& column,
                                      const std::string& orderBy) {
    Query q(&c);
    // Column and order are spliced in as SQL text, which is why expressions work; they cannot be
    // bound as parameters.
    q.SetSQL("SELECT " + column + " FROM " + std::string(RecTypeTableName(rectype)) + " ORDER BY " + orderBy);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "NULL" : q.Fields(0).AsString());
    return out;
}

bool FinOpsDb::Logged(const std::string& part) const {
    for (const std::string& line : log)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::vector<std::string> FinOpsDb::Column(TADOrec& rec, int fldId) {
    std::vector<std::string> out;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(rec.TFldValue(fldId).AsString());
    return out;
}

TaggedRec::TaggedRec(TRecClass cls, const TRecMakeArgs& a)
    : TADOrec(a.FsvOps, a.RecType, a.WhereFldValList, std::string(a.SelectFldNames), a.GetDistinct), Class(cls) {}

// A null pointer also fails the cast and raises the same exception.
TRecClass ClassOf(const TADOrec* rec) {
    const auto* tagged = dynamic_cast<const TaggedRec*>(rec);
    if (!tagged) throw Exception("The record set was not made by the tagging record makers.");
    return tagged->Class;
}

namespace {

// The maker's arguments carry no class, so each class gets its own instantiation with its number
// fixed in I.
template <std::size_t I>
std::unique_ptr<TADOrec> MakeTagged(const TRecMakeArgs& a) {
    auto rec = std::make_unique<TaggedRec>(static_cast<TRecClass>(I), a);
    rec->AfterCreate();
    return rec;
}

// Expands in index order, &MakeTagged<0>, &MakeTagged<1> and so on, so a maker's position equals
// the class it tags.
template <std::size_t... I>
TRecClassMakers TaggedMakers(std::index_sequence<I...>) {
    return TRecClassMakers{&MakeTagged<I>...};
}

}  // namespace

// The current makers are saved before the new ones are installed. Nested scopes must therefore end
// in reverse order, or an outer set would be restored too early.
TaggedRecClassesScope::TaggedRecClassesScope() : saved_(GetRecClassMakers()) {
    SetRecClassMakers(TaggedMakers(std::make_index_sequence<kRecClassCount>()));
}

TaggedRecClassesScope::~TaggedRecClassesScope() { SetRecClassMakers(saved_); }

}  // namespace qv::test
