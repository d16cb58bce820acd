#include "reports/framework/RepFixup.h"

#include "platform/rtl/StringList.h"
#include "reports/framework/rpt_BaseRep_design.h"

namespace qv {

TRepFixup::TRepFixup(TBaseRepDM* iRptDM) : RptDM(iRptDM) {}

TRepFixup::~TRepFixup() = default;

bool TRepFixup::FixUpReport(std::uint8_t iFixupMethod, bool) {
    FixupMethod = iFixupMethod;
    DoFixUp();
    return true;
}

bool TRepFixup::DoInitialFixUpReport() { return true; }

void TRepFixup::DoFixUp() {}
void TRepFixup::DetectGroupBoxing() {}
void TRepFixup::SetUpReportAndPipeline() {}
void TRepFixup::SetUpGroups() {}
void TRepFixup::RemoveObsoleteSecSortFields() {}

}  // namespace qv
