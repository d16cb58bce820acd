/*
 * Builds complete settings records for three locales and holds the one record the whole process
 * shares. A lookup normalises the requested name, scans the profile table and calls the matching
 * maker, so a caller gets a fresh value of its own. InitProcessFormatSettings uses the same lookup
 * and stores the result in the static record behind ProcessSlot, which both process accessors
 * return by reference. No lock guards that record, so it must be settled before other threads read
 * it.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// The member defaults of FormatSettings are this profile, so changing one there also changes
// whatever the other makers leave unset.
FormatSettings EnUS() { return FormatSettings{}; }

FormatSettings EnGB() {
    FormatSettings f;
    f.LocaleName = "en-GB";
    f.ShortDateFormat = "dd/MM/yyyy";
    f.LongDateFormat = "dd MMMM yyyy";
    f.ShortTimeFormat = "HH:mm";
    f.LongTimeFormat = "HH:mm:ss";
    f.CurrencyString = "\xC2\xA3";  // pound sign
    f.NegCurrFormat = 1;
    return f;
}

FormatSettings DeDE() {
    FormatSettings f;
    f.LocaleName = "de-DE";
    f.DecimalSeparator = ',';
    f.ThousandSeparator = '.';
    f.DateSeparator = '.';
    f.ListSeparator = ';';
    f.ShortDateFormat = "dd.MM.yyyy";
    f.LongDateFormat = "dddd, d. MMMM yyyy";
    f.ShortTimeFormat = "HH:mm";
    f.LongTimeFormat = "HH:mm:ss";
    f.ShortMonthNames = {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    f.LongMonthNames = {"Januar", "Februar", "M\xC3\xA4rz", "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    f.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    f.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
    f.CurrencyString = "\xE2\x82\xAC";  // euro sign
    // With code 8 a negative amount reads "-1.234,57 €": minus first, then the number, a space and
    // the sign.
    f.CurrencyFormat = 3;
    f.NegCurrFormat = 8;
    return f;
}

struct Profile {
    const char* name;
    FormatSettings (*make)();
};
constexpr Profile kProfiles[] = {{"en-US", EnUS}, {"en-GB", EnGB}, {"de-DE", DeDE}};

FormatSettings& ProcessSlot() {
    static FormatSettings settings;  // en-US until start-up sets it
    return settings;
}

}  // namespace

bool TryGetLocaleFormatSettings(std::string_view locale_name, FormatSettings& out) {
    // " de_de " becomes "de-de", which still matches "de-DE" because the comparison ignores case.
    const std::string name = StringReplace(Trim(locale_name), "_", "-");
    for (const Profile& p : kProfiles) {
        if (SameText(name, p.name)) {
            out = p.make();
            return true;
        }
    }
    return false;
}

FormatSettings GetLocaleFormatSettings(std::string_view locale_name) {
    FormatSettings f;
    if (!TryGetLocaleFormatSettings(locale_name, f)) {
        std::string known;
        for (const Profile& p : kProfiles) known += (known.empty() ? "" : ", ") + std::string(p.name);
        throw Exception("Unknown locale \"" + std::string(locale_name) + "\"; known locales are " + known);
    }
    return f;
}

std::vector<std::string> KnownLocaleNames() {
    std::vector<std::string> r;
    for (const Profile& p : kProfiles) r.emplace_back(p.name);
    return r;
}

bool InitProcessFormatSettings(std::string_view locale_name) {
    FormatSettings f;
    // A blank name skips the lookup and counts as known, with f still holding its en-US defaults.
    const bool known = Trim(locale_name).empty() || TryGetLocaleFormatSettings(locale_name, f);
    // The whole record is replaced, so adjustments through MutableProcessFormatSettings must come
    // after this call.
    ProcessSlot() = known ? f : FormatSettings{};
    return known;
}

const FormatSettings& ProcessFormatSettings() { return ProcessSlot(); }
FormatSettings& MutableProcessFormatSettings() { return ProcessSlot(); }

const FormatSettings& FixedFormatSettings() {
    static const FormatSettings fixed;
    return fixed;
}

}  // namespace qv
