// The management-fee work set view (record type 105): the fee computation of each account for a
// billing period, from the values through the fee basis to the amount debited.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace mfe {

// Most columns are results of the fee computation and are read-only. FeePctPerYr, MinFee,
// ServiceCharges, IncentivePct, TaxRateOnFees and DebitAccount are left out of ReadOnly, so the
// yearly rate is open while the daily rate, FeePctPerDay, is not. There is no Required list. A new
// computed column should go into ReadOnly as well as its format list.
constexpr TViewDef kDef{
    .RecType = 105,
    .ViewTypeName = "cQVSpMgmtFeeView",
    .ViewTypeCaption = "Management Fees",
    .FixedField = "MFE_AcctNum",
    .Sort = "Family, TaxId, AcctNum",
    .Sets =
        {
            .ReadOnly = "Sequence, RepId, SortType, AcctNum, TaxId, Family, AcctGroup, BillingPeriod, BillingDays, "
                        "FeeClass, FeeMethod, FeeLayered, BegValue, EndValue, FeeAvgValue, NetDeposits, DepositDays, "
                        "DepositAdj, Exclusions, SecFactor, FeeBasis, MinAmount, BillingRange, AmountInRange, "
                        "FeePctPerDay, MgmtFee, PrdProfit, PriorIncentDate, PriorCumProfit, CurrentCumProfit, "
                        "IncentiveBase, ProfitOverBase, HighWaterProfit, IncentiveFee, TotalFees, FeesPlusTax, "
                        "AvailCash, IncentPeriod, DebitAmount, FADilutionAdj, FAIncentRebate, FAnavPrice, "
                        "FAQuantity, TempRecord",
            .AlwaysNonVis = "Sequence, SortType, TempRecord, IsFrozen",
            .Amount = "BegValue, EndValue, FeeAvgValue, NetDeposits, DepositAdj, Exclusions, FeeBasis, MinAmount, "
                      "AmountInRange, MgmtFee, MinFee, ServiceCharges, PrdProfit, PriorCumProfit, CurrentCumProfit, "
                      "IncentiveBase, ProfitOverBase, HighWaterProfit, IncentiveFee, TotalFees, FeesPlusTax, "
                      "AvailCash, DebitAmount, FADilutionAdj",
            .Quantity = "FAQuantity",
            .Price = "FAnavPrice",
            .Percent = "FeePctPerYr, FeePctPerDay, IncentivePct, TaxRateOnFees",
            .Maskable = "RepId, SortType, AcctNum, TaxId, Family, AcctGroup, BillingPeriod, BillingDays, FeeClass, "
                        "FeeMethod, FeeLayered, BegValue, EndValue, FeeAvgValue, NetDeposits, DepositAdj, "
                        "Exclusions, FeeBasis, MinAmount, AmountInRange, FeePctPerYr, FeePctPerDay, MgmtFee, MinFee, "
                        "ServiceCharges, PrdProfit, PriorCumProfit, CurrentCumProfit, IncentiveBase, ProfitOverBase, "
                        "HighWaterProfit, IncentivePct, IncentiveFee, TotalFees, TaxRateOnFees, FeesPlusTax, "
                        "AvailCash, IncentPeriod, DebitAccount, DebitAmount, FADilutionAdj, FAQuantity",
            .IntegerAsString = "DepositDays",
            .CustomDraw = "AcctNum",
        },
};

constexpr int kRepIdWidth = 30;

// Looks the number up on the first call and keeps it. A single special field needs no struct of
// ids. The 105 has to match kDef.RecType.
int RepIdId() {
    static const int id = ViewFieldId(105, "RepId");
    return id;
}

}  // namespace mfe
}  // namespace

// The base class fills its sets before the fee view's lists are applied, so these lists come last.
void TMFETabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<mfe::kDef>());
}

int TMFETabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, mfe::kDef, ViewDataOf<mfe::kDef>()); }

// Builds the field through the base, then applies the work set rule and a width. RepId gets 30 and
// each other field the default for its type.
tTableFldInfo* TMFETabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Both helpers below take the field by reference, so a null result has to leave here.
    if (!fi) return fi;
    ApplyWorkSetRule(*this, *fi);
    // DataType is read after ApplyWorkSetRule, so the default width follows the field as that rule
    // leaves it.
    ApplyViewWidth(*this, *fi, FldNum == mfe::RepIdId() ? mfe::kRepIdWidth : DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
