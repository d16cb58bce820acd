/*
 * Runs transaction reads through TFsvOps with an overlay installed and checks both what the reads
 * show and what reaches the stored table. The fixture stores one row each for accounts A and B,
 * changes A's row in the overlay and adds a second row for A in memory alone. The tests then read
 * by date range, compare rows as "sequence:quantity" texts, and look at the table itself through
 * Stored. Between them they cover the terms of a read, dropping the overlay, and the refusal to
 * write rows the overlay touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/TPTROverlay.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv {
namespace ptr_overlay_test {

// The date of all the rows here. A period holds the days after its start up to its end, so one
// that starts on this day and one that ends the day before both miss them.
const TDateTime kDay = EncodeDate(2024, 2, 15);

// Stored row 1 is a short sale of -150 that the overlay shows as a long one of -100; row 2 belongs
// to account B, which the overlay does not cover. The row of memory alone is short, with -50, and
// gets sequence -1.
class PtrOverlayDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        test::FinOpsDb::SetUp();
        // The base set-up may skip or fail, and then there is no database to insert into.
        if (IsSkipped() || HasFatalFailure()) return;
        Row(1, "A", "SLL", -150, true);  // shown long
        Row(2, "B", "BUY", 5, false);
        ops_ = NewOps();
        auto overlay = std::make_unique<TPTROverlay>();
        // Lower case still covers account "A", because the overlay compares accounts in upper
        // case.
        overlay->AddAccount("a");
        overlay->Change(1, ptrf::Quantity, Variant(-100.0));
        overlay->Change(1, ptrf::IsShort, Variant(false));
        // No sequence is given, since Add assigns it. TempRecord is true only on this row, which
        // lets a condition on that column tell it from the stored ones.
        overlay->Add({{ptrf::ClientAccountNumber, Variant("A")},
                      {ptrf::Date, Variant::FromDate(kDay)},
                      {ptrf::Symbol, Variant("EUR")},
                      {ptrf::TAC, Variant("SLL")},
                      {ptrf::Quantity, Variant(-50.0)},
                      {ptrf::IsShort, Variant(true)},
                      {ptrf::TempRecord, Variant(true)}});
        // The overlay now belongs to ops_, so what it holds must be complete before this call.
        ops_->SetPTROverlay(std::move(overlay));
    }
    void TearDown() override {
        // The facade goes before the database set-up it was made from is torn down.
        ops_.reset();
        test::FinOpsDb::TearDown();
    }

    void Row(int seq, const char* acct, const char* tac, double qty, bool isShort) {
        Insert(rt::PTR, {{"PTR_Sequence", seq},
                         {"PTR_ClientAccountNumber", acct},
                         {"PTR_Date", Variant::FromDate(kDay)},
                         {"PTR_Symbol", "EUR"},
                         {"PTR_TAC", tac},
                         {"PTR_Quantity", qty},
                         {"PTR_IsShort", isShort},
                         {"PTR_TempRecord", false}});
    }

    // "sequence:quantity" of each row, sorted.
    static std::vector<std::string> Rows(TADOrec& rec) {
        std::vector<std::string> out;
        // PTR_Sequence and PTR_Quantity are read from each row, so the record set must carry both.
        for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%lld:%g", static_cast<long long>(rec.TFldValue(ptrf::Sequence).AsInt64()),
                          rec.TFldValue(ptrf::Quantity).AsDouble());
            out.push_back(buf);
        }
        // The order is that of text, not of numbers: "-1:-50" comes before "1:-100". The expected
        // lists below are written in that order.
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TaggedRecClassesScope tagged_;
    std::unique_ptr<TFsvOps> ops_;
};

TEST_P(PtrOverlayDb, ReadsOfTheAccountsShowTheOverlayUnderTheReadsTerms) {
    const TDateTime start = EncodeDate(2024, 1, 1), end = EncodeDate(2024, 3, 31);
    struct Case {
        const char* what;
        const char* accts;
        const char* symbol;
        TacSet tacs;
        TDateTime start, end;
        const char* shortLong;
        const char* select;
        // A function rather than a list, because the read takes the list over and each case needs
        // a fresh one. The lambdas below capture nothing, so they convert to this pointer type.
        std::unique_ptr<TWhereFldListObj> (*more)();
        std::vector<std::string> expected;
    };
    using More = std::unique_ptr<TWhereFldListObj> (*)();
    const More none = [] { return std::unique_ptr<TWhereFldListObj>(); };
    // Stored rows have the flag false and are left out; the row of memory holds true, which reads
    // as 1 just as "True" does.
    const More tempOnly = [] { return std::make_unique<TWhereFldListObj>("PTR_TempRecord", ftBoolean, "=", "True"); };
    // The stored -150 would fail this, but the shown -100 meets it. The case passes only if the
    // condition is kept out of the SQL and tested after the overlay's change.
    const More aboveMinus120 = [] { return std::make_unique<TWhereFldListObj>("PTR_Quantity", ftFloat, ">", "-120"); };
    // The SQL finds stored row 1 by the pattern. The row of memory has the same code but is left
    // out, since patterns are not judged in memory.
    const More likeSell = [] { return std::make_unique<TWhereFldListObj>("PTR_TAC", ftString, "Like", "SL%"); };
    // Quoted list items are compared without their quotes. SLL is in neither place, so the stored
    // row and the row of memory both fail.
    const More notSell = [] { return std::make_unique<TWhereFldListObj>("PTR_TAC", ftString, "in", "'BUY','BFC'"); };
    const Case cases[] = {
        {"the overlaid account", "A", "*", {}, start, end, "", "*", none, {"-1:-50", "1:-100"}},
        {"a list with another account", "'A','B'", "", {}, start, end, "", "*", none, {"-1:-50", "1:-100", "2:5"}},
        {"any account", "*", "EUR", {}, start, end, "", "*", none, {"-1:-50", "1:-100", "2:5"}},
        {"another account only", "B", "*", {}, start, end, "", "*", none, {"2:5"}},
        {"another symbol", "A", "GBP", {}, start, end, "", "*", none, {}},
        {"codes without the row's", "A", "*", TacSetOf({"BUY"}), start, end, "", "*", none, {}},
        {"codes with it", "A", "*", TacSetOf({"SLL"}), start, end, "", "*", none, {"-1:-50", "1:-100"}},
        {"a period ending the day before", "A", "*", {}, start, kDay - 1, "", "*", none, {}},
        {"a period starting on the day", "A", "*", {}, kDay, end, "", "*", none, {}},
        {"short rows as shown", "A", "*", {}, start, end, "S", "PTR_Quantity", none, {"-1:-50"}},
        {"long rows as shown", "A", "*", {}, start, end, "L", "PTR_Quantity", none, {"1:-100"}},
        {"an extra item on a changed column", "A", "*", {}, start, end, "", "PTR_Quantity", aboveMinus120,
         {"-1:-50", "1:-100"}},
        {"a pattern meets no row of memory", "A", "*", {}, start, end, "", "*", likeSell, {"1:-100"}},
        {"an extra item it meets", "A", "*", {}, start, end, "", "*", tempOnly, {"-1:-50"}},
        {"an extra item it fails", "A", "*", {}, start, end, "", "*", notSell, {}},
        {"columns without the sequence", "A", "*", {}, start, end, "", "PTR_Quantity", none, {"-1:-50", "1:-100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases select PTR_Quantity alone and still expect sequence numbers, so the read has
        // to bring PTR_Sequence along for the overlay to find its rows.
        auto rec = ops_->GetPTRRecsForDateRange(c.accts, c.symbol, c.tacs, c.start, c.end, c.select, -1, c.more(),
                                                false, "", "", c.shortLong);
        // The overlay's own changes must not count as edits of the reader.
        EXPECT_FALSE(rec->HasPendingChanges());
        EXPECT_EQ(Rows(*rec), c.expected);
    }
}

TEST_P(PtrOverlayDb, NothingOfItIsWrittenAndDroppingItShowsTheStoredRows) {
    auto rec = ops_->GetPTRRecsForDateRange("A", "*", TacSet(), 0, EncodeDate(2024, 12, 31), "*");
    // No edit was made, so this must pass without raising and without writing the shown values.
    rec->UpdateBatch();
    EXPECT_EQ(Stored(rt::PTR, "PTR_Sequence", "PTR_Sequence"), (std::vector<std::string>{"1", "2"}));
    // Only the first four characters are compared, as the stored text may go on with decimals.
    EXPECT_EQ(Stored(rt::PTR, "PTR_Quantity", "PTR_Sequence")[0].substr(0, 4), "-150");

    // The stored row and the row of memory share the symbol EUR, so a distinct read of that column
    // must show one row, not two.
    auto distinct = ops_->GetPTRRecsForDateRange("A", "*", TacSet(), 0, EncodeDate(2024, 12, 31), "PTR_Symbol", -1,
                                                 nullptr, true);
    EXPECT_EQ(distinct->RecordCount(), 1);

    // Without an overlay the same read gives the stored quantity again and no row of memory.
    ops_->SetPTROverlay(nullptr);
    rec = ops_->GetPTRRecsForDateRange("A", "*", TacSet(), 0, EncodeDate(2024, 12, 31), "*");
    EXPECT_EQ(Rows(*rec), (std::vector<std::string>{"1:-150"}));
}

TEST_P(PtrOverlayDb, ReadsTheOverlayTouchedRefuseToWriteAReadersEdits) {
    // Seq 1 is changed by the overlay, -1 exists in memory alone.
    const auto stored = [&] {
        // Takes the columns the edits below could alter, plus the sequence, which would show a
        // deleted or added row.
        std::vector<std::string> all;
        for (const char* col : {"PTR_Sequence", "PTR_Quantity", "PTR_IsShort", "PTR_ProgCtrlBits"})
            for (std::string& v : Stored(rt::PTR, col, "PTR_Sequence")) all.push_back(std::move(v));
        return all;
    };
    const auto before = stored();
    struct Case {
        const char* what;
        std::int64_t seq;
        void (*edit)(TADOrec&);
    };
    const Case cases[] = {
        {"a changed row's control bits", 1, [](TADOrec& r) { r.SetCtrlBit(15, true); }},
        {"a changed row's quantity", 1, [](TADOrec& r) { r.SeTFld(ptrf::Quantity, Variant(-120.0)); }},
        {"a changed row deleted", 1, [](TADOrec& r) { r.FsDelete(); }},
        {"a row of memory alone edited", -1, [](TADOrec& r) { r.SeTFld(ptrf::Quantity, Variant(-10.0)); }},
        {"a row of memory alone deleted", -1, [](TADOrec& r) { r.FsDelete(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reads afresh, so an edit refused in one case cannot carry over to the next.
        auto rec = ops_->GetPTRRecsForDateRange("A", "*", TacSet(), 0, EncodeDate(2024, 12, 31), "*");
        ASSERT_TRUE(rec->WritesRefused());
        // Moves to the row of the case; the loop's body is the call to Next. The assertion after
        // it fails if the row was not among those read.
        for (rec->FsFirst(); !rec->EoforEmpty() && rec->TFldValue(ptrf::Sequence).AsInt64() != c.seq;) rec->Next();
        ASSERT_TRUE(rec->IsOnRecord());
        c.edit(*rec);
        try {
            rec->UpdateBatch();
            // Reached only if UpdateBatch did not raise.
            ADD_FAILURE() << "the edit was written";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("account A are shown with this report's foreign-cash moves"),
                      std::string::npos)
                << e.what();
        }
        // Not even through the rows' own data set.
        EXPECT_THROW(static_cast<DataSet&>(*rec).UpdateBatch(), Exception);
        // Compared after both attempts, so neither may have written a part of the edit before
        // raising.
        EXPECT_EQ(stored(), before);
    }

    // A read the overlay leaves alone writes as before.
    auto other = ops_->GetPTRRecsForDateRange("B", "*", TacSet(), 0, EncodeDate(2024, 12, 31), "*");
    // Account B's row has no change in the overlay and the row of memory is account A's, so
    // nothing was touched and writing stays allowed.
    EXPECT_FALSE(other->WritesRefused());
    other->SeTFld(ptrf::Quantity, Variant(7.0));
    other->UpdateBatch();
    // Index 1 is the row of sequence 2, as the values come in the order of the sequence.
    EXPECT_EQ(Stored(rt::PTR, "PTR_Quantity", "PTR_Sequence")[1].substr(0, 1), "7");
}

QV_BOTH_BACKENDS(PtrOverlayDb);

}  // namespace ptr_overlay_test
}  // namespace qv
