// Intraday prices on both engines: the refresh downloads from a recording job server on loopback,
// which writes the price-history rows of the download itself before it acknowledges, and then picks
// each symbol's price, prior close and source; the benchmark estimate of a fund; the refresh
// interval; the distribution adjustment of a prior close; the option look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "finops/FsvIntraDay.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "finops/testsupport/RecordingJobSubmitter.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::idb_test {
namespace {

// Record type numbers, passed to Insert, RecTypeTableName and FieldIdByName: securities are 19,
// price history 23 and distributions 24.
constexpr int kSLF = 19, kSPH = 23, kSDH = 24;

const TDateTime kMon = test::kFinOpsToday;  // Monday 20 May 2024: the market day
// The other days are offsets from the market day, so they stay valid only while that day is a
// Monday. Friday 17 May is then the prior market day, with a weekend between the two that several
// cases below rely on.
const TDateTime kTue = kMon + 1, kSat = kMon - 2, kFri = kMon - 3, kThu = kMon - 4, kWed = kMon - 5;

// A TDateTime counts days, with the time of day as the fraction: 10:30 adds 10.5 / 24 = 0.4375 to
// the day.
TDateTime At(TDateTime day, int hour, int minute) { return day + EncodeTime(hour, minute, 0, 0); }
std::string Serial(TDateTime day) { return DateToSerialStr(day); }

using Row = test::PriceRow;

// The fixture's clock is in the market's zone, at 10:00 of the market day.
class IntradayPricesDb : public test::FinOpsDb {
protected:
    // The base fixture runs first because the connections come from it. A skip or a fatal failure
    // in it only ends its own SetUp, so this one has to look at the outcome and stop before it
    // uses a database that may not be there.
    void SetUp() override {
        test::FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        clock_ = std::make_shared<FakeClock>(At(kMon, 10, 0));
        clock_->SetUtcOffsetSeconds(-5 * 3600);
        SetClock(clock_);
        server_ = std::make_unique<RecordingJobServer>();
        // The writer is tied to this server and writes over a second connection, so its rows reach
        // the tested code through the database and not through shared memory.
        writer_ = std::make_unique<test::DownloadPriceWriter>(*server_, OtherConnection());
        SetJobServerPort(server_->Port());
    }
    void TearDown() override {
        // The server goes before the writer, so no late job can call on a writer that is gone.
        // Both go before the base TearDown, since the writer works on a connection that came from
        // the base fixture. After a skipped SetUp the pointers are null and the resets do nothing.
        server_.reset();
        writer_.reset();
        test::FinOpsDb::TearDown();
    }

    // The extra columns are taken by value, so putting the symbol in front of them does not touch
    // the caller's list.
    void Security(const char* symbol, std::vector<test::ColValue> more = {}) {
        more.insert(more.begin(), test::ColValue{"SLF_Symbol", symbol});
        Insert(kSLF, more);
    }
    void Fund(const char* symbol, const char* benchmark) { Security(symbol, {{"SLF_BenchmarkIndex", benchmark}}); }
    // Cash distributions are given by the amount per share, splits by the quantity per share,
    // which is why the quantity defaults to 0.
    void Dist(const char* symbol, TDateTime day, const char* code, double amount, double quantity = 0) {
        Insert(kSDH, {{"SDH_Symbol", symbol},
                      {"SDH_Date", Variant::FromDate(day)},
                      {"SDH_DividendCode", code},
                      {"SDH_AmountPerShare", amount},
                      {"SDH_QuantityPerShare", quantity}});
    }
    // Rows already in the history.
    void Existing(std::vector<Row> rows) {
        for (const Row& r : rows) test::WritePriceRow(db, r);
    }
    // Rows the next download job writes, on a connection of its own, before it acknowledges.
    void DownloadWrites(std::vector<Row> rows) { writer_->Writes(std::move(rows)); }
    // A write that fails inside the job is reported here. Checking it for an empty text keeps a
    // missing row from looking like a wrong price choice.
    std::string HookError() { return writer_->Error(); }

    // Only the names are added. The price objects come from the refresh, so Entry can be used only
    // after one has run.
    void Hold(std::initializer_list<const char*> symbols) {
        for (const char* s : symbols) obj_.SymbPriceList.Add(s);
    }
    // Throws for a symbol that is not in the list and for one that still has no price object, so a
    // test stops with the symbol's name instead of following a null pointer.
    TIntraDayPriceObj& Entry(const char* symbol) {
        const int i = obj_.SymbPriceList.IndexOf(symbol);
        if (i < 0 || !obj_.SymbPriceList.Objects(i)) throw Exception(std::string("no entry for ") + symbol);
        return *obj_.SymbPriceList.ObjectAs<TIntraDayPriceObj>(i);
    }
    // Friday is passed as the prior market day and Monday as the market day. The list,
    // PriorDnLoadDT and latest_ all live on between calls, so a second refresh in one test starts
    // from what the first left behind.
    bool Refresh() { return Ops().RefreshSymbPriceList(obj_, latest_, kFri, kMon); }
    // The download request lines of a connection: kinds, user dates, symbols, start, end.
    std::vector<std::string> Request(std::size_t connection) {
        std::vector<std::string> lines = server_->Received(connection);
        // A request of the expected form has seven lines, led by "3"; the first and the last are
        // cut off and five remain. Anything else is returned whole, so that a failed comparison
        // shows what really arrived.
        if (lines.size() != 7 || lines[0] != "3") return lines;
        return {lines.begin() + 1, lines.end() - 1};
    }

    test::TaggedRecClassesScope tagged_;
    std::shared_ptr<FakeClock> clock_;
    std::unique_ptr<RecordingJobServer> server_;
    std::unique_ptr<test::DownloadPriceWriter> writer_;
    TFsvIntraDayObj obj_{kMon};
    TDateTime latest_ = 0;
};

// ---- the price choice

TEST_P(IntradayPricesDb, TheDownloadedRowsGiveEachSymbolItsPricePriorCloseAndSource) {
    // Only IDXFLAT has a security row of its own; IDXWIDE is known just as the benchmark named by
    // SYMAX. Both must still end up in the download request.
    Fund("SYMAX", "IDXWIDE");
    Fund("SYMBX", "IDXFLAT");
    Security("IDXFLAT");
    Dist("ACME", kMon, "DV+", 0.5);
    Hold({"ACME", "BOLT", "SYMAX", "SYMBX", "SYMCO", "USD$"});
    // A row is symbol, day, close, source and time. The zero closes of Monday for the two funds
    // must not pass for prices: they are what sends the funds to the benchmark estimate.
    DownloadWrites({{"ACME", kFri, 100, "Y"},
                    {"ACME", kMon, 101, "Northgate", EncodeTime(10, 30, 0, 0)},
                    {"BOLT", kFri, 50, "Y"},
                    {"SYMAX", kFri, 20, "Y"},
                    {"SYMAX", kMon, 0, "Y"},
                    {"IDXWIDE", kFri, 400},
                    {"IDXWIDE", kMon, 404, "DL", EncodeTime(10, 45, 0, 0)},
                    {"SYMBX", kFri, 20, "Y"},
                    {"SYMBX", kMon, 0, "Y"},
                    {"IDXFLAT", kFri, 404}});

    EXPECT_TRUE(Refresh());
    EXPECT_EQ(HookError(), "");

    // Sources are expected with at most four characters, so "Northgate" becomes "Nort" and
    // IDXWIDE, the source of an estimate, "IDXW". ACME's prior close is 100 - 0.5 = 99.5, and
    // SYMAX is estimated at 20 * 404 / 400 = 20.2.
    struct Want {
        const char* symbol;
        double price;
        double priorClose;
        const char* source;
        TDateTime priceDT;
        bool stale, missing, dlData;
    } wants[] = {
        // the day's row, the prior close less the day's dividend
        {"ACME", 101, 99.5, "Nort", At(kMon, 10, 30), false, false, true},
        // the latest row is the day before: its close is price and prior close, and it is not news
        {"BOLT", 50, 50, "", 0, false, false, false},
        // a fund without a price of the day, estimated from its benchmark's move (400 to 404)
        {"SYMAX", 20.2, 20, "IDXW", At(kMon, 10, 45), false, false, true},
        // without a benchmark price of the day the fund keeps its prior close
        {"SYMBX", 20, 20, "Prev", kFri, false, false, true},
        {"SYMCO", 0, 0, "", 0, true, true, false},
        {"USD$", 1, 1, "", 0, false, false, false},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.symbol);
        const TIntraDayPriceObj& e = Entry(w.symbol);
        EXPECT_DOUBLE_EQ(e.IntraDayPrice, w.price);
        EXPECT_DOUBLE_EQ(e.PriorClose, w.priorClose);
        EXPECT_EQ(e.DataSrc, w.source);
        // Times are compared within 1e-7 of a day, about 9 milliseconds, because adding a time
        // fraction to a day number rounds.
        EXPECT_NEAR(e.PriceDT, w.priceDT, 1e-7);
        EXPECT_EQ(e.IsStale, w.stale);
        EXPECT_EQ(e.IsMissing, w.missing);
        EXPECT_EQ(e.IsDLdata, w.dlData);
        EXPECT_FALSE(e.IsIntraDay);
    }
    // The latest price time of the market day.
    EXPECT_NEAR(latest_, At(kMon, 10, 45), 1e-7);
    EXPECT_TRUE(Logged("RefreshSymbPriceList, for 6 symbols at 10:00:00"));
    // The symbol without a price is logged as a line of its own, so an exact match is looked for.
    EXPECT_NE(std::find(log.begin(), log.end(), "SYMCO"), log.end());

    // Every held symbol that is not cash, each fund's benchmark after it; historic and distributions
    // from two days before the prior market day, user dates on.
    EXPECT_EQ(Request(0), (std::vector<std::string>{"6", "True", "ACME,BOLT,SYMAX,IDXWIDE,SYMBX,IDXFLAT,SYMCO",
                                                    Serial(kFri - 2), Serial(kMon)}));
}

TEST_P(IntradayPricesDb, OnlyALaterTimeOfTheDayIsNewsAndTheDaysPriceStaysInUseMeanwhile) {
    // The first run is at 10:00 and finds a price of 9:45. What counts as news is the price's own
    // time against the one the entry already holds, not the time of the run.
    Hold({"ACME", "BOLT"});
    Existing({{"ACME", kFri, 100}, {"BOLT", kFri, 50}});
    DownloadWrites({{"ACME", kMon, 101, "DL", EncodeTime(9, 45, 0, 0)}});
    EXPECT_TRUE(Refresh());
    EXPECT_DOUBLE_EQ(Entry("ACME").IntraDayPrice, 101);

    // 20 minutes on: the same rows are no news, yet the day's price is the one to apply.
    clock_->Set(At(kMon, 10, 20));
    EXPECT_FALSE(Refresh());
    EXPECT_EQ(server_->ConnectionCount(), 4u);  // every refresh widens its window: two requests each
    EXPECT_DOUBLE_EQ(Entry("ACME").IntraDayPrice, 101);
    EXPECT_DOUBLE_EQ(Entry("ACME").PriorClose, 100);
    EXPECT_EQ(Entry("ACME").DataSrc, "DL");
    EXPECT_NEAR(Entry("ACME").PriceDT, At(kMon, 9, 45), 1e-7);

    // A later price of the day is news.
    db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSPH)) + " WHERE SPH_Close = 101");
    DownloadWrites({{"ACME", kMon, 102, "DL", EncodeTime(10, 35, 0, 0)}});
    // 10:40 is 20 minutes after the second run and so past the 15-minute interval; within it the
    // new row would not be looked at.
    clock_->Set(At(kMon, 10, 40));
    // Zeroed so that the last check can be met only by a time this run has set, not by the 9:45
    // left from the first.
    latest_ = 0;
    EXPECT_TRUE(Refresh());
    EXPECT_DOUBLE_EQ(Entry("ACME").IntraDayPrice, 102);
    EXPECT_NEAR(Entry("ACME").PriceDT, At(kMon, 10, 35), 1e-7);
    EXPECT_NEAR(latest_, At(kMon, 10, 35), 1e-7);
}

// ---- the download list and the refresh interval

TEST_P(IntradayPricesDb, TheDownloadListTakesEachSymbolOnceAndFallsBackToTheLastResortSymbol) {
    Fund("SYMAX", "IDXWIDE");
    Fund("SYMDX", "IDXWIDE");
    Security("IDXWIDE");
    // Cash symbols are left out of the list, and when nothing remains VOO is asked for. A
    // benchmark goes in right after its fund unless it is already listed: SYMAX and SYMDX share
    // IDXWIDE and give SYMAX,IDXWIDE,SYMDX.
    struct Case {
        const char* name;
        std::vector<const char*> held;
        const char* listed;
    } cases[] = {
        {"no symbols", {}, "VOO"},
        {"only cash", {"(CASH)", "USD$", "MMKXX"}, "VOO"},
        {"a benchmark also held", {"ACME", "IDXWIDE", "SYMAX"}, "ACME,IDXWIDE,SYMAX"},
        {"two funds on one benchmark", {"SYMAX", "SYMDX"}, "SYMAX,IDXWIDE,SYMDX"},
    };
    std::size_t connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        obj_.SymbPriceList.Clear();
        obj_.PriorDnLoadDT = 0;
        for (const char* s : c.held) obj_.SymbPriceList.Add(s);
        // No history at all: nothing to pick, and the refresh time stays unset.
        EXPECT_FALSE(Refresh());
        EXPECT_EQ(obj_.PriorDnLoadDT, 0);
        // One request for each case: with no rows in the history there is nothing that would make
        // the refresh widen its window and ask again.
        ASSERT_EQ(server_->ConnectionCount(), connection + 1);
        // The index moves on with each case, so this must be the only place that reads a request.
        // Of the five lines, number 2 is the symbol list.
        const std::vector<std::string> request = Request(connection++);
        ASSERT_EQ(request.size(), 5u);
        EXPECT_EQ(request[2], c.listed);
    }
}

TEST_P(IntradayPricesDb, AFundsBenchmarkIsAddedAsASecurityOrMadeDownloadable) {
    Fund("SYMAX", "IDXWIDE");
    Fund("SYMBX", "IDXFLAT");
    Fund("SYMCX", "IDXKEEP");
    // Both benchmarks start out inactive and differ only in the download type. Type 2 is changed
    // to 0 and the row made active, while type 1 is left as it is, inactive status included.
    // IDXWIDE has no row at all and gets one with type 0.
    Security("IDXFLAT", {{"SLF_DownLoadType", 2}, {"SLF_ApprovalStatus", false}});
    Security("IDXKEEP", {{"SLF_DownLoadType", 1}, {"SLF_ApprovalStatus", false}});
    Hold({"SYMAX", "SYMBX", "SYMCX"});
    Refresh();
    struct Want {
        const char* symbol;
        int downloadType;
        bool active;
    } wants[] = {{"IDXWIDE", 0, true}, {"IDXFLAT", 0, true}, {"IDXKEEP", 1, false}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.symbol);
        // The rows are read back through the facade after the refresh, so the check covers what
        // was stored and not just what was requested.
        auto security = Ops().GetSLFrec(w.symbol, "SLF_Symbol,SLF_DownLoadType,SLF_ApprovalStatus");
        ASSERT_TRUE(security && security->IsOnRecord());
        EXPECT_EQ(security->TFldValue(FieldIdByName(kSLF, "SLF_DownLoadType")).AsInteger(), w.downloadType);
        EXPECT_EQ(security->TFldValue(FieldIdByName(kSLF, "SLF_ApprovalStatus")).AsBoolean(), w.active);
    }
}

TEST_P(IntradayPricesDb, WithinTheRefreshIntervalNothingIsDownloaded) {
    Hold({"ACME"});
    // Monday's price is there from the start, so a refresh that is let through has something to
    // report, whatever the download brings.
    Existing({{"ACME", kFri, 100}, {"ACME", kMon, 101, "DL", EncodeTime(9, 45, 0, 0)}});
    // Market zone: 15 minutes up to 22:00 (the close plus six hours), 10 minutes after it.
    struct Case {
        const char* name;
        TDateTime prior;
        TDateTime now;
        bool refreshed;
    } cases[] = {
        {"never refreshed", 0, At(kMon, 10, 0), true},
        {"10 minutes after 10:00", At(kMon, 10, 0), At(kMon, 10, 10), false},
        {"20 minutes after 10:00", At(kMon, 10, 0), At(kMon, 10, 20), true},
        {"9 minutes, after the cut-off", At(kMon, 22, 5), At(kMon, 22, 14), false},
        {"11 minutes, after the cut-off", At(kMon, 22, 5), At(kMon, 22, 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the list drops the price objects too. Without that, the 9:45 price would be old
        // news from the second permitted run on, and Refresh would return false for a reason other
        // than the interval.
        obj_.SymbPriceList.Clear();
        Hold({"ACME"});
        obj_.PriorDnLoadDT = c.prior;
        clock_->Set(c.now);
        const std::size_t before = server_->ConnectionCount();
        EXPECT_EQ(Refresh(), c.refreshed);
        // Only whether there was a connection matters here, since one refresh may send more than
        // one request.
        EXPECT_EQ(server_->ConnectionCount() > before, c.refreshed);
        if (c.refreshed) {
            // A refresh stamps the time it ran, and the clock may have moved on during the run, so
            // the stamp is not required to equal the start. A call that was held back must leave
            // the old stamp, or frequent calls would put off the next download for ever.
            EXPECT_GE(obj_.PriorDnLoadDT, c.now);
        } else {
            EXPECT_EQ(obj_.PriorDnLoadDT, c.prior);
        }
    }
}

TEST_P(IntradayPricesDb, TheWindowIsWidenedByTwoDaysUnlessEveryRowIsAPositiveCloseOfItsFirstDay) {
    // The first request starts on Wednesday 15 May, kFri - 2, and the second, where there is one,
    // two days earlier on Monday 13 May, kFri - 4. Thursday's closes of 99 and 49 need only the
    // first; a zero close or a Friday row beside them brings the second.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::size_t requests;
        double boltPrice;
    } cases[] = {
        {"only positive closes of the first day", {{"ACME", kThu, 99}, {"BOLT", kThu, 49}}, 1, 49},
        {"a zero close of the first day", {{"ACME", kThu, 0}, {"BOLT", kWed, 48}}, 2, 48},
        {"a later day's row beside them", {{"ACME", kThu, 99}, {"ACME", kFri, 100}, {"BOLT", kWed, 48}}, 2, 48},
    };
    std::size_t connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // History, list and refresh time are all reset. A leftover row could change the number of
        // requests, and a leftover time would hold the refresh back.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSPH)));
        obj_.SymbPriceList.Clear();
        obj_.PriorDnLoadDT = 0;
        Hold({"ACME", "BOLT"});
        Existing(c.rows);
        Refresh();
        ASSERT_EQ(server_->ConnectionCount(), connection + c.requests);
        EXPECT_EQ(Request(connection).at(3), Serial(kFri - 2));
        if (c.requests == 2) {
            EXPECT_EQ(Request(connection + 1).at(3), Serial(kFri - 4));
        }
        // A case uses one or two connections, so the index of the next case's first request moves
        // on by the number expected here.
        connection += c.requests;
        EXPECT_DOUBLE_EQ(Entry("BOLT").IntraDayPrice, c.boltPrice);
    }
}

TEST_P(IntradayPricesDb, ARefusedOrFailedDownloadLeavesTheRunWithTheHistoryThere) {
    Existing({{"ACME", kFri, 100}, {"ACME", kMon, 101, "DL", EncodeTime(9, 45, 0, 0)}});
    ClosedPort nobody;
    // The code tells the failures apart: 0 for an acknowledged job, 2 for an answer that is not an
    // acknowledgement, 1 when nobody listens on the port. The refresh itself returns true in all
    // three cases, because the price of 101 is already in the history.
    struct Case {
        const char* name;
        std::vector<RecordingJobServer::Step> script;
        bool serverThere;
        int code;
    } cases[] = {
        {"acknowledged", {RecordingJobServer::Ack()}, true, 0},
        {"refused", {RecordingJobServer::Line("Orvandel_Status_102")}, true, 2},
        {"no job server", {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->SetScript(c.script);
        SetJobServerPort(c.serverThere ? server_->Port() : nobody.Port());
        // The refused case logs the very line that the next case looks for, so an old log would
        // let that one pass without a message of its own.
        log.clear();
        obj_.SymbPriceList.Clear();
        obj_.PriorDnLoadDT = 0;
        Hold({"ACME"});
        EXPECT_TRUE(Refresh());
        EXPECT_DOUBLE_EQ(Entry("ACME").IntraDayPrice, 101);
        EXPECT_EQ(Logged("Intraday download job was not submitted"), c.code != 0);

        StringList symbols;
        symbols.Add("ACME");
        // The two submitting calls hand the code to their caller, whereas the refresh only logs
        // the failure and goes on.
        EXPECT_EQ(Ops().SubmitIntraDayDLJob(symbols, kWed, kMon), c.code);
        EXPECT_EQ(Ops().DownloadDistribs(symbols, kFri, kMon), c.code);
    }
}

TEST_P(IntradayPricesDb, DistributionsAreRequestedFromTheDayBeforeTheStart) {
    StringList symbols;
    symbols.Add("ACME");
    symbols.Add("BOLT");
    // The start is moved back by one day, from Friday to Thursday, while the end stays. The kind
    // line is "4" here, against "6" in the refresh, which asks for prices as well.
    EXPECT_EQ(Ops().DownloadDistribs(symbols, kFri, kMon), 0);
    EXPECT_EQ(Request(0), (std::vector<std::string>{"4", "True", "ACME,BOLT", Serial(kThu), Serial(kMon)}));
}

TEST_P(IntradayPricesDb, EachRequestGivesTheDownloadFiftyMillisecondsPerSymbol) {
    test::RecordingJobSubmitterScope recording;
    StringList symbols;
    for (const char* s : {"ACME", "BOLT", "SYMCO"}) symbols.Add(s);
    // The total runs over the clock's whole life, so each call is measured as a difference: 3
    // symbols * 50 = 150 ms, then 2 * 50 = 100 ms once the third is deleted. The fake clock keeps
    // count of the sleeps.
    std::int64_t slept = clock_->TotalSleptMs();
    EXPECT_EQ(Ops().SubmitIntraDayDLJob(symbols, kWed, kMon), 0);
    EXPECT_EQ(clock_->TotalSleptMs() - slept, 150);
    slept = clock_->TotalSleptMs();
    symbols.Delete(2);
    EXPECT_EQ(Ops().DownloadDistribs(symbols, kFri, kMon), 0);
    EXPECT_EQ(clock_->TotalSleptMs() - slept, 100);
    EXPECT_EQ(recording.Submissions().size(), 2u);
}

// ---- the benchmark ratio

TEST_P(IntradayPricesDb, TheBenchmarkRatioNeedsTheDaysPriceAndAPreviousClose) {
    Fund("SYMAX", "IDXWIDE");
    Security("SYMNX");
    // The ratio is the day's price over the previous close, 404 / 400 = 1.01, and 0 means that no
    // estimate can be made. Without a usable prior date the search begins on Friday, so
    // Wednesday's 300 is found only when Wednesday is given. The benchmark's name is filled in
    // even when the ratio is 0.
    struct Case {
        const char* name;
        const char* fund;
        std::vector<Row> rows;
        TDateTime priorDate;
        double ratio;
        const char* benchmark;
    } cases[] = {
        {"moved", "SYMAX", {{"IDXWIDE", kFri, 400}, {"IDXWIDE", kMon, 404, "DL", EncodeTime(11, 0, 0, 0)}}, kFri,
         1.01, "IDXWIDE"},
        {"an earlier prior date reaches back", "SYMAX", {{"IDXWIDE", kWed, 300}, {"IDXWIDE", kMon, 404}}, kWed,
         404.0 / 300, "IDXWIDE"},
        {"no prior date: from the business day before", "SYMAX", {{"IDXWIDE", kWed, 300}, {"IDXWIDE", kMon, 404}}, 0,
         0, "IDXWIDE"},
        {"prior date on the market day: from the business day before", "SYMAX",
         {{"IDXWIDE", kFri, 400}, {"IDXWIDE", kMon, 404}}, kMon, 1.01, "IDXWIDE"},
        {"previous close too small", "SYMAX", {{"IDXWIDE", kFri, 0.01}, {"IDXWIDE", kMon, 404}}, kFri, 0, "IDXWIDE"},
        {"price of the day too small", "SYMAX", {{"IDXWIDE", kFri, 400}, {"IDXWIDE", kMon, 0.001}}, kFri, 0,
         "IDXWIDE"},
        {"no price of the day", "SYMAX", {{"IDXWIDE", kThu, 390}, {"IDXWIDE", kFri, 400}}, kThu, 0, "IDXWIDE"},
        {"no benchmark", "SYMNX", {{"IDXWIDE", kFri, 400}, {"IDXWIDE", kMon, 404}}, kFri, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSPH)));
        Existing(c.rows);
        // Both outputs start with values no case expects, so a call that left them alone would be
        // noticed. The fund without a benchmark must come back with an empty name.
        std::string benchmark = "stale";
        TDateTime benchTime = -1;
        EXPECT_DOUBLE_EQ(Ops().SelectIntraDayPrice(c.fund, kMon, c.priorDate, benchmark, benchTime), c.ratio);
        EXPECT_EQ(benchmark, c.benchmark);
        if (c.ratio > 0) {
            // The market day's row has to be the last in each case with a ratio, as its time is
            // the one expected. A row written without a time holds a negative one, which is raised
            // to 0 and so means midnight.
            EXPECT_NEAR(benchTime, c.rows.back().day + std::max(0.0, c.rows.back().time), 1e-7);
        }
    }
}

// ---- the distribution adjustment

TEST_P(IntradayPricesDb, ThePriorCloseIsAdjustedForWhatWentExAfterItsDayUpToTheValuationDay) {
    struct Dst {
        TDateTime day;
        const char* code;
        double amount;
        double quantity;
    };
    // The adjustment is what has to be taken off a prior close of 100. For splits it is 100 - 100
    // / (1 + quantity): a quantity of 1 gives 50, and -0.5 gives 100 - 200 = -100, which raises
    // the close. A quantity of -1 would divide by zero and gives 0. Distributions are not added
    // up: of 0.5 and 0.7 only the later 0.7 counts.
    struct Case {
        const char* name;
        std::vector<Dst> rows;
        TDateTime valDate;
        double adjustment;
    } cases[] = {
        {"a dividend", {{kMon, "DV+", 0.5, 0}}, kMon, 0.5},
        {"a long-term gain", {{kMon, "CGD", 0.25, 0}}, kMon, 0.25},
        {"a short-term gain", {{kMon, "SGD", 0.3, 0}}, kMon, 0.3},
        {"a partnership distribution", {{kMon, "DST", 0.4, 0}}, kMon, 0.4},
        {"a recallable distribution", {{kMon, "RCD", 0.6, 0}}, kMon, 0.6},
        {"a weekend dividend", {{kSat, "DV+", 0.5, 0}}, kMon, 0.5},
        {"a two-for-one split", {{kMon, "SP+", 0, 1}}, kMon, 50},
        {"a three-for-one split", {{kMon, "SP+", 0, 2}}, kMon, 100 - 100.0 / 3},
        {"a one-for-two reverse split", {{kMon, "SP-", 0, -0.5}}, kMon, -100},
        {"a split without a ratio", {{kMon, "SP+", 0, -1}}, kMon, 0},
        {"the later dividend wins", {{kSat, "DV+", 0.5, 0}, {kMon, "DV+", 0.7, 0}}, kMon, 0.7},
        {"a later split wins over a dividend", {{kSat, "DV+", 0.5, 0}, {kMon, "SP+", 0, 1}}, kMon, 50},
        {"on the prior close's day", {{kFri, "DV+", 0.5, 0}}, kMon, 0},
        {"after the valuation day", {{kTue, "DV+", 0.5, 0}}, kMon, 0},
        {"a return of capital", {{kMon, "ROC", 0.5, 0}}, kMon, 0},
        {"another symbol's dividend", {}, kMon, 0},
        {"a Saturday valuation counts Friday", {{kThu, "DV+", 0.2, 0}, {kFri, "DV+", 0.3, 0}}, kSat, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSDH)));
        // BOLT's dividend of 9 is there in every case, so a look-up that ignored the symbol would
        // show. It is the only row in the case named after it.
        Dist("BOLT", kMon, "DV+", 9);
        for (const Dst& d : c.rows) Dist("ACME", d.day, d.code, d.amount, d.quantity);
        EXPECT_NEAR(Ops().GetPriceDividendAdjustment("ACME", c.valDate, 100), c.adjustment, 1e-9);
    }
}

// ---- options

TEST_P(IntradayPricesDb, OnlyALongPutOrCallSymbolWithASecurityRowIsAnOption) {
    // Types 1, 2 and 5 come back as put, call and futures contract. The long symbol is cut to 30
    // characters, so the call's text ends in "on t".
    Security("ACME_2KLP100", {{"SLF_LongSymbol", "ACME 21 Jun 2024 100 Put"}, {"SLF_Optiontype", 1}});
    Security("ACME_2KLC100",
             {{"SLF_LongSymbol", "ACME 21 Jun 2024 100 Call on the exchange floor"}, {"SLF_Optiontype", 2}});
    Security("ACME_FUT0624", {{"SLF_LongSymbol", "ACME June future"}, {"SLF_Optiontype", 5}});
    Security("ACMEP", {{"SLF_LongSymbol", "ACME short"}, {"SLF_Optiontype", 1}});
    // The future is no option, yet its long symbol and type are filled in. ACMEP has a put's type
    // but a short symbol, and BOLT_2KLP100 has no security row; for these two the outputs keep the
    // values they had before the call.
    struct Case {
        const char* symbol;
        bool option;
        const char* longSymbol;
        TOptionsType type;
    } cases[] = {
        {"ACME_2KLP100", true, "ACME 21 Jun 2024 100 Put", opt_PutOption},
        {"ACME_2KLC100", true, "ACME 21 Jun 2024 100 Call on t", opt_CallOption},
        {"ACME_FUT0624", false, "ACME June future", opt_FutContract},
        {"ACMEP", false, "unchanged", opt_QESOption},
        {"BOLT_2KLP100", false, "unchanged", opt_QESOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        std::string longSymbol = "unchanged";
        TOptionsType type = opt_QESOption;
        EXPECT_EQ(Ops().IsOptionSymbol(c.symbol, longSymbol, type), c.option);
        EXPECT_EQ(longSymbol, c.longSymbol);
        EXPECT_EQ(type, c.type);
    }
}

}  // namespace

QV_BOTH_BACKENDS(IntradayPricesDb);

}  // namespace qv::idb_test
