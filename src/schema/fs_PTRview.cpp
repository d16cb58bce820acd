// The transactions view (record type 12).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

using enum tListSourceTypes;

// Only Symbol has a rule of its own; AcctID and Strategy are named in kDef's SelfPickLists
// instead. The array must be declared before kDef, whose PickRules refers to it.
constexpr TViewPickRule kPickRules[] = {{"Symbol", "SLF_Symbol", tlsFromOther}};

// The hidden set holds the multi-currency fields too (the last two named are the ones not already in
// it): the standard view shows amounts in the account's base currency only.
constexpr TViewDef kDef{
    .RecType = 12,
    .ViewTypeName = "cQVPFTransactionsStdView",
    .ViewTypeCaption = "Transactions",
    .CalcType = 1,
    .FixedField = "PTR_Symbol",
    .Order = "Sequence, ClientAccountNumber, Date, TAC, AcctID, CashMargin, Strategy, Symbol, Lot, Description, "
             "Quantity, TradePrc, PriceFactor, Commission, TradeFees, AccruedInt, LocalAmt, TaxWithheld, XRate, "
             "Amount, EstTaxes, ShareBalance, CashBalance, TransCurrency, LocalCashBal, AuxDate, AuxBase, "
             "HoldPeriod, WashSaleId, SettleDays, AuxXRate, CommissionLocal, TradeFeesLocal, AccruedIntLocal, "
             "TaxWithheldLocal, AuxAmountLocal, TaxWHinEstTax, IsShort, NoQtyCalc, NoCommisCalc, NoTrFeeCalc, "
             "NoAcrIntCalc, NoAmtCalc, Reversal, IsDuplicate, IsinDLVRCVPair, Perturbed, ProgCtrlBits, TaxBits, "
             "TradeId, TradeCounterParty, TempRecord, IsFrozen, MiscStatus, ImportSource",
    .Sort = "ClientAccountNumber, Date, Sequence",
    .Sets =
        {
            .Required = "ClientAccountNumber, Date, TAC",
            .ReadOnly = "Sequence, ShareBalance, CashBalance, WashSaleId",
            .AlwaysNonVis = "WashSaleId, NoCommisCalc, NoTrFeeCalc, NoAcrIntCalc, Reversal, IsDuplicate, "
                            "ProgCtrlBits, TaxBits, TempRecord, IsFrozen",
            .ViewNonVisible = "Sequence, AcctID, CashMargin, Strategy, PriceFactor, SettleDays, AuxXRate, "
                              "CommissionLocal, TradeFeesLocal, AccruedIntLocal, TaxWithheldLocal, AuxAmountLocal, "
                              "TaxWHinEstTax, TradeId, MiscStatus, TransCurrency, LocalCashBal, ImportSource, "
                              "LocalAmt, XRate",
            .BlankZero = "Quantity, TradePrc, Commission, TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount, "
                         "EstTaxes, AuxBase, HoldPeriod, AuxXRate, TradeId",
            .Amount = "Commission, TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount, EstTaxes, CashBalance, "
                      "AuxBase",
            .Quantity = "Quantity, TradePrc, ShareBalance",
            .Price = "TradePrc, PriceFactor, XRate, AuxXRate",
            .UpperCase = "ClientAccountNumber, Symbol, AcctID, CashMargin, Strategy, TAC",
            .Clairvoy = "ClientAccountNumber, Date, Symbol, AcctID, CashMargin, Strategy, TAC, Lot, Description",
            .DefaultOne = "PriceFactor, XRate, AuxXRate",
            .Maskable = "ClientAccountNumber, Date, Symbol, AcctID, CashMargin, Strategy, TAC, Lot, Description, "
                        "AuxDate, HoldPeriod, TradeCounterParty, TransCurrency, ImportSource",
            .IntegerAsString = "Lot, MiscStatus",
            .CustomDraw = "ClientAccountNumber, Symbol, TAC, Lot, Description, Quantity, TradePrc, Commission, "
                          "TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount, EstTaxes, ShareBalance, "
                          "CashBalance, AuxDate, AuxBase, HoldPeriod, AuxXRate, TaxWHinEstTax, MiscStatus, "
                          "TransCurrency, LocalCashBal",
            .NeedsEditControls = "ClientAccountNumber, Symbol, AcctID, Lot, Description, Quantity, TradePrc, "
                                 "PriceFactor, Commission, TradeFees, AccruedInt, LocalAmt, TaxWithheld, XRate, "
                                 "Amount, EstTaxes, ShareBalance, CashBalance, AuxDate, AuxBase, HoldPeriod, "
                                 "WashSaleId, AuxXRate, TaxWHinEstTax, MiscStatus",
        },
    .SelfPickLists = "AcctID, Strategy",
    .PickRules = kPickRules,
};

// Ids of the fields that have rules of their own, and the summary sets.
struct TRuleIds {
    // Ids belong to a record type, so the 12 has to match kDef.RecType. With another number the
    // same name could give the id of a different column.
    static int Id(std::string_view name) { return ViewFieldId(12, name); }
    int CashMargin = Id("CashMargin");
    int TAC = Id("TAC");
    int Lot = Id("Lot");
    int Description = Id("Description");
    int MiscStatus = Id("MiscStatus");
    int Amount = Id("Amount");
    // Count, None and Avg share no field, and Amount is in none of them, so the order in which
    // SetField tests them doesn't affect the result. Keep them apart when adding a field, or the
    // first match wins.
    ByteSet Count{Id("Sequence"), Id("ClientAccountNumber")};
    // Dates, a factor and an id: adding or averaging them would say nothing.
    ByteSet None{Id("Date"), Id("PriceFactor"), Id("AuxDate"), Id("WashSaleId")};
    // The balances are running figures, so a sum would count the same holding again. Buying 100
    // shares and then 50 gives share balances of 100 and 150: their sum is 250, though only 150
    // are held, while the average is 125.
    ByteSet Avg{Id("TradePrc"), Id("XRate"), Id("ShareBalance"), Id("CashBalance"), Id("HoldPeriod"), Id("SettleDays")};
};

// All lookups happen once, on the first call, and not during static initialization. The reference
// stays valid for later calls.
const TRuleIds& Ids() {
    static const TRuleIds ids;
    return ids;
}

}  // namespace

// The base must load its sets before this view's data is applied to the tab.
void TPTRTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// Works from the same kDef as LoadFieldSets, so a change there reaches both the sets and the
// column order.
int TPTRTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Two independent chains follow the base call: the first chooses lists and editors, the second the
// summary. A field can match one rule in each. No field does at present, but one added to both
// would get both settings.
tTableFldInfo* TPTRTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // A field the base returns no info for is passed on as null, without any rule.
    if (!fi) return fi;
    const TRuleIds& ids = Ids();
    if (FldNum == ids.CashMargin) {
        SetFixedList(*fi, {"C", "M"});
        // C and M are offered, but the user may add other values. The flag is set after the list
        // call, so it holds whatever that call left in it.
        fi->AllowAddToList = true;
    } else if (FldNum == ids.TAC) {
        SetTacPickList(*fi);
    } else if (FldNum == ids.Lot) {
        SetLotList(*fi);
    } else if (FldNum == ids.Description) {
        // Sets the editor only; unlike its neighbours, this branch attaches no list.
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvButtonEdit;
    } else if (FldNum == ids.MiscStatus) {
        // The text begins with a comma, which puts an empty item before Short_Term. Keep the comma
        // and the order of the items when changing the list, as MiscStatus is also in the
        // IntegerAsString set.
        SetFixedListCommaText(*fi, ",Short_Term,Long_Term");
    }
    // Fields outside these rules, such as Quantity and Commission, keep the summary from the base.
    if (ids.Count.Has(FldNum))
        fi->SummaryType = tQVSummaryTypes::sm_ComputeCount;
    else if (ids.None.Has(FldNum))
        fi->SummaryType = tQVSummaryTypes::sm_None;
    else if (ids.Avg.Has(FldNum))
        fi->SummaryType = tQVSummaryTypes::sm_ComputeAvg;
    else if (FldNum == ids.Amount)
        fi->SummaryType = tQVSummaryTypes::sm_ComputeSum;
    // Comes after both chains and applies to every field, with or without a rule.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// Returns the view's own text for the ids listed and leaves the others to the base, which also
// gets the field name.
std::string TPTRTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    // These are field ids, not column places. Symbol is case 4 and the action code case 8, while
    // kDef's Order has TAC fourth and Symbol eighth.
    switch (FldId) {
        case 2: return "Portfolio account the transaction belongs to";
        case 3: return "Trade date of the transaction";
        case 4: return "Security identifier, usually the trading ticker symbol";
        case 8: return "Transaction action code\rdecides how quantity, amount and cash are booked";
        case 9: return "Tax lot the transaction opens or relieves\ror the lot relief method";
        case 10: return "Free text describing the transaction";
        case 11: return "Number of shares or units traded";
        case 12: return "Price per share or unit";
        case 14: return "Commission charged on the trade";
        case 15: return "Other trade fees charged";
        case 16: return "Accrued interest paid or received";
        // Cases 17 and 20 describe the same transaction's amount in two currencies, the security's
        // and the account's. Only the second is visible in the standard view.
        case 17: return "Amount in the currency of the security";
        case 18: return "Tax or fee withheld from the amount";
        case 19: return "Exchange rate from the local currency\rto the account's base currency";
        case 20: return "Net amount of the transaction\rin the account's base currency";
        case 21: return "Estimated taxes due on the transaction";
        case 22: return "Shares held after the transaction";
        case 23: return "Cash balance after the transaction";
        case 24: return "Auxiliary date\re.g. the original purchase date of a delivered lot";
        case 25: return "Auxiliary amount\re.g. the cost basis of a delivered lot";
        case 29: return "Exchange rate applied to the auxiliary amount";
        // The two transaction currency columns have high ids although they stand 24th and 25th in
        // Order. They are hidden by default, and the hints serve a view that shows them.
        case 53: return "Currency the transaction was made in";
        case 54: return "Cash balance in the transaction currency";
        // Ids 5 to 7, 13, 26 to 28 and 30 to 52, among others, end up here.
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
