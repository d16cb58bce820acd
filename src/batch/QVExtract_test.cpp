// Client and account extracts on both engines: the archives read back entry by entry, the driver's
// answers and names, masking, failures, and job 24 on a running service.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "batch/QVExtract.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/zip/ZipArchive.h"
#include "schema/ServerDBAccess.h"
#include "schema/io_ClBk.h"

namespace qv::qvextract_test {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Entries = std::map<std::string, std::string>;  // entry name -> content

// The archive names expected below carry this moment, as 03152024-1005 in the account extracts and
// as 031524-1005 in the driver's default name, so a new value here changes those literals too.
const TDateTime kExtractNow = EncodeDateTime(2024, 3, 15, 10, 5, 0, 0);
// T1's birth date; the masking test expects a date earlier than this one by at most 365 days.
const TDateTime kBorn = EncodeDate(1960, 7, 4);

// The archive's entries with their contents.
Entries ReadArchive(const std::string& path) {
    const ZipReader reader(path);
    Entries out;
    // Entries are keyed by name, so two entries of one name would count once in the size checks.
    for (const ZipEntry& e : reader.Entries()) out[e.Name] = reader.Read(e);
    return out;
}

std::unique_ptr<MemDataSet> LoadXml(const std::string& xml) {
    auto ds = std::make_unique<MemDataSet>();
    ds->LoadFromXml(xml);
    return ds;
}

// One column of every row of an entry, sorted.
Texts Column(const Entries& entries, const std::string& entry, const std::string& column) {
    const auto it = entries.find(entry);
    // A missing entry gives a marker row instead of an exception, so a failed comparison names the
    // entry, and a missing file cannot pass for an empty one, which gives an empty list.
    if (it == entries.end()) return {"<no entry " + entry + ">"};
    auto ds = LoadXml(it->second);
    Texts out;
    for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(ds->FieldByName(column).AsString());
    // Sorted because the expected lists must not depend on the order in which an engine returns
    // rows. Duplicates stay: two trades of AC/1 give its number twice.
    std::sort(out.begin(), out.end());
    return out;
}

// The folder must exist, since directory_iterator throws on a missing one. An empty answer means
// that no loose XML file is left beside the archives.
Texts XmlFilesIn(const std::string& folder) {
    Texts out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".xml") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The 21 table files of an account extract and the two user files.
Texts AccountExtractEntries() {
    Texts out{"General_UserInfo.xml", "General_UserPrefs.xml"};
    for (int rt : {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 26, 30})
        out.push_back(std::string(RecTypeTableName(rt)) + ".xml");
    // The names are compared with the keys of a std::map, which come out in ascending order, so
    // this list has to be sorted the same way.
    std::sort(out.begin(), out.end());
    return out;
}

// Clients T1 (rep R1: AC/1 and O'NEIL-1), T2 (rep R2: AC/2), T3 (no rep: AC/3) and T9 without
// accounts. AC/1 trades IBM and has SPX as its benchmark, AC/2 trades MSFT.
class ExtractDb : public test::BatchServiceDb {
protected:
    void SetUp() override {
        // The clock is fixed before Prepare, so whatever the set-up and the extracts read from it
        // is already the moment of the expected names.
        extract_clock_ = std::make_unique<test::ScopedClock>(std::make_shared<FakeClock>(kExtractNow));
        Prepare(false);
        // A skip raised inside Prepare returns from Prepare only, so the flag is tested here
        // before the database is opened.
        if (IsSkipped()) return;
        StartMonitor();
        own_db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        Fill();
        // The callback holds a plain pointer to own_db_, and ops_ is handed a plain pointer to the
        // callback, so both targets have to outlive their users.
        callback_ = std::make_unique<TIOCallBackType>(
            nullptr, [](TObject*, const std::string&) {}, nullptr, &own_db_);
        ops_ = std::make_unique<TFsvOps>("tester");
        ops_->SetCallback(callback_.get());
        folder_ = GetAcctArchivedPath();
    }
    void TearDown() override {
        // Released against the order of SetUp: ops_ goes before the callback it was given, and the
        // callback before the connection it points to. The clock is not touched here and stays
        // fixed through the base class's tear-down.
        ops_.reset();
        callback_.reset();
        own_db_.Close();
        BatchServiceDb::TearDown();
    }
    // The first argument of Insert is the record type, which also picks the table file of an
    // extract: 1 for clients, 3 for accounts, 12 for trades. Several rows exist only to be left
    // out of an archive, so adding or removing rows shifts the expected lists.
    void Fill() {
        Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "R1"}, {"CDT_LastName", "Smith"},
                   {"CDT_FirstNameMI", "Anna B"}, {"CDT_HomePhone", "555-0100"}, {"CDT_TaxRateClass", "TX1"},
                   {"CDT_DateOfBirth", Variant::FromDate(kBorn)}});
        Insert(1, {{"CDT_TaxIdentifier", "T2"}, {"CDT_RepId", "R2"}, {"CDT_LastName", "Jones"}});
        Insert(1, {{"CDT_TaxIdentifier", "T3"}, {"CDT_LastName", "Nobody"}});
        // A client with a representative but no account: an extract of T9 finds the client and
        // then nothing to extract.
        Insert(1, {{"CDT_TaxIdentifier", "T9"}, {"CDT_RepId", "R1"}});
        // The dashes matter: the masking test expects them dropped from this number.
        Insert(2, {{"CBF_TaxIdentifier", "T1"}, {"CBF_BenefTaxID", "123-45-6789"}, {"CBF_BenefLastName", "Smith"}});
        Insert(3, test::AccountRow("AC/1", {{"ADT_TaxIdentifier", "T1"}, {"ADT_FeeClass", "FC1"},
                                            {"ADT_UseAcctIndices", true}, {"ADT_PrimaryMarketIndex", "SPX"},
                                            {"ADT_AccountTitle", "Smith Family Trust"}}));
        // The apostrophe checks that an account number reaches the statements as a value and not
        // as part of their text. The account also belongs to T1, so an extract of AC/1 alone has
        // to leave it out.
        Insert(3, test::AccountRow("O'NEIL-1", {{"ADT_TaxIdentifier", "T1"}, {"ADT_FeeClass", "FC1"}}));
        Insert(3, test::AccountRow("AC/2", {{"ADT_TaxIdentifier", "T2"}, {"ADT_FeeClass", "FC2"}}));
        // Neither a fee class here nor a representative on its client: this account gives the
        // archive whose user files hold no rows.
        Insert(3, test::AccountRow("AC/3", {{"ADT_TaxIdentifier", "T3"}}));
        Insert(7, {{"AFR_FeeClass", "FC1"}, {"AFR_FeeRate", 1.0}});
        // FC2 is used by AC/2 alone, so it must not appear in the extract of AC/1, which expects
        // FC1 only.
        Insert(7, {{"AFR_FeeClass", "FC2"}, {"AFR_FeeRate", 2.0}});
        Insert(11, {{"ATX_TaxRateClass", "TX1"}});
        // No client has TX2, so only TX1 may come out with T1's account.
        Insert(11, {{"ATX_TaxRateClass", "TX2"}});
        // SPX is never traded; it can enter the extract of AC/1 only as that account's primary
        // market index.
        for (const char* s : {"IBM", "MSFT", "SPX"}) Insert(19, test::SecurityRow(s));
        // The one price row, dated the day before the fixed clock; it is looked for only where the
        // price history is asked for.
        Insert(23, {{"SPH_Symbol", "IBM"}, {"SPH_Date", Variant::FromDate(kExtractNow - 1)}, {"SPH_Close", 100.0}});
        Insert(21, {{"SLT_TypeGrpEtc", "ST"}, {"SLT_Category", 1}});
        const TDateTime day = EncodeDate(2024, 3, 1);
        // Two trades on different days for AC/1, so its transaction file must hold exactly two
        // rows, while the IBM trade of O'NEIL-1 below must not be a third.
        Insert(12, test::TradeRow("AC/1", day, "BUY", "IBM", 10, 1000));
        Insert(12, test::TradeRow("AC/1", day + 1, "BUY", "IBM", 5, 500));
        Insert(12, test::TradeRow("AC/2", day, "BUY", "MSFT", 10, 1000));
        Insert(12, test::TradeRow("O'NEIL-1", day, "BUY", "IBM", 1, 100));
        // No client has R9, so this user must not be in an archive. Only the first element spells
        // out std::tuple; the other two take their type from it.
        for (auto [login, password, name] :
             {std::tuple{"R1", "secret", "Rep One"}, {"R2", "secret2", "Rep Two"}, {"R9", "secret9", "Rep Nine"}}) {
            Params p;
            p.Add("L").SetAsString(login);
            p.Add("P").SetAsString(password);
            p.Add("N").SetAsString(name);
            own_db_.Execute(
                "Insert into General_UserInfo (CUC_LoginName, CUC_Password, CUC_UserFullName, CUC_UserLevel) "
                "values (:L, :P, :N, 1)",
                p);
        }
        // Only R1 has a preference, so an archive whose sole representative is R2 expects an empty
        // preference file.
        own_db_.Execute("Insert into General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) "
                        "values ('R1', 'P', 'V')");
    }
    // Kind 1 takes client tax identifiers and kind 3 account numbers. A result of 0 does not prove
    // that an archive was made: ids without accounts also give 0. Progress lines are appended to
    // `lines`, which the tests clear themselves when they need a fresh run.
    std::uint8_t Extract(std::uint8_t kind, const Texts& ids) {
        StringList list;
        for (const auto& id : ids) list.Add(id);
        return ExtractAccountsToZip(kind, list, *ops_, [this](TObject*, const std::string& l) { lines.push_back(l); });
    }
    // Compares whole lines, so a message with any extra text does not count.
    bool Said(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    // A driver on the installation's settings, its lines into `lines`, writing into a folder of the test.
    std::unique_ptr<TBatchQVGenDataExtract> Driver() {
        auto d = std::make_unique<TBatchQVGenDataExtract>(&TheServerSettings());
        d->FUpdateCallBackAdd = [this](TObject*, const std::string& l) { lines.push_back(l); };
        // The closing slash is needed because file names are joined to the base path by plain
        // concatenation. The folder does not exist yet, and one test checks that a refused extract
        // does not make it.
        d->FBasePath = (inst_.Root() / "extracts").string() + "/";
        AddAllExtractTables(*d);
        return d;
    }

    // A job server's monitor moves a fake clock on by its waits: the jobs' clock steps instead.
    std::unique_ptr<test::ScopedClock> extract_clock_;
    // Members are destroyed in reverse order of declaration, so even after a set-up that stopped
    // half-way ops_ goes first, then the callback, then this connection, and the clock last.
    Connection own_db_;
    std::unique_ptr<TIOCallBackType> callback_;
    std::unique_ptr<TFsvOps> ops_;
    std::string folder_;
    Texts lines;
};

TEST_P(ExtractDb, AnAccountExtractHoldsTheAccountsRowsAndNeverReplacesAnEarlierArchive) {
    if (IsSkipped()) return;
    ASSERT_EQ(Extract(3, {"AC/1"}), 0) << ::testing::PrintToString(lines);
    // The slash of AC/1 cannot stand in a file name and becomes an underscore; the date follows as
    // month, day and year, then hour and minute.
    const std::string zip = folder_ + "Ext-AC_1-03152024-1005.zip";
    ASSERT_TRUE(fs::exists(zip)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Said("Extracted Accounts into file name : " + zip));
    // The front of the list is checked, so this has to be the very first line reported.
    EXPECT_EQ(lines.front(), "Starting Quorvel/net Account extract process for 1 Account Details");
    const Entries entries = ReadArchive(zip);
    Texts names;
    for (const auto& [name, content] : entries) names.push_back(name);
    EXPECT_EQ(names, AccountExtractEntries());
    // The XML files are written to the same folder first and must be gone once they are in the
    // archive.
    EXPECT_EQ(XmlFilesIn(folder_), Texts{});

    EXPECT_EQ(Column(entries, "Portfolio_Transactions.xml", "PTR_ClientAccountNumber"), (Texts{"AC/1", "AC/1"}));
    EXPECT_EQ(Column(entries, "Account_Details.xml", "ADT_ClientAccountNumber"), Texts{"AC/1"});
    EXPECT_EQ(Column(entries, "Client_Details.xml", "CDT_TaxIdentifier"), Texts{"T1"});
    EXPECT_EQ(Column(entries, "Client_Benef.xml", "CBF_BenefTaxID"), Texts{"123-45-6789"});
    EXPECT_EQ(Column(entries, "Account_FeeRate.xml", "AFR_FeeClass"), Texts{"FC1"});
    EXPECT_EQ(Column(entries, "Account_TaxRates.xml", "ATX_TaxRateClass"), Texts{"TX1"});
    // the benchmark index goes with the traded security; the security list is whole
    EXPECT_EQ(Column(entries, "SecList_FixedData.xml", "SLF_Symbol"), (Texts{"IBM", "SPX"}));
    EXPECT_EQ(Column(entries, "SecList_Types.xml", "SLT_TypeGrpEtc"), Texts{"ST"});
    // an empty table is its columns alone
    auto notes = LoadXml(entries.at("Account_Notes.xml"));
    EXPECT_TRUE(notes->IsEmpty());
    EXPECT_NE(notes->FindField("ANT_Note"), nullptr);
    // the representative's row without its password
    auto users = LoadXml(entries.at("General_UserInfo.xml"));
    // The whole field list is compared in order, so a new column in the file fails here until
    // someone decides that it may leave the system.
    EXPECT_EQ(users->FieldNames(),
              (Texts{"CUC_LoginName", "CUC_ClientID", "CUC_UserFullName", "CUC_UserLevel", "CUC_EMailID"}));
    EXPECT_EQ(Column(entries, "General_UserInfo.xml", "CUC_LoginName"), Texts{"R1"});
    // The raw text is searched, not just the columns. The word also begins the passwords of R2 and
    // R9, so one search covers all three users.
    EXPECT_EQ(entries.at("General_UserInfo.xml").find("secret"), std::string::npos);
    EXPECT_EQ(Column(entries, "General_UserPrefs.xml", "CUP_ParamValue"), Texts{"V"});

    // the same minute again: a new archive beside the first
    lines.clear();
    // The clock stands still, so both repeats fall in the same minute and get the suffixes -2 and
    // -3.
    ASSERT_EQ(Extract(3, {"AC/1"}), 0);
    EXPECT_TRUE(fs::exists(folder_ + "Ext-AC_1-03152024-1005-2.zip"));
    ASSERT_EQ(Extract(3, {"AC/1"}), 0);
    EXPECT_TRUE(fs::exists(folder_ + "Ext-AC_1-03152024-1005-3.zip"));
    // The first archive is read again in full and compared, which shows that the later runs did
    // not write to it.
    EXPECT_EQ(ReadArchive(zip), entries);
}

TEST_P(ExtractDb, ClientAndAccountListsNameTheirArchives) {
    if (IsSkipped()) return;
    struct Case {
        std::uint8_t kind;
        Texts ids;
        std::string zip;  // "": no archive
        Texts accounts;   // of Account_Details.xml
        Texts reps;       // of General_UserInfo.xml
    };
    // With several accounts the name carries their number, counted over accounts and not over the
    // ids given: T1 has two and T2 one, hence 3Accts for two clients. A single account gives its
    // own number.
    const Case cases[] = {
        {1, {"T1", "T2"}, "Ext-3Accts-03152024-1005.zip", {"AC/1", "AC/2", "O'NEIL-1"}, {"R1", "R2"}},
        {3, {"O'NEIL-1"}, "Ext-O'NEIL-1-03152024-1005.zip", {"O'NEIL-1"}, {"R1"}},
        {3, {"AC/2", "AC/3"}, "Ext-2Accts-03152024-1005.zip", {"AC/2", "AC/3"}, {"R2"}},
        // no representative: the user files hold no rows
        {3, {"AC/3"}, "Ext-AC_3-03152024-1005.zip", {"AC/3"}, {}},
        // a value pasted into a statement would match every row
        {3, {"x') or ('1'='1"}, "", {}, {}},
        {1, {"T9"}, "", {}, {}},
        {3, {"NOPE"}, "", {}, {}},
    };
    for (const Case& c : cases) {
        // Adds the first id to each failure message, since all cases share the checks below.
        SCOPED_TRACE(c.ids[0]);
        lines.clear();
        // Emptied before each case, so the is_empty check sees only what this case left behind.
        for (const auto& e : fs::directory_iterator(folder_)) fs::remove(e.path());
        ASSERT_EQ(Extract(c.kind, c.ids), 0) << ::testing::PrintToString(lines);
        // No account found is an answer and not an error: the result is still 0, and only the last
        // line and the empty folder tell it apart.
        if (c.zip.empty()) {
            EXPECT_EQ(lines.back(), "No Accounts associated with client record, no extract created");
            EXPECT_TRUE(fs::is_empty(folder_));
            continue;
        }
        const Entries entries = ReadArchive(folder_ + c.zip);
        // The 21 table files and the two user files, present even when some of them hold no rows.
        EXPECT_EQ(entries.size(), 23u);
        EXPECT_EQ(Column(entries, "Account_Details.xml", "ADT_ClientAccountNumber"), c.accounts);
        EXPECT_EQ(Column(entries, "General_UserInfo.xml", "CUC_LoginName"), c.reps);
        EXPECT_EQ(Column(entries, "General_UserPrefs.xml", "CUP_LoginName"),
                  std::count(c.reps.begin(), c.reps.end(), "R1") ? Texts{"R1"} : Texts{});
    }
}

TEST_P(ExtractDb, TheDriverAnswersWhatIsMissingAndNamesItsArchive) {
    if (IsSkipped()) return;
    {
        auto d = Driver();
        // The tables are looked at before the accounts: with AC/1 given but no tables the answer
        // is 1.
        d->FExtractTables.clear();
        d->FExtractAccounts.Add("AC/1");
        EXPECT_EQ(d->ExtractData(), 1);
        EXPECT_EQ(lines.back(), "No extract tables specified.");
    }
    {
        auto d = Driver();
        // An unknown account leads to no client, so the complaint is about clients (2) and not
        // about accounts.
        d->FExtractAccounts.Add("NOPE");
        EXPECT_EQ(d->ExtractData(), 2);
        EXPECT_EQ(lines.back(), "No extract clients specified.");
    }
    {
        auto d = Driver();
        // T9 does exist, so the client check passes and the missing accounts give 3.
        d->FExtractClients.Add("T9");
        EXPECT_EQ(d->ExtractData(), 3);
        EXPECT_EQ(lines.back(), "No extract accounts specified.");
    }
    // All three refusals have to come before anything is written, even before the base folder is
    // made.
    EXPECT_FALSE(fs::exists(inst_.Root() / "extracts"));

    // the default name; the price history when asked for
    auto d = Driver();
    // Only the client is given; the driver finds both of T1's accounts itself, as the account list
    // below shows.
    d->FExtractClients.Add("T1");
    d->FIncludePricingInfo = true;
    ASSERT_EQ(d->ExtractData(), 0) << ::testing::PrintToString(lines);
    // FZipExtFileName was left empty, so the driver fills in the name it chose; the year has two
    // digits here, unlike in the account extracts.
    EXPECT_EQ(d->FZipExtFileName, "QVDBExtract031524-1005.zip");
    EXPECT_EQ(lines.back(), "  End ExtractData - After ZipExtractFiles, B4 End with Code = 0");
    const Entries entries = ReadArchive(d->FBasePath + "QVDBExtract031524-1005.zip");
    // Four more than the 23 entries of an account extract; the price history is among them.
    EXPECT_EQ(entries.size(), 27u);
    EXPECT_EQ(Column(entries, "SecList_PriceHistory.xml", "SPH_Symbol"), Texts{"IBM"});
    EXPECT_EQ(Column(entries, "Account_Details.xml", "ADT_ClientAccountNumber"), (Texts{"AC/1", "O'NEIL-1"}));

    // a given name is replaced
    const std::string given = d->FBasePath + "given.zip";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // extract starts. Its plain text is no zip, so reading the archive below works only if the
    // file was really replaced.
    std::ofstream(given) << "an older archive";
    auto again = Driver();
    again->FExtractAccounts.Add("AC/2");
    again->FZipExtFileName = "given.zip";
    ASSERT_EQ(again->ExtractData(), 0);
    EXPECT_EQ(Column(ReadArchive(given), "Portfolio_Transactions.xml", "PTR_Symbol"), Texts{"MSFT"});
    EXPECT_EQ(XmlFilesIn(d->FBasePath), Texts{});
}

TEST_P(ExtractDb, MaskedExtractsJoinAndKeepToTheirColumns) {
    if (IsSkipped()) return;
    auto d = Driver();
    d->FExtractAccounts.Add("AC/1");
    // The driver is given the representative directly here, which is why R1's user row can be
    // checked further down.
    d->FExtRepIdStrList.Add("R1");
    d->FScramblePersonalInfo = true;
    d->FZipExtFileName = "masked.zip";
    ASSERT_EQ(d->ExtractData(), 0) << ::testing::PrintToString(lines);
    const Entries entries = ReadArchive(d->FBasePath + "masked.zip");
    // The masked identifier of the client row is the yardstick: the beneficiary and account rows
    // must carry the same text, or the tables would no longer join.
    const Texts taxId = Column(entries, "Client_Details.xml", "CDT_TaxIdentifier");
    ASSERT_EQ(taxId.size(), 1u);
    EXPECT_NE(taxId[0], "T1");
    EXPECT_EQ(taxId[0].front(), '~');
    EXPECT_EQ(Column(entries, "Client_Benef.xml", "CBF_TaxIdentifier"), taxId);
    EXPECT_EQ(Column(entries, "Account_Details.xml", "ADT_TaxIdentifier"), taxId);
    const Texts acct = Column(entries, "Account_Details.xml", "ADT_ClientAccountNumber");
    EXPECT_NE(acct, Texts{"AC/1"});
    // Both trades have to carry the masked number of the account row, for the same reason.
    EXPECT_EQ(Column(entries, "Portfolio_Transactions.xml", "PTR_ClientAccountNumber"), (Texts{acct[0], acct[0]}));
    // separators dropped, the last two kept, no "~"
    const Texts benef = Column(entries, "Client_Benef.xml", "CBF_BenefTaxID");
    ASSERT_EQ(benef.size(), 1u);
    // 123-45-6789 has 11 characters; without its two dashes 9 remain, and the last two, from
    // position 7 on, are still 89.
    EXPECT_EQ(benef[0].size(), 9u);
    EXPECT_EQ(benef[0].substr(7), "89");
    // Only the first letter of the whole value stays, and spaces are kept: Smith becomes Sxxxx and
    // Anna B becomes Axxx x, with no capital left in the second word.
    EXPECT_EQ(Column(entries, "Client_Details.xml", "CDT_LastName"), Texts{"Sxxxx"});
    EXPECT_EQ(Column(entries, "Client_Details.xml", "CDT_FirstNameMI"), Texts{"Axxx x"});
    // A phone number keeps nothing, not even its dash: the 8 characters of 555-0100 become 8 times
    // x.
    EXPECT_EQ(Column(entries, "Client_Details.xml", "CDT_HomePhone"), Texts{"xxxxxxxx"});
    EXPECT_EQ(Column(entries, "Account_Details.xml", "ADT_AccountTitle"), Texts{"Sxxxx xxxxxx xxxxx"});
    auto clients = LoadXml(entries.at("Client_Details.xml"));
    clients->First();
    const TDateTime born = clients->FieldByName("CDT_DateOfBirth").AsDateTime();
    // The date has to move back by at least something and by no more than 365 days.
    EXPECT_LT(born, kBorn);
    EXPECT_GE(born, kBorn - 365);
    // what is not personal, and the user files, stay clear
    EXPECT_EQ(Column(entries, "Portfolio_Transactions.xml", "PTR_Symbol"), (Texts{"IBM", "IBM"}));
    EXPECT_EQ(Column(entries, "General_UserInfo.xml", "CUC_UserFullName"), Texts{"Rep One"});
    // no value is longer than its column
    for (const auto& [name, xml] : entries) {
        auto ds = LoadXml(xml);
        for (ds->First(); !ds->Eof(); ds->Next())
            for (int i = 0; i < ds->FieldCount(); ++i) {
                const Field& f = ds->Fields(i);
                // Only columns with a declared width are checked. Masking can add a leading mark,
                // so a value that filled its column could otherwise grow past it.
                if (f.Size() > 0) {
                    EXPECT_LE(static_cast<int>(f.AsString().size()), f.Size()) << name << f.FieldName();
                }
            }
    }
}

// Masking a table's rows writes a masked copy: the rows themselves keep their values.
TEST(ExtractMasking, TheSavedRowsAreACopy) {
    MemDataSet rows;
    // The widths matter: the salutation column holds just the three characters of its value, so
    // its mask has no room for an extra one.
    rows.AddFieldDef("CDT_TaxIdentifier", ftString, 22);
    rows.AddFieldDef("CDT_Salutation", ftString, 3);
    rows.AddFieldDef("CDT_ReportPwd", ftString, 20);
    rows.CreateDataSet();
    // The first two values are the same digits with and without dashes, and the third is as short
    // as the part that masking keeps.
    for (const char* tax : {"123-45-6789", "123456789", "AB"}) {
        rows.Append();
        rows.FieldByName("CDT_TaxIdentifier").SetAsString(tax);
        rows.FieldByName("CDT_Salutation").SetAsString("Mr.");
        rows.FieldByName("CDT_ReportPwd").SetAsString("pw");
        rows.Post();
    }
    const fs::path file = fs::path(::testing::TempDir()) / "qv_extract_mask.xml";
    TQVOneTableExtract table(1, StringList(), "*", "CDT_TaxIdentifier", "");
    // The code is set by hand, and both forms of the number are masked with this one code.
    table.ScrambleCode = 977;
    table.SaveExtractToFile(rows, file.string());
    MemDataSet saved;
    saved.LoadFromFile(file.string());
    // The file is removed before the first check, so a failing assertion does not leave it behind.
    fs::remove(file);
    Texts before, after;
    for (rows.First(); !rows.Eof(); rows.Next()) before.push_back(rows.Fields(0).AsString());
    for (saved.First(); !saved.Eof(); saved.Next()) after.push_back(saved.Fields(0).AsString());
    EXPECT_EQ(before, (Texts{"123-45-6789", "123456789", "AB"}));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], after[1]);  // separators do not count
    // AB consists only of the two kept characters, so nothing but the mark is added.
    EXPECT_EQ(after[2], "~AB");
    // The mark alone is not enough; the digits themselves must have changed.
    EXPECT_NE(after[0], "~123456789");
    saved.First();
    // Punctuation is masked too: the full stop of Mr. becomes an x.
    EXPECT_EQ(saved.FieldByName("CDT_Salutation").AsString(), "Mxx");
    // A password keeps no first letter, unlike the salutation.
    EXPECT_EQ(saved.FieldByName("CDT_ReportPwd").AsString(), "xx");
}

TEST_P(ExtractDb, FailuresSayWhyAndLeaveNoArchive) {
    if (IsSkipped()) return;
    {
        // a base folder that cannot be made
        auto d = Driver();
        d->FExtractAccounts.Add("AC/1");
        // The parent folder does not exist either, which is what makes the creation fail.
        d->FBasePath = (inst_.Root() / "no" / "such").string() + "/";
        const std::string text = "Cannot create extracts directory. Pls try again. Folder : " + d->FBasePath;
        // Caught by hand because the text of the exception is checked as well; the same text must
        // also be the last progress line.
        try {
            d->ExtractData();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), text);
        }
        EXPECT_EQ(lines.back(), text);
    }
    // an XML file gone before the zip: the archive would not hold them all
    lines.clear();
    const std::string notes = folder_ + "Account_Notes.xml";
    const auto removeNotes = [&](TObject*, const std::string& l) {
        lines.push_back(l);
        // The progress line serves as the moment to act: by then Account_Notes.xml has been
        // written and the zip has not begun. If the tables are extracted in another order, this
        // trigger has to be chosen again.
        if (l.starts_with("Extracted table for Portfolio_FundAcctgShares")) fs::remove(notes);
    };
    StringList ids;
    ids.Add("AC/1");
    // Nothing is thrown for a failed zip; the result 9 also appears in the last line.
    EXPECT_EQ(ExtractAccountsToZip(3, ids, *ops_, removeNotes), 9);
    const std::string zip = folder_ + "Ext-AC_1-03152024-1005.zip";
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_TRUE(Said("Unable to zip extract files. Count : 23. Error - Error - Could not zip extract files. Count : 23"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "Unable to extract data into file :  " + zip + ". Result = 9");
    // the files written stay for a look
    EXPECT_EQ(XmlFilesIn(folder_).size(), 22u);

    // the archive folder cannot be made
    fs::remove_all(GetAcctArchivedPath());
    // A plain file now has the name of the archive folder, so the folder cannot be created. It
    // goes in only after remove_all has cleared that name.
    std::ofstream(GetArchivedPath() + "ClientAndAccounts") << "in the way";
    lines.clear();
    // This entry point answers with a code, while the driver above throws when its own folder
    // cannot be made.
    EXPECT_EQ(Extract(3, {"AC/1"}), 1);
    EXPECT_EQ(lines.back(), "Unable to create Extract Folder, Code : 4 for " + GetAcctArchivedPath());
}

// A TEST_P suite has no cases until it is instantiated; this gives it one set for each engine.
QV_BOTH_BACKENDS(ExtractDb);

// ---- job 24 on a running service

class ExtractJobDb : public ExtractDb {
protected:
    // Replaces the set-up of ExtractDb without calling it: ops_, callback_ and folder_ stay empty,
    // so Extract, which dereferences ops_, cannot be used in this class.
    void SetUp() override {
        extract_clock_ = std::make_unique<test::ScopedClock>(std::make_shared<test::SteppingClock>(kExtractNow));
        Prepare(false);
        if (IsSkipped()) return;
        StartService();
        own_db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        Fill();
    }
    void TearDown() override {
        // Goes straight to the base tear-down, as ops_ and callback_ were never made. The stepping
        // clock stays in place until that is done.
        own_db_.Close();
        BatchServiceDb::TearDown();
        extract_clock_.reset();
    }
    Texts Job(const Texts& accounts) {
        // The number sent is the count of accounts less one, so one account sends 0. The cast to
        // int comes before the subtraction, which keeps it in signed arithmetic.
        Texts job{"24", "3", "ann", std::to_string(static_cast<int>(accounts.size()) - 1)};
        job.insert(job.end(), accounts.begin(), accounts.end());
        job.push_back("Orvandel_Status_100");
        return test::RunJob(service_->Port(), job);
    }
};

TEST_P(ExtractJobDb, Job24ExtractsItsAccountsAndFailsForAnUnknownOne) {
    if (IsSkipped()) return;
    // The answer has two lines: 101 first, then 200 when the job succeeded or 201 when it failed,
    // as the unknown account shows below.
    EXPECT_EQ(Job({"AC/1"}), (Texts{"Orvandel_Status_101", "Orvandel_Status_200"}));
    // A job's archive carries the date alone, without the hour and minute of the direct call.
    const std::string zip = GetAcctArchivedPath() + "Ext-AC_1-03152024.zip";
    ASSERT_TRUE(fs::exists(zip)) << ::testing::PrintToString(inst_.JobLogTexts());
    const Entries entries = ReadArchive(zip);
    EXPECT_EQ(entries.size(), 23u);
    EXPECT_EQ(Column(entries, "Portfolio_Transactions.xml", "PTR_ClientAccountNumber"), (Texts{"AC/1", "AC/1"}));
    EXPECT_TRUE(inst_.JobLogHas("Successfully extracted accounts."));

    // The unknown account stops at the client check, so the driver's own line reaches the job log
    // together with the job's error.
    EXPECT_EQ(Job({"NOPE"}), (Texts{"Orvandel_Status_101", "Orvandel_Status_201"}));
    EXPECT_TRUE(inst_.JobLogHas("No extract clients specified."));
    EXPECT_TRUE(inst_.JobLogHas("Error - Unable to extract accounts."));
    EXPECT_FALSE(fs::exists(GetAcctArchivedPath() + "Ext-NOPE-03152024.zip"));
}

QV_BOTH_BACKENDS(ExtractJobDb);

}  // namespace
}  // namespace qv::qvextract_test
