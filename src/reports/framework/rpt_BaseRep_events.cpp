// The report logic's answers to the engine's report, page-style and band events.
#include <string>

#include "foundation/QVUtils.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep.h"

namespace qv {

namespace rpt_events_detail {

void Trace(std::string_view text) {
    if (cDebugLevel > 0) DebugTrace(text);
}

}  // namespace rpt_events_detail

void TBaseReport::OnStartOfFirstPass(TObject*) {}
void TBaseReport::OnEndOfFirstPass(TObject*) {
    if (ppMainRpt) FirstPassPageCount = ppMainRpt->AbsolutePageCount;
}
void TBaseReport::OnBeforeGenerateHeaderBand(TObject*) {}
void TBaseReport::OnBeforePrintPageStyle(TObject*) {}
void TBaseReport::OnAfterPrintPageStyle(TObject*) {}
void TBaseReport::OnBeforePrintHeaderBand(TObject*) {}
void TBaseReport::OnAfterPrintHeaderBand(TObject*) {}
void TBaseReport::OnBeforeGenerateFooterBand(TObject*) {}
void TBaseReport::OnBeforePrintFooterBand(TObject*) {}
void TBaseReport::OnAfterPrintFooterBand(TObject*) {}
void TBaseReport::OnDetailBandBeforeGenerate(TObject*) {}
void TBaseReport::OnDetailBandAfterGenerate(TObject*) {}
void TBaseReport::OnDetailBandBeforePrint(TObject*) {}
void TBaseReport::OnDetailBandAfterPrint(TObject*) {}
void TBaseReport::OnGroupHeaderBandBeforeGenerate(TObject*) {}
void TBaseReport::OnGroupHeaderBandAfterGenerate(TObject*) { rpt_events_detail::Trace("OnGroupHeaderBandAfterGenerate"); }
void TBaseReport::OnGroupHeaderBandBeforePrint(TObject*) {}
void TBaseReport::OnGroupHeaderBandAfterPrint(TObject*) { rpt_events_detail::Trace("OnGroupHeaderBandAfterPrint"); }
void TBaseReport::OnGroupFooterBandBeforeGenerate(TObject*) {}
void TBaseReport::OnGroupFooterBandBeforePrint(TObject*, bool) {}
void TBaseReport::OnGroupFooterBandAfterPrint(TObject*) {}
void TBaseReport::OnGroupFooterBandBeforeBreak(TObject*) {}
void TBaseReport::OnGroupFooterBandAfterBreak(TObject*) {}
void TBaseReport::OnEndOfSecondPass(TObject*) {}

void TBaseReport::OnStartPage(TObject* Sender) {
    if (cDebugLevel > 0) {
        const auto* c = dynamic_cast<const TppComponent*>(Sender);
        DebugTrace(" OnStartPage" + (c ? c->Name() : std::string()));
    }
    SetPageFooterStuff();
}

float TBaseReport::SetUpHeaderRegions(TppBand*, float& Spacing) {
    Spacing = 0;
    return 0;
}
void TBaseReport::SetPageFooterStuff() {}
void TBaseReport::AlignTotalAndDetailColumns(TppRegion*) {}
bool TBaseReport::IsAccountBreakFieldName(const std::string&) { return false; }

}  // namespace qv
