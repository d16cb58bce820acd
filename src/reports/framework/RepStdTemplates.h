#pragma once
// The standard templates of this installation. No template designer runs on the server, so the
// default template of each report class whose design is registered is made here: an empty
// template given its page set-up, style and layout by the template fixer from the class's design,
// saved with its header block under the design's template file name.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TppReport;
class TppDBPipeline;
struct TRepTemplateHeaderInfo;

// Lays out the class's default template in Report (which should be new) over Pipeline, which must
// live as long as Report, and fills Header for it. Raises when the class has no registered design
// or the design no field catalogue.
void BuildDefaultTemplate(std::int16_t ReportClass, TppReport& Report, TppDBPipeline& Pipeline,
                          TRepTemplateHeaderInfo& Header);

// Writes the default template of every registered class into Folder (made when missing). An
// existing file is kept unless Force is set. Each file written, kept or failed gets a line in
// Report. Answers the number of templates that failed.
int MakeStandardTemplates(const std::string& Folder, bool Force, std::vector<std::string>& Report);

}  // namespace qv
