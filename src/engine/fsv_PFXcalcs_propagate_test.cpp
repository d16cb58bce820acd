// The change propagation passes on both engines: the stages of the transaction pass over rows already
// marked, the freeze a change reaches, receipt bases, the copy into a client account, the position
// pass, the security-derived fields of a change and the single write of a computed change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "records/fsv_PTRrec.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv::propagate_test {
namespace {

// These numbers select a table in Insert, Clear, Stored and Flags. The tables used for setup alone
// are given as bare literals where they are filled: 1, 3, 9, 11 and 19.
constexpr int kPTR = 12, kPVL = 13, kPPO = 14, kPFT = 17;
// Bit of PTR_ProgCtrlBits that the tax stage sets on a row whose tax it has computed. A row that
// arrives with it keeps its stored tax, as the "current" case of the tax test shows.
constexpr int kBit23 = 1 << 23;
// A position carries its mark as this bit of PPO_ProgCtrlBits, whereas transactions and valuations
// have a boolean Perturbed column.
constexpr int kPerturbedPosition = 1 << 30;
const TDateTime kToday = test::kFinOpsToday;
// The tests rely on kD0 < kD1 < kD2 with gaps of several days, since they look rows up with ranges
// such as kD1 - 1 to kD1. The frozen-period test also repeats kD1 as the SQL literal '2024-05-10',
// so the two must change together.
const TDateTime kD0 = EncodeDate(2024, 4, 30), kD1 = EncodeDate(2024, 5, 10), kD2 = EncodeDate(2024, 5, 15);

Currency C(double units) { return Currency::FromDouble(units); }

using test::With;

// A transaction as the passes leave it.
struct TRow {
    std::string tag;  // its description
    double share = 0;
    Currency cash;
    Currency estTaxes;
    // The three Variants are converted only in the tests that expect a value in them, so a row
    // without a basis, date or holding period can still be read into a TRow.
    Variant auxBase;
    Variant auxDate;
    Variant holdPeriod;
    bool perturbed = false;
    int bits = 0;
};

// Account A-1 of client C-1 in dollars with ACME; transactions are tagged by their description.
class PropagateDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // check the inserts below would run against a database that may not have been opened.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account("A-1");
        Security("ACME", {{"SLF_Description", "Acme Corp"}});
    }

    void Account(const char* acct, const std::vector<test::ColValue>& more = {}) {
        Insert(3, test::UnaccruedAccountRow(acct, more));
    }
    void Security(const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(19, test::PricedSecurityRow(symbol, more));
    }
    // A marked transaction with balances the pass must replace.
    void Trade(const char* tag, TDateTime day, const char* tac, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        // A column named in more replaces the default of the same name, which is how callers
        // unmark a row or move it to another account. The 999 balances match no sum used in these
        // tests, so a row the pass left alone is recognised by them.
        Insert(kPTR, With({{"PTR_ClientAccountNumber", "A-1"},
                           {"PTR_Date", Variant::FromDate(day)},
                           {"PTR_TAC", tac},
                           {"PTR_Symbol", "ACME"},
                           {"PTR_Description", tag},
                           {"PTR_Quantity", qty},
                           {"PTR_Amount", C(amount)},
                           {"PTR_LocalAmt", C(amount)},
                           {"PTR_ShareBalance", 999.0},
                           {"PTR_CashBalance", C(999)},
                           {"PTR_ProgCtrlBits", 0},
                           {"PTR_Perturbed", true},
                           {"PTR_IsFrozen", false}},
                          more));
    }

    std::vector<TRow> Rows(const char* acct = "A-1") {
        // The rows are read afresh on each call, so a result reflects what the pass wrote and not
        // what a test holds in memory. The window runs from 4000 days before kD0 to 400 days after
        // kToday; a transaction dated outside it would be missing without any message.
        auto rec = Ops().GetPTRRecsForDateRange(acct, "*", TacSet(), kD0 - 4000, kToday + 400, "*");
        std::vector<TRow> out;
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            TRow r;
            r.tag = rec->TFldValue(ptrf::Description).AsString();
            r.share = rec->TFldValue(ptrf::ShareBalance).AsDouble();
            r.cash = rec->TFldValue(ptrf::CashBalance).AsCurrency();
            r.estTaxes = rec->TFldValue(ptrf::EstTaxes).AsCurrency();
            r.auxBase = rec->TFld(ptrf::AuxBase).AsVariant();
            r.auxDate = rec->TFld(ptrf::AuxDate).AsVariant();
            r.holdPeriod = rec->TFld(ptrf::HoldPeriod).AsVariant();
            r.perturbed = rec->TFldValue(ptrf::Perturbed).AsBoolean();
            r.bits = rec->TFldValue(ptrf::ProgCtrlBits).AsInteger();
            out.push_back(r);
        }
        return out;
    }
    TRow RowOf(const std::string& tag, const char* acct = "A-1") {
        for (const TRow& r : Rows(acct))
            if (r.tag == tag) return r;
        // The failure is not fatal: the caller goes on with a default row of zeros and empty
        // Variants, so further mismatches after this message are consequences of the missing tag.
        // When several rows share a tag, the first one is returned.
        ADD_FAILURE() << "no transaction " << tag;
        return {};
    }
    // A flag of a table's rows ("IsFrozen", "Perturbed"), by date.
    std::vector<bool> Flags(int rectype, const std::string& flag = "IsFrozen") {
        // The column name is the table's prefix plus the flag, for example PVL_ and IsFrozen. The
        // query does not filter by account, and rows of equal date come in no defined order, so
        // callers keep to one row per date.
        const std::string prefix(RecTypeFieldPrefix(rectype));
        Query q(&db);
        q.SetSQL("SELECT " + prefix + flag + " FROM " + std::string(RecTypeTableName(rectype)) + " ORDER BY " +
                 prefix + "Date");
        q.Open();
        std::vector<bool> out;
        // A null flag counts as false, so rows inserted without the column can be compared too.
        for (q.First(); !q.Eof(); q.Next()) out.push_back(!q.Fields(0).IsNull() && q.Fields(0).AsBoolean());
        return out;
    }
    // The lines of log that are among the wanted ones, in the order they came.
    std::vector<std::string> Lines(const std::vector<std::string>& wanted) const {
        // Lines are compared whole, not by prefix. Repeats in the log are kept, so comparing the
        // result with an expected list checks the order and also that no wanted line came twice.
        std::vector<std::string> out;
        for (const std::string& line : log)
            for (const std::string& w : wanted)
                if (line == w) out.push_back(line);
        return out;
    }
    void Pass(const char* acct = "A-1", bool calcTaxes = false, bool positions = false) {
        // The engine takes positions before calcTaxes, the reverse of this helper's order. Both
        // are bool, so a swap would compile without complaint.
        Engine().UpdatePFforPerturbedPTRrecs(acct, positions, TDnloadType::DontDnload, calcTaxes, -1);
    }
};

TEST_P(PropagateDb, APassWithoutMarksOnlyReports) {
    Trade("B", kD1, "BUY", 100, -1000, {{"PTR_Perturbed", false}});
    log.clear();
    Pass("A-1", true, true);
    // The list serves both as the filter and as the expected result, so the comparison holds only
    // if each stage is logged exactly once and in this order, even with no marked row to work on.
    const std::vector<std::string> stages = {"UpdatePFforPerturbedPTRRecs AcctNum = A-1",
                                             "recalc taxes for closing records",
                                             "GetTaxPerturbedPTRrecs",
                                             "recalc taxes for non-closing perturbed records",
                                             "recalc balances",
                                             "fixup RCVrecs",
                                             "clear PTR perturbed flag_1",
                                             "clear PTR perturbed flag_2",
                                             "UpdatePertPPOrecs",
                                             "UpdatePFforPerturbedPTRRecs done"};
    EXPECT_EQ(Lines(stages), stages);
    const TRow b = RowOf("B");
    // The row is not marked, so the made-up balances must survive the pass.
    EXPECT_EQ(b.share, 999);
    EXPECT_EQ(b.cash, C(999));
}

TEST_P(PropagateDb, BalancesAreRecomputedAndMarksClearedWithoutTaxes) {
    struct Case {
        const char* what;
        bool calcTaxes;
        bool noTaxComputations;
    } cases[] = {
        {"taxes not asked for", false, false},
        {"the account computes no taxes", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Clear(3);
        Account("A-1", {{"ADT_NoTaxComputations", c.noTaxComputations}});
        // The account row has just been deleted and rewritten directly in the table. The engine's
        // record of A-1 is reset so that the second case runs with its own ADT_NoTaxComputations
        // and not with the value from the first.
        Engine().ResetRelevantADTrec("A-1");
        Trade("B", kD1, "BUY", 100, -1000);
        Trade("S", kD2, "SLL", -40, 600, {{"PTR_EstTaxes", C(5)}});
        Pass("A-1", c.calcTaxes);
        const TRow b = RowOf("B"), s = RowOf("S");
        // The balances run on from row to row: shares 100, then 100 - 40 = 60; cash -1000, then
        // -1000 + 600 = -400. The tax of 5 on the sale stays as stored, and bit 23 stays clear
        // because no tax was computed.
        EXPECT_EQ(b.share, 100);
        EXPECT_EQ(s.share, 60);
        EXPECT_EQ(b.cash, C(-1000));
        EXPECT_EQ(s.cash, C(-400));
        EXPECT_EQ(s.estTaxes, C(5));
        EXPECT_EQ(s.bits & kBit23, 0);
        EXPECT_FALSE(b.perturbed || s.perturbed);
    }
}

TEST_P(PropagateDb, TheTaxStageComputesTheTaxesDueAndKeepsTheOthers) {
    // Ordinary income 30 %, gains 35 %, held 12 months or more 15 %: a sale on the anniversary of its
    // lot has held it 11 months.
    db.Execute("UPDATE " + std::string(RecTypeTableName(1)) + " SET CDT_TaxRateClass = 'STD'");
    // The rates reach the account through the class STD, which the update above gives to the
    // client. They are dated 2020, before both the lot and the sales.
    Insert(11, {{"ATX_TaxRateClass", "STD"},
                {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                {"ATX_OrdFedRate", 30.0},
                {"ATX_OrdStateRate", 0.0},
                {"ATX_OrdLocalRate", 0.0},
                {"ATX_STGainsRate", 35.0},
                {"ATX_LTGainsRate", 15.0},
                {"ATX_LTGainsHoldMons", 12}});
    // A TDateTime counts days, so 1.0 / 86400 adds one second. Even with the sale a second past
    // the anniversary, the expected holding period is 11, one short of the 12 in
    // ATX_LTGainsHoldMons, so the gain is taxed at 35 % and not at 15 %.
    const TDateTime lotDay = EncodeDate(2023, 3, 15), saleDay = EncodeDate(2024, 3, 15) + 1.0 / 86400;
    struct Case {
        const char* tag;
        const char* tac;
        int bits;
        double tax;
        int bitsAfter;
        double basis;  // with the lot's date and its holding period; 0 none
    } cases[] = {
        {"sale", "SLL", 0, 17.5, kBit23, 100},
        {"dividend", "DV+", 0, 30, kBit23, 0},
        {"current", "SLL", kBit23, 7, kBit23, 0},
        {"kept 8", "SLL", 1 << 8, 7, 1 << 8, 0},
        {"kept 10", "DV+", 1 << 10, 7, 1 << 10, 0},
        {"kept 11", "SLL", (1 << 11) | kBit23, 7, (1 << 11) | kBit23, 0},
    };
    // The lot is unmarked and already has correct balances for the pass to build on. It costs 1000
    // / 100 = 10 a share, and the four sales below take 40 of its 100 shares, so each can be
    // matched whichever is handled first.
    Trade("B", lotDay, "BUY", 100, -1000,
          {{"PTR_Perturbed", false}, {"PTR_ShareBalance", 100.0}, {"PTR_CashBalance", C(-1000)}});
    for (const Case& c : cases) {
        // A sale moves 10 shares for 150, a dividend brings 100 and no shares. The sale's tax is
        // (150 - 10 * 10) * 35 % = 17.5, the dividend's 100 * 30 % = 30. Every row starts with a
        // tax of 7, so a 7 afterwards means the stage kept it.
        const bool sale = std::string(c.tac) == "SLL";
        Trade(c.tag, saleDay, c.tac, sale ? -10 : 0, sale ? 150 : 100,
              {{"PTR_ProgCtrlBits", c.bits}, {"PTR_EstTaxes", C(7)}});
    }
    Pass("A-1", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const TRow r = RowOf(c.tag);
        EXPECT_EQ(r.estTaxes, C(c.tax));
        EXPECT_EQ(r.bits, c.bitsAfter);
        EXPECT_FALSE(r.perturbed);
        // Only the computed sale has its lot data checked. The date is cut to the day by DateOf
        // before it is compared with the lot's.
        if (c.basis > 0) {
            EXPECT_EQ(r.auxBase.AsCurrency(), C(c.basis));
            EXPECT_EQ(DateOf(r.auxDate.AsDate()), lotDay);
            EXPECT_EQ(r.holdPeriod.AsInteger(), 11);
        }
    }
}

TEST_P(PropagateDb, AFrozenFirstMarkOpensTheFreezeFromItsDate) {
    const TDateTime days[] = {kD0, kD1, kD2};
    for (TDateTime d : days) {
        // Each of the three tables gets one frozen row per date, so the flags read back later line
        // up with kD0, kD1 and kD2.
        Insert(kPVL, {{"PVL_ClientAccountNumber", "A-1"},
                      {"PVL_Date", Variant::FromDate(d)},
                      {"PVL_Perturbed", false},
                      {"PVL_IsFrozen", true}});
        Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"},
                      {"PPO_Date", Variant::FromDate(d)},
                      {"PPO_Symbol", "ACME"},
                      {"PPO_ProgCtrlBits", 0},
                      {"PPO_IsFrozen", true}});
        Insert(kPFT, {{"PFT_PortfolioId", "A-1"}, {"PFT_Date", Variant::FromDate(d)}, {"PFT_IsFrozen", true}});
    }
    Trade("B0", kD0, "BUY", 100, -1000, {{"PTR_Perturbed", false}, {"PTR_IsFrozen", true},
                                         {"PTR_ShareBalance", 100.0}, {"PTR_CashBalance", C(-1000)}});
    // Written before the earlier one: the first mark is the earliest by date.
    Trade("B2", kD2, "BUY", 1, -10, {{"PTR_IsFrozen", true}});
    // B2 and B1 are both frozen and marked. If the pass took the first mark in order of writing,
    // it would open the freeze from kD2 and leave the rows of kD1 frozen.
    Trade("B1", kD1, "BUY", 10, -100, {{"PTR_IsFrozen", true}});
    Pass();
    EXPECT_TRUE(Logged("UnFreezeDate=" + FormatUserDate(kD1)));
    // The date of the first mark is itself included: the rows of kD0 stay frozen, those of kD1 and
    // kD2 are opened, alike in all four tables.
    for (int rectype : {kPTR, kPPO, kPVL, kPFT}) {
        SCOPED_TRACE(rectype);
        EXPECT_EQ(Flags(rectype), (std::vector<bool>{true, false, false}));
    }
    const TRow b1 = RowOf("B1"), b2 = RowOf("B2");
    // B1 builds on the balances of the unmarked B0: 100 + 10 = 110 shares, then 111 with B2. Cash
    // follows the same way: -1000 - 100 - 10 = -1110.
    EXPECT_EQ(b1.share, 110);
    EXPECT_EQ(b2.share, 111);
    EXPECT_EQ(b2.cash, C(-1110));
    EXPECT_FALSE(b1.perturbed);
}

TEST_P(PropagateDb, AReceiptWithoutBasisGetsOne) {
    // This delivery of 10 shares on the same day is where the receipt's basis comes from. Its
    // basis of 400 differs from the amount of 500, so the test can tell which of the two was
    // taken.
    Trade("D", kD1, "DLV", -10, -500, {{"PTR_Perturbed", false}, {"PTR_AuxBase", C(400)}});
    Trade("R", kD1, "RCV", 10, 500);
    Trade("R kept", kD1, "RCV", 10, 500, {{"PTR_AuxBase", C(300)}});
    Pass();
    EXPECT_EQ(RowOf("R").auxBase.AsCurrency(), C(400));
    // A basis that is already there is left as it is, although the same delivery would match this
    // receipt too.
    EXPECT_EQ(RowOf("R kept").auxBase.AsCurrency(), C(300));
    EXPECT_FALSE(RowOf("R").perturbed);
}

TEST_P(PropagateDb, ACustodianAccountsMarksAreCopiedToItsClientOnce) {
    Account("B-1");
    // This row ties custodian account B-1 to client account A-1; the copy depends on it.
    Insert(9, {{"ASA_CustodianAcctNum", "B-1"}, {"ASA_ClientAccountNumber", "A-1"}});
    const auto custodianTrade = [&](const char* tag, const char* tac, double qty, double amount) {
        // The account passed here replaces the A-1 that Trade sets by default.
        Trade(tag, kD1, tac, qty, amount, {{"PTR_ClientAccountNumber", "B-1"}});
    };
    custodianTrade("B", "BUY", 100, -1000);
    custodianTrade("D", "DIV", 0, 25);
    Pass("B-1");
    std::vector<TRow> client = Rows("A-1");
    ASSERT_EQ(client.size(), 2u);
    // The copies stay marked because the pass ran for B-1 alone; working them off is left to a
    // pass over A-1. The originals have lost their marks.
    for (const TRow& r : client) EXPECT_TRUE(r.perturbed) << r.tag;
    for (const TRow& r : Rows("B-1")) EXPECT_FALSE(r.perturbed) << r.tag;
    const std::vector<std::string> seqs = Stored(kPTR, "PTR_Sequence", "PTR_Sequence");
    // Two originals and two copies.
    EXPECT_EQ(seqs.size(), 4u);

    // Marked again by a later change: the client account already holds both copies.
    db.Execute("UPDATE Portfolio_Transactions SET PTR_Perturbed = " +
               std::string(GetParam() == DbBackend::PostgreSQL ? "true" : "1") +
               " WHERE PTR_ClientAccountNumber = 'B-1'");
    Pass("B-1");
    EXPECT_EQ(Rows("A-1").size(), 2u);
}

TEST_P(PropagateDb, ThePositionPassGoesByDateAndSymbolAndSkipsFrozenDates) {
    Security("BETA");
    const auto visit = [](TDateTime day, const char* symbol) {
        return "RecalcPPOrecsForAcctAndDate=A-1 for " + FormatUserDate(day) + " Symbol=" + symbol;
    };
    const std::string frozen = FormatUserDate(kD0) + " is Frozen and will not be recomputed..";
    // The filter holds both the visit to kD0 and the message that it is frozen, although each case
    // expects just one of them. If both were logged, the comparison would fail.
    const std::vector<std::string> lines = {visit(kD0, "ACME"), frozen, visit(kD1, "ACME"), visit(kD1, "BETA"),
                                            visit(kD2, "ACME")};
    struct Case {
        bool dontRecalcFrozen;
        std::vector<std::string> expected;
    } cases[] = {
        {true, {frozen, visit(kD1, "ACME"), visit(kD1, "BETA"), visit(kD2, "ACME")}},
        {false, {visit(kD0, "ACME"), visit(kD1, "ACME"), visit(kD1, "BETA"), visit(kD2, "ACME")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dontRecalcFrozen);
        Clear(kPVL);
        Clear(kPPO);
        // Only kD0 has a valuation. The freeze is taken from there, since the positions themselves
        // are written without a frozen flag.
        Insert(kPVL,
               {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Variant::FromDate(kD0)}, {"PVL_IsFrozen", true}});
        // Written out of order; BETA twice on its date.
        for (const auto& [day, symbol] : {std::pair{kD2, "ACME"}, std::pair{kD1, "BETA"}, std::pair{kD1, "ACME"},
                                          std::pair{kD1, "BETA"}, std::pair{kD0, "ACME"}})
            Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"},
                          {"PPO_Date", Variant::FromDate(day)},
                          {"PPO_Symbol", symbol},
                          {"PPO_ProgCtrlBits", kPerturbedPosition}});
        // The switch belongs to the shared operations object, so each case sets it before its
        // pass. When it is false, the frozen date is visited like the others.
        Ops().DontRecalcFrozenValRecs = c.dontRecalcFrozen;
        log.clear();
        Engine().UpdateforPerturbedPPORecs("A-1", TDnloadType::DontDnload);
        // The two BETA positions of kD1 give a single visit, and the visits come by date and then
        // by symbol, not in the order of writing.
        EXPECT_EQ(Lines(lines), c.expected);
    }
}

TEST_P(PropagateDb, AChangeTakesItsSecurityDerivedFields) {
    Security("EUROFUND", {{"SLF_Currency", "EUR"}, {"SLF_PriceFactor", 0.01}, {"SLF_Description", "Euro fund"}});
    Security("EUR", {{"SLF_Currency", "EUR"}});
    Security("ACM+", {{"SLF_Optiontype", 1}, {"SLF_OptionExpireDate", Variant::FromDate(EncodeDate(2026, 6, 19))}});
    // A security in EUR gains bit 16, and the symbol EUR gains bit 15 as well. The option, whose
    // SLF_Optiontype is 1, gains bit 25.
    constexpr int kBit15 = 1 << 15, kBit16 = 1 << 16, kBit18 = 1 << 18, kPut = 1 << 25;
    struct Case {
        const char* symbol;
        const char* tac;
        const char* description;
        int bitsBefore;
        int bits;
        const char* descriptionAfter;
        double priceFactor;
        TDateTime auxDate;
    } cases[] = {
        // The cash bit is the client data set's business: a row keeps it.
        {"EUROFUND", "BUY", "", kBit18, kBit16 | kBit18, "Euro fund", 0.01, 0},
        {"EUR", "BUY", "own", kBit16, kBit15 | kBit16, "own", 1, 0},
        {"ACM+", "BUY", "", 0, kPut, "", 1, EncodeDate(2024, 6, 19)},
        {"ACM+", "SLL", "", 0, kPut, "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + c.tac);
        // A new row is built in the record and handed over through the change object. The cases
        // show that an empty description is filled from the security while the text "own" is kept,
        // and that the price factor is copied, 0.01 for EUROFUND.
        auto rec = Ops().GetADOrecWithSeqNum(kPTR, -1, "*");
        rec->FsAppend();
        for (const auto& [fld, value] : {std::pair{ptrf::ClientAccountNumber, Variant("A-1")},
                                         std::pair{ptrf::Date, Variant::FromDate(kD1)},
                                         std::pair{ptrf::Symbol, Variant(c.symbol)}, std::pair{ptrf::TAC, Variant(c.tac)},
                                         std::pair{ptrf::Description, Variant(c.description)},
                                         std::pair{ptrf::ProgCtrlBits, Variant(c.bitsBefore)}})
            rec->TFld(fld).SetAsVariant(value);
        rec->Post();
        TXDSrec change(&Ops(), kPTR, nullptr, rec.get(), ukInsert, nullptr, nullptr);
        Engine().UpdateTrnForSecListStuff(change);
        EXPECT_EQ(rec->TFldValue(ptrf::ProgCtrlBits).AsInteger(), c.bits);
        EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString(), c.descriptionAfter);
        EXPECT_DOUBLE_EQ(rec->TFldValue(ptrf::PriceFactor).AsDouble(), c.priceFactor);
        EXPECT_EQ(rec->TFldValue(ptrf::AuxDate).AsDate(), c.auxDate);
    }

    // In a client data set only a change of the symbol (or an insertion) counts, the cash bit with it.
    MemDataSet cds;
    for (int fld : {ptrf::ClientAccountNumber, ptrf::Date, ptrf::Symbol, ptrf::TAC, ptrf::Description,
                    ptrf::PriceFactor, ptrf::AuxDate, ptrf::ProgCtrlBits})
        cds.AddFieldDef(std::string(FieldNameById(kPTR, fld)), FieldTypeById(kPTR, fld));
    cds.CreateDataSet();
    cds.Append();
    cds.FieldByName("PTR_ClientAccountNumber").SetAsString("A-1");
    cds.FieldByName("PTR_Date").SetAsVariant(Variant::FromDate(kD1));
    cds.FieldByName("PTR_Symbol").SetAsString("ACME");
    cds.FieldByName("PTR_TAC").SetAsString("BUY");
    cds.FieldByName("PTR_Description").SetAsString("mine");
    cds.FieldByName("PTR_ProgCtrlBits").SetAsInteger(0);
    cds.Post();
    // The appended row becomes the baseline of the data set. Without this step its insertion would
    // still be in the change log and the next change would not start from an unmodified row.
    cds.MergeChangeLog();
    // Both record arguments are null, so the engine has to read the change from the client data
    // set.
    TXDSrec unchanged(&Ops(), kPTR, nullptr, nullptr, ukModify, &cds, nullptr);
    Engine().UpdateTrnForSecListStuff(unchanged);
    EXPECT_EQ(cds.FieldByName("PTR_ProgCtrlBits").AsInteger(), 0);

    cds.Edit();
    cds.FieldByName("PTR_Symbol").SetAsString("EUR");
    cds.Post();
    TXDSrec renamed(&Ops(), kPTR, nullptr, nullptr, ukModify, &cds, nullptr);
    Engine().UpdateTrnForSecListStuff(renamed);
    // The derived fields are written into the data set but not posted: it is left in edit state,
    // and the caller has to post.
    EXPECT_EQ(cds.State(), dsEdit);
    // Unlike the record cases above, where bit 18 is merely kept, the data set path sets it for
    // EUR, starting from bits of 0.
    EXPECT_EQ(cds.FieldByName("PTR_ProgCtrlBits").AsInteger(), kBit15 | kBit16 | kBit18);
    EXPECT_DOUBLE_EQ(cds.FieldByName("PTR_PriceFactor").AsFloat(), 1.0);
}

TEST_P(PropagateDb, AComputedDeletionDeletesAndMarksNothing) {
    struct Case {
        const char* what;
        bool stillStored;
    } cases[] = {{"stored", true}, {"already gone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Clear(kPVL);
        // This valuation lies after the deleted sale and starts unmarked, so a mark spread forward
        // by the deletion would show on it.
        Insert(kPVL,
               {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Variant::FromDate(kD2)}, {"PVL_Perturbed", false}});
        Trade("B", kD0, "BUY", 100, -1000);
        Trade("S", kD1, "SLL", -40, 600, {{"PTR_Perturbed", false}});
        // The range from kD1 - 1 to kD1 catches S and leaves out B at kD0. The record is read
        // before the SQL deletion below, so the second case still holds a row that the table no
        // longer has.
        auto old = Ops().GetPTRRecsForDateRange("A-1", "*", TacSet(), kD1 - 1, kD1, "*");
        ASSERT_TRUE(old->IsOnRecord());
        if (!c.stillStored) db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_Description = 'S'");
        log.clear();
        // The result tells whether a stored row was deleted. The pass runs in either case: B,
        // marked beforehand, goes from 999 to 100 shares.
        EXPECT_EQ(Engine().UpdateDBforComputedPTRchanges(old.get(), nullptr, ukDelete, true), c.stillStored);
        // The pass worked off what was marked before.
        const std::vector<TRow> left = Rows();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].tag, "B");
        EXPECT_FALSE(left[0].perturbed);
        EXPECT_EQ(left[0].share, 100);
        EXPECT_EQ(Flags(kPVL, "Perturbed"), std::vector<bool>{false});
        EXPECT_FALSE(Logged("PTR record update failed"));
    }
}

TEST_P(PropagateDb, AnInsertIsRefusedOnlyInTheFrozenPeriod) {
    // The frozen valuation is inserted once for all cases. The deletion in the loop removes only
    // dates after 2024-05-10 and so leaves it in place, while the kD2 row is replaced to start
    // each case unmarked.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Variant::FromDate(kD1)}, {"PVL_IsFrozen", true}});
    struct Case {
        const char* what;
        const char* acct;
        TDateTime day;
        bool accepted;
        std::string line;
    } cases[] = {
        {"on the latest frozen date", "A-1", kD1 + 1.0 / 86400, false,
         "PTR record insert failed for " + FormatUserDate(kD1) + " due to frozen records."},
        {"without an account", "", kD2, false, ""},
        {"a day later", "A-1", kD1 + 1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        db.Execute("DELETE FROM Portfolio_Valuations WHERE PVL_Date > '2024-05-10'");
        Insert(kPVL, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Variant::FromDate(kD2)},
                      {"PVL_Perturbed", false}});
        auto rec = Ops().GetADOrecWithSeqNum(kPTR, -1, "*");
        rec->FsAppend();
        rec->TFld(ptrf::ClientAccountNumber).SetAsString(c.acct);
        rec->TFld(ptrf::Date).SetAsVariant(Variant::FromDate(c.day));
        rec->TFld(ptrf::TAC).SetAsString("BUY");
        rec->TFld(ptrf::Symbol).SetAsString("ACME");
        rec->TFld(ptrf::Quantity).SetAsFloat(10);
        rec->TFld(ptrf::Amount).SetAsVariant(Variant(C(-100)));
        rec->TFld(ptrf::Perturbed).SetAsBoolean(true);
        // This posts the row to the record, not to the table: in the refused cases the table is
        // still empty afterwards. Writing it is up to the engine call below.
        rec->Post();
        log.clear();
        EXPECT_EQ(Engine().UpdateDBforComputedPTRchanges(nullptr, rec.get(), ukInsert, false), c.accepted);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line));
        }
        // A refused insert also starts no pass.
        EXPECT_EQ(Logged("UpdatePFforPerturbedPTRRecs AcctNum = A-1"), c.accepted);
        // Accepted, the row is written with its security's fields and marks the next valuation.
        EXPECT_EQ(Flags(kPVL, "Perturbed"), (std::vector<bool>{false, c.accepted}));
        const std::vector<TRow> rows = Rows();
        ASSERT_EQ(rows.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            // The record was given no description, so the text shows that the security's fields
            // were filled in before the row was written.
            EXPECT_EQ(rows[0].tag, "Acme Corp");
            EXPECT_EQ(rows[0].share, 10);
            EXPECT_FALSE(rows[0].perturbed);
        }
    }
}

TEST_P(PropagateDb, AChangeOfAccountRunsThePassForBothAccounts) {
    Account("B-1");
    struct Case {
        const char* what;
        const char* newAcct;
        bool perturbed;
        std::vector<std::string> passes;
    } cases[] = {
        {"the account", "B-1", true, {"A-1", "B-1"}},
        {"the quantity, the row not marked", "A-1", false, {"A-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Trade("B", kD1, "BUY", 100, -1000, {{"PTR_Perturbed", false}});
        auto old = Ops().GetPTRRecsForDateRange("A-1", "*", TacSet(), kD1 - 1, kD1, "*");
        // The same row is read twice into separate records, so that editing the second leaves the
        // first with the old account and quantity.
        auto now = Ops().GetPTRRecsForDateRange("A-1", "*", TacSet(), kD1 - 1, kD1, "*");
        ASSERT_TRUE(old->IsOnRecord() && now->IsOnRecord());
        now->FsEdit();
        now->TFld(ptrf::ClientAccountNumber).SetAsString(c.newAcct);
        now->TFld(ptrf::Quantity).SetAsFloat(120);
        now->TFld(ptrf::Perturbed).SetAsBoolean(c.perturbed);
        now->FsPost();
        log.clear();
        EXPECT_TRUE(Engine().UpdateDBforComputedPTRchanges(old.get(), now.get(), ukModify, false));
        std::vector<std::string> passes;
        // The prefix is 38 characters long, so substr(38) leaves the account number. The numbers
        // are collected in log order, which puts the old account before the new one; when both are
        // the same, one pass is expected.
        for (const std::string& line : log)
            if (line.rfind("UpdatePFforPerturbedPTRRecs AcctNum = ", 0) == 0) passes.push_back(line.substr(38));
        EXPECT_EQ(passes, c.passes);
        // An unmarked row still goes through, but the engine logs this line about it.
        EXPECT_EQ(Logged(" UpdateKind in [ukInsert,ukModify]) and (Not Perturbed)"), !c.perturbed);
        const std::vector<TRow> moved = Rows(c.newAcct);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_FALSE(moved[0].perturbed);
        // A marked row has its balances recomputed by the pass of its account.
        if (c.perturbed) {
            // The new quantity of 120 is the whole balance of B-1, which held nothing before.
            EXPECT_EQ(moved[0].share, 120);
        }
    }
}

// Runs each test once per database backend. GetParam tells a test which one it is on, which
// matters where SQL differs, as with boolean literals.
QV_BOTH_BACKENDS(PropagateDb);

}  // namespace
}  // namespace qv::propagate_test
