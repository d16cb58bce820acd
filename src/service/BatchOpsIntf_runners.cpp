// The batch-job runners' stand-in, the schema fix-ups and the version value.
#include "service/BatchOpsIntf.h"

namespace qv {

void TOrvandelBatchValuations::SetAdditionalParams(TDnloadType, bool, bool, bool, std::int32_t, bool, bool,
                                                   std::uint8_t, std::uint8_t, std::uint8_t, const std::string&,
                                                   TMultiValDates, bool) {}

void TDBFixups::DoVer2008_0424QuorvelOrvandelFixup() {}

std::unique_ptr<TDBFixups> CreateDBFixups(TObject*, TDateTime) { return nullptr; }

bool IsBatchRunnerJob(std::int32_t AJobId) { return AJobId == 28 || (AJobId >= 35 && AJobId <= 45); }

TBatchJobRunner BatchJobRunnerFor(std::int32_t) { return {}; }

bool WriteCurrentVersionRegValue(const std::string&, const std::string&) { return true; }

}  // namespace qv
