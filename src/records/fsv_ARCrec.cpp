#include "records/fsv_ARCrec.h"

#include <cmath>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes_symbols.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SPHrec.h"

namespace qv {

namespace {

// Account_Reconcile
constexpr int kArcSymbol = 5;
constexpr int kArcReconDate = 6;
constexpr int kArcReconQty = 7;
constexpr int kArcReconPrice = 8;
constexpr int kArcReconAccrued = 9;
constexpr int kArcReconXRate = 10;
constexpr int kArcReconValue = 11;
constexpr int kArcPFPrice = 15;
constexpr int kArcPFValue = 18;
constexpr int kArcValDiff = 20;
// SecList_Fixed and SecList_PriceHistory
constexpr std::uint8_t kArcSlfCurrency = 8;
constexpr std::uint8_t kArcSlfPriceFactor = 15;
constexpr int kArcSphSymbol = 2;
constexpr int kArcSphDate = 3;
constexpr int kArcSphClose = 9;

// The close of the symbol's latest price-history row on or before the day, 0 without one.
double ArcHistoryClose(TFsvOps& ops, const std::string& symbol, TDateTime reconDate) {
    const TDateTime day = std::floor(reconDate);
    TFsvWhere where(23);
    where.Add(kArcSphSymbol, "=", symbol).AddDate(kArcSphDate, "LatestPrior", day + 1);
    auto rows = TADOrec::Create<TSPHrec>(&ops, std::uint8_t{23}, &where.List(),
                                         std::string("SPH_Symbol,SPH_Date,SPH_Close,SPH_Close8"));
    // Without a row before the day after, the record set falls back to the rows of that day itself.
    if (!rows->IsOnRecord() || std::floor(rows->TFldValue(kArcSphDate).AsDate()) > day) return 0.0;
    return rows->TFldValue(kArcSphClose).AsDouble();
}

}  // namespace

void TARCrec::FillReconPrice(TFillReconKind FillKind) {
    if (!IsOnRecord() || Eof()) return;
    const std::string symbol = Trim(TFldValue(kArcSymbol).AsString());
    double price = TFldValue(kArcReconPrice).AsDouble();
    if (symbol.empty() || (price != 0.0 && FillKind != RecalcValue)) return;

    TFsvOps& ops = FsvOpsOf(*this);
    const bool placeholder = SameText(symbol, "(CASH)");
    double factor = 1.0;
    bool cash = placeholder;
    if (!placeholder) {
        const double slfFactor = ops.GetSLFData(symbol, kArcSlfPriceFactor).AsDouble();
        if (slfFactor > 0.0) factor = slfFactor;
        cash = IsCashSymbol(symbol, Trim(ops.GetSLFData(symbol, kArcSlfCurrency).AsString()), "");
    }

    double xrate = TFldValue(kArcReconXRate).AsDouble();
    if (cash) {
        price = 1.0;
        if (placeholder) xrate = 1.0;
    } else if (const double pfPrice = TFldValue(kArcPFPrice).AsDouble(); FillKind == fillfromPF && pfPrice > 0.0) {
        price = pfPrice;
    } else if (FillKind != RecalcValue || price == 0.0) {
        price = ArcHistoryClose(ops, symbol, TFldValue(kArcReconDate).AsDate());
    }
    // A stored exchange rate of 0 means no conversion.
    const Currency value =
        Currency::FromDouble(TFldValue(kArcReconQty).AsDouble() * price * factor * (xrate == 0.0 ? 1.0 : xrate)) +
        TFldValue(kArcReconAccrued).AsCurrency();
    const Currency valDiff = TFldValue(kArcPFValue).AsCurrency() - value;

    FsEdit();
    SeTFld(kArcReconPrice, price);
    if (placeholder) SeTFld(kArcReconXRate, 1.0);
    SeTFld(kArcReconValue, value);
    SeTFld(kArcValDiff, valDiff);
    FsPost();
}

void TARCrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    ForEachRecRow(*this, DoAllRecs, [&] {
        if (FldSet.Has(kArcReconPrice)) FillReconPrice(FillfromSPH);
        if (FldSet.Has(kArcReconValue)) FillReconPrice(RecalcValue);
        FsPost();
    });
    UpdateBatch();
}

}  // namespace qv
