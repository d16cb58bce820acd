// The copy of flagged transactions into the transaction blotter, on both engines: which rows copy,
// what the copies hold, no second copy while the blotter holds one, and a failed write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "platform/rtl/Exception.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"

namespace qv::ptrblot_test {
namespace {

using Texts = std::vector<std::string>;

// Record type numbers, used for inserts, queries and column look-ups. kATB and kPTR must equal
// kPbBlotterRecType (4) and kPbTransRecType (12) of the copy.
constexpr int kCDT = 1, kADT = 3, kATB = 4, kASA = 9, kPTR = 12;
// Masks of the whole control-bits value, not bit numbers: kFlag is bit 0, the one the copy tests
// and clears. The other two are there to show that unrelated bits survive.
constexpr int kFlag = 1, kBit2 = 1 << 2, kBit16 = 1 << 16;

int Atb(const char* column) { return FieldIdByName(kATB, column); }
TDateTime Day(int m, int d) { return EncodeDate(2024, m, d); }

// Each test starts from five transactions of account A-1, of which the first, fourth and fifth
// qualify for the copy.
class PTRblotDb : public test::RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this one
        // must stop by itself before it inserts.
        if (IsSkipped() || HasFatalFailure()) return;
        // The rep is reached in two steps: account A-1 names tax identifier C-1, whose row holds
        // R1.
        Insert(kCDT, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_RepId", "R1"}});
        Insert(kADT, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}});
        Insert(kASA, {{"ASA_CustodianAcctNum", "NG-77"}, {"ASA_ClientAccountNumber", "A-1"}, {"ASA_AcctID", "X1"}});
        const TDateTime closingTime = 1.0 / 86400;  // closing trades carry 00:00:01
        Trade("ACME", "BUY", Day(3, 1), 10, kFlag | kBit16, false, "bought");
        // Flagged as well, so only its temporary mark keeps it out of the copy.
        Trade("ACME", "SLL", Day(3, 2), -5, kFlag, true, "temporary");
        Trade("ACME", "DV+", Day(3, 3), 0, 0, false, "not flagged");
        Trade("BOLT", "SLL", Day(3, 4) + closingTime, -3, kFlag, false, "sold");
        Trade("(CASH)", "DPF", Day(3, 5), 0, kFlag | kBit2, false, "deposit");
    }
    // The aux date carries half a day and the aux-local mark is true, so a plain copy of either
    // would fail the checks. Only ACME rows name sub-account X1; the others leave it blank, which
    // makes the copy look up two sub-accounts.
    void Trade(const char* symbol, const char* tac, TDateTime date, double qty, int bits, bool temp,
               const char* description) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Symbol", symbol}, {"PTR_TAC", tac},
                      {"PTR_Date", Variant::FromDate(date)}, {"PTR_Quantity", qty}, {"PTR_TradePrc", 20.0},
                      {"PTR_PriceFactor", 1.0}, {"PTR_Amount", Currency(-200)}, {"PTR_LocalAmt", Currency(-200)},
                      {"PTR_XRate", 1.0}, {"PTR_AuxBase", Currency(150)}, {"PTR_AuxAmountLocal", true},
                      {"PTR_AuxDate", Variant::FromDate(Day(1, 10) + 0.5)}, {"PTR_Lot", 3},
                      {"PTR_AcctID", std::string(symbol) == "ACME" ? "X1" : ""}, {"PTR_ProgCtrlBits", bits},
                      {"PTR_TempRecord", temp}, {"PTR_Description", description}});
    }
    std::unique_ptr<TPTRrec> Open(const char* acct = "A-1") {
        TFsvWhere where(kPTR);
        where.Add(ptrf::ClientAccountNumber, "=", acct);
        return TADOrec::Create<TPTRrec>(&Ops(), std::uint8_t{kPTR}, &where.List(), std::string("*"));
    }
    // Every blotter row of the account, in the table's order.
    std::unique_ptr<TADOrec> Blotter(const char* acct = "A-1") {
        // The three zeros stand where a date column and its two ends would go: rows are wanted
        // whatever their date.
        return Ops().GetADOrecsForStrgFldAndDateRange(kATB, static_cast<std::uint8_t>(Atb("ATB_ClientAccountNumber")),
                                                      acct, 0, 0, 0, "*");
    }
    Texts BlotterSymbols() { return Column(*Blotter(), Atb("ATB_Symbol")); }
    // Ordered by sequence, so lists taken before and after a copy compare row by row.
    Texts FlagBits() { return Stored(kPTR, "PTR_ProgCtrlBits", "PTR_Sequence"); }
};

TEST_P(PTRblotDb, FlaggedRowsCopyOnceWhileTheBlotterHoldsThem) {
    const Texts bits = FlagBits();
    auto rec = Open();
    rec->MoveBy(3);  // check-all starts from the first row wherever the cursor is
    log.clear();
    EXPECT_EQ(rec->CopyFlaggedTransRecsToBlotter(true), 3);
    // The count of 5 includes the rows that are skipped. A symbol is logged when the number copied
    // so far divides by ten, so of three copies only the first, ACME, shows.
    EXPECT_EQ(log, (Texts{"CopyFlaggedTransRecsToBlotter.. ChkAll=True", "PTRrec.count=5", "A-1  ACME",
                          "TotXferCt=3", "ATBrecs.UpdateBatch", "3 total records added to transaction blotter",
                          "CopyFlaggedTransRecsToBlotter done"}));
    EXPECT_EQ(rec->RecNo(), 1);
    EXPECT_EQ(FlagBits(), bits);  // the transactions stay flagged
    // Reading the copy changes nothing in the caller's rows, not even a Boolean never written.
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_FALSE(rec->HasPendingChanges());

    auto copies = Blotter();
    EXPECT_EQ(Column(*copies, Atb("ATB_Symbol")), (Texts{"ACME", "BOLT", "(CASH)"}));
    // Only bit 0 is cleared: 65537 becomes 65536, 1 becomes 0 and 5 becomes 4.
    EXPECT_EQ(Column(*copies, Atb("ATB_ProgCtrlBits")), (Texts{std::to_string(kBit16), "0", std::to_string(kBit2)}));
    EXPECT_EQ(Column(*copies, Atb("ATB_BrokerDealerAcctNo")), (Texts{"NG-77", "NG-77", "NG-77"}));
    copies->FsFirst();
    copies->MoveBy(1);  // the closing trade
    EXPECT_EQ(copies->TFldValue(Atb("ATB_RepID")).AsString(), "R1");
    // The trade is stored at 00:00:01; the copy floors it to the whole day.
    EXPECT_EQ(copies->TFldValue(Atb("ATB_ExecDate")).AsDate(), Day(3, 4));
    EXPECT_EQ(copies->TFldValue(Atb("ATB_AuxDate")).AsDate(), Day(1, 10));
    EXPECT_FALSE(copies->TFldValue(Atb("ATB_AuxAmountLocal")).AsBoolean());
    EXPECT_EQ(copies->TFldValue(Atb("ATB_TAC")).AsString(), "SLL");
    EXPECT_EQ(copies->TFldValue(Atb("ATB_Lot")).AsInteger(), 3);
    EXPECT_DOUBLE_EQ(copies->TFldValue(Atb("ATB_Quantity")).AsDouble(), -3);
    EXPECT_DOUBLE_EQ(copies->TFldValue(Atb("ATB_Price")).AsDouble(), 20);
    EXPECT_EQ(copies->TFldValue(Atb("ATB_Amount")).AsCurrency(), Currency(-200));
    EXPECT_EQ(copies->TFldValue(Atb("ATB_AuxAmount")).AsCurrency(), Currency(150));
    EXPECT_EQ(copies->TFldValue(Atb("ATB_Description")).AsString(), "sold");

    // A second copy run adds nothing while the blotter holds the copies.
    log.clear();
    // All three rows are found as duplicates and cancelled, so the copied count stays 0 and the
    // batch write is skipped.
    EXPECT_EQ(Open()->CopyFlaggedTransRecsToBlotter(true), 0);
    EXPECT_EQ(BlotterSymbols().size(), 3u);
    EXPECT_TRUE(Logged("TotXferCt=0"));
    EXPECT_TRUE(Logged("3 flagged records already in the transaction blotter were not copied again"));
    EXPECT_FALSE(Logged("ATBrecs.UpdateBatch"));

    // Once the blotter transfer has moved them out, the still flagged rows copy again.
    db.Execute("DELETE FROM Account_TranBlotter WHERE ATB_Symbol <> 'BOLT'");
    EXPECT_EQ(Open()->CopyFlaggedTransRecsToBlotter(true), 2);
    // BOLT is the row that stayed, yet the new ACME copy is listed before it: the order is not
    // that of insertion.
    EXPECT_EQ(BlotterSymbols(), (Texts{"ACME", "BOLT", "(CASH)"}));
}

TEST_P(PTRblotDb, WithoutCheckAllOnlyFromTheCurrentRow) {
    auto rec = Open();
    rec->MoveBy(3);  // the closing trade of BOLT
    log.clear();
    // The flagged ACME row lies before the cursor and is never visited.
    EXPECT_EQ(rec->CopyFlaggedTransRecsToBlotter(false), 2);
    EXPECT_EQ(log[0], "CopyFlaggedTransRecsToBlotter.. ChkAll=False");
    EXPECT_TRUE(Logged("A-1  BOLT"));
    EXPECT_EQ(BlotterSymbols(), (Texts{"BOLT", "(CASH)"}));

    log.clear();
    // An empty set returns before the count, so neither a total nor the closing line is logged.
    EXPECT_EQ(Open("NO-SUCH")->CopyFlaggedTransRecsToBlotter(true), 0);
    EXPECT_EQ(log, (Texts{"CopyFlaggedTransRecsToBlotter.. ChkAll=True", "IsEmpty"}));
}

TEST_P(PTRblotDb, AFailedWriteIsReportedAndAddsNoRow) {
    // The database refuses a second blotter row with the same description.
    db.Execute("CREATE UNIQUE INDEX qv_test_atb_description ON Account_TranBlotter (ATB_Description)");
    // Its description collides with the BOLT copy, the second of three in the batch, so an ACME
    // row left behind would reveal a partial write. The separate account keeps this row out of the
    // A-1 checks.
    Insert(kATB, {{"ATB_ClientAccountNumber", "B-2"}, {"ATB_Symbol", "SYMA"}, {"ATB_Description", "sold"},
                  {"ATB_ExecDate", Variant::FromDate(Day(2, 1))}});
    const Texts bits = FlagBits();
    log.clear();
    try {
        Open()->CopyFlaggedTransRecsToBlotter(true);
        // Records the failure without leaving the test, so the checks after the catch still run.
        ADD_FAILURE() << "the failed write was not reported to the caller";
    } catch (const Exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("3 flagged transactions could not be copied to the transaction blotter; none was added"),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find(". The transactions stay flagged: run the copy again"), std::string::npos) << what;
    }
    EXPECT_TRUE(Logged("ATBrecs.UpdateBatch exception"));
    EXPECT_TRUE(Logged("0 total records added to transaction blotter"));
    // The closing line is logged before the exception is thrown, so it does not signal success.
    EXPECT_EQ(log.back(), "CopyFlaggedTransRecsToBlotter done");
    EXPECT_TRUE(BlotterSymbols().empty());  // nothing half-written
    EXPECT_EQ(Column(*Blotter("B-2"), Atb("ATB_Symbol")), (Texts{"SYMA"}));
    EXPECT_EQ(FlagBits(), bits);
}

// TEST_P bodies run only once the suite is instantiated, so a new fixture needs its own such line.
QV_BOTH_BACKENDS(PTRblotDb);

}  // namespace
}  // namespace qv::ptrblot_test
