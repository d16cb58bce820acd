// The valuation object until the engine is installed (its row caches on both engines), and the
// engine doubles' promises that later tests lean on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv::pfxcalcs_test {
namespace {

int Fld(int rectype, const char* name) { return FieldIdByName(rectype, name); }

// The seeded accounts fall into two groups: A-1 to A-3 carry no fund flag, P-1 and P-2 do, and
// GetFAcalcs treats the two differently. ACME is stored with a currency and XYZ without one, so a
// Null column can be told from a missing security.
class PFXcalcsDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // A skip or fatal failure inside the base SetUp leaves only that function and returns here
        // normally. Without this check the inserts would still run against a set-up that did not
        // complete.
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* acct : {"A-1", "A-2", "A-3"})
            Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "T1"}, {"ADT_BaseCurrency", "EUR"}});
        Insert(3, {{"ADT_ClientAccountNumber", "P-1"}, {"ADT_TaxIdentifier", "T2"}, {"ADT_FundAccounting", true}});
        Insert(3, {{"ADT_ClientAccountNumber", "P-2"}, {"ADT_TaxIdentifier", "T2"}, {"ADT_FundAccounting", true}});
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Description", "Acme Holdings"}, {"SLF_Currency", "USD"}});
        Insert(19, {{"SLF_Symbol", "XYZ"}, {"SLF_Description", "Xyz Corp"}});
    }
    TPFXcalcs& Engine() { return *Ops().PFXcalcs(); }
    // Writes to the table behind the engine's back, so a row the engine already holds goes stale.
    // Whether the new value shows up is how the tests tell a cached answer from a fresh read. Both
    // texts go into the SQL as they are, so the caller quotes its own literals.
    void Stores(int rectype, const std::string& assignment, const std::string& where) {
        db.Execute("UPDATE " + std::string(RecTypeTableName(rectype)) + " SET " + assignment + " WHERE " + where);
    }
    // No stored currency is "$", so getting it back proves that the default was used.
    Variant BaseCur(const std::string& acct) { return Engine().GetADTValue(acct, kCur, Variant("$")); }
    Variant Descrip(const std::string& symbol) { return Engine().GetSLFValue(symbol, kDescrip, Variant("?")); }

    // Set when the fixture is constructed, before SetUp runs, so the field look-up cannot depend
    // on anything SetUp prepares.
    const int kCur = Fld(3, "ADT_BaseCurrency");
    const int kDescrip = Fld(19, "SLF_Description");
    test::TaggedRecClassesScope classes_;
};

// The currency of A-1 is changed twice in the table, and the value returned shows where each read
// came from: EUR from the first row held, GBP after the forced read, CHF once the prefetched list
// is gone.
TEST_P(PFXcalcsDb, AccountValuesComeFromTheCachedRowsUntilARefetchOrAReset) {
    EXPECT_EQ(BaseCur("A-1").AsString(), "EUR");
    TADOrec* row = Engine().GetRelevantADTrec("A-1", false, "");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(test::ClassOf(row), TRecClass::ADTrec);

    Stores(3, "ADT_BaseCurrency = 'GBP'", "ADT_ClientAccountNumber = 'A-1'");
    // The surrounding blanks do not make this another account; a fresh read would have returned
    // GBP.
    EXPECT_EQ(BaseCur(" A-1 ").AsString(), "EUR");  // still the cached row
    // The true flag forces a read from the table. The returned row is ignored because the call
    // also refills the cache that BaseCur reads next.
    Engine().GetRelevantADTrec("A-1", true, "");
    EXPECT_EQ(BaseCur("A-1").AsString(), "GBP");

    // A prefetched list answers each of its accounts from the rows it holds.
    Engine().ResetRelevantADTrec("A-1,A-2,A-3");
    // This update comes after the prefetch, which took A-1 at GBP and A-3 at EUR. Seeing those
    // values below instead of CHF proves that neither account was read again.
    Stores(3, "ADT_BaseCurrency = 'CHF'", "ADT_ClientAccountNumber IN ('A-1', 'A-3')");
    EXPECT_EQ(BaseCur("A-3").AsString(), "EUR");
    EXPECT_EQ(BaseCur("A-1").AsString(), "GBP");
    // An account outside the list is fetched alone, and the list is gone.
    EXPECT_EQ(Engine().GetADTValue("P-1", Fld(3, "ADT_FundAccounting"), Variant(false)).AsBoolean(), true);
    EXPECT_EQ(BaseCur("A-3").AsString(), "CHF");
    Engine().ResetRelevantADTrec("");
    EXPECT_EQ(BaseCur("A-1").AsString(), "CHF");
}

TEST_P(PFXcalcsDb, AccountDefaultsStandInForMissingAccountsAndNullColumns) {
    EXPECT_EQ(Engine().GetRelevantADTrec("", false, ""), nullptr);
    EXPECT_EQ(Engine().GetRelevantADTrec("NOPE", false, ""), nullptr);
    EXPECT_EQ(BaseCur("NOPE").AsString(), "$");
    // A-1 exists but was inserted without a closing date, so the default replaces a Null column
    // here. GetSLFValue differs: it returns the Null itself.
    const Variant closed = Engine().GetADTValue("A-1", Fld(3, "ADT_DateClosed"), Variant(0));
    EXPECT_TRUE(closed == Variant(0)) << closed.AsString();
    // A list that lacks the account still finds it.
    TADOrec* row = Engine().GetRelevantADTrec("A-2", true, "A-1,A-3");
    ASSERT_NE(row, nullptr);
    // Reading the number back shows that the result stands on the row of A-2 and not on a row of
    // the accounts listed.
    EXPECT_EQ(row->TFldValue(Fld(3, "ADT_ClientAccountNumber")).AsString(), "A-2");
}

TEST_P(PFXcalcsDb, TheSecurityRowIsReadAgainForAnotherSymbolOrARefetch) {
    EXPECT_EQ(Engine().GetRelevantSLFrec("  ", false), nullptr);
    EXPECT_EQ(Descrip("ACME").AsString(), "Acme Holdings");
    // Symbols match regardless of case: the lower-case form finds the row stored as ACME.
    TADOrec* row = Engine().GetRelevantSLFrec("acme", false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(test::ClassOf(row), TRecClass::SLFrec);

    Stores(19, "SLF_Description = 'Renamed'", "SLF_Symbol = 'ACME'");
    EXPECT_EQ(Descrip("ACME").AsString(), "Acme Holdings");
    // Dropping the held row is enough; the next value look-up reads the table by itself and finds
    // the new description.
    Engine().ResetRelevantSLFrec("ACME");
    EXPECT_EQ(Descrip("ACME").AsString(), "Renamed");

    Stores(19, "SLF_Description = 'Again'", "SLF_Symbol = 'ACME'");
    StringList accounts;
    accounts.Add("A-1");
    // Resetting by account drops the held security row as well. SetUp adds no position linking A-1
    // to ACME, yet the new description is read right afterwards.
    Engine().ResetRelevSLFrecsForAccts(accounts, 0, test::kFinOpsToday);
    EXPECT_EQ(Descrip("ACME").AsString(), "Again");

    // A Null column stays Null; only a missing security takes the default.
    EXPECT_TRUE(Engine().GetSLFValue("XYZ", Fld(19, "SLF_Currency"), Variant("EUR")).IsNull());
    EXPECT_EQ(Descrip("NOPE").AsString(), "?");
    EXPECT_EQ(Engine().GetRelevantSLFrec("NOPE", false), nullptr);
    Stores(19, "SLF_Description = 'Third'", "SLF_Symbol = 'ACME'");
    EXPECT_EQ(Descrip("ACME").AsString(), "Third");  // another symbol was asked for in between
}

// An empty number, an account without the fund flag and an unknown account all give nullptr; the
// flagged P-1 raises. Callers can therefore ask for a calculator for an ordinary account without
// handling an exception.
TEST_P(PFXcalcsDb, FundAccountingAndTheRecalculationPassesAreNotAvailable) {
    EXPECT_EQ(Engine().GetFAcalcs(""), nullptr);
    EXPECT_EQ(Engine().GetFAcalcs("A-1"), nullptr);
    EXPECT_EQ(Engine().GetFAcalcs("NOPE"), nullptr);
    // The message is checked as well as the type, hence the try block in place of EXPECT_THROW.
    // ADD_FAILURE catches the case where nothing is raised.
    try {
        Engine().GetFAcalcs("P-1");
        ADD_FAILURE() << "no error";
    } catch (const NotAvailableError& e) {
        EXPECT_STREQ(e.what(), "Fund accounting is not available in this version of the server.");
    }
    // Unlike the passes below, this update reports false and does not raise, even with null record
    // sets.
    EXPECT_FALSE(Engine().UpdateDBforComputedPFTchanges(nullptr, nullptr, TUpdateKind::ukModify));

    TPFXcalcs& e = Engine();
    // The null record sets given to UpdateDBforComputedPTRchanges show that it raises before it
    // needs them. The lambdas capture e by reference, so they must run inside this test.
    const std::vector<std::function<void()>> passes = {
        [&] { e.RecalcPVLrecsForAcctFromDate("A-1", 0, true, TDnloadType::DontDnload, false, false); },
        [&] { e.UpdatePFforPerturbedPTRrecs("A-1", true, TDnloadType::DontDnload, true, -1); },
        [&] { e.UpdatePFforPerturbedPVLrecs("A-1"); },
        [&] { e.UpdateDBforComputedPTRchanges(nullptr, nullptr, TUpdateKind::ukInsert, true); },
        [&] { e.FixupPriceFactors("A-1"); },
        [&] { e.InsertSweepTransactions("A-1", "", "MMF", 0, test::kFinOpsToday); },
        [&] { e.PerturbNextPPOforSymbol("A-1", "ACME", test::kFinOpsToday, true); },
    };
    for (std::size_t i = 0; i < passes.size(); ++i) {
        try {
            passes[i]();
            ADD_FAILURE() << "pass " << i << " did not raise";
        } catch (const NotAvailableError& err) {
            EXPECT_STREQ(err.what(), "The valuation engine is not available in this version of the server.") << i;
        }
    }
    EXPECT_THROW(CreateCostCalcs(Ops(), 14, false), NotAvailableError);
    EXPECT_THROW(CreatePTLcalcs(TPTLcalcsArgs{}), NotAvailableError);
}

// A TEST_P body runs only for a suite that is instantiated. A derived fixture is a suite of its
// own, so FakeEngineDb needs its own line further down.
QV_BOTH_BACKENDS(PFXcalcsDb);

// ---- the doubles

class FakeEngineDb : public PFXcalcsDb {};

// The double holds one calculator at a time. Asking for the same fund returns the same pointer,
// and asking for another fund frees the held one, so the freed list grows from P-1 to P-1, P-2 and
// finally P-3.
TEST_P(FakeEngineDb, GetFAcalcsKeepsOneCalculatorAndReplacesAndFreesItForAnotherFund) {
    // The scope must exist before NewOps so that the new object gets the doubled engine. Declared
    // first, it is also destroyed last, so the script is still there when ops is released.
    test::FakeEngineScope scope;
    auto ops = NewOps();
    test::FakePFXcalcs& engine = test::FakeEngineScope::Of(*ops);
    scope.Script.SetADTValue("P-3", "ADT_FundAccounting", true);  // scripted, no row

    TFAcalcs* first = engine.GetFAcalcs("P-1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPortfolioId(), "P-1");
    EXPECT_EQ(engine.GetFAcalcs("P-1"), first);
    EXPECT_EQ(engine.GetFAcalcs("A-1"), nullptr);  // no fund: the held one stays
    EXPECT_EQ(engine.GetFAcalcs(""), nullptr);
    EXPECT_EQ(engine.HeldFAcalcs(), first);
    EXPECT_TRUE(scope.Script.FreedFAcalcs().empty());

    // This call frees the calculator of P-1, so first dangles from here on. The checks below go
    // through second and the freed list instead.
    TFAcalcs* second = engine.GetFAcalcs("P-2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPortfolioId(), "P-2");
    EXPECT_EQ(scope.Script.FreedFAcalcs(), std::vector<std::string>{"P-1"});
    // This in turn frees the calculator of P-2; second must not be used after it.
    EXPECT_EQ(engine.GetFAcalcs("P-3")->GetPortfolioId(), "P-3");
    EXPECT_TRUE(Logged("SetPortfolioId for P-1"));
    EXPECT_TRUE(Logged("SetPortfolioId for P-2"));

    // Releasing the ops object frees the calculator still held, which puts P-3 at the end of the
    // list.
    ops.reset();
    EXPECT_EQ(scope.Script.FreedFAcalcs(), (std::vector<std::string>{"P-1", "P-2", "P-3"}));
}

TEST_P(FakeEngineDb, CalcTaxBasisTakesTheScriptedLotListsInTurn) {
    test::FakeEngineScope scope;
    auto ops = NewOps();
    test::FakePFXcalcs& engine = test::FakeEngineScope::Of(*ops);
    TOpenLot lot;
    lot.Date = EncodeDate(2023, 3, 1);
    lot.LotQty = 100;
    lot.RemQty = 40;
    lot.LotCost = Currency::FromDouble(1234.5);
    lot.OPLot = -4;
    TOpenLot other = lot;
    // The two lots differ only in the remaining quantity, 40 against 60, so that number alone
    // tells which lots a step delivered.
    other.RemQty = 60;
    // A step carries the lots, the date to return, and the open and local amounts. Calls consume
    // the steps in the order they were added.
    scope.Script.AddCostStep({{lot, other}, EncodeDate(2023, 3, 1), Currency(500), Currency(450)});
    scope.Script.AddCostStep({{other}, EncodeDate(2023, 6, 1), Currency(70), Currency(0)});

    // The slot stays as the caller fills it.
    ASSERT_EQ(engine.CostCalcs, nullptr);
    // The slot owns the calculator, so the reference taken next stays valid only while the slot is
    // not refilled.
    engine.CostCalcs = CreateCostCalcs(*ops, 12, false);
    TCostCalcs& calcs = *engine.CostCalcs;
    struct Expect {
        TDateTime date;
        std::vector<double> remaining;
        double open;
        double local;
    };
    const Expect expected[] = {
        {EncodeDate(2023, 3, 1), {40, 60}, 500, 450},
        {EncodeDate(2023, 6, 1), {60}, 70, 0},
        {0, {}, 0, 0},  // the script ran out
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Starting both amounts at 9 proves that the call writes them, also on the third round,
        // where the script is empty and both must come back as 0.
        Currency open(9), local(9);
        EXPECT_EQ(calcs.CalcTaxBasis(static_cast<std::int64_t>(i + 1), open, local, nullptr, 12, true), expected[i].date);
        ASSERT_NE(calcs.OpLotList, nullptr);
        std::vector<double> remaining;
        for (const auto& l : *calcs.OpLotList) remaining.push_back(l->RemQty);
        EXPECT_EQ(remaining, expected[i].remaining) << i;
        EXPECT_EQ(open, Currency::FromDouble(expected[i].open)) << i;
        EXPECT_EQ(local, Currency::FromDouble(expected[i].local)) << i;
    }
    EXPECT_EQ(calcs.OpLotList->size(), 0u);
    EXPECT_EQ(engine.CostCalcs.get(), &calcs);

    const auto made = scope.Script.Named("TCostCalcs.Create");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Args[0].AsInteger(), 12);
    // The call that found the script empty is recorded too, which makes three.
    const auto basis = scope.Script.Named("CalcTaxBasis");
    ASSERT_EQ(basis.size(), 3u);
    // The second round has i = 1 and passed i + 1 = 2.
    EXPECT_EQ(basis[1].Args[0].AsInt64(), 2);
    EXPECT_TRUE(basis[1].Args[2].AsBoolean());
}

TEST_P(FakeEngineDb, ScriptedValuesWinAndTheRestReadTheDatabase) {
    test::FakeEngineScope scope;
    scope.Script.SetSLFValue("ACME", "SLF_Currency", "EUR");
    auto ops = NewOps();
    TPFXcalcs& engine = *ops->PFXcalcs();
    // Scripting works per column: the scripted EUR hides the stored USD, while the description of
    // the same security still comes from the table.
    EXPECT_EQ(engine.GetSLFValue("acme", Fld(19, "SLF_Currency"), Variant("")).AsString(), "EUR");
    EXPECT_EQ(engine.GetSLFValue("ACME", kDescrip, Variant("")).AsString(), "Acme Holdings");
    // The double records this pass where the undoubled engine raises. Arguments are kept in
    // parameter order, so index 1 is the date, 3 the download kind as an integer and 5 the last
    // flag.
    engine.RecalcPVLrecsForAcctFromDate("A-1", test::kFinOpsToday, true, TDnloadType::DontDnload, false, true);
    const auto calls = scope.Script.Named("RecalcPVLrecsForAcctFromDate");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args[0].AsString(), "A-1");
    EXPECT_EQ(calls[0].Args[1].AsDate(), test::kFinOpsToday);
    EXPECT_EQ(calls[0].Args[3].AsInteger(), static_cast<int>(TDnloadType::DontDnload));
    EXPECT_TRUE(calls[0].Args[5].AsBoolean());
}

QV_BOTH_BACKENDS(FakeEngineDb);

}  // namespace
}  // namespace qv::pfxcalcs_test
