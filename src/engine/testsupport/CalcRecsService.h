#pragma once
// The engine's recalculation service as the tests make it: login "tester" on the test's connection,
// its progress lines kept, initialised from the auto-task file.
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "platform/db/Connection.h"
#include "service/CalcRecsIntf.h"

namespace qv::test {

inline std::unique_ptr<TEngineCalcRecs> MakeCalcRecs(Connection& db, std::vector<std::string>& lines) {
    auto calc = std::make_unique<TEngineCalcRecs>(
        TCalcRecsArgs{.LogInUser = "tester",
                      .DBConnection = &db,
                      .Terminated = nullptr,
                      .Log = [&lines](TObject*, const std::string& line) { lines.push_back(line); },
                      .LogTarget = nullptr});
    calc->InitializeCalcRecs();
    return calc;
}

}  // namespace qv::test
