// The facade object: construction and binding, the user's preferences, the AutoTask.Ini switches and
// the intraday service walk, the column-definition cache and the progress sinks, on both engines.
#include "finops/TFsvOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "finops/FsvIntraDay.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "finops/testsupport/UserPrefsProbe.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Params.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/ServerDBAccess.h"
#include "schema/TGlobalBL.h"
#include "schema/TableScripts.h"
#include "schema/testsupport/TableWithoutKey.h"
#include "schema/fs_TabDefs.h"

namespace qv::fsvops_test {
namespace {

// Runs the facade against a database on each engine, mostly by storing rows, ini entries or
// settings and then building a facade that has to pick them up. Preferences, switches and the
// download script are loaded when a facade is bound to its callback, so a change made afterwards
// shows only in a new facade or after an explicit reload such as SetUserPrefs. The fixture's own
// facade, reached through Ops(), was bound before a test's changes and serves as the one that
// still holds the earlier state. The locale, debug level, trace sink and price key belong to the
// process, and the tests that change them put them back.
constexpr int kPriceHistory = 23;

class FsvOpsDb : public test::FinOpsDb {
protected:
    // Only inserts. While the table has its key, a second row for the same login and name is
    // refused, so a test that stores a name again calls ClearPrefs first, and one that wants
    // duplicates calls PrefsTableWithoutKey.
    void Pref(const std::string& login, const std::string& name, const std::string& value) {
        Params p;
        p.Add("L").SetAsString(login);
        p.Add("N").SetAsString(name);
        p.Add("V").SetAsString(value);
        db.Execute("INSERT INTO General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) VALUES (:L, :N, :V)",
                   p);
    }
    void ClearPrefs() { db.Execute("DELETE FROM General_UserPrefs"); }
    // The preferences table as older databases hold it, without its key, so that a login may hold a
    // name twice.
    void PrefsTableWithoutKey() {
        // The drop discards the stored rows, so this has to run before a test's first Pref call.
        db.Execute("DROP TABLE General_UserPrefs");
        db.ExecuteScript(test::TableScriptWithoutPrimaryKey("General_UserPrefs", GetParam()));
    }
    // The process's number format from a locale profile, as start-up sets it; the destructor puts
    // en-US back.
    struct LocaleScope {
        explicit LocaleScope(const std::string& name) { Use(name); }
        ~LocaleScope() { Use(""); }
        // Writing the profile name is only half the change: the running process takes up the new
        // format when LoadUserLocale reads it, so the write has to come first.
        static void Use(const std::string& name) {
            Registry reg(KEY_ALL_ACCESS);
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            // If the key cannot be opened, nothing is written and the load goes ahead with what
            // was there before. A test should therefore check the separator before it relies on
            // the new locale.
            if (reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true)) reg.WriteString("Locale", name);
            LoadUserLocale();
        }
    };
};

// ---- construction and binding

TEST_P(FsvOpsDb, ConstructionGivesTheStartValuesAndBindingLoadsThem) {
    // The clock stands at 18:00 (0.75 of a day) and 18000 seconds behind UTC. The facade is
    // expected to give the whole day without the 0.75, and the offset in hours, -5.0. The clock
    // must be in place before the facade is built, because the constructor reads it.
    auto clock = std::make_shared<FakeClock>(test::kFinOpsToday + 0.75);
    clock->SetUtcOffsetSeconds(-5 * 3600);
    SetClock(clock);
    TFsvOps fresh("a-login-id-of-25-chars!!");
    // The login is 24 characters long and is cut to its first 20.
    EXPECT_EQ(fresh.UserId(), "a-login-id-of-25-cha");
    EXPECT_EQ(fresh.CallBackObj(), nullptr);
    EXPECT_EQ(fresh.PFXcalcs(), nullptr);
    EXPECT_EQ(fresh.DatOps(), nullptr);
    EXPECT_EQ(fresh.FsvIntraDayObj->IntraDayDate, test::kFinOpsToday);
    EXPECT_EQ(fresh.QVServerTZOffset, -5.0);
    EXPECT_TRUE(fresh.ClosePriceLists.Sorted());
    // These checks have to come before SetCallback. Binding with nothing stored replaces FiscalYE,
    // DefaultTaxClass and PrimaryMarketIndex with 0 and empty texts, as the second block of checks
    // shows.
    const TFSUserPrefs& start = fresh.FSUserPrefs();
    EXPECT_EQ(start.FiscalYE, EncodeDate(2024, 12, 31));
    EXPECT_EQ(start.DefaultTaxClass, "TOP");
    EXPECT_EQ(start.PrimaryMarketIndex, "SP500");
    EXPECT_EQ(start.DateFormat, TheGlobalBL().QVShortDateFmt());
    EXPECT_EQ(fresh.GetGlobScriptFHandle().FileName(), ScriptsDir() + "AutoTask.Ini");

    // The calculation and data objects exist only from here on; before binding both accessors gave
    // null.
    fresh.SetCallback(callback_.get());
    EXPECT_NE(fresh.PFXcalcs(), nullptr);
    EXPECT_NE(fresh.DatOps(), nullptr);
    EXPECT_EQ(fresh.DBPath, folder_.Path("install") + "/");
    // With nothing stored: the constructor values, except the three stored as read.
    const TFSUserPrefs& p = fresh.FSUserPrefs();
    EXPECT_EQ(p.QtyDecPlaces, 3);
    EXPECT_EQ(p.PriceDecPlaces, 3);
    EXPECT_EQ(p.AmountDecPlaces, 2);
    EXPECT_EQ(p.PercentDecPlaces, 1);
    EXPECT_EQ(p.RatioDecPlaces, 2);
    EXPECT_EQ(p.BatchValMonths, 6);
    EXPECT_EQ(p.FreezeMonths, 4);
    EXPECT_EQ(p.ROIdaysPerYear, 365.25);
    EXPECT_EQ(p.RiskFreeRate, 3.0);
    EXPECT_EQ(p.BaseCurrency, "$");
    EXPECT_EQ(p.DefaultTaxClass, "");
    EXPECT_EQ(p.PrimaryMarketIndex, "");
    EXPECT_EQ(p.FiscalYE, 0.0);
    EXPECT_TRUE(p.GenOptionCloseTransactions);
    EXPECT_TRUE(p.SemiAnnualBondYTM);
    EXPECT_EQ(p.TimeFormat, "hh:nn");
    EXPECT_EQ(p.DecSeparator, '.');
    EXPECT_EQ(p.NegativeDispColor, 8421614);
}

TEST_P(FsvOpsDb, ProgressAndStatusLinesGoToTheCallbackOnceBound) {
    std::vector<std::string> traces;
    // Installed before either facade reports anything, so that a status line from the unbound one
    // would be caught too.
    SetDebugTraceSink([&](const std::string& line) { traces.push_back(line); });
    TFsvOps unbound("tester");
    // The result tells whether the line was passed on: false without a callback, true for the
    // bound facade below.
    EXPECT_FALSE(unbound.Progress("dropped"));
    unbound.ProcStatusProgress("Key", "dropped status");
    EXPECT_TRUE(Ops().Progress("a line"));
    Ops().ProcStatusProgress("Key", "a status line");
    EXPECT_TRUE(Logged("a line"));
    // The sink holds a reference to the local vector, so it has to be removed before the vector
    // goes out of scope.
    SetDebugTraceSink(nullptr);
    EXPECT_FALSE(Logged("dropped"));
    // This job's callback has no status file behind it: the keyed line reaches its trace.
    const auto traced = [&](const std::string& part) {
        return std::any_of(traces.begin(), traces.end(), [&](auto& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(traced("ProcStatusProgress. Key=a status line"));
    EXPECT_FALSE(traced("dropped status"));
}

TEST_P(FsvOpsDb, DiagnosticProgressLinesAreWrittenOnlyWithTheDiagnosticsSetting) {
    // The debug level has no say: a traced service must not flood its job log.
    const int savedLevel = cDebugLevel;
    // Raised so that the dropped lines below prove the point: even at this level a numbered line
    // needs the setting.
    cDebugLevel = 2;
    // One call of Progress: the setting stored beforehand, the number passed, and the line
    // expected in the job log.
    struct Case {
        const char* name;
        std::function<void()> setting;  // nothing: the value is not stored
        int diagNum;
        const char* line;  // nullptr: dropped
    };
    // The order matters. Nothing removes the setting once a case has stored it, so the two cases
    // that need it missing come first. Number 0 marks a plain line, which is written whatever the
    // setting says. Other numbers, negative ones included, mark a diagnostic line, which is
    // written with its number appended: 4 gives "step done 4" and -2 gives "step done -2". The
    // setting counts only when stored as a number; the text "1" leaves diagnostics off.
    const Case cases[] = {
        {"plain line, setting missing", nullptr, 0, "step done"},
        {"diagnostic, setting missing", nullptr, 4, nullptr},
        {"diagnostic, setting off", [this] { SetSrvConfig("RptDiagnostics", 0); }, 4, nullptr},
        {"plain line, setting off", [this] { SetSrvConfig("RptDiagnostics", 0); }, 0, "step done"},
        {"diagnostic, setting on", [this] { SetSrvConfig("RptDiagnostics", 1); }, 4, "step done 4"},
        {"negative number, setting on", [this] { SetSrvConfig("RptDiagnostics", 1); }, -2, "step done -2"},
        {"setting stored as text", [this] { SetSrvConfig("RptDiagnostics", std::string("1")); }, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling an empty std::function throws, so the cases that store nothing are passed over
        // here.
        if (c.setting) c.setting();
        std::unique_ptr<TFsvOps> ops = NewOps();  // the setting is read once per facade
        // Cleared after the facade is built, so that lines logged during binding do not count
        // towards the case.
        log.clear();
        const bool result = ops->Progress("step done", c.diagNum);
        EXPECT_EQ(result, c.line != nullptr);
        EXPECT_EQ(log, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    TFsvOps unbound("tester");
    EXPECT_FALSE(unbound.Progress("no call-back", 0));
    EXPECT_FALSE(unbound.Progress("no call-back", 3));
    // EXPECT failures do not end the test, so the level is also put back after a failed check.
    cDebugLevel = savedLevel;
}

// ---- preferences

TEST_P(FsvOpsDb, StoredPreferencesConvertByTheirKind) {
    // The field is read back as text, so that one table can cover numbers, flags, characters and
    // strings.
    struct Case {
        const char* name;
        std::string stored;
        std::function<std::string(const TFSUserPrefs&)> field;
        std::string expected;
    };
    // Streams print six significant digits by default. That is enough for 365.25 and 45657, and a
    // fraction left on 45657.75 would still show as a different text.
    const auto num = [](double v) { std::ostringstream o; o << v; return o.str(); };
    // Numbers out of range are refused rather than cut down: 300 decimal places leave 3. Flags
    // take "false", "TRUE" and numbers, while "no" is not understood and leaves SemiAnnualBondYTM
    // at its start value, true. Texts are cut to the field's length, 19 letters to 17 for the tax
    // class and 45 to 40 for a report name; a multi-byte character that does not fit is dropped
    // whole, so the euro sign leaves "EURO". FiscalYE keeps whole days, and both -3 and 1e12 give
    // 0. Numbered names count from 1, so User_SecondaryIndex8 fills element 7.
    const std::vector<Case> cases = {
        {"User_ROIdaysPerYear", "365", [&](auto& p) { return num(p.ROIdaysPerYear); }, "365"},
        {"User_ROIdaysPerYear", "abc", [&](auto& p) { return num(p.ROIdaysPerYear); }, "365.25"},
        {"User_RiskFreeRate", "4.5", [&](auto& p) { return num(p.RiskFreeRate); }, "4.5"},
        {"User_DecSeparator", ",.", [](auto& p) { return std::string(1, p.DecSeparator); }, ","},
        {"User_OneKSeparator", "", [](auto& p) { return std::string(1, p.OneKSeparator); }, ","},
        {"User_QtyDecPlaces", "4", [](auto& p) { return std::to_string(p.QtyDecPlaces); }, "4"},
        {"User_QtyDecPlaces", "300", [](auto& p) { return std::to_string(p.QtyDecPlaces); }, "3"},
        {"User_QtyDecPlaces", "2.5", [](auto& p) { return std::to_string(p.QtyDecPlaces); }, "3"},
        {"User_BatchValMonths", "x", [](auto& p) { return std::to_string(p.BatchValMonths); }, "6"},
        {"User_BatchValMonths", "12", [](auto& p) { return std::to_string(p.BatchValMonths); }, "12"},
        {"User_DefaultTaxLot", "-2", [](auto& p) { return std::to_string(p.DefaultTaxLot); }, "-2"},
        {"User_DefaultTaxLot", "40000", [](auto& p) { return std::to_string(p.DefaultTaxLot); }, "0"},
        {"User_SemiAnnualBondYTM", "false", [](auto& p) { return std::to_string(p.SemiAnnualBondYTM); }, "0"},
        {"User_SemiAnnualBondYTM", "no", [](auto& p) { return std::to_string(p.SemiAnnualBondYTM); }, "1"},
        {"User_NoShortAcctg", "TRUE", [](auto& p) { return std::to_string(p.NoShortAcctg); }, "1"},
        {"User_DoAccrueDivs", "2", [](auto& p) { return std::to_string(p.DoAccrueDiv); }, "1"},
        {"User_DoSchedRpt4", "yes", [](auto& p) { return std::to_string(p.DoSchedRpt[3]); }, "0"},
        {"User_BaseCurrency", "EURO\xE2\x82\xAC", [](auto& p) { return p.BaseCurrency; }, "EURO"},
        {"User_BaseCurrency", "", [](auto& p) { return p.BaseCurrency; }, "$"},
        {"User_DateFormat", "", [](auto& p) { return p.DateFormat; }, TheGlobalBL().QVShortDateFmt()},
        {"User_DefaultTaxClass", "ABCDEFGHIJKLMNOPQRS", [](auto& p) { return p.DefaultTaxClass; }, "ABCDEFGHIJKLMNOPQ"},
        {"User_FiscalYE", "45657.75", [&](auto& p) { return num(p.FiscalYE); }, "45657"},
        {"User_FiscalYE", "-3", [&](auto& p) { return num(p.FiscalYE); }, "0"},
        {"User_FiscalYE", "1e12", [&](auto& p) { return num(p.FiscalYE); }, "0"},
        {"User_SecondaryIndex8", "IDX8", [](auto& p) { return p.SecondaryIndex[7]; }, "IDX8"},
        {"User_SchedReport1", std::string(45, 'r'), [](auto& p) { return p.SchedReport[0]; }, std::string(40, 'r')},
    };
    for (const Case& c : cases) {
        // Several cases store the same name, which the table's key would refuse without this.
        ClearPrefs();
        Pref("tester", c.name, c.stored);
        Pref("someone", c.name, "7");  // another login's row is never read
        // A new facade starts from the constructor values. Reloading a shared one would let the
        // previous case's value show through wherever the text cannot be read.
        auto ops = NewOps();
        EXPECT_EQ(c.field(ops->FSUserPrefs()), c.expected) << c.name << " = '" << c.stored << "'";
    }

    // A value that cannot be read keeps what the last load gave, not the constructor value.
    ClearPrefs();
    // 360 differs from the constructor's 365.25, so the check below can tell a kept value from a
    // reset one.
    Pref("tester", "User_ROIdaysPerYear", "360");
    Ops().SetUserPrefs();
    ClearPrefs();
    Pref("tester", "User_ROIdaysPerYear", "abc");
    Ops().SetUserPrefs();
    EXPECT_EQ(Ops().FSUserPrefs().ROIdaysPerYear, 360.0);
}

TEST_P(FsvOpsDb, FloatPreferencesFollowTheProcessNumberFormat) {
    // Loads 360 first, so that a value kept under the German format can be told from the
    // constructor's 365.25.
    Pref("tester", "User_ROIdaysPerYear", "360");
    Ops().SetUserPrefs();
    ClearPrefs();
    // Each of the two texts is readable under one format only: "365.25" needs a point as decimal
    // separator and "2,5" needs a comma.
    Pref("tester", "User_ROIdaysPerYear", "365.25");
    Pref("tester", "User_RiskFreeRate", "2,5");
    {
        // Limited to the inner block so that the destructor restores the format before the second
        // half, and also when the ASSERT below ends the test early.
        LocaleScope german("de-DE");
        ASSERT_EQ(ProcessFormatSettings().DecimalSeparator, ',');
        Ops().SetUserPrefs();
        EXPECT_EQ(Ops().FSUserPrefs().ROIdaysPerYear, 360.0);  // kept
        EXPECT_EQ(Ops().FSUserPrefs().RiskFreeRate, 2.5);
    }
    ASSERT_EQ(ProcessFormatSettings().DecimalSeparator, '.');
    // This facade has never loaded under the German format, so its rate falls back to the
    // constructor's 3.0 and not to the 2.5 read above.
    auto ops = NewOps();
    EXPECT_EQ(ops->FSUserPrefs().ROIdaysPerYear, 365.25);
    EXPECT_EQ(ops->FSUserPrefs().RiskFreeRate, 3.0);  // kept
}

TEST_P(FsvOpsDb, AnEmptyLoginTakesTheSuperRepAsUser) {
    // The super rep is looked up without a login, so boss's row supplies CHIEF. CHIEF then becomes
    // the user, and the preferences are read for that login alone: its 5 decimal places count,
    // while other's 6 do not and the price places stay at 3.
    Pref("boss", "AuxSuperRepName", "CHIEF");
    Pref("CHIEF", "User_QtyDecPlaces", "5");
    Pref("other", "User_PriceDecPlaces", "6");
    auto ops = NewOps("");
    EXPECT_EQ(ops->UserId(), "CHIEF");
    EXPECT_EQ(ops->FSUserPrefs().SuperRepId, "CHIEF");
    EXPECT_EQ(ops->FSUserPrefs().QtyDecPlaces, 5);
    EXPECT_EQ(ops->FSUserPrefs().PriceDecPlaces, 3);

    // A login keeps its own id and reads its own rows.
    Pref("tester", "AuxSuperRepName", "BOSS-OF-TESTER");
    // The super rep's name is stored in the preferences but does not replace the login, and
    // CHIEF's 5 decimal places do not reach tester.
    auto own = NewOps();
    EXPECT_EQ(own->UserId(), "tester");
    EXPECT_EQ(own->FSUserPrefs().SuperRepId, "BOSS-OF-TESTER");
    EXPECT_EQ(own->FSUserPrefs().QtyDecPlaces, 3);
}

// Each preference stored with a value of its own lands in its own field, exactly as fifty look-ups
// would put it; a name with two rows for the login has no value.
TEST_P(FsvOpsDb, OneLoadReadsWhatTheSingleLookUpsRead) {
    // Has to come first, since it empties the table, and it is needed for the second
    // User_AmountDecPlaces row below.
    PrefsTableWithoutKey();
    // The quotes around the name are taken off when it is read; the quote stored as the thousands
    // separator further down is kept, being the value itself.
    Pref("tester", "AuxSuperRepName", "'REP-1'");
    // Most values differ from the start values, so one landing in the wrong field is noticed. One
    // name is in lower case to show that names match without regard to case.
    const std::vector<std::pair<const char*, const char*>> stored = {
        {"User_QtyDecPlaces", "1"},           {"User_PriceDecPlaces", "4"},     {"User_AmountDecPlaces", "5"},
        {"User_PercentDecPlaces", "6"},       {"User_RatioDecPlaces", "7"},     {"User_BaseCurrency", "CHF"},
        {"User_DateFormat", "dd.MM.yyyy"},    {"User_TimeFormat", "HH:mm"},     {"user_decseparator", ","},
        {"User_OneKSeparator", "'"},          {"User_NegativeCurrencyFormat", "8"},
        {"User_NegativeDispColor", "255"},    {"User_BatchValMonths", "9"},     {"User_ROIdaysPerYear", "360"},
        {"User_SemiAnnualBondYTM", "0"},      {"User_RiskFreeRate", "1.25"},    {"User_DefaultTaxClass", "T;\"X\""},
        {"User_MultiCurrencyPortfolios", "True"}, {"User_FreezeMonths", "11"},  {"User_NoWashLossAdj", "1"},
        {"User_TrustAcctgActive", "true"},    {"User_DefaultTaxLot", "-3"},     {"User_FiscalYE", "45291"},
        {"User_PrimaryMarketIndex", "NDX"},   {"User_SecondaryIndex3", "DAX"},  {"User_SchedReport2", "Monthly"},
        {"User_DoSchedRpt2", "-1"},
    };
    for (const auto& [name, value] : stored) Pref("tester", name, value);
    // Neither 5 nor 8 is taken; the field stays at 2.
    Pref("tester", "User_AmountDecPlaces", "8");  // now twice: no value
    // Logins are compared without regard to case, so this row counts for tester, while someone's
    // row below does not.
    Pref("TESTER", "User_StrategyActive", "1");
    Pref("someone", "User_NoShortAcctg", "1");
    Ops().SetUserPrefs();
    const TFSUserPrefs& p = Ops().FSUserPrefs();
    EXPECT_EQ(p.SuperRepId, "REP-1");
    EXPECT_EQ(p.QtyDecPlaces, 1);
    EXPECT_EQ(p.PriceDecPlaces, 4);
    EXPECT_EQ(p.AmountDecPlaces, 2);
    EXPECT_EQ(p.PercentDecPlaces, 6);
    EXPECT_EQ(p.RatioDecPlaces, 7);
    EXPECT_EQ(p.BaseCurrency, "CHF");
    EXPECT_EQ(p.DateFormat, "dd.MM.yyyy");
    EXPECT_EQ(p.TimeFormat, "HH:mm");
    EXPECT_EQ(p.DecSeparator, ',');
    EXPECT_EQ(p.OneKSeparator, '\'');
    EXPECT_EQ(p.NegativeCurrencyFormat, 8);
    EXPECT_EQ(p.NegativeDispColor, 255);
    EXPECT_EQ(p.BatchValMonths, 9);
    EXPECT_EQ(p.ROIdaysPerYear, 360.0);
    EXPECT_FALSE(p.SemiAnnualBondYTM);
    EXPECT_EQ(p.RiskFreeRate, 1.25);
    EXPECT_EQ(p.DefaultTaxClass, "T;\"X\"");
    EXPECT_TRUE(p.MultiCurrencyPortfolios());
    EXPECT_EQ(p.FreezeMonths, 11);
    EXPECT_FALSE(p.NoShortAcctg);
    EXPECT_TRUE(p.NoWashLossAdj);
    EXPECT_TRUE(p.StrategyActive);
    EXPECT_TRUE(p.TrustAcctgActive);
    EXPECT_EQ(p.DefaultTaxLot, -3);
    EXPECT_EQ(p.FiscalYE, 45291.0);
    EXPECT_EQ(p.PrimaryMarketIndex, "NDX");
    EXPECT_EQ(p.SecondaryIndex[2], "DAX");
    EXPECT_EQ(p.SchedReport[1], "Monthly");
    EXPECT_TRUE(p.DoSchedRpt[1]);
    EXPECT_FALSE(p.DoSchedRpt[0]);
    // Compares the whole record as text with one built from single look-ups, which also covers
    // fields that have no check of their own above.
    EXPECT_EQ(test::UserPrefsText(p), test::UserPrefsText(test::UserPrefsByLookUps(Ops())));

    // Without a login (and no super rep to take as one) every login's rows count, in both ways of
    // reading them.
    db.Execute("DELETE FROM General_UserPrefs WHERE CUP_ParamName = 'AuxSuperRepName'");
    auto anyone = NewOps("");
    EXPECT_EQ(anyone->UserId(), "");
    EXPECT_EQ(test::UserPrefsText(anyone->FSUserPrefs()), test::UserPrefsText(test::UserPrefsByLookUps(*anyone)));
}

TEST_P(FsvOpsDb, PreferencesThatCannotBeReadCountAsNotStored) {
    // Stored before the drop, so that a 5 showing up later could only come from a table that is
    // gone. The load gives the same values as an empty table, and no error reaches the caller.
    Pref("tester", "User_QtyDecPlaces", "5");
    db.Execute("DROP TABLE General_UserPrefs");
    auto ops = NewOps();
    EXPECT_EQ(ops->FSUserPrefs().QtyDecPlaces, 3);
    EXPECT_EQ(ops->FSUserPrefs().DefaultTaxClass, "");
    EXPECT_EQ(ops->GetUserPref("User_QtyDecPlaces", ""), "");
    // Without a callback there is no database to ask, and the default passed in comes back just
    // the same.
    TFsvOps unbound("tester");
    EXPECT_EQ(unbound.GetUserPref("User_QtyDecPlaces", ""), "");
}

TEST_P(FsvOpsDb, UserInfoNamesAColumnOfTheUsersRow) {
    // Stores one user; columns that the checks do not vary get fixed values.
    const auto user = [&](const std::string& login, int level, const std::string& mail, bool copy,
                          const std::string& name) {
        Params p;
        p.Add("L").SetAsString(login);
        p.Add("U").SetAsInteger(level);
        p.Add("R").SetAsString("r1;r2");
        p.Add("M").SetAsString(mail);
        p.Add("C").SetAsBoolean(copy);
        p.Add("F").SetAsString(name);
        db.Execute("INSERT INTO General_UserInfo (CUC_LoginName, CUC_Password, CUC_UserLevel, CUC_AccountInitiated, "
                   "CUC_AssignedReps, CUC_EMailID, CUC_RecvEmailCopy, CUC_UserFullName, CUC_LastLoginMachineID) "
                   "VALUES (:L, 'secret', :U, 1, :R, :M, :C, :F, 'M-1')",
                   p);
    };
    user("tester", 3, "tester@example.com", true, " Test User ");
    user("ann", 1, "ann@example.com", false, "Ann");
    // An empty second argument means the facade's own user. Column names match without regard to
    // case, and values come back tidied: the full name without its outer blanks, the assigned reps
    // in upper case, "r1;r2" as "R1;R2".
    EXPECT_EQ(Ops().GetUserInfo("cuc_emailid", "").AsString(), "tester@example.com");
    EXPECT_EQ(Ops().GetUserInfo("CUC_UserFullName", "").AsString(), "Test User");
    EXPECT_TRUE(Ops().GetUserInfo("CUC_RecvEmailCopy", "").AsBoolean());
    EXPECT_EQ(Ops().GetUserInfo("CUC_AssignedReps", "").AsString(), "R1;R2");
    EXPECT_EQ(Ops().GetUserInfo("CUC_UserLevel", "").AsInteger(), 3);
    // The user record carries no machine id.
    EXPECT_EQ(Ops().GetUserInfo("CUC_LastLoginMachineID", "").AsString(), "");
    EXPECT_EQ(Ops().GetUserInfo("CUC_EMailID", "ann").AsString(), "ann@example.com");
    // The stored password is not handed out: asking for it gives the same empty text as asking
    // about an unknown user.
    for (auto [name, rep] : {std::pair{"CUC_Password", ""}, {"CUC_EMailID", "nobody"}}) {
        const Variant v = Ops().GetUserInfo(name, rep);
        // The variant has to be a string, not an unset value, so that callers can use it as text
        // without checking first.
        EXPECT_TRUE(v.IsStr()) << name;
        EXPECT_EQ(v.AsString(), "") << name;
    }
    // Unlike a preference, user information has no default to fall back on, so a missing table
    // reaches the caller as an exception.
    db.Execute("DROP TABLE General_UserInfo");
    EXPECT_THROW(Ops().GetUserInfo("CUC_EMailID", ""), std::exception);
}

// ---- AutoTask.Ini

TEST_P(FsvOpsDb, GlobalSwitchesAndValuesComeFromAutoTaskIni) {
    // The values with no entry in the ini file, for comparison with those read below.
    EXPECT_FALSE(Ops().FailSafePerturbedFlags);
    EXPECT_EQ(Ops().BatchJobsBy, 0);
    SetAutoTask("Global", "FailSafePerturbedFlags", "1");
    SetAutoTask("Global", "DontRecalcFrozenValRecs", "True");
    SetAutoTask("Global", "OrderExecNoteInDescrip", "false");
    SetAutoTask("Global", "GenerateExpiredOptions", "-1");
    SetAutoTask("Global", "BatchJobsBy", "7");
    SetAutoTask("Custom", "Name", "value");
    // The switches are read while a facade is set up, so the entries above show only in a new one.
    auto ops = NewOps();
    EXPECT_TRUE(ops->FailSafePerturbedFlags);
    EXPECT_TRUE(ops->DontRecalcFrozenValRecs);
    EXPECT_FALSE(ops->OrderExecNoteInDescrip);
    EXPECT_TRUE(ops->GenerateExpiredOptions);
    EXPECT_FALSE(ops->MultiCustodianPricing);
    EXPECT_EQ(ops->BatchJobsBy, 7);
    // A stored entry wins over the default, and a missing one returns the default in the type
    // asked for. Type code 5 is not served: the result is an empty variant, neither the stored 7
    // nor the default 1.
    EXPECT_EQ(ops->GetGlobalParamValue("Custom", "Name", varString, Variant("x")).AsString(), "value");
    EXPECT_EQ(ops->GetGlobalParamValue("Custom", "Missing", varString, Variant("x")).AsString(), "x");
    EXPECT_EQ(ops->GetGlobalParamValue("Custom", "Missing", varInteger, Variant(4)).AsInteger(), 4);
    EXPECT_TRUE(ops->GetGlobalParamValue("Global", "BatchJobsBy", 5, Variant(1)).IsEmpty());
}

TEST_P(FsvOpsDb, MultiCustodianPricingAddsTheDataSourceToThePriceKeyForGood) {
    // The key list belongs to the process and would carry the third column into later tests. A
    // destructor clears that entry even when an ASSERT ends the test early.
    struct Restore {
        ~Restore() { SetMatchKeyFieldListEntry(kPriceHistory, 2, 0); }
    } restore;
    const auto symbol = static_cast<std::uint8_t>(FieldIdByName(kPriceHistory, "SPH_Symbol"));
    const auto date = static_cast<std::uint8_t>(FieldIdByName(kPriceHistory, "SPH_Date"));
    const auto source = static_cast<std::uint8_t>(FieldIdByName(kPriceHistory, "SPH_DataSource"));
    // Checks the starting point; if the source were already in the key, the later comparisons
    // would prove nothing.
    ASSERT_EQ(MatchKeyFieldList(kPriceHistory), TFieldIdList({symbol, date}));

    SetAutoTask("Global", "MultiCustodianPricing", "True");
    auto on = NewOps();
    EXPECT_TRUE(on->MultiCustodianPricing);
    // The flag belongs to one facade, but the key list is shared: the fixture's facade keeps false
    // and still works with the longer key from now on.
    EXPECT_FALSE(Ops().MultiCustodianPricing);
    EXPECT_EQ(MatchKeyFieldList(kPriceHistory), TFieldIdList({symbol, date, source}));
    auto again = NewOps();  // not written twice
    EXPECT_EQ(MatchKeyFieldList(kPriceHistory), TFieldIdList({symbol, date, source}));

    SetAutoTask("Global", "MultiCustodianPricing", "False");
    // Switching off affects only the new facade's flag. The column stays in the key, since nothing
    // in the set-up takes it out again.
    auto off = NewOps();
    EXPECT_FALSE(off->MultiCustodianPricing);
    EXPECT_EQ(MatchKeyFieldList(kPriceHistory), TFieldIdList({symbol, date, source}));
}

// Adds the scripts folder and a record of trace lines, so that the tests can place service files
// and see which ones the walk refused.
class FsvOpsWalk : public FsvOpsDb {
protected:
    void SetUp() override {
        FsvOpsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so the rest
        // has to be held back here.
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(GetQVScriptsPath(0));
        SetDebugTraceSink([this](const std::string& line) { traces.push_back(line); });
    }
    void TearDown() override {
        // The sink points at this object, so it is removed before the fixture is taken down.
        SetDebugTraceSink(nullptr);
        FsvOpsDb::TearDown();
    }
    // A service file whose section for the download says whether it is the intraday one.
    static std::string ServiceFile(const std::string& path, const std::string& download, bool intraday) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        IniFile svc(path);
        // The mark is a word and not a flag: "intradaydl" makes the service the intraday one, "No"
        // leaves it an ordinary download.
        svc.WriteString(download, "IntradayDL", intraday ? "intradaydl" : "No");
        return path;
    }
    bool Traced(const std::string& part) const {
        for (const auto& line : traces)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> traces;
};

TEST_P(FsvOpsWalk, TheWalkStopsAtTheIntradayServiceOrAtHistoric) {
    const std::string user = ScriptsDir();
    const std::string scripts = GetQVScriptsPath(0);
    // Lies outside both script folders. The file exists and is marked intraday, so only its place
    // can be the reason for refusing it.
    const std::string outside = folder_.Path("elsewhere/Intra.Svc");
    ServiceFile(user + "Current.Svc", "Current", false);
    ServiceFile(user + "Hist.Svc", "Historic", false);
    ServiceFile(user + "Intra.Svc", "Intra", true);
    ServiceFile(user + "sub/Win.Svc", "Win", true);
    ServiceFile(scripts + "Web.Svc", "Web", true);
    ServiceFile(outside, "Outside", true);
    ServiceFile(user + "Dist.Svc", "Distributions", false);

    // The result is the service file and the download's name joined by "="; the file part is empty
    // when no usable file was found.
    struct Case {
        const char* what;
        const char* enabled;
        std::string result;
        bool active;
    };
    // The walk goes through the enabled names in order. With "Current,Historic" the first file is
    // not marked intraday, so the walk goes on and stops at Historic by its name, although that
    // file is not marked either. With no match the last entry is the result. A refused file does
    // not end the walk: "Outside,Intra" passes on to Intra, while "Current,Outside" ends with
    // "=Outside" and downloads inactive.
    const std::vector<Case> cases = {
        {"nothing enabled", "", "", false},
        {"Historic second", "Current,Historic", user + "Hist.Svc=Historic", true},
        {"intraday first", "Intra,Historic", user + "Intra.Svc=Intra", true},
        {"Windows separators", "Current,Win", user + "sub/Win.Svc=Win", true},
        {"the web scripts folder", "Web", scripts + "Web.Svc=Web", true},
        {"no match ends on the last entry", "Current,Distributions", user + "Dist.Svc=Distributions", true},
        {"outside the folders, last", "Current,Outside", "=Outside", false},
        {"outside the folders, passed", "Outside,Intra", user + "Intra.Svc=Intra", true},
        {"no service file", "Current,Unset", "=Unset", false},
        {"a relative path out of the folders", "Current,Up", "=Up", false},
    };
    SetAutoTask("AutoDownLoad", "Current", user + "Current.Svc");
    // A bare file name is looked up in the user's scripts folder; the other entries show full
    // paths and backslashes.
    SetAutoTask("AutoDownLoad", "Historic", "Hist.Svc");
    SetAutoTask("AutoDownLoad", "Intra", user + "Intra.Svc");
    SetAutoTask("AutoDownLoad", "Win", "sub\\Win.Svc");
    SetAutoTask("AutoDownLoad", "Web", scripts + "Web.Svc");
    SetAutoTask("AutoDownLoad", "Outside", outside);
    SetAutoTask("AutoDownLoad", "Distributions", user + "Dist.Svc");
    // Climbs out of the scripts folder by a relative path, written with backslashes. It leads to
    // an existing file, which is refused all the same.
    SetAutoTask("AutoDownLoad", "Up", ReplaceChar(std::filesystem::relative(outside, user).string(), '/', '\\'));
    for (const Case& c : cases) {
        // Each call of the walk reads the ini file again, so one facade can serve the whole table.
        SetAutoTask("AutoDownLoad", "EnabledDownloads", c.enabled);
        EXPECT_EQ(Ops().GetIntraDayDLService(), c.result) << c.what;
        // DownloadsActive is set by the walk itself, so it has to be read after the call above.
        EXPECT_EQ(Ops().DownloadsActive, c.active) << c.what;
    }
    EXPECT_TRUE(Traced("'" + outside + "' of download 'Outside'")) << "the refused file is traced";
    EXPECT_TRUE(Traced(user));

    // Binding walks once and keeps the result.
    SetAutoTask("AutoDownLoad", "EnabledDownloads", "Intra");
    // A new facade is needed because the fixture's one still holds the script found when it was
    // bound.
    auto ops = NewOps();
    EXPECT_EQ(ops->IntraDayDownloadScript, user + "Intra.Svc=Intra");
    EXPECT_TRUE(ops->DownloadsActive);
}

// ---- column definitions

TEST_P(FsvOpsDb, ColumnDefinitionsAreReadOnceAndMissesAgain) {
    // This first look-up fills the cache for the one column. SPH_Close is deliberately not asked
    // for until the table is gone.
    const DBFieldDef* symbol = Ops().GetFldDef("SPH_Symbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(SameText(symbol->Name, "SPH_Symbol"));
    EXPECT_EQ(symbol->FieldNo, FieldIdByName(kPriceHistory, "SPH_Symbol"));
    // With the table gone only the cache can answer.
    db.Execute("DROP TABLE SecList_PriceHistory");
    // The same pointer shows that the cached object itself comes back, also for a name in another
    // case.
    EXPECT_EQ(Ops().GetFldDef("SPH_Symbol"), symbol);
    EXPECT_EQ(Ops().GetFldDef("sph_symbol"), symbol);
    EXPECT_EQ(Ops().GetFldDef("SPH_Close"), nullptr);
    for (const char* unknown : {"NoPrefix", "SPH_NoSuchColumn", "XYZ_Symbol"})
        EXPECT_EQ(Ops().GetFldDef(unknown), nullptr) << unknown;
    // A miss inside the job's transaction leaves the transaction usable.
    db.Atomically([&] {
        // On some engines a failed statement makes the rest of its transaction unusable. The
        // insert after the failed look-up proves that this does not happen here, and the check
        // below that both rows were committed.
        Insert(19, {{"SLF_Symbol", "ACME"}});
        EXPECT_EQ(Ops().GetFldDef("SPH_Close"), nullptr);
        Insert(19, {{"SLF_Symbol", "XYZ"}});
    });
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (std::vector<std::string>{"ACME", "XYZ"}));
    // With the table back, the column that was missed twice has to be found, which it could not be
    // if misses were remembered.
    db.ExecuteScript(TableScriptText("SecList_PriceHistory", GetParam()));
    const DBFieldDef* close = Ops().GetFldDef("SPH_Close");
    ASSERT_NE(close, nullptr) << "a miss is not cached";
    EXPECT_EQ(close->DataType, FieldTypeById(kPriceHistory, FieldIdByName(kPriceHistory, "SPH_Close")));
    EXPECT_EQ(TFsvOps("tester").GetFldDef("SPH_Symbol"), nullptr);  // no database before binding
}

QV_BOTH_BACKENDS(FsvOpsDb);
// The derived fixture needs its own line: the instantiation of the base fixture does not run the
// tests written for this one.
QV_BOTH_BACKENDS(FsvOpsWalk);

}  // namespace
}  // namespace qv::fsvops_test
