#pragma once
// Column lists of the engine's test rows: a row's defaults with a case's own columns laid over them.
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"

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

}  // namespace qv::test
