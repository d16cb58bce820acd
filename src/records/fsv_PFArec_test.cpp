// The fund share-summary, participant-account and fund-class record classes on both engines. The
// fund calculator is the engine double's: shares and NAV prices come from the script, keyed by the
// calculator's own portfolio id so that a test can tell which fund's calculator answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/testsupport/FakeEngine.h"
#include "platform/rtl/Format.h"
#include "schema/fsv_PFAfields.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFSfields.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_RecTypes.h"

namespace qv::pfa_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant Day(TDateTime d) { return Variant::FromDate(d); }

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
const TDateTime kFirstDeposit = D(2024, 1, 10);
const TDateTime kIncentiveFee = D(2024, 2, 1);  // L
const TDateTime kLastFee = D(2024, 4, 1);       // the latest transaction before V
const TDateTime kPriced = D(2024, 4, 30);       // V: the latest valuation without missing prices
const TDateTime kUnpriced = D(2024, 5, 15);     // a later valuation with missing prices

// Puts rows in the test database and scripts the fund calculator's answers, so a test controls the
// transactions, valuations, shares and NAV prices that UpdateFundPFArec combines. Results are read
// back through a newly opened record set, which checks what was stored and not what the working
// set still holds.
class PFArecDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // tested here before the script is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The flag decides whether a portfolio has a fund calculator. PLAIN, used further down, is
        // left without it to reach the branch where the figures are not updated.
        Script().SetADTValue("FUNDA", "ADT_FundAccounting", true);
        Script().SetADTValue("FUNDB", "ADT_FundAccounting", true);
    }

    // One participant account; the columns given replace the defaults.
    void Participant(const char* fund, const char* acct, const std::vector<test::ColValue>& more = {}) {
        // The control bits start at 0, so a close date counts as computed unless a test sets the
        // bit for a manual one.
        Insert(rt::PFA, test::WithColumns({{"PFA_PortfolioId", fund},
                                           {"PFA_Date", Day(D(2024, 1, 2))},
                                           {"PFA_FAccountNum", acct},
                                           {"PFA_ProgCtrlBits", 0}},
                                          more));
    }
    // The amount is stored with the sign given: a withdrawal has to be passed as a negative
    // number, because the contribution sum adds transfers as they are. cumQty is the running
    // balance that the open date compares with ten shares; left at 0 it stays below that limit.
    void Move(const char* fund, const char* acct, TDateTime date, const char* tac, double amount, double cumQty = 0) {
        Insert(rt::PFT, {{"PFT_PortfolioId", fund},
                         {"PFT_Date", Day(date)},
                         {"PFT_FAccountNum", acct},
                         {"PFT_TAC", tac},
                         {"PFT_Amount", Currency::FromDouble(amount)},
                         {"PFT_CumAcctQuantity", cumQty}});
    }
    // A valuation row names its fund in the client account column, unlike the other tables here,
    // which have a portfolio id column.
    void Valuation(const char* fund, TDateTime date, bool missingPrices) {
        Insert(rt::PVL, {{"PVL_ClientAccountNumber", fund},
                         {"PVL_Date", Day(date)},
                         {"PVL_MissingPrices", missingPrices}});
    }
    // Each call runs a new query, so calling it again after an update shows the stored row.
    std::unique_ptr<TPFArec> Accounts(const char* fund, const char* acct = "*", const char* select = "*") {
        return RecAs<TPFArec>(Ops().GetPFArecs(fund, acct, "*", select));
    }
    // FUNDA's rows of a table as a record set of the class (a plain TADOrec for the columns a list gives).
    template <class T>
    std::unique_ptr<T> OpenFundA(std::uint8_t rectype, int portfolioFld, const char* select) {
        // The set is created directly, not through an engine query, so that the constructor gets
        // exactly the column list under test.
        TFsvWhere where(rectype);
        where.Add(portfolioFld, "=", "FUNDA");
        return TADOrec::Create<T>(&Ops(), rectype, &where.List(), std::string(select));
    }
    std::unique_ptr<TPFSrec> Shares(const char* fund) {
        // The two zero dates set no limits here: rows dated 0, in March and in April all come
        // back.
        return RecAs<TPFSrec>(Ops().GetPFSrecsForDates(fund, "*", 0, 0, "*", ""));
    }

    // P-1 of FUNDA: a first deposit, an incentive fee, then deposits, a withdrawal and a fee up to V,
    // and a deposit after it; valuations with and without missing prices.
    void FundFixture() {
        // The first deposit lies before L, so it reaches the contributions only through the shares
        // held at L times the NAV price, never as an amount of its own.
        Move("FUNDA", "P-1", kFirstDeposit, "DPF", 10000, 100);
        Move("FUNDA", "P-1", kIncentiveFee, "PCS", 50, 100);  // on L itself: not counted
        Move("FUNDA", "P-1", D(2024, 3, 1), "DPF", 2000, 118);
        Move("FUNDA", "P-1", D(2024, 3, 15), "WDF", -500, 114);  // a transfer: added as it is
        Move("FUNDA", "P-1", D(2024, 3, 20), "DV+", 40, 114);    // neither deposit nor withdrawal
        Move("FUNDA", "P-1", kLastFee, "FEE", 25, 114);          // not a transfer: subtracted
        Move("FUNDA", "P-1", kPriced, "DPF", 300, 120);          // on V itself: counted
        Move("FUNDA", "P-1", D(2024, 5, 10), "DPF", 7000, 170);  // after V
        // The search for L stops before tomorrow, so this later fee must not move L from 1
        // February to 3 June.
        Move("FUNDA", "P-1", D(2024, 6, 3), "PCN", 60, 170);     // an incentive fee after today
        // An earlier complete valuation, so that choosing V means taking the latest one and not
        // merely the only one.
        Valuation("FUNDA", D(2024, 3, 29), false);
        Valuation("FUNDA", kPriced, false);
        Valuation("FUNDA", kUnpriced, true);
        // With the 100 shares the tests script at L, this price gives a starting contribution of
        // 110 x 100 = 11000.
        NavAt(kIncentiveFee, 110, 1000);
        // Six decimals make the value need rounding to four, and 480 fund shares make a holding of
        // 120 come to 25 percent.
        NavAt(kPriced, 125.123456, 480);
    }
    // P-1's shares at a date (every other date and account: 0, unless scripted before).
    void SharesAt(TDateTime date, double shares) {
        // The handler in place is copied before it is replaced, so calls build a chain: the newest
        // date is tried first and other requests fall through to the older handlers. Capturing the
        // script's member itself would make the new handler call itself.
        auto previous = Script().FAEndOfDayShrs;
        Script().FAEndOfDayShrs = [=](const std::string& id, TDateTime d, const std::string& acct,
                                      const std::string& cls) {
            // Fund and class are not compared, so a P-1 account gets these shares in whichever
            // fund asks.
            if (d == date && acct == "P-1") return shares;
            return previous ? previous(id, d, acct, cls) : 0.0;
        };
    }
    void NavAt(TDateTime date, double nav, double navShares) {
        auto previous = Script().FANAVprice;
        // The fund's share count goes back through the reference parameter and becomes the divisor
        // of the percentage. For a date nobody scripted the count is left untouched;
        // UpdateFundPFArec sets it to 0 before asking at V, so it then leaves the percentage
        // column alone.
        Script().FANAVprice = [=](const std::string& id, TDateTime d, TacNum tac, double& count, std::uint8_t& missing) {
            if (d == date) {
                count = navShares;
                return nav;
            }
            return previous ? previous(id, d, tac, count, missing) : 0.0;
        };
    }
    // The portfolio ids the fund calculators' UpdateFundAcctgParticips calls came from and named.
    std::vector<std::string> ParticipantCounts() {
        std::vector<std::string> out;
        // The first argument is the id of the calculator that was called and the second the fund
        // it was told to count, so "FUNDA/FUNDA" shows that the two agree.
        for (const test::FakeEngineCall& c : Script().Named("UpdateFundAcctgParticips"))
            out.push_back(c.Args.at(0).AsString() + "/" + c.Args.at(1).AsString());
        return out;
    }
};

TEST_P(PFArecDb, ShareSummaryDatesAndReset) {
    Insert(rt::PFS, {{"PFS_PortfolioId", "FUNDA"}, {"PFS_Date", Day(0)}, {"PFS_FAccountNum", "P-1"}});
    Insert(rt::PFS, {{"PFS_PortfolioId", "FUNDA"}, {"PFS_Date", Day(D(2024, 3, 29))}, {"PFS_FAccountNum", "P-2"}});
    auto rows = Shares("FUNDA");
    // With DoAllRecs set the pass visits both rows: the one dated 0 gets today's date and the one
    // dated 29 March keeps its own.
    rows->CalcRecFields(ByteSet{pfsf::Date}, true);
    auto stored = Shares("FUNDA");
    std::vector<std::string> accounts, dates;
    for (stored->FsFirst(); !stored->Eof(); stored->Next()) {
        accounts.push_back(stored->TFldValue(pfsf::FAccountNum).AsString());
        dates.push_back(FormatDateTime("yyyy-mm-dd", stored->TFldValue(pfsf::Date).AsDate()));
    }
    // P-1 was inserted first but now carries 20 May, so it comes after P-2 with 29 March.
    EXPECT_EQ(accounts, (std::vector<std::string>{"P-2", "P-1"}));
    EXPECT_EQ(dates, (std::vector<std::string>{"2024-03-29", "2024-05-20"}));

    // Without a current row nothing is computed and nothing raises.
    auto none = Shares("NOFUND");
    // Both modes are tried because the guard differs: a pass over all rows needs a record only,
    // while a pass over the current row must also not be at the end.
    none->CalcRecFields(ByteSet{pfsf::Date}, true);
    none->CalcRecFields(ByteSet{pfsf::Date}, false);
    none->ResetQtyValueFields();

    // ResetQtyValueFields works on the current row alone, so the earlier rows are removed to make
    // the row inserted next the current one.
    db.Execute("DELETE FROM Portfolio_FundAcctgShares");
    // The same columns that ResetQtyValueFields clears. A column added there is checked only if it
    // is added here too.
    const std::vector<int> zeroed = {pfsf::AcctShares,        pfsf::ProfitSinceInception, pfsf::CurrentIncentBase,
                                     pfsf::CurrentIncentHurdle, pfsf::CurrentProfit,       pfsf::AccruedIncentFee,
                                     pfsf::AccruedMgmtFee,     pfsf::AccruedExpenses,      pfsf::ValueAfterAccruals,
                                     pfsf::IncentFeesToPrior,  pfsf::MgmtFeesToPrior};
    // Every figure starts above zero, so a zero found afterwards must come from the reset, and a
    // column that should survive can be told from one that was cleared.
    Insert(rt::PFS, {{"PFS_PortfolioId", "FUNDA"},
                     {"PFS_Date", Day(kPriced)},
                     {"PFS_FAccountNum", "P-1"},
                     {"PFS_AcctShares", 12.5},
                     {"PFS_PercentOfFund", 2.5},
                     {"PFS_NAV", 101.25},
                     {"PFS_ValueAtNAV", Currency(1265)},
                     {"PFS_CostBasis", Currency(1000)},
                     {"PFS_ProfitSinceInception", Currency(265)},
                     {"PFS_CurrentIncentBase", Currency(1100)},
                     {"PFS_CurrentIncentHurdle", Currency(1150)},
                     {"PFS_CurrentProfit", Currency(115)},
                     {"PFS_AccruedIncentFee", Currency(23)},
                     {"PFS_AccruedMgmtFee", Currency(4)},
                     {"PFS_AccruedExpenses", Currency(2)},
                     {"PFS_ValueAfterAccruals", Currency(1236)},
                     {"PFS_IncentFeesToPrior", Currency(17)},
                     {"PFS_MgmtFeesToPrior", Currency(3)}});
    auto row = Shares("FUNDA");
    row->ResetQtyValueFields();
    EXPECT_EQ(row->State(), dsBrowse);  // posted
    // The reset posts the row but does not send the batch, unlike CalcRecFields, so the caller has
    // to do it before the change can be read back.
    row->UpdateBatch();
    auto after = Shares("FUNDA");
    ASSERT_TRUE(after->IsOnRecord());
    for (int id : zeroed) {
        SCOPED_TRACE(id);
        EXPECT_EQ(after->TFldValue(id).AsDouble(), 0);
    }
    // The percentage, NAV, value at NAV, cost basis and date are not part of the reset and must
    // keep their inserted values.
    EXPECT_DOUBLE_EQ(after->TFldValue(pfsf::PercentOfFund).AsDouble(), 2.5);
    EXPECT_DOUBLE_EQ(after->TFldValue(pfsf::NAV).AsDouble(), 101.25);
    EXPECT_EQ(after->TFldValue(pfsf::ValueAtNAV).AsCurrency(), Currency(1265));
    EXPECT_EQ(after->TFldValue(pfsf::CostBasis).AsCurrency(), Currency(1000));
    EXPECT_EQ(after->TFldValue(pfsf::Date).AsDate(), kPriced);
}

TEST_P(PFArecDb, OpenDateWaitsForTenSharesWhereTheParticipantFiguresDoNot) {
    const struct {
        double firstQty;
        bool calcSetsIt;
    } cases[] = {{9.5, false}, {10, true}, {250, true}};
    // A date that differs from both transactions, so an open date left alone can be told from one
    // that was computed.
    const TDateTime preset = D(2023, 12, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstQty);
        db.Execute("DELETE FROM Portfolio_FundAccounts");
        db.Execute("DELETE FROM Portfolio_FundAccountingTransactions");
        Participant("FUNDA", "P-1", {{"PFA_OpenDate", Day(preset)}});
        Move("FUNDA", "P-1", kFirstDeposit, "DPF", 1000, c.firstQty);
        // The second balance is twice the first. In the 9.5 case it reaches 19, yet the date must
        // stay as preset, because only the first transaction is compared with the ten shares.
        Move("FUNDA", "P-1", D(2024, 2, 1), "DPF", 1000, 2 * c.firstQty);

        // Taken inside the loop because UpdateFundPFArec, at the end of each pass, asks for the
        // calculator and raises the count.
        const int fundCalls = Script().Count("GetFAcalcs");
        auto rec = Accounts("FUNDA");
        rec->CalcRecFields(ByteSet{pfaf::OpenDate}, false);
        EXPECT_EQ(Accounts("FUNDA")->TFldValue(pfaf::OpenDate).AsDate(), c.calcSetsIt ? kFirstDeposit : preset);
        EXPECT_EQ(Script().Count("GetFAcalcs"), fundCalls);  // the open date alone asks nothing of the fund

        // The participant's figures take the first transaction whatever its shares.
        auto again = Accounts("FUNDA");
        // In the 9.5 case this replaces the preset date with 10 January, although CalcRecFields
        // has just left it alone. The two paths follow different rules and must not be merged.
        again->UpdateFundPFArec();
        EXPECT_EQ(Accounts("FUNDA")->TFldValue(pfaf::OpenDate).AsDate(), kFirstDeposit);
    }
}

TEST_P(PFArecDb, ParticipantFiguresFromTheFundsValuationAndTransactions) {
    FundFixture();
    SharesAt(kIncentiveFee, 100);
    SharesAt(kPriced, 120);
    // The control bits are 0, so the old close date must be cleared once P-1 is found to hold 120
    // shares, and the old 3 percent must be replaced.
    Participant("FUNDA", "P-1", {{"PFA_CloseDate", Day(D(2024, 2, 15))}, {"PFA_PctOfFund", 3.0}});
    Participant("FUNDA", "P-2");  // no transactions at all

    auto rec = Accounts("FUNDA", "P-1");
    rec->UpdateFundPFArec();
    EXPECT_EQ(rec->State(), dsBrowse);

    auto row = Accounts("FUNDA", "P-1");
    ASSERT_TRUE(row->IsOnRecord());
    // 11000 is the 100 shares at L times 110. The withdrawal is stored as -500 and added, the fee
    // is stored as 25 and subtracted, and the total is 12775.
    const Currency base = Currency(11000) + Currency(2000) - Currency(500) - Currency(25) + Currency(300);
    const Currency value = Currency::FromString("15014.8147");  // 125.123456 x 120 to 1/10,000
    EXPECT_EQ(row->TFldValue(pfaf::ValueDate).AsDate(), kPriced);
    EXPECT_EQ(row->TFldValue(pfaf::CurValue).AsCurrency(), value);
    EXPECT_DOUBLE_EQ(row->TFldValue(pfaf::CurShares).AsDouble(), 120);
    // 120 of the 480 shares that came back with the NAV price at V.
    EXPECT_DOUBLE_EQ(row->TFldValue(pfaf::PctOfFund).AsDouble(), 25);
    EXPECT_EQ(row->TFldValue(pfaf::NetContrib).AsCurrency(), base);
    // 15014.8147 less 12775 leaves a profit of 2239.8147.
    EXPECT_EQ(row->TFldValue(pfaf::CumProfit).AsCurrency(), value - base);
    EXPECT_EQ(row->TFldValue(pfaf::OpenDate).AsDate(), kFirstDeposit);
    EXPECT_TRUE(row->TFld(pfaf::CloseDate).IsNull());  // more than a share: not closed

    // The shares were asked at L (the incentive fee dated up to today) and at V, for every class.
    std::vector<std::string> asked;
    for (const test::FakeEngineCall& c : Script().Named("GetEndOfDayShrs"))
        asked.push_back(FormatDateTime("yyyy-mm-dd", c.Args.at(0).AsDate()) + " " + c.Args.at(1).AsString() + " " +
                        c.Args.at(2).AsString() + " " + c.Args.at(3).AsString());
    // Comparing the whole list also proves that one update asks for shares just twice, first at L
    // and then at V.
    EXPECT_EQ(asked, (std::vector<std::string>{"2024-02-01 P-1 * FUNDA", "2024-04-30 P-1 * FUNDA"}));
    EXPECT_EQ(ParticipantCounts(), (std::vector<std::string>{"FUNDA/FUNDA"}));

    // A participant without transactions or an incentive fee: valued at day 1 of its own, no dates.
    auto empty = Accounts("FUNDA", "P-2");
    empty->UpdateFundPFArec();
    auto emptyRow = Accounts("FUNDA", "P-2");
    // V is still the fund's 30 April, since it comes from the valuations and not from the
    // participant; the value is 0 because the script gives P-2 no shares.
    EXPECT_EQ(emptyRow->TFldValue(pfaf::CurValue).AsCurrency(), Currency());
    EXPECT_EQ(emptyRow->TFldValue(pfaf::NetContrib).AsCurrency(), Currency());
    // With no first transaction the column is written as null, not as a zero date.
    EXPECT_TRUE(emptyRow->TFld(pfaf::OpenDate).IsNull());
    // Holding less than one share is not enough to close an account: there must also be a
    // transaction before V to take the date from.
    EXPECT_TRUE(emptyRow->TFld(pfaf::CloseDate).IsNull());
    // The percentage is written even for zero shares, because the fund's share count at V is above
    // zero: 0 / 480 x 100 = 0.
    EXPECT_EQ(emptyRow->TFldValue(pfaf::PctOfFund).AsDouble(), 0);
    const auto shareCalls = Script().Named("GetEndOfDayShrs");
    // Two requests from P-1's update and two from this one. The size is asserted because the next
    // check reads the third entry.
    ASSERT_EQ(shareCalls.size(), 4u);
    EXPECT_EQ(shareCalls[2].Args.at(0).AsDate(), 1);  // L without an incentive fee
    EXPECT_EQ(ParticipantCounts(), (std::vector<std::string>{"FUNDA/FUNDA", "FUNDA/FUNDA"}));
}

TEST_P(PFArecDb, CloseDateFollowsTheSharesUnlessSetByHand) {
    FundFixture();
    SharesAt(kIncentiveFee, 100);
    const TDateTime byHand = D(2024, 2, 15);
    // The bits value 4 is control bit 2, the mark of a close date set by hand. It protects the
    // column only together with a date. The computed date is 1 April and not 30 April, because the
    // search for the latest transaction excludes V itself and so passes over the deposit made that
    // day. Exactly one share keeps the account open, since the test is for less than one.
    const struct {
        const char* what;
        double shares;
        int bits;
        bool hasDate;
        bool wantNull;
        TDateTime want;
    } cases[] = {
        {"under a share: the latest transaction before V", 0.5, 0, true, false, kLastFee},
        {"under a share, no date yet", 0.5, 0, false, false, kLastFee},
        {"set by hand and dated: kept", 0.5, 4, true, false, byHand},
        {"set by hand, kept even with shares", 120, 4, true, false, byHand},
        {"bit without a date: computed", 0.5, 4, false, false, kLastFee},
        {"a share or more: emptied", 1, 0, true, true, 0},
        {"bit without a date and shares: emptied", 120, 4, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the account row is renewed; the transactions and valuations from the fixture serve
        // all the cases.
        db.Execute("DELETE FROM Portfolio_FundAccounts");
        // Drops the chain left by earlier cases, so only the shares at V are scripted. Shares at L
        // then fall to 0, which changes the contributions and profit but has no part in the close
        // date.
        Script().FAEndOfDayShrs = nullptr;
        SharesAt(kPriced, c.shares);
        Participant("FUNDA", "P-1",
                    {{"PFA_ProgCtrlBits", c.bits}, {"PFA_CloseDate", c.hasDate ? Day(byHand) : Variant::Null()}});
        Accounts("FUNDA")->UpdateFundPFArec();
        auto row = Accounts("FUNDA");
        if (c.wantNull)
            EXPECT_TRUE(row->TFld(pfaf::CloseDate).IsNull());
        else
            EXPECT_EQ(row->TFldValue(pfaf::CloseDate).AsDate(), c.want);
    }
}

TEST_P(PFArecDb, ComputedFieldsOfParticipantRows) {
    FundFixture();
    SharesAt(kIncentiveFee, 100);
    SharesAt(kPriced, 120);
    Participant("FUNDA", "P-1", {{"PFA_Date", Day(0)}});
    Participant("FUNDA", "P-3", {{"PFA_Date", Day(D(2024, 1, 5))}});

    // The date alone: a date of 0 becomes today, a date stays; the fund is not asked.
    Accounts("FUNDA")->CalcRecFields(ByteSet{pfaf::Date}, true);
    auto dated = Accounts("FUNDA");
    std::vector<std::string> dates;
    for (dated->FsFirst(); !dated->Eof(); dated->Next())
        dates.push_back(dated->TFldValue(pfaf::FAccountNum).AsString() + " " +
                        FormatDateTime("yyyy-mm-dd", dated->TFldValue(pfaf::Date).AsDate()));
    // Sorted so that the check does not depend on the order in which the query returns the two
    // accounts.
    std::sort(dates.begin(), dates.end());
    EXPECT_EQ(dates, (std::vector<std::string>{"P-1 2024-05-20", "P-3 2024-01-05"}));
    // Nothing before this point in the test needs a calculator, so the count can be compared with
    // 0 itself.
    EXPECT_EQ(Script().Count("GetFAcalcs"), 0);

    // Any value column brings the figures, once however many are named; the current row alone
    // without DoAllRecs.
    auto one = Accounts("FUNDA", "P-1");
    // Seven columns that all lead to the same update. Each full update ends by counting the fund's
    // participants, so without the flag that remembers it has run, the check below would find
    // seven counts instead of one.
    one->CalcRecFields(ByteSet{pfaf::NetContrib, pfaf::CurValue, pfaf::CumProfit, pfaf::ValueDate, pfaf::CurShares,
                               pfaf::PctOfFund, pfaf::CloseDate},
                       false);
    EXPECT_DOUBLE_EQ(Accounts("FUNDA", "P-1")->TFldValue(pfaf::CurShares).AsDouble(), 120);
    EXPECT_EQ(ParticipantCounts().size(), 1u);

    // Without a calculator the row is left as it is, and the log says why.
    Participant("PLAIN", "Z-1", {{"PFA_CurShares", 7.0}});
    // The date is handled on its own and does not need the calculator; only the figures are given
    // up, and the stored 7 shares stay.
    Accounts("PLAIN")->CalcRecFields(ByteSet{pfaf::CurShares, pfaf::Date}, true);
    EXPECT_DOUBLE_EQ(Accounts("PLAIN")->TFldValue(pfaf::CurShares).AsDouble(), 7);
    EXPECT_TRUE(Logged("The participant account Z-1 was not updated: portfolio PLAIN keeps no fund accounting"));
    // Still the one count from P-1: the update returned before it reached the fund.
    EXPECT_EQ(ParticipantCounts().size(), 1u);

    // A row without an account number would take the whole fund's transactions: left alone.
    Participant("FUNDB", "", {{"PFA_CurShares", 3.0}});
    SharesAt(kPriced, 120);
    // The open date has a guard of its own against a blank account, so both columns are named to
    // pass through both guards.
    Accounts("FUNDB")->CalcRecFields(ByteSet{pfaf::CurShares, pfaf::OpenDate}, true);
    EXPECT_DOUBLE_EQ(Accounts("FUNDB")->TFldValue(pfaf::CurShares).AsDouble(), 3);
    EXPECT_TRUE(Logged("A participant row of fund FUNDB has no fund account number"));
    EXPECT_EQ(ParticipantCounts().size(), 1u);
}

TEST_P(PFArecDb, ConstructorsAddTheColumnsTheyNeed) {
    Participant("FUNDA", "P-1", {{"PFA_IsFrozen", true}});
    Insert(rt::PFC, {{"PFC_PortfolioId", "FUNDA"}, {"PFC_EffectiveDate", Day(D(2024, 1, 1))}, {"PFC_FundClass", "A"},
                     {"PFC_FundSymbol", "FUNDSYM"}});
    const struct {
        const char* select;
        const char* columns;  // what the record set must hold
    } pfa[] = {
        {"PFA_FAccountNum", "PFA_FAccountNum,PFA_IsFrozen"},
        {"PFA_FAccountNum, pfa_ISFROZEN", "PFA_FAccountNum,PFA_IsFrozen"},
        {"*", "*"},
    };
    for (const auto& c : pfa) {
        SCOPED_TRACE(c.select);
        auto rec = OpenFundA<TPFArec>(rt::PFA, pfaf::PortfolioId, c.select);
        // A plain record set adds no columns, so its field count is the number expected. The entry
        // with different letter case and a space shows that a column already named is not added a
        // second time.
        EXPECT_EQ(rec->FieldCount(), OpenFundA<TADOrec>(rt::PFA, pfaf::PortfolioId, c.columns)->FieldCount());
        // The row was stored as frozen, so this shows that the added column is really read for a
        // caller who did not ask for it.
        EXPECT_TRUE(rec->IsFrozen());
    }

    // One list serves the three partial selections because only the number of fields is compared,
    // not their order.
    const char* const allPfc = "PFC_FundSymbol,PFC_PortfolioId,PFC_EffectiveDate,PFC_FundClass";
    const struct {
        const char* select;
        const char* columns;
    } pfc[] = {
        {"PFC_FundSymbol", allPfc},
        {"pfc_portfolioid,PFC_FundSymbol", allPfc},
        {"PFC_FundSymbol,PFC_FUNDCLASS,pfc_effectivedate,PFC_PortfolioId", allPfc},
        {"*", "*"},
    };
    for (const auto& c : pfc) {
        SCOPED_TRACE(c.select);
        auto rec = OpenFundA<TPFCrec>(rt::PFC, pfcf::PortfolioId, c.select);
        EXPECT_EQ(rec->FieldCount(), OpenFundA<TADOrec>(rt::PFC, pfcf::PortfolioId, c.columns)->FieldCount());
        EXPECT_TRUE(rec->TFindField(pfcf::EffectiveDate));
        EXPECT_TRUE(rec->TFindField(pfcf::FundClass));
        // The id is read from the first row when the set is created and would stay empty if the
        // column were not selected.
        EXPECT_EQ(rec->PortfolioId(), "FUNDA");  // read from a column the caller need not name
    }
}

TEST_P(PFArecDb, EachRowAsksForItsOwnFundsCalculator) {
    Participant("FUNDA", "P-1");
    Participant("FUNDB", "Q-1");
    Valuation("FUNDA", kPriced, false);
    Valuation("FUNDB", kPriced, false);
    // The answer depends on the calculator's own fund, so a row served by the wrong calculator
    // would show the other fund's shares.
    Script().FAEndOfDayShrs = [](const std::string& id, TDateTime, const std::string&, const std::string&) {
        return id == "FUNDA" ? 100.0 : 7.0;
    };

    // Both sets are open before either is updated, so a set that kept its calculator would be
    // holding a freed one after the other's update.
    auto fundA = Accounts("FUNDA");
    auto fundB = Accounts("FUNDB");
    fundA->UpdateFundPFArec();
    fundB->UpdateFundPFArec();  // frees FUNDA's calculator
    // FUNDB's calculator is the one held at this point, so asking for it again frees nothing.
    ASSERT_NE(Ops().PFXcalcs()->GetFAcalcs("FUNDB"), nullptr);
    fundA->UpdateFundPFArec();  // asks for FUNDA's again and frees FUNDB's
    // Two changes of fund, two calculators freed: FUNDA's when FUNDB was updated, FUNDB's when
    // FUNDA was updated again.
    EXPECT_EQ(Script().FreedFAcalcs(), (std::vector<std::string>{"FUNDA", "FUNDB"}));
    EXPECT_EQ(ParticipantCounts(), (std::vector<std::string>{"FUNDA/FUNDA", "FUNDB/FUNDB", "FUNDA/FUNDA"}));
    EXPECT_EQ(test::FakeEngineScope::Of(Ops()).HeldFAcalcs()->GetPortfolioId(), "FUNDA");
    EXPECT_DOUBLE_EQ(Accounts("FUNDA")->TFldValue(pfaf::CurShares).AsDouble(), 100);
    EXPECT_DOUBLE_EQ(Accounts("FUNDB")->TFldValue(pfaf::CurShares).AsDouble(), 7);

    // One set holding both funds' rows: the first row's fund does not answer for the others.
    Script().FAEndOfDayShrs = [](const std::string& id, TDateTime, const std::string&, const std::string&) {
        // Different figures from those above, so the stored 100 and 7 cannot pass for a new
        // result.
        return id == "FUNDA" ? 200.0 : 9.0;
    };
    TFsvWhere where(rt::PFA);
    where.AddAccounts(pfaf::PortfolioId, "FUNDA,FUNDB");
    auto both = TADOrec::Create<TPFArec>(&Ops(), rt::PFA, &where.List(), std::string("*"));
    ASSERT_EQ(both->RecordCount(), 2);
    // The set remembers FUNDA from its first row. The calculator look-up prefers the current row's
    // id, which is what gives the second row FUNDB's 9 shares.
    EXPECT_EQ(both->PortfolioId(), "FUNDA");
    both->CalcRecFields(ByteSet{pfaf::CurShares}, true);
    EXPECT_DOUBLE_EQ(Accounts("FUNDA")->TFldValue(pfaf::CurShares).AsDouble(), 200);
    EXPECT_DOUBLE_EQ(Accounts("FUNDB")->TFldValue(pfaf::CurShares).AsDouble(), 9);
    const std::vector<std::string> counts = ParticipantCounts();
    ASSERT_EQ(counts.size(), 5u);
    // The first three counts belong to the separate updates above; the last two show one count for
    // each row, each made by that row's own fund.
    EXPECT_EQ(std::vector<std::string>(counts.begin() + 3, counts.end()),
              (std::vector<std::string>{"FUNDA/FUNDA", "FUNDB/FUNDB"}));
    EXPECT_TRUE(Logged("SetPortfolioId for FUNDB"));
}

// The tests are parameterised and run only once they are instantiated for the database backends.
QV_BOTH_BACKENDS(PFArecDb);

}  // namespace
}  // namespace qv::pfa_test
