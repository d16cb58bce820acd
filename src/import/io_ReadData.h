#pragma once
// The plain routines of record reading: line reading, quoting and the number forms custodian files
// carry (packed decimals, truncated 32nds).
#include <istream>
#include <string>
#include <string_view>

namespace qv {

// A line holding this text ends the data of a file.
inline constexpr std::string_view kImportTagText = "Imported_By_Quorvel!";
// The month names dates of the data are read with.
inline constexpr std::string_view kImportMonthNames = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

// The field enclosed in double quotes.
std::string QuoteField(std::string_view Text);
// Packed-decimal bytes (at most 20) as digits with a leading "-" for a negative value and "."
// before the last Decimals digits.
std::string UnpackPackedDecimal(std::string_view Bytes, int Decimals);
// A price whose two decimals are a truncated 32nd completed to the full fraction.
std::string ExpandTruncated32nds(std::string_view Text, char DecimalSeparator = '.');
// One line, ended by CR, LF or CR LF, or the last line without one; false at the end of the input.
bool ReadTextLine(std::istream& In, std::string& Line);
// One line ended by CR LF only; CR and LF inside double quotes stay in the line.
bool ReadLineWithEmbeddedLF(std::istream& In, std::string& Line);
// Every LF left in the line becomes "," between quotes: double quote, comma, double quote.
std::string SplitEmbeddedLineFeeds(std::string_view Line);
std::string RemoveSingleQuotes(std::string_view Line);

}  // namespace qv
