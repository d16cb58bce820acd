// The billing stage of a fee run on both engines: group and per-account minimum fees, the annual
// fees due stored on the account, debits spread over paying accounts, and the fee and incentive-fee
// rows written to the blotter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calcs/fsv_MgmtFeeList.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "schema/fs_TabDefs.h"

namespace qv::feebilling_test {
namespace {

// Record types, by which Insert, Stored, Clear and RecTypeTableName pick a table; the columns of a
// table carry the same three letters as their prefix.
constexpr int kCDT = 1, kADT = 3, kATB = 4, kANT = 8, kPVL = 13;
const TDateTime kFrom = EncodeDate(2024, 3, 31);
const TDateTime kTo = EncodeDate(2024, 6, 30);
// Must spell the same two dates as kFrom and kTo: the tests expect this text at the end of the
// blotter descriptions. The span from kFrom to kTo is 91 days, which is the BillingDays that Fee
// sets.
const char* const kPeriod = "03/31/2024~06/30/2024";

Variant Day(TDateTime d) { return Variant::FromDate(d); }
Currency Money(double v) { return Currency::FromDouble(v); }
std::string Text(Currency c) { return c.ToString(); }

// What a fee object bills: MinFee/TotalFees/FeesPlusTax/DebitAmount.
std::string Billed(const TFeeObj& o) {
    // The amounts are compared as text, so precision shows as well as value: a share of 83.3333
    // differs from the same share cut to cents, 83.33.
    return Text(o.MinFee) + "/" + Text(o.TotalFees) + "/" + Text(o.FeesPlusTax) + "/" + Text(o.DebitAmount);
}

// Fixture of the billing tests: builders for fee objects and table rows, and readers that turn the
// blotter and the log into values a test can compare.
class FeeBillingDb : public test::EngineTestDb {
protected:
    // Returns an empty list for the test period. The minimum-fee and annual-fee tests also use a
    // second one as the group handed to the first.
    std::unique_ptr<TCalcsMgmtFeeList> List() {
        return std::make_unique<TCalcsMgmtFeeList>(TMgmtFeeListArgs{&Ops(), kFrom, kTo, "", {}, {}, nullptr, ""});
    }
    // A computed fee object of acct whose fees, with tax, are its debit.
    TCalcsFeeObj& Fee(TCalcsMgmtFeeList& L, const char* acct, double mgmt, double total, double minFee = 0,
                      double endValue = 0, double tax = 0) {
        // The list owns the object after the push. The returned reference is to the object itself
        // and not to its slot in Items, so adding further objects does not invalidate it.
        auto o = L.NewFeeObj();
        o->AcctNum = acct;
        o->ClientId = "C-1";
        o->FeeClass = "STD";
        o->BillingPeriod = kPeriod;
        o->StartDate = kFrom;
        o->EndDate = kTo;
        o->BillingDays = 91;
        o->MgmtFee = Money(mgmt);
        o->TotalFees = Money(total);
        o->MinFee = Money(minFee);
        o->FeeEndValue = Money(endValue);
        o->TaxRateOnFees = tax;
        // The tax rate is a percentage on top of the total: a total of 60 at 10 gives 66.
        // DebitAmount takes the same figure, so a new object debits its fees with tax in full.
        o->FeesPlusTax = FeeCents(total * (1 + tax / 100));
        o->DebitAmount = o->FeesPlusTax;
        o->DebitAccount = acct;
        L.Items.push_back(std::move(o));
        return *L.Items.back();
    }
    // An object whose debit is Debit, Incentive of it an incentive fee, paid by DebitAcct.
    TCalcsFeeObj& Debit(TCalcsMgmtFeeList& L, const char* acct, const char* debitAcct, double debit,
                        double incentive = 0) {
        // The incentive fee is part of the debit, not an addition to it: a debit of 100 with an
        // incentive of 20 gives a management fee of 80 and total fees of 100.
        TCalcsFeeObj& o = Fee(L, acct, debit - incentive, debit);
        o.IncentiveFee = Money(incentive);
        o.DebitAccount = debitAcct;
        return o;
    }
    // The family sits on the client, and accounts reach it through their tax identifier; the split
    // by family depends on this link.
    void Client(const char* taxId, const char* family) {
        Insert(kCDT, {{"CDT_TaxIdentifier", taxId}, {"CDT_Family", family}});
    }
    void Account(const char* acct, const char* taxId, const std::vector<test::ColValue>& more = {}) {
        Insert(kADT, test::AccountRow(acct, test::With({{"ADT_TaxIdentifier", taxId}}, more)));
    }
    // Adds a row without replacing an earlier one, so two calls for the same account and date
    // leave two valuations.
    void Val(const char* acct, TDateTime date, double value) {
        Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Day(date)}, {"PVL_Value", Money(value)}});
    }
    void Note(const char* acct, TDateTime date, int type, const char* subject) {
        Insert(kANT, {{"ANT_ClientAccountNumber", acct},
                      {"ANT_CreateDate", Day(date)},
                      {"ANT_NoteType", type},
                      {"ANT_Subject", subject}});
    }
    // The blotter rows in the order written: account|code|symbol|amount|local amount|quantity|price|
    // date (serial)|description.
    std::vector<std::string> Blotter() {
        Query q(&db);
        // Ordering by ATB_Sequence lets the tests check the order of writing too, for instance
        // that an incentive row follows its fee row.
        q.SetSQL(
            "SELECT ATB_ClientAccountNumber, ATB_BrokerDealerAcctNo, ATB_RepID, ATB_TAC, ATB_Symbol, ATB_Amount, "
            "ATB_LocalAmt, ATB_Quantity, ATB_Price, ATB_ExecDate, ATB_Description FROM " +
            std::string(RecTypeTableName(kATB)) + " ORDER BY ATB_Sequence");
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            // Checked here for each row, so that the row text need not repeat the account and the
            // rep id.
            EXPECT_EQ(q.Fields(1).AsString(), q.Fields(0).AsString());
            EXPECT_EQ(q.Fields(2).AsString(), "TESTER");  // the job's user, upper-cased as rep ids are
            // NULL is shown as "-" to keep it apart from a stored 0: plain fee rows leave quantity
            // and price NULL, sold fees fill them.
            auto num = [&](int i) { return q.Fields(i).IsNull() ? std::string("-") : Text(q.Fields(i).AsCurrency()); };
            rows.push_back(q.Fields(0).AsString() + "|" + q.Fields(3).AsString() + "|" + q.Fields(4).AsString() + "|" +
                           num(5) + "|" + num(6) + "|" + num(7) + "|" + num(8) + "|" +
                           DateToSerialStr(q.Fields(9).AsDateTime()) + "|" + q.Fields(10).AsString());
        }
        return rows;
    }
    // Counts the log lines that contain part anywhere, so a prefix such as "A-1 DebitList=" counts
    // the lines for that account whatever list follows.
    int LoggedCount(const std::string& part) const {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

// ---- minimum fees

struct MinCase {
    const char* name;
    // False pools all the objects under the largest of their minimums; true gives each run of
    // consecutive objects with the same account its own minimum.
    bool perAccount;
    struct Obj {
        const char* acct;
        // The tax is a percentage. The ending value matters to a pooled group without fees, where
        // it takes the place of the fees as the basis for sharing.
        double mgmt, total, minFee, endValue, tax;
    };
    std::vector<Obj> objs;
    // One entry per object, in the order of objs, in the form Billed returns.
    std::vector<std::string> billed;
};

TEST_P(FeeBillingDb, MinimumFeesOfAGroupAndPerAccount) {
    // Pooled: fees of 60 and 40 under a minimum of 250 become 250 x 60 / 100 = 150 and 100. With
    // fees of 300 and 100 the minimum is still shared, 250 x 300 / 400 = 187.5, but the fees stay.
    // Per account, only the management fee is raised: 100 of a total of 400 goes up to 250, so the
    // total is 400 - 100 + 250 = 550, and 605 with 10 percent tax. Three equal shares of 250 are
    // 83.3333 each and bill 83.33.
    const MinCase cases[] = {
        {"group fees below the minimum",
         false,
         {{"A-1", 60, 60, 250, 0, 0}, {"A-2", 40, 40, 250, 0, 0}},
         {"150/150/150/150", "100/100/100/100"}},
        {"with tax on fees",
         false,
         {{"A-1", 60, 60, 250, 0, 10}, {"A-2", 40, 40, 250, 0, 10}},
         {"150/150/165/165", "100/100/110/110"}},
        {"no fees: shared by ending value",
         false,
         {{"A-1", 0, 0, 100, 300000, 0}, {"A-2", 0, 0, 100, 100000, 0}},
         {"75/75/75/75", "25/25/25/25"}},
        {"fees above the minimum keep their amounts",
         false,
         {{"A-1", 300, 300, 250, 0, 0}, {"A-2", 100, 100, 250, 0, 0}},
         {"187.5/300/300/300", "62.5/100/100/100"}},
        {"the largest minimum of the group",
         false,
         {{"A-1", 60, 60, 200, 0, 0}, {"A-2", 40, 40, 250, 0, 0}},
         {"150/150/150/150", "100/100/100/100"}},
        {"nothing to share by: the first object carries it",
         false,
         {{"A-1", 0, 0, 100, 0, 0}, {"A-2", 0, 0, 100, 0, 0}},
         {"100/100/100/100", "0/0/0/0"}},
        {"per account: a run shares its minimum by management fee",
         true,
         {{"A-1", 60, 60, 250, 0, 0}, {"A-1", 40, 40, 250, 0, 0}, {"A-2", 300, 310, 250, 0, 0}},
         {"150/150/150/150", "100/100/100/100", "250/310/310/310"}},
        {"per account: runs are consecutive objects only",
         true,
         {{"A-1", 60, 60, 250, 0, 0}, {"A-2", 40, 40, 250, 0, 0}, {"A-1", 40, 40, 250, 0, 0}},
         {"250/250/250/250", "250/250/250/250", "250/250/250/250"}},
        {"per account: the minimum raises the management fee, other fees stay on top",
         true,
         {{"A-1", 100, 400, 250, 0, 10}},
         {"250/550/605/605"}},
        {"per account: the shares keep Currency precision, the fees are in cents",
         true,
         {{"A-1", 10, 10, 250, 0, 0}, {"A-1", 10, 10, 250, 0, 0}, {"A-1", 10, 10, 250, 0, 0}},
         {"83.3333/83.33/83.33/83.33", "83.3333/83.33/83.33/83.33", "83.3333/83.33/83.33/83.33"}},
        {"per account: a run without management fees bills its minimum once",
         true,
         {{"A-1", 0, 0, 250, 0, 0}, {"A-1", 0, 0, 250, 0, 0}},
         {"250/250/250/250", "0/0/0/0"}},
    };
    for (const MinCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = List();
        // Its minimum of 1000 is far above its fees of 5, so it would be raised, or would become
        // the largest minimum of the group, if the call looked at the whole list instead of the
        // group passed in.
        Fee(*list, "Z-0", 5, 5, 1000);  // an earlier group's object stays as it is
        auto group = List();
        for (const auto& o : c.objs) Fee(*group, o.acct, o.mgmt, o.total, o.minFee, o.endValue, o.tax);
        // Applies the minimums to the group and then moves its objects to the end of the list in
        // their order, which leaves the group empty.
        list->ApplyMinFeesAndTakeGroup(*group, c.perAccount);
        EXPECT_TRUE(group->Items.empty());
        // An ASSERT because the loop below indexes c.objs by list position; going on with a
        // different count could read past its end.
        ASSERT_EQ(list->Count(), static_cast<int>(c.objs.size()) + 1);
        EXPECT_EQ(Billed(list->Item(0)), "1000/5/5/5");
        std::vector<std::string> billed;
        // Starts at 1 to pass over Z-0, so list position i belongs to case object i - 1.
        for (int i = 1; i < list->Count(); ++i) {
            EXPECT_EQ(list->Item(i).AcctNum, c.objs[static_cast<std::size_t>(i - 1)].acct);
            billed.push_back(Billed(list->Item(i)));
        }
        EXPECT_EQ(billed, c.billed);
    }
}

// ---- annual fees due

TEST_P(FeeBillingDb, AnnualFeesDueAreStoredAtCurrencyPrecision) {
    struct Case {
        const char* name;
        double uniform;
        struct Obj {
            const char* acct;
            int days;
            double mgmt, service;
        };
        std::vector<Obj> objs;
        const char* stored;
    };
    // The account's fees are scaled to a year of 365 days: 1000 x 365 / 91 = 4010.98901, stored
    // with four decimals and printed as 4010.989. A uniform factor of 0.5 halves that to
    // 2005.4945. The days come from the account's own first object, so A-2's 10 days ahead of it
    // have no effect, and 0 days leave the fees unscaled.
    const Case cases[] = {
        {"91 days of fees of 1,000", 1, {{"A-1", 91, 700, 300}}, "4010.989"},
        {"the first object's days annualise the account", 1, {{"A-1", 91, 500, 0}, {"A-1", 30, 500, 0}},
         "4010.989"},
        {"other accounts' objects do not count", 1, {{"A-2", 10, 50, 0}, {"A-1", 91, 1000, 0}}, "4010.989"},
        {"no billing days: the fees as they are", 1, {{"A-1", 0, 1000, 0}}, "1000"},
        {"the list's uniform factor", 0.5, {{"A-1", 91, 1000, 0}}, "2005.4945"},
    };
    // The starting value of 7 is not the result of any case, so a run that stored nothing from the
    // start would show.
    Account("A-1", "C-1", {{"ADT_FeesDue", Money(7)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = List();
        // The factor is set on the list that does the storing, not on the group that holds the
        // fees.
        list->UniformFactor = c.uniform;
        auto group = List();
        for (const auto& o : c.objs) {
            // Total fees include the service charges, so 700 and 300 give the 1000 that is
            // annualised.
            TCalcsFeeObj& f = Fee(*group, o.acct, o.mgmt, o.mgmt + o.service);
            f.BillingDays = o.days;
            f.ServiceCharges = Money(o.service);
        }
        list->StoreAnnualFeesDue("A-1", *group);
        EXPECT_EQ(Stored(kADT, "ADT_FeesDue", "ADT_ClientAccountNumber"), std::vector<std::string>{c.stored});
    }
}

TEST_P(FeeBillingDb, AnnualFeesDueSkipAMissingAccount) {
    Account("A-1", "C-1", {{"ADT_FeesDue", Money(7)}});
    auto list = List();
    auto group = List();
    // The group does hold fees for NOPE, so only the lack of an account row stops the store. A-1
    // is there as well, and its 7 must survive a call made for another account.
    Fee(*group, "NOPE", 1000, 1000);
    Fee(*group, "A-1", 1000, 1000);
    EXPECT_NO_THROW(list->StoreAnnualFeesDue("NOPE", *group));
    EXPECT_EQ(Stored(kADT, "ADT_FeesDue", "ADT_ClientAccountNumber"), std::vector<std::string>{"7"});
}

// ---- debit accounts

class FeeDebitSplitDb : public FeeBillingDb {
protected:
    void SetUp() override {
        FeeBillingDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns to this point, so without the
        // check the inserts would run on a database that may not have been set up.
        if (IsSkipped() || HasFatalFailure()) return;
        // C-1 and C-2 share a family, so a split by family reaches accounts of both clients, while
        // "*" stays within the account's own client.
        Client("C-1", "FAM");
        Client("C-2", "FAM");
        Client("C-3", "OTHER");
        Account("A-1", "C-1", {{"ADT_AccountGroup", "G1"}, {"ADT_BillingAcctNum", "A-3, A-2"}});
        Account("A-2", "C-1", {{"ADT_AccountGroup", "G1"}});
        Account("A-3", "C-2", {{"ADT_AccountGroup", "G1"}});
        // A-4 matches by family, client and account group and has the largest value, yet it is in
        // none of the expected lists: tax-deferred accounts do not pay for others.
        Account("A-4", "C-2", {{"ADT_AccountGroup", "G1"}, {"ADT_IsTaxDeferred", true}});
        Account("B-1", "C-3");
        Val("A-1", kTo - 1, 999);  // the account itself has no value on the end date
        Val("A-2", kTo, 300);
        Val("A-3", kTo, 100);
        // A day after the end date and much larger than the rest, so that taking the latest value
        // instead of the one on the end date would change the shares.
        Val("A-3", kTo + 1, 5000);
        Val("A-4", kTo, 500);
        Val("B-1", kTo, 0);
    }
    // The list's objects as debit account=debit amount.
    static std::vector<std::string> Debits(const TCalcsMgmtFeeList& L) {
        // Keeps list order, which is part of what is tested: the shares stand before the object
        // they were split from.
        std::vector<std::string> out;
        for (int i = 0; i < L.Count(); ++i)
            out.push_back(L.Item(i).DebitAccount + "=" + Text(L.Item(i).DebitAmount));
        return out;
    }
};

TEST_P(FeeDebitSplitDb, DebitsAreSpreadByTheCandidatesValues) {
    // Four notes of which one may count: this one is older than the next, the third is a day too
    // late, and the last has another type.
    Note("A-1", kTo + 30, 5, "B-1");
    Note("A-1", kTo + 60, 5, "A-2, A-3");  // the latest up to 60 days after the period
    Note("A-1", kTo + 61, 5, "A-4");
    Note("A-1", kTo + 50, 7, "B-1");
    struct Case {
        const char* debitAcct;
        const char* family;
        std::vector<std::string> debits;
        const char* debitList;
    };
    // The end-date values of A-2 and A-3 are 300 and 100, so a debit of 40 splits into 40 x 300 /
    // 400 = 30 and 10. The split object stays behind with a debit of 0 on its own account. With
    // "*" the candidates are A-1 and A-2, and A-2 pays all 40 as A-1 has no value that day. An
    // explicit list keeps its own order. Without candidates the debit is not split: a "*" form
    // falls back to A-1, while the named B-7 stays.
    const Case cases[] = {
        {"*=family", "FAM", {"A-2=30", "A-3=10", "A-1=0", "X-9=7"}, "A-1,A-2,A-3"},
        {"*=acctgroup", "", {"A-2=30", "A-3=10", "A-1=0", "X-9=7"}, "A-1,A-2,A-3"},
        {"*=acctnotes", "", {"A-2=30", "A-3=10", "A-1=0", "X-9=7"}, "A-2,A-3"},
        {"*", "", {"A-2=40", "A-1=0", "X-9=7"}, "A-1,A-2"},
        {"A-3,A-2", "", {"A-3=10", "A-2=30", "A-1=0", "X-9=7"}, "A-3,A-2"},
        {"*=family", "NOBODY", {"A-1=40", "X-9=7"}, ""},
        {"B-7", "", {"B-7=40", "X-9=7"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.debitAcct) + " " + c.family);
        // The log runs on through the cases, and the checks of its first and last lines need it to
        // hold this run alone.
        log.clear();
        auto list = List();
        TCalcsFeeObj& o = Debit(*list, "A-1", c.debitAcct, 40);
        // The family is taken from the fee object: with "NOBODY" no candidate is found, although
        // A-1's client belongs to FAM.
        o.Family = c.family;
        o.AcctGroup = "G1";
        o.ShortAccountName = "Smith";
        o.BillingRange = "A 0-1M";
        o.SecCategory = "EQ";
        o.BillingDate = kTo + 2;
        o.FeeMethod = fm_EndValFee;
        o.FeeLayered = fl_Layered;
        o.FeeUseGroup = fg_Family;
        o.FeeGroup = "FAM";
        Debit(*list, "X-9", "X-9", 7).ClientId = "";  // no client: not examined
        list->SplitDebitAccounts();
        EXPECT_EQ(Debits(*list), c.debits);
        EXPECT_EQ(log.front(), "UseMultipleDebitAccts=true");
        EXPECT_EQ(log.back(), "UseMultipleDebitAccts done");
        // The shares are not examined again.
        EXPECT_EQ(LoggedCount("A-1 DebitList="), 1);
        EXPECT_EQ(LoggedCount("A-1 DebitList=" + std::string(c.debitList)), 1);
        // Looks for the whole line, because the count above would also accept a longer list that
        // begins with the expected one.
        EXPECT_TRUE(std::find(log.begin(), log.end(), "A-1 DebitList=" + std::string(c.debitList)) != log.end());
        EXPECT_EQ(LoggedCount("X-9 DebitList="), 0);
        // The last two entries are the split object and X-9, so this visits the shares alone and
        // does nothing when there was no split.
        for (int i = 0; i + 2 < list->Count(); ++i) {
            const TFeeObj& s = list->Item(i);
            EXPECT_EQ(s.AcctNum, "A-1");
            EXPECT_EQ(s.ClientId, "C-1");
            EXPECT_EQ(s.Family, c.family);
            // Joins seven text fields into one comparison; a share that failed to take over any of
            // them would give a different string.
            EXPECT_EQ(s.AcctGroup + s.ShortAccountName + s.BillingPeriod + s.FeeClass + s.FeeGroup + s.BillingRange +
                          s.SecCategory,
                      std::string("G1Smith") + kPeriod + "STDFAMA 0-1MEQ");
            EXPECT_EQ(s.StartDate, kFrom);
            EXPECT_EQ(s.EndDate, kTo);
            EXPECT_EQ(s.BillingDays, 91);
            EXPECT_EQ(s.BillingDate, kTo + 2);
            EXPECT_EQ(s.FeeMethod, fm_EndValFee);
            EXPECT_EQ(s.FeeLayered, fl_Layered);
            EXPECT_EQ(s.FeeUseGroup, fg_Family);
            EXPECT_TRUE(s.TotalFees.IsZero());  // a share carries a debit, no fees
        }
    }
}

// Shares are parts of the candidates' total value, so a total that is negative or absent gives no
// basis for a split; the whole 40 then stays on B-1.
TEST_P(FeeDebitSplitDb, NoValueLeavesTheDebit) {
    Account("B-2", "C-3");
    // With B-1 at 0 and B-3 without a value, this makes the family total -50.
    Val("B-2", kTo, -50);
    Account("B-3", "C-3");
    Note("B-1", kTo, 5, "B-3");
    // The family's values add up to -50; the note's account has no value on the end date.
    for (const char* debitAcct : {"*=family", "*=acctnotes"}) {
        SCOPED_TRACE(debitAcct);
        auto list = List();
        TCalcsFeeObj& o = Debit(*list, "B-1", debitAcct, 40);
        o.ClientId = "C-3";
        o.Family = "OTHER";
        list->SplitDebitAccounts();
        EXPECT_EQ(Debits(*list), std::vector<std::string>{"B-1=40"});
    }
}

TEST_P(FeeDebitSplitDb, APayersNoteAfterTheHorizonNamesNoOne) {
    // The only note of the paying-accounts type is dated a day past the horizon.
    Note("B-1", kTo + 61, 5, "A-2");
    auto list = List();
    TCalcsFeeObj& o = Debit(*list, "B-1", "*=acctnotes", 40);
    o.ClientId = "C-3";
    list->SplitDebitAccounts();
    EXPECT_EQ(Debits(*list), std::vector<std::string>{"B-1=40"});
    // The list of candidates is logged even when it is empty, and the next check shows that the
    // late note's account is not in it.
    EXPECT_EQ(LoggedCount("B-1 DebitList="), 1);
    EXPECT_EQ(LoggedCount("B-1 DebitList=A-2"), 0);
}

TEST_P(FeeDebitSplitDb, ACandidateValuedTwiceOnTheEndDateCountsOnce) {
    // SetUp has already given A-2 a value of 300 on this date, so the table now holds two rows for
    // it.
    Val("A-2", kTo, 300);  // a second valuation of A-2 on the end date, of the same value
    auto list = List();
    Debit(*list, "A-1", "A-3,A-2", 40);
    list->SplitDebitAccounts();
    // Counting A-2 twice would make the total 700 and leave 40 x 300 / 700 of the debit unpaid.
    EXPECT_EQ(Debits(*list), (std::vector<std::string>{"A-3=10", "A-2=30", "A-1=0"}));
}

TEST_P(FeeDebitSplitDb, SplitDebitsAreWrittenOnThePayersWithNoRowOfNothing) {
    auto list = List();
    TCalcsFeeObj& o = Debit(*list, "A-1", "*=family", 40, 8);
    o.Family = "FAM";
    list->SplitDebitAccounts();
    // This kind writes incentive rows as well, so the incentive of 8 would show up as a PCN row if
    // a share or the split object still carried it.
    list->GenerateFeeRecords(TGenerateRecords::MFEandPCN);
    // The shares carry the whole debit, the incentive part too; the split object's debit of 0
    // writes neither a fee row nor an incentive row.
    const std::string desc = std::string("|A# A-1, ") + kPeriod;
    // The object has no billing date, so its rows carry the test's fixed current day.
    const std::string today = DateToSerialStr(test::kFinOpsToday);
    EXPECT_EQ(Blotter(), (std::vector<std::string>{"A-2|MFE|(CASH)|-30|-30|-|-|" + today + desc,
                                                   "A-3|MFE|(CASH)|-10|-10|-|-|" + today + desc}));
}

TEST_P(FeeDebitSplitDb, PayingAccountsWithQuotesTakeTheirShares) {
    Account("O'N-1", "C-3");
    Account("B-2", "C-3");
    Val("O'N-1", kTo, 30);
    Val("B-2", kTo, 10);
    // Written as SQL, with the quote doubled, so that the stored payer list holds the name O'N-1
    // with its single quote.
    db.Execute("UPDATE " + std::string(RecTypeTableName(kADT)) +
               " SET ADT_BillingAcctNum = 'O''N-1, B-2' WHERE ADT_ClientAccountNumber = 'B-1'");
    auto list = List();
    Debit(*list, "B-1", "O'N-1,B-2", 40).ClientId = "C-3";
    list->SplitDebitAccounts();
    // The values of 30 and 10 add up to 40, equal to the debit, so each share equals its payer's
    // value. A payer lost because of its quote would shift the whole debit to B-2.
    EXPECT_EQ(Debits(*list), (std::vector<std::string>{"O'N-1=30", "B-2=10", "B-1=0"}));
}

// ---- fee transactions

struct RowCase {
    const char* name;
    // Selects the code of the fee rows and whether incentive rows are written beside them, and
    // under which code.
    TGenerateRecords kind;
    struct Obj {
        const char* acct;
        const char* debitAcct;
        double total, incentive, tax;  // the debit: the total with tax
        // Zero means no billing date; the fee row then takes the current day.
        TDateTime billingDate;
    };
    std::vector<Obj> objs;
    std::vector<std::string> rows;  // with "T" for today's and "B" for the billing date's serial
};

TEST_P(FeeBillingDb, FeeAndIncentiveRowsAreWrittenInOneBatch) {
    const TDateTime billed = kTo + 2;
    const std::string fee = std::string("|A# A-1, ") + kPeriod;
    const std::string incent = std::string("|Incent. Fee for A# A-1, ") + kPeriod;
    // Consecutive objects with the same debit account share one fee row, 100 + 50 = 150, described
    // by the first of them. The incentive part is kept out of that row: debits of 100 and 50 with
    // incentives of 20 and 25 give 80 + 25 = 105, beside two incentive rows. Tax is spread over
    // both kinds: a debit of 110 with an incentive of 20 at 10 percent gives 22 and 88. Incentive
    // rows carry the current day even when the fee row has a billing date.
    const RowCase cases[] = {
        {"one debit account, one fee row",
         TGenerateRecords::MFE_Records,
         {{"A-1", "D-1", 100, 0, 0, billed}, {"A-2", "D-1", 50, 0, 0, billed}, {"A-3", "D-2", 10, 0, 0, 0}},
         {"D-1|MFE|(CASH)|-150|-150|-|-|B" + fee, "D-2|MFE|(CASH)|-10|-10|-|-|T|A# A-3, " + std::string(kPeriod)}},
        {"a debit account again after another starts a new row",
         TGenerateRecords::MMO_Records,
         {{"A-1", "D-1", 100, 0, 0, billed}, {"A-1", "D-2", 10, 0, 0, billed}, {"A-1", "D-1", 50, 0, 0, billed}},
         {"D-1|MMO|(CASH)|-100|-100|-|-|B" + fee, "D-2|MMO|(CASH)|-10|-10|-|-|B" + fee,
          "D-1|MMO|(CASH)|-50|-50|-|-|B" + fee}},
        {"an incentive share on the liability",
         TGenerateRecords::MFEandPCN,
         {{"A-1", "D-1", 100, 20, 0, billed}},
         {"D-1|MFE|(CASH)|-80|-80|-|-|B" + fee, "D-1|PCN|(LIABILITY)|-20|-20|-|-|T" + incent}},
        {"without incentive rows the fee row leaves the incentive out",
         TGenerateRecords::MFE_Records,
         {{"A-1", "D-1", 100, 20, 0, billed}},
         {"D-1|MFE|(CASH)|-80|-80|-|-|B" + fee}},
        {"a next object lowers the fee row by its part; each incentive row stays",
         TGenerateRecords::MFEandPCN,
         {{"A-1", "D-1", 100, 20, 0, billed}, {"A-1", "D-1", 50, 25, 0, billed}},
         {"D-1|MFE|(CASH)|-105|-105|-|-|B" + fee, "D-1|PCN|(LIABILITY)|-20|-20|-|-|T" + incent,
          "D-1|PCN|(LIABILITY)|-25|-25|-|-|T" + incent}},
        {"the rows of an object add up to its debit with tax",
         TGenerateRecords::MFEandPCA,
         {{"A-1", "D-1", 100, 20, 10, billed}},  // a debit of 110
         {"D-1|MFE|(CASH)|-88|-88|-|-|B" + fee, "D-1|PCA|(LIABILITY)|-22|-22|-|-|T" + incent}},
        {"fund fees",
         TGenerateRecords::MFAandPCA,
         {{"A-1", "D-1", 100, 20, 0, billed}},
         {"D-1|MFA|(CASH)|-80|-80|-|-|B" + fee, "D-1|PCA|(LIABILITY)|-20|-20|-|-|T" + incent}},
        {"quantity and price of sold fees follow the amount",
         TGenerateRecords::MFS_Records,
         {{"A-1", "D-1", 100, 0, 0, billed}, {"A-2", "D-1", 50, 0, 0, billed}},
         {"D-1|MFS|(CASH)|-150|-150|-150|1|B" + fee}},
        {"deferred fees", TGenerateRecords::MFD_Records, {{"A-1", "D-1", 100, 0, 0, billed}},
         {"D-1|MFD|(CASH)|-100|-100|-|-|B" + fee}},
        {"no debit, no row",
         TGenerateRecords::MFEandPCN,
         {{"A-1", "D-1", 0, 0, 0, billed}, {"A-2", "D-1", 0.001, 0, 0, billed}},
         {}},
        {"nothing for no records", TGenerateRecords::No_Records, {{"A-1", "D-1", 100, 20, 0, billed}}, {}},
    };
    const std::string today = DateToSerialStr(test::kFinOpsToday);
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table outlives a case, so rows of the previous one would otherwise be read back with
        // these.
        Clear(kATB);
        auto list = List();
        for (const auto& o : c.objs) {
            TCalcsFeeObj& f = Debit(*list, o.acct, o.debitAcct, o.total, o.incentive);
            f.TaxRateOnFees = o.tax;
            // Replaces the untaxed figures set by Debit. The amount is not rounded to cents, so
            // the debit of 0.001 reaches the generator as it is and has to be left out there.
            f.FeesPlusTax = f.DebitAmount = Money(o.total * (1 + o.tax / 100));
            f.BillingDate = o.billingDate;
        }
        list->GenerateFeeRecords(c.kind);
        std::vector<std::string> expected;
        for (std::string r : c.rows) {
            // Finds the placeholder by the bars on both sides, so letters inside codes or
            // descriptions are not touched; each expected row must hold one of the two.
            const auto at = r.find("|B|") != std::string::npos ? r.find("|B|") : r.find("|T|");
            r.replace(at + 1, 1, r[at + 1] == 'B' ? DateToSerialStr(billed) : today);
            expected.push_back(r);
        }
        EXPECT_EQ(Blotter(), expected);
    }
}

QV_BOTH_BACKENDS(FeeBillingDb);
// The derived fixture is a test suite of its own: without this line its tests would not be run by
// the one above.
QV_BOTH_BACKENDS(FeeDebitSplitDb);

}  // namespace
}  // namespace qv::feebilling_test
