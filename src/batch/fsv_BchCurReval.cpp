#include "batch/fsv_BchCurReval.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {
namespace bchcurreval_detail {

const std::string kSymbolsMessage = "Valid Old and New currency symbols must be specified.";
const std::string kFactorMessage = "Conversion factor = 1.0.  No conversion needed.";
constexpr int kCashPositionRType = 10;  // a cash row: its position is an amount

// Money columns keep four decimals, rounded to the nearest; the others are doubles.
enum class Kind : std::uint8_t { Money, Double };
// Which rows a column is scaled on. A row in a foreign currency carries its local figures in that
// currency: only its rate to the account's currency changes; a row at rate 1 has its local figures
// in the account's currency.
enum class When : std::uint8_t { Always, RateOne, OtherRate, CashPosition };

struct ScaledColumn {
    int FldId;
    Kind Type;
    When Rows = When::Always;
};

// How a table's rows of the account are found.
enum class KeyOf : std::uint8_t { Account, Client };

struct ScaledTable {
    std::uint8_t RecType;
    KeyOf Key;
    int KeyFldId;
    int RateFldId;  // 0: the table has no per-row rate
    std::span<const ScaledColumn> Columns;
};

using enum Kind;
using enum When;

constexpr ScaledColumn kAccountColumns[] = {
    {adtf::Value, Money},       {adtf::NetContributions, Money}, {adtf::AvailCash, Money},
    {adtf::MinimumCash, Money}, {adtf::RemainingMargin, Money},
};
constexpr ScaledColumn kSecuritySettingColumns[] = {
    {plsf::LoPrice, Double}, {plsf::HiPrice, Double}, {plsf::PeriodicWDFAmounts, Money}};
constexpr ScaledColumn kTransactionColumns[] = {
    {ptrf::Commission, Money},   {ptrf::TradeFees, Money},   {ptrf::AccruedInt, Money},
    {ptrf::TaxWithheld, Money},  {ptrf::Amount, Money},      {ptrf::EstTaxes, Money},
    {ptrf::CashBalance, Money},  {ptrf::AuxBase, Money},     {ptrf::AuxXRate, Double},
    {ptrf::XRate, Double, OtherRate},
    {ptrf::TradePrc, Double, RateOne},
    {ptrf::LocalAmt, Money, RateOne},
};
constexpr ScaledColumn kPositionColumns[] = {
    {ppof::Position, Double, CashPosition},
    {ppof::Accrued, Money},     {ppof::Value, Money},          {ppof::Cost, Money},
    {ppof::CumAdditions, Money}, {ppof::CumRemovals, Money},   {ppof::UnSettledAmt, Money},
    {ppof::XRate, Double, OtherRate},
    {ppof::MktPrice, Double, RateOne},
    {ppof::ContractPrice, Double, RateOne},
    {ppof::LocCost, Money, RateOne},
    {ppof::LocValue, Money, RateOne},
};
constexpr ScaledColumn kValuationColumns[] = {
    {pvlf::Value, Money},        {pvlf::Cost, Money},        {pvlf::TaxableGain, Money},  {pvlf::NetInvestment, Money},
    {pvlf::InvGain, Money},      {pvlf::PeriodGain, Money},  {pvlf::NAV, Double},         {pvlf::CumAdditions, Money},
    {pvlf::CumRemovals, Money},  {pvlf::MarginAvail, Money},
};
constexpr ScaledColumn kFundTransactionColumns[] = {
    {pftf::Amount, Money},      {pftf::Fee, Money},       {pftf::NAVprice, Double}, {pftf::EstTax, Money},
    {pftf::TaxWithHeld, Money}, {pftf::AuxAmount, Money}, {pftf::Commission, Money},
};
constexpr ScaledColumn kFundAccountColumns[] = {
    {pfaf::NetContrib, Money}, {pfaf::CurValue, Money}, {pfaf::CumProfit, Money}};

// In the order they are converted; the account row comes first.
constexpr ScaledTable kScaledTables[] = {
    {rt::ADT, KeyOf::Account, adtf::ClientAccountNumber, 0, kAccountColumns},
    // The client's total sums its accounts: it takes this account's change of value, not the factor,
    // so that a client with two converted accounts is not scaled twice (ShiftClientTotals).
    {rt::CDT, KeyOf::Client, cdtf::TaxIdentifier, 0, {}},
    {rt::PLS, KeyOf::Account, plsf::ClientAccountNumber, 0, kSecuritySettingColumns},
    {rt::PTR, KeyOf::Account, ptrf::ClientAccountNumber, ptrf::XRate, kTransactionColumns},
    {rt::PPO, KeyOf::Account, ppof::ClientAccountNumber, ppof::XRate, kPositionColumns},
    {rt::PVL, KeyOf::Account, pvlf::ClientAccountNumber, 0, kValuationColumns},
    {rt::PFT, KeyOf::Account, pftf::PortfolioId, 0, kFundTransactionColumns},
    {rt::PFA, KeyOf::Account, pfaf::PortfolioId, 0, kFundAccountColumns},
};

void ScaleField(Field& f, Kind type, double factor) {
    // A column never written stays so: it reads as 0 either way.
    if (f.IsNull()) return;
    if (type == Money)
        f.SetAsCurrency(f.AsCurrency() * factor);
    else
        f.SetAsFloat(f.AsFloat() * factor);
}

// Scales the listed columns of every row of Rows; the number of rows.
int ScaleRows(TADOrec& Rows, const ScaledTable& Table, double Factor) {
    int count = 0;
    for (Rows.FsFirst(); !Rows.EoforEmpty(); Rows.Next()) {
        // Read before the rate itself is scaled; a rate of 0 reads as 1.
        const bool rateOne = Table.RateFldId == 0 || Rows.TFldValue(Table.RateFldId).AsDouble() == 1.0;
        const auto applies = [&](When rows) {
            switch (rows) {
                case Always: return true;
                case RateOne: return rateOne;
                case OtherRate: return !rateOne;
                case CashPosition: return Rows.TFldValue(ppof::RType).AsInteger() == kCashPositionRType;
            }
            return false;
        };
        Rows.FsEdit();
        for (const ScaledColumn& c : Table.Columns)
            if (applies(c.Rows)) ScaleField(Rows.TFld(c.FldId), c.Type, Factor);
        Rows.FsPost();
        ++count;
    }
    return count;
}

// Adds Delta to the client total of every row; the number of rows.
int ShiftClientTotals(TADOrec& Rows, Currency Delta) {
    int count = 0;
    for (Rows.FsFirst(); !Rows.EoforEmpty(); Rows.Next()) {
        Rows.FsEdit();
        Field& total = Rows.TFld(cdtf::TotalValue);
        total.SetAsCurrency(total.AsCurrency() + Delta);
        Rows.FsPost();
        ++count;
    }
    return count;
}

}  // namespace bchcurreval_detail

TCurrencyRevaluation::TCurrencyRevaluation(TBatchOpsArgs args) : TBatchOperation(std::move(args)) {}

bool TCurrencyRevaluation::SymbolsGiven() const {
    return !Trim(OldCurrencySymbol.str()).empty() && !Trim(NewCurrencySymbol.str()).empty();
}

bool TCurrencyRevaluation::ValidInputData(std::string& ErrorMsg) {
    using namespace bchcurreval_detail;
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    if (!SymbolsGiven())
        ErrorMsg = kSymbolsMessage;
    else if (ConversionFactor == 1.0)
        ErrorMsg = kFactorMessage;
    else
        return true;
    Progress(ErrorMsg);
    return false;
}

void TCurrencyRevaluation::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchcurreval_detail;
    // An empty old symbol would match accounts without a currency, an empty new one would leave the
    // converted accounts without one.
    if (!SymbolsGiven()) {
        Progress(kSymbolsMessage);
        throw Exception(kSymbolsMessage);
    }
    ForEachAccount(SelAcctList, [this](const std::string& acct) { ConvertAccount(acct); });
}

void TCurrencyRevaluation::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"AOldCurrencySymbol", [this] { return OldCurrencySymbol.str(); }, {}});
    View.push_back({"ANewCurrencySymbol", [this] { return NewCurrencySymbol.str(); }, {}});
    View.push_back({"ConversionFactorStr", [this] { return PublishedNumber(ConversionFactor); }, {}});
    View.push_back({"DecimalPrecisionStr", [this] { return std::to_string(DecimalPrecision); }, {}});
}

void TCurrencyRevaluation::ConvertAccount(const std::string& AcctNum) {
    using namespace bchcurreval_detail;
    const std::string acct = AcctNumStr(AcctNum).str();
    // "*" would select every account's rows.
    if (IsAnyValue(Trim(acct)) || !SymbolsGiven()) return;
    TFsvOps& ops = FsvOps();
    int transactions = 0, valuations = 0, positions = 0;
    bool converted = false;
    ops.Atomically([&] {
        std::unique_ptr<TADOrec> account = ops.GetADTrec(acct, "*");
        if (!account || !account->IsOnRecord()) return;
        const std::string base = account->TFldValue(adtf::BaseCurrency).AsString();
        if (base != OldCurrencySymbol.str() || SameText(base, NewCurrencySymbol.str())) return;
        const std::string taxId = account->TFldText(adtf::TaxIdentifier);
        const Currency valueBefore = account->TFldValue(adtf::Value).AsCurrency();
        if (!account->SeTFld(adtf::BaseCurrency, Variant(NewCurrencySymbol.str())))
            throw Exception("The base currency of account " + acct + " cannot be set to " + NewCurrencySymbol.str() +
                            ".");
        for (const ScaledTable& table : kScaledTables) {
            std::unique_ptr<TADOrec> other;
            if (table.RecType != rt::ADT) {
                const std::string key = table.Key == KeyOf::Client ? taxId : acct;
                // An account without a client (or with "*" for one) has no client row to convert.
                if (IsAnyValue(key)) continue;
                other = ops.GetADORecForValue(table.RecType, table.KeyFldId, key, "*");
                if (!other) continue;
            }
            TADOrec& rows = other ? *other : *account;
            const int count =
                table.Key == KeyOf::Client
                    ? ShiftClientTotals(rows, account->TFldValue(adtf::Value).AsCurrency() - valueBefore)
                    : ScaleRows(rows, table, ConversionFactor);
            rows.UpdateBatch(arAll);
            if (table.RecType == rt::PTR) transactions = count;
            if (table.RecType == rt::PVL) valuations = count;
            if (table.RecType == rt::PPO) positions = count;
        }
        converted = true;
    });
    if (converted)
        Progress("Converted " + acct + " Transactions=" + std::to_string(transactions) +
                 " Valuations=" + std::to_string(valuations) + " Positions=" + std::to_string(positions));
}

}  // namespace qv
