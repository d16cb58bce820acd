#pragma once
// The standard templates of this installation. No template designer runs on the server, so the
// default template of each report class whose design is registered is made here: an empty
// template given its page set-up, style and layout by the template fixer from the class's design,
// saved with its header block under the design's template file name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/TppReport.h"
#include "reports/framework/RepTypes_header.h"

namespace qv {

class TBaseRepDM;

// A laid-out default template with the data module its events are bound to. The module is
// declared first, so it outlives the report and its handlers never point at a freed module.
struct TStdTemplate {
    TStdTemplate();
    ~TStdTemplate();
    TStdTemplate(const TStdTemplate&) = delete;
    TStdTemplate& operator=(const TStdTemplate&) = delete;

    std::unique_ptr<TBaseRepDM> DM;
    TRepTemplateHeaderInfo Header;
    TppDBPipeline Pipeline;
    TppReport Report;
};

// Lays out the class's default template: the fixer's standard regions, then the design's page
// set-up and style, then a layout for that page. Raises when the class has no registered design
// or the design no field catalogue.
std::unique_ptr<TStdTemplate> BuildDefaultTemplate(std::int16_t ReportClass);

// Writes the default template of every registered class into Folder (made when missing). An
// existing file is kept unless Force is set. Classes whose designs share a file name get one file,
// the first class's; the later ones are passed over. Each file written, kept or failed gets a line
// in Report. Answers the number of templates that failed.
int MakeStandardTemplates(const std::string& Folder, bool Force, std::vector<std::string>& Report);

}  // namespace qv
