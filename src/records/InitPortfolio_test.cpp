// Opening transactions built from the custodian's position and open-lot rows, and the cost a custodian
// lot gives an opening receive, on both engines with the real reconciliation and transaction classes.
// The valuation engine is the double: it records the rows it is told of and the recomputations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::ipf_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
const TDateTime kR = kToday - 30;             // the custodian's date
const char* const kAcmeDescrip = "Acme Industrial Holdings Corporation Common Stock, Class A";

Variant D(TDateTime d) { return Variant::FromDate(d); }
Currency Money(double v) { return Currency::FromDouble(v); }
std::string Num(double v) { return FloatToStr(v); }

// One transaction as the tests read it back.
struct Ptr {
    std::string symbol, tac, acctId, descrip;
    TDateTime date = 0, auxDate = 0;
    double qty = 0, price = 0, xrate = 0, balance = 0;
    Currency amount, local, accrued, auxBase, commission;
    int lot = 0;
    bool perturbed = false;
    // "TAC symbol quantity amount @price"
    std::string Brief() const {
        return tac + " " + symbol + " " + Num(qty) + " " + amount.ToString() + " @" + Num(price);
    }
};

class InitPortfolioDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Securities();
    }
    void Securities() {
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Description", kAcmeDescrip}, {"SLF_Currency", "USD"},
                    {"SLF_PriceFactor", 1.0}});
        Insert(19, {{"SLF_Symbol", "BOLT"}, {"SLF_Description", "Bolt Inc"}, {"SLF_Currency", "USD"},
                    {"SLF_PriceFactor", 1.0}});
    }
    void Account(const char* acct = "A1", const char* misc3 = "") {
        Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_BaseCurrency", "USD"}, {"ADT_MiscUserFields3", misc3},
                   {"ADT_ProgCtrlFlags", 0}});
    }
    // A custodian position row of account A1.
    void Custodian(const char* symbol, const Variant& day, double qty, double price, Currency value,
                   std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", "A1"},
                                         {"ARC_Symbol", symbol},           {"ARC_ReconDate", day},
                                         {"ARC_ReconQty", qty},            {"ARC_ReconPrice", price},
                                         {"ARC_ReconXRate", 1.0},          {"ARC_ReconAccrued", Currency()},
                                         {"ARC_ReconValue", value},        {"ARC_IsFrozen", false}};
        Insert(5, test::WithColumns(cols, more));
    }
    // A custodian open lot of account A1.
    void Lot(const char* symbol, const Variant& day, double qty, Currency value,
             std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"COL_RepId", "tester"},      {"COL_AsOfDate", day},
                                         {"COL_CustodianId", "Ngate"}, {"COL_CustodAcctNum", "N-1"},
                                         {"COL_PfAcctNumber", "A1"},   {"COL_Symbol", symbol},
                                         {"COL_OpenQuantity", qty},    {"COL_MktValue", value},
                                         {"COL_IsFrozen", false}};
        Insert(28, test::WithColumns(cols, more));
    }
    // A transaction of account A1.
    void Trn(const char* tac, const char* symbol, TDateTime date, double qty, const char* descrip = "",
             std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", D(date)},
                                         {"PTR_Symbol", symbol},           {"PTR_TAC", tac},
                                         {"PTR_Quantity", qty},            {"PTR_Description", descrip},
                                         {"PTR_Perturbed", false},         {"PTR_ProgCtrlBits", 0}};
        Insert(12, test::WithColumns(cols, more));
    }
    // A fresh valuation-engine double and facade: its script starts empty.
    void FreshEngine() {
        ops_.reset();
        engine_.reset();
        engine_ = std::make_unique<test::FakeEngineScope>();
        ops_ = NewOps();
    }
    void Clear(std::initializer_list<int> rectypes) {
        for (int rt : rectypes) db.Execute("DELETE FROM " + std::string(RecTypeTableName(rt)));
    }

    // The account's transactions in their standard order (date, sequence).
    std::vector<Ptr> Transactions(const char* acct = "A1") {
        std::vector<Ptr> out;
        auto rec = Ops().GetPTRRecsForDateRange(acct, "*", TacSet(), 0, kToday + 300, "*");
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            Ptr p;
            p.symbol = rec->TFldValue(ptrf::Symbol).AsString();
            p.tac = rec->TFldValue(ptrf::TAC).AsString();
            p.acctId = rec->TFldValue(ptrf::AcctID).AsString();
            p.descrip = rec->TFldValue(ptrf::Description).AsString();
            p.date = rec->TFldValue(ptrf::Date).AsDate();
            p.auxDate = rec->TFldValue(ptrf::AuxDate).AsDate();
            p.qty = rec->TFldValue(ptrf::Quantity).AsDouble();
            p.price = rec->TFldValue(ptrf::TradePrc).AsDouble();
            p.xrate = rec->TFldValue(ptrf::XRate).AsDouble();
            p.balance = rec->TFldValue(ptrf::ShareBalance).AsDouble();
            p.amount = rec->TFldValue(ptrf::Amount).AsCurrency();
            p.local = rec->TFldValue(ptrf::LocalAmt).AsCurrency();
            p.accrued = rec->TFldValue(ptrf::AccruedInt).AsCurrency();
            p.auxBase = rec->TFldValue(ptrf::AuxBase).AsCurrency();
            p.commission = rec->TFldValue(ptrf::Commission).AsCurrency();
            p.lot = rec->TFldValue(ptrf::Lot).AsInteger();
            p.perturbed = rec->TFldValue(ptrf::Perturbed).AsBoolean();
            out.push_back(p);
        }
        return out;
    }
    std::vector<std::string> Briefs() {
        std::vector<std::string> out;
        for (const Ptr& p : Transactions()) out.push_back(p.Brief());
        return out;
    }
    // Every stored column of the transactions and of the custodian rows, to tell that nothing changed.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> out;
        for (const auto& [rt, columns] : std::map<int, std::vector<std::string>>{
                 {12, {"PTR_Sequence", "PTR_Date", "PTR_Symbol", "PTR_TAC", "PTR_Quantity", "PTR_Amount",
                       "PTR_Description", "PTR_Perturbed"}},
                 {5, {"ARC_Sequence", "ARC_ReconPrice", "ARC_ReconValue", "ARC_PortfolioDate", "ARC_PFQty"}},
                 {28, {"COL_Sequence", "COL_PFQuantity", "COL_PFValue"}}}) {
            std::vector<std::vector<std::string>> cols;
            for (const std::string& c : columns) cols.push_back(Stored(rt, c, columns.front()));
            for (std::size_t row = 0; row < cols.front().size(); ++row) {
                std::string line = std::to_string(rt);
                for (const auto& c : cols) line += "|" + c[row];
                out.push_back(line);
            }
        }
        return out;
    }
    // The recomputations the engine was asked for, each as its arguments.
    std::vector<std::string> Recomputations() {
        std::vector<std::string> out;
        for (const test::FakeEngineCall& c : Script().Named("UpdatePFforPerturbedPTRrecs")) {
            std::string line;
            for (const Variant& a : c.Args) line += (line.empty() ? "" : ",") + a.AsString();
            out.push_back(line);
        }
        return out;
    }
    // The rows the engine was told of: "insert|delete symbol day-offset-from-kR".
    std::vector<std::string> Perturbed() {
        std::vector<std::string> out;
        for (const test::FakeEngineCall& c : Script().Named("PerturbDownstreamPFrecs")) {
            EXPECT_EQ(c.Args.at(0).AsInteger(), 12);
            const int kind = c.Args.at(1).AsInteger();
            out.push_back(std::string(kind == static_cast<int>(ukInsert) ? "insert " : "delete ") +
                          c.Args.at(2).AsString() + " " +
                          std::to_string(static_cast<long long>(std::floor(c.Args.at(3).AsDate()) - kR)));
        }
        return out;
    }
    // What the engine was asked to do, to tell that nothing was.
    int EngineWork() {
        return Script().Count("PerturbDownstreamPFrecs") + Script().Count("UpdatePFforPerturbedPTRrecs");
    }
};

// The recomputation both initialisations ask for after their commit.
const std::string kRecompute = "A1,True," + std::to_string(static_cast<int>(TDnloadType::DontDnload)) + ",False,-1";

// ---- the two initialisations alike

// One initialisation as the frame tests drive it: a custodian row of a symbol on a day, and the run.
struct Initialisation {
    const char* name;
    std::function<void(const Variant& day, const char* symbol, double qty)> row;
    std::function<bool(const std::string& acct)> run;
};

class InitFrameDb : public InitPortfolioDb {
protected:
    std::vector<Initialisation> Initialisations() {
        return {
            {"positions",
             [this](const Variant& day, const char* symbol, double qty) {
                 Custodian(symbol, day, qty, 10, Money(qty * 10));
             },
             [this](const std::string& acct) { return Ops().InitializePortfolioFromARCrecs(acct); }},
            {"open lots",
             [this](const Variant& day, const char* symbol, double qty) {
                 Lot(symbol, day, qty, Money(qty * 10), {{"COL_OrigPrice", 8.0}});
             },
             [this](const std::string& acct) { return Ops().InitializePortfolioFromCOLrecs(acct); }},
        };
    }
};

// Only an account with a row, not marked "NOTRANSACTIONS" and with custodian rows is built, and only
// when the custodian's date lies before its first transaction (a transaction later on that day is not
// after it). Nothing is written and the engine is not asked when the answer is false.
TEST_P(InitFrameDb, TheAccountAndItsFirstTransactionDecide) {
    struct Case {
        const char* what;
        std::string acct = "A1";
        const char* mark = "";
        bool rows = true;
        double firstTrnAfter = -1;  // days after kR, -1 none
        bool built = false;
    } cases[] = {
        {"a blank account number", "  "},
        {"an account without a row", "ZZ"},
        {"marked, in any case", "A1", "notransactions "},
        {"no custodian rows", "A1", "", false},
        {"a transaction later on the custodian's day", "A1", "", true, 0.4},
        {"a transaction before", "A1", "", true, -0.5},
        {"a transaction the next day", "A1", "", true, 1, true},
        {"no transaction", "A1", "", true, -1, true},
    };
    for (const Initialisation& v : Initialisations()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            Clear({3, 5, 12, 28});
            log.clear();
            Account("A1", c.mark);
            if (c.rows) v.row(D(kR), "ACME", 100);
            if (c.firstTrnAfter != -1) Trn("BUY", "BOLT", kR + c.firstTrnAfter, 5);
            FreshEngine();
            const std::size_t held = Transactions().size();
            EXPECT_EQ(v.run(c.acct), c.built);
            if (!c.built) {
                EXPECT_EQ(Transactions().size(), held);
                EXPECT_EQ(EngineWork(), 0);
                continue;
            }
            const std::string tail = "Portfolio for Acct#A1 for " + FormatUserDate(kR);
            EXPECT_TRUE(Logged((c.firstTrnAfter > 0 ? "Re-Initializing " : "Initializing ") + tail));
            EXPECT_EQ(Transactions().size(), held + 1);
        }
    }
}

// The earliest delivery builds the starting portfolio: the rows of later days, and rows without a
// date, open nothing and keep their portfolio columns. The next run for the same date finds the
// opening transactions on the account's first date and changes nothing.
TEST_P(InitFrameDb, TheEarliestDeliveryBuildsOnceForItsDate) {
    for (const Initialisation& v : Initialisations()) {
        SCOPED_TRACE(v.name);
        Clear({3, 5, 12, 28});
        FreshEngine();
        Account();
        v.row(D(kR + 3), "ACME", 120);
        v.row(D(kR + 3), "BOLT", 5);
        v.row(D(kR), "ACME", 100);
        v.row(Variant::Null(), "BOLT", 7);

        EXPECT_TRUE(v.run("A1"));
        const std::vector<Ptr> built = Transactions();
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].symbol, "ACME");
        EXPECT_EQ(built[0].qty, 100);
        EXPECT_EQ(built[0].date, kR);
        // the portfolio side of the other rows is never written
        const std::vector<std::string> written{"NULL", "NULL", "100", "NULL"};
        EXPECT_EQ(Stored(5, "ARC_PFQty", "ARC_Sequence"),
                  std::string(v.name) == "positions" ? written : std::vector<std::string>{});
        EXPECT_EQ(Stored(28, "COL_PFQuantity", "COL_Sequence"),
                  std::string(v.name) == "open lots" ? written : std::vector<std::string>{});

        const std::vector<std::string> after = Snapshot();
        EXPECT_FALSE(v.run("A1"));
        EXPECT_EQ(Snapshot(), after);
        EXPECT_EQ(Recomputations(), std::vector<std::string>{kRecompute});
    }
}

// Custodian rows of an earlier date remove every opening transaction (a receive, deposit or withdrawal
// whose description holds the marker anywhere) up to tomorrow, telling the engine of each, and build
// the openings again at the earlier date; the account's own transactions stay. The engine recomputes
// the account once, after the commit.
TEST_P(InitFrameDb, EarlierCustodianRowsRebuildTheOpeningsAtTheirDate) {
    const TDateTime r1 = kR + 10;
    for (const Initialisation& v : Initialisations()) {
        SCOPED_TRACE(v.name);
        Clear({3, 5, 12, 28});
        FreshEngine();
        Account();
        v.row(D(r1), "ACME", 100);
        v.row(D(r1), "(CASH)", 500);
        ASSERT_TRUE(v.run("A1"));
        Trn("RCV", "BOLT", r1 + 2, 5, "Bolt Inc from another custodian");
        Trn("BUY", "BOLT", r1 + 3, 5, "Bolt Inc **Initial**");
        Trn("DPF", "(CASH)", r1 + 4, 0, "Moved **Initial** cash", {{"PTR_Amount", Money(5)}});
        Trn("RCV", "ACME", kToday + 1, 1, "Acme **Initial**");
        Trn("RCV", "ACME", kToday + 2, 2, "Acme **Initial**");
        v.row(D(kR), "ACME", 80);
        const std::vector<std::string> toldBefore = Perturbed();
        log.clear();

        EXPECT_TRUE(v.run("A1"));
        EXPECT_TRUE(Logged("Re-Initializing Portfolio for Acct#A1 for " + FormatUserDate(kR)));
        EXPECT_EQ(Briefs(), (std::vector<std::string>{"RCV ACME 80 800 @10", "RCV BOLT 5 0 @0", "BUY BOLT 5 0 @0",
                                                      "RCV ACME 2 0 @0"}));
        const std::vector<std::string> told = Perturbed();
        EXPECT_EQ(std::vector<std::string>(told.begin() + static_cast<long>(toldBefore.size()), told.end()),
                  (std::vector<std::string>{"delete (CASH) 10", "delete ACME 10", "delete (CASH) 14", "delete ACME 31",
                                            "insert ACME 0"}));
        EXPECT_EQ(Recomputations(), (std::vector<std::string>(2, kRecompute)));
    }
}

// A failure midway leaves the stored rows as they were, though the removal of the earlier openings
// and the custodian rows' price computation had written theirs; the account is not recomputed.
TEST_P(InitFrameDb, AFailureMidwayLeavesTheStoredRowsAsTheyWere) {
    for (const Initialisation& v : Initialisations()) {
        SCOPED_TRACE(v.name);
        Clear({3, 5, 12, 23, 28});
        FreshEngine();
        Account();
        v.row(D(kR + 10), "ACME", 100);
        ASSERT_TRUE(v.run("A1"));
        v.row(D(kR), "ACME", 80);
        // without a value the position row is priced first
        Insert(23, {{"SPH_Symbol", "BOLT"}, {"SPH_Date", D(kR)}, {"SPH_Close", 4.0}});
        Custodian("BOLT", D(kR), 50, 0, Currency());
        Lot("BOLT", D(kR), 50, Money(200));
        const std::vector<std::string> before = Snapshot();
        // the first run told of one row; this one of the removal and then of each new row
        Script().FailCall = "PerturbDownstreamPFrecs";
        Script().FailAtCall = 4;
        EXPECT_THROW(v.run("A1"), Exception);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Recomputations(), std::vector<std::string>{kRecompute});
    }
}

QV_BOTH_BACKENDS(InitFrameDb);

// ---- from the custodian's positions

// What each custodian row opens: a receive for a security, a deposit for cash of 0 or more, a
// withdrawal for cash below 0; a row without quantity and value opens nothing; a row without a value
// is priced from the price history first.
TEST_P(InitPortfolioDb, EachPositionRowOpensItsHolding) {
    struct Case {
        const char* symbol;
        double qty, price, value;
        std::vector<std::string> opened;
        double pfValue;  // the custodian row's portfolio value afterwards
    } cases[] = {
        {"(CASH)", -500, 1, -500, {"WDF (CASH) -500 -500 @1"}, -500},
        {"(CASH)", 500, 1, 500, {"DPF (CASH) 500 500 @1"}, 500},
        {"(CASH)", 0, 0, 250, {"DPF (CASH) 0 250 @0"}, 250},
        {"ACME", 0, 0, 0, {}, 0},
        {"BOLT", 50, 0, 0, {"RCV BOLT 50 200 @4"}, 200},
    };
    Insert(23, {{"SPH_Symbol", "BOLT"}, {"SPH_Date", D(kR)}, {"SPH_Close", 4.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + Num(c.value));
        Clear({3, 5, 12});
        Account();
        Custodian(c.symbol, D(kR), c.qty, c.price, Money(c.value));
        EXPECT_TRUE(Ops().InitializePortfolioFromARCrecs("A1"));
        EXPECT_EQ(Briefs(), c.opened);
        auto arc = Ops().GetARCRecs("*", "A1", "*", "*", 0);
        ASSERT_TRUE(arc->IsOnRecord());
        EXPECT_EQ(arc->TFldValue(arcf::PFValue).AsCurrency(), Money(c.pfValue));
    }
}

// A security row's receive carries the custodian's figures and cost, the security's description cut
// to 46 characters with the marker, and is marked perturbed; the custodian row's portfolio side
// becomes its own figures. A row stamped with a time of day belongs to its day; the same opening
// twice on a day opens once.
TEST_P(InitPortfolioDb, AReceiveCarriesTheCustodiansFigures) {
    Account();
    Custodian("ACME", D(kR + EncodeTime(10, 30, 0, 0)), 100, 10, Money(2005),
              {{"ARC_AcctId", "X1"}, {"ARC_ReconXRate", 2.0}, {"ARC_ReconAccrued", Money(5)},
               {"ARC_ReconCostDate", D(kR - 400)}, {"ARC_ReconCost", Money(1500)},
               {"ARC_QtyDiff", 7.0}, {"ARC_UnsettledQty", 3.0}, {"ARC_UnsettledValue", Money(30)}});
    Custodian("ACME", D(kR + EncodeTime(15, 0, 0, 0)), 100, 10, Money(2005));
    Custodian("BOLT", D(kR), 10, 3, Money(30), {{"ARC_ReconXRate", 0.0}});

    EXPECT_TRUE(Ops().InitializePortfolioFromARCrecs("A1"));
    EXPECT_TRUE(Logged("Initializing Portfolio for Acct#A1 for " + FormatUserDate(kR)));
    const std::vector<Ptr> opened = Transactions();
    ASSERT_EQ(opened.size(), 2u);
    const Ptr& r = opened[0].symbol == "ACME" ? opened[0] : opened[1];
    EXPECT_EQ(r.tac, "RCV");
    EXPECT_EQ(r.date, kR) << "a whole day";
    EXPECT_EQ(r.acctId, "X1");
    EXPECT_EQ(r.qty, 100);
    EXPECT_EQ(r.price, 10);
    EXPECT_EQ(r.xrate, 2);
    EXPECT_EQ(r.accrued, Money(5));
    EXPECT_EQ(r.amount, Money(2005));
    EXPECT_EQ(r.local, Money(1002.5));
    EXPECT_EQ(std::floor(r.auxDate), kR - 400);
    EXPECT_EQ(r.auxBase, Money(1500));
    EXPECT_EQ(r.descrip, std::string(kAcmeDescrip).substr(0, 46) + " **Initial**");
    EXPECT_TRUE(r.perturbed);
    const Ptr& b = opened[0].symbol == "BOLT" ? opened[0] : opened[1];
    EXPECT_EQ(b.descrip, "Bolt Inc **Initial**");
    EXPECT_EQ(b.local, Currency()) << "no exchange rate: no local amount";

    auto arc = Ops().GetARCRecs("*", "A1", "ACME", "*", 0);
    int filled = 0;
    for (arc->FsFirst(); !arc->EoforEmpty(); arc->Next()) {
        if (arc->TFldValue(arcf::PFQty).AsDouble() == 0) continue;
        ++filled;
        EXPECT_EQ(arc->TFldValue(arcf::PortfolioDate).AsDate(), arc->TFldValue(arcf::ReconDate).AsDate());
        EXPECT_EQ(arc->TFldValue(arcf::PFPrice).AsDouble(), 10);
        EXPECT_EQ(arc->TFldValue(arcf::PFXRate).AsDouble(), 2);
        EXPECT_EQ(arc->TFldValue(arcf::PFAccrued).AsCurrency(), Money(5));
        EXPECT_EQ(arc->TFldValue(arcf::PFValue).AsCurrency(), Money(2005));
        for (const int fld : {arcf::QtyDiff, arcf::UnsettledQty}) EXPECT_EQ(arc->TFldValue(fld).AsDouble(), 0);
        for (const int fld : {arcf::ValDiff, arcf::UnsettledValue})
            EXPECT_EQ(arc->TFldValue(fld).AsCurrency(), Currency());
    }
    EXPECT_EQ(filled, 1) << "the second row of the day found its opening";
    EXPECT_EQ(Perturbed(), (std::vector<std::string>{"insert BOLT 0", "insert ACME 0"}));
    EXPECT_EQ(Recomputations(), std::vector<std::string>{kRecompute});
}

QV_BOTH_BACKENDS(InitPortfolioDb);

// ---- from the custodian's open lots

// What each open lot opens, priced at its market value less accrued interest per share, rounded to 4
// decimals and never negative.
TEST_P(InitPortfolioDb, EachOpenLotOpensItsHoldingAtItsPricePerShare) {
    struct Case {
        const char* symbol;
        double qty, value, accrued;
        std::vector<std::string> opened;
    } cases[] = {
        {"(CASH)", -500, -500, 0, {"WDF (CASH) -500 -500 @1"}},
        {"(CASH)", 500, 500, 0, {"DPF (CASH) 500 500 @1"}},
        {"(CASH)", 0, 250, 0, {"DPF (CASH) 0 250 @0"}},
        {"ACME", 100, 1010.5, 10.5, {"RCV ACME 100 1010.5 @10"}},
        {"ACME", 3, 1000, 0, {"RCV ACME 3 1000 @333.3333"}},
        {"ACME", -100, -1000, 0, {"RCV ACME -100 -1000 @10"}},
        {"ACME", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + Num(c.qty) + " " + Num(c.value));
        Clear({3, 12, 28});
        Account();
        Lot(c.symbol, D(kR), c.qty, Money(c.value), {{"COL_AccruedInt", Money(c.accrued)}});
        EXPECT_TRUE(Ops().InitializePortfolioFromCOLrecs("A1"));
        EXPECT_EQ(Briefs(), c.opened);
        for (const Ptr& p : Transactions()) {
            EXPECT_EQ(p.local, p.amount);
            EXPECT_EQ(p.accrued, Money(c.accrued));
        }
    }
}

// A lot's receive takes the custodian's id as its account id and the lot's purchase date and
// unamortized cost, falling back to the acquisition date and amortized cost; the lot's portfolio
// columns become its own figures. The count of the account's rows is reported.
TEST_P(InitPortfolioDb, AnOpenLotsReceiveCarriesItsDateAndCost) {
    struct Case {
        const char* what;
        TDateTime purch, acquis;
        double unamort, amort;
        TDateTime auxDate;
        double auxBase;
    } cases[] = {
        {"purchase date and unamortized cost", kR - 300, kR - 200, 900, 800, kR - 300, 900},
        {"acquisition date and amortized cost", 0, kR - 200, 0, 800, kR - 200, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear({3, 12, 28});
        log.clear();
        Account();
        Lot("ACME", D(kR + EncodeTime(9, 0, 0, 0)), 100, Money(1000),
            {{"COL_PurchDate", c.purch == 0 ? Variant::Null() : D(c.purch)}, {"COL_AcquisDate", D(c.acquis)},
             {"COL_UnAmortCost", Money(c.unamort)}, {"COL_AmortCost", Money(c.amort)},
             {"COL_CustodianId", "NorthgateTrust"}});
        Lot("BOLT", D(kR + 1), 5, Money(50));
        EXPECT_TRUE(Ops().InitializePortfolioFromCOLrecs("A1"));
        EXPECT_TRUE(Logged("A1 rec ct=2"));
        const std::vector<Ptr> opened = Transactions();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].date, kR);
        EXPECT_EQ(opened[0].acctId, "NORTHGATET") << "cut to the account id's 10 characters, upper case";
        EXPECT_EQ(std::floor(opened[0].auxDate), c.auxDate);
        EXPECT_EQ(opened[0].auxBase, Money(c.auxBase));
        EXPECT_EQ(opened[0].descrip, std::string(kAcmeDescrip).substr(0, 46) + " **Initial**");
        EXPECT_TRUE(opened[0].perturbed);
        auto lots = Ops().GetCOLRecs("A1", "*", "*");
        for (; !lots->EoforEmpty(); lots->Next()) {
            const bool acme = lots->TFldValue(colf::Symbol).AsString() == "ACME";
            EXPECT_EQ(lots->TFldValue(colf::PFQuantity).AsDouble(), acme ? 100 : 0);
            EXPECT_EQ(lots->TFldValue(colf::PFValue).AsCurrency(), Money(acme ? 1000 : 0));
        }
    }
}

// A lot has its opening already when a transaction of its symbol and day at its original price holds
// its quantity: lots told apart by their original price each open.
TEST_P(InitPortfolioDb, AnOpenLotWhoseOpeningIsThereAlreadyOpensNothing) {
    struct Case {
        double origPrice1, origPrice2;
        std::size_t opened;
    } cases[] = {{10, 10, 1}, {8, 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Num(c.origPrice1) + " and " + Num(c.origPrice2));
        Clear({3, 12, 28});
        Account();
        Lot("ACME", D(kR), 100, Money(1000), {{"COL_OrigPrice", c.origPrice1}});
        Lot("ACME", D(kR), 100, Money(1000), {{"COL_OrigPrice", c.origPrice2}});
        EXPECT_TRUE(Ops().InitializePortfolioFromCOLrecs("A1"));
        EXPECT_EQ(Transactions().size(), c.opened);
    }
}

// ---- the cost of an opening receive from a custodian lot

class AssignCostDb : public InitPortfolioDb {
protected:
    const TDateTime kI = kR;  // the opening receive's day

    // R0, the opening receive of ACME on day kI: price 10, lot 7, commission 20.
    void Opening(double qty, std::vector<test::ColValue> more = {}) {
        more.insert(more.begin(), {{"PTR_TradePrc", 10.0},
                                   {"PTR_ShareBalance", qty},
                                   {"PTR_Amount", Money(qty * 10)},
                                   {"PTR_LocalAmt", Money(qty * 10)},
                                   {"PTR_Commission", Money(20)},
                                   {"PTR_Lot", 7}});
        Trn("RCV", "ACME", kI, qty, "Acme **Initial**", std::move(more));
    }
    // Runs the assignment on the account's open lot of ACME and writes the lot row as its caller would.
    void Assign() {
        auto lots = Ops().GetCOLRecs("A1", "ACME", "*");
        ASSERT_TRUE(lots->IsOnRecord());
        Ops().AssignRCVcostFromCOLrec(*lots);
        lots->UpdateBatch();
    }
    // A date as its days after kI, "-" for none.
    std::string Offset(TDateTime d) const {
        return d == 0 ? std::string("-") : std::to_string(static_cast<long long>(std::floor(d) - kI));
    }
    // Each receive of ACME: "quantity @price amount local cost acquisition-day-offset lot [P] commission".
    std::vector<std::string> Receives() {
        std::vector<std::string> out;
        for (const Ptr& p : Transactions())
            if (p.symbol == "ACME")
                out.push_back(Num(p.qty) + " @" + Num(p.price) + " " + p.amount.ToString() + " " + p.local.ToString() +
                              " " + p.auxBase.ToString() + " " + Offset(p.auxDate) + " L" + std::to_string(p.lot) +
                              (p.perturbed ? " P" : "") + " c" + p.commission.ToString());
        return out;
    }
    // The lot row's portfolio columns: "open-day-offset quantity value market cost unamortized gain".
    std::string LotRow() {
        auto lots = Ops().GetCOLRecs("A1", "ACME", "*");
        return Offset(lots->TFldValue(colf::PFOpenDate).AsDate()) + " " +
               Num(lots->TFldValue(colf::PFQuantity).AsDouble()) + " " +
               lots->TFldValue(colf::PFValue).AsCurrency().ToString() + " " +
               lots->TFldValue(colf::MktValue).AsCurrency().ToString() + " " +
               lots->TFldValue(colf::PFAmortCost).AsCurrency().ToString() + " " +
               lots->TFldValue(colf::PFUnAmortCost).AsCurrency().ToString() + " " +
               lots->TFldValue(colf::PFGain).AsCurrency().ToString();
    }
};

// Which receives a custodian lot of Q shares costing 4000 (40 a share) changes. A lot bought before
// the opening that the opening covers with at most a share to spare becomes a lot receive at the
// opening's price, cut out of it (an opening left empty goes); one bought on the opening day or later
// is cut out at the price of the day's last receive, or gives a whole opening its cost. A lot larger
// than the opening, a cost entered by hand, an opening with a cost of its own (for a later lot) and a
// receive more than 730 days before the data date are left alone.
TEST_P(AssignCostDb, ALotGivesTheOpeningReceiveItsCostOrIsCutOutOfIt) {
    struct Case {
        const char* what;
        double r0Qty;
        double lotQty;
        double purchAfterOpening;  // days
        std::vector<test::ColValue> r0 = {};
        int equivLot = 0;
        double dataDateAfterOpening = 10;
        bool otherReceive = false;  // a second receive of the day, at 11
        std::vector<std::string> receives = {};
        std::string lotRow = "- 0 0 0 0 0 0";
    } cases[] = {
        {"100 out of 100.5", 100.5, 100, -200, {}, 5, 10, true,
         {"0.5 @10 5 5 0 - L7 c20", "7 @11 77 77 0 - L0 c0", "100 @10 1000 1000 4000 -200 L7 P c0"},
         "-200 100 1000 1000 4000 4000 -3000"},
        {"100 out of 100: the opening goes", 100, 100, -200, {}, -2, 730, false,
         {"100 @10 1000 1000 4000 -200 L-2 P c0"}, "-200 100 1000 1000 4000 4000 -3000"},
        {"a lot larger than the opening", 100, 150, -200, {}, 0, 10, false, {"100 @10 1000 1000 0 - L7 c20"}},
        {"more than a share to spare", 101.5, 100, -200, {}, 0, 10, false, {"101.5 @10 1015 1015 0 - L7 c20"}},
        {"a cost entered by hand", 100.5, 100, -200, {{"PTR_AuxBase", Money(999)}, {"PTR_ProgCtrlBits", 2048}}, 0,
         10, false, {"100.5 @10 1005 1005 999 - L7 c20"}},
        {"the hand-entry bit without a cost", 100, 100, -200, {{"PTR_ProgCtrlBits", 2048}}, 0, 10, false,
         {"100 @10 1000 1000 4000 -200 L7 P c0"}, "-200 100 1000 1000 4000 4000 -3000"},
        {"a receive 731 days before the data date", 100, 100, -200, {}, 0, 731, false,
         {"100 @10 1000 1000 0 - L7 c20"}},
        {"40 cut out of an opening for a lot bought later", 100, 40, 5, {}, 0, 10, true,
         {"60 @10 600 600 6000 5 L7 P c12", "7 @11 77 77 0 - L0 c0", "40 @11 440 0 4000 - L7 P c0"},
         "5 40 440 440 4000 4000 -3560"},
        {"a whole opening takes the cost of a lot bought later", 100, 100, 5, {}, 0, 10, false,
         {"100 @10 1000 1000 4000 5 L7 c20"}},
        {"an opening with a cost of its own", 100, 40, 5, {{"PTR_AuxBase", Money(500)}}, 0, 10, false,
         {"100 @10 1000 1000 500 - L7 c20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear({3, 12, 28});
        log.clear();
        Account();
        Opening(c.r0Qty, c.r0);
        if (c.otherReceive)
            Trn("RCV", "ACME", kI, 7, "",
                {{"PTR_TradePrc", 11.0}, {"PTR_Amount", Money(77)}, {"PTR_LocalAmt", Money(77)}});
        // the data date and the purchase date carry a time of day
        Lot("ACME", D(kI + c.dataDateAfterOpening + EncodeTime(9, 15, 0, 0)), c.lotQty, Currency(),
            {{"COL_PurchDate", D(kI + c.purchAfterOpening + EncodeTime(14, 0, 0, 0))},
             {"COL_AmortCost", Money(4000)}, {"COL_EquivQVLot", c.equivLot}});
        Assign();
        EXPECT_EQ(Receives(), c.receives);
        EXPECT_EQ(LotRow(), c.lotRow);
        EXPECT_TRUE(Logged("A1 ACME " + FormatUserDate(kI + c.purchAfterOpening) + " " + Num(c.lotQty) +
                           " PTR Init date=" + FormatUserDate(kI)));
    }
}

// A lot receive of the lot's date and quantity already there gives the lot row its date and cost and
// adds nothing; an opening within 0.001 of the lot takes the lot's cost and date.
TEST_P(AssignCostDb, AnExistingLotReceiveIsUsed) {
    Account();
    Opening(100.0005);
    Trn("RCV", "ACME", kI, 100, "Acme **Initial**",
        {{"PTR_TradePrc", 10.0}, {"PTR_AuxDate", D(kI - 200)}, {"PTR_AuxBase", Money(3900)}});
    Lot("ACME", D(kI + 10), 100, Money(1200),
        {{"COL_PurchDate", D(kI - 200)}, {"COL_UnAmortCost", Money(4000)}, {"COL_AmortCost", Money(3800)},
         {"COL_PFQuantity", 90.0}});
    Assign();
    EXPECT_EQ(Receives(),
              (std::vector<std::string>{"100.0005 @10 1000.005 1000.005 4000 -200 L7 c20",
                                        "100 @10 0 0 3900 -200 L0 c0"}));
    EXPECT_EQ(LotRow(), "-200 90 900 1200 3900 0 -2900");
}

// Without a current lot row, an account, or a receive before the data date nothing changes; the last
// still reports the lot.
TEST_P(AssignCostDb, NothingToAssignChangesNothing) {
    Account();
    Opening(100);
    const std::vector<std::string> before = Receives();
    {
        auto none = Ops().GetCOLRecs("A1", "ACME", "*");
        Ops().AssignRCVcostFromCOLrec(*none);
    }
    Lot("ACME", D(kI + 10), 100, Money(1200), {{"COL_PurchDate", D(kI - 200)}, {"COL_PfAcctNumber", ""}});
    {
        auto lots = Ops().GetCOLRecs("", "ACME", "*");
        ASSERT_TRUE(lots->IsOnRecord());
        Ops().AssignRCVcostFromCOLrec(*lots);
    }
    Lot("ACME", D(kI - 1), 100, Money(1200), {{"COL_PurchDate", D(kI - 200)}});
    Assign();
    EXPECT_EQ(Receives(), before);
    EXPECT_TRUE(Logged("A1 ACME " + FormatUserDate(kI - 200) + " 100 PTR Init date=" + FormatUserDate(0)));
}

QV_BOTH_BACKENDS(AssignCostDb);

}  // namespace
}  // namespace qv::ipf_test
