/*
 * Reads single definition values as the run sees them: an ON/OFF switch through the user's
 * settings, a text that an OFF marker blanks outside initialize mode, and a percentage picked out
 * of free text. The percentage reader works on the open definition (Ini), so it belongs inside
 * SetImportVariables; the switch reader takes a file path instead.
 */
#include <algorithm>

#include "finops/TFsvOps.h"
#include "foundation/fs_Fins.h"
#include "import/io_BDimp.h"
#include "import/io_Idi.h"
#include "platform/rtl/Strings.h"
#include "service/BDImportIntf.h"

namespace qv {

bool TBDimp::ReadIdiOnOffSetting(bool Default, const std::string& FilePath, const std::string& Section,
                                 const std::string& Key) {
    const std::string& user = FsvOps ? FsvOps->UserId() : BDIparams.RunningUserName;
    std::string value;
    ReadIdiSetting(user, FilePath, Section, value, BDIparams.ServerSettings, Key);
    return IdiOnOffValue(value, Default);
}

std::string TBDimp::StripOnOffMarker(const std::string& Value) const {
    const std::string upper = UpperCase(Value);
    const auto on = upper.find("<ON>");
    // npos is the largest value, so min yields the earlier marker, and npos when neither is there.
    const auto marker = std::min(on, upper.find("<OFF>"));
    if (marker == std::string::npos) return Trim(Value);
    if (!IdiOnOffValue(Value, true) && !BDIparams.fInitialize) return {};
    // A marker within the first three characters leaves nothing worth keeping before it.
    return marker >= 3 ? Trim(std::string_view(Value).substr(0, marker)) : std::string();
}

double TBDimp::ReadPercentSetting(const std::string& Section, const std::string& Key, double Default) const {
    const std::string value = ReadIdiValue(Ini, Section, Key, "");
    if (Trim(value).empty()) return Default;
    // Positions count from 1: in "ON 0.25%" the sign is at 8 and the walk back stops at 4.
    int p = Pos("%", value);
    const auto partOfNumber = [](char c) { return IsDigitChar(c) || c == ',' || c == '.' || c == '%'; };
    while (p > 1 && partOfNumber(value[static_cast<std::size_t>(p - 2)])) --p;
    if (p <= 0) return Default;
    int error = 0;
    const double percent = ParseNumberAt(value, p, error);
    // A "%" with no number before it is no percentage: the setting keeps its value.
    return error == 0 ? percent : Default;
}

}  // namespace qv
