/*
 * Turns a request's positional list of values into the settings of one fund generation. Both
 * FromParams forms check the count first and then hand Read an accessor by index, so the two share
 * one reading order. The names, the count and Read's assignments have to agree, because a value is
 * known by its position alone. A value that does not convert throws, and no partly filled result
 * reaches the caller.
 */
#include "finops/FAcalcsIntf.h"

#include <array>
#include <string>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/Exception.h"

namespace qv::fagenparams_detail {

constexpr int kParamCount = 28;
constexpr std::size_t kTacChars = 6;

// The fields' names in the array's order, for the messages.
constexpr std::array<const char*, kParamCount> kParamNames = {
    "FromDate",         "ToDate",           "ExDate",         "TransactionDate", "IsEndDateTrans",
    "TAC",              "Amount",           "Fee",            "Commis",          "TaxWithheld",
    "ReinvestmentNAV",  "QuantityPerShare", "Taxable",        "Description",     "Exclusions",
    "Inclusions",       "UseAvgBal",        "PerShrAmts",     "UseAcctRates",    "EqualizeMonths",
    "ComputeAmounts",   "AdvancedDays",     "ExclusionsActive", "InclusionsActive", "SumAssigned",
    "ProrateForNewAccts", "SuppressPfLink", "ExcludePriorFeesCB"};

[[noreturn]] void WrongCount(const std::string& carried) {
    throw Exception("A fund generation takes " + std::to_string(kParamCount) + " parameters (indices 0 to " +
                    std::to_string(kParamCount - 1) + "); the request carried " + carried +
                    ". Nothing was generated.");
}

// Reads the values in the declared order; a value that does not convert names its parameter.
template <class ValueAt>
TGenerateTransactions Read(const ValueAt& At) {
    TGenerateTransactions g;
    int i = 0;
    try {
        // Each call takes the next index, so swapping two assignments below would swap their
        // values.
        const auto next = [&]() { return At(i++); };
        g.FromDate = next().AsDate();
        g.ToDate = next().AsDate();
        g.ExDate = next().AsDate();
        g.TransactionDate = next().AsDate();
        g.IsEndDateTrans = next().AsBoolean();
        // Longer codes are cut to kTacChars instead of being refused.
        g.TAC = Utf8Truncate(next().AsString(), kTacChars);
        g.Amount = next().AsCurrency();
        g.Fee = next().AsCurrency();
        g.Commis = next().AsCurrency();
        g.TaxWithheld = next().AsCurrency();
        g.ReinvestmentNAV = next().AsDouble();
        g.QuantityPerShare = next().AsDouble();
        g.Taxable = next().AsBoolean();
        g.Description = next().AsString();
        g.Exclusions = next().AsString();
        g.Inclusions = next().AsString();
        g.UseAvgBal = next().AsBoolean();
        g.PerShrAmts = next().AsBoolean();
        g.UseAcctRates = next().AsBoolean();
        g.EqualizeMonths = next().AsBoolean();
        g.ComputeAmounts = next().AsBoolean();
        g.AdvancedDays = next().AsInteger();
        g.ExclusionsActive = next().AsBoolean();
        g.InclusionsActive = next().AsBoolean();
        g.SumAssigned = next().AsBoolean();
        g.ProrateForNewAccts = next().AsBoolean();
        g.SuppressPfLink = next().AsBoolean();
        g.ExcludePriorFeesCB = next().AsBoolean();
    } catch (const Exception& e) {
        // The index has moved on before the value is fetched or converted, so the failing one is i
        // - 1: a bad ExDate leaves i at 3 and is reported as parameter 2.
        const int at = i - 1;
        throw Exception("Fund generation parameter " + std::to_string(at) + " (" + kParamNames.at(at) +
                        "): " + e.Message() + ". Nothing was generated.");
    }
    return g;
}

}  // namespace qv::fagenparams_detail

namespace qv {

TGenerateTransactions TGenerateTransactions::FromParams(const Variant& Params) {
    using namespace fagenparams_detail;
    // The mask leaves the element type, so an array of plain doubles is refused just like a value
    // that is no array.
    if (!Params.IsArray() || (Params.VarType() & varTypeMask) != varVariant)
        WrongCount("no array of values (" + Variant::TypeName(Params.VarType()) + ")");
    // Read counts from 0, so 28 values at indices 1 to 28 are refused despite the right count.
    if (Params.ArrayLowBound() != 0 || Params.ArrayCount() != kParamCount)
        WrongCount(std::to_string(Params.ArrayCount()) + " at indices " + std::to_string(Params.ArrayLowBound()) +
                   " to " + std::to_string(Params.ArrayHighBound()));
    return Read([&Params](int i) { return Params.ArrayGet(i); });
}

TGenerateTransactions TGenerateTransactions::FromParams(const std::vector<Variant>& Params) {
    using namespace fagenparams_detail;
    // A vector starts at 0, so its size is the one thing to check before Read indexes it.
    if (Params.size() != kParamCount) WrongCount(std::to_string(Params.size()));
    return Read([&Params](int i) { return Params[static_cast<std::size_t>(i)]; });
}

}  // namespace qv
