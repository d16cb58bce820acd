/*
 * Checks the transaction-code routines of QVTacCodes.h against code lists written out by hand.
 * Class predicates are run over the numbers 0 to 255 and compared with sets that CodesOf builds
 * from text, so these tests lean on TacFromCode as well as on the predicates. Later tests compare
 * the ready-made sets with those predicates, then cover conversion between codes, numbers, SQL
 * lists and comma text, and finally the lot-method texts and rules. The last test feeds truncated
 * and random text to the parsers and checks only that results stay in range.
 */
#include "foundation/QVTacCodes.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/rtl/StringList.h"

namespace qv {
namespace {

// Codes separated by blanks, read through the public conversion so a misspelt code fails the test.
TacSet CodesOf(std::string_view list) {
    // A misspelt code converts to 0 and is still included after the failed expectation, so the
    // caller's comparison may fail as well. ROI is refused here too, because its number 250 lies
    // above kTacLastCode.
    TacSet s;
    std::istringstream in{std::string(list)};
    for (std::string code; in >> code;) {
        const TacNum n = TacFromCode(code);
        EXPECT_TRUE(n >= 1 && n <= kTacLastCode) << "not a code: " << code;
        s.Include(n);
    }
    return s;
}

const TacSet kAllCodes = ByteSet::Range(1, kTacLastCode);
// Numbers that stand for no table code: 0 and the range from kTacUndefined up. The ROI number 250
// lies in that range, so a class that accepts these numbers accepts ROI.
const TacSet kNoRealCode = ByteSet{0} | ByteSet::Range(kTacUndefined, 255);

// Flags tested with a bitwise and. kOnly is merely the absence of both, so kOnly | kAlsoNoCode
// equals kAlsoNoCode; the or yields an int, which is why ClassRow::kind is an int.
enum Kind { kOnly = 0, kAllExcept = 1, kAlsoNoCode = 2 };

// One expected class. With kAllExcept, codes names the members left out, while count is still the
// size of the class itself: IsTacHasAmount leaves out 7 of the 108 codes and so has count 101.
struct ClassRow {
    const char* name;
    bool (*predicate)(TacNum) noexcept;
    int count;  // members among 1..108
    int kind;
    const char* codes;
};

// The rows stand in the order of TacClass, though the test does not depend on it. A change of
// membership needs both the code list and the count edited, since each is checked against the
// other.
const ClassRow kClassRows[] = {
    {"IsTacBuyType", IsTacBuyType, 8, kOnly, "BUY RCV BYD BYC ROP BOP BFC DFC"},
    {"IsTacSellType", IsTacSellType, 27, kOnly, "SLL DLV BYC SLW SLS BRW RPY FES TXS CIL MFS LQD OFS CLD SLD TDG XOP SOP MIS PCS COI XPS RCS SFC AFS RIP MAT"},
    {"IsTacDividend", IsTacDividend, 10, kOnly, "DV+ DV- DRI DVW NQD DVA NQR NQW NQA OIP"},
    {"IsTacNonQualDividend", IsTacNonQualDividend, 5, kOnly, "NQD NQR NQW NQA OIP"},
    {"IsTacInterest", IsTacInterest, 12, kOnly, "IN+ IN- IRI IOB INW PIN ACR AMT MIS INA RIP DIP"},
    {"IsTacReturnOfCapital", IsTacReturnOfCapital, 4, kOnly, "ROC RCR RCW RCS"},
    {"IsTacShortTermGainDist", IsTacShortTermGainDist, 5, kOnly, "SGD SGR SGW SLD SGA"},
    {"IsTacLongTermGainDist", IsTacLongTermGainDist, 5, kOnly, "CGD CGR CGW CLD CGA"},
    {"IsTacGainDist", IsTacGainDist, 10, kOnly, "CGD CGR CGW SGD SGR SGW CLD SLD SGA CGA"},
    {"IsTacMgmtFee", IsTacMgmtFee, 4, kOnly, "MFE MFS MFD MFA"},
    {"IsTacFundAdminFee", IsTacFundAdminFee, 3, kOnly, "FEE FES FED"},
    {"IsTacFundOrOtherFee", IsTacFundOrOtherFee, 6, kOnly, "FEE FES OFE FED OFD OFS"},
    {"IsTacAdvisoryFee", IsTacAdvisoryFee, 3, kOnly, "AFE AFS AFD"},
    {"IsTacProfitConcession", IsTacProfitConcession, 3, kOnly, "PCS PCN PCA"},
    {"IsTacExpenseOrFee", IsTacExpenseOrFee, 19, kOnly, "EXP FEE FES OFE FED MFE MFS MFD OFD OFS PCS PCN COI MFA PCA XPS AFE AFS AFD"},
    {"IsTacOtherDistribution", IsTacOtherDistribution, 10, kOnly, "DST DSR DSW DPR RNT CBA NCI RCD RIP DIP"},
    {"IsTacCashIn", IsTacCashIn, 47, kOnly, "SLL DPF RCV SLW SLS IN+ IRI INW DV+ DRI DVW CGD CGR CGW SGD SGR SGW ROC RCR RCW ACR DST DSR DSW BRW RNT NQD CIL LQD ROP SOP DVA INA SGA CGA NQR NQW NQA RCS SFC FDR CCT OIP DFC RCD RIP MAT"},
    {"IsTacCashOut", IsTacCashOut, 43, kOnly, "BUY WDF DLV BYD BYC IN- DV- AMT DPR RPY EXP FEE FES TXW TXS OFE FED TXD MFE MFS MFD OFD OFS CLD SLD TDG BOP MIS PCS PCN COI MFA PCA XPS BFC FDW PIC AFE AFS AFD WFC CCC DIP"},
    {"IsTacSharesIn", IsTacSharesIn, 20, kOnly, "BUY RCV BYD BYC IRI DRI CGR SGR RCR DSR RPY ROP BOP NQR BFC FDR PIC CCT DFC DIP"},
    {"IsTacSharesOut", IsTacSharesOut, 28, kOnly, "SLL DLV SLW SLS SP- BRW FES TXS CIL MFS LQD OFS CLD SLD TDG XOP SOP MIS PCS COI XPS RCS SFC AFS WFC CCC RIP MAT"},
    {"IsTacSignedQty", IsTacSignedQty, 5, kOnly, "SP+ CMX SAX XAE PIC"},
    {"IsTacAffectsShares", IsTacAffectsShares, 52, kOnly, "BUY SLL RCV DLV BYD BYC SLW SLS IRI DRI CGR SGR RCR SP+ SP- DSR BRW RPY FES TXS CIL MFS LQD OFS CMX SAX CLD SLD TDG ROP XOP BOP SOP MIS PCS COI NQR XPS RCS BFC SFC FDR XAE PIC CCT AFS DFC WFC CCC RIP DIP MAT"},
    {"IsTacNonCashAmount", IsTacNonCashAmount, 17, kOnly, "IOB CGD SGD ROC PIN DST CBA NQD MMO CMX SAX NCI XOP XAE ACL MTM RCD"},
    {"IsTacHasAmount", IsTacHasAmount, 101, kAllExcept, "SP+ SP- ETX SCO LCO ERR WCF"},
    {"IsTacNeedsSymbol", IsTacNeedsSymbol, 90, kAllExcept, "DPF WDF IOB EXP FEE TXW ETX SCO LCO OFE FED TXD MFE MFD OFD ERR PCN NQA"},
    {"IsTacCashOnly", IsTacCashOnly, 21, kOnly, "DPF WDF IOB FEE TXW ETX SCO LCO OFE FED TXD MFE MFD OFD PCN MFA PCA FDW FDR AFE AFD"},
    {"IsTacFundActivity", IsTacFundActivity, 92, kAllExcept, "DPF RCV SCO LCO MMO ERR CMX SAX FDW FDR XAE CCT ACL MTM DFC CCC"},
    {"IsTacCompound", IsTacCompound, 40, kOnly, "RCV DLV BYD SLW IRI INW DRI DVW CGR CGW SGR SGW RCR RCW DSR DSW FES TXS FED TXD MFS MFD LQD OFD OFS CLD SLD TDG ROP XOP MIS PCS COI NQR NQW XPS AFS AFD DFC WFC"},
    {"IsTacNonCash", IsTacNonCash, 23, kOnly, "SP+ SP- PIN ACR AMT DPR CBA ETX SCO LCO MMO CMX SAX NCI ROP XOP MFA PCA XAE CCT ACL WCF CCC"},
    {"IsTacSimpleCash", IsTacSimpleCash, 47, kOnly | kAlsoNoCode, "BUY SLL DPF WDF BYC SLS IN+ IN- IOB DV+ DV- CGD SGD ROC DST BRW RPY RNT EXP FEE TXW OFE NQD CIL MFE ERR BOP SOP PCN DVA INA SGA CGA NQA RCS BFC SFC FDW FDR PIC MTM OIP AFE RCD RIP DIP MAT"},
    {"IsTacUsesTaxLot", IsTacUsesTaxLot, 49, kOnly, "BUY SLL RCV DLV BYD BYC SLW SLS IRI DRI CGR SGR ROC RCR RCW PIN ACR AMT DSR DPR BRW RPY FES CBA TXS CIL MFS LQD OFS CLD SLD TDG ROP XOP BOP SOP MIS PCS COI NQR XPS RCS SFC PIC CCT AFS WCF CCC MAT"},
    {"IsTacUnpriced", IsTacUnpriced, 89, kAllExcept | kAlsoNoCode, "BUY SLL BYD BYC SLW SLS BRW RPY CIL LQD BOP SOP RCS BFC SFC PIC RIP DIP MAT"},
    {"IsTacClosesLot", IsTacClosesLot, 25, kOnly, "SLL DLV BYC SLW RPY FES TXS CIL MFS LQD OFS CLD SLD TDG XOP SOP MIS PCS COI XPS RCS SFC AFS RIP MAT"},
    {"IsTacOpensLot", IsTacOpensLot, 17, kOnly, "BUY RCV BYD SLS IRI DRI CGR SGR RCR DSR BRW ROP BOP NQR PIC CCT CCC"},
    {"IsTacAdjustsCostBasis", IsTacAdjustsCostBasis, 9, kOnly, "ROC RCW PIN ACR AMT DPR CBA PIC WCF"},
    {"IsTacReinvestment", IsTacReinvestment, 7, kOnly, "IRI DRI CGR SGR RCR DSR NQR"},
    {"IsTacBasicCashTrans", IsTacBasicCashTrans, 31, kOnly, "BUY SLL DPF WDF BYC SLS IN+ IN- IOB DV+ DV- CGD SGD ROC DST BRW RPY EXP FEE TXW OFE NQD CIL MFE BOP SOP RCS OIP AFE RCD MAT"},
    {"IsTacCashIncome", IsTacCashIncome, 4, kOnly, "IN+ DV+ NQD OIP"},
    {"IsTacDeposit", IsTacDeposit, 11, kOnly, "DPF RCV BYD FED TXD MFD OFD ROP FDR AFD DFC"},
    {"IsTacWithdrawal", IsTacWithdrawal, 34, kOnly, "WDF DLV SLW INW DVW CGW SGW RCW DSW EXP FEE FES TXW TXS OFE FED MFE MFS MFD LQD OFD OFS TDG MIS PCS PCN COI XPS FDW AFE AFS AFD WFC RIP"},
    {"IsTacExpensePaid", IsTacExpensePaid, 16, kOnly, "IN- DV- EXP FEE FES OFE MFE MFS OFS MIS PCS PCN COI XPS AFE AFS"},
    {"IsTacNetWithdrawal", IsTacNetWithdrawal, 20, kOnly, "WDF DLV SLW INW DVW CGW SGW RCW DSW TXW TXS FED MFD LQD OFD TDG FDW AFD WFC RIP"},
    {"IsTacFeeDeposited", IsTacFeeDeposited, 5, kOnly, "FED TXD MFD OFD AFD"},
    {"IsTacPurchase", IsTacPurchase, 10, kOnly, "BUY RCV BYD BYC RPY ROP BOP BFC PIC DFC"},
    {"IsTacProceeds", IsTacProceeds, 40, kOnly, "SLL DLV SLW SLS IN+ INW DV+ DVW CGD CGW SGD SGW ROC RCW DST DSW BRW RNT FES TXS NQD CIL MFS LQD OFS TDG SOP MIS PCS COI NQW XPS RCS SFC OIP AFS WFC RCD RIP MAT"},
    {"IsTacProceedsExclFees", IsTacProceedsExclFees, 32, kOnly, "SLL DLV SLW SLS IN+ INW DV+ DVW CGD CGW SGD SGW ROC RCW DST DSW BRW RNT TXS NQD CIL LQD TDG SOP NQW RCS SFC OIP WFC RCD RIP MAT"},
    {"IsTacExternalFlow", IsTacExternalFlow, 27, kOnly, "DPF WDF RCV DLV BYD SLW INW DVW CGW SGW RCW DSW TXW TXS FED TXD MFD LQD OFD TDG ROP FDW FDR AFD DFC WFC RIP"},
    {"IsTacTransferInOut", IsTacTransferInOut, 13, kOnly, "DPF WDF RCV DLV TXW TXS TDG ROP XOP FDW FDR DFC WFC"},
    {"IsTacSimpleCashExclIOB", IsTacSimpleCashExclIOB, 46, kOnly | kAlsoNoCode, "BUY SLL DPF WDF BYC SLS IN+ IN- DV+ DV- CGD SGD ROC DST BRW RPY RNT EXP FEE TXW OFE NQD CIL MFE ERR BOP SOP PCN DVA INA SGA CGA NQA RCS BFC SFC FDW FDR PIC MTM OIP AFE RCD RIP DIP MAT"},
    {"IsTacPurchaseOrProceeds", IsTacPurchaseOrProceeds, 42, kOnly, "BUY SLL RCV DLV BYD BYC SLW SLS IN+ INW DV+ DVW CGD CGW SGD SGW ROC RCW DST DSW BRW RPY RNT TXS NQD CIL LQD TDG ROP BOP SOP NQW RCS BFC SFC PIC OIP DFC WFC RCD RIP MAT"},
    {"IsTacInKindTransfer", IsTacInKindTransfer, 10, kOnly, "RCV DLV TXS CMX SAX TDG ROP XOP DFC WFC"},
    {"IsTacContribution", IsTacContribution, 2, kOnly, "BYD PIC"},
    {"IsTacWithdrawnDistribution", IsTacWithdrawnDistribution, 7, kOnly, "SLW DVW CGW SGW RCW DSW LQD"},
    {"IsTacMgmtFeeOrConcession", IsTacMgmtFeeOrConcession, 5, kOnly, "MFS MFD PCS PCN PCA"},
    {"IsTacIncomeReinvestOrWithdraw", IsTacIncomeReinvestOrWithdraw, 8, kOnly, "IRI INW DRI DVW CGR SGR RCR DSR"},
    {"IsTacSplit", IsTacSplit, 2, kOnly, "SP+ SP-"},
    {"IsTacAccretion", IsTacAccretion, 3, kOnly, "PIN ACR AMT"},
    {"IsTacIncome", IsTacIncome, 33, kOnly, "IN+ IN- IRI IOB INW DV+ DV- DRI DVW CGD CGR CGW SGD SGR SGW ROC RCR RCW NQD CLD SLD MIS DVA INA SGA CGA NQR NQW NQA RCS OIP RIP DIP"},
    {"IsTacShortOrBorrow", IsTacShortOrBorrow, 4, kOnly, "BYC SLS BRW RPY"},
    {"IsTacShareTransfer", IsTacShareTransfer, 4, kOnly, "RCV DLV CMX SAX"},
    {"IsTacCashWithdrawal", IsTacCashWithdrawal, 11, kOnly, "WDF DLV SLW INW DVW CGW SGW RCW DSW TXW NQW"},
    {"IsTacCalcTax", IsTacCalcTax, 84, kOnly, "SLL WDF DLV BYC SLW IN+ IN- IRI IOB INW DV+ DV- DRI DVW CGD CGR CGW SGD SGR SGW ROC RCR RCW PIN ACR AMT DST DSR DSW DPR RPY RNT EXP FEE FES CBA TXW TXS OFE FED TXD NQD CIL MFE MFS MFD LQD OFD OFS NCI CLD SLD TDG ROP XOP BOP SOP MIS PCS PCN COI DVA INA SGA CGA MFA PCA NQR NQW XPS NQA RCS SFC PIC OIP AFE AFS AFD WCF WFC RCD RIP DIP MAT"},
};

TEST(TacClasses, EveryPredicateHasExactlyItsMemberSet) {
    // Pins the table at 62 rows, the same number as kClassCount, so a dropped row cannot pass
    // unnoticed.
    ASSERT_EQ(std::size(kClassRows), 62u);
    for (const ClassRow& row : kClassRows) {
        SCOPED_TRACE(row.name);
        TacSet expected = CodesOf(row.codes);
        // The complement has to be taken before the no-code numbers are added, because kAllCodes -
        // expected can hold only 1 to 108. For IsTacUnpriced, 19 listed codes leave 108 - 19 = 89
        // members, and then kNoRealCode is joined on.
        if (row.kind & kAllExcept) expected = kAllCodes - expected;
        // The set swallows a code listed twice, so a duplicate that displaced another code shows
        // up here as a count one too low.
        EXPECT_EQ((expected & kAllCodes).Count(), row.count);
        if (row.kind & kAlsoNoCode) expected |= kNoRealCode;
        // The counter is an int so that it can pass 255 and end the loop; the cast happens only at
        // the call.
        for (int n = 0; n <= 255; ++n)
            EXPECT_EQ(row.predicate(static_cast<TacNum>(n)), expected.Has(n)) << "TAC number " << n;
    }
}

TEST(TacClasses, DerivedClassesAgreeWithTheirDefinitions) {
    for (int i = 0; i <= 255; ++i) {
        const auto n = static_cast<TacNum>(i);
        // SLS and BRW are sell types that open a lot instead of closing one, which accounts for 27
        // sell types against 25 closing codes.
        EXPECT_EQ(IsTacSellType(n), IsTacClosesLot(n) || n == TacFromCode("SLS") || n == TacFromCode("BRW")) << i;
        EXPECT_EQ(IsTacGainDist(n), IsTacShortTermGainDist(n) || IsTacLongTermGainDist(n)) << i;
        // Simple cash is what remains: 40 compound and 23 non-cash codes share ROP and XOP, so 108
        // - 61 = 47 are left. Numbers without a table code are in neither class and therefore
        // count as simple cash.
        EXPECT_EQ(IsTacSimpleCash(n), !IsTacCompound(n) && !IsTacNonCash(n)) << i;
        // The 92 fund-activity codes less these 8 give the 84 members of the tax-calculation
        // class.
        EXPECT_EQ(IsTacCalcTax(n), IsTacFundActivity(n) && !CodesOf("BUY BYD SLS SP+ SP- BRW ETX BFC").Has(n)) << i;
    }
    // ROI has no row in the class table, so its membership by way of the no-code range is stated
    // here.
    EXPECT_TRUE(IsTacUnpriced(kTacROI));
    EXPECT_FALSE(IsTacClosesLot(kTacROI));
}

TEST(TacSets, BuildersGiveTheListedCodes) {
    // These are the lot-closing codes without XOP (24) together with the gain distributions. CLD
    // and SLD are in both groups, so the ten distributions add only 8 and the total is 32.
    EXPECT_EQ(GetRealizedGainTacSet(), CodesOf("SLL DLV BYC SLW CGD CGR CGW SGD SGR SGW RPY FES TXS CIL MFS LQD OFS "
                                               "CLD SLD TDG SOP MIS PCS COI SGA CGA XPS RCS SFC AFS RIP MAT"));
    EXPECT_EQ(GetRealizedGainTacSet().Count(), 32);
    // The ten dividend codes less the five non-qualified ones.
    EXPECT_EQ(GetQualifiedDividendTacSet(), CodesOf("DV+ DV- DRI DVW DVA"));
    EXPECT_EQ(GetInterestTacSet(), CodesOf("IN+ IN- IRI IOB INW PIN ACR AMT MIS INA RIP DIP"));
    EXPECT_EQ(GetSplitTacSet(), CodesOf("SP+ SP-"));
    // The union of the four sets checked above: realized gains, qualified dividends, interest and
    // splits. MIS and RIP are both realized gain and interest, so the union has 32 + 5 + 12 + 2 -
    // 2 = 49 codes.
    const TacSet notTaxable = CodesOf(
        "SLL DLV BYC SLW IN+ IN- IRI IOB INW DV+ DV- DRI DVW CGD CGR CGW SGD SGR SGW SP+ SP- PIN ACR AMT RPY FES TXS "
        "CIL MFS LQD OFS CLD SLD TDG SOP MIS PCS COI DVA INA SGA CGA XPS RCS SFC AFS RIP DIP MAT");
    // The range starts at 0, not 1, so number 0 belongs to this set while ROI does not. XOP stays
    // in because the realized-gain set leaves it out.
    EXPECT_EQ(GetTaxableTacSet(), ByteSet::Range(0, kTacLastCode) - notTaxable);
    EXPECT_TRUE(GetTaxableTacSet().Has(TacFromCode("XOP")));
    // The buy and sell types together, less the four codes RCV, DLV, ROP and XOP: 34 - 4 = 30.
    EXPECT_EQ(TradeTacSet(), CodesOf("BUY BYD BYC BOP BFC DFC SLL SLW SLS BRW RPY FES TXS CIL MFS LQD OFS CLD SLD "
                                     "TDG SOP MIS PCS COI XPS RCS SFC AFS RIP MAT"));
}

TEST(TacSets, EveryClassSetHoldsWhatItsTestAccepts) {
    const TTacClassSets& sets = TacClassSets();
    // No single predicate covers this set, so the two are joined. The lambda captures nothing and
    // is noexcept, as its conversion to the table's function pointer requires.
    const auto buyOrSell = [](TacNum n) noexcept { return IsTacBuyType(n) || IsTacSellType(n); };
    const struct {
        const char* name;
        // A reference into the shared TTacClassSets object, so the rows compare the sets
        // themselves and not copies.
        const TacSet& set;
        bool (*test)(TacNum) noexcept;
    } rows[] = {
        {"ClosesLot", sets.ClosesLot, IsTacClosesLot},
        {"OpensLot", sets.OpensLot, IsTacOpensLot},
        {"SimpleCash", sets.SimpleCash, IsTacSimpleCash},
        {"AffectsShares", sets.AffectsShares, IsTacAffectsShares},
        {"BuyOrSell", sets.BuyOrSell, buyOrSell},
        {"Interest", sets.Interest, IsTacInterest},
        {"Dividend", sets.Dividend, IsTacDividend},
        {"ReturnOfCapital", sets.ReturnOfCapital, IsTacReturnOfCapital},
        {"ShortTermGainDist", sets.ShortTermGainDist, IsTacShortTermGainDist},
        {"LongTermGainDist", sets.LongTermGainDist, IsTacLongTermGainDist},
        {"Purchase", sets.Purchase, IsTacPurchase},
        {"Proceeds", sets.Proceeds, IsTacProceeds},
        {"Deposit", sets.Deposit, IsTacDeposit},
        {"Withdrawal", sets.Withdrawal, IsTacWithdrawal},
        {"CalcTax", sets.CalcTax, IsTacCalcTax},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int n = 0; n <= 255; ++n) EXPECT_EQ(row.set.Has(n), row.test(static_cast<TacNum>(n))) << n;
    }
    EXPECT_EQ(sets.BuyOrSell.Count(), 8 + 27 - 1);  // BYC is both
    // The queries' code lists: the tax-calculation set less the lot-closing set keeps no closing code.
    EXPECT_EQ(TacSetToSqlList(sets.CalcTax - sets.ClosesLot).find("'SLL'"), std::string::npos);
    // ROI has a code although it is outside the table, so a set holding the no-code range still
    // lists it in SQL.
    EXPECT_NE(TacSetToSqlList(sets.SimpleCash).find("'ROI'"), std::string::npos);
    // A second call must return the same object, which lets callers keep the reference.
    EXPECT_EQ(&TacClassSets(), &sets);
}

TEST(TacConversions, CodeToNumber) {
    // Only the first three characters count and table codes match in any case, so BUYING gives 1
    // and BU gives 0. ROI is the exception: it matches in upper case only, so Roi and roi give 0.
    const struct {
        const char* code;
        int tac;
    } cases[] = {
        {"buy", 1},  {"BUY", 1},   {"BUYING", 1}, {"dv+", 16}, {"MAT", 108}, {"???", 0}, {"", 0},
        {"   ", 0}, {"BU", 0},    {"XYZ", 0},    {"ROI", 250}, {"ROI1", 250}, {"Roi", 0}, {"roi", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TacFromCode(c.code), c.tac) << '"' << c.code << '"';
    // Going from number to code and back must return the same number, which also proves that no
    // two table codes are equal.
    for (int n = 1; n <= kTacLastCode; ++n) EXPECT_EQ(TacFromCode(TacToCode(static_cast<TacNum>(n))), n);
}

TEST(TacConversions, NumberToCodeAndDescription) {
    EXPECT_EQ(TacToCode(1), "BUY");
    EXPECT_EQ(TacToCode(108), "MAT");
    EXPECT_EQ(TacToCode(250), "ROI");
    for (int n : {0, 109, 200, 255}) EXPECT_EQ(TacToCode(static_cast<TacNum>(n)), "???") << n;

    EXPECT_EQ(TacDescription(0, false), "");
    EXPECT_EQ(TacDescription(1, false), "(Buy security)");
    EXPECT_EQ(TacDescription(109, false), "(undefined)");
    EXPECT_EQ(TacDescription(TacFromCode("DRI"), false), "(Dividend ReInvestment)");
    EXPECT_EQ(TacDescription(TacFromCode("DRI"), true), "(Dividend Reinvestment)");
    EXPECT_EQ(TacDescription(TacFromCode("BOP"), true), "(Buy Option)");
    EXPECT_EQ(TacDescription(250, false), "");

    const StringList& list = TacCodeList();
    ASSERT_EQ(list.Count(), 109);
    EXPECT_EQ(list[0], "???");
    EXPECT_EQ(list[1], "BUY");
    EXPECT_EQ(list[108], "MAT");
}

TEST(TacConversions, SqlListAndCommaText) {
    EXPECT_EQ(TacSetToSqlList({}), "");
    EXPECT_EQ(TacSetToSqlList({1}), "'BUY'");
    EXPECT_EQ(TacSetToSqlList({kTacROI}), "'ROI'");
    // Output follows the numbers, not the order in which members were given: 250, 2, 1 comes out
    // as 1, 2, 250.
    EXPECT_EQ(TacSetToSqlList({kTacROI, 2, 1}), "'BUY','SLL','ROI'");
    EXPECT_EQ(TacSetToSqlList({0, 109, 200}), "");  // numbers without a code add nothing

    // Quotes are removed and lower case is accepted, while unknown and empty items are dropped
    // without an error.
    EXPECT_EQ(TacSetFromCommaText("BUY,sll,\"DV+\",junk,,ROI"), (TacSet{1, 2, 16, kTacROI}));
    EXPECT_EQ(TacSetFromCommaText("BUY, SLL"), (TacSet{1, 2}));
    EXPECT_TRUE(TacSetFromCommaText("").IsEmpty());
    EXPECT_TRUE(TacSetFromCommaText("???,roi").IsEmpty());
}

TEST(TacConversions, PickListKeepsExistingLinesAndLeavesOutProgramCodes) {
    StringList list;
    list.Add("first");
    FillTacCodeList(list);
    // One line was there before, and 108 codes less the six checked below give 102 more.
    ASSERT_EQ(list.Count(), 1 + 102);
    EXPECT_EQ(list[0], "first");
    EXPECT_EQ(list[1], "BUY");
    EXPECT_EQ(list[102], "MAT");
    for (const char* code : {"MIS", "DVA", "INA", "SGA", "CGA", "NQA"}) EXPECT_EQ(list.IndexOf(code), -1) << code;
    for (int i = 2; i < list.Count(); ++i) EXPECT_LT(TacFromCode(list[i - 1]), TacFromCode(list[i]));
}

TEST(TacLotMethods, TextsBothWays) {
    const struct {
        TacLotMethod n;
        const char* text;
    } pairs[] = {{0, "~"},     {17, "17"},    {-1, "Spc"},  {-2, "FFO"},  {-3, "LFO"},  {-4, "Avg"},
                 {-5, "Avg1"}, {-6, "Rsv2"},  {-7, "Rsv3"}, {-8, "Rsv4"}, {-9, "BAvg"}, {-10, "Rev"},
                 {-11, "Err"}};
    for (const auto& p : pairs) {
        EXPECT_EQ(LotMethodToText(p.n), p.text);
        EXPECT_EQ(LotMethodFromText(p.text), p.n) << p.text;
    }
    // Values below -11 have no text and come out as three blanks, which read back as 0, so such a
    // value does not survive the round trip.
    EXPECT_EQ(LotMethodToText(-12), "   ");
    EXPECT_EQ(LotMethodToText(-1000), "   ");
    EXPECT_EQ(LotMethodFromText("ffo"), -2);
    EXPECT_EQ(LotMethodFromText("bavg"), -9);
    EXPECT_EQ(LotMethodFromText("   "), 0);
    EXPECT_EQ(LotMethodFromText(""), 0);
    EXPECT_EQ(LotMethodFromText("lot 5"), 0);
}

TEST(TacLotMethods, Compatibility) {
    // The order of the arguments matters: -9 accepts -4, but -4 does not accept -9. In these cases
    // -12 goes with whatever it meets, 0 goes with -3 but not with lot 3, and -1 goes with lot 5
    // in either order but not with -2.
    const struct {
        TacLotMethod a, b;
        bool compatible;
    } cases[] = {
        {5, 5, true},    {5, 6, false},   {-2, -2, true},  {-2, -3, false}, {-12, 7, true},  {7, -12, true},
        {-12, -3, true}, {0, -3, true},   {-3, 0, true},   {0, 0, true},    {0, 3, false},   {3, 0, false},
        {-1, 5, true},   {5, -1, true},   {-2, 5, false},  {-1, -2, false}, {-9, -4, true},  {-4, -9, false},
        {-9, -2, false}, {-1, 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(LotMethodsCompatible(c.a, c.b), c.compatible) << c.a << " " << c.b;

    for (TacLotMethod n = -9; n <= -1; ++n) EXPECT_TRUE(IsValidLotMethod(n)) << n;
    for (TacLotMethod n : {1, 250}) EXPECT_TRUE(IsValidLotMethod(n)) << n;
    // -10 and -11 have texts of their own (Rev and Err) and are still not valid methods.
    for (TacLotMethod n : {0, -10, -11, -12, -13}) EXPECT_FALSE(IsValidLotMethod(n)) << n;
}

TEST(TacParsers, RandomAndTruncatedTextsNeverFail) {
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 rng(1108);
    const std::string alphabet = "BUYSLLDV+-?ROIroi~ ,\"'0123456789FfOoAaVvGg\t\x01\xC3\xA9\xFF";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), len(0, 12);
    // The last two numbers lie outside the 32-bit range, so they exercise overflow in the
    // lot-number parser.
    std::vector<std::string> texts = {"BUY,SLL,\"DV+\",ROI", "Spc", "BAvg", "-2147483649", "99999999999"};
    // Loops over a copy because push_back may reallocate texts and would invalidate the iterators
    // of a loop over it. Prefixes start at length 0, so the empty string is among them.
    for (const std::string& t : std::vector<std::string>(texts))
        for (std::size_t n = 0; n < t.size(); ++n) texts.push_back(t.substr(0, n));
    for (int i = 0; i < 3000; ++i) {
        std::string t(len(rng), ' ');
        for (char& c : t) c = alphabet[pick(rng)];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const TacNum tac = TacFromCode(t);
        EXPECT_TRUE(tac <= kTacLastCode || tac == kTacROI) << t;
        const TacSet set = TacSetFromCommaText(t);
        EXPECT_FALSE(set.Has(0));
        EXPECT_TRUE((set - kAllCodes - TacSet{kTacROI}).IsEmpty());
        const TacLotMethod lot = LotMethodFromText(t);
        // Whatever was parsed must survive being written and read again. Values below -11 are
        // exempt, because they are written as blanks and would come back as 0.
        EXPECT_TRUE(LotMethodFromText(LotMethodToText(lot)) == lot || lot < -11) << t;
    }
}

}  // namespace
}  // namespace qv
