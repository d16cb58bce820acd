// Column labels and their captions, subtotal visibility, the report log and the hook defaults.
#include "reports/framework/rpt_BaseRep.h"

#include "finops/TFsvOps.h"
#include "platform/report/TppComponent.h"
#include "platform/rtl/Strings.h"

namespace qv {

std::string ExtractCaptionDateFormat(std::string& Caption) {
    const std::string lower = LowerCase(Caption);
    const std::size_t at = lower.find("fmt=");
    if (at == std::string::npos && (lower.find("mm") == std::string::npos || lower.find("yy") == std::string::npos))
        return {};
    std::string pattern = at != std::string::npos ? Caption.substr(at + 4, 100) : lower;
    if (const std::size_t semi = pattern.find(';'); semi != std::string::npos) pattern.erase(semi);
    pattern = Trim(pattern);
    if (at != std::string::npos) {
        const std::string marker = LowerCase(("fmt=" + pattern).substr(0, 40));
        for (std::size_t p = LowerCase(Caption).find(marker); p != std::string::npos;
             p = LowerCase(Caption).find(marker, p))
            Caption.erase(p, marker.size());
    }
    return pattern;
}

int TBaseReport::WriteToReportLog(const std::string& Msg, int DiagNum) {
    return FsvOps && FsvOps->Progress(Msg, DiagNum) ? 1 : 0;
}

std::uint8_t TBaseReport::GetTempComponentsList(std::vector<TppComponent*>&) { return 1; }
std::string TBaseReport::GetDefaultPeriodicity() { return {}; }
bool TBaseReport::IsIndentedLabel(const std::string&) { return false; }
void* TBaseReport::GetRotateObj() { return nullptr; }
void TBaseReport::HideCertainSTs(TObject*) {}
void TBaseReport::AccumulateClosedRecSTObj(const std::string&, TppBand*, TRptRecObj*) {}
void TBaseReport::ResetForNewRunTimePeriod(TDateTime, TDateTime) {}

std::string TBaseReport::GetMassagedCaption(TppLabel* ALabel) { return ALabel ? ALabel->Caption() : std::string(); }
void TBaseReport::MassageColumnLabels(TObject*) {}
std::string TBaseReport::GetColumnLabelCaption(int) { return {}; }
void TBaseReport::PutColumnLabelsInDetail(std::uint8_t, TppTextAlignment) {}
void TBaseReport::HideSTFields(const StringList&, const StringList&) {}
int TBaseReport::GetGroupBandNumberByName(const std::string&) { return -1; }
std::string TBaseReport::GetRptHdrFormatDateStr(TDateTime) { return {}; }

}  // namespace qv
