// Account renumbering and merging on both engines: the renumbered account row and its sub-account
// row, the merge's transfer transactions, the moved transactions, valuations and positions, the
// other tables and the sub-accounts, each written whole or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/AccountRowsDb.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv::acctmaint_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A TDateTime counts days, so the tests can write kMar - 1 for 10 March. That day falls after the
// February valuation and before the March trade, which separates what is transferred from what
// moves as a later transaction.
const TDateTime kJan = EncodeDate(2024, 1, 10);
const TDateTime kFeb = EncodeDate(2024, 2, 12);
const TDateTime kMar = EncodeDate(2024, 3, 11);

// Seeds account rows through the base fixture and reads tables back as text, one string per row
// with the columns joined by "|". A database null reads "NULL" while an empty text reads as
// nothing between two bars, so "BUY||5" means an empty account id. The readers fix their own row
// order, which lets the tests compare whole tables with ElementsAre.
class AcctMaintDb : public test::AccountRowsDb<test::FinOpsDb> {
protected:
    test::TaggedRecClassesScope classes_;

    std::vector<std::string> Accounts() {
        return Rows("SELECT ADT_ClientAccountNumber, ADT_TaxIdentifier FROM Account_Details ORDER BY 1");
    }
    // The login password is part of the row text, so a test sees whether it survives a move to
    // another account.
    std::vector<std::string> SubAccounts() {
        return Rows(
            "SELECT ASA_CustodianAcctNum, ASA_ClientAccountNumber, ASA_AcctID, ASA_Symbol, ASA_LogInPassWord "
            "FROM Account_SubAccounts ORDER BY 1");
    }
    // Ordered by sequence rather than by date, so expected lists follow the order in which the
    // rows were added; a moved row keeps its place and only its account and account id change.
    std::vector<std::string> Transactions() {
        return Rows(
            "SELECT PTR_ClientAccountNumber, PTR_Date, PTR_Symbol, PTR_TAC, PTR_AcctID, PTR_Quantity FROM "
            "Portfolio_Transactions ORDER BY PTR_Sequence");
    }
    // The last column reads 1 for a perturbed valuation and 0 for one left as it was.
    std::vector<std::string> Valuations() {
        return Rows(
            "SELECT PVL_ClientAccountNumber, PVL_Date, PVL_Perturbed FROM Portfolio_Valuations ORDER BY PVL_Date, "
            "PVL_ClientAccountNumber");
    }
    std::vector<std::string> Positions() {
        return Rows(
            "SELECT PPO_ClientAccountNumber, PPO_Date, PPO_Symbol, PPO_AcctID, PPO_Position FROM "
            "Portfolio_Positions ORDER BY PPO_Date, PPO_Symbol, PPO_ClientAccountNumber");
    }
};

// ---- RenumberAccount

using RenumberDb = AcctMaintDb;

// The rows seeded under OLD1 give the later comparisons something to lose: the renumbering touches
// the account row and the sub-account rows, and the three snapshots must come back identical.
TEST_P(RenumberDb, TheAccountRowTakesTheNewNumberAndTheOldOneBecomesItsSubAccountOnce) {
    Account("OLD1", "C1");
    Trade("OLD1", kJan, "ACME", "BUY", 10);
    Valuation("OLD1", kJan);
    Position("OLD1", kJan, "ACME", 10, 500);
    const auto trans = Transactions();
    const auto vals = Valuations();
    const auto pos = Positions();

    EXPECT_TRUE(Ops().RenumberAccount("OLD1", "NEW1"));
    EXPECT_THAT(Accounts(), ElementsAre("NEW1|C1"));
    EXPECT_THAT(SubAccounts(), ElementsAre("OLD1|NEW1|*|NULL|NULL"));
    EXPECT_TRUE(Logged("Renumbering Account: OLD1 to NEW1"));
    // The old number's rows stay under it.
    EXPECT_EQ(Transactions(), trans);
    EXPECT_EQ(Valuations(), vals);
    EXPECT_EQ(Positions(), pos);

    // Back and forth: the sub-account row of a number is not added a second time.
    EXPECT_TRUE(Ops().RenumberAccount("NEW1", "OLD1"));
    // Traced through: the first call added OLD1 under NEW1, the second adds NEW1 under OLD1, and
    // this third one would add OLD1 under NEW1 again. Two rows at the end, not three, show that
    // the existing one is reused.
    EXPECT_TRUE(Ops().RenumberAccount("OLD1", "NEW1"));
    EXPECT_THAT(SubAccounts(), ElementsAre("NEW1|OLD1|*|NULL|NULL", "OLD1|NEW1|*|NULL|NULL"));
}

TEST_P(RenumberDb, NothingChangesWithoutASingleSourceRowOrOntoAnExistingAccount) {
    Account("A1", "C1");
    Account("B2", "C2");
    struct Case {
        const char* src;
        const char* dest;
    };
    // The cases in turn: the same account in another letter case, a blank source, a source without
    // a row, a destination that already exists, "*" and a comma list as destination, "*" as
    // source, and an empty destination. "*" and lists are refused because the record queries would
    // read them as several accounts.
    for (const Case& c : {Case{"A1", "a1"}, Case{"  ", "X9"}, Case{"NONE", "X9"}, Case{"A1", "B2"},
                          Case{"A1", "*"}, Case{"A1", "X9,Y9"}, Case{"*", "X9"}, Case{"A1", ""}}) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dest);
        EXPECT_FALSE(Ops().RenumberAccount(c.src, c.dest));
        EXPECT_THAT(Accounts(), ElementsAre("A1|C1", "B2|C2"));
        EXPECT_THAT(SubAccounts(), IsEmpty());
    }
}

// Renumbering has to enter OLD1 as a sub-account of NEW1, but OLD1 already belongs to OTHER.
// Unlike the refused arguments, which return false, this clash is thrown, and the account row must
// still carry its old number afterwards.
TEST_P(RenumberDb, AnOldNumberThatIsAnotherAccountsSubAccountLeavesEverythingAsItWas) {
    Account("OLD1", "C1");
    SubAccount("OLD1", "OTHER");
    try {
        Ops().RenumberAccount("OLD1", "NEW1");
        // Without this line the test would pass when no exception is thrown, as long as the rows
        // were unchanged.
        ADD_FAILURE() << "the clash was not reported";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("already a sub-account number of account OTHER"));
    }
    EXPECT_THAT(Accounts(), ElementsAre("OLD1|C1"));
    EXPECT_THAT(SubAccounts(), ElementsAre("OLD1|OTHER|*|NULL|NULL"));
}

// ---- MergeAccounts: transactions and transfers

using MergeDb = AcctMaintDb;

// The source number has 17 characters, so its tag drops the first 7 and keeps "OUNT-12345". The
// tag replaces whatever account id a row had, including "IRA", while the trade of an account
// outside the merge keeps its empty one.
TEST_P(MergeDb, WithoutATransferDateEveryTransactionMovesUnderTheSourceTag) {
    Account("SRC-ACCOUNT-12345", "C1", "Source");
    Account("DST", "C1", "Dest");
    Trade("SRC-ACCOUNT-12345", kJan, "ACME", "BUY", 10, "IRA");
    Trade("SRC-ACCOUNT-12345", kFeb, "(CASH)", "DPF", 100);
    Trade("OTHER", kFeb, "ACME", "BUY", 5);

    EXPECT_TRUE(Ops().MergeAccounts("SRC-ACCOUNT-12345", "DST", 0, 0, false));
    // The source tag: the last 10 characters of the source account number.
    EXPECT_THAT(Transactions(),
                ElementsAre("DST|2024-01-10|ACME|BUY|OUNT-12345|10", "DST|2024-02-12|(CASH)|DPF|OUNT-12345|100",
                            "OTHER|2024-02-12|ACME|BUY||5"));
    for (const char* line :
         {"Merging Accounts: SRC-ACCOUNT-12345 to DST", "Merging: Source to Dest", "Merging: PTR done",
          "Merging: PVL & PPO done", "Merging Accounts: SRC-ACCOUNT-12345 to DST done.", "Saving ADT rec"})
        EXPECT_TRUE(Logged(line)) << line;
    // The source's account row stays as it was.
    EXPECT_THAT(Accounts(), ElementsAre("DST|C1", "SRC-ACCOUNT-12345|C1"));
}

// S holds 101 whole shares, 10.12345 mutual-fund shares, the same of a symbol that is no mutual
// fund, and cash, on its valuation of kFeb; it trades again after the transfer.
class MergeTransferDb : public MergeDb {
protected:
    void SetUp() override {
        MergeDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this check
        // is needed to keep the seeding below from running without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        Account("S", "C1");
        Account("T", "C1");
        Valuation("S", kFeb);
        // The figures are chosen so that each derived amount can be told apart: value 1000, cost
        // 800, local cost 400 and accrued 10. With 101 shares, 30 percent is 30.3, which is not a
        // whole share.
        Position("S", kFeb, "ACME", 101, 1000, "",
                 {{"PPO_MktPrice", 9.9}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0}, {"PPO_Accrued", Money(10)},
                  {"PPO_LocValue", Money(1000)}, {"PPO_Cost", Money(800)}, {"PPO_LocCost", Money(400)},
                  {"PPO_CashMargin", "C"}, {"PPO_Strategy", "G"}});
        Position("S", kFeb, "ABCDX", 10.12345, 100);
        Position("S", kFeb, "ABCXX", 10.12345, 100);
        Position("S", kFeb, "(CASH)", 250, 250);
        Trade("S", kMar, "ACME", "SLL", -1);
    }
    // Picks out the generated transfers by their description; the seeded trades have none and so
    // stay out of the list.
    std::vector<std::string> Transfers() {
        return Rows(
            "SELECT PTR_ClientAccountNumber, PTR_Date, PTR_Symbol, PTR_TAC, PTR_Quantity, PTR_Description FROM "
            "Portfolio_Transactions WHERE PTR_Description IS NOT NULL ORDER BY PTR_Sequence");
    }
};

TEST_P(MergeTransferDb, ThirtyPercentReceivesThirtyOfAHundredAndOneAndTheDeliveryCarriesTheRest) {
    // The transfer date passed is 10 March, yet the transfers are dated 12 February, the day of
    // S's valuation whose positions they carry over.
    EXPECT_TRUE(Ops().MergeAccounts("S", "T", kMar - 1, 30, false));
    // Each position yields a receipt for T followed by a delivery for S, with DPF and WDF for cash
    // and RCV and DLV for securities. The delivery is the holding less what was received, not a
    // second percentage: 101 - 30 = 71, and 10.12345 - 3.037 = 7.08645, shown as 7.0865, against
    // 10.12345 - 3.037035 = 7.086415, shown as 7.0864.
    EXPECT_THAT(Transfers(), ElementsAre("T|2024-02-12|(CASH)|DPF|75|Received from S",
                                         "S|2024-02-12|(CASH)|WDF|175|Delivered to T",
                                         "T|2024-02-12|ABCDX|RCV|3.037|Received from S",
                                         "S|2024-02-12|ABCDX|DLV|7.0865|Delivered to T",
                                         "T|2024-02-12|ABCXX|RCV|3.037|Received from S",
                                         "S|2024-02-12|ABCXX|DLV|7.0864|Delivered to T",
                                         "T|2024-02-12|ACME|RCV|30|Received from S",
                                         "S|2024-02-12|ACME|DLV|71|Delivered to T"));
    // A mutual fund keeps 4 decimals of 3.037035; a fractional position of another symbol all of them.
    EXPECT_THAT(Rows("SELECT PTR_Symbol, ROUND(PTR_Quantity * 1000000) FROM Portfolio_Transactions WHERE "
                     "PTR_TAC = 'RCV' AND PTR_Symbol LIKE 'ABC%' ORDER BY PTR_Symbol"),
                ElementsAre("ABCDX|3037000", "ABCXX|3037035"));
    // Money follows the percentage itself, not the rounded share count: 30 percent of 1000 is 300,
    // whereas 30 of 101 shares would give about 297. Accrued interest splits 3 and 7, cost splits
    // 240 and 560, and the auxiliary rate of 2 equals cost 800 over local cost 400.
    EXPECT_THAT(Rows("SELECT PTR_ClientAccountNumber, PTR_AcctID, PTR_CashMargin, PTR_Strategy, PTR_TradePrc, "
                     "PTR_PriceFactor, PTR_XRate, PTR_AccruedInt, PTR_LocalAmt, PTR_Amount, PTR_AuxBase, PTR_AuxXRate "
                     "FROM Portfolio_Transactions WHERE PTR_Symbol = 'ACME' AND PTR_Description IS NOT NULL ORDER BY "
                     "PTR_Sequence"),
                ElementsAre("T||C|G|9.9|1|1|3|300|300|240|2", "S||C|G|9.9|1|1|7|700|700|560|2"));
    // The later sale moved; below 100 percent the valuations and positions stay with S.
    EXPECT_THAT(Rows("SELECT PTR_ClientAccountNumber, PTR_AcctID FROM Portfolio_Transactions WHERE PTR_TAC = 'SLL'"),
                ElementsAre("T|S"));
    EXPECT_THAT(Valuations(), ElementsAre("S|2024-02-12|0"));
    EXPECT_THAT(Rows("SELECT DISTINCT PPO_ClientAccountNumber FROM Portfolio_Positions"), ElementsAre("S"));
}

TEST_P(MergeTransferDb, AtAHundredPercentTheDeliveryIsZeroAndTheValuationsMove) {
    // A share of 0 is taken as 100 percent. T has no valuation after the transfer date, so the
    // merge limit is 0, no day lies before it, and S's valuation takes the moving path. Nothing of
    // T's is replaced on that day, so the perturbed mark stays 0.
    EXPECT_TRUE(Ops().MergeAccounts("S", "T", kMar - 1, 0, false));
    // The delivery rows are still written at a full transfer, with zero quantity and amounts, so
    // each receipt keeps its counterpart.
    EXPECT_THAT(Rows("SELECT PTR_ClientAccountNumber, PTR_Symbol, PTR_Quantity, PTR_Amount, PTR_AccruedInt FROM "
                     "Portfolio_Transactions WHERE PTR_Symbol IN ('ACME', 'ABCDX') AND PTR_Description IS NOT NULL "
                     "ORDER BY PTR_Sequence"),
                ElementsAre("T|ABCDX|10.1235|100|0", "S|ABCDX|0|0|0", "T|ACME|101|1000|10", "S|ACME|0|0|0"));
    // T had no valuation: the source's is moved as it is, with its positions under the source tag.
    EXPECT_THAT(Valuations(), ElementsAre("T|2024-02-12|0"));
    EXPECT_THAT(Rows("SELECT DISTINCT PPO_ClientAccountNumber, PPO_AcctID FROM Portfolio_Positions"),
                ElementsAre("T|S"));
}

// The search looks strictly after the transfer date: T's valuation of 10 January lies on it and
// stays 0, 12 February is the first one after it and turns 1, and 11 March is left alone. At 50
// percent S also keeps its own valuation.
TEST_P(MergeDb, TheDestinationsFirstValuationAfterTheTransferIsPerturbedAtAnyShare) {
    Account("S", "C1");
    Account("T", "C1");
    Valuation("S", kJan);
    Position("S", kJan, "ACME", 10, 100);
    Valuation("T", kJan);
    Valuation("T", kFeb);
    Valuation("T", kMar);
    EXPECT_TRUE(Ops().MergeAccounts("S", "T", kJan, 50, false));
    EXPECT_TRUE(Logged("Finding FirstNewPVLdate"));
    EXPECT_THAT(Valuations(), ElementsAre("S|2024-01-10|0", "T|2024-01-10|0", "T|2024-02-12|1", "T|2024-03-11|0"));
}

TEST_P(MergeDb, DifferingClientsAreRefusedAndAMissingDestinationRowIsNoOtherClient) {
    Account("S", "C1", "Src");
    Account("OTHER", "C2");
    Trade("S", kJan, "ACME", "BUY", 10);
    EXPECT_FALSE(Ops().MergeAccounts("S", "OTHER", 0, 100, false));
    EXPECT_TRUE(Logged("Merge of S into OTHER failed due to differing ClientIds: "));
    EXPECT_THAT(Transactions(), ElementsAre("S|2024-01-10|ACME|BUY||10"));

    // The refused merge left S's trade in place, so the same row serves here. NEW has no account
    // row and hence no client to differ from, and the trade moves to it under the tag S.
    EXPECT_TRUE(Ops().MergeAccounts("S", "NEW", 0, 100, false));
    EXPECT_THAT(Transactions(), ElementsAre("NEW|2024-01-10|ACME|BUY|S|10"));
    EXPECT_FALSE(Logged("Merging: Src to")) << "no short names without the destination's row";
}

TEST_P(MergeDb, NothingChangesWithoutASingleSourceRowOrForAShareOutOfRange) {
    Account("S", "C1");
    Trade("S", kJan, "ACME", "BUY", 10);
    struct Case {
        const char* src;
        const char* dest;
        double pct;
    };
    // The account cases are refused as for a renumbering; the last two are shares above 100 and
    // below 0.
    for (const Case& c : {Case{"S", "s", 100}, Case{" ", "T", 100}, Case{"NONE", "T", 100}, Case{"*", "T", 100},
                          Case{"S", "*", 100}, Case{"S", "T,U", 100}, Case{"S", "", 100}, Case{"S", "T", 150},
                          Case{"S", "T", -5}}) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dest + " " + std::to_string(c.pct));
        EXPECT_FALSE(Ops().MergeAccounts(c.src, c.dest, 0, c.pct, false));
        EXPECT_THAT(Transactions(), ElementsAre("S|2024-01-10|ACME|BUY||10"));
    }
}

// ---- MergeAccounts: the other tables and the sub-accounts

class MergeTablesDb : public MergeDb {
protected:
    // As a member it is constructed before SetUp runs, so the double is in place when the
    // operations object is created there.
    test::FakeEngineScope engine_;
    void SetUp() override {
        MergeDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ops_ = NewOps();  // bound with the engine double, which answers for fund portfolios
        // S is left to the tests, since its fund flag differs between them. The inserts that
        // follow put one row of S into each table that Owners reads.
        Account("T", "C1");
        Insert(15, {{"PLS_ClientAccountNumber", "S"}, {"PLS_Symbol", "ACME"}});
        Insert(8, {{"ANT_ClientAccountNumber", "S"}, {"ANT_CreateDate", Day(kJan)}, {"ANT_Note", "a note"}});
        Insert(17, {{"PFT_PortfolioId", "S"}, {"PFT_Date", Day(kJan)}, {"PFT_FAccountNum", "P1"}});
        Insert(16, {{"PFA_PortfolioId", "S"}, {"PFA_FAccountNum", "P1"}});
        Insert(18, {{"PFC_PortfolioId", "S"}, {"PFC_FundClass", "A"}});
        Insert(30, {{"PFS_PortfolioId", "S"}, {"PFS_Date", Day(kJan)}, {"PFS_FAccountNum", "P1"}});
    }
    // Gives the owner of the first row per table: the security list, the notes, then the four fund
    // tables. Each table must hold a row, because indexing an empty result is undefined. Later
    // tests use entry 0, the security list.
    std::vector<std::string> Owners() {
        return {Rows("SELECT PLS_ClientAccountNumber FROM Portfolio_LocalSecurityList")[0],
                Rows("SELECT ANT_ClientAccountNumber FROM Account_Notes")[0],
                Rows("SELECT PFT_PortfolioId FROM Portfolio_FundAccountingTransactions")[0],
                Rows("SELECT PFA_PortfolioId FROM Portfolio_FundAccounts")[0],
                Rows("SELECT PFC_PortfolioId FROM Portfolio_FundClasses")[0],
                Rows("SELECT PFS_PortfolioId FROM Portfolio_FundAcctgShares")[0]};
    }
};

TEST_P(MergeTablesDb, TheFundRowsMoveOnlyForAFundPortfolio) {
    struct Case {
        bool fund;
        std::vector<std::string> owners;
    };
    // The order of the cases matters. The pass without a fund leaves the four fund rows with S,
    // ready for the second pass; the loop resets only the security list and the notes, so running
    // the fund case first would leave the fund rows with T and fail the other.
    for (const Case& c : {Case{false, {"T", "T", "S", "S", "S", "S"}}, Case{true, {"T", "T", "T", "T", "T", "T"}}}) {
        SCOPED_TRACE(c.fund ? "fund" : "no fund");
        db.Execute("DELETE FROM Account_Details WHERE ADT_ClientAccountNumber = 'S'");
        Account("S", "C1", "", {{"ADT_FundAccounting", c.fund}});
        db.Execute("UPDATE Portfolio_LocalSecurityList SET PLS_ClientAccountNumber = 'S'");
        db.Execute("UPDATE Account_Notes SET ANT_ClientAccountNumber = 'S'");
        // Lines of the previous pass would otherwise answer the log checks below.
        log.clear();
        ops_ = NewOps();  // a fresh account cache
        EXPECT_TRUE(Ops().MergeAccounts("S", "T", 0, 100, false));
        EXPECT_EQ(Owners(), c.owners);
        EXPECT_EQ(Logged("Merging: PFT"), c.fund);
        for (const char* line : {"Merging: PLS", "Merging: PLS done", "Merging: ANT", "Merging: ASA"})
            EXPECT_TRUE(Logged(line)) << line;
    }
}

TEST_P(MergeTablesDb, SubAccountsMoveWithAStarForAnEmptyIdAndTheSourceIsAddedOnce) {
    Account("S", "C1");
    // The empty id is passed explicitly here, because a sub-account added without one gets "*", as
    // BD-9 shows.
    SubAccount("BD-1", "S", "", {{"ASA_Symbol", "SYM"}, {"ASA_LogInPassWord", "secret"}});
    SubAccount("BD-2", "S", "IRA");
    SubAccount("S", "S");  // S's own number among its sub-accounts
    SubAccount("BD-9", "T");

    EXPECT_TRUE(Ops().MergeAccounts("S", "T", 0, 100, false));
    // BD-1 keeps its symbol and password and only its empty id turns into "*", while BD-2 keeps
    // "IRA".
    EXPECT_THAT(SubAccounts(), ElementsAre("BD-1|T|*|SYM|secret", "BD-2|T|IRA|NULL|NULL", "BD-9|T|*|NULL|NULL",
                                           "S|T|*|NULL|NULL"));
    EXPECT_TRUE(Logged("NewASArecs ct=1"));
    EXPECT_TRUE(Logged("Merging: ASA 3 BD-1=;SYM;;;"));
    EXPECT_FALSE(Logged("Adding SubAcct S to T")) << "S came over with the others";
    // The password travels with the row but must not show up in the log line that lists the
    // source's sub-accounts.
    EXPECT_THAT(log, Not(Contains(HasSubstr("secret"))));

    // A second source without its own number among its sub-accounts gets it added.
    Account("S2", "C1");
    EXPECT_TRUE(Ops().MergeAccounts("S2", "T", 0, 100, false));
    EXPECT_TRUE(Logged("Adding SubAcct S2 to T"));
    EXPECT_THAT(Rows("SELECT ASA_CustodianAcctNum FROM Account_SubAccounts WHERE ASA_CustodianAcctNum = 'S2'"),
                ElementsAre("S2"));
}

TEST_P(MergeTablesDb, AFailedSaveOfTheDestinationsSubAccountsIsLoggedAndTheMergeGoesOn) {
    Account("S", "C1");
    SubAccount("BD-1", "S");
    Trade("S", kJan, "ACME", "BUY", 10);
    // Refusing inserts hits this step because a moved sub-account is written as a new row of T.
    Refuse("Account_SubAccounts", "INSERT");
    EXPECT_TRUE(Ops().MergeAccounts("S", "T", 0, 100, false));
    EXPECT_TRUE(Logged("NewASArecs.Updatebatch failed"));
    EXPECT_TRUE(Logged("Reassigning SubAccount #s done"));
    // The sub-account step is taken back whole: S keeps its row; the rest of the merge stands.
    EXPECT_THAT(SubAccounts(), ElementsAre("BD-1|S|*|NULL|NULL"));
    EXPECT_THAT(Transactions(), ElementsAre("T|2024-01-10|ACME|BUY|S|10"));
    EXPECT_THAT(Owners()[0], "T");
}

// The notes are updated after the transactions, valuations, positions and security list have been
// written, so the refusal strikes with changes pending. Unlike a failed sub-account save, it
// reaches the caller as an exception, and the whole merge is undone, including the source tags set
// on the moved rows.
TEST_P(MergeTablesDb, AFailureMidwayLeavesEveryRowAsItWas) {
    Account("S", "C1");
    Trade("S", kJan, "ACME", "BUY", 10);
    Valuation("S", kJan);
    Position("S", kJan, "ACME", 10, 100);
    Refuse("Account_Notes", "UPDATE");
    EXPECT_THROW(Ops().MergeAccounts("S", "T", 0, 100, false), Exception);
    EXPECT_THAT(Transactions(), ElementsAre("S|2024-01-10|ACME|BUY||10"));
    EXPECT_THAT(Valuations(), ElementsAre("S|2024-01-10|0"));
    EXPECT_THAT(Positions(), ElementsAre("S|2024-01-10|ACME||10"));
    EXPECT_THAT(Owners()[0], "S");
}

}  // namespace

// Parameterized tests run only for suites instantiated by name. RenumberDb and MergeDb are two
// names for one fixture class, yet each needs its own line, as does a newly added suite.
QV_BOTH_BACKENDS(RenumberDb);
QV_BOTH_BACKENDS(MergeDb);
QV_BOTH_BACKENDS(MergeTransferDb);
QV_BOTH_BACKENDS(MergeTablesDb);

}  // namespace qv::acctmaint_test
