#pragma once
// Forwards a report's engine events to a logic object the way the report data module does, for
// tests and benchmarks that print on the engine without a data module.
#include "platform/report/TppBand.h"
#include "platform/report/TppReport.h"
#include "reports/framework/rpt_BaseRep.h"

namespace qv::test {

inline void WireBandEvents(TppReport& report, TBaseReport* l) {
    report.OnEndFirstPass = [l](TObject* s) { l->OnEndOfFirstPass(s); };
    report.OnStartPage = [l](TObject* s) { l->OnStartPage(s); };
    report.HeaderBand()->BeforePrint = [l](TObject* s) { l->OnBeforePrintHeaderBand(s); };
    report.HeaderBand()->AfterPrint = [l](TObject* s) { l->OnAfterPrintHeaderBand(s); };
    report.FooterBand()->AfterPrint = [l](TObject* s) { l->OnAfterPrintFooterBand(s); };
    report.DetailBand()->BeforeGenerate = [l](TObject* s) { l->OnDetailBandBeforeGenerate(s); };
    report.DetailBand()->AfterGenerate = [l](TObject* s) { l->OnDetailBandAfterGenerate(s); };
    report.DetailBand()->BeforePrint = [l](TObject* s) { l->OnDetailBandBeforePrint(s); };
    report.DetailBand()->AfterPrint = [l](TObject* s) { l->OnDetailBandAfterPrint(s); };
    for (int i = 0; i < report.GroupCount(); ++i) {
        TppGroup* g = report.Groups(i);
        g->HeaderBand()->BeforePrint = [l](TObject* s) { l->OnGroupHeaderBandBeforePrint(s); };
        g->FooterBand()->BeforePrint = [l](TObject* s) { l->OnGroupFooterBandBeforePrint(s, true); };
        g->FooterBand()->AfterPrint = [l](TObject* s) { l->OnGroupFooterBandAfterPrint(s); };
        g->AfterGroupBreak = [l](TObject* s) { l->OnGroupFooterBandAfterBreak(s); };
    }
}

}  // namespace qv::test
