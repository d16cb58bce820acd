// The batch store of the download callback on both engines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "download/testsupport/DownloadTestDb.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv::dlstore_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::DatumSpec;
using test::MakeItem;
using Strings = std::vector<std::string>;

// Feeds batches of items to DataAvailable and checks the rows and log lines that result. Each test
// may first insert stored rows, then builds a TDataItemList, stores it under a record type and
// reads columns back as text, where "NULL" stands for a null. Together the tests fix the rules for
// repeated days, overwriting, zero prices and unreadable values. DataAvailable returns true even
// when items fail, so failures have to be read from the rows and from Lines().
constexpr std::uint8_t kSPH = 23;
constexpr std::uint8_t kSDH = 24;
constexpr std::uint8_t kSLF = 19;
// A whole day number, at midnight. Adding 1 moves to the next day, while adding 0.5 gives noon of
// the same day and so the same key.
const TDateTime kDay = EncodeDate(2024, 5, 10);

class StoreDb : public test::DownloadDb {
protected:
    void SetUp() override {
        DownloadDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // check the next line would use a service that may not have been set up.
        if (IsSkipped() || HasFatalFailure()) return;
        // The source tag stamped on stored rows; the overwrite rules compare it with the tag
        // already in the row.
        Service().FDataSrc = "YH";
    }
    static DatumSpec Close(const std::string& v) { return {sphf::Close, v, TFieldType::ftFloat}; }
    bool Store(TDataItemList& items, std::uint8_t rectype) { return Service().DataAvailable(&items, rectype); }
    // Sorted by symbol and date, so the first and last entries do not depend on the engine's row
    // order.
    Strings Prices(const std::string& column) { return Stored(kSPH, column, "SPH_Symbol, SPH_Date"); }
    static std::string D(TDateTime d) { return DateToStr(d); }
};

// 2 + 9 + 5 = 16 items go in. The second has the same symbol and day as the first, so 15 rows
// result: ten for ACME and five for BETA.
TEST_P(StoreDb, ABatchInsertsRowsSkipsARepeatedSymbolAndDateAndLogsOneLinePerSymbolAndAtTheEnd) {
    TDataItemList items;
    items.push_back(MakeItem("ACME", kDay, {Close("10")}));
    items.push_back(MakeItem("ACME", kDay + 0.5, {Close("11")}));  // same day: skipped
    for (int i = 1; i < 10; ++i) items.push_back(MakeItem("ACME", kDay + i, {Close("10")}));
    for (int i = 0; i < 5; ++i) items.push_back(MakeItem("BETA", kDay + i, {Close("20")}));
    ASSERT_TRUE(Store(items, kSPH));
    // The opening line counts the items handed in, 16, before the repeated one is skipped. BETA
    // appears twice: once as a new symbol and once for the end of the batch.
    EXPECT_EQ(Lines(), (Strings{"Updating Database : 16 records for Table Type : Security Price History",
                                "ACME: Inserting Data into PriceHistory", "BETA: Inserting Data into PriceHistory",
                                "BETA: Inserting Data into PriceHistory"}));
    const Strings closes = Prices("SPH_Close");
    ASSERT_EQ(closes.size(), 15u);
    // The first item of a day wins: 10 is kept and the later 11 is not written over it.
    EXPECT_EQ(closes.front(), "10");
    EXPECT_THAT(Prices("SPH_DataSource"), Contains("YH"));
    // The items carry no Close8, so the store must fill it with the close.
    EXPECT_EQ(Prices("SPH_Close8"), closes);
}

// The closing line is tied to the end of the list, so a skipped last item could swallow it. It
// must then report the outcome of the item before, whether that was stored or failed.
TEST_P(StoreDb, ASkippedLastItemStillLeavesTheLineOfTheOneBefore) {
    struct SkipCase {
        const char* name;
        const char* close;   // of the second item
        bool emptyLast;      // the last item has no values, else it repeats the second's day
        const char* line;
    };
    const SkipCase cases[] = {
        {"repeated day after a stored item", "11", false, "ACME: Inserting Data into PriceHistory"},
        {"no values after a failed item", "null", true,
         "ACME: Failed Posting record to PriceHistory. Continuing with next record. ACME "},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("delete from SecList_PriceHistory");
        TDataItemList items;
        items.push_back(MakeItem("ACME", kDay, {Close("10")}));
        items.push_back(MakeItem("ACME", kDay + 1, {Close(c.close)}));
        if (c.emptyLast)
            items.push_back(MakeItem("ACME", kDay + 2, {}));
        else
            items.push_back(MakeItem("ACME", kDay + 1.5, {Close("12")}));
        ClearLines();
        ASSERT_TRUE(Store(items, kSPH));
        const Strings lines = Lines();
        // Three lines are the count, the first item and the closing line. In the failing case the
        // refused value adds its exception line, which makes four.
        ASSERT_EQ(lines.size(), 3u + (c.emptyLast ? 1u : 0u));
        EXPECT_THAT(lines.back(), HasSubstr(c.line));
    }
}

// Both items are dated 10 May. The split (SP+) is stored on 11 May, with the same day as its
// ex-date; the dividend (DV+) stays on 10 May.
TEST_P(StoreDb, ASplitIsStoredTheDayAfterWithItsExDateAndADividendOnItsDay) {
    TDataItemList items;
    items.push_back(MakeItem("ACME", kDay, {{sdhf::QuantityPerShare, "1.5", TFieldType::ftFloat}}, "SP+"));
    items.push_back(MakeItem("BETA", kDay, {{sdhf::AmountPerShare, "0.25", TFieldType::ftFloat}}, "DV+"));
    ASSERT_TRUE(Store(items, kSDH));
    EXPECT_EQ(Stored(kSDH, "SDH_Symbol || ' ' || SDH_DividendCode", "SDH_Symbol"), (Strings{"ACME SP+", "BETA DV+"}));
    // Reads the dates through typed fields, so the comparison does not depend on how an engine
    // writes a date as text.
    Query q(&db);
    q.SetSQL("select SDH_Date, SDH_ExDate from SecList_DividendHistory order by SDH_Symbol");
    q.Open();
    EXPECT_EQ(q.FieldByName("SDH_Date").AsDateTime(), kDay + 1);
    EXPECT_EQ(q.FieldByName("SDH_ExDate").AsDateTime(), kDay + 1);
    q.Next();
    EXPECT_EQ(q.FieldByName("SDH_Date").AsDateTime(), kDay);
    EXPECT_EQ(Stored(kSDH, "SDH_DataSource", "SDH_Symbol"), (Strings{"YH", "YH"}));
}

// A row already stored: its source, whether it is temporary, and what a new download of the day does.
struct GuardCase {
    const char* name;
    // Compared without regard to case: "yh" counts as the service's own "YH", and the row is then
    // stamped "YH".
    const char* source;
    bool temp;
    const char* close;
    // The expected text of both SPH_Close and SPH_Close8, which have to stay equal after an edit.
    const char* wantClose;
    const char* wantSource;
};

// Each stored row starts with a close of 9. A final row from XX keeps 9 and its tag when 12
// arrives, while a temporary one takes 12 and becomes YH. A blank tag protects nothing.
TEST_P(StoreDb, AStoredPriceRowIsOverwrittenOnlyWhenTemporaryBlankOrOfTheSameSourceAndZeroIsNullOnlyOnATemporaryRow) {
    const GuardCase cases[] = {
        {"final row of another source keeps its values", "XX", false, "12", "9", "XX"},
        {"temporary row of another source is overwritten and restamped", "XX", true, "12", "12", "YH"},
        {"final row of the same source is overwritten", "yh", false, "12", "12", "YH"},
        {"blank source is overwritten", "", false, "12", "12", "YH"},
        {"zero close on a temporary row is null", "YH", true, "0", "NULL", "YH"},
        {"zero close on a final row is 0", "YH", false, "0", "0", "YH"},
        {"blank close clears the close", "YH", false, "", "NULL", "YH"},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Symbol and day are the same in each case, so the row of the case before must go first.
        db.Execute("delete from SecList_PriceHistory");
        Insert(kSPH, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(kDay)}, {"SPH_DataSource", c.source},
                      {"SPH_Close", 9.0}, {"SPH_Close8", 9.0}, {"SPH_TempRecord", c.temp}});
        TDataItemList items;
        items.push_back(MakeItem("ACME", kDay, {Close(c.close)}));
        ClearLines();
        ASSERT_TRUE(Store(items, kSPH));
        EXPECT_EQ(Prices("SPH_Close"), Strings{c.wantClose});
        EXPECT_EQ(Prices("SPH_Close8"), Strings{c.wantClose});
        EXPECT_EQ(Prices("SPH_DataSource"), Strings{c.wantSource});
        // The line is logged for the row that keeps its values too, so it does not prove that
        // anything was overwritten.
        EXPECT_TRUE(HasLine("ACME: Editing Data in PriceHistory"));
    }
}

// The temporary flag the row has once written decides a zero price, wherever the item's own flag stands.
TEST_P(StoreDb, AZeroPriceIsNullWhenTheRowEndsTemporary) {
    // Combines the stored flag with the item's flag; the item's flag wins when present, otherwise
    // the stored one counts, and a new row without either is final.
    struct TempCase {
        const char* name;
        int stored;  // -1: no stored row, else its SPH_TempRecord
        const char* itemFlag;  // nullptr: the item carries none
        const char* wantClose;
    };
    // In the third case a temporary row is made final by the item, so its zero is a real 0. In the
    // fourth the row stays temporary and the same zero becomes null.
    const TempCase cases[] = {
        {"new row flagged temporary by the item after the close", -1, "True", "NULL"},
        {"new row without a flag", -1, nullptr, "0"},
        {"temporary row the item makes final", 1, "False", "0"},
        {"temporary row the item leaves alone", 1, nullptr, "NULL"},
    };
    for (const TempCase& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("delete from SecList_PriceHistory");
        if (c.stored >= 0)
            Insert(kSPH, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(kDay)}, {"SPH_DataSource", "YH"},
                          {"SPH_Close", 9.0}, {"SPH_TempRecord", c.stored == 1}});
        std::vector<DatumSpec> values{Close("0")};
        // The flag is added after the close on purpose. A store that settled the zero while
        // reading the close would not know yet that the row ends up temporary.
        if (c.itemFlag) values.push_back({sphf::TempRecord, c.itemFlag, TFieldType::ftBoolean});
        TDataItemList items;
        items.push_back(MakeItem("ACME", kDay, values));
        ASSERT_TRUE(Store(items, kSPH));
        EXPECT_EQ(Prices("SPH_Close"), Strings{c.wantClose});
        EXPECT_EQ(Prices("SPH_Close8"), Strings{c.wantClose});
    }
}

// Differs from a plain blank value, which clears its column. Here the volume is marked as lacking,
// so the stored 500 survives and the log names the field without its table prefix.
TEST_P(StoreDb, AValueTheSourceLacksLeavesTheColumnAndIsNamedInTheLine) {
    Insert(kSPH, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(kDay)}, {"SPH_Volume", 500.0}});
    TDataItemList items;
    items.push_back(MakeItem("ACME", kDay, {Close("10"), {sphf::Volume, "", TFieldType::ftFloat, 1}}));
    ASSERT_TRUE(Store(items, kSPH));
    EXPECT_TRUE(HasLine("ACME: Editing Data in PriceHistory   No Data: [Volume]"));
    EXPECT_EQ(Prices("SPH_Volume"), Strings{"500"});
    EXPECT_EQ(Prices("SPH_Close"), Strings{"10"});
}

TEST_P(StoreDb, NumbersAreReadWithTheServicesDecimalSeparator) {
    Service().DcmlChar = ',';
    TDataItemList items;
    // With a comma as separator "12,5" is 12.5, and in "1.234,5" the point only groups digits,
    // giving 1234.5.
    items.push_back(MakeItem("ACME", kDay, {{sphf::Close, "12,5", TFieldType::ftCurrency},
                                            {sphf::Volume, "1.234,5", TFieldType::ftFloat}}));
    ASSERT_TRUE(Store(items, kSPH));
    // 12.5 * 10000 = 125000, so a whole number is compared and the column's number of decimals
    // does not matter.
    EXPECT_EQ(Stored(kSPH, "SPH_Close * 10000", "SPH_Symbol"), Strings{"125000"});
    EXPECT_EQ(Prices("SPH_Volume"), Strings{"1234.5"});
}

// Bit 7 has the value 128, so LOCKED is refused and stays null, while OPEN with 64 has only bit 6
// set and is written. The run of blanks in the name shrinks to one. Results come in symbol order:
// HASDESC, LOCKED, NEW, OPEN.
TEST_P(StoreDb, ADescriptionIsWrittenCapitalisedOnlyWhereNoneIsStoredAndBit7IsClear) {
    Insert(kSLF, {{"SLF_Symbol", "HASDESC"}, {"SLF_Description", "Kept Name"}});
    Insert(kSLF, {{"SLF_Symbol", "LOCKED"}, {"SLF_ProgCtrlBits", 128}});
    Insert(kSLF, {{"SLF_Symbol", "OPEN"}, {"SLF_ProgCtrlBits", 64}});
    TDataItemList items;
    for (const char* s : {"HASDESC", "LOCKED", "OPEN", "NEW"})
        items.push_back(MakeItem(s, 0, {{slff::Description, "acme   widget corp", TFieldType::ftString}}));
    ASSERT_TRUE(Store(items, kSLF));
    EXPECT_EQ(Stored(kSLF, "SLF_Description", "SLF_Symbol"),
              (Strings{"Kept Name", "NULL", "Acme Widget Corp", "Acme Widget Corp"}));
}

// 21 lies in the gap between the accepted types 20 and 22. It is refused before the line with the
// record count, so its own line is the only one. A null list and an empty list give false as well.
TEST_P(StoreDb, AnUnknownRecordTypeOrNoItemsStoreNothing) {
    TDataItemList items;
    items.push_back(MakeItem("ACME", kDay, {Close("10")}));
    EXPECT_FALSE(Store(items, 21));
    EXPECT_EQ(Lines(), Strings{"Unknown Table Type : 21"});
    EXPECT_FALSE(Service().DataAvailable(nullptr, kSPH));
    TDataItemList none;
    EXPECT_FALSE(Store(none, kSPH));
    EXPECT_TRUE(Prices("SPH_Close").empty());
}

// Values that do not read as their type refuse their item alone; the batch goes on.
TEST_P(StoreDb, AValueThatDoesNotReadRefusesItsItemAloneWithTheFailureLines) {
    struct BadCase {
        std::uint8_t rectype;
        DatumSpec bad;
        const char* field;
    };
    // "inf" is listed because common number parsers accept it, though no price column should hold
    // it. 2024-13-45 has the shape of a date but no such month or day, and 99999999999 is beyond
    // the 32-bit limit of 2147483647.
    const BadCase cases[] = {
        {kSPH, Close("null"), "SPH_Close"},
        {kSPH, Close("N/A"), "SPH_Close"},
        {kSPH, Close("inf"), "SPH_Close"},
        {kSPH, {sphf::Open, "-1.5", TFieldType::ftFloat}, "SPH_Open"},
        {kSLF, {slff::MaturityDate, "2024-13-45", TFieldType::ftDate}, "SLF_MaturityDate"},
        {kSLF, {slff::MaxStalePriceDays, "99999999999", TFieldType::ftInteger}, "SLF_MaxStalePriceDays"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.field + std::string(" = ") + c.bad.value);
        db.Execute("delete from SecList_PriceHistory");
        db.Execute("delete from SecList_FixedData");
        // Price rows are keyed by symbol and day, so three days of ACME make three rows. FixedData
        // is keyed by symbol, so there the items need different symbols.
        const bool price = c.rectype == kSPH;
        const DatumSpec good = price ? Close("10") : DatumSpec{slff::Description, "x", TFieldType::ftString};
        TDataItemList items;
        items.push_back(MakeItem("ACME", kDay, {good}));
        // The good value stands before the bad one, so part of the row is already filled when the
        // item fails. None of it may remain in the table.
        items.push_back(MakeItem(price ? "ACME" : "BAD", kDay + 1, {good, c.bad}));
        items.push_back(MakeItem(price ? "ACME" : "ZED", kDay + 2, {good}));
        ClearLines();
        ASSERT_TRUE(Store(items, c.rectype));
        const std::string table = price ? "PriceHistory" : "FixedData";
        const std::string symbol = price ? "ACME" : "BAD";
        const std::string date = D(kDay + 1);
        // The negative price is tested first because it also belongs to the price type, where the
        // next branch would expect the text for values that are no number.
        EXPECT_THAT(Lines(), Contains(fmt::format("{} {} Exception: Field {} cannot hold the value \"{}\": ", symbol,
                                                  date, c.field, c.bad.value) +
                                      std::string(c.bad.value == "-1.5" ? "a price is never negative"
                                                  : c.rectype == kSPH   ? "it is no number"
                                                  : c.bad.type == TFieldType::ftDate
                                                      ? "it is no date or time"
                                                      : "it is no whole number in the column's range")));
        // A second line follows the reason and says that the batch goes on.
        EXPECT_THAT(Lines(), Contains(fmt::format("{}: Failed Posting record to {}. Continuing with next record. {} {}",
                                                  symbol, table, symbol, date)));
        if (price)
            EXPECT_EQ(Prices("SPH_Close").size(), 2u);
        else
            EXPECT_EQ(Stored(kSLF, "SLF_Symbol", "SLF_Symbol"), (Strings{"ACME", "ZED"}));
    }
}

TEST_P(StoreDb, GetDSVariableNamesAFieldAndItsType) {
    std::string name;
    TFieldType type = TFieldType::ftUnknown;
    EXPECT_TRUE(Service().GetDSVariable(kSPH, sphf::Close, name, type));
    EXPECT_EQ(name, "SPH_Close");
    EXPECT_EQ(type, TFieldType::ftFloat);
    // An unknown id gives false and empties the name, so a caller cannot go on with the name from
    // an earlier call.
    EXPECT_FALSE(Service().GetDSVariable(kSPH, 99, name, type));
    EXPECT_EQ(name, "");
}

// Runs the tests on both engines, because transactions, nulls and number types are handled by the
// database itself.
QV_BOTH_BACKENDS(StoreDb);

}  // namespace
}  // namespace qv::dlstore_test
