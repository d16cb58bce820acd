// The fund transactions view (record type 17).
#include "foundation/QVTacCodes.h"
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

using enum tListSourceTypes;

// Only the FAccountNum rule fills the last two members, which pair PFA_PortfolioId with
// PFT_PortfolioId; the PortfolioId rule leaves them at their defaults. The array has to stand
// before kDef, which names it in PickRules.
constexpr TViewPickRule kPickRules[] = {
    {"PortfolioId", "ADT_ClientAccountNumber", tlsFromMaster},
    {"FAccountNum", "PFA_FAccountNum", tlsFromSrvDBFiltered, "PFA_PortfolioId", "PFT_PortfolioId"},
};

// The lists are comma-separated field names, and neighbouring string literals are joined exactly
// as they stand. A piece that is continued must therefore end in a comma: without it "Commission"
// and "Fee" would become "CommissionFee". A field may stand in several sets, as Commission does in
// ViewNonVisible, BlankZero, Amount and NeedsEditControls.
constexpr TViewDef kDef{
    .RecType = 17,
    .ViewTypeName = "cQVPFFundAccountingTransStdView",
    .ViewTypeCaption = "Fund Transactions",
    .FixedField = "PFT_TAC",
    .Order = "Sequence, PortfolioId, FAccountNum, PFA_AcctName, Date, FundClass, TAC, TaxLot, Amount, Commission, "
             "Fee, NAVprice, Quantity, EstTax, TaxWithHeld, IncomeDistribs, CumAcctQuantity, CumTotQuantity, "
             "PercentofFund, Description, AuxDate, AuxAmount, HoldPeriod, WashSaleId, Perturbed, NoQtyCalc, "
             "NoAmtCalc, NoFeeCalc, NoCommisCalc, MrgnFactor, TaxWHinEstTax, ProgCtrlBits, TaxBits, TempRecord, "
             "IsFrozen, LinkToPTR",
    .Sort = "PortfolioId, Date, Sequence",
    .Sets =
        {
            .Required = "PortfolioId, Date, FAccountNum, TAC",
            .ReadOnly = "CumAcctQuantity, CumTotQuantity",
            .AlwaysNonVis = "Sequence, IncomeDistribs, NoFeeCalc, NoCommisCalc, ProgCtrlBits, TaxBits, TempRecord, "
                            "IsFrozen, LinkToPTR",
            .ViewNonVisible = "FundClass, Commission, TaxWithHeld, TaxLot, AuxDate, AuxAmount, HoldPeriod, "
                              "WashSaleId, MrgnFactor, TaxWHinEstTax",
            .BlankZero = "Amount, Commission, Fee, EstTax, TaxWithHeld, IncomeDistribs, AuxAmount",
            .Amount = "Amount, Commission, Fee, EstTax, TaxWithHeld, IncomeDistribs, AuxAmount",
            .Quantity = "Quantity, CumAcctQuantity, CumTotQuantity",
            .Price = "NAVprice",
            .UpperCase = "PortfolioId, FAccountNum, FundClass, TAC",
            .Clairvoy = "PortfolioId, TAC",
            .Maskable = "PortfolioId, Date, FAccountNum, FundClass, TAC, AuxDate, Description, PFA_AcctName",
            .IntegerAsString = "TaxLot",
            .CustomDraw = "PortfolioId, Date, FAccountNum, NAVprice, Quantity, TaxLot, CumAcctQuantity, "
                          "CumTotQuantity, Perturbed, MrgnFactor, ProgCtrlBits",
            .NeedsEditControls = "Amount, Commission, Fee, NAVprice, Quantity, EstTax, TaxWithHeld, IncomeDistribs, "
                                 "TaxLot, AuxDate, AuxAmount, HoldPeriod, CumAcctQuantity, CumTotQuantity, "
                                 "WashSaleId",
        },
    .PickRules = kPickRules,
};

// The codes a fund's own books take.
constexpr std::string_view kFundTacCodes =
    "RCV, DLV, BYD, SLW, IRI, DRI, DVW, CGR, CGW, SGR, SGW, RCR, RCW, SP+, DSR, DSW, EXP, FEE, FES, CBA, TXW, TXS, "
    "FED, NQD, MFE, MFS, MFD, LQD, MMO, CLD, SLD, MIS, PCS, PCN, DVA, INA, SGA, CGA, MFA, PCA, NQR, XPS, NQA, PIC, "
    "CCT, CCC, RCD, MAT";

// Names are turned into ids once, so SetField compares plain numbers. The 17 must stay equal to
// kDef.RecType, or the rules would be matched against another record type's ids.
struct TRuleIds {
    static int Id(std::string_view name) { return ViewFieldId(17, name); }
    int FAccountNum = Id("FAccountNum");
    int TAC = Id("TAC");
    int TaxLot = Id("TaxLot");
    ByteSet None{Id("Date"), Id("WashSaleId")};
    ByteSet Avg{Id("NAVprice"), Id("HoldPeriod"), Id("CumAcctQuantity"), Id("CumTotQuantity")};
    // The code text is parsed once here, and SetField passes the finished set to the TAC column's
    // list.
    TacSet FundTacs = TacSetFromCommaText(kFundTacCodes);
};

// Built on the first call and then shared. The name lookups so wait until a field is set up and
// don't depend on the order of static initialization across source files.
const TRuleIds& Ids() {
    static const TRuleIds ids;
    return ids;
}

}  // namespace

void TPFTTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TPFTTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// The base fills the field info first, and this view then adjusts it in place and returns the same
// pointer.
tTableFldInfo* TPFTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    const TRuleIds& ids = Ids();
    // At most one branch runs per field. A field that matches none, such as Amount, keeps the
    // summary the base left.
    if (FldNum == ids.FAccountNum) {
        fi->SummaryType = tQVSummaryTypes::sm_ComputeCount;
        SetFundAccountLookUp(*fi);
    } else if (FldNum == ids.TAC) {
        SetTacCodeList(*fi, ids.FundTacs);
    } else if (FldNum == ids.TaxLot) {
        SetLotList(*fi);
    } else if (ids.None.Has(FldNum)) {
        fi->SummaryType = tQVSummaryTypes::sm_None;
    } else if (ids.Avg.Has(FldNum)) {
        fi->SummaryType = tQVSummaryTypes::sm_ComputeAvg;
    }
    // Outside the chain, so it runs for every field the base returned, with a width that follows
    // from the data type.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
