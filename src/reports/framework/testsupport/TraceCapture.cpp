/*
 * Collects in a local list the debug trace lines written while a callback runs.
 */
#include "reports/framework/testsupport/TraceCapture.h"

#include "foundation/QVUtils.h"

namespace qv::test {

std::vector<std::string> TracesOf(const std::function<void()>& run) {
    std::vector<std::string> lines;
    SetDebugTraceSink([&lines](const std::string& line) { lines.push_back(line); });
    try {
        run();
    } catch (...) {
        // The sink refers to the local list, so it must go before unwinding destroys that list.
        SetDebugTraceSink(nullptr);
        throw;
    }
    SetDebugTraceSink(nullptr);
    return lines;
}

}  // namespace qv::test
