// Participant codes and their mirror rows in the fund portfolio: the code mappings and captions, the
// date rebuild, the incremental update and the amount recomputation agreeing on one row per date,
// symbol and code, the recomputation pass after a date, the marks before deletions and freezing.
#include "calcs/fsv_FAcalcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::famirror_test {
namespace {

using test::FDay;
using test::FMoney;
using test::kFinOpsToday;
using test::kFund;
using test::kFundPFT;
using test::kFundPTR;
using test::kFundPVL;

TacNum Tac(const char* code) { return TacFromCode(code); }

// ---- the mappings

TEST(FundMirrorCodes, MirrorCodeOfEachParticipantCode) {
    // CCT, MFD and DSR match no branch of FATacToFundTac and come back unchanged, so getting the
    // same code back does not mean that it has a mirror row: KeyOfCode gives these three an empty
    // key. AFS maps to AFE and still has no row, as MirroredCodes lists neither.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"BYD", "DPF"}, {"PIC", "DPF"}, {"SLW", "WDF"}, {"DVW", "WDF"}, {"CGW", "WDF"}, {"SGW", "WDF"}, {"RCW", "WDF"},
        {"DSW", "WDF"}, {"LQD", "WDF"}, {"FES", "FEE"}, {"MFS", "MFE"}, {"OFS", "OFE"}, {"PCS", "PCN"}, {"XPS", "EXP"},
        {"AFS", "AFE"}, {"FEE", "FEE"}, {"MFE", "MFE"}, {"CCT", "CCT"}, {"MFD", "MFD"}, {"DSR", "DSR"}};
    for (const auto& [code, mirror] : cases) EXPECT_EQ(TacToCode(FATacToFundTac(Tac(code))), mirror) << code;
}

TEST(FundMirrorCodes, PseudoSymbolOfEachParticipantCode) {
    // The symbol splits what the mirror code joins: SLW, DVW and RCW all map to WDF, but DVW and
    // RCW fall through to "FA~" plus their own code and so get separate rows. CCT shares FA~DPF
    // with the buys, yet its mirror code stays CCT, which keeps it out of the deposit's sum.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"BYD", "FA~DPF"},     {"PIC", "FA~DPF"},     {"CCT", "FA~DPF"},     {"SLW", "FA~WDF"},
        {"DSW", "FA~WDF"},     {"LQD", "FA~WDF"},     {"MFE", "FA~FEES"},    {"MFS", "FA~FEES"},
        {"MFD", "FA~FEES"},    {"FEE", "FA~ADMFEES"}, {"FES", "FA~ADMFEES"}, {"FED", "FA~ADMFEES"},
        {"OFE", "FA~OTHFEES"}, {"OFD", "FA~OTHFEES"}, {"OFS", "FA~OTHFEES"}, {"PCS", "FA~CONCES"},
        {"PCN", "FA~CONCES"},  {"EXP", "FA~EXPENSE"}, {"XPS", "FA~EXPENSE"}, {"DVW", "FA~DVW"},
        {"RCW", "FA~RCW"},     {"AFE", "FA~AFE"}};
    for (const auto& [code, symbol] : cases) EXPECT_EQ(FATacToPseudoSymbol(Tac(code)), symbol) << code;
}

TEST(FundMirrorCodes, CaptionIsTheDateTheKindAndTheReference) {
    const TDateTime day = EncodeDate(2024, 3, 15);
    // The expected text is the formatted date, the kind, one space and the reference. DV+ has no
    // branch of its own in FATransKindCaption, so its kind is put together from the code and
    // TacDescription.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"BYD", " Particip. Contribs. "},
        {"PIC", " Particip. Contribs. "},
        {"DSW", " Fund Distribs Withdrawn"},  // before the withdrawn distributions it belongs to
        {"SLW", " Particip. Removals"},
        {"DVW", " Particip. Removals"},
        {"PCS", " Particip. Profit Concess Fees"},
        {"MFD", " Particip. Mgmt. Fees"},
        {"FES", " Particip. Admin. Fees"},
        {"OFD", " Particip. Other Fees"},
        {"XPS", " Particip. Expenses"},
        {"DSR", " Particip. Distrib. Reinvested"},
        {"DV+", "DV+ (cash Dividend received)"}};
    for (const auto& [code, kind] : cases)
        EXPECT_EQ(FATransKindCaption(Tac(code), "01/01/24~03/31/24=", day),
                  FormatUserDate(day) + kind + " 01/01/24~03/31/24=")
            << code;
    // The contribution kind ends in a space and the caption adds another before the reference,
    // even an empty one. The two trailing spaces are part of the stored description that the row
    // tests below compare.
    EXPECT_EQ(FATransKindCaption(Tac("BYD"), "", day), FormatUserDate(day) + " Particip. Contribs.  ");
    // Without a kind the reference is dropped as well, and only the date is left.
    EXPECT_EQ(FATransKindCaption(kTacNone, "ref", day), FormatUserDate(day));
}

// ---- the fund's mirror rows

const TDateTime kMar15 = EncodeDate(2024, 3, 15);
// A mirror row is dated one day after its participant rows, so what is written on kMar15 is looked
// for on this day.
const TDateTime kMar16 = kMar15 + 1;

// Fixture of a fund with the participants P1 and P2. Tests store participant rows with Pft, call
// one of the TCalcsFAcalcs methods, and read the fund account back as one line of text per row, so
// that a surplus or missing row fails the comparison just as a wrong amount does.
class FundMirrorDb : public test::FundDb {
protected:
    // A skip or a fatal failure inside the base SetUp returns from that function only, so it has
    // to be asked for here; otherwise the participants would be written to a database that was not
    // set up.
    void SetUp() override {
        FundDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Participant("P1");
        Participant("P2");
    }

    TCalcsFAcalcs& Fund() { return Calcs(); }

    // The fund account's rows: "symbol code amount MM/dd/yy", with "*" for bit 19 and "!" when perturbed.
    std::vector<std::string> FundRows() {
        // An empty TacSet asks for rows of every code. The range reaches well past the test's
        // today, so that a row written on an unexpected later date shows up as well.
        auto rows = Ops().GetPTRRecsForDateRange(kFund, "*", TacSet(), 1, kFinOpsToday + 1000, "*");
        std::vector<std::string> out;
        if (!rows) return out;
        rows->SetSort("PTR_Date ASC, PTR_Symbol ASC");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            out.push_back(rows->TFldValue(ptrf::Symbol).AsString() + " " + rows->TFldValue(ptrf::TAC).AsString() + " " +
                          rows->TFldValue(ptrf::Amount).AsCurrency().ToString() + " " +
                          FormatDateMDY(false, rows->TFldValue(ptrf::Date).AsDate()) +
                          (rows->GetCtrlBit(19) ? "*" : "") +
                          (rows->TFldValue(ptrf::Perturbed).AsBoolean() ? "!" : ""));
        return out;
    }
    std::string FundRowDescription(const char* symbol) {
        auto rows = Ops().GetPTRRecsForDateRange(kFund, symbol, TacSet(), 1, kFinOpsToday + 1000, "*");
        return rows && rows->IsOnRecord() ? rows->TFldValue(ptrf::Description).AsString() : "<none>";
    }
    // A flag column of the fund's participant rows by date and sequence.
    std::vector<bool> PftFlags(int fld) {
        auto rows = Ops().GetPFTrecsForDateRange(kFund, "*", "*", TacSet(), 1, kFinOpsToday + 1000, "*");
        rows->SetSort("PFT_Date ASC, PFT_Sequence ASC");
        std::vector<bool> out;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) out.push_back(rows->TFldValue(fld).AsBoolean());
        return out;
    }
    std::vector<bool> PerturbedPfts() { return PftFlags(pftf::Perturbed); }
    // The participant row with the sequence number, all columns.
    std::unique_ptr<TADOrec> PftRow(std::int64_t seq) { return Ops().GetADOrecWithSeqNum(kFundPFT, seq, "*"); }
    // The highest sequence number, which is that of the row inserted last. At least one
    // participant row must be stored, since front() on an empty result is undefined.
    std::int64_t LastPftSeq() { return std::stoll(Stored(kFundPFT, "PFT_Sequence", "PFT_Sequence DESC").front()); }
    // Writes one column of a stored participant row.
    void SetPft(std::int64_t seq, int fld, const Variant& value) {
        // The value goes straight to the table and no calculation hears of it, so a test can save
        // a change first and tell UpdateFundPTRrecs afterwards, the order that method relies on.
        auto row = PftRow(seq);
        row->SeTFld(fld, value);
        row->UpdateBatch();
    }
};

// Contributions are stored as negative amounts: -100 and -50 sum to -150, and MirrorAmount turns
// the sign for a DPF row, giving 150. AppendMirrorRow sets both bit 19 and the perturbed flag,
// hence "*!".
TEST_P(FundMirrorDb, ContributionsOfADayAreOneDepositTheNextDay) {
    Pft(kMar15, "P1", "BYD", "-100", 10, 10);
    Pft(kMar15, "P2", "BYD", "-50", 5, 10);
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("BYD"));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 150 03/16/24*!"}));
    EXPECT_EQ(FundRowDescription("FA~DPF"), FormatUserDate(kMar15) + " Particip. Contribs.  ");
}

// A rebuild touches the one row its code stands for. That is why the case with both BYD and SLW
// expects only the withdrawal row: nothing asked for the deposit.
TEST_P(FundMirrorDb, EachMirrorRowSumsTheCodesItStandsFor) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pfts;  // code, amount, all on 15 March
        const char* rebuilt;                                    // the code rebuilt
        std::vector<std::string> rows;
    };
    // Management fees of 12 and 8 give -20, because MFD's 5 is not a mirrored code and fees are
    // made negative. Two sums come to 0 with different outcomes: the concession's 10 - 10 keeps
    // its row through the exception in KeepsRow, while the withdrawals' 50 - 50 leaves none.
    const std::vector<Case> cases = {
        {"buys and paid-in capital share the deposit",
         {{"BYD", "-100"}, {"PIC", "-40"}},
         "PIC",
         {"FA~DPF DPF 140 03/16/24*!"}},
        {"a withdrawal is a separate negative row",
         {{"BYD", "-100"}, {"SLW", "200"}},
         "SLW",
         {"FA~WDF WDF -200 03/16/24*!"}},
        {"a dividend withdrawn has a row of its own",
         {{"SLW", "200"}, {"DVW", "30"}},
         "DVW",
         {"FA~DVW WDF -30 03/16/24*!"}},
        {"cash and share-sold admin fees", {{"FEE", "30"}, {"FES", "20"}}, "FES", {"FA~ADMFEES FEE -50 03/16/24*!"}},
        {"management fees", {{"MFE", "12"}, {"MFS", "8"}, {"MFD", "5"}}, "MFE", {"FA~FEES MFE -20 03/16/24*!"}},
        {"other fees", {{"OFS", "7"}}, "OFS", {"FA~OTHFEES OFE -7 03/16/24*!"}},
        {"expenses", {{"EXP", "3"}, {"XPS", "2"}}, "EXP", {"FA~EXPENSE EXP -5 03/16/24*!"}},
        {"a concession of 0 is still written", {{"PCS", "10"}, {"PCN", "-10"}}, "PCN", {"FA~CONCES PCN 0 03/16/24*!"}},
        {"deposited fees have no row", {{"FED", "30"}}, "FED", {}},
        {"capital commitments have no row", {{"CCT", "-500"}}, "CCT", {}},
        {"a zero sum of withdrawals has no row", {{"SLW", "50"}, {"SLW", "-50"}}, "SLW", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied for each case: leftover participant rows would enter the sum,
        // and a leftover fund row would appear in the list or be taken for the mirror row to
        // replace.
        Clear(kFundPFT);
        Clear(kFundPTR);
        for (const auto& [code, amount] : c.pfts) Pft(kMar15, "P1", code, amount, 0, 10);
        Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac(c.rebuilt));
        EXPECT_EQ(FundRows(), c.rows);
    }
}

TEST_P(FundMirrorDb, RebuildKeepsAGeneratedRowsDescriptionAndLeavesOthers) {
    // PeriodReference takes 18 characters starting 8 before the "~". Here that is exactly
    // "01/01/24~03/31/24=", so the rate text after the "=" does not reach the fund row's caption.
    Pft(kMar15, "P1", "MFE", "25", 0, 10, {{"PFT_Description", "Mgmt Fees 01/01/24~03/31/24=1.0% of 2500"}});
    // Bit 19 makes this the row that the rebuild finds. It is deleted and a new one appended with
    // the amount -25 in place of -1, but its description is read before the deletion and carried
    // over, so no caption is generated.
    Insert(kFundPTR, test::TradeRow(kFund, kMar16, "MFE", "FA~FEES", 0, -1,
                                    {{"PTR_ProgCtrlBits", 1 << 19}, {"PTR_Description", "kept text"}}));
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("MFE"));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~FEES MFE -25 03/16/24*!"}));
    EXPECT_EQ(FundRowDescription("FA~FEES"), "kept text");

    // A hand-made row (no bit 19) is not the mirror row; the new one carries the fee period.
    Clear(kFundPTR);
    Insert(kFundPTR, test::TradeRow(kFund, kMar16, "MFE", "FA~FEES", 0, -1, {{"PTR_Description", "by hand"}}));
    // Only an MFE row is stored, but MFS has the same mirror code and symbol, so rebuilding either
    // code gives the same row.
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("MFS"));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~FEES MFE -1 03/16/24", "FA~FEES MFE -25 03/16/24*!"}));
    auto rows = Ops().GetPTRRecsForDateRange(kFund, "FA~FEES", TacSet(), 1, kFinOpsToday, "*");
    std::vector<std::string> descriptions = Column(*rows, ptrf::Description);
    // The generated caption begins with the formatted date and therefore sorts ahead of "by hand",
    // which fixes which description is expected at which end.
    std::sort(descriptions.begin(), descriptions.end());
    EXPECT_EQ(descriptions.back(), "by hand");
    EXPECT_EQ(descriptions.front(), FormatUserDate(kMar15) + " Particip. Mgmt. Fees 01/01/24~03/31/24=");
}

// A single rebuild, unlike one inside a pass, marks the next participant row after the date, so
// the 18 March row is flagged and the 15 March row is not. The valuation of the day itself is
// marked too.
TEST_P(FundMirrorDb, RebuildMarksTheNextParticipantRowAndTheDaysValuation) {
    Pft(kMar15, "P1", "BYD", "-100", 10, 10);
    Pft(kMar15 + 3, "P2", "BYD", "-50", 5, 10);
    FundValuation(kMar15, "1000", 100, 10);
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("BYD"));
    EXPECT_EQ(PerturbedPfts(), (std::vector<bool>{false, true}));
    // Valuations are asked for with the same day at both ends, while one day of participant or
    // fund rows is asked for with the day before as the start. Mixing up the two forms would miss
    // the day or take in a neighbouring one.
    auto valuation = Ops().GetPVLrecsForDateRange(kFund, kMar15, kMar15, "*");
    EXPECT_TRUE(valuation->TFldValue(pvlf::Perturbed).AsBoolean());
}

TEST_P(FundMirrorDb, RebuildUpdateAndRecomputationAgreeOnAFeeRow) {
    Pft(kMar15, "P1", "FEE", "30", 0, 10);
    Pft(kMar15, "P2", "FES", "20", 2, 10);
    const std::int64_t fes = LastPftSeq();
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("FEE"));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~ADMFEES FEE -50 03/16/24*!"}));
    // The recomputation is given the mirror row's date and goes back one day itself to find the
    // participant rows: 30 + 20 becomes -50. It returns the amount and writes nothing.
    EXPECT_EQ(Fund().RecalcPTRAmtforFATrans(kMar16, "FA~ADMFEES").ToString(), "-50");

    // The share-sold fee is raised and saved; the incremental update follows it.
    auto before = PftRow(fes);
    SetPft(fes, pftf::Amount, FMoney("25"));
    auto after = PftRow(fes);
    TXDSrec change(&Ops(), kFundPFT, before.get(), after.get(), ukModify, nullptr, nullptr);
    Fund().UpdateFundPTRrecs(change);
    // The engine has brought the fund's books up to date: the row is no longer marked.
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~ADMFEES FEE -55 03/16/24*"}));
    // KeyOfSymbol compares without regard to case, so the lower-case symbol finds the same key.
    EXPECT_EQ(Fund().RecalcPTRAmtforFATrans(kMar16, "fa~admfees").ToString(), "-55");
    // Rebuilding with an unchanged sum still deletes the row and appends it again. The amount
    // therefore stays at -55 while the perturbed mark comes back.
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("FES"));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~ADMFEES FEE -55 03/16/24*!"}));
}

TEST_P(FundMirrorDb, RecomputationSumsTheParticipantRowsOfTheDayBefore) {
    Pft(kMar15, "P1", "BYD", "-100", 10, 10);
    Pft(kMar15, "P2", "PIC", "-40", 4, 10);
    Pft(kMar15, "P1", "SLW", "30", -3, 10);
    Pft(kMar15, "P2", "LQD", "20", -2, 10);
    // This buy belongs to the deposit of 17 March. If the day range were one too wide, the first
    // expected amount would be 1139 instead of 140.
    Pft(kMar15 + 1, "P2", "BYD", "-999", 10, 10);
    Pft(kMar15, "P1", "PCN", "-7", 0, 10);
    // Two different routes lead to 0: FA~DVW is a known symbol with no participant rows that day,
    // whereas FA~UNKNOWN and XYZ have no key and return before any row is read.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"FA~DPF", "140"}, {"FA~WDF", "-50"}, {"FA~CONCES", "-7"}, {"FA~DVW", "0"}, {"FA~UNKNOWN", "0"}, {"XYZ", "0"}};
    for (const auto& [symbol, amount] : cases)
        EXPECT_EQ(Fund().RecalcPTRAmtforFATrans(kMar16, symbol).ToString(), amount) << symbol;
}

TEST_P(FundMirrorDb, IncrementalUpdateFollowsInsertsMovesAndDeletes) {
    // The row is stored before the change is reported, since SyncMirror sums what is in the table;
    // an insert reported first would not be counted. There is no old row to pass.
    const auto inserted = [&](const char* acct, const char* tac, const char* amount) {
        Pft(kMar15, acct, tac, amount, 1, 10);
        auto row = PftRow(LastPftSeq());
        TXDSrec change(&Ops(), kFundPFT, nullptr, row.get(), ukInsert, nullptr, nullptr);
        Fund().UpdateFundPTRrecs(change);
        return LastPftSeq();
    };
    const auto modified = [&](std::int64_t seq, int fld, const Variant& value) {
        auto before = PftRow(seq);
        SetPft(seq, fld, value);
        auto after = PftRow(seq);
        TXDSrec change(&Ops(), kFundPFT, before.get(), after.get(), ukModify, nullptr, nullptr);
        Fund().UpdateFundPTRrecs(change);
    };
    const std::int64_t buy = inserted("P1", "BYD", "-100");
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 100 03/16/24*"}));
    EXPECT_EQ(FundRowDescription("FA~DPF"), FormatUserDate(kMar15) + " Particip. Contribs.  ");
    // The second contribution finds the deposit already there and raises it from 100 to 140
    // instead of adding another row for the same day and symbol.
    const std::int64_t paidIn = inserted("P2", "PIC", "-40");
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 140 03/16/24*"}));

    // A changed date has two sides. The old one, 15 March, is summed again and falls to 100; the
    // new one, 18 March, has no mirror row yet and gets one of 40 on the 19th.
    modified(paidIn, pftf::Date, FDay(kMar15 + 3));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 100 03/16/24*", "FA~DPF DPF 40 03/19/24*"}));
    // On the old side no mirrored contribution is left on 15 March, so the deposit is deleted. On
    // the new side CCT has an empty key and is skipped.
    modified(buy, pftf::TAC, Variant("CCT"));
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 40 03/19/24*"}));

    // Told of the deletion while the row is still stored: the row no longer counts.
    auto doomed = PftRow(paidIn);
    TXDSrec change(&Ops(), kFundPFT, doomed.get(), nullptr, ukDelete, nullptr, nullptr);
    Fund().UpdateFundPTRrecs(change);
    EXPECT_EQ(FundRows(), std::vector<std::string>{});
}

// Here the participant row is already gone from the table when the deletion is reported, the
// opposite order to the previous test. The old copy supplies the date and code that lead to the
// mirror row, so it must be read before the DELETE.
TEST_P(FundMirrorDb, DeletingADaysLastFeeRowDeletesItsMirrorRow) {
    Pft(kMar15, "P1", "FEE", "30", 0, 10);
    const std::int64_t fee = LastPftSeq();
    Pft(kMar15, "P1", "OFE", "5", 0, 10);
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("FEE"));
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, kMar15, Tac("OFE"));
    ASSERT_EQ(FundRows(), (std::vector<std::string>{"FA~ADMFEES FEE -30 03/16/24*!", "FA~OTHFEES OFE -5 03/16/24*!"}));

    auto old = PftRow(fee);
    db.Execute("DELETE FROM Portfolio_FundAccountingTransactions WHERE PFT_Sequence = " + std::to_string(fee));
    TXDSrec change(&Ops(), kFundPFT, old.get(), nullptr, ukDelete, nullptr, nullptr);
    Fund().UpdateFundPTRrecs(change);
    // The other fee's row has lost its perturbed mark although its amount did not change: the
    // engine's update after the deletion reaches further than the row removed.
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~OTHFEES OFE -5 03/16/24*"}));
}

TEST_P(FundMirrorDb, AnEmptyChangeIsIgnored) {
    Pft(kMar15, "P1", "BYD", "-100", 10, 10);
    // With neither an old nor a new row the record is empty, and for any kind but a delete
    // UpdatePfrecsForPFTChg returns before it touches the fund row, the marks or a linked client.
    TXDSrec empty(&Ops(), kFundPFT, nullptr, nullptr, ukModify, nullptr, nullptr);
    Fund().UpdatePfrecsForPFTChg(empty, kMar15, ukModify);
    EXPECT_EQ(FundRows(), std::vector<std::string>{});
    EXPECT_EQ(PerturbedPfts(), std::vector<bool>{false});
}

// A start of 0 means "from the earliest perturbed row". As there is none, the start stays 0 and
// the pass ends right after its first progress line, leaving even the missing deposit unwritten.
TEST_P(FundMirrorDb, APassWithNothingPerturbedDoesNothing) {
    Pft(kMar15, "P1", "BYD", "-100", 10, 10);
    Fund().UpdatePFforPFTrecsAfterDate(0);
    EXPECT_TRUE(Logged("UpdatePFforPFTrecsAfterDate " + FormatUserDate(0)));
    EXPECT_FALSE(Logged("UpdatePFforPFTrecsAfterDate Recalc Balances"));
    EXPECT_EQ(FundRows(), std::vector<std::string>{});
}

TEST_P(FundMirrorDb, RowsAboutToBeDeletedMarkEverythingFromTheirFirstDate) {
    // Here apr is 1 April itself, so apr + 8 is the 9th; the later April tests subtract a day to
    // make apr + n the nth.
    const TDateTime apr = EncodeDate(2024, 4, 1);
    Pft(apr + 8, "P1", "BYD", "-10", 1, 10);
    Pft(apr + 9, "P1", "BYD", "-10", 1, 10);
    Pft(apr + 10, "P1", "SLW", "10", -1, 10);
    const std::int64_t first = LastPftSeq();
    Pft(apr + 11, "P2", "BYD", "-10", 1, 10);
    const std::int64_t second = LastPftSeq();
    Pft(apr + 12, "P2", "BYD", "-10", 1, 10);
    for (const TDateTime d : {apr + 7, apr + 10, apr + 13}) FundValuation(d, "1000", 100, 10);

    // An empty list and a sequence number that matches no row both return before anything is
    // marked.
    Fund().PerturbPFforPFTDeletes({});
    Fund().PerturbPFforPFTDeletes({999999});
    EXPECT_EQ(PerturbedPfts(), (std::vector<bool>{false, false, false, false, false}));

    // The numbers are given latest first, yet marking starts at the earlier date, 11 April. The
    // doomed rows are still stored and are marked with the rest. Of the valuations on 8, 11 and 14
    // April only the first from that date on is marked.
    Fund().PerturbPFforPFTDeletes({second, first});
    EXPECT_EQ(PerturbedPfts(), (std::vector<bool>{false, false, true, true, true}));
    auto valuations = Ops().GetPVLrecsForDateRange(kFund, apr, apr + 30, "*");
    valuations->SetSort("PVL_Date ASC");
    std::vector<bool> marked;
    for (valuations->FsFirst(); !valuations->EoforEmpty(); valuations->Next())
        marked.push_back(valuations->TFldValue(pvlf::Perturbed).AsBoolean());
    EXPECT_EQ(marked, (std::vector<bool>{false, true, false}));
}

// The latest participant row is of 20 April, so the freeze runs through the 19th. That one date
// applies to all three tables, whatever their own latest rows: 15 April and 18 April are frozen,
// 22 and 25 April are not.
TEST_P(FundMirrorDb, FreezingWithoutADateStopsTheDayBeforeTheLatestParticipantRow) {
    const TDateTime apr = EncodeDate(2024, 4, 1);
    Pft(apr + 9, "P1", "BYD", "-10", 1, 10);
    Pft(apr + 19, "P2", "BYD", "-10", 1, 10);
    Insert(kFundPTR, test::TradeRow(kFund, apr + 14, "DPF", "(CASH)", 0, 10));
    Insert(kFundPTR, test::TradeRow(kFund, apr + 24, "DPF", "(CASH)", 0, 10));
    FundValuation(apr + 17, "1000", 100, 10);
    FundValuation(apr + 21, "1000", 100, 10);

    Fund().UpdateFrozenPfRecsForFundAcctg(kFund, 0);
    const auto frozen = [&](int rectype, const char* dateCol, const char* frozenCol) {
        std::vector<std::string> out;
        auto rows = Ops().GetADORecsFromToValue(static_cast<std::uint8_t>(rectype), 2, kFund, kFund, "*");
        rows->SetSort(std::string(dateCol) + " ASC");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            out.push_back(FormatDateMDY(true, rows->FieldByName(dateCol).AsDateTime()) +
                          (rows->FieldByName(frozenCol).AsBoolean() ? " frozen" : ""));
        return out;
    };
    EXPECT_EQ(frozen(kFundPFT, "PFT_Date", "PFT_IsFrozen"), (std::vector<std::string>{"04/10 frozen", "04/20"}));
    EXPECT_EQ(frozen(kFundPTR, "PTR_Date", "PTR_IsFrozen"), (std::vector<std::string>{"04/15 frozen", "04/25"}));
    EXPECT_EQ(frozen(kFundPVL, "PVL_Date", "PVL_IsFrozen"), (std::vector<std::string>{"04/18 frozen", "04/22"}));

    Clear(kFundPFT);
    Fund().UpdateFrozenPfRecsForFundAcctg(kFund, 0);  // no participant row: nothing to do
}

TEST_P(FundMirrorDb, APassStartsTheDayBeforeItsStartOrItsEarliestPerturbedRow) {
    const TDateTime jun = EncodeDate(2023, 6, 1) - 1;  // jun + n is the nth of June
    struct Case {
        const char* name;
        TDateTime after;
        bool perturbTenth;
        std::vector<std::string> rows;
    };
    // The pass takes the rows after its start date, and a perturbed row on the 10th pulls the
    // start back to the 9th unless it is earlier already. A start on the 5th also takes in the buy
    // of the 8th; one on the 11th with nothing perturbed leaves only the withdrawal of the 12th.
    const std::vector<Case> cases = {
        {"the earliest perturbed row on 10 June", 0, true, {"FA~DPF DPF 50 06/11/23*!", "FA~WDF WDF -20 06/13/23*!"}},
        {"a later start moves back to it", jun + 11, true, {"FA~DPF DPF 50 06/11/23*!", "FA~WDF WDF -20 06/13/23*!"}},
        {"an earlier start stays",
         jun + 5,
         true,
         {"FA~DPF DPF 100 06/09/23*!", "FA~DPF DPF 50 06/11/23*!", "FA~WDF WDF -20 06/13/23*!"}},
        {"nothing perturbed", jun + 11, false, {"FA~WDF WDF -20 06/13/23*!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(kFundPFT);
        Clear(kFundPTR);
        // The balances of this row are given because most of these passes start after it and build
        // on it without recomputing it.
        Pft(jun + 8, "P1", "BYD", "-100", 10, 10, {{"PFT_CumAcctQuantity", 10.0}, {"PFT_CumTotQuantity", 10.0}});
        Pft(jun + 10, "P2", "BYD", "-50", 5, 10, {{"PFT_Perturbed", c.perturbTenth}});
        Pft(jun + 12, "P1", "SLW", "20", -2, 10);
        Fund().UpdatePFforPFTrecsAfterDate(c.after);
        EXPECT_EQ(FundRows(), c.rows);
        EXPECT_EQ(PerturbedPfts(), (std::vector<bool>{false, false, false}));
    }
    // The last pass started on 11 June: only the 12 June row was recomputed.
    EXPECT_EQ(Stored(kFundPFT, "PFT_CumAcctQuantity", "PFT_Date"), (std::vector<std::string>{"10", "NULL", "8"}));
    EXPECT_EQ(Stored(kFundPFT, "PFT_CumTotQuantity", "PFT_Date"), (std::vector<std::string>{"10", "NULL", "13"}));
    EXPECT_TRUE(Logged("MarkNAVmismatchedPFTrecs "));
}

TEST_P(FundMirrorDb, APassRecomputesBalancesAndTaxesButKeepsAFixedTax) {
    const TDateTime jun = EncodeDate(2023, 6, 1) - 1;
    Pft(jun + 8, "P1", "BYD", "-100", 10, 10, {{"PFT_Perturbed", true}});
    Pft(jun + 9, "P2", "BYD", "-50", 5, 10);
    // Bit 9 tells the pass to leave the estimated tax alone. The next row has the same starting
    // tax without the bit, so the two differ in what the pass may overwrite.
    Pft(jun + 12, "P1", "SLW", "30", -3, 10, {{"PFT_EstTax", FMoney("123")}, {"PFT_ProgCtrlBits", 1 << 9}});
    Pft(jun + 12, "P2", "SLW", "20", -2, 10, {{"PFT_EstTax", FMoney("123")}});
    Fund().UpdatePFforPFTrecsAfterDate(0);
    // By account, P1 goes 10, then 10 - 3 = 7, and P2 goes 5, then 5 - 2 = 3. The fund total runs
    // through both in date and sequence order: 10, 15, 12, 10.
    EXPECT_EQ(Stored(kFundPFT, "PFT_CumAcctQuantity", "PFT_Sequence"), (std::vector<std::string>{"10", "5", "7", "3"}));
    EXPECT_EQ(Stored(kFundPFT, "PFT_CumTotQuantity", "PFT_Sequence"),
              (std::vector<std::string>{"10", "15", "12", "10"}));
    const std::vector<std::string> taxes = Stored(kFundPFT, "PFT_EstTax", "PFT_Sequence");
    EXPECT_EQ(taxes[2], "123");
    EXPECT_NE(taxes[3], "123");
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 100 06/09/23*!", "FA~DPF DPF 50 06/10/23*!",
                                                    "FA~WDF WDF -50 06/13/23*!"}));
}

TEST_P(FundMirrorDb, TheFundsFrozenPeriodKeepsItsRowsAndTakesNoNewOne) {
    const TDateTime apr = EncodeDate(2024, 4, 1) - 1;  // apr + n is the nth of April
    Pft(apr + 10, "P1", "SLW", "30", -3, 10, {{"PFT_EstTax", FMoney("123")}});
    Pft(apr + 20, "P2", "SLW", "20", -2, 10, {{"PFT_EstTax", FMoney("123")}});
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, apr + 10, Tac("SLW"));
    Fund().UpdatePFrecsForPFTDateAndTac(kFund, apr + 20, Tac("SLW"));
    Fund().UpdateFrozenPfRecsForFundAcctg(kFund, apr + 15);
    // A rebuild replaces the row and so gives it a new sequence number. Comparing the number as
    // well as the amount tells a row left alone from one rewritten with the same content.
    const std::vector<std::string> frozenRow = {Stored(kFundPTR, "PTR_Sequence", "PTR_Date").front(),
                                                Stored(kFundPTR, "PTR_IsFrozen", "PTR_Date").front()};

    // A pass from before the freeze recomputes what lies after it only.
    Fund().UpdatePFforPFTrecsAfterDate(apr + 1);
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~WDF WDF -30 04/11/24*!", "FA~WDF WDF -20 04/21/24*!"}));
    EXPECT_EQ(Stored(kFundPTR, "PTR_Sequence", "PTR_Date").front(), frozenRow[0]);
    EXPECT_EQ(Stored(kFundPTR, "PTR_IsFrozen", "PTR_Date").front(), frozenRow[1]);
    const std::vector<std::string> taxes = Stored(kFundPFT, "PFT_EstTax", "PFT_Date");
    // The 10 April row was frozen with the fund's rows and keeps its tax, while the row of the
    // 20th is recomputed.
    EXPECT_EQ(taxes[0], "123");
    EXPECT_NE(taxes[1], "123");

    // A participant row of the frozen period told to the incremental update adds no fund row to it.
    Pft(apr + 5, "P1", "BYD", "-100", 10, 10);
    auto row = PftRow(LastPftSeq());
    TXDSrec change(&Ops(), kFundPFT, nullptr, row.get(), ukInsert, nullptr, nullptr);
    Fund().UpdateFundPTRrecs(change);
    EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~WDF WDF -30 04/11/24*!", "FA~WDF WDF -20 04/21/24*!"}));
    // The message names the day of the fund row that was refused, one day after the participant's
    // date. It is logged only when a row would have been added, not when a frozen one already
    // exists.
    EXPECT_TRUE(Logged("PTR record insert failed for " + FormatUserDate(apr + 6) + " due to frozen records."));
}

TEST_P(FundMirrorDb, OneChangeReachesTheFundRowTheMarksAndTheLinkedClient) {
    Insert(test::kFundADT, test::AccountRow("C1"));
    Participant("P3", {{"PFA_LinkedAccount", "C1"}, {"PFA_LinkedToAcct", true}});
    for (const bool delinked : {false, true}) {
        SCOPED_TRACE(delinked ? "delinked fund" : "linked participant");
        Clear(kFundPFT);
        // The first round also writes a row to C1's account. It has to be gone before the second
        // round, which expects the client to have none.
        Clear(kFundPTR);
        Clear(kFundPVL);
        if (delinked) {
            Clear(test::kFundPFC);
            Insert(test::kFundPFC, {{"PFC_PortfolioId", kFund},
                                    {"PFC_EffectiveDate", FDay(EncodeDate(2020, 1, 1))},
                                    {"PFC_FundSymbol", test::kFundSymbol},
                                    {"PFC_CustomCodes", "DELINK_TRANS"}});
            Fund().RefetchPFCrecs();
        }
        FundValuation(kMar15, "1000", 100, 10);
        // A later row of another participant, there to receive the mark on the next row after 15
        // March. It is stored first, so LastPftSeq below still returns P3's row.
        Pft(kMar15 + 5, "P1", "BYD", "-10", 1, 10);
        Pft(kMar15, "P3", "BYD", "-1000", 80, 12.5);
        auto row = PftRow(LastPftSeq());
        TXDSrec change(&Ops(), kFundPFT, nullptr, row.get(), ukInsert, nullptr, nullptr);
        Fund().UpdatePfrecsForPFTChg(change, kMar15, ukInsert);

        auto client = Ops().GetPTRRecsForDateRange("C1", "*", TacSet(), 1, kFinOpsToday, "*");
        EXPECT_EQ(client && client->IsOnRecord(), !delinked);
        if (!delinked) {
            EXPECT_EQ(client->TFldValue(ptrf::Symbol).AsString(), test::kFundSymbol);
            EXPECT_TRUE(client->GetCtrlBit(19));
        }
        EXPECT_EQ(FundRows(), (std::vector<std::string>{"FA~DPF DPF 1000 03/16/24*"}));
        EXPECT_EQ(PerturbedPfts(), (std::vector<bool>{false, true}));
        auto valuation = Ops().GetPVLrecsForDateRange(kFund, kMar15, kMar15, "*");
        EXPECT_TRUE(valuation->TFldValue(pvlf::Perturbed).AsBoolean());
    }
}

TEST_P(FundMirrorDb, FreezingUpToAValuationWalksBackToTheFirstFrozenRow) {
    const TDateTime apr = EncodeDate(2024, 4, 1) - 1;
    Pft(apr + 1, "P1", "BYD", "-10", 1, 10, {{"PFT_IsFrozen", true}});
    Pft(apr + 5, "P1", "BYD", "-10", 1, 10);
    Pft(apr + 5, "P2", "BYD", "-10", 1, 10);
    Pft(apr + 10, "P2", "BYD", "-10", 1, 10, {{"PFT_IsFrozen", true}});
    FundValuation(apr + 6, "1000", 100, 10);
    const auto frozen = [&] { return PftFlags(pftf::IsFrozen); };

    auto valuation = Ops().GetPVLrecsForDateRange(kFund, apr + 6, apr + 6, "*");
    std::int32_t count = 0;
    TDateTime last = 0;
    // The walk runs from the latest row back. The 10 April row is counted but left as it is, both
    // rows of the 5th get frozen, and the frozen row of the 1st stops the walk uncounted. Hence
    // the count of 3, and a last date that is the latest row walked, not the valuation's day.
    Fund().UpdateFrozenFARecs(valuation.get(), count, last);
    // The 10 April row lies after the valuation and stays as it was; the 1 April row ends the walk.
    EXPECT_EQ(frozen(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(last, apr + 10);

    // Without a valuation row the latest one before today is the boundary and later rows thaw.
    Fund().UpdateFrozenFARecs(nullptr, count, last);
    EXPECT_EQ(frozen(), (std::vector<bool>{true, true, true, false}));
}

// Googletest runs TEST_P tests only for a suite that is instantiated with parameters, so another
// fixture with such tests needs its own instantiation.
QV_BOTH_BACKENDS(FundMirrorDb);

}  // namespace
}  // namespace qv::famirror_test
