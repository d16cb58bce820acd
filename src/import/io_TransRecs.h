#pragma once
// One transaction record while it is interpreted: its working values, the passes over its field
// specs that fill the blotter row, and the steps that settle the row's amounts, quantity and price.
#include <string>

#include "foundation/QVTacCodes.h"
#include "platform/rtl/Currency.h"

namespace qv {

class TBDimp;
class TParseSpec;
class TWrkRec;
class TparseList;

class TTransRecord {
public:
    explicit TTransRecord(TparseList& iList);

    // Decides whether the record is imported; a dropped record has been logged.
    bool FirstPass();
    // Appends the blotter row under Cursor and fills it from the specs.
    void CreateRow(TWrkRec& Cursor);
    void SecondPass();
    // The steps after the field loop, ending with the amounts.
    void Complete();

    // ---- the amount steps, once per record in this order (io_TransAmounts.cpp)
    // Interactive Brokers currency trades; true when it applied and the row is complete.
    bool ConvertCurrencyTrade();
    void ConvertToAccountCurrency();
    void SettleCashRow();
    void SettleAmounts();
    void CalcCommissionOrAccrued();
    void ApplySignsAndReversal();
    void WriteAmounts();
    void ApplyCustodianFixes();

    TparseList& List;
    TBDimp& Bdi;
    TWrkRec* Atb = nullptr;  // not owned

    TacNum Tac = kTacNone;
    std::string Code, RawCode;
    bool Reversal = false, NegQty = false, NegAmts = false, MoneyFund = false;
    int Memo = 0;  // 1 CREDIT, 2 DEBIT, 3 LONG, 4 SHORT
    std::string BDAcct, CLAcct, AcctId, AcctSymbol, AcctRepId, SalesRepId, SweepSymbol, CtryCode, Symbol, Cusip,
        TransCurrency, BaseCurrency, SecType, ClientId, LastName, FirstName, SecDescription, Description;
    // "$" stands for the base currency until the account or the security names theirs.
    std::string AcctCurrency = "$", SecCurrency = "$";
    int OptionType = 0;
    bool Cash = false, Currency1 = false, Currency2 = false, Special = false;
    // The security the symbol step found, and its price factor.
    bool SecFound = false;
    double SecPriceFactor = 1.0;
    double Quantity = 0, Price = 0, PriceFactor = 1.0, XRate = 1.0;
    Currency Local, Net, Commission, OtherFees;

private:
    void FirstPassField(TParseSpec& Spec, bool& Dropped);
    void SecondPassField(TParseSpec& Spec);
    void AccountField(TParseSpec& Spec);
    void SymbolField(TParseSpec& Spec);
    void QuantityField(TParseSpec& Spec);
    void AddClientAndAccount();
    void ResolveRowSecurity();
};

}  // namespace qv
