/*
 * Checks the length limits that a planned download puts on its symbols and security type, and the
 * defaults and value ownership of a new data item.
 */
#include "download/DSrvDecl.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DSrvDecl, APlannedDownloadKeepsAtMost16CharactersOfEachSymbolNeverCuttingOne) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The limit counts characters, not bytes: the last case goes from 17 two-byte characters (34
    // bytes) to 16 (32 bytes).
    const Case cases[] = {
        {"ACME", "ACME"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"},
        // 15 letters and a two-byte character: 16 characters stay whole.
        {"ABCDEFGHIJKLMNO\xc3\xa9XYZ", "ABCDEFGHIJKLMNO\xc3\xa9"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
         "\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
         "\xa9\xc3\xa9\xc3\xa9"},
    };
    for (const Case& c : cases) {
        // The same input goes into both symbol parameters, so a cut missing from either one shows
        // up.
        const TDLspecRec spec(DownloadDataType::dl_Historic, 2.0, 1.0, c.in, c.in, "CSTK");
        EXPECT_EQ(spec.Symbol, c.out) << c.in;
        EXPECT_EQ(spec.DLSymbol, c.out) << c.in;
        // SecTypeStr holds 3 characters, so the four letters passed in lose their last one.
        EXPECT_EQ(spec.Sectype.str(), "CST");
    }
}

TEST(DSrvDecl, ANewItemIsADividendOfPeriod0AndOwnsItsValues) {
    TDataItem item;
    EXPECT_EQ(item.DividendCode, "DV+");
    EXPECT_EQ(item.PeriodSize, 0);
    EXPECT_EQ(item.Symbol, "");
    item.AddDatum(9, "12.5", TFieldType::ftFloat);
    ASSERT_EQ(item.DataList.size(), 1u);
    EXPECT_EQ(item.DataList[0]->ItemValue, "12.5");
    EXPECT_EQ(item.DataList[0]->DataErrorCode, 0);
}

}  // namespace
}  // namespace qv
