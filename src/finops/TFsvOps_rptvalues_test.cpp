// The facade's look-up values for reports and fees on both engines: the regulatory fee of a trade,
// the accounts of a report selection, birthdays in a report period, accounts by an account column,
// classification descriptions, fund totals and NAV shares, capital-commitment closes, the cost basis of
// a receive, and the security-information download for the symbols of a table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::rv_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Record type numbers, as Insert, Stored and FieldIdByName expect them.
constexpr int kCDT = 1, kADT = 3, kATB = 4, kPTR = 12, kPVL = 13, kPPO = 14, kPFT = 17, kSLF = 19, kSLT = 21,
              kSNH = 22, kCOL = 28;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant DayV(TDateTime d) { return Variant::FromDate(d); }
Currency Money(double v) { return Currency::FromDouble(v); }

// Works on its own copy. The look-ups promise no order of accounts, so the tests compare sorted
// lists.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}
std::vector<std::string> Items(const StringList& list) { return list.ToVector(); }

// Base fixture: each helper inserts one row with just the columns the look-ups read, so a test
// shows only the values that matter to it.
class RptValuesDb : public test::FinOpsDb {
protected:
    test::TaggedRecClassesScope tagged_;

    void Security(const char* symbol, const char* secType) {
        Insert(kSLF, {{"SLF_Symbol", symbol}, {"SLF_SecType", secType}});
    }
    // Filed under the symbol SEC_FEE, the one GetSECFee asks for.
    void FeeNote(TDateTime date, const char* note) {
        Insert(kSNH, {{"SNH_Symbol", "SEC_FEE"}, {"SNH_Date", DayV(date)}, {"SNH_Note", note}});
    }
    void Client(const char* id, const char* family, const char* group, TDateTime born = 0) {
        std::vector<test::ColValue> cols{{"CDT_TaxIdentifier", id}, {"CDT_Family", family}, {"CDT_ClientGroup", group}};
        // A client without a birth date gets no value for the column at all, which is how the
        // birthday test makes its "NONE" client.
        if (born > 0) cols.push_back({"CDT_DateOfBirth", DayV(born)});
        Insert(kCDT, cols);
    }
    void Account(const char* acct, const char* client, const char* code = "", const char* type = "",
                 const char* group = "") {
        Insert(kADT, {{"ADT_ClientAccountNumber", acct},
                      {"ADT_TaxIdentifier", client},
                      {"ADT_AccountCode", code},
                      {"ADT_AccountType", type},
                      {"ADT_AccountGroup", group}});
    }
    // The defaults give a valuation that only marks a date; the NAV test passes value and shares
    // as well.
    void Valuation(const char* acct, TDateTime date, double value = 0, double navShares = 0) {
        Insert(kPVL, {{"PVL_ClientAccountNumber", acct},
                      {"PVL_Date", DayV(date)},
                      {"PVL_Value", Money(value)},
                      {"PVL_NAVShares", navShares},
                      {"PVL_Perturbed", false}});
    }
    // The accrued amount is stored as money, price and position as plain numbers, matching the way
    // GetCapCommitCloseQty reads them.
    void Position(const char* acct, TDateTime date, const char* symbol, double position, double price,
                  double localAccrued) {
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct},
                      {"PPO_Date", DayV(date)},
                      {"PPO_Symbol", symbol},
                      {"PPO_Position", position},
                      {"PPO_MktPrice", price},
                      {"PPO_LocalAccrued", Money(localAccrued)}});
    }
};

// ---- regulatory fee

TEST_P(RptValuesDb, TheFeeTakesTheEntryOfTheSecurityTypeInForceAndIsRoundedUpToTheNextCent) {
    Security("ACME", "EQ");
    Security("BEUQ", "BD");
    // Type PFD has no entry in the notes and so tests the fallback to the first rate.
    Security("PREF", "PFD");
    Security("FUND", "MF");
    // The blanks and the lower-case "bd" are intended: entries are trimmed and types compared
    // without regard to case.
    FeeNote(Day(2024, 1, 10), "EQ=22.9, bd=0, MF=20");
    // From this day on the rate is 24, so the date of a case decides which note it gets.
    FeeNote(Day(2024, 4, 1), "EQ=24");
    struct Case {
        const char* name;
        const char* symbol;
        TDateTime date;
        double qty, price, factor;
        double fee;
    };
    const TDateTime feb = Day(2024, 2, 1);
    // The basic trade is 100 x 50.00 = 5,000.00; at 22.9 per million that is 0.1145, charged as
    // 0.12. The case with 21,400.00 gives 0.49006: computed a hair too low in binary it would be
    // cut to 0.49005, rounded to the even 0.4900 and charged 0.49 instead of 0.50.
    const Case cases[] = {
        {"0.1145 is charged 0.12", "ACME", feb, 100, 50.00, 1, 0.12},
        {"a sale pays the same", "ACME", feb, -100, 50.00, 1, 0.12},
        {"type BD pays 0 (case ignored)", "BEUQ", feb, 100, 50.00, 1, 0},
        {"a type without an entry pays the first rate", "PREF", feb, 100, 50.00, 1, 0.12},
        {"rate 24 gives exactly 0.12, which stays", "ACME", Day(2024, 5, 2), 100, 50.00, 1, 0.12},
        {"on the note's own day it applies", "ACME", Day(2024, 4, 1), 100, 50.00, 1, 0.12},
        {"0.49006 is not lost to a binary fraction", "ACME", feb, 21400, 1.00, 1, 0.50},
        {"0.12005 rounds to the even 0.1200 and stays", "FUND", feb, 6002.5, 1.00, 1, 0.12},
        {"0.12015 rounds to 0.1202 and goes up", "FUND", feb, 6007.5, 1.00, 1, 0.13},
        {"0.1200506 is cut to 0.12005 before it rounds to 0.1200", "FUND", feb, 6002.53, 1.00, 1, 0.12},
        {"the price factor counts", "ACME", feb, 1000, 100.00, 0.01, 0.03},
        {"a factor of 0 counts as 1", "ACME", feb, 100, 50.00, 0, 0.12},
        {"no security row", "ZZZZ", feb, 100, 50.00, 1, 0},
        {"before the first note", "ACME", Day(2024, 1, 9), 100, 50.00, 1, 0},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share the one expectation below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ops().GetSECFee(c.symbol, c.date, c.qty, c.price, c.factor), Money(c.fee));
    }
}

TEST_P(RptValuesDb, AnEmptyOrUnreadableRateChargesNothing) {
    Security("ACME", "EQ");
    // The first note holds no entry at all; the second has one for the type, but with a rate that
    // is no number.
    FeeNote(Day(2024, 1, 10), "");
    FeeNote(Day(2024, 2, 10), "EQ=n/a,BD=5");
    EXPECT_EQ(Ops().GetSECFee("ACME", Day(2024, 1, 20), 100, 50, 1), Currency());
    // The unreadable EQ entry still decides. The readable rate of BD must not be used in its
    // place.
    EXPECT_EQ(Ops().GetSECFee("ACME", Day(2024, 2, 20), 100, 50, 1), Currency());
}

// ---- capital-commitment close

TEST_P(RptValuesDb, ACapitalCommitmentCloseTakesItsQuantityFromThePositionAsOfTheLatestValuation) {
    // The position is looked up through the latest valuation, so the account needs a valuation row
    // on the day of its positions.
    Valuation("A1", Day(2024, 3, 29));
    Position("A1", Day(2024, 3, 29), "CAPC", 1, 2.0, 5000);
    // Price 0 covers the branch in which the accrued amount itself is the quantity.
    Position("A1", Day(2024, 3, 29), "NOPR", 1, 0, 750);
    // Position 0 with an accrued amount and a price: it would give 2500 if closed holdings were
    // not skipped.
    Position("A1", Day(2024, 3, 29), "FLAT", 0, 2.0, 5000);
    struct Case {
        const char* name;
        const char* tac;
        TDateTime date;
        const char* symbol;
        double qty, price;
    };
    // A price of -1 in a case means that the look-up must leave the caller's price alone. With
    // CAPC the quantity is 5000 / 2.0 = 2500.
    const Case cases[] = {
        {"accrued over price", "CCC", Day(2024, 4, 2), "CAPC", 2500, 2.0},
        {"on the valuation day", "CCC", Day(2024, 3, 29), "CAPC", 2500, 2.0},
        {"without a price the accrued amount", "CCC", Day(2024, 4, 2), "NOPR", 750, 0},
        {"no position left", "CCC", Day(2024, 4, 2), "FLAT", 0, -1},
        {"before the first valuation", "CCC", Day(2024, 3, 28), "CAPC", 0, -1},
        {"any other code", "SLL", Day(2024, 4, 2), "CAPC", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No stored position has this price, so it shows whether the method wrote to its output.
        double price = -1;
        EXPECT_DOUBLE_EQ(Ops().GetCapCommitCloseQty("A1", TacFromCode(c.tac), c.date, c.symbol, price), c.qty);
        EXPECT_DOUBLE_EQ(price, c.price);
    }
}

// ---- accounts of a report selection, birthdays, accounts by column

class RptAccountsDb : public RptValuesDb {
protected:
    // Replaces the base set-up and therefore has to call it first; the database is not there
    // before that.
    void SetUp() override {
        RptValuesDb::SetUp();
        // The base set-up may have skipped the test or failed; inserting rows would then only add
        // misleading errors.
        if (IsSkipped() || HasFatalFailure()) return;
        // C1 and C2 share a family, C1 and C3 a client group. A method that mixed up the two
        // columns would return A3 where A4 is expected.
        Client("C1", "SMITH", "G1");
        Client("C2", "SMITH", "");
        Client("C3", "JONES", "G1");
        // The blank in the family name checks that a single value is not split into two.
        Client("C4", "VAN DYKE", "");
        // C1 has two accounts that differ in code and type, so the "+" methods have something to
        // filter out.
        Account("A1", "C1", "IRA", "T1", "AG");
        Account("A2", "C1", "CASH", "T2", "");
        Account("A3", "C2", "IRA", "T2", "");
        Account("A4", "C3", "IRA", "T1", "AG");
        Account("A5", "C4", "CASH", "T1", "");
    }
};

TEST_P(RptAccountsDb, EachSelectionMethodCollectsItsAccounts) {
    using enum TAcctSelectionMethods;
    struct Case {
        TAcctSelectionMethods method;
        const char* ident;
        std::vector<std::string> accounts;
    };
    // A9 is not in the table: an account number comes back unchecked. "C1+IRA" first finds A1 and
    // A2 by the client and then keeps A1 by its code. The last case expects quotes in the second
    // part to match nothing instead of widening the condition.
    const Case cases[] = {
        {asm_AccountNumber, "A9", {"A9"}},
        {asm_TaxId, "C1", {"A1", "A2"}},
        {asm_Family, "SMITH", {"A1", "A2", "A3"}},
        {asm_AccountGroup, "AG", {"A1", "A4"}},
        {asm_ClientGroup, "G1", {"A1", "A2", "A4"}},
        {asm_TaxIdAcctCode, "C1+IRA", {"A1"}},
        {asm_FamilyAcctCode, "SMITH+IRA", {"A1", "A3"}},
        {asm_TaxIdAcctType, "C1+T2", {"A2"}},
        {asm_FamilyAcctType, "SMITH+T2", {"A2", "A3"}},
        {asm_FamilyAcctCode, "SMITH+ROTH", {}},
        {asm_Family, "NOBODY", {}},
        {asm_TaxId, "", {}},
        {asm_TaxIdAcctCode, "C1+IRA' or 'a'='a", {}},
    };
    for (const Case& c : cases) {
        // Method number and identifier together tell the cases apart, as several share one or the
        // other.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " " + c.ident);
        auto list = Ops().GetAccountsToReport(c.method, c.ident);
        // ASSERT and not EXPECT, because the next line dereferences the pointer. A selection
        // without accounts gives an empty list, not null.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Sorted(Items(*list)), c.accounts);
    }
}

TEST_P(RptAccountsDb, AccountsByColumnValuesAndByTheClientsFamily) {
    // These three accounts have a numeric and a Boolean column filled but no client and no account
    // code, so they do not turn up in the text and family cases.
    Insert(kADT, {{"ADT_ClientAccountNumber", "N1"}, {"ADT_Discretionary", 1}, {"ADT_IsTaxDeferred", true}});
    Insert(kADT, {{"ADT_ClientAccountNumber", "N2"}, {"ADT_Discretionary", 2}, {"ADT_IsTaxDeferred", false}});
    // The Boolean is left unset here, and the case that asks for True must not return this
    // account.
    Insert(kADT, {{"ADT_ClientAccountNumber", "N3"}, {"ADT_Discretionary", 3}});
    struct Case {
        const char* name;
        const char* column;
        const char* values;
        std::vector<std::string> accounts;
    };
    // Text values, client columns, numbers and a flag each take their own way through
    // GetAcctNumsForAcctFld. "1,3" must reach the numeric column without quotes, and the text with
    // quotes and brackets must find no account.
    const Case cases[] = {
        {"one value", "ADT_AccountCode", "IRA", {"A1", "A3", "A4"}},
        {"a list", "ADT_AccountCode", "IRA,CASH", {"A1", "A2", "A3", "A4", "A5"}},
        {"the client's family", "ADT_CDT_Family", "SMITH", {"A1", "A2", "A3"}},
        {"a family with a blank", "ADT_CDT_Family", "VAN DYKE", {"A5"}},
        {"client groups", "ADT_CDT_ClientGroup", "G1", {"A1", "A2", "A4"}},
        {"a family without clients", "ADT_CDT_Family", "NOBODY", {}},
        {"nothing asked", "ADT_AccountCode", "", {}},
        {"a value is only ever a value", "ADT_AccountCode", "x') or ('1'='1", {}},
        {"numbers", "ADT_Discretionary", "1,3", {"N1", "N3"}},
        {"one number", "ADT_Discretionary", "2", {"N2"}},
        {"a Boolean", "ADT_IsTaxDeferred", "True", {"N1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringList got;
        // The method returns one comma list; reading it back into a StringList allows a comparison
        // that does not depend on the order.
        got.SetCommaText(Ops().GetAcctNumsForAcctFld(FieldIdByName(kADT, c.column), c.values));
        EXPECT_EQ(Sorted(Items(got)), c.accounts);
    }
}

TEST_P(RptValuesDb, ClientsQualifyWhenTheirBirthdayFallsInTheReportPeriod) {
    using enum TDLPeriodType;
    // Born on 29 February: in a common year the birthday is taken on the 28th.
    Client("LEAP", "", "", Day(2000, 2, 29));
    Client("MARCH", "", "", Day(1980, 3, 5));
    Client("JAN", "", "", Day(1990, 1, 3));
    Client("NONE", "", "");
    Account("L1", "LEAP");
    // A second account of the same client, since a birthday selects all the client's accounts.
    Account("L2", "LEAP");
    Account("M1", "MARCH");
    Account("J1", "JAN");
    // Belongs to the client without a birth date and must not appear in any case.
    Account("N1", "NONE");
    struct Case {
        const char* name;
        TDateTime run;
        TDLPeriodType freq;
        std::vector<std::string> accounts;
    };
    // The period includes its last day. Weekly from 22 February 2023 runs to 1 March and takes in
    // the 28th; weekly from 29 December 2023 runs to 5 January and takes in the 3rd. Monthly from
    // 10 February 2023 measures 5 March with the 31 days of March, so that birthday is included.
    const Case cases[] = {
        {"weekly, 29 February on the 28th of a common year", Day(2023, 2, 22), dlpWeekly, {"L1", "L2"}},
        {"weekly from 1 March", Day(2023, 3, 1), dlpWeekly, {"M1"}},
        {"daily on 28 February", Day(2023, 2, 28), dlpDaily, {"L1", "L2"}},
        {"daily on 29 February of a leap year", Day(2024, 2, 29), dlpDaily, {"L1", "L2"}},
        {"daily the day after", Day(2023, 3, 1), dlpDaily, {}},
        {"monthly over February's days", Day(2023, 2, 10), dlpMonthly, {"L1", "L2", "M1"}},
        {"monthly into the next year", Day(2022, 12, 20), dlpMonthly, {"J1"}},
        {"weekly into the next year", Day(2023, 12, 29), dlpWeekly, {"J1"}},
        {"other periods select nobody", Day(2023, 2, 22), dlpQuarterly, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = Ops().GetAccountsWithBirthday(c.run, c.freq);
        // A period that selects nobody still returns a list, which the next line reads.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Sorted(Items(*list)), c.accounts);
    }
}

// ---- classification descriptions

TEST_P(RptValuesDb, DescriptionsComeFromTheCategoryOfTheFieldNameAndClosedStandsInForCLSD) {
    // The categories are given by number: 0, 9 and 1 are the positions of Type, HoldPeriod and
    // Group in the table of names. Moving a name there would break these cases.
    Insert(kSLT, {{"SLT_TypeGrpEtc", "EQ"}, {"SLT_Category", 0}, {"SLT_Description", "Equities"}});
    Insert(kSLT, {{"SLT_TypeGrpEtc", "LT"}, {"SLT_Category", 9}, {"SLT_Description", "Long term"}});
    // CLSD has a text under Group only. Under Type the look-up finds none and must answer
    // "Closed".
    Insert(kSLT, {{"SLT_TypeGrpEtc", "CLSD"}, {"SLT_Category", 1}, {"SLT_Description", "Closed positions"}});
    struct Case {
        const char* field;
        const char* code;
        const char* description;
    };
    // "SLF_SecType" and "SecType" lead to the same category, as both prefixes are cut. EQ under
    // Group and the unknown field name show that a text of another category is not borrowed.
    const Case cases[] = {
        {"SLF_SecType", "EQ", "Equities"},
        {"SecType", "EQ", "Equities"},
        {"HoldPeriod", "LT", "Long term"},
        {"SLF_SecType", "CLSD", "Closed"},
        {"SLF_SecType", "clsd", "Closed"},
        {"SLF_Group", "CLSD", "Closed positions"},
        {"SLF_Group", "EQ", ""},
        {"NoSuchCategory", "EQ", ""},
        {"SLF_SecType", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.code);
        EXPECT_EQ(Ops().GetSLTdescrip(c.field, c.code), c.description);
    }
}

// ---- fund accounting

TEST_P(RptValuesDb, TotalFundAssetsCountPositiveRecentValuesOfFundPortfoliosOnly) {
    // The fixed day of the test database, so the ages below do not depend on the day of the run.
    const TDateTime today = test::kFinOpsToday;
    const auto account = [&](const char* acct, bool fund, double value, TDateTime valueDate) {
        Insert(kADT, {{"ADT_ClientAccountNumber", acct},
                      {"ADT_FundAccounting", fund},
                      {"ADT_Value", Money(value)},
                      {"ADT_ValueDate", DayV(valueDate)}});
    };
    account("F1", true, 1000, today - 10);
    // 99 days old is the oldest whole number of days that still counts; F3 below, at 100, is
    // already out.
    account("F2", true, 250.5, today - 99);
    account("F3", true, 500, today - 100);
    account("F4", true, -50, today);
    account("P1", false, 9999, today);
    // 1000 + 250.5: F3 is too old, F4 negative and P1 no fund. Counting any of them would change
    // the sum.
    EXPECT_EQ(Ops().GetTotalNetFundAcctAssets(), Money(1250.5));
}

TEST_P(RptValuesDb, NavSharesOfAFundComeFromItsValuationAndTheFundsShareMovesSince) {
    test::FakeEngineScope engine;
    auto ops = NewOps();
    // Whether the portfolio does fund accounting is answered by the engine and not by the ADT row,
    // so it is scripted here.
    engine.Script.SetADTValue("FUND1", "ADT_FundAccounting", Variant(true));
    // The earlier of the two transactions, 15 January, is the first fund date. The valuation of 10
    // January lies before it, and its 40 shares must not count.
    Insert(kPFT, {{"PFT_PortfolioId", "FUND1"}, {"PFT_FAccountNum", "P1"}, {"PFT_Date", DayV(Day(2024, 1, 15))}});
    Insert(kPFT, {{"PFT_PortfolioId", "FUND1"}, {"PFT_FAccountNum", "P2"}, {"PFT_Date", DayV(Day(2024, 2, 1))}});
    Valuation("FUND1", Day(2024, 1, 10), 900, 40);
    Valuation("FUND1", Day(2024, 3, 31), 1000, 50);
    // Value 0 with 70 shares: the shares are ignored, yet the moves start on the day after this
    // valuation.
    Valuation("FUND1", Day(2024, 4, 30), 0, 70);
    struct Case {
        const char* name;
        TDateTime asOf;
        double transShrs, toDateInv;
        double shares;
        TDateTime from, to;
    };
    // The end that FundAcctgNAVShrsAsOf puts in place of date 0.
    const TDateTime farAhead = test::kFinOpsToday + 365000;
    // In the first case the 50 shares of 31 March and 5 moved since make 55. On the valuation's
    // own day the expected range starts a day after it ends, so it holds no days.
    const Case cases[] = {
        {"valuation plus later moves", Day(2024, 4, 15), 5, 0, 55, Day(2024, 4, 1), Day(2024, 4, 15)},
        {"on the valuation's own day", Day(2024, 3, 31), 0, 0, 50, Day(2024, 4, 1), Day(2024, 3, 31)},
        {"a valuation without value counts no shares", Day(2024, 5, 10), 3, 0, 3, Day(2024, 5, 1), Day(2024, 5, 10)},
        {"a valuation before the first fund date", Day(2024, 1, 12), 2, 0, 2, Day(2024, 1, 11), Day(2024, 1, 12)},
        {"no valuation: the moves from the start", Day(2024, 1, 5), 7, 0, 7, 0, Day(2024, 1, 5)},
        {"no valuation and no moves: the invested shares", Day(2024, 1, 5), 0, 12, 12, 0, Day(2024, 1, 5)},
        {"date 0 means everything", 0, 1, 0, 1, Day(2024, 5, 1), farAhead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Script.FATransShrs = c.transShrs;
        engine.Script.FAToDateInvShrs = c.toDateInv;
        // The script keeps the calls of all cases, so the count beforehand shows that this case
        // adds exactly one.
        const std::size_t before = engine.Script.Named("GetTransShrs").size();
        const Variant shares = ops->FundAcctgNAVShrsAsOf("FUND1", c.asOf);
        // A fund returns a number even when it is 0; an empty Variant is reserved for portfolios
        // without fund accounting.
        ASSERT_TRUE(shares.IsFloat());
        EXPECT_DOUBLE_EQ(shares.AsDouble(), c.shares);
        const auto calls = engine.Script.Named("GetTransShrs");
        ASSERT_EQ(calls.size(), before + 1);
        const auto& args = calls.back().Args;
        // Both texts must be blank, so that the moves of all the fund's investors are counted and
        // not those of one.
        EXPECT_EQ(args[0].AsString(), "");
        EXPECT_EQ(args[1].AsString(), "");
        // The range is checked as well as the sum, because the scripted answer is the same
        // whatever dates are passed.
        EXPECT_EQ(args[2].AsDate(), c.from);
        EXPECT_EQ(args[3].AsDate(), c.to);
    }
    // An ordinary account has no NAV shares at all.
    Account("PLAIN", "C1");
    EXPECT_TRUE(ops->FundAcctgNAVShrsAsOf("PLAIN", Day(2024, 4, 15)).IsEmpty());
}

// ---- cost basis of a receive

// A cost calculator that answers one lot and records what each computation saw.
class RvProbeCostCalcs final : public TCostCalcs {
public:
    TDateTime CalcTaxBasis(std::int64_t CloseSeqNum, Currency& NetOpenCost, Currency& NetLocCost,
                           TADOrec* PPOcloseRec, std::uint8_t Rectype, bool ForTaxLots) override {
        Seen s;
        s.seq = CloseSeqNum;
        s.rectype = Rectype;
        s.forTaxLots = ForTaxLots;
        // The mode has to be noted during the call: the look-up switches it back before it
        // returns.
        s.reportBasis = IsRptCostBasis;
        // The values are copied out at once, since the position row is gone when the look-up ends.
        if (PPOcloseRec && PPOcloseRec->IsOnRecord()) {
            s.acct = PPOcloseRec->TFldValue(FieldIdByName(kPPO, "PPO_ClientAccountNumber")).AsString();
            s.symbol = PPOcloseRec->TFldValue(FieldIdByName(kPPO, "PPO_Symbol")).AsString();
            s.date = PPOcloseRec->TFldValue(FieldIdByName(kPPO, "PPO_Date")).AsDate();
            s.position = PPOcloseRec->TFldValue(FieldIdByName(kPPO, "PPO_Position")).AsDouble();
        }
        seen.push_back(s);
        // Each call replaces the lot list, as the look-up reads the lots of the latest
        // computation.
        OpLotList = std::make_unique<TOpenLots>();
        auto lot = std::make_unique<TOpenLot>();
        lot->Date = Day(2023, 6, 1);
        lot->LotQty = 100;
        lot->RemQty = 100;
        OpLotList->push_back(std::move(lot));
        NetOpenCost = Money(1234.5);
        NetLocCost = Money(1234.5);
        return Day(2023, 6, 1);
    }
    double GetAverageCostPerShare(const TOpenLots&, double&, double&) override { return 0; }

    struct Seen {
        // -1 is no value the look-up passes, so an expected 0 proves that the argument really
        // arrived.
        std::int64_t seq = -1;
        int rectype = 0;
        bool forTaxLots = false;
        bool reportBasis = false;
        std::string acct, symbol;
        TDateTime date = 0;
        double position = 0;
    };
    std::vector<Seen> seen;
};

// Fixture for the receive: all rows belong to account A1 and symbol ACME, so only dates, codes and
// quantities vary.
class RcvBasisDb : public RptValuesDb {
protected:
    void Trade(const char* tac, TDateTime date) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A1"},
                      {"PTR_Date", DayV(date)},
                      {"PTR_Symbol", "ACME"},
                      {"PTR_TAC", tac},
                      {"PTR_Quantity", 100.0}});
    }
    // Reads the transaction back through the facade, because the look-up takes a record set and
    // not single values. The caller owns it and has to keep it alive during the call.
    std::unique_ptr<TADOrec> TradeOn(TFsvOps& ops, TDateTime date) {
        auto rec = ops.GetPTRRecsForDateRange("A1", "ACME", TacSet(), date - 1, date, "*");
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(rec->IsOnRecord());
        return rec;
    }
    // A date of 0 stands for a missing one, which lets a test choose which of the two dates the
    // look-up finds.
    void CustodianLot(TDateTime purch, TDateTime acquis, double qty, double amortCost) {
        Insert(kCOL, {{"COL_PfAcctNumber", "A1"},
                      {"COL_Symbol", "ACME"},
                      {"COL_PurchDate", DayV(purch)},
                      {"COL_AcquisDate", DayV(acquis)},
                      {"COL_OpenQuantity", qty},
                      {"COL_AmortCost", Money(amortCost)}});
    }
};

TEST_P(RcvBasisDb, TheCalculatorsBasisOfThePositionRowWithTheEnginesCalculatorSwitchedToReportingMeanwhile) {
    test::FakeEngineScope engine;
    auto ops = NewOps();
    // A reference to the engine's own pointer: what is put in here is the calculator the look-up
    // will find and use.
    auto& slot = test::FakeEngineScope::Of(*ops).CostCalcs;
    slot = std::make_unique<RvProbeCostCalcs>();
    // The engine owns the probe; this plain pointer stays valid as long as the slot is not
    // replaced.
    auto* probe = static_cast<RvProbeCostCalcs*>(slot.get());
    const TDateTime d = Day(2024, 3, 1);
    Trade("RCV", d);
    Position("A1", d, "ACME", 100, 10, 0);

    // Start values that neither the clearing nor the calculator produces, so leftovers would be
    // noticed.
    TDateTime auxDate = -1;
    Currency auxBasis = Money(-1);
    // False although a basis is returned: true is kept for an answer from a custodian lot, and
    // these are not asked for here.
    EXPECT_FALSE(ops->GetOpenLotCostBasisForRCVPTRrec(*TradeOn(*ops, d), auxDate, auxBasis, false));
    EXPECT_EQ(auxDate, Day(2023, 6, 1));
    EXPECT_EQ(auxBasis, Money(1234.5));
    ASSERT_EQ(probe->seen.size(), 1u);
    const auto& s = probe->seen[0];
    EXPECT_EQ(s.seq, 0);
    EXPECT_EQ(s.rectype, kPPO);
    EXPECT_TRUE(s.forTaxLots);
    EXPECT_TRUE(s.reportBasis);
    // The quantity of the stored row proves that the real position was passed and not an appended
    // one.
    EXPECT_DOUBLE_EQ(s.position, 100);
    // The engine's calculator serves the job's other cost computations as before.
    EXPECT_FALSE(slot->IsRptCostBasis);
    // The slot was filled, so the look-up had no reason to have another calculator made.
    EXPECT_EQ(engine.Script.Count("TCostCalcs.Create"), 0);
}

TEST_P(RcvBasisDb, WithoutAPositionRowAnUnsavedOneCarriesTheAccountSymbolAndDay) {
    test::FakeEngineScope engine;
    auto ops = NewOps();
    auto& slot = test::FakeEngineScope::Of(*ops).CostCalcs;
    slot = std::make_unique<RvProbeCostCalcs>();
    auto* probe = static_cast<RvProbeCostCalcs*>(slot.get());
    const TDateTime d = Day(2024, 3, 1);
    Trade("RCV", d);
    TDateTime auxDate = 0;
    Currency auxBasis;
    // No position was inserted, so the look-up has to build a row from the transaction's account,
    // symbol and day.
    ops->GetOpenLotCostBasisForRCVPTRrec(*TradeOn(*ops, d), auxDate, auxBasis, false);
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].acct, "A1");
    EXPECT_EQ(probe->seen[0].symbol, "ACME");
    EXPECT_EQ(probe->seen[0].date, d);
    // The row was only a carrier for the calculator: the table must still be empty afterwards.
    EXPECT_THAT(Stored(kPPO, "PPO_Symbol", "PPO_Symbol"), IsEmpty());
}

TEST_P(RcvBasisDb, ACustodianLotThatIsNotAmongTheCalculatorsLotsGivesDateAndBasis) {
    test::FakeEngineScope engine;
    auto ops = NewOps();
    const TDateTime d = Day(2024, 3, 1);
    Trade("RCV", d);
    // Ten days earlier, so that reading the transactions of one day never returns both.
    Trade("BUY", d - 10);
    CustodianLot(Day(2024, 4, 1), 0, 10, 111);           // bought after the receive
    CustodianLot(Day(2023, 6, 1), 0, 100, 1234.5);       // the calculator's own lot
    CustodianLot(0, 0, 20, 222);                         // no date at all
    // With the later, the known and the undated lot passed over, this is the only one left to
    // answer.
    CustodianLot(0, Day(2023, 9, 1), 50, 777.25);        // acquired, no purchase date: this one
    struct Case {
        const char* name;
        const char* tac;
        TDateTime date;
        bool useCol;
        bool result;
        TDateTime auxDate;
        double auxBasis;
    };
    const Case cases[] = {
        {"from the custodian's lots", "RCV", d, true, true, Day(2023, 9, 1), 777.25},
        {"without them the calculator's", "RCV", d, false, false, Day(2023, 6, 1), 1234.5},
        {"only a receive", "BUY", d - 10, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A receive runs the calculator once and uses up one scripted step. The BUY returns before
        // any computation and would leave its step behind.
        if (std::string(c.tac) == "RCV") {
            TOpenLot lot;
            lot.Date = Day(2023, 6, 1);
            lot.LotQty = lot.RemQty = 100;
            lot.LotCost = Money(1234.5);
            engine.Script.AddCostStep({{lot}, Day(2023, 6, 1), Money(1234.5), {}});
        }
        // The BUY case expects 0 in both outputs, so the start values must differ from 0 to show
        // that they are cleared.
        TDateTime auxDate = -1;
        Currency auxBasis = Money(-1);
        auto trade = TradeOn(*ops, c.date);
        EXPECT_EQ(ops->GetOpenLotCostBasisForRCVPTRrec(*trade, auxDate, auxBasis, c.useCol), c.result);
        EXPECT_EQ(auxDate, c.auxDate);
        EXPECT_EQ(auxBasis, Money(c.auxBasis));
    }
    // An empty slot: the engine's one calculator, of the transaction type, made once and kept with
    // its modes back as they were.
    const auto created = engine.Script.Named("TCostCalcs.Create");
    // Two cases compute, but the calculator is made for the first and reused for the second.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].Args[0].AsInteger(), kPTR);
    EXPECT_FALSE(created[0].Args[1].AsBoolean());
    const auto& kept = test::FakeEngineScope::Of(*ops).CostCalcs;
    ASSERT_NE(kept, nullptr);
    // The look-up turns the reporting basis on and the wash records off; both must be back at
    // their former state.
    EXPECT_FALSE(kept->IsRptCostBasis);
    EXPECT_TRUE(kept->AllowWashRec);
    // The modes seen during the calls are checked apart from those left afterwards, since either
    // could be wrong alone.
    for (const auto& call : engine.Script.Named("CalcTaxBasis")) {
        EXPECT_TRUE(call.Args[3].AsBoolean()) << "the reporting basis during the look-up";
        EXPECT_FALSE(call.Args[4].AsBoolean()) << "no wash records stored by a look-up";
    }
}

// ---- security information for a table's symbols

class NewSymbolsDb : public RptValuesDb {
protected:
    // Only the symbol varies; repeated calls give rows with the same symbol on purpose.
    void BlotterRow(const char* symbol) {
        Insert(kATB, {{"ATB_ClientAccountNumber", "A1"},
                      {"ATB_ExecDate", DayV(Day(2024, 5, 1))},
                      {"ATB_Symbol", symbol},
                      {"ATB_TAC", "BUY"}});
    }
    int SymbolField() const { return FieldIdByName(kATB, "ATB_Symbol"); }
};

TEST_P(NewSymbolsDb, TheDistinctSymbolsOfTheTableGoToARelevantInformationDownloadForToday) {
    RecordingJobServer server;
    // The port has to be set before the look-up submits its job, or the request would not reach
    // this recorder.
    SetJobServerPort(server.Port());
    // ACME twice and a blank one: the request below must hold each symbol once, in sorted order,
    // and no empty item.
    for (const char* s : {"BOLT", "ACME", "ACME", " ", "SYMA"}) BlotterRow(s);
    Ops().UpdateSecListForNewSymbols(kATB, SymbolField(), TDnloadType::DnloadIfNeeded);
    const std::string today = DateToSerialStr(test::kFinOpsToday);
    // The symbols travel as one comma list, followed by today as both the first and the last day.
    EXPECT_THAT(server.Received(0),
                ElementsAre("3", "16", "False", "ACME,BOLT,SYMA", today, today, "Orvandel_Status_100"));
    EXPECT_TRUE(Logged("UpdateSecListForNewSymbols"));
    EXPECT_TRUE(Logged("Download job submitted."));
}

TEST_P(NewSymbolsDb, NothingIsAskedWithoutDownloadsOrSymbolsAndARefusalIsNotReportedAsSubmitted) {
    // The recorder is told to answer with another status than the one in the test above, which the
    // facade has to take as a refusal.
    RecordingJobServer server({RecordingJobServer::Line("Orvandel_Status_102")});
    SetJobServerPort(server.Port());
    // The table is still empty here, so even AlwaysDownload must not contact the server.
    Ops().UpdateSecListForNewSymbols(kATB, SymbolField(), TDnloadType::AlwaysDownload);
    BlotterRow("ACME");
    // Now there is a symbol, but the download type forbids the job.
    Ops().UpdateSecListForNewSymbols(kATB, SymbolField(), TDnloadType::DontDnload);
    // One count covers both calls above: neither may have opened a connection.
    EXPECT_EQ(server.ConnectionCount(), 0u);
    EXPECT_FALSE(Logged("Download job submitted."));

    Ops().UpdateSecListForNewSymbols(kATB, SymbolField(), TDnloadType::AlwaysDownload);
    EXPECT_THAT(server.Received(0), ::testing::Contains("ACME"));
    // The request did reach the server, so this checks that sending alone is not reported as
    // success.
    EXPECT_FALSE(Logged("Download job submitted."));
    EXPECT_TRUE(Logged("Download job was not submitted: the job server did not acknowledge the job."));
}

// The TEST_P bodies of a fixture run only when the fixture is instantiated, so a new fixture class
// needs its own line here, derived ones included.
QV_BOTH_BACKENDS(RptValuesDb);
QV_BOTH_BACKENDS(RptAccountsDb);
QV_BOTH_BACKENDS(RcvBasisDb);
QV_BOTH_BACKENDS(NewSymbolsDb);

}  // namespace
}  // namespace qv::rv_test
