// The fund classes (fund parameters) view (record type 18).
#include "foundation/QVTacCodes.h"
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// Offers client account numbers for PortfolioId. It is a one-element array so that kDef can take
// it as its list of rules.
constexpr TViewPickRule kPickRules[] = {{"PortfolioId", "ADT_ClientAccountNumber", tListSourceTypes::tlsFromMaster}};

// The ten IntegerAsString fields are exactly those that SetField gives a fixed list of words:
// seven frequencies, the share basis and two fee methods. Keep the two in step when adding such a
// field.
constexpr TViewDef kDef{
    .RecType = 18,
    .ViewTypeName = "cQVPFFundClassesStdView",
    .ViewTypeCaption = "Fund Params",
    .FixedField = "PFC_FundClass",
    .Sort = "PortfolioId, FundClass",
    .Sets =
        {
            .Required = "PortfolioId, EffectiveDate, FundClass",
            .ReadOnly = "FundAcctgParticipant",
            .AlwaysNonVis = "Sequence, UseFundIncomeRecords, AllocIncomeOnBydSlw, AllocURGainsOnBydSlw, "
                            "UseTrustfundAcctg, TrustExpensePctofPrincip, TrustMFeePctOfPrincip, "
                            "TrustAdmFeePctofPrincip, TempRecord, IsFrozen, PostFeesEtcSameDay",
            .Percent = "MgmtExpensePct, EntryLoadPct, ExitLoadPct, IncentFeeBasePct, IncentFeePct, MgmtFeePct, "
                       "RepPctOfConcession, RepPctOfFees, RepPctOfCommis, GatePercent",
            .Ratio = "MaxLeverageFactor, AdminExpenseFactor",
            .UpperCase = "PortfolioId, FundClass, FundSymbol",
            .Clairvoy = "PortfolioId, FundClass, ClassDescription, FundSymbol",
            .Maskable = "PortfolioId, EffectiveDate, FundClass, ClassDescription, FundSymbol, IncentFeeTac, "
                        "MgmtFeeTAC, CustomCodes, GateDates",
            .IntegerAsString = "MgmtExpSweepFreq, AdminExpSweepFreq, PerAcctChargeFreq, DistribIncomeFreq, "
                               "DistribRealizedGainsFreq, DistribShareBasis, IncentFeeMethod, IncentFeeFreq, "
                               "MgmtFeeMethod, MgmtFeeFreq",
            .CustomDraw = "PortfolioId",
        },
    .PickRules = kPickRules,
};

// Collects the codes for which the given test is true, trying each from 1 up to and including
// kTacLastCode; zero is never tried. If the test accepted only 5 and 9, the result would hold just
// those two. The parameter type requires a noexcept function, so a test without that specifier
// does not compile.
TacSet TacsWhere(bool (*isMember)(TacNum) noexcept) {
    TacSet s;
    for (int n = 1; n <= kTacLastCode; ++n)
        if (isMember(static_cast<TacNum>(n))) s.Include(n);
    return s;
}

// Field numbers and code sets for SetField. Both code sets are computed here, so the scan over all
// codes happens when the object is built and not for each field.
struct TRuleIds {
    static int Id(std::string_view name) { return ViewFieldId(18, name); }
    // These seven fields share one list of periods; adding an id here is enough to give another
    // field the same list.
    ByteSet Frequency{Id("MgmtExpSweepFreq"), Id("AdminExpSweepFreq"), Id("PerAcctChargeFreq"),
                      Id("DistribIncomeFreq"), Id("DistribRealizedGainsFreq"), Id("IncentFeeFreq"),
                      Id("MgmtFeeFreq")};
    int DistribShareBasis = Id("DistribShareBasis");
    int IncentFeeMethod = Id("IncentFeeMethod");
    int MgmtFeeMethod = Id("MgmtFeeMethod");
    int IncentFeeTac = Id("IncentFeeTac");
    int MgmtFeeTAC = Id("MgmtFeeTAC");
    TacSet ProfitConcessionTacs = TacsWhere(IsTacProfitConcession);
    TacSet MgmtFeeTacs = TacsWhere(IsTacMgmtFee);
};

// One shared, read-only instance, built on first use.
const TRuleIds& Ids() {
    static const TRuleIds ids;
    return ids;
}

}  // namespace

// Loads the base sets before the fund class lists, which therefore have the final say.
void TPFCTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TPFCTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// After the base setup, gives frequency, basis and method fields their fixed words, and the two
// fee code fields a list cut down to the matching codes: profit concession codes for IncentFeeTac,
// management fee codes for MgmtFeeTAC.
tTableFldInfo* TPFCTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // The base may return null; nothing below can work without the field.
    if (!fi) return fi;
    const TRuleIds& ids = Ids();
    if (ids.Frequency.Has(FldNum))
        SetFixedList(*fi, {"None", "Daily", "Week Ending", "Month Ending", "Qtr Ending", "Year Ending"});
    else if (FldNum == ids.DistribShareBasis)
        SetFixedList(*fi, {"Ending Value", "Starting Value", "Avg. Value"});
    else if (FldNum == ids.IncentFeeMethod)
        SetFixedList(*fi, {"None", "Period Profit", "High Water Profit"});
    else if (FldNum == ids.MgmtFeeMethod)
        SetFixedList(*fi, {"None", "Advanced", "Advanced Adjusted", "Start Value", "End Value", "Avg. Value"});
    else if (FldNum == ids.IncentFeeTac)
        SetTacCodeList(*fi, ids.ProfitConcessionTacs);
    else if (FldNum == ids.MgmtFeeTAC)
        SetTacCodeList(*fi, ids.MgmtFeeTacs);
    // No branch changes the width, so each field ends with the default for its data type.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
