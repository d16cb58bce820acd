// Transaction action code table and the member sets of the code classes.
// The numbering is the in-memory form of every stored code and every code set: never renumber or insert.
#include "foundation/QVTacCodes_table.h"

#include <stdexcept>

#include "foundation/QVTacCodes.h"

namespace qv::tacdata {

// Entry text: the three-character code, a blank, the description in parentheses.
constexpr std::array<std::string_view, kEntryCount> kEntries = {{
    "???",  // 0
    "BUY (Buy security)",  // 1
    "SLL (Sell security held long)",  // 2
    "DPF (Deposit funds)",  // 3
    "WDF (Withdraw funds)",  // 4
    "RCV (Receive shares)",  // 5
    "DLV (Deliver shares)",  // 6
    "BYD (Buy and deposit)",  // 7
    "BYC (Buy to Cover)",  // 8
    "SLW (Sell and withdraw)",  // 9
    "SLS (Sell short)",  // 10
    "IN+ (Interest received)",  // 11
    "IN- (Interest charged)",  // 12
    "IRI (Interest reinvestment)",  // 13
    "IOB (Interest on balance)",  // 14
    "INW (Interest withdrawn)",  // 15
    "DV+ (cash Dividend received)",  // 16
    "DV- (Dividend charged)",  // 17
    "DRI (Dividend ReInvestment)",  // 18
    "DVW (Dividend Withdrawn)",  // 19
    "CGD (Capital Gain Distrib. {longest term})",  // 20
    "CGR (Capital Gain distrib. Reinvested {longest term})",  // 21
    "CGW (Capital Gain distrib. Withdrawn {longest term})",  // 22
    "SGD (Short-term Gain Distrib.)",  // 23
    "SGR (Short-term Gain distrib. Reinvested)",  // 24
    "SGW (Short-term Gain distrib. Withdrawn)",  // 25
    "ROC (Return of Capital)",  // 26
    "RCR (Return of Capital Reinvested)",  // 27
    "RCW (Return of Capital Withdrawn)",  // 28
    "SP+ (Split shares received)",  // 29
    "SP- (Split shares paid out)",  // 30
    "PIN (Phantom Interest/Income earned)",  // 31
    "ACR (discount Accretion)",  // 32
    "AMT (premium Amortization)",  // 33
    "DST (partnership Distribution, to cash)",  // 34
    "DSR (partnership Distrib. reinvested)",  // 35
    "DSW (partnership Distrib. Withdrawn)",  // 36
    "DPR (Depreciation charge, non cash)",  // 37
    "BRW (funds Borrowed)",  // 38
    "RPY (funds Repayed)",  // 39
    "RNT (Rent received)",  // 40
    "EXP (Expenses paid from cash)",  // 41
    "FEE (Fund admin. fee, from cash)",  // 42
    "FES (Fund admin fee, shares sold)",  // 43
    "CBA (Cost Basis Adjustment, non-cash)",  // 44
    "TXW (Taxes Withheld from cash)",  // 45
    "TXS (Taxes withheld, Shares sold)",  // 46
    "ETX (Estimated tax adjustment)",  // 47
    "SCO (Short Term Loss Carryover)",  // 48
    "LCO (Long Term Loss Carryover)",  // 49
    "OFE (Other Fee, from cash)",  // 50
    "FED (Fund admin fee, deposited)",  // 51
    "TXD (Tax payment, funds deposited)",  // 52
    "NQD (Non-qualified Dividend/distribution)",  // 53
    "CIL (Cash in-lieu of frac. share)",  // 54
    "MFE (Mgmt Fee, from cash)",  // 55
    "MFS (Mgmt Fee, shares sold)",  // 56
    "MFD (Mgmt Fee, deposited)",  // 57
    "LQD (Liquidate & withdraw position)",  // 58
    "MMO (Memo transaction)",  // 59
    "OFD (Other Fee, deposited)",  // 60
    "OFS (Other Fee, from shares)",  // 61
    "ERR (Error correction)",  // 62
    "CMX (Cash Margin Xfer +=To Margin/ -=From Margin)",  // 63
    "SAX (Sub-Account Xfer +=Into -=Out of)",  // 64
    "NCI (Non-Cash Income)",  // 65
    "CLD (long term Capital Loss Distribution)",  // 66
    "SLD (Short term capital Loss Distribution)",  // 67
    "TDG (Tax Deductable Gift)",  // 68
    "ROP (Receive Option)",  // 69
    "XOP (eXercise Option)",  // 70
    "BOP (Buy Option)",  // 71
    "SOP (Sell Option)",  // 72
    "MIS (Margin Int., shares sold)",  // 73
    "PCS (Profit Concession shares sold,(incent fee) )",  // 74
    "PCN (Profit Concession from cash, (incent fee) )",  // 75
    "COI (Cost of Insurance)",  // 76
    "DVA (Dividend Assigned [non-cash])",  // 77
    "INA (Interest Assigned [non-cash])",  // 78
    "SGA (Short term Gain Assigned [non-cash])",  // 79
    "CGA (Long term Gain Assigned [non-cash])",  // 80
    "MFA (Mgmt Fee Accrued/Assigned [non-cash])",  // 81
    "PCA (Profit Concession Accrued/Assigned [non-cash])",  // 82
    "NQR (Non-Qualified dividend, Reinvested)",  // 83
    "NQW (Non-Qualified dividend, Withdrawn)",  // 84
    "XPS (eXpense Paid from Shares)",  // 85
    "NQA (Non-Qualified dividend, allocation)",  // 86
    "RCS (Return of Capital, shares reduced)",  // 87
    "BFC (Buy Foreign Currency)",  // 88
    "SFC (Sell Foreign Currency)",  // 89
    "FDW (Fund Distribution Withdrawal)",  // 90
    "FDR (Fund Distribution Reinvested)",  // 91
    "XAE (eXpense Accrual account Entry)",  // 92
    "PIC (Paid In Capital)",  // 93
    "CCT (Capital CommiT)",  // 94
    "ACL (div/int ACcruaL)",  // 95
    "MTM (Mark To Market)",  // 96
    "OIP (Other Income Paid from custodian)",  // 97
    "AFE (Advisory Fee, from cash)",  // 98
    "AFS (Advisory Fee, from shares)",  // 99
    "AFD (Advisory Fee, deposited)",  // 100
    "WCF (Wash Carry Forward)",  // 101
    "DFC (Deposit Foreign Currency)",  // 102
    "WFC (Withdraw Foreign Currency)",  // 103
    "CCC (Close Capital Commit)",  // 104
    "RCD (ReCallable Distribution)",  // 105
    "RIP (Receive Interest + Principal)",  // 106
    "DIP (Deliver Interest + Principal)",  // 107
    "MAT (Security Matures)",  // 108
    "??? (undefined)",  // 109
}};

namespace {

// Scans the entries in order and returns the index of the first whose first three characters equal
// the code, so "BYC" gives 8. The comparison is exact: case matters, and a text shorter or longer
// than three characters matches no entry. The index is the number a stored code carries, which is
// why the class lists can be written with letters and still follow the table.
constexpr int CodeNumber(std::string_view code) {
    for (int n = 1; n <= kLastCode; ++n)
        if (kEntries[n].substr(0, 3) == code) return n;
    // Reached only when the scan found nothing. The lists are evaluated while initialising the
    // constexpr kRows, where a throw is not a constant expression, so a mistyped code is a compile
    // error and not an exception at run time.
    throw std::logic_error("unknown transaction code in a class list");  // stops the build
}

// Blank-separated codes.
constexpr ByteSet Codes(std::string_view list) {
    // Collects the numbers as a set, so the order of codes in a list has no effect, and a code
    // written twice counts once. The row's count then differs from the number of words in its
    // list.
    ByteSet s;
    std::size_t i = 0;
    // For "BUY RCV", i = 0 finds the blank at 3 and includes number 1; the blank is stepped over;
    // from i = 4 no further blank is found, so the word ends at 7 and number 5 is included. An
    // empty list never enters the loop.
    while (i < list.size()) {
        // Blanks are skipped one at a time, so leading, trailing and doubled ones do no harm. No
        // other character separates: a comma or tab would become part of the word and make
        // CodeNumber fail.
        if (list[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = list.find(' ', i);
        // The last word has no blank after it. Without this, j would stay npos, i would be set to
        // it below, and the loop would end only because npos exceeds the size; here the end is the
        // real length.
        if (j == std::string_view::npos) j = list.size();
        s.Include(CodeNumber(list.substr(i, j - i)));
        // Continues at the blank itself, or at the end of the list. Since list[i] was not a blank,
        // j is greater than i, so each pass moves forward and the loop ends.
        i = j;
    }
    return s;
}

// The complement within the real codes only: 0 and the numbers above kLastCode stay out unless a
// row adds kNoRealCode. A code appended to the table and covered by kLastCode joins each class
// built this way without being named, for instance HasAmount would go from 101 to 102 members. The
// row's count then stops the build until someone decides whether the new code belongs there.
constexpr ByteSet AllExcept(std::string_view list) { return ByteSet::Range(1, kLastCode) - Codes(list); }

// No code (0), the closing entry and every number without an entry, ROI included.
constexpr ByteSet kNoRealCode = ByteSet{0} | ByteSet::Range(kLastCode + 1, 255);

// One class with its members and a hand-written count as a cross-check. The two are compared in
// BuildClassSets, so a change to a list has to be made in both places.
struct ClassRow {
    TacClass cls;
    // Numbers added by kNoRealCode are not counted. SimpleCash says 47, yet its set also holds 0
    // and 109 to 255, which makes 195 members in all.
    int count;  // members among the real codes 1..108
    ByteSet members;
};

// Rows may stand in any order, because each is stored under its class value. Classes overlap
// freely: BYC is both BuyType and SellType. Some lists are related but typed out separately, and
// the build does not compare them with each other: SimpleCashExclIOB is SimpleCash less IOB,
// GainDist joins the short-term and long-term lists, and PurchaseOrProceeds is Purchase with
// ProceedsExclFees. A code added to one of these has to be considered for its relatives too.
constexpr ClassRow kRows[] = {
    {TacClass::BuyType, 8, Codes("BUY RCV BYD BYC ROP BOP BFC DFC")},
    {TacClass::SellType, 27, Codes("SLL DLV BYC SLW SLS BRW RPY FES TXS CIL MFS LQD OFS CLD SLD TDG XOP SOP MIS PCS COI XPS RCS SFC AFS RIP MAT")},
    {TacClass::Dividend, 10, Codes("DV+ DV- DRI DVW NQD DVA NQR NQW NQA OIP")},
    {TacClass::NonQualDividend, 5, Codes("NQD NQR NQW NQA OIP")},
    {TacClass::Interest, 12, Codes("IN+ IN- IRI IOB INW PIN ACR AMT MIS INA RIP DIP")},
    {TacClass::ReturnOfCapital, 4, Codes("ROC RCR RCW RCS")},
    {TacClass::ShortTermGainDist, 5, Codes("SGD SGR SGW SLD SGA")},
    {TacClass::LongTermGainDist, 5, Codes("CGD CGR CGW CLD CGA")},
    {TacClass::GainDist, 10, Codes("CGD CGR CGW SGD SGR SGW CLD SLD SGA CGA")},
    {TacClass::MgmtFee, 4, Codes("MFE MFS MFD MFA")},
    {TacClass::FundAdminFee, 3, Codes("FEE FES FED")},
    {TacClass::FundOrOtherFee, 6, Codes("FEE FES OFE FED OFD OFS")},
    {TacClass::AdvisoryFee, 3, Codes("AFE AFS AFD")},
    {TacClass::ProfitConcession, 3, Codes("PCS PCN PCA")},
    {TacClass::ExpenseOrFee, 19, Codes("EXP FEE FES OFE FED MFE MFS MFD OFD OFS PCS PCN COI MFA PCA XPS AFE AFS AFD")},
    {TacClass::OtherDistribution, 10, Codes("DST DSR DSW DPR RNT CBA NCI RCD RIP DIP")},
    {TacClass::CashIn, 47, Codes("SLL DPF RCV SLW SLS IN+ IRI INW DV+ DRI DVW CGD CGR CGW SGD SGR SGW ROC RCR RCW ACR DST DSR DSW BRW RNT NQD CIL LQD ROP SOP DVA INA SGA CGA NQR NQW NQA RCS SFC FDR CCT OIP DFC RCD RIP MAT")},
    {TacClass::CashOut, 43, Codes("BUY WDF DLV BYD BYC IN- DV- AMT DPR RPY EXP FEE FES TXW TXS OFE FED TXD MFE MFS MFD OFD OFS CLD SLD TDG BOP MIS PCS PCN COI MFA PCA XPS BFC FDW PIC AFE AFS AFD WFC CCC DIP")},
    {TacClass::SharesIn, 20, Codes("BUY RCV BYD BYC IRI DRI CGR SGR RCR DSR RPY ROP BOP NQR BFC FDR PIC CCT DFC DIP")},
    {TacClass::SharesOut, 28, Codes("SLL DLV SLW SLS SP- BRW FES TXS CIL MFS LQD OFS CLD SLD TDG XOP SOP MIS PCS COI XPS RCS SFC AFS WFC CCC RIP MAT")},
    {TacClass::SignedQty, 5, Codes("SP+ CMX SAX XAE PIC")},
    {TacClass::AffectsShares, 52, Codes("BUY SLL RCV DLV BYD BYC SLW SLS IRI DRI CGR SGR RCR SP+ SP- DSR BRW RPY FES TXS CIL MFS LQD OFS CMX SAX CLD SLD TDG ROP XOP BOP SOP MIS PCS COI NQR XPS RCS BFC SFC FDR XAE PIC CCT AFS DFC WFC CCC RIP DIP MAT")},
    {TacClass::NonCashAmount, 17, Codes("IOB CGD SGD ROC PIN DST CBA NQD MMO CMX SAX NCI XOP XAE ACL MTM RCD")},
    {TacClass::HasAmount, 101, AllExcept("SP+ SP- ETX SCO LCO ERR WCF")},
    {TacClass::NeedsSymbol, 90, AllExcept("DPF WDF IOB EXP FEE TXW ETX SCO LCO OFE FED TXD MFE MFD OFD ERR PCN NQA")},
    {TacClass::CashOnly, 21, Codes("DPF WDF IOB FEE TXW ETX SCO LCO OFE FED TXD MFE MFD OFD PCN MFA PCA FDW FDR AFE AFD")},
    {TacClass::FundActivity, 92, AllExcept("DPF RCV SCO LCO MMO ERR CMX SAX FDW FDR XAE CCT ACL MTM DFC CCC")},
    {TacClass::Compound, 40, Codes("RCV DLV BYD SLW IRI INW DRI DVW CGR CGW SGR SGW RCR RCW DSR DSW FES TXS FED TXD MFS MFD LQD OFD OFS CLD SLD TDG ROP XOP MIS PCS COI NQR NQW XPS AFS AFD DFC WFC")},
    {TacClass::NonCash, 23, Codes("SP+ SP- PIN ACR AMT DPR CBA ETX SCO LCO MMO CMX SAX NCI ROP XOP MFA PCA XAE CCT ACL WCF CCC")},
    {TacClass::SimpleCash, 47, Codes("BUY SLL DPF WDF BYC SLS IN+ IN- IOB DV+ DV- CGD SGD ROC DST BRW RPY RNT EXP FEE TXW OFE NQD CIL MFE ERR BOP SOP PCN DVA INA SGA CGA NQA RCS BFC SFC FDW FDR PIC MTM OIP AFE RCD RIP DIP MAT") | kNoRealCode},
    {TacClass::UsesTaxLot, 49, Codes("BUY SLL RCV DLV BYD BYC SLW SLS IRI DRI CGR SGR ROC RCR RCW PIN ACR AMT DSR DPR BRW RPY FES CBA TXS CIL MFS LQD OFS CLD SLD TDG ROP XOP BOP SOP MIS PCS COI NQR XPS RCS SFC PIC CCT AFS WCF CCC MAT")},
    {TacClass::Unpriced, 89, AllExcept("BUY SLL BYD BYC SLW SLS BRW RPY CIL LQD BOP SOP RCS BFC SFC PIC RIP DIP MAT") | kNoRealCode},
    {TacClass::ClosesLot, 25, Codes("SLL DLV BYC SLW RPY FES TXS CIL MFS LQD OFS CLD SLD TDG XOP SOP MIS PCS COI XPS RCS SFC AFS RIP MAT")},
    {TacClass::OpensLot, 17, Codes("BUY RCV BYD SLS IRI DRI CGR SGR RCR DSR BRW ROP BOP NQR PIC CCT CCC")},
    {TacClass::AdjustsCostBasis, 9, Codes("ROC RCW PIN ACR AMT DPR CBA PIC WCF")},
    {TacClass::Reinvestment, 7, Codes("IRI DRI CGR SGR RCR DSR NQR")},
    {TacClass::BasicCashTrans, 31, Codes("BUY SLL DPF WDF BYC SLS IN+ IN- IOB DV+ DV- CGD SGD ROC DST BRW RPY EXP FEE TXW OFE NQD CIL MFE BOP SOP RCS OIP AFE RCD MAT")},
    {TacClass::CashIncome, 4, Codes("IN+ DV+ NQD OIP")},
    {TacClass::Deposit, 11, Codes("DPF RCV BYD FED TXD MFD OFD ROP FDR AFD DFC")},
    {TacClass::Withdrawal, 34, Codes("WDF DLV SLW INW DVW CGW SGW RCW DSW EXP FEE FES TXW TXS OFE FED MFE MFS MFD LQD OFD OFS TDG MIS PCS PCN COI XPS FDW AFE AFS AFD WFC RIP")},
    {TacClass::ExpensePaid, 16, Codes("IN- DV- EXP FEE FES OFE MFE MFS OFS MIS PCS PCN COI XPS AFE AFS")},
    {TacClass::NetWithdrawal, 20, Codes("WDF DLV SLW INW DVW CGW SGW RCW DSW TXW TXS FED MFD LQD OFD TDG FDW AFD WFC RIP")},
    {TacClass::FeeDeposited, 5, Codes("FED TXD MFD OFD AFD")},
    {TacClass::Purchase, 10, Codes("BUY RCV BYD BYC RPY ROP BOP BFC PIC DFC")},
    {TacClass::Proceeds, 40, Codes("SLL DLV SLW SLS IN+ INW DV+ DVW CGD CGW SGD SGW ROC RCW DST DSW BRW RNT FES TXS NQD CIL MFS LQD OFS TDG SOP MIS PCS COI NQW XPS RCS SFC OIP AFS WFC RCD RIP MAT")},
    {TacClass::ProceedsExclFees, 32, Codes("SLL DLV SLW SLS IN+ INW DV+ DVW CGD CGW SGD SGW ROC RCW DST DSW BRW RNT TXS NQD CIL LQD TDG SOP NQW RCS SFC OIP WFC RCD RIP MAT")},
    {TacClass::ExternalFlow, 27, Codes("DPF WDF RCV DLV BYD SLW INW DVW CGW SGW RCW DSW TXW TXS FED TXD MFD LQD OFD TDG ROP FDW FDR AFD DFC WFC RIP")},
    {TacClass::TransferInOut, 13, Codes("DPF WDF RCV DLV TXW TXS TDG ROP XOP FDW FDR DFC WFC")},
    {TacClass::SimpleCashExclIOB, 46, Codes("BUY SLL DPF WDF BYC SLS IN+ IN- DV+ DV- CGD SGD ROC DST BRW RPY RNT EXP FEE TXW OFE NQD CIL MFE ERR BOP SOP PCN DVA INA SGA CGA NQA RCS BFC SFC FDW FDR PIC MTM OIP AFE RCD RIP DIP MAT") | kNoRealCode},
    {TacClass::PurchaseOrProceeds, 42, Codes("BUY SLL RCV DLV BYD BYC SLW SLS IN+ INW DV+ DVW CGD CGW SGD SGW ROC RCW DST DSW BRW RPY RNT TXS NQD CIL LQD TDG ROP BOP SOP NQW RCS BFC SFC PIC OIP DFC WFC RCD RIP MAT")},
    {TacClass::InKindTransfer, 10, Codes("RCV DLV TXS CMX SAX TDG ROP XOP DFC WFC")},
    {TacClass::Contribution, 2, Codes("BYD PIC")},
    {TacClass::WithdrawnDistribution, 7, Codes("SLW DVW CGW SGW RCW DSW LQD")},
    {TacClass::MgmtFeeOrConcession, 5, Codes("MFS MFD PCS PCN PCA")},
    {TacClass::IncomeReinvestOrWithdraw, 8, Codes("IRI INW DRI DVW CGR SGR RCR DSR")},
    {TacClass::Split, 2, Codes("SP+ SP-")},
    {TacClass::Accretion, 3, Codes("PIN ACR AMT")},
    {TacClass::Income, 33, Codes("IN+ IN- IRI IOB INW DV+ DV- DRI DVW CGD CGR CGW SGD SGR SGW ROC RCR RCW NQD CLD SLD MIS DVA INA SGA CGA NQR NQW NQA RCS OIP RIP DIP")},
    {TacClass::ShortOrBorrow, 4, Codes("BYC SLS BRW RPY")},
    {TacClass::ShareTransfer, 4, Codes("RCV DLV CMX SAX")},
    {TacClass::CashWithdrawal, 11, Codes("WDF DLV SLW INW DVW CGW SGW RCW DSW TXW NQW")},
    // The fund-activity codes less BUY BYD SLS SP+ SP- BRW ETX BFC.
    {TacClass::CalcTax, 84, Codes("SLL WDF DLV BYC SLW IN+ IN- IRI IOB INW DV+ DV- DRI DVW CGD CGR CGW SGD SGR SGW ROC RCR RCW PIN ACR AMT DST DSR DSW DPR RPY RNT EXP FEE FES CBA TXW TXS OFE FED TXD NQD CIL MFE MFS MFD LQD OFD OFS NCI CLD SLD TDG ROP XOP BOP SOP MIS PCS PCN COI DVA INA SGA CGA MFA PCA NQR NQW XPS NQA RCS SFC PIC OIP AFE AFS AFD WCF WFC RCD RIP DIP MAT")},
};

// Turns the rows into an array indexed by class value and proves the table complete on the way:
// each class exactly once, each count right. It runs while kClassSets is being initialised, so
// each throw is a compile error. A class value outside 0 to kClassCount - 1 fails as well, since
// an out-of-range index is not allowed in a constant expression.
constexpr std::array<ByteSet, kClassCount> BuildClassSets() {
    std::array<ByteSet, kClassCount> sets{};
    std::array<bool, kClassCount> seen{};
    for (const auto& row : kRows) {
        // Without this check a second row for the same class would silently replace the first.
        if (seen[static_cast<int>(row.cls)]) throw std::logic_error("class listed twice");
        // The mask removes what kNoRealCode added before counting. The count catches a code that
        // was dropped, added or written twice; exchanging one real code for another leaves it
        // unchanged, so such an edit needs a look at the list itself.
        if ((row.members & ByteSet::Range(1, kLastCode)).Count() != row.count)
            throw std::logic_error("class member count differs from its list");
        seen[static_cast<int>(row.cls)] = true;
        sets[static_cast<int>(row.cls)] = row.members;
    }
    // A class added to the enumeration and to kClassCount but given no row would otherwise keep
    // its initial set and go unnoticed.
    for (bool s : seen)
        if (!s) throw std::logic_error("class without a member list");
    return sets;
}

}  // namespace

constexpr std::array<ByteSet, kClassCount> kClassSets = BuildClassSets();

namespace {

// Copies selected classes into named fields, so that readers need no class index. The values come
// from kClassSets, so membership is changed in kRows alone; a new field needs its own assignment
// here.
constexpr TTacClassSets BuildTacClassSets() {
    const auto of = [](TacClass cls) { return kClassSets[static_cast<int>(cls)]; };
    TTacClassSets s;
    // As listed, no code both closes and opens a lot. Short positions run the other way round from
    // long ones: SLS and BRW open, BYC and RPY close.
    s.ClosesLot = of(TacClass::ClosesLot);
    s.OpensLot = of(TacClass::OpensLot);
    // Carries the kNoRealCode numbers along, so an undefined code such as 0 or 200 tests as simple
    // cash.
    s.SimpleCash = of(TacClass::SimpleCash);
    // Equals SharesIn and SharesOut together with SP+, CMX, SAX and XAE: 20 + 28 + 4 = 52.
    s.AffectsShares = of(TacClass::AffectsShares);
    // The one field joined from two classes. BYC is in both, so 8 and 27 members give 34.
    s.BuyOrSell = of(TacClass::BuyType) | of(TacClass::SellType);
    s.Interest = of(TacClass::Interest);
    s.Dividend = of(TacClass::Dividend);
    s.ReturnOfCapital = of(TacClass::ReturnOfCapital);
    s.ShortTermGainDist = of(TacClass::ShortTermGainDist);
    s.LongTermGainDist = of(TacClass::LongTermGainDist);
    s.Purchase = of(TacClass::Purchase);
    // Includes the eight fee and charge codes paid by selling shares, such as FES and MIS, that
    // ProceedsExclFees leaves out.
    s.Proceeds = of(TacClass::Proceeds);
    s.Deposit = of(TacClass::Deposit);
    // Not the opposite of Deposit: FED, MFD, OFD and AFD are in both sets, so a test of one does
    // not rule out the other.
    s.Withdrawal = of(TacClass::Withdrawal);
    s.CalcTax = of(TacClass::CalcTax);
    return s;
}

}  // namespace

// Constant-initialised: readable from any thread before any code runs, and never written.
constexpr TTacClassSets kTacClassSets = BuildTacClassSets();

}  // namespace qv::tacdata
