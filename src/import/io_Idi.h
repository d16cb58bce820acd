#pragma once
// Reading import definitions (.idi): values without their remarks, raw "MK" sections, settings a
// user may override, the ON/OFF and percentage forms, and the key tables of the sections.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/io_ParseSpecs.h"

namespace qv {

class CustomIniFile;
class StringList;
class TServerSettings;

// The keys of [##FILE_RETRIEVAL##] in the order the engine keeps them (the source-file keys are
// kIdiSourceFileKeys of service/BDImportIntf.h).
inline constexpr std::array<std::string_view, 25> kIdiFileRetrievalKeys = {
    "DOWNLOAD_SERVICE_NAME",  "DOWNLOAD_URL",          "DOWNLOAD_USERID",        "DOWNLOAD_PASSWORD",
    "ENCRYPT_PASSWORD",       "DECRYPT_PASSWORD",      "DOWNLOAD_DIRECTORY",     "UPLOAD_DIRECTORY",
    "CUSTOM_CHKBOX_TITLE",    "CUSTOM_CHKBOX",         "USECREATEDATE",          "HIDEUNUSEDINTERFACES",
    "CUSTOM_FLD_TITLE",       "CUSTOM_FLD_DATA",       "ACCOUNT_SOURCE_FILES",   "TRANSBLOT_SOURCE_FILES",
    "RECONCILE_SOURCE_FILES", "SECURITY_SOURCE_FILES", "PRICES_SOURCE_FILES",    "OPEN_LOT_SOURCE_FILES",
    "REAL_GAINS_SOURCE_FILES", "GEN_SWEEPS",           "USESWEEPSYMB",           "SWEEP_SYMBOL",
    "USECOUNTRYCODE"};

// The key's value as the reader gives it (one pair of enclosing quotes dropped; Default when
// missing), cut before its first "{" and trimmed; empty without ini.
std::string ReadIdiValue(const CustomIniFile* Ini, std::string_view Section, std::string_view Key,
                         std::string_view Default);
// A header keyword's value: as ReadIdiValue but with its quotes as written, since a quoted keyword
// alone ("TOTAL") would otherwise lose them and match nothing. Empty when missing.
std::string ReadIdiSpecValue(const CustomIniFile* Ini, std::string_view Section, std::string_view Key);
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
