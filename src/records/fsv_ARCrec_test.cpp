// The reconciliation record class: the reconciliation price, value and difference of a custodian
// row, on both engines.
#include <gtest/gtest.h>

#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/RecordOps.h"
#include "records/RecordsStart.h"
#include "records/fsv_ARCrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "service/JobDispatcher.h"

namespace qv::arc_test {
namespace {

constexpr int kSymbol = 5;
constexpr int kReconPrice = 8;
constexpr int kReconXRate = 10;
constexpr int kReconValue = 11;
constexpr int kValDiff = 20;

const TDateTime kReconDate = test::kFinOpsToday;  // 20 May 2024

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
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 0.0}});
        Insert(19, {{"SLF_Symbol", "BND"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 0.01}});
        Insert(19, {{"SLF_Symbol", "CAD"}, {"SLF_Currency", "CAD"}});
        Sph("ACME", EncodeDate(2024, 5, 17), 100.0, 100.125);
        Sph("ACME", EncodeDate(2024, 5, 21), 110.0, Variant::Null());
        Sph("BND", kReconDate, 98.0, Variant::Null());
        Sph("LATE", EncodeDate(2024, 5, 21), 50.0, Variant::Null());
    }
    void Sph(const char* symbol, TDateTime date, double close, const Variant& close8) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(date)}, {"SPH_Close", close},
                    {"SPH_Close8", close8}});
    }
    void Arc(const ArcRow& r) {
        Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_Symbol", r.symbol},
                   {"ARC_ReconDate", Variant::FromDate(kReconDate)}, {"ARC_ReconQty", r.qty},
                   {"ARC_ReconPrice", r.price}, {"ARC_ReconAccrued", Currency(5)}, {"ARC_ReconXRate", r.xrate},
                   {"ARC_ReconValue", Currency(777)}, {"ARC_PFPrice", r.pfPrice}, {"ARC_PFValue", Currency(1000)},
                   {"ARC_ValDiff", Currency(0)}});
    }
    std::unique_ptr<TARCrec> OpenArc() {
        TFsvWhere where(5);
        where.Add(4, "=", "N-1");
        return TADOrec::Create<TARCrec>(&Ops(), std::uint8_t{5}, &where.List(), std::string("*"));
    }
};

TEST_P(ARCrecDb, FillReconPriceByKind) {
    struct Case {
        const char* name;
        ArcRow row;
        TFillReconKind kind;
        double price, xrate;
        double value, valDiff;
    };
    const Case cases[] = {
        {"the full close of the latest day before", {"ACME"}, FillfromSPH, 100.125, 1, 1006.25, -6.25},
        {"the day's own close with the security's factor", {"BND", 0, 0, 1000, 1.5}, FillfromSPH, 98, 1.5, 1475,
         -475},
        {"a price the row has is kept", {"ACME", 50}, FillfromSPH, 50, 1, 777, 0},
        {"RecalcValue values a price the row has", {"ACME", 50}, RecalcValue, 50, 1, 505, 495},
        {"RecalcValue fills a missing price", {"ACME"}, RecalcValue, 100.125, 1, 1006.25, -6.25},
        {"fillfromPF takes the portfolio price", {"ACME", 0, 101}, fillfromPF, 101, 1, 1015, -15},
        {"fillfromPF without one reads price history", {"ACME"}, fillfromPF, 100.125, 1, 1006.25, -6.25},
        {"fillPriceHist reads price history", {"ACME"}, fillPriceHist, 100.125, 1, 1006.25, -6.25},
        {"(CASH) is 1 at the rate 1", {"(CASH)", 0, 0, 250, 1.3}, FillfromSPH, 1, 1, 255, 745},
        {"the currency's cash keeps its rate", {"CAD", 0, 0, 250, 0.75}, FillfromSPH, 1, 0.75, 192.5, 807.5},
        {"no price history", {"NOPX"}, FillfromSPH, 0, 1, 5, 995},
        {"only a later price", {"LATE"}, FillfromSPH, 0, 1, 5, 995},
        {"no exchange rate counts as 1", {"ACME", 0, 0, 10, 0}, FillfromSPH, 100.125, 0, 1006.25, -6.25},
        {"no symbol", {""}, FillfromSPH, 0, 1, 777, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Account_Reconcile");
        Arc(c.row);
        auto arc = OpenArc();
        ASSERT_TRUE(arc->IsOnRecord());
        arc->FillReconPrice(c.kind);
        EXPECT_EQ(arc->State(), dsBrowse);
        arc->UpdateBatch();
        auto stored = OpenArc();
        EXPECT_DOUBLE_EQ(stored->TFldValue(kReconPrice).AsDouble(), c.price);
        EXPECT_DOUBLE_EQ(stored->TFldValue(kReconXRate).AsDouble(), c.xrate);
        EXPECT_EQ(stored->TFldValue(kReconValue).AsCurrency(), Currency::FromDouble(c.value));
        EXPECT_EQ(stored->TFldValue(kValDiff).AsCurrency(), Currency::FromDouble(c.valDiff));
    }
}

TEST_P(ARCrecDb, CalcRecFieldsFillsTheCurrentRowOrEveryRowAndSavesThem) {
    Arc({"ACME"});
    Arc({"BND", 0, 0, 1000});
    Arc({"CAD", 2.5, 0, 4});
    const auto prices = [this] {
        std::vector<double> out;
        auto rows = OpenArc();
        for (rows->FsFirst(); !rows->Eof(); rows->Next()) out.push_back(rows->TFldValue(kReconPrice).AsDouble());
        return out;
    };
    auto arc = OpenArc();
    ASSERT_EQ(arc->RecordCount(), 3);
    arc->FsFirst();
    const std::string first = arc->TFldValue(kSymbol).AsString();
    arc->CalcRecFields(ByteSet{kReconPrice}, false);
    std::vector<double> once = prices();
    EXPECT_EQ(std::count(once.begin(), once.end(), 0.0), first == "CAD" ? 2 : 1);

    arc->CalcRecFields(ByteSet{kReconPrice}, true);
    std::vector<double> all = prices();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<double>{2.5, 98, 100.125}));

    // A value asked for alone is recomputed from the price the row has; cash is priced 1 again.
    arc->CalcRecFields(ByteSet{kReconValue}, true);
    Currency total;
    auto again = OpenArc();
    for (again->FsFirst(); !again->Eof(); again->Next()) total += again->TFldValue(kReconValue).AsCurrency();
    EXPECT_EQ(total, Currency::FromDouble(1006.25 + 985 + 9));
}

TEST_P(ARCrecDb, TheRegisteredOperationsForwardFillReconPrice) {
    Arc({"(CASH)", 0, 0, 250});
    auto arc = Ops().GetADORecForValue(5, 4, "N-1", "*");
    ASSERT_NE(arc, nullptr);
    RecordOps()->FillReconPrice(*arc, FillfromSPH);
    EXPECT_DOUBLE_EQ(arc->TFldValue(kReconPrice).AsDouble(), 1.0);
    EXPECT_EQ(arc->TFldValue(kReconValue).AsCurrency(), Currency(255));

    auto plain = TADOrec::Create(&Ops(), std::uint8_t{5}, &TFsvWhere(5).Add(4, "=", "N-1").List(), std::string("*"));
    EXPECT_THROW(RecordOps()->FillReconPrice(*plain, FillfromSPH), Exception);
    SetRecordOps(nullptr);
    EXPECT_THROW(RecordOps()->FillReconPrice(*arc, FillfromSPH), NotAvailableError);
}

QV_BOTH_BACKENDS(ARCrecDb);

}  // namespace
}  // namespace qv::arc_test
