// Group descriptions of break values, account numbers as printed, blank-as-zero subtotal fields, the
// visibility of group descriptions, group changes, and the run dates of a group's accounts against
// their valuations. What reads the database runs on both engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_Types.h"

namespace qv::rbgroups_test {
namespace {

// Record type numbers handed to Insert. PrimeTableType and dbTtype use the same numbering, so the
// 3 of the account break fields and the 13 of a run-date case mean the tables named here.
constexpr int kRecADT = 3;
constexpr int kRecCDT = 1;
constexpr int kRecSLF = 19;
constexpr int kRecSLT = 21;
constexpr int kRecPVL = 13;

// The run-date cases keep to June 2024 and write EncodeDate out where a valuation has to fall in a
// neighbouring month, which makes the month-limit cases easy to spot.
TDateTime Jun(int day) { return EncodeDate(2024, 6, day); }

class GroupsLogic : public test::ReportLogicDb {
protected:
    // The report options are loaded into state that outlives one test, so a test that changed them
    // must put "0" back and reload. This happens before the base TearDown, while the fixture is
    // still up.
    void TearDown() override {
        // Later tests in this process read the defaults again.
        if (optionsLoaded_) {
            SetAutoTask("AutoReports", "RptOnlyLast4AcctnumDigits", "0");
            LoadReportGlobalOptions(TheServerSettings());
        }
        ReportLogicDb::TearDown();
    }

    // A new logic object of the report class over an empty template; options and log start afresh.
    std::unique_ptr<test::RecordingReport> NewLogic(std::int16_t reportClass = 10) {
        // Emptying the log lets a test assert that a message is absent. The special options in
        // dm.SplOptions are not cleared here, so loops that set one clear it themselves before
        // calling NewLogic.
        dm.Progress.clear();
        return MakeReportLogic<test::RecordingReport>(&dm, &params, reportClass);
    }
    void ObscureAccountNumbers(bool on) {
        // Writing the setting alone changes nothing for the report code; the reload after it
        // carries the value over. The flag is set for "0" as well, so any use of this helper
        // triggers the reset in TearDown.
        SetAutoTask("AutoReports", "RptOnlyLast4AcctnumDigits", on ? "1" : "0");
        LoadReportGlobalOptions(TheServerSettings());
        optionsLoaded_ = true;
    }
    // A field-name entry of a table field whose data-set column is its name.
    static void TableField(TBaseReport& rpt, int id, const std::string& name, std::uint8_t ttype, int fldId) {
        // The id is the position in FldNameList, and name and object must be put at the same id.
        // After release() the list holds the only pointer to the entry.
        auto entry = std::make_unique<TFldNameObj>();
        entry->dbTtype = ttype;
        entry->dbFldId = fldId;
        entry->FldType = TFieldType::ftString;
        entry->DBFldName = name;
        rpt.FldNameList->Put(id, name);
        rpt.FldNameList->PutObject(id, entry.release());
    }
    // One row of text columns (and "rf_Hide" as an integer) becomes the report data set.
    static void OneRow(TBaseReport& rpt, const std::vector<std::pair<std::string, std::string>>& cols, int hide) {
        // Every column, rf_Hide included, has to be defined before CreateDataSet; only then can
        // the row be appended and filled. The finished set is moved into the report, so the caller
        // keeps no handle to it.
        auto ds = std::make_unique<TADODataSet>();
        for (const auto& c : cols) ds->FieldDefs().push_back({c.first, TFieldType::ftString, 40});
        ds->FieldDefs().push_back({"rf_Hide", TFieldType::ftInteger, 0});
        ds->CreateDataSet();
        ds->Append();
        for (const auto& c : cols) ds->FieldByName(c.first).SetAsString(c.second);
        ds->FieldByName("rf_Hide").SetAsVariant(Variant(hide));
        ds->Post();
        ds->First();
        rpt.SetRptDataSet(std::move(ds));
    }

    // True once ObscureAccountNumbers has run in this test, whichever way it switched the option.
    bool optionsLoaded_ = false;
};

// Two otherwise equal fixtures, because parameters are bound per fixture name: GroupsDb runs on
// both engines, GroupsMem on one. A test that inserts rows belongs under GroupsDb.
class GroupsDb : public GroupsLogic {};
class GroupsMem : public GroupsLogic {};

// ---- group descriptions

TEST_P(GroupsDb, BreakValuesReadTheirDescriptionsPrefixedByTheOption) {
    // The client and the account share the identifier C1, and the account's title is what the
    // GOAL1 description is later filled with. Each seeded row serves at least one case of the
    // table below.
    Insert(kRecCDT, {{"CDT_TaxIdentifier", "C1"}, {"CDT_FirstNameMI", "John"}, {"CDT_LastName", "Smith"}});
    Insert(kRecADT, {{"ADT_ClientAccountNumber", "12345678"},
                     {"ADT_TaxIdentifier", "C1"},
                     {"ADT_AccountTitle", "Smith Family Trust"}});
    Insert(kRecSLF, {{"SLF_Symbol", "IBM"}, {"SLF_Description", "Intl Business Machines"}});
    Insert(kRecSLT, {{"SLT_TypeGrpEtc", "GRW"}, {"SLT_Category", 11}, {"SLT_Description", "Growth"}});
    // The text holds an account field name in lower case. Under a transaction table it is replaced
    // by that field's value, here the title, so matching ignores case. GOAL2 names no real field
    // and has to come through unchanged.
    Insert(kRecSLT, {{"SLT_TypeGrpEtc", "GOAL1"}, {"SLT_Category", 8}, {"SLT_Description", "Goal of adt_accounttitle"}});
    Insert(kRecSLT, {{"SLT_TypeGrpEtc", "GOAL2"}, {"SLT_Category", 8}, {"SLT_Description", "Goal of adt_NoSuch"}});
    Insert(kRecSLT, {{"SLT_TypeGrpEtc", "RGN"}, {"SLT_Category", 9}, {"SLT_Description", "Region North"}});
    Insert(kRecSLT, {{"SLT_TypeGrpEtc", "EMPTY"}, {"SLT_Category", 11}, {"SLT_Description", ""}});
    // Types 9 and 16 are the sub-account and fund account tables, which have no constant above.
    Insert(9, {{"ASA_CustodianAcctNum", "S1"}, {"ASA_Description", "Sub one"}});
    Insert(16, {{"PFA_FAccountNum", "F1"}, {"PFA_AcctName", "Fund one"}});

    // Break fields of the cases: field-name id, name, record type and table field id.
    struct Brk {
        int id;
        const char* name;
        std::uint8_t ttype;
        int fld;
    };
    // The first nine belong to a table field, given by record type and field id. The last four
    // carry 0, 0, which leaves their id and name to select the description.
    const Brk acct{601, "ADT_ClientAccountNumber", 3, 1}, client{602, "ADT_TaxIdentifier", 3, 2},
        taxDef{603, "ADT_IsTaxDeferred", 3, 24}, style{604, "ADT_InvestmentStyle", 3, 16},
        symbol{605, "PTR_Symbol", 12, 4}, strategy{606, "PTR_Strategy", 12, 7}, tac{607, "PTR_TAC", 12, 8},
        subAcct{608, "ASA_CustodianAcctNum", 9, 1}, fundAcct{609, "PFT_FAccountNum", 17, 4},
        slt102{102, "rf_Sector", 0, 0}, slt712{712, "rf_Region", 0, 0}, brk530{530, "rf_Level", 0, 0},
        id1147{1147, "rf_OtherAcct", 0, 0};
    struct Case {
        const char* what;
        Brk brk;
        const char* value;
        // With 0 or 2 a found description is printed as "value - description", with 1 the
        // description stands alone. Fixed texts such as "Totals" take no prefix under 0 or 1.
        int groupDescription;
        bool obscure;
        // The report's main table. It matters for GOAL1: with 12 the field name in the text is
        // filled from the account, with 19 it is left as written.
        std::uint8_t prime;
        // Goes into rf_Hide. For an empty break value, 2 gives "No_Data" and 0 gives "(Group Value
        // Unavailable)".
        int hide;
        const char* expected;
    } cases[] = {
        {"totals", acct, "*", 0, false, 3, 0, "Totals"},
        {"closed positions, unprefixed", acct, "~CLOSED~", 0, false, 3, 0, "(Closed Positions)"},
        {"tax deferred", taxDef, "True", 0, false, 3, 0, "Tax Deferred Accounts"},
        {"taxable", taxDef, "No", 0, false, 3, 0, "Taxable Accounts"},
        {"account title, id and description", acct, "12345678", 0, false, 3, 0, "12345678 - Smith Family Trust"},
        {"account title alone", acct, "12345678", 1, false, 3, 0, "Smith Family Trust"},
        {"choice 2 prefixes as 0 does", acct, "12345678", 2, false, 3, 0, "12345678 - Smith Family Trust"},
        {"obscured account", acct, "12345678", 0, true, 3, 0, "x5678 - Smith Family Trust"},
        {"unknown account keeps its value", acct, "99999999", 0, false, 3, 0, "99999999"},
        {"unknown account shows obscured alone", acct, "99999999", 0, true, 3, 0, "x9999"},
        {"client name", client, "C1", 0, false, 3, 0, "C1 - John Smith"},
        {"security-type description", style, "GRW", 0, false, 3, 0, "GRW - Growth"},
        {"unknown security type keeps its code", style, "XYZ", 0, false, 3, 0, "XYZ"},
        {"security description", symbol, "IBM", 0, false, 12, 0, "IBM - Intl Business Machines"},
        {"transaction code", tac, "BUY", 0, false, 12, 0, "BUY - (Buy security)"},
        {"no such transaction code", tac, "QQQ", 0, false, 12, 0, "QQQ"},
        {"account field inside a description", strategy, "GOAL1", 0, false, 12, 0, "GOAL1 - Goal of Smith Family Trust"},
        {"a word that is no account field stays", strategy, "GOAL2", 0, false, 12, 0, "GOAL2 - Goal of adt_NoSuch"},
        {"account fields are filled only under a transaction table", strategy, "GOAL1", 0, false, 19, 0,
         "GOAL1 - Goal of adt_accounttitle"},
        {"totals with the description alone", acct, "*", 1, false, 3, 0, "Totals"},
        {"totals of a look-up that finds nothing", symbol, "*", 0, false, 12, 0, "Totals"},
        {"the 102 description", slt102, "GRW", 0, false, 3, 0, "GRW - Growth"},
        {"an empty 102 description keeps the value", slt102, "EMPTY", 0, false, 3, 0, "EMPTY"},
        {"the 712 description", slt712, "RGN", 0, false, 3, 0, "RGN - Region North"},
        {"530 reads the break value", brk530, "L2", 0, false, 3, 0, "L2"},
        {"1147 shows obscured", id1147, "12345678", 0, true, 3, 0, "x5678"},
        {"1147 in full when not obscured", id1147, "12345678", 0, false, 3, 0, "12345678"},
        {"sub-account description", subAcct, "S1", 0, false, 9, 0, "S1 - Sub one"},
        {"fund account name", fundAcct, "F1", 0, false, 17, 0, "F1 - Fund one"},
        {"empty value", acct, "", 0, false, 3, 0, "(Group Value Unavailable)"},
        {"empty value of a no-data page", acct, "", 0, false, 3, 2, "No_Data"},
    };
    // Each case builds its own report, data set and group, so neither a header made visible nor a
    // cached description can leak into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObscureAccountNumbers(c.obscure);
        auto rpt = NewLogic();
        rpt->PrimeTableType = c.prime;
        rpt->GroupDescription = static_cast<std::uint8_t>(c.groupDescription);
        // All break fields are registered in every case, not just the one under test, so the
        // report has to find the right entry by the group's BreakName.
        for (const Brk& b : {acct, client, taxDef, style, symbol, strategy, tac, subAcct, fundAcct, slt102, slt712,
                             brk530, id1147})
            TableField(*rpt, b.id, b.name, b.ttype, b.fld);
        // Gives the report the account number of the current transaction row. GOAL1 depends on it:
        // 12345678 leads to the account whose title is "Smith Family Trust".
        TableField(*rpt, 301, "PTR_ClientAccountNumber", 12, 2);
        // The break column is empty, so an empty break value stays empty.
        OneRow(*rpt, {{"PTR_ClientAccountNumber", "12345678"}, {c.brk.name, ""}}, c.hide);
        TppReport scratch;
        TppGroup* grp = scratch.AddGroup();
        grp->BreakName = c.brk.name;
        grp->BreakValue = c.value;
        TppBand* header = grp->HeaderBand();
        ASSERT_NE(header, nullptr);
        // Hidden beforehand, so that the check after the call can tell whether the look-up itself
        // switched the header on.
        header->Visible = false;
        EXPECT_EQ(rpt->GetDescriptionForBreakFld(grp, Variant(std::string(c.value))), c.expected);
        // Only 530 shows its group's header.
        EXPECT_EQ(header->Visible, c.brk.id == brk530.id);
    }
}

// GetRptSLTdescrip tries the given code and category first and falls back on the group's break
// value. For "XX" in category 0 there is no row, so break value "EQ" supplies "Equities". A
// category outside the list, 23 or -1, gives an empty text although an EQ row exists.
TEST_P(GroupsDb, SecurityTypeRowsGoFirstThenTheFacadeByCategoryName) {
    Insert(kRecSLT, {{"SLT_TypeGrpEtc", "EQ"}, {"SLT_Category", 0}, {"SLT_Description", "Equities"}});
    auto rpt = NewLogic();
    TppReport scratch;
    TppGroup* grp = scratch.AddGroup();
    grp->BreakName = "slf_SecType";
    struct Case {
        const char* code;
        int categ;
        const char* breakValue;
        const char* expected;
    } cases[] = {
        {"EQ", 0, "", "Equities"},
        {"EQ", 1, "", ""},            // another category has no row
        {"XX", 0, "EQ", "Equities"},  // no row: the break value through the facade by category name
        {"EQ", 23, "EQ", ""},         // beyond the list: no category to ask for
        {"EQ", -1, "EQ", ""},
    };
    for (const Case& c : cases) {
        // Report and group are shared by all cases; the break value is the only state that changes
        // between calls.
        grp->BreakValue = c.breakValue;
        EXPECT_EQ(rpt->GetRptSLTdescrip(grp, c.code, c.categ), c.expected) << c.code << " " << c.categ;
    }
}

// Neither a missing group nor an unknown break field is an error. The value is returned as text, a
// null value becomes the placeholder for an empty one, and the account number comes back empty. No
// data set is attached here, so these paths must work without one.
TEST_P(GroupsMem, ABreakFieldOutsideTheNameListOrNoGroupGivesTheValueItself) {
    auto rpt = NewLogic();
    TppReport scratch;
    TppGroup* grp = scratch.AddGroup();
    grp->BreakName = "no_such_field";
    EXPECT_EQ(rpt->GetDescriptionForBreakFld(grp, Variant(std::string("V1"))), "V1");
    EXPECT_EQ(rpt->GetDescriptionForBreakFld(nullptr, Variant(std::string("V1"))), "V1");
    EXPECT_EQ(rpt->GetDescriptionForBreakFld(nullptr, Variant::Null()), "(Group Value Unavailable)");
    EXPECT_EQ(rpt->GetAcctNumForBrkGroup(nullptr), "");
    // The call before this ran without a group under the default main table. This one has a group,
    // but its break field is not registered, and the result is empty too.
    rpt->PrimeTableType = 19;
    EXPECT_EQ(rpt->GetAcctNumForBrkGroup(grp), "");
}

// ---- account numbers, blank-as-zero fields, description visibility

TEST_P(GroupsMem, AccountNumbersAreObscuredOnlyWhenTheGlobalOptionAsksAndTheReportDoesNot) {
    // An obscured number is "x" plus the last four characters, so "12345678" becomes "x5678". A
    // text of four characters or fewer stays as it is, which also protects the totals mark "*" and
    // the empty value.
    struct Case {
        bool global;
        bool dontObscure;
        const char* acct;
        const char* expected;
    } cases[] = {
        {true, false, "12345678", "x5678"},
        {false, false, "12345678", "12345678"},
        {true, true, "12345678", "12345678"},
        {true, false, "*", "*"},
        {true, false, "", ""},
        {true, false, "5678", "5678"},
    };
    for (const Case& c : cases) {
        ObscureAccountNumbers(c.global);
        // Without this the option entry of the previous case would still be there. Both options
        // are set before the report is made, so the result does not depend on when the report
        // reads them.
        dm.SplOptions.clear();
        Option("cb_DontObscureAccountNumbers", Variant(c.dontObscure));
        auto rpt = NewLogic();
        EXPECT_EQ(rpt->GetProtectedAccountNumber(c.acct), c.expected) << c.acct << " " << c.global << c.dontObscure;
    }
}

TEST_P(GroupsMem, BlankSubtotalsReadAsZeroInTheFixedRangesAnd768To779OnlyInTwoClasses) {
    // The cases sit on the edges of the ranges: 826 counts and 827 does not, 967 counts and 968
    // does not. Field 775 counts for classes 87 and 148 but not for 10, and 780 is refused even
    // for class 87.
    struct Case {
        int id;
        std::int16_t cls;
        bool expected;
    } cases[] = {
        {775, 87, true}, {775, 148, true}, {775, 10, false}, {768, 87, true}, {780, 87, false},
        {821, 10, true}, {826, 10, true},  {827, 10, false}, {884, 10, true}, {886, 10, false},
        {928, 10, true}, {967, 10, true},  {968, 10, false},
    };
    for (const Case& c : cases) {
        auto rpt = NewLogic(c.cls);
        const std::string name = "rf_blanktest" + std::to_string(c.id);
        // The method receives a name, and the id it tests is the position of that name in the
        // list. A name that was never registered has no id and is refused, as the last check shows
        // for class 87.
        rpt->FldNameList->Put(c.id, name);
        EXPECT_EQ(rpt->AllowBlankAsZeroSTField(name), c.expected) << c.id << " class " << c.cls;
    }
    EXPECT_FALSE(NewLogic(87)->AllowBlankAsZeroSTField("rf_unknownfield"));
}

// The label named after the band's group number wins over the band. Group 1 has a hidden label on
// a visible header, giving false, and a visible label on a hidden footer, giving true. Group 0 has
// no label numbered 0, so its bands' own visibility decides.
TEST_P(GroupsMem, TheGroupsDescriptionComponentDecidesElseItsBand) {
    TppReport r;
    r.AddGroup();
    TppGroup* g1 = r.AddGroup();
    auto* hdr = r.Add<TppLabel>(g1->HeaderBand());
    hdr->SetName("gh_description1");
    hdr->Visible = false;
    auto* ftr = r.Add<TppLabel>(g1->FooterBand());
    ftr->SetName("gf_description1");
    g1->FooterBand()->Visible = false;
    // Only the band's own group number counts.
    r.Add<TppLabel>(r.Groups(0)->HeaderBand())->SetName("gh_description2");
    r.Groups(0)->HeaderBand()->Visible = false;
    auto rpt = NewLogic();
    EXPECT_FALSE(rpt->ShowGroupBandDescr(g1->HeaderBand()));
    EXPECT_TRUE(rpt->ShowGroupBandDescr(g1->FooterBand()));
    EXPECT_FALSE(rpt->ShowGroupBandDescr(r.Groups(0)->HeaderBand()));
    EXPECT_TRUE(rpt->ShowGroupBandDescr(r.Groups(0)->FooterBand()));
    EXPECT_FALSE(rpt->ShowGroupBandDescr(nullptr));
}

// ---- group changes

TEST_P(GroupsMem, AChangedBreakValueSetsDetailBreakingAndLetterCaseIsNoChange) {
    auto rpt = NewLogic();
    // The third break object has an empty field name. It must be passed over without disturbing
    // the two real ones.
    rpt->BreakList.Clear();
    for (const char* name : {"rf_a", "rf_b", ""}) {
        auto brk = std::make_unique<TBreakObj>();
        brk->BreakFldName = name;
        rpt->BreakList.AddObject(name, brk.release());
    }
    rpt->SetRptDataSet(test::MakeRowsDataSet({{"X", "Y", 1}, {"x", "Z", 2}}));
    const auto values = [&] {
        return rpt->BreakList.ObjectAs<TBreakObj>(0)->BreakValue.AsString() + "/" +
               rpt->BreakList.ObjectAs<TBreakObj>(1)->BreakValue.AsString();
    };
    // The stored break values start empty, so the first record counts as a change. Both values are
    // taken in the same call; the check does not stop at the first field that differs.
    rpt->CheckDetailBreaking();
    EXPECT_TRUE(rpt->DetailBreaking);
    EXPECT_EQ(values(), "X/Y");  // every record takes its value
    // The caller has to reset the flag. While it is still true, CheckDetailBreaking returns
    // without comparing or storing anything, which the end of this test relies on.
    rpt->DetailBreaking = false;
    rpt->CheckDetailBreaking();
    EXPECT_FALSE(rpt->DetailBreaking);
    // "x" against the stored "X" is no change, and the stored value keeps its capital, hence "X/Z"
    // and not "x/Z".
    rpt->GetRptDataSet()->Next();  // "x", "Z": only the second changes
    rpt->CheckDetailBreaking();
    EXPECT_TRUE(rpt->DetailBreaking);
    EXPECT_EQ(values(), "X/Z");
    // Already breaking: nothing is read.
    rpt->GetRptDataSet()->First();
    // The cursor is back on "X", "Y". Had the record been read, the values would be "X/Y" again.
    rpt->CheckDetailBreaking();
    EXPECT_EQ(values(), "X/Z");
}

// ---- run dates

TEST_P(GroupsDb, RunDatesMoveToTheNearerValuationsAndTheStartNeverPassesTheEnd) {
    // The end moves to the nearest valuation, but not into the next month. For 20 June with
    // valuations on the 15th and 23rd, 5 days stand against 3, so the 23rd wins. For 28 June, 1
    // July is nearer than the 20th but is refused. A start on 1 June likewise passes over 31 May
    // and takes 3 June.
    struct Case {
        const char* what;
        std::vector<TDateTime> valuations;
        TDateTime start;
        TDateTime end;
        std::int16_t cls;     // 10 portfolio report, 120 cross-reference
        // Honoured for class 120 only; the portfolio class 10 adjusts its dates regardless.
        bool dontAdjust;      // cb_DontAdjustStartEndDates
        // Types 3 and 13 move the dates to valuations, type 12 does not. Even then the start is
        // limited to the end: 25 June against an end of 20 June becomes 20 June.
        std::uint8_t prime;
        TDateTime expStart;
        TDateTime expEnd;
    } cases[] = {
        {"a later valuation nearer than the earlier", {Jun(15), Jun(23)}, Jun(15), Jun(20), 10, false, 13, Jun(15), Jun(23)},
        {"the earlier valuation nearer", {Jun(18), Jun(23)}, Jun(18), Jun(20), 10, false, 13, Jun(18), Jun(18)},
        {"a nearer valuation of the next month is not taken", {Jun(20), EncodeDate(2024, 7, 1)}, Jun(20), Jun(28),
         10, false, 3, Jun(20), Jun(20)},
        {"a valuation on the end day", {Jun(20), Jun(21)}, Jun(20), Jun(20), 10, false, 3, Jun(20), Jun(20)},
        {"a later start is clipped to the end", {Jun(15), Jun(18)}, Jun(25), Jun(20), 10, false, 3, Jun(18), Jun(18)},
        {"the start moves to the first valuation of its month", {EncodeDate(2024, 5, 31), Jun(3), Jun(28)},
         Jun(1), Jun(28), 10, false, 3, Jun(3), Jun(28)},
        {"the start takes the nearer earlier valuation of its month", {Jun(2), Jun(9), Jun(28)}, Jun(3), Jun(28), 10,
         false, 3, Jun(2), Jun(28)},
        {"no valuations leave the dates", {}, Jun(3), Jun(20), 10, false, 3, Jun(3), Jun(20)},
        {"a portfolio report adjusts despite the option", {Jun(18)}, Jun(18), Jun(20), 10, true, 3, Jun(18), Jun(18)},
        {"a cross-reference report with the option keeps its dates", {Jun(18)}, Jun(18), Jun(20), 120, true, 3,
         Jun(18), Jun(20)},
        {"a cross-reference report adjusts without it", {Jun(18)}, Jun(18), Jun(20), 120, false, 3, Jun(18), Jun(18)},
        {"a prime table without valuations keeps its dates", {Jun(18)}, Jun(25), Jun(20), 10, false, 12, Jun(20),
         Jun(20)},
        {"unset dates are the run's", {}, 0, 0, 10, false, 3, EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows inserted for earlier cases stay in the database during the loop, so each case gets
        // its own account (V1, V2 and so on) and sees only its own valuations.
        const std::string acct = "V" + std::to_string(++n);
        for (TDateTime d : c.valuations)
            Insert(kRecPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Variant::FromDate(d)}});
        dm.SplOptions.clear();
        Option("cb_DontAdjustStartEndDates", Variant(c.dontAdjust));
        auto rpt = NewLogic(c.cls);
        rpt->PrimeTableType = c.prime;
        StringList accts;
        accts.Add(acct);
        // The method changes both dates in place, so it works on copies and the case keeps its
        // input.
        TDateTime start = c.start, end = c.end;
        rpt->SetRptStartEndDatesForAccts(&accts, start, end);
        EXPECT_EQ(DateToStr(start), DateToStr(c.expStart));
        EXPECT_EQ(DateToStr(end), DateToStr(c.expEnd));
        EXPECT_EQ(DateToStr(rpt->DataStartDate), DateToStr(c.expStart));
    }
    // No accounts: nothing at all happens.
    auto rpt = NewLogic();
    // With accounts given, zero dates are replaced by the run's dates. With an empty or null list
    // they must remain zero, and nothing may be logged; NewLogic has just emptied the log of the
    // loop's messages.
    StringList none;
    TDateTime start = 0, end = 0;
    rpt->SetRptStartEndDatesForAccts(&none, start, end);
    rpt->SetRptStartEndDatesForAccts(nullptr, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(DmLogged("RunTime Dates"));
}

TEST_P(GroupsDb, TheInceptionAdjustmentMovesTheStartAfterTheFirstTrade) {
    // Valuations lie exactly on the expected start and on the end, so the move to the nearest
    // valuation leaves both dates alone and the result shows the inception step by itself.
    Insert(kRecPVL, {{"PVL_ClientAccountNumber", "I1"}, {"PVL_Date", Variant::FromDate(EncodeDate(2024, 2, 29))}});
    Insert(kRecPVL, {{"PVL_ClientAccountNumber", "I1"}, {"PVL_Date", Variant::FromDate(Jun(28))}});
    auto rpt = NewLogic();
    rpt->RptDateList = std::make_unique<TRptDateList>();
    // One period of type 'M', a month, is added to the day before the first trade. From 31 January
    // 2024 that lands on 29 February, the last day of the shorter month.
    rpt->RptDateList->InceptionAdj = 1;
    rpt->RptDateList->InceptionPrdChar = 'M';
    rpt->FirstTrnDate = EncodeDate(2024, 2, 1);  // day before: 31 Jan, one month on: 29 Feb
    StringList accts;
    accts.Add("I1");
    // The requested start lies before the first trade, so it has to be pushed forward to 29
    // February.
    TDateTime start = EncodeDate(2024, 1, 15), end = Jun(28);
    rpt->SetRptStartEndDatesForAccts(&accts, start, end);
    EXPECT_EQ(DateToStr(start), DateToStr(EncodeDate(2024, 2, 29)));
    EXPECT_TRUE(DmLogged(" Inception Start Date = "));
    EXPECT_TRUE(DmLogged(" RunTime Dates done: "));
}

QV_BOTH_BACKENDS(GroupsDb);
// The GroupsMem tests insert no table rows, so a second engine would only repeat them.
INSTANTIATE_TEST_SUITE_P(OneEngine, GroupsMem, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::rbgroups_test
