// The transaction blotter view (record type 4).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 4;

// Each rule names a field of this view by its bare name, then the prefixed field that supplies the
// pick values, then the kind of list source. The array stands before kDef because kDef refers to
// it.
constexpr TViewPickRule kPickRules[] = {
    {"Symbol", "SLF_Symbol", tListSourceTypes::tlsFromOther},
};

// In ViewNonVisible the group after the inner comment adds only LocalAmt; its other seven names,
// XRate to TransCurrency, are in the first group already. To show one of those seven, take it out
// of both groups, since a single remaining mention keeps it in the list. HoldPeriod is read-only
// because its value is worked out, not entered. Of the views here this is the only one that sets
// CalcType.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcTranBlotterStdView",
    .ViewTypeCaption = "Trans. Blotter",
    .CalcType = 1,
    .FixedField = "ATB_Symbol",
    .Order = "Sequence, RepID, BrokerDealerAcctNo, ClientAccountNumber, ExecDate, ExecTime, AcctID, CashMargin, "
             "Strategy, TAC, Symbol, Lot, Quantity, Price, PriceFactor, Commis, TradeFees, AccruedInt, LocalAmt, "
             "TaxWithheld, XRate, Amount, EstTaxes, AuxDate, AuxAmount, HoldPeriod, Description, "
             "ExtendedDescription, SettleDays, OrderDate, OrderTime, LimitPrice, StopPrice, Expires, CUSIP, "
             "Solicited, Discretionary, NoQtyCalc, NoCommisCalc, NoTrFeeCalc, NoAcrIntCalc, NoAmtCalc, CommisLocal, "
             "OtherFeesLocal, AccruedIntLocal, TaxWithheldLocal, Reversal, AuxAmountLocal, IsDuplicate, "
             "ProgCtrlBits, TradeId, PoolFactor, TradeCounterParty, TempRecord, IsFrozen, IsShort, IsinDLVRCVPair, "
             "TransCurrency, ImportSource",
    .Sort = "ClientAccountNumber, ExecDate, Sequence, BrokerDealerAcctNo",
    .Sets =
        {
            .Required = "Sequence",
            .ReadOnly = "HoldPeriod",
            .AlwaysNonVis = "Sequence, NoCommisCalc, NoTrFeeCalc, NoAcrIntCalc, Reversal, ProgCtrlBits, TempRecord, "
                            "IsFrozen",
            .ViewNonVisible = "ExecTime, AcctID, CashMargin, Strategy, XRate, SettleDays, OrderDate, OrderTime, "
                              "LimitPrice, StopPrice, Expires, CUSIP, CommisLocal, OtherFeesLocal, AccruedIntLocal, "
                              "TaxWithheldLocal, AuxAmountLocal, TradeId, PoolFactor, TradeCounterParty, IsShort, "
                              "TransCurrency, "
                              // hidden before the first derived view is built: the multi-currency fields
                              "LocalAmt, XRate, CommisLocal, OtherFeesLocal, AccruedIntLocal, TaxWithheldLocal, "
                              "AuxAmountLocal, TransCurrency",
            .BlankZero = "Quantity, Price, Commis, TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount, EstTaxes, "
                         "AuxAmount, HoldPeriod",
            .Amount = "Commis, TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount, EstTaxes, AuxAmount",
            .Quantity = "Quantity",
            .Price = "Price, PriceFactor, XRate, LimitPrice, StopPrice",
            .UpperCase = "RepID, BrokerDealerAcctNo, ClientAccountNumber, Symbol, AcctID, CashMargin, TAC",
            .Clairvoy = "RepID, BrokerDealerAcctNo, ClientAccountNumber, ExecDate, Symbol, AcctID, CashMargin, TAC",
            .DefaultOne = "XRate",
            .Maskable = "RepID, BrokerDealerAcctNo, ClientAccountNumber, ExecDate, Symbol, AcctID, CashMargin, "
                        "Strategy, TAC, AuxDate, Description, SettleDays, OrderDate, CUSIP, ExtendedDescription, "
                        "TradeCounterParty, TransCurrency, ImportSource",
            .IntegerAsString = "Lot",
            .CustomDraw = "ClientAccountNumber, Symbol, TAC, Quantity, Commis, TradeFees, AccruedInt, LocalAmt, "
                          "TaxWithheld, Amount, AuxDate, AuxAmount, HoldPeriod, ProgCtrlBits",
            .NeedsEditControls = "Symbol, Lot, Quantity, Price, PriceFactor, Commis, TradeFees, AccruedInt, "
                                 "LocalAmt, TaxWithheld, XRate, Amount, EstTaxes, AuxDate, AuxAmount, HoldPeriod",
        },
    .PickRules = kPickRules,
};

// Ids are resolved by name, so SetField does not depend on how the fields are numbered. A name
// given here must match the record's field name, as it does in the lists of kDef.
struct FieldIds {
    int RepID = ViewFieldId(kRecType, "RepID");
    int BrokerDealerAcctNo = ViewFieldId(kRecType, "BrokerDealerAcctNo");
    int ClientAccountNumber = ViewFieldId(kRecType, "ClientAccountNumber");
    int CashMargin = ViewFieldId(kRecType, "CashMargin");
    int TAC = ViewFieldId(kRecType, "TAC");
    int Lot = ViewFieldId(kRecType, "Lot");
    int Description = ViewFieldId(kRecType, "Description");
    int Price = ViewFieldId(kRecType, "Price");
    int XRate = ViewFieldId(kRecType, "XRate");
    int HoldPeriod = ViewFieldId(kRecType, "HoldPeriod");
    int SettleDays = ViewFieldId(kRecType, "SettleDays");
    int LimitPrice = ViewFieldId(kRecType, "LimitPrice");
    int StopPrice = ViewFieldId(kRecType, "StopPrice");
};

}  // namespace

// The order matters: the base class sets come first and the blotter's own sets are applied over
// them.
void TATBTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// ViewDataOf<kDef>() is the same data that LoadFieldSets applies, so a change to kDef reaches the
// field sets and the first derived view together.
int TATBTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// The base class creates the field, then three independent steps refine it: the editor or pick
// list, the summary type and the width. A field may be touched by more than one step; Price, for
// example, gets no special editor but does get an average and a width.
tTableFldInfo* TATBTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Without a field there is nothing to refine, and the id lookup below is not triggered either.
    if (!fi) return fi;
    static const FieldIds id;
    if (FldNum == id.CashMargin) {
        SetFixedList(*fi, {"C", "M"});
        // Set after SetFixedList so that this value is the one that stands: C and M are offered,
        // but the list is not closed to other entries.
        fi->AllowAddToList = true;
    } else if (FldNum == id.TAC) {
        SetTacPickList(*fi);
    } else if (FldNum == id.Lot) {
        // Lot holds either a lot number or a method of picking lots, which is why it has a list of
        // its own and is in IntegerAsString in kDef.
        SetLotList(*fi);
    } else if (FldNum == id.Description) {
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvButtonEdit;
    }
    // A separate chain, not a further else, so that a field with a special editor could also be
    // given a summary type. Today no field is in both chains.
    if (FldNum == id.RepID || FldNum == id.BrokerDealerAcctNo || FldNum == id.ClientAccountNumber) {
        // These columns hold identifiers, for which a sum would mean nothing, so the rows are
        // counted.
        fi->SummaryType = tQVSummaryTypes::sm_ComputeCount;
    } else if (FldNum == id.Price || FldNum == id.XRate || FldNum == id.HoldPeriod || FldNum == id.SettleDays ||
               FldNum == id.LimitPrice || FldNum == id.StopPrice) {
        // Prices, rates and day counts cannot usefully be added up: two trades at 10 and 20
        // average 15, while 30 would be no price at all. Fields in neither branch, such as
        // Quantity and Amount, keep the summary type the base class gave them.
        fi->SummaryType = tQVSummaryTypes::sm_ComputeAvg;
    }
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// The cases are field ids and part from kDef.Order in places: Symbol is id 7 but eleventh in
// Order, and AcctID is id 8 but seventh. From Lot, 12 in both, to Description, 27, they agree
// again. Ids 28 to 52 have no case and take the base class hint, as does any other id not listed.
// The \r inside a hint is a carriage return that splits its text.
std::string TATBTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    switch (FldId) {
        case 2: return "Id of the representative";
        case 3: return "Account number or short name at the custodian";
        case 4: return "Account the transaction is posted to";
        case 5: return "Trade (execution) date";
        case 6: return "Transaction time of day (not used)";
        case 7: return "Symbol of the security";
        case 8: return "Account id (sub-account) of the holding";
        case 9: return "C: cash, M: margin";
        case 10: return "Strategy the trade belongs to";
        case 11: return "Transaction action code";
        case 12: return "Tax lot: a lot number,\ror the method that picks the lots relieved";
        case 13: return "Number of shares or units";
        case 14: return "Price per share or unit";
        case 15: return "Factor the price is multiplied by";
        case 16: return "Commission";
        case 17: return "Other fees of the trade";
        case 18: return "Accrued interest bought or sold";
        case 19: return "Net amount in the trade's currency";
        case 20: return "Tax withheld";
        case 21: return "Exchange rate to the account's base currency";
        case 22: return "Net amount of the transaction";
        case 23: return "Estimated taxes of the transaction";
        case 24: return "Auxiliary date of the transaction";
        case 25: return "Auxiliary amount of the transaction";
        case 26: return "Holding period (worked out)";
        case 27: return "Description of the transaction";
        case 53: return "Second line of the description";
        case 57: return "One half of a delivery and receipt pair";
        case 59: return "Where the transaction was imported from";
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
