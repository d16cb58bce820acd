/*
 * Holds a fixed table of named colour shades and turns an entry's hexadecimal text into a TColor
 * on request. Callers pick a shade by its position in the table.
 */
#include "foundation/QVUtils.h"
#include "schema/fs_Types.h"

namespace qv {

// The digits run blue, green, red, as TColor expects: clDarkRed is 0000AA and clDarkBlue is
// AA0000. Entries are addressed by position, so inserting or reordering one changes what existing
// indexes return.
const TColorShade ColorShades[kColorShadeCount] = {
    {"clDarkYellow", "30CCCC"},   {"clMediumYellow", "50EEEE"}, {"clLightYellow", "80FFFF"},
    {"clLighterYellow", "A0FFFF"}, {"clPaleYellow", "D0FFFF"},  {"clFaintYellow", "E0FFFF"},
    {"clSmokeYellow", "EAFFFF"},  {"clDarkGreen", "00AA00"},    {"clMediumGreen", "50EE50"},
    {"clLightGreen", "80FF80"},   {"clLighterGreen", "A0FFA0"}, {"clPaleGreen", "D0FFD0"},
    {"clFaintGreen", "E0FFE0"},   {"clSmokeGreen", "EAFFEA"},   {"clDarkBlue", "AA0000"},
    {"clMediumBlue", "EE5050"},   {"clLightBlue", "EF8080"},    {"clLighterBlue", "EFA0A0"},
    {"clPaleBlue", "EFD0D0"},
    // Its colour was once kept as seven digits; this one lies between the pale and the smoke blue.
    {"clFaintBlue", "EFE0E0"},
    {"clSmokeBlue", "EFE7E7"},    {"clDarkRed", "0000AA"},      {"clMediumRed", "8080EE"},
    {"clLightRed", "A0A0FF"},     {"clLighterRed", "C0C0FF"},   {"clPaleRed", "D0D0FF"},
    {"clFaintRed", "E0E0FF"},     {"clSmokeRed", "EAEAFF"},     {"clDarkBeige", "9AAABA"},
    {"clMediumBeige", "AABACA"},  {"clLightBeige", "BCCCDC"},   {"clLighterBeige", "D0E0F0"},
    {"clPaleBeige", "D5E5F5"},    {"clFaintBeige", "DBEBFB"},   {"clSmokeBeige", "DFEFFF"},
    {"clDarkGray", "6F6F6F"},     {"clMediumGray", "9F9F9F"},   {"clLightGray", "BFBFBF"},
    {"clLighterGray", "C7C7C7"},  {"clPaleGray", "D7D7D7"},     {"clFaintGray", "ececec"},
    {"clSmokeGray", "EFEFEF"},
};

// An index outside the table yields clNone. Index 21 reaches clDarkRed, whose text 0000AA becomes
// 170, a pure red.
TColor ColorShadeValue(int index) {
    if (index < 0 || index >= kColorShadeCount) return clNone;
    return static_cast<TColor>(HexToInt(ColorShades[index].Hex));
}

}  // namespace qv
