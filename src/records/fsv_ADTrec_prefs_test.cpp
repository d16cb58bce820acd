// The account's default names, its retirement withdrawal rate from a small life-expectancy file the
// test writes, and the copy of the login user's option preferences; on both engines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ADTfields.h"
#include "service/IRALifeExpIni.h"

namespace qv::cdt_test::acct {
namespace {

// Checks the account record's naming, rate and preference methods against rows the tests insert
// themselves. Each test adds clients, beneficiaries and accounts, loads the account as a TADTrec
// through the fixture, calls the method and compares fields or the returned rate. The table-driven
// tests number their accounts so that no case sees another's row. The rate fixture also writes a
// small ini file, which two tests then replace, and the expected rates hold only while the current
// year is taken as 2024. The macros at the end instantiate both fixtures.
Variant D(TDateTime d) { return Variant::FromDate(d); }

class CdtAcctDb : public test::ClientAccountDb {
protected:
    // The account's row in its record class.
    std::unique_ptr<TADTrec> AccountRec(const std::string& acct) {
        auto rec = RecAs<TADTrec>(Ops().GetUniqueADOrecForBookMarkValue(3, Variant(acct), "*"));
        // EXPECT_TRUE records the failure but carries on, so the result can be null and callers
        // have to check it.
        EXPECT_TRUE(rec && rec->IsOnRecord()) << acct;
        return rec;
    }
    std::string Text(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsString(); }
};

// ---- default names

TEST_P(CdtAcctDb, DefaultNamesComeFromTheClientAndNeverReplaceTypedOnes) {
    // The two clients cover both ways to find the initial: a name ending in a point, and one
    // ending in a letter.
    Client("C1", {{"CDT_LastName", "Smithson"}, {"CDT_FirstNameMI", "John Q."}});
    Client("C2", {{"CDT_LastName", "Smithson"}, {"CDT_FirstNameMI", "Ann"}});
    struct Case {
        const char* what;
        const char* taxId;
        const char* type;
        const char* title;  // before
        const char* shortName;
        // The column asked for, which need not be the one that changes: the third case asks for
        // the title and gets the short name.
        int fld;
        const char* wantTitle;
        const char* wantShort;
    } cases[] = {
        {"a title, the short name left", "C1", "IRA", "", "", adtf::AccountTitle, "John Q. Smithson, IRA", ""},
        {"a short name with the middle initial", "C1", "IRA", "", "", adtf::ShortAccountName, "", "Smiths.JoQ/IRA"},
        {"a typed title gives the short name", "C1", "IRA", "Family", "", adtf::AccountTitle, "Family", "Smiths.JoQ/IRA"},
        {"the first name's last letter, no type", "C2", "", "", "", adtf::ShortAccountName, "", "Smiths.Ann"},
        {"a typed short name stays", "C2", "", "", "Mine", adtf::ShortAccountName, "", "Mine"},
        {"no client key: nothing", "", "IRA", "", "", adtf::AccountTitle, "", ""},
        {"no client key, short name: nothing", "", "IRA", "", "", adtf::ShortAccountName, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string acct = "A" + std::to_string(++n);
        Account(acct, c.taxId, {{"ADT_AccountType", c.type}, {"ADT_AccountTitle", c.title},
                                {"ADT_ShortAccountName", c.shortName}});
        auto rec = AccountRec(acct);
        // Stops the test here, since the next line would dereference a null record.
        ASSERT_TRUE(rec);
        rec->SetDefaultAccountNames(c.fld);
        // Both columns are compared in each case, so a write to the wrong one shows. They are read
        // from the same open record, without a post or a reload.
        EXPECT_EQ(Text(*rec, adtf::AccountTitle), c.wantTitle);
        EXPECT_EQ(Text(*rec, adtf::ShortAccountName), c.wantShort);
    }
}

// ---- retirement withdrawal rate

class CdtIraDb : public CdtAcctDb {
protected:
    void SetUp() override {
        CdtAcctDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(GetQVScriptsPath(0));
        // rfind with position 0 is a starts-with test. It comes before the write so that a scripts
        // path outside the test folder ends the setup with the file there untouched.
        ASSERT_EQ(GetQVScriptsPath(0).rfind(folder_.Dir(), 0), 0u) << "the scripts folder is the test's own";
        // Each line serves a case: 80=0 is a zero factor, and 76 has three items where a spouse of
        // 63 needs the fourth. The nines at age 60 would give 11.111 if a spouse of 104 were
        // looked up in the nineties. The temporary stream closes at the end of the statement, so
        // the file is complete before it is read.
        std::ofstream(IniPath()) << "; a test's own figures\n"
                                    "[SingleBeneficiary]\n73=25.6\n80=0\n75=20\n69=28.0\n"
                                    "[SpouseWithin10Yrs]\n73=26.5\n"
                                    "[Spouse60to69Yrs]\n75=21.2 21.9 22.6 23.3 24.0\n76=21.2, 21.9, 22.6\n"
                                    "[Spouse90to99Yrs]\n"
                                    "60=9 9 9 9 9 9 9 9 9 9\n";
    }
    static std::string IniPath() { return GetQVScriptsPath(0) + std::string(kIRALifeExpFileName); }
    double Rate(const std::string& acct) {
        auto rec = AccountRec(acct);
        // -1 marks a record that was not found, as 0 is a genuine answer of the method.
        return rec ? rec->GetMinRetireWDFRateForDate(0) : -1;
    }
};

TEST_P(CdtIraDb, TheRateIsAHundredOverTheFactorOfTheOwnersAgeAndBeneficiary) {
    // Ages count from this year (2024): born 1951 is 73.
    const std::string inherited = "Inherited=" + DateToStr(EncodeDate(2020, 3, 5), InitFormatSettings()) + " from Mum";
    struct Case {
        const char* what;
        int birthYear;  // 0: no birth date
        int spouseBirthYear;  // 0: no spouse
        const char* relationship;
        std::string notes;
        // A percentage to three decimals. Born 1949 with a spouse of 1961 means ages 75 and 63,
        // fourth item 23.3, so 100 / 23.3 = 4.292. The same pair with the "spouse<>100%" note
        // reads 75=20 from the single section and gives 5.0.
        double rate;
    } cases[] = {
        {"single beneficiary: 100 / 25.6", 1951, 0, "", "", 3.906},
        {"a factor of 0", 1944, 0, "", "", 0},
        {"no key for the age", 1930, 0, "", "", 0},
        {"no birth date", 0, 0, "", "", 0},
        {"a spouse 4 years younger", 1951, 1955, "Spouse", "", 3.774},
        {"a spouse 12 years younger aged 63: the fourth item", 1949, 1961, "SPOUSE", "", 4.292},
        {"a list of three items is no number", 1948, 1961, "spouse", "", 0},
        {"a child is no spouse", 1951, 1955, "Son", "", 3.906},
        {"the spouse not sole beneficiary", 1949, 1961, "Spouse", "spouse<>100% to the trust", 5.0},
        {"inherited: the age of 2020 less the years since", 1951, 0, "", inherited, 4.167},
        {"a spouse aged 100 or more reads nothing", 1964, 1920, "Spouse", "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(++n), taxId = "C" + id, acct = "A" + id;
        std::vector<test::ColValue> client;
        // Without a birth year the column is left out of the insert, which is how the case without
        // a birth date arises.
        if (c.birthYear) client.push_back({"CDT_DateOfBirth", D(EncodeDate(c.birthYear, 6, 1))});
        Client(taxId, client);
        if (c.spouseBirthYear) {
            // A trust with a birth date of its own accompanies each relative, so the method has to
            // pick the row by relationship and not just take one with a date.
            Insert(2, {{"CBF_TaxIdentifier", taxId}, {"CBF_BenefTaxID", "T" + id}, {"CBF_BenefRelationship", "Trust"},
                       {"CBF_BenefDateOfBirth", D(EncodeDate(1990, 1, 1))}});
            Insert(2, {{"CBF_TaxIdentifier", taxId}, {"CBF_BenefTaxID", "S" + id},
                       {"CBF_BenefRelationship", c.relationship},
                       {"CBF_BenefDateOfBirth", D(EncodeDate(c.spouseBirthYear, 8, 1))}});
        }
        Account(acct, taxId, {{"ADT_ShortAccountNotes", c.notes}});
        EXPECT_DOUBLE_EQ(Rate(acct), c.rate);
    }
}

TEST_P(CdtIraDb, WithoutTheFileOrItsSectionTheRateIs0) {
    Client("C1", {{"CDT_DateOfBirth", D(EncodeDate(1951, 6, 1))}});
    Account("A1", "C1");
    // Shows that the file is found and used first, so that the zeros below can only come from the
    // changes made to it.
    ASSERT_DOUBLE_EQ(Rate("A1"), 3.906);
    // Opening the stream empties the old file. Key 73 now exists only in the spouse section, which
    // an owner without a spouse does not read.
    std::ofstream(IniPath()) << "[SpouseWithin10Yrs]\n73=26.5\n";
    EXPECT_DOUBLE_EQ(Rate("A1"), 0);
    // The method opens the ini file anew on each call, so the removal takes effect at once; the
    // failure must end in 0 and not in an exception.
    std::filesystem::remove(IniPath());
    EXPECT_DOUBLE_EQ(Rate("A1"), 0);
}

TEST_P(CdtIraDb, TheInstalledFiguresAreReadAsTheyAreWritten) {
    // Replaces the fixture's figures with the text the program itself supplies.
    std::ofstream(IniPath(), std::ios::trunc) << IRALifeExpIniText();
    const TIraMortalityLaw law;
    // Rounds twice, because the method divides by a printed factor of one decimal. 26.54 years
    // becomes 26.5 and gives 3.774, where the unrounded value would give 3.768.
    const auto rate = [](double years) { return std::round(100 / (std::round(years * 10) / 10) * 1000) / 1000; };
    Client("C1", {{"CDT_DateOfBirth", D(EncodeDate(1951, 6, 1))}});
    Account("A1", "C1");
    EXPECT_DOUBLE_EQ(Rate("A1"), rate(IraSingleLifeExpectancy(law, 73)));
    Client("C2", {{"CDT_DateOfBirth", D(EncodeDate(1949, 6, 1))}});
    Insert(2, {{"CBF_TaxIdentifier", "C2"}, {"CBF_BenefTaxID", "S2"}, {"CBF_BenefRelationship", "Spouse"},
               {"CBF_BenefDateOfBirth", D(EncodeDate(1961, 8, 1))}});
    Account("A2", "C2");
    // In 2024 the owner is 75 and the spouse 63, twelve years apart, so this goes through the
    // decade lists and not the within-ten table.
    EXPECT_DOUBLE_EQ(Rate("A2"), rate(IraJointLastSurvivorExpectancy(law, 75, 63)));
}

// ---- option preferences

TEST_P(CdtAcctDb, AnAccountThatFollowsTheProgramTakesTheUsersOptionsAndIndices) {
    // A reference into the ops object, so the values set below are the ones the method reads.
    TFSUserPrefs& prefs = Ops().UserPrefs();
    prefs.NoShortAcctg = true;  // copied as it stands
    prefs.NoWashLossAdj = true;
    prefs.NoLossCarryover = false;
    prefs.DoAccrueDiv = true;
    prefs.DefaultTaxLot = 3;
    prefs.FiscalYE = EncodeDate(2024, 6, 30);
    prefs.PrimaryMarketIndex = "IDXA";
    // A different text for each index lets a shifted column show up.
    for (int i = 0; i < 8; ++i) prefs.SecondaryIndex[i] = "SEC" + std::to_string(i + 1);
    // What the accounts hold before: the opposite of each preference.
    const std::vector<test::ColValue> before = {
        {"ADT_ShortAcctg", false},   {"ADT_WashLossAdj", false},   {"ADT_LossCarryover", true},
        {"ADT_DoAccrueDiv", false},  {"ADT_DefaultTaxLot", 1},     {"ADT_FiscalYE", D(EncodeDate(2024, 12, 31))},
        {"ADT_PrimaryMarketIndex", "OLD"}, {"ADT_SecondaryIndex8", "OLD8"}};
    struct Case {
        const char* what;
        // True means the account keeps its own values, so the matching copied flag below is false.
        bool ownSettings, ownIndices;
        bool optionsCopied, indicesCopied;
    } cases[] = {
        {"both switches set: nothing, no edit", true, true, false, false},
        {"options only", false, true, true, false},
        {"indices only", true, false, false, true},
        {"both", false, false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string acct = "A" + std::to_string(++n);
        std::vector<test::ColValue> cols = before;
        cols.push_back({"ADT_UseAcctPfSettings", c.ownSettings});
        cols.push_back({"ADT_UseAcctIndices", c.ownIndices});
        Account(acct, "C1", cols);
        auto rec = AccountRec(acct);
        ASSERT_TRUE(rec);
        rec->UpdateAcctOptionsFromProgPrefs();
        // Browse state shows that the edit was closed by the post, or was never opened.
        EXPECT_EQ(rec->State(), dsBrowse);
        // A posted copy still counts as pending, while an account with both switches set must have
        // nothing pending at all.
        EXPECT_EQ(rec->HasPendingChanges(), c.optionsCopied || c.indicesCopied);
        EXPECT_EQ(rec->TFldValue(adtf::ShortAcctg).AsBoolean(), c.optionsCopied);
        EXPECT_EQ(rec->TFldValue(adtf::WashLossAdj).AsBoolean(), c.optionsCopied);
        // Negated because this column starts as true and the preference copied into it is false.
        EXPECT_EQ(rec->TFldValue(adtf::LossCarryover).AsBoolean(), !c.optionsCopied);
        EXPECT_EQ(rec->TFldValue(adtf::DoAccrueDiv).AsBoolean(), c.optionsCopied);
        EXPECT_EQ(rec->TFldValue(adtf::DefaultTaxLot).AsInteger(), c.optionsCopied ? 3 : 1);
        EXPECT_EQ(rec->TFldValue(adtf::FiscalYE).AsDate(), c.optionsCopied ? prefs.FiscalYE : EncodeDate(2024, 12, 31));
        EXPECT_EQ(Text(*rec, adtf::PrimaryMarketIndex), c.indicesCopied ? "IDXA" : "OLD");
        // The starting values leave this column out, so it stays empty when the indices are not
        // copied. Together with the eighth it checks both ends of the copy loop.
        EXPECT_EQ(Text(*rec, adtf::SecondaryIndex1), c.indicesCopied ? "SEC1" : "");
        EXPECT_EQ(Text(*rec, adtf::SecondaryIndex8), c.indicesCopied ? "SEC8" : "OLD8");
    }
}

// TEST_P bodies run only through an instantiation of their own fixture, so the derived one needs a
// line of its own.
QV_BOTH_BACKENDS(CdtAcctDb);
QV_BOTH_BACKENDS(CdtIraDb);

}  // namespace
}  // namespace qv::cdt_test::acct
