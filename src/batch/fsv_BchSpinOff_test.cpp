// Spin-off generation on both engines with the real facade, record classes and valuation engine: the
// rows each open lot of the parent gives, cash in lieu, the cash payments, reruns over the same
// event, the cost-percentage rule of the check and of the run, and the defaults and published texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchSpinOff.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Query.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"

namespace qv::bchspinoff_test {
namespace {

using Texts = std::vector<std::string>;
constexpr int kPTR = 12;
const TDateTime kLot1 = EncodeDate(2023, 1, 10), kLot2 = EncodeDate(2023, 6, 15), kLot3 = EncodeDate(2024, 2, 1);
const TDateTime kExDay = EncodeDate(2024, 5, 1), kSpinDay = EncodeDate(2024, 5, 6);

// One transaction as a run leaves it, its numbers as stored texts ("NULL" for none); of its control
// bits the low 16 (the tax computation keeps its own marks above them).
struct Row {
    std::string tac, symbol, qty, price, local, amount, auxBase, auxDate, hold;
    int bits = 0;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.tac << " " << r.symbol << " qty=" << r.qty << " prc=" << r.price << " loc=" << r.local
        << " amt=" << r.amount << " aux=" << r.auxBase << " auxDate=" << r.auxDate << " hold=" << r.hold
        << " bits=" << r.bits << "}";
}

// Account A-1 of client C-1 in dollars holding the parent PAR; the new securities NEWA and NEWB.
class SpinOffDb : public test::BatchEngineDb {
protected:
    void SetUp() override {
        BatchEngineDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Insert(3, test::AccountRow("A-1"));
        Insert(3, test::AccountRow("B-2"));
        for (const char* symbol : {"PAR", "NEWA", "NEWB"}) Insert(19, test::SecurityRow(symbol));
    }

    // A purchase of the parent: qty shares costing cost.
    void Lot(TDateTime day, double qty, double cost, const char* acct = "A-1") {
        Insert(kPTR, test::TradeRow(acct, day, "BUY", "PAR", qty, -cost,
                                    {{"PTR_LocalAmt", Currency::FromDouble(-cost)},
                                     {"PTR_TradePrc", cost / qty},
                                     {"PTR_XRate", 1.0},
                                     {"PTR_Description", "bought"}}));
    }
    // An operation over the event: PAR on kExDay, rows on kSpinDay, NEWA at newShares per share and
    // newPct percent of the cost.
    std::unique_ptr<TSecuritySpinOffGeneration> Op(double newShares = 0.5, double newPct = 20) {
        auto op = std::make_unique<TSecuritySpinOffGeneration>(Args());
        op->ExDate = kExDay;
        op->SpinOffDate = kSpinDay;
        op->SpinOffRecs[0].Symbol = "PAR";
        op->SpinOffRecs[1] = {"newa", newShares, newPct};
        return op;
    }
    void Run(TSecuritySpinOffGeneration& op, const Texts& accts = {"A-1"}) { RunFor(op, accts); }

    // The rows of the account other than the purchases, in the order they were written.
    std::vector<Row> Rows(const char* acct = "A-1") {
        Query q(&db);
        q.SetSQL("SELECT PTR_TAC, PTR_Symbol, PTR_Quantity, PTR_TradePrc, PTR_LocalAmt, PTR_Amount, PTR_AuxBase, "
                 "PTR_AuxDate, PTR_HoldPeriod, PTR_ProgCtrlBits FROM " +
                 std::string(RecTypeTableName(kPTR)) +
                 " WHERE PTR_ClientAccountNumber = :P0 AND PTR_TAC <> 'BUY' ORDER BY PTR_Sequence");
        q.Parameters().ParamByName("P0").SetAsString(acct);
        q.Open();
        const auto text = [&](int i) {
            const Field& f = q.Fields(i);
            if (f.IsNull()) return std::string("NULL");
            if (i == 7) return FormatDateTime("yyyy-mm-dd", f.AsDateTime());
            return FloatToStr(f.AsFloat());
        };
        std::vector<Row> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(), text(2), text(3), text(4), text(5),
                           text(6), text(7), text(8), static_cast<int>(q.Fields(9).AsInteger() & 0xFFFF)});
        return out;
    }
    // The share balances the engine left on the rows of a code and symbol.
    Texts ShareBalances(const char* tac, const char* symbol) {
        Query q(&db);
        q.SetSQL("SELECT PTR_ShareBalance FROM " + std::string(RecTypeTableName(kPTR)) +
                 " WHERE PTR_TAC = :T AND PTR_Symbol = :S ORDER BY PTR_Sequence");
        q.Parameters().ParamByName("T").SetAsString(tac);
        q.Parameters().ParamByName("S").SetAsString(symbol);
        q.Open();
        Texts out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(FloatToStr(q.Fields(0).AsFloat()));
        return out;
    }
    Texts Descriptions() { return Stored(kPTR, "PTR_Description", "PTR_Sequence"); }
};

TEST_P(SpinOffDb, DefaultsMoveTheCostThatLeavesEachParentLotWithoutShares) {
    Lot(kLot1, 100, 1000);
    Lot(kLot2, 40, 600);
    auto op = Op();
    Run(*op);
    // The parent keeps 200 - 120 = 80 percent; its shares stay, so its rows carry no quantity.
    EXPECT_EQ(op->SpinOffRecs[0].CostBasisPct, 80);
    EXPECT_EQ(Rows(), (std::vector<Row>{
                          {"DLV", "PAR", "NULL", "0", "NULL", "0", "-200", "2023-01-10", "15", 2},
                          {"RCV", "NEWA", "50", "0", "0", "0", "200", "2023-01-10", "15", 0},
                          {"DLV", "PAR", "NULL", "0", "NULL", "0", "-120", "2023-06-15", "10", 2},
                          {"RCV", "NEWA", "20", "0", "0", "0", "120", "2023-06-15", "10", 0},
                      }));
    EXPECT_EQ(Descriptions(), (Texts{"bought", "bought", "* SpinOff from PAR", "* SpinOff from PAR",
                                     "* SpinOff from PAR", "* SpinOff from PAR"}));
    EXPECT_TRUE(Said("SecuritySpinOffGeneration.Execute for 1 Accts"));
    EXPECT_TRUE(Said("ParentShrs=140"));
    EXPECT_TRUE(Said("LotList.Count=2"));
    EXPECT_TRUE(Said("Parent Cost Base Fraction=0.2"));
    EXPECT_TRUE(Said("SpinOffForAccount A-1 Done"));
}

TEST_P(SpinOffDb, FractionalNewSharesArePaidAsCashInLieuAtTheReceiptsPrice) {
    struct Case {
        const char* name;
        double newShares, lotQty, value;
        bool toCIL;
        std::vector<Row> expected;
    };
    // Lots cost 10 a share and 20 percent of the cost moves: at 10 a parent share 0.2 x 101 x 10 =
    // 202.00 for 50.5 shares, 4.00 each.
    const Case cases[] = {
        {"101 shares give half a share in cash",
         0.5, 101, 10, true,
         {{"DLV", "PAR", "NULL", "10", "-202", "-202", "-202", "2023-01-10", "15", 2},
          {"RCV", "NEWA", "50.5", "4", "202", "202", "202", "2023-01-10", "15", 0},
          {"CIL", "NEWA", "-0.5", "4", "2", "2", "2", "2023-01-10", "15", 0}}},
        {"without cash in lieu the fraction stays",
         0.5, 101, 10, false,
         {{"DLV", "PAR", "NULL", "10", "-202", "-202", "-202", "2023-01-10", "15", 2},
          {"RCV", "NEWA", "50.5", "4", "202", "202", "202", "2023-01-10", "15", 0}}},
        {"102 shares give whole shares",
         0.5, 102, 10, true,
         {{"DLV", "PAR", "NULL", "10", "-204", "-204", "-204", "2023-01-10", "15", 2},
          {"RCV", "NEWA", "51", "4", "204", "204", "204", "2023-01-10", "15", 0}}},
        // 0.57 x 100 is 56.99999999999999 in binary: still whole shares.
        {"a product whole but for its binary noise",
         0.57, 100, 5.7, true,
         {{"DLV", "PAR", "NULL", "5.7", "-114", "-114", "-200", "2023-01-10", "15", 2},
          {"RCV", "NEWA", "57", "2", "114", "114", "200", "2023-01-10", "15", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(kPTR);
        Lot(kLot1, c.lotQty, c.lotQty * 10);
        auto op = Op(c.newShares);
        op->MktValuePer = c.value;
        op->FractionalShrsToCIL = c.toCIL;
        Run(*op);
        EXPECT_EQ(Rows(), c.expected);
    }
}

TEST_P(SpinOffDb, TaxableCashIsOneDividendOnTheWholePosition) {
    Lot(kLot1, 500, 5000);
    Lot(kLot2, 300, 3600);
    Lot(kLot3, 200, 2000);
    auto op = Op(1, 0);
    op->TaxableCash = 0.10;
    op->NonTaxableCash = 0.25;
    Run(*op);
    Texts cash;
    for (const Row& r : Rows())
        if (r.tac == "DV+" || r.tac == "ROC") cash.push_back(r.tac + " " + r.symbol + " " + r.local);
    EXPECT_EQ(cash, (Texts{"DV+ PAR 100", "ROC PAR 250"}));
    EXPECT_TRUE(Said("LotList.Count=3"));
}

TEST_P(SpinOffDb, ARerunRewritesItsRowsAndTurnsOtherRowsOfTheEventIntoMemos) {
    Lot(kLot1, 100, 1000);
    // The custodian's own booking of the event, and an ordinary dividend of the parent in the window.
    Insert(kPTR, test::TradeRow("A-1", kExDay, "RCV", "NEWA", 50, 0,
                                {{"PTR_Description", "custodian"}, {"PTR_ShareBalance", 50.0}}));
    Insert(kPTR, test::TradeRow("A-1", kExDay, "DV+", "PAR", 0, 12, {{"PTR_Description", "dividend"}}));
    // A row of the new security before the spin-off day, whose running balance counted the custodian's.
    Insert(kPTR, test::TradeRow("A-1", kExDay + 2, "SLL", "NEWA", -10, 90,
                                {{"PTR_Description", "sold"}, {"PTR_ShareBalance", 40.0}}));
    const auto run = [&](double newPct) {
        auto op = Op(0.5, newPct);
        op->TaxableCash = 0.10;
        Run(*op);
    };
    run(20);
    // The second run over the event, with the new security taking 30 percent of the cost instead.
    run(30);
    Texts rows;
    for (const Row& r : Rows()) rows.push_back(r.tac + " " + r.symbol + " " + r.amount + " " + r.auxBase);
    EXPECT_EQ(rows, (Texts{"MMO NEWA 0 NULL", "DV+ PAR 12 NULL", "SLL NEWA 90 0", "DLV PAR 0 -300",
                           "RCV NEWA 0 300", "DV+ PAR 10 NULL"}));
    // The memo row no longer counts, also before the spin-off day: the account holds the 50 new
    // shares of the run and what the sale took.
    EXPECT_EQ(ShareBalances("SLL", "NEWA"), Texts{"-10"});
    EXPECT_EQ(ShareBalances("RCV", "NEWA"), Texts{"40"});
    EXPECT_EQ(Descriptions(), (Texts{"bought", "custodian", "dividend", "sold", "* SpinOff from PAR",
                                     "* SpinOff from PAR", "* SpinOff from PAR"}));
}

TEST_P(SpinOffDb, AnAccountWithoutTheParentGetsNothing) {
    Lot(kLot1, 100, 1000, "B-2");
    Lot(kLot2, 100, 1000);
    Insert(kPTR, test::TradeRow("A-1", kLot3, "SLL", "PAR", -100, 1200));
    auto op = Op();
    Run(*op, {"A-1", "NO-SUCH", "B-2"});
    EXPECT_EQ(Rows("A-1"),
              (std::vector<Row>{{"SLL", "PAR", "-100", "NULL", "NULL", "1200", "NULL", "NULL", "NULL", 0}}));
    EXPECT_EQ(Rows("NO-SUCH"), std::vector<Row>{});
    EXPECT_EQ(Rows("B-2").size(), 2u);
    EXPECT_TRUE(Said("ParentShrs=0"));
}

// A blank symbol would select every symbol's rows in the clean-up and write rows without a symbol.
TEST_P(SpinOffDb, AnElementWithoutASymbolTakesNoPart) {
    Lot(kLot1, 100, 1000);
    Insert(kPTR, test::TradeRow("A-1", kSpinDay, "RCV", "OTHER", 10, 0, {{"PTR_Description", "transfer in"}}));
    auto op = Op();
    // Nor does its percentage count: the parent keeps what NEWA does not take.
    op->SpinOffRecs[2] = {"", 1, 30};
    op->SpinOffRecs[3] = {"NEWB", 0, 10};
    Run(*op);
    Texts rows;
    for (const Row& r : Rows()) rows.push_back(r.tac + " " + r.symbol + " " + r.auxBase);
    EXPECT_EQ(rows, (Texts{"RCV OTHER NULL", "DLV PAR -200", "RCV NEWA 200"}));
    EXPECT_EQ(op->SpinOffRecs[0].CostBasisPct, 80);
}

TEST_P(SpinOffDb, TheCostPercentagesMustSumTo100InTheCheckAndInTheRun) {
    struct Case {
        const char* name;
        double parentPct, newaPct, newbPct;
        bool passes;
        double parentAfter;
    };
    const Case cases[] = {
        {"a parent at its default keeps what the others leave", 100, 20, 5, true, 75},
        // The sum of these doubles is 99.99999999999999.
        {"a split of 100 passes as it is", 33.3, 30.9, 35.8, true, 33.3},
        {"a set parent that leaves more than 100 fails", 90, 20, 0, false, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(kPTR);
        Lot(kLot1, 100, 1000);
        const auto make = [&] {
            auto op = Op(0.5, c.newaPct);
            op->SpinOffRecs[0].CostBasisPct = c.parentPct;
            op->SpinOffRecs[2] = {"NEWB", 0.25, c.newbPct};
            return op;
        };
        auto checked = make();
        std::string error;
        EXPECT_EQ(checked->ValidInputData(error), c.passes);
        EXPECT_EQ(error, c.passes ? "" : "Cost Basis Pct must sum to 100%!");
        EXPECT_DOUBLE_EQ(checked->SpinOffRecs[0].CostBasisPct, c.parentAfter);

        // The runner does not check first: the run applies the same rule.
        auto run = make();
        lines.clear();
        if (c.passes) {
            Run(*run);
            EXPECT_DOUBLE_EQ(run->SpinOffRecs[0].CostBasisPct, c.parentAfter);
            EXPECT_EQ(Rows().size(), 3u);
        } else {
            try {
                Run(*run);
                ADD_FAILURE() << "the run passed";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Cost Basis Pct must sum to 100%!");
            }
            EXPECT_EQ(lines, Texts{"Cost Basis Pct must sum to 100%!"});
            EXPECT_EQ(Rows(), std::vector<Row>{});
        }
    }
}

TEST_P(SpinOffDb, TheCheckNamesTheFirstBadParameter) {
    struct Case {
        const char* name;
        TDateTime ex, spin;
        const char* parent;
        const char* newa;
        double newaShares;
        const char* message;
    };
    const Case cases[] = {
        {"no spin-off date", kExDay, 0, "PAR", "NEWA", 0.5, "Valid spinoff and ex dates must be specified."},
        {"spin-off before the ex-date", kSpinDay, kExDay, "PAR", "NEWA", 0.5,
         "Valid spinoff and ex dates must be specified."},
        {"no parent", kExDay, kSpinDay, " ", "NEWA", 0.5, "Valid parent symbol required."},
        {"no new symbol", kExDay, kSpinDay, "PAR", "", 0.5,
         "At least one valid spinoff symbol with non-zero shares is required."},
        {"no new shares", kExDay, kSpinDay, "PAR", "NEWA", 0,
         "At least one valid spinoff symbol with non-zero shares is required."},
        {"all given", kExDay, kExDay, "PAR", "NEWA", 0.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = Op(c.newaShares, 20);
        op->ExDate = c.ex;
        op->SpinOffDate = c.spin;
        op->SpinOffRecs[0].Symbol = c.parent;
        op->SpinOffRecs[1].Symbol = c.newa;
        // The cost rule comes last: a split that fails it never hides an earlier message.
        op->SpinOffRecs[0].CostBasisPct = 50;
        if (*c.message == 0) op->SpinOffRecs[0].CostBasisPct = 80;
        lines.clear();
        std::string error = "left over";
        EXPECT_EQ(op->ValidInputData(error), *c.message == 0);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(lines, *c.message == 0 ? Texts{} : Texts{c.message});
    }
}

TEST_P(SpinOffDb, DefaultsAndPublishedTexts) {
    // The test's clock stands at noon.
    TSecuritySpinOffGeneration op(Args());
    EXPECT_EQ(op.ExDate, test::kFinOpsToday);
    EXPECT_EQ(op.SpinOffDate, test::kFinOpsToday);
    EXPECT_TRUE(op.FractionalShrsToCIL);
    op.SpinOffRecs[1] = {"NEW, CO", 0.25, 12.5};
    op.TaxableCash = 0.1;
    op.MktValuePer = 7.5;
    Texts names, texts;
    for (const TPublishedProp& p : op.Published()) {
        names.push_back(p.Name);
        texts.push_back(p.Get());
    }
    const Texts tail(names.begin() + 5, names.end());
    EXPECT_EQ(tail, (Texts{"SOExDateStr", "SpinOffDateStr", "NonTaxableCashStr", "MktValuePerStr", "TaxableCashStr",
                           "FractionalShrsToCILStr", "ASpinOffRec0", "ASpinOffRec1", "ASpinOffRec2", "ASpinOffRec3",
                           "ASpinOffRec4", "ASpinOffRec5"}));
    const Texts values(texts.begin() + 5, texts.end());
    EXPECT_EQ(values, (Texts{"45432", "45432", "0", "7.5", "0.1", "True", ",1,100", "\"NEW, CO\",0.25,12.5", ",0,0",
                             ",0,0", ",0,0", ",0,0"}));
}

QV_BOTH_BACKENDS(SpinOffDb);

}  // namespace
}  // namespace qv::bchspinoff_test
