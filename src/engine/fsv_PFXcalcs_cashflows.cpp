// The cash-flow list of an account, its cash or one symbol over a period, as the return reports hand
// it to the return calculator: a valuation per position row, a flow per transaction.
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "engine/fsv_PFXcalcs.h"
#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace cashflows_detail {

constexpr const char* kCfCash = "(CASH)";
constexpr int kCfPpoBitCashLike = 3;      // unit price 1.0
constexpr int kCfPtrBitForeignCash = 15;  // the symbol is a foreign currency held as cash
constexpr int kCfPositionTypeLimit = 20;  // types above hold no value of the position's own
constexpr int kCfLongTermHoldMonths = 13;

// The long-term gains rate in force on ToDate; 0 without tax-rate rows.
double LiquidationTaxRate(TFsvOps& Ops, std::string_view AcctNum, TDateTime ToDate) {
    auto rates = RecAs<TATXrec>(Ops.GetATXrecsForAcctNum(AcctNum, ToDate, "*"));
    if (!rates) return 0;
    rates->FsFirst();  // the rate reads nothing from a set left past its last row
    if (!rates->IsOnRecord()) return 0;
    return rates->GetEffectiveTaxRate(ToDate, "", TacFromCode("CGD"), kCfLongTermHoldMonths, 1.0, 1.0,
                                      TIncomeTypes::inctype_TacDefault, false);
}

// Trades whose accrued interest on a futures contract stands for the contract's gross amount; the
// share movements are no trades.
bool IsCfFuturesTrade(TacNum Tac) {
    static const TacSet kNotTrades = TacSetFromCommaText("RCV,DLV,ROP,XOP");
    return (IsTacBuyType(Tac) || IsTacSellType(Tac)) && !kNotTrades.Has(Tac);
}

bool IsCfDistribution(TacNum Tac) {
    return IsTacInterest(Tac) || IsTacDividend(Tac) || IsTacReturnOfCapital(Tac) || IsTacShortTermGainDist(Tac) ||
           IsTacLongTermGainDist(Tac);
}

}  // namespace cashflows_detail

std::unique_ptr<TCFlist> TEnginePFXcalcs::GetCashFlowsForAcctAndSymbol(
    std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate, TDateTime ToDate, std::string_view AcctId,
    std::string_view CashMargin, std::string_view ShortLong, std::string_view Strategy,
    std::string_view AcctBaseCurrency, bool UseAcctId, bool UseStrat, bool UseLiqTaxes, bool FornCashAcctg,
    TDateTime OptionExpDate, Currency ContractPrice, double MgmtFeeFactor, const TacSet& MgmtFeeTacSet) {
    using namespace cashflows_detail;
    FsvOps_.Progress("GetCashFlowsForAcctAndSymbol");
    const bool fornCash = FornCashAcctg && !Trim(AcctBaseCurrency).empty();
    const TDateTime toDay = DateOf(ToDate);
    auto list = std::make_unique<TCFlist>();

    const double liqRate = UseLiqTaxes ? LiquidationTaxRate(FsvOps_, AcctNum, ToDate) : 0;
    {
        auto positions = FsvOps_.GetPPOrecsForDateRange(
            AcctNum, Symbol, FromDate, ToDate, "PPO_Date,PPO_RType,PPO_Value,PPO_Accrued,PPO_ProgCtrlBits", AcctId,
            CashMargin, ShortLong, Strategy, nullptr, UseAcctId, UseStrat, OptionExpDate, ContractPrice);
        for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
            if (positions->TFldValue(ppof::RType).AsInteger() > kCfPositionTypeLimit) continue;
            const TDateTime date = positions->TFldValue(ppof::Date).AsDate();
            Currency value = positions->TFldValue(ppof::Value).AsCurrency();
            const Currency liqTax = UseLiqTaxes && DateOf(date) == toDay ? value * liqRate : Currency();
            if (positions->GetCtrlBit(kCfPpoBitCashLike) && value.Abs() >= Currency::FromRaw(100))
                value += positions->TFldValue(ppof::Accrued).AsCurrency();
            list->AddtoCFList(date, value, {}, {}, {}, {}, liqTax, 0, kCFsrcValuation);
        }
    }

    auto trans = RecAs<TPTRrec>(FsvOps_.GetPTRRecsForDateRange(AcctNum, Symbol, TacSet(), FromDate, ToDate, "*", -1,
                                                               nullptr, false, AcctId, CashMargin, "", Strategy,
                                                               UseAcctId, UseStrat));
    const bool wholeAccount = Symbol == "*";
    std::string currency;
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
        const TDateTime date = trans->TFldValue(ptrf::Date).AsDate();
        if (DateOf(date) > toDay) break;
        const TacNum tac = trans->TacVal(ptrf::TAC);
        const Currency amount = trans->TFldValue(ptrf::Amount).AsCurrency();
        Currency netAmt = amount;
        if (IsCfFuturesTrade(tac) && !trans->TFldValue(ptrf::AccruedInt).AsCurrency().IsZero() &&
            trans->GetOptionType() == opt_FutContract)
            netAmt += trans->GetOptionTransGrossAmt();

        const std::string trnSymbol = IsTacCashOnly(tac) ? kCfCash : trans->TFldValue(ptrf::Symbol).AsString();
        const bool fornCashRow = trans->GetCtrlBit(kCfPtrBitForeignCash);
        // Only foreign cash accounting reads the currency, so a currency-cash row alone looks nothing up.
        std::string cashText = kCfCash;
        if (fornCash) {
            if (wholeAccount || currency.empty())
                currency = FsvOps_.GetCurrencyFromSymbol(AcctBaseCurrency, trnSymbol, CurAcct);
            if (!SameText(currency, AcctBaseCurrency) && !SameText(trnSymbol, kCfCash)) cashText = currency;
        }

        const double rawXRate = trans->TFldValue(ptrf::XRate).AsDouble();
        const double xRate = rawXRate < 0.00001 ? 1.0 : rawXRate;
        const Currency taxWithheld = trans->TFldValue(ptrf::TaxWithheld).AsCurrency();
        // A row whose quantity is its amount in the other currency has the withheld tax in its amount.
        if (!taxWithheld.IsZero() && rawXRate > 0.000001 &&
            std::fabs(std::fabs(trans->TFldValue(ptrf::Quantity).AsDouble()) - std::fabs(amount.ToDouble() / xRate)) <
                0.001)
            netAmt -= taxWithheld;

        Currency fee, commis, estTax;
        Currency flow = TransCashFlowAmount(Symbol, trnSymbol, cashText, MgmtFeeTacSet, fornCashRow,
                                            trans->TFldValue(ptrf::TaxWithheldLocal).AsBoolean(), xRate,
                                            trans->TFldValue(ptrf::TradeFees).AsCurrency(),
                                            trans->TFldValue(ptrf::Commission).AsCurrency(), taxWithheld,
                                            trans->TFldValue(ptrf::EstTaxes).AsCurrency(), netAmt, tac, fee, commis,
                                            estTax);
        if (MgmtFeeFactor < 1) {
            fee = fee * MgmtFeeFactor;
            flow -= fee * (1 - MgmtFeeFactor);
        }
        const Currency dist = IsCfDistribution(tac) ? amount : Currency();
        list->AddtoCFList(DateOf(date), flow, dist, estTax, commis, fee, {}, 0, kCFsrcFlow);
    }
    return list;
}

}  // namespace qv
