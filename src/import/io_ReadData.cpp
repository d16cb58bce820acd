#include "import/io_ReadData.h"

#include "import/io_BDimp.h"

namespace qv {

std::string QuoteField(std::string_view Text) { return '"' + std::string(Text) + '"'; }
std::string UnpackPackedDecimal(std::string_view, int) { return {}; }
std::string ExpandTruncated32nds(std::string_view Text) { return std::string(Text); }
bool ReadTextLine(std::istream&, std::string&) { return false; }
bool ReadLineWithEmbeddedLF(std::istream&, std::string&) { return false; }
std::string SplitEmbeddedLineFeeds(std::string_view Line) { return std::string(Line); }
std::string RemoveSingleQuotes(std::string_view Line) { return std::string(Line); }

void TImpStrList::ClearList() { Clear(); }
void TImpStrList::AddToImpStrList(const std::string&, std::int16_t) {}

void TBDimp::ReadAndImportData(TFileNameObj&, TRecSpecs&, std::int32_t& Count) { Count = 0; }

}  // namespace qv
