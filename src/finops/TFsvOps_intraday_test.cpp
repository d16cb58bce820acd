// The intraday run as far as the facade alone takes it, on both engines: when it does nothing, which
// accounts are priced, and the stop on an account table without the intraday columns. The download
// goes to a recording job server on loopback; runs that price positions are in
// records/IntraDayPricing_test.cpp, beside the record classes they need.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::ida_test {
namespace {

// The prices are asked for at 10:00 on the market day; Friday serves as a closing date that lies
// before it.
const TDateTime kMon = test::kFinOpsToday;  // Monday 20 May 2024
const TDateTime kFri = kMon - 3;
const TDateTime kTenAm = kMon + EncodeTime(10, 0, 0, 0);
// Portfolio_Valuations
constexpr int kPerturbed = 36, kValuationOnly = 37;

class IntraDayFacadeDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The fake engine is put in place before the facade is created, and TearDown releases them
        // the other way round, so the facade does not outlive the engine it works with.
        engine_ = std::make_unique<test::FakeEngineScope>();
        ops_ = NewOps();
        SetJobServerPort(server_.Port());
    }
    void TearDown() override {
        ops_.reset();
        engine_.reset();
        FinOpsDb::TearDown();
    }
    void Account(const char* acct, std::vector<test::ColValue> more) {
        more.push_back({"ADT_ClientAccountNumber", acct});
        // Record type 3 is the account table. The columns were passed by value, so adding the
        // account number leaves the caller's list alone.
        Insert(3, more);
    }
    static StringList List(std::initializer_list<const char*> accts) {
        StringList list;
        for (const char* a : accts) list.Add(a);
        return list;
    }
    std::vector<std::string> Valuations(const std::string& column) {
        // Reads one column of record type 13, the valuations, in the order of the account number
        // and not of insertion.
        return Stored(13, column, "PVL_ClientAccountNumber");
    }

    test::TaggedRecClassesScope classes_;
    std::unique_ptr<test::FakeEngineScope> engine_;
    // Held by value, so the server already listens when SetUp asks for its port, and it is still
    // there while TearDown runs.
    RecordingJobServer server_;
};

TEST_P(IntraDayFacadeDb, NothingIsDoneWithoutAServiceAListOrAMoment) {
    Account("A1", {{"ADT_IntraDayActive", true}});
    struct Case {
        const char* what;
        bool service;
        std::vector<const char*> accts;
        // The case without the service has to come first: the loop switches the service on for the
        // later cases and does not switch it off again.
        TDateTime when;
    } cases[] = {
        {"no intraday download service", false, {"A1"}, kTenAm},
        {"an empty list", true, {}, kTenAm},
        {"no intraday moment", true, {"A1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.service) EnableIntradayService();
        StringList accts;
        for (const char* a : c.accts) accts.Add(a);
        // The facade returns 1 when there is nothing to do, and the interface turns that into
        // true. The two calls take the moment and the flag in opposite order.
        EXPECT_EQ(Ops().SetIntraDayPricesForAccts(accts, c.when, true), 1);
        EXPECT_TRUE(static_cast<TFsvOpsIntf&>(Ops()).SetIntraDayPricesForAccts(accts, true, c.when));
    }
    EXPECT_FALSE(Logged("Doing SetIntraDayPricesForAccts"));
    EXPECT_TRUE(Logged("needs the intraday date and time"));
    EXPECT_TRUE(Valuations("PVL_Sequence").empty());
    EXPECT_EQ(server_.ConnectionCount(), 0u);
}

// An account table from before the intraday columns: the run says what to do and prepares nothing.
TEST_P(IntraDayFacadeDb, AnAccountTableWithoutTheIntradayDateStopsTheRun) {
    EnableIntradayService();
    Account("A1", {{"ADT_IntraDayActive", true}});
    // The column is dropped only after the account is stored, so the run gets past its first
    // checks, logs its start and stops at the table.
    db.Execute("ALTER TABLE " + std::string(RecTypeTableName(3)) + " DROP COLUMN ADT_IntraDayDate");
    StringList accts = List({"A1"});
    // A stopped run returns 0, just like a completed one, so the return value cannot tell them
    // apart. The log can: the start is there and the closing "done." line is not.
    EXPECT_EQ(Ops().SetIntraDayPricesForAccts(accts, kTenAm, true), 0);
    EXPECT_FALSE(static_cast<TFsvOpsIntf&>(Ops()).SetIntraDayPricesForAccts(accts, true, kTenAm));
    EXPECT_TRUE(Logged("Doing SetIntraDayPricesForAccts for relevant market date=" + FormatUserDate(kMon)));
    EXPECT_TRUE(Logged("Field ADT_IntraDayDate missing..pls run Velmark \"DB fixup\""));
    EXPECT_FALSE(Logged("SetIntraDayPricesForAccts done."));
    EXPECT_TRUE(Valuations("PVL_Sequence").empty());
    EXPECT_EQ(server_.ConnectionCount(), 0u);
}

TEST_P(IntraDayFacadeDb, OnlyActiveIntradayAccountsOpenOnTheMarketDayArePriced) {
    EnableIntradayService();
    Account("ON", {{"ADT_IntraDayActive", true}});
    Account("OFF", {{"ADT_IntraDayActive", false}});
    Account("IDLE", {{"ADT_IntraDayActive", true}, {"ADT_AccountInActive", true}});
    Account("SHUT", {{"ADT_IntraDayActive", true}, {"ADT_DateClosed", Variant::FromDate(kFri)}});
    Account("LAST", {{"ADT_IntraDayActive", true}, {"ADT_DateClosed", Variant::FromDate(kMon)}});

    StringList accts = List({"OFF", "ON", "IDLE", "NONE", "SHUT", "LAST"});
    // The list is filtered in place and keeps its order. SHUT closed on Friday and drops out,
    // while LAST closed on the market day itself and is still priced. NONE has no account row and
    // is dropped as well.
    EXPECT_EQ(Ops().SetIntraDayPricesForAccts(accts, kTenAm, true), 0);
    EXPECT_EQ(accts.ToVector(), (std::vector<std::string>{"ON", "LAST"}));

    // Each gets the market day's valuation, appended perturbed and so rebuilt first.
    for (const char* a : {"ON", "LAST"})
        EXPECT_TRUE(Logged("Intraday PVLrec not found on " + FormatUserDate(kMon) + " for " + a)) << a;
    EXPECT_EQ(Valuations("PVL_ClientAccountNumber"), (std::vector<std::string>{"LAST", "ON"}));
    for (const char* a : {"ON", "LAST"}) {
        const auto day = Ops().GetPVLrecsForDateRange(a, kMon, kMon, "*");
        ASSERT_TRUE(day && day->IsOnRecord()) << a;
        // Both flags are still set after the run, because the recalculation goes to the fake
        // engine, which records the call.
        EXPECT_TRUE(day->TFldValue(kValuationOnly).AsBoolean()) << a;
        EXPECT_TRUE(day->TFldValue(kPerturbed).AsBoolean()) << a;
    }
    // One recalculation for each remaining account, starting on the market day. The arguments are
    // checked by position, so a change in the engine call's parameter order has to be followed
    // here.
    const auto recalcs = engine_->Script.Named("RecalcPVLrecsForAcctFromDate");
    ASSERT_EQ(recalcs.size(), 2u);
    for (const auto& call : recalcs) {
        EXPECT_EQ(call.Args[1].AsDate(), kMon);
        EXPECT_TRUE(call.Args[2].AsBoolean());                           // forced
        EXPECT_EQ(call.Args[3].AsInteger(), 0);                          // download if needed
        EXPECT_FALSE(call.Args[4].AsBoolean());                          // no stale prices
    }
    EXPECT_TRUE(Logged("RecalcPVLrecsForAcctFromDate Includes transactions just prior to  " + FormatUserDate(kMon)));

    // Nothing held, so the download of last resort alone is asked for.
    ASSERT_GE(server_.ConnectionCount(), 1u);
    const std::vector<std::string> lines = server_.Received(0);
    // These are the raw lines, with the leading "3" still in front, so the symbol list is at index
    // 3.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3");
    EXPECT_EQ(lines[3], "VOO");
    EXPECT_EQ(log.back(), "SetIntraDayPricesForAccts done.");

    // Through the job server's interface the caller's list stays as it was.
    const StringList asked = List({"OFF", "ON"});
    // OFF would be dropped from the list if it were filtered in place, so this shows that the
    // interface works on a copy. False is the answer for a run that was carried out.
    EXPECT_FALSE(static_cast<TFsvOpsIntf&>(Ops()).SetIntraDayPricesForAccts(asked, true, kTenAm));
    EXPECT_EQ(asked.ToVector(), (std::vector<std::string>{"OFF", "ON"}));
}

TEST_P(IntraDayFacadeDb, AListOfInactiveAccountsIsEmptiedAndOnlyTheFallbackSymbolIsDownloaded) {
    EnableIntradayService();
    Account("IDLE", {{"ADT_IntraDayActive", true}, {"ADT_AccountInActive", true}});
    Account("OFF", {{"ADT_IntraDayActive", false}});
    StringList accts = List({"IDLE", "OFF"});
    // A list that becomes empty through filtering is not the same as one passed in empty. That one
    // returns 1 and downloads nothing; this one returns 0 and goes on to the end, download
    // included.
    EXPECT_EQ(Ops().SetIntraDayPricesForAccts(accts, kTenAm, true), 0);
    EXPECT_TRUE(accts.IsEmpty());
    ASSERT_GE(server_.ConnectionCount(), 1u);
    // The number of requests is left open, but each of them has to name the fallback symbol alone.
    for (std::size_t i = 0; i < server_.ConnectionCount(); ++i) {
        const std::vector<std::string> lines = server_.Received(i);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], "VOO") << "download " << i;
    }
    EXPECT_EQ(log.back(), "SetIntraDayPricesForAccts done.");
    EXPECT_TRUE(Valuations("PVL_Sequence").empty());
}

QV_BOTH_BACKENDS(IntraDayFacadeDb);

}  // namespace
}  // namespace qv::ida_test
