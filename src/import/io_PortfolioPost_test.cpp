// The store's rework of one client's or account's stored rows after an import, on both engines: tax
// rates folded into an equal class or named by their rates, composite fee classes expanded, and a
// portfolio tidied and handed to the valuation engine (a recording double) with its dates.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "import/ImportStart.h"
#include "import/io_DatOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "records/RecordsStart.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATXfields.h"

namespace qv::portfoliopost_test {
namespace {

using Texts = std::vector<std::string>;

Variant D(TDateTime d) { return Variant::FromDate(d); }
TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

// "2024-03-15 00:00:01"; "NULL" for none.
std::string DateTimeText(const Field& f) {
    if (f.IsNull()) return "NULL";
    // The milliseconds are decoded but not printed, so two times within the same second give the
    // same text.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(f.AsDateTime(), y, mo, d, h, mi, s, ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}
// Spelling a null as "NULL" keeps it apart from an empty string or a zero in the expected texts.
std::string Text(const Field& f) { return f.IsNull() ? "NULL" : f.AsString(); }

TEST(FeeClassNames, TheFirstMethodWordFoundAndTheLayeringWordGiveTheMethodAndLayering) {
    struct Case {
        const char* name;
        int method, layering;
    };
    // The word table's order decides, not the place of a word in the name. "begvaladj" contains
    // "begval" but stands before it in the table, so "BegValAdj" gives 5 and not 2, and
    // "X+nofee+avgval" gives 0 because "nofee" is tried before "avgval". Likewise "flat" is tested
    // before "layrd". The name is lowercased first, and a name without a known word keeps 0 for
    // both values.
    const Case cases[] = {
        {"GROWTH+avgval+layrd", 1, 1}, {"GROWTH+BegValAdj", 5, 0},   {"X+endvaladj+flat", 6, 0},
        {"X+begval", 2, 0},            {"X+endval+LAYRD", 3, 1},      {"X+advfee", 4, 0},
        {"X+advadj", 7, 0},            {"X+nofee+avgval", 0, 0},      {"GROWTH", 0, 0},
        {"X+flat+layrd", 0, 0},        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const TFeeClassWords w = ParseFeeClassName(c.name);
        EXPECT_EQ(w.FeeMethod, c.method) << c.name;
        EXPECT_EQ(w.FeeLayering, c.layering) << c.name;
    }
}

// The facade's test database with the import store, the record classes and the valuation double.
class PostDb : public test::RecordsDb {
protected:
    void SetUp() override {
        // The order matters: the factory saved is the one in force once the engine scope exists
        // and before InstallImport runs. TearDown undoes this in reverse, so that factory is back
        // in place before the scope itself is destroyed.
        engine_ = std::make_unique<test::FakeEngineScope>();
        savedEngine_ = GetFinEngineFactory();
        InstallImport();
        RecordsDb::SetUp();
    }
    void TearDown() override {
        RecordsDb::TearDown();
        SetFinEngineFactory(savedEngine_);
        engine_.reset();
    }
    // Casting to a reference throws std::bad_cast if the facade holds another kind of store, so a
    // wrong installation fails at once.
    TImportDatOps& Store() { return dynamic_cast<TImportDatOps&>(*Ops().DatOps()); }
    // The script lives inside engine_, so the reference is valid only between SetUp and TearDown.
    test::FakeEngineScript& Script() { return engine_->Script; }

    // Each row of a select over the record type's table, as Row writes it.
    Texts Rows(int rectype, const std::string& columns, const std::string& where, const std::string& orderBy,
               const std::function<std::string(Query&)>& Row) {
        // The table is read by a query of its own rather than through the record sets the store
        // worked with, so changes still pending in one of those would show up as missing. The
        // order is mandatory, because the expected lists are compared element by element.
        Query q(&db);
        q.SetSQL("SELECT " + columns + " FROM " + std::string(RecTypeTableName(rectype)) +
                 (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + orderBy);
        q.Open();
        Texts out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(Row(q));
        return out;
    }

    void TaxRate(const char* rep, const char* cls, const char* secType, double fed, double state, double st,
                 double lt, int months, TDateTime date = Day(2020, 1, 1)) {
        // Mind the argument order: the short-term gains rate comes before the long-term one. The
        // date has a default because TaxRateSignature leaves it out, so it has no part in whether
        // two classes are equal.
        Insert(11, {{"ATX_RepId", rep},
                    {"ATX_TaxRateClass", cls},
                    {"ATX_Date", D(date)},
                    {"ATX_SecType", secType},
                    {"ATX_OrdFedRate", fed},
                    {"ATX_OrdStateRate", state},
                    {"ATX_STGainsRate", st},
                    {"ATX_LTGainsRate", lt},
                    {"ATX_LTGainsHoldMons", months}});
    }
    // "class/sec type/signature" of every tax-rate row.
    Texts TaxRates() {
        // The last part holds just the ordinary federal and state rates, as in "28-5"; gains
        // rates, holding months and dates do not appear. The casts cut decimals off, which changes
        // nothing for the whole rates these tests store.
        return Rows(11, "ATX_TaxRateClass, ATX_SecType, ATX_OrdFedRate, ATX_OrdStateRate", "",
                    "ATX_TaxRateClass, ATX_SecType", [](Query& q) {
                        return q.Fields(0).AsString() + "/" + q.Fields(1).AsString() + "/" +
                               std::to_string(static_cast<int>(q.Fields(2).AsFloat())) + "-" +
                               std::to_string(static_cast<int>(q.Fields(3).AsFloat()));
                    });
    }
    Texts ClientClasses() { return Stored(1, "CDT_TaxIdentifier || '=' || CDT_TaxRateClass", "CDT_TaxIdentifier"); }

    std::unique_ptr<test::FakeEngineScope> engine_;

private:
    TFinEngineFactory savedEngine_;
};

// ---- tax rates

TEST_P(PostDb, ATaxRateRowIsSummarisedByItsRoundedRates) {
    // Each rate is rounded by itself: 27.6 gives 28, 5.4 gives 5, 28.5 gives 28 and 15.2 gives 15.
    // The holding months follow the "@" as they are.
    TaxRate("R1", "TOP", "*", 27.6, 5.4, 28.5, 15.2, 12);
    auto rows = Ops().GetATXrecsForRepId("R1", "TOP", 0, "*");
    rows->FsFirst();
    EXPECT_EQ(TaxRateSignature(*rows), "F28S5ST28LT15@12");  // halves go to the even neighbour
    // Stepping past the single row leaves the set at its end, which gives the same "None" as a set
    // that never had a row.
    rows->Next();
    EXPECT_EQ(TaxRateSignature(*rows), "None");
    auto none = Ops().GetATXrecsForRepId("R1", "NOCLASS", 0, "*");
    EXPECT_EQ(TaxRateSignature(*none), "None");
}

TEST_P(PostDb, AClientWhoseRatesEqualAClassRowByRowMovesToItAndLosesItsOwnRows) {
    // LOW is compared first and fails on its rates. TOP's two rows join to
    // "F28S5ST28LT15@12F0S0ST28LT15@12", the same text as the client's two rows, so the match
    // needs the same number of rows in the same order as well as equal rates.
    TaxRate("R1", "LOW", "*", 15, 0, 15, 0, 12);
    TaxRate("R1", "TOP", "*", 28, 5, 28, 15, 12);
    TaxRate("R1", "TOP", "MUNI", 0, 0, 28, 15, 12);
    // The same rates under other dates: only the rates count.
    TaxRate("R1", "C-1", "*", 28, 5, 28, 15, 12, Day(2023, 6, 1));
    TaxRate("R1", "C-1", "MUNI", 0, 0, 28, 15, 12, Day(2023, 6, 1));
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "C-1"}});

    // The default passed here is the client's own class, which would lead to a name made from the
    // rates; an equal class takes precedence over that.
    Store().ConsolidateATXrecords("C-1", "R1", "C-1");
    EXPECT_EQ(TaxRates(), (Texts{"LOW/*/15-0", "TOP/*/28-5", "TOP/MUNI/0-0"}));
    EXPECT_EQ(ClientClasses(), Texts{"C-1=TOP"});
}

TEST_P(PostDb, AClientOfItsOwnRatesGetsAClassNamedByThemNumberedWhenTaken) {
    // The name comes from the general row's signature "F28S5ST28LT15@12": cutting at "ST" and
    // adding a percent sign gives "F28S5%", and a second sign before the first "S" gives
    // "F28%S5%". TOP has other rates, so no equal class is found first.
    TaxRate("R1", "TOP", "*", 35, 6, 35, 20, 12);
    TaxRate("R1", "C-1", "*", 28, 5, 28, 15, 12);
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "C-1"}});
    Store().ConsolidateATXrecords("C-1", "R1", "C-1");
    EXPECT_EQ(ClientClasses(), Texts{"C-1=F28%S5%"});

    // The same general rates with a row more: another class, whose name is taken.
    TaxRate("R1", "C-2", "*", 28, 5, 20, 15, 12);
    TaxRate("R1", "C-2", "BND", 28, 0, 20, 15, 12);
    Insert(1, {{"CDT_TaxIdentifier", "C-2"}, {"CDT_TaxRateClass", "C-2"}});
    // The short-term rate of 20 and the BND row make this class unequal to the first client's, but
    // neither shows in the name, which carries only the ordinary rates of the "*" row. Both
    // clients therefore arrive at "F28%S5%", and the second gets "#1".
    Store().ConsolidateATXrecords("C-2", "R1", "C-2");
    EXPECT_EQ(ClientClasses(), (Texts{"C-1=F28%S5%", "C-2=F28%S5%#1"}));
    EXPECT_EQ(TaxRates(), (Texts{"F28%S5%/*/28-5", "F28%S5%#1/*/28-5", "F28%S5%#1/BND/28-0", "TOP/*/35-6"}));
}

TEST_P(PostDb, WithoutAnEqualClassOrOwnRowsTheClientTakesTheDefaultClass) {
    // TOP's rates differ from the client's, so no class is equal, and a new name is made only when
    // the default is the client's own tax id. With "TOP" as default neither branch runs: the
    // client record changes class while the rows under "C-1" remain. For "C-2" the rate step is
    // skipped altogether, so its own tax id is stored as the class without being turned into a
    // name.
    TaxRate("R1", "TOP", "*", 35, 6, 35, 20, 12);
    TaxRate("R1", "C-1", "*", 28, 5, 28, 15, 12);
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "C-1"}});
    Insert(1, {{"CDT_TaxIdentifier", "C-2"}, {"CDT_TaxRateClass", "OLD"}});

    // A default other than its own class leaves the client's rows as they are.
    Store().ConsolidateATXrecords("C-1", "R1", "TOP");
    // A client without rows of its own just takes the default.
    Store().ConsolidateATXrecords("C-2", "R1", "C-2");
    // Neither a client that does not exist nor a blank tax id touches a row.
    Store().ConsolidateATXrecords("C-9", "R1", "C-9");
    Store().ConsolidateATXrecords("", "R1", "TOP");
    EXPECT_EQ(ClientClasses(), (Texts{"C-1=TOP", "C-2=C-2"}));
    EXPECT_EQ(TaxRates(), (Texts{"C-1/*/28-5", "TOP/*/35-6"}));
}

// ---- fee classes

class FeeDb : public PostDb {
protected:
    void Rate(const char* cls, TDateTime date, int method, double minAmount, double rate) {
        // Layering 0, group values 0 and 360 days per year mark a row as untouched. A replacement
        // takes over the minimum fee but not the days per year, so the 360 turning into NULL shows
        // that the row was deleted and added anew rather than edited.
        Insert(7, {{"AFR_RepId", "R1"},
                   {"AFR_FeeClass", cls},
                   {"AFR_EffectiveDate", D(date)},
                   {"AFR_FeeMethod", method},
                   {"AFR_FeeLayering", 0},
                   {"AFR_UseGroupValues", 0},
                   {"AFR_MinAmount", minAmount},
                   {"AFR_FeeRate", rate},
                   {"AFR_MinFee", 25.0},
                   {"AFR_DaysPerYear", 360}});
    }
    void Account(const char* acct, const char* feeClass) {
        Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_FeeClass", feeClass}});
    }
    // "class date method/layering/group min rate minfee days"
    Texts Rates() {
        return Rows(7,
                    "AFR_FeeClass, AFR_EffectiveDate, AFR_FeeMethod, AFR_FeeLayering, AFR_UseGroupValues, "
                    "AFR_MinAmount, AFR_FeeRate, AFR_MinFee, AFR_DaysPerYear, AFR_RepId",
                    "", "AFR_FeeClass, AFR_EffectiveDate, AFR_MinAmount", [](Query& q) {
                        // The numbers are cut to a fixed count of characters, not rounded. A
                        // minimum amount of 1000000 is first written as "1000000.000000" and then
                        // cut to six characters, which is why it appears as "100000" in the
                        // expected rows.
                        return q.Fields(0).AsString() + " " + DateTimeText(q.Fields(1)).substr(0, 10) + " " +
                               Text(q.Fields(2)) + "/" + Text(q.Fields(3)) + "/" + Text(q.Fields(4)) + " " +
                               std::to_string(q.Fields(5).AsCurrency().ToDouble()).substr(0, 6) + " " +
                               std::to_string(q.Fields(6).AsFloat()).substr(0, 4) + " " +
                               std::to_string(q.Fields(7).AsFloat()).substr(0, 5) + " " +
                               Text(q.Fields(8)) + " " + Text(q.Fields(9));
                    });
    }
    Texts AccountClasses() {
        // Joining text to a null gives null in SQL, so COALESCE keeps the account number visible
        // even when its fee class is null.
        return Stored(3, "ADT_ClientAccountNumber || '=' || COALESCE(ADT_FeeClass, '')", "ADT_ClientAccountNumber");
    }
};

TEST_P(FeeDb, ACompositeClassWithoutRowsTurnsItsBaseClassRowsOfMethodZeroAndMovesTheAccount) {
    // "avgval" and "layrd" give method 1 and layering 1, and the text before the first "+" gives
    // the base class GROWTH. Its two rows of method 0 become 1/1/2, where the 2 is the group value
    // set on every replacement. The row of method 3 already has a method and stays, as does VALUE,
    // which is another class.
    Rate("GROWTH", Day(2023, 1, 1), 0, 0, 1.25);
    Rate("GROWTH", Day(2023, 1, 1), 0, 1000000, 0.75);
    Rate("GROWTH", Day(2024, 1, 1), 3, 0, 1.5);
    Rate("VALUE", Day(2023, 1, 1), 0, 0, 1.0);
    Account("A-1", "GROWTH+avgval+layrd");
    Store().ExpandAFRrecsForAcct("A-1");
    // The replacements keep rep, class, date, minimum amount and the rates; the days per year start again.
    EXPECT_EQ(Rates(), (Texts{"GROWTH 2023-01-01 1/1/2 0.0000 1.25 25.00 NULL R1",
                              "GROWTH 2023-01-01 1/1/2 100000 0.75 25.00 NULL R1",
                              "GROWTH 2024-01-01 3/0/0 0.0000 1.50 25.00 360 R1",
                              "VALUE 2023-01-01 0/0/0 0.0000 1.00 25.00 360 R1"}));
    EXPECT_EQ(AccountClasses(), Texts{"A-1=GROWTH"});
}

TEST_P(FeeDb, AClassOfItsOwnRowsAPlainNameOrNoMethodWordLeaveTheRates) {
    Rate("GROWTH", Day(2023, 1, 1), 0, 0, 1.25);
    Rate("GROWTH+begvaladj", Day(2023, 1, 1), 5, 0, 1.0);
    Account("A-1", "GROWTH+begvaladj");  // has rows of its own
    Account("A-2", "GROWTH");
    Account("A-3", "GROWTH+nofee");      // no method: the account still moves
    Account("A-4", "");
    // "A-1" stops at the check for rows of its own, before its account record is changed, and
    // "A-2" for want of a "+". "A-4" has no class to parse, and "A-9" has no account record at
    // all.
    for (const char* acct : {"A-1", "A-2", "A-3", "A-4", "A-9"}) Store().ExpandAFRrecsForAcct(acct);
    EXPECT_EQ(Rates(), (Texts{"GROWTH 2023-01-01 0/0/0 0.0000 1.25 25.00 360 R1",
                              "GROWTH+begvaladj 2023-01-01 5/0/0 0.0000 1.00 25.00 360 R1"}));
    EXPECT_EQ(AccountClasses(), (Texts{"A-1=GROWTH+begvaladj", "A-2=GROWTH", "A-3=GROWTH", "A-4="}));

    // "begvaladj" asks for method 5.
    Account("A-5", "GROWTH+BegValAdj+flat");
    // With "+flat" added, the class no longer matches the stored rows of "GROWTH+begvaladj", so it
    // counts as one without rows. The base ends at the first "+", and the GROWTH row that the
    // earlier calls left at method 0 is now replaced.
    Store().ExpandAFRrecsForAcct("A-5");
    EXPECT_EQ(Rates(), (Texts{"GROWTH 2023-01-01 5/0/2 0.0000 1.25 25.00 NULL R1",
                              "GROWTH+begvaladj 2023-01-01 5/0/0 0.0000 1.00 25.00 360 R1"}));
}

// ---- portfolios

class PortfolioDb : public PostDb {
protected:
    void Trade(const char* acct, const char* tac, const char* symbol, TDateTime date, double qty, double amount,
               std::vector<test::ColValue> more = {}) {
        // The list is taken by value so that the common columns can be added to the caller's extra
        // ones, such as an acquisition date or a holding period.
        more.push_back({"PTR_ClientAccountNumber", acct});
        more.push_back({"PTR_TAC", tac});
        more.push_back({"PTR_Symbol", symbol});
        more.push_back({"PTR_Date", D(date)});
        more.push_back({"PTR_Quantity", qty});
        more.push_back({"PTR_Amount", amount});
        more.push_back({"PTR_LocalAmt", amount});
        Insert(12, more);
    }
    void Valuation(const char* acct, TDateTime date) {
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(date)}});
    }
    void Position(const char* acct, TDateTime date) {
        Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(date)}, {"PPO_Symbol", "ACME"}});
    }
    Texts Days(int rectype, const std::string& prefix) {
        // No account is filtered out, so rows of other accounts must appear in the expected days
        // too.
        return Rows(rectype, prefix + "Date", "", prefix + "Date",
                    [](Query& q) { return DateTimeText(q.Fields(0)).substr(0, 10); });
    }
    // The dates the engine was asked to value, as texts of the user's format.
    Texts ValuedDates() {
        // The recorded list holds the accounts, then "|", then the dates. A wrong number of calls
        // comes back as text, so the comparison fails with the count in its message; an empty
        // result therefore means one call without dates.
        const auto calls = Script().Named("AddOrRecalcPVLrecsForDates");
        if (calls.size() != 1) return {"calls: " + std::to_string(calls.size())};
        Texts out;
        bool dates = false;
        for (const std::string& item : calls[0].List) {
            if (dates) out.push_back(SerialTextToUserDate(item));
            else if (item == "|") dates = true;
        }
        return out;
    }
    static std::string U(int y, int m, int d) { return FormatUserDate(Day(y, m, d)); }
    // The lines of ours among the log, in order.
    Texts OwnLines() {
        // Other progress messages, such as the running count of recalculated balances, are left
        // out by testing how the line begins.
        Texts out;
        for (const std::string& line : log)
            if (line.rfind("Post-processing", 0) == 0 || line.rfind("Generating Valuations", 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_P(PortfolioDb, ANewPortfolioIsTidiedAndValuedAtItsPeriodEnds) {
    // The fraction 0.4375 is 10:30 in the morning; tidying must bring the trade back to midnight.
    Trade("A-1", "BUY", "ACME", Day(2023, 1, 15) + 0.4375, 300, -3000);
    // Months are counted up to the day before the sale: from 15 January 2023 to 14 March 2024 is
    // one day short of 14 months, so the holding period becomes 13.
    Trade("A-1", "SLL", "ACME", Day(2024, 3, 15) + kOneSecond, -100, 1200, {{"PTR_AuxDate", D(Day(2023, 1, 15))}});
    // A holding period already present is kept: the 5 stays, although the acquisition date would
    // give 14.
    Trade("A-1", "SLL", "ACME", Day(2024, 4, 2), -100, 1200,
          {{"PTR_AuxDate", D(Day(2023, 1, 15))}, {"PTR_HoldPeriod", 5}});
    // Without an acquisition date there is nothing to count from, so the holding period stays
    // null.
    Trade("A-1", "SLL", "ACME", Day(2024, 4, 10), -50, 600);
    // These two share a day, have different codes and amounts that add up to zero, so both are
    // marked. The GAMMA rows differ in size, 300 against 200, and stay unmarked, yet they still
    // set the day of the last transfer.
    Trade("A-1", "DLV", "BETA", Day(2024, 2, 1), -10, -500);
    Trade("A-1", "RCV", "BETA", Day(2024, 2, 1), 10, 500);
    Trade("A-1", "RCV", "GAMMA", Day(2024, 3, 1), 10, 300);
    Trade("A-1", "DLV", "GAMMA", Day(2024, 3, 1), -10, -200);
    Trade("A-2", "BUY", "ACME", Day(2022, 1, 3) + 0.5, 10, -100);
    for (const TDateTime d : {Day(2022, 12, 31), Day(2023, 1, 31), Day(2023, 2, 28)}) Valuation("A-1", d);
    // After the valuation of 31 December 2022 is dropped as older than the first trade, 31 January
    // and 28 February remain. Positions of 31 December and 20 January fall before the next
    // valuation without matching one and go; 31 January matches, and 15 March lies after the last
    // valuation, so it stays.
    for (const TDateTime d : {Day(2022, 12, 31), Day(2023, 1, 20), Day(2023, 1, 31), Day(2023, 3, 15)})
        Position("A-1", d);
    Valuation("A-2", Day(2021, 12, 31));

    Store().PostProcessPortfolio("A-1", TDLPeriodType::dlpMonthly, false);

    const std::string a1 = "PTR_ClientAccountNumber = 'A-1'";
    EXPECT_EQ(Rows(12, "PTR_Date, PTR_TAC, PTR_HoldPeriod, PTR_IsinDLVRCVPair", a1, "PTR_Date, PTR_Sequence",
                   [](Query& q) {
                       return DateTimeText(q.Fields(0)) + " " + q.Fields(1).AsString() + " " + Text(q.Fields(2)) +
                              (q.Fields(3).AsBoolean() ? " pair" : "");
                   }),
              (Texts{"2023-01-15 00:00:00 BUY NULL", "2024-02-01 00:00:00 DLV NULL pair",
                     "2024-02-01 00:00:00 RCV NULL pair", "2024-03-01 00:00:00 RCV NULL",
                     "2024-03-01 00:00:00 DLV NULL", "2024-03-15 00:00:00 SLL 13", "2024-04-02 00:00:00 SLL 5",
                     "2024-04-10 00:00:00 SLL NULL"}));
    EXPECT_EQ(Rows(12, "PTR_ShareBalance", a1 + " AND PTR_Symbol = 'ACME'", "PTR_Date",
                   [](Query& q) { return Text(q.Fields(0)); }),
              (Texts{"300", "200", "100", "50"}));
    // Another account's rows stay as they were.
    EXPECT_EQ(Rows(12, "PTR_Date", "PTR_ClientAccountNumber = 'A-2'", "PTR_Date",
                   [](Query& q) { return DateTimeText(q.Fields(0)); }),
              Texts{"2022-01-03 12:00:00"});
    EXPECT_EQ(Days(13, "PVL_"), (Texts{"2021-12-31", "2023-01-31", "2023-02-28"}));
    EXPECT_EQ(Days(14, "PPO_"), (Texts{"2023-01-31", "2023-03-15"}));

    // Month ends from the first trade up to 31 days after the last transfer (1 March 2024).
    Texts want;
    // The limit is 1 March plus 31 days, which is 1 April 2024. The month end of 31 March is
    // within it and 30 April is not, so the list has 15 entries, from January 2023 to March 2024.
    for (int month = 0; month < 15; ++month) {
        const int y = 2023 + month / 12, m = month % 12 + 1;
        want.push_back(U(y, m, DaysInAMonth(y, m)));
    }
    EXPECT_EQ(ValuedDates(), want);
    const auto call = Script().Named("AddOrRecalcPVLrecsForDates").at(0);
    EXPECT_EQ(call.List.at(0), "A-1");
    // ForceRecalc, DnloadType, StalePricesOk, XferFromBlotter, RemoveDups, RecomputeTaxes, Reconcile,
    // BondAmortSpec, MultiValDates, CheckForDupTrns
    Texts args;
    // Enumerations are recorded as their numbers: the first "2" is DontDnload, the second
    // tc_NoTaxCalc, and the last "0" mvd_SingleDate.
    for (const Variant& v : call.Args) args.push_back(v.AsString());
    EXPECT_EQ(args, (Texts{"False", "2", "True", "False", "False", "2", "False", "0", "0", "False"}));
    EXPECT_EQ(OwnLines(), (Texts{"Post-processing portfolio for A-1", "Generating Valuations 3",
                                 "Post-processing Done"}));
}

TEST_P(PortfolioDb, ValuationDatesAreThePeriodEndsUpToTodayAndShortlyAfterTheLastTransfer) {
    struct Case {
        const char* what;
        TDLPeriodType freq;
        bool converted;
        TDateTime firstTrade, lastTransfer;  // 0: no transfer
        Texts dates;
    };
    // The expected lists hold only while Date() answers 20 May 2024, which ends the daily case and
    // keeps out 31 May and 31 December. The weekly case ends on the transfer limit instead: 10
    // April plus 31 days is 11 May, so Sunday 5 May is in and 12 May is out. With no transfer the
    // limit is day 31 of the serial count, which every period end exceeds.
    const Case cases[] = {
        {"weeks end on Sunday", TDLPeriodType::dlpWeekly, false, Day(2024, 4, 10), Day(2024, 4, 10),
         {U(2024, 4, 14), U(2024, 4, 21), U(2024, 4, 28), U(2024, 5, 5)}},
        {"converted months are quarters from 2000 on", TDLPeriodType::dlpMonthly, true, Day(1999, 11, 10),
         Day(2000, 3, 5), {U(1999, 11, 30), U(1999, 12, 31), U(2000, 3, 31)}},
        {"quarters", TDLPeriodType::dlpQuarterly, false, Day(2023, 5, 5), Day(2023, 12, 20),
         {U(2023, 6, 30), U(2023, 9, 30), U(2023, 12, 31)}},
        {"years up to today", TDLPeriodType::dlpAnnual, false, Day(2021, 3, 1), Day(2024, 5, 1),
         {U(2021, 12, 31), U(2022, 12, 31), U(2023, 12, 31)}},
        {"months up to today", TDLPeriodType::dlpMonthly, false, Day(2024, 3, 5), Day(2024, 5, 10),
         {U(2024, 3, 31), U(2024, 4, 30)}},
        {"other frequencies take each day", TDLPeriodType::dlpDaily, false, Day(2024, 5, 18), Day(2024, 5, 18),
         {U(2024, 5, 18), U(2024, 5, 19), U(2024, 5, 20)}},
        {"no transfer, no dates", TDLPeriodType::dlpMonthly, false, Day(2024, 1, 10), 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh account per case keeps the trades of earlier cases from moving its first trade
        // or last transfer.
        const std::string acct = "P-" + std::to_string(++n);
        Trade(acct.c_str(), "BUY", "ACME", c.firstTrade, 10, -100);
        if (c.lastTransfer > 0) Trade(acct.c_str(), "RCV", "BETA", c.lastTransfer, 5, 0);
        // The script gathers calls over the whole test, so each case checks the growth in their
        // number and then reads the latest one.
        const int before = Script().Count("AddOrRecalcPVLrecsForDates");
        Store().PostProcessPortfolio(acct, c.freq, c.converted);
        const auto calls = Script().Named("AddOrRecalcPVLrecsForDates");
        ASSERT_EQ(static_cast<int>(calls.size()), before + 1);
        Texts got;
        const std::vector<std::string>& list = calls.back().List;
        // With a single account the list is the account, "|" and then the dates, which therefore
        // start at index 2.
        for (std::size_t i = 2; i < list.size(); ++i) got.push_back(SerialTextToUserDate(list[i]));
        EXPECT_EQ(got, c.dates);
    }
    // Without a frequency the engine is not asked.
    Trade("P-0", "BUY", "ACME", Day(2024, 1, 10), 10, -100);
    log.clear();
    const int before = Script().Count("AddOrRecalcPVLrecsForDates");
    Store().PostProcessPortfolio("P-0", TDLPeriodType::dlpNone, false);
    EXPECT_EQ(Script().Count("AddOrRecalcPVLrecsForDates"), before);
    EXPECT_EQ(OwnLines(), (Texts{"Post-processing portfolio for P-0", "Post-processing Done"}));
}

TEST_P(PortfolioDb, AnAccountWithoutTransactionsKeepsItsValuationsAndGetsNoDates) {
    // With no trades the first trade day is 0, and no valuation is older than that, so none is
    // dropped. The position of 31 January matches the valuation and that of 28 February lies
    // beyond the last one, so both stay.
    Valuation("A-1", Day(2023, 1, 31));
    Position("A-1", Day(2023, 1, 31));
    Position("A-1", Day(2023, 2, 28));
    log.clear();
    Store().PostProcessPortfolio("A-1", TDLPeriodType::dlpWeekly, false);
    EXPECT_EQ(Days(13, "PVL_"), Texts{"2023-01-31"});
    EXPECT_EQ(Days(14, "PPO_"), (Texts{"2023-01-31", "2023-02-28"}));
    // The engine is still called once, with an empty list of dates; had it been skipped, this
    // would read "calls: 0".
    EXPECT_EQ(ValuedDates(), Texts{});
    EXPECT_EQ(OwnLines(), (Texts{"Post-processing portfolio for A-1", "Generating Valuations 2",
                                 "Post-processing Done"}));

    // A blank account number is no account: nothing is read or said.
    log.clear();
    // The number is blank after trimming, so the method returns before its first progress message;
    // going on would select the rows of every account.
    Store().PostProcessPortfolio("  ", TDLPeriodType::dlpWeekly, false);
    EXPECT_TRUE(OwnLines().empty());
}

TEST_P(PortfolioDb, ADatabaseErrorReachesTheCallerAndLeavesTheEarlierBatchesWritten) {
    Trade("A-1", "BUY", "ACME", Day(2023, 1, 15) + 0.5, 300, -3000);
    Valuation("A-1", Day(2022, 12, 31));
    Valuation("A-1", Day(2023, 1, 31));
    // This position lies before the remaining valuation of 31 January and matches none, so tidying
    // has to delete it. That delete is the write refused below, after the transactions and
    // valuations have been saved in batches of their own.
    Position("A-1", Day(2023, 1, 20));
    testdb::RefuseWrites(db, GetParam(), "pp_refuse", std::string(RecTypeTableName(14)), "DELETE");
    EXPECT_THROW(Store().PostProcessPortfolio("A-1", TDLPeriodType::dlpMonthly, false), Exception);
    testdb::AllowWrites(db, GetParam(), "pp_refuse", std::string(RecTypeTableName(14)));
    EXPECT_EQ(Rows(12, "PTR_Date", "", "PTR_Date", [](Query& q) { return DateTimeText(q.Fields(0)); }),
              Texts{"2023-01-15 00:00:00"});
    EXPECT_EQ(Days(13, "PVL_"), Texts{"2023-01-31"});
    EXPECT_EQ(Days(14, "PPO_"), Texts{"2023-01-20"});
    // Generating valuations comes after the positions are dropped, so the exception ends the run
    // before the engine is reached.
    EXPECT_EQ(Script().Count("AddOrRecalcPVLrecsForDates"), 0);
}

// Parameterised tests run only for fixtures that are instantiated, and a derived fixture does not
// share its base's instantiation, so a new fixture needs its own line here.
QV_BOTH_BACKENDS(PostDb);
QV_BOTH_BACKENDS(FeeDb);
QV_BOTH_BACKENDS(PortfolioDb);

}  // namespace
}  // namespace qv::portfoliopost_test
