// The distribution history view (record type 24): dividends, interest, capital returns, gain
// distributions and splits per security.
#include "foundation/QVTacCodes.h"
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace sdh {

// The three required fields are also the sort keys, so a record that has them all has a complete
// sort key. XRate is in both Price and DefaultOne.
constexpr TViewDef kDef{
    .RecType = 24,
    .ViewTypeName = "cQVSLDividendHistoryView",
    .ViewTypeCaption = "Distributions",
    .FixedField = "SDH_DividendCode",
    .Sort = "Symbol, Date, DividendCode",
    .Sets =
        {
            .Required = "Symbol, Date, DividendCode",
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen",
            .Price = "ReinvestPrice, XRate",
            .Ratio = "AmountPerShare, QuantityPerShare",
            .UpperCase = "Symbol, DividendCode",
            .Clairvoy = "Symbol, DividendCode",
            .DefaultOne = "XRate",
            .CustomDraw = "Symbol, ExDate, AmountPerShare, QuantityPerShare, ReinvestPrice, NoFracShares",
        },
};

// The codes a distribution record may carry: every income, capital-return, gain-distribution and split
// code, and the partnership distribution, cost-basis adjustment and accrual codes.
const TacSet& DistributionCodes() {
    // Built once, on the first call, and then shared. The loop starts at 1, so code 0 is never
    // tested.
    static const TacSet codes = [] {
        TacSet s;
        for (int n = 1; n <= kTacLastCode; ++n) {
            const auto tac = static_cast<TacNum>(n);
            if (IsTacDividend(tac) || IsTacInterest(tac) || IsTacReturnOfCapital(tac) ||
                IsTacShortTermGainDist(tac) || IsTacLongTermGainDist(tac) || IsTacSplit(tac))
                s.Include(n);
        }
        // These three are named outright, so they are in the set whatever the tests above say of
        // them.
        for (const char* code : {"DST", "CBA", "ACL"}) s.Include(TacFromCode(code));
        return s;
    }();
    return codes;
}

int DividendCodeId() {
    // The 24 must equal kDef.RecType. The lookup waits for the first call, so it does not run
    // during static initialisation.
    static const int id = ViewFieldId(24, "DividendCode");
    return id;
}

}  // namespace sdh
}  // namespace

void TSDHTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<sdh::kDef>());
}

int TSDHTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, sdh::kDef, ViewDataOf<sdh::kDef>()); }

tTableFldInfo* TSDHTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // A null from the base class goes straight back, as everything below writes through fi.
    if (!fi) return fi;
    if (FldNum == sdh::DividendCodeId()) SetTacCodeList(*fi, sdh::DistributionCodes(), {"ROI"});
    // The width follows from the data type, which is read from the entry the base call returned,
    // so this cannot move above that call.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
