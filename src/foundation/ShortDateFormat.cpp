/*
 * Keeps one process-wide short date format behind a mutex. LoadQVShortDateFmt picks it from the
 * registry or, failing that, the system, then stores it through SetQVShortDateFmt for
 * QVShortDateFmt to hand out.
 */
#include "foundation/ShortDateFormat.h"

#include <mutex>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

struct Holder {
    std::mutex mu;
    std::string format;
};

Holder& TheHolder() {
    static Holder h;
    return h;
}

// Expects an already normalised argument, because only the choices are normalised here before the
// two are compared.
bool IsShortDateChoice(std::string_view normalised) {
    const auto choices = ShortDateFormatChoices();
    for (int i = 1; i < choices->Count(); ++i)  // entry 0 is "System", never a format
        if (SameText(NormalizeDateFormat(choices->Strings(i)), normalised)) return true;
    return false;
}

}  // namespace

std::string QVShortDateFmt() {
    Holder& h = TheHolder();
    std::lock_guard lock(h.mu);
    return h.format;
}

void SetQVShortDateFmt(std::string format) {
    Holder& h = TheHolder();
    std::lock_guard lock(h.mu);
    h.format = std::move(format);
}

std::string LoadQVShortDateFmt() {
    const std::string stored = ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "ShortDateFmt", HKEY_LOCAL_MACHINE);
    std::string format;
    if (!SameText(stored, "System") && !Trim(stored).empty()) {
        format = NormalizeDateFormat(stored);
        // Clearing an unlisted format sends it down the same system fallback as a blank or
        // "System" value.
        if (!IsShortDateChoice(format)) format.clear();
    }
    if (format.empty()) {
        FormatSettings fs;
        format = NormalizeDateFormat(GetSystemShortDateFormat(fs, 0));
    }
    SetQVShortDateFmt(format);
    return format;
}

}  // namespace qv
