// The work-record cursor: its walk, deletes and bookmarks, the text filters, sorting, control bits,
// validity and the value relation that look-ups and filters share. No database is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finops/TDatOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Exception.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_Decl.h"

namespace qv::datops_cursor_test {
namespace {

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override { CreateGlobalBL(); }
    void TearDown() override { FreeGlobalBL(); }

    // Transactions of one account, one per symbol, with a quantity and a code.
    void AddTrade(TWrkRec& w, const char* symbol, double qty, const char* tac) {
        w.Append();
        w.SetFld(ptrf::ClientAccountNumber, Variant("A-1"), false);
        w.SetFld(ptrf::Symbol, Variant(symbol), false);
        w.SetFld(ptrf::Quantity, Variant(qty), false);
        w.SetFld(ptrf::TAC, Variant(tac), false);
    }
    static std::vector<std::string> Walk(TWrkRec& w, int fld) {
        std::vector<std::string> out;
        for (w.First(); !w.Eof(); w.Next()) out.push_back(w.TFldValue(fld).AsString());
        return out;
    }
    static std::vector<std::string> Strings(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

    TDatOps store{nullptr};
};

TEST_F(CursorTest, AnEmptyListIsAtBothEndsAndStaysThere) {
    TWrkRec w(store, 12);
    EXPECT_TRUE(w.Eof());
    EXPECT_TRUE(w.Bof());
    w.Next();
    EXPECT_TRUE(w.Eof());
    w.Last();
    w.Prior();
    EXPECT_TRUE(w.Eof());
    EXPECT_TRUE(w.Bof());
    EXPECT_EQ(w.GetBM(), -1);
    w.Delete();  // nothing to delete
    EXPECT_EQ(w.RecordCount(), 0);
    // A type the store has no table for walks an empty list too.
    TWrkRec none(store, 99);
    EXPECT_TRUE(none.Eof());
}

TEST_F(CursorTest, WalksBothWaysAndDeletesInALoopVisitingEveryRecordOnce) {
    TWrkRec w(store, 12);
    for (const char* s : {"A", "B", "C", "D", "E"}) AddTrade(w, s, 1, "BUY");
    w.Last();
    std::vector<std::string> back;
    for (; !w.Bof(); w.Prior()) back.push_back(w.TFldValue(ptrf::Symbol).AsString());
    EXPECT_EQ(back, Strings({"E", "D", "C", "B", "A"}));

    // Keep B and D, delete the rest: each record is seen once and the loop ends.
    std::vector<std::string> seen;
    for (w.First(); !w.Eof();) {
        const std::string s = w.TFldValue(ptrf::Symbol).AsString();
        seen.push_back(s);
        if (s == "B" || s == "D") w.Next();
        else w.Delete();
    }
    EXPECT_EQ(seen, Strings({"A", "B", "C", "D", "E"}));
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"B", "D"}));

    // Deleting the last of a longer list ends the walk; deleting everything empties the list.
    w.Last();
    w.Delete();
    EXPECT_TRUE(w.Eof());
    EXPECT_EQ(w.RecordCount(), 1);
    AddTrade(w, "F", 1, "BUY");
    AddTrade(w, "G", 1, "BUY");
    for (w.First(); !w.Eof();) w.Delete();
    EXPECT_EQ(w.RecordCount(), 0);
    EXPECT_TRUE(w.Eof());
}

TEST_F(CursorTest, InsertsBeforeTheCurrentRecordAndKeepsBookmarksInStep) {
    TWrkRec w(store, 12);
    for (const char* s : {"A", "B", "C"}) AddTrade(w, s, 1, "BUY");
    w.GoToBM(2);
    w.ResetHomeBM();  // on C
    w.GoToBM(1);
    w.Insert();  // before B, so C moves up
    w.SetFld(ptrf::Symbol, Variant("X"), false);
    EXPECT_EQ(w.GetBM(), 1);
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"A", "X", "B", "C"}));
    w.GoToHomeBM();
    EXPECT_EQ(w.TFldValue(ptrf::Symbol).AsString(), "C");
    EXPECT_TRUE(w.MatchesBM(3));
    w.GoToBM(0);
    w.Delete();  // before the home record, which moves down
    w.GoToHomeBM();
    EXPECT_EQ(w.TFldValue(ptrf::Symbol).AsString(), "C");

    EXPECT_EQ(w.GoToBM(7), -1);
    EXPECT_TRUE(w.Eof());
    EXPECT_TRUE(w.Bof());
    EXPECT_FALSE(w.MatchesBM(-1));

    // A look-up ignores the filter; a miss keeps the position.
    w.PushWrkFilter("PTR_Symbol = 'b'");
    EXPECT_TRUE(w.GoToRecForFldValue(ptrf::Symbol, Variant("C")));
    EXPECT_EQ(w.GetBM(), 2);
    EXPECT_FALSE(w.GoToRecForFldValue(ptrf::Symbol, Variant("Q")));
    EXPECT_EQ(w.GetBM(), 2);
}

TEST_F(CursorTest, NumbersCodesAndStoresNoDateForDayZero) {
    TWrkRec w(store, 12);
    w.Append();
    w.SetFld(ptrf::TAC, Variant("SLL"), false);
    EXPECT_EQ(w.TacVal(ptrf::TAC), TacFromCode("SLL"));
    w.SetFld(ptrf::Date, Variant::FromDate(0), false);
    EXPECT_TRUE(w.TFld(ptrf::Date).ItemValue.IsNull());
    EXPECT_EQ(w.TFld(ptrf::Date).DataErrorCode, 0);
    w.SetFld(ptrf::Quantity, Variant(5.0), false);
    w.SetFld(ptrf::Quantity, Variant::Null(), false);
    EXPECT_EQ(w.TFldValue(ptrf::Quantity).AsDouble(), 5.0);
    EXPECT_EQ(w.TFld(ptrf::Quantity).DataErrorCode, 1);

    // Codes are numbered only for the transaction types.
    TWrkRec sec(store, 19);
    sec.Append();
    sec.SetFld(slff::Symbol, Variant("BUY"), false);
    EXPECT_EQ(sec.TacVal(slff::Symbol), 0);
}

TEST_F(CursorTest, FiltersCombineLeftToRightWithoutPrecedence) {
    TWrkRec w(store, 12);
    AddTrade(w, "IBM", 50, "SLL");
    w.SetFld(ptrf::Description, Variant("O'Neil"), false);
    w.SetFld(ptrf::Date, Variant::FromDate(EncodeDate(2024, 3, 1)), false);
    w.SetFld(ptrf::Perturbed, Variant(true), false);
    AddTrade(w, "MSFT", 150, "BUY");
    struct Case {
        const char* filter;
        bool ibm;
        bool msft;
    };
    const Case cases[] = {
        // (IBM or qty > 100) and BUY: IBM fails on its code; with precedence it would pass.
        {"PTR_Symbol = 'ibm' Or PTR_Quantity > 100 And PTR_TAC = 'BUY'", false, true},
        {"PTR_Symbol = 'IBM' or PTR_Symbol = 'msft'", true, true},
        {"PTR_Quantity >= 50 And PTR_Quantity <= 100", true, false},
        {"PTR_Quantity < 100", true, false},
        {"ptr_tac <> 'SLL'", false, true},
        {"PTR_TAC <> 'BUY'", true, false},
        {"PTR_Symbol in 'IBM,ORCL'", true, false},
        {"PTR_Quantity in '100'", false, false},  // in tests text only
        {"PTR_Nothing = 'x'", false, false},      // an unknown field is null
        {"PTR_Nothing <> 'x'", true, true},       // which is not equal to anything
        {"PTR_Symbol ~ IBM", true, false},        // an unknown operator is =
        {"PTR_Description = ''", false, false},   // unset text against a value
        {"PTR_Description = 'o''neil'", true, false},  // a doubled quote stands for one
        {"PTR_Description in 'ann,o''neil'", true, false},
        {"PTR_Perturbed = true", true, false},
        {"PTR_Date > 2/15/2024", true, false},  // the other record's date is unset
        // a connector inside a quoted value is part of the value, not a second term
        {"PTR_TAC = 'X'' or PTR_TAC <> ''X'", false, false},
        {"PTR_Description = 'o''neil and ann'", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        w.GoToBM(0);
        EXPECT_EQ(w.PassFilter(c.filter), c.ibm);
        w.GoToBM(1);
        EXPECT_EQ(w.PassFilter(c.filter), c.msft);
    }
    EXPECT_THROW(w.PassFilter("PTR_Quantity > abc"), Exception);
    w.GoToBM(-1);
    EXPECT_FALSE(w.PassFilter("PTR_Quantity > 1"));
    w.GoToBM(0);
    EXPECT_TRUE(w.PassFilter());  // no active filter
}

TEST_F(CursorTest, PushedFiltersNarrowTheWalkAndPopBack) {
    TWrkRec w(store, 12);
    AddTrade(w, "IBM", 50, "SLL");
    AddTrade(w, "MSFT", 150, "BUY");
    AddTrade(w, "ORCL", 10, "BUY");

    w.PushWrkFilter("PTR_TAC = 'buy'");
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"MSFT", "ORCL"}));
    w.Last();
    EXPECT_EQ(w.TFldValue(ptrf::Symbol).AsString(), "ORCL");
    w.Prior();
    w.Prior();
    EXPECT_TRUE(w.Bof());

    w.GoToBM(2);
    w.PushWrkFilter("Clr_Filters");
    EXPECT_TRUE(w.Filter.empty());
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"IBM", "MSFT", "ORCL"}));
    w.PopWrkFilter(true);
    EXPECT_EQ(w.Filter, "PTR_TAC = 'buy'");
    EXPECT_EQ(w.TFldValue(ptrf::Symbol).AsString(), "ORCL");  // back where it was pushed
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"MSFT", "ORCL"}));

    // Deleting under a filter moves on to the next record that passes.
    w.PushWrkFilter("");  // keeps the filter
    EXPECT_EQ(w.Filter, "PTR_TAC = 'buy'");
    w.First();
    w.Delete();
    EXPECT_EQ(w.TFldValue(ptrf::Symbol).AsString(), "ORCL");
    w.Delete();
    EXPECT_TRUE(w.Eof());
    EXPECT_EQ(w.RecordCount(), 1);
    w.PopWrkFilter(false);  // without restoring, the filter stays
    EXPECT_EQ(w.Filter, "PTR_TAC = 'buy'");
    w.PopWrkFilter(true);
    w.PopWrkFilter(true);  // an empty stack does nothing
    EXPECT_TRUE(w.Filter.empty());
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"IBM"}));
}

TEST_F(CursorTest, SortsOnTheIdentifyingFields) {
    TWrkRec sec(store, 19);
    for (const char* s : {"MSFT", "AAPL", "IBM"}) {
        sec.Append();
        sec.SetFld(slff::Symbol, Variant(s), false);
    }
    sec.SortRecs();
    EXPECT_EQ(Walk(sec, slff::Symbol), Strings({"AAPL", "IBM", "MSFT"}));

    // Trades by quantity alone.
    TWrkRec w(store, 12);
    AddTrade(w, "B", 20, "BUY");
    AddTrade(w, "A", 30, "BUY");
    AddTrade(w, "C", 10, "BUY");
    w.SortRecsForFlds(ByteSet{static_cast<std::uint8_t>(ptrf::Quantity)});
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"C", "B", "A"}));
    w.SortRecs();
    EXPECT_EQ(Walk(w, ptrf::Symbol), Strings({"A", "B", "C"}));

    const TDatRec& a = *store.RecList(12).ItemAs<TDatRec>(0);
    // A value read as Null from a row is unordered, and so after any value either way round.
    TDatRec unset(12);
    unset.Datum(ptrf::Quantity).ItemValue = Variant::Null();
    EXPECT_EQ(a.DatRecCompare(&unset, ByteSet{static_cast<std::uint8_t>(ptrf::Quantity)}), 1);
    EXPECT_EQ(unset.DatRecCompare(&a, ByteSet{static_cast<std::uint8_t>(ptrf::Quantity)}), 1);
    EXPECT_EQ(a.DatRecCompare(nullptr, ByteSet{}), 0);
    EXPECT_EQ(a.DatRecCompare(&a, ByteSet{}), 0);
}

TEST_F(CursorTest, ControlBitsLiveInTheTypesControlField) {
    TWrkRec w(store, 12);
    w.Append();
    w.SetCtrlBit(0, true);
    w.SetCtrlBit(24, true);
    EXPECT_TRUE(w.GetCtrlBit(0));
    EXPECT_TRUE(w.GetCtrlBit(24));
    EXPECT_FALSE(w.GetCtrlBit(1));
    EXPECT_EQ(w.TFldValue(ProgCtrlBitsFieldId(12)).AsInteger(), (1 << 24) | 1);
    w.SetProgCtrlNibble(4, 0xA);
    w.SetCtrlBit(0, false);
    EXPECT_EQ(w.TFldValue(ProgCtrlBitsFieldId(12)).AsInteger(), (1 << 24) | (0xA << 4));

    // A position's bits are kept non-negative.
    TWrkRec pos(store, 14);
    pos.Append();
    pos.SetFld(ProgCtrlBitsFieldId(14), Variant(-5), false);
    pos.SetCtrlBit(1, true);
    EXPECT_EQ(pos.TFldValue(ProgCtrlBitsFieldId(14)).AsInteger(), 7);

    // A type without a control field has no bits.
    constexpr int kNoBits = 26;
    ASSERT_EQ(ProgCtrlBitsFieldId(kNoBits), 0);
    TWrkRec plain(store, kNoBits);
    plain.Append();
    plain.SetCtrlBit(3, true);
    EXPECT_FALSE(plain.GetCtrlBit(3));
}

TEST_F(CursorTest, ABlotterRecordNeedsAnAccountADateAndACode) {
    TWrkRec w(store, 4);
    struct Case {
        const char* what;
        const char* acct;
        Variant date;
        const char* tac;
        bool valid;
    };
    const Case cases[] = {
        {"complete", "BD-1", Variant::FromDate(EncodeDate(2024, 3, 1)), "BUY", true},
        {"a text date", "BD-1", Variant("3/1/2024"), "BUY", true},
        {"no account", "", Variant::FromDate(EncodeDate(2024, 3, 1)), "BUY", false},
        {"no date", "BD-1", Variant(), "BUY", false},
        {"an unreadable date", "BD-1", Variant("soon"), "BUY", false},
        {"no code", "BD-1", Variant::FromDate(EncodeDate(2024, 3, 1)), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.Append();
        w.SetFld(atbf::BrokerDealerAcctNo, Variant(c.acct), false);
        w.SetFld(atbf::ExecDate, c.date, false);
        w.SetFld(atbf::TAC, Variant(c.tac), false);
        EXPECT_EQ(w.IsValid(), c.valid);
    }
    TWrkRec other(store, 12);
    other.Append();
    EXPECT_TRUE(other.IsValid());
}

TEST(ValueRelation, UnsetValuesAreUnorderedAgainstValues) {
    const TValueRelation E = TValueRelation::Equal, L = TValueRelation::Less, G = TValueRelation::Greater,
                         U = TValueRelation::Unordered;
    struct Case {
        Variant a, b;
        TValueRelation r;
    };
    const Case cases[] = {
        {Variant(), Variant(), E},
        {Variant::Null(), Variant::Null(), E},
        {Variant(), Variant::Null(), U},
        {Variant(), Variant("x"), U},
        {Variant(3), Variant::Null(), U},
        {Variant("abc"), Variant("abd"), L},
        {Variant(150.0), Variant("100"), G},
        {Variant(2), Variant(2.0), E},
        {Variant::FromDate(EncodeDate(2024, 3, 1)), Variant::FromDate(EncodeDate(2024, 2, 1)), G},
    };
    for (const Case& c : cases) EXPECT_EQ(WrkValueRelation(c.a, c.b), c.r) << c.a.AsString() << " / " << c.b.AsString();
    EXPECT_THROW(WrkValueRelation(Variant(1.0), Variant("abc")), Exception);

    TIODatum d(1, Variant(5), ftInteger, 0);
    const std::pair<int, std::vector<bool>> conditions[] = {
        // against 4, 5, 6 and an unset value
        {3, {false, true, false, false}}, {4, {false, false, true, false}}, {5, {true, false, false, false}},
        {6, {false, true, true, false}},  {7, {true, true, false, false}},  {8, {true, false, true, true}},
        {2, {false, false, false, false}}, {9, {false, false, false, false}},
    };
    for (const auto& [code, want] : conditions) {
        const Variant against[] = {Variant(4), Variant(5), Variant(6), Variant()};
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(DatumMeetsCondition(d, code, against[i]), want[i]) << "condition " << code << " case " << i;
    }
}

}  // namespace
}  // namespace qv::datops_cursor_test
