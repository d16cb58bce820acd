// Loading extracts back on both engines: archives made by the extract driver imported into an empty
// database, into the one they came from, for a new representative; and bad archives, files and
// writes that must leave nothing behind.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "batch/QVExtract.h"
#include "batch/QVExtract_load.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "foundation/ProtectedValue.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/zip/ZipArchive.h"
#include "schema/fs_TabDefs.h"

namespace qv::qvextract_load_test {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Entries = std::map<std::string, std::string>;  // entry name -> content

// Reads a whole archive into memory, keyed by entry name. Two entries of one name would collapse
// into one here, so a count of this map is a count of distinct names.
Entries ReadArchive(const std::string& path) {
    const ZipReader reader(path);
    Entries out;
    for (const ZipEntry& e : reader.Entries()) out[e.Name] = reader.Read(e);
    return out;
}

// An archive written with libzip alone, so that names our writer never makes can be stored.
void WriteRawZip(const std::string& path, const Entries& entries) {
    // libzip is given pointers into the map's strings (the last argument 0 leaves ownership with
    // the caller) and reads them when the archive is closed, so the entries must live until
    // zip_close returns. An ASSERT that fails in here ends this helper alone, not the test that
    // called it.
    int code = 0;
    // ZIP_TRUNCATE starts an existing file of that name empty; without it entries of an earlier
    // archive would stay in it.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
        // ZIP_FL_ENC_RAW stores the name's bytes as they are given, which is what lets a test
        // store "../evil.xml" or an absolute path.
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(za), 0);
}

int XmlRows(const std::string& xml) {
    MemDataSet ds;
    ds.LoadFromXml(xml);
    return ds.RecordCount();
}

// The table files in the folder and below it, by their names from the folder.
Texts XmlFilesIn(const std::string& folder) {
    // The search goes below the folder too, so a file unpacked into a subfolder is found as
    // "sub/Account_Details.xml". Archives lying in the folder do not count, as their extension
    // differs. The folder must exist: the iterator throws on a missing one.
    Texts out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".xml") out.push_back(fs::relative(e.path(), folder).string());
    return out;
}

bool IsAlnum16(const std::string& s) {
    // The lambda takes unsigned char because isalnum is undefined for the negative values a plain
    // char may have.
    return s.size() == 16 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Clients T1 and T2 of representative R1 with the accounts AC/1 (its classes, notes, two trades and a
// report schedule) and AC/2 (one trade); AC/9 of client T9 (rep R9) is never extracted and trades
// first, so the extracted trades are not numbered from 1.
class LoadDb : public test::BatchServiceDb {
protected:
    void SetUp() override {
        Prepare(false);
        // A skip raised inside a called function ends just that function, so SetUp has to ask for
        // it and stop before it touches a database that is not there. The tests ask again for the
        // same reason.
        if (IsSkipped()) return;
        StartMonitor();
        // The closing slash is needed: tests build paths as folder_ + name, and the expected
        // messages contain the path in that form.
        folder_ = (inst_.Root() / "extracts").string() + "/";
        Fill();
    }

    // The first argument of Insert is the record type, the same number that RecTypeTableName turns
    // into a table: 1 for clients, 3 for accounts, 12 for trades. The expected counts in the tests
    // follow from these rows, so a row added here changes them.
    void Fill() {
        const TDateTime day = EncodeDate(2024, 3, 1);
        Insert(12, test::TradeRow("AC/9", day, "BUY", "IBM", 1, 100));
        Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "R1"}, {"CDT_LastName", "Smith"},
                   {"CDT_TaxRateClass", "TX1"}});
        Insert(1, {{"CDT_TaxIdentifier", "T2"}, {"CDT_RepId", "R1"}, {"CDT_LastName", "Jones"}});
        Insert(3, test::AccountRow("AC/1", {{"ADT_TaxIdentifier", "T1"}, {"ADT_FeeClass", "FC1"},
                                            {"ADT_InvestmentStyle", "ST1"}, {"ADT_IntClass", "IC1"}}));
        Insert(3, test::AccountRow("AC/2", {{"ADT_TaxIdentifier", "T2"}}));
        Insert(6, {{"AAL_InvestmentStyle", "ST1"}, {"AAL_RepId", "R1"}});
        Insert(7, {{"AFR_FeeClass", "FC1"}, {"AFR_RepId", "R1"}, {"AFR_FeeRate", 1.0}});
        Insert(10, {{"AIR_IntClass", "IC1"}, {"AIR_RepID", "R1"}});
        Insert(11, {{"ATX_TaxRateClass", "TX1"}, {"ATX_RepId", "R1"}});
        Insert(8, {{"ANT_ClientAccountNumber", "AC/1"}, {"ANT_Subject", "call"}});
        Insert(19, test::SecurityRow("IBM"));
        Insert(21, {{"SLT_TypeGrpEtc", "ST"}, {"SLT_Category", 1}});
        Insert(12, test::TradeRow("AC/1", day, "BUY", "IBM", 10, 1000));
        Insert(12, test::TradeRow("AC/1", day + 1, "BUY", "IBM", 5, 500));
        Insert(12, test::TradeRow("AC/2", day, "BUY", "IBM", 2, 200));
        for (auto [login, name] : {std::tuple{"R1", "Rep One"}, {"R3", "Rep Three"}, {"ADMIN", "Admin"}})
            AddUser(login, name);
        // Lower case on purpose: a load that rewrites the list gives upper case, so an unchanged
        // 'r1' proves that the administrator's row was not touched.
        Db().Execute("Update General_UserInfo set CUC_AssignedReps = 'r1' where CUC_LoginName = 'ADMIN'");
        AddPref("R1", "P1", "one");
        AddPref("R1", "P2", "two");
        Db().Execute("Insert into General_ReportScheduling (RSR_ReportOrGroupFileName) values ('monthly')");
        // The schedule's number is given by the database, so it is selected from the row just
        // added. This works while that table holds a single schedule; with two, AC/1 would be tied
        // to both.
        Db().Execute("Insert into General_SchedReportAccts (SRA_SchedRepSequence, SRA_ClientAccountNumber) "
                     "select RSR_Sequence, 'AC/1' from General_ReportScheduling");
    }
    // The fixed password 'secret' lets a test tell an existing user, who keeps it, from one that
    // the load has added.
    void AddUser(const std::string& login, const std::string& name) {
        Params p;
        p.Add("L").SetAsString(login);
        p.Add("N").SetAsString(name);
        Db().Execute("Insert into General_UserInfo (CUC_LoginName, CUC_Password, CUC_UserFullName, CUC_UserLevel) "
                     "values (:L, 'secret', :N, 1)",
                     p);
    }
    void AddPref(const std::string& login, const std::string& param, const std::string& value) {
        Params p;
        p.Add("L").SetAsString(login);
        p.Add("P").SetAsString(param);
        p.Add("V").SetAsString(value);
        Db().Execute("Insert into General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) values (:L, :P, :V)",
                     p);
    }

    // A driver writing to and reading from the test's folder, its lines into `lines`.
    std::unique_ptr<TBatchQVGenDataExtract> Driver(const std::string& zipName, const std::string& prefix = "") {
        // An empty prefix leaves the representative ids of the archive as they are; any other text
        // is the id that takes over the imported rows. The callback holds this fixture, so the
        // driver must not outlive the test.
        auto d = std::make_unique<TBatchQVGenDataExtract>(&TheServerSettings());
        d->FUpdateCallBackAdd = [this](TObject*, const std::string& l) { lines.push_back(l); };
        d->FBasePath = folder_;
        d->FZipExtFileName = zipName;
        d->FNewRepIDPrefix = prefix;
        return d;
    }
    // The extract of T1 and T2 (representatives R1 and R3) as folder_ + name.
    std::string MakeExtract(const std::string& name = "ext.zip") {
        auto d = Driver(name);
        AddAllExtractTables(*d);
        d->FExtractClients.Add("T1");
        d->FExtractClients.Add("T2");
        d->FExtRepIdStrList.Add("R1");
        d->FExtRepIdStrList.Add("R3");
        // EXPECT instead of ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. The lines are cleared afterwards so that later checks see what the load says and
        // nothing from the extract.
        EXPECT_EQ(d->ExtractData(), 0) << ::testing::PrintToString(lines);
        lines.clear();
        return folder_ + name;
    }
    // Unpacks, loads and imports in one call with a driver of its own. Tests that must look or
    // interfere between the steps call DoUnzipExtractTables, LoadAllExtractFiles and ImportData
    // themselves, in that order.
    std::uint8_t Load(const std::string& zipName, const std::string& prefix = "") {
        return Driver(zipName, prefix)->DoLoadAndImportData();
    }

    // Empties every table the extract touches.
    void Wipe() {
        Db().Execute("Delete from General_SchedReportAccts");
        // Rows go but the tables stay, so a load can follow at once. The loop relies on a table
        // name for each record type from 1 to 30.
        for (int rt = 1; rt <= 30; ++rt) Db().Execute("Delete from " + std::string(RecTypeTableName(rt)));
        Db().Execute("Delete from General_UserInfo");
        Db().Execute("Delete from General_UserPrefs");
    }
    // The condition goes into the statement as written, so callers put the quotes around their
    // values.
    int Rows(const std::string& table, const std::string& where = "") {
        Query q(&Db());
        q.SetSQL("Select count(*) from " + table + (where.empty() ? "" : " where " + where));
        q.Open();
        return q.Fields(0).AsInteger();
    }
    // A column of the rows of a select, sorted.
    Texts Values(const std::string& sql) {
        // Takes the first column and sorts in C++ rather than in SQL, so both engines give the
        // same order whatever their collation. Duplicates are kept, so comparing with {"2", "2"}
        // also checks that there are two rows.
        Query q(&Db());
        q.SetSQL(sql);
        q.Open();
        Texts out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Matches a whole line, while AnyLineHas finds a part of one; a negative check for a password
    // needs the latter, since the value could stand inside a longer line.
    bool Said(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    bool AnyLineHas(const std::string& needle) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    }
    // Client, account and transaction rows: none after a refused load into the wiped database.
    void ExpectNothingImported() {
        for (const char* t : {"Client_Details", "Account_Details", "Portfolio_Transactions", "General_UserInfo"})
            EXPECT_EQ(Rows(t), 0) << t;
    }

    std::string folder_;
    Texts lines;
};

TEST_P(LoadDb, AnExtractLoadsIntoAnEmptyDatabaseWithItsRowsNumberedAnew) {
    if (IsSkipped()) return;
    const std::string zip = MakeExtract();
    const Entries entries = ReadArchive(zip);
    ASSERT_EQ(entries.size(), 23u);
    // The numbers are read from the archive, before the database is emptied, and sorted as text
    // just as Values sorts, so the two lists can be compared directly.
    const Texts extractedSeqs = [&] {
        MemDataSet ds;
        ds.LoadFromXml(entries.at("Portfolio_Transactions.xml"));
        Texts out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("PTR_Sequence").AsString());
        std::sort(out.begin(), out.end());
        return out;
    }();
    Wipe();

    ASSERT_EQ(Load("ext.zip"), 0) << ::testing::PrintToString(lines);
    // Dropping the four characters of ".xml" gives the table: "Client_Details.xml" is checked
    // against Client_Details. The counts can be equal only because the tables were emptied first.
    for (const auto& [name, xml] : entries)
        EXPECT_EQ(Rows(name.substr(0, name.size() - 4)), XmlRows(xml)) << name;
    EXPECT_EQ(Rows("Portfolio_Transactions"), 3);
    const Texts seqs = Values("Select PTR_Sequence from Portfolio_Transactions");
    // Different lists show that the stored numbers were not taken from the file; the set of three
    // below shows that the new ones do not collide.
    EXPECT_NE(seqs, extractedSeqs);
    EXPECT_EQ(std::set<std::string>(seqs.begin(), seqs.end()).size(), 3u);
    // the unpacked files are gone, the archive stays
    EXPECT_EQ(XmlFilesIn(folder_), Texts{});
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_TRUE(Said("Unzipped extract files..."));
    EXPECT_TRUE(Said("Saved table for Portfolio_Transactions...=3"));
    EXPECT_TRUE(Said("All tables saved. Commiting Database Transaction..."));
    EXPECT_EQ(lines.back(), "Imported data with Code = 0");
    // users new to the database: their own logins, a random password each (never said), no address
    EXPECT_EQ(Values("Select CUC_LoginName from General_UserInfo"), (Texts{"R1", "R3"}));
    // No initial password is configured in this test, so ImportedUserPassword makes a new one at
    // each call and the two users must differ.
    const Texts passwords = Values("Select CUC_Password from General_UserInfo");
    for (const std::string& pw : passwords) {
        EXPECT_TRUE(IsAlnum16(pw)) << pw;
        EXPECT_FALSE(AnyLineHas(pw));
    }
    EXPECT_NE(passwords[0], passwords[1]);
    EXPECT_EQ(Values("Select CUC_AccountInitiated from General_UserInfo"), (Texts{"2", "2"}));
    EXPECT_EQ(Values("Select CUC_EMailID from General_UserInfo"), (Texts{"", ""}));
}

TEST_P(LoadDb, LoadingAgainReplacesAccountsOverwritesClientsAndAddsTransactions) {
    if (IsSkipped()) return;
    MakeExtract();
    // Both edits come after the extract was made, so archive and database disagree: the client
    // must go back to 'Smith', while the user must keep 'Kept'.
    Db().Execute("Update Client_Details set CDT_LastName = 'Changed' where CDT_TaxIdentifier = 'T1'");
    Db().Execute("Update General_UserInfo set CUC_UserFullName = 'Kept' where CUC_LoginName = 'R1'");

    ASSERT_EQ(Load("ext.zip"), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(Values("Select ADT_ClientAccountNumber from Account_Details"), (Texts{"AC/1", "AC/2"}));
    EXPECT_EQ(Values("Select SRA_ClientAccountNumber from General_SchedReportAccts"), Texts{"AC/1"});
    EXPECT_EQ(Values("Select CDT_LastName from Client_Details"), (Texts{"Jones", "Smith"}));
    // Trades are added to those present: AC/1 had two and gets two more, AC/2 goes from one to
    // two. AC/9 is not in the archive and keeps its one.
    EXPECT_EQ(Rows("Portfolio_Transactions", "PTR_ClientAccountNumber = 'AC/1'"), 4);
    EXPECT_EQ(Rows("Portfolio_Transactions", "PTR_ClientAccountNumber = 'AC/2'"), 2);
    EXPECT_EQ(Rows("Portfolio_Transactions", "PTR_ClientAccountNumber = 'AC/9'"), 1);
    // Notes add up like trades, one present and one imported, although the account they belong to
    // is replaced.
    EXPECT_EQ(Rows("Account_Notes"), 2);
    // rows by their match key are overwritten, not added
    EXPECT_EQ(Rows("Account_FeeRate"), 1);
    EXPECT_EQ(Rows("SecList_FixedData"), 1);
    // existing users and preferences stay as they are; nobody was added for the administrator
    EXPECT_EQ(Values("Select CUC_UserFullName from General_UserInfo where CUC_LoginName = 'R1'"), Texts{"Kept"});
    EXPECT_EQ(Values("Select CUC_Password from General_UserInfo"), (Texts{"secret", "secret", "secret"}));
    EXPECT_EQ(Rows("General_UserPrefs"), 2);
    EXPECT_EQ(Values("Select CUC_AssignedReps from General_UserInfo where CUC_LoginName = 'ADMIN'"), Texts{"r1"});
}

TEST_P(LoadDb, ANewRepresentativeTakesOverTheImportedRows) {
    if (IsSkipped()) return;
    MakeExtract();
    Wipe();
    AddUser("ADMIN", "Admin");
    // The mixed case of this list and the lower-case "admin" in the task setting below check that
    // the administrator is found whatever the case, and that the list is rewritten in upper case.
    Db().Execute("Update General_UserInfo set CUC_AssignedReps = 'R1;x9' where CUC_LoginName = 'ADMIN'");
    AddPref("R2", "P1", "mine");
    inst_.SetAutoTask("CustodianImports", "AdminRepIdName", "admin");
    inst_.SetSrvConfig(std::string(kImportUserPasswordValue), ProtectValue("Initial-Pass-7"));
    inst_.SetSrvConfig(std::string(kImportUserEMailValue), "desk@example.org");

    // The blanks around the id are meant: the rows below must hold "R2" without them.
    auto d = Driver("ext.zip", " R2 ");
    // The steps are called one by one because the user file can be read only between unpacking and
    // the end of the load; DoLoadAndImportData would have removed it again.
    ASSERT_EQ(d->DoUnzipExtractTables(), 0);
    std::int32_t users = 0;
    std::string firstName;
    ASSERT_EQ(d->GetUserLoginCountAndPrefixName(users, firstName), 0);
    EXPECT_EQ(users, 2);
    ASSERT_EQ(d->LoadAllExtractFiles(), 0) << ::testing::PrintToString(lines);
    ASSERT_EQ(d->ImportData(), 0) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Said("Saved table for Portfolio_Transactions...RecCt=3"));

    for (const char* sql : {"Select CDT_RepId from Client_Details", "Select AAL_RepId from Account_Allocation",
                            "Select AFR_RepId from Account_FeeRate", "Select AIR_RepID from Account_InterestRates",
                            "Select ATX_RepId from Account_TaxRates"}) {
        const Texts reps = Values(sql);
        EXPECT_FALSE(reps.empty()) << sql;
        // The set folds equal values, so this holds for one row or many, provided that none kept
        // the R1 it was extracted with.
        EXPECT_EQ(std::set<std::string>(reps.begin(), reps.end()), std::set<std::string>{"R2"}) << sql;
    }
    // the first user row of the file becomes R2, the next finds it present
    EXPECT_EQ(Values("Select CUC_LoginName from General_UserInfo"), (Texts{"ADMIN", "R2"}));
    EXPECT_EQ(Values("Select CUC_UserFullName from General_UserInfo where CUC_LoginName = 'R2'"), Texts{firstName});
    EXPECT_EQ(Values("Select CUC_AccountInitiated from General_UserInfo where CUC_LoginName = 'R2'"), Texts{"2"});
    EXPECT_EQ(Values("Select CUC_Password from General_UserInfo where CUC_LoginName = 'R2'"),
              Texts{"Initial-Pass-7"});
    EXPECT_FALSE(AnyLineHas("Initial-Pass-7"));
    EXPECT_EQ(Values("Select CUC_EMailID from General_UserInfo where CUC_LoginName = 'R2'"),
              Texts{"desk@example.org"});
    // R2 keeps its own P1 and gains P2
    EXPECT_EQ(Values("Select CUP_ParamName || '=' || CUP_ParamValue from General_UserPrefs where CUP_LoginName = 'R2'"),
              (Texts{"P1=mine", "P2=two"}));
    // Two rows in all, so none was also stored under the old login R1.
    EXPECT_EQ(Rows("General_UserPrefs"), 2);
    // The old entries come first in upper case, then the administrator's own login and the new id:
    // "R1;x9" becomes "R1;X9;ADMIN;R2".
    EXPECT_EQ(Values("Select CUC_AssignedReps from General_UserInfo where CUC_LoginName = 'ADMIN'"),
              Texts{"R1;X9;ADMIN;R2"});
}

TEST_P(LoadDb, TheUserFileGivesItsCountAndFirstFullName) {
    if (IsSkipped()) return;
    MemDataSet users;
    users.AddFieldDef("CUC_LoginName", ftString, 22);
    users.AddFieldDef("CUC_UserFullName", ftString, 40);
    users.CreateDataSet();
    // The names are not in alphabetical order, so "Zed First" can be the answer only if the first
    // row of the file counts and not the first login by sorting.
    for (auto [login, name] : {std::pair{"ZED", "Zed First"}, {"AL", "Al Second"}, {"BO", "Bo Third"}}) {
        users.Append();
        users.FieldByName("CUC_LoginName").SetAsString(login);
        users.FieldByName("CUC_UserFullName").SetAsString(name);
        users.Post();
    }
    // No extract is made in this test, so the folder may not exist yet.
    fs::create_directories(folder_);
    users.SaveToFile(folder_ + "General_UserInfo.xml");
    std::int32_t count = 0;
    std::string first;
    EXPECT_EQ(Driver("")->GetUserLoginCountAndPrefixName(count, first), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(first, "Zed First");
}

TEST_P(LoadDb, WithoutTheUserPreferencesFileNoClientUserOrPreferenceIsImported) {
    if (IsSkipped()) return;
    Entries entries = ReadArchive(MakeExtract());
    entries.erase("General_UserPrefs.xml");
    WriteRawZip(folder_ + "noprefs.zip", entries);
    Wipe();
    // The missing file is not a failure of the load: it answers 0, the client object reports -1,
    // and the clients, users and preferences are left out together while accounts, trades and tax
    // rates go in.
    ASSERT_EQ(Load("noprefs.zip"), 0) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Said("Extract Object created for file : " + folder_ + "Client_Details.xml with Error code : -1"));
    for (const char* t : {"Client_Details", "General_UserInfo", "General_UserPrefs"}) EXPECT_EQ(Rows(t), 0) << t;
    EXPECT_EQ(Rows("Account_Details"), 2);
    EXPECT_EQ(Rows("Portfolio_Transactions"), 3);
    EXPECT_EQ(Rows("Account_TaxRates"), 1);
}

TEST_P(LoadDb, ABadArchiveIsRefusedBeforeAnythingIsUnpackedOrLoaded) {
    if (IsSkipped()) return;
    const Entries good = ReadArchive(MakeExtract());
    Wipe();
    // The three bad names lead to this one path: the extract folder lies directly under the root,
    // so "../evil.xml" and "sub/../../evil.xml" both end here, as does the absolute name.
    const fs::path outside = inst_.Root() / "evil.xml";
    struct Case {
        const char* name;
        std::string zip;  // "" writes none
        Entries entries;
        std::string error;  // after "Unable to Unzip extract files. Count : 27. Error - "
    };
    const std::string climbing = "../evil.xml";
    const std::string absolute = outside.string();
    const Case cases[] = {
        {"NoArchive", "missing.zip", {}, "Invalid extract Zip file. File not found. Filename = " + folder_ + "missing.zip"},
        {"NoName", "", {}, "Invalid extract Zip file name. Filename = "},
        {"Climbing", "climb.zip", {{"Account_Details.xml", good.at("Account_Details.xml")}, {climbing, "x"}}, ""},
        {"Absolute", "abs.zip", {{"Account_Details.xml", good.at("Account_Details.xml")}, {absolute, "x"}}, ""},
        {"Nested", "nest.zip", {{"Client_Details.xml", good.at("Client_Details.xml")}, {"sub/../../evil.xml", "x"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases have no entries and write no archive: one names a file that does not
        // exist, the other gives no name at all.
        if (!c.entries.empty()) WriteRawZip(folder_ + c.zip, c.entries);
        lines.clear();
        try {
            // A refused archive is answered with an exception and not with a result code.
            // ADD_FAILURE lets the remaining cases run if none comes.
            Load(c.zip);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            const std::string head = "Unable to Unzip extract files. Count : 27. Error - ";
            EXPECT_TRUE(e.Message().starts_with(head)) << e.Message();
            // Where the case gives no text, the start of the message is all that is checked.
            if (!c.error.empty()) {
                EXPECT_EQ(e.Message(), head + c.error);
            }
        }
        EXPECT_EQ(XmlFilesIn(folder_), Texts{});
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(Said("Unzipped extract files..."));
        ExpectNothingImported();
    }
}

TEST_P(LoadDb, NoUnpackedFileIsLeftWhetherTheLoadStopsOrNot) {
    if (IsSkipped()) return;
    const Entries good = ReadArchive(MakeExtract());
    Entries cut = good;
    std::string& accounts = cut.at("Account_Details.xml");
    // Half of the file is no complete XML document, so loading this table must fail after the
    // archive itself was unpacked without error.
    accounts.resize(accounts.size() / 2);
    // pricing files that no object loads with pricing left out, and a table file in a folder
    Entries extra = good;
    for (const char* f : {"SecList_PriceHistory.xml", "SecList_DividendHistory.xml", "SecList_FinancialsHistory.xml",
                          "SecList_NotesHistory.xml", "sub/Account_Details.xml"})
        extra[f] = good.at("Account_Notes.xml");
    const std::string longestRep(20, 'L');  // a login's width: clients and user take it whole
    struct Case {
        const char* zip;
        // A reference, not a copy: the maps above must live as long as this table of cases.
        const Entries& entries;
        std::string prefix;
        std::string failedTable;  // "": the load answers 0
    };
    const Case cases[] = {
        {"cut.zip", cut, "", "Account_Details"},
        {"extra.zip", extra, "", ""},
        {"rep.zip", good, longestRep, ""},
        {"longrep.zip", good, longestRep + "X", "Client_Details"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        WriteRawZip(folder_ + c.zip, c.entries);
        Wipe();
        lines.clear();
        // A table that cannot be loaded answers 1, before the import begins; a failed write
        // answers 3, as the next test shows.
        EXPECT_EQ(Load(c.zip, c.prefix), c.failedTable.empty() ? 0 : 1) << ::testing::PrintToString(lines);
        EXPECT_EQ(XmlFilesIn(folder_), Texts{});
        // The folder made for "sub/Account_Details.xml" has to go as well, not just the file in
        // it.
        EXPECT_FALSE(fs::exists(folder_ + "sub"));
        if (!c.failedTable.empty()) {
            EXPECT_TRUE(Said("Error loading data from table : " + c.failedTable)) << ::testing::PrintToString(lines);
            EXPECT_FALSE(Said("Loaded table for " + c.failedTable + "..."));
            // The database was wiped for this case, so any row found would come from the stopped
            // load. The checks after the continue apply to successful loads.
            ExpectNothingImported();
            continue;
        }
        EXPECT_EQ(Rows("Account_Details"), 2);
        if (!c.prefix.empty()) {
            EXPECT_EQ(Values("Select distinct CDT_RepId from Client_Details"), Texts{c.prefix});
            EXPECT_EQ(Values("Select CUC_LoginName from General_UserInfo"), Texts{c.prefix});
            EXPECT_EQ(Values("Select distinct CUP_LoginName from General_UserPrefs"), Texts{c.prefix});
        }
    }
    // The lines are cleared at the start of each case, so these belong to the last one. The case
    // with 21 characters must therefore stay at the end of the list.
    EXPECT_TRUE(Said("Error - The new representative id \"" + longestRep +
                     "X\" is longer than 20 characters, the most a representative's login may have. "
                     "Give a shorter one."))
        << ::testing::PrintToString(lines);
}

TEST_P(LoadDb, AFailingTableWriteAnswers3AndRollsEverythingBack) {
    if (IsSkipped()) return;
    MakeExtract();
    Wipe();
    struct Case {
        const char* table;  // dropped once loaded: its write fails; nullptr: the connection is closed instead
        bool batchWrite;    // written in one batch (else row by row through the callback)
    };
    // The archive is made once and unpacked again for each case. No wipe is needed in between,
    // because each case must itself leave the tables empty.
    for (const Case& c : {Case{"Account_Notes", true}, Case{"SecList_Types", false}, Case{nullptr, true}}) {
        SCOPED_TRACE(c.table ? c.table : "closed connection");
        lines.clear();
        auto d = Driver("ext.zip");
        ASSERT_EQ(d->DoUnzipExtractTables(), 0);
        ASSERT_EQ(d->LoadAllExtractFiles(), 0) << ::testing::PrintToString(lines);
        if (c.table) {
            // Dropping comes after LoadAllExtractFiles has answered 0, so that the write alone can
            // fail.
            Db().Execute(std::string("Drop table ") + c.table);
        } else {
            d->ExtractDBConnection()->Close();
        }
        EXPECT_EQ(d->ImportData(), 3);
        if (c.table) {
            EXPECT_TRUE(AnyLineHas(std::string("Unable to save table for ") + c.table + ". Error : "))
                << ::testing::PrintToString(lines);
            // The two clients were written before the failing table was reached. That line
            // together with the empty Client_Details below is the proof of the rollback.
            EXPECT_TRUE(Said("Saved table for Client_Details...RecCt=2"));
            EXPECT_TRUE(Said("Unable to save all tables. Result = 3. Rolling back Database Transaction..."));
        } else {
            EXPECT_TRUE(Said("Unable to save the tables: not connected to the Quorvel/net Database."))
                << ::testing::PrintToString(lines);
        }
        EXPECT_EQ(lines.back(), "Imported data with Code = 3");
        ExpectNothingImported();
        EXPECT_EQ(Rows("General_UserPrefs"), 0);
        // Puts the dropped table back, without which the next case would fail on this table and
        // not on its own.
        if (c.table) CreateMissingTables(Db());
    }
}

// A TEST_P body runs only where its suite is instantiated, so the tests above depend on this line.
QV_BOTH_BACKENDS(LoadDb);

// ---- the initial password of imported users

TEST(ExtractLoadSettings, TheInitialPasswordIsAProtectedSettingElseRandom) {
    test::TestInstallation inst;
    // Expects the fallback: 16 letters and digits, and another value on the next call, so nothing
    // stored is being handed out.
    const auto random = [] {
        const std::string a = ImportedUserPassword();
        const std::string b = ImportedUserPassword();
        EXPECT_TRUE(IsAlnum16(a)) << a;
        EXPECT_NE(a, b);
    };
    random();  // nothing stored
    // A readable value is not taken as the password: without the protected form the setting counts
    // as absent.
    inst.SetSrvConfig(std::string(kImportUserPasswordValue), "in-the-clear");
    random();
    // The prefix alone does not do either. What follows it does not decrypt, and the answer is a
    // random password instead of an error.
    inst.SetSrvConfig(std::string(kImportUserPasswordValue), std::string(kProtectedValuePrefix) + "AAAA");
    random();
    inst.SetSrvConfig(std::string(kImportUserPasswordValue), ProtectValue("Pass word 1"));
    // The stored value comes back whole, blanks included.
    EXPECT_EQ(ImportedUserPassword(), "Pass word 1");
    EXPECT_EQ(ImportedUserEMailId(), "");
    inst.SetSrvConfig(std::string(kImportUserEMailValue), "desk@example.org");
    EXPECT_EQ(ImportedUserEMailId(), "desk@example.org");
}

}  // namespace
}  // namespace qv::qvextract_load_test
