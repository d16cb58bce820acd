// The facade's holdings queries on both engines: an account's position or cash on a date from its
// latest valuation and later transactions, the symbols of a period, the quoted symbols held by
// accounts, and manually entered prices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"

namespace qv::holdings_test {
namespace {

// Checks the holdings queries by inserting rows straight into the tables, calling the facade
// through Ops(), and comparing the returned numbers, lists or stored rows with worked-out values.
// A base fixture supplies helpers that write valuations, positions and transactions. Two derived
// fixtures add a fixed set of rows in SetUp, one for positions and cash, the other for manual
// prices. Expected values depend on exact dates and signs, so a changed fixture row usually shifts
// several expectations. The macros at the end instantiate the fixtures for both engines.
constexpr int kPTR = 12, kPVL = 13, kPPO = 14, kSLF = 19, kSPH = 23;
// These are masks for the stored PTR_ProgCtrlBits value, whereas the queries test the same flags
// by bit index, 16 and 19.
constexpr int kBit16 = 1 << 16, kBit19 = 1 << 19;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant DayV(TDateTime d) { return Variant::FromDate(d); }

// Keeps the list's own order, so comparing with a vector checks the sorting as well as the
// content.
std::vector<std::string> Lines(const StringList& list) { return list.ToVector(); }

// Rows go in as given, with no consistency checks between tables: a position can exist without a
// valuation, and a transaction without a security. Tests use this to isolate one source of symbols
// at a time.
class HoldingsDb : public test::FinOpsDb {
protected:
    // Writes the perturbed flag explicitly, even when false. A row whose flag was never written
    // needs a direct Insert, as account A3 has in the position fixture.
    void Valuation(const char* acct, TDateTime date, bool perturbed = false) {
        Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", DayV(date)}, {"PVL_Perturbed", perturbed}});
    }
    // Several rows may share account, day and symbol and differ only in the last four columns; the
    // position query adds up those that pass its filters.
    void Position(const char* acct, TDateTime date, const char* symbol, double qty, const char* acctId = "",
                  const char* cashMargin = "", const char* shortLong = "", const char* strategy = "") {
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct},
                      {"PPO_Date", DayV(date)},
                      {"PPO_Symbol", symbol},
                      {"PPO_Position", qty},
                      {"PPO_AcctID", acctId},
                      {"PPO_CashMargin", cashMargin},
                      {"PPO_ShortLong", shortLong},
                      {"PPO_Strategy", strategy}});
    }
    // Quantity and amount are stored with the signs the caller gives. A sale therefore takes a
    // negative quantity and a positive amount, a purchase the reverse.
    void Trade(const char* acct, TDateTime date, const char* symbol, const char* tac, double qty, double amount,
               int bits = 0) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", acct},
                      {"PTR_Date", DayV(date)},
                      {"PTR_Symbol", symbol},
                      {"PTR_TAC", tac},
                      {"PTR_Quantity", qty},
                      {"PTR_Amount", Currency::FromDouble(amount)},
                      {"PTR_ProgCtrlBits", bits}});
    }
    // Held as a member so that the scope is in place before SetUp runs and lasts until the test
    // object is destroyed.
    test::TaggedRecClassesScope tagged_;
};

// ---- positions and cash on a date

class HoldingsPosition : public HoldingsDb {
protected:
    void SetUp() override {
        HoldingsDb::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so
        // without this check the inserts below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        // An older valuation gives the search for the latest one something to pass over: 40 shares
        // would surface if it were taken for a later day.
        Valuation("A1", Day(2024, 3, 2));
        Position("A1", Day(2024, 3, 2), "ACME", 40);
        Valuation("A1", Day(2024, 3, 29));
        // The three ACME rows add up to 123. Their keys overlap on purpose: X1 selects 100 + 3, M
        // selects 20, S selects 3, B selects 20 + 3, and X1, C and B together select 3.
        Position("A1", Day(2024, 3, 29), "ACME", 100, "X1", "C", "L", "A");
        Position("A1", Day(2024, 3, 29), "ACME", 20, "X2", "M", "L", "B");
        Position("A1", Day(2024, 3, 29), "ACME", 3, "X1", "C", "S", "B");
        Position("A1", Day(2024, 3, 29), "(CASH)", 1000);
        Valuation("A1", Day(2024, 4, 30), true);  // waiting for recomputation: not a base
        Position("A1", Day(2024, 4, 30), "ACME", 999);
        Position("A1", Day(2024, 4, 30), "(CASH)", 999);

        // Lies before both valuations, so it counts only when the day asked has no valuation on or
        // before it.
        Trade("A1", Day(2024, 2, 15), "ACME", "BUY", 2, -90);
        // The transaction window excludes the valuation's own day. Counting this row as well would
        // add 1000 shares to a figure that already contains them.
        Trade("A1", Day(2024, 3, 29), "ACME", "BUY", 1000, -1);  // already in the valuation
        Trade("A1", Day(2024, 4, 2), "ACME", "BUY", 10, -500);
        Trade("A1", Day(2024, 4, 3), "ACME", "DV+", 0, 7);
        Trade("A1", Day(2024, 4, 5), "", "DPF", 0, 50, kBit16);  // kept out of cash
        Trade("A1", Day(2024, 4, 6), "", "WDF", 0, -25);
        // RCV moves shares but is not a plain cash code, so the 5 enters the share count while the
        // 900 must stay out of cash.
        Trade("A1", Day(2024, 4, 8), "ACME", "RCV", 5, 900);  // shares only
        // Falls exactly on a day that is asked for: 9 April gives 138 shares and 10 April gives
        // 134, which pins the window's end as inclusive.
        Trade("A1", Day(2024, 4, 10), "ACME", "SLL", -4, 300);
        Trade("A1", Day(2024, 4, 20), "ACME", "BUY", 77, -1);
        // Another account's purchase; 55 extra shares in an A1 result would mean the account
        // condition was lost.
        Trade("A2", Day(2024, 4, 2), "ACME", "BUY", 55, -1);

        // a valuation whose perturbed flag was never written is not perturbed
        Insert(kPVL, {{"PVL_ClientAccountNumber", "A3"}, {"PVL_Date", DayV(Day(2024, 3, 29))}});
        Position("A3", Day(2024, 3, 29), "ACME", 60);
        Trade("A3", Day(2024, 4, 2), "ACME", "BUY", 5, -1);
    }
};

// Expected values are written as sums to show which rows contribute. For cash on 15 April the base
// is 1000 from 29 March; the later plain cash amounts -500, 7, -25 and 300 bring it to 782.
TEST_P(HoldingsPosition, ValuationPlusLaterTransactionsWithSubPositionFilters) {
    struct Case {
        TDateTime date;
        const char* symbol;
        const char *acctId, *cashMargin, *shortLong, *strategy;
        double expected;
    } cases[] = {
        // the valuation's positions, each non-blank filter narrowing them
        {Day(2024, 3, 29), "ACME", "", "", "", "", 123},
        {Day(2024, 3, 29), "ACME", "X1", "", "", "", 103},
        {Day(2024, 3, 29), "ACME", "", "M", "", "", 20},
        {Day(2024, 3, 29), "ACME", "", "", "S", "", 3},
        {Day(2024, 3, 29), "ACME", "", "", "", "B", 23},
        {Day(2024, 3, 29), "ACME", "X1", "C", "", "B", 3},
        // shares of later share-moving codes up to and including the day; filters leave them alone
        {Day(2024, 4, 15), "ACME", "", "", "", "", 123 + 10 + 5 - 4},
        {Day(2024, 4, 15), "ACME", "X1", "", "", "", 103 + 10 + 5 - 4},
        {Day(2024, 4, 10), "ACME", "", "", "", "", 123 + 10 + 5 - 4},
        {Day(2024, 4, 9), "ACME", "", "", "", "", 123 + 10 + 5},
        // the perturbed valuation of 30 April is passed over
        {Day(2024, 4, 30), "ACME", "", "", "", "", 123 + 10 + 5 - 4 + 77},
        // plain cash codes of every symbol, without bit 16 and without RCV
        {Day(2024, 4, 15), "(CASH)", "", "", "", "", 1000 - 500 + 7 - 25 + 300},
        {Day(2024, 4, 4), "(CASH)", "", "", "", "", 1000 - 500 + 7},
        // before every valuation: the transactions alone (the one of 2 March lies after the day)
        {Day(2024, 3, 1), "ACME", "", "", "", "", 2},
        {Day(2024, 3, 1), "(CASH)", "", "", "", "", -90},
        {Day(2024, 3, 2), "ACME", "", "", "", "", 40},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(
            Ops().GetPortfolioPosition("A1", c.date, c.symbol, c.acctId, c.cashMargin, c.shortLong, c.strategy),
            c.expected)
            << c.symbol << " " << FormatUserDate(c.date) << " [" << c.acctId << "|" << c.cashMargin << "|"
            << c.shortLong << "|" << c.strategy << "]";
    // If the unwritten flag disqualified the valuation, the 60 shares would be lost and only the
    // later 5 would remain.
    EXPECT_DOUBLE_EQ(Ops().GetPortfolioPosition("A3", Day(2024, 4, 15), "ACME", "", "", "", ""), 60 + 5);
}

// ---- the symbols of a period

TEST_P(HoldingsDb, RelevantSymbolsOfTransactionsInTheWindowAndTheLatestPositions) {
    Trade("A1", Day(2024, 3, 1), "EARLY", "BUY", 1, -1);  // on the start day: outside
    Trade("A1", Day(2024, 3, 2), "BOLT", "BUY", 1, -1);
    // A transaction without a symbol adds no entry; \"(CASH)\" is in the result regardless of what
    // the rows hold.
    Trade("A1", Day(2024, 3, 10), "", "DPF", 0, 5);
    Trade("A1", Day(2024, 3, 31), "ACME", "BUY", 1, -1);
    Trade("A1", Day(2024, 3, 31), "ACME", "SLL", -1, 1);
    Trade("A1", Day(2024, 4, 1), "LATE", "BUY", 1, -1);
    Trade("A2", Day(2024, 3, 10), "OTHR", "BUY", 1, -1);
    // Inside the window yet not expected: positions come from the latest position day up to the
    // end, here 31 March, not from each day of the period.
    Position("A1", Day(2024, 3, 15), "POSA", 1);
    Position("A1", Day(2024, 3, 31), "POSB", 1);
    Position("A1", Day(2024, 3, 31), "ACME", 1);
    Position("A1", Day(2024, 4, 1), "POSC", 1);
    // With no earlier day to choose, the look-up falls back to the bound's own day, 1 April. The
    // query must reject that row, which leaves A3 with \"(CASH)\" alone.
    Position("A3", Day(2024, 4, 1), "POSD", 1);  // only after the window

    auto a1 = Ops().GetRelevantSymbolList(Day(2024, 3, 1), Day(2024, 3, 31), "A1");
    EXPECT_EQ(Lines(*a1), (std::vector<std::string>{"(CASH)", "ACME", "BOLT", "POSB"}));
    EXPECT_TRUE(a1->Sorted());
    auto a3 = Ops().GetRelevantSymbolList(Day(2024, 3, 1), Day(2024, 3, 31), "A3");
    EXPECT_EQ(Lines(*a3), (std::vector<std::string>{"(CASH)"}));
    // Moving the window by a day turns the start-day trades in ACME out, lets LATE in, and makes 1
    // April the latest position day, so POSC replaces POSB.
    auto later = Ops().GetRelevantSymbolList(Day(2024, 3, 31), Day(2024, 4, 1), "A1");
    EXPECT_EQ(Lines(*later), (std::vector<std::string>{"(CASH)", "LATE", "POSC"}));
}

// ---- quoted symbols held

TEST_P(HoldingsDb, SymbolsHeldFromTransactionsFollowTheCashRules) {
    const TDateTime start = Day(2024, 3, 1), end = Day(2024, 3, 31);
    Trade("A1", start, "EARLY", "BUY", 1, -1);
    // Symbols are trimmed and upper-cased before they are quoted, so this one is listed as 'ACME'.
    Trade("A1", Day(2024, 3, 5), " acme ", "BUY", 1, -1);
    // This row and the next three separate the two roads to cash: bit 19 together with a plain
    // cash code, or a cash-only code by itself. SYMV lacks the bit and SYMR lacks the code, so
    // both keep their symbols.
    Trade("A1", Day(2024, 3, 6), "SYMD", "DV+", 0, 1, kBit19);  // plain cash with bit 19
    Trade("A1", Day(2024, 3, 6), "SYMV", "DV+", 0, 1);
    Trade("A1", Day(2024, 3, 7), "SYMR", "RCV", 1, 0, kBit19);  // bit 19 alone
    Trade("A1", Day(2024, 3, 8), "SYMC", "ETX", 0, -1);         // cash-only code
    // Symbols containing \"FA~\" are dropped when they come from transactions.
    Trade("A1", Day(2024, 3, 9), "FA~FUND", "BUY", 1, -1);
    Trade("A1", Day(2024, 3, 10), "MEMO", "MMO", 0, 0);
    Trade("A1", Day(2024, 3, 11), "BO'LT", "BUY", 1, -1);
    Trade("A1", end, "LAST", "BUY", 1, -1);
    Trade("A1", Day(2024, 4, 1), "LATE", "BUY", 1, -1);
    Trade("A2", Day(2024, 3, 5), "OTHR", "BUY", 1, -1);
    // Must not appear, because the calls below ask for record type 12 only.
    Position("A1", Day(2024, 3, 15), "POSA", 1);

    const std::vector<std::string> a1 = {"'(CASH)'", "'ACME'", "'BO''LT'", "'LAST'", "'SYMR'", "'SYMV'"};
    EXPECT_EQ(Lines(*Ops().GetSymbolsHeldList("A1", ByteSet{12}, start, end)), a1);
    std::vector<std::string> both = a1;
    // Index 4 is the sorted place of OTHR, between LAST and SYMR.
    both.insert(both.begin() + 4, "'OTHR'");
    EXPECT_EQ(Lines(*Ops().GetSymbolsHeldList("A1,A2", ByteSet{12}, start, end)), both);
    // no transaction window when the start is not before the end
    EXPECT_TRUE(Ops().GetSymbolsHeldList("A1", ByteSet{12}, end, end)->IsEmpty());
}

TEST_P(HoldingsDb, SymbolsHeldFromPositionsLeaveTheTopOpenBeyondAYear) {
    const TDateTime today = test::kFinOpsToday;
    // Position dates include the start day, unlike the transaction window: this row is a day too
    // early, while the next one, on the start itself, is listed.
    Position("A1", Day(2024, 2, 29), "PBEFORE", 1);
    Position("A1", Day(2024, 3, 1), "PSTART", 1);
    Position("A1", Day(2024, 3, 10), "  pmix ", 1);
    Position("A1", Day(2024, 3, 10), "PSTART", 1);
    Position("A1", Day(2024, 3, 31), "SY'M", 1);
    Position("A1", Day(2024, 4, 1), "PAFTER", 1);
    // Lies one day past an end of today + 365, so its absence there shows that such an end still
    // limits the rows. It is listed once the end reaches its own day.
    Position("A1", today + 366, "PFAR", 1);
    Position("A2", Day(2024, 3, 15), "PA2", 1);
    Trade("A1", Day(2024, 3, 5), "TRADED", "BUY", 1, -1);

    const std::vector<std::string> window = {"'PMIX'", "'PSTART'", "'SY''M'"};
    // Both \"*\" and an empty account list bring in A2 as well as A1, and the order of accounts in
    // the list has no effect on the sorted result.
    struct Case {
        const char* accts;
        TDateTime end;
        std::vector<std::string> expected;
    } cases[] = {
        {"A1", Day(2024, 3, 31), window},
        {"A1", today + 365, {"'PAFTER'", "'PMIX'", "'PSTART'", "'SY''M'"}},
        {"A1", today + 366, {"'PAFTER'", "'PFAR'", "'PMIX'", "'PSTART'", "'SY''M'"}},
        {"A2,A1", Day(2024, 3, 31), {"'PA2'", "'PMIX'", "'PSTART'", "'SY''M'"}},
        {"*", Day(2024, 3, 31), {"'PA2'", "'PMIX'", "'PSTART'", "'SY''M'"}},
        {"", Day(2024, 3, 31), {"'PA2'", "'PMIX'", "'PSTART'", "'SY''M'"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(*Ops().GetSymbolsHeldList(c.accts, ByteSet{14}, Day(2024, 3, 1), c.end)), c.expected)
            << c.accts << " to " << FormatUserDate(c.end);
    // both kinds at once; positions are read even for an empty transaction window
    EXPECT_EQ(Lines(*Ops().GetSymbolsHeldList("A1", ByteSet{12, 14}, Day(2024, 3, 1), Day(2024, 3, 31))),
              (std::vector<std::string>{"'PMIX'", "'PSTART'", "'SY''M'", "'TRADED'"}));
    // With start equal to end the transaction part is skipped, but the positions of that single
    // day are still read.
    EXPECT_EQ(Lines(*Ops().GetSymbolsHeldList("A1", ByteSet{12, 14}, Day(2024, 3, 31), Day(2024, 3, 31))),
              (std::vector<std::string>{"'SY''M'"}));
}

TEST_P(HoldingsDb, SymbolsHeldAreLiteralsTheDatabaseReadsBack) {
    // Each symbol strains the quoting differently: one apostrophe, two in a row, and one followed
    // by characters that would end the IN list if the apostrophe closed the literal.
    const char* const symbols[] = {"BO'LT", "X''Y", "Q');--"};
    for (const char* s : symbols) {
        Insert(kSLF, {{"SLF_Symbol", s}});
        Position("A1", Day(2024, 3, 10), s, 1);
    }
    // A near match of BO'LT: if quoting dropped the apostrophe instead of escaping it, this row
    // would be found in its place.
    Insert(kSLF, {{"SLF_Symbol", "BOLT"}});
    auto held = Ops().GetSymbolsHeldList("A1", ByteSet{14}, Day(2024, 3, 1), Day(2024, 3, 31));
    // Stops here on a wrong count, since an empty list would build an invalid IN clause.
    ASSERT_EQ(held->Count(), 3);
    std::string in;
    for (const std::string& item : Lines(*held)) in += (in.empty() ? "" : ",") + item;
    Query q(&db);
    q.SetSQL("SELECT SLF_Symbol FROM SecList_FixedData WHERE SLF_Symbol IN (" + in + ") ORDER BY SLF_Symbol");
    q.Open();
    std::vector<std::string> found;
    for (q.First(); !q.Eof(); q.Next()) found.push_back(q.Fields(0).AsString());
    // Sorted again by bytes, so the comparison does not depend on how each engine orders
    // punctuation.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"BO'LT", "Q');--", "X''Y"}));
}

TEST_P(HoldingsDb, SymbolsHeldReportProgressAndTraces) {
    // Gives S100 to S125. S100 is also traded, so its position adds nothing new and the count
    // passes 25 once on its way to 26, which yields a single \"25\" message.
    for (int i = 0; i < 26; ++i) Position("A1", Day(2024, 3, 10), ("S" + std::to_string(100 + i)).c_str(), 1);
    Trade("A1", Day(2024, 3, 5), "S100", "BUY", 1, -1);
    // The whole log is compared below, so messages from before the call must be gone.
    log.clear();
    std::vector<std::string> traces;
    const int savedLevel = cDebugLevel;
    cDebugLevel = 1;
    SetDebugTraceSink([&](const std::string& line) { traces.push_back(line); });
    auto held = Ops().GetSymbolsHeldList("A1", ByteSet{12, 14}, Day(2024, 3, 1), Day(2024, 3, 31));
    // The sink refers to the local vector, so it has to be removed before that vector goes out of
    // scope; the debug level is put back for later tests.
    SetDebugTraceSink(nullptr);
    cDebugLevel = savedLevel;
    EXPECT_EQ(held->Count(), 26);

    const std::vector<std::string> progress = {"GetSymbolsHeldList ",
                                               "DateRange=" + FormatUserDate(Day(2024, 3, 1)) + "-" +
                                                   FormatUserDate(Day(2024, 3, 31)),
                                               "GetSymbolsHeldList for PTRrecs",
                                               "GetSymbolsHeldList for PPOrecs",
                                               "25",
                                               "GetSymbolsHeldList done Ct=26"};
    EXPECT_EQ(log, progress);
    // Compares line endings only, which tolerates a prefix before the text, and counts the matches
    // so that a repeated trace fails too.
    const auto traced = [&](const std::string& text) {
        int n = 0;
        for (const std::string& line : traces)
            if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++n;
        return n;
    };
    EXPECT_EQ(traced(" GetSymbolsHeldList for PTRrecs"), 1);
    EXPECT_EQ(traced(" PTRrecs ct=1"), 1);
    EXPECT_EQ(traced(" GetSymbolsHeldList for PPOrecs "), 1);
    EXPECT_EQ(traced(" PPOrecs ct=26"), 1);
    EXPECT_EQ(traced(" PPOsymbol=S125"), 1);
    EXPECT_EQ(traced(" GetSymbolsHeldList for PPOrecs done"), 1);
}

// ---- manual prices

class HoldingsManualPrices : public HoldingsDb {
protected:
    void SetUp() override {
        HoldingsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_UseITMpricing", false}});
        Insert(kSLF, {{"SLF_Symbol", "OPTX"}, {"SLF_UseITMpricing", true}});
    }
    // The close is a Variant so that a NULL can be stored, which the update treats differently
    // from a zero.
    void Price(const char* symbol, TDateTime date, const char* source, Variant close) {
        Insert(kSPH,
               {{"SPH_Symbol", symbol}, {"SPH_Date", DayV(date)}, {"SPH_DataSource", source}, {"SPH_Close", close}});
    }
    // The symbol's rows as Row gives them, in byte order.
    std::vector<std::string> Rows(const std::string& symbol) {
        // Reads the table with its own query rather than through the facade, so the check does not
        // rest on the code under test.
        Query q(&db);
        q.SetSQL("SELECT SPH_Date, SPH_DataSource, SPH_Close FROM SecList_PriceHistory WHERE SPH_Symbol = :S "
                 "ORDER BY SPH_Date, SPH_DataSource");
        q.Parameters().ParamByName("S").SetAsString(symbol);
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(Row(q.Fields(0).AsDateTime(), q.Fields(1).AsString(),
                              q.Fields(2).IsNull() ? Variant::Null() : Variant(q.Fields(2).AsFloat())));
        std::sort(out.begin(), out.end());  // the engines' collations order "#" differently
        return out;
    }
    // "date source:close", the close NULL when empty.
    static std::string Row(TDateTime d, const std::string& source, const Variant& close) {
        // Expected and stored rows pass through this same formatting, so they compare as equal
        // text.
        return FormatUserDate(d) + " " + source + ":" + (close.IsNull() ? "NULL" : FloatToStr(close.AsDouble()));
    }
};

// A stored zero is taken over in place: the downloaded row itself becomes the \"#\" row with 7.25,
// and no second row appears. A NULL close is not a zero and blocks the update.
TEST_P(HoldingsManualPrices, TypedInPricesReplaceOnlyManualOrZeroRows) {
    const TDateTime d1 = Day(2024, 5, 10), d2 = Day(2024, 5, 13);
    struct Case {
        const char* name;
        const char* source;  // nullptr: no row on the day
        Variant close;
        bool written;
        std::vector<std::string> rows;
    } cases[] = {
        {"downloaded close stays", "Y", 12.5, false, {Row(d1, "Y", 12.5)}},
        {"no row: a new manual row", nullptr, Variant(), true, {Row(d1, "#", 7.25)}},
        {"manual row overwritten", "#", 10.0, true, {Row(d1, "#", 7.25)}},
        {"stored zero of a download", "Y", 0.0, true, {Row(d1, "#", 7.25)}},
        {"empty close of a download stays", "Y", Variant::Null(), false, {Row(d1, "Y", Variant::Null())}},
    };
    for (const Case& c : cases) {
        // The cases share one database, so each starts from an empty price table.
        db.Execute("DELETE FROM SecList_PriceHistory");
        if (c.source) Price("ACME", d1, c.source, c.close);
        Price("ACME", d2, "Y", 99.0);  // another day stays out of it
        std::vector<std::string> rows = c.rows;
        // The row of 13 May goes last because its text sorts after that of 10 May, matching the
        // order Rows returns.
        rows.push_back(Row(d2, "Y", 99.0));
        EXPECT_EQ(Ops().UpdateSPHrecsforManualPrices("ACME", d1, 7.25), c.written) << c.name;
        EXPECT_EQ(Rows("ACME"), rows) << c.name;
    }
    EXPECT_TRUE(Logged("UpdateSPHrecsforManualPrices: ACME"));
}

TEST_P(HoldingsManualPrices, ManualRowOfADayWithSeveralSourcesIsTheOneReplaced) {
    const TDateTime d = Day(2024, 5, 10);
    // Both downloads have non-zero closes, so choosing either instead of the manual row would make
    // the call return false.
    Price("ACME", d, "Y", 12.5);
    Price("ACME", d, "#", 10.0);
    Price("ACME", d, "Z", 12.0);
    EXPECT_TRUE(Ops().UpdateSPHrecsforManualPrices("ACME", d, 11.0));
    EXPECT_EQ(Rows("ACME"), (std::vector<std::string>{Row(d, "#", 11.0), Row(d, "Y", 12.5), Row(d, "Z", 12.0)}));
}

TEST_P(HoldingsManualPrices, SecurityRulesDecideWhetherAPriceIsWritten) {
    const TDateTime d = Day(2024, 5, 10);
    EXPECT_FALSE(Ops().UpdateSPHrecsforManualPrices("OPTX", d, 3.0));
    EXPECT_TRUE(Rows("OPTX").empty());

    // a security without a row gets an active one, then the price
    EXPECT_TRUE(Ops().UpdateSPHrecsforManualPrices("NEWSYM", d, 4.5));
    // Three rows are ACME, OPTX and the newly added NEWSYM.
    EXPECT_EQ(Stored(kSLF, "SLF_ApprovalStatus", "SLF_Symbol").size(), 3u);
    auto added = Ops().GetSLFrec("NEWSYM", "SLF_Symbol,SLF_ApprovalStatus");
    ASSERT_TRUE(added && added->IsOnRecord());
    EXPECT_TRUE(added->TFldValue(FieldIdByName(kSLF, "SLF_ApprovalStatus")).AsBoolean());
    EXPECT_EQ(Rows("NEWSYM"), (std::vector<std::string>{Row(d, "#", 4.5)}));

    // the price is filed under its day
    EXPECT_TRUE(Ops().UpdateSPHrecsforManualPrices("ACME", d + 0.75, 2.0));
    // Both times of day fall on d once the fraction is cut off, so this call finds the manual row
    // of the previous one and replaces 2.0 with 2.5 instead of adding a row.
    EXPECT_TRUE(Ops().UpdateSPHrecsforManualPrices("ACME", d + 0.25, 2.5));
    EXPECT_EQ(Rows("ACME"), (std::vector<std::string>{Row(d, "#", 2.5)}));
    EXPECT_FALSE(Ops().UpdateSPHrecsforManualPrices("", d, 1.0));
    EXPECT_FALSE(Ops().UpdateSPHrecsforManualPrices("*", d, 1.0));
    // The refusal must also leave nothing behind under \"*\".
    EXPECT_TRUE(Rows("*").empty());
}

// TEST_P bodies run only for instantiated fixtures, so a new fixture needs its own line here.
QV_BOTH_BACKENDS(HoldingsDb);
QV_BOTH_BACKENDS(HoldingsPosition);
QV_BOTH_BACKENDS(HoldingsManualPrices);

}  // namespace
}  // namespace qv::holdings_test
