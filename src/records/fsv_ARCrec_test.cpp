// The reconciliation record class: the reconciliation price, value and difference of a custodian
// row, on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecordOps.h"
#include "records/RecordsStart.h"
#include "records/fsv_ARCrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ARCfields.h"
#include "service/JobDispatcher.h"

namespace qv::arc_test {
namespace {

const TDateTime kReconDate = test::kFinOpsToday;  // Monday 20 May 2024
constexpr int kPricedFromPortfolioBit = 2;

// The defaults let a case name only what differs. A price of 0 means one that is still to be
// filled.
struct ArcRow {
    const char* symbol;
    double price = 0;
    double pfPrice = 0;
    double qty = 10;
    double xrate = 1;
};

class ARCrecDb : public test::RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        // A skipped or failed base SetUp does not end this one, and the inserts below need its
        // database.
        if (IsSkipped() || HasFatalFailure()) return;
        // The price factor 0 must count as 1: ten units at 100.125 are expected to be worth
        // 1001.25 before the accrued 5.
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 0.0}});
        Insert(19, {{"SLF_Symbol", "BND"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 0.01}});
        // The symbol equals its own currency, which makes it cash.
        Insert(19, {{"SLF_Symbol", "CAD"}, {"SLF_Currency", "CAD"}});
        Insert(19, {{"SLF_Symbol", "NEG"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", -0.01}});
        // A special security whose history carries a factor; its last price lies outside the stale
        // window of the market price, so only the 30 days of history find it.
        Insert(19, {{"SLF_Symbol", "SPC"}, {"SLF_Currency", "USD"}, {"SLF_Special", 2}});
        // The two closes differ on purpose, so the expected 100.125 proves that SPH_Close8 is
        // preferred. The rows with Null there fall back to SPH_Close.
        Sph("ACME", EncodeDate(2024, 5, 17), 100.0, 100.125);
        // One day after the reconciliation date; taking it would give 110.
        Sph("ACME", EncodeDate(2024, 5, 21), 110.0, Variant::Null());
        Sph("BND", kReconDate, 98.0, Variant::Null());
        Sph("NEG", kReconDate, 20.0, Variant::Null());
        Sph("LATE", EncodeDate(2024, 5, 21), 50.0, Variant::Null());
        Sph("SPC", EncodeDate(2024, 5, 10), 10.0, Variant::Null(), 0.5);
        // EDGE and GONE enclose the limit of the history: 30 days back still counts, 31 days back
        // does not.
        Sph("EDGE", kReconDate - 30, 7.0, Variant::Null());
        Sph("GONE", kReconDate - 31, 7.0, Variant::Null());
    }
    // The last argument is the factor of the history row; it is 0 for all but SPC, and there the
    // value is not scaled.
    void Sph(const char* symbol, TDateTime date, double close, const Variant& close8, double openInt = 0) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(date)}, {"SPH_Close", close},
                    {"SPH_Close8", close8}, {"SPH_OpenInt", openInt}});
    }
    // The stored figures show how far a fill went. 777 with a difference of 0 means the row was
    // not touched, 777 with 223 (1000 - 777) means it was posted without being valued, and another
    // value means it was valued.
    void Arc(const ArcRow& r) {
        Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_Symbol", r.symbol},
                   {"ARC_ReconDate", Variant::FromDate(kReconDate)}, {"ARC_ReconQty", r.qty},
                   {"ARC_ReconPrice", r.price}, {"ARC_ReconAccrued", Currency(5)}, {"ARC_ReconXRate", r.xrate},
                   {"ARC_ReconValue", Currency(777)}, {"ARC_PFPrice", r.pfPrice}, {"ARC_PFValue", Currency(1000)},
                   {"ARC_ValDiff", Currency(0)}, {"ARC_ProgCtrlBits", 0}});
    }
    std::unique_ptr<TARCrec> OpenArc() {
        TFsvWhere where(5);
        where.Add(arcf::BrokerDealerAcctNo, "=", "N-1");
        // The condition list belongs to the local where, which lives until the record set has been
        // created.
        return TADOrec::Create<TARCrec>(&Ops(), std::uint8_t{5}, &where.List(), std::string("*"));
    }
    // The one row's fill, written; the row as stored afterwards.
    std::unique_ptr<TARCrec> Fill(TFillReconKind kind) {
        auto arc = OpenArc();
        EXPECT_TRUE(arc->IsOnRecord());
        arc->FillReconPrice(kind);
        // Holds for rows that are passed over as well: the fill may not leave the row in edit
        // state.
        EXPECT_EQ(arc->State(), dsBrowse);
        arc->UpdateBatch();
        // Opens a new set, so the checks see what was stored and not what the first set holds in
        // memory.
        return OpenArc();
    }
};

struct Filled {
    double price, xrate;
    double value, valDiff;
};

void ExpectRow(TARCrec& stored, const Filled& want) {
    EXPECT_DOUBLE_EQ(stored.TFldValue(arcf::ReconPrice).AsDouble(), want.price);
    EXPECT_DOUBLE_EQ(stored.TFldValue(arcf::ReconXRate).AsDouble(), want.xrate);
    // Compared as Currency, so tiny errors of the double arithmetic do not matter.
    EXPECT_EQ(stored.TFldValue(arcf::ReconValue).AsCurrency(), Currency::FromDouble(want.value));
    EXPECT_EQ(stored.TFldValue(arcf::ValDiff).AsCurrency(), Currency::FromDouble(want.valDiff));
}

TEST_P(ARCrecDb, FillReconPriceByKind) {
    struct Case {
        const char* name;
        ArcRow row;
        TFillReconKind kind;
        Filled want;
        bool pricedFromPortfolio = false;
    };
    // The wanted values follow from quantity x price x factors + 5. BND: 1000 x 98 x 0.01 x 1.5 +
    // 5 = 1475, leaving 1000 - 1475 = -475. SPC: 10 x 10 x 0.5 x 2 + 5 = 105. EDGE: 10 x 7 + 5 =
    // 75.
    const Case cases[] = {
        {"the full close of the latest day before", {"ACME"}, FillfromSPH, {100.125, 1, 1006.25, -6.25}},
        {"the day's own close, the security's factor and the row's rate", {"BND", 0, 0, 1000, 1.5}, FillfromSPH,
         {98, 1.5, 1475, -475}},
        {"a price factor that is not positive counts 1", {"NEG"}, FillfromSPH, {20, 1, 205, 795}},
        {"a price the row has is kept", {"ACME", 50}, FillfromSPH, {50, 1, 777, 0}},
        {"RecalcValue values a price the row has", {"ACME", 50}, RecalcValue, {50, 1, 505, 495}},
        {"RecalcValue without a price values the accrued only", {"ACME"}, RecalcValue, {0, 1, 5, 995}},
        {"fillfromPF takes the portfolio price", {"ACME", 0, 101}, fillfromPF, {101, 1, 1015, -15}, true},
        {"fillfromPF without one leaves price and value", {"ACME"}, fillfromPF, {0, 1, 777, 223}},
        {"fillfromPF leaves a price the row has", {"ACME", 50, 101}, fillfromPF, {50, 1, 777, 0}},
        {"fillPriceHist leaves price and value", {"ACME"}, fillPriceHist, {0, 1, 777, 223}},
        {"(CASH) is 1 at the rate 1, its value left", {"(CASH)", 0, 0, 250, 1.3}, FillfromSPH, {1, 1, 777, 223}},
        {"the currency's cash keeps its rate and value", {"CAD", 0, 0, 250, 0.75}, FillfromSPH,
         {1, 0.75, 777, 223}},
        {"cash is 1 for every kind", {"CAD", 0, 0, 250, 0.75}, fillPriceHist, {1, 0.75, 777, 223}},
        {"no price history", {"NOPX"}, FillfromSPH, {0, 1, 5, 995}},
        {"only a later price", {"LATE"}, FillfromSPH, {0, 1, 5, 995}},
        {"history 30 days back", {"EDGE"}, FillfromSPH, {7, 1, 75, 925}},
        {"history 31 days back", {"GONE"}, FillfromSPH, {0, 1, 5, 995}},
        {"the history's factor beside the row's rate", {"SPC", 0, 0, 10, 2}, FillfromSPH, {10, 2, 105, 895}},
        {"no exchange rate becomes 1", {"ACME", 0, 0, 10, 0}, FillfromSPH, {100.125, 1, 1006.25, -6.25}},
        {"no symbol", {""}, FillfromSPH, {0, 1, 777, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the broker account N-1, so an old row would be found along with the new
        // one.
        db.Execute("DELETE FROM Account_Reconcile");
        Arc(c.row);
        auto stored = Fill(c.kind);
        ExpectRow(*stored, c.want);
        EXPECT_EQ(stored->GetCtrlBit(kPricedFromPortfolioBit), c.pricedFromPortfolio);
    }
}

TEST_P(ARCrecDb, ALaterRevaluationUsesTheRowsRateWithoutTheHistorysFactor) {
    Arc({"SPC", 0, 0, 10, 2});
    ExpectRow(*Fill(FillfromSPH), {10, 2, 105, 895});
    // The same row without the history's 0.5: 10 x 10 x 2 + 5 = 205.
    ExpectRow(*Fill(RecalcValue), {10, 2, 205, 795});
    // A rate of 0 converts nothing and is left as it is.
    db.Execute("UPDATE Account_Reconcile SET ARC_ReconXRate = 0");
    // With the rate counted as 1 the value is 10 x 10 + 5 = 105, and the stored 0 remains.
    ExpectRow(*Fill(RecalcValue), {10, 0, 105, 895});
}

TEST_P(ARCrecDb, AnOptionPricedInTheMoneyTakesItsIntrinsicValueFromTheUnderlying) {
    // UND at 120 against the strike of 100 puts a call 20 in the money and a put out of it. The
    // option's own 3.5 is far from both, so the price shows which route was taken.
    Sph("UND", kReconDate, 120.0, Variant::Null());
    Sph("OPT", kReconDate, 3.5, Variant::Null());
    struct Case {
        const char* name;
        int optionType;
        bool itm;
        TDateTime expiry;
        const char* asset;
        double price;
    };
    // In the last case no underlying is named, so 3.5 is measured against the strike of 100 and
    // the call is worth 0.
    const Case cases[] = {
        {"a call 20 in the money", 2, true, kReconDate + 30, "UND", 20},
        {"a put out of the money", 1, true, kReconDate + 30, "UND", 0},
        {"without in-the-money pricing its own price", 2, false, kReconDate + 30, "UND", 3.5},
        {"expiring on the reconciliation date its own price", 2, true, kReconDate, "UND", 3.5},
        {"no underlying: its own price as the underlying's", 2, true, kReconDate + 30, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData WHERE SLF_Symbol = 'OPT'");
        db.Execute("DELETE FROM Account_Reconcile");
        Insert(19, {{"SLF_Symbol", "OPT"}, {"SLF_Currency", "USD"}, {"SLF_UseITMpricing", c.itm},
                    {"SLF_Optiontype", c.optionType}, {"SLF_AssetSymbol", c.asset},
                    {"SLF_OptionExpireDate", Variant::FromDate(c.expiry)}, {"SLF_OptionContractPrice", 100.0}});
        // The security was just deleted and inserted anew. Looking it up here keeps the fill from
        // meeting the row of the case before in the engine's cache.
        Ops().GetRelevantSLFrec("OPT", true);
        Arc({"OPT", 0, 0, 2});
        auto stored = Fill(FillfromSPH);
        EXPECT_DOUBLE_EQ(stored->TFldValue(arcf::ReconPrice).AsDouble(), c.price);
        EXPECT_EQ(stored->TFldValue(arcf::ReconValue).AsCurrency(), Currency::FromDouble(2 * c.price + 5));
    }
}

TEST_P(ARCrecDb, CalcRecFieldsFillsTheCurrentRowOrEveryRowAndSavesThem) {
    Arc({"ACME"});
    Arc({"BND", 0, 0, 1000});
    // Cash that already has a price: the price fill leaves the 2.5, and only the later revaluation
    // puts it to 1.
    Arc({"CAD", 2.5, 0, 4});
    // Opens its own set each time, so only saved prices are counted.
    const auto prices = [this] {
        std::vector<double> out;
        auto rows = OpenArc();
        for (rows->FsFirst(); !rows->Eof(); rows->Next()) out.push_back(rows->TFldValue(arcf::ReconPrice).AsDouble());
        return out;
    };
    auto arc = OpenArc();
    ASSERT_EQ(arc->RecordCount(), 3);
    arc->FsFirst();
    const std::string first = arc->TFldValue(arcf::Symbol).AsString();
    arc->CalcRecFields(ByteSet{arcf::ReconPrice}, false);
    std::vector<double> once = prices();
    // The order of the rows is not fixed. If the current one is CAD, nothing is filled and both
    // other prices stay 0; otherwise one of them is filled and one is left.
    EXPECT_EQ(std::count(once.begin(), once.end(), 0.0), first == "CAD" ? 2 : 1);

    arc->CalcRecFields(ByteSet{arcf::ReconPrice}, true);
    std::vector<double> all = prices();
    // Sorted because the rows may come in any order.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<double>{2.5, 98, 100.125}));

    // A value asked for alone is recomputed from the price the row has; cash is priced 1 and keeps
    // its value.
    arc->CalcRecFields(ByteSet{arcf::ReconValue}, true);
    Currency total;
    auto again = OpenArc();
    for (again->FsFirst(); !again->Eof(); again->Next()) total += again->TFldValue(arcf::ReconValue).AsCurrency();
    // ACME is 10 x 100.125 + 5 = 1006.25, BND is 1000 x 98 x 0.01 + 5 = 985, and the cash keeps
    // its 777.
    EXPECT_EQ(total, Currency::FromDouble(1006.25 + 985 + 777));
    EXPECT_EQ(prices().size(), 3u);
}

TEST_P(ARCrecDb, TheRegisteredOperationsForwardFillReconPrice) {
    Arc({"(CASH)", 0, 0, 250});
    auto arc = Ops().GetADORecForValue(5, arcf::BrokerDealerAcctNo, "N-1", "*");
    ASSERT_NE(arc, nullptr);
    RecordOps()->FillReconPrice(*arc, FillfromSPH);
    EXPECT_DOUBLE_EQ(arc->TFldValue(arcf::ReconPrice).AsDouble(), 1.0);
    EXPECT_EQ(arc->TFldValue(arcf::ValDiff).AsCurrency(), Currency(223));

    // The same table opened as the plain base class, which has no FillReconPrice to forward to.
    // The temporary where lives to the end of the statement, long enough for Create.
    auto plain = TADOrec::Create(&Ops(), std::uint8_t{5},
                                 &TFsvWhere(5).Add(arcf::BrokerDealerAcctNo, "=", "N-1").List(), std::string("*"));
    EXPECT_THROW(RecordOps()->FillReconPrice(*plain, FillfromSPH), Exception);
    // Comes last, because from here on the forwarding checks above could not work. RecordOps still
    // gives something to call, which then reports that the operation is not available.
    SetRecordOps(nullptr);
    EXPECT_THROW(RecordOps()->FillReconPrice(*arc, FillfromSPH), NotAvailableError);
}

// Runs each test above once per engine.
QV_BOTH_BACKENDS(ARCrecDb);

}  // namespace
}  // namespace qv::arc_test
