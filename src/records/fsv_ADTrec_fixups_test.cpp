// The account's maintenance commands on both engines: the command words of the command column, the
// fix-up numbers, the merge of cost-basis adjustments and the upper-casing of symbols, with the
// valuation engine as the recording double.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADTfields.h"

namespace qv::adt_fixups_test {
namespace {

using ::testing::HasSubstr;

// The test dates are counted back from this day, and a sweep command without TO= is expected to
// end on it, so the program's own today must be the same day. Moving one without the other breaks
// those expectations.
const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024

Variant D(TDateTime d) { return Variant::FromDate(d); }
std::string Iso(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }
// At most four decimals and no trailing zeros, so a Currency of -500 and a double of -500.0 both
// read "-500" and rows can be compared as text on either engine.
std::string Num(double v) { return FormatFloat("0.####", v); }

// An 8-character date in the program's short date format, as a user types it into the command column.
std::string Short8(TDateTime d) {
    // With a short format of M/d/yyyy the steps give m/d/yyyy, m/d/yy, m/dd/yy and mm/dd/yy, so 20
    // May 2024 becomes the eight characters 05/20/24. The result depends on the process settings,
    // which is why no test spells such a date out.
    std::string f = LowerCase(ProcessFormatSettings().ShortDateFormat);
    f = StringReplace(f, "yyyy", "yy", rfReplaceAll);
    // Doubling happens only when the two-letter form is absent; replacing blindly would turn dd
    // into dddd, which formats as the name of the day.
    if (f.find("dd") == std::string::npos) f = StringReplace(f, "d", "dd", rfReplaceAll);
    if (f.find("mm") == std::string::npos) f = StringReplace(f, "m", "mm", rfReplaceAll);
    return FormatDateTime(f, d);
}
// A date as the sweep command's dates are read (the user locale's short date format).
std::string SweepDate(TDateTime d) {
    // The settings are read afresh and also handed to FormatDateTime, so the pattern and the
    // separators come from the same locale rather than from the process-wide settings Short8 uses.
    const FormatSettings fs = InitFormatSettings();
    return FormatDateTime(fs.ShortDateFormat, d, fs);
}

// A test fills tables through the insert helpers, starts a command by writing the account row and
// recomputing it, then reads the result back with fresh queries, the log and the engine's recorded
// calls. Going through the stored row is deliberate in effect: the record class sees just what the
// database holds. The parameter from GetParam selects the engine, and the base class owns the
// connection, the log and the script of calls.
class AdtFixupsDb : public test::EngineRecordsDb {
protected:
    void Account(const char* acct, std::vector<test::ColValue> more = {}) {
        // The helper's own columns are appended to the caller's, not merged with them, so a column
        // named here must not be passed in more as well or it would stand twice in the list. The
        // same holds for Trans, Valuation and Security.
        more.push_back({"ADT_ClientAccountNumber", acct});
        more.push_back({"ADT_ProgCtrlFlags", 0});
        Insert(rt::ADT, more);
    }
    // Rows are expected back in the order of the calls, since many checks sort by PTR_Sequence.
    // The row starts with PTR_Perturbed off, so a flag found on afterwards was raised by the
    // command under test. Columns such as PTR_AuxBase or PTR_TradePrc stay unset unless passed,
    // and show up as "NULL" in the results.
    void Trans(const char* acct, TDateTime day, const char* symbol, const char* tac, double qty, double amount,
               std::vector<test::ColValue> more = {}) {
        more.push_back({"PTR_ClientAccountNumber", acct});
        more.push_back({"PTR_Date", D(day)});
        more.push_back({"PTR_Symbol", symbol});
        more.push_back({"PTR_TAC", tac});
        more.push_back({"PTR_Quantity", qty});
        more.push_back({"PTR_Amount", Currency::FromDouble(amount)});
        more.push_back({"PTR_Perturbed", false});
        Insert(rt::PTR, more);
    }
    void Valuation(const char* acct, TDateTime day, std::vector<test::ColValue> more = {}) {
        more.push_back({"PVL_ClientAccountNumber", acct});
        more.push_back({"PVL_Date", D(day)});
        more.push_back({"PVL_ProgCtrlBits", 0});
        Insert(rt::PVL, more);
    }
    void Security(const char* symbol, std::vector<test::ColValue> more = {}) {
        more.push_back({"SLF_Symbol", symbol});
        Insert(rt::SLF, more);
    }
    // Opens a new record set on the one account with all its columns; the caller owns it. Opening
    // after the UPDATE matters in Command and Fixup, because the set has to read the text or
    // number just written.
    std::unique_ptr<TADTrec> AccountSet(const char* acct) {
        TFsvWhere where(rt::ADT);
        where.AddAccounts(adtf::ClientAccountNumber, acct);
        return RecAs<TADTrec>(where.Open(&Ops(), TRecClass::ADTrec, "*"));
    }
    // Types the text into the account's command column and recomputes the row for that column.
    void Command(const char* acct, const std::string& text) {
        // The text is spliced into the SQL literal as it is, so it must not contain a single
        // quote. Symbols with a quote are tested through rows from Trans instead, never through
        // this text.
        db.Execute("UPDATE Account_Details SET ADT_MiscUserFields3 = '" + text + "' WHERE ADT_ClientAccountNumber = '" +
                   acct + "'");
        AccountSet(acct)->CalcRecFields(ByteSet{adtf::MiscUserFields3}, false);
    }
    // Stores the number in ADT_FundAcctgNAVdecimal and recomputes for that column alone. The
    // command column is not in the set, so whatever text it holds is not started as a command
    // here; fix-ups 9 and 10 merely read their dates from it.
    void Fixup(const char* acct, int id) {
        db.Execute("UPDATE Account_Details SET ADT_FundAcctgNAVdecimal = " + std::to_string(id) +
                   " WHERE ADT_ClientAccountNumber = '" + acct + "'");
        AccountSet(acct)->CalcRecFields(ByteSet{adtf::FundAcctgNAVdecimal}, false);
    }
    // The account's transactions as "date code symbol quantity amount", in date and entry order.
    std::vector<std::string> Trades(const char* acct, const std::string& more = "") {
        Query q(&db);
        // The optional extra column is a single SQL expression and is read back as field 5.
        // PTR_Sequence breaks ties within a day, which makes the expected lists stable when
        // several rows share a date.
        q.SetSQL("SELECT PTR_Date, PTR_TAC, PTR_Symbol, PTR_Quantity, PTR_Amount" + (more.empty() ? "" : ", " + more) +
                 " FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = '" + acct +
                 "' ORDER BY PTR_Date, PTR_Sequence");
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row = Iso(q.Fields(0).AsDateTime()) + " " + Trim(q.Fields(1).AsString()) + " " +
                              Trim(q.Fields(2).AsString()) + " " + Num(q.Fields(3).AsFloat()) + " " +
                              Num(q.Fields(4).AsFloat());
            // NULL is spelled out so that an unset price or description differs from an empty one
            // in the expected text.
            if (!more.empty()) row += " " + (q.Fields(5).IsNull() ? std::string("NULL") : Trim(q.Fields(5).AsString()));
            out.push_back(row);
        }
        return out;
    }
    // The first column of every row a query gives, NULL as "NULL".
    std::vector<std::string> Values(const std::string& sql) {
        // Rows come in whatever order the SQL asks for, so a caller that compares more than one
        // row has to give its own ORDER BY.
        Query q(&db);
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "NULL" : Trim(q.Fields(0).AsString()));
        return out;
    }
    std::string Column(const char* acct, const char* column) {
        const auto v = Values(std::string("SELECT ") + column + " FROM Account_Details WHERE ADT_ClientAccountNumber = '" +
                              acct + "'");
        // An account that does not exist gives the same empty text as an empty column, whereas a
        // NULL column gives "NULL".
        return v.empty() ? "" : v.front();
    }
    // A Boolean column of every row as "1" or "0" (NULL is off).
    std::vector<std::string> Flags(int rectype, const std::string& column, const std::string& orderBy) {
        // The flag is turned into text inside the SQL, so the tests do not depend on how an engine
        // returns a Boolean. A NULL condition falls through to ELSE and gives "0".
        return Stored(rectype, "CASE WHEN " + column + " THEN '1' ELSE '0' END", orderBy);
    }
    int Lines(const std::string& part) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    // The position in the log of the first line holding the text; -1 without one.
    int LogAt(const std::string& part) const {
        // Positions from two calls can be compared to prove the order of two steps, but a -1 is
        // smaller than every real position, so the earlier step must first be checked for being
        // there.
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    // Makes the database refuse every write of the event to the table, until Allow.
    void Refuse(const std::string& table, const std::string& event) {
        // Pairs with Allow, which has to name the same table; both use the one guard name
        // fx_refuse. A test therefore lifts one refusal before setting up the next.
        testdb::RefuseWrites(db, GetParam(), "fx_refuse", table, event);
    }
    void Allow(const std::string& table) { testdb::AllowWrites(db, GetParam(), "fx_refuse", table); }
    void Clear(std::initializer_list<std::uint8_t> rectypes) {
        // Empties the tables for all accounts and the log, but leaves the engine's recorded calls
        // alone. Tests that loop over cases must take a count before each run or expect the calls
        // of earlier cases too.
        for (const std::uint8_t t : rectypes) db.Execute("DELETE FROM " + std::string(RecTypeTableName(t)));
        log.clear();
    }
};

// ---- the sweep fund and the sweep transactions

TEST_P(AdtFixupsDb, SetSweepRunsOnlyTheSubAccountFixupAndWritesTheFundIntoTheColumn) {
    struct Case {
        const char* what;
        const char* text;
        const char* arcAcctId;  // the custodian cash row's account id; nullptr: no such row
        bool subAccount;        // a sub-account row exists before
        const char* column;     // the command column afterwards
        const char* subAcctId;  // the sub-account row's account id afterwards ("": no row)
    };
    // In the second case the row keeps its id OLD and only its fund changes. In the third the id
    // typed as Cust7 is stored as CUST7, and it is used only because the cash row has an empty
    // one. In the last the text stays SETSWEEP, since no fund was found to replace it.
    const Case cases[] = {
        {"a new sub-account row", "SETSWEEP", "X1", false, "MMDA$", "X1"},
        {"the existing row takes the fund", "SETSWEEP", "X1", true, "MMDA$", "OLD"},
        {"the id after = stands in for an empty one", "SetSweep=Cust7", "", false, "MMDA$", "CUST7"},
        {"without any id the row gets _", "SETSWEEP", "", false, "MMDA$", "_"},
        {"no cash row with a quantity: nothing", "SETSWEEP", nullptr, false, "SETSWEEP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear({rt::ADT, rt::ASA, rt::ARC});
        Account("A1");
        // Only a cash row with a quantity that is not the placeholder fund names the sweep fund.
        Insert(rt::ARC, {{"ARC_BrokerDealerAcctNo", "C-1"}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "MMF$"},
                         {"ARC_ReconQty", 5.0}});
        // Each of the three rows fails a different condition: MMF$ is the placeholder, ZERO$ has
        // no quantity, and ACME has 9 but is not a cash symbol. In the case without MMDA$ they are
        // all there is, so accepting one of them would overwrite the column.
        Insert(rt::ARC, {{"ARC_BrokerDealerAcctNo", "C-1"}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ZERO$"},
                         {"ARC_ReconQty", 0.0}});
        Insert(rt::ARC, {{"ARC_BrokerDealerAcctNo", "C-1"}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
                         {"ARC_ReconQty", 9.0}});
        if (c.arcAcctId)
            Insert(rt::ARC, {{"ARC_BrokerDealerAcctNo", "C-1"}, {"ARC_ClientAccountNumber", "A1"},
                             {"ARC_Symbol", "MMDA$"}, {"ARC_ReconQty", 100.0}, {"ARC_AcctId", c.arcAcctId}});
        if (c.subAccount)
            Insert(rt::ASA, {{"ASA_CustodianAcctNum", "C-1"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_AcctID", "OLD"}});

        Command("A1", c.text);

        EXPECT_EQ(Column("A1", "ADT_MiscUserFields3"), c.column);
        const auto ids = Stored(rt::ASA, "ASA_AcctID", "ASA_CustodianAcctNum");
        if (*c.subAcctId == 0) {
            EXPECT_TRUE(ids.empty());
        } else {
            EXPECT_EQ(ids, std::vector<std::string>{c.subAcctId});
            EXPECT_EQ(Stored(rt::ASA, "ASA_SweepFund", "ASA_CustodianAcctNum"), std::vector<std::string>{"MMDA$"});
            // An existing row keeps its custodian number C-1, while a new one is created under the
            // client account number A1, not under the C-1 of the cash row that supplied the fund.
            EXPECT_EQ(Stored(rt::ASA, "ASA_CustodianAcctNum", "ASA_CustodianAcctNum"),
                      std::vector<std::string>{c.subAccount ? "C-1" : "A1"});
        }
        // The -1 line is expected even in the case where nothing is written, so it shows that the
        // command was recognised, not that it found a fund.
        EXPECT_TRUE(Logged("FixupFunction=-1 for Acct#A1"));
        // SETSWEEP contains the word SWEEP, so matching the shorter word loosely would start a
        // second command. The absent -2 line and the zero count of engine calls after the loop
        // rule that out.
        EXPECT_FALSE(Logged("FixupFunction=-2"));
    }
    EXPECT_EQ(Script().Count("InsertSweepTransactions"), 0);
}

TEST_P(AdtFixupsDb, SweepRunsTheEnginesSweepTransactionsForItsFundAndDates) {
    struct Case {
        std::string text;
        const char* fund;
        TDateTime from, to;
    };
    const TDateTime d1 = EncodeDate(2024, 1, 2), d2 = EncodeDate(2024, 3, 4);
    // A FROM that is left out or cannot be read as a date falls back to 2, and a TO that is left
    // out falls back to today. Key words match in any case while the fund keeps its spelling. Of
    // the twenty letters A to T the first sixteen, up to P, are passed on. A bare SWEEP still
    // calls the engine, with an empty fund.
    const Case cases[] = {
        {"SWEEP=SwpXX", "SwpXX", 2, kToday},
        {"sweep=SwpXX FROM=" + SweepDate(d1) + " TO=" + SweepDate(d2), "SwpXX", d1, d2},
        {"SWEEP=SwpXX FROM=someday", "SwpXX", 2, kToday},
        {"SWEEP=ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP", 2, kToday},
        {"SWEEP", "", 2, kToday},
    };
    Account("A1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorded calls pile up over the cases, so each case must add exactly one to the
        // count it started with, and its arguments are those of the last call.
        const int before = Script().Count("InsertSweepTransactions");

        Command("A1", c.text);

        const auto calls = Script().Named("InsertSweepTransactions");
        // Stops the test when the call did not happen; calls.back() on an empty list would be
        // undefined.
        ASSERT_EQ(static_cast<int>(calls.size()), before + 1);
        const auto& args = calls.back().Args;
        EXPECT_EQ(args[0].AsString(), "A1");
        EXPECT_EQ(args[1].AsString(), "");
        EXPECT_EQ(args[2].AsString(), c.fund);
        EXPECT_EQ(args[3].AsDate(), c.from);
        EXPECT_EQ(args[4].AsDate(), c.to);
        EXPECT_EQ(Column("A1", "ADT_MiscUserFields3"), c.text);  // the command stays for the next run
    }
    EXPECT_FALSE(Logged("FixupFunction=-1"));
}

// ---- transfers and missing prices

TEST_P(AdtFixupsDb, TransferPricesRunBeforeMissingPricesAndFillPricesAndFactors) {
    Account("A1");
    Security("ACME", {{"SLF_PriceFactor", 1.0}});
    Security("BIGF", {{"SLF_PriceFactor", 10.0}});
    Insert(rt::SPH, {{"SPH_Symbol", "ACME"}, {"SPH_Date", D(kToday - 5)}, {"SPH_Close", 12.5}});
    // The zero price is what qualifies this row: it takes the close of 12.5 stored for ACME on the
    // same day. The BIGF row below already has a price and must keep its 20, while its factor goes
    // from 1 to the security's 10.
    Trans("A1", kToday - 5, "ACME", "RCV", 10, 125, {{"PTR_TradePrc", 0.0}});
    // Large and recent, its factor lags the security's.
    Trans("A1", kToday - 3, "BIGF", "DLV", -1000, -200000, {{"PTR_TradePrc", 20.0}, {"PTR_PriceFactor", 1.0}});
    Valuation("A1", kToday - 1, {{"PVL_MissingPrices", true}});

    // One text holds both command words, in mixed case and with other words between them, and both
    // fix-ups have to run from it.
    Command("A1", "fix RCV/DLV and MISSING");

    EXPECT_EQ(Values("SELECT PTR_TradePrc FROM Portfolio_Transactions ORDER BY PTR_Date"),
              (std::vector<std::string>{"12.5", "20"}));
    EXPECT_EQ(Values("SELECT PTR_PriceFactor FROM Portfolio_Transactions ORDER BY PTR_Date").back(), "10");
    EXPECT_TRUE(Logged("BIGF SLF Price Factor=10"));
    const int first = LogAt("FixupFunction=1 for Acct#A1"), second = LogAt("FixupFunction=2 for Acct#A1");
    // Without this check a first step that never ran would give -1, and the comparison below would
    // pass for any second step that did.
    ASSERT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_GT(LogAt("PricePPOrecs"), second);
}

// ---- cost-basis adjustments

TEST_P(AdtFixupsDb, AdjustmentsMergeIntoTheBuyOfTheirDayElseOfTheDayBefore) {
    struct Case {
        const char* text;
        std::vector<std::string> left;   // the adjustments that stay
        std::vector<std::string> bases;  // PTR_AuxBase of the buys in entry order
    };
    const TDateTime d = kToday - 10;
    // The base is the adjustment's amount less the buy's: ACME -1100 + 1000 = -100, BOLT -550 +
    // 500 = -50, D'OR -130 + 100 = -30, EDGE lot 3 -260 + 200 = -60. CORE finds no buy, so its
    // adjustment stays and its base is NULL. A merged adjustment is deleted. With =acme the
    // lower-case text still finds ACME, and the other four adjustments stay untouched.
    const Case cases[] = {
        {"FIXUPCBA=", {Iso(d) + " CBA CORE 0 -70"}, {"-100", "-50", "NULL", "-30", "NULL", "-60"}},
        {"FIXUPCBA=acme",
         {Iso(d) + " CBA BOLT 0 -550", Iso(d) + " CBA CORE 0 -70", Iso(d) + " CBA D'OR 0 -130",
          Iso(d) + " CBA EDGE 0 -260"},
         {"-100", "NULL", "NULL", "NULL", "NULL", "NULL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Clear({rt::ADT, rt::PTR});
        Account("A1");
        Trans("A1", d, "ACME", "BUY", 10, -1000);
        Trans("A1", d, "ACME", "CBA", 0, -1100);  // on its own day: the first pass
        Trans("A1", d - 1, "BOLT", "BYD", 5, -500);
        Trans("A1", d, "BOLT", "CBA", 0, -550);  // the buy is a day earlier: the second pass
        Trans("A1", d - 2, "CORE", "BUY", 1, -60);
        Trans("A1", d, "CORE", "CBA", 0, -70);  // no buy on its day or the day before
        Trans("A1", d, "D'OR", "BUY", 1, -100);  // a quote in the symbol stays inside its literal
        Trans("A1", d, "D'OR", "CBA", 0, -130);
        Trans("A1", d, "EDGE", "BUY", 2, -150, {{"PTR_Lot", 4}});
        // Lot 4 is entered first on purpose: taking simply the first EDGE buy of the day would put
        // the -60 there, and the fifth base would no longer be NULL.
        Trans("A1", d, "EDGE", "BUY", 2, -200, {{"PTR_Lot", 3}});
        Trans("A1", d, "EDGE", "CBA", 0, -260, {{"PTR_Lot", 3}});  // the buy of its lot

        Command("A1", c.text);

        std::vector<std::string> left;
        for (const std::string& t : Trades("A1"))
            if (t.find(" CBA ") != std::string::npos) left.push_back(t);
        EXPECT_EQ(left, c.left);
        std::vector<std::string> bases;
        // Entry order is used here because BOLT and CORE were bought on earlier days; sorting by
        // date would shift the bases against the expected list. Parsing and formatting each value
        // again removes differences in trailing decimals.
        for (const std::string& b : Values("SELECT PTR_AuxBase FROM Portfolio_Transactions WHERE PTR_TAC IN "
                                           "('BUY', 'BYD') ORDER BY PTR_Sequence"))
            bases.push_back(b == "NULL" ? b : Num(std::stod(b)));
        EXPECT_EQ(bases, c.bases);
    }
}

// ---- duplicates

TEST_P(AdtFixupsDb, DedupComparesTheColumnsTheExclusionListLeaves) {
    struct Case {
        std::string text;
        int left;
    };
    const TDateTime d = kToday - 10;
    const std::string period = Short8(kToday - 30) + " " + Short8(kToday);
    // Four rows go in as two pairs. With x=MIN each pair shrinks to one row, leaving 2. With
    // x=14,15 only the ACME pair, which differs in commission and fees, becomes equal, leaving 3,
    // since the BOLT pair still differs in description. The rows are ten days old, so a period
    // starting five days ago does not reach them.
    const Case cases[] = {
        {"DEDUP " + period + " x=MIN", 2},    // only the seven columns: both pairs are duplicates
        {"Dedup " + period + " x=14,15", 3},  // commission and fees ignored: the first pair
        {"DEDUP " + period, 4},               // every column compared: none
        {"DEDUP " + Short8(kToday - 5) + " " + Short8(kToday) + " x=MIN", 4},  // the pairs lie before the period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Clear({rt::ADT, rt::PTR});
        Account("A1");
        for (const double charge : {1.0, 2.0})
            Trans("A1", d, "ACME", "BUY", 10, -1000,
                  {{"PTR_Commission", Currency::FromDouble(charge)}, {"PTR_TradeFees", Currency::FromDouble(charge)}});
        for (const char* description : {"first", "second"})
            Trans("A1", d, "BOLT", "BUY", 5, -500, {{"PTR_Description", description}});

        Command("A1", c.text);

        EXPECT_EQ(static_cast<int>(Trades("A1").size()), c.left);
        // The line is logged in every case, also when the period holds no duplicates to remove.
        EXPECT_TRUE(Logged("Special Dedup..A1"));
    }
}

// ---- fix-up 3

TEST_P(AdtFixupsDb, MoneyMarketDepositsBecomeBuysAndSplitsBookedAs29BecomeSplits) {
    // A2 holds the same FUNDA deposit as A1 and has to come through unchanged, which shows that
    // the transaction part is limited to the one account. The dividend rows are not: OTHER is
    // recoded too, although no transaction mentions it.
    Account("A1");
    Account("A2");
    // The type is stored in lower case, and the fund must still count as money market. FUNDB has
    // no type and qualifies through SLF_Special instead.
    Security("FUNDA", {{"SLF_SecType", "mm"}});
    Security("FUNDB", {{"SLF_Special", 1}});
    Security("ACME");
    const TDateTime split = kToday - 20;
    Insert(rt::SDH, {{"SDH_Symbol", "ACME"}, {"SDH_Date", D(split)}, {"SDH_DividendCode", "29"},
                     {"SDH_QuantityPerShare", 1.0}});
    Insert(rt::SDH, {{"SDH_Symbol", "OTHER"}, {"SDH_Date", D(split)}, {"SDH_DividendCode", "29"}});
    // These 100 shares, held before the split day, are what the split works on: at 1.0 per share
    // it books 100 more shares with an amount of 0.
    Trans("A1", kToday - 40, "ACME", "BUY", 100, -1000);
    Trans("A1", kToday - 10, "FUNDA", "DPF", 0, 500);
    Trans("A1", kToday - 9, "FUNDB", "WDF", 0, -300);
    Trans("A1", kToday - 8, "SWPXX", "DPF", 0, 40);  // a cash symbol counts as money market
    Trans("A1", kToday - 7, "ACME", "DPF", 0, 70);   // not a money-market holding
    Trans("A1", kToday - 6, "(CASH)", "WDF", 0, -80);
    Trans("A2", kToday - 10, "FUNDA", "DPF", 0, 500);  // another account
    // The total is read before the run because the fake clock adds up all sleeps; only the
    // difference belongs to the fix-up. The cast throws if the installed clock is not the fake
    // one.
    const std::int64_t slept = dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs();

    Fixup("A1", 3);

    EXPECT_EQ(Stored(rt::SDH, "SDH_DividendCode", "SDH_Symbol"), (std::vector<std::string>{"SP+", "SP+"}));
    EXPECT_TRUE(Logged("SDHrecs Count=2"));
    EXPECT_TRUE(Logged("ACME 29"));
    EXPECT_TRUE(Logged("SDHupdate"));
    EXPECT_EQ(dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs() - slept, 102);
    // Five counts all DPF and WDF rows of A1, including the ACME and (CASH) rows that are looked
    // at but not changed. The A2 row is not among them.
    EXPECT_TRUE(Logged("Fixup of DPF and WDF records, Ct=5"));
    // The cash amount becomes the quantity at a price of 1, and the amount changes sign: a deposit
    // of 500 turns into a BUY of 500 for -500, a withdrawal of -300 into an SLL of -300 for 300.
    // Rows left alone keep a NULL price.
    EXPECT_EQ(Trades("A1", "PTR_TradePrc"),
              (std::vector<std::string>{
                  Iso(kToday - 40) + " BUY ACME 100 -1000 NULL", Iso(split) + " SP+ ACME 100 0 NULL",
                  Iso(kToday - 10) + " BUY FUNDA 500 -500 1", Iso(kToday - 9) + " SLL FUNDB -300 300 1",
                  Iso(kToday - 8) + " BUY SWPXX 40 -40 1", Iso(kToday - 7) + " DPF ACME 0 70 NULL",
                  Iso(kToday - 6) + " WDF (CASH) 0 -80 NULL"}));
    EXPECT_EQ(Trades("A2"), (std::vector<std::string>{Iso(kToday - 10) + " DPF FUNDA 0 500"}));
}

// ---- fix-up 4

TEST_P(AdtFixupsDb, JournalPassesRecodeTheirRowsAndTheValuationsAreRebuiltOnce) {
    Account("A1");
    Security("FUNDA", {{"SLF_SecType", "MM"}});
    const TDateTime d = kToday - 15;
    struct Row {
        const char* symbol;
        const char* tac;
        double amount;
        const char* description;
        const char* after;  // code, symbol, quantity, amount, local amount, description, perturbed
    };
    // For the fund rows the quantity is the amount with its sign turned: -500 gives 500 and 300
    // gives -300, with the amount kept. The margin and fee rows turn the amount itself and copy it
    // to the local amount, so 25 becomes -25 and -10 becomes 10. An empty description leaves two
    // blanks before the last figure.
    const Row rows[] = {
        {"FUNDA", "BUY", -500, "", "BUY FUNDA 500 -500 0  1"},
        {"FUNDA", "SLL", 300, "", "SLL FUNDA -300 300 0  1"},
        {"ACME", "BUY", -200, "", "BUY ACME 0 -200 0  0"},  // not money market
        {"(CASH)", "DPF", 50, "journal {dp}", "MMO (CASH) 0 50 0 journal {dp} 1"},
        {"(CASH)", "DPF", 60, "deposit", "DPF (CASH) 0 60 0 deposit 0"},
        {"(CASH)", "WDF", -70, "journal {wd}", "MMO (CASH) 0 -70 0 journal {wd} 1"},
        {"MARGIN", "IN+", 25, "", "IOB MARGIN 0 -25 -25  1"},
        {"MISCFEE", "WDF", -10, "fee", "DPF MISCFEE 0 10 10 fee {reversal} 1"},
        {"MANFEE", "WDF", -20, "", "DPF MANFEE 0 20 20 {reversal} 1"},
    };
    std::vector<std::string> expected;
    for (const Row& r : rows) {
        // The local amount starts at zero rather than NULL, so a row whose local amount was not
        // written reads 0.
        Trans("A1", d, r.symbol, r.tac, 0, r.amount, {{"PTR_Description", r.description}, {"PTR_LocalAmt", Currency()}});
        expected.push_back(r.after);
    }
    // One valuation lies before the transactions of fifteen days ago and one after them. Only the
    // earlier one is expected to be flagged, and the rebuild starts from its date.
    Valuation("A1", kToday - 30);
    Valuation("A1", kToday - 10);
    const auto after = [&] {
        Query q(&db);
        q.SetSQL("SELECT PTR_TAC, PTR_Symbol, PTR_Quantity, PTR_Amount, PTR_LocalAmt, PTR_Description, "
                 "CASE WHEN PTR_Perturbed THEN 1 ELSE 0 END FROM Portfolio_Transactions ORDER BY PTR_Sequence");
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(Trim(q.Fields(0).AsString()) + " " + Trim(q.Fields(1).AsString()) + " " +
                          Num(q.Fields(2).AsFloat()) + " " + Num(q.Fields(3).AsFloat()) + " " +
                          Num(q.Fields(4).AsFloat()) + " " + Trim(q.Fields(5).AsString()) + " " +
                          q.Fields(6).AsString());
        return out;
    };

    // The command stays in the row and can run again, so the second pass must give the same rows.
    // Turning the sign of a fee or of margin interest a second time, or adding {reversal} twice,
    // would show here.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Fixup("A1", 4);
        EXPECT_EQ(after(), expected);
    }
    EXPECT_TRUE(Logged("Fixup of MMF records, Ct=3"));
    EXPECT_TRUE(Logged(DateToStr(d) + " FUNDA Qty=500"));
    EXPECT_TRUE(Logged("Fixup of Journal DPF records, Ct=2"));
    EXPECT_TRUE(Logged("Fixup of Margin Interest records, Ct=1"));
    EXPECT_TRUE(Logged(DateToStr(d) + " -10"));
    EXPECT_EQ(Flags(rt::PVL, "PVL_Perturbed", "PVL_Date"), (std::vector<std::string>{"1", "0"}));
    // The second run found nothing left to change: one rebuild, from the first valuation.
    const auto calls = Script().Named("RecalcPVLrecsForAcctFromDate");
    // The count covers both runs. It is also asserted before calls[0] is read.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args[0].AsString(), "A1");
    EXPECT_EQ(calls[0].Args[1].AsDate(), kToday - 30);
    EXPECT_TRUE(calls[0].Args[2].AsBoolean());
    EXPECT_EQ(calls[0].Args[3].AsInteger(), static_cast<int>(TDnloadType::DontDnload));
    EXPECT_FALSE(calls[0].Args[4].AsBoolean());
    EXPECT_TRUE(calls[0].Args[5].AsBoolean());
}

// A refused write midway leaves every set the fix-up writes as it was.
TEST_P(AdtFixupsDb, AFixupThatFailsMidwayLeavesTheRowsAsTheyWere) {
    struct Case {
        int fixup;
        const char* refusedTable;
    };
    // Each refused table is only one of those the fix-up writes: 3 also recodes dividend rows, and
    // 4 also recodes transactions. Undoing the refused table alone would therefore leave the other
    // one changed.
    const Case cases[] = {{3, "Portfolio_Transactions"}, {4, "Portfolio_Valuations"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixup);
        Clear({rt::ADT, rt::PTR, rt::PVL, rt::SDH, rt::SLF});
        Account("A1");
        Security("FUNDA", {{"SLF_SecType", "MM"}});
        Insert(rt::SDH, {{"SDH_Symbol", "ACME"}, {"SDH_Date", D(kToday - 20)}, {"SDH_DividendCode", "29"}});
        Trans("A1", kToday - 10, "FUNDA", "DPF", 0, 500);
        Trans("A1", kToday - 9, "FUNDA", "BUY", 0, -500);
        Valuation("A1", kToday - 30);
        // The picture is taken before the refusal is set, and the refusal comes after all inserts,
        // so the only writes it can meet are the fix-up's own.
        const auto before = Trades("A1");
        Refuse(c.refusedTable, "UPDATE");

        // A try block is used in place of EXPECT_THROW because the message is checked as well.
        // ADD_FAILURE does not leave the test, so Allow is still reached when no error came.
        try {
            Fixup("A1", c.fixup);
            ADD_FAILURE() << "the refused write was not reported";
        } catch (const Exception& e) {
            EXPECT_THAT(e.what(), HasSubstr("read-only"));
        }
        // Must come before the next case: fix-up 4 updates transactions, and a refusal left on
        // that table would make it fail there instead of at the valuations.
        Allow(c.refusedTable);
        EXPECT_EQ(Trades("A1"), before);
        EXPECT_EQ(Stored(rt::SDH, "SDH_DividendCode", "SDH_Symbol"), std::vector<std::string>{"29"});
        EXPECT_EQ(Flags(rt::PVL, "PVL_Perturbed", "PVL_Date"), std::vector<std::string>{"0"});
        // The engine must not be asked to rebuild valuations for changes that were taken back.
        EXPECT_EQ(Script().Count("RecalcPVLrecsForAcctFromDate"), 0);
    }
}

// ---- fix-up 5

TEST_P(AdtFixupsDb, TheDefaultLotGoesNegativeIntoClosingRowsWithoutALot) {
    struct Case {
        int defaultLot;
        std::vector<std::string> lots;  // SLL lot 0, SLL lot 5, BUY lot 0, MAT lot 0
    };
    // A default of 3 and one of -3 both end as -3, so the sign in the account row does not matter,
    // and 0 leaves the rows at 0. The sale with lot 5 keeps its own lot, and the BUY keeps 0
    // because it does not close a position; the maturity does.
    const Case cases[] = {
        {-3, {"-3", "5", "0", "-3"}},
        {3, {"-3", "5", "0", "-3"}},
        {0, {"0", "5", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultLot);
        Clear({rt::ADT, rt::PTR});
        Account("A1", {{"ADT_DefaultTaxLot", c.defaultLot}});
        Trans("A1", kToday - 9, "ACME", "SLL", -1, 10, {{"PTR_Lot", 0}});
        Trans("A1", kToday - 8, "ACME", "SLL", -1, 10, {{"PTR_Lot", 5}});
        Trans("A1", kToday - 7, "ACME", "BUY", 1, -10, {{"PTR_Lot", 0}});
        Trans("A1", kToday - 6, "BOND", "MAT", -1, 10, {{"PTR_Lot", 0}});

        Fixup("A1", 5);

        EXPECT_EQ(Stored(rt::PTR, "PTR_Lot", "PTR_Date"), c.lots);
        EXPECT_TRUE(Logged("Fixup Lots for A#A1 DefLot=" + std::to_string(-std::abs(c.defaultLot))));
    }
}

// ---- fix-ups 6, 7 and unknown numbers

TEST_P(AdtFixupsDb, EngineFixupsCallTheEngineAndOtherNumbersOnlyLog) {
    struct Case {
        int fixup;
        const char* call;  // nullptr: none
    };
    const Case cases[] = {{6, "UpdatePFforPerturbedPVLrecs"}, {7, "FixupPriceFactors"}, {11, nullptr}, {-3, nullptr}};
    Account("A1");
    // The lower-case symbol makes the row sensitive: had one of these numbers started the
    // upper-casing by mistake, the comparison with "acme" would fail.
    Trans("A1", kToday - 9, "acme", "BUY", 1, -10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixup);
        // Remembers how many engine calls exist already, so that the loop below looks only at the
        // calls this case added.
        const auto before = Script().Calls().size();
        log.clear();

        Fixup("A1", c.fixup);

        EXPECT_EQ(Lines("FixupFunction=" + std::to_string(c.fixup) + " for Acct#A1"), 1);
        const auto calls = Script().Calls();
        std::vector<std::string> names;
        // Only the two calls in question are collected, so other engine calls made during
        // recomputation do not disturb the comparison. For 11 and -3 the list has to be empty.
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].Name == "UpdatePFforPerturbedPVLrecs" || calls[i].Name == "FixupPriceFactors")
                names.push_back(calls[i].Name + " " + calls[i].Args[0].AsString());
        EXPECT_EQ(names, (c.call ? std::vector<std::string>{std::string(c.call) + " A1"} : std::vector<std::string>{}));
        EXPECT_EQ(Trades("A1"), std::vector<std::string>{Iso(kToday - 9) + " BUY acme 1 -10"});
    }
    log.clear();
    // Zero means no fix-up at all, so unlike an unknown number it does not even write the log
    // line.
    Fixup("A1", 0);
    EXPECT_FALSE(Logged("FixupFunction="));

    // Every account's rows would be rewritten: refused before anything is read.
    for (const char* acct : {"*", "", "A1,A2"}) {
        SCOPED_TRACE(acct);
        auto set = AccountSet("A1");
        // The function is called directly so that the account text can differ from the account the
        // set was opened on. A wildcard, an empty text and a list of two accounts are each refused
        // with an exception.
        EXPECT_THROW(set->FixupFunctions(5, acct, 0), Exception);
    }
    EXPECT_EQ(Trades("A1"), std::vector<std::string>{Iso(kToday - 9) + " BUY acme 1 -10"});
}

// ---- fix-up 8

TEST_P(AdtFixupsDb, TransferOutDeliversTheClosingPositionsOnceAndNeedsAClosingDate) {
    const TDateTime closed = kToday - 5;
    Account("A1", {{"ADT_DateClosed", D(closed)}});
    Account("A2");
    // Both accounts get the same positions, so the only difference between them is the closing
    // date. That A2 ends without transactions is then due to the date it lacks and not to a lack
    // of holdings.
    for (const char* acct : {"A1", "A2"}) {
        // The positions are dated the day before the closing, while the transactions that clear
        // them are expected on the closing date itself.
        Insert(rt::PPO, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(closed - 1)}, {"PPO_Symbol", "ACME"},
                         {"PPO_AcctID", "X1"}, {"PPO_Position", 100.0}, {"PPO_MktPrice", 10.0}, {"PPO_PriceFactor", 1.0},
                         {"PPO_XRate", 1.0}, {"PPO_LocValue", Currency(1000)}, {"PPO_Value", Currency(1000)},
                         {"PPO_ProgCtrlBits", 0}});
        Insert(rt::PPO, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(closed - 1)}, {"PPO_Symbol", "(CASH)"},
                         {"PPO_Position", 500.0}, {"PPO_LocValue", Currency(500)}, {"PPO_Value", Currency(500)},
                         {"PPO_ProgCtrlBits", 0}});
    }
    // In the order of the positions, cash first.
    const std::vector<std::string> closing = {Iso(closed) + " WDF (CASH) 0 -500 ~~Closing Account~~",
                                              Iso(closed) + " DLV ACME -100 -1000 ~~Closing Account~~"};

    // Each position is booked out with its sign turned: 100 ACME worth 1000 gives a DLV of -100
    // for -1000, and 500 in cash gives a WDF of -500 with no quantity.
    Fixup("A1", 8);
    EXPECT_EQ(Trades("A1", "PTR_Description"), closing);
    EXPECT_TRUE(Logged("Transfer Out, Position Count=2"));
    // The account id X1 exists only on the ACME position, so finding it on the DLV row shows that
    // it is carried over.
    EXPECT_EQ(Values("SELECT PTR_AcctID FROM Portfolio_Transactions WHERE PTR_TAC = 'DLV'"), std::vector<std::string>{"X1"});
    EXPECT_EQ(Flags(rt::PTR, "PTR_Perturbed", "PTR_Sequence"), (std::vector<std::string>{"1", "1"}));

    log.clear();
    Fixup("A1", 8);  // the command stays in the row and runs again
    EXPECT_EQ(Trades("A1", "PTR_Description"), closing);
    EXPECT_TRUE(Logged("Transfer Out of Acct#A1 skipped"));
    EXPECT_TRUE(Logged(FormatUserDate(closed)));
    EXPECT_FALSE(Logged("Transfer Out, Position Count"));

    // The lines of A1 are dropped first, because otherwise they could decide the checks made for
    // A2.
    log.clear();
    Fixup("A2", 8);
    EXPECT_TRUE(Logged("Transfer Out of Acct#A2"));
    EXPECT_FALSE(Logged("Transfer Out, Position Count"));
    EXPECT_TRUE(Trades("A2").empty());
}

// ---- fix-up 9

TEST_P(AdtFixupsDb, PeriodRecomputationReachesOnlyTheTransactionsOfItsDates) {
    Account("A1");
    Security("ACME", {{"SLF_Description", "Acme Corp"}});
    // A transaction without a symbol takes the one its description names.
    for (const TDateTime day : {kToday - 40, kToday - 10})
        Trans("A1", day, "", "BUY", 1, -10, {{"PTR_Description", "Acme Corp"}, {"PTR_XRate", 1.0}});

    // The period is written without recomputing the row, so the text is not run as a command of
    // its own; Fixup then starts number 9, which takes its dates from here. The window of the last
    // twenty days holds the row of ten days ago and leaves out the one of forty.
    db.Execute("UPDATE Account_Details SET ADT_MiscUserFields3 = 'XRATES " + Short8(kToday - 20) + " " +
               Short8(kToday) + "'");
    Fixup("A1", 9);

    const auto symbols = Stored(rt::PTR, "PTR_Symbol", "PTR_Date");
    ASSERT_EQ(symbols.size(), 2u);
    // Either form of an unset symbol is accepted, since only the absence of ACME matters here.
    EXPECT_THAT(symbols[0], ::testing::AnyOf("", "NULL"));
    EXPECT_EQ(symbols[1], "ACME");
}

// ---- fix-up 10

TEST_P(AdtFixupsDb, ADeliveryUndoneByAReceiveWithinThirtyDaysBecomesMemoRows) {
    Account("A1");
    // Forty days back keeps every row, up to the receive on d + 31 nine days ago, inside the 90
    // days that apply when the command column names no period. CORE is thus left alone for its
    // 31-day gap and not for lying outside the period.
    const TDateTime d = kToday - 40;
    Trans("A1", d, "ACME", "DLV", -100, 0);
    Trans("A1", d + 10, "ACME", "RCV", 100, 0);  // undoes it
    Trans("A1", d, "BOLT", "DLV", -100, 0);
    Trans("A1", d + 5, "BOLT", "RCV", 90, 0);  // other shares
    Trans("A1", d, "CORE", "DLV", -50, 0);
    Trans("A1", d + 31, "CORE", "RCV", 50, 0);  // too late
    Trans("A1", d + 1, "DUKE", "DLV", -30, 0);
    Trans("A1", d + 3, "DUKE", "RCV", 30, 0);
    // The delivery of 30 pairs with the receive of 30 on d + 3. This one for 40 also falls within
    // the thirty days, but its quantity differs, so it must stay an RCV.
    Trans("A1", d + 6, "DUKE", "RCV", 40, 0);  // a receive of its own in the window stays one
    Trans("A1", d + 2, "O'NE", "DLV", -10, 0);  // a quote in the symbol stays inside its literal
    Trans("A1", d + 4, "O'NE", "RCV", 10, 0);
    Valuation("A1", d - 10);
    Valuation("A1", d - 3, {{"PVL_MissingPrices", true}});  // not a clean valuation to restart from
    Valuation("A1", d + 2);

    Fixup("A1", 10);

    EXPECT_EQ(Trades("A1"), (std::vector<std::string>{
                                Iso(d) + " MMO ACME -100 0", Iso(d) + " DLV BOLT -100 0", Iso(d) + " DLV CORE -50 0",
                                Iso(d + 1) + " MMO DUKE -30 0", Iso(d + 2) + " MMO O'NE -10 0",
                                Iso(d + 3) + " MMO DUKE 30 0", Iso(d + 4) + " MMO O'NE 10 0",
                                Iso(d + 5) + " RCV BOLT 90 0", Iso(d + 6) + " RCV DUKE 40 0",
                                Iso(d + 10) + " MMO ACME 100 0", Iso(d + 31) + " RCV CORE 50 0"}));
    // The first changed row is on d. The valuation of d - 3 is nearest before it but has missing
    // prices, so the flag goes further back to d - 10; the one on d + 2 lies after the change and
    // is not flagged.
    EXPECT_EQ(Flags(rt::PVL, "PVL_Perturbed", "PVL_Date"), (std::vector<std::string>{"1", "0", "0"}));
}

TEST_P(AdtFixupsDb, MemoPeriodComesFromTheCommandColumn) {
    struct Case {
        std::string text;
        bool changed;
    };
    // At 200 days back the rows are out of reach of the 90-day default, so they change only when
    // the typed dates cover them. A start of d - 5 with its 31 days runs well past the receive on
    // d + 10.
    const TDateTime d = kToday - 200;
    const Case cases[] = {
        {"", false},                                             // the last 90 days
        {Short8(d - 5), true},                                   // a start alone: 31 days
        {Short8(d - 5) + " " + Short8(d + 40), true},            // both dates
        {Short8(d - 40) + " " + Short8(d - 20), false},          // a period before the rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Clear({rt::ADT, rt::PTR});
        // The dates are stored with the row and not through Command, so they act only as the
        // period that fix-up 10 reads.
        Account("A1", {{"ADT_MiscUserFields3", c.text}});
        Trans("A1", d, "ACME", "DLV", -100, 0);
        Trans("A1", d + 10, "ACME", "RCV", 100, 0);

        Fixup("A1", 10);

        EXPECT_EQ(Stored(rt::PTR, "PTR_TAC", "PTR_Date"),
                  (c.changed ? std::vector<std::string>{"MMO", "MMO"} : std::vector<std::string>{"DLV", "RCV"}));
    }
}

// ---- upper-case symbols

TEST_P(AdtFixupsDb, UpcaseSymbolsRaisesTransactionAndPositionSymbols) {
    struct Case {
        const char* text;
        std::vector<std::string> trans, positions;
    };
    // The position core stays as it is because the CORE transaction was already in upper case and
    // did not change. The position bolt follows the transaction Bolt although their spellings
    // differ in case. With =acme only that symbol is raised, in both tables.
    const Case cases[] = {
        {"UPCASE SYMBOLS", {"ACME", "BOLT", "CORE"}, {"ACME", "BOLT", "core"}},
        {"upcase symbols=acme", {"ACME", "Bolt", "CORE"}, {"ACME", "bolt", "core"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Clear({rt::ADT, rt::PTR, rt::PPO});
        Account("A1");
        Trans("A1", kToday - 9, "acme", "BUY", 1, -10);
        Trans("A1", kToday - 8, "Bolt", "BUY", 1, -10);
        Trans("A1", kToday - 7, "CORE", "BUY", 1, -10);
        // A position whose symbol no transaction changes keeps it.
        for (const char* symbol : {"acme", "bolt", "core"})
            Insert(rt::PPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", D(kToday - 1)}, {"PPO_Symbol", symbol},
                             {"PPO_ProgCtrlBits", 0}});

        Command("A1", c.text);

        EXPECT_EQ(Stored(rt::PTR, "PTR_Symbol", "PTR_Date"), c.trans);
        // All three positions share one date, so the entry sequence is what gives them a fixed
        // order.
        EXPECT_EQ(Stored(rt::PPO, "PPO_Symbol", "PPO_Sequence"), c.positions);
    }
}

}  // namespace

// Creates the runs of every TEST_P above, once for each database engine; without it the
// parameterised tests would have no parameter to run with.
QV_BOTH_BACKENDS(AdtFixupsDb);

}  // namespace qv::adt_fixups_test
