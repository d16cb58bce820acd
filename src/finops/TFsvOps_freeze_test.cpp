// Freezing on both engines with the fixture's clock (today 2024-05-20): which valuations, transactions,
// positions and fund transactions an account's freeze flags cover, the batch freeze and its date rules,
// the frozen-date look-ups, moving the freeze boundary both ways, and a refused write leaving every
// table as it was. Unfrozen rows are stored partly with a false flag and partly with none (NULL).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"

namespace qv::freeze_test {
namespace {

// Each test seeds portfolio rows through Row and Rows, calls one operation through Ops() and reads
// the flags back with FrozenDays, using plain SQL rather than the code under test. FreezeDb holds
// these helpers and serves directly for the look-up and reset tests. FreezeRecs adds a fixed set
// of rows in SetUp, and FreezeBatch adds a call wrapper. The table-driven tests reuse one database
// for all their cases, so each case must first put the rows or flags back, and clear the log where
// it checks for a missing message.
constexpr int kANT = 8, kPTR = 12, kPVL = 13, kPPO = 14, kPFA = 16, kPFT = 17;
// The same four types that FreezePfRecs accepts. Type 16 has a flag column too but is not among
// them, which the tests use for the "not freezable" cases.
const ByteSet kAllFrozen{12, 13, 14, 17};

using Days = std::vector<std::string>;

// Reads fixed positions, so the text must be zero-padded as yyyy-mm-dd: "2024-03-05" gives 2024, 3
// and 5. The result is midnight of that day.
TDateTime Day(const std::string& iso) {
    return EncodeDate(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
}
Variant DayV(const std::string& iso) { return Variant::FromDate(Day(iso)); }

class FreezeDb : public test::FinOpsDb {
protected:
    std::string Prefix(int rectype) const { return std::string(RecTypeFieldPrefix(rectype)); }
    // Column 2 holds the account in every table used here, but its name differs by table, so it is
    // looked up instead of being built from the prefix.
    std::string AcctColumn(int rectype) const { return std::string(FieldNameById(rectype, 2)); }

    // One row of a portfolio table; frozen: 1 set, 0 false, -1 never written.
    void Row(int rectype, const std::string& acct, TDateTime date, int frozen = -1) {
        const std::string p = Prefix(rectype);
        // The prefix already ends in an underscore ("PTR_"), so adding "Date" gives PTR_Date. The
        // names are kept in locals because the column list below takes c_str() pointers, which
        // must stay valid until Insert has run.
        const std::string acctCol = AcctColumn(rectype), dateCol = p + "Date", frozenCol = p + "IsFrozen";
        std::vector<test::ColValue> cols{{acctCol.c_str(), acct}, {dateCol.c_str(), Variant::FromDate(date)}};
        if (frozen >= 0) cols.push_back({frozenCol.c_str(), frozen == 1});
        Insert(rectype, cols);
    }
    void Rows(int rectype, const std::string& acct, const Days& days, int frozen = -1) {
        for (const std::string& d : days) Row(rectype, acct, Day(d), frozen);
    }

    // The days of the account's rows whose flag is set, in date order.
    Days FrozenDays(int rectype, const std::string& acct = "A1") {
        const std::string p = Prefix(rectype);
        Query q(&db);
        q.SetSQL("SELECT " + p + "Date, " + p + "IsFrozen FROM " + std::string(RecTypeTableName(rectype)) + " WHERE " +
                 AcctColumn(rectype) + " = :A ORDER BY " + p + "Date");
        q.Parameters().ParamByName("A").SetAsString(acct);
        q.Open();
        Days out;
        for (q.First(); !q.Eof(); q.Next())
            if (!q.Fields(1).IsNull() && q.Fields(1).AsBoolean())
                out.push_back(DateToSQLText(q.Fields(0).AsDateTime()));
        return out;
    }

    // Matches on the day alone, for whatever account, and only valuations stored at exactly
    // midnight. Call it after the rows are inserted, since it updates existing ones.
    void SetValuationFlag(const char* column, const std::string& day) {
        Params p;
        p.Add("F").SetAsBoolean(true);
        p.Add("D").SetAsDateTime(Day(day));
        db.Execute("UPDATE Portfolio_Valuations SET " + std::string(column) + " = :F WHERE PVL_Date = :D", p);
    }

    test::TaggedRecClassesScope tagged_;
};

// ---- FreezePfRecs

class FreezeRecs : public FreezeDb {
protected:
    void SetUp() override {
        FreezeDb::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so without this
        // check the inserts below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        Rows(kPVL, "A1", kVals);
        // Positions fall on the valuation days, so one list of days can serve as the expected
        // result for both tables.
        Rows(kPPO, "A1", kVals);
        Rows(kPTR, "A1", {"2024-02-20", "2024-03-05", "2024-03-12", "2024-03-14"}, 0);
        // One second past midnight checks the upper bound, which is "before the next midnight". A
        // freeze up to 14 March must leave this trade out, while one up to 31 March must take it
        // in.
        Row(kPTR, "A1", EncodeDateTime(2024, 3, 15, 0, 0, 1, 0), 0);  // a closing trade
        Rows(kPTR, "A1", {"2024-03-25", "2024-03-31", "2024-04-05", "2024-05-01"}, 0);
        Rows(kPFT, "A1", {"2024-02-20", "2024-03-14", "2024-03-20", "2024-05-01"});
        Rows(kPTR, "B2", {"2024-03-05"});  // another account
    }
    const Days kVals{"2024-02-29", "2024-03-10", "2024-03-15", "2024-03-20",
                     "2024-03-31", "2024-04-10", "2024-04-30", "2024-05-10"};
};

// Today is 2024-05-20, so outside fund accounting the freeze date must lie before 2024-04-15: 14
// April freezes and 15 April does nothing. A perturbed valuation on 15 March turns a freeze date
// of 31 March into 14 March for all tables. Missing prices on 10 March instead limit only
// valuations and positions, leaving 29 February as the one frozen day while trades still freeze up
// to 31 March.
TEST_P(FreezeRecs, FreezeDateMissingPricesAndPerturbedValuations) {
    const Days none;
    const Days tradesTo31Mar{"2024-02-20", "2024-03-05", "2024-03-12", "2024-03-14",
                             "2024-03-15", "2024-03-25", "2024-03-31"};
    const Days tradesTo14Mar{"2024-02-20", "2024-03-05", "2024-03-12", "2024-03-14"};
    const Days valsTo14Apr{"2024-02-29", "2024-03-10", "2024-03-15", "2024-03-20", "2024-03-31", "2024-04-10"};
    const Days valsTo30Apr{"2024-02-29", "2024-03-10", "2024-03-15", "2024-03-20",
                           "2024-03-31", "2024-04-10", "2024-04-30"};
    struct Case {
        const char* what;
        const char* missingPrices;  // "" none
        const char* perturbed;
        ByteSet recSet;
        const char* freezeDate;
        bool fundAcctg;
        Days vals, trades, positions, fundTrades;
    } cases[] = {
        {"missing prices hold valuations and positions from that day", "2024-03-10", "", kAllFrozen, "2024-03-31",
         false, {"2024-02-29"}, tradesTo31Mar, {"2024-02-29"}, none},
        {"a perturbed valuation moves every table to the day before", "", "2024-03-15", kAllFrozen, "2024-03-31",
         false, {"2024-02-29", "2024-03-10"}, tradesTo14Mar, {"2024-02-29", "2024-03-10"}, none},
        {"fund accounting moves its fund transactions too", "", "2024-03-15", kAllFrozen, "2024-03-31", true,
         {"2024-02-29", "2024-03-10"}, tradesTo14Mar, {"2024-02-29", "2024-03-10"}, {"2024-02-20", "2024-03-14"}},
        {"20 days back outside fund accounting", "", "", kAllFrozen, "2024-04-30", false, none, none, none, none},
        {"35 days back", "", "", kAllFrozen, "2024-04-15", false, none, none, none, none},
        {"36 days back", "", "", kAllFrozen, "2024-04-14", false, valsTo14Apr,
         {"2024-02-20", "2024-03-05", "2024-03-12", "2024-03-14", "2024-03-15", "2024-03-25", "2024-03-31",
          "2024-04-05"},
         valsTo14Apr, none},
        {"20 days back in fund accounting", "", "", kAllFrozen, "2024-04-30", true, valsTo30Apr,
         {"2024-02-20", "2024-03-05", "2024-03-12", "2024-03-14", "2024-03-15", "2024-03-25", "2024-03-31",
          "2024-04-05"},
         valsTo30Apr, {"2024-02-20", "2024-03-14", "2024-03-20"}},
        {"only fund tables other than transactions", "", "", ByteSet{16, 18}, "2024-03-31", true, none, none, none,
         none},
        {"transactions alone ignore the valuations' limits", "2024-03-10", "", ByteSet{12}, "2024-03-31", false, none,
         tradesTo31Mar, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share the rows from SetUp, so flags left by the previous case must go first.
        // Otherwise rows it froze would no longer be selected as unfrozen, yet would still show up
        // in FrozenDays.
        db.Execute("UPDATE Portfolio_Valuations SET PVL_IsFrozen = NULL, PVL_MissingPrices = NULL, "
                   "PVL_Perturbed = NULL");
        db.Execute("UPDATE Portfolio_Positions SET PPO_IsFrozen = NULL");
        db.Execute("UPDATE Portfolio_FundAccountingTransactions SET PFT_IsFrozen = NULL");
        Params off;
        off.Add("F").SetAsBoolean(false);
        // Transactions go back to false while the other tables go back to NULL, so each case
        // covers both forms of "not frozen".
        db.Execute("UPDATE Portfolio_Transactions SET PTR_IsFrozen = :F", off);
        // An empty string stands for no such valuation; only its first character is tested.
        if (*c.missingPrices) SetValuationFlag("PVL_MissingPrices", c.missingPrices);
        if (*c.perturbed) SetValuationFlag("PVL_Perturbed", c.perturbed);

        Ops().FreezePfRecs("A1", c.recSet, Day(c.freezeDate), c.fundAcctg);
        EXPECT_EQ(FrozenDays(kPVL), c.vals);
        EXPECT_EQ(FrozenDays(kPTR), c.trades);
        EXPECT_EQ(FrozenDays(kPPO), c.positions);
        EXPECT_EQ(FrozenDays(kPFT), c.fundTrades);
        // B2's trade of 5 March lies before most of the freeze dates, so it would be caught if the
        // account condition were lost.
        EXPECT_EQ(FrozenDays(kPTR, "B2"), Days{});
    }
}

// The database refuses the positions' flags: the valuations and transactions already written go back too.
TEST_P(FreezeRecs, ARefusedWriteLeavesEveryTableUnfrozen) {
    // Positions are written after valuations and transactions, so the refusal comes when two
    // tables have already been saved. Only the surrounding transaction can take those flags back.
    testdb::RefuseWrites(db, GetParam(), "fz_refuse", "Portfolio_Positions", "UPDATE");
    try {
        Ops().FreezePfRecs("A1", kAllFrozen, Day("2024-03-31"), true);
        ADD_FAILURE() << "the refused write was not reported";
    } catch (const Exception& e) {
        // The database's own reason must still be found in the text of the exception that reaches
        // the caller.
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    for (int rectype : {kPVL, kPTR, kPPO, kPFT}) EXPECT_EQ(FrozenDays(rectype), Days{}) << rectype;
    // The connection is usable afterwards.
    Ops().FreezePfRecs("A1", ByteSet{12}, Day("2024-03-05"), false);
    // This call asks for transactions alone, so it does not write to the positions table. It shows
    // that the failed call left no open transaction in the way.
    EXPECT_EQ(FrozenDays(kPTR), (Days{"2024-02-20", "2024-03-05"}));
}

// ---- FreezeAccounts

class FreezeBatch : public FreezeDb {
protected:
    void Run(std::initializer_list<const char*> accts, TDateTime batchDate) {
        StringList list;
        for (const char* a : accts) list.Add(a);
        Ops().FreezeAccounts(list, batchDate);
    }
};

// The boundary is the batch date less 31 days for each freeze month. Four months are 124 days, so
// 2024-04-16 leads to 2023-12-14 and 2024-05-31 to 2024-01-28. Calendar months would give other
// days.
TEST_P(FreezeBatch, BatchDateAgeAndFreezeMonthsSetTheBoundary) {
    struct Case {
        const char* what;
        const char* today;
        const char* batchDate;
        int freezeMonths;
        const char* boundary;  // "" no freeze
    } cases[] = {
        {"34 days back freezes", "2024-05-20", "2024-04-16", 4, "2023-12-14"},
        {"35 days back does nothing", "2024-05-20", "2024-04-15", 4, ""},
        {"four months of 31 days before 31 May", "2024-06-10", "2024-05-31", 4, "2024-01-28"},
        {"no freeze months", "2024-06-10", "2024-05-31", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Execute("DELETE FROM Portfolio_Valuations");
        db.Execute("DELETE FROM Portfolio_Transactions");
        log.clear();
        // The clock stands at noon, so the 34-day case also checks that age is counted in whole
        // days: 34.5 would already be over the limit of 34.
        SetClock(std::make_shared<FakeClock>(Day(c.today) + 0.5));
        Ops().UserPrefs().FreezeMonths = c.freezeMonths;
        // A valuation on each side of the boundary the case expects (or of 2023-12-14).
        const TDateTime boundary = *c.boundary ? Day(c.boundary) : Day("2023-12-14");
        // For 2023-12-14 these are 24 November, 14 December and 15 December. The middle one shows
        // that the boundary day itself is frozen, the last that the day after is not.
        for (TDateTime d : {boundary - 20, boundary, boundary + 1}) {
            Row(kPVL, "A1", d);
            Row(kPTR, "A1", d, 0);
        }
        Run({"A1"}, Day(c.batchDate));
        // This message is written before the date and month checks, so it is expected even when
        // nothing is frozen.
        EXPECT_TRUE(Logged("FreezeAccounts"));
        if (!*c.boundary) {
            EXPECT_EQ(FrozenDays(kPVL), Days{});
            EXPECT_EQ(FrozenDays(kPTR), Days{});
            // The "older than" message comes only after those checks, so its absence shows that
            // the run stopped there and did not merely find no rows.
            EXPECT_FALSE(Logged("Freezing Portfolio records older than"));
            continue;
        }
        const Days expected{DateToSQLText(boundary - 20), DateToSQLText(boundary)};
        EXPECT_EQ(FrozenDays(kPVL), expected);
        EXPECT_EQ(FrozenDays(kPTR), expected);
        EXPECT_TRUE(Logged("Freezing Portfolio records older than " + FormatUserDate(boundary)));
        EXPECT_TRUE(Logged("Freezing Acct#A1"));
    }
}

TEST_P(FreezeBatch, AccountsWithoutAnUnfrozenValuationBeforeTheBoundaryAreSkipped) {
    const TDateTime batchDate = Day("2024-04-16");  // boundary 2023-12-14
    Row(kPVL, "A1", Day("2023-12-01"), 1);          // already frozen
    Row(kPTR, "A1", Day("2023-12-10"));
    // 15 December is the boundary plus one, the very day passed to the valuation look-up. That
    // look-up can answer with the day itself when nothing earlier exists, so FreezeAccounts has to
    // compare the date again before it freezes.
    Row(kPVL, "A2", Day("2023-12-15"));  // only after the boundary
    Row(kPTR, "A2", Day("2023-12-10"));
    Row(kPVL, "A3", Day("2023-12-14"));
    Row(kPTR, "A3", Day("2023-12-10"));
    Run({"A1", "A2", "A3", "A4"}, batchDate);
    // The trade of 10 December lies before the boundary and is unfrozen, yet stays so: the latest
    // valuation up to the boundary decides for the whole account.
    EXPECT_EQ(FrozenDays(kPTR, "A1"), Days{});
    EXPECT_EQ(FrozenDays(kPTR, "A2"), Days{});
    EXPECT_EQ(FrozenDays(kPVL, "A2"), Days{});
    EXPECT_EQ(FrozenDays(kPTR, "A3"), Days{"2023-12-10"});
    EXPECT_EQ(FrozenDays(kPVL, "A3"), Days{"2023-12-14"});
    // The account is logged before its valuation is examined, so skipped accounts appear as well,
    // even A4, which has no rows.
    for (const char* acct : {"A1", "A2", "A3", "A4"}) EXPECT_TRUE(Logged(std::string("Freezing Acct#") + acct));
}

// ---- the unfrozen rows and the frozen-date look-ups

TEST_P(FreezeDb, UnfrozenRowsUpToAndIncludingTheEndDate) {
    Row(kPTR, "A1", Day("2024-03-01"), 1);
    Row(kPTR, "A1", Day("2024-03-05"));
    Row(kPTR, "A1", Day("2024-03-10"), 0);
    Row(kPTR, "A1", Day("2024-03-11"));
    Row(kPTR, "A2", Day("2024-03-05"));
    auto trades = Ops().GetUnfrozenPfRecs(kPTR, "A1", Day("2024-03-10"), "*");
    EXPECT_EQ(test::ClassOf(trades.get()), TRecClass::PTRrec);
    const int ptrDate = FieldIdByName(kPTR, "PTR_Date");
    Days got;
    for (trades->FsFirst(); !trades->EoforEmpty(); trades->Next())
        got.push_back(DateToSQLText(trades->TFldValue(ptrDate).AsDate()));
    // The end date is included because the condition is "before 11 March". The row of 11 March at
    // midnight is the first one left out.
    EXPECT_EQ(got, (Days{"2024-03-05", "2024-03-10"}));

    // Notes have a freeze flag but no freezing: frozen ones come too.
    Insert(kANT, {{"ANT_ClientAccountNumber", "A1"}, {"ANT_CreateDate", DayV("2024-03-01")}, {"ANT_IsFrozen", true}});
    Insert(kANT, {{"ANT_ClientAccountNumber", "A1"}, {"ANT_CreateDate", DayV("2024-03-05")}});
    Insert(kANT, {{"ANT_ClientAccountNumber", "A1"}, {"ANT_CreateDate", DayV("2024-03-11")}});
    auto notes = Ops().GetUnfrozenPfRecs(kANT, "A1", Day("2024-03-10"), "*");
    EXPECT_EQ(test::ClassOf(notes.get()), TRecClass::ADOrec);
    // The notes of 1 and 5 March. Type 8 has no entry in the list of flag columns, so no flag
    // condition is added, and only the account and the end date limit the rows.
    EXPECT_EQ(notes->RecordCount(), 2);
}

TEST_P(FreezeDb, LatestFrozenRowsAndDates) {
    Row(kPVL, "A1", Day("2024-03-01"), 1);
    Row(kPVL, "A1", Day("2024-03-10"), 1);
    Row(kPVL, "A1", Day("2024-03-20"), 0);
    Row(kPTR, "A1", Day("2024-03-05"), 1);
    Row(kPTR, "A1", Day("2024-03-12"), 1);
    Row(kPTR, "A1", Day("2024-03-12"), 1);
    Row(kPTR, "A1", Day("2024-03-25"));
    Row(kPTR, "A1", Day("2024-06-01"), 1);  // after today
    Row(kPVL, "A2", Day("2024-03-10"), 1);
    Row(kPTR, "A2", Day("2024-03-05"), 1);
    Row(kPTR, "A4", EncodeDateTime(2024, 3, 12, 0, 0, 1, 0), 1);
    Row(kPVL, "A5", Day("2024-05-20"), 1);  // today

    auto latest = Ops().GetLatestFrozenPfRec(kPTR, "A1", "PTR_Date");
    ASSERT_TRUE(latest);
    // The look-up returns all rows of the latest frozen day, here both trades of 12 March. The
    // frozen trade of 1 June is later than today and is not considered.
    EXPECT_EQ(latest->RecordCount(), 2);
    EXPECT_EQ(DateToSQLText(latest->TFldValue(FieldIdByName(kPTR, "PTR_Date")).AsDate()), "2024-03-12");
    // A type that is not frozen gives a null pointer, not an empty record set, so callers must
    // check the pointer before using the record.
    EXPECT_EQ(Ops().GetLatestFrozenPfRec(kPFA, "A1", "*"), nullptr);

    struct Case {
        const char* acct;
        const char* pfDate;   // "" 0
        const char* valDate;  // "" 0
    } cases[] = {
        {"A1", "2024-03-12", "2024-03-10"},  // a later frozen transaction
        {"A2", "2024-03-10", "2024-03-10"},
        {"A3", "", ""},
        {"A4", "2024-03-12", ""},  // its whole day
        {"A5", "2024-05-20", ""},  // today is no day before today
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        log.clear();
        // The two look-ups treat today differently. This one searches up to and including today,
        // so A5 gives 2024-05-20, while the valuation look-up below wants a day before today and
        // gives 0. Zero means that no frozen row was found.
        EXPECT_EQ(Ops().GetLatestFrozenPfDate(c.acct), *c.pfDate ? Day(c.pfDate) : 0);
        EXPECT_EQ(Ops().GetLatestFrozenValDateForAcct(c.acct), *c.valDate ? Day(c.valDate) : 0);
        if (*c.valDate) {
            EXPECT_TRUE(Logged(std::string(c.acct) + " LastFreezeDate=" + FormatUserDate(Day(c.valDate))));
        } else {
            EXPECT_FALSE(Logged("LastFreezeDate="));
        }
    }
}

// ---- ResetRecFreeze

TEST_P(FreezeDb, ResetMovesTheBoundaryBothWays) {
    const Days march{"2024-03-01", "2024-03-10", "2024-03-11", "2024-03-12", "2024-03-13", "2024-03-25"};
    struct Case {
        const char* what;
        Days frozenBefore;
        const char* newFreezeDate;
        Days frozenAfter;
    } cases[] = {
        {"back: the day after the new date keeps its flag",
         {"2024-03-01", "2024-03-10", "2024-03-11", "2024-03-12", "2024-03-13"},
         "2024-03-10",
         {"2024-03-01", "2024-03-10", "2024-03-11"}},
        {"back: the first later row is not frozen",
         {"2024-03-01", "2024-03-10", "2024-03-11", "2024-03-13"},
         "2024-03-10",
         {"2024-03-01", "2024-03-10", "2024-03-11", "2024-03-13"}},
        {"forward",
         {"2024-03-01", "2024-03-10"},
         "2024-03-12",
         {"2024-03-01", "2024-03-10", "2024-03-11", "2024-03-12"}},
        {"forward with nothing frozen", {}, "2024-03-11", {"2024-03-01", "2024-03-10", "2024-03-11"}},
    };
    const int acct = FieldIdByName(kPTR, "PTR_ClientAccountNumber"), date = FieldIdByName(kPTR, "PTR_Date"),
              frozen = FieldIdByName(kPTR, "PTR_IsFrozen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Execute("DELETE FROM Portfolio_Transactions");
        for (const std::string& d : march) {
            const bool on = std::find(c.frozenBefore.begin(), c.frozenBefore.end(), d) != c.frozenBefore.end();
            Row(kPTR, "A1", Day(d), on ? 1 : -1);
        }
        // Frozen and later than the new date in some cases, so it would lose its flag if the
        // unfreezing ignored the account.
        Row(kPTR, "B2", Day("2024-03-12"), 1);
        log.clear();
        TDateTime newFreezeDate = Day(c.newFreezeDate);
        Ops().ResetRecFreeze(kPTR, acct, date, frozen, "A1", newFreezeDate);
        // The date is passed by reference and may be moved, but only for valuations. For
        // transactions it must come back unchanged.
        EXPECT_EQ(newFreezeDate, Day(c.newFreezeDate));
        EXPECT_EQ(FrozenDays(kPTR), c.frozenAfter);
        EXPECT_EQ(FrozenDays(kPTR, "B2"), Days{"2024-03-12"});
        EXPECT_TRUE(Logged("ResetRecFreeze A1 Rectype=PTR_"));
    }

    // The walk back stops at the first frozen row: an earlier trade of that day stays as it is.
    db.Execute("DELETE FROM Portfolio_Transactions");
    Row(kPTR, "A1", EncodeDateTime(2024, 3, 10, 6, 0, 0, 0));
    Row(kPTR, "A1", EncodeDateTime(2024, 3, 10, 12, 0, 0, 0), 1);
    Row(kPTR, "A1", Day("2024-03-11"));
    TDateTime newFreezeDate = Day("2024-03-12");
    Ops().ResetRecFreeze(kPTR, acct, date, frozen, "A1", newFreezeDate);
    // FrozenDays lists one entry per frozen row, so if the 06:00 trade had been frozen as well, 10
    // March would appear twice.
    EXPECT_EQ(FrozenDays(kPTR), (Days{"2024-03-10", "2024-03-11"}));
}

TEST_P(FreezeDb, ResetOfValuationsStopsBeforeAPerturbedOne) {
    Row(kPVL, "A1", Day("2024-02-29"), 1);
    Row(kPVL, "A1", Day("2024-03-10"), 1);
    Rows(kPVL, "A1", {"2024-03-12", "2024-03-15", "2024-03-31"});
    SetValuationFlag("PVL_Perturbed", "2024-03-15");
    TDateTime newFreezeDate = Day("2024-03-31");
    Ops().ResetRecFreeze(kPVL, FieldIdByName(kPVL, "PVL_ClientAccountNumber"), FieldIdByName(kPVL, "PVL_Date"),
                         FieldIdByName(kPVL, "PVL_IsFrozen"), "A1", newFreezeDate);
    // The perturbed valuation of 15 March pulls the boundary back to the day before, and the
    // caller sees this through the reference. From the last frozen day, 10 March, up to the 14th
    // only the valuation of 12 March is left to freeze.
    EXPECT_EQ(newFreezeDate, Day("2024-03-14"));
    EXPECT_EQ(FrozenDays(kPVL), (Days{"2024-02-29", "2024-03-10", "2024-03-12"}));
}

// Each fixture class is a parameterised suite of its own and needs its own line here; TEST_P tests
// of a suite that is not instantiated do not run.
QV_BOTH_BACKENDS(FreezeDb);
QV_BOTH_BACKENDS(FreezeRecs);
QV_BOTH_BACKENDS(FreezeBatch);

}  // namespace
}  // namespace qv::freeze_test
