#pragma once
// Reading import definitions (.idi): values without their remarks, raw "MK" sections, settings a
// user may override, the ON/OFF and percentage forms, and the key tables of the sections.
#include <cstdint>
#include <string>
#include <string_view>

#include "import/io_ParseSpecs.h"

namespace qv {

class CustomIniFile;
class StringList;
class TServerSettings;

// The key's value (Default when missing) cut before its first "{" and trimmed; empty without ini.
std::string ReadIdiValue(const CustomIniFile* Ini, std::string_view Section, std::string_view Key,
                         std::string_view Default);
// Every blank, tab and NUL removed (of the first 255 characters); with CutComment a line holding "="
// is cut before its first "//".
std::string StripIdiComment(std::string_view Line, bool CutComment);
// The section's lines into Lines (unsorted), the section name as line 0. A section whose name holds
// "MK" is read from the raw file; others through Ini. Returns the count as the reader defines it.
int ReadIdiSection(const std::string& FilePath, const std::string& Section, const CustomIniFile* Ini,
                   StringList& Lines);
// Stores (or, when equal to the file's value, removes) the user's override; the preference
// functions' result code, -1 for an empty path, key or section.
int StoreIdiSettingOverride(const std::string& UserName, const std::string& FilePath, const std::string& Section,
                            const TServerSettings* Settings, const std::string& Value, const std::string& Key);
// The ON/OFF rule: "<OFF>"/"OFF" forms give false, "<ON>"/"ON" forms true, anything else Default.
bool IdiOnOffValue(std::string_view Value, bool Default);
// The key table of the open-lots or realized-gains section: entry 0 the section name, 1..N-2 the
// names of the record type's fields 1..N-2, N-1 the country key, N empty.
void BuildFieldKeyTable(std::uint8_t RecType, TFldStrAry& Table, std::string_view CountryKey,
                        std::string_view SectionName, int N);

// The constant key tables: sections, ##FILE_RETRIEVAL## keys, source-file keys and the field keys of
// the first five record sections; the open-lots and realized-gains tables built once.
const TFldStrAry& IdiKeyTableFor(std::uint8_t RecType);  // empty table for a type without one

}  // namespace qv
