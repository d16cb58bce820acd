// The account row's computed pass on both engines: the latest valuation's figures and bits, the
// opening date, frozen rows, the intraday figures with their refresh request, and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADTfields.h"
#include "service/IRALifeExpIni.h"
#include "service/testsupport/FakeCalcRecs.h"

namespace qv::adtc_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024; the clock stands at noon
// TDateTime counts days, so one millisecond is 1 / (24 x 60 x 60 x 1000) of a day. The tests use
// it as the tolerance for time stamps, where adding fractions of a day need not give the same
// double twice.
constexpr double kMs = 1.0 / 86400000;

// Wraps a day as a date variant, so that the column gets a date and not a plain number.
Variant D(TDateTime d) { return Variant::FromDate(d); }
// The time is added as a fraction of the day: At(kToday, 12, 0) is kToday + 0.5. The day must
// therefore be a whole number.
TDateTime At(TDateTime day, int hour, int minute) { return day + EncodeTime(hour, minute, 0, 0); }
// Turns bit numbers into the stored integer: Bits({9, 11, 12}) is 512 + 2048 + 4096 = 6656.
int Bits(std::initializer_list<int> bits) {
    int flags = 0;
    for (int b : bits) flags |= 1 << b;
    return flags;
}
// The account bits the pass writes, as a set of bit numbers.
std::vector<int> BitsOf(TADOrec& rec, std::initializer_list<int> among) {
    // The result follows the order of among, not the order of the flags, so an expected list has
    // to name its bits in that same order. Bits outside among are ignored and may hold anything.
    std::vector<int> on;
    const int flags = rec.TFldValue(adtf::ProgCtrlFlags).AsInteger();
    for (int b : among)
        if ((flags >> b) & 1) on.push_back(b);
    return on;
}

class AdtcDb : public test::EngineRecordsDb {
protected:
    // The cast is to a reference, so a clock of another class throws std::bad_cast here instead of
    // handing back a null pointer.
    FakeClock& Clock() { return dynamic_cast<FakeClock&>(TheClock()); }

    // The flags start at 0, so a bit found later was written by the pass. Tests that need other
    // flags name ADT_ProgCtrlFlags again in more and rely on that value winning.
    void Account(const char* acct, const std::vector<test::ColValue>& more = {}) {
        Insert(rt::ADT, test::WithColumns({{"ADT_ClientAccountNumber", acct}, {"ADT_ProgCtrlFlags", 0}}, more));
    }
    // Unless more says otherwise the valuation is neither perturbed nor marked by a control bit,
    // so a case names only what it is about.
    void Valuation(const char* acct, TDateTime date, const std::vector<test::ColValue>& more = {}) {
        Insert(rt::PVL, test::WithColumns({{"PVL_ClientAccountNumber", acct},
                                           {"PVL_Date", D(date)},
                                           {"PVL_Perturbed", false},
                                           {"PVL_ProgCtrlBits", 0}},
                                          more));
    }
    // The accounts (a comma list) as an account record set on its first row.
    std::unique_ptr<TADTrec> Accounts(const std::string& accts) {
        // The set holds just the listed accounts, which keeps a pass over all rows away from the
        // other accounts of a test.
        TFsvWhere where(rt::ADT);
        where.AddAccounts(adtf::ClientAccountNumber, accts);
        return RecAs<TADTrec>(where.Open(&Ops(), TRecClass::ADTrec, "*"));
    }
    // The account's row as stored.
    std::unique_ptr<TADOrec> Row(const char* acct) { return Ops().GetADTrec(acct, "*"); }
};

// ---- the latest valuation

TEST_P(AdtcDb, TheLatestValuationGivesTheAccountItsFiguresAndBits) {
    // Both the start value for the rows whose bits must go off or stay, and the list of bits that
    // the checks below look at.
    const int allBits = Bits({1, 2, 6, 7, 9, 10});
    // The rate 1.5 with the position of 10 held by A1, at price factor and exchange rate 1, gives
    // the expected yearly income of 10 x 1.5 = 15.
    Insert(rt::SLF, {{"SLF_Symbol", "ACME"}, {"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 1.5}});

    // A1 begins with no bits and no figures, so everything expected of it must come from the
    // valuation three days back.
    Account("A1");
    // An older valuation with the odd value 1, which would show up in the account if the pass took
    // the first row instead of the latest.
    Valuation("A1", kToday - 10, {{"PVL_Value", Currency(1)}});
    Valuation("A1", kToday - 3,
              {{"PVL_Value", Currency(1000)}, {"PVL_NetInvestment", Currency(800)}, {"PVL_CashAvail", Currency(50)},
               {"PVL_MarginRemaining", Currency(20)}, {"PVL_MissingPrices", true}, {"PVL_Perturbed", true},
               {"PVL_ValuationOnly", true}, {"PVL_ProgCtrlBits", Bits({5})}});
    Valuation("A1", kToday + 2, {{"PVL_Value", Currency(9)}});  // beyond today: not the latest
    // The position carries the date of the valuation that counts, kToday - 3.
    Insert(rt::PPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", D(kToday - 3)}, {"PPO_Symbol", "ACME"},
                     {"PPO_RType", 20}, {"PPO_Position", 10.0}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0},
                     {"PPO_ProgCtrlBits", 0}});
    // A clean valuation switches every bit off and leaves no perturbed date.
    Account("A2", {{"ADT_ProgCtrlFlags", allBits}, {"ADT_PerturbedDate", D(kToday - 60)}});
    Valuation("A2", kToday, {{"PVL_Value", Currency(200)}});
    Account("A3");
    // A3 and A4 are a pair around a limit of age: both valuations are perturbed and give bit 2,
    // but at 239 days bit 6 goes on and at 240 days it stays off.
    Valuation("A3", kToday - 239, {{"PVL_Value", Currency(300)}, {"PVL_Perturbed", true}});
    Account("A4");
    Valuation("A4", kToday - 240, {{"PVL_Value", Currency(400)}, {"PVL_Perturbed", true}});
    // Without a valuation the figures and bits stay; the perturbed date is still refreshed.
    Account("A5", {{"ADT_ValueDate", D(kToday - 90)}, {"ADT_Value", Currency(77)}, {"ADT_ProgCtrlFlags", allBits},
                   {"ADT_PerturbedDate", D(kToday - 60)}});
    // A valuation of tomorrow alone is none before it.
    Account("A6", {{"ADT_ValueDate", D(kToday - 90)}, {"ADT_Value", Currency(66)}});
    // The 9 must not reach the account: the stored 66 and its date of 90 days ago have to survive
    // the pass.
    Valuation("A6", kToday + 1, {{"PVL_Value", Currency(9)}});

    // Only the value is asked for, yet the date, contributions, cash, margin, income, bits and
    // perturbed date are all checked below, because the pass fills them as one group. The true
    // makes it cover all six rows.
    Accounts("A1,A2,A3,A4,A5,A6")->CalcRecFields(ByteSet{adtf::Value}, true);

    struct Case {
        const char* acct;
        TDateTime valueDate;
        Currency value, net, cash, margin, income;
        std::vector<int> bits;
        TDateTime perturbedDate;  // 0: Null
    };
    const Case cases[] = {
        {"A1", kToday - 3, Currency(1000), Currency(800), Currency(50), Currency(20), Currency(15),
         {1, 2, 6, 7, 9, 10}, kToday - 3},
        {"A2", kToday, Currency(200), Currency(), Currency(), Currency(), Currency(), {}, 0},
        {"A3", kToday - 239, Currency(300), Currency(), Currency(), Currency(), Currency(), {2, 6}, kToday - 239},
        {"A4", kToday - 240, Currency(400), Currency(), Currency(), Currency(), Currency(), {2}, kToday - 240},
        {"A5", kToday - 90, Currency(77), Currency(), Currency(), Currency(), Currency(), {1, 2, 6, 7, 9, 10}, 0},
        {"A6", kToday - 90, Currency(66), Currency(), Currency(), Currency(), Currency(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        // The row is read from the database again, so the checks also prove that the pass saved
        // its work and did not just change the set in memory.
        auto row = Row(c.acct);
        ASSERT_TRUE(row->IsOnRecord());
        EXPECT_EQ(row->TFldValue(adtf::ValueDate).AsDate(), c.valueDate);
        EXPECT_EQ(row->TFldValue(adtf::Value).AsCurrency(), c.value);
        EXPECT_EQ(row->TFldValue(adtf::NetContributions).AsCurrency(), c.net);
        EXPECT_EQ(row->TFldValue(adtf::AvailCash).AsCurrency(), c.cash);
        EXPECT_EQ(row->TFldValue(adtf::RemainingMargin).AsCurrency(), c.margin);
        EXPECT_EQ(row->TFldValue(adtf::EstIncPerYr).AsCurrency(), c.income);
        EXPECT_EQ(BitsOf(*row, {1, 2, 6, 7, 9, 10}), c.bits);
        // Null is checked apart from the date, because a case states 0 to mean that no date may be
        // stored at all.
        EXPECT_EQ(row->TFld(adtf::PerturbedDate).IsNull(), c.perturbedDate == 0);
        if (c.perturbedDate != 0) {
            EXPECT_EQ(row->TFldValue(adtf::PerturbedDate).AsDate(), c.perturbedDate);
        }
    }
}

// ---- the opening date

TEST_P(AdtcDb, TheOpeningDateIsTheFirstTransactionsPerturbedOrNot) {
    Account("A1");
    // The later transaction goes in first, so taking the first row inserted would give the wrong
    // day. The older one is the perturbed one: a pass that left perturbed transactions out would
    // answer kToday - 10.
    for (const TDateTime day : {kToday - 10, kToday - 30})
        Insert(rt::PTR, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", D(day)}, {"PTR_Symbol", "ACME"},
                         {"PTR_TAC", "BUY"}, {"PTR_Perturbed", day == kToday - 30}});
    Account("A2", {{"ADT_DateOpened", D(kToday - 100)}});  // no transaction: the date stays

    Accounts("A1,A2")->CalcRecFields(ByteSet{adtf::DateOpened}, true);

    EXPECT_EQ(Row("A1")->TFldValue(adtf::DateOpened).AsDate(), kToday - 30);
    EXPECT_EQ(Row("A2")->TFldValue(adtf::DateOpened).AsDate(), kToday - 100);
}

// ---- names and withdrawal rate

TEST_P(AdtcDb, NameAndRateIdsFillTheirColumnsFromTheClient) {
    // The folder has to exist before the file is written, since an output stream does not create
    // directories.
    std::filesystem::create_directories(GetQVScriptsPath(0));
    // rfind with position 0 matches only at the start, so this tests for a prefix. Being an
    // ASSERT, it ends the test before the file below could be written into a folder outside the
    // test's own.
    ASSERT_EQ(GetQVScriptsPath(0).rfind(folder_.Dir(), 0), 0u) << "the scripts folder is the test's own";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // pass finds the complete file.
    std::ofstream(GetQVScriptsPath(0) + std::string(kIRALifeExpFileName)) << "[SingleBeneficiary]\n73=25.6\n";
    // Born on 1 June 1951, the client is still 72 on 20 May 2024 and turns 73 later that year. The
    // table has a line for 73 only, so the expected rate shows that the age reached within the
    // year counts.
    Insert(rt::CDT, {{"CDT_TaxIdentifier", "C1"}, {"CDT_LastName", "Smithson"}, {"CDT_FirstNameMI", "John Q."},
                     {"CDT_DateOfBirth", D(EncodeDate(1951, 6, 1))}});
    struct Case {
        const char* what;
        ByteSet ids;
        const char* shortName;
        const char* title;
        double rate;
    };
    // Each case asks for one id and checks all three columns, so an id that filled a neighbour's
    // column would fail. The stored rate 9 stays unless the rate is asked for; 100 / 25.6 =
    // 3.90625 is stored as 3.906.
    const Case cases[] = {
        {"the short name", ByteSet{adtf::ShortAccountName}, "Smiths.JoQ/IRA", "", 9},
        {"the title", ByteSet{adtf::AccountTitle}, "", "John Q. Smithson, IRA", 9},
        {"the withdrawal rate: 100 / 25.6", ByteSet{adtf::IRATaxWHPct}, "", "", 3.906},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a new row; otherwise the name filled by one case would still
        // stand in the next, which expects it empty.
        db.Execute("DELETE FROM Account_Details");
        Account("A1", {{"ADT_TaxIdentifier", "C1"}, {"ADT_AccountType", "IRA"}, {"ADT_IRATaxWHPct", 9.0}});

        Accounts("A1")->CalcRecFields(c.ids, false);

        auto row = Row("A1");
        EXPECT_EQ(Trim(row->TFldValue(adtf::ShortAccountName).AsString()), c.shortName);
        EXPECT_EQ(Trim(row->TFldValue(adtf::AccountTitle).AsString()), c.title);
        EXPECT_DOUBLE_EQ(row->TFldValue(adtf::IRATaxWHPct).AsDouble(), c.rate);
    }
}

// ---- frozen and inactive rows

TEST_P(AdtcDb, AFrozenRowIsPassedOverAloneAndAnInactiveOneIsComputed) {
    // The frozen account has a valuation of 100 like the others, so its 5 can only stay because
    // the row is passed over.
    Account("A1", {{"ADT_IsFrozen", true}, {"ADT_Value", Currency(5)}});
    Account("A2");
    Account("A3", {{"ADT_AccountInActive", true}});
    for (const char* acct : {"A1", "A2", "A3"}) Valuation(acct, kToday - 1, {{"PVL_Value", Currency(100)}});

    auto set = Accounts("A1,A2,A3");
    // The next call works on the current row, so the test means something only if the set really
    // opens on the frozen account.
    ASSERT_EQ(Trim(set->TFldValue(adtf::ClientAccountNumber).AsString()), "A1");
    set->CalcRecFields(ByteSet{adtf::Value}, false);  // the current row alone: the frozen one
    // A2 is still empty: meeting a frozen row does not make the single-row pass move on to the
    // next one.
    EXPECT_EQ(Row("A2")->TFldValue(adtf::Value).AsCurrency(), Currency());

    set->CalcRecFields(ByteSet{adtf::Value}, true);
    // The pass writes the set itself, and skipping a row leaves no half-made change behind.
    EXPECT_FALSE(set->HasPendingChanges());
    EXPECT_EQ(Row("A1")->TFldValue(adtf::Value).AsCurrency(), Currency(5));
    EXPECT_TRUE(Row("A1")->TFld(adtf::ValueDate).IsNull());
    for (const char* acct : {"A2", "A3"}) {
        SCOPED_TRACE(acct);
        EXPECT_EQ(Row(acct)->TFldValue(adtf::Value).AsCurrency(), Currency(100));
        EXPECT_EQ(Row(acct)->TFldValue(adtf::ValueDate).AsDate(), kToday - 1);
    }
}

// ---- progress

TEST_P(AdtcDb, EveryTenthRowOfAWholeSetReportsItsPercentDone) {
    // The sink below holds a reference to this local, so it has to be removed before the test
    // returns.
    std::vector<std::string> traces;
    SetDebugTraceSink([&](const std::string& line) { traces.push_back(line); });
    std::string accts;
    // Makes 25 accounts, A10 to A34. With two digits each, their text order is also their number
    // order.
    for (int i = 10; i < 35; ++i) {
        const std::string acct = "A" + std::to_string(i);
        Account(acct.c_str());
        accts += (accts.empty() ? "" : ",") + acct;
    }
    // Scans the traces gathered so far on each call and keeps what follows the key, so the same
    // lambda serves before and after the full pass.
    const auto percents = [&] {
        std::vector<std::string> lines;
        const std::string key = "ProcStatusProgress. PercentDone=";
        for (const std::string& t : traces)
            if (const auto at = t.find(key); at != std::string::npos) lines.push_back(t.substr(at + key.size()));
        return lines;
    };

    auto set = Accounts(accts);
    set->CalcRecFields(ByteSet{adtf::Value}, false);
    EXPECT_TRUE(percents().empty());
    set->CalcRecFields(ByteSet{adtf::Value}, true);
    SetDebugTraceSink(nullptr);
    // Of 25 rows the 10th is 40 percent and the 20th 80 percent. There is no 30th row, so nothing
    // reports 100.
    EXPECT_EQ(percents(), (std::vector<std::string>{"40", "80"}));
}

// ---- intraday figures

class AdtcIntraDayDb : public AdtcDb {
protected:
    void SetUp() override {
        AdtcDb::SetUp();
        // GoogleTest goes on in a derived SetUp after the base one has skipped or failed, so this
        // has to stop before it uses an engine that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        EnableIntradayService();
        // The engine is replaced after the service is enabled, and the next line checks that the
        // new one has its downloads active. The cases that expect a request depend on it.
        ops_ = NewOps();
        ASSERT_TRUE(Ops().DownloadsActive);
    }
    // An intraday account whose intraday columns and bits hold values the pass may clear.
    void IntraDayAccount(const char* acct, const std::vector<test::ColValue>& more = {}) {
        // The figures 5 and 1 and the bits 9, 11 and 12 are markers: a column that still holds its
        // marker was left alone by the pass.
        Account(acct, test::WithColumns({{"ADT_IntraDayActive", true},
                                         {"ADT_IntraDayDate", D(At(kToday - 3, 9, 0))},
                                         {"ADT_IntraDayValue", Currency(5)},
                                         {"ADT_IntraDayGain", Currency(1)},
                                         {"ADT_ProgCtrlFlags", Bits({9, 11, 12})}},
                                        more));
    }

    // Members are built in order and destroyed in reverse, so the script must be declared before
    // the scope that takes it.
    test::FakeCalcRecsScript calc_;
    test::ScopedFakeCalcRecs calcScope_{calc_};
};

TEST_P(AdtcIntraDayDb, IntraDayFiguresComeFromTheMarketDaysValuationOrTheAccountIsAskedFor) {
    // Counted from Monday 20 May 2024: Saturday the 25th and Friday the 24th.
    const TDateTime sat = kToday + 5, fri = kToday + 4;
    struct Case {
        const char* what;
        TDateTime now;
        std::vector<test::ColValue> account;
        std::vector<test::ColValue> valuation;  // empty: none
        TDateTime valuationDay;
        // Asked and cleared are independent: an account without a valuation is both cleared and
        // asked for, one before the cut-off is asked for but keeps its figures, and an inactive
        // one is cleared without a request.
        bool asked;
        bool cleared;
        TDateTime intraDayDate;  // 0: the columns stay as they were (unless cleared)
        std::vector<int> bits;
    };
    const std::vector<test::ColValue> final = {{"PVL_Value", Currency(1234)}, {"PVL_IntraDayGain", Currency(34)},
                                               {"PVL_ValuationOnly", true}, {"PVL_ProgCtrlBits", Bits({5})}};
    // The same valuation is used twice for the same day. At 12:00 it leads to a request and the
    // old figures stay; at 23:00 its figures are taken, stamped with the market's closing time,
    // and bit 11 goes off.
    const Case cases[] = {
        {"an inactive account", At(kToday, 12, 0), {{"ADT_AccountInActive", true}}, final, kToday, false, true, 0, {}},
        {"closed before the stamp's day", At(kToday, 12, 0), {{"ADT_DateClosed", D(kToday - 1)}}, final, kToday,
         false, true, 0, {}},
        {"no valuation of the market day", At(kToday, 12, 0), {}, {}, kToday, true, true, 0, {}},
        {"a valuation before the cut-off", At(kToday, 12, 0), {}, final, kToday, true, false, 0, {9, 11, 12}},
        {"missing prices after the cut-off", At(kToday, 23, 0), {}, {{"PVL_MissingPrices", true}}, kToday, true,
         false, 0, {11, 12}},
        {"a valuation after the cut-off", At(kToday, 23, 0), {}, final, kToday, false, false,
         kToday + MarketCloseTime(), {9, 12}},
        {"a Saturday shows Friday's close", At(sat, 10, 0), {}, final, fri, false, false, fri + MarketCloseTime(),
         {9, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Execute("DELETE FROM Account_Details");
        db.Execute("DELETE FROM Portfolio_Valuations");
        // The outcome depends on the time of day, so the clock is set before the pass runs.
        Clock().Set(c.now);
        IntraDayAccount("A1", c.account);
        if (!c.valuation.empty()) Valuation("A1", c.valuationDay, c.valuation);
        // The script keeps the calls of all cases, so this marks where the present case begins;
        // without it an earlier request would count for every later case.
        const std::size_t before = calc_.Calls().size();

        Accounts("A1")->CalcRecFields(ByteSet{adtf::IntraDayDate}, false);

        const auto calls = calc_.Calls();
        // Looks for the request by name because other calls, such as the initialisation, may be
        // among the new ones.
        const bool asked = std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                                       [](const auto& call) { return call.Name == "DesktopCalcRequest"; });
        EXPECT_EQ(asked, c.asked);
        auto row = Row("A1");
        EXPECT_EQ(BitsOf(*row, {9, 11, 12}), c.bits);
        if (c.cleared) {
            for (const int id : {adtf::IntraDayDate, adtf::IntraDayValue, adtf::IntraDayGain})
                EXPECT_TRUE(row->TFld(id).IsNull()) << id;
        } else if (c.intraDayDate == 0) {
            // The figures are untouched here even though a bit may have changed: with missing
            // prices bit 9 goes off while the value stays 5.
            EXPECT_EQ(row->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(5));
        } else {
            EXPECT_NEAR(row->TFldValue(adtf::IntraDayDate).AsDate(), c.intraDayDate, kMs);
            EXPECT_EQ(row->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(1234));
            EXPECT_EQ(row->TFldValue(adtf::IntraDayGain).AsCurrency(), Currency(34));
        }
    }
}

TEST_P(AdtcIntraDayDb, TheAccountsAskedForGoInOneRequestAndTheSetIsReadAgainAfterThePause) {
    // A2 is inserted before A1, while the request is expected to name A1 first.
    IntraDayAccount("A2");
    IntraDayAccount("A1");
    IntraDayAccount("A3", {{"ADT_AccountInActive", true}});
    // What the intraday job writes while the set waits.
    calc_.During = [this](const std::string& name) {
        if (name == "DesktopCalcRequest")
            db.Execute("UPDATE Account_Details SET ADT_IntraDayValue = 42 WHERE ADT_ClientAccountNumber = 'A1'");
    };
    // Set-up may already have slept, so only the difference from here is compared.
    const std::int64_t slept = Clock().TotalSleptMs();

    auto set = Accounts("A1,A2,A3");
    // With the set on its second row, a pass that began at the current row would miss A1.
    set->Next();  // on A2
    set->CalcRecFields(ByteSet{adtf::IntraDayDate}, true);

    const auto calls = calc_.Calls();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Name, "InitializeCalcRecs");
    EXPECT_EQ(calls[1].Name, "DesktopCalcRequest");
    EXPECT_EQ(calls[1].ReqId, TCalcReqs::req_CheckRunIntraDayPrices);
    // One request carries both active accounts; the inactive A3 is left out.
    EXPECT_EQ(calls[1].Param.AsString(), "A1,A2");
    EXPECT_EQ(calls[1].Args.LogInUser, "tester");
    EXPECT_EQ(calls[1].Args.DBConnection, Ops().DBConnection());
    EXPECT_EQ(Clock().TotalSleptMs() - slept, 200);
    // The stamp is taken after the pause: noon plus 200 ms. Half a millisecond of tolerance is
    // tight enough to tell that from a stamp taken before it.
    EXPECT_NEAR(set->PriorIntraDayDT, kToday + 0.5 + 200 * kMs, kMs / 2);

    // The set shows what the job wrote, holds no pending change and can still be saved.
    EXPECT_FALSE(set->HasPendingChanges());
    set->FsFirst();
    ASSERT_EQ(Trim(set->TFldValue(adtf::ClientAccountNumber).AsString()), "A1");
    EXPECT_EQ(set->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(42));
    // Saving one more column after the re-read must keep the job's 42; a set still holding its old
    // copy could fail to save or bring back the 5.
    set->SeTFld(adtf::ShortAccountNotes, Variant("seen"));
    set->UpdateBatch();
    EXPECT_EQ(Row("A1")->TFldValue(adtf::ShortAccountNotes).AsString(), "seen");
    EXPECT_EQ(Row("A1")->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(42));
}

TEST_P(AdtcIntraDayDb, WithoutActiveDownloadsOnlyTheDownloadServiceIsLookedUpAgain) {
    IntraDayAccount("A1");
    // The engine had found the service in SetUp; switching the flag off by hand makes the pass
    // take the branch for downloads that are not running.
    Ops().DownloadsActive = false;

    Accounts("A1")->CalcRecFields(ByteSet{adtf::IntraDayDate}, false);

    EXPECT_TRUE(Ops().DownloadsActive);  // found again
    // Not even the initialising call is made, and below the figures and bits still hold their
    // markers.
    EXPECT_EQ(calc_.Made(), 0);
    auto row = Row("A1");
    EXPECT_EQ(row->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(5));
    EXPECT_EQ(BitsOf(*row, {9, 11, 12}), (std::vector<int>{9, 11, 12}));
}

TEST_P(AdtcDb, ANewSetHasNotAskedForIntraDayPricesYet) {
    Account("A1");
    auto set = Accounts("A1");
    EXPECT_EQ(set->PriorIntraDayDT, 0);
    // 0.25 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(set->MinIntraDayInterval, 0.25);  // six hours, before the afternoon
}

}  // namespace

// A parameterised GoogleTest suite runs only once it is instantiated, here for both engines.
QV_BOTH_BACKENDS(AdtcDb);
// A derived fixture is a suite of its own and needs its own instantiation, although it inherits
// from the one above.
QV_BOTH_BACKENDS(AdtcIntraDayDb);

}  // namespace qv::adtc_test
