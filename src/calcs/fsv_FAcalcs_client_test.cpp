// The client-account mirror rows of participant transactions on both backends: inserted, rewritten,
// moved and removed with the participant row, memo rows for simple cash, the link by short account
// name, delinked funds, and the fund symbol of a class.
#include "calcs/fsv_FAcalcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::faclient_test {
namespace {

using test::kFund;

// The mirror bit as a stored number. It has to follow kFaclientMirrorBit, which the calculator's
// header does not offer.
constexpr int kMirrorBits = 1 << 19;
// The tests keep their rows in this one month, which lets ClientRows show a date as a plain day
// number.
TDateTime Mar(int day) { return EncodeDate(2024, 3, day); }

// Default stream output drops trailing zeros, so 80 shares read "80" and a price reads "12.5" in
// the expected rows.
std::string Num(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Calls UpdateClientPTRrecs directly with participant rows read from the test database, then
// compares the client rows left there. The edits to participant rows are made on copies in memory
// and are not saved, so a later read returns the row as first inserted. Participant P1, linked to
// client C1, is ready for each test.
class FAclientDb : public test::FundDb {
protected:
    void SetUp() override {
        FundDb::SetUp();
        // The base set-up may have skipped or failed, and then there is no database to insert
        // into.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(test::kFundADT, test::AccountRow("C1"));
        Participant("P1", {{"PFA_LinkedAccount", "C1"}, {"PFA_LinkedToAcct", true}});
    }

    // The participant's rows of the day, on the first.
    std::unique_ptr<TADOrec> PftRows(TDateTime day, const char* acct = "P1") {
        auto rows = Ops().GetPFTrecsForDateRange(kFund, acct, "*", TacSet(), day - 1, day, "*");
        // The tests dereference the result without a check, so a missing row has to stop here with
        // a clear message.
        if (!rows || !rows->IsOnRecord()) throw Exception("The test's participant row is missing.");
        rows->FsFirst();
        return rows;
    }
    // An insert has no row before the change, so the first row argument is null.
    void Inserted(TADOrec& pft) {
        TXDSrec change(&Ops(), pftf::kRecType, nullptr, &pft, ukInsert, nullptr, nullptr);
        Calcs().UpdateClientPTRrecs(change);
    }
    // Both arguments must come from separate reads: editing a shared set would change the former
    // values along with the new ones.
    void Changed(TADOrec& before, TADOrec& after) {
        TXDSrec change(&Ops(), pftf::kRecType, &before, &after, ukModify, nullptr, nullptr);
        Calcs().UpdateClientPTRrecs(change);
    }
    // The contribution of 15 March: 80 shares at 12.50 for 1,000.00, mirrored into C1.
    std::unique_ptr<TADOrec> Contribution() {
        // The amount is negative because the participant pays: 80 shares at 12.5 cost 1000.
        Pft(Mar(15), "P1", "BYD", "-1000", 80, 12.5, {{"PFT_Description", "Contribution"}});
        auto pft = PftRows(Mar(15));
        Inserted(*pft);
        return pft;
    }

    // The account's rows as "day code symbol quantity amount price", with " mirror" for bit 19.
    std::vector<std::string> ClientRows(const char* acct = "C1") {
        std::vector<std::string> out;
        auto rows = Ops().GetPTRRecsForDateRange(acct, "*", TacSet(), 0, Mar(31), "*");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            TADOrec& r = *rows;
            // 15 March lies 14 days after 1 March, and adding 1 gives the day number 15.
            out.push_back(std::to_string(static_cast<int>(r.TFldValue(ptrf::Date).AsDate() - Mar(1)) + 1) + " " +
                          Trim(r.TFldValue(ptrf::TAC).AsString()) + " " + Trim(r.TFldValue(ptrf::Symbol).AsString()) +
                          " " + Num(r.TFldValue(ptrf::Quantity).AsDouble()) + " " +
                          r.TFldValue(ptrf::Amount).AsCurrency().ToString() + " " +
                          Num(r.TFldValue(ptrf::TradePrc).AsDouble()) + (r.GetCtrlBit(19) ? " mirror" : ""));
        }
        return out;
    }
    static std::string Table(int rectype) { return std::string(RecTypeTableName(rectype)); }
    // Reads the table itself, across all client accounts, in sequence order. An empty result
    // therefore shows that no client at all got a row.
    std::vector<std::string> ClientColumn(const char* column) {
        return Stored(test::kFundPTR, column, "PTR_Sequence");
    }
};

// Follows one contribution through its life. With only the description changed, the search by
// amount and shares still finds the client row, so it is rewritten. A new date removes the old
// day's row and writes another. The deletion then has to look on the new day.
TEST_P(FAclientDb, AContributionIsBoughtInTheLinkedAccountAndFollowsItsChanges) {
    auto pft = Contribution();
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"15 BYD FUNDX 80 -1000 12.5 mirror"}));
    EXPECT_EQ(ClientColumn("PTR_Description"), (std::vector<std::string>{"Contribution"}));
    // Kept to prove below that the row was rewritten in place and not replaced by a similar one.
    const std::vector<std::string> sequence = ClientColumn("PTR_Sequence");

    // Only the description changes: the same row is rewritten.
    auto after = PftRows(Mar(15));
    after->SeTFld(pftf::Description, Variant("Contribution, corrected"));
    Changed(*pft, *after);
    EXPECT_EQ(ClientColumn("PTR_Sequence"), sequence);
    EXPECT_EQ(ClientColumn("PTR_Description"), (std::vector<std::string>{"Contribution/Contribution, corrected"}));
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"15 BYD FUNDX 80 -1000 12.5 mirror"}));

    // Moved to another day: the old day's row goes, the new day gets one.
    auto moved = PftRows(Mar(15));
    // The date is new but pft still holds 15 March, so the former client row is looked for on the
    // 15th.
    moved->SeTFld(pftf::Date, Variant::FromDate(Mar(18)));
    Changed(*pft, *moved);
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"18 BYD FUNDX 80 -1000 12.5 mirror"}));

    // Deleted: the client row goes too.
    auto gone = Ops().GetPFTrecsForDateRange(kFund, "P1", "*", TacSet(), Mar(14), Mar(15), "*");
    gone->FsFirst();
    // The stored participant row still has its first date, so the copy is given the 18th, where
    // the client row now is.
    gone->SeTFld(pftf::Date, Variant::FromDate(Mar(18)));
    TXDSrec deletion(&Ops(), pftf::kRecType, gone.get(), nullptr, ukDelete, nullptr, nullptr);
    Calcs().UpdateClientPTRrecs(deletion);
    EXPECT_TRUE(ClientRows().empty());
}

// Shows the limit of matching by value. The row set to -999 no longer equals the participant's
// -1000, so it is neither rewritten nor removed, and a second row is written beside it.
TEST_P(FAclientDb, AClientRowChangedByHandIsNotFoundAgainAndTheFundsDescriptionLeads) {
    // Set before the contribution is mirrored, so that the fund's description is put in front of
    // the participant's from the first write on.
    db.Execute("UPDATE " + Table(test::kFundSLF) + " SET SLF_Description = 'Fund X'");
    auto pft = Contribution();
    EXPECT_EQ(ClientColumn("PTR_Description"), (std::vector<std::string>{"Fund X/Contribution"}));
    db.Execute("UPDATE " + Table(test::kFundPTR) + " SET PTR_Amount = -999");
    auto after = PftRows(Mar(15));
    after->SeTFld(pftf::Description, Variant("Contribution again"));
    Changed(*pft, *after);
    std::vector<std::string> rows = ClientRows();
    // Both rows fall on the same day, so they are sorted to make the comparison independent of the
    // order they are read in.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"15 BYD FUNDX 80 -1000 12.5 mirror", "15 BYD FUNDX 80 -999 12.5 mirror"}));
}

TEST_P(FAclientDb, SimpleCashMakesNoClientRowAndTurnsAnExistingOneIntoAMemo) {
    Pft(Mar(15), "P1", "DPF", "-100", 0, 12.5);
    auto pft = PftRows(Mar(15));
    Inserted(*pft);
    EXPECT_TRUE(ClientRows().empty());

    // The calculator makes no row for simple cash itself, so one is planted with the mirror bit
    // set. The next call finds it by its amount of -100 and zero shares, turns it into a memo and
    // fills in the price.
    Insert(test::kFundPTR, test::TradeRow("C1", Mar(15), "DPF", "FUNDX", 0, -100, {{"PTR_ProgCtrlBits", kMirrorBits}}));
    Inserted(*pft);
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"15 MMO FUNDX 0 -100 12.5 mirror"}));

    // The memo is found again: it follows the participant row and goes with it.
    Inserted(*pft);
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"15 MMO FUNDX 0 -100 12.5 mirror"}));
    // The participant row still says DPF while the client row says MMO; the deletion works because
    // the search for a simple cash code includes memos.
    TXDSrec deletion(&Ops(), pftf::kRecType, pft.get(), nullptr, ukDelete, nullptr, nullptr);
    Calcs().UpdateClientPTRrecs(deletion);
    EXPECT_TRUE(ClientRows().empty());
}

// The two cases drop the old row at different points. The deposit still has money, so it passes
// the test for writing and stops where simple cash takes no new row. The zeroed row has neither
// money nor shares and stops earlier.
TEST_P(FAclientDb, AChangeThatLeavesNothingToMirrorRemovesTheFormerClientRow) {
    struct Case {
        const char* what;
        const char* tac;
        const char* amount;
        double quantity;
    };
    const std::vector<Case> cases = {
        {"turned into a simple cash deposit", "DPF", "-1000", 0},
        {"zeroed", "BYD", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without rows, so nothing from the case before can match.
        Clear(test::kFundPFT);
        Clear(test::kFundPTR);
        auto pft = Contribution();
        // Checked first because an empty result at the end would prove nothing if no row had been
        // written.
        ASSERT_EQ(ClientRows().size(), 1u);
        auto after = PftRows(Mar(15));
        after->SeTFld(pftf::TAC, Variant(c.tac));
        after->SeTFld(pftf::Amount, Variant(Currency::FromString(c.amount)));
        after->SeTFld(pftf::Quantity, Variant(c.quantity));
        Changed(*pft, *after);
        EXPECT_TRUE(ClientRows().empty());
    }
}

// With the amount at zero, a changed description finds the 80-share row and leaves it as it is. A
// change to 100 shares finds no match, so a new row is written and the old one deleted; exactly
// one row may remain.
TEST_P(FAclientDb, ARowOfSharesWithoutMoneyKeepsItsClientRowUnlessItsSharesChange) {
    struct Case {
        const char* what;
        const char* description;
        double quantity;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"description only", "Split, corrected", 80, {"15 SP+ FUNDX 80 0 12.5 mirror"}},
        {"more shares", "Split", 100, {"15 SP+ FUNDX 100 0 12.5 mirror"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(test::kFundPFT);
        Clear(test::kFundPTR);
        Pft(Mar(15), "P1", "SP+", "0", 80, 12.5, {{"PFT_Description", "Split"}});
        auto pft = PftRows(Mar(15));
        Inserted(*pft);
        ASSERT_EQ(ClientRows(), (std::vector<std::string>{"15 SP+ FUNDX 80 0 12.5 mirror"}));
        auto after = PftRows(Mar(15));
        after->SeTFld(pftf::Description, Variant(c.description));
        after->SeTFld(pftf::Quantity, Variant(c.quantity));
        Changed(*pft, *after);
        EXPECT_EQ(ClientRows(), c.rows);
    }
}

TEST_P(FAclientDb, NoClientRowIsInsertedIntoTheClientsFrozenPeriod) {
    // The valuation of 20 March is frozen for the client, not the fund: the contribution of the
    // 15th is refused and logged, that of the 25th is mirrored.
    Insert(test::kFundPVL, {{"PVL_ClientAccountNumber", "C1"}, {"PVL_Date", test::FDay(Mar(20))}, {"PVL_IsFrozen", true}});
    Contribution();
    EXPECT_TRUE(ClientRows().empty());
    EXPECT_TRUE(Logged("PTR record insert failed for " + FormatUserDate(Mar(15)) + " due to frozen records."));
    Pft(Mar(25), "P1", "BYD", "-500", 40, 12.5);
    Inserted(*PftRows(Mar(25)));
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"25 BYD FUNDX 40 -500 12.5 mirror"}));
}

TEST_P(FAclientDb, ShareSoldFeesAndTheParticipantsBitsReachTheClientRow) {
    // Bits 6 and 10 are set on the participant row, while 1 and 9 stay clear, so the test sees
    // both set and cleared bits carried over.
    Pft(Mar(15), "P1", "MFS", "-25", -2, 12.5,
        {{"PFT_Fee", test::FMoney("1.5")}, {"PFT_TaxLot", 7}, {"PFT_ProgCtrlBits", (1 << 6) | (1 << 10)}});
    Inserted(*PftRows(Mar(15)));
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"15 MFS FUNDX -2 -25 12.5 mirror"}));
    auto row = Ops().GetPTRRecsForDateRange("C1", "*", TacSet(), 0, Mar(31), "*");
    ASSERT_TRUE(row && row->IsOnRecord());
    EXPECT_EQ(row->TFldValue(ptrf::TradeFees).AsCurrency().ToString(), "1.5");
    EXPECT_EQ(row->TFldValue(ptrf::Lot).AsInteger(), 7);
    const int bits = row->TFldValue(ptrf::ProgCtrlBits).AsInteger();
    // The mask covers the four copied bits and the mirror bit. Bits 7 and 9 must be set, from 6
    // and 10, and bits 1 and 8 must be clear; other bits are not judged.
    EXPECT_EQ(bits & ((1 << 1) | (1 << 7) | (1 << 8) | (1 << 9) | kMirrorBits), (1 << 7) | (1 << 9) | kMirrorBits);
}

TEST_P(FAclientDb, NothingIsMirroredForADelinkedFundOrAnUnlinkedParticipant) {
    Participant("P9");
    Pft(Mar(15), "P9", "BYD", "-1000", 80, 12.5);
    Inserted(*PftRows(Mar(15), "P9"));
    EXPECT_TRUE(ClientColumn("PTR_Sequence").empty());

    // A link of "*" reaches no client: the same contribution of P1, mirrored into C1, stays C1's alone.
    Participant("P8", {{"PFA_LinkedAccount", "*"}, {"PFA_LinkedToAcct", true}});
    // The calculator is already in use here and has to reload the participant rows to see P8.
    Calcs().RefetchPFArecs();
    Contribution();
    // Same day, amount and shares as P1's contribution on purpose: if "*" were searched as every
    // account, P8's insert or deletion would reach C1's row.
    Pft(Mar(15), "P8", "BYD", "-1000", 80, 12.5);
    auto starred = PftRows(Mar(15), "P8");
    Inserted(*starred);
    TXDSrec deletion(&Ops(), pftf::kRecType, starred.get(), nullptr, ukDelete, nullptr, nullptr);
    Calcs().UpdateClientPTRrecs(deletion);
    EXPECT_EQ(ClientRows(), (std::vector<std::string>{"15 BYD FUNDX 80 -1000 12.5 mirror"}));
    EXPECT_EQ(ClientColumn("PTR_Description"), (std::vector<std::string>{"Contribution"}));
    Clear(test::kFundPFT);
    Clear(test::kFundPTR);

    // The fund's class row is replaced by one with the delink code, and the reload makes the
    // calculator take it up. P1's link is unchanged, so only the delinking can keep the client
    // table empty.
    Clear(test::kFundPFC);
    Insert(test::kFundPFC, {{"PFC_PortfolioId", kFund},
                            {"PFC_EffectiveDate", test::FDay(EncodeDate(2020, 1, 1))},
                            {"PFC_FundSymbol", "FUNDX"},
                            {"PFC_CustomCodes", "DELINK_TRANS"}});
    Calcs().RefetchPFCrecs();
    Pft(Mar(15), "P1", "BYD", "-1000", 80, 12.5);
    Inserted(*PftRows(Mar(15)));
    EXPECT_TRUE(ClientColumn("PTR_Sequence").empty());
}

// The participants cover the outcomes of the look-up: a number, a short name, a short name on a
// frozen row, a link switched off, an unknown name and "*". They are inserted before the
// calculator is first used in the test, so no reload is needed.
TEST_P(FAclientDb, ALinkByShortAccountNameIsCorrectedToTheAccountNumber) {
    Insert(test::kFundADT, test::AccountRow("C2", {{"ADT_ShortAccountName", "Smith"}}));
    Participant("P2", {{"PFA_LinkedAccount", "Smith"}, {"PFA_LinkedToAcct", true}});
    Participant("P3", {{"PFA_LinkedAccount", "Smith"}, {"PFA_LinkedToAcct", true}, {"PFA_IsFrozen", true}});
    Participant("P4", {{"PFA_LinkedAccount", "C1"}, {"PFA_LinkedToAcct", false}});
    Participant("P5", {{"PFA_LinkedAccount", "Nobody"}, {"PFA_LinkedToAcct", true}});
    // "*" names no client (the look-ups would read it as every account).
    Participant("P6", {{"PFA_LinkedAccount", "*"}, {"PFA_LinkedToAcct", true}});
    TCalcsFAcalcs& calcs = Calcs();
    EXPECT_EQ(calcs.GetLinkedAcctNum("P1", 0), "C1");
    EXPECT_EQ(calcs.GetLinkedAcctNum("P2", 0), "C2");
    EXPECT_EQ(calcs.GetLinkedAcctNum("P3", 0), "C2");
    EXPECT_EQ(calcs.GetLinkedAcctNum("P4", 0), "");
    EXPECT_EQ(calcs.GetLinkedAcctNum("P5", 0), "");
    EXPECT_EQ(calcs.GetLinkedAcctNum("P6", 0), "");
    EXPECT_EQ(calcs.GetLinkedAcctNum("NONE", 0), "");
    EXPECT_TRUE(Logged("GetLinkedAcctNum P2"));
    // The frozen row keeps its text.
    EXPECT_EQ(Stored(test::kFundPFA, "PFA_LinkedAccount", "PFA_FAccountNum"),
              (std::vector<std::string>{"C1", "C2", "Smith", "C1", "Nobody", "*"}));
    // No filter may be left on the shared rows after any of the return paths taken above.
    EXPECT_EQ(calcs.PFArecs->FilterDepth(), 0);
}

TEST_P(FAclientDb, TheFundSymbolOfAClassIsRegisteredAsASecurity) {
    Insert(test::kFundPFC, {{"PFC_PortfolioId", kFund},
                            {"PFC_EffectiveDate", test::FDay(EncodeDate(2021, 1, 1))},
                            {"PFC_FundClass", "I"},
                            {"PFC_FundSymbol", "FUNDINC"}});
    TCalcsFAcalcs& calcs = Calcs();
    // Class "I" has a row of its own, so its symbol is returned and not that of the fund's other
    // class row.
    EXPECT_EQ(calcs.GetFundSymbol("I"), "FUNDINC");
    EXPECT_EQ(calcs.FundSymbol, "FUNDINC");
    EXPECT_TRUE(Logged("GetFundSymbol I"));
    EXPECT_EQ(Stored(test::kFundSLF, "SLF_Symbol", "SLF_Symbol"), (std::vector<std::string>{"FUNDINC", "FUNDX"}));
    EXPECT_EQ(calcs.PFCrecs->FilterDepth(), 0);

    // A class row without a symbol, or no class rows at all: the fund's account number.
    Clear(test::kFundPFC);
    Insert(test::kFundPFC, {{"PFC_PortfolioId", kFund}, {"PFC_EffectiveDate", test::FDay(EncodeDate(2020, 1, 1))}});
    calcs.RefetchPFCrecs();
    EXPECT_EQ(calcs.GetFundSymbol(""), kFund);
    Clear(test::kFundPFC);
    calcs.RefetchPFCrecs();
    // There is no class row left to match, so the class asked for makes no difference and the
    // portfolio id is returned.
    EXPECT_EQ(calcs.GetFundSymbol("I"), kFund);
    // The fallback symbol is entered as a security too, and only once although two calls returned
    // it.
    EXPECT_EQ(Stored(test::kFundSLF, "SLF_Symbol", "SLF_Symbol"),
              (std::vector<std::string>{"FUND", "FUNDINC", "FUNDX"}));
}

// The TEST_P cases above need this instantiation to run, once for each backend.
QV_BOTH_BACKENDS(FAclientDb);

}  // namespace
}  // namespace qv::faclient_test
