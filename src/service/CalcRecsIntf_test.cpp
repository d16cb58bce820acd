// The recalculation service until the valuation engine registers its own.
#include <gtest/gtest.h>

#include <utility>

#include "platform/rtl/Variant.h"
#include "schema/FsvOpsIntf.h"
#include "service/CalcRecsIntf.h"
#include "service/JobDispatcher.h"

namespace qv::calcrecs_test {
namespace {

TEST(CalcRecsStandIn, InitialisesQuietlyAndRefusesDesktopRequests) {
    TCalcRecsArgs args;
    args.LogInUser = "ann";
    auto calc = CreateCalcRecs(std::move(args));
    calc->InitializeCalcRecs();
    EXPECT_EQ(calc->FsvOps().UserId(), "ann");
    Variant accounts("A1,A2");
    try {
        calc->DesktopCalcRequest(TCalcReqs::req_CheckRunIntraDayPrices, accounts);
        // Reached only when the request does not throw; without it a silent success would pass the
        // test.
        ADD_FAILURE() << "no error";
    } catch (const NotAvailableError& e) {
        EXPECT_STREQ(e.what(), "Recalculation is not available in this version of the server.");
    }
    // The Variant travels by reference, so a refused request must leave the caller's account list
    // unchanged.
    EXPECT_EQ(accounts.AsString(), "A1,A2");
}

}  // namespace
}  // namespace qv::calcrecs_test
