// Changed-record sets on both engines: the perturbed marks and their filters, access by sequence
// number (64-bit numbers included), the earliest-next and latest-prior rows with their account forms,
// and the reconciliation and open-lot rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_calcs.h"
#include "platform/db/Field.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/io_ClBk.h"

namespace qv::changed_test {
namespace {

// These record type numbers go to Insert and to the look-ups.
// SequenceLookupsMakeTheClassOfTheirTable pairs the same numbers with the record class each one
// must produce.
constexpr int kARC = 5, kPTR = 12, kPVL = 13, kPPO = 14, kPFT = 17, kCOL = 28;
// Both masks are built in 64 bits, since 2^31 does not fit a signed 32-bit int. Their sum,
// 3221225472, is used below as a column value.
constexpr std::int64_t kBit30 = std::int64_t{1} << 30;
constexpr std::int64_t kBit31 = std::int64_t{1} << 31;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant DayV(int y, int m, int d) { return Variant::FromDate(Day(y, m, d)); }
int F(int rectype, const char* name) { return FieldIdByName(rectype, name); }

// The sequence numbers of every row, read in 64 bits, sorted.
std::vector<std::int64_t> Seqs(TADOrec& rec) {
    std::vector<std::int64_t> out;
    // The field reference is taken once, before the walk, and reads whichever row the cursor is
    // on, so rec has to outlive it.
    const Field& seq = rec.FieldByName(SequenceFieldName(rec.Rectype));
    // The walk starts from FsFirst wherever the cursor stood, and it leaves rec past its last row.
    // A test that checks RecNo must therefore do so before calling Seqs. An empty set ends the
    // loop at once and gives an empty vector.
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(seq.AsLargeInt());
    // Sorting takes row order out of the comparison, but duplicates stay, so a row returned twice
    // still fails the test.
    std::sort(out.begin(), out.end());
    return out;
}

// Fixture that runs each test once per engine, with GetParam telling which one. Tests fill the
// tables through Trn, Recon or Insert, query through Ops(), and compare the sequence numbers that
// come back, so each row is given a number its test can recognise.
class ChangedDb : public test::FinOpsDb {
protected:
    // Held as a member so that the scope covers the whole test body, where test::ClassOf is asked
    // for the class of a returned record.
    test::TaggedRecClassesScope classes_;

    // Adds one transaction row. The sequence is 64 bits wide because one test stores a number
    // above 2^31. The defaults, symbol ACME and lot 0, let a test name only what matters to it.
    void Trn(std::int64_t seq, const char* acct, TDateTime date, const char* tac, bool perturbed,
             const char* symbol = "ACME", int lot = 0) {
        // The cast gives Variant the same argument type on each platform, whether std::int64_t is
        // long or long long there.
        Insert(kPTR, {{"PTR_Sequence", Variant(static_cast<long long>(seq))},
                      {"PTR_ClientAccountNumber", acct},
                      {"PTR_Date", Variant::FromDate(date)},
                      {"PTR_TAC", tac},
                      {"PTR_Symbol", symbol},
                      {"PTR_Lot", lot},
                      {"PTR_Perturbed", perturbed}});
    }
    // Adds one reconciliation row. The client account and the broker-dealer account are separate
    // columns, so a test can ask by either one and see that the other does not match.
    void Recon(int seq, const char* acct, const char* bdAcct, TDateTime date, const char* symbol) {
        Insert(kARC, {{"ARC_Sequence", seq},
                      {"ARC_ClientAccountNumber", acct},
                      {"ARC_BrokerDealerAcctNo", bdAcct},
                      {"ARC_ReconDate", Variant::FromDate(date)},
                      {"ARC_Symbol", symbol}});
    }
};

// ---- perturbed sets

TEST_P(ChangedDb, PerturbedTransactionsByExceptedRowAndCodeClass) {
    const TDateTime d = Day(2024, 3, 1);
    // Row 0 is there because 0 is a real sequence number: excepting 0 has to remove it, while -1
    // excepts nothing.
    Trn(0, "A1", d, "BUY", true);
    Trn(1, "A1", d, "SLS", true);
    Trn(2, "A1", d, "SLL", true);
    // Lot -1 on this row and on row 6 is what separates the specific-lot case from the other
    // closing rows: row 2 has the same code as row 6 but lot 0.
    Trn(3, "A1", d, "DLV", true, "ACME", -1);
    Trn(4, "A1", d, "DV+", true);
    Trn(5, "A1", d, "RCV", true);
    Trn(6, "A1", d, "SLL", true, "ACME", -1);
    // Rows 7 and 8 must stay out of each result below, the first because it is not perturbed, the
    // second because it belongs to A2.
    Trn(7, "A1", d, "DV+", false);
    Trn(8, "A2", d, "DV+", true);
    // The code classes the cases rely on.
    ASSERT_TRUE(IsTacCalcTax(TacFromCode("DV+")) && !IsTacClosesLot(TacFromCode("DV+")));
    // These are ASSERTs because the expected sets below are derived from the code classes; if a
    // class differed, the later failures would say nothing about the filters.
    ASSERT_TRUE(IsTacCalcTax(TacFromCode("SLL")) && IsTacClosesLot(TacFromCode("SLL")));
    ASSERT_TRUE(IsTacClosesLot(TacFromCode("DLV")));
    ASSERT_FALSE(IsTacCalcTax(TacFromCode("BUY")) || IsTacCalcTax(TacFromCode("SLS")) ||
                 IsTacCalcTax(TacFromCode("RCV")));

    using Seqv = std::vector<std::int64_t>;
    EXPECT_EQ(Seqs(*Ops().GetPerturbedPTRrecs("A1", "*", -1)), (Seqv{0, 1, 2, 3, 4, 5, 6}));
    // The same rows with 0 excepted: only row 0 goes. Were 0 taken to mean "no exception", this
    // set would equal the one before.
    EXPECT_EQ(Seqs(*Ops().GetPerturbedPTRrecs("A1", "*", 0)), (Seqv{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Seqs(*Ops().GetPerturbedPTRrecs("A1", "*", 4)), (Seqv{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(test::ClassOf(Ops().GetPerturbedPTRrecs("A1", "*", -1).get()), TRecClass::PTRrec);

    // Expected rows by type: SLL, DLV and DV+ make up the calc-tax set {2, 3, 4, 6}. DV+ is the
    // one among them that closes no lot, so non-close gives {4}, and excepting 4 empties it. The
    // closing rows are {2, 3, 6}, and lot -1 narrows those to {3, 6}. Excepting 0 changes nothing
    // in the closing set, as the BUY row was not in it.
    struct Case {
        TTacLotType type;
        std::int64_t except;
        Seqv seqs;
    } cases[] = {
        {tltAll, -1, {0, 1, 2, 3, 4, 5, 6}},
        {tltCalcTaxTacs, -1, {2, 3, 4, 6}},
        {tltNonCloseTacs, -1, {4}},
        {tltNonCloseTacs, 4, {}},
        {tltCloseTacs, -1, {2, 3, 6}},
        {tltCloseTacs, 0, {2, 3, 6}},
        {tltSpecLotCloseTac, -1, {3, 6}},
        {tltRCVtac, -1, {5}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetTaxPerturbedPTRrecs("A1", "*", c.except, c.type);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PTRrec);
        // All cases share this one check, so the type and the excepted number are printed to show
        // which case failed.
        EXPECT_EQ(Seqs(*rec), c.seqs) << "type " << static_cast<int>(c.type) << " except " << c.except;
    }
}

TEST_P(ChangedDb, PerturbedPositionsHaveBit30SetAndBit31Clear) {
    const bool sqlite = GetParam() == DbBackend::SQLite;
    // One position row to insert. The bits are held in 64 bits so that the same field can carry
    // both the negative 32-bit form and the large positive form.
    struct Row {
        int seq;
        TDateTime date;
        std::int64_t bits;
    };
    // Row 2 carries bit 30 among other bits, so a comparison of the whole value with bit 30 would
    // miss it. Row 4 has bit 29 but not bit 30. Row 6 holds -1073741824, which is 0xC0000000 in 32
    // bits: bit 30 is set, but so is bit 31, and that keeps it out. Row 7 holds the same pattern
    // as the positive number 3221225472 and is inserted on SQLite only.
    std::vector<Row> rows = {
        {1, Day(2024, 3, 1), kBit30},
        {2, Day(2024, 3, 1), kBit30 | (1 << 29) | 5},
        {3, Day(2024, 4, 1), kBit30 | 1},
        {4, Day(2024, 4, 1), (1 << 29) | 1},
        {5, Day(2024, 4, 1), 0},
        // bits 30 and 31 as a 32-bit column keeps them
        {6, Day(2024, 4, 1), -kBit30},
    };
    // and as a 64-bit column keeps them
    if (sqlite) rows.push_back({7, Day(2024, 4, 1), kBit31 + kBit30});
    for (const Row& r : rows)
        Insert(kPPO, {{"PPO_Sequence", r.seq},
                      {"PPO_ClientAccountNumber", "A1"},
                      {"PPO_Date", Variant::FromDate(r.date)},
                      {"PPO_ProgCtrlBits", Variant(static_cast<long long>(r.bits))}});
    // This row has the right bits and the date of rows 1 and 2, so only the account condition can
    // keep it out.
    Insert(kPPO, {{"PPO_Sequence", 8}, {"PPO_ClientAccountNumber", "A2"}, {"PPO_Date", DayV(2024, 3, 1)},
                  {"PPO_ProgCtrlBits", Variant(static_cast<long long>(kBit30))}});

    using Seqv = std::vector<std::int64_t>;
    // Date 0 means any date and gives rows 1 to 3. Any other date must match exactly: 1 March
    // gives rows 1 and 2 without the April row, and 1 May, which has no rows, gives an empty set.
    struct Case {
        TDateTime date;
        std::int64_t except;
        Seqv seqs;
    } cases[] = {
        {0, -1, {1, 2, 3}},
        {0, 2, {1, 3}},
        {Day(2024, 3, 1), -1, {1, 2}},
        {Day(2024, 4, 1), -1, {3}},
        {Day(2024, 5, 1), -1, {}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetPerturbedPPOrecs("A1", c.date, "*", c.except);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PPOrec);
        EXPECT_EQ(Seqs(*rec), c.seqs) << "date " << c.date << " except " << c.except;
    }
}

TEST_P(ChangedDb, PerturbedValuationsAndFundTransactionsKeepTheEarliestDateOnRequest) {
    // Row 1 has the earliest date but is not perturbed, so the earliest date has to be sought
    // among the perturbed rows alone. That date is 5 March, and two rows share it.
    for (auto [seq, date, perturbed] : {std::tuple{1, Day(2024, 3, 1), false}, std::tuple{2, Day(2024, 3, 5), true},
                                        std::tuple{3, Day(2024, 3, 5), true}, std::tuple{4, Day(2024, 3, 9), true}}) {
        Insert(kPVL, {{"PVL_Sequence", seq}, {"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", Variant::FromDate(date)},
                      {"PVL_Perturbed", perturbed}});
        // The fund table gets the same numbers, dates and marks, so both queries can be held to
        // the same expected sets.
        Insert(kPFT, {{"PFT_Sequence", seq}, {"PFT_PortfolioId", "F1"}, {"PFT_FAccountNum", "1000"},
                      {"PFT_Date", Variant::FromDate(date)}, {"PFT_Perturbed", perturbed}});
    }
    using Seqv = std::vector<std::int64_t>;
    auto allPvl = Ops().GetPerturbedPVLrecs("A1", "*", false);
    EXPECT_EQ(test::ClassOf(allPvl.get()), TRecClass::PVLrec);
    EXPECT_EQ(Seqs(*allPvl), (Seqv{2, 3, 4}));
    // With the last argument true, the rows of 5 March remain and row 4 of 9 March goes. The
    // select names the sequence column alone, so the date filter must work without the date being
    // asked for.
    EXPECT_EQ(Seqs(*Ops().GetPerturbedPVLrecs("A1", "PVL_Sequence", true)), (Seqv{2, 3}));
    auto allPft = Ops().GetPerturbedPFTrecs("F1", "*", false);
    EXPECT_EQ(test::ClassOf(allPft.get()), TRecClass::PFTrec);
    EXPECT_EQ(Seqs(*allPft), (Seqv{2, 3, 4}));
    EXPECT_EQ(Seqs(*Ops().GetPerturbedPFTrecs("F1", "PFT_Sequence", true)), (Seqv{2, 3}));
    // A fund without rows gives an open, empty set and not null; Seqs dereferences the result and
    // looks up its sequence field.
    EXPECT_EQ(Seqs(*Ops().GetPerturbedPFTrecs("F2", "*", false)), Seqv{});
}

TEST_P(ChangedDb, FundTransactionSetsCarryTheFundAndAccountColumns) {
    // One row that satisfies both queries used below: it is perturbed, and it is dated after 1
    // March, the start of the next-row query.
    Insert(kPFT, {{"PFT_Sequence", 1}, {"PFT_PortfolioId", "F1"}, {"PFT_FAccountNum", "1000"},
                  {"PFT_Date", DayV(2024, 3, 5)}, {"PFT_TAC", "BUY"}, {"PFT_Perturbed", true}});
    // The selects differ in what is left to add: both key columns, only the portfolio because the
    // account is already named in lower case, neither because both are named, and neither because
    // the star brings them all.
    struct Case {
        const char* select;
        std::vector<std::string> columns;  // each must be there exactly once
    } cases[] = {
        {"PFT_Sequence", {"PFT_Sequence", "PFT_PortfolioId", "PFT_FAccountNum"}},
        {"PFT_Sequence,pft_faccountnum", {"PFT_Sequence", "PFT_PortfolioId", "PFT_FAccountNum"}},
        {"PFT_PortfolioId, PFT_FAccountNum", {"PFT_PortfolioId", "PFT_FAccountNum"}},
        {"*", {"PFT_Sequence", "PFT_PortfolioId", "PFT_FAccountNum", "PFT_TAC"}},
    };
    for (const Case& c : cases) {
        for (bool nextRow : {false, true}) {
            // The empty TacSet must not filter by code, as the BUY row is expected back. Both
            // branches yield a record pointer, so the column check below serves both queries.
            auto rec = nextRow ? Ops().GetEarliestNextPFTrec("F1", "*", Day(2024, 3, 1), TacSet(), false, c.select)
                               : Ops().GetPerturbedPFTrecs("F1", c.select, false);
            ASSERT_TRUE(rec->IsOnRecord()) << c.select;
            const std::vector<std::string> names = rec->FieldNames();
            for (const std::string& col : c.columns) {
                // SameText ignores case, so pft_faccountnum counts as PFT_FAccountNum. An exact
                // count of 1 catches a column that is missing (0) as well as one that was added a
                // second time (2).
                const auto same = [&](const std::string& n) { return SameText(n, col); };
                EXPECT_EQ(std::count_if(names.begin(), names.end(), same), 1)
                    << c.select << " " << col << (nextRow ? " (next row)" : " (perturbed)");
            }
        }
    }
}

// ---- access by sequence number

TEST_P(ChangedDb, SequenceLookupsMakeTheClassOfTheirTable) {
    // A single look-up and a list look-up may make different classes for the same type. Type 6
    // gives the plain ADOrec for one number but AALrec for a list, while type 21 gives SLTrec for
    // one and ADOrec for a list, so neither column can be derived from the other.
    struct Case {
        int rectype;
        TRecClass one, list;
    } cases[] = {
        {4, TRecClass::ATBrec, TRecClass::ATBrec},   {5, TRecClass::ARCrec, TRecClass::ARCrec},
        {6, TRecClass::ADOrec, TRecClass::AALrec},   {7, TRecClass::ADOrec, TRecClass::AFRrec},
        {8, TRecClass::ADOrec, TRecClass::ANTrec},   {10, TRecClass::ADOrec, TRecClass::AIRrec},
        {11, TRecClass::ATXrec, TRecClass::ATXrec},  {12, TRecClass::PTRrec, TRecClass::PTRrec},
        {13, TRecClass::PVLrec, TRecClass::PVLrec},  {14, TRecClass::PPOrec, TRecClass::PPOrec},
        {16, TRecClass::PFArec, TRecClass::PFArec},  {17, TRecClass::PFTrec, TRecClass::PFTrec},
        {18, TRecClass::PFCrec, TRecClass::PFCrec},  {21, TRecClass::SLTrec, TRecClass::ADOrec},
        {24, TRecClass::ADOrec, TRecClass::SDHrec},  {27, TRecClass::CRGrec, TRecClass::CRGrec},
        {28, TRecClass::COLrec, TRecClass::COLrec},  {30, TRecClass::PFSrec, TRecClass::PFSrec},
        {22, TRecClass::ADOrec, TRecClass::ADOrec},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(SequenceFieldName(c.rectype).empty()) << c.rectype;
        // This test inserts no rows, so the class has to follow from the record type and not from
        // a row that was found.
        auto one = Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(c.rectype), 1, "*");
        ASSERT_TRUE(one) << c.rectype;
        EXPECT_EQ(test::ClassOf(one.get()), c.one) << c.rectype;
        StringList seqs;
        seqs.Add("1");
        auto list = Ops().GetADOrecsWithSeqNums(static_cast<std::uint8_t>(c.rectype), seqs, "*");
        ASSERT_TRUE(list) << c.rectype;
        EXPECT_EQ(test::ClassOf(list.get()), c.list) << c.rectype;
    }
    // A type without a sequence column (securities, mutual-fund data ...) has no sequence look-ups.
    ASSERT_TRUE(SequenceFieldName(26).empty());
    // Goes through the types that have a table but no sequence column and skips the others. Each
    // look-up must answer with null here, unlike an unmatched number in a table with sequences,
    // which gives an empty set.
    for (int rectype = 1; rectype <= 30; ++rectype) {
        if (!SequenceFieldName(rectype).empty() || RecTypeTableName(rectype).empty()) continue;
        StringList seqs;
        EXPECT_EQ(Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(rectype), 1, "*"), nullptr) << rectype;
        EXPECT_EQ(Ops().GetPTRrecWithSeqNum(static_cast<std::uint8_t>(rectype), 1, "*"), nullptr) << rectype;
        EXPECT_EQ(Ops().GetADOrecsWithSeqNums(static_cast<std::uint8_t>(rectype), seqs, "*"), nullptr) << rectype;
        // The list must come back untouched. For a type with sequences an empty list is filled
        // with "-1", as the next test shows, so the type has to be refused before that happens.
        EXPECT_EQ(seqs.Count(), 0) << rectype;
    }
}

TEST_P(ChangedDb, SequenceListsAndSixtyFourBitNumbers) {
    // 2147483653, beyond the largest signed 32-bit number. Cut to its low 32 bits and read as
    // signed it becomes -2147483643, which one of the search cases uses.
    const std::int64_t big = kBit31 + 5;
    const TDateTime d = Day(2024, 3, 1);
    Trn(3, "A1", d, "BUY", true);
    Trn(5, "A1", d, "BUY", true);
    Trn(big, "A1", d, "BUY", true);
    Trn(9, "A1", d, "BUY", true);

    // An empty list is changed by the call: "-1" is put into the caller's own list, and the result
    // is an open set without rows.
    StringList empty;
    auto none = Ops().GetADOrecsWithSeqNums(kPTR, empty, "*");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->IsOnRecord());
    ASSERT_EQ(empty.Count(), 1);
    EXPECT_EQ(empty[0], "-1");

    StringList two;
    two.Add("9");
    two.Add(std::to_string(big));
    EXPECT_EQ(Seqs(*Ops().GetADOrecsWithSeqNums(kPTR, two, "*")), (std::vector<std::int64_t>{9, big}));
    EXPECT_EQ(Seqs(*Ops().GetADOrecWithSeqNum(kPTR, big, "*")), std::vector<std::int64_t>{big});
    EXPECT_EQ(Seqs(*Ops().GetPTRrecWithSeqNum(kPTR, 5, "*")), std::vector<std::int64_t>{5});

    auto all = Ops().GetPerturbedPTRrecs("A1", "*", -1);
    const Field& seq = all->FieldByName("PTR_Sequence");
    // The found cases cover small numbers and the big one. The missed cases are a positive number
    // without a row, zero, and two negative numbers.
    struct Case {
        std::int64_t wanted;
        bool found;
    } cases[] = {{big, true}, {3, true}, {9, true}, {5, true}, {4, false}, {0, false}, {-1, false},
                 // the low 32 bits of the big number, read sign-extended, are no match either
                 {static_cast<std::int32_t>(static_cast<std::uint32_t>(big)), false}};
    for (const Case& c : cases) {
        // Each search starts from the last row, which makes the outcomes distinguishable: a miss
        // on 4 ends on row 1, while 0 or a negative number leaves the cursor on the last row.
        all->FsLast();
        const std::int64_t before = seq.AsLargeInt();
        EXPECT_EQ(Ops().FindADOrecForSeqNum(kPTR, *all, c.wanted), c.found) << c.wanted;
        if (c.found) EXPECT_EQ(seq.AsLargeInt(), c.wanted);
        else if (c.wanted > 0) EXPECT_EQ(all->RecNo(), 1) << c.wanted;  // the walk ends on the first row
        else EXPECT_EQ(seq.AsLargeInt(), before) << c.wanted;             // nothing moves
    }
    auto nothing = Ops().GetPerturbedPTRrecs("B1", "*", -1);
    // Searching an empty set answers false and does not throw.
    EXPECT_FALSE(Ops().FindADOrecForSeqNum(kPTR, *nothing, 3));
    EXPECT_FALSE(Ops().FindADOrecForSeqNum(3, *all, 3));  // accounts have no sequence column
}

TEST_P(ChangedDb, ValueForKeyReadsOneColumnOrNothing) {
    Trn(7, "A1", Day(2024, 3, 1), "DV+", false, "BOLT");
    // The query takes the field as an 8-bit number, hence the cast of the looked-up id.
    const auto symbol = static_cast<std::uint8_t>(F(kPTR, "PTR_Symbol"));
    EXPECT_EQ(Ops().GetValueForPrimeFldValue(kPTR, Variant(7), symbol), "BOLT");
    EXPECT_EQ(Ops().GetValueForPrimeFldValue(kPTR, Variant(8), symbol), "");
    // A field the table lacks is the caller's mistake, not an empty value.
    EXPECT_THROW(Ops().GetValueForPrimeFldValue(kPTR, Variant(7), 0), Exception);
}

TEST_P(ChangedDb, PositionValuesUseTheUsersDecimals) {
    // The two settings differ, 2 for prices and 0 for amounts, so mixing them up would change the
    // result.
    Ops().UserPrefs().PriceDecPlaces = 2;
    Ops().UserPrefs().AmountDecPlaces = 0;
    Currency value, accrued, local, localAccrued;
    double price = 12.3456, factor = 1, rate = 1;
    Ops().RecalcPositionValues(kPPO, "ACME", opt_NotOption, false, false, false, false, Currency(0), value, accrued,
                               local, localAccrued, 0, price, factor, rate, 0, Day(2024, 3, 1), 10);
    // The expected side has its own copies of price, factor and rate. The price is compared after
    // the calls, so the second call must not start from a variable the first one was given.
    Currency eValue, eAccrued, eLocal, eLocalAccrued;
    double ePrice = 12.3456, eFactor = 1, eRate = 1;
    // The expected values come from CalcPositionValue itself with 2 and 0 written out. The test
    // shows that the user's settings reach the calculation; it does not check the arithmetic.
    CalcPositionValue(kPPO, "ACME", opt_NotOption, 2, 0, false, false, false, false, Currency(0), eValue, eAccrued,
                      eLocal, eLocalAccrued, 0, ePrice, eFactor, eRate, 0, Day(2024, 3, 1), 10);
    EXPECT_EQ(value, eValue);
    EXPECT_EQ(local, eLocal);
    EXPECT_EQ(price, ePrice);
}

// ---- earliest-next and latest-prior transactions

TEST_P(ChangedDb, EarliestNextAndLatestPriorTransactionsByAccountForm) {
    // Rows 2 and 3 share 5 March and differ in code and mark. Row 4 is the earliest after 1 March
    // but has symbol BOLT. Row 6 belongs to an account whose number really begins with a comma.
    Trn(1, "A1", Day(2024, 3, 1), "BUY", false);
    Trn(2, "A1", Day(2024, 3, 5), "BUY", false);
    Trn(3, "A1", Day(2024, 3, 5), "DV+", true);
    Trn(4, "A2", Day(2024, 3, 4), "BUY", false, "BOLT");
    Trn(5, "A2", Day(2024, 3, 9), "SLL", false);
    Trn(6, ",A1", Day(2024, 3, 7), "BUY", false);
    using Seqv = std::vector<std::int64_t>;
    // The bound is strict: from 1 March, A1 gives 5 March and not row 1. Filters act before the
    // date is chosen: for A1 and A2 the next date is 4 March, but with ACME the BOLT row drops out
    // and it becomes 5 March. ",A1" is one account and not a list, so it finds row 6 alone.
    struct Case {
        const char* accts;
        TDateTime date;
        const char* symbol;
        TacSet tacs;
        bool unperturbed, latestPrior;
        Seqv seqs;
    } cases[] = {
        {"A1", Day(2024, 3, 1), "", TacSet(), false, false, {2, 3}},
        {"A1", Day(2024, 3, 1), "*", TacSet(), true, false, {2}},
        {"A1", Day(2024, 3, 1), "", TacSet{TacFromCode("DV+")}, false, false, {3}},
        {"A1,A2", Day(2024, 3, 1), "", TacSet(), false, false, {4}},
        {"A1,A2", Day(2024, 3, 1), "ACME", TacSet(), false, false, {2, 3}},
        {",A1", Day(2024, 3, 1), "", TacSet(), false, false, {6}},
        {"*", Day(2024, 3, 5), "ACME", TacSet(), false, false, {6}},
        {"", Day(2024, 3, 7), "ACME", TacSet(), false, false, {5}},
        {"A1", Day(2024, 3, 6), "", TacSet(), false, true, {2, 3}},
        {"A1", Day(2024, 3, 5), "", TacSet(), false, true, {1}},
        {"A2,A1", Day(2024, 3, 9), "", TacSet(), false, true, {2, 3}},
        {"A2,A1", Day(2024, 3, 9), "", TacSet{TacFromCode("BUY")}, true, true, {2}},
    };
    for (const Case& c : cases) {
        // The last argument turns the search round. Before 9 March, "A2,A1" gives rows 2 and 3 of
        // 5 March; row 6 of 7 March is later but belongs to ",A1".
        auto rec = Ops().GetEarliestNextPTRrec(c.accts, c.date, c.symbol, c.tacs, c.unperturbed, "*", c.latestPrior);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PTRrec);
        EXPECT_EQ(Seqs(*rec), c.seqs) << c.accts << " " << c.date << (c.latestPrior ? " prior" : " next");
    }
    // The latest-prior form is left on the last row of its date.
    auto prior = Ops().GetLatestPriorPTRrec("A1", Day(2024, 3, 6), "", TacSet(), false, "*");
    // Both rows of 5 March must be there, or the row number checked next could not tell the last
    // row from the first.
    ASSERT_EQ(prior->RecordCount(), 2);
    EXPECT_EQ(prior->RecNo(), 2);
}

TEST_P(ChangedDb, FirstTransactionDateOfAccounts) {
    // Asked before any row is inserted: 0 is the answer for "no transaction", as it is for the
    // unknown A3 later.
    EXPECT_EQ(Ops().GetFirstTrnDateForAccts("A1", ""), 0);
    Trn(1, "A1", Day(2024, 3, 5), "BUY", true, "BOLT");
    Trn(2, "A1", Day(2024, 3, 8), "BUY", false);
    Trn(3, "A2", Day(2024, 2, 1), "BUY", false);
    // Row 1 is perturbed and still counts. With ACME it drops out by its BOLT symbol, and the date
    // moves to 8 March.
    EXPECT_EQ(Ops().GetFirstTrnDateForAccts("A1", ""), Day(2024, 3, 5));
    EXPECT_EQ(Ops().GetFirstTrnDateForAccts("A1", "ACME"), Day(2024, 3, 8));
    // The result is the earliest date over all listed accounts, here A2's 1 February, and not one
    // date per account.
    EXPECT_EQ(Ops().GetFirstTrnDateForAccts("A1,A2", "*"), Day(2024, 2, 1));
    EXPECT_EQ(Ops().GetFirstTrnDateForAccts("A3", ""), 0);
    // Every account and every symbol: the row choice runs over the whole table.
    EXPECT_EQ(Ops().GetFirstTrnDateForAccts("*", ""), Day(2024, 2, 1));
}

// ---- reconciliation and open-lot rows

TEST_P(ChangedDb, RelevantReconRowsAreThoseOfTheLatestDateFromTheBusinessDayBefore) {
    // Thursday 16 May to Tuesday 21 May 2024; the Monday of kFinOpsToday has no rows.
    Recon(1, "A1", "BD-1", Day(2024, 5, 16), "ACME");
    Recon(2, "A1", "BD-1", Day(2024, 5, 17), "ACME");
    Recon(3, "A1", "BD-1", Day(2024, 5, 17), "BOLT");
    Recon(4, "A1", "BD-1", Day(2024, 5, 21), "ACME");
    Recon(5, "A2", "BD-2", Day(2024, 5, 17), "ACME");
    using Seqv = std::vector<std::int64_t>;
    // For Monday 20 May the window opens on Friday 17 May, the business day before, and the latest
    // date with rows is taken: rows 2 and 3, without row 1 of the 16th. For the 22nd the window
    // reaches back to the 21st and finds row 4; for the 23rd it opens on the 22nd and finds
    // nothing. The 0.75 case shows that a time of day does not matter. With bdAcct set, the text
    // is matched with the broker-dealer number, so "A1" finds nothing.
    struct Case {
        const char* acct;
        TDateTime date;
        const char* symbol;
        bool bdAcct;
        Seqv seqs;
    } cases[] = {
        {"A1", test::kFinOpsToday, "", false, {2, 3}},
        {"A1", test::kFinOpsToday + 0.75, "*", false, {2, 3}},
        {"A1", test::kFinOpsToday, "BOLT", false, {3}},
        {"BD-1", test::kFinOpsToday, "", true, {2, 3}},
        {"A1", test::kFinOpsToday, "", true, {}},
        {"A1", Day(2024, 5, 17), "", false, {2, 3}},
        {"A1", Day(2024, 5, 21), "", false, {4}},
        {"A1", Day(2024, 5, 22), "", false, {4}},
        {"A1", Day(2024, 5, 23), "", false, {}},
        {"A1", Day(2024, 5, 19), "", false, {2, 3}},  // a Sunday: from the Friday before
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetRelevARCrecsForDateAndSymbol(c.acct, c.date, c.symbol, "ARC_Sequence", c.bdAcct);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::ARCrec);
        EXPECT_EQ(Seqs(*rec), c.seqs) << c.acct << " " << c.date << " " << c.symbol;
    }
}

TEST_P(ChangedDb, ReconRowsByAccountListsSymbolAndDate) {
    Recon(1, "A1", "BD-1", Day(2024, 5, 16), "ACME");
    // The apostrophe in this account number must survive being put into a condition, alone and as
    // part of a list.
    Recon(2, "O'Neil", "BD-2", Day(2024, 5, 17), "ACME");
    Recon(3, "A1", "BD-3", Day(2024, 5, 17), "BOLT");
    using Seqv = std::vector<std::int64_t>;
    // An empty text and a star both mean any value, and date 0 means any date. The two account
    // lists apply together when both are given. A list entry that already has quotes, such as
    // 'BD-3', must match like a plain one.
    struct Case {
        const char* bdAccts;
        const char* accts;
        const char* symbol;
        TDateTime date;
        Seqv seqs;
    } cases[] = {
        {"*", "", "", 0, {1, 2, 3}},
        {"BD-1,BD-2", "*", "", 0, {1, 2}},
        {"", "O'Neil,A1", "ACME", 0, {1, 2}},
        {"'BD-3'", "A1", "*", 0, {3}},
        {"", "A1", "", Day(2024, 5, 17), {3}},
        {"", "O'Neil", "", 0, {2}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetARCRecs(c.bdAccts, c.accts, c.symbol, "*", c.date);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::ARCrec);
        EXPECT_EQ(Seqs(*rec), c.seqs) << c.bdAccts << " / " << c.accts;
    }
    // The comparator text sets the direction, whatever the method's name says. Both bounds are
    // strict: before the 17th only row 1 of the 16th is left for A1, and after the 16th only row
    // 3.
    EXPECT_EQ(Seqs(*Ops().GetLatestARCrecPriorToDate("A1", Day(2024, 5, 17), "*", "LatestPrior")), Seqv{1});
    EXPECT_EQ(Seqs(*Ops().GetLatestARCrecPriorToDate("A1", Day(2024, 5, 16), "*", "EarliestNext")), Seqv{3});
}

TEST_P(ChangedDb, OpenLotRowsOfAnAccountFromTheFirstRow) {
    Insert(kCOL, {{"COL_Sequence", 1}, {"COL_PfAcctNumber", "A1"}, {"COL_Symbol", "ACME"}});
    Insert(kCOL, {{"COL_Sequence", 2}, {"COL_PfAcctNumber", "A1"}, {"COL_Symbol", "BOLT"}});
    // Same symbol as row 1 but another account, so only the account condition keeps it out of the
    // sets for A1.
    Insert(kCOL, {{"COL_Sequence", 3}, {"COL_PfAcctNumber", "A2"}, {"COL_Symbol", "ACME"}});
    using Seqv = std::vector<std::int64_t>;
    auto all = Ops().GetCOLRecs("A1", "*", "*");
    EXPECT_EQ(test::ClassOf(all.get()), TRecClass::COLrec);
    // Checked before Seqs, which moves the cursor. The set must arrive standing on its first row.
    EXPECT_EQ(all->RecNo(), 1);
    EXPECT_EQ(Seqs(*all), (Seqv{1, 2}));
    EXPECT_EQ(Seqs(*Ops().GetCOLRecs("A1", "", "*")), (Seqv{1, 2}));
    EXPECT_EQ(Seqs(*Ops().GetCOLRecs("A1", "BOLT", "COL_Sequence")), Seqv{2});
    EXPECT_EQ(Seqs(*Ops().GetCOLRecs("A3", "", "*")), Seqv{});
}

// Instantiates the suite for both engines. A TEST_P body does not run without an instantiation.
QV_BOTH_BACKENDS(ChangedDb);

}  // namespace
}  // namespace qv::changed_test
