// The blotter transfer of an account and the booking of imported transaction work records on both
// engines: rows that stay in the blotter, the conversion of a booked row, lot numbering, the
// duplicate test, the order note, the one-unit save, and the security rows for blotter symbols.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Format.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv::blotter_test {
namespace {

// The helpers address tables by number. Besides these two, the tests use 1 for CDT columns, 3 for
// accounts (ADT), 13 for valuations (PVL), 14 for positions (PPO) and 19 for securities (SLF).
constexpr int kATB = 4, kPTR = 12;
// In ascending order. Trades that must precede the blotter rows are dated kD0.
const TDateTime kD0 = EncodeDate(2024, 4, 30), kD1 = EncodeDate(2024, 5, 10), kD2 = EncodeDate(2024, 5, 13),
                kD3 = EncodeDate(2024, 5, 15);

Currency C(double units) { return Currency::FromDouble(units); }
Variant On(TDateTime day) { return Variant::FromDate(day); }

using test::With;

// Account A-1 of client C-1 in dollars, the security ACME in dollars.
class BlotterDb : public test::EngineTestDb {
protected:
    // Nothing is inserted once the base set-up was skipped or failed, as the tables may then not
    // be there.
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account({});
        Security("ACME");
    }

    // Empties the account table first, so calling it again replaces A-1 instead of adding a second
    // row. The reset makes the engine read the new values.
    void Account(const std::vector<test::ColValue>& more) {
        Clear(3);
        Insert(3, test::AccountRow("A-1", more));
        Engine().ResetRelevantADTrec("A-1");
    }
    // Adds without clearing: a test that wants other values for ACME has to clear table 19 first,
    // because SetUp has already inserted it.
    void Security(const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(19, test::SecurityRow(symbol, more));
        Engine().ResetRelevantSLFrec(symbol);
    }
    // A blotter row of A-1.
    void Blot(TDateTime day, const char* tac, const char* symbol, const std::vector<test::ColValue>& more = {}) {
        // The values in more take the place of defaults for the same column, which is how a test
        // blanks the account or changes the description.
        Insert(kATB, With({{"ATB_RepID", "R1"},
                           {"ATB_BrokerDealerAcctNo", "BD-1"},
                           {"ATB_ClientAccountNumber", "A-1"},
                           {"ATB_ExecDate", On(day)},
                           {"ATB_TAC", tac},
                           {"ATB_Symbol", symbol},
                           {"ATB_Quantity", 10.0},
                           {"ATB_Price", 12.5},
                           {"ATB_Amount", C(-125)},
                           {"ATB_Description", "Bought"}},
                          more));
    }
    // A stored transaction with the same quantity, price, amount and description as a default
    // blotter row, so the two are duplicates when day, code and symbol agree. It starts out
    // unmarked.
    void Trade(TDateTime day, const char* tac, const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(kPTR, With({{"PTR_ClientAccountNumber", "A-1"},
                           {"PTR_Date", On(day)},
                           {"PTR_TAC", tac},
                           {"PTR_Symbol", symbol},
                           {"PTR_Quantity", 10.0},
                           {"PTR_TradePrc", 12.5},
                           {"PTR_Amount", C(-125)},
                           {"PTR_Description", "Bought"},
                           {"PTR_Perturbed", false}},
                          more));
    }
    // The conflict action has to be passed but does not affect the transfer.
    void Transfer(bool checkForDups = false, const char* acct = "A-1") {
        Engine().TransferATBlotterToPTRrecs(acct, TDataConflictActionType::dcOverWrite, checkForDups);
    }
    // A column of the booked transactions, in the order they were written.
    std::vector<std::string> Booked(const char* column) { return Stored(kPTR, column, "PTR_Sequence"); }
    // Rows still in the blotter, in the order they were inserted.
    std::vector<std::string> Left(const char* column = "ATB_Symbol") { return Stored(kATB, column, "ATB_Sequence"); }
    using Texts = std::vector<std::string>;
    using Cols = std::vector<test::ColValue>;
};

// Covers three reasons for fetching nothing: an empty blotter, a freeze date and an account
// excluded from batch work.
TEST_P(BlotterDb, RowsThatAreNotFetchedStayInTheBlotter) {
    Transfer();
    EXPECT_TRUE(Logged("Acct#A-1: no records found in Trans. Blotter"));

    // On or before the latest frozen valuation.
    Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", On(kD1)}, {"PVL_IsFrozen", true}});
    // Dated on the freeze day itself, which shows that the day belongs to the frozen period.
    Blot(kD1, "BUY", "ACME");
    Transfer();
    EXPECT_TRUE(Logged("Acct#A-1: no records found in Trans. Blotter after Account freeze date of " +
                       FormatUserDate(kD1)));
    EXPECT_EQ(Left(), Texts{"ACME"});

    // An account kept out of batch work.
    Clear(13);
    // The freeze is gone by now, so only the NoBatch flag can hold the row back.
    Account({{"ADT_NoBatch", true}});
    Transfer();
    EXPECT_TRUE(Logged("Account A-1 is marked \"No Batch\", data thus will not be transferred to portfolio.."));
    EXPECT_EQ(Left(), Texts{"ACME"});
    EXPECT_TRUE(Booked("PTR_Symbol").empty());
}

TEST_P(BlotterDb, InvalidRowsReportEachFaultAndStay) {
    // Every account's rows: one of them has no account.
    Blot(kD1, "BUY", "", {{"ATB_ClientAccountNumber", ""}});
    // ZZZ is no known code and is read as 0, the value the transfer rejects.
    Blot(kD2, "ZZZ", "ACME");
    // A transfer for A-1 would not fetch the row whose account is empty.
    Transfer(false, "*");
    // Ends in a blank because the symbol, the last part of the message, is empty.
    const std::string noAcct = "R1 " + FormatUserDate(kD1) + " BD-1 BUY ";
    const std::vector<std::string> errors = {"Error: Missing Client Account Number for " + noAcct,
                                             "Error: Missing Symbol for " + noAcct,
                                             "Error: TAC in Error for R1 " + FormatUserDate(kD2) + " BD-1 ZZZ ACME"};
    std::vector<std::string> got;
    for (const std::string& line : log)
        if (line.rfind("Error: ", 0) == 0) got.push_back(line);
    // Comparing the whole list also fixes the order and rules out extra messages: two faults for
    // the first row, one for the second.
    EXPECT_EQ(got, errors);
    EXPECT_TRUE(Logged("0 records transferred from blotter."));
    EXPECT_EQ(Left(), (Texts{"", "ACME"}));
    EXPECT_TRUE(Booked("PTR_Symbol").empty());
}

TEST_P(BlotterDb, ImportedWorkRecordsOfAnotherTypeAreIgnored) {
    TWrkRec blotterRecs(*Ops().DatOps(), kATB);
    // One record is present, so the 0 below comes from the type check and not from an empty set.
    blotterRecs.Append();
    EXPECT_EQ(Engine().MoveWrkRecsToPTRrecs(blotterRecs), 0);
    EXPECT_TRUE(Left().empty());
}

TEST_P(BlotterDb, BlotterSymbolsMissingFromTheSecurityListGetRows) {
    Blot(kD1, "BUY", "NEWCO", {{"ATB_CUSIP", "123456789"}, {"ATB_Description", "New Company Inc"}});
    // The second row of a symbol must not change the entry taken from the first.
    Blot(kD2, "BUY", "NEWCO", {{"ATB_CUSIP", "999999999"}, {"ATB_Description", "Later text"}});
    Blot(kD2, "BUY", "ACME", {{"ATB_CUSIP", "111111111"}, {"ATB_Description", "Other text"}});
    // A row without a symbol adds no security.
    Blot(kD2, "WDF", "");
    // A lower bound of 0 stands for no freeze date, so all rows up to kD3 are fetched.
    auto rows = Ops().GetATBRecsForDateRange("A-1", "*", TacSet(), 0, kD3, "*");
    Engine().UpdateSecurityListForATBrecs(*rows);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "NEWCO"}));
    // The NULL for ACME shows that a security already listed does not take over the blotter's
    // CUSIP.
    EXPECT_EQ(Stored(19, "SLF_Cusip", "SLF_Symbol"), (Texts{"NULL", "123456789"}));
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol"), (Texts{"NULL", "New Company Inc"}));
    EXPECT_TRUE(Logged("UpdateSecurityListForATBrecs "));
    EXPECT_TRUE(Logged("UpdateSecurityListForATBrecs Done, Time Elapsed="));
}

TEST_P(BlotterDb, CashAndCusipRowsFindTheirSymbol) {
    Blot(kD1, "WDF", "", {{"ATB_Amount", C(-50)}});
    // A symbol of one blank is trimmed to empty, so the row falls back on its transaction
    // currency, EUR.
    Blot(kD1, "WDF", " ", {{"ATB_Amount", C(-60)}, {"ATB_TransCurrency", "EUR"}});
    // A buy is not a cash-only code, so its missing symbol is filled from the CUSIP and not with
    // (CASH).
    Blot(kD2, "BUY", "", {{"ATB_CUSIP", "123456789"}});
    Transfer();
    EXPECT_EQ(Booked("PTR_Symbol"), (Texts{"(CASH)", "EUR", "123456789"}));
    EXPECT_EQ(Booked("PTR_TAC"), (Texts{"WDF", "WDF", "BUY"}));
    EXPECT_TRUE(Left().empty());
    EXPECT_TRUE(Logged("Transferring Acct#A-1 from Trans. Blotter, Record Ct=3"));
    EXPECT_TRUE(Logged("3 records transferred from blotter."));
}

TEST_P(BlotterDb, ABookedRowCarriesTheBlotterValuesMarkedAndFlagged) {
    Security("SAPGR", {{"SLF_Currency", "EUR"}});
    // Three values meant to be changed or refused: a settlement 95 days on exceeds the limit of
    // 90, the rate of -2 becomes 1, and the holding period stays because a sale closes a lot.
    Blot(kD1, "SLL", "ACME", {{"ATB_HoldPeriod", 5}, {"ATB_SettleDays", On(kD1 + 95)}, {"ATB_XRate", -2.0}});
    Blot(kD1, "WDF", "");
    Blot(kD1, "BUY", "SAPGR");
    // The fraction of 0.4 is a time of day and must vanish from the booked date. The aux amount is
    // flagged as local, so 100 at 1.25 has to arrive as 125.
    Blot(kD1 + 0.4, "BUY", "ACME",
         {{"ATB_AcctID", "X1"}, {"ATB_XRate", 1.25}, {"ATB_AuxAmount", C(100)}, {"ATB_AuxAmountLocal", true},
          {"ATB_HoldPeriod", 5}, {"ATB_SettleDays", On(kD1 + 3)}, {"ATB_TradeId", 42}, {"ATB_ImportSource", "feed"}});
    Transfer();
    EXPECT_EQ(Booked("PTR_Symbol"), (Texts{"ACME", "(CASH)", "SAPGR", "ACME"}));
    // Each of the four dates must equal the first, although the last row was entered with a time.
    EXPECT_EQ(Booked("PTR_Date"), Texts(4, Booked("PTR_Date")[0]));  // whole days
    EXPECT_EQ(Booked("PTR_AcctID")[3], "X1");
    EXPECT_EQ(Booked("PTR_TradePrc")[3], "12.5");
    EXPECT_EQ(Booked("PTR_AuxBase")[3], "125");  // the aux amount in local currency
    EXPECT_EQ(Booked("PTR_AuxXRate"), (Texts{"1", "1", "1", "1.25"}));  // acquisitions only, else the default
    EXPECT_EQ(Booked("PTR_XRate")[0], "1");
    EXPECT_EQ(Booked("PTR_HoldPeriod"), (Texts{"5", "NULL", "NULL", "NULL"}));  // closing codes only
    EXPECT_EQ(Booked("PTR_SettleDays"), (Texts{"NULL", "NULL", "NULL", "3"}));  // 95 days is no settlement
    EXPECT_EQ(Booked("PTR_TradeId")[3], "42");
    EXPECT_EQ(Booked("PTR_ImportSource")[3], "feed");
    EXPECT_EQ(Booked("PTR_Description")[3], "Bought");
    EXPECT_EQ(Booked("PTR_Perturbed"), Texts(4, "True"));
    constexpr int kFromBlotter = 1 << 20, kCash = 1 << 18, kForeign = 1 << 16;
    // Whole values are compared, so a stray bit would fail the test as well. Only (CASH) carries
    // the cash flag, and only the EUR security the foreign one.
    EXPECT_EQ(Booked("PTR_ProgCtrlBits"), (Texts{std::to_string(kFromBlotter), std::to_string(kFromBlotter | kCash),
                                                 std::to_string(kFromBlotter | kForeign), std::to_string(kFromBlotter)}));
}

// The stored lot 4 makes the position one of specific lots. The first buy gets 5 from the database
// and the second 6 from the counter, its -1 counting as no lot. The sale opens nothing and gets
// -1, and the given 9 is kept.
TEST_P(BlotterDb, OpeningsOfSpecificLotsAreNumberedOnFromTheDatabasesLastLot) {
    // Removes the ACME row from SetUp, so that the one with the lot method is the only one.
    Clear(19);
    Security("ACME", {{"SLF_TaxLotMethod", 1}});
    Trade(kD0, "BUY", "ACME", {{"PTR_Lot", 4}, {"PTR_ShareBalance", 10.0}});
    Blot(kD1, "BUY", "ACME");
    Blot(kD2, "BUY", "ACME", {{"ATB_Lot", -1}});
    Blot(kD3, "SLL", "ACME");
    Blot(kD3, "BUY", "ACME", {{"ATB_Lot", 9}});  // a lot given stays
    Transfer();
    EXPECT_EQ(Booked("PTR_Lot"), (Texts{"4", "5", "6", "-1", "9"}));
}

TEST_P(BlotterDb, WithoutAnEarlierLotTheSecuritysMethodComesBeforeTheAccounts) {
    const struct {
        int security;
        int account;
        const char* lot;
    } cases[] = {{3, 2, "-3"}, {0, 2, "-2"}, {0, 1, "1"}};
    // Security 3 wins over account 2 and gives -3; security 0 lets account 2 through as -2.
    // Account 1 means specific lots, so the buy gets number 1 instead of -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.security) + "/" + std::to_string(c.account));
        // A booking left from the previous case would count as an earlier lot and decide before
        // either method.
        Clear(kPTR);
        Clear(19);
        Security("ACME", {{"SLF_TaxLotMethod", c.security}});
        Account({{"ADT_DefaultTaxLot", c.account}});
        Blot(kD1, "BUY", "ACME");
        Transfer();
        EXPECT_EQ(Booked("PTR_Lot"), Texts{c.lot});
    }
}

TEST_P(BlotterDb, TheDuplicateTestKeepsARowEqualInDescriptionToAStoredOne) {
    Trade(kD1, "BUY", "ACME");
    Blot(kD1, "BUY", "ACME");
    // Differs from the stored trade in the description alone, which is enough for it to be booked.
    Blot(kD1, "BUY", "ACME", {{"ATB_Description", "Bought more"}});
    Transfer(true);
    EXPECT_TRUE(Logged("IsDuplicateRec A-1 ACME"));
    // The rejected row stays in the blotter, while the other one has left it.
    EXPECT_EQ(Left("ATB_Description"), Texts{"Bought"});
    EXPECT_EQ(Booked("PTR_Description"), (Texts{"Bought", "Bought more"}));

    // Without the test it is booked all the same.
    Transfer(false);
    EXPECT_TRUE(Left().empty());
    EXPECT_EQ(Booked("PTR_Description"), (Texts{"Bought", "Bought more", "Bought"}));
}

TEST_P(BlotterDb, AFailingTransactionSaveLeavesEveryBlotterRow) {
    // The unique index makes the database refuse the second trade, and with it the save.
    db.Execute("CREATE UNIQUE INDEX OneTradeId ON Portfolio_Transactions (PTR_TradeId)");
    Trade(kD0, "BUY", "ACME", {{"PTR_TradeId", 7}});
    Blot(kD1, "BUY", "ACME", {{"ATB_TradeId", 8}});
    Blot(kD2, "BUY", "ACME", {{"ATB_TradeId", 7}});
    EXPECT_THROW(Transfer(), std::exception);
    // Trade 8 could have been saved on its own. That it remains too shows that deletes and inserts
    // succeed or fail together.
    EXPECT_EQ(Left("ATB_TradeId"), (Texts{"8", "7"}));
    EXPECT_EQ(Booked("PTR_TradeId"), Texts{"7"});
}

TEST_P(BlotterDb, TheOrderNoteIsKeptWholeBehindTheDescription) {
    // Longer than the column, so that something has to be cut.
    const std::string longText(400, 'x');
    const Cols order = {{"ATB_Solicited", true}, {"ATB_OrderDate", On(kD0)}, {"ATB_LimitPrice", 12.25}};
    Blot(kD1, "BUY", "ACME", With(order, {{"ATB_Description", longText.c_str()}}));
    // With the limit set to 0 the stop price is used, giving the @S form.
    Blot(kD1, "BUY", "ACME", With(order, {{"ATB_Description", "Bought"}, {"ATB_StopPrice", 11.0}, {"ATB_LimitPrice", 0.0}}));
    Blot(kD1, "BUY", "ACME", {{"ATB_Description", "Plain"}});
    // Read at conversion time, so it only has to be set before the transfer.
    Ops().OrderExecNoteInDescrip = true;
    Transfer();
    const std::string limitNote = "\\S," + FormatUserDate(kD0) + "@L" + CurrToStr(C(12.25));
    const auto descriptions = Booked("PTR_Description");
    ASSERT_EQ(descriptions.size(), 3u);
    // The column holds 320 characters: the note keeps its full length and the run of x is
    // shortened by as much.
    EXPECT_EQ(descriptions[0], std::string(320 - limitNote.size(), 'x') + limitNote);
    EXPECT_EQ(descriptions[1], "Bought\\S," + FormatUserDate(kD0) + "@S" + CurrToStr(C(11)));
    EXPECT_EQ(descriptions[2], "Plain");
}

TEST_P(BlotterDb, TheNextValuationAndThePositionsOfTheBookedSymbolsAreMarked) {
    // Dated after the trades of kD1, so it is the next valuation that they affect.
    Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", On(kD2)}, {"PVL_Perturbed", false}});
    for (const char* symbol : {"ACME", "(CASH)", "BETA"})
        Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", On(kD2)}, {"PPO_Symbol", symbol},
                    {"PPO_RType", SameText(symbol, "(CASH)") ? 10 : 20}, {"PPO_Position", 5.0}, {"PPO_ProgCtrlBits", 0}});
    // NEWCO has no position on kD2, so the transfer has to create one that is marked from the
    // start.
    Security("NEWCO");
    Blot(kD1, "BUY", "ACME");
    Blot(kD1, "BUY", "NEWCO");
    Transfer();
    EXPECT_EQ(Stored(13, "PVL_Perturbed", "PVL_Date"), Texts{"True"});
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Symbol"), (Texts{"(CASH)", "ACME", "BETA", "NEWCO"}));
    constexpr int kMarked = 1 << 30;
    // In symbol order: (CASH) is marked along with the buys, ACME and the new NEWCO are marked,
    // and BETA, which was not traded, stays at 0.
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Symbol"),
              (Texts{std::to_string(kMarked), std::to_string(kMarked), "0", std::to_string(kMarked)}));
}

TEST_P(BlotterDb, ImportedTransactionsAreWrittenAndEachAccountPropagated) {
    // Added directly, because the Account helper would empty the table and remove A-1.
    Insert(3, {{"ADT_ClientAccountNumber", "B-2"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}});
    TWrkRec trades(*Ops().DatOps(), kPTR);
    const auto add = [&](const char* acct, TDateTime day, double qty) {
        trades.Append();
        trades.SetFld(ptrf::ClientAccountNumber, Variant(acct), false);
        trades.SetFld(ptrf::Date, On(day), false);
        trades.SetFld(ptrf::Symbol, Variant("ACME"), false);
        trades.SetFld(ptrf::TAC, Variant("BUY"), false);
        trades.SetFld(ptrf::Quantity, Variant(qty), false);
        trades.SetFld(ptrf::Amount, Variant(C(-10 * qty)), false);
    };
    // B-2 comes first on purpose: rows must be written in the given order, though the accounts are
    // passed in sorted order.
    add("B-2", kD1, 5);
    add("A-1", kD1, 10);
    add("A-1", kD2, 20);
    EXPECT_EQ(Engine().MoveWrkRecsToPTRrecs(trades), 3);
    EXPECT_EQ(Stored(kPTR, "PTR_ClientAccountNumber", "PTR_Sequence"), (Texts{"B-2", "A-1", "A-1"}));
    // Written marked, then recomputed by each account's pass, which clears the marks.
    EXPECT_TRUE(Logged("UpdatePFforPerturbedPTRRecs AcctNum = A-1"));
    EXPECT_TRUE(Logged("UpdatePFforPerturbedPTRRecs AcctNum = B-2"));
    // Cleared marks prove that the passes ran on the written rows, since all three were written
    // marked.
    EXPECT_EQ(Stored(kPTR, "PTR_Perturbed", "PTR_Sequence"), Texts(3, "False"));
    // Balances add up per account: 5 for B-2, and for A-1 first 10, then 10 + 20 = 30.
    EXPECT_EQ(Stored(kPTR, "PTR_ShareBalance", "PTR_Sequence"), (Texts{"5", "10", "30"}));
}

// The TEST_P cases above run only through this instantiation, once for each database backend.
QV_BOTH_BACKENDS(BlotterDb);

}  // namespace
}  // namespace qv::blotter_test
