#pragma once
// A report family with no rows or index returns of its own, for benchmarks that drive the framework's
// shared steps; a benchmark adds the overrides its work calls.
#include <cstdint>

#include "reports/framework/rpt_BaseRep.h"

namespace qv::bench {

class StubFamily : public TBaseReport {
public:
    using TBaseReport::TBaseReport;
    std::uint8_t FillRptDataSet(TADOQuery*) override { return 0; }
    void GetIndexROIspecs(StringList*&, TROIcalc*&, bool&, bool&, StringList*&) override {}
};

}  // namespace qv::bench
