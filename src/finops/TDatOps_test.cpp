// Work records: their fields, and the factored copy to and from a record set's row, on both engines.
#include <gtest/gtest.h>

#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TDatOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_Decl.h"

namespace qv::datops_test {
namespace {

int Fld(const char* name) { return FieldIdByName(12, name); }

TEST(DatRec, HoldsOneUnsetDatumPerFieldWithTheTypesStartValue) {
    const TDatRec rec(12);
    ASSERT_EQ(rec.FldList.Count(), static_cast<int>(FieldDefTableForRecType(12).size()));
    struct Case {
        const char* field;
        TFieldType type;
        Variant start;
    };
    const Case cases[] = {
        {"PTR_Sequence", ftInteger, Variant(0)},       {"PTR_Lot", ftInteger, Variant(0)},
        {"PTR_Perturbed", ftBoolean, Variant(0)},      {"PTR_TaxBits", ftSmallint, Variant("")},
        {"PTR_Quantity", ftFloat, Variant("")},        {"PTR_Amount", ftCurrency, Variant("")},
        {"PTR_Date", ftDate, Variant("")},             {"PTR_Symbol", ftString, Variant("")},
    };
    for (const Case& c : cases) {
        const TIODatum& d = rec.Datum(Fld(c.field));
        EXPECT_EQ(d.FieldId, Fld(c.field)) << c.field;
        EXPECT_EQ(d.ItemDataType, c.type) << c.field;
        EXPECT_TRUE(d.ItemValue == c.start) << c.field;
        EXPECT_EQ(d.ItemValue.VarType(), c.start.VarType()) << c.field;
        EXPECT_EQ(d.DataErrorCode, 1) << c.field;
    }
    EXPECT_THROW(rec.Datum(0), Exception);
    EXPECT_THROW(rec.Datum(56), Exception);
    EXPECT_EQ(TDatRec(99).FldList.Count(), 0);
}

class DatRecDb : public test::FinOpsDb {
protected:
    std::unique_ptr<TADOrec> Trades(const char* select = "*") {
        TFsvWhere where(12);
        where.AddAccounts(Fld("PTR_ClientAccountNumber"), "A-1");
        return where.Open(&Ops(), TRecClass::ADOrec, select);
    }
};

TEST_P(DatRecDb, CopiesATransactionOutWithAFactorAndBackIntoAnAppendedRow) {
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"},
                {"PTR_Date", Variant::FromDate(EncodeDate(2024, 3, 1))},
                {"PTR_Symbol", "ACME"},
                {"PTR_TAC", "BUY"},
                {"PTR_Lot", 3},
                {"PTR_Description", "Bought 100"},
                {"PTR_Quantity", 100.0},
                {"PTR_TradePrc", 25.005},
                {"PTR_Amount", Currency::FromDouble(-2500.5)}});
    auto rows = Trades();
    ASSERT_EQ(rows->RecordCount(), 1);
    const std::int64_t firstSeq = rows->TFldValue(Fld("PTR_Sequence")).AsInt64();

    TDatRec rec(12);
    const ByteSet factored{static_cast<std::uint8_t>(Fld("PTR_Quantity")), static_cast<std::uint8_t>(Fld("PTR_Amount")),
                           static_cast<std::uint8_t>(Fld("PTR_Lot")), static_cast<std::uint8_t>(Fld("PTR_Commission"))};
    rec.MoveDataToFromADODataSet(*rows, TtoFromDS::tf_FromDS, 2.0, factored);
    EXPECT_DOUBLE_EQ(rec.Datum(Fld("PTR_Quantity")).ItemValue.AsDouble(), 200.0);
    EXPECT_EQ(rec.Datum(Fld("PTR_Amount")).ItemValue.AsCurrency(), Currency::FromDouble(-5001));
    EXPECT_DOUBLE_EQ(rec.Datum(Fld("PTR_TradePrc")).ItemValue.AsDouble(), 25.005);  // not in the set
    EXPECT_EQ(rec.Datum(Fld("PTR_Lot")).ItemValue.AsInteger(), 3);                   // not a numeric kind
    EXPECT_TRUE(rec.Datum(Fld("PTR_Commission")).ItemValue.IsNull());                // Null stays Null
    EXPECT_EQ(rec.Datum(Fld("PTR_Symbol")).ItemValue.AsString(), "ACME");
    EXPECT_EQ(rec.Datum(Fld("PTR_Date")).ItemValue.AsDate(), EncodeDate(2024, 3, 1));
    // The sequence field is neither read nor marked set; nor are the others marked.
    EXPECT_TRUE(rec.Datum(1).ItemValue == Variant(0));
    EXPECT_EQ(rec.Datum(Fld("PTR_Quantity")).DataErrorCode, 1);

    rows->Append();
    rec.MoveDataToFromADODataSet(*rows, TtoFromDS::tf_ToDS, 5.0, factored);  // no factor on the way in
    rows->Post();
    rows->UpdateBatch();

    auto stored = Trades();
    stored->SetSort("PTR_Sequence");
    ASSERT_EQ(stored->RecordCount(), 2);
    stored->FsLast();
    EXPECT_GT(stored->TFldValue(Fld("PTR_Sequence")).AsInt64(), firstSeq);
    EXPECT_DOUBLE_EQ(stored->TFldValue(Fld("PTR_Quantity")).AsDouble(), 200.0);
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Amount")).AsCurrency(), Currency::FromDouble(-5001));
    EXPECT_DOUBLE_EQ(stored->TFldValue(Fld("PTR_TradePrc")).AsDouble(), 25.005);
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Lot")).AsInteger(), 3);
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Description")).AsString(), "Bought 100");
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Date")).AsDate(), EncodeDate(2024, 3, 1));
    EXPECT_TRUE(stored->TFld(Fld("PTR_Commission")).IsNull());
}

TEST_P(DatRecDb, AColumnTheRowsLackRaisesTheirError) {
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", Variant::FromDate(EncodeDate(2024, 3, 1))}, {"PTR_Symbol", "ACME"}});
    auto rows = Trades("PTR_Symbol,PTR_Quantity");
    ASSERT_TRUE(rows->IsOnRecord());
    TDatRec rec(12);
    for (TtoFromDS way : {TtoFromDS::tf_FromDS, TtoFromDS::tf_ToDS}) {
        if (way == TtoFromDS::tf_ToDS) rows->Edit();
        try {
            rec.MoveDataToFromADODataSet(*rows, way, 1.0, ByteSet{});
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
        }
    }
}

TEST_P(DatRecDb, TheFacadeHoldsOneWorkRecordListPerType) {
    TDatOps* store = Ops().DatOps();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->FsvOps, &Ops());
    TObjectList& trades = store->RecList(12);
    EXPECT_EQ(&store->RecList(12), &trades);
    EXPECT_NE(&store->RecList(4), &trades);
}

QV_BOTH_BACKENDS(DatRecDb);

}  // namespace
}  // namespace qv::datops_test
