#pragma once
// Column lists of the engine's test rows: a row's defaults with a case's own columns laid over them.
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv::test {

// The defaults with the columns of more in place of those of the same name, the others after them.
inline std::vector<ColValue> With(std::vector<ColValue> defaults, const std::vector<ColValue>& more) {
    for (const auto& m : more) {
        bool replaced = false;
        for (auto& d : defaults)
            if (std::string(d.name) == m.name) {
                d.value = m.value;
                replaced = true;
            }
        if (!replaced) defaults.push_back(m);
    }
    return defaults;
}

// Account acct of client C-1 in dollars.
inline std::vector<ColValue> AccountRow(const char* acct, const std::vector<ColValue>& more = {}) {
    return With({{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}}, more);
}
// The same with its accruals left out of the valuations.
inline std::vector<ColValue> UnaccruedAccountRow(const char* acct, const std::vector<ColValue>& more = {}) {
    return AccountRow(acct, With({{"ADT_NoValueAccruals", true}}, more));
}

// Security symbol in dollars.
inline std::vector<ColValue> SecurityRow(const char* symbol, const std::vector<ColValue>& more = {}) {
    return With({{"SLF_Symbol", symbol}, {"SLF_Currency", "$"}}, more);
}
// The same with prices of up to five days counted as current.
inline std::vector<ColValue> PricedSecurityRow(const char* symbol, const std::vector<ColValue>& more = {}) {
    return SecurityRow(symbol, With({{"SLF_MaxStalePriceDays", 5}}, more));
}

// An unmarked transaction without control bits.
inline std::vector<ColValue> TradeRow(const char* acct, TDateTime day, const char* tac, const char* symbol,
                                      double qty, double amount, const std::vector<ColValue>& more = {}) {
    return With({{"PTR_ClientAccountNumber", acct},
                 {"PTR_Date", Variant::FromDate(day)},
                 {"PTR_TAC", tac},
                 {"PTR_Symbol", symbol},
                 {"PTR_Quantity", qty},
                 {"PTR_Amount", Currency::FromDouble(amount)},
                 {"PTR_ProgCtrlBits", 0},
                 {"PTR_Perturbed", false}},
                more);
}

}  // namespace qv::test
