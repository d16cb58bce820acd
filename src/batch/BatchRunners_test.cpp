// How the batch-job runners read their parameter lines.
#include "batch/BatchRunners.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Exception.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::batchrunners_test {
namespace {

using K = TJobLineKind;
// A whole day without a time part, the value a date default must give.
const TDateTime kToday = test::kFinOpsToday;

// n copies of s in a row; s may be a character of several bytes, which the length tests rely on.
std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST(BatchJobLines, EachKindReadsItsLineOrTakesItsDefault) {
    // The clock stands at noon, so a default of today that kept the time would give kToday + 0.5
    // and fail.
    test::ScopedClock clock(std::make_shared<test::SteppingClock>(kToday + 0.5));
    // The first member is the default number, the second asks for today.
    const TJobLineDefault today{0, true}, one{1, false}, five{5, false};
    // Date takes whole numbers only, so "45432.5" falls back to its default 0, while FreezeDate
    // cuts "45412.7" to 45412. Money beyond its range takes the default and does not raise.
    const struct {
        K kind;
        std::string line;
        TJobLineDefault def;
        double number;
    } numbers[] = {
        {K::Date, "45432", {}, 45432},
        {K::Date, "", today, kToday},
        {K::Date, "soon", today, kToday},
        {K::Date, "45432.5", {}, 0},  // a date is a whole day
        {K::WholeNumber, "7", five, 7},
        {K::WholeNumber, "", five, 5},
        {K::Number, "2.5", one, 2.5},
        {K::Number, "", one, 1},
        {K::Number, "1,5", one, 1},
        {K::Money, "1.23456", {}, 1.2346},
        {K::Money, "-0.00004", {}, 0},
        {K::Money, "1e300", one, 1},  // beyond the fixed-point range
        {K::FreezeDate, "45412.7", today, 45412},
        {K::FreezeDate, "-3", today, 0},
        {K::FreezeDate, "", today, kToday},
        {K::FreezeDate, "2958465", today, 2958465},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.line);
        EXPECT_DOUBLE_EQ(ParseJobLine(c.kind, c.line, c.def).Number, c.number);
    }
    // The last day there is is 31 December 9999; a later one raises before anything is acknowledged.
    EXPECT_THROW(ParseJobLine(K::FreezeDate, "3000000", today), Exception);

    // Most lines run against the opposite default, so the flag can't come from the default by
    // chance. "maybe" runs with both and must return each unchanged.
    const TJobLineDefault yes{1, false}, no{0, false};
    const struct {
        std::string line;
        TJobLineDefault def;
        bool flag;
    } flags[] = {
        {"0", yes, false},  {"-1", no, true},     {"2", no, true},     {"true", no, true},
        {"FALSE", yes, false}, {"maybe", yes, true}, {"maybe", no, false}, {"", yes, true},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseJobLine(K::Boolean, c.line, c.def).Flag, c.flag);
    }

    // Cut to 17 characters it ends at Q.
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    // Lengths count characters: 254 x and one euro sign make 255, though that is 257 bytes. The
    // long symbol list has 59 * 5 + 4 = 299 characters; 255 / 5 = 51 whole "ABCD," remain, with
    // the trailing comma.
    const struct {
        K kind;
        std::string line;
        std::string text;
    } texts[] = {
        {K::Symbol, twenty, "ABCDEFGHIJKLMNOPQ"},
        {K::Symbol, Repeat("\xC3\x84", 20), Repeat("\xC3\x84", 17)},  // characters, not bytes
        {K::ShortText, Repeat("x", 300), Repeat("x", 255)},
        {K::ShortText, Repeat("x", 254) + "\xE2\x82\xAC\xE2\x82\xAC", Repeat("x", 254) + "\xE2\x82\xAC"},
        {K::Text, Repeat("y", 300), Repeat("y", 300)},
        {K::SymbolList, "IBM, MSFT", "IBM,MSFT"},
        {K::SymbolList, "\"A B\",C", "\"A B\",C"},
        {K::SymbolList, Repeat("ABCD,", 59) + "ABCD", Repeat("ABCD,", 51)},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseJobLine(c.kind, c.line).Text, c.text);
    }
}

TEST(BatchJobLines, SpinOffRows) {
    // In the 21-digit percent the final 5 is cut off, leaving 1. In "ABC;1;2;3" the percent text
    // is "2;3", which is no number and gives 0.
    const struct {
        std::string line;
        std::string symbol;
        double shares, pct;
    } cases[] = {
        {"XYZ", "", 0, 0},
        {"", "", 0, 0},
        {"XYZ;100;0.5", "XYZ", 100, 0.5},
        {"ABC;0.25", "ABC", 0, 0.25},
        {"ABC;x;y", "ABC", 0, 0},
        {"ABC;;", "ABC", 0, 0},
        {Repeat("S", 35) + ";1;2", Repeat("S", 30), 1, 2},
        // the percent is read from at most 20 characters
        {"ABC;1;000000000000000000015", "ABC", 1, 1},
        {"ABC;1;2;3", "ABC", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TSpinOffRec rec = ParseSpinOffRow(c.line);
        // The symbol is kept even when the numbers after it don't parse.
        EXPECT_EQ(rec.Symbol.str(), c.symbol);
        EXPECT_DOUBLE_EQ(rec.Shares, c.shares);
        EXPECT_DOUBLE_EQ(rec.CostBasisPct, c.pct);
    }
}

}  // namespace
}  // namespace qv::batchrunners_test
