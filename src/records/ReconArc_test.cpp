// Reconciliation against the custodian's position rows, on both engines with the real reconciliation,
// position and valuation classes: the portfolio columns and differences of the custodian rows, rows
// for positions only the program has, accounts built from the custodian rows alone, the merge of a
// program-only row and the purge around an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::rcn_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
const TDateTime kFri = kToday - 3;

Variant D(TDateTime d) { return Variant::FromDate(d); }
Currency Money(double v) { return Currency::FromDouble(v); }

// One custodian row as the tests read it back.
struct Arc {
    std::int64_t seq = 0;
    std::string bd, acct, symbol, acctId, repId, shortName;
    TDateTime reconDate = 0, pfDate = 0, costDate = 0;
    double reconQty = 0, reconPrice = 0, pfQty = 0, qtyDiff = 0;
    Currency reconValue, pfValue, valDiff, reconCost, pfCost, costDiff;
};

struct Pos {
    const char* symbol;
    double qty;
    double price;
    const char* acctId = "";
    double cost = 0;
};

class ReconArcDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "REP1"}});
        // CUSA and CUSB are known to the custodian by their CUSIP.
        for (const auto& [symbol, cusip] : std::map<const char*, const char*>{
                 {"ACME", ""}, {"BOLT", ""}, {"CUSA", "1234567"}, {"CUSB", "123456"}})
            Insert(19, {{"SLF_Symbol", symbol}, {"SLF_Cusip", cusip}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 1.0}});
    }

    void Account(const char* acct, const char* misc3 = "") {
        Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "T1"}, {"ADT_ShortAccountName", "Short A"},
                   {"ADT_MiscUserFields3", misc3}, {"ADT_ProgCtrlFlags", 0}});
    }
    void Valuation(const char* acct, TDateTime day) {
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(day)}, {"PVL_Perturbed", false},
                    {"PVL_ProgCtrlBits", 0}});
    }
    void Positions(const char* acct, TDateTime day, const std::vector<Pos>& rows) {
        Valuation(acct, day);
        for (const Pos& p : rows)
            Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(day)}, {"PPO_Symbol", p.symbol},
                        {"PPO_RType", 20}, {"PPO_AcctID", p.acctId}, {"PPO_Position", p.qty},
                        {"PPO_MktPrice", p.price}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0},
                        {"PPO_Accrued", Currency()}, {"PPO_Value", Money(p.qty * p.price)},
                        {"PPO_Cost", Money(p.cost)}, {"PPO_ProgCtrlBits", 0}});
    }
    // A custodian row of account A1 (custodian account N-1) valued at its quantity times its price.
    void Custodian(const char* symbol, TDateTime day, double qty, double price, std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", "A1"},
                                         {"ARC_Symbol", symbol},           {"ARC_ReconDate", D(day)},
                                         {"ARC_ReconQty", qty},            {"ARC_ReconPrice", price},
                                         {"ARC_ReconXRate", 1.0},          {"ARC_ReconAccrued", Currency()},
                                         {"ARC_ReconValue", Money(qty * price)}, {"ARC_IsFrozen", false}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(5, cols);
    }
    void Clear(std::initializer_list<int> rectypes) {
        for (int rt : rectypes) db.Execute("DELETE FROM " + std::string(RecTypeTableName(rt)));
    }

    // Every custodian row, in sequence order.
    std::vector<Arc> Rows() {
        std::vector<Arc> out;
        auto rec = Ops().GetARCRecs("*", "*", "*", "*", 0);
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            Arc a;
            a.seq = rec->TFldValue(arcf::Sequence).AsInt64();
            a.bd = rec->TFldValue(arcf::BrokerDealerAcctNo).AsString();
            a.acct = rec->TFldValue(arcf::ClientAccountNumber).AsString();
            a.symbol = rec->TFldValue(arcf::Symbol).AsString();
            a.acctId = rec->TFldValue(arcf::AcctId).AsString();
            a.repId = rec->TFldValue(arcf::RepId).AsString();
            a.shortName = rec->TFldValue(arcf::AccountShortName).AsString();
            a.reconDate = rec->TFldValue(arcf::ReconDate).AsDate();
            a.pfDate = rec->TFldValue(arcf::PortfolioDate).AsDate();
            a.costDate = rec->TFldValue(arcf::ReconCostDate).AsDate();
            a.reconQty = rec->TFldValue(arcf::ReconQty).AsDouble();
            a.reconPrice = rec->TFldValue(arcf::ReconPrice).AsDouble();
            a.pfQty = rec->TFldValue(arcf::PFQty).AsDouble();
            a.qtyDiff = rec->TFldValue(arcf::QtyDiff).AsDouble();
            a.reconValue = rec->TFldValue(arcf::ReconValue).AsCurrency();
            a.pfValue = rec->TFldValue(arcf::PFValue).AsCurrency();
            a.valDiff = rec->TFldValue(arcf::ValDiff).AsCurrency();
            a.reconCost = rec->TFldValue(arcf::ReconCost).AsCurrency();
            a.pfCost = rec->TFldValue(arcf::PFCostBasis).AsCurrency();
            a.costDiff = rec->TFldValue(arcf::CostDiff).AsCurrency();
            out.push_back(a);
        }
        std::sort(out.begin(), out.end(), [](const Arc& x, const Arc& y) { return x.seq < y.seq; });
        return out;
    }
    // The symbols of the rows, in sequence order, each with its portfolio quantity ("ACME:100").
    std::vector<std::string> Filled() {
        std::vector<std::string> out;
        for (const Arc& a : Rows()) out.push_back(a.symbol + ":" + std::to_string(static_cast<long long>(a.pfQty)));
        return out;
    }
    std::string Key(TDateTime day) const { return "A1=" + DateToSerialStr(day); }
};

// An account marked in any letter case is built from the custodian rows of its number: one valuation
// per reconciliation date, each summing that date's rows, even when rows of a day carry different
// program accounts; a second run rebuilds the same days without losing their positions. The
// positions of an earlier valuation stay as they are and count in no new one; a row without a date
// builds nothing.
TEST_P(ReconArcDb, AnAccountWithoutTransactionsGetsOneValuationPerReconciliationDate) {
    const TDateTime d1 = kToday - 7, d2 = kToday - 6;
    struct Case {
        const char* mark;
        bool earlierValuation;
        bool undatedRow;
    } cases[] = {{"NOTRANSACTIONS", true, false}, {"notransactions", false, true}, {"NoTransactions ", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        Clear({3, 5, 13, 14});
        Account("A1", c.mark);
        if (c.earlierValuation) Positions("A1", d1 - 10, {{"OLD", 5, 100}});
        const auto row = [&](const char* acct, const char* symbol, const Variant& day, double qty, double price) {
            Insert(5, {{"ARC_BrokerDealerAcctNo", "A1"}, {"ARC_ClientAccountNumber", acct}, {"ARC_Symbol", symbol},
                       {"ARC_ReconDate", day}, {"ARC_ReconQty", qty}, {"ARC_ReconPrice", price},
                       {"ARC_ReconXRate", 1.0}, {"ARC_ReconAccrued", Currency()},
                       {"ARC_ReconValue", Money(qty * price)}});
        };
        row("A1", "ACME", D(d1), 10, 10);
        row("", "BOLT", D(d2), 20, 10);
        row("A1", "BOLT", D(d1), 5, 10);
        row("A1", "ACME", D(d2), 30, 10);
        if (c.undatedRow) row("A1", "CUSA", Variant::Null(), 1, 10);
        const int count = c.undatedRow ? 5 : 4;

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            log.clear();
            Ops().UpdateARCrecsVsPPOrecs("A1");
            EXPECT_TRUE(Logged("CreatingPPOandPVLrecsFromARCrecs forA1 ARCrecs.Count=" + std::to_string(count)));
            EXPECT_EQ(Stored(13, "PVL_Date", "PVL_Date").size(), c.earlierValuation ? 3u : 2u);
            for (const auto& [day, value] : std::map<TDateTime, Currency>{{d1, Money(150)}, {d2, Money(500)}}) {
                const auto pvl = Ops().GetPVLrecsForDateRange("A1", day, day, "*");
                ASSERT_TRUE(pvl->IsOnRecord());
                EXPECT_EQ(pvl->RecordCount(), 1);
                EXPECT_EQ(pvl->TFldValue(pvlf::Value).AsCurrency(), value);
                const auto ppo = Ops().GetPPOrecsForDateRange("A1", "*", day, day, "*");
                EXPECT_EQ(ppo->RecordCount(), 2);
                for (ppo->FsFirst(); !ppo->EoforEmpty(); ppo->Next())
                    EXPECT_EQ(ppo->TFldValue(ppof::RType).AsInteger(), 20);
            }
            EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Symbol").size(), c.earlierValuation ? 5u : 4u);
            EXPECT_EQ(Filled().size(), static_cast<std::size_t>(count)) << "the custodian rows stay as they are";
        }
    }
}

// Without custodian rows, a valuation of today gives one program-only row per position, dated
// today, which the next run fills again instead of adding another; a sub-account that names the
// custodian's account number gives it to the row.
TEST_P(ReconArcDb, PositionsWithoutCustodianRowsGetProgramOnlyRows) {
    Account("A1");
    Insert(9, {{"ASA_CustodianAcctNum", "C-77"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_AcctID", "X1"},
               {"ASA_Symbol", "BOLT"}});
    Positions("A1", kToday, {{"ACME", 100, 10, "", 900}, {"BOLT", 50, 4, "X1", 150}});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        log.clear();
        Ops().UpdateARCrecsVsPPOrecs("A1");
        const std::vector<Arc> rows = Rows();
        ASSERT_EQ(rows.size(), 2u);
        for (const Arc& a : rows) {
            SCOPED_TRACE(a.symbol);
            EXPECT_EQ(a.bd, a.symbol == "BOLT" ? "C-77" : "");
            EXPECT_EQ(a.acct, "A1");
            EXPECT_EQ(a.repId, "REP1");
            EXPECT_EQ(a.shortName, "Short A");
            EXPECT_EQ(std::floor(a.reconDate), kToday);
            EXPECT_EQ(std::floor(a.pfDate), kToday);
            EXPECT_EQ(a.qtyDiff, a.pfQty);
            EXPECT_EQ(a.valDiff, a.pfValue);
        }
        EXPECT_EQ(rows[0].symbol, "ACME");
        EXPECT_EQ(rows[0].pfValue, Money(1000));
        EXPECT_EQ(rows[0].pfCost, Money(900));
        EXPECT_EQ(rows[1].acctId, "X1");
        EXPECT_EQ(rows[1].pfQty, 50);
        if (run == 1) {
            EXPECT_TRUE(Logged("Reconciling A1 0 ARC records NOT found."));
            EXPECT_TRUE(Logged("Recon Rec not found for " + Key(kToday) + " ACME"));
        } else {
            // the empty program-only rows go in the first pass and come back for the positions
            EXPECT_TRUE(Logged("Reconciling A1 2 ARC records found."));
        }
        EXPECT_TRUE(Logged("  UpdateARCrecsVsPPOrecs in Reconciliation done!!"));
    }
}

// Which custodian row of a symbol and day takes a position: account ids when both sides have one,
// else the quantity, else the last row; a security the custodian reports under its CUSIP of 7 or
// more characters is found through it, a shorter code is not.
TEST_P(ReconArcDb, APositionGoesToTheCustodianRowItBelongsTo) {
    struct Row {
        const char* symbol;
        double qty;
        const char* acctId = "";
    };
    struct Case {
        const char* what;
        std::vector<Row> custodian;
        Pos position;
        std::vector<std::string> filled;
    } cases[] = {
        {"the second row's account id, though the first row's quantity is equal",
         {{"ACME", 100, "X1"}, {"ACME", 60, "X2"}},
         {"ACME", 100, 10, "X2"},
         {"ACME:0", "ACME:100"}},
        {"no ids: the equal quantity", {{"ACME", 100}, {"ACME", 60}}, {"ACME", 100, 10}, {"ACME:100", "ACME:0"}},
        {"no ids and no equal quantity: the last row",
         {{"ACME", 10}, {"ACME", 20}},
         {"ACME", 100, 10},
         {"ACME:0", "ACME:100"}},
        {"a CUSIP of 7 characters", {{"1234567", 100}}, {"CUSA", 100, 10}, {"1234567:100"}},
        {"a CUSIP of 6 characters is not used", {{"123456", 100}}, {"CUSB", 100, 10}, {"123456:0", "CUSB:100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear({3, 5, 13, 14});
        Account("A1");
        for (const Row& r : c.custodian) Custodian(r.symbol, kToday, r.qty, 10, {{"ARC_AcctId", r.acctId}});
        Positions("A1", kToday, {c.position});
        Ops().UpdateARCrecsVsPPOrecs("A1");
        EXPECT_EQ(Filled(), c.filled);
    }
}

// A custodian row stamped with a time of day belongs to its day.
TEST_P(ReconArcDb, ACustodianRowWithATimeOfDayMatchesThePositionsOfItsDay) {
    Account("A1");
    Custodian("ACME", kToday + EncodeTime(10, 30, 0, 0), 100, 10);
    Positions("A1", kToday, {{"ACME", 100, 10}});
    Ops().UpdateARCrecsVsPPOrecs("A1");
    EXPECT_EQ(Filled(), std::vector<std::string>{"ACME:100"});
}

// The first pass completes the custodian figures and drops empty rows but "(CASH)"; the second works
// out the differences, the cost difference only where the custodian gave a cost; a custodian row the
// program does not hold shows the negated custodian figures.
TEST_P(ReconArcDb, EmptyRowsGoButCashAndTheDifferencesFollow) {
    Account("A1");
    Insert(23, {{"SPH_Symbol", "BOLT"}, {"SPH_Date", D(kToday)}, {"SPH_Close", 4.0}});
    Custodian("(CASH)", kToday, 0, 0);
    Custodian("ZERO", kToday, 0, 0);
    Custodian("ACME", kToday, 100, 10, {{"ARC_ReconCost", Money(800)}});
    Custodian("BOLT", kToday, 50, 0);
    Custodian("GONE", kToday, 5, 10, {{"ARC_CostDiff", Money(7)}});
    Positions("A1", kToday, {{"ACME", 110, 10, "", 950}, {"BOLT", 40, 4, "", 100}});

    Ops().UpdateARCrecsVsPPOrecs("A1");
    std::map<std::string, Arc> by;
    for (const Arc& a : Rows()) by[a.symbol] = a;
    ASSERT_EQ(by.size(), 4u);
    EXPECT_FALSE(by.count("ZERO"));
    EXPECT_EQ(by["(CASH)"].qtyDiff, 0);
    EXPECT_EQ(by["(CASH)"].valDiff, Currency());

    EXPECT_EQ(by["ACME"].qtyDiff, 10);
    EXPECT_EQ(by["ACME"].valDiff, Money(100));
    EXPECT_EQ(by["ACME"].costDiff, Money(150));

    // priced from the price history of the day, and from the position where none is stored
    EXPECT_EQ(by["BOLT"].reconPrice, 4.0);
    EXPECT_EQ(by["BOLT"].reconValue, Money(200));
    EXPECT_EQ(by["BOLT"].qtyDiff, -10);
    EXPECT_EQ(by["BOLT"].valDiff, Money(-40));

    EXPECT_EQ(by["GONE"].pfQty, 0);
    EXPECT_EQ(by["GONE"].qtyDiff, -5);
    EXPECT_EQ(by["GONE"].valDiff, Money(-50));
    EXPECT_EQ(by["GONE"].costDiff, Money(7)) << "no custodian cost: the cost difference stays";
}

// With no custodian cost on any row the open lots give it, per symbol; a custodian cost on any row
// leaves the open lots unread.
TEST_P(ReconArcDb, OpenLotsGiveTheCostsWhenTheCustodianGivesNone) {
    for (const bool custodianCost : {false, true}) {
        SCOPED_TRACE(custodianCost ? "a custodian cost on one row" : "no custodian cost");
        Clear({3, 5, 13, 14, 28});
        log.clear();
        Account("A1");
        for (double cost : {400.0, 500.0})
            Insert(28, {{"COL_PfAcctNumber", "A1"}, {"COL_Symbol", "ACME"}, {"COL_AsOfDate", D(kFri)},
                        {"COL_AmortCost", Money(cost)}});
        Custodian("ACME", kToday, 100, 10);
        Custodian("BOLT", kToday, 50, 4, {{"ARC_ReconCost", Money(custodianCost ? 180 : 0)}});
        Positions("A1", kToday, {{"ACME", 100, 10, "", 950}, {"BOLT", 50, 4, "", 200}});

        Ops().UpdateARCrecsVsPPOrecs("A1");
        std::map<std::string, Arc> by;
        for (const Arc& a : Rows()) by[a.symbol] = a;
        if (!custodianCost) {
            EXPECT_EQ(by["ACME"].reconCost, Money(900));
            EXPECT_EQ(std::floor(by["ACME"].costDate), kFri);
            EXPECT_EQ(by["ACME"].costDiff, Money(50));
            EXPECT_EQ(by["BOLT"].reconCost, Currency());
            EXPECT_TRUE(Logged("COLrecs=Empty for BOLT"));
        } else {
            EXPECT_EQ(by["ACME"].reconCost, Currency());
            EXPECT_EQ(by["ACME"].costDiff, Currency());
            EXPECT_EQ(by["BOLT"].costDiff, Money(20));
            EXPECT_FALSE(Logged("COLrecs="));
        }
    }
}

// A reconciliation date is matched with the valuation on it or up to 3 days after; without one its
// rows keep cleared portfolio columns. A valuation without positions of its own lends none from a
// later day.
TEST_P(ReconArcDb, AReconciliationDateWithoutAValuationWithinThreeDaysIsSkipped) {
    const TDateTime day = kToday - 10;
    struct Case {
        const char* what;
        int bareValuationAfter;  // a valuation without positions, -1 none
        int positionsAfter;
        bool counted;
    } cases[] = {
        {"the valuation of the day", -1, 0, true},
        {"a valuation 3 days after", -1, 3, true},
        {"a valuation 4 days after", -1, 4, false},
        {"the day's valuation holds nothing; the next day's positions are not its own", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear({3, 5, 13, 14});
        log.clear();
        Account("A1");
        Custodian("ACME", day, 100, 10, {{"ARC_PFQty", 55.0}});
        if (c.bareValuationAfter >= 0) Valuation("A1", day + c.bareValuationAfter);
        Positions("A1", day + c.positionsAfter, {{"ACME", 90, 10}});
        Ops().UpdateARCrecsVsPPOrecs("A1");
        const std::vector<Arc> rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].pfQty, c.counted ? 90 : 0);
        EXPECT_EQ(rows[0].qtyDiff, c.counted ? -10 : -100);
        if (c.bareValuationAfter >= 0) {
            EXPECT_TRUE(Logged("Reconciling Acct#" + Key(day) + " for 0 Position records on " + FormatUserDate(day)));
        }
    }
}

// The record operations of the registered record classes, failing where a test asks.
class RcnFailingOps : public TRecordOps {
public:
    explicit RcnFailingOps(std::shared_ptr<TRecordOps> real) : real_(std::move(real)) {}
    bool FailFillReconPrice = false;
    int FailSumAtCall = 0;  // 1: the first valuation summed fails

    void FillReconPrice(TADOrec& ARCrec, TFillReconKind FillKind) override {
        if (FailFillReconPrice) throw Exception("the price look-up failed");
        real_->FillReconPrice(ARCrec, FillKind);
    }
    Currency ForeignCashAmt(TADOrec& PTRrec, std::string_view FornCashSymbol, bool FornCashAcctgActive) override {
        return real_->ForeignCashAmt(PTRrec, FornCashSymbol, FornCashAcctgActive);
    }
    double SecIdRecAccruedDivPerUnit(TADOrec& SLFrec, TDateTime ObjDate, TDateTime& ExDate) override {
        return real_->SecIdRecAccruedDivPerUnit(SLFrec, ObjDate, ExDate);
    }
    void SumPVLrecFromPPOrecs(TADOrec& PVLrec, TADOrec* PPOrecs, std::string_view CallingFcnName,
                              bool UpdateSPHforManualPrices) override {
        if (++sums_ == FailSumAtCall) throw Exception("the valuation could not be summed");
        real_->SumPVLrecFromPPOrecs(PVLrec, PPOrecs, CallingFcnName, UpdateSPHforManualPrices);
    }
    void DeleteWithDependents(TADOrec& PVLrec) override { real_->DeleteWithDependents(PVLrec); }
    void InitializeNotNullFlds(TADOrec& PPOrec, std::string_view AcctNum, TDateTime ValDate, std::string_view Symbol,
                               std::uint8_t Postype) override {
        real_->InitializeNotNullFlds(PPOrec, AcctNum, ValDate, Symbol, Postype);
    }

private:
    std::shared_ptr<TRecordOps> real_;
    int sums_ = 0;
};

// A failure midway leaves the rows as they were, though earlier steps had written some: the first
// pass's price computation saves the custodian rows (the removal of an empty row with them), and an
// account without transactions saves each day before it builds the next.
TEST_P(ReconArcDb, AFailureMidwayLeavesNothingWritten) {
    const auto failing = std::make_shared<RcnFailingOps>(RecordOps());
    SetRecordOps(failing);
    {
        SCOPED_TRACE("custodian rows");
        Account("A1");
        Insert(23, {{"SPH_Symbol", "BOLT"}, {"SPH_Date", D(kToday)}, {"SPH_Close", 4.0}});
        Custodian("ZERO", kToday, 0, 0);
        Custodian("BOLT", kToday, 50, 0);
        // a value without a price: the second pass looks the price up
        Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
                   {"ARC_ReconDate", D(kToday)}, {"ARC_ReconQty", 100.0}, {"ARC_ReconPrice", 0.0},
                   {"ARC_ReconValue", Money(1000)}, {"ARC_IsFrozen", false}});
        Positions("A1", kToday, {{"ACME", 100, 10}});
        const std::vector<std::string> before = Filled();
        failing->FailFillReconPrice = true;
        EXPECT_THROW(Ops().UpdateARCrecsVsPPOrecs("A1"), Exception);
        failing->FailFillReconPrice = false;
        EXPECT_EQ(Filled(), before);
        EXPECT_EQ(Stored(5, "ARC_ReconValue", "ARC_Sequence"), (std::vector<std::string>{"0", "0", "1000"}));
    }
    {
        SCOPED_TRACE("an account without transactions");
        Clear({3, 5, 13, 14});
        Account("A1", "NOTRANSACTIONS");
        for (const TDateTime day : {kToday - 7, kToday - 6})
            Insert(5, {{"ARC_BrokerDealerAcctNo", "A1"}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
                       {"ARC_ReconDate", D(day)}, {"ARC_ReconQty", 10.0}, {"ARC_ReconPrice", 10.0},
                       {"ARC_ReconXRate", 1.0}, {"ARC_ReconAccrued", Currency()}, {"ARC_ReconValue", Money(100)}});
        failing->FailSumAtCall = 2;
        EXPECT_THROW(Ops().UpdateARCrecsVsPPOrecs("A1"), Exception);
        EXPECT_TRUE(Stored(13, "PVL_Date", "PVL_Date").empty());
        EXPECT_TRUE(Stored(14, "PPO_Symbol", "PPO_Symbol").empty());
    }
}

// The program-only row of a program account and symbol moves into the custodian row named by its
// sequence number; nothing moves when the program account's first row is a custodian row, or for a
// negative sequence number.
TEST_P(ReconArcDb, CombineMovesTheProgramOnlyRowIntoTheCustodianRow) {
    struct Case {
        const char* what;
        TDateTime programOnlyDay;
        bool negativeSeq;
        bool moved;
        bool programOnlyRowAsTarget = false;  // with any custodian account, the row named is the program-only one
    } cases[] = {
        {"moved", kToday - 1, false, true},
        {"the first row of the program account is the custodian's", kToday + 1, false, false},
        {"a negative sequence number", kToday - 1, true, false},
        {"the program-only row is not merged into itself", kToday - 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear({5});
        Custodian("ACME", kToday, 100, 10);
        Insert(5, {{"ARC_BrokerDealerAcctNo", ""}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
                   {"ARC_ReconDate", D(c.programOnlyDay)}, {"ARC_PortfolioDate", D(kToday)}, {"ARC_PFQty", 90.0},
                   {"ARC_PFPrice", 10.0}, {"ARC_PFXRate", 1.0}, {"ARC_PFAccrued", Currency()},
                   {"ARC_PFValue", Money(900)}});
        const std::vector<Arc> before = Rows();
        ASSERT_EQ(before.size(), 2u);
        if (c.programOnlyRowAsTarget)
            Ops().CombineMatchedARCrecs("", "A1", "ACME", before[1].seq);
        else
            Ops().CombineMatchedARCrecs("N-1", "A1", "ACME", c.negativeSeq ? -1 : before[0].seq);
        const std::vector<Arc> after = Rows();
        if (!c.moved) {
            ASSERT_EQ(after.size(), 2u);
            EXPECT_EQ(after[0].pfQty, 0);
            EXPECT_EQ(after[1].pfQty, 90);
            continue;
        }
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].bd, "N-1");
        EXPECT_EQ(after[0].pfQty, 90);
        EXPECT_EQ(std::floor(after[0].pfDate), kToday);
        EXPECT_EQ(after[0].pfValue, Money(900));
        EXPECT_EQ(after[0].qtyDiff, -10);
        EXPECT_EQ(after[0].valDiff, Money(-100));
    }
}

// The purge around an import: every account's rows older than 6 days before the earliest imported
// date for the importing source (or any source, without one), 30 days for other sources, frozen rows
// too; then the listed accounts' unfrozen rows outside the imported dates, a latest date in the
// future counting as today. An entry without "=" names no account.
TEST_P(ReconArcDb, ClearPurgesByAgeThenTheListedAccountsOutsideTheImportedDates) {
    const TDateTime earliest = kToday - 2;
    struct Row {
        const char* label;
        const char* acct;
        const char* source;
        TDateTime day;
        bool frozen;
    };
    const Row rows[] = {
        {"O30", "B2", "OTHER", earliest - 30, false},  // another source, 30 days before
        {"O31", "B2", "OTHER", earliest - 31, false},
        {"S6", "B2", "SRC", earliest - 6, false},  // the importing source, 6 days before
        {"S7", "B2", "SRC", earliest - 7, false},
        {"F7", "B2", "SRC", earliest - 7, true},  // frozen
        {"U1", "B2", "OTHER", earliest - 1, false},  // an account not listed
        {"L1", "A1", "SRC", earliest - 1, false},  // a listed account
        {"LF1", "A1", "SRC", earliest - 1, true},
        {"LE", "A1", "SRC", earliest, false},
        {"LT", "A1", "SRC", kToday, false},
        {"LTM", "A1", "SRC", kToday + 1, false},
        {"UD", "B2", "OTHER", 0, false},  // no date: older than any allowance
    };
    struct Case {
        const char* source;
        std::vector<std::string> kept;
    } cases[] = {
        {"SRC", {"O30", "S6", "U1", "LF1", "LE", "LT"}},
        {"", {"S6", "U1", "LF1", "LE", "LT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("source '") + c.source + "'");
        Clear({5});
        for (const Row& r : rows)
            Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", r.acct}, {"ARC_Symbol", r.label},
                       {"ARC_AcctId", r.source}, {"ARC_ReconDate", r.day == 0 ? Variant::Null() : D(r.day)},
                       {"ARC_IsFrozen", r.frozen}});
        StringList imported;
        imported.Add(Key(earliest));
        imported.Add("B2");
        Ops().ClearARCrecsForCLAcctNumList(imported, earliest, kToday + 10, c.source);
        EXPECT_EQ(Stored(5, "ARC_Symbol", "ARC_Sequence"), c.kept);
    }
}

// Rows without a reconciliation value get price and value from the price history; the others stay.
TEST_P(ReconArcDb, MissingReconciliationPricesAreFilled) {
    Insert(23, {{"SPH_Symbol", "BOLT"}, {"SPH_Date", D(kToday)}, {"SPH_Close", 4.0}});
    Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", D(kToday)}, {"SPH_Close", 99.0}});
    Custodian("BOLT", kToday, 50, 0);
    Custodian("ACME", kToday, 10, 10);
    Ops().FillMissingReconPrices("N-1", "*");
    const std::vector<Arc> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].reconValue, Money(200));
    EXPECT_EQ(rows[1].reconPrice, 10.0);
    EXPECT_EQ(rows[1].reconValue, Money(100));
}

QV_BOTH_BACKENDS(ReconArcDb);

}  // namespace
}  // namespace qv::rcn_test
