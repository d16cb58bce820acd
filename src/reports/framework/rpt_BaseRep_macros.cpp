// Titles, user texts and their macros, the page header and footer items, and pictures placed in regions.
#include "reports/framework/rpt_BaseRep.h"

namespace qv {

std::string TBaseReport::GetMassagedTitle(const std::string& iOrigTitle, TDateTime, TDateTime) { return iOrigTitle; }
std::string TBaseReport::GetMassagedUserText(const std::string& OrigText, bool) { return OrigText; }
std::string TBaseReport::ExpandTextMacros(DataSet*, const std::string& Text) { return Text; }
std::string TBaseReport::ExpandFeeMacros(const std::string& Text) { return Text; }
void TBaseReport::OnStartPage(TObject*) { SetPageFooterStuff(); }
void TBaseReport::SetPageFooterStuff() {}

std::string TBaseReport::GetTextMassagedForDates(const std::string& OrigText, TDateTime, TDateTime) { return OrigText; }
std::string TBaseReport::FindFilePathForFileName(const std::string&) { return {}; }
std::string TBaseReport::GetAcctNoteText(const std::string&, int, TDateTime) { return {}; }
void TBaseReport::FillTitleRegion(TppRegion*) {}
void TBaseReport::FillPageRegion(TppRegion*, bool) {}
std::uint8_t TBaseReport::FillPageRegionMemo(TppRegion*, TppMemo*) { return 0; }
std::string TBaseReport::FillValueIntoTemplate(const std::string&, const std::string& Value) { return Value; }
void TBaseReport::PlaceImageFileInRegion(TppRegion*, TppImage*, float, float, int, double, const std::string&) {}

}  // namespace qv
