/*
 * Checks the text tables, short strings, value holders, mail settings and value protection of the
 * foundation code. Tests that depend on the time install a FakeClock, and the mail tests add a
 * fresh temporary directory that holds both the registry file and the protection key, so no state
 * passes from one test to the next. Many mail tests write raw registry values first, build a
 * TEmailInfo from them, then read the store, the key file and the captured trace again. The last
 * tests drive ProtectValue and UnprotectValue through damaged data, wrong file modes, failing disk
 * operations and concurrent first use.
 */
#include "foundation/QVTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/ProtectedValue.h"
#include "foundation/QVUtils.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// ---- short strings

TEST(ShortStr, CutsByCharactersNeverInsideOne) {
    // The limit counts characters, not bytes: with max 1, the two four-byte emoji are cut to one,
    // which leaves four bytes.
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 4, "abc"},
        {"", 1, ""},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},          // é é é
        {"a\xE2\x82\xAC" "b", 2, "a\xE2\x82\xAC"},                     // a € b
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},   // two emoji
        {"ab\xE2\x82\xAC", 2, "ab"},                                   // the cut falls before the €
        {"\x80\x80\x80\x80\x80\x80\x80\x80", 2, "\x80\x80\x80\x80\x80\x80\x80\x80"},  // 2 damaged "characters"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8Truncate(c.in, c.max), c.out) << c.in << " / " << c.max;
        // Checked apart from the exact text, because the result must also count as at most max
        // characters when Utf8Length measures it, damaged input included.
        EXPECT_LE(Utf8Length(Utf8Truncate(c.in, c.max)), c.max);
    }
    // Damaged text is still bounded: at most four bytes per counted character.
    EXPECT_LE(Utf8Truncate(std::string(1000, '\x80'), 40).size(), 160u);

    // Four characters fit but take six bytes here, since both accented letters need two. Only the
    // "!" is dropped.
    Str4x s = "\xC3\xA9t\xC3\xA9s!";  // "étés!"
    EXPECT_EQ(s.str(), "\xC3\xA9t\xC3\xA9s");
    FieldStrType name = std::string(50, 'x');
    EXPECT_EQ(name.str().size(), 40u);
}

// The two colours and the two style checks use different values, so a constructor that swapped
// background and foreground or set all styles would fail.
TEST(ColorScheme, FieldNameIsCutToFortyCharacters) {
    const std::string longName(50, 'F');
    TColorSchemeObj rule(longName, Variant(7), 0x00FF00, TFontStyles{TFontStyle::fsBold}, 0x0000FF);
    EXPECT_EQ(rule.ColorData.FieldName.str(), longName.substr(0, 40));
    EXPECT_EQ(rule.ColorData.FieldValue.AsInteger(), 7);
    EXPECT_TRUE(rule.ColorData.FieldFGFontStyles.Has(TFontStyle::fsBold));
    EXPECT_FALSE(rule.ColorData.FieldFGFontStyles.Has(TFontStyle::fsItalic));
    EXPECT_EQ(rule.ColorData.FieldBGColor, 0x00FF00u);
    EXPECT_EQ(rule.ColorData.FieldFGColor, 0x0000FFu);
}

// ---- job names and tables

TEST(OrvandelJobName, NamesEveryJobAndRejectsOthers) {
    EXPECT_EQ(OrvandelJobName(0), "tNoJob");
    EXPECT_EQ(OrvandelJobName(1), "tBackUpQuorvelDBJob");
    EXPECT_EQ(OrvandelJobName(15), "tActivateEMailServerJob");
    EXPECT_EQ(OrvandelJobName(25), "tRunOneRepSetNowJob");
    EXPECT_EQ(OrvandelJobName(34), "tUpdatePerturbedPTRrecsJob");
    EXPECT_EQ(OrvandelJobName(49), "tIntraDayPriceJob");
    // 50 is the first number past the table, and -1 and INT32_MIN would index far outside it if
    // they were cast to unsigned unchecked.
    for (int n : {50, -1, 255, INT32_MIN, INT32_MAX}) EXPECT_EQ(OrvandelJobName(n), "Orvandel JobId is invalid") << n;
    // Each number has its own name, so a misaligned table shows up as a duplicate or a wrong neighbour.
    std::set<std::string> seen;
    // An entry left out at the end of the table would be an empty name, and the prefix check fails
    // on that.
    for (int n = 0; n < kOrvandelJobCount; ++n) {
        const std::string name = OrvandelJobName(n);
        EXPECT_TRUE(name.starts_with("t") && name.ends_with("Job")) << n << " " << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    // Goes through the enumerator instead of a literal number, so a shift between the enumeration
    // and the names shows here.
    EXPECT_EQ(OrvandelJobName(static_cast<int>(TOrvandelJobs::tGenericExportJob)), "tGenericExportJob");
}

TEST(TextTables, EntriesFollowTheirEnumerations) {
    // The subscripts are enumerators, so reordering either a table or its enumeration breaks these
    // lines.
    EXPECT_EQ(CompareTypeText[static_cast<int>(TCompareTypes::ct_In)], " in ");
    EXPECT_EQ(CompareTypeText[static_cast<int>(TCompareTypes::ctLessThanEquals)], " <= ");
    EXPECT_EQ(AndOrTypeText[static_cast<int>(TAndOrType::AoOr)], " Or ");
    EXPECT_EQ(DLPeriodTypeName[static_cast<int>(TDLPeriodType::dlpWeeklyAndMonthEnd)], "Weekly+MonthEnd");
    EXPECT_EQ(DLPeriodTypeDescr[static_cast<int>(TDLPeriodType::dlpEveryDay)], "Every Calendar Day inc holidays");
    EXPECT_EQ(DnloadTypeText[static_cast<int>(TDnloadType::DontDLorFetch)], "No D/L or Price Fetch");
    EXPECT_EQ(UserLevelText(1), "1 - Individual Rep");
    EXPECT_EQ(UserLevelText(5), "5 - Quorvel/net Admin");
    EXPECT_EQ(UserLevelText(0), "");
    EXPECT_EQ(UserLevelText(6), "");
}

TEST(IndexOfTrimmedText, ComparesTrimmedAndExact) {
    // Blanks are trimmed from both the text sought and the list item: " abc" finds "abc " at index
    // 1.
    EXPECT_EQ(IndexOfTrimmedText(" abc", {"x", "abc "}), 1);
    EXPECT_EQ(IndexOfTrimmedText("ABC", {"x", "abc "}), -1);
    // With duplicates the first match wins, so the result is 0 and not 1.
    EXPECT_EQ(IndexOfTrimmedText("\tabc\r\n", {"abc", "abc"}), 0);
    // An empty text matches an item made of blanks, because that item is empty once trimmed.
    EXPECT_EQ(IndexOfTrimmedText("", {"x", "  "}), 1);
    const std::vector<std::string> items = {"a b", " c"};
    EXPECT_EQ(IndexOfTrimmedText("c", items), 1);
    // Blanks inside an item count, so "ab" does not match "a b".
    EXPECT_EQ(IndexOfTrimmedText("ab", items), -1);
}

// ---- task entry

class FakeClockTest : public ::testing::Test {
protected:
    // The fixed moment, 31 December 2024 14:05:30, is what the expected dates and file names in
    // the derived tests are worked out from.
    void SetUp() override {
        clock_ = std::make_shared<FakeClock>(EncodeDateTime(2024, 12, 31, 14, 5, 30, 0));
        SetClock(clock_);
    }
    void TearDown() override { SetClock(nullptr); }
    // Shared with the installed clock, so a test can read the time the code saw or move it with
    // Set.
    std::shared_ptr<FakeClock> clock_;
};

using AutoTaskDetails = FakeClockTest;

TEST_F(AutoTaskDetails, KnownNamesInAnyCaseTakeTheirFixedOrder) {
    struct Case {
        const char* name;
        int passed;
        int expected;
    };
    // A known name overrides the order number passed in: "AUTODOWNLOAD" with 0 still gets 1. An
    // unknown one keeps its number, so "MyOwnTask" stays at 9. "AutoDownLoads" keeps 12, which
    // shows that the whole name must match and not just its beginning.
    const Case cases[] = {
        {"CustodianImports", 9, 0}, {"autodownload", 9, 1}, {"AUTODOWNLOAD", 0, 1}, {"aUtOdOwNlOaD", 7, 1},
        {"BatchValuations", 9, 2},  {"AutoReports", 9, 3},  {"backups", 9, 4},      {"ProgramUpdate", 9, 5},
        {"SymbolActivation", 9, 6}, {"QVAnyFilesDL", 9, 7}, {"MyOwnTask", 9, 9},    {"AutoDownLoads", 12, 12},
    };
    for (const Case& c : cases) {
        TAutoTaskDetailsType t(TDLPeriodType::dlpDaily, static_cast<std::uint8_t>(c.passed), true, true, c.name,
                               "desc", nullptr);
        EXPECT_EQ(t.TaskOrderNo, c.expected) << c.name;
    }
    int calls = 0;
    TAutoTaskDetailsType t(TDLPeriodType::dlpWeekly, 3, false, true, "X", "d",
                           [&](TDateTime, bool, bool, const std::string&, std::int32_t) -> std::uint8_t {
                               ++calls;
                               return 4;
                           });
    // A TDateTime counts days, so a new task looks as if it was last done exactly one day ago,
    // here 30 December 14:05:30.
    EXPECT_DOUBLE_EQ(t.FLastDoneDate, clock_->Now() - 1.0);
    EXPECT_FALSE(t.RunAutoTaskNow || t.DontRunTaskAgainToday || t.TaskExecutedToday || t.TaskEnabled);
    EXPECT_TRUE(t.DoOnLastDayOfMonth);
    EXPECT_EQ(t.TaskStartDateTime, 0.0);
    EXPECT_EQ(t.TaskAttemptCount + t.TaskAttemptDoneCount, 0);
    EXPECT_EQ(t.TaskExecuteProcAddress(0, false, true, "u", 0), 4);
    // One call in total, the direct one above: constructing the task stores the callback without
    // running it.
    EXPECT_EQ(calls, 1);
}

// ---- holders

TEST(ClbkAppLogInfo, ResetKeepsCountAndFileCloneCopiesAll) {
    TClbkAppLogInfoType info;
    EXPECT_EQ(info.AIdent, "Line");
    EXPECT_EQ(info.JobLogLevel, 0);
    info.JobLogLevel = 2;
    info.AIdent = "Step";
    for (int i = 0; i < 3; ++i) info.IncDetailCount();
    // The reset returns the ident and the level to their initial values but leaves the running
    // count at 3.
    info.ResetJobLogParams();
    EXPECT_EQ(info.DetailCount, 3);
    EXPECT_EQ(info.AIdent, "Line");
    EXPECT_EQ(info.JobLogLevel, 0);

    // The fields differ from both the defaults and what info holds now, so a field that CloneFrom
    // skipped would be noticed.
    TClbkAppLogInfoType other;
    other.JobLogLevel = 1;
    other.AIdent = "Key";
    other.DetailCount = 8;
    info.CloneFrom(other);
    EXPECT_EQ(info.DetailCount, 8);
    EXPECT_EQ(info.AIdent, "Key");
    EXPECT_EQ(info.JobLogLevel, 1);
}

TEST(ValueObjects, ConstructorsStoreTheirArguments) {
    // The rep list goes in as "ab1,cd2" and is expected in upper case, while the other texts
    // checked come back as passed.
    TQVUserInfo u("jdoe", "pw", "HOST", "id1", "SQLite", 3, tAccountStatusType::asActivated, "ab1,cd2", "j@x",
                  true, "John Doe");
    EXPECT_EQ(u.AssignedRepStr, "AB1,CD2");
    EXPECT_EQ(u.QVUserFullName, "John Doe");
    EXPECT_EQ(u.LoginMachineName, "HOST");
    EXPECT_EQ(u.LoginMachineID, "id1");
    EXPECT_FALSE(u.GetAllSubReps);
    EXPECT_TRUE(u.RecvEmailCopy);

    // Insert and delete get states that differ from their neighbours, so arguments stored in the
    // wrong member would show up.
    TTableViewPermsObj p(7, TFeatureStateValue::feaUserEnabled, TFeatureStateValue::feaUserDisabled,
                         TFeatureStateValue::feaUserEnabled, TFeatureStateValue::feaSuppressed,
                         TFeatureStateValue::feaUserEnabled, "Transactions", 2);
    EXPECT_EQ(p.FeatureSeqNo, -1);
    EXPECT_EQ(p.InsertFeatureState, TFeatureStateValue::feaUserDisabled);
    EXPECT_EQ(p.DeleteFeatureState, TFeatureStateValue::feaSuppressed);
    EXPECT_EQ(p.UserLevel, 2);
    EXPECT_EQ(p.EditFeatureSeqNo, 0);

    TBaseOutPutHolderType h;
    EXPECT_EQ(h.ResultFormat, -1);
    EXPECT_EQ(h.ResultStream, nullptr);

    // Both lists are moved into the pick list, which owns them from then on. The local pointer is
    // null afterwards, so the names must be read through pick.
    auto names = std::make_unique<StringList>();
    names->Add("SLF_Symbol");
    TFilteredGrpPickListInfoType pick(std::move(names), std::make_unique<StringList>(), 19, "SLF_Type", "=",
                                      "PPO_Type", tListSourceTypes::tlsFromSrvDBFiltered);
    EXPECT_EQ(pick.PickListFldNames->Strings(0), "SLF_Symbol");
    EXPECT_EQ(pick.SourceTableType, 19);
    EXPECT_EQ(pick.DestFilterFldName, "PPO_Type");
    EXPECT_EQ(pick.ListSource, tListSourceTypes::tlsFromSrvDBFiltered);
}

TEST(RawRecList, OwnsItsBlocksAndChecksIndexes) {
    TRawRecList list;
    list.Add(std::make_unique<std::byte[]>(16));
    // A null block still takes a slot: the count becomes 2 and Items(1) returns null, whereas
    // index 2 equals the count and raises.
    list.Add(nullptr);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_NE(list.Items(0), nullptr);
    EXPECT_EQ(list.Items(1), nullptr);
    EXPECT_THROW(list.Items(2), Exception);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(QVEmailSettings, DefaultsAndListsThatIgnoreDuplicates) {
    auto clock = std::make_shared<FakeClock>(45500.25);
    SetClock(clock);
    TQVEmailSettings s;
    // The fake clock can go before the checks because SendDate is read from the clock in the
    // constructor.
    SetClock(nullptr);
    EXPECT_EQ(s.Port, 587);
    EXPECT_DOUBLE_EQ(s.SendDate, 45500.25);
    EXPECT_FALSE(s.AuthenticationRequired);
    StringList to;
    to.Add("a@x");
    to.Add("b@x");
    to.Add("a@x");
    s.SetRecipientList(to);
    // Three entries go in and two stay, as the second "a@x" is dropped.
    EXPECT_EQ(s.RecipientList->Count(), 2);
    EXPECT_EQ(to.Count(), 3);  // the caller's list is untouched
    StringList body;
    body.Add("line");
    body.Add("line");
    s.SetBody(body);
    EXPECT_EQ(s.Body->Count(), 2);  // body lines may repeat
    StringList files;
    files.Add("/tmp/a.pdf");
    files.Add("/tmp/A.pdf");
    files.Add("/tmp/a.pdf");
    s.SetAttachments(files);
    // Attachment paths compare with case, as file names on Linux do: "a.pdf" and "A.pdf" both
    // stay, and just the repeated "a.pdf" is dropped.
    EXPECT_EQ(s.Attachments->Count(), 2);
    // An implementation that cleared the target before copying would empty the list here, as
    // source and target are the same object.
    s.SetRecipientList(*s.RecipientList);  // assigning a list to itself keeps it
    EXPECT_EQ(s.RecipientList->Count(), 2);
}

// ---- mail settings in the settings store

class EmailInfoTest : public FakeClockTest {
protected:
    // The base fixture comes first so that the clock is set before any mail settings are built.
    // mkdtemp overwrites the XXXXXX in place, which is why the template is a writable array, and
    // the directory it makes is unique to the test.
    void SetUp() override {
        FakeClockTest::SetUp();
        char tmpl[] = "/tmp/qv_email_XXXXXX";
        dir_ = mkdtemp(tmpl);
        SetRegistryFileName(dir_ + "/registry.ini");
        SetDebugTraceSink([this](const std::string& line) { trace_ += line + "\n"; });
    }
    // The sink captures this and appends to trace_, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override {
        SetDebugTraceSink(nullptr);
        SetRegistryFileName("");
        fs::remove_all(dir_);
        FakeClockTest::TearDown();
    }
    // Creates the key when it is missing. Tests mostly use the result as a temporary, so the
    // handle is gone at the end of the statement and before a TEmailInfo opens the same key.
    static std::unique_ptr<Registry> OpenMailKey() {
        auto reg = std::make_unique<Registry>(KEY_ALL_ACCESS);
        reg->SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(reg->OpenKey(kQVEmailRegKey, true));
        return reg;
    }
    // Returns the raw text of the store, so a search for a secret covers what is really on disk
    // and not what Registry hands back.
    static std::string StoreFile() {
        std::ifstream in(RegistryFileName());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
    std::string trace_;
};

// With an empty store the members must come from built-in defaults, and loading must not create a
// protection key as a side effect.
TEST_F(EmailInfoTest, MissingKeyGivesTheDefaults) {
    TEmailInfo info(true);
    EXPECT_EQ(info.FromName, "Quorvel/net");
    EXPECT_EQ(info.Subject, "Quorvel/net EMail");
    EXPECT_EQ(info.SupportEmailId, kDefaultSupportEmailId);
    EXPECT_EQ(info.EmailSSLVersion, TSSLVersion::sslvTLSv1_2);
    EXPECT_TRUE(info.EMailSSLrequired && info.EMailAuthRequired && info.STARTTLS);
    EXPECT_EQ(info.QVSrvSSLPort, 587);
    EXPECT_EQ(info.EmailActiveStatus, tAccountStatusType::asRegistered);
    EXPECT_EQ(info.QVEmailSettings->Port, 587);
    EXPECT_EQ(info.QVAttachStream, nullptr);
    EXPECT_FALSE(fs::exists(ProtectionKeyFileName()));  // reading alone makes no key
}

TEST_F(EmailInfoTest, SslVersionIsClampedToTls) {
    // Stored numbers below 3 are raised to TLS 1.0 and those above 5 lowered to TLS 1.2: -4 and 2
    // give sslvTLSv1, 4 passes through as sslvTLSv1_1, and 9 gives sslvTLSv1_2.
    const std::pair<int, TSSLVersion> cases[] = {
        {0, TSSLVersion::sslvTLSv1},   {2, TSSLVersion::sslvTLSv1},   {3, TSSLVersion::sslvTLSv1},
        {4, TSSLVersion::sslvTLSv1_1}, {5, TSSLVersion::sslvTLSv1_2}, {9, TSSLVersion::sslvTLSv1_2},
        {-4, TSSLVersion::sslvTLSv1},
    };
    for (const auto& [stored, expected] : cases) {
        OpenMailKey()->WriteInteger("EMailSSLVersion", stored);
        EXPECT_EQ(TEmailInfo(true).EmailSSLVersion, expected) << stored;
    }
}

TEST_F(EmailInfoTest, ActiveStatusBeyondTheEnumerationKeepsTheDefault) {
    // 2 is a valid status and is taken over. The 7 written next lies outside the enumeration, and
    // the result is asRegistered, not the 2 stored before.
    OpenMailKey()->WriteInteger("QVSrvEMailActive", 2);
    EXPECT_EQ(TEmailInfo(true).EmailActiveStatus, tAccountStatusType::asActivated);
    OpenMailKey()->WriteInteger("QVSrvEMailActive", 7);
    EXPECT_EQ(TEmailInfo(true).EmailActiveStatus, tAccountStatusType::asRegistered);
}

TEST_F(EmailInfoTest, PortAloneChangesOnlyThePort) {
    OpenMailKey()->WriteInteger("QVSrvSSLPort", 465);
    TEmailInfo info(false);
    EXPECT_EQ(info.QVSrvSSLPort, 465);
    // The port is held twice, in the object and in its QVEmailSettings, and loading must set both.
    EXPECT_EQ(info.QVEmailSettings->Port, 465);
    EXPECT_EQ(info.EmailSSLVersion, TSSLVersion::sslvTLSv1_2);
    EXPECT_TRUE(info.EMailAuthRequired && info.EMailSSLrequired && info.STARTTLS);
    EXPECT_EQ(info.EMailServerName, "");
    EXPECT_EQ(info.EmailActiveStatus, tAccountStatusType::asRegistered);
}

TEST_F(EmailInfoTest, SaveWritesItsValuesProtectedAndLoadReadsThemBack) {
    // Saving must leave this value alone. The object sets 3 further down, yet the store still
    // holds 7 afterwards and the reload picks up 7.
    OpenMailKey()->WriteInteger("EMailServerType", 7);  // written by another program
    {
        TEmailInfo info(true);
        info.ServerEMailID = "srv@example.org";
        info.EMailServerName = "smtp.example.org";
        info.EMailUserName = "mailer";
        // Contains a two-byte letter, a blank, "=" and ";", characters that an ini file could
        // split on, trim or misread.
        info.EMailPassword = "p\xC3\xA4ss w=rd;1";
        info.EMailAuthRequired = false;
        info.QVSrvSSLPort = 2525;
        info.EMailSSLrequired = false;
        info.EmailActiveStatus = tAccountStatusType::asVerified;
        info.EmailSSLVersion = TSSLVersion::sslvTLSv1_1;
        info.STARTTLS = false;
        info.EMailServerType = 3;  // never saved
        info.SaveEmailInfo();
    }
    auto reg = OpenMailKey();
    std::vector<std::string> names = reg->GetValueNames();
    // Sorted because the test relies on the set of names, not on the order in which the store
    // lists them.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"EMailSSLVersion", "EMailSSLrequired", "EMailServerType",
                                               "QVSrvEMailActive", "QVSrvEMailAuthReq", "QVSrvEMailHost",
                                               "QVSrvEMailId", "QVSrvEMailPassword", "QVSrvEMailUser",
                                               "QVSrvSSLPort", "StartTLS"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(reg->ReadInteger("EMailServerType"), 7);
    EXPECT_TRUE(IsProtectedValue(reg->ReadString("QVSrvEMailPassword")));
    // Searches for a fragment of the password, so a value stored partly in clear would be found
    // too.
    EXPECT_EQ(StoreFile().find("w=rd"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat(ProtectionKeyFileName().c_str(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type, leaving read and write for
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second object starts from defaults, so values that differ from them can only have come
    // from the store. Host, user and password are checked in QVEmailSettings as well, since
    // loading copies them there.
    TEmailInfo back(true);
    EXPECT_EQ(back.ServerEMailID, "srv@example.org");
    EXPECT_EQ(back.EMailServerName, "smtp.example.org");
    EXPECT_EQ(back.QVEmailSettings->Host, "smtp.example.org");
    EXPECT_EQ(back.EMailUserName, "mailer");
    EXPECT_EQ(back.QVEmailSettings->UserID, "mailer");
    EXPECT_EQ(back.EMailPassword, "p\xC3\xA4ss w=rd;1");
    EXPECT_EQ(back.QVEmailSettings->Password, "p\xC3\xA4ss w=rd;1");
    EXPECT_FALSE(back.EMailAuthRequired);
    EXPECT_FALSE(back.QVEmailSettings->AuthenticationRequired);
    EXPECT_EQ(back.QVSrvSSLPort, 2525);
    EXPECT_FALSE(back.EMailSSLrequired);
    EXPECT_EQ(back.EmailActiveStatus, tAccountStatusType::asVerified);
    EXPECT_EQ(back.EmailSSLVersion, TSSLVersion::sslvTLSv1_1);
    EXPECT_FALSE(back.STARTTLS);
    EXPECT_EQ(back.EMailServerType, 7);
    EXPECT_EQ(trace_.find("w=rd"), std::string::npos);
}

// A password found in clear is used as it is and replaced in the store by its protected form
// during that first load, with a warning that does not quote it.
TEST_F(EmailInfoTest, ClearPasswordIsReadOnceAndStoredProtected) {
    OpenMailKey()->WriteString("QVSrvEMailPassword", "Clear-Secret-1");
    TEmailInfo first(true);
    EXPECT_EQ(first.EMailPassword, "Clear-Secret-1");
    const std::string stored = OpenMailKey()->ReadString("QVSrvEMailPassword");
    EXPECT_TRUE(IsProtectedValue(stored));
    EXPECT_EQ(StoreFile().find("Clear-Secret-1"), std::string::npos);
    EXPECT_NE(trace_.find("Warning: the mail password was stored in the clear"), std::string::npos);
    EXPECT_EQ(trace_.find("Clear-Secret-1"), std::string::npos);

    // Emptied so that the check for a warning below sees the second load alone.
    trace_.clear();
    TEmailInfo second(true);
    EXPECT_EQ(second.EMailPassword, "Clear-Secret-1");
    // Protecting the same password again would give a different text because of the fresh nonce,
    // so equal text proves that nothing was rewritten.
    EXPECT_EQ(OpenMailKey()->ReadString("QVSrvEMailPassword"), stored);  // not stored again
    EXPECT_EQ(trace_.find("Warning"), std::string::npos);
}

TEST_F(EmailInfoTest, LostOrReplacedKeyStillLoadsAndNothingIsRewritten) {
    {
        TEmailInfo info(true);
        info.EMailServerName = "smtp.example.org";
        info.EMailPassword = "Secret-2";
        info.SaveEmailInfo();
    }
    const std::string stored = OpenMailKey()->ReadString("QVSrvEMailPassword");
    // Without its key the stored password can no longer be opened. Loading must still succeed,
    // report the reason in the trace and make no new key.
    fs::remove(ProtectionKeyFileName());
    {
        // Report runs and the mail-server activation create one of these: they must keep working.
        TEmailInfo lost(true);
        EXPECT_EQ(lost.EMailServerName, "smtp.example.org");
        EXPECT_EQ(lost.EMailPassword, stored);  // taken as it stands, as a clear value would be
        EXPECT_EQ(lost.QVEmailSettings->Password, stored);
    }
    EXPECT_NE(trace_.find("QVSrvEMailPassword cannot be decrypted"), std::string::npos) << trace_;
    EXPECT_NE(trace_.find("missing"), std::string::npos) << trace_;
    EXPECT_EQ(trace_.find("Secret-2"), std::string::npos);
    EXPECT_EQ(OpenMailKey()->ReadString("QVSrvEMailPassword"), stored);
    EXPECT_FALSE(fs::exists(ProtectionKeyFileName()));

    ProtectValue("x");  // a new, different key
    EXPECT_NO_THROW(TEmailInfo replaced(true));
    // The stored text was sealed with the removed key, so the new one cannot open it either. It
    // must stay untouched, or restoring the old key could not bring the password back.
    EXPECT_EQ(OpenMailKey()->ReadString("QVSrvEMailPassword"), stored);
}

TEST_F(EmailInfoTest, DeleteRemovesTheKeyAndResets) {
    {
        TEmailInfo info(true);
        info.EMailServerName = "smtp.example.org";
        info.QVSrvSSLPort = 465;
        info.SaveEmailInfo();
    }
    TEmailInfo info(true);
    EXPECT_EQ(info.EMailServerName, "smtp.example.org");
    // Set so that the reset has a stream to drop, otherwise the null check below would pass
    // without it.
    info.QVAttachStream = std::make_unique<MemoryStream>();
    EXPECT_TRUE(info.DeleteEmailInfo());
    EXPECT_EQ(info.EMailServerName, "");
    EXPECT_EQ(info.QVSrvSSLPort, 587);
    EXPECT_EQ(info.QVEmailSettings->Host, "");
    EXPECT_EQ(info.QVAttachStream, nullptr);
    // Opened for reading and without OpenMailKey, which would create the very key whose absence is
    // being checked.
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.KeyExists(kQVEmailRegKey));
    // Returns false the second time because the key is already gone.
    EXPECT_FALSE(info.DeleteEmailInfo());
}

TEST_F(EmailInfoTest, ValueOfTheWrongTypeRaises) {
    OpenMailKey()->WriteString("QVSrvSSLPort", "465");
    EXPECT_THROW(TEmailInfo info(true), ERegistryException);
    // Removes the badly typed port first, so the next exception can come only from the host value.
    OpenMailKey()->DeleteValue("QVSrvSSLPort");
    OpenMailKey()->WriteInteger("QVSrvEMailHost", 5);
    EXPECT_THROW(TEmailInfo info(true), ERegistryException);
}

TEST_F(EmailInfoTest, SupportAddressComesFromTheServerSettings) {
    // The support address lives under a different key from the other mail settings. When it is
    // missing, kDefaultSupportEmailId applies, as the test of the defaults shows.
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
    reg.WriteString("SupportEMailId", "help@example.org");
    EXPECT_EQ(TEmailInfo(true).SupportEmailId, "help@example.org");
}

TEST_F(EmailInfoTest, MessageFileNameCarriesDateAndTime) {
    TEmailInfo info(true);
    // The name is the given path plus date and time to the minute: 2024-12-31 14:05:30 becomes
    // 241231_14h05, with the seconds dropped.
    EXPECT_EQ(info.GetEmlSaveFilePathName("C:\\Mail\\Msg"), "C:\\Mail\\Msg-241231_14h05.eml");
    // The same object gives a new name after the clock moves, so the time is read at the call and
    // not at construction.
    clock_->Set(EncodeDateTime(2025, 1, 2, 3, 4, 0, 0));
    EXPECT_EQ(info.GetEmlSaveFilePathName("/var/mail/m"), "/var/mail/m-250102_03h04.eml");
}

// ---- protected values

TEST_F(EmailInfoTest, ProtectedValuesRoundTripAndRefuseTampering) {
    const std::string a = ProtectValue("same");
    const std::string b = ProtectValue("same");
    EXPECT_NE(a, b);  // a fresh nonce every time
    EXPECT_EQ(UnprotectValue(a), "same");
    EXPECT_EQ(UnprotectValue(ProtectValue("")), "");

    std::string flipped = a;
    // Changes a single character in the middle and makes sure it really differs: an "A" becomes
    // "B", anything else becomes "A".
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_THROW(UnprotectValue(flipped), Exception);
    EXPECT_THROW(UnprotectValue(std::string(kProtectedValuePrefix) + "!!!!"), Exception);
    // The prefix with nothing after it is refused. That is not how a protected empty string looks,
    // which still opens to "" above.
    EXPECT_THROW(UnprotectValue(std::string(kProtectedValuePrefix)), Exception);
    EXPECT_THROW(UnprotectValue(a.substr(0, a.size() - 4)), Exception);
    EXPECT_THROW(UnprotectValue("clear text"), Exception);

    // A damaged key file is reported, not silently replaced.
    std::ofstream(ProtectionKeyFileName(), std::ios::trunc) << "short";
    EXPECT_THROW(UnprotectValue(a), Exception);
    // Protecting must fail too: making a new key over the damaged one would leave values sealed
    // earlier unreadable.
    EXPECT_THROW(ProtectValue("x"), Exception);
}

TEST_F(EmailInfoTest, KeyFileOpenToOtherUsersIsRefused) {
    const std::string sealed = ProtectValue("secret");
    const std::string key = ProtectionKeyFileName();
    // These modes give the group or others read or write access, and any one such bit is enough
    // for refusal.
    for (const mode_t mode : {0640, 0604, 0620, 0660}) {
        ASSERT_EQ(::chmod(key.c_str(), mode), 0);
        char shown[8];
        // Four octal digits, so 0640 is shown as "0640", the form the expected message contains.
        std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode));
        const std::string expected = "The protection key file " + key + " is open to other users (mode " + shown +
                                     "); it must be private to its owner: chmod 600 " + key;
        // Both directions read the key and must refuse it. The two lambdas have different types,
        // so std::function gives them a common one for the list.
        for (const auto& call : {std::function<void()>([&] { UnprotectValue(sealed); }),
                                 std::function<void()>([] { ProtectValue("x"); })}) {
            try {
                call();
                ADD_FAILURE() << "mode " << shown << " accepted";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
            }
        }
    }
    // Read access for the owner is enough to open a value, so 0400 is accepted alongside 0600.
    for (const mode_t mode : {0600, 0400}) {
        ASSERT_EQ(::chmod(key.c_str(), mode), 0);
        EXPECT_EQ(UnprotectValue(sealed), "secret") << mode;
    }
}

TEST_F(EmailInfoTest, KeyThatCannotBeWrittenLeavesNoFile) {
    // Fails the first call of one step of the key creation per round, from creating the file to
    // linking it into place.
    for (const FileOp op : {FileOp::Create, FileOp::Write, FileOp::SyncFile, FileOp::Link}) {
        SCOPED_TRACE(FileOpName(op));
        FaultyFileSystem faulty;
        // Declared after faulty, so it is destroyed first and the faulty file system outlives its
        // use.
        ScopedFileSystem scope(faulty);
        faulty.FailNth(op, 1, ENOSPC);
        try {
            ProtectValue("x");
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // A position of 0 means that the message starts with this text, and the system's
            // reason for the failure must also appear in it.
            EXPECT_EQ(std::string(e.what()).find("Cannot create the protection key file " + ProtectionKeyFileName() +
                                                 ": "),
                      0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        // Neither the key nor a temporary file may remain, whichever step failed.
        EXPECT_TRUE(fs::is_empty(dir_));
    }
    // With the faults gone the key can be created normally, so an earlier failure leaves nothing
    // behind that blocks a retry.
    EXPECT_EQ(UnprotectValue(ProtectValue("y")), "y");
}

TEST_F(EmailInfoTest, ConcurrentFirstUseMakesOneKey) {
    // Sized before the threads start, so each one writes its own slot and the vector does not
    // reallocate under them.
    std::vector<std::string> out(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < out.size(); ++i)
        threads.emplace_back([&out, i] { out[i] = ProtectValue("v" + std::to_string(i)); });
    // Joined before the results are read, since the slots are written without a lock.
    for (auto& t : threads) t.join();
    // If two threads had each made a key, values sealed with the losing one would fail to open
    // here.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(UnprotectValue(out[i]), "v" + std::to_string(i));
    std::size_t files = 0;
    // Counts names that contain "qvprotect", which takes in the key file and any temporary file
    // named after it.
    for (const auto& e : fs::directory_iterator(dir_))
        files += e.path().filename().string().find("qvprotect") != std::string::npos;
    EXPECT_EQ(files, 1u);  // no temporary files left behind
}

}  // namespace
}  // namespace qv
