// The job's valuation engine on both engines: its security and account row caches (values, NULLs,
// defaults, what a repeat costs), the current account's dates, the account's tax settings, the fund
// calculator it holds, the position snapshot, and its installation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CostCalcs.h"
#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/rtl/StringList.h"
#include "records/RecordsStart.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFrec.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_SLFfields.h"
#include "service/JobDispatcher.h"

namespace qv::engine_test {
namespace {

// Record type numbers, which Insert, Stored and RecTypeTableName take in place of table names. The
// plain 13 and 17 used further down are record types too.
constexpr int kCDT = 1, kADT = 3, kPTR = 12, kPPO = 14, kPFA = 16, kSLF = 19;
// A whole day with no time part, so kDay + 20 is twenty days later and kDay + 1.0 / 86400 is one
// second into the same day.
const TDateTime kDay = EncodeDate(2024, 3, 5);

Variant Day(TDateTime d) { return Variant::FromDate(d); }

class EngineDb : public test::EngineTestDb {
protected:
    // The base set-up can skip or fail without leaving this function, hence the check before the
    // database is touched. The tests lean on how these rows differ: the A accounts share client
    // T1, whose tax rate class is HIGH, and have no fund accounting, while the P accounts have it.
    // ACME has no currency and XYZ has EUR.
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(kCDT, {{"CDT_TaxIdentifier", "T1"}, {"CDT_TaxRateClass", "HIGH"}});
        for (const char* acct : {"A-1", "A-2", "A-3"})
            Insert(kADT, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "T1"}, {"ADT_BaseCurrency", "USD"}});
        Insert(kADT, {{"ADT_ClientAccountNumber", "P-1"}, {"ADT_TaxIdentifier", "T2"}, {"ADT_FundAccounting", true}});
        Insert(kADT, {{"ADT_ClientAccountNumber", "P-2"}, {"ADT_TaxIdentifier", "T2"}, {"ADT_FundAccounting", true}});
        Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_Description", "Acme Holdings"}});
        Insert(kSLF, {{"SLF_Symbol", "XYZ"}, {"SLF_Description", "Xyz Corp"}, {"SLF_Currency", "EUR"}});
    }

    // The statements the test connection has run since the last call.
    std::uint64_t Queries() {
        // The exchange stores the new total and hands back the old one: with 10 seen and 14 run,
        // the result is 4. The first call also counts the set-up statements, so tests call it once
        // and drop the result before the stretch they measure.
        const std::uint64_t now = db.StatementsRun();
        return now - std::exchange(seen_, now);
    }
    // Writes straight to the table, behind the engine's back. Rows the engine already holds keep
    // their old values, which is how the tests tell a cached answer from a fresh read. Both
    // strings go into the SQL as they are, so callers quote their own literals.
    void Stores(int rectype, const std::string& assignment, const std::string& where) {
        db.Execute("UPDATE " + std::string(RecTypeTableName(rectype)) + " SET " + assignment + " WHERE " + where);
    }
    // ADT_DateOpened as stored: Null, or the date.
    Variant StoredDateOpened(const std::string& acct) {
        // Asks the database directly, so the answer cannot come from an account row the engine has
        // cached.
        Query q(&db);
        q.SetSQL("SELECT ADT_DateOpened FROM " + std::string(RecTypeTableName(kADT)) +
                 " WHERE ADT_ClientAccountNumber = '" + acct + "'");
        q.Open();
        const Field& f = q.Fields(0);
        // Null and date zero are kept apart, because the opening date test expects date zero for
        // A-1 and Null for A-3.
        return f.IsNull() ? Variant::Null() : Day(f.AsDateTime());
    }
    // The caller owns the returned rows and must keep them alive while it uses them. The date is
    // fixed at kDay, so positions inserted for another day are not what this asks for.
    std::unique_ptr<TPPOrec> Positions(const std::string& acct) {
        return RecAs<TPPOrec>(Ops().GetPPOrecsForDateAndSymbol(acct, "*", kDay, "*"));
    }
    // No security here has the description "?", so getting it back means the symbol was not found.
    Variant Descrip(const std::string& symbol) { return Engine().GetSLFValue(symbol, slff::Description, Variant("?")); }

private:
    std::uint64_t seen_ = 0;
};

TEST_P(EngineDb, IsWhatTheFactoryMakesBesideTheOtherMakers) {
    EXPECT_NE(dynamic_cast<TEnginePFXcalcs*>(Ops().PFXcalcs()), nullptr);
    EXPECT_NE(dynamic_cast<TEngineCostCalcs*>(&Engine().GetCostCalcs()), nullptr);
    EXPECT_TRUE(GetFinEngineFactory().MakeFAcalcs);
    // The expected size lies two decimal places below the quantity precision: with QtyDecPlaces at
    // 4 it would be 0.1 to the power 6, or 0.000001.
    EXPECT_DOUBLE_EQ(Engine().MinPositionSize, std::pow(0.1, Ops().FSUserPrefs().QtyDecPlaces + 2));
}

TEST_P(EngineDb, SecurityNullsStayNullAndOnlyAMissingSecurityTakesTheDefault) {
    // ACME exists but its currency is NULL, so the default "USD" must not appear. Account values
    // behave differently: there a NULL does take the default.
    const Variant nullCurrency = Engine().GetSLFValue("ACME", slff::Currency, Variant("USD"));
    EXPECT_TRUE(nullCurrency.IsNull()) << nullCurrency.AsString();
    // Symbols match whatever their case, and the next check shows that blanks around them are
    // ignored.
    EXPECT_EQ(Engine().GetSLFValue("xyz", slff::Currency, Variant("USD")).AsString(), "EUR");
    EXPECT_EQ(Descrip(" ACME ").AsString(), "Acme Holdings");
    for (const char* missing : {"NOPE", "", "  ", "*"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(Descrip(missing).AsString(), "?");
        EXPECT_EQ(Engine().GetRelevantSLFrec(missing, false), nullptr);
    }
    // An unknown symbol adds no security.
    EXPECT_EQ(Stored(kSLF, "SLF_Symbol", "SLF_Symbol"), (std::vector<std::string>{"ACME", "XYZ"}));
}

TEST_P(EngineDb, SecurityLookupsCostNoQueryUntilARefetchOrAReset) {
    EXPECT_EQ(Descrip("ACME").AsString(), "Acme Holdings");
    EXPECT_EQ(Descrip("XYZ").AsString(), "Xyz Corp");
    // The database now disagrees with the rows the engine has read, so an old description below
    // proves that the cache answered.
    Stores(kSLF, "SLF_Description = 'Renamed'", "SLF_Symbol IN ('ACME', 'XYZ')");
    Queries();
    // The look-ups go back and forth between two symbols on purpose. A cache that kept only the
    // latest security would have to query at each switch.
    EXPECT_EQ(Descrip("acme").AsString(), "Acme Holdings");
    EXPECT_EQ(Descrip("XYZ").AsString(), "Xyz Corp");
    EXPECT_EQ(Descrip("ACME").AsString(), "Acme Holdings");
    EXPECT_EQ(Queries(), 0u);

    // Only the named symbol is read again; XYZ still shows its old description afterwards.
    Engine().ResetRelevantSLFrec("ACME");
    EXPECT_EQ(Descrip("ACME").AsString(), "Renamed");
    EXPECT_EQ(Descrip("XYZ").AsString(), "Xyz Corp");
    StringList accts;
    // Even with an empty account list the call drops the cached securities, so XYZ is read afresh.
    Engine().ResetRelevSLFrecsForAccts(accts, 0, kDay);
    EXPECT_EQ(Descrip("XYZ").AsString(), "Renamed");
    // A switch to an account when none was cached drops the security rows too.
    Stores(kSLF, "SLF_Description = 'Again'", "SLF_Symbol = 'XYZ'");
    Engine().GetADTValue("A-1", adtf::BaseCurrency, Variant("$"));
    EXPECT_EQ(Descrip("XYZ").AsString(), "Again");
}

TEST_P(EngineDb, PrefetchedSecuritiesAnswerWithoutAQueryEachOnARowOfItsOwn) {
    // Both transactions fall two days before kDay, inside the window from kDay - 10 to kDay that
    // is prefetched below.
    for (const char* symbol : {"ACME", "XYZ"})
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", Day(kDay - 2)}, {"PTR_TAC", "BUY"},
                      {"PTR_Symbol", symbol}, {"PTR_Quantity", 1.0}});
    // No transaction names this security, so the prefetch leaves it out and the logged symbol
    // count stays at 2.
    Insert(kSLF, {{"SLF_Symbol", "NOTHELD"}, {"SLF_Description", "Not held"}});
    StringList accts;
    accts.Add("A-1");
    Engine().ResetRelevSLFrecsForAccts(accts, kDay - 10, kDay);
    EXPECT_TRUE(Logged("  ResetRelevSLFrecsForAccts AcctList.Count=1"));
    EXPECT_TRUE(Logged("  ResetRelevSLFrecsForAccts - RelevSymbolsList.Count=2"));

    Queries();
    // Both pointers are held at once, so that the checks below can show whether the second look-up
    // disturbs the first.
    TADOrec* acme = Engine().GetRelevantSLFrec("acme", false);
    TADOrec* xyz = Engine().GetRelevantSLFrec("XYZ", false);
    EXPECT_EQ(Queries(), 0u);
    ASSERT_TRUE(acme && xyz);
    EXPECT_NE(dynamic_cast<TSLFrec*>(acme), nullptr);
    // The look-up of XYZ left the row held for ACME where it was, and each shows its own row only.
    EXPECT_EQ(acme->TFldValue(slff::Description).AsString(), "Acme Holdings");
    // Going to the first row and counting one shows that this record does not expose the other
    // prefetched security.
    acme->FsFirst();
    EXPECT_EQ(acme->RecordCount(), 1);
    EXPECT_EQ(Descrip("XYZ").AsString(), "Xyz Corp");
    // A symbol the prefetch did not cover is still found by an ordinary look-up.
    EXPECT_EQ(Descrip("NOTHELD").AsString(), "Not held");

    // A refetch reads the database, and the prefetched row no longer answers for the symbol.
    Stores(kSLF, "SLF_Description = 'Renamed'", "SLF_Symbol = 'ACME'");
    Engine().ResetRelevantSLFrec("ACME");
    EXPECT_EQ(Descrip("XYZ").AsString(), "Xyz Corp");
    EXPECT_EQ(Descrip("ACME").AsString(), "Renamed");
    Engine().GetADTValue("A-9", adtf::BaseCurrency, Variant("$"));  // an account switch drops the security sets
    EXPECT_EQ(Descrip("ACME").AsString(), "Renamed");
}

TEST_P(EngineDb, AClosedOutSymbolGetsASecurityRow) {
    Insert(kSLF, {{"SLF_Symbol", "~CLOSED~OLD"}, {"SLF_Description", "Kept"}});
    // The prefix is recognised in lower case as well. No such security is stored, so a row is
    // added with a fixed description, while the existing ~CLOSED~OLD row keeps its own.
    TADOrec* added = Engine().GetRelevantSLFrec("~closed~IBM", false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->TFldValue(slff::Description).AsString(), "Closed out holdings");
    EXPECT_EQ(Descrip("~CLOSED~OLD").AsString(), "Kept");
    // Four descriptions, in sorted order, show that exactly one security was added to the three
    // already there.
    EXPECT_EQ(Stored(kSLF, "SLF_Description", "SLF_Description"),
              (std::vector<std::string>{"Acme Holdings", "Closed out holdings", "Kept", "Xyz Corp"}));
}

TEST_P(EngineDb, AccountNullsTakeTheDefaultReadAsTheColumnsType) {
    // DateClosed is NULL, so the number 0 given as default comes back as a date of value zero. An
    // empty string read as a date gives Null instead, as the check after next shows.
    const Variant closed = Engine().GetADTValue("A-1", adtf::DateClosed, Variant(0));
    EXPECT_EQ(closed.VarType(), varDate) << closed.AsString();
    EXPECT_EQ(closed.AsDate(), 0);
    EXPECT_TRUE(Engine().GetADTValue("A-1", adtf::DateClosed, Variant("")).IsNull());
    EXPECT_EQ(Engine().GetADTValue("A-1", adtf::BaseCurrency, Variant("$")).AsString(), "USD");
    EXPECT_EQ(Engine().GetADTValue("NOPE", adtf::BaseCurrency, Variant("$")).AsString(), "$");
    EXPECT_EQ(Engine().GetRelevantADTrec("", false, ""), nullptr);

    // Without a client the account is never cached, whatever its row holds.
    Insert(kADT, {{"ADT_ClientAccountNumber", "N-1"}, {"ADT_BaseCurrency", "EUR"}});
    // The second pass shows that the failed first look-up left nothing behind that would answer
    // later.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Engine().GetADTValue("N-1", adtf::BaseCurrency, Variant("$")).AsString(), "$");
        EXPECT_EQ(Engine().GetRelevantADTrec("N-1", false, ""), nullptr);
    }
}

TEST_P(EngineDb, APrefetchedAccountListAnswersItsAccountsWithoutAQuery) {
    // One call loads all the accounts named in the comma-separated list. The count is then
    // dropped, so that only the look-ups after it are measured.
    Engine().ResetRelevantADTrec("A-1,A-2,A-3");
    Queries();
    // The look-up must place the row on the account asked for, which is the second in the list and
    // not the first.
    TADOrec* second = Engine().GetRelevantADTrec("A-2", false, "");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->TFldValue(adtf::ClientAccountNumber).AsString(), "A-2");
    EXPECT_EQ(Engine().GetADTValue("A-3", adtf::BaseCurrency, Variant("$")).AsString(), "USD");
    EXPECT_EQ(Queries(), 0u);

    // A refetch reads the whole list again.
    Stores(kADT, "ADT_BaseCurrency = 'GBP'", "ADT_ClientAccountNumber IN ('A-1', 'A-3')");
    Engine().GetRelevantADTrec("A-1", true, "");
    EXPECT_EQ(Engine().GetADTValue("A-1", adtf::BaseCurrency, Variant("$")).AsString(), "GBP");
    Queries();
    EXPECT_EQ(Engine().GetADTValue("A-3", adtf::BaseCurrency, Variant("$")).AsString(), "GBP");
    EXPECT_EQ(Queries(), 0u);

    // An account outside the list is fetched alone.
    TADOrec* outside = Engine().GetRelevantADTrec("P-1", false, "");
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->RecordCount(), 1);
    EXPECT_GT(Queries(), 0u);

    // A list that lacks the account still finds it.
    TADOrec* lacking = Engine().GetRelevantADTrec("A-2", true, "A-1,A-3");
    ASSERT_NE(lacking, nullptr);
    EXPECT_EQ(lacking->TFldValue(adtf::ClientAccountNumber).AsString(), "A-2");
}

TEST_P(EngineDb, TheCurrentAccountOpensOnItsFirstTransactionDay) {
    // A-1 has an opening date but no transactions, so its date is expected to be overwritten with
    // zero. A-3 has neither and must stay NULL.
    Stores(kADT, "ADT_DateOpened = '2020-01-02'", "ADT_ClientAccountNumber = 'A-1'");
    Stores(kADT, "ADT_DateClosed = '2024-06-28'", "ADT_ClientAccountNumber = 'A-2'");
    // One second past midnight, so the test can tell whether the time is cut off: the expected
    // opening date is kDay exactly. The later sale must not be taken for the first transaction.
    Insert(kPTR, {{"PTR_ClientAccountNumber", "A-2"}, {"PTR_Date", Day(kDay + 1.0 / 86400)}, {"PTR_Symbol", "ACME"},
                  {"PTR_TAC", "BUY"}});
    Insert(kPTR, {{"PTR_ClientAccountNumber", "A-2"}, {"PTR_Date", Day(kDay + 20)}, {"PTR_Symbol", "ACME"},
                  {"PTR_TAC", "SLL"}});

    // The result is the day of the first transaction, or 0 when the account has none.
    EXPECT_EQ(Engine().SetCurAcct("A-1"), 0);
    EXPECT_EQ(Engine().CurAcct, "A-1");
    EXPECT_EQ(Engine().CurAcctCloseDate, 0);
    EXPECT_TRUE(StoredDateOpened("A-1") == Day(0)) << StoredDateOpened("A-1").AsString();

    EXPECT_EQ(Engine().SetCurAcct("A-2"), kDay);
    EXPECT_EQ(Engine().CurAcctFirstPTRdate, kDay);
    EXPECT_EQ(Engine().CurAcctCloseDate, EncodeDate(2024, 6, 28));
    EXPECT_TRUE(StoredDateOpened("A-2") == Day(kDay)) << StoredDateOpened("A-2").AsString();
    // The account row the engine holds must show the new date too, not just the table.
    EXPECT_EQ(Engine().GetADTValue("A-2", adtf::DateOpened, Variant(0)).AsDate(), kDay);

    // Without transactions and without an opening date nothing is written.
    EXPECT_EQ(Engine().SetCurAcct("A-3"), 0);
    EXPECT_TRUE(StoredDateOpened("A-3").IsNull());
}

TEST_P(EngineDb, TheLastValuationDateIsTheLatestRowsDate) {
    EXPECT_EQ(Engine().GetLastPVLdate("A-1"), 0);
    Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Day(kDay)}});
    Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Day(kDay + 400)}});  // after today
    // A later date on another account, which would win if the rows were not limited to A-1.
    Insert(13, {{"PVL_ClientAccountNumber", "A-2"}, {"PVL_Date", Day(kDay + 500)}});
    EXPECT_EQ(Engine().GetLastPVLdate("A-1"), kDay + 400);
}

TEST_P(EngineDb, AccountSettingsHaveDefaultsAndComeFromTheAccountClientAndFundRows) {
    TAcctStuff stuff;
    // Filled with values that must disappear: an unknown account has to reset the settings to
    // their defaults, not leave what the caller passed in.
    stuff.TaxRateClass = "LEFT";
    stuff.WashRuleEnabled = true;
    Engine().GetAcctStuff(kPTR, "NOPE", "", stuff);
    EXPECT_EQ(stuff.TaxRateClass, "");
    EXPECT_EQ(stuff.AcctCurrency, "$");
    EXPECT_FALSE(stuff.WashRuleEnabled || stuff.AcctIdActive || stuff.FornCashAcctg || stuff.IsTaxDeferred ||
                 stuff.WithHoldTax || stuff.NoTaxComputations);
    EXPECT_EQ(stuff.TaxWHRate, 0);
    EXPECT_EQ(stuff.RepId, "");

    Insert(kADT, {{"ADT_ClientAccountNumber", "S-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_WashLossAdj", true},
                  {"ADT_AcctIDActive", true}, {"ADT_ForeignCashAcctg", true}, {"ADT_IsTaxDeferred", true},
                  {"ADT_TaxWitholding", true}, {"ADT_NoTaxComputations", true}, {"ADT_TaxWithholdPct", 15.5},
                  {"ADT_BaseCurrency", "EUR"}});
    Engine().GetAcctStuff(kPTR, "S-1", "", stuff);
    // The class comes from the client row of T1; the account row has none of its own in this test.
    EXPECT_EQ(stuff.TaxRateClass, "HIGH");
    EXPECT_EQ(stuff.AcctCurrency, "EUR");
    EXPECT_TRUE(stuff.WashRuleEnabled && stuff.AcctIdActive && stuff.FornCashAcctg && stuff.IsTaxDeferred &&
                stuff.WithHoldTax && stuff.NoTaxComputations);
    EXPECT_DOUBLE_EQ(stuff.TaxWHRate, 15.5);
    Stores(kADT, "ADT_BaseCurrency = ''", "ADT_ClientAccountNumber = 'A-2'");
    // The same structure still holds EUR from S-1, so "$" shows that an empty currency is replaced
    // by the default and not skipped.
    Engine().GetAcctStuff(kPTR, "A-2", "", stuff);
    EXPECT_EQ(stuff.AcctCurrency, "$");

    // Fund participants take the class of their last participant-account row when it has one.
    Insert(kPFA, {{"PFA_PortfolioId", "A-1"}, {"PFA_FAccountNum", "F-1"}, {"PFA_Date", Day(kDay)},
                  {"PFA_TaxRateClass", "FUND"}});
    Insert(kPFA, {{"PFA_PortfolioId", "A-1"}, {"PFA_FAccountNum", "F-2"}, {"PFA_Date", Day(kDay)},
                  {"PFA_TaxRateClass", ""}});
    // Record type 17 makes the participant's row count. F-1 has a class there and F-2 an empty
    // one, so F-2 falls back to the client's HIGH. With kPTR the same F-1 is ignored.
    Engine().GetAcctStuff(17, "A-1", "F-1", stuff);
    EXPECT_EQ(stuff.TaxRateClass, "FUND");
    Engine().GetAcctStuff(17, "A-1", "F-2", stuff);
    EXPECT_EQ(stuff.TaxRateClass, "HIGH");
    Engine().GetAcctStuff(kPTR, "A-1", "F-1", stuff);
    EXPECT_EQ(stuff.TaxRateClass, "HIGH");
}

TEST_P(EngineDb, TheFundCalculatorIsBoundToOneFundAtATime) {
    // A-1 has no fund accounting and the empty name is no account, so neither call may make a
    // calculator.
    EXPECT_EQ(Engine().GetFAcalcs("A-1"), nullptr);
    EXPECT_EQ(Engine().GetFAcalcs(""), nullptr);
    EXPECT_EQ(faMade_, 0);

    TFAcalcs* first = Engine().GetFAcalcs("P-1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPortfolioId(), "P-1");
    EXPECT_TRUE(Logged("SetPortfolioId for P-1"));
    EXPECT_EQ(Engine().GetFAcalcs("P-1"), first);
    EXPECT_EQ(faMade_, 1);

    // Moving to another fund frees the calculator made for P-1, so the pointer in first must not
    // be used from here on.
    TFAcalcs* second = Engine().GetFAcalcs("P-2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPortfolioId(), "P-2");
    EXPECT_EQ(script_.FreedFAcalcs(), (std::vector<std::string>{"P-1"}));
    // An account without fund accounting leaves the held calculator in place.
    EXPECT_EQ(Engine().GetFAcalcs("A-1"), nullptr);
    EXPECT_EQ(Engine().GetFAcalcs("P-2"), second);
    EXPECT_EQ(faMade_, 2);
}

TEST_P(EngineDb, APositionSnapshotKeepsItsAccruedWholeOnlyForATinyPosition) {
    Ops().UserPrefs().QtyDecPlaces = 4;  // the bound is 0.04
    // The bound itself still counts as tiny, and the sign does not matter, as -0.04 shows. Larger
    // positions spread the accrued amount over the shares: 12.50 / 100 and -25 / -200 both give
    // 0.125. A zero position takes the first path, so nothing is divided by it.
    struct Case {
        double position;
        double accrued;
        double transAccrual;
        double acrPerShr;
    } cases[] = {
        {0.03, 12.50, 12.50, 0},
        {-0.04, 12.50, 12.50, 0},
        {0, -3.25, -3.25, 0},
        {100, 12.50, 0, 0.125},
        {-200, -25, 0, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Each case needs the table to itself, since the row is read back by account and day.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPPO)));
        Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", Day(kDay)}, {"PPO_Symbol", "ACME"},
                      {"PPO_RType", 20}, {"PPO_Position", c.position}, {"PPO_LocalAccrued", c.accrued},
                      {"PPO_Cost", 40.5}, {"PPO_AcctID", "SUB-ACCOUNT-1"}, {"PPO_PriceSource", "DL"}});
        auto rows = Positions("A-1");
        ASSERT_TRUE(rows && rows->IsOnRecord());
        const TPPOdata snap(rows.get());
        EXPECT_DOUBLE_EQ(snap.TransAccrual.ToDouble(), c.transAccrual);
        EXPECT_DOUBLE_EQ(snap.AcrPerShr, c.acrPerShr);
        EXPECT_DOUBLE_EQ(snap.Position, c.position);
        EXPECT_EQ(snap.Cost.ToDouble(), 40.5);
        EXPECT_EQ(snap.Symbol, "ACME");
        // The stored identifier has 13 characters and the snapshot keeps the first 10.
        EXPECT_EQ(snap.AcctId, "SUB-ACCOUN");
        EXPECT_EQ(snap.PriceSource, "DL");
        EXPECT_EQ(snap.PosRtype, 20);
    }
    // A null row is allowed and gives an empty snapshot.
    const TPPOdata none(nullptr);
    EXPECT_EQ(none.Symbol, "");
    EXPECT_FALSE(none.HasNonZeroData());
}

TEST_P(EngineDb, ASnapshotHoldsDataFromATenThousandthOn) {
    // One amount of at least 0.0001 in size is enough, whatever its sign. The last case has a
    // position below the limit, and the accrual alone decides it.
    struct Case {
        double position;
        double cost;
        double transAccrual;
        bool nonZero;
    } cases[] = {
        {0.00005, 0, 0, false},
        {-0.00003, 0, 0, false},
        {0.0001, 0, 0, true},
        {0, -0.0001, 0, true},
        {0.00005, 0, 0.0001, true},
    };
    for (const Case& c : cases) {
        // Starting from an empty snapshot leaves the three amounts set here as the only possible
        // source of data.
        TPPOdata snap(nullptr);
        snap.Position = c.position;
        snap.Cost = Currency::FromDouble(c.cost);
        snap.TransAccrual = Currency::FromDouble(c.transAccrual);
        EXPECT_EQ(snap.HasNonZeroData(), c.nonZero) << c.position << " " << c.cost << " " << c.transAccrual;
    }
}

TEST_P(EngineDb, ARowAwaitingItsSecurityFieldsIsRefreshedByTheSnapshot) {
    // The security now says 100 while both position rows below say 1, so the price factor shows
    // which source was used.
    Stores(kSLF, "SLF_PriceFactor = 100", "SLF_Symbol = 'XYZ'");
    // Bit 29 marks the row as waiting for its security fields. The A-2 row is the same except that
    // the bit is clear, which makes it the control.
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", Day(kDay)}, {"PPO_Symbol", "XYZ"},
                  {"PPO_RType", 20}, {"PPO_Position", 5.0}, {"PPO_PriceFactor", 1.0},
                  {"PPO_ProgCtrlBits", 1 << 29}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A-2"}, {"PPO_Date", Day(kDay)}, {"PPO_Symbol", "XYZ"},
                  {"PPO_RType", 20}, {"PPO_Position", 5.0}, {"PPO_PriceFactor", 1.0}, {"PPO_ProgCtrlBits", 0}});

    auto awaiting = Positions("A-1");
    ASSERT_TRUE(awaiting && awaiting->IsOnRecord());
    // Building the snapshot also changes the row it reads from: the security's price factor is
    // copied in, bit 29 is cleared and bit 5 is set. Callers cannot treat it as a plain read.
    const TPPOdata refreshed(awaiting.get());
    EXPECT_DOUBLE_EQ(refreshed.PriceFactor, 100);
    EXPECT_FALSE(awaiting->GetCtrlBit(29));
    EXPECT_TRUE(awaiting->GetCtrlBit(5));  // the security's currency is not the account's
    // The new factor must be in the row itself, not just in the snapshot taken from it.
    EXPECT_DOUBLE_EQ(awaiting->TFldValue(ppof::PriceFactor).AsDouble(), 100);

    auto current = Positions("A-2");
    ASSERT_TRUE(current && current->IsOnRecord());
    const TPPOdata kept(current.get());
    // With bit 29 clear the row's own factor stands, although the security says 100. Bit 5 also
    // stays clear, even though the currencies differ here as well.
    EXPECT_DOUBLE_EQ(kept.PriceFactor, 1);
    EXPECT_FALSE(current->GetCtrlBit(5));
}

// Parameterised tests run only once their suite is instantiated, so without this line none of the
// tests above would run.
QV_BOTH_BACKENDS(EngineDb);

}  // namespace
}  // namespace qv::engine_test
