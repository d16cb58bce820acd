/*
 * Converts three-character transaction codes to small numbers and back, tests numbers against
 * fixed class sets, and reads, writes and compares lot field values. What is known about a code
 * comes from constant tables in which the entry's index is its number. The sets for gains,
 * dividends, interest, splits and tax are gathered by running the real codes through the class
 * tests, so a change in the class table reaches them without edits here. The code list and the
 * trade set are built on first use and kept; the other gathered sets are built again on each call.
 */
#include "foundation/QVTacCodes.h"

#include <array>

#include "foundation/QVTacCodes_table.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {

using tacdata::kEntries;
using tacdata::kLastCode;

namespace {

// ROI has no entry in 1..kLastCode, so the loops over the table miss it and the conversions treat
// it separately.
constexpr std::string_view kROI = "ROI";

// Returns a view into the constant table, without a copy and without a range check: callers pass
// 1..kLastCode.
std::string_view CodeOf(int tac) { return kEntries[tac].substr(0, 3); }

// The enum value is the index into kClassSets, so both must keep the same order; a class inserted
// in only one of them would shift the tests behind it.
bool InClass(tacdata::TacClass cls, TacNum tac) noexcept {
    return tacdata::kClassSets[static_cast<int>(cls)].Has(tac);
}

}  // namespace

// C++ runs the initializer of a local static once, even when several threads arrive together.
// Entries are added from 0 without gaps, which keeps index and number equal; Trim drops the blank
// behind a three-character code.
const StringList& TacCodeList() {
    static const StringList list = [] {
        StringList l;
        for (int n = 0; n <= kLastCode; ++n) l.Add(Trim(kEntries[n].substr(0, 4)));
        return l;
    }();
    return list;
}

// Scans the table and takes the first match, ignoring case. Text after the third character is cut
// off first, so "buy" and "BUYX" both give 1, while a shorter text such as "BU" matches no full
// code and gives 0.
TacNum TacFromCode(std::string_view code) {
    const std::string_view head = code.substr(0, 3);
    // Same result as searching TacCodeList (entry 0 "???" gives 0 either way), without needing it built.
    for (int n = 1; n <= kLastCode; ++n)
        if (SameText(head, CodeOf(n))) return static_cast<TacNum>(n);
    // Unlike the table search this comparison minds case: "roi" gives 0.
    return head == kROI ? kTacROI : kTacNone;
}

std::string TacToCode(TacNum tac) {
    if (tac == kTacROI) return std::string(kROI);
    if (tac >= 1 && tac <= kLastCode) return std::string(CodeOf(tac));
    return "???";
}

// The limit is the entry count and not kLastCode, so entries behind the last real code have a
// description too. The text starts at position 4, behind the code and its separator; substr throws
// for a shorter entry, so each entry needs at least four characters.
std::string TacDescription(TacNum tac, bool fixCapitals) {
    if (tac == kTacNone || tac >= tacdata::kEntryCount) return {};
    std::string d(kEntries[tac].substr(4));
    return fixCapitals ? FixInnerCapitals(d) : d;
}

// Adds to the list without clearing it. The excluded codes are given by number, and the names
// beside them are only comments: renumbering the table means updating these numbers, or the wrong
// codes disappear from the pick lists.
void FillTacCodeList(StringList& list) {
    // Codes booked only by the program itself, never picked by hand.
    constexpr ByteSet kNotOffered = {73 /*MIS*/, 77 /*DVA*/, 78 /*INA*/, 79 /*SGA*/, 80 /*CGA*/, 86 /*NQA*/};
    for (int n = 1; n <= kLastCode; ++n)
        if (!kNotOffered.Has(n)) list.Add(std::string(CodeOf(n)));
}

std::string TacSetToSqlList(const TacSet& set) {
    std::string out;
    for (int n = 1; n <= kLastCode; ++n)
        if (set.Has(n)) {
            out += '\'';
            out += CodeOf(n);
            out += "',";
        }
    if (set.Has(kTacROI))
        out += "'ROI'";
    else if (!out.empty())
        out.pop_back();
    return out;
}

// A misspelled code is dropped without notice and merely makes the set smaller. The pointers must
// not be null, since each one is turned into a string_view.
TacSet TacSetOf(std::initializer_list<const char*> codes) {
    TacSet set;
    for (const char* code : codes)
        if (const TacNum tac = TacFromCode(code); tac != 0) set.Include(tac);
    return set;
}

TacSet TacSetFromCommaText(std::string_view text) {
    StringList items;
    items.SetCommaText(text);
    TacSet set;
    for (int i = 0; i < items.Count(); ++i) {
        const TacNum tac = TacFromCode(items[i]);
        if (tac != kTacNone) set.Include(tac);
    }
    return set;
}

// This test and those that follow are single lookups in a prepared set and accept any byte value.
// A new class needs an enum value, its set at the same position in the table, a function here and
// its declaration.
bool IsTacBuyType(TacNum tac) noexcept { return InClass(tacdata::TacClass::BuyType, tac); }
bool IsTacSellType(TacNum tac) noexcept { return InClass(tacdata::TacClass::SellType, tac); }
bool IsTacDividend(TacNum tac) noexcept { return InClass(tacdata::TacClass::Dividend, tac); }
bool IsTacNonQualDividend(TacNum tac) noexcept { return InClass(tacdata::TacClass::NonQualDividend, tac); }
bool IsTacInterest(TacNum tac) noexcept { return InClass(tacdata::TacClass::Interest, tac); }
bool IsTacReturnOfCapital(TacNum tac) noexcept { return InClass(tacdata::TacClass::ReturnOfCapital, tac); }
bool IsTacShortTermGainDist(TacNum tac) noexcept { return InClass(tacdata::TacClass::ShortTermGainDist, tac); }
bool IsTacLongTermGainDist(TacNum tac) noexcept { return InClass(tacdata::TacClass::LongTermGainDist, tac); }
bool IsTacGainDist(TacNum tac) noexcept { return InClass(tacdata::TacClass::GainDist, tac); }
bool IsTacMgmtFee(TacNum tac) noexcept { return InClass(tacdata::TacClass::MgmtFee, tac); }
bool IsTacFundAdminFee(TacNum tac) noexcept { return InClass(tacdata::TacClass::FundAdminFee, tac); }
bool IsTacFundOrOtherFee(TacNum tac) noexcept { return InClass(tacdata::TacClass::FundOrOtherFee, tac); }
bool IsTacAdvisoryFee(TacNum tac) noexcept { return InClass(tacdata::TacClass::AdvisoryFee, tac); }
bool IsTacProfitConcession(TacNum tac) noexcept { return InClass(tacdata::TacClass::ProfitConcession, tac); }
bool IsTacExpenseOrFee(TacNum tac) noexcept { return InClass(tacdata::TacClass::ExpenseOrFee, tac); }
bool IsTacOtherDistribution(TacNum tac) noexcept { return InClass(tacdata::TacClass::OtherDistribution, tac); }
bool IsTacCashIn(TacNum tac) noexcept { return InClass(tacdata::TacClass::CashIn, tac); }
bool IsTacCashOut(TacNum tac) noexcept { return InClass(tacdata::TacClass::CashOut, tac); }
bool IsTacSharesIn(TacNum tac) noexcept { return InClass(tacdata::TacClass::SharesIn, tac); }
bool IsTacSharesOut(TacNum tac) noexcept { return InClass(tacdata::TacClass::SharesOut, tac); }
bool IsTacSignedQty(TacNum tac) noexcept { return InClass(tacdata::TacClass::SignedQty, tac); }
// Read from a set of its own, not combined here from the three share classes; the table has to
// keep the union true.
bool IsTacAffectsShares(TacNum tac) noexcept { return InClass(tacdata::TacClass::AffectsShares, tac); }
bool IsTacNonCashAmount(TacNum tac) noexcept { return InClass(tacdata::TacClass::NonCashAmount, tac); }
bool IsTacHasAmount(TacNum tac) noexcept { return InClass(tacdata::TacClass::HasAmount, tac); }
bool IsTacNeedsSymbol(TacNum tac) noexcept { return InClass(tacdata::TacClass::NeedsSymbol, tac); }
bool IsTacCashOnly(TacNum tac) noexcept { return InClass(tacdata::TacClass::CashOnly, tac); }
bool IsTacFundActivity(TacNum tac) noexcept { return InClass(tacdata::TacClass::FundActivity, tac); }
bool IsTacCompound(TacNum tac) noexcept { return InClass(tacdata::TacClass::Compound, tac); }
bool IsTacNonCash(TacNum tac) noexcept { return InClass(tacdata::TacClass::NonCash, tac); }
// A transaction without a code (0) passes as well, so a caller that means real codes only must
// check the range itself.
bool IsTacSimpleCash(TacNum tac) noexcept { return InClass(tacdata::TacClass::SimpleCash, tac); }
bool IsTacUsesTaxLot(TacNum tac) noexcept { return InClass(tacdata::TacClass::UsesTaxLot, tac); }
bool IsTacUnpriced(TacNum tac) noexcept { return InClass(tacdata::TacClass::Unpriced, tac); }
bool IsTacClosesLot(TacNum tac) noexcept { return InClass(tacdata::TacClass::ClosesLot, tac); }
bool IsTacOpensLot(TacNum tac) noexcept { return InClass(tacdata::TacClass::OpensLot, tac); }
bool IsTacAdjustsCostBasis(TacNum tac) noexcept { return InClass(tacdata::TacClass::AdjustsCostBasis, tac); }
bool IsTacReinvestment(TacNum tac) noexcept { return InClass(tacdata::TacClass::Reinvestment, tac); }
bool IsTacBasicCashTrans(TacNum tac) noexcept { return InClass(tacdata::TacClass::BasicCashTrans, tac); }
bool IsTacCashIncome(TacNum tac) noexcept { return InClass(tacdata::TacClass::CashIncome, tac); }
bool IsTacDeposit(TacNum tac) noexcept { return InClass(tacdata::TacClass::Deposit, tac); }
bool IsTacWithdrawal(TacNum tac) noexcept { return InClass(tacdata::TacClass::Withdrawal, tac); }
bool IsTacExpensePaid(TacNum tac) noexcept { return InClass(tacdata::TacClass::ExpensePaid, tac); }
bool IsTacNetWithdrawal(TacNum tac) noexcept { return InClass(tacdata::TacClass::NetWithdrawal, tac); }
bool IsTacFeeDeposited(TacNum tac) noexcept { return InClass(tacdata::TacClass::FeeDeposited, tac); }
bool IsTacPurchase(TacNum tac) noexcept { return InClass(tacdata::TacClass::Purchase, tac); }
bool IsTacProceeds(TacNum tac) noexcept { return InClass(tacdata::TacClass::Proceeds, tac); }
bool IsTacProceedsExclFees(TacNum tac) noexcept { return InClass(tacdata::TacClass::ProceedsExclFees, tac); }
bool IsTacExternalFlow(TacNum tac) noexcept { return InClass(tacdata::TacClass::ExternalFlow, tac); }
bool IsTacTransferInOut(TacNum tac) noexcept { return InClass(tacdata::TacClass::TransferInOut, tac); }
bool IsTacSimpleCashExclIOB(TacNum tac) noexcept { return InClass(tacdata::TacClass::SimpleCashExclIOB, tac); }
bool IsTacPurchaseOrProceeds(TacNum tac) noexcept { return InClass(tacdata::TacClass::PurchaseOrProceeds, tac); }
bool IsTacInKindTransfer(TacNum tac) noexcept { return InClass(tacdata::TacClass::InKindTransfer, tac); }
bool IsTacContribution(TacNum tac) noexcept { return InClass(tacdata::TacClass::Contribution, tac); }
bool IsTacWithdrawnDistribution(TacNum tac) noexcept { return InClass(tacdata::TacClass::WithdrawnDistribution, tac); }
bool IsTacMgmtFeeOrConcession(TacNum tac) noexcept { return InClass(tacdata::TacClass::MgmtFeeOrConcession, tac); }
bool IsTacIncomeReinvestOrWithdraw(TacNum tac) noexcept {
    return InClass(tacdata::TacClass::IncomeReinvestOrWithdraw, tac);
}
bool IsTacSplit(TacNum tac) noexcept { return InClass(tacdata::TacClass::Split, tac); }
bool IsTacAccretion(TacNum tac) noexcept { return InClass(tacdata::TacClass::Accretion, tac); }
bool IsTacIncome(TacNum tac) noexcept { return InClass(tacdata::TacClass::Income, tac); }
bool IsTacShortOrBorrow(TacNum tac) noexcept { return InClass(tacdata::TacClass::ShortOrBorrow, tac); }
bool IsTacShareTransfer(TacNum tac) noexcept { return InClass(tacdata::TacClass::ShareTransfer, tac); }
bool IsTacCashWithdrawal(TacNum tac) noexcept { return InClass(tacdata::TacClass::CashWithdrawal, tac); }
bool IsTacCalcTax(TacNum tac) noexcept { return InClass(tacdata::TacClass::CalcTax, tac); }

// The reference is to constant data and stays valid for the whole run; nothing is copied.
const TTacClassSets& TacClassSets() noexcept { return tacdata::kTacClassSets; }

// Gathers the lot-closing and gain-distribution codes. XOP is removed after the loop, so it stays
// out whatever the class table says about it.
TacSet GetRealizedGainTacSet() {
    TacSet s;
    for (int n = 1; n <= kLastCode; ++n)
        if (IsTacClosesLot(static_cast<TacNum>(n)) || IsTacGainDist(static_cast<TacNum>(n))) s.Include(n);
    return s.Exclude(TacFromCode("XOP"));
}

// Takes the difference of two classes: a code must be a dividend and must not be in the
// non-qualified class, which also holds other income.
TacSet GetQualifiedDividendTacSet() {
    TacSet s;
    for (int n = 1; n <= kLastCode; ++n)
        if (IsTacDividend(static_cast<TacNum>(n)) && !IsTacNonQualDividend(static_cast<TacNum>(n))) s.Include(n);
    return s;
}

// The class test is false outside 1..kLastCode, so the bounds of the loop lose nothing.
TacSet GetInterestTacSet() {
    TacSet s;
    for (int n = 1; n <= kLastCode; ++n)
        if (IsTacInterest(static_cast<TacNum>(n))) s.Include(n);
    return s;
}

TacSet GetSplitTacSet() {
    TacSet s;
    for (int n = 1; n <= kLastCode; ++n)
        if (IsTacSplit(static_cast<TacNum>(n))) s.Include(n);
    return s;
}

// Works by subtraction: starts with 0..108 and takes away the gain, qualified dividend, interest
// and split codes. An interest code is therefore out, while a code in none of the four sets stays
// in. 0 stays in too, because the four sets are gathered from 1 up; ROI and 109 are never in. XOP
// is added last, so no subtraction can remove it.
TacSet GetTaxableTacSet() {
    const TacSet taxed =
        GetRealizedGainTacSet() | GetQualifiedDividendTacSet() | GetInterestTacSet() | GetSplitTacSet();
    return (ByteSet::Range(0, kLastCode) - taxed).Include(TacFromCode("XOP"));
}

// The four exclusions come after the loop because they override the buy and sell classes. They are
// looked up by code, so they survive a renumbering of the table.
const TacSet& TradeTacSet() {
    static const TacSet set = [] {
        TacSet s;
        for (int n = 1; n <= kLastCode; ++n)
            if (IsTacBuyType(static_cast<TacNum>(n)) || IsTacSellType(static_cast<TacNum>(n))) s.Include(n);
        for (const char* code : {"RCV", "DLV", "ROP", "XOP"}) s.Exclude(TacFromCode(code));
        return s;
    }();
    return set;
}

// ---- lot and lot-relief methods

namespace {

// Index = -method - 1.
constexpr std::array<std::string_view, 11> kLotMethodTexts = {"Spc",  "FFO",  "LFO",  "Avg", "Avg1", "Rsv2",
                                                               "Rsv3", "Rsv4", "BAvg", "Rev", "Err"};

}  // namespace

// The method texts are indexed by -n - 1: -1 gives index 0 "Spc" and -11 gives index 10 "Err". The
// bound -11 must match the size of the array when a method is added. kLotAny (-12) falls through
// to the blanks, which read back as 0, so it does not survive a round trip.
std::string LotMethodToText(TacLotMethod n) {
    if (n == 0) return "~";
    if (n > 0) return IntToStr(n);
    if (n >= -11) return std::string(kLotMethodTexts[-n - 1]);
    return "   ";
}

TacLotMethod LotMethodFromText(std::string_view text) {
    const std::string t = Trim(text);  // three blanks read as empty
    if (t.empty() || t == "~") return 0;
    // Reverses the index: "ffo" is found at 1 and gives -2. Whole texts are compared, so "Avg" and
    // "Avg1" are not confused.
    for (int i = 0; i < static_cast<int>(kLotMethodTexts.size()); ++i)
        if (SameText(t, kLotMethodTexts[i])) return -i - 1;
    int n = 0;
    // On failure 0 is returned explicitly, whatever the conversion left in n. A number that was
    // read is passed on without a range check.
    return TryStrToInt(t, n) ? n : 0;
}

// The rules are tried in order and the first that fits decides. Two different numbered lots, such
// as 3 and 5, fit none of them, nor do two different methods such as FIFO and LIFO.
bool LotMethodsCompatible(TacLotMethod a, TacLotMethod b) {
    if (a == b || a == kLotAny || b == kLotAny) return true;
    // Unassigned goes with a relief method on the other side but not with a numbered lot: 0 and -2
    // match, 0 and 5 do not.
    if ((a == 0 || b == 0) && a <= 0 && b <= 0) return true;
    // Specific relief accepts a numbered lot, whichever side holds it.
    if ((a == kLotSpecific && b > 0) || (b == kLotSpecific && a > 0)) return true;
    // The one rule that depends on the order of the arguments: a = -9 with b = -4 matches, a = -4
    // with b = -9 does not.
    return a == kLotBAverage && b == kLotAverage;
}

// Leaves out 0, "Rev" (-10), "Err" (-11) and any lot (-12). LotMethodFromText can return the first
// three, so a value it has read still needs this check before it counts as a usable method.
bool IsValidLotMethod(TacLotMethod n) { return n > 0 || (n >= -9 && n <= -1); }

}  // namespace qv
