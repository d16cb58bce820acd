// The scraping-script loader.
#include "download/HTMLScrapeDL.h"

namespace qv {

TDataRequestItem::TDataRequestItem(const TDLspecRec& spec, TDateTime start, TDateTime end)
    : item(spec.DLtype, spec.EndDate, spec.StartDate, spec.Symbol, spec.DLSymbol, spec.Sectype.str()),
      StartDate(start), EndDate(end) {}

THTMLScraperDL::THTMLScraperDL() = default;
THTMLScraperDL::~THTMLScraperDL() = default;

std::uint8_t THTMLScraperDL::ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                            DownloadDataType& ErrDownloadType) {
    return TBaseSvcDLoader::ValidateScript(ErrorNumber, ErrorLine, ErrMessage, ErrDownloadType);
}

std::uint8_t THTMLScraperDL::ProcessScript() { return 0; }

}  // namespace qv
