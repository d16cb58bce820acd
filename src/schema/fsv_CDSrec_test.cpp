// The in-memory record set and the record under change, over data sets shaped by the types' views,
// with the facade's test double.
#include "schema/fsv_CDSrec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/db/MemDataSet.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/testsupport/FakeFsvOps.h"

// A namespace of its own: unity builds merge this file with the folder's other tests.
namespace qv::cdsrec_test {
namespace {

constexpr std::uint8_t kTransactions = 12, kPositions = 14, kSecurities = 19, kSecTypes = 21, kBatchPositions = 102;

int Id(int rectype, const char* name) { return FieldIdByName(rectype, name); }

using Cols = std::vector<std::pair<const char*, Variant>>;

// Columns not named in cols stay as Append leaves them. A row that breaks a unique index raises
// from here, which several tests rely on.
void AddRow(DataSet& ds, const Cols& cols) {
    ds.Append();
    for (const auto& [name, value] : cols) ds.FieldByName(name).SetAsVariant(value);
    ds.Post();
}

// A column of every row the cursor shows, in its order ("NULL" for NULL).
std::vector<std::string> Column(DataSet& ds, const char* name) {
    // Walks the data set to its end, so the caller's cursor position is lost.
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const Field& f = ds.FieldByName(name);
        out.push_back(f.IsNull() ? "NULL" : f.AsString());
    }
    return out;
}

// A metadata cache over a settings file of the test's own, and the facade's test double.
class CDSrecTest : public ::testing::Test {
protected:
    // The settings file is switched to the temporary folder before the global object is created,
    // and TearDown undoes the steps in the opposite order. The debug level is global, so its
    // former value is kept for the other tests.
    void SetUp() override {
        savedLevel_ = cDebugLevel.exchange(0);
        SetRegistryFileName(folder_.Path("registry.ini"));
        CreateGlobalBL();
    }
    void TearDown() override {
        FreeGlobalBL();
        SetRegistryFileName("");
        cDebugLevel = savedLevel_;
    }
    // A record set of the type over a base made from its view, holding the transactions given.
    std::unique_ptr<TCDSrec> Transactions(std::initializer_list<Cols> rows) {
        // With no base given, the record set makes and frees its own. Tests that build further
        // record sets over that base must keep this one alive for as long as they use them.
        auto rec = std::make_unique<TCDSrec>(&ops, kTransactions, nullptr, false);
        for (const Cols& row : rows) AddRow(*rec, row);
        rec->First();
        return rec;
    }

    test::TempFolder folder_{"qv_cdsrec"};
    test::FakeFsvOps ops{"tester"};
    int savedLevel_ = 0;
};

// ---- construction

TEST_F(CDSrecTest, WithoutABaseTheViewShapesOneThatThisRecordSetSharesAndFrees) {
    TCDSrec rec(&ops, kTransactions, nullptr, false);
    MemDataSet* base = rec.GetBaseCDS();
    ASSERT_NE(base, nullptr);
    // The ownership flag and AssignedData are separate matters: this record set frees its base,
    // yet holds no copy of the rows.
    EXPECT_TRUE(rec.FreeBaseCDSonExit);
    EXPECT_FALSE(rec.AssignedData);
    EXPECT_EQ(rec.FieldCount(), static_cast<int>(FieldDefTableForRecType(kTransactions).size()));
    EXPECT_EQ(rec.FieldByName("PTR_XRate").DisplayLabel(), "Exchg. Rate");
    ASSERT_EQ(base->IndexDefs().size(), 1u);
    EXPECT_EQ(base->IndexDefs()[0].Fields, "PTR_Sequence");
    // a second cursor: rows written here are the base's rows
    AddRow(rec, {{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}});
    EXPECT_EQ(Column(*base, "PTR_Symbol"), std::vector<std::string>{"IBM"});
    // the primary index of the view's key list refuses a second row with the same sequence
    EXPECT_THROW(AddRow(rec, {{"PTR_Sequence", 1}}), Exception);
}

TEST_F(CDSrecTest, AGivenBaseIsCopiedWithItsFilterOrSharedWithoutAndPassesOnItsIndex) {
    auto owner = Transactions({{{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}},
                               {{"PTR_Sequence", 2}, {"PTR_Symbol", "MSFT"}},
                               {{"PTR_Sequence", 3}, {"PTR_Symbol", "AAPL"}}});
    // The index and the filter are set on the base before any record set is built over it, as the
    // test is about what a new one takes over.
    MemDataSet& base = *owner->GetBaseCDS();
    base.AddIndex("BySymbol", "PTR_Symbol");
    base.SetIndexName("BySymbol");
    base.SetFilter("PTR_Symbol <> 'MSFT'");
    base.SetFiltered(true);

    struct Case {
        bool assign;
        std::vector<std::string> seen;  // the symbols this record set shows
        bool filtered;
        std::vector<std::string> baseAfterAppend;
    };
    // A copy takes the filter along and its appended row never reaches the base. A second cursor
    // starts unfiltered, so it shows MSFT too, and its row ZZ appears in the base, where the
    // filter still hides MSFT.
    const Case cases[] = {
        {true, {"AAPL", "IBM"}, true, {"AAPL", "IBM"}},
        {false, {"AAPL", "IBM", "MSFT"}, false, {"AAPL", "IBM", "ZZ"}},
    };
    // The copy has to run first: its append leaves the base untouched, so the second case starts
    // from the same three rows and sequence 9 is still free.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assign ? "copy" : "second cursor");
        TCDSrec rec(&ops, kTransactions, &base, c.assign);
        EXPECT_EQ(rec.GetBaseCDS(), &base);
        EXPECT_FALSE(rec.FreeBaseCDSonExit);
        EXPECT_EQ(rec.AssignedData, c.assign);
        EXPECT_EQ(rec.IndexName(), "BySymbol");
        EXPECT_EQ(rec.Filtered(), c.filtered);
        EXPECT_EQ(Column(rec, "PTR_Symbol"), c.seen);
        AddRow(rec, {{"PTR_Sequence", 9}, {"PTR_Symbol", "ZZ"}});
        EXPECT_EQ(Column(base, "PTR_Symbol"), c.baseAfterAppend);
    }
}

TEST_F(CDSrecTest, SequenceOrderedTypesEndOnTheirHighestNumber) {
    struct Case {
        std::uint8_t rectype;
        std::int64_t maxSeq;
        int recNo;  // where the record set stands
    };
    const Case cases[] = {
        {kPositions, 9, 3},     // ordered by sequence, on the last row
        {kTransactions, 0, 1},  // not one of them: first row, no number read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rectype));
        TCDSrec owner(&ops, c.rectype, nullptr, false);
        const std::string seq(FieldNameById(c.rectype, 1));
        // Stored as 3, 9, 5, so the highest number is not the last one written. Standing on row 3
        // with a maximum of 9 shows that the position comes from the sequence order.
        for (int n : {3, 9, 5}) AddRow(owner, {{seq.c_str(), n}});
        TCDSrec rec(&ops, c.rectype, owner.GetBaseCDS(), true);
        EXPECT_EQ(rec.CurMaxSequenceNo, c.maxSeq);
        EXPECT_EQ(rec.RecNo(), c.recNo);
    }
    // Without rows there is no number to read, and the maximum stays at 0.
    TCDSrec empty(&ops, kPositions, nullptr, false);
    EXPECT_EQ(empty.CurMaxSequenceNo, 0);
}

// ---- reads and writes

TEST_F(CDSrecTest, ReadsGiveTheTypesValueAndNullOnNoRow) {
    auto empty = Transactions({});
    // With no current row the result is NULL, unlike a NULL column of an existing row, which gives
    // its type's default in the cases below.
    EXPECT_TRUE(empty->TFldValue(Id(kTransactions, "PTR_Symbol")).IsNull());

    auto rec = Transactions({{{"PTR_Sequence", 1}, {"PTR_Quantity", 2.5}, {"PTR_Commission", Currency(3)}}});
    struct Case {
        const char* field;
        Variant expected;
    };
    // The row sets only the sequence, quantity and commission, so the other columns are NULL and
    // show the default of their type: empty text, zero or day 0.
    const Case cases[] = {
        {"PTR_Quantity", 2.5},         {"PTR_Commission", Currency(3)},
        {"PTR_Symbol", ""},            {"PTR_Lot", 0},
        {"PTR_XRate", 0.0},            {"PTR_Date", Variant::FromDate(0)},
        {"PTR_IsShort", Variant::Null()},  // a Boolean gives its value as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Variant v = rec->TFldValue(Id(kTransactions, c.field));
        // The type is compared apart from the value, because a zero of another numeric type could
        // compare equal.
        EXPECT_EQ(v.VarType(), c.expected.VarType());
        EXPECT_TRUE(v == c.expected) << v.AsString();
    }
    // An id with no field behind it raises, where a missing row merely gives NULL.
    EXPECT_THROW(rec->TFld(Id(kTransactions, "PTR_Symbol") + 200), Exception);
}

TEST_F(CDSrecTest, FsEditOwesAPostOnlyWhenItOpenedTheEdit) {
    auto rec = Transactions({{{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}}});
    rec->FsEdit();
    EXPECT_TRUE(rec->NeedToPost);
    rec->FsEdit();  // already editing: the post is no longer owed
    EXPECT_FALSE(rec->NeedToPost);
    // No post is owed at this point, so FsPost leaves the edit open and the caller has to end it,
    // here with Cancel.
    rec->FsPost();
    EXPECT_EQ(rec->State(), dsEdit);
    rec->Cancel();

    // An insert already counts as an open change, so FsEdit on it opens nothing and owes no post.
    rec->FsInsert(true);
    rec->FsEdit();
    EXPECT_FALSE(rec->NeedToPost);
    rec->Cancel();

    // SeTFld opens, assigns and posts
    rec->SeTFld(Id(kTransactions, "PTR_Symbol"), Variant("MSFT"));
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_EQ(rec->FieldByName("PTR_Symbol").AsString(), "MSFT");
}

TEST_F(CDSrecTest, SeTFldRaisesAndLeavesTheRowAsItWas) {
    auto rec = Transactions({{{"PTR_Sequence", 1}, {"PTR_Lot", 4}}});
    // The text cannot become a number, so the assignment fails after the edit was opened. The edit
    // must be gone afterwards, with no post owed and the old 4 in place.
    EXPECT_THROW(rec->SeTFld(Id(kTransactions, "PTR_Lot"), Variant("four")), Exception);
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_FALSE(rec->NeedToPost);
    EXPECT_EQ(rec->FieldByName("PTR_Lot").AsInteger(), 4);
    // the sequence is the primary key: a second row with the number of the first is refused
    AddRow(*rec, {{"PTR_Sequence", 2}});
    EXPECT_THROW(rec->SeTFld(1, Variant(1)), Exception);
    EXPECT_EQ(rec->State(), dsBrowse);
    // Read through the base, which shares its rows with this record set: the refused change of 2
    // to 1 must not have reached them.
    EXPECT_EQ(Column(*rec->GetBaseCDS(), "PTR_Sequence"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(CDSrecTest, FsInsertSetsTheTypesFactorsAndRatesToOne) {
    struct Case {
        std::uint8_t rectype;
        std::vector<const char*> ones;
        std::vector<std::pair<const char*, const char*>> others;  // column, text after the insert
    };
    // The second list holds columns that must not become one: the auxiliary rate and the quantity
    // stay NULL, and the stale-price days get 0.
    const Case cases[] = {
        {kTransactions, {"PTR_XRate", "PTR_PriceFactor"}, {{"PTR_AuxXRate", "NULL"}, {"PTR_Quantity", "NULL"}}},
        {kSecurities,
         {"SLF_PriceFactor", "SLF_FedTaxFactor", "SLF_LocalTaxFactor", "SLF_VolumeDivisor", "SLF_MarginFactor",
          "SLF_MgmtFeeFactor"},
         {{"SLF_MaxStalePriceDays", "0"}}},
        {kSecTypes,
         {"SLT_PriceFactor", "SLT_VolumeDivisor", "SLT_FeeFactor", "SLT_CashFactor", "SLT_MarginFactor",
          "SLT_FedTaxFactor", "SLT_LocalTaxFactor"},
         {}},
        {kBatchPositions, {"ABP_PriceFactor", "ABP_XRate"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rectype));
        TCDSrec rec(&ops, c.rectype, nullptr, false);
        // Inserting at the cursor and at the end must give the same starting values.
        for (bool atEnd : {false, true}) {
            rec.FsInsert(atEnd);
            EXPECT_EQ(rec.State(), dsInsert);
            for (const char* name : c.ones) EXPECT_DOUBLE_EQ(rec.FieldByName(name).AsFloat(), 1.0) << name;
            for (const auto& [name, text] : c.others) {
                const Field& f = rec.FieldByName(name);
                EXPECT_EQ(f.IsNull() ? "NULL" : f.AsString(), text) << name;
            }
            // Drops the unposted row so that the next round starts from browse state on an empty
            // set.
            rec.Cancel();
        }
    }
}

// ---- navigation

TEST_F(CDSrecTest, DeletesAndBookmarksFollowTheRecordSetRules) {
    auto rec = Transactions({{{"PTR_Sequence", 1}}, {{"PTR_Sequence", 2}}, {{"PTR_Sequence", 3}}});
    rec->First();
    // The cursor stands on a real row here, yet the bookmark is empty because the set is at its
    // beginning.
    EXPECT_TRUE(rec->FsBookmark().Empty());  // at the beginning
    rec->Next();
    const Bookmark second = rec->FsBookmark();
    EXPECT_FALSE(second.Empty());
    // After a delete the following row becomes current. Here that is 3, and deleting it as well
    // leaves the cursor past the end.
    rec->FsDelete();
    EXPECT_EQ(rec->FieldByName("PTR_Sequence").AsInteger(), 3);
    rec->FsDelete();
    EXPECT_TRUE(rec->Eof());
    EXPECT_TRUE(rec->FsBookmark().Empty());  // past the end

    // An empty bookmark names no row, so the flag picks the place: false goes to the beginning,
    // true to the end.
    rec->FsGoToBM(Bookmark{}, false);
    EXPECT_TRUE(rec->Bof());
    rec->FsGoToBM(Bookmark{}, true);
    EXPECT_TRUE(rec->Eof());
    EXPECT_THROW(rec->FsGoToBM(second, false), Exception);  // the deleted row
}

TEST_F(CDSrecTest, SetNextSeqNumberNumbersSequenceTypesOnly) {
    TCDSrec owner(&ops, kPositions, nullptr, false);
    for (int n : {3, 9}) AddRow(owner, {{"PPO_Sequence", n}});
    // A copy of positions reads the highest number, 9, when it is built, so the numbers given
    // below start at 10.
    TCDSrec rec(&ops, kPositions, owner.GetBaseCDS(), true);
    // The number has to be written although the field is read-only, and the field must be
    // read-only again afterwards.
    rec.FieldByName("PPO_Sequence").SetReadOnly(true);
    for (std::int64_t expected : {10, 11}) {
        rec.FsAppend();
        rec.SetNextSeqNumber(1);
        EXPECT_EQ(rec.FieldByName("PPO_Sequence").AsLargeInt(), expected);
        EXPECT_TRUE(rec.FieldByName("PPO_Sequence").ReadOnly());
        rec.Post();
    }
    EXPECT_EQ(rec.CurMaxSequenceNo, 11);
    // Field id 0 stands for no field, and the call must not use up a number: the maximum stays at
    // 11.
    rec.SetNextSeqNumber(0);  // no field
    EXPECT_EQ(rec.CurMaxSequenceNo, 11);

    // a type outside the sequence-numbered ones: nothing written, no edit opened
    TCDSrec securities(&ops, kSecurities, nullptr, false);
    AddRow(securities, {{"SLF_Symbol", "IBM"}});
    // Field 1 of this type is the symbol, not a number. Writing to it would replace IBM, which the
    // checks below rule out.
    securities.SetNextSeqNumber(1);
    EXPECT_EQ(securities.State(), dsBrowse);
    EXPECT_EQ(securities.FieldByName("SLF_Symbol").AsString(), "IBM");
    EXPECT_EQ(securities.CurMaxSequenceNo, 0);
}

TEST_F(CDSrecTest, FiltersKeepTheRowAndTheIndexNameOfTheirLevel) {
    auto rec = Transactions({{{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}},
                             {{"PTR_Sequence", 2}, {"PTR_Symbol", "MSFT"}},
                             {{"PTR_Sequence", 3}, {"PTR_Symbol", "IBM"}}});
    rec->AddIndex("BySymbol", "PTR_Symbol");
    // Starts on sequence 3, a row the IBM filter keeps, so the test can tell a kept position from
    // a jump to the first row.
    rec->Last();  // sequence 3
    rec->PushFilter("PTR_Symbol = 'IBM'");
    EXPECT_EQ(rec->FieldByName("PTR_Sequence").AsInteger(), 3);  // still shown: stays current
    // A level remembers the index that was active when it was pushed, which is none for the first
    // level and BySymbol for the second.
    EXPECT_EQ(rec->FilterList.back()->OrigIndexName, "");
    rec->SetIndexName("BySymbol");
    rec->PushFilter("");  // saves the level only
    EXPECT_EQ(rec->FilterDepth(), 2);
    EXPECT_EQ(rec->FilterList.back()->OrigIndexName, "BySymbol");
    // The index is cleared so that the pop has something to restore. Passing false must leave it
    // cleared, although the level holds BySymbol.
    rec->SetIndexName("");
    rec->PopFilter(false);
    EXPECT_EQ(rec->IndexName(), "");  // restored with the row only
    // Set again so that the last pop, called with true, has to bring back the empty name saved by
    // the first level.
    rec->SetIndexName("BySymbol");
    rec->PopFilter(true);
    EXPECT_EQ(rec->IndexName(), "");
    EXPECT_FALSE(rec->Filtered());
    EXPECT_EQ(rec->RecordCount(), 3);
    EXPECT_EQ(rec->FieldByName("PTR_Sequence").AsInteger(), 3);

    // a filter that cannot be read pushes nothing and leaves the rows as they were
    EXPECT_THROW(rec->PushFilter("PTR_Nothing = 1"), Exception);
    EXPECT_EQ(rec->FilterDepth(), 0);
    EXPECT_FALSE(rec->Filtered());
    EXPECT_EQ(rec->FieldByName("PTR_Sequence").AsInteger(), 3);
}

TEST_F(CDSrecTest, AValueBySequenceNumberKeepsTheFilterAndThePosition) {
    auto rec = Transactions({{{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}},
                             {{"PTR_Sequence", 2}, {"PTR_Symbol", "MSFT"}},
                             {{"PTR_Sequence", 3}, {"PTR_Symbol", "T"}}});
    const int symbol = Id(kTransactions, "PTR_Symbol");
    struct Case {
        const char* filter;
        bool filtered;
        std::int64_t seq;
        Variant expected;
    };
    // Covers a number found, a number absent, a row hidden by the active filter, and a filter text
    // that is present but switched off.
    const Case cases[] = {
        {"", false, 2, "MSFT"},
        {"", false, 7, Variant::Null()},
        {"PTR_Symbol <> 'IBM'", true, 7, Variant::Null()},
        {"PTR_Symbol <> 'IBM'", true, 1, "IBM"},  // a row the filter hides
        {"PTR_Symbol <> 'IBM'", false, 3, "T"},   // a filter text switched off stays off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.seq));
        rec->SetFiltered(false);
        rec->SetFilter(c.filter);
        // The text is set while filtering is off and then switched as the case asks, so nothing
        // from the case before carries over.
        rec->SetFiltered(c.filtered);
        // The position checked is the last visible row, not the first, so a lookup that simply
        // returned to the start would show.
        rec->Last();
        const Bookmark at = rec->GetBookmark();
        const Variant v = rec->GetFldValueForSeqNum(symbol, c.seq);
        EXPECT_TRUE(v == c.expected) << VarToStr(v);
        EXPECT_EQ(rec->Filter(), c.filter);
        EXPECT_EQ(rec->Filtered(), c.filtered);
        EXPECT_EQ(rec->GetBookmark(), at);
        // The lookup must leave no saved filter level behind.
        EXPECT_EQ(rec->FilterDepth(), 0);
    }
}

// ---- control bits

TEST_F(CDSrecTest, SetCtrlBitStoresTheAbsoluteValueForPositionsAndBatchPositions) {
    struct Case {
        std::uint8_t rectype;
        std::int32_t expected;
    };
    // Setting bit 0 of -8 gives -7 in two's complement. Transactions store that as it is, while
    // the other two types store 7, in which bit 0 is still set.
    const Case cases[] = {{kTransactions, -7}, {kPositions, 7}, {kBatchPositions, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rectype));
        TCDSrec rec(&ops, c.rectype, nullptr, false);
        const std::string seq(FieldNameById(c.rectype, 1));
        const std::string bits(FieldNameById(c.rectype, ProgCtrlBitsFieldId(c.rectype)));
        // Asked before any row exists, the bit reads as clear and nothing is raised.
        EXPECT_FALSE(rec.GetCtrlBit(0));  // no row
        AddRow(rec, {{seq.c_str(), 1}, {bits.c_str(), -8}});
        rec.SetCtrlBit(0, true);
        EXPECT_EQ(rec.State(), dsEdit);  // the caller posts
        EXPECT_TRUE(rec.NeedToPost);
        rec.FsPost();
        EXPECT_EQ(rec.FieldByName(bits).AsInteger(), c.expected);
        EXPECT_TRUE(rec.GetCtrlBit(0));
    }
    // a type without a control-bit column ignores both
    TCDSrec types(&ops, kSecTypes, nullptr, false);
    // A row is present, so the unchanged browse state below is due to the type and not to an empty
    // set.
    AddRow(types, {{"SLT_Sequence", 1}});
    types.SetCtrlBit(0, true);
    EXPECT_EQ(types.State(), dsBrowse);
    EXPECT_FALSE(types.GetCtrlBit(0));
}

// ---- write-back and subtotals

TEST_F(CDSrecTest, UpdateBaseDataSetReplacesTheBasesRowsWithTheCopysKeepingItsSettings) {
    auto owner = Transactions({{{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}},
                               {{"PTR_Sequence", 2}, {"PTR_Symbol", "MSFT"}},
                               {{"PTR_Sequence", 3}, {"PTR_Symbol", "T"}}});
    MemDataSet& base = *owner->GetBaseCDS();
    base.AddIndex("BySymbol", "PTR_Symbol");
    base.SetIndexName("BySymbol");
    // Makes the base's number column read-only, so the write-back must lift the flag to copy the
    // rows and then set it again.
    base.FieldByName("PTR_Sequence").SetReadOnly(true);

    TCDSrec copy(&ops, kTransactions, &base, true);
    // The filter hides T in the copy. T must still reach the base, since the write-back replaces
    // every row there.
    copy.SetFilter("PTR_Symbol <> 'T'");
    copy.SetFiltered(true);
    copy.First();
    // Order by symbol carried over from the base keeps this row first after the change from IBM to
    // AAPL, so Next lands on MSFT.
    copy.SeTFld(Id(kTransactions, "PTR_Symbol"), Variant("AAPL"));  // was IBM
    copy.Next();
    copy.Delete();  // MSFT
    // The copy's own number column must be writable for the new row with sequence 8.
    copy.FieldByName("PTR_Sequence").SetReadOnly(false);
    AddRow(copy, {{"PTR_Sequence", 8}, {"PTR_Symbol", "ZZ"}});
    EXPECT_EQ(Column(base, "PTR_Symbol"), (std::vector<std::string>{"IBM", "MSFT", "T"}));  // not yet

    copy.UpdateBaseDataSet();
    // The rows come back in symbol order, which shows that the base's index was put back after the
    // rows went in.
    EXPECT_EQ(Column(base, "PTR_Symbol"), (std::vector<std::string>{"AAPL", "T", "ZZ"}));
    EXPECT_EQ(base.IndexName(), "BySymbol");
    EXPECT_TRUE(base.FieldByName("PTR_Sequence").ReadOnly());
    // The base gets the copy's filter text but stays unfiltered, as it was before, while the copy
    // stays filtered and shows AAPL and ZZ.
    EXPECT_EQ(base.Filter(), "PTR_Symbol <> 'T'");
    EXPECT_FALSE(base.Filtered());
    EXPECT_TRUE(copy.Filtered());
    EXPECT_EQ(copy.RecordCount(), 2);

    // a second cursor has nothing to write back
    TCDSrec shared(&ops, kTransactions, &base, false);
    // Emptying the base here would remove the rows of both cursors, so the count must stay at 3.
    shared.UpdateBaseDataSet();
    EXPECT_EQ(base.RecordCount(), 3);
}

// One row of the subtotal results: account, symbol, temporary, sequence, quantity, amount, commission,
// strategy, settle days, cash balance, date (-1 for NULL).
struct SubTotRow {
    std::string acct, symbol;
    bool temp;
    int seq;
    std::string qty, amount, commission, strategy, settleDays, cashBalance;
    double date;
    // The generated comparison lets a whole expected table be checked against the result in one
    // assertion.
    bool operator==(const SubTotRow&) const = default;
};

// NULL is written out as text so that a column left unset can be told from one holding zero or
// empty text. Reading moves the cursor to the end.
std::vector<SubTotRow> SubTotRows(DataSet& ds) {
    std::vector<SubTotRow> out;
    const auto text = [&ds](const char* name) {
        const Field& f = ds.FieldByName(name);
        return f.IsNull() ? std::string("NULL") : f.AsString();
    };
    for (ds.First(); !ds.Eof(); ds.Next())
        out.push_back({text("PTR_ClientAccountNumber"), text("PTR_Symbol"), ds.FieldByName("PTR_TempRecord").AsBoolean(),
                       ds.FieldByName("PTR_Sequence").AsInteger(), text("PTR_Quantity"), text("PTR_Amount"),
                       text("PTR_Commission"), text("PTR_Strategy"), text("PTR_SettleDays"), text("PTR_CashBalance"),
                       ds.FieldByName("PTR_Date").IsNull() ? -1.0 : ds.FieldByName("PTR_Date").AsDateTime()});
    return out;
}

// GoogleTest finds this function through the type's namespace and prints readable rows when two
// tables differ.
void PrintTo(const SubTotRow& r, std::ostream* os) {
    *os << r.acct << "|" << r.symbol << "|" << (r.temp ? "temp" : "data") << "|" << r.seq << "|" << r.qty << "|"
        << r.amount << "|" << r.commission << "|" << r.strategy << "|" << r.settleDays << "|" << r.cashBalance << "|"
        << r.date;
}

TEST_F(CDSrecTest, SubtotalsCloseEachLevelAndAddAGrandTotal) {
    const int acct = Id(kTransactions, "PTR_ClientAccountNumber"), symbol = Id(kTransactions, "PTR_Symbol");
    // The trades leave the strategy NULL and hold 3 settle days. On total rows the strategy gets
    // "~", and the settle days, which are neither summed nor kept there, get 0.
    const ByteSet required{Id(kTransactions, "PTR_Strategy"), Id(kTransactions, "PTR_SettleDays")};
    const ByteSet subtotalled{Id(kTransactions, "PTR_Quantity"), Id(kTransactions, "PTR_Amount")};
    const ByteSet labelled{acct, Id(kTransactions, "PTR_Lot")};  // the lot is no text: dropped
    const TDateTime d1 = EncodeDate(2024, 3, 1), d2 = EncodeDate(2024, 3, 2);
    // The quarter day added to the first date shows the rounding: data rows keep it, while
    // subtotal rows ending on that date show the whole day.
    const Variant day1 = Variant::FromDate(d1 + 0.25), day2 = Variant::FromDate(d2);
    const auto trade = [](int seq, const char* a, const char* s, double qty, double amount, const Variant& date) {
        return Cols{{"PTR_Sequence", seq},         {"PTR_ClientAccountNumber", a}, {"PTR_Symbol", s},
                    {"PTR_Quantity", qty},          {"PTR_Amount", Currency(amount)}, {"PTR_Commission", Currency(1)},
                    {"PTR_SettleDays", 3},          {"PTR_CashBalance", Currency(5)},  {"PTR_Date", date},
                    {"PTR_TempRecord", false}};
    };

    struct Case {
        const char* name;
        int break2;
        bool assign;
        std::vector<SubTotRow> rows;  // the base afterwards, in its new order
    };
    // data rows, then per symbol and per account the subtotals (inner before outer), then the grand total
    const SubTotRow a1{"A", "X", false, 1, "10", "-100", "1", "NULL", "3", "5", d1 + 0.25};
    const SubTotRow a2{"A", "X", false, 2, "5", "-50", "1", "NULL", "3", "5", d2};
    const SubTotRow a3{"A", "Y", false, 3, "2", "-20", "1", "NULL", "3", "5", d1 + 0.25};
    const SubTotRow b4{"B", "X", false, 4, "1", "-10", "1", "NULL", "3", "5", d2};
    // Adds the four data rows only: 10 + 5 + 2 + 1 = 18, four commissions of 1 and four balances
    // of 5. In the first case five subtotal rows take the numbers 5 to 9, so this one gets 10.
    const SubTotRow grand{"Grand Total", "NULL", true, 10, "18", "-180", "4", "~", "0", "20", -1.0};
    // In the one-level case the account's last stored row is number 2, so the "A_" row carries
    // symbol X and the second day. Its quantity is 2 + 10 + 5 = 17.
    const Case cases[] = {
        {"two levels, copy",
         symbol,
         true,
         {a1, a2, a3,
          {"A", "X", true, 5, "15", "-150", "0", "~", "0", "NULL", d2},
          {"A", "Y", true, 6, "2", "-20", "0", "~", "0", "NULL", d1},
          {"A_", "_", true, 7, "17", "-170", "0", "~", "0", "NULL", d1},
          b4,
          {"B", "X", true, 8, "1", "-10", "0", "~", "0", "NULL", d2},
          {"B_", "_", true, 9, "1", "-10", "0", "~", "0", "NULL", d2},
          grand}},
        {"one level, second cursor",
         0,
         false,
         // without the symbol in the order, the rows of an account stay in the order they were stored
         {a3, a1, a2,
          {"A_", "X", true, 5, "17", "-170", "0", "~", "0", "NULL", d2},
          b4,
          {"B_", "X", true, 6, "1", "-10", "0", "~", "0", "NULL", d2},
          {grand.acct, grand.symbol, true, 7, grand.qty, grand.amount, grand.commission, grand.strategy,
           grand.settleDays, grand.cashBalance, grand.date}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // stored out of order, with a temporary row of an earlier run that the walk leaves alone
        auto owner = Transactions({trade(4, "B", "X", 1, -10, day2), trade(3, "A", "Y", 2, -20, day1),
                                   trade(1, "A", "X", 10, -100, day1), trade(2, "A", "X", 5, -50, day2)});
        // The base belongs to owner, so both cases can be checked there: the copy has to be
        // written back, while the second cursor changed the base's rows directly.
        TCDSrec rec(&ops, kTransactions, owner->GetBaseCDS(), c.assign);
        // False means that rows were added; true is kept for the empty set tested below.
        EXPECT_FALSE(rec.InsertGenericTempSubTotRecs(acct, c.break2, "Grand Total", true, required, subtotalled, labelled));
        EXPECT_EQ(SubTotRows(*owner->GetBaseCDS()), c.rows);
    }
}

TEST_F(CDSrecTest, SubtotalsOfAnEmptySetDoNothing) {
    auto rec = Transactions({});
    EXPECT_TRUE(rec->InsertGenericTempSubTotRecs(Id(kTransactions, "PTR_ClientAccountNumber"), 0, "Total", true, {},
                                                 {}, {}));
    EXPECT_TRUE(rec->IsEmpty());
    EXPECT_TRUE(rec->GetBaseCDS()->IsEmpty());
    // The early return comes before any index is made, so the order stays unset.
    EXPECT_EQ(rec->IndexName(), "");
}

// ---- the record under change

// The columns of a transaction the cases read, with one stored row accepted into the change log.
std::unique_ptr<MemDataSet> LoggedTransactions() {
    // Has a subset of the type's columns; the missing date serves a check for an absent field.
    auto ds = std::make_unique<MemDataSet>();
    for (const char* name : {"PTR_Sequence", "PTR_Symbol", "PTR_AcctID", "PTR_TAC", "PTR_Lot", "PTR_Quantity",
                             "PTR_PriceFactor", "PTR_ProgCtrlBits", "PTR_IsShort"})
        ds->AddFieldDef(name, FieldTypeById(kTransactions, Id(kTransactions, name)));
    ds->CreateDataSet();
    AddRow(*ds, {{"PTR_Sequence", 1}, {"PTR_Symbol", "IBM"}, {"PTR_TAC", "BUY"}, {"PTR_Quantity", 10.0},
                 {"PTR_ProgCtrlBits", 4}});
    // Accepting the log makes the stored row the starting point. Without this, the row would still
    // count as inserted and have no old values to compare with.
    ds->MergeChangeLog();
    return ds;
}

TEST_F(CDSrecTest, TheRecordUnderChangeReadsOldAndNewValuesFromEachSource) {
    const int qty = Id(kTransactions, "PTR_Quantity"), sym = Id(kTransactions, "PTR_Symbol");
    const Variant none = Variant("none");

    // a data set with a change log: the quantity changed to 12
    auto logged = LoggedTransactions();
    // Control bits go from 4 to 5, which switches on bit 0 and leaves bit 2 set, so old and new
    // can be told apart by bit 0.
    logged->Edit();
    logged->FieldByName("PTR_Quantity").SetAsFloat(12.0);
    logged->FieldByName("PTR_ProgCtrlBits").SetAsInteger(5);
    logged->Post();
    TXDSrec fromLog(&ops, kTransactions, nullptr, nullptr, ukModify, logged.get(), nullptr);

    // two record sets over rows of the caller's
    auto oldRows = LoggedTransactions();
    auto newRows = LoggedTransactions();
    newRows->Edit();
    newRows->FieldByName("PTR_Quantity").SetAsFloat(12.0);
    newRows->FieldByName("PTR_ProgCtrlBits").SetAsInteger(5);
    newRows->Post();
    TAssignedADOrec oldRec(&ops, kTransactions, *oldRows), newRec(&ops, kTransactions, *newRows);
    TXDSrec fromSets(&ops, kTransactions, &oldRec, &newRec, ukModify, nullptr, nullptr);

    // a name=value list of the new values over the unchanged data set
    auto listed = LoggedTransactions();
    // Only changed columns are listed, so the symbol has no new value of its own and falls back to
    // the default or the old one.
    StringList newValues;
    newValues.Add("PTR_Quantity=12");
    newValues.Add("PTR_ProgCtrlBits=5");
    TXDSrec fromList(&ops, kTransactions, nullptr, nullptr, ukModify, listed.get(), &newValues);

    struct Case {
        int fld;
        TXDSValueType type;
        Variant expected;
    };
    // vtValue reads the old 10, not the new 12. For an unchanged symbol vtNewValue gives the
    // caller's default, whereas vtNewOrOldValue falls back to the stored text.
    const Case cases[] = {
        {qty, vtOldValue, 10.0},     {qty, vtValue, 10.0},   {qty, vtNewValue, 12.0},
        {qty, vtNewOrOldValue, 12.0}, {sym, vtNewValue, none}, {sym, vtNewOrOldValue, "IBM"},
    };
    // The same change described in three ways must read alike, apart from the exception noted for
    // the record sets.
    for (TXDSrec* rec : {&fromLog, &fromSets, &fromList}) {
        SCOPED_TRACE(rec == &fromLog ? "change log" : rec == &fromSets ? "record sets" : "list");
        EXPECT_FALSE(rec->IsEmpty());
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.type));
            // the record sets read an unchanged text as it is: the text itself, never the default
            const Variant expected = rec == &fromSets && c.type == vtNewValue && c.fld == sym ? Variant("IBM") : c.expected;
            const Variant v = rec->XFldValue(c.fld, c.type, none);
            EXPECT_EQ(v.VarType(), expected.VarType());
            EXPECT_TRUE(v == expected) << VarToStr(v);
        }
        EXPECT_TRUE(rec->FieldsChanged(ByteSet{sym, qty}));
        // The symbol is the same on both sides, so asking for it alone must report no change.
        EXPECT_FALSE(rec->FieldsChanged(ByteSet{sym}));
        // Old bits 4 and new bits 5: bit 0 is set only in the new value, and bit 2 is already set
        // in the old one.
        EXPECT_TRUE(rec->XGetCtrlBit(0, vtNewValue, 0));
        EXPECT_FALSE(rec->XGetCtrlBit(0, vtOldValue, 0));
        EXPECT_TRUE(rec->XGetCtrlBit(2, vtOldValue, 0));
        EXPECT_EQ(rec->GetTFld(qty)->FieldName(), "PTR_Quantity");
        EXPECT_EQ(rec->GetTFld(Id(kTransactions, "PTR_Date")), nullptr);
    }

    // an inserted or deleted row changes every field; a new record set alone is all new
    for (TUpdateKind kind : {ukInsert, ukDelete}) {
        TXDSrec rec(&ops, kTransactions, nullptr, nullptr, kind, listed.get(), nullptr);
        EXPECT_TRUE(rec.FieldsChanged(ByteSet{sym}));
        // Even for an inserted or deleted row, an empty set of fields has nothing that could have
        // changed.
        EXPECT_FALSE(rec.FieldsChanged(ByteSet{}));
    }
    EXPECT_TRUE(TXDSrec(&ops, kTransactions, nullptr, &newRec, ukModify, nullptr, nullptr).FieldsChanged(ByteSet{sym}));
    // With no source at all every question still gets an answer: no change, empty, and the
    // caller's default.
    TXDSrec nothing(&ops, kTransactions, nullptr, nullptr, ukModify, nullptr, nullptr);
    EXPECT_FALSE(nothing.FieldsChanged(ByteSet{sym}));
    EXPECT_TRUE(nothing.IsEmpty());
    EXPECT_TRUE(nothing.XFldValue(qty, vtNewOrOldValue, Variant::Null()).IsNull());
}

TEST_F(CDSrecTest, SetFldFillsTheMatchKeysOfANewRowAndTheMemoCode) {
    auto rows = LoggedTransactions();
    // The new row carries nothing but its number, so the match keys are NULL when SetFld is
    // called.
    rows->Append();
    rows->FieldByName("PTR_Sequence").SetAsInteger(2);
    rows->Post();
    TXDSrec rec(&ops, kTransactions, nullptr, nullptr, ukInsert, rows.get(), nullptr);
    rec.SetFld(Id(kTransactions, "PTR_Symbol"), Variant("MSFT"));
    EXPECT_EQ(rows->State(), dsBrowse);
    struct Case {
        const char* field;
        Variant expected;
    };
    // SetFld for the symbol alone fills the other match keys as well, because a NULL key gets its
    // type's default or, for a default-one field, 1. Columns outside that group stay NULL.
    const Case cases[] = {
        {"PTR_Symbol", "MSFT"},   // the value set
        {"PTR_AcctID", ""},       // text
        {"PTR_Lot", 0},           // a number
        {"PTR_Quantity", 0.0},
        {"PTR_PriceFactor", 1.0},  // a default-one field
        {"PTR_TAC", Variant::Null()},  // a unique field: not a filtered match key
        {"PTR_IsShort", Variant::Null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Variant v = rec.XFldValue(Id(kTransactions, c.field), vtNewValue, Variant::Null());
        EXPECT_EQ(v.VarType(), c.expected.VarType());
        EXPECT_TRUE(v == c.expected) << VarToStr(v);
    }

    // a transaction given no code is a memo; another type's empty code stays empty
    rec.SetFld(Id(kTransactions, "PTR_TAC"), Variant(""));
    EXPECT_EQ(rows->FieldByName("PTR_TAC").AsString(), "MMO");
    MemDataSet blotter;
    blotter.AddFieldDef("ATB_Sequence", ftInteger);
    blotter.AddFieldDef("ATB_TAC", ftString);
    blotter.CreateDataSet();
    AddRow(blotter, {{"ATB_Sequence", 1}});
    // Type 4 has a code column too, which shows that the memo rule belongs to transactions alone.
    TXDSrec blotterRec(&ops, 4, nullptr, nullptr, ukInsert, &blotter, nullptr);
    blotterRec.SetFld(Id(4, "ATB_TAC"), Variant(""));
    EXPECT_EQ(blotter.FieldByName("ATB_TAC").AsString(), "");
}

TEST_F(CDSrecTest, SetFldOnAChangedRowKeepsEarlierChangesAndFailsWhole) {
    auto rows = LoggedTransactions();
    rows->Edit();
    // Not merged into the stored row, so it still counts as a change that the following SetFld
    // must carry along.
    rows->FieldByName("PTR_AcctID").SetAsString("2");  // changed before, posted
    rows->Post();
    TXDSrec rec(&ops, kTransactions, nullptr, nullptr, ukModify, rows.get(), nullptr);
    rec.SetFld(Id(kTransactions, "PTR_Quantity"), Variant(12.0));
    EXPECT_TRUE(rec.XFldValue(Id(kTransactions, "PTR_AcctID"), vtNewValue, Variant()) == Variant("2"));
    EXPECT_TRUE(rec.XFldValue(Id(kTransactions, "PTR_Quantity"), vtNewValue, Variant()) == Variant(12.0));
    // The symbol was changed by neither step, so it is read from the stored row.
    EXPECT_TRUE(rec.XFldValue(Id(kTransactions, "PTR_Symbol"), vtNewOrOldValue, Variant()) == Variant("IBM"));
    // a NULL key of the stored row takes its type's default as its new value
    EXPECT_TRUE(rec.XFldValue(Id(kTransactions, "PTR_Lot"), vtNewValue, Variant::Null()) == Variant(0));

    // a value that cannot be stored leaves the row as it was
    EXPECT_THROW(rec.SetFld(Id(kTransactions, "PTR_Lot"), Variant("x")), Exception);
    EXPECT_EQ(rows->State(), dsBrowse);
    // The 12 from the earlier successful call must survive the failed one.
    EXPECT_DOUBLE_EQ(rows->FieldByName("PTR_Quantity").AsFloat(), 12.0);

    // without a data set the new record set takes the value
    auto newRows = LoggedTransactions();
    TAssignedADOrec newRec(&ops, kTransactions, *newRows);
    TXDSrec sets(&ops, kTransactions, nullptr, &newRec, ukModify, nullptr, nullptr);
    sets.SetFld(Id(kTransactions, "PTR_Symbol"), Variant("T"));
    // SetFld posts on the record set as well, so the caller finds it in browse state.
    EXPECT_EQ(newRec.State(), dsBrowse);
    EXPECT_EQ(newRec.FieldByName("PTR_Symbol").AsString(), "T");
}

}  // namespace
}  // namespace qv::cdsrec_test
