// The recalculation service's maintenance commands of client programs on both engines: security
// deletes with their explanations and the white list, balance passes over an account array, fund
// distributions and the NAV fix-up, account options by representative, security types and the
// reassignments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "engine/testsupport/CalcRecsService.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "schema/ServerDBUsers.h"
#include "service/CalcRecsIntf.h"

namespace qv::calcmaint_test {
namespace {

using Texts = std::vector<std::string>;
using test::FakeEngineCall;

// The two days are a month apart so that a test can tell a later trade from an earlier one. kDay3
// is also the payment day that the recorded distribution call shows.
const TDateTime kDay1 = EncodeDate(2024, 4, 10), kDay3 = EncodeDate(2024, 5, 10);

// Keeps the date type in the Variant. CallText relies on it to print the value as a day, and D(0)
// stands for day zero, 1899-12-30.
Variant D(TDateTime d) { return Variant::FromDate(d); }

// A Variant array of the values from index low on.
Variant Array(const std::vector<Variant>& values, int low = 0) {
    // The high bound is low + size - 1, so 28 values give 0 to 27 by default and 1 to 28 from
    // index 1. The second form has the right count at the wrong indices.
    Variant a = Variant::CreateArray(low, low + static_cast<int>(values.size()) - 1, varVariant);
    for (std::size_t i = 0; i < values.size(); ++i) a.ArrayPut(low + static_cast<int>(i), values[i]);
    return a;
}

// "Name(arg,arg...)" of a recorded call; dates as yyyy-mm-dd.
std::string CallText(const FakeEngineCall& c) {
    // Arrays are tested first and shown only as "[array]", then dates, and the rest goes through
    // AsString. A call with day zero and F-1 thus reads
    // "UpdatePFforPFTrecsAfterDate(1899-12-30,F-1)".
    std::string text = c.Name + "(";
    for (std::size_t i = 0; i < c.Args.size(); ++i) {
        const Variant& v = c.Args[i];
        text += (i ? "," : "") + (v.IsArray()                ? std::string("[array]")
                                  : v.VarType() == varDate ? FormatDateTime("yyyy-mm-dd", v.AsDate())
                                                           : v.AsString());
    }
    return text + ")";
}
// The outer loop runs over the calls, so the result is in the order the calls were made, not in
// the order of names. The script keeps its calls over a whole test, so counts taken later include
// the earlier ones.
Texts CallsOf(const test::FakeEngineScript& script, const Texts& names) {
    Texts out;
    for (const FakeEngineCall& c : script.Calls())
        for (const std::string& name : names)
            if (c.Name == name) out.push_back(CallText(c));
    return out;
}

// The 28 values of a fund generation request, a dividend paid on kDay3.
std::vector<Variant> GenerationValues() {
    // Sixteen values at indices 0 to 15: dates at 0 to 3, the transaction code at 5 and the
    // amounts from 6 on. The loops below add 5 + 1 + 6 more, which makes 28. A change here must
    // keep that sum, or the valid request is refused like the 27 and 29 value ones.
    std::vector<Variant> v = {D(kDay1), D(kDay3), D(0), D(kDay3), Variant(false), Variant("DIV"),
                              Variant(1000.0), Variant(0.0), Variant(0.0), Variant(0.0), Variant(0.0), Variant(0.0),
                              Variant(true), Variant("Fund Distrib DIV"), Variant(""), Variant("")};
    for (int i = 0; i < 5; ++i) v.push_back(Variant(false));
    v.push_back(Variant(0));
    for (int i = 0; i < 6; ++i) v.push_back(Variant(false));
    return v;
}

// Shared ground of the command tests. Helpers write rows straight into the tables, a service from
// Service() works on the same database, and Stored, from the base class, reads back what is left.
// Progress messages of the services gather in lines, while engine calls are recorded in the base's
// script_.
class CalcMaintDb : public test::EngineTestDb {
protected:
    std::unique_ptr<TEngineCalcRecs> Service() {
        // Each call makes a new service with state of its own, which matters for the white list
        // that a service keeps after its first delete. The service writes its messages to lines,
        // so the fixture must outlive it.
        return test::MakeCalcRecs(db, lines);
    }
    // Looks for a part of a line, so tests can check the fixed start of a message without the
    // exception text that follows it.
    bool Logged(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Writes the security and its computed row as a pair, so a delete that missed one of the two
    // tables shows up when both are read back. The approved flag is what blocks a delete unless
    // the symbol is white-listed.
    void Security(const char* symbol, bool approved) {
        Insert(19, test::SecurityRow(symbol, {{"SLF_ApprovalStatus", approved}}));
        Insert(20, {{"SLC_Symbol", symbol}});
    }
    void Trade(const char* acct, TDateTime day, const char* symbol) {
        Insert(12, test::TradeRow(acct, day, "BUY", symbol, 10, -1000));
    }
    // Sorted by symbol, as is the list of computed rows, so both can be compared with one expected
    // list whatever the insert order was.
    Texts Symbols() { return Stored(19, "SLF_Symbol", "SLF_Symbol"); }
    Texts ComputedSymbols() { return Stored(20, "SLC_Symbol", "SLC_Symbol"); }

    Texts lines;
};

// ---- security deletes

TEST_P(CalcMaintDb, ASecurityIsDeletedWithItsComputedRowOnlyWhenUnusedAndNotActive) {
    // USED gets two trades, and the message must name the later one, A-1 on kDay3. An ascending
    // look-up would name A-2 instead.
    Security("USED", false);
    Trade("A-2", kDay1, "USED");
    Trade("A-1", kDay3, "USED");
    // All three are approved: ACTV is refused for that alone, WHTE passes through the white list,
    // and BOTH is also traded, so its message must join reasons 2 and 3.
    Security("ACTV", true);
    Security("WHTE", true);
    Security("BOTH", true);
    Trade("A-1", kDay1, "BOTH");
    // BRK stands beside "BRK B" to catch a symbol cut at its blank: deleting "BRK B" must leave
    // BRK in place.
    for (const char* s : {"FREE", "BRK B", "BRK", "O'QT"}) Security(s, false);
    // Has to be stored before the first delete, because that is when the service reads the list.
    // The entry with a blank is quoted.
    ASSERT_EQ(SetUserPrefValue(db, "tester", "WhiteSymbolList", false, "WHTE;\"X Y\""), 0);

    const std::string usedOn = FormatUserDate(kDay3);
    struct Case {
        Variant symbols;
        bool deleted;
        std::string message;  // exactly
    } cases[] = {
        {Variant("USED"), false, "USED: 2. Symbol is used in Acct# A-1 on " + usedOn + "."},
        {Variant("ACTV"), false,
         "ACTV: 3. Security Active status may be set in Security list table (clear it, or white-list the symbol)."},
        {Variant("BOTH"), false,
         "BOTH: 2. Symbol is used in Acct# A-1 on " + FormatUserDate(kDay1) +
             ". 3. Security Active status may be set in Security list table (clear it, or white-list the symbol)."},
        {Variant("NOPE"), false, "NOPE: 1. Symbol Record not found in Security list table."},
        // "*" would select every security: it names none
        {Variant("*"), false, "*: 1. Symbol Record not found in Security list table."},
        // longer than a symbol: never cut down to another one
        {Variant("FREEFREEFREEFREEFREE"), false,
         "FREEFREEFREEFREEFREE: 1. Symbol Record not found in Security list table."},
        {Variant("WHTE"), true, ""},
        // the values are bound: a blank or an apostrophe is part of the symbol
        {Variant("BRK B"), true, ""},
        {Variant("o'qt"), true, ""},  // compared without regard to case
        {Array({Variant("FREE"), Variant("NOPE")}), false, "NOPE: 1. Symbol Record not found in Security list table."},
    };
    // One service runs the cases in order, and what one case deletes stays deleted for the next.
    auto calc = Service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.empty() ? "deleted" : c.message);
        // The text put in beforehand proves that the command clears the message, since a
        // successful delete must leave it empty.
        std::string message = "left over";
        EXPECT_EQ(calc->DeleteSecuritySymbol(c.symbols, message), c.deleted);
        EXPECT_EQ(message, c.message);
    }
    std::string none;
    // An empty Variant holds no symbol at all, and a call that deleted nothing because nothing was
    // asked answers false too.
    EXPECT_FALSE(calc->DeleteSecuritySymbol(Variant(), none));
    EXPECT_EQ(none, "No symbol was given.");
    // FREE is gone although NOPE failed in the same call: a refused symbol does not hold back the
    // others of its list. Both tables must hold the same four symbols.
    const Texts left = {"ACTV", "BOTH", "BRK", "USED"};
    EXPECT_EQ(Symbols(), left);
    EXPECT_EQ(ComputedSymbols(), left);
}

TEST_P(CalcMaintDb, TheWhiteListIsReadOnceForTheServiceObject) {
    Security("ACTV", true);
    auto calc = Service();
    std::string message;
    // This refused delete is what loads the list, still without ACTV, into the service object.
    EXPECT_FALSE(calc->DeleteSecuritySymbol(Variant("ACTV"), message));
    ASSERT_EQ(SetUserPrefValue(db, "tester", "WhiteSymbolList", false, "ACTV"), 0);
    EXPECT_FALSE(calc->DeleteSecuritySymbol(Variant("ACTV"), message)) << "the list was read at the first delete";
    // A new service reads the changed preference, so the same symbol is now deleted.
    EXPECT_TRUE(Service()->DeleteSecuritySymbol(Variant("ACTV"), message));
    EXPECT_EQ(Symbols(), Texts{});
}

// ---- balances

TEST_P(CalcMaintDb, BalancesAreRecomputedForTheAccountsOfTheArrayFromIndexOne) {
    // This test reads its calls from the Script of its own scope, not from script_ as the tests
    // below do.
    test::FakeEngineScope fake;
    // Only F-1 is flagged for fund accounting, so only F-1 has a calculator in the second pass.
    Insert(3, test::AccountRow("F-1", {{"ADT_FundAccounting", true}}));
    Insert(3, test::AccountRow("A-1"));
    // F-1 stands at index 0, which is skipped, and again at index 5, which counts. Of the seven
    // entries A-1, A-2 and F-1 remain, in that order; the last one, at 27 characters, is dropped
    // rather than cut.
    const Variant accounts =
        Array({Variant("F-1"), Variant("A-1"), Variant(""), Variant("*"), Variant("A-2"), Variant("F-1"),
               Variant("A-1234567890123456789012345")});
    auto calc = Service();
    // Type 12 selects the trade pass, which asks for no calculator, so A-2 gets its call without
    // an account row inserted here.
    calc->RecalcCashAndShareBalances(12, accounts);
    EXPECT_EQ(CallsOf(fake.Script, {"UpdatePFforPerturbedPTRrecs"}),
              (Texts{"UpdatePFforPerturbedPTRrecs(A-1,False,2,False,-1)", "UpdatePFforPerturbedPTRrecs(A-2,False,2,False,-1)",
                     "UpdatePFforPerturbedPTRrecs(F-1,False,2,False,-1)"}))
        << "index 0, blanks, \"*\" and over-long numbers are passed over";
    // Type 17 goes through the fund calculator. A-1 and A-2 have none and are passed over without
    // an error.
    calc->RecalcCashAndShareBalances(17, accounts);
    EXPECT_EQ(CallsOf(fake.Script, {"UpdatePFforPFTrecsAfterDate"}),
              (Texts{"UpdatePFforPFTrecsAfterDate(1899-12-30,F-1)"}))
        << "only the fund has a calculator";
    // Neither call may reach the engine: 13 is not a type the command handles, and a lone value is
    // not an array. The count therefore stays at the three calls of the first pass.
    calc->RecalcCashAndShareBalances(13, accounts);
    calc->RecalcCashAndShareBalances(12, Variant("A-1"));
    EXPECT_EQ(CallsOf(fake.Script, {"UpdatePFforPerturbedPTRrecs"}).size(), 3u) << "other types and a lone value: none";
}

// ---- fund distributions and NAV fix-up

TEST_P(CalcMaintDb, FundDistributionsNeedExactlyTheTwentyEightValuesAndAFund) {
    Insert(3, test::AccountRow("F-1", {{"ADT_FundAccounting", true}}));
    Insert(3, test::AccountRow("A-1"));
    std::vector<Variant> short27 = GenerationValues();
    short27.pop_back();
    std::vector<Variant> long29 = GenerationValues();
    long29.push_back(Variant(false));
    std::vector<Variant> badDate = GenerationValues();
    // The count and bounds stay right here, so the refusal can only come from the value itself.
    badDate[0] = Variant("not a date");
    struct Case {
        const char* what;
        Variant params;
        const char* fund;
        bool generated;
    } cases[] = {
        {"27 values", Array(short27), "F-1", false},
        {"29 values", Array(long29), "F-1", false},
        {"from index 1", Array(GenerationValues(), 1), "F-1", false},
        {"no array", Variant("DIV"), "F-1", false},
        {"a value that is no date", Array(badDate), "F-1", false},
        {"no fund", Array(GenerationValues()), "A-1", false},
        {"unknown account", Array(GenerationValues()), "X-9", false},
        {"the fund", Array(GenerationValues()), "F-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls add up over the cases, so each case is measured against the count before it.
        const std::size_t before = CallsOf(script_, {"GenerateFAdistributions"}).size();
        lines.clear();
        EXPECT_EQ(Service()->GenerateFundAcctgDistributions(c.params, c.fund), c.generated);
        EXPECT_EQ(CallsOf(script_, {"GenerateFAdistributions"}).size(), before + (c.generated ? 1 : 0));
        if (!c.generated) {
            // Holds for both ways of refusing: parameters that throw while being read, and an
            // account without a calculator.
            EXPECT_FALSE(lines.empty()) << "a refusal says why";
        }
        // The fake engine only records the call, so the table stays empty even in the case that
        // succeeds.
        EXPECT_EQ(Stored(17, "PFT_PortfolioId", "PFT_Sequence"), Texts{});
    }
    EXPECT_EQ(CallsOf(script_, {"GenerateFAdistributions"}), Texts{"GenerateFAdistributions(DIV,2024-05-10,F-1)"});

    script_.FailCall = "GenerateFAdistributions";
    // The one generation of the table was call 1, so the next one is call 2 and throws. The
    // service must turn that into false and a message.
    script_.FailAtCall = 2;
    lines.clear();
    EXPECT_FALSE(Service()->GenerateFundAcctgDistributions(Array(GenerationValues()), "F-1"));
    EXPECT_TRUE(Logged("Fund distributions for F-1 failed: "));
}

TEST_P(CalcMaintDb, TheNavFixupRunsForAFundAndAnswersFalseOtherwise) {
    Insert(3, test::AccountRow("F-1", {{"ADT_FundAccounting", true}}));
    Insert(3, test::AccountRow("A-1"));
    // In order: start date, mark only, fix up, recompute fees, recompute distributions.
    const Variant params = Array({D(kDay1), Variant(false), Variant(true), Variant(false), Variant(true)});
    EXPECT_TRUE(Service()->DoFANavfixup(params, "F-1", nullptr));
    EXPECT_FALSE(Service()->DoFANavfixup(params, "A-1", nullptr));
    EXPECT_FALSE(Service()->DoFANavfixup(params, "", nullptr));
    lines.clear();
    // Two of the five parameters, and then a lone date in place of an array, are refused before
    // the engine is called.
    EXPECT_FALSE(Service()->DoFANavfixup(Array({D(kDay1), Variant(false)}), "F-1", nullptr));
    EXPECT_FALSE(Service()->DoFANavfixup(D(kDay1), "F-1", nullptr));
    EXPECT_TRUE(Logged("NAV fix-up for F-1: the request carries no array of the 5 parameters"));
    // One recorded call for five requests shows that the four refused ones never reached the
    // calculator. It also makes the next valid request call 2, the one set to fail below.
    EXPECT_EQ(CallsOf(script_, {"FixupNAVmismatchedPFTrecs"}), Texts{"FixupNAVmismatchedPFTrecs([array],F-1)"});

    script_.FailCall = "FixupNAVmismatchedPFTrecs";
    script_.FailAtCall = 2;
    lines.clear();
    EXPECT_FALSE(Service()->DoFANavfixup(params, "F-1", nullptr));
    EXPECT_TRUE(Logged("NAV fix-up for F-1 failed: "));
}

// ---- account options

class CalcMaintOptionsDb : public CalcMaintDb {
protected:
    void SetUp() override {
        CalcMaintDb::SetUp();
        // A skip or failure in the base's SetUp returns here like a normal call, so this check
        // keeps the inserts from running without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        // Accounts hang on representatives only through their client: R1 leads to C-1 and from
        // there to A-1 and A-4, R2 to A-2 and R3 to A-3.
        for (const auto& [client, rep] : {std::pair{"C-1", "R1"}, {"C-2", "R2"}, {"C-3", "R3"}})
            Insert(1, {{"CDT_TaxIdentifier", client}, {"CDT_RepId", rep}});
        for (const auto& [acct, client] : {std::pair{"A-1", "C-1"}, {"A-2", "C-2"}, {"A-3", "C-3"}})
            Insert(3, test::AccountRow(acct, {{"ADT_TaxIdentifier", client},
                                              {"ADT_PrimaryMarketIndex", "OLD"},
                                              {"ADT_UseAcctIndices", false},
                                              {"ADT_UseAcctPfSettings", true}}));
        // keeps its own indices
        Insert(3, test::AccountRow("A-4", {{"ADT_TaxIdentifier", "C-1"},
                                           {"ADT_PrimaryMarketIndex", "OLD"},
                                           {"ADT_UseAcctIndices", true},
                                           {"ADT_UseAcctPfSettings", true}}));
        // read when the command runs, not when the service is made
        calc_ = Service();
        // Set after the service was made, so a service that kept the preferences from its creation
        // would never write IDXA.
        EXPECT_EQ(SetUserPrefValue(db, "tester", "User_PrimaryMarketIndex", false, "IDXA"), 0);
    }
    void TearDown() override {
        // The service goes before the base takes down what it works on.
        calc_.reset();
        CalcMaintDb::TearDown();
    }
    // Sorted by account number, so the four positions stand for A-1 to A-4 in every expectation.
    Texts Indices() { return Stored(3, "ADT_PrimaryMarketIndex", "ADT_ClientAccountNumber"); }

    std::unique_ptr<TEngineCalcRecs> calc_;
};

TEST_P(CalcMaintOptionsDb, TheLoginsOptionsGoToTheAccountsOfTheListedRepresentativesClients) {
    StringList reps;
    // " R2 " counts after trimming, the blank entry is left out, and NOBODY matches no client. A-3
    // stays OLD because R3 is not listed, and A-4 because it uses its own indices, though R1
    // selects it.
    for (const char* r : {"R1", " R2 ", "", "NOBODY"}) reps.Add(r);
    EXPECT_EQ(calc_->ApplyNewAccountOptions(reps), 0);
    EXPECT_EQ(Indices(), (Texts{"IDXA", "IDXA", "OLD", "OLD"}));
}

TEST_P(CalcMaintOptionsDb, TheOneQueryFormBindsTheRepresentativesAndTracesBeforeItWrites) {
    std::vector<std::string> traces;
    std::vector<Texts> indicesAtTrace;
    // Traces go out only at a level above zero. The old level is kept to be put back at the end.
    const int level = cDebugLevel.exchange(1);
    SetDebugTraceSink([&](const std::string& line) {
        traces.push_back(line);
        // Reads the table from inside the trace, which captures the state just before the batch is
        // written.
        if (line.find("ActiveRepList = 'R1','R3'") != std::string::npos) indicesAtTrace.push_back(Indices());
    });
    struct Case {
        const char* list;
        Texts indices;
    } cases[] = {
        // quotes around an id are the list's, not the id's
        {"R3' OR '1'='1", {"OLD", "OLD", "OLD", "OLD"}},
        {"'R1','R3'", {"IDXA", "OLD", "IDXA", "OLD"}},
        {"", {"IDXA", "OLD", "IDXA", "OLD"}},
        {"R2", {"IDXA", "IDXA", "IDXA", "OLD"}},
    };
    // The cases build on each other. The first list matches no representative, since its pieces
    // are bound as values. The empty list changes nothing yet still answers 0, and R2 then adds
    // A-2 to the accounts already changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(calc_->ApplyNewAccountOptionsCDM(c.list), 0);
        EXPECT_EQ(Indices(), c.indices);
    }
    // The sink holds references to locals of this test, so it must be removed before they go out
    // of scope.
    SetDebugTraceSink({});
    cDebugLevel = level;
    int traced = 0;
    for (const std::string& t : traces)
        traced += t.find("  Calling UpdateBatch for TCalcRecs.ApplyNewAccountOptionsCDM ActiveRepList = 'R1','R3'") !=
                  std::string::npos;
    EXPECT_EQ(traced, 1);
    // A single snapshot with four times OLD, although A-1 and A-3 hold IDXA after that case.
    EXPECT_EQ(indicesAtTrace, (std::vector<Texts>{{"OLD", "OLD", "OLD", "OLD"}})) << "the trace precedes the write";
}

// ---- security types

TEST_P(CalcMaintDb, ASecurityTypeIsFoundOrAddedOnRequest) {
    Insert(21, {{"SLT_TypeGrpEtc", "EQ"}, {"SLT_Category", 0}});
    auto calc = Service();
    // Order matters: EQ in category 1 is first missing (2), then added (1), then found (0). The
    // refused entries all ask for an add, so it is their name or category that stops them: "*", an
    // empty name, 300 and -1 outside 0 to 255, and 11 characters where 8 are allowed.
    struct Case {
        const char* name;
        int category;
        bool add;
        int answer;  // 0 found, 1 added, 2 none
    } cases[] = {
        {"EQ", 0, false, 0},  {"EQ", 1, false, 2},         {"EQ", 1, true, 1},  {"EQ", 1, false, 0},
        {"BND", 0, true, 1},  {"*", 0, true, 2},           {"", 0, true, 2},    {"EQ", 300, true, 2},
        {"EQ", -1, true, 2},  {"TOOLONGNAME", 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.category));
        EXPECT_EQ(calc->FindOrAddSLTOnServer(c.name, static_cast<std::int16_t>(c.category), c.add), c.answer);
    }
    // Exactly the seeded row and the two added ones; a refused request leaves no row behind.
    EXPECT_EQ(Stored(21, "SLT_TypeGrpEtc || ' ' || SLT_Category", "SLT_TypeGrpEtc, SLT_Category"),
              (Texts{"BND 0", "EQ 0", "EQ 1"}));
}

// ---- reassignments

TEST_P(CalcMaintDb, ReassignmentsRenameTheDependentRowsAndRefuseBlankNames) {
    Security("ABC", false);
    Trade("A-1", kDay1, "ABC");
    // C-1 stands in a different id column of each row, so the rename is complete only if both
    // columns are handled.
    Insert(2, {{"CBF_TaxIdentifier", "C-1"}, {"CBF_BenefTaxID", "C-2"}});
    Insert(2, {{"CBF_TaxIdentifier", "C-2"}, {"CBF_BenefTaxID", "C-1"}});
    auto calc = Service();
    EXPECT_TRUE(calc->DoReassignDependentSymbol("ABC", "XYZ"));
    EXPECT_EQ(Stored(12, "PTR_Symbol", "PTR_Sequence"), Texts{"XYZ"});
    EXPECT_FALSE(calc->DoReassignDependentSymbol("", "XYZ"));
    // "*" is refused as a target just as the empty name is as a source, and the trade keeps XYZ.
    EXPECT_FALSE(calc->DoReassignDependentSymbol("XYZ", "*"));
    EXPECT_EQ(Stored(12, "PTR_Symbol", "PTR_Sequence"), Texts{"XYZ"});

    EXPECT_TRUE(calc->ReassignCBFClientIdOrBenifId("C-1", "C-9"));
    // The rows swap places in the result because the first one now sorts under C-9.
    EXPECT_EQ(Stored(2, "CBF_TaxIdentifier || ' ' || CBF_BenefTaxID", "CBF_TaxIdentifier"),
              (Texts{"C-2 C-9", "C-9 C-2"}));
    // A single blank trims to nothing and so counts as no name; the rows must stay as they were.
    EXPECT_FALSE(calc->ReassignCBFClientIdOrBenifId("C-2", " "));
    EXPECT_EQ(Stored(2, "CBF_TaxIdentifier || ' ' || CBF_BenefTaxID", "CBF_TaxIdentifier"),
              (Texts{"C-2 C-9", "C-9 C-2"}));
}

// A parameterized suite runs only once it is instantiated, and the derived fixture is a suite of
// its own, so each needs its line here.
QV_BOTH_BACKENDS(CalcMaintDb);
QV_BOTH_BACKENDS(CalcMaintOptionsDb);

}  // namespace
}  // namespace qv::calcmaint_test
