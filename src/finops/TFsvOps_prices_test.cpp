// Market prices, the close-price cache and exchange rates on both engines; the download request of a
// missing price against a recording job server on loopback, which writes the downloaded row itself.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "finops/testsupport/RecordingJobSubmitter.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::prices_test {
namespace {

// Record type numbers: Insert takes them to choose the record, RecTypeTableName turns them into
// the table name. The column names start with the same three letters.
constexpr int kADT = 3, kSLF = 19, kSPH = 23;
using DL = TDnloadType;

const TDateTime kMon = test::kFinOpsToday;  // Monday 20 May 2024
// A TDateTime counts days, so whole numbers step through the calendar and fractions are times of
// day: kFri is 17 May, kFri + 0.75 is 18:00 on that day. The weekend tests rely on kMon being a
// Monday.
const TDateTime kSun = kMon - 1, kSat = kMon - 2, kFri = kMon - 3, kThu = kMon - 4;

// Gathers what GetPHMktPrice hands back: its return value and the arguments it fills by reference.
// dnload goes both ways, so after a call it shows what a caller reusing its variable would pass
// on.
struct Got {
    double price = 0;
    std::string source;
    TDateTime when = 0;
    DL dnload = DL::DnloadIfNeeded;
    bool intraday = false;
};

// The tests fill this by position, so the order of the fields matters. The default DontDnload
// keeps a look-up from asking for a download unless a test says so.
struct Ask {
    const char* symbol;
    TDateTime date;
    Variant orig = Variant();
    DL dnload = DL::DontDnload;
    std::uint16_t priorDays = 0;
    bool wait = false;
    const char* custCode = "";
};

class PricesDb : public test::FinOpsDb {
protected:
    // A skip or fatal failure in the base SetUp only leaves that function, so it has to be checked
    // here before going on. The clock then stands at noon on Monday until a test moves it.
    void SetUp() override {
        test::FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        clock_ = std::make_shared<FakeClock>(kMon + 0.5);
        SetClock(clock_);
    }

    // The currency is "$" unless the caller names SLF_Currency, even with an empty value as for
    // BARE below, so the column never goes into the insert twice.
    void Security(const char* symbol, std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"SLF_Symbol", symbol}};
        bool currency = false;
        for (const test::ColValue& c : more) currency = currency || std::string(c.name) == "SLF_Currency";
        if (!currency) cols.push_back({"SLF_Currency", "$"});
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(kSLF, cols);
    }
    // time < 0: no time of day
    void Price(const char* symbol, TDateTime date, double close, const char* source = "Y", TDateTime time = -1,
               bool intraday = false) {
        std::vector<test::ColValue> cols{{"SPH_Symbol", symbol},     {"SPH_Date", Variant::FromDate(date)},
                                         {"SPH_Close", close},       {"SPH_DataSource", source},
                                         {"SPH_TempRecord", intraday}};
        // A time of 0 is stored as midnight; only a negative one leaves the column out.
        if (time >= 0) cols.push_back({"SPH_Time", Variant::FromDate(time)});
        Insert(kSPH, cols);
    }
    // Deletes the rows by plain SQL, past the price cache, which stays as it was. A price still
    // found afterwards can therefore only come from the cache.
    void NoPrices() { db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSPH))); }
    void Account(const char* acct, const char* baseCurrency, const char* custodian = "") {
        Insert(kADT, {{"ADT_ClientAccountNumber", acct}, {"ADT_BaseCurrency", baseCurrency},
                      {"ADT_Custodian", custodian}});
    }

    // Starts from the caller's download kind in a fresh Got, so a kind changed by one look-up
    // reaches the next only when a test passes g.dnload on itself.
    Got Look(const Ask& a) {
        Got g;
        g.dnload = a.dnload;
        g.price = Ops().GetPHMktPrice(a.date, a.symbol, a.orig, false, g.source, g.when, g.dnload, g.intraday,
                                      a.priorDays, a.wait, a.custCode);
        return g;
    }
    // The cache holds one list per day, found by the day's serial number as text; a negative index
    // means that nothing has been filed for that day.
    bool DayCached(TDateTime day) { return Ops().ClosePriceLists.IndexOf(DateToSerialStr(day)) >= 0; }

    test::TaggedRecClassesScope tagged_;
    std::shared_ptr<FakeClock> clock_;
};

// ---- the cache

TEST_P(PricesDb, AWeekendIsServedFromFridaysCacheUntilAFailedLookupFilesTheDaysZeroEntry) {
    Security("ACME");
    Security("BOLT");
    Price("ACME", kFri, 10.0);
    // This look-up also files Friday's price, on which the rest of the test lives.
    EXPECT_EQ(Look({"ACME", kFri}).price, 10.0);
    NoPrices();  // from here on only the cache knows the price

    // The caller's own price of 1.5 differs from the stored 10.0, so a miss would show in the
    // result.
    Got sat = Look({"ACME", kSat, Variant(1.5)});
    EXPECT_EQ(sat.price, 10.0);
    EXPECT_EQ(sat.when, kFri);
    EXPECT_EQ(sat.source, "Y");
    // The look-up for Saturday has filed nothing under that day, so the walk from Sunday still
    // passes over Saturday and reaches Friday's list.
    EXPECT_EQ(Look({"ACME", kSun}).price, 10.0);

    // Another symbol's failed Saturday look-up files Saturday: the walk stops there, and there is no
    // entry for ACME on that day.
    EXPECT_EQ(Look({"BOLT", kSat, Variant(2.0)}).price, 2.0);
    EXPECT_TRUE(DayCached(kSat));
    // Saturday's list now exists without ACME, and Sunday's walk back ends at it too. The table is
    // empty, so both days give the caller's 1.5 with no source and no date.
    for (TDateTime day : {kSat, kSun}) {
        const Got g = Look({"ACME", day, Variant(1.5)});
        EXPECT_EQ(g.price, 1.5) << DateToSerialStr(day);
        EXPECT_EQ(g.when, 0);
        EXPECT_EQ(g.source, "");
    }
    // Friday itself still hits.
    EXPECT_EQ(Look({"ACME", kFri}).price, 10.0);
}

TEST_P(PricesDb, ASecondLookupComesFromTheCacheWithTheSameDateTimeAndSourceUntilCleared) {
    Security("ACME");
    const TDateTime time = EncodeTime(15, 45, 0, 0);
    Price("ACME", kFri, 12.5, "Northgate", time);
    const Got first = Look({"ACME", kFri});
    EXPECT_EQ(first.price, 12.5);
    EXPECT_EQ(first.source, "Northgate");
    // The time is returned as a fraction added to the day; 1e-9 of a day is less than a tenth of a
    // millisecond and only allows for rounding.
    EXPECT_NEAR(first.when, kFri + time, 1e-9);
    NoPrices();

    // The second date is 18:00 on the same Friday: the time of day in the question plays no part
    // in finding the day's list.
    for (TDateTime asked : {kFri, kFri + 0.75}) {
        const Got again = Look({"acme", asked, Variant(1.0)});  // symbols are found without regard to case
        EXPECT_EQ(again.price, 12.5);
        EXPECT_NEAR(again.when, first.when, 1e-9);
        // The cache keeps only the first four characters of the source, so "Northgate" comes back
        // as "Nort" from the second look-up on.
        EXPECT_EQ(again.source, "Nort");
        EXPECT_FALSE(again.intraday);
    }
    Ops().ClearPriceLists();
    EXPECT_EQ(Ops().ClosePriceLists.Count(), 0);
    // With the lists cleared and the table empty there is nothing left to find, and the caller's
    // 1.0 comes back.
    EXPECT_EQ(Look({"ACME", kFri, Variant(1.0)}).price, 1.0);
}

TEST_P(PricesDb, AHandEnteredZeroPriceCountsAndIsCachedAnotherZeroIsMissing) {
    Security("SYMA");
    Security("SYMB");
    // Both rows hold zero and differ only in the source: "#" makes the zero a real price, with any
    // other source tried here it counts as no price.
    Price("SYMA", kFri, 0.0, "#");
    Price("SYMB", kFri, 0.0, "Y");

    const Got manual = Look({"SYMA", kSat, Variant(3.0)});
    // A result of 0.0 rather than the caller's 3.0 shows that the zero was accepted, with Friday's
    // date although Saturday was asked.
    EXPECT_EQ(manual.price, 0.0);
    EXPECT_EQ(manual.source, "#");
    EXPECT_EQ(manual.when, kFri);
    EXPECT_TRUE(DayCached(kFri));  // filed under the price's own day

    Ops().ClearPriceLists();
    const Got missing = Look({"SYMB", kSat, Variant(3.0)});
    EXPECT_EQ(missing.price, 3.0);  // the caller's price stands
    EXPECT_EQ(missing.source, "");
    EXPECT_EQ(missing.when, 0);
    // The rejected zero is not filed under its own day, and the failed look-up leaves no list for
    // Saturday either.
    EXPECT_FALSE(DayCached(kFri));
    EXPECT_FALSE(DayCached(kSat));
}

TEST_P(PricesDb, AnIntradayPriceServesFromTheCacheUntilTheHourTurns) {
    clock_->Set(kMon + EncodeTime(20, 10, 0, 0));
    Security("ACME");
    Price("ACME", kMon, 5.0, "Y", EncodeTime(20, 5, 0, 0), true);
    const Got first = Look({"ACME", kMon});
    EXPECT_EQ(first.price, 5.0);
    // The flag differs between the two ways to a price: the first read of today's row reports
    // false, the cached answer below reports true for the same price.
    EXPECT_FALSE(first.intraday);  // a price of the day asked is handed out as a close

    // Changing the row behind the cache makes the two sources tell apart: 5 comes from the cache,
    // 6 from the table.
    db.Execute("UPDATE " + std::string(RecTypeTableName(kSPH)) + " SET SPH_Close = 6");
    const Got cached = Look({"ACME", kMon});
    EXPECT_EQ(cached.price, 5.0);
    EXPECT_TRUE(cached.intraday);
    // 20:10 plus 50 minutes is exactly 21:00, the first moment of a new hour, so the cached 5 is
    // dropped and the row is read again.
    clock_->Advance(std::chrono::minutes(50));
    EXPECT_EQ(Look({"ACME", kMon}).price, 6.0);

    // An intraday row of an earlier day is a close only when stamped at 16:00 or later.
    Security("SYMA");
    Security("SYMB");
    // The two stamps sit on either side of the limit: 15:59 is passed over and gives the caller's
    // 1.0, 16:00 counts as a close and gives 8.0.
    Price("SYMA", kFri, 7.0, "Y", EncodeTime(15, 59, 0, 0), true);
    Price("SYMB", kFri, 8.0, "Y", EncodeTime(16, 0, 0, 0), true);
    EXPECT_EQ(Look({"SYMA", kFri, Variant(1.0)}).price, 1.0);
    EXPECT_EQ(Look({"SYMB", kFri, Variant(1.0)}).price, 8.0);
}

// ---- what the security and the history say

TEST_P(PricesDb, TheSecuritysValuationRuleAndTheHistoryDecideThePrice) {
    // With value method 2 the price is one divided by the factor, here 1 / 4 = 0.25. UNIT's factor
    // of 0 cannot be divided by and gives 1.0.
    Security("FACT", {{"SLF_ValueMethod", 2}, {"SLF_PriceFactor", 4.0}});
    Security("UNIT", {{"SLF_ValueMethod", 2}, {"SLF_PriceFactor", 0.0}});
    Security("NONE", {{"SLF_ValueMethod", 1}});
    Security("OWN", {{"SLF_ValueMethod", 3}});
    Security("SPCL", {{"SLF_Special", 1}});
    Security("ACME");
    Security("EUR", {{"SLF_Currency", "EUR"}, {"SLF_ValueMethod", 1}});
    Security("EUR>$", {{"SLF_Currency", "$"}, {"SLF_ValueMethod", 1}});
    Security("EUR}$", {{"SLF_Currency", "$"}, {"SLF_ValueMethod", 2}});
    Security("AC_ME");
    // FACT, NONE and OWN get a row of 7.0 as well, to prove that their valuation rule wins over
    // the history. UNIT and SPCL have no row at all and still get a price.
    for (const char* s : {"FACT", "NONE", "OWN", "ACME", "EUR", "EUR>$", "EUR}$", "AC_ME", "NOSLF"}) Price(s, kFri, 7.0);
    // The question carries a time of day, yet the cases expect plain kFri back, also where the
    // price comes from a rule and not from a row.
    const TDateTime asked = kFri + 0.4;
    // A result of 9.0 with an empty source and date 0 means that nothing was found and the
    // caller's price stands. Where the caller's price is the text "x", which is no number, the
    // last case gives 0.0 instead.
    struct Case {
        Ask ask;
        double price;
        const char* source;
        TDateTime when;
    } cases[] = {
        {{"FACT", asked, Variant(9.0)}, 0.25, "unit", kFri},
        {{"UNIT", asked, Variant(9.0)}, 1.0, "unit", kFri},
        {{"NONE", asked, Variant(9.0)}, 0.0, "zero", kFri},
        {{"OWN", asked, Variant(9.0)}, 9.0, "", 0},
        {{"SPCL", asked, Variant(9.0)}, 1.0, "unit", kFri},
        {{"EUR", asked, Variant(9.0)}, 7.0, "Y", kFri},    // a currency's own symbol
        {{"EUR>$", asked, Variant(9.0)}, 7.0, "Y", kFri},  // currency pairs
        {{"EUR}$", asked, Variant(9.0)}, 7.0, "Y", kFri},
        {{"NOSLF", asked, Variant(9.0)}, 9.0, "", 0},      // no security row
        {{"   ", asked, Variant(9.0)}, 9.0, "", 0},
        {{"ACME", asked, Variant("9.5")}, 7.0, "Y", kFri},
        {{"'AC ME'", asked, Variant("x")}, 7.0, "Y", kFri},  // sanitised: AC_ME
        {{"ACME", asked, Variant("x"), DL::DontDLorFetch}, 0.0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ask.symbol);
        // Needed for the last case: ACME's 7.0 was cached two cases earlier and would be handed
        // out even under DontDLorFetch, as the check after the loop shows.
        Ops().ClearPriceLists();
        const Got g = Look(c.ask);
        EXPECT_EQ(g.price, c.price);
        EXPECT_EQ(g.source, c.source);
        EXPECT_EQ(g.when, c.when);
    }
    // Fetching is off, but a cached price is still handed out.
    Ops().ClearPriceLists();
    // Called only to file ACME's price in the cache; the result does not matter.
    Look({"ACME", kFri});
    EXPECT_EQ(Look({"ACME", kFri, Variant(), DL::DontDLorFetch}).price, 7.0);
}

TEST_P(PricesDb, TheStaleWindowComesFromTheSecurityAndPriorDays) {
    // Rows 4 (Monday 13 May) and 6 days (Saturday 11 May) before Friday 17 May.
    struct Case {
        int maxStale;
        std::uint16_t priorDays;
        int daysBack;
        double price;
    } cases[] = {
        {0, 0, 4, 1.0}, {5, 0, 4, 8.0}, {5, 0, 6, 1.0}, {0, 4, 4, 8.0}, {0, 3, 4, 1.0}, {-2, 0, 1, 8.0}, {-2, 0, 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxStale << " stale days, " << c.priorDays << " prior days, "
                                        << c.daysBack << " back");
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSLF)));
        NoPrices();
        Ops().ClearPriceLists();
        // The security's row is replaced by plain SQL, so the record remembered for ACME must be
        // dropped too, or a case could run with the window of the case before.
        Ops().PFXcalcs()->ResetRelevantSLFrec("ACME");
        Security("ACME", {{"SLF_MaxStalePriceDays", c.maxStale}});
        Price("ACME", kFri - c.daysBack, 8.0);
        const Got g = Look({"ACME", kFri, Variant(1.0), DL::DontDnload, c.priorDays});
        EXPECT_EQ(g.price, c.price);
        // The date is that of the row used, not of the day asked, and 0 when the caller's price
        // was returned.
        EXPECT_EQ(g.when, c.price == 8.0 ? kFri - c.daysBack : 0);
    }
}

TEST_P(PricesDb, ALongCusipStandsInForASymbolWithoutHistoryAndFutureDaysNeedTheirOwnRow) {
    // The prices are stored under the CUSIP as their symbol. Eight characters are long enough to
    // stand in for ACME, seven are not, so BOLT gets the caller's 1.0.
    Security("ACME", {{"SLF_Cusip", "12345678"}});
    Security("BOLT", {{"SLF_Cusip", "1234567"}});
    Price("12345678", kFri, 4.0);
    Price("1234567", kFri, 5.0);
    EXPECT_EQ(Look({"ACME", kFri}).price, 4.0);
    EXPECT_EQ(Look({"BOLT", kFri, Variant(1.0)}).price, 1.0);

    // A future day: its own row, or nothing within the security's window from three days back.
    const TDateTime thu = kMon + 3;
    Security("SYMA");
    // Friday 17 May lies six days before Thursday 23 May. SYMB's setting of 6 lets that row count,
    // while SYMC, without a setting, gets the caller's 1.0 from the same history.
    Security("SYMB", {{"SLF_MaxStalePriceDays", 6}});
    Security("SYMC");
    Price("SYMA", thu, 3.0);
    Price("SYMB", kFri, 2.0);
    Price("SYMC", kFri, 2.0);
    EXPECT_EQ(Look({"SYMA", thu}).price, 3.0);
    EXPECT_EQ(Look({"SYMB", thu, Variant(1.0)}).price, 2.0);
    EXPECT_EQ(Look({"SYMC", thu, Variant(1.0)}).price, 1.0);
}

TEST_P(PricesDb, UnderMultiCustodianPricingTheCustodiansOwnRowsComeFirst) {
    Security("ACME", {{"SLF_MaxStalePriceDays", 3}});
    Price("ACME", kThu, 20.0, "OTH");
    Price("ACME", kFri, 21.0, "NGT");
    // With the switch on, OTH gets its own Thursday price of 20.0 although Friday has a newer row
    // from NGT. A code without rows, or an empty one, falls back to Friday's 21.0, as does every
    // code with the switch off.
    struct Case {
        bool multi;
        const char* code;
        double price;
    } cases[] = {{false, "OTH", 21.0}, {true, "OTH", 20.0}, {true, "NGT", 21.0}, {true, "ZZZ", 21.0}, {true, "", 21.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.multi << " " << c.code);
        Ops().MultiCustodianPricing = c.multi;
        // A price filed by the case before would otherwise answer without regard to the custodian
        // under test.
        Ops().ClearPriceLists();
        EXPECT_EQ(Look({"ACME", kFri, Variant(), DL::DontDnload, 0, false, c.code}).price, c.price);
    }
}

// ---- what is handed to the download job

TEST_P(PricesDb, TheSecuritysDownloadKindAndTheDayDecideWhetherAndFromWhenADownloadIsAsked) {
    // Submissions are only recorded and no row is written, so a case without a price of its own
    // ends with the caller's 1.0 even when a download was asked for.
    test::RecordingJobSubmitterScope jobs;
    Ops().DownloadsActive = true;
    const TDateTime wednesday = kMon + 2;
    // The stored kind can override a caller who allows downloads: SYMB asks even though the day
    // has a price, SYMC and SYMD never ask. A caller's DontDnload wins over the stored kind, as
    // SYMF shows. The request starts one day back at the least; SYMG starts 3 + 2 = 5 days back,
    // stale days plus prior days. SYMH asks for a day still to come, for which nothing is
    // submitted.
    struct Case {
        const char* symbol;
        int stored;  // SLF_DownLoadType
        int maxStale;
        std::uint16_t priorDays;
        DL caller;
        TDateTime asked;
        bool dayPriced;
        TDateTime start;  // 0: nothing submitted
        DL after;
        double price;
    } cases[] = {
        {"SYMA", 0, 0, 0, DL::DnloadIfNeeded, kFri, true, 0, DL::DnloadIfNeeded, 7.0},
        {"SYMB", 1, 0, 0, DL::DnloadIfNeeded, kFri, true, kThu, DL::AlwaysDownload, 7.0},
        {"SYMC", 2, 0, 0, DL::DnloadIfNeeded, kFri, false, 0, DL::DontDnload, 1.0},
        {"SYMD", 3, 0, 0, DL::DnloadIfNeeded, kFri, false, 0, DL::DontDnload, 1.0},
        {"SYME", 9, 0, 0, DL::DnloadIfNeeded, kFri, false, kThu, DL::DnloadIfNeeded, 1.0},  // unknown: if needed
        {"SYMF", 1, 0, 0, DL::DontDnload, kFri, false, 0, DL::DontDnload, 1.0},
        {"SYMG", 0, 3, 2, DL::DnloadIfNeeded, kFri, false, kFri - 5, DL::DnloadIfNeeded, 1.0},
        {"SYMH", 0, 0, 0, DL::DnloadIfNeeded, wednesday, false, 0, DL::DnloadIfNeeded, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        // Drops the requests of the case before, so that the count below belongs to this symbol
        // alone.
        jobs.Recorder().Clear();
        Security(c.symbol, {{"SLF_DownLoadType", c.stored}, {"SLF_MaxStalePriceDays", c.maxStale}});
        if (c.dayPriced) Price(c.symbol, c.asked, 7.0);
        const Got g = Look({c.symbol, c.asked, Variant(1.0), c.caller, c.priorDays});
        EXPECT_EQ(g.price, c.price);
        EXPECT_EQ(g.dnload, c.after);
        const std::vector<test::TRecordedSubmission> subs = jobs.Submissions();
        if (c.start == 0) {
            EXPECT_TRUE(subs.empty());
            continue;
        }
        // ASSERT and not EXPECT, because the lines after it read subs[0].
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0].Job, 3);
        EXPECT_EQ(subs[0].Symbols, std::vector<std::string>{c.symbol});
        EXPECT_EQ(subs[0].DownloadType,
                  DownloadDataTypeSet({DownloadDataType::dl_Historic, DownloadDataType::dl_Distributions}));
        EXPECT_EQ(subs[0].StartDate, c.start);
        EXPECT_EQ(subs[0].EndDate, c.asked);
        EXPECT_TRUE(subs[0].UseUserDates);
    }
    // The kind a security hands back still lets the caller's next symbol read its history.
    Security("SYMJ", {{"SLF_DownLoadType", 3}});
    Security("SYMK");
    Price("SYMK", kFri, 8.0);
    // One variable serves both calls, as in a caller's loop over symbols. SYMJ's kind turns
    // downloads off in it; were DontDLorFetch left there instead, SYMK's row would not be read and
    // 1.0 would come back.
    DL reused = DL::DnloadIfNeeded;
    std::string source;
    TDateTime at = 0;
    bool intraday = false;
    Ops().GetPHMktPrice(kFri, "SYMJ", Variant(1.0), true, source, at, reused, intraday, 0, false, "");
    EXPECT_EQ(Ops().GetPHMktPrice(kFri, "SYMK", Variant(1.0), true, source, at, reused, intraday, 0, false, ""), 8.0);
}

// ---- exchange rates and currencies

TEST_P(PricesDb, ExchangeRatesComeFromEitherPairOrFromBothCurrenciesOfOneDay) {
    // Only the pair from "$" to EUR is stored, so the rate from EUR to "$" is its reciprocal, 1 /
    // 0.8 = 1.25.
    Security("$>EUR", {{"SLF_Currency", "EUR"}});
    Price("$>EUR", kFri, 0.8);
    Security("GBP>$");
    Price("GBP>$", kFri, 1.25);
    Security("CHF}$");
    Price("CHF}$", kFri, 1.1);
    Security("JPY", {{"SLF_Currency", "JPY"}});
    Price("JPY", kFri, 0.0064);
    // The three stale days make Thursday's NOK price a valid one for Friday. The default is then
    // due to the differing days and not to a missing price; dividing the two would give about
    // 0.97.
    Security("NOK", {{"SLF_Currency", "NOK"}, {"SLF_MaxStalePriceDays", 3}});
    Price("NOK", kThu, 0.09);
    Security("SEK", {{"SLF_Currency", "SEK"}});
    Price("SEK", kFri, 0.093);
    struct Case {
        const char* from;
        const char* to;
        const char* base;
        double rate;
        TDateTime when;
    } cases[] = {
        {"EUR", "$", "$", 1.25, kFri},     // only the reverse pair
        {"EUR", "$", "GBP", 1.25, kFri},   // the account's base currency makes no difference
        {"GBP", "$", "$", 1.25, kFri},
        {"CHF", "$", "$", 1.1, kFri},      // the second separator
        {"JPY", "$", "$", 0.0064, kFri},   // the currency's own price, "$" without one
        {"NOK", "SEK", "$", 0.5, 0},       // prices of different days: the default
        {"SEK", "NOK", "$", 0.5, 0},
        {"", "$", "$", 0.5, 0},
        {"AUD", "$", "$", 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Starts at a value no case expects, so a 0 afterwards was written by the call.
        TDateTime when = -1;
        EXPECT_NEAR(Ops().GetExchgRate(kFri, c.from, c.to, c.base, false, 0.5, when, ""), c.rate, 1e-12);
        EXPECT_EQ(when, c.when);
    }
}

TEST_P(PricesDb, AnAccountsRateForASecurityGoesFromTheSecuritysCurrencyToTheAccountsBase) {
    Account("A1", "$", "OTH");
    Account("A2", "", "");
    Security("BOLT", {{"SLF_Currency", "EUR"}});
    Security("ACME");
    // Three stale days let the Thursday row of custodian OTH count for Friday; NGT's Friday row is
    // the one used without multi-custodian pricing.
    Security("EUR>$", {{"SLF_MaxStalePriceDays", 3}});
    Price("EUR>$", kThu, 1.2, "OTH");
    Price("EUR>$", kFri, 1.1, "NGT");
    // The date tells where a rate came from. Cash leaves it untouched at -1, equal currencies give
    // 1.0 with the asked moment including its 06:00, and a rate from the history gives the day of
    // its row. The pair EUR>$ has "$" as its currency, like the base, yet its rate is its own
    // price and not 1.0.
    struct Case {
        const char* acct;
        const char* symbol;
        bool multi;
        double rate;
        TDateTime when;
    } cases[] = {
        {"A1", "(CASH)", false, 1.0, -1},  // untouched
        {"A1", "ACME", false, 1.0, kFri + 0.25},
        {"A1", "NOSLF", false, 1.0, kFri + 0.25},  // a missing security is in the base currency
        {"A2", "ACME", false, 1.0, kFri + 0.25},   // no base of its own: the user's, "$"
        {"A1", "BOLT", false, 1.1, kFri},
        {"A1", "BOLT", true, 1.2, kThu},  // the account's custodian's rows
        {"A1", "EUR>$", false, 1.1, kFri},
        {"A1", "EUR>$", true, 1.2, kThu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + c.symbol + (c.multi ? " multi-custodian" : ""));
        Ops().MultiCustodianPricing = c.multi;
        Ops().ClearPriceLists();
        TDateTime when = -1;
        EXPECT_NEAR(Ops().GetXrateForAcctDateAndSymbol(c.acct, kFri + 0.25, c.symbol, when, 0.7), c.rate, 1e-12);
        EXPECT_EQ(when, c.when);
    }
    // No rate at all: the caller's.
    Security("GBPCO", {{"SLF_Currency", "GBP"}});
    // Unlike the cash case, a failed search does write the date: -1 becomes 0, while the rate is
    // the caller's 0.7. Multi-custodian pricing is still on from the last case.
    TDateTime when = -1;
    EXPECT_EQ(Ops().GetXrateForAcctDateAndSymbol("A1", kFri, "GBPCO", when, 0.7), 0.7);
    EXPECT_EQ(when, 0);
}

TEST_P(PricesDb, CurrenciesFallBackFromTheSecurityToTheGivenBaseToTheAccount) {
    Account("A1", "EUR");
    Account("A2", "  ");
    Security("BOLT", {{"SLF_Currency", "GBP"}});
    Security("BARE", {{"SLF_Currency", ""}});
    EXPECT_EQ(Ops().GetBaseCurrency("A1"), "EUR");
    EXPECT_EQ(Ops().GetBaseCurrency("A2"), "$");
    EXPECT_EQ(Ops().GetBaseCurrency("NOPE"), "$");
    // A2's currency is blank, so its base follows the user's preference at once.
    Ops().UserPrefs().BaseCurrency = "CHF";
    EXPECT_EQ(Ops().GetBaseCurrency("A2"), "CHF");

    // A currency on the security beats both others, then the given base, then the account's. With
    // neither base nor account the answer is empty: the user's CHF set above is not used.
    struct Case {
        const char* base;
        const char* symbol;
        const char* acct;
        const char* currency;
    } cases[] = {
        {"$", "BOLT", "A1", "GBP"},   {"$", "NOSLF", "A1", "$"},  {"$", "BARE", "A1", "$"},
        {"", "BARE", "A1", "EUR"},    {"", "(CASH)", "A1", "EUR"}, {"$", "(CASH)", "A1", "$"},
        {"", "(CASH)", "", ""},       {"", "NOSLF", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ops().GetCurrencyFromSymbol(c.base, c.symbol, c.acct), c.currency)
            << c.base << " " << c.symbol << " " << c.acct;
}

QV_BOTH_BACKENDS(PricesDb);

// ---- downloads through the service's own job server

class PricesServer : public PricesDb {
protected:
    void SetUp() override {
        PricesDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Ops().DownloadsActive = true;
        Security("ACME");
    }
    void TearDown() override {
        // The sink set by a test refers to a vector local to its body, which is gone by now. It
        // must be removed before the base class tears down, as a trace line written there would go
        // into that vector.
        SetDebugTraceSink(nullptr);
        cDebugLevel = 0;
        PricesDb::TearDown();
    }
};

TEST_P(PricesServer, AMissingPriceIsDownloadedWithTheKindsOfTheHourAndReadBack) {
    // For today the kinds change at 19:30: one second earlier gives "1", the full minute "6". An
    // earlier day gets "6" at noon already. The start is the day before the one asked in each
    // case.
    struct Case {
        const char* name;
        TDateTime now;
        TDateTime asked;
        const char* kinds;
        TDateTime start;
    } cases[] = {
        {"today before the evening", kMon + EncodeTime(19, 29, 59, 0), kMon, "1", kSun},
        {"today from 19:30", kMon + EncodeTime(19, 30, 0, 0), kMon, "6", kSun},
        {"an earlier day", kMon + 0.5, kFri, "6", kThu},
    };
    // Counts over all cases, because one server lives through the whole loop.
    std::size_t connection = 0;
    RecordingJobServer server;
    SetJobServerPort(server.Port());
    // The job writes the day's row on a connection of its own, as the download job would; with a
    // short busy time-out, so that a write transaction left open by the facade would show.
    test::DownloadPriceWriter writer(server, OtherConnection(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the row the job wrote in the case before; together with the cleared cache this
        // makes the price missing again.
        NoPrices();
        Ops().ClearPriceLists();
        clock_->Set(c.now);
        writer.Writes({{"ACME", c.asked, 42.0}}, true);
        // With wait set the call reads the history again after submitting, which is how the 42.0
        // written meanwhile gets into this same answer.
        const Got g = Look({"ACME", c.asked, Variant(1.0), DL::DnloadIfNeeded, 0, true});
        // Checked before the price, so that a failed write by the job shows its own message first.
        EXPECT_EQ(writer.Error(), "");
        EXPECT_EQ(g.price, 42.0);
        EXPECT_EQ(g.source, "DL");
        EXPECT_EQ(g.when, c.asked);
        EXPECT_EQ(g.dnload, DL::DnloadIfNeeded);
        const std::vector<std::string> expected{"3",
                                                c.kinds,
                                                "True",
                                                "ACME",
                                                DateToSerialStr(c.start),
                                                DateToSerialStr(c.asked),
                                                "Orvandel_Status_100"};
        EXPECT_EQ(server.Received(connection++), expected);
        // Now cached: no second download.
        EXPECT_EQ(Look({"ACME", c.asked, Variant(1.0), DL::DnloadIfNeeded}).price, 42.0);
        EXPECT_EQ(server.ConnectionCount(), connection);
    }
}

TEST_P(PricesServer, TheCallerWaitsForTheDownloadOnlyWhenAskedAndThroughTheClock) {
    // A submitter that answers at once and writes nothing: the socket's own waits for an answer
    // would otherwise add clock steps whenever the machine is slow.
    test::RecordingJobSubmitterScope submitter;
    std::int64_t slept[2] = {0, 0};
    // wait also serves as the index: slept[0] is the look-up that does not wait, slept[1] the one
    // that does.
    for (bool wait : {false, true}) {
        Ops().ClearPriceLists();
        const std::int64_t before = clock_->TotalSleptMs();
        const Got g = Look({"ACME", kFri, Variant(1.0), DL::DnloadIfNeeded, 0, wait});
        slept[wait] = clock_->TotalSleptMs() - before;
        EXPECT_EQ(g.price, 1.0);
        EXPECT_EQ(g.dnload, DL::DnloadIfNeeded);  // taken: the job may still come
    }
    // Both look-ups submit; wait decides only whether the answer is read again.
    EXPECT_EQ(submitter.Submissions().size(), 2u);
    // Taking the difference leaves out any sleep common to both, so only the 500 ms of the
    // repeated reads remain.
    EXPECT_EQ(slept[1] - slept[0], 10 * 50);  // ten more reads, 50 ms apart
}

TEST_P(PricesServer, ARefusedSubmissionTurnsDownloadsOffForTheCaller) {
    std::vector<std::string> traces;
    SetDebugTraceSink([&traces](const std::string& line) { traces.push_back(line); });
    cDebugLevel = 1;
    Security("BOLT", {{"SLF_MaxStalePriceDays", 1}});
    // Thursday's price is one day old and within the window, but Friday has no row of its own, so
    // a download is still asked for.
    Price("BOLT", kThu, 3.0);
    // The code is the number expected after "Res=" in the trace; -1 means that the number is not
    // checked.
    struct Case {
        const char* name;
        std::vector<RecordingJobServer::Step> script;
        int code;
    } cases[] = {
        {"another status line", {RecordingJobServer::Line("Orvandel_Status_102")}, 2},
        {"closed without an answer", {}, -1},
        {"no job server", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traces.clear();
        Ops().ClearPriceLists();
        RecordingJobServer server(c.script);
        ClosedPort nobody;
        // Code 1 marks the case that goes to a port nobody listens on; its server is then never
        // contacted and its connection count stays at 0.
        SetJobServerPort(c.code == 1 ? nobody.Port() : server.Port());
        Got g = Look({"BOLT", kFri, Variant(1.0), DL::DnloadIfNeeded});
        EXPECT_EQ(g.dnload, DL::DontDnload);
        EXPECT_EQ(g.price, 3.0);  // the stale price the history gave stays
        EXPECT_EQ(g.when, kThu);
        bool traced = false;
        // The space after the number is part of the search, so that "Res=1 " does not match a
        // longer number such as 10.
        for (const std::string& line : traces)
            traced = traced || (line.find("  Download failed for BOLT Res=") != std::string::npos &&
                                line.find(" Turning Download off") != std::string::npos &&
                                (c.code < 0 || line.find("Res=" + std::to_string(c.code) + " ") != std::string::npos));
        EXPECT_TRUE(traced);
        // The caller's next look-ups no longer try.
        const std::size_t connections = server.ConnectionCount();
        // Clearing the cache makes the next look-up read the history, so the missing connection is
        // due to the kind handed back in g.dnload and not to a cached price.
        Ops().ClearPriceLists();
        EXPECT_EQ(Look({"BOLT", kFri, Variant(1.0), g.dnload}).price, 3.0);
        EXPECT_EQ(server.ConnectionCount(), connections);
    }

    // Without a download service nothing is submitted.
    traces.clear();
    Ops().DownloadsActive = false;
    RecordingJobServer server;
    SetJobServerPort(server.Port());
    Ops().ClearPriceLists();
    // A service that is switched off is no refusal: the caller's kind comes back unchanged, and
    // only the trace line tells that nothing was sent.
    EXPECT_EQ(Look({"ACME", kFri, Variant(1.0), DL::DnloadIfNeeded}).dnload, DL::DnloadIfNeeded);
    EXPECT_EQ(server.ConnectionCount(), 0u);
    bool traced = false;
    // Compares the end of the line only, so whatever precedes the message does not matter.
    for (const std::string& line : traces) traced = traced || line.ends_with("  No Download Service Active!");
    EXPECT_TRUE(traced);
}

TEST_P(PricesServer, ASubmitterThatRaisesTurnsDownloadsOffAndPassesTheErrorOn) {
    // Only SubmitDLJob matters here, since a missing price goes through it; the other jobs just
    // answer Done.
    class Raising final : public TJobSubmitter {
    public:
        TAutoSubmitResult SubmitDLJob(const StringList&, DownloadDataTypeSet, TDateTime, TDateTime, bool) override {
            throw Exception("no route to the job server");
        }
        TAutoSubmitResult SubmitSymbolLookupJob(const StringList&, bool) override { return TAutoSubmitResult::Done; }
        TAutoSubmitResult SubmitSLFPerturbPPOJob(const std::string&, const std::string&) override {
            return TAutoSubmitResult::Done;
        }
        TAutoSubmitResult SubmitReconJob(const std::string&, const StringList&) override {
            return TAutoSubmitResult::Done;
        }
        TAutoSubmitResult SubmitOpenLotReconJob(const std::string&, const StringList&) override {
            return TAutoSubmitResult::Done;
        }
        TAutoSubmitResult SubmitRGainsReconJob(const std::string&, const StringList&) override {
            return TAutoSubmitResult::Done;
        }
        TAutoSubmitResult SubmitIntraDayPriceJob(const std::string&, const StringList&, TDateTime) override {
            return TAutoSubmitResult::Done;
        }
    };
    // The destructor takes the raising factory out again however the test ends, so it cannot reach
    // a later test.
    struct FactoryScope {
        FactoryScope() { SetJobSubmitterFactory([] { return std::make_unique<Raising>(); }); }
        ~FactoryScope() { SetJobSubmitterFactory(nullptr); }
    } raising;
    std::string source;
    TDateTime when = 0;
    // Look would lose its Got when the exception passes through, so the call is made directly with
    // variables that outlive it.
    DL dnload = DL::DnloadIfNeeded;
    bool intraday = false;
    EXPECT_THROW(Ops().GetPHMktPrice(kFri, "ACME", Variant(1.0), false, source, when, dnload, intraday, 0, false, ""),
                 Exception);
    // The kind must be set before the exception leaves the call; a caller that catches it and goes
    // on with the next symbol then no longer tries to download.
    EXPECT_EQ(dnload, DL::DontDnload);
}

// The tests are instantiated by fixture name, so those of the derived class need this line besides
// the one for PricesDb.
QV_BOTH_BACKENDS(PricesServer);

}  // namespace
}  // namespace qv::prices_test
