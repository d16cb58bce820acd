#pragma once
// The debug trace lines a piece of code writes, for tests whose sources cannot include the
// foundation's utilities (those over the report engine's types).
#include <functional>
#include <string>
#include <vector>

namespace qv::test {

std::vector<std::string> TracesOf(const std::function<void()>& run);

}  // namespace qv::test
