// The valuations of an account merge and the account split, on both engines with the real valuation
// and position classes: source valuations merged into the destination's (positions added or moved,
// the valuation summed again) or moved to it, and one account per broker account id with its copied
// rows and summed valuations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/AccountRowsDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::acctmaint_records_test {
namespace {

using ::testing::ElementsAre;

// The merge depends on how these days are ordered against the destination's latest valuation, so
// they must stay in rising order.
const TDateTime kJan = EncodeDate(2024, 1, 10);
const TDateTime kFeb = EncodeDate(2024, 2, 12);
const TDateTime kMar = EncodeDate(2024, 3, 11);
const TDateTime kApr = EncodeDate(2024, 4, 10);

// Seeds what both suites share and reads tables back as text, one line per row with the columns
// joined by "|" in the order of the SELECT.
class AcctRecordsDb : public test::AccountRowsDb<test::EngineRecordsDb> {
protected:
    void SetUp() override {
        AccountRowsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so without
        // this check the inserts would run without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C1"}});
        for (const char* symbol : {"ACME", "BOLT"})
            Insert(19, {{"SLF_Symbol", symbol}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 1.0}});
    }
    std::vector<std::string> Valuations(const std::string& acct) {
        return Rows("SELECT PVL_Date, PVL_Value FROM Portfolio_Valuations WHERE PVL_ClientAccountNumber = '" + acct +
                    "' ORDER BY PVL_Date");
    }
    // The sort covers date, symbol and account id because ElementsAre compares in order and an
    // engine promises none by itself. A line such as "2024-01-10|ACME|S|15|150" ends with the
    // position and its value.
    std::vector<std::string> Positions(const std::string& acct) {
        return Rows("SELECT PPO_Date, PPO_Symbol, PPO_AcctID, PPO_Position, PPO_Value FROM Portfolio_Positions WHERE "
                    "PPO_ClientAccountNumber = '" + acct + "' ORDER BY PPO_Date, PPO_Symbol, PPO_AcctID");
    }
    // The sort stops at the symbol, so a fixture with two trades in one symbol on one day would
    // need a further sort column. A trade without an id shows nothing between two bars.
    std::vector<std::string> Transactions(const std::string& acct) {
        return Rows("SELECT PTR_Date, PTR_Symbol, PTR_TAC, PTR_AcctID, PTR_Quantity FROM Portfolio_Transactions WHERE "
                    "PTR_ClientAccountNumber = '" + acct + "' ORDER BY PTR_Date, PTR_Symbol");
    }
};

// ---- MergeAccounts: valuations and positions

// T values on kJan and kMar; S on kJan, kFeb, kMar and kApr. Before kMar, T's latest, S's
// valuations are merged; from it on they are moved.
class MergeValuationsDb : public AcctRecordsDb {
protected:
    // The amounts differ enough to tell from a result whose row survived: T's BOLT is worth 40 and
    // S's 30, and in March T's ACME is worth 10 and S's 20.
    void SetUp() override {
        AcctRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Account("S", "C1");
        Account("T", "C1");
        Valuation("T", kJan);
        Position("T", kJan, "ACME", 5, 50, "S");  // came from S before: the source tag
        Position("T", kJan, "BOLT", 1, 40, "IRA");
        Valuation("T", kMar);
        Position("T", kMar, "ACME", 1, 10);
        Valuation("S", kJan);
        Position("S", kJan, "ACME", 10, 100);
        // The id X is there to be lost: once moved, the row carries the source account S as its
        // id.
        Position("S", kJan, "BOLT", 3, 30, "X");
        Valuation("S", kFeb);
        Position("S", kFeb, "ACME", 7, 70);
        Valuation("S", kMar);
        Position("S", kMar, "ACME", 2, 20);
        Valuation("S", kApr);
        Position("S", kApr, "ACME", 4, 40);
    }
};

// Covers the three outcomes in one run: January is merged into T's valuation, February gets a new
// one in T, and March and April move over whole.
TEST_P(MergeValuationsDb, EarlierValuationsAreMergedAndTheLatestOnesMoved) {
    EXPECT_TRUE(Ops().MergeAccounts("S", "T", 0, 100, false));

    // In January the ACME rows share the id S and are added, 5 + 10 = 15 and 50 + 100 = 150. The
    // BOLT rows have different ids, so both stay.
    EXPECT_THAT(Positions("T"),
                ElementsAre("2024-01-10|ACME|S|15|150",   // added into T's row of the same sub-position
                            "2024-01-10|BOLT|IRA|1|40",   // T's first BOLT is of another account id:
                            "2024-01-10|BOLT|S|3|30",     // S's moves beside it
                            "2024-02-12|ACME|S|7|70",     // T's valuation of the day was made for it
                            "2024-03-11|ACME|S|2|20",     // T's own of the day went with its valuation
                            "2024-04-10|ACME|S|4|40"));
    EXPECT_THAT(Positions("S"), ElementsAre());
    EXPECT_THAT(Valuations("S"), ElementsAre());
    const std::vector<std::string> vals = Valuations("T");
    // Fatal, because the indexed reads below need the rows to be there.
    ASSERT_EQ(vals.size(), 4u);
    // 150 for ACME plus 40 and 30 for the two BOLT rows.
    EXPECT_EQ(vals[0], "2024-01-10|220") << "summed again from T's positions of the day";
    EXPECT_EQ(vals[1], "2024-02-12|70");
    // The first row from March on is the valuation that took the place of T's own, and it must
    // carry the perturbed mark.
    EXPECT_THAT(Rows("SELECT PVL_Date, PVL_Perturbed FROM Portfolio_Valuations WHERE PVL_Date >= '2024-03-01' "
                     "AND PVL_ClientAccountNumber = 'T' ORDER BY PVL_Date")[0],
                "2024-03-11|1");
    // The std::string wrappers give every element one type, which a braced list in a range-for
    // needs. The dates go through FormatUserDate so that the text follows the same format as the
    // log. The count of 2 is S's January ACME and BOLT.
    for (const std::string& line :
         {std::string("NewPVLrec.IsEmpty .. creating new record "),
          "Merging Syncd valuations, etc. Date=" + FormatUserDate(kJan), std::string("S OldPPOrecs.count=2"),
          FormatUserDate(kJan) + " Symbol=BOLT", std::string("SumPVLrecFromPPOrecs from MergeAccounts"),
          std::string("Merging Syncd valuations done"), std::string("RenumberNonSyncdValuations, etc.")})
        EXPECT_TRUE(Logged(line)) << line;
}

// With the last argument true nothing is added up: S's January ACME arrives as 10 and 100 instead
// of 15 and 150, and T's own January and March positions are gone.
TEST_P(MergeValuationsDb, RenumberingNonSyncdValuationsMovesEveryOne) {
    EXPECT_TRUE(Ops().MergeAccounts("S", "T", 0, 100, true));
    EXPECT_THAT(Positions("T"), ElementsAre("2024-01-10|ACME|S|10|100", "2024-01-10|BOLT|S|3|30",
                                            "2024-02-12|ACME|S|7|70", "2024-03-11|ACME|S|2|20",
                                            "2024-04-10|ACME|S|4|40"));
    // The mark is 1 on the two days on which T had a valuation of its own, January and March, and
    // 0 on the days that only S had.
    EXPECT_THAT(Rows("SELECT PVL_Date, PVL_Perturbed FROM Portfolio_Valuations ORDER BY PVL_Date"),
                ElementsAre("2024-01-10|1", "2024-02-12|0", "2024-03-11|1", "2024-04-10|0"));
    EXPECT_THAT(Rows("SELECT DISTINCT PVL_ClientAccountNumber FROM Portfolio_Valuations"), ElementsAre("T"));
    EXPECT_FALSE(Logged("Merging Syncd valuations"));
}

// ---- SplitAccountByAcctId

// ACCT-123456789 holds ACME under id A, BOLT under id B and cash without an id.
class SplitDb : public AcctRecordsDb {
protected:
    void SetUp() override {
        AcctRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Account(kSource, "C1");
        Trade(kSource, kJan, "ACME", "BUY", 10, "A");
        // Lower case on purpose: the position below carries "B", and both have to end up in the
        // same split account.
        Trade(kSource, kJan, "BOLT", "BUY", 5, "b");
        Trade(kSource, kJan, "(CASH)", "DPF", 7);
        Valuation(kSource, kJan);
        Position(kSource, kJan, "ACME", 10, 100, "A");
        Position(kSource, kJan, "BOLT", 5, 50, "B");
        Position(kSource, kJan, "(CASH)", 7, 7);
        Valuation(kSource, kFeb);
        Position(kSource, kFeb, "ACME", 10, 110, "A");
        Position(kSource, kFeb, "BOLT", 5, 55, "B");
    }
    static constexpr const char* kSource = "ACCT-123456789";
    static constexpr const char* kA = "ACCT-1234567_A";
    static constexpr const char* kB = "ACCT-1234567_B";
};

TEST_P(SplitDb, EachIdGetsAnAccountWithItsRowsAndOneSummedValuationPerDayAndARerunRefreshesThem) {
    // Taken before the first run, so each pass is compared with the untouched source and not with
    // the state the previous pass left.
    const auto sourceTrans = Transactions(kSource);
    const auto sourcePos = Positions(kSource);
    // The second pass finds the split accounts already there. It must replace their rows, as
    // copying again on top would double every trade and position.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Ops().SplitAccountByAcctId(kSource);
        EXPECT_THAT(Rows("SELECT ADT_ClientAccountNumber, ADT_TaxIdentifier FROM Account_Details ORDER BY 1"),
                    ElementsAre("ACCT-123456789|C1", "ACCT-1234567_A|C1", "ACCT-1234567_B|C1"));
        // A copied trade keeps its id exactly as stored; the account for B therefore shows "b" in
        // its trade and "B" in its positions.
        EXPECT_THAT(Transactions(kA), ElementsAre("2024-01-10|ACME|BUY|A|10"));
        EXPECT_THAT(Transactions(kB), ElementsAre("2024-01-10|BOLT|BUY|b|5")) << "ids compare without regard to case";
        EXPECT_THAT(Positions(kA), ElementsAre("2024-01-10|ACME|A|10|100", "2024-02-12|ACME|A|10|110"));
        EXPECT_THAT(Positions(kB), ElementsAre("2024-01-10|BOLT|B|5|50", "2024-02-12|BOLT|B|5|55"));
        // Each value is the sum of that account's own positions on the day, 100 and 110 for A, so
        // the source's cash of 7 appears in neither account.
        EXPECT_THAT(Valuations(kA), ElementsAre("2024-01-10|100", "2024-02-12|110"));
        EXPECT_THAT(Valuations(kB), ElementsAre("2024-01-10|50", "2024-02-12|55"));
        // The source stays as it was; the cash without an id is split out nowhere.
        EXPECT_EQ(Transactions(kSource), sourceTrans);
        EXPECT_EQ(Positions(kSource), sourcePos);
        // The count runs over all accounts; 1 means that the source's own cash row is the only
        // one.
        EXPECT_THAT(Rows("SELECT COUNT(*) FROM Portfolio_Positions WHERE PPO_Symbol = '(CASH)'"), ElementsAre("1"));
    }
    EXPECT_TRUE(Logged("Splitting Account ACCT-123456789 by AccountId"));
    // "b" and "B" make a single id in the list, and the cash without an id adds none.
    EXPECT_TRUE(Logged("AcctIdList=A,B"));
    EXPECT_TRUE(Logged("A PTRrecs done, starting PPOrecs.."));
    EXPECT_TRUE(Logged("B PPOrecs done."));
    EXPECT_TRUE(Logged("SumPVLrecFromPPOrecs from SplitAccountByAcctId"));
}

// An account already bearing a split number is handled by its owner. B's belongs to C2 and keeps
// its trade without gaining positions, while A's belongs to C1 and loses its old trade to the
// copied one.
TEST_P(SplitDb, AnotherClientsAccountIsRefusedAndASameClientAccountIsCleared) {
    Account(kB, "C2");
    Trade(kB, kJan, "ZZZ", "BUY", 1);
    Account(kA, "C1");
    Trade(kA, kFeb, "OLD", "BUY", 1);  // no split of the source, yet the same client's
    // Refusing B must not stop the run, since A is still expected to be split out.
    Ops().SplitAccountByAcctId(kSource);
    EXPECT_THAT(Transactions(kB), ElementsAre("2024-01-10|ZZZ|BUY||1"));
    EXPECT_THAT(Positions(kB), ElementsAre());
    EXPECT_TRUE(Logged("Account id B of ACCT-123456789 is not split out: account ACCT-1234567_B belongs to client C2"));
    EXPECT_THAT(Transactions(kA), ElementsAre("2024-01-10|ACME|BUY|A|10"));
}

TEST_P(SplitDb, AnIdWhoseAccountNumberWouldBeCutIsNotSplitOut) {
    // The number would take 12 + 1 + 10 = 23 characters, one more than the limit of 22.
    Position(kSource, kJan, "ACME", 1, 10, "LONGIDENTS");
    Ops().SplitAccountByAcctId(kSource);
    EXPECT_TRUE(Logged("Account id LONGIDENTS of ACCT-123456789 is not split out: the account number "
                       "ACCT-1234567_LONGIDENTS is longer than 22 characters."));
    // The source, A and B: the id that does not fit is passed over and the others are still split
    // out.
    EXPECT_THAT(Rows("SELECT COUNT(*) FROM Account_Details"), ElementsAre("3"));
}

TEST_P(SplitDb, AFailureMidwayLeavesNoSplitAccountBehind) {
    // Only inserts into the valuations table are refused. Account, transaction and position rows
    // can still be stored, so the checks below show that they are undone with the failure.
    Refuse("Portfolio_Valuations", "INSERT");
    EXPECT_THROW(Ops().SplitAccountByAcctId(kSource), Exception);
    EXPECT_THAT(Rows("SELECT ADT_ClientAccountNumber FROM Account_Details"), ElementsAre(kSource));
    // DISTINCT gives exactly one line when the source still has its rows and no other account has
    // any.
    EXPECT_THAT(Rows("SELECT DISTINCT PTR_ClientAccountNumber FROM Portfolio_Transactions"), ElementsAre(kSource));
    EXPECT_THAT(Rows("SELECT DISTINCT PPO_ClientAccountNumber FROM Portfolio_Positions"), ElementsAre(kSource));
}

}  // namespace

// TEST_P bodies run only through an instantiation, so a new database fixture needs its own line
// here to run on both engines.
QV_BOTH_BACKENDS(MergeValuationsDb);
QV_BOTH_BACKENDS(SplitDb);

}  // namespace qv::acctmaint_records_test
