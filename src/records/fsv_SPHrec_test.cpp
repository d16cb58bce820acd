// The price-history record class: SPH_Close and SPH_Close8 read and written as one price, on both
// engines.
#include <gtest/gtest.h>

#include <string>

#include "finops/FsvOpsWhere.h"
#include "records/fsv_SPHrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::sph_test {
namespace {

// Field ids of SPH_Close and SPH_Close8 in record type 23. Reads and writes through the record
// class go by these ids, while the fixture stores rows by column name.
constexpr int kClose = 9;
constexpr int kClose8 = 14;

class SPHrecDb : public test::RecordsDb {
protected:
    // Takes the two columns separately, so that a case can store a pair that disagrees, such as 10
    // beside 10.125, or NULL in either.
    void Price(const Variant& close, const Variant& close8) {
        Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(test::kFinOpsToday)}, {"SPH_Close", close},
                    {"SPH_Close8", close8}});
    }
    std::unique_ptr<TSPHrec> Open(const std::string& select) {
        TFsvWhere where(23);
        where.Add(2, "=", "ACME");
        return TADOrec::Create<TSPHrec>(&Ops(), std::uint8_t{23}, &where.List(), select);
    }
    // Gives both columns as text, so expected values are written "10" or "NULL". A table without a
    // row makes at(0) throw.
    std::pair<std::string, std::string> StoredPrice() {
        return {Stored(23, "SPH_Close", "SPH_Sequence").at(0), Stored(23, "SPH_Close8", "SPH_Sequence").at(0)};
    }
};

// Both ids read SPH_Close8 when it is neither null nor zero, and SPH_Close otherwise: 10 with
// 10.125 reads 10.125 twice, 10 with 0 reads 10 twice.
TEST_P(SPHrecDb, ReadsTheFullPrecisionCloseWhereItIsStored) {
    const Variant null = Variant::Null();
    struct Case {
        const char* name;
        Variant close, close8;
        const char* select;
        double readClose, readClose8;
    };
    const Case cases[] = {
        {"both stored", 10.0, 10.125, "*", 10.125, 10.125},
        {"Close8 zero", 10.0, 0.0, "*", 10.0, 10.0},
        {"Close8 null", 10.0, null, "*", 10.0, 10.0},
        {"only Close8", null, 5.5, "*", 5.5, 5.5},
        {"a named list with SPH_Close takes SPH_Close8", 10.0, 10.125, "SPH_Symbol,SPH_Date,SPH_Close", 10.125,
         10.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Open selects by symbol alone, so the previous case's ACME row has to go first.
        db.Execute("DELETE FROM SecList_PriceHistory");
        Price(c.close, c.close8);
        auto rec = Open(c.select);
        ASSERT_TRUE(rec->IsOnRecord());
        EXPECT_DOUBLE_EQ(rec->TFldValue(kClose).AsDouble(), c.readClose);
        EXPECT_DOUBLE_EQ(rec->TFldValue(kClose8).AsDouble(), c.readClose8);
    }
    // Without SPH_Close in the set, SPH_Close8 reads as it is.
    db.Execute("DELETE FROM SecList_PriceHistory");
    Price(10.0, 0.0);
    auto narrow = Open("SPH_Symbol,SPH_Date,SPH_Close8");
    // A list without SPH_Close is not widened, so there is no 10 to fall back on and the stored 0
    // is read.
    EXPECT_FALSE(narrow->TFindField(kClose));
    EXPECT_DOUBLE_EQ(narrow->TFldValue(kClose8).AsDouble(), 0.0);
}

TEST_P(SPHrecDb, AWriteOfEitherColumnKeepsTheOtherInStep) {
    const Variant null = Variant::Null();
    struct Case {
        const char* name;
        Variant close, close8;  // stored before
        const char* select;
        int fld;
        Variant value;
        // Fill-only goes by what is stored, not by what is read: NULL with 7.5 reads 7.5, yet
        // Close is filled with 9 while Close8 keeps 7.5.
        bool replaceNullOnly;
        const char* storedClose;
        const char* storedClose8;
        // Can differ from storedClose: after a null Close over 10.125 the column holds NULL, but
        // the price still reads 10.125.
        double readClose;
    };
    const Case cases[] = {
        {"Close writes Close8", 10.0, 10.125, "*", kClose, 12.5, false, "12.5", "12.5", 12.5},
        {"Close8 writes Close", 10.0, 10.125, "*", kClose8, 20.25, false, "20.25", "20.25", 20.25},
        {"a zero Close8 leaves Close", 10.0, 10.125, "*", kClose8, 0.0, false, "10", "0", 10.0},
        {"a null Close leaves Close8", 10.0, 10.125, "*", kClose, null, false, "NULL", "10.125", 10.125},
        {"a null Close with Close8 zero", 10.0, 0.0, "*", kClose, null, false, "NULL", "0", 0.0},
        {"fill-only leaves a stored Close over a zero Close8", 10.0, 0.0, "*", kClose, 9.0, true, "10", "0", 10.0},
        {"fill-only keeps a stored Close8", null, 7.5, "*", kClose, 9.0, true, "9", "7.5", 7.5},
        {"fill-only fills both when empty", null, null, "*", kClose, 9.0, true, "9", "9", 9.0},
        {"fill-only leaves a stored Close", 10.0, 10.125, "*", kClose, 9.0, true, "10", "10.125", 10.125},
        {"a named list writes Close8 too", 10.0, 10.125, "SPH_Sequence,SPH_Date,SPH_Close", kClose, 12.5, false, "12.5",
         "12.5", 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_PriceHistory");
        Price(c.close, c.close8);
        auto rec = Open(c.select);
        // True is expected also where fill-only finds a value and changes nothing.
        ASSERT_TRUE(rec->SeTFld(c.fld, c.value, c.replaceNullOnly));
        // No edit was open before the write, so none may be left open after it.
        EXPECT_EQ(rec->State(), dsBrowse);
        EXPECT_DOUBLE_EQ(rec->TFldValue(kClose).AsDouble(), c.readClose);
        rec->UpdateBatch();
        EXPECT_EQ(StoredPrice(), std::make_pair(std::string(c.storedClose), std::string(c.storedClose8)));
    }
}

TEST_P(SPHrecDb, BothColumnsChangeInTheCallersEdit) {
    Price(10.0, 10.125);
    auto rec = Open("*");
    rec->FsEdit();
    ASSERT_TRUE(rec->SeTFld(kClose, 12.5));
    EXPECT_EQ(rec->State(), dsEdit);
    rec->Cancel();
    // Reading 10.125 shows that Cancel took back both columns; a 12.5 left in Close8 would be read
    // here.
    EXPECT_DOUBLE_EQ(rec->TFldValue(kClose).AsDouble(), 10.125);
    rec->FsEdit();
    ASSERT_TRUE(rec->SeTFld(kClose8, 11.0));
    rec->FsPost();
    rec->UpdateBatch();
    EXPECT_EQ(StoredPrice(), std::make_pair(std::string("11"), std::string("11")));
}

// The TEST_P bodies run through this instantiation, once for each engine.
QV_BOTH_BACKENDS(SPHrecDb);

}  // namespace
}  // namespace qv::sph_test
