#include "finops/FAcalcsIntf.h"

#include <vector>

#include "service/JobDispatcher.h"

namespace qv {

TGenerateTransactions TGenerateTransactions::FromParams(const Variant&) {
    throw NotAvailableError("TGenerateTransactions");
}
TGenerateTransactions TGenerateTransactions::FromParams(const std::vector<Variant>&) {
    throw NotAvailableError("TGenerateTransactions");
}

}  // namespace qv
