#pragma once
// The HTML-table download service: security descriptions (by start and end tags, or by table
// columns) and distributions (paged tables of dividends and splits) read from web pages. Markers are
// found in the raw text; rows and cells come from libxml2's forgiving HTML parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/CSVDataDL.h"

namespace qv {

// The rows ("tr") of an HTML text with the trimmed texts of their "td"/"th" cells, entities decoded,
// runs of blanks, line breaks and no-break spaces as one blank. Broken markup is read as far as it goes;
// nothing is fetched. Cells outside a row are no row.
std::vector<std::vector<std::string>> ReadHtmlTableRows(std::string_view html);
// Named, decimal and hexadecimal character references as UTF-8; anything else stays as written.
std::string DecodeHtmlEntities(std::string_view text);

// Pages asked for one symbol's distributions at most.
inline constexpr int kMaxDistributionPages = 50;

class THTMLTableDL : public TCSVDataDL {
public:
    THTMLTableDL();

    std::uint8_t ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                DownloadDataType& ErrDownloadType) override;
    // Both answer 0.
    std::uint8_t DoSymbolLookUp(const StringList& ASecValues) override;
    std::uint8_t DoDistributions(const StringList& ASecValues) override;
};

}  // namespace qv
