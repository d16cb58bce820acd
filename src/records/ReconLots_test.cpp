// The program's open lots and lot closings reconciled against the custodian's open-lot and
// realized-gain rows, and the clearing of those rows around an import, on both engines. The open
// lots of each position come from the cost-basis double, one scripted step per position.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PPOrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_PPOfields.h"

namespace qv::rlot_test {
namespace {

const TDateTime kE = test::kFinOpsToday;  // the custodian's data date, Monday 20 May 2024
// Lot and purchase dates in the tests are offsets from this day, so a case reads as a distance:
// kLotDay - 7 is a row bought 7 days before the lot.
const TDateTime kLotDay = kE - 100;

Variant D(TDateTime d) { return Variant::FromDate(d); }
// Takes text so that amounts such as 4000.01 are written out in decimals, which matters where a
// case turns on a single cent.
Currency M(const char* text) { return Currency::FromString(text); }
// The engines order texts by their own collations: tests compare sorted copies.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Builds a lot with nothing sold from it: the remaining quantity equals the full one. The code
// decides how strictly the lot is matched, "RCV" being looser on the date than the default "BUY",
// and a negative opLot is used for average-cost lots.
TOpenLot Lot(double qty, TDateTime date, Currency cost, const char* tac = "BUY", int opLot = 1,
             Currency wash = Currency()) {
    TOpenLot lot;
    lot.Date = date;
    lot.LotQty = qty;
    lot.RemQty = qty;
    lot.LotCost = cost;
    lot.OPTAC = static_cast<std::uint8_t>(TacFromCode(tac));
    lot.OPLot = opLot;
    lot.WashCostAdj = wash;
    return lot;
}

// A custodian open lot of account A1 on the data date, known by its tag (COL_ProdCode).
struct ColIn {
    const char* tag;
    double qty;
    TDateTime purch;
    // Far from the lot costs used in these tests, so a row cannot match by cost unless its case
    // gives a cost of its own.
    Currency amort = Currency(9999);
    const char* symbol = "ACME";
};

// A custodian realized gain of account A1, known by its tag (CRG_ProdCode).
struct CrgIn {
    const char* tag;
    double closeQty;
    TDateTime closeDate;
    // Empty when the custodian names no lot. A lot number given here as text restricts the row to
    // closings of that lot.
    const char* equivLot = "";
    TDateTime asOf = kE;
    const char* symbol = "ACME";
};

// A lot-closing transaction of account A1.
struct CloseIn {
    TDateTime date;
    double qty;
    // The lot that turns up after the @ in CrgSummary once the closing has found a row, as in
    // "c:100@5". A closing without a match shows lot 0 on its added row.
    int lot = 5;
    int ctrlBits = 0;
    const char* symbol = "ACME";
    const char* tac = "SLL";
};

// Holds one taxable account, A1, and inserts rows straight into the tables, so that a test states
// just the values it turns on. Results are read back through the engine's own record classes.
class ReconLotsDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or a fatal failure in the base SetUp ends that function alone, not this one, so
        // without the check the insert would run on a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        // The account starts as not tax-deferred because the realized gains of a deferred account
        // are not reconciled at all.
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_BaseCurrency", "USD"}, {"ADT_IsTaxDeferred", false}});
    }

    // The day's valuation goes in separately from its positions. Tests add one for each day on
    // which they place positions.
    void Valuation(TDateTime day) { Insert(13, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", D(day)}}); }
    // Without a position type the positions sort by symbol.
    void Position(TDateTime day, const char* symbol, double qty, double price, Currency accrued = Currency()) {
        Insert(14, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", D(day)}, {"PPO_Symbol", symbol},
                    {"PPO_Position", qty}, {"PPO_MktPrice", price}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0},
                    {"PPO_Accrued", accrued}, {"PPO_ProgCtrlBits", 0}});
    }
    // The defaults describe a row of the current delivery. A caller repeats a column in more to
    // give it another value, such as COL_AsOfDate for an older delivery.
    void Col(const ColIn& c, std::initializer_list<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"COL_RepId", "tester"},
                                         {"COL_AsOfDate", D(kE)},
                                         {"COL_CustodianId", "Northgate"},
                                         {"COL_CustodAcctNum", "N-1"},
                                         {"COL_PfAcctNumber", "A1"},
                                         {"COL_Symbol", c.symbol},
                                         {"COL_ProdCode", c.tag},
                                         {"COL_OpenQuantity", c.qty},
                                         {"COL_PurchDate", D(c.purch)},
                                         {"COL_AmortCost", c.amort}};
        Insert(28, test::WithColumns(cols, more));
    }
    void Crg(const CrgIn& c) {
        Insert(27, {{"CRG_RepId", "tester"},
                    {"CRG_AsOfDate", D(c.asOf)},
                    {"CRG_CustodianId", "Northgate"},
                    {"CRG_CustodAcctNum", "N-1"},
                    {"CRG_PfAcctNumber", "A1"},
                    {"CRG_Symbol", c.symbol},
                    {"CRG_ProdCode", c.tag},
                    {"CRG_CloseDate", D(c.closeDate)},
                    {"CRG_CloseQuantity", c.closeQty},
                    {"CRG_EquivQVLot", c.equivLot}});
    }
    // Quantities are passed negative, as sales, while custodian rows hold them positive. Proceeds
    // of 5000 and a basis of 4000 make the gain 1000, and the opening date is 200 days before the
    // data date.
    void Close(const CloseIn& c) {
        Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", D(c.date)}, {"PTR_Symbol", c.symbol},
                    {"PTR_TAC", c.tac}, {"PTR_Lot", c.lot}, {"PTR_Quantity", c.qty}, {"PTR_Amount", Currency(5000)},
                    {"PTR_AuxDate", D(kE - 200)}, {"PTR_AuxBase", Currency(4000)}, {"PTR_ProgCtrlBits", c.ctrlBits}});
    }
    // Empties the whole table, not just one account. The table-driven tests call it at the top of
    // each case, since their cases share one database.
    void Clear(int rectype) { db.Execute("DELETE FROM " + std::string(RecTypeTableName(rectype))); }

    // Each row as tag:portfolio quantity@portfolio lot, sorted; rows the reconciliation added show
    // no tag (open lots) or "portfolio" (realized gains).
    std::vector<std::string> ColSummary() {
        std::vector<std::string> out;
        auto lots = Ops().GetCOLRecs("A1", "*", "*");
        for (; !lots->EoforEmpty(); lots->Next())
            out.push_back(lots->TFldValue(colf::ProdCode).AsString() + ":" +
                          FloatToStr(lots->TFldValue(colf::PFQuantity).AsDouble()) + "@" +
                          std::to_string(lots->TFldValue(colf::PFLot).AsInteger()));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> CrgSummary() {
        std::vector<std::string> out;
        auto gains = Ops().GetCRGRecs("A1", "", 0);
        for (; !gains->EoforEmpty(); gains->Next()) {
            const std::string custodian = gains->TFldValue(crgf::CustodianId).AsString();
            // Rows added for unmatched closings are recognized by their custodian, "portfolio",
            // because they have no tag to show.
            out.push_back((custodian == "portfolio" ? custodian : gains->TFldValue(crgf::ProdCode).AsString()) + ":" +
                          FloatToStr(gains->TFldValue(crgf::PFQuantity).AsDouble()) + "@" +
                          std::to_string(gains->TFldValue(crgf::PFLot).AsInteger()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The open-lot row of a tag ("" a row the reconciliation added), on its row.
    std::unique_ptr<TADOrec> ColRow(const std::string& tag, const char* symbol = "ACME") {
        // Hands the caller the record set itself, standing on the row found. A missing tag records
        // a failure and gives null, which is why callers assert before reading fields.
        auto lots = Ops().GetCOLRecs("A1", symbol, "*");
        for (; !lots->EoforEmpty(); lots->Next())
            if (lots->TFldValue(colf::ProdCode).AsString() == tag) return lots;
        ADD_FAILURE() << "no open-lot row tagged '" << tag << "'";
        return nullptr;
    }
    // Here "portfolio" stands for an added row. When there are several, the first one read is
    // returned, so a test can rely just on values they share.
    std::unique_ptr<TADOrec> CrgRow(const std::string& tag) {
        auto gains = Ops().GetCRGRecs("A1", "", 0);
        for (; !gains->EoforEmpty(); gains->Next()) {
            const bool added = gains->TFldValue(crgf::CustodianId).AsString() == "portfolio";
            if ((added ? std::string("portfolio") : gains->TFldValue(crgf::ProdCode).AsString()) == tag) return gains;
        }
        ADD_FAILURE() << "no realized-gain row tagged '" << tag << "'";
        return nullptr;
    }
    static StringList List(std::initializer_list<std::string> entries) {
        StringList list;
        for (const std::string& e : entries) list.Add(e);
        return list;
    }
};

// ---- open lots

TEST_P(ReconLotsDb, EachLotFindsItsCustodianRowInThePassOrder) {
    // The cases sit on either side of each limit. Quantities 0.0005 apart count as equal and 0.001
    // apart do not; 7 days is inside the date window and 8 is outside; a cost 0.01 away still
    // matches and 0.02 does not. An unmatched lot shows as ":100@1", and the custodian row it
    // missed stays at "a:0@0". A match stores the portfolio's 100, not the custodian's 100.0005.
    Valuation(kE);
    Position(kE, "ACME", 100, 40);
    const TOpenLot bought = Lot(100, kLotDay, Currency(4000));
    const TOpenLot received = Lot(100, kLotDay, Currency(4000), "RCV");
    struct Case {
        const char* what;
        std::vector<ColIn> rows;
        std::vector<TOpenLot> lots;
        std::vector<std::string> expect;
    } cases[] = {
        {"a received lot takes the symbol's only row by quantity", {{"a", 100, kLotDay + 40}}, {received},
         {"a:100@1"}},
        {"a bought lot needs the day", {{"a", 100, kLotDay + 40}}, {bought}, {":100@1", "a:0@0"}},
        {"with two rows a received lot needs the 7-day window",
         {{"a", 100, kLotDay + 40}, {"b", 100, kLotDay - 7}}, {received}, {"a:0@0", "b:100@1"}},
        {"with two rows and none within 7 days it gets a row of its own",
         {{"a", 100, kLotDay + 40}, {"b", 100, kLotDay - 8}}, {received}, {":100@1", "a:0@0", "b:0@0"}},
        {"100.0005 bought 8 days earlier at a cost within 0.01", {{"a", 100.0005, kLotDay - 8, M("4000.01")}},
         {bought}, {"a:100@1"}},
        {"100.0005 bought 8 days earlier at a cost 0.02 away", {{"a", 100.0005, kLotDay - 8, M("4000.02")}},
         {bought}, {":100@1", "a:0@0"}},
        {"100.0005 bought 7 days earlier whatever the cost", {{"a", 100.0005, kLotDay - 7}}, {bought},
         {"a:100@1"}},
        {"the 7-day window goes before the cost",
         {{"a", 100.0005, kLotDay - 8, Currency(4000)}, {"b", 100.0005, kLotDay - 7}}, {bought},
         {"a:0@0", "b:100@1"}},
        {"quantities 0.001 apart are not the same", {{"a", 100.001, kLotDay - 3, Currency(4000)}}, {bought},
         {":100@1", "a:0@0"}},
        {"an average-cost lot without shares but with a cost keeps a row", {{"a", 100, kLotDay}},
         {bought, Lot(0, kLotDay, Currency(5), "BUY", -4)}, {":0@-4", "a:100@1"}},
        {"an ordinary lot without shares does not", {{"a", 100, kLotDay}},
         {bought, Lot(0, kLotDay, Currency(5), "BUY", 3)}, {"a:100@1"}},
        {"nor an average-cost lot costing 0.001", {{"a", 100, kLotDay}},
         {bought, Lot(0, kLotDay, M("0.001"), "BUY", -9)}, {"a:100@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The valuation and the position stay in place for all cases. The open-lot rows must go,
        // including those added by the case before.
        Clear(28);
        for (const ColIn& row : c.rows) Col(row);
        // The script has to be queued before the run that uses it. The account holds one position,
        // so one step per case is enough.
        Script().AddCostStep({.Lots = c.lots, .LotDate = kLotDay, .NetOpenCost = {}, .NetLocCost = {}});
        Ops().UpdateCOLrecsVsPfrecs("A1");
        EXPECT_EQ(ColSummary(), c.expect);
    }
}

TEST_P(ReconLotsDb, MatchedRowsTakeThePortfolioFiguresAndProgramOnlyRowsAreRebuiltEachRun) {
    // The two lots make up the position of 200 shares. The first has a custodian row of the same
    // quantity and day, the second has none, so the run adds a row for it.
    Valuation(kE);
    Position(kE, "ACME", 200, 10, Currency(30));
    Col({"a", 150, kLotDay}, {{"COL_MktValue", Currency(999)}});
    // A row of a symbol the account does not hold, from an earlier delivery: its market value comes
    // from the price of its own data date.
    Insert(19, {{"SLF_Symbol", "BOLT"}, {"SLF_Currency", "USD"}});
    // Dated like the BOLT row, 3 days before the data date, so the row's market value can be
    // worked out as 40 x 25 although no position in BOLT exists.
    Insert(23, {{"SPH_Symbol", "BOLT"}, {"SPH_Date", D(kE - 3)}, {"SPH_Close", 25.0}});
    Col({"b", 40, kLotDay, Currency(900), "BOLT"},
        {{"COL_MktValue", Currency(0)}, {"COL_RepId", ""}, {"COL_AsOfDate", D(kE - 3)}});
    // Raises the unamortized cost above the lot cost by 0.1 a share: 150 shares give 1500 + 15 =
    // 1515, and 50 shares give 600 + 5 = 605.
    Script().AmortPerShare = 0.1;
    const std::vector<TOpenLot> lots{Lot(150, kLotDay, Currency(1500), "BUY", 1, Currency(2)),
                                     Lot(50, kLotDay + 10, Currency(600), "BUY", 2)};

    // The second run starts with the row added by the first, hence a count of 3 instead of 2. The
    // summary must come out the same, which shows that the added row is replaced and not doubled.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Script().AddCostStep({.Lots = lots, .LotDate = kLotDay, .NetOpenCost = {}, .NetLocCost = {}});
        // Without this, lines logged by the first run could satisfy the checks of the second.
        log.clear();
        Ops().UpdateCOLrecsVsPfrecs("A1");
        EXPECT_TRUE(Logged("UpdateCOLrecsVsPfrecs for A1"));
        EXPECT_TRUE(Logged(run == 1 ? "A1 rec ct=2" : "A1 rec ct=3"));
        EXPECT_EQ(ColSummary(), (std::vector<std::string>{":50@2", "a:150@1", "b:0@0"}));

        const auto a = ColRow("a");
        ASSERT_NE(a, nullptr);
        // Two values are kept apart: the portfolio's takes the whole accrued amount of 30, the
        // custodian-side market value just the share of it that belongs to the row's quantity. The
        // gain of 30 below is 1530 less the cost of 1500.
        EXPECT_EQ(a->TFldValue(colf::PFValue).AsCurrency(), Currency(1530)) << "150 x 10 and the whole accrued";
        EXPECT_EQ(a->TFldValue(colf::MktValue).AsCurrency(), M("1522.5")) << "the accrued pro rata: 30 x 150 / 200";
        EXPECT_EQ(a->TFldValue(colf::PFAmortCost).AsCurrency(), Currency(1500));
        EXPECT_EQ(a->TFldValue(colf::PFUnAmortCost).AsCurrency(), Currency(1515));
        EXPECT_EQ(a->TFldValue(colf::PFWashCost).AsCurrency(), Currency(2));
        EXPECT_EQ(a->TFldValue(colf::PFGain).AsCurrency(), Currency(30));
        EXPECT_EQ(a->TFldValue(colf::PFOpenDate).AsDate(), kLotDay);

        const auto added = ColRow("");
        ASSERT_NE(added, nullptr);
        // The custodian holds nothing of this lot, so its quantity and market value are 0, while
        // the portfolio side is filled: 50 x 10 + 30 = 530.
        EXPECT_EQ(added->TFldValue(colf::OpenQuantity).AsDouble(), 0.0);
        EXPECT_EQ(added->TFldValue(colf::PFValue).AsCurrency(), Currency(530));
        EXPECT_EQ(added->TFldValue(colf::MktValue).AsCurrency(), Currency(0));
        EXPECT_EQ(added->TFldValue(colf::PFUnAmortCost).AsCurrency(), Currency(605));
        EXPECT_EQ(added->TFldValue(colf::PFOpenDate).AsDate(), kLotDay + 10);
        // The added row takes over the custodian, custodian account and rep of the account's
        // delivered rows, and the data date of the latest delivery, not that of the older BOLT
        // row.
        EXPECT_EQ(added->TFldValue(colf::CustodianId).AsString(), "Northgate");
        EXPECT_EQ(added->TFldValue(colf::CustodAcctNum).AsString(), "N-1");
        EXPECT_EQ(added->TFldValue(colf::RepId).AsString(), "tester");
        EXPECT_EQ(added->TFldValue(colf::AsOfDate).AsDate(), kE);

        const auto b = ColRow("b", "BOLT");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->TFldValue(colf::MktValue).AsCurrency(), Currency(1000)) << "40 x 25";
        // The row was stored with an empty rep; the run fills it in.
        EXPECT_EQ(b->TFldValue(colf::RepId).AsString(), "tester");
    }

    const auto creates = Script().Named("TCostCalcs.Create");
    ASSERT_EQ(creates.size(), 1u) << "the calculator stays in the engine's slot";
    EXPECT_EQ(creates[0].Args[0].AsInteger(), 12);
    const auto bases = Script().Named("CalcTaxBasis");
    // One calculation per run: ACME is the one position held, and the BOLT row alone does not
    // cause a calculation.
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(bases[0].Args[0].AsInteger(), 0);
    EXPECT_EQ(bases[0].Args[1].AsInteger(), 14);
    EXPECT_TRUE(bases[0].Args[2].AsBoolean());
    for (const auto& call : bases) {
        EXPECT_TRUE(call.Args[3].AsBoolean()) << "the reporting basis during the run";
        EXPECT_FALSE(call.Args[4].AsBoolean());
    }
    // The calculator outlives the run and is shared with later work on the engine, so the
    // reporting basis that was on during CalcTaxBasis must be off again afterwards.
    ASSERT_NE(test::FakeEngineScope::Of(Ops()).CostCalcs, nullptr);
    EXPECT_FALSE(test::FakeEngineScope::Of(Ops()).CostCalcs->IsRptCostBasis) << "the job's modes come back";
}

// A held position is not enough: with no custodian open-lot row to compare against, no cost basis
// is calculated and no row is added.
TEST_P(ReconLotsDb, AccountWithoutOpenLotsChangesNothing) {
    Valuation(kE);
    Position(kE, "ACME", 100, 40);
    Ops().UpdateCOLrecsVsPfrecs("A1");
    EXPECT_TRUE(Logged("A1 rec ct=0"));
    EXPECT_EQ(Script().Count("CalcTaxBasis"), 0);
    EXPECT_TRUE(Stored(28, "COL_Sequence", "COL_Sequence").empty());
}

// Positions of one symbol in two sub-accounts gather on the symbol's rows; positions valued only
// after the data date do not count.
TEST_P(ReconLotsDb, AllPositionsOfASymbolBeforeTheDataDateCount) {
    // The valuation of the day before the data date is the latest one that counts. If the BOLT
    // position of the day after were used too, there would be a third cost calculation, for which
    // no step is scripted.
    Valuation(kE - 1);
    for (const char* acctId : {"S1", "S2"})
        Insert(14, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", D(kE - 1)}, {"PPO_Symbol", "ACME"},
                    {"PPO_AcctID", acctId}, {"PPO_Position", 50.0}, {"PPO_MktPrice", 40.0}, {"PPO_ProgCtrlBits", 0}});
    Valuation(kE + 1);
    Position(kE + 1, "BOLT", 10, 5);
    Col({"a", 60, kLotDay});
    Col({"b", 40, kLotDay + 1});
    Script().AddCostStep({.Lots = {Lot(60, kLotDay, Currency(600))}, .LotDate = kLotDay, .NetOpenCost = {},
                          .NetLocCost = {}});
    // The second step serves the second sub-account. Its lot of 40 matches row b by quantity and
    // day, so the outcome is the same whichever sub-account is read first.
    Script().AddCostStep({.Lots = {Lot(40, kLotDay + 1, Currency(400), "BUY", 2)}, .LotDate = kLotDay,
                          .NetOpenCost = {}, .NetLocCost = {}});
    Ops().UpdateCOLrecsVsPfrecs("A1");
    EXPECT_EQ(ColSummary(), (std::vector<std::string>{"a:60@1", "b:40@2"}));
    EXPECT_EQ(Script().Count("CalcTaxBasis"), 2);
}

// Position pricing as the reconciliation asks for it, from a table; records each call.
struct RlotPricing {
    std::map<std::string, double> Prices;
    std::vector<std::string> Calls;
};
// The engine creates the position records itself, so the test cannot reach them. This one shared
// table carries prices to them and their calls back.
RlotPricing& Pricing() {
    static RlotPricing pricing;
    return pricing;
}

class RlotPricedPPOrec : public TPPOrec {
public:
    using TPPOrec::TPPOrec;
    // Replaces the real valuation entirely: it sets the market price and nothing else, and a
    // symbol missing from the table gets a price of 0.
    void ComputeValues(bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType,
                       bool PriceFromARCrecs) override {
        const std::string symbol = TFldValue(ppof::Symbol).AsString();
        // The four arguments are written as digits after the symbol. "BOLT 0020" means both price
        // flags off, a download type of 2 and no pricing from ARC records.
        Pricing().Calls.push_back(symbol + " " + std::to_string(OverridePrices) + std::to_string(StalePriceOk) +
                                  std::to_string(static_cast<int>(DnloadType)) + std::to_string(PriceFromARCrecs));
        const auto it = Pricing().Prices.find(symbol);
        SeTFld(ppof::MktPrice, Variant(it == Pricing().Prices.end() ? 0.0 : it->second));
    }
};

// While an object of this class lives, the engine creates position records with the scripted
// pricing. The makers are reached through free functions and not through one engine, so they must
// be put back for the tests that follow.
class RlotPricedPositions {
public:
    RlotPricedPositions() : saved_(GetRecClassMakers()) {
        TRecClassMakers makers = saved_;
        // Swaps the maker of position records alone and passes the creation arguments on
        // unchanged, so that apart from pricing the records behave like the real ones.
        makers[static_cast<std::size_t>(TRecClass::PPOrec)] = [](const TRecMakeArgs& a) -> std::unique_ptr<TADOrec> {
            return TADOrec::Create<RlotPricedPPOrec>(a.FsvOps, a.RecType, a.WhereFldValList,
                                                     std::string(a.SelectFldNames), a.GetDistinct);
        };
        SetRecClassMakers(makers);
        // Starts with no prices and no calls. Prices must therefore be filled in after this object
        // is constructed, or they are lost.
        Pricing() = RlotPricing{};
    }
    ~RlotPricedPositions() { SetRecClassMakers(saved_); }
    // A copy would restore the saved makers when it is destroyed, while the original still counts
    // on the scripted ones.
    RlotPricedPositions(const RlotPricedPositions&) = delete;
    RlotPricedPositions& operator=(const RlotPricedPositions&) = delete;

private:
    TRecClassMakers saved_;
};

// The positions of the last valuation are brought to the data date by the transactions since, in
// memory only; a symbol first bought since gets a priced position.
TEST_P(ReconLotsDb, PositionsAreRolledForwardToTheDataDateWithoutBeingWritten) {
    RlotPricedPositions priced;
    Pricing().Prices = {{"BOLT", 5.0}};
    // The 10 days between the valuation and the data date are where a transaction must move the
    // position: the purchase of 20 takes ACME from 100 to 120 shares, and BOLT appears with 30.
    const TDateTime valued = kE - 10;
    Valuation(valued);
    Position(valued, "ACME", 100, 10, Currency(24));
    Insert(19, {{"SLF_Symbol", "BOLT"}, {"SLF_Currency", "USD"}});
    const auto buy = [&](TDateTime day, const char* symbol, double qty, double balance) {
        Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", D(day)}, {"PTR_Symbol", symbol},
                    {"PTR_TAC", "BUY"}, {"PTR_Quantity", qty}, {"PTR_ShareBalance", balance}});
    };
    buy(valued, "ACME", 100, 100);  // on the valuation day: already in the position
    buy(kE - 5, "ACME", 20, 120);
    buy(kE - 4, "BOLT", 30, 30);
    buy(kE + 1, "ACME", 500, 620);  // after the data date
    Col({"a", 60, kLotDay});
    Col({"b", 30, kLotDay, Currency(9999), "BOLT"});
    // The order of the steps matters here. Positions are worked through by symbol, so the first
    // step is for ACME and the second for BOLT.
    Script().AddCostStep({.Lots = {Lot(60, kLotDay, Currency(600))}, .LotDate = kLotDay, .NetOpenCost = {},
                          .NetLocCost = {}});
    Script().AddCostStep({.Lots = {Lot(30, kLotDay, Currency(100))}, .LotDate = kLotDay, .NetOpenCost = {},
                          .NetLocCost = {}});

    Ops().UpdateCOLrecsVsPfrecs("A1");

    EXPECT_EQ(ColSummary(), (std::vector<std::string>{"a:60@1", "b:30@1"}));
    const auto a = ColRow("a");
    ASSERT_NE(a, nullptr);
    // The divisor shows which purchases were counted: 24 x 60 / 120 is 12. It would be 220 shares
    // if the purchase on the valuation day were added again, and 620 with the one after the data
    // date.
    EXPECT_EQ(a->TFldValue(colf::MktValue).AsCurrency(), Currency(612)) << "60 x 10 + 24 x 60 / 120 shares";
    const auto b = ColRow("b", "BOLT");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->TFldValue(colf::PFValue).AsCurrency(), Currency(150)) << "30 at the price the pricing found";
    // BOLT alone is priced, because ACME keeps the price of 10 stored with its position.
    EXPECT_EQ(Pricing().Calls, (std::vector<std::string>{"BOLT 0020"}))
        << "no price override, no stale price, no download";
    // The table still holds one position of 100 shares, although the run calculated with 120 and
    // with a BOLT position besides.
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Symbol"), (std::vector<std::string>{"ACME"}));
    EXPECT_EQ(Stored(14, "PPO_Position", "PPO_Symbol"), (std::vector<std::string>{"100"}));
    EXPECT_EQ(Ops().GetPPOrecsForDateAndSymbol("A1", "ACME", valued, "*")->RecordCount(), 1);
}

// Rows of an older delivery that the import keeps for a few days are left as they are.
TEST_P(ReconLotsDb, TheLatestDeliveryIsReconciled) {
    Valuation(kE);
    Position(kE, "ACME", 100, 40);
    // Both rows fit the lot equally well by quantity and day, so the data date alone decides which
    // of them gets it.
    Col({"new", 100, kLotDay});
    Col({"old", 100, kLotDay}, {{"COL_AsOfDate", D(kE - 3)}, {"COL_MktValue", Currency(7)}});
    Script().AddCostStep({.Lots = {Lot(100, kLotDay, Currency(4000))}, .LotDate = kLotDay, .NetOpenCost = {},
                          .NetLocCost = {}});
    Ops().UpdateCOLrecsVsPfrecs("A1");
    EXPECT_EQ(ColSummary(), (std::vector<std::string>{"new:100@1", "old:0@0"}));
    const auto old = ColRow("old");
    ASSERT_NE(old, nullptr);
    // The value delivered with the older row stays. The older BOLT row in the test above had a
    // market value of 0, and that one was filled in from a price.
    EXPECT_EQ(old->TFldValue(colf::MktValue).AsCurrency(), Currency(7));
}

// ---- realized gains

TEST_P(ReconLotsDb, AClosingMatchesARowWithoutLotByQuantityAloneWithinATenth) {
    // The tolerance excludes its limit: 100.09 against 100 matches, 100.1 does not. Signs are
    // ignored, as sales are negative and rows positive. A row that names lot 7 refuses the closing
    // of lot 5 even at an equal quantity, and the closing then gets a portfolio row with lot 0.
    const TDateTime closed = kE - 10;
    struct Case {
        const char* what;
        double qty;
        const char* equivLot;
        std::vector<std::string> expect;
        // Added to the closing's date but not to the row's, to show that a time of day does not
        // prevent a match.
        TDateTime time = 0;
    } cases[] = {
        {"-100.1 is too far", -100.1, "", {"c:0@0", "portfolio:100.1@0"}},
        {"-100.09", -100.09, "", {"c:100.09@5"}},
        {"-99.91", -99.91, "", {"c:99.91@5"}},
        {"-99.9 is too far", -99.9, "", {"c:0@0", "portfolio:99.9@0"}},
        {"the closing's own lot", -100, "5", {"c:100@5"}},
        {"another lot is passed over", -100, "7", {"c:0@0", "portfolio:100@0"}},
        {"a closing dated a second into the day", -100, "", {"c:100@5"}, kOneSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(27);
        // The closings must go as well as the rows, or the sale of the previous case would be
        // reconciled again.
        Clear(12);
        Crg({"c", 100, closed, c.equivLot});
        Close({closed + c.time, c.qty});
        Ops().UpdateCRGrecsVsPfrecs("A1");
        EXPECT_EQ(CrgSummary(), c.expect);
    }
}

TEST_P(ReconLotsDb, ClosingsFillTheirRowsAndUnmatchedOnesGetPortfolioRows) {
    const TDateTime closed = kE - 10;
    // Two rows alike in day and quantity: once c1 has taken the first closing it is used up, and
    // the second goes to c2.
    Crg({"c1", 100, closed});
    Crg({"c2", 100, closed});
    Crg({"older", 100, closed, "", kE - 30});  // an earlier delivery
    // Bit 29 of the transaction's control bits ends up as bit 6 of the matched row, and bit 30 of
    // the next closing as bit 7.
    Close({closed, -100, 1, 1 << 29});
    Close({closed, -100, 2, 1 << 30});
    // Together these two make 100, but closings are compared one by one, so neither matches and
    // both get a row of their own.
    Close({closed, -40, 3});
    Close({closed, -60, 4});
    Close({kE - 400, -100});  // a year before
    // Inside the period and of a fitting quantity, yet closings of this symbol are left out: no
    // row is added and nothing is logged for it.
    Close({kE - 9, -100, 5, 0, "(CASH)"});

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        log.clear();
        Ops().UpdateCRGrecsVsPfrecs("A1");
        // The first run counts c1 and c2 but not the row of the older delivery. The second also
        // counts the two portfolio rows left by the first, and still ends with the same five rows.
        EXPECT_TRUE(Logged(run == 1 ? "A1 rec ct=2" : "A1 rec ct=4"));
        EXPECT_TRUE(Logged(FormatUserDate(closed) + " ACME -40"));
        EXPECT_FALSE(Logged("(CASH)"));
        EXPECT_EQ(CrgSummary(), (std::vector<std::string>{"c1:100@1", "c2:100@2", "older:0@0", "portfolio:40@0",
                                                          "portfolio:60@0"}));
        const auto c1 = CrgRow("c1");
        ASSERT_NE(c1, nullptr);
        EXPECT_EQ(c1->TFldValue(crgf::PfCloseTAC).AsString(), "SLL");
        EXPECT_EQ(c1->TFldValue(crgf::PFProceeds).AsCurrency(), Currency(5000));
        EXPECT_EQ(c1->TFldValue(crgf::PFAmortCost).AsCurrency(), Currency(4000));
        EXPECT_EQ(c1->TFldValue(crgf::PFGain).AsCurrency(), Currency(1000));
        EXPECT_EQ(c1->TFldValue(crgf::PFOpenDate).AsDate(), kE - 200);
        EXPECT_TRUE(c1->GetCtrlBit(6)) << "the cost basis came from a custodian row";
        EXPECT_FALSE(c1->GetCtrlBit(7));
        const auto c2 = CrgRow("c2");
        ASSERT_NE(c2, nullptr);
        EXPECT_FALSE(c2->GetCtrlBit(6));
        EXPECT_TRUE(c2->GetCtrlBit(7)) << "the acquisition date came from a custodian row";

        // Either of the two added rows may come back here, so the checks keep to values both have
        // and leave out the quantity.
        const auto added = CrgRow("portfolio");
        ASSERT_NE(added, nullptr);
        // Unlike an added open-lot row, which takes the custodian's account number, this one
        // carries the portfolio's own number in both fields.
        EXPECT_EQ(added->TFldValue(crgf::CustodAcctNum).AsString(), "A1");
        EXPECT_EQ(added->TFldValue(crgf::PfAcctNumber).AsString(), "A1");
        EXPECT_EQ(added->TFldValue(crgf::RepId).AsString(), "tester");
        EXPECT_EQ(added->TFldValue(crgf::AsOfDate).AsDate(), kE);
        EXPECT_EQ(added->TFldValue(crgf::CloseDate).AsDate(), closed);
        EXPECT_EQ(added->TFldValue(crgf::PfCloseDate).AsDate(), closed);
        EXPECT_EQ(added->TFldValue(crgf::PfCloseTAC).AsString(), "SLL");
        EXPECT_EQ(added->TFldValue(crgf::PFGain).AsCurrency(), Currency(1000));
    }
}

// Going back 25 days keeps the previous year open in early January. From 20 May 2024 that leads to
// 25 April, so the period starts on 1 January 2024; from 10 January 2024 it leads to 16 December
// 2023, so it starts on 1 January 2023.
TEST_P(ReconLotsDb, TheYearToDateStartsOnTheFirstOfTheYear25DaysBeforeTheDataDate) {
    struct Case {
        const char* what;
        TDateTime dataDate;
        TDateTime closed;
        bool counted;
    } cases[] = {
        {"in May, last December is out", kE, EncodeDate(2023, 12, 29), false},
        {"in May, January is in", kE, EncodeDate(2024, 1, 2), true},
        {"on 10 January, last December is in", EncodeDate(2024, 1, 10), EncodeDate(2023, 12, 29), true},
        {"on 10 January, the year before is out", EncodeDate(2024, 1, 10), EncodeDate(2022, 12, 30), false},
        {"after the data date is out", kE, kE + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(27);
        Clear(12);
        // The row's as-of date sets the data date of the case. Its symbol differs from the
        // closing's, so the two cannot match, and a closing that counts shows up as a second row.
        Crg({"c", 100, c.dataDate, "", c.dataDate, "BOLT"});
        Close({c.closed, -10});
        Ops().UpdateCRGrecsVsPfrecs("A1");
        EXPECT_EQ(CrgSummary().size(), c.counted ? 2u : 1u);
    }
}

TEST_P(ReconLotsDb, ATaxDeferredAccountsRealizedGainsStayAsTheyAre) {
    // The two engines write a true value differently, so the literal depends on the engine under
    // test.
    db.Execute("UPDATE Account_Details SET ADT_IsTaxDeferred = " + std::string(GetParam() == DbBackend::SQLite ? "1" : "true"));
    Crg({"c", 100, kE - 10});
    // In a taxable account this closing would fill row c and the next would add a portfolio row.
    // Here neither happens, and the run ends without logging a count.
    Close({kE - 10, -100});
    Close({kE - 9, -50});
    Ops().UpdateCRGrecsVsPfrecs("A1");
    EXPECT_EQ(CrgSummary(), (std::vector<std::string>{"c:0@0"}));
    EXPECT_FALSE(Logged("rec ct="));
}

// ---- clearing

TEST_P(ReconLotsDb, ClearingOpenLotsKeepsTheListedDatesAndFrozenRows) {
    const auto lot = [&](const char* acct, const char* tag, TDateTime asOf, bool frozen = false) {
        Insert(28, {{"COL_PfAcctNumber", acct}, {"COL_ProdCode", tag}, {"COL_AsOfDate", D(asOf)},
                    {"COL_Symbol", "ACME"}, {"COL_IsFrozen", frozen}});
    };
    lot("A1", "a1-listed", kE);
    lot("A1", "a1-listed-too", kE - 2);
    lot("A1", "a1-other", kE - 1);
    lot("A1", "a1-frozen", kE - 5, true);
    lot("A2", "a2-other", kE);
    lot("A3", "a3-unlisted", kE - 9);
    // Entries read account=date serial, and the dates are those to keep. A1 loses the row of kE -
    // 1, which is not listed, and A2 loses its row of kE because just kE - 1 is listed. A3 is not
    // in the list and keeps its row, and the entry without a date has no effect.
    Ops().ClearCOLrecsForCLAcctNumList(
        List({"A1=" + DateToSerialStr(kE), "no date here", "A1=" + DateToSerialStr(kE - 2), "A2=" + DateToSerialStr(kE - 1)}));
    EXPECT_EQ(Sorted(Stored(28, "COL_ProdCode", "COL_ProdCode")),
              Sorted({"a1-frozen", "a1-listed", "a1-listed-too", "a3-unlisted"}));
}

TEST_P(ReconLotsDb, ClearingForAnImportTakesOnlyTheListedAccountsUnfrozenRowsOfItsDays) {
    const auto lot = [&](const char* custodAcct, const char* tag, TDateTime asOf, bool frozen = false) {
        Insert(28, {{"COL_CustodAcctNum", custodAcct}, {"COL_ProdCode", tag}, {"COL_AsOfDate", D(asOf)},
                    {"COL_Symbol", "ACME"}, {"COL_IsFrozen", frozen}});
    };
    // The period runs from here to kE, both days included. Rows lie on either side of both ends,
    // with frozen rows and a second account among them.
    const TDateTime earliest = kE - 2;
    lot("N-1", "7 days before", earliest - 7);
    lot("N-1", "7 days before, frozen", earliest - 7, true);
    lot("N-1", "6 days before", earliest - 6);
    lot("N-1", "the day before", earliest - 1);
    lot("N-1", "earliest", earliest);
    // Later than kE as a number but still on the last day. It is removed, so the upper end covers
    // the whole day and not just midnight.
    lot("N-1", "latest", kE + EncodeTime(10, 0, 0, 0));
    lot("N-1", "latest, frozen", kE, true);
    lot("N-1", "after", kE + 1);
    lot("N-2", "other account, old", earliest - 30);
    lot("N-2", "other account, same day", kE);
    const auto stored = [&] { return Sorted(Stored(28, "COL_ProdCode", "COL_ProdCode")); };
    const std::vector<std::string> all = stored();
    const StringList delivery = List({"N-1=" + DateToSerialStr(earliest), "N-1=" + DateToSerialStr(kE)});

    // Has to come before the real clearing, while all the rows are still there to compare with.
    Ops().ClearRecsForAcctNums(28, colf::CustodAcctNum, colf::AsOfDate, StringList(), earliest, kE);
    EXPECT_EQ(stored(), all) << "an empty list does nothing";

    Ops().ClearRecsForAcctNums(28, colf::CustodAcctNum, colf::AsOfDate, delivery, earliest, kE);
    // Of the ten rows just "earliest" and "latest" are gone. Rows of N-1 outside the period stay,
    // even those a day away.
    EXPECT_EQ(stored(), Sorted({"7 days before", "6 days before", "7 days before, frozen", "after", "latest, frozen",
                                "other account, old", "other account, same day", "the day before"}));

    // Field number 0 in place of the account field is refused with an exception.
    EXPECT_THROW(Ops().ClearRecsForAcctNums(28, 0, colf::AsOfDate, delivery, earliest, kE), Exception);
}

// Runs the tests above once per engine. A TEST_P without such an instantiation would not run, and
// a new one on this fixture is covered by this line.
QV_BOTH_BACKENDS(ReconLotsDb);

}  // namespace
}  // namespace qv::rlot_test
