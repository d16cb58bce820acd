// The schema fix-ups: the steps' data, the type texts, the date rules, and runs over a database made
// as --create-db makes it (both engines), over older schemas, and after a restore (job 8).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "batch/ServFix.h"
#include "batch/testsupport/BatchTestDb.h"
#include "batch/ServFix_steps.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using servfix_detail::FixOp;
using servfix_detail::FixRow;

// The fixture starts its clock on this day, and the runner gets the date below as its version
// date. The version lies before today, so a run that stores its date leaves "2024.01.01", which
// the tests can tell apart from the clock's day.
const TDateTime kSfToday = EncodeDate(2024, 3, 15);
const TDateTime kSfVersion = EncodeDate(2024, 1, 1);

// The statuses of group B's steps a run sent, in order.
std::vector<std::string> GroupBSteps(const std::vector<std::string>& status) {
    std::vector<std::string> steps;
    // The bounds are compared as text, which works because the date in a step's name starts with
    // the year and is zero-padded. " DoVer2015_1231QuorvelDBFixup..." sorts below " DoVer2016" and
    // is kept, while a 2010 or a 2016 step falls outside. The cut at 6 skips the space and
    // "DoVer", and nine characters leave "2015_1231".
    for (const std::string& s : status)
        if (s.starts_with(" DoVer201") && s.ends_with("QuorvelDBFixup...") && s >= " DoVer2011" && s < " DoVer2016")
            steps.push_back(s.substr(6, 9));
    return steps;
}

// Used as the message of a failed expectation, so the recorded lines appear one under the other.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// ---------------------------------------------------------------------------------------------
// The steps as data

TEST(ServFixSteps, RowsPerStepMatchTheListedChanges) {
    // The field others counts the rows that are not column changes: new tables, indexes, foreign
    // keys and the primary key move.
    struct Case {
        const char* step;
        int adds, alters, renames, others;
    };
    // A selection of the steps, not the whole list; the total of 35 is checked further down. The
    // 2021_0430 entry has zeros throughout because StepRows gives no rows for a step that changes
    // nothing, so its loop body does not run.
    const Case cases[] = {
        {"DoVer2008_0118QuorvelDBFixup", 29, 0, 0, 0},
        {"DoVer2008_0306QuorvelDBFixup", 1, 0, 0, 1},
        {"DoVer2010_0608QuorvelDBFixup", 4, 0, 0, 0},
        {"DoVer2011_0215QuorvelDBFixup", 66, 0, 0, 1},
        {"DoVer2013_1019QuorvelDBFixup", 1, 1, 0, 0},
        {"DoVer2014_0430QuorvelDBFixup", 0, 2, 0, 1},
        {"DoVer2015_1231QuorvelDBFixup", 0, 15, 0, 0},
        {"DoVer2016_0615QuorvelDBFixup", 0, 0, 0, 1},
        {"DoVer2016_1213QuorvelDBFixup", 1, 1, 0, 1},
        {"DoVer2017_0209QuorvelDBFixup", 3, 2, 0, 0},
        {"DoVer2018_0810QuorvelDBFixup", 0, 0, 2, 0},
        {"DoVer2018_1022QuorvelDBFixup", 0, 1, 1, 0},
        {"DoVer2020_1109QuorvelDBFixup", 3, 0, 4, 0},
        {"DoVer2020_1126QuorvelDBFixup", 0, 3, 0, 0},
        {"DoVer2021_0125QuorvelDBFixup", 0, 0, 3, 0},
        {"DoVer2021_0430QuorvelDBFixup", 0, 0, 0, 0},
        {"DoVer2022_0715QuorvelDBFixup", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        int adds = 0, alters = 0, renames = 0, others = 0;
        for (const FixRow* r : servfix_detail::StepRows(c.step)) {
            if (r->Op == FixOp::Add) ++adds;
            else if (r->Op == FixOp::Alter) ++alters;
            else if (r->Op == FixOp::Rename) ++renames;
            else ++others;
        }
        EXPECT_EQ(adds, c.adds) << c.step;
        EXPECT_EQ(alters, c.alters) << c.step;
        EXPECT_EQ(renames, c.renames) << c.step;
        EXPECT_EQ(others, c.others) << c.step;
    }
    std::vector<std::string_view> steps;
    // A name is added when it differs from the last one added. If another step's rows stood
    // between two rows of one step, that step would be listed twice, and both the count and the
    // comparison with the set would fail.
    for (const FixRow& r : servfix_detail::FixRows())
        if (steps.empty() || steps.back() != r.Step) steps.push_back(r.Step);
    // every step but 2021_0430 (which changes nothing), each step's rows together, in date order
    EXPECT_EQ(steps.size(), 35u);
    // Text order equals date order here, because the names share the prefix "DoVer" and go on with
    // a zero-padded year, month and day. A new step therefore has to be placed by its date, not
    // just appended.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(std::set<std::string_view>(steps.begin(), steps.end()).size(), steps.size());
}

TEST(ServFixSteps, SampleRowsReadAsListed) {
    // What typeText holds depends on op: an SQL type for Add and Alter, the new column name for
    // Rename, and nothing for the PrimaryKey sample, whose column is the new key.
    struct Sample {
        std::string_view step, table, column, typeText;
        FixOp op;
    };
    const Sample samples[] = {
        {"DoVer2008_0118QuorvelDBFixup", "General_ReportScheduling", "RSR_StartDateType", "tinyint NOT NULL", FixOp::Add},
        {"DoVer2009_0129QuorvelDBFixup", "General_ReportScheduling", "RSR_DontConsolidateRepOP", "bit default 0", FixOp::Add},
        {"DoVer2011_0215QuorvelDBFixup", "Account_Reconcile", "ARC_ReconWashed", "VARCHAR(1)", FixOp::Add},
        {"DoVer2011_0215QuorvelDBFixup", "SecList_FixedData", "SLF_PrivateFundStatus", "smallint", FixOp::Add},
        {"DoVer2016_0425QuorvelDBFixup", "General_ReportScheduling", "RSR_MailBodyCoverText", "VARCHAR(6000)", FixOp::Alter},
        {"DoVer2018_0810QuorvelDBFixup", "Portfolio_Valuations", "PVL_BefComPrdROI", "PVL_IntraDayGain", FixOp::Rename},
        {"DoVer2020_1126QuorvelDBFixup", "General_ReportScheduling", "RSR_ReportOrGroupFileName", "VARCHAR(120)| null", FixOp::Alter},
        {"DoVer2021_0125QuorvelDBFixup", "General_ReportScheduling", "RSR_AdditionalEMailIDFaxNo3", "RSR_RptDescriptor", FixOp::Rename},
        {"DoVer2022_0715QuorvelDBFixup", "Portfolio_FundAccounts", "PFA_FAccountNum", "", FixOp::PrimaryKey},
    };
    for (const Sample& s : samples) {
        const auto rows = servfix_detail::StepRows(s.step);
        // Table, column, text and operation must match in one and the same row; a step can hold
        // many rows, so finding the column name alone would not show that it is changed in the
        // right way.
        const bool found = std::any_of(rows.begin(), rows.end(), [&](const FixRow* r) {
            return r->Table == s.table && r->Column == s.column && r->TypeText == s.typeText && r->Op == s.op;
        });
        EXPECT_TRUE(found) << s.step << " " << s.column;
    }
    const std::vector<TableIndexColumns> indexes = SecondaryIndexes();
    // An ASSERT, because the lines below index up to 21 and would read past the end of a shorter
    // list. The same 22 comes back as the return value of the 2016_0615 step in the schema tests.
    ASSERT_EQ(indexes.size(), 22u);
    EXPECT_EQ(indexes[0].Table, "Account_Allocation");
    EXPECT_EQ(indexes[0].Columns, (std::vector<std::string_view>{"AAL_RepId", "AAL_AllocationDate", "AAL_InvestmentStyle", "AAL_Symbol"}));
    EXPECT_EQ(indexes[8].Columns.size(), 6u);  // Custodian_RealizedGains
    EXPECT_EQ(indexes[21].Table, "SecList_NotesHistory");
    EXPECT_EQ(indexes[21].Columns, (std::vector<std::string_view>{"SNH_Symbol", "SNH_Date"}));
}

// A database the current schema made must already hold every column the steps run at each restore
// name, or those steps would change it at every run.
TEST(ServFixSteps, ColumnsOfTheStepsRunAtEveryRestoreAreInTheCatalogue) {
    // The step is compared as text: "DoVer2015_1231..." sorts before "DoVer2016" and is skipped,
    // while "DoVer2016_0425..." is longer than the bound and sorts after it. Rows without a table
    // name have no column to look up.
    for (const FixRow& r : servfix_detail::FixRows()) {
        if (r.Step < std::string_view("DoVer2016") || r.Table.empty()) continue;
        // After a rename the database holds the new name, which a Rename row keeps in TypeText, so
        // that is the name the catalogue must know. For the other operations it is Column itself.
        const std::string_view column = r.Op == FixOp::Rename ? r.TypeText : r.Column;
        FieldInfo info;
        EXPECT_TRUE(CatalogueFieldInfo().LookupField(std::string(column), info)) << r.Step << " " << column;
    }
}

TEST(ServFixSteps, DescriptorsTakeTheRegistryTypeAndTheStepsConstraints) {
    // A width of 0 means the width is not checked. The flag hasDefault is compared with
    // OverrideUserVisibility, the descriptor field that says whether DefaultValue applies.
    struct Case {
        std::string_view step, column;
        TFieldType type;
        int width;
        bool required, hasDefault;
        double def;
        const char* nullSetting;
    };
    // The nullSetting is the part of the type text after the bar, with its leading space kept:
    // "VARCHAR(120)| null" gives width 120 and " null". A text without a bar gives an empty
    // setting.
    const Case cases[] = {
        {"DoVer2011_0215QuorvelDBFixup", "ADT_CustodianId", ftString, 10, false, false, 0, ""},
        {"DoVer2020_1126QuorvelDBFixup", "RSR_IsReportAGroup", ftBoolean, 0, true, false, 0, ""},
        {"DoVer2020_1126QuorvelDBFixup", "RSR_ReportOrGroupFileName", ftString, 120, false, false, 0, " null"},
        {"DoVer2010_0608QuorvelDBFixup", "RSR_ClearPreviousArchFiles", ftBoolean, 0, false, true, 1, ""},
    };
    for (const Case& c : cases) {
        const auto rows = servfix_detail::StepRows(c.step);
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const FixRow* r) { return r->Column == c.column; });
        // Must stop the test when the row is not found, since the iterator is dereferenced on the
        // next line.
        ASSERT_NE(it, rows.end()) << c.column;
        const auto d = servfix_detail::ColumnDescriptor(**it);
        EXPECT_EQ(d->FldName, c.column);
        EXPECT_EQ(d->DataType, c.type) << c.column;
        if (c.width > 0) {
            EXPECT_EQ(d->MaxLength, c.width) << c.column;
        }
        EXPECT_EQ(d->Required, c.required) << c.column;
        EXPECT_EQ(d->OverrideUserVisibility, c.hasDefault) << c.column;
        EXPECT_EQ(d->DefaultValue, c.def) << c.column;
        EXPECT_EQ(d->NullSetting, c.nullSetting) << c.column;
    }
    // a column the catalogue does not know: the step's own type, a byte as the small integer
    const FixRow unknown{"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_Retired", "tinyint NOT NULL"};
    // The row is built by hand and belongs to no step's list, so ColumnDescriptor works from the
    // row alone. "tinyint NOT NULL" has to give both the small integer type and the Required flag.
    const auto hand = servfix_detail::ColumnDescriptor(unknown);
    EXPECT_EQ(hand->DataType, ftSmallint);
    EXPECT_TRUE(hand->Required);
    // The field id is looked up by the new name, and the old name is passed as plain text. In the
    // result FldName is therefore the name to look for in an older table, and NewFldName the one
    // it receives.
    const auto rename = TBatchDBFixups::MakeRenameDescriptor(13, FieldIdByName(13, "PVL_IntraDayGain"), "PVL_BefComPrdROI");
    EXPECT_EQ(rename->FldName, "PVL_BefComPrdROI");
    EXPECT_EQ(rename->NewFldName, "PVL_IntraDayGain");
    EXPECT_FALSE(rename->FldCaption.empty());
}

TEST(ServFixSteps, TypeAndDefaultTextsGoThroughTheDialect) {
    // DefaultValue is a double whatever the column type, so the dialect has to turn the number
    // into fitting text. 5 becomes '5' for a string, 1 becomes TRUE for a PostgreSQL boolean, 3.7
    // is cut to 3 for a small integer, and a date number becomes a quoted day. The currency case
    // has a value but no default flag and must give an empty default text.
    struct Case {
        TFieldType type;
        int width;
        bool hasDefault, now;
        double def;
        const char *sqliteType, *sqliteDefault, *pgType, *pgDefault;
    };
    const Case cases[] = {
        {ftString, 20, true, false, 5, " VARCHAR(20) COLLATE NOCASE", " DEFAULT '5'", " citext", " DEFAULT '5'"},
        {ftBoolean, 0, true, false, 1, " BOOLEAN", " DEFAULT 1", " boolean", " DEFAULT TRUE"},
        {ftSmallint, 0, true, false, 3.7, " SMALLINT", " DEFAULT 3", " smallint", " DEFAULT 3"},
        {ftFloat, 0, true, false, 2.5, " DOUBLE", " DEFAULT 2.5", " double precision", " DEFAULT 2.5"},
        {ftCurrency, 0, false, false, 2.5, " NUMERIC(19,4)", "", " numeric(19,4)", ""},
        {ftDateTime, 0, true, true, 0, " DATETIME", " DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))",
         " timestamp(3)", " DEFAULT (LOCALTIMESTAMP(3))"},
        {ftDate, 0, true, false, EncodeDate(2020, 2, 3), " DATE", " DEFAULT ('2020-02-03')", " timestamp(3)",
         " DEFAULT ('2020-02-03')"},
    };
    for (const Case& c : cases) {
        tTableFldInfo fi;
        fi.DataType = c.type;
        fi.MaxLength = static_cast<std::int16_t>(c.width);
        // Two descriptor fields steer the default: OverrideUserVisibility switches it on, and
        // Clairvoyant asks for the engine's current local time in place of DefaultValue.
        fi.OverrideUserVisibility = c.hasDefault;
        fi.Clairvoyant = c.now;
        fi.DefaultValue = c.def;
        std::string type, def;
        // The same type and def strings are handed to both calls, so each call must overwrite what
        // the one before left. The currency case depends on this, as it expects an empty default
        // after the smaller cases' texts.
        TBatchDBFixups::SqlColumnTypeText(fi, SqliteDialect(), type, def);
        EXPECT_EQ(type, c.sqliteType);
        EXPECT_EQ(def, c.sqliteDefault);
        TBatchDBFixups::SqlColumnTypeText(fi, PostgresDialect(), type, def);
        EXPECT_EQ(type, c.pgType);
        EXPECT_EQ(def, c.pgDefault);
    }
}

TEST(ServFixSteps, AStepIsDatedByTheDatePartOfItsName) {
    TBatchDBFixups f(nullptr, kSfVersion);
    f.DBFixupVerDate = EncodeDate(2012, 1, 1);  // loaded: no store is read
    // A prefix before "DoVer" is allowed. 2 May 2012 lies after the loaded 1 January 2012, so the
    // step counts as new, and NewDBFixupDate moves to the step's date.
    EXPECT_TRUE(f.IsNewFixup("Self.DoVer2012_0502QuorvelDBFixup", false));
    EXPECT_EQ(f.NewDBFixupDate, EncodeDate(2012, 5, 2));
    EXPECT_TRUE(f.IsNewFixup("DoVer2019_0722TNetDBFixup", false));
    EXPECT_EQ(f.NewDBFixupDate, EncodeDate(2019, 7, 22));
    EXPECT_TRUE(f.IsNewFixup("DoVer2013_1019QuorvelDBFixup", false));
    EXPECT_EQ(f.NewDBFixupDate, EncodeDate(2019, 7, 22));  // only a later date moves it
    // 31 December 2011 is one day before the loaded date, so the step is not new. A name with no
    // date in it is refused as well.
    EXPECT_FALSE(f.IsNewFixup("DoVer2011_1231QuorvelDBFixup", false));
    EXPECT_FALSE(f.IsNewFixup("DoVerQuorvelDBFixup", false));

    TBatchDBFixups forced(nullptr, kSfVersion);
    // The step would also count as new by date against an unset date, so the check on
    // DBFixupVerDate is what shows that force goes past the loading of the stored date.
    EXPECT_TRUE(forced.IsNewFixup("DoVer2011_0202QuorvelDBFixup", true));
    EXPECT_EQ(forced.DBFixupVerDate, 0.0);  // force reads no store
}

// ---------------------------------------------------------------------------------------------
// Runs over a product database made as --create-db makes it

class ServFixDb : public ::testing::TestWithParam<DbBackend> {
protected:
    // The order matters: a PostgreSQL database has to exist before it is opened, and the
    // connection parameters come from the loaded settings. CreateMissingTables then runs on an
    // empty database and so makes the complete current schema, which the tests turn into older
    // ones by altering it.
    void SetUp() override {
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_db_.Create(why)) QV_WITHOUT_POSTGRES(why);
        }
        CreateServerSettings();
        TheServerSettings().InitSettings();
        ASSERT_TRUE(TheServerSettings().LoadSettings());
        db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        CreateMissingTables(db_);
    }
    // The trace sink is global and, after RecordAlters, holds a pointer to this fixture. It is
    // replaced here so that a later trace line cannot reach a fixture that is gone; the debug
    // level goes back to 0 for the same reason, so that the next test starts without tracing.
    void TearDown() override {
        db_.Close();
        FreeServerSettings();
        SetDebugTraceSink([](const std::string&) {});
        cDebugLevel = 0;
    }

    // A runner keeps the fix-up date once it has it, so tests take a new one when the stored date
    // must be read afresh. Its status callback points into this fixture, which therefore has to
    // outlive it. Lines from several runners gather in status_ until a test clears it.
    std::unique_ptr<TBatchDBFixups> Runner(TDateTime version = kSfVersion) {
        auto f = std::make_unique<TBatchDBFixups>(nullptr, version);
        f->StatusOut = [this](const std::string& s) { status_.push_back(s); };
        return f;
    }
    // Compares whole lines, so the leading space and the closing dots of a status text must be
    // given exactly.
    bool Said(const std::string& text) const { return std::find(status_.begin(), status_.end(), text) != status_.end(); }
    // Each statement that re-declared a column, from the trace.
    void RecordAlters() {
        // Call this before the run whose statements are wanted, as earlier ones are not recorded.
        // The searched text is 36 characters long, so the cut at that offset leaves the bare SQL
        // statement.
        cDebugLevel = 1;
        SetDebugTraceSink([this](const std::string& line) {
            const auto at = line.find("Successfully altered field. Query - ");
            if (at != std::string::npos) alters_.push_back(line.substr(at + 36));
        });
    }

    std::vector<dbi::TableColumn> Columns(const std::string& table) { return db_.Session()->Live().DescribeTable(table); }
    // The result points into cols, or is null when the column is absent. With a list returned
    // straight from Columns() it may be used only within the same expression, because the list is
    // destroyed at its end; tests that look at several columns keep the list in a variable first.
    const dbi::TableColumn* Column(const std::vector<dbi::TableColumn>& cols, const std::string& name) {
        for (const auto& c : cols)
            if (SameText(c.name, name)) return &c;
        return nullptr;
    }
    bool HasColumn(const std::string& table, const std::string& name) { return Column(Columns(table), name) != nullptr; }
    // Every table's columns: name, type, nullability and key position.
    std::map<std::string, std::vector<std::string>> Schema() {
        // Gives a text per column in the order the engine describes them, ending for example in
        // ":NN:1" for a required first key column, so a changed order shows up too. A table with
        // no described columns gets no entry. Defaults and indexes are not part of the snapshot.
        std::map<std::string, std::vector<std::string>> out;
        for (std::string_view t : QVDataTableNames)
            for (const auto& c : Columns(std::string(t)))
                out[std::string(t)].push_back(LowerCase(c.name) + ":" + std::to_string(static_cast<int>(c.type)) + ":" +
                                              (c.not_null ? "NN" : "N") + ":" + std::to_string(c.key_position));
        return out;
    }
    // Reads the first field of the first row, so the statement must return a row; that holds for
    // the COUNT and MAX queries the tests pass.
    std::int64_t Count(const std::string& sql) {
        Query q(&db_);
        q.SetSQL(sql);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    // Opens the key with creation allowed, so a test can write to a key it has just deleted. The
    // ASSERT leaves this helper only; the calling test goes on.
    static void WriteRegistry(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(root);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }
    // A missing key and a missing value both give "(none)", so an expectation table can state
    // absence as ordinary text.
    static std::string ReadRegistry(const std::string& name) {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly("\\Software\\Quorvel\\CurrentVersion") || !reg.ValueExists(name)) return "(none)";
        return reg.ReadString(name);
    }
    // The list goes in holding the wanted name and comes back holding lines of the form
    // name=value, from which the value is taken. A non-zero result, an empty list and an empty
    // value all read as "(none)".
    std::string Pref(const std::string& login) {
        StringList names;
        names.Add("dbFixupDate");
        if (GetUserPrefs(db_, login, names) != 0 || names.Count() == 0) return "(none)";
        const std::string v = PrefLineValue(names[0], "dbFixupDate");
        return v.empty() ? "(none)" : v;
    }

    // Members are destroyed in reverse order, so the connection goes before the PostgreSQL
    // database it was opened on, and the installation goes last. Keep that order when adding
    // members.
    test::TestInstallation inst_;
    // 0.4 of a day is 09:36, so the clock starts inside the day kSfToday and not on its midnight.
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kSfToday + 0.4)};
    test::PostgresProductDatabase product_db_;
    Connection db_;
    std::vector<std::string> status_;
    std::vector<std::string> alters_;
};

// A suite of its own, so that the date tests can be instantiated for SQLite alone while the schema
// tests run on both engines.
class ServFixDates : public ServFixDb {};

// Each case seeds the two places a date can be stored, the login's preference and the registry,
// then checks the date read, the steps before 2016 that ran, and what was stored afterwards.
TEST_P(ServFixDates, TheStoredDateDecidesWhichStepsBeforeTwentySixteenRun) {
    const std::string kLoginKey = "\\Software\\Quorvel\\Quorvel_Login_Key";
    struct Case {
        const char* what;
        const char* login;                     // QVUserName of the current user
        std::vector<std::pair<std::string, std::string>> prefs;  // login, stored dbFixupDate
        const char* registry;                  // LastFixUpdate, "" none
        TDateTime readAs;
        std::vector<std::string> groupB;
        const char* registryAfter;
        const char* prefAfter;  // the login's preference after the run
    };
    // A login's own preference goes before the registry. Without a login name a single stored
    // preference is used, but with two of them the registry decides: 2013.10.20 is a day past the
    // 2013_1019 step, so that one is left out. With nothing stored the date is 730 days before the
    // clock's day. A date after the version is read as the version, and the registry value stays.
    const Case cases[] = {
        {"nothing stored", "", {}, "", EncodeDate(2022, 3, 16), {}, "2024.01.01", "(none)"},
        {"a login's preference", "alice", {{"alice", "2016.01.01"}}, "2012.05.01", EncodeDate(2016, 1, 1), {},
         "2024.01.01", "2024.01.01"},
        {"the registry", "", {}, "2012.05.01", EncodeDate(2012, 5, 1), {"2012_0502", "2013_1019", "2014_0430", "2015_1231"},
         "2024.01.01", "(none)"},
        {"one login's preference without a login name", "", {{"bob", "2014.01.01"}}, "2012.05.01",
         EncodeDate(2014, 1, 1), {"2014_0430", "2015_1231"}, "2024.01.01", "(none)"},
        {"two logins' preferences without a login name", "", {{"bob", "2014.01.01"}, {"carol", "2016.01.01"}},
         "2013.10.20", EncodeDate(2013, 10, 20), {"2014_0430", "2015_1231"}, "2024.01.01", "(none)"},
        {"a date after the version", "", {}, "2025.06.01", kSfVersion, {}, "(unchanged)", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, one registry and one status list, so what the case before
        // left behind is cleared here and in the lines below.
        status_.clear();
        {
            // The block ends the Registry object's life before the helpers open keys of their own.
            // Deleting the key removes the LastFixUpdate that the previous case's run stored.
            Registry reg(KEY_ALL_ACCESS);
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            reg.DeleteKey("\\Software\\Quorvel\\CurrentVersion");
        }
        // Written even when the login is empty, since otherwise "alice" from an earlier case would
        // still be the current user.
        WriteRegistry(HKEY_CURRENT_USER, kLoginKey, "QVUserName", c.login);
        db_.Execute("DELETE FROM General_UserPrefs");
        for (const auto& [login, date] : c.prefs) {
            StringList p;
            p.Add("dbFixupDate=" + date);
            ASSERT_EQ(SetUserPrefs(db_, login, p, true), 0);
        }
        // An empty text leaves the value absent, which is a different case from a stored empty
        // value.
        if (*c.registry) WriteRegistry(HKEY_LOCAL_MACHINE, "\\Software\\Quorvel\\CurrentVersion", "LastFixUpdate", c.registry);

        // The date is read with a separate runner before the full run, because that run may store
        // a new date.
        EXPECT_EQ(Runner()->GetPriorDBFixupVerDate(), c.readAs);
        auto f = Runner();
        f->DoAllQuorvelDBFixup(0.0);
        EXPECT_EQ(GroupBSteps(status_), c.groupB);
        // For "(unchanged)" the value expected is the one the case seeded, here 2025.06.01, and
        // not the version date.
        EXPECT_EQ(ReadRegistry("LastFixUpdate"), std::string(c.registryAfter) == "(unchanged)" ? c.registry : c.registryAfter);
        if (*c.login) {
            EXPECT_EQ(Pref(c.login), c.prefAfter);
        }
        // without a login name no preference is written
        if (!*c.login) {
            // The number of preference rows must equal the number seeded, so a row written under
            // an empty login name would be noticed.
            EXPECT_EQ(Count("SELECT COUNT(*) FROM General_UserPrefs"), static_cast<std::int64_t>(c.prefs.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SQLite, ServFixDates, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

TEST_P(ServFixDates, TheSymbolActivationSectionIsAddedByDateOrByARestore) {
    const std::string path = inst_.ScriptsDir() + "AutoTask.Ini";
    // The step is dated 24 April 2008, so a stored 2010 date must leave the section out and a
    // stored January 2008 date must add it. The order of the two matters: the second pass leaves
    // the section in place for the checks after the loop.
    for (const char* stored : {"2010.01.01", "2008.01.01"}) {
        IniFile(path).EraseSection("SymbolActivation");
        WriteRegistry(HKEY_LOCAL_MACHINE, "\\Software\\Quorvel\\CurrentVersion", "LastFixUpdate", stored);
        Runner()->DoVer2008_0424QuorvelOrvandelFixup();
        EXPECT_EQ(IniFile(path).SectionExists("SymbolActivation"), std::string(stored) == "2008.01.01") << stored;
    }
    EXPECT_EQ(IniFile(path).ReadString("SymbolActivation", "TaskPeriod", ""), "dlpWeekly");
    EXPECT_TRUE(Said(" DoVer2008_0424QuorvelOrvandelFixup."));
    // a restore's run completes the section whatever the date; a run from a later start date does not
    IniFile(path).EraseSection("SymbolActivation");
    // The start date is later than April 2008, so the step is passed over. The run after it has
    // start date 0.0, as a restore uses, and adds the section although the first run had left it
    // out.
    Runner()->DoAllQuorvelDBFixup(EncodeDate(2011, 1, 1));
    EXPECT_FALSE(IniFile(path).SectionExists("SymbolActivation"));
    Runner()->DoAllQuorvelDBFixup(0.0);
    EXPECT_TRUE(IniFile(path).SectionExists("SymbolActivation"));
}

TEST_P(ServFixDates, AStartDateRunsTheOldStepsByDateAndEveryLaterOne) {
    // The stored date is later than the steps expected below, so by itself it would hold them
    // back. That they run shows the given start date taking its place.
    WriteRegistry(HKEY_LOCAL_MACHINE, "\\Software\\Quorvel\\CurrentVersion", "LastFixUpdate", "2023.01.01");
    auto f = Runner();
    f->DoAllQuorvelDBFixup(EncodeDate(2009, 6, 1));
    EXPECT_TRUE(Said("Checking Old DB Fixups prior to " + FormatUserDate(EncodeDate(2010, 6, 10))));
    // The start date of 1 June 2009 falls between these two steps: 29 January is before it and is
    // skipped, 9 June is after it and runs.
    EXPECT_FALSE(Said(" DoVer2009_0129QuorvelDBFixup..."));
    EXPECT_TRUE(Said(" DoVer2009_0609QuorvelDBFixup..."));
    EXPECT_TRUE(Said(" DoVer2010_0608QuorvelDBFixup..."));
    EXPECT_EQ(GroupBSteps(status_), (std::vector<std::string>{"2011_0202", "2011_0215", "2011_0628", "2012_0502",
                                                                 "2013_1019", "2014_0430", "2015_1231"}));
    EXPECT_FALSE(Said("Prior to 2016 fixup error"));
    EXPECT_EQ(ReadRegistry("LastFixUpdate"), "2024.01.01");
}

TEST_P(ServFixDates, TheMaintenanceRoutinesDoWhatTheseEnginesAllow) {
    auto f = Runner();
    std::int64_t logSize = 0;
    // None of these calls can do its work on this engine, and each must say so through its return
    // value alone. The message text is given a known content first, to show that the login
    // routines leave it untouched.
    EXPECT_EQ(f->SetDBLogMode(logSize, 1, 50), 1);
    EXPECT_EQ(f->DoSetSimpleMode(), 1);
    std::string msg = "unchanged";
    EXPECT_FALSE(f->TestAndFixSQLlogin(TheServerSettings(), msg));
    EXPECT_FALSE(f->ChangeDBLoginNamePassword(true, "newlogin", msg, "a-new-password"));
    EXPECT_EQ(msg, "unchanged");
    EXPECT_EQ(f->FindSQLLoginName(TheServerSettings()), "");
    EXPECT_EQ(f->Delete_OldQVServerSvc(), 0);

    // The table is made by hand so that there is something to drop; one column is enough, as only
    // its name matters.
    db_.Execute("CREATE TABLE Portfolio_AuxTransRecs (X integer)");
    EXPECT_TRUE(f->DropAuxTransTable());
    const std::vector<std::string> tables = db_.GetTableNames();
    EXPECT_EQ(std::count_if(tables.begin(), tables.end(), [](const std::string& t) { return SameText(t, "Portfolio_AuxTransRecs"); }), 0);

    // files older than the given whole days, in the folder and its sub-folders; 0: any age
    const std::filesystem::path dir = inst_.Root() / "junk";
    std::filesystem::create_directories(dir / "sub");
    // File times come from the real clock, while ages are counted from the test clock. Thirty
    // times 366 days puts a file far enough back to be old by either; a file with 0 years carries
    // the real present time.
    const auto put = [&](const std::filesystem::path& p, int yearsOld) {
        std::ofstream(p) << "x";
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::hours(24 * 366 * yearsOld));
    };
    // ages count from the test clock's today: a file written now is not old, one of 30 years ago is
    put(dir / "QuorvelHotFix.zip", 30);
    put(dir / "sub" / "QuorvelHotFix.zip", 0);
    put(dir / "keep.txt", 30);
    // An empty folder name must find nothing, and must not fall back on the current folder.
    EXPECT_EQ(f->DeleteMatchingFiles("", "*.zip", 0), 0);
    // With a limit of 2 days only the 30-year-old archive goes, and the result is the number
    // deleted. The later call with 0 drops the age test and takes the one in the sub-folder, while
    // keep.txt stays because its name does not match.
    EXPECT_EQ(f->DeleteMatchingFiles(dir.string(), "QuorvelHotFix.zip", 2), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "QuorvelHotFix.zip"));
    EXPECT_TRUE(Said(" clearing unneeded file: " + (dir / "sub").string() + "/QuorvelHotFix.zip"));
    EXPECT_EQ(f->DeleteMatchingFiles(dir.string(), "QuorvelHotFix.zip", 0), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
}

class ServFixSchema : public ServFixDb {};

TEST_P(ServFixSchema, TheFirstRunMakesTwoColumnsRequiredAndLaterRunsChangeNothing) {
    // Guards the starting point: if the schema already made this column required, the run below
    // would have nothing to change and the statement counts would mean nothing.
    ASSERT_FALSE(Column(Columns("General_ReportScheduling"), "RSR_IsReportAGroup")->not_null);
    RecordAlters();
    Runner()->DoAllQuorvelDBFixup(0.0);
    const auto rsr = Columns("General_ReportScheduling");
    EXPECT_TRUE(Column(rsr, "RSR_IsReportAGroup")->not_null);
    EXPECT_TRUE(Column(rsr, "RSR_Frequency")->not_null);
    EXPECT_FALSE(Column(rsr, "RSR_ReportOrGroupFileName")->not_null);
    // SQLite re-declares the two columns that become required. PostgreSQL sends a third statement,
    // which drops NOT NULL from RSR_ReportOrGroupFileName; the second run below shows that it is
    // sent again even when the column already allows null.
    ASSERT_EQ(alters_.size(), GetParam() == DbBackend::SQLite ? 2u : 3u) << Joined(alters_);
    // every rename finds its new name
    for (const FixRow& r : servfix_detail::FixRows())
        if (r.Op == FixOp::Rename && r.Step >= std::string_view("DoVer2016")) {
            EXPECT_TRUE(Said(std::string(r.TypeText) + " field already present..")) << r.TypeText;
        }
    // the key stays on PFA_FAccountNum
    const auto pfa = Columns("Portfolio_FundAccounts");
    EXPECT_EQ(Column(pfa, "PFA_FAccountNum")->key_position, 1);
    // Checks that no second column joined the key, which the position of PFA_FAccountNum alone
    // would not reveal.
    EXPECT_EQ(std::count_if(pfa.begin(), pfa.end(), [](const auto& c) { return c.key_position > 0; }), 1);
    EXPECT_FALSE(Said("Prior to 2016 fixup error"));
    EXPECT_FALSE(Said("2016 fixup error"));

    // Taken after the first run, not before it, since that run does change two columns. From here
    // on a further run must leave the schema as it is.
    const auto before = Schema();
    alters_.clear();
    status_.clear();
    auto again = Runner();
    again->DoAllQuorvelDBFixup(0.0);
    EXPECT_EQ(Schema(), before);
    if (GetParam() == DbBackend::SQLite) {
        EXPECT_TRUE(alters_.empty()) << Joined(alters_);
    } else {
        ASSERT_EQ(alters_.size(), 1u) << Joined(alters_);
        EXPECT_NE(alters_[0].find("ALTER COLUMN RSR_ReportOrGroupFileName DROP NOT NULL"), std::string::npos) << alters_[0];
    }
    // the 22 indexes exist: each creation answers 1
    EXPECT_EQ(again->DoVer2016_0615QuorvelDBFixup(true), 22);
    StringList cols;
    cols.Add("SPH_Symbol ASC");
    // The answers are 0 for an index made now and 1 for one that was already there. Kind 0 meets
    // the index the schema made; kind 1 uses another name, so its first call creates and its
    // second finds it.
    EXPECT_EQ(again->CreateIndexForTable(23, 0, cols), 1);
    EXPECT_EQ(again->CreateIndexForTable(23, 1, cols), 0);  // kind 1: a plain index of another name
    EXPECT_EQ(again->CreateIndexForTable(23, 1, cols), 1);
    // keys and foreign keys cannot be changed in place on SQLite; the named key is not there on PostgreSQL
    EXPECT_EQ(again->DropPrimaryKey("Portfolio_FundAccounts"), 9);
    EXPECT_EQ(again->AddPrimaryKey("Portfolio_FundAccounts", "PFA_FAccountNum"), 9);
    EXPECT_EQ(again->DoSetSimpleMode(), 1);
}

TEST_P(ServFixSchema, AnOlderDatabaseGetsItsRenamesAndMissingColumns) {
    const auto& d = db_.GetDialect();
    // renamed back to the old name: renamed forward again
    db_.Execute("ALTER TABLE Portfolio_Valuations RENAME COLUMN PVL_IntraDayGain TO PVL_BefComPrdROI");
    // both names: the old one stays
    db_.Execute("ALTER TABLE Portfolio_Positions ADD COLUMN PPO_BefFeePrdROI " + d.ColumnType(ftFloat, 0));
    db_.Execute("ALTER TABLE Account_Details DROP COLUMN ADT_EstIncPerYr");
    auto f = Runner();
    // The steps return the number of changes that failed, so 0 means success. Passing true forces
    // them, whatever date is stored.
    EXPECT_EQ(f->DoVer2018_0810QuorvelDBFixup(true), 0);
    EXPECT_EQ(f->DoVer2019_0722TNetDBFixup(true), 0);
    EXPECT_TRUE(HasColumn("Portfolio_Valuations", "PVL_IntraDayGain"));
    EXPECT_FALSE(HasColumn("Portfolio_Valuations", "PVL_BefComPrdROI"));
    EXPECT_TRUE(Said("PVL_BefComPrdROI renamed to PVL_IntraDayGain"));
    EXPECT_TRUE(HasColumn("Portfolio_Positions", "PPO_BefFeePrdROI"));
    EXPECT_TRUE(Said("PPO_PriorPrice field already present.."));
    EXPECT_TRUE(HasColumn("Account_Details", "ADT_EstIncPerYr"));
    EXPECT_TRUE(Said("ADT_EstIncPerYr added.."));
    // a column of another type family is declared again, its values kept
    db_.Execute("ALTER TABLE Account_Notes DROP COLUMN ANT_Symbol");
    // The column comes back as an integer, so the step finds a type other than the string it
    // expects. The 42 inserted next must read as the text "42" afterwards, which shows that the
    // value was converted and not dropped.
    db_.Execute("ALTER TABLE Account_Notes ADD COLUMN ANT_Symbol " + d.ColumnType(ftInteger, 0));
    db_.Execute("INSERT INTO Account_Notes (ANT_ClientAccountNumber, ANT_Symbol) VALUES ('A1', 42)");
    EXPECT_EQ(f->DoVer2018_1022QuorvelDBFixup(true), 0);
    EXPECT_EQ(Column(Columns("Account_Notes"), "ANT_Symbol")->type, ftString);
    Query notes(&db_);
    notes.SetSQL("SELECT ANT_Symbol FROM Account_Notes");
    notes.Open();
    EXPECT_EQ(notes.Fields(0).AsString(), "42");
    // Closed before the table changes that follow, because SQLite can refuse a schema change while
    // a read statement is still open.
    notes.Close();
    // a rename whose old column is missing counts as failed, and is not reported
    TFixupFldList missing;
    // The descriptor asks for CDT_Gone to become CDT_OneDriveID. The statement below then moves
    // CDT_OneDriveID out of the way; with it still there, the rename would count as already done
    // and not as failed.
    missing.push_back(TBatchDBFixups::MakeRenameDescriptor(1, FieldIdByName(1, "CDT_OneDriveID"), "CDT_Gone"));
    db_.Execute("ALTER TABLE Client_Details RENAME COLUMN CDT_OneDriveID TO CDT_WasOneDrive");
    EXPECT_EQ(f->RenameTableColumns("Client_Details", missing), 1);
}

TEST_P(ServFixSchema, ScheduleAccountRowsSurviveTheRedeclarationAndAFailingOneChangesNothing) {
    // The account comes first, since a schedule's account row refers both to the account and to
    // the schedule.
    db_.Execute("INSERT INTO Account_Details (ADT_ClientAccountNumber) VALUES ('A1')");
    db_.Execute("INSERT INTO General_ReportScheduling (RSR_Sequence, RSR_IsReportAGroup, RSR_Frequency) VALUES (7, " +
                db_.GetDialect().BoolLiteral(true) + ", 2)");
    db_.Execute("INSERT INTO General_SchedReportAccts (SRA_SchedRepSequence, SRA_ClientAccountNumber) VALUES (7, 'A1')");
    // a schedule whose frequency is missing: making the column required fails, and nothing is lost
    db_.Execute("INSERT INTO General_ReportScheduling (RSR_Sequence, RSR_IsReportAGroup) VALUES (8, " +
                db_.GetDialect().BoolLiteral(false) + ")");
    db_.Execute("INSERT INTO General_SchedReportAccts (SRA_SchedRepSequence, SRA_ClientAccountNumber) VALUES (8, 'A1')");
    auto f = Runner();
    // Schedule 8 has no frequency, so the column cannot become required and the step throws. The
    // checks after it show that the column still allows null and that both account rows are kept.
    EXPECT_THROW(f->DoVer2020_1126QuorvelDBFixup(), std::exception);
    EXPECT_FALSE(Column(Columns("General_ReportScheduling"), "RSR_Frequency")->not_null);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM General_SchedReportAccts"), 2);

    // Gives schedule 8 a frequency, which removes the reason for the failure, so the same step can
    // now succeed with the same runner.
    db_.Execute("UPDATE General_ReportScheduling SET RSR_Frequency = 1 WHERE RSR_Sequence = 8");
    // a schedule deleted before: its number is not handed out again after the rebuild
    db_.Execute("INSERT INTO General_ReportScheduling (RSR_Sequence, RSR_IsReportAGroup, RSR_Frequency) VALUES (10, " +
                db_.GetDialect().BoolLiteral(false) + ", 1)");
    db_.Execute("DELETE FROM General_ReportScheduling WHERE RSR_Sequence = 10");
    // a row whose account is gone, written with foreign keys off: not the rebuild's doing, so no refusal
    const int orphans = GetParam() == DbBackend::SQLite ? 1 : 0;
    if (orphans > 0) {
        db_.Execute("PRAGMA foreign_keys = OFF");
        db_.Execute("INSERT INTO General_SchedReportAccts (SRA_SchedRepSequence, SRA_ClientAccountNumber) "
                    "VALUES (7, 'GONE')");
        // Switched on again before the step, so that it runs under the enforcement the connection
        // normally has and the cascade checked at the end can work.
        db_.Execute("PRAGMA foreign_keys = ON");
    }
    EXPECT_EQ(f->DoVer2020_1126QuorvelDBFixup(), 0);
    EXPECT_TRUE(Column(Columns("General_ReportScheduling"), "RSR_Frequency")->not_null);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM General_SchedReportAccts"), 2 + orphans);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM General_ReportScheduling"), 2);
    // the table made again keeps its keys: a new schedule is numbered after the old ones, and
    // deleting a schedule still deletes its account rows
    if (GetParam() == DbBackend::SQLite) {
        db_.Execute("INSERT INTO General_ReportScheduling (RSR_IsReportAGroup, RSR_Frequency) VALUES (0, 1)");
        // The highest row left is 8, but 10 had been used, so the next number must be 11 and not
        // 9. This is checked on SQLite only, because on PostgreSQL rows inserted with an explicit
        // number do not move the number generator.
        EXPECT_EQ(Count("SELECT MAX(RSR_Sequence) FROM General_ReportScheduling"), 11);
    }
    // Schedule 7 owns the A1 row and, on SQLite, the GONE row too. Both must go with it, which
    // leaves the single row of schedule 8 on either engine.
    db_.Execute("DELETE FROM General_ReportScheduling WHERE RSR_Sequence = 7");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM General_SchedReportAccts"), 1);
}

TEST_P(ServFixSchema, AFailingStepBeforeTwentySixteenKeepsTheStoredDate) {
    // The account rows' table goes first, because it refers to the schedule table and PostgreSQL
    // refuses to drop a table others refer to.
    db_.Execute("DROP TABLE General_SchedReportAccts");
    db_.Execute("DROP TABLE General_ReportScheduling");
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\CurrentVersion", true));
    reg.WriteString("LastFixUpdate", "2011.01.01");

    Runner()->DoAllQuorvelDBFixup(0.0);
    EXPECT_TRUE(Said("Prior to 2016 fixup error"));
    // The status line is sent before the step does its work, so it appears even for the step that
    // fails. The stored 2011.01.01 makes 2011_0202 the first step due.
    EXPECT_TRUE(Said(" DoVer2011_0202QuorvelDBFixup..."));
    EXPECT_FALSE(Said(" DoVer2011_0215QuorvelDBFixup..."));  // the rest of the group is skipped
    EXPECT_TRUE(Said(" DoVer2022_0715QuorvelDBFixup..."));   // the later steps still run
    // Keeping the old date is what lets the next run try the group again; had it moved to the
    // version date, the skipped steps would no longer count as new.
    EXPECT_EQ(ReadRegistry("LastFixUpdate"), "2011.01.01");

    // with the tables back, the next restore runs the group by date and moves the date
    CreateMissingTables(db_);
    status_.clear();
    Runner()->DoAllQuorvelDBFixup(0.0);
    EXPECT_FALSE(Said("Prior to 2016 fixup error"));
    EXPECT_TRUE(Said(" DoVer2011_0215QuorvelDBFixup..."));
    EXPECT_EQ(ReadRegistry("LastFixUpdate"), "2024.01.01");
}

QV_BOTH_BACKENDS(ServFixSchema);

// ---------------------------------------------------------------------------------------------
// Job 8 over the service on loopback

class ServFixRestore : public test::BatchServiceDb {};

TEST_P(ServFixRestore, ARestoreRunsTheFixupsOnTheDatabaseItBroughtBack) {
    Prepare(false);
    const std::string root = (inst_.Root() / "backups").string() + "/";
    inst_.SetAutoTask("BackUps", "BackUpFolder", root);
    std::filesystem::create_directories(root);
    StartService();
    TQVOrvandelSvc& svc = service_->Svc();
    // backed up as the current schema makes it: schedules may lack a frequency
    ASSERT_TRUE(svc.DoBackUpForDateTime(svc.AutoTasksFName(), test::kFinOpsToday + 0.5, "tester", false, false, false,
                                        TDBBackUpRestoreType::dbrBackUpRestoreAll, nullptr)
                    .none());
    // The backup is the only thing made under this root, so the one folder found there is its
    // name, which job 8 takes as its argument.
    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.is_directory()) name = e.path().filename().string();
    ASSERT_FALSE(name.empty());

    // The cast to a reference throws if the installed clock is not the stepping one, so the test
    // cannot go on to measure real waiting time.
    auto& clock = dynamic_cast<test::SteppingClock&>(TheClock());
    // The clock's total runs on from the start and the backup, so the job's own waits are taken as
    // a difference.
    const std::int64_t sleptBefore = clock.TotalSleptMs();
    const auto lines = test::RunJob(service_->Port(), {"8", name, "1", "True", "tester", "Orvandel_Status_100"},
                                    std::chrono::seconds(60));
    // the waits before the fix-ups (restart, then 20 s) are the clock's, not real time
    EXPECT_GE(clock.TotalSleptMs() - sleptBefore, 40000);
    // Must stop the test when no line came back, because back() on an empty list is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Orvandel_Status_200") << Joined(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Additional Step 1.1 of 2 : Fixing restored Database...Optional All Quorvel DB Fixup"),
              lines.end());

    // Starts as false, so a missing column fails the test just as a nullable one does.
    bool notNull = false;
    for (const auto& c : Db().Session()->Live().DescribeTable("General_ReportScheduling"))
        if (SameText(c.name, "RSR_Frequency")) notNull = c.not_null;
    EXPECT_TRUE(notNull);
    // the version date of this program
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quorvel\\CurrentVersion"));
    // The service passes its own version date, which is why this differs from the 2024.01.01 that
    // the runners made by the fixture store.
    EXPECT_EQ(reg.ReadString("LastFixUpdate"), "2022.07.15");
    const auto log = inst_.JobLogTexts();
    // Searches inside each log text, not for an equal line, since the wanted message is one part
    // of a longer text.
    const auto logged = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("DoVer2020_1126QuorvelDBFixup..."));
    EXPECT_TRUE(logged("Storing most recent fixup date to DB.. 2022.07.15"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, ServFixRestore, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv
