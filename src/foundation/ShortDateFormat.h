#pragma once
// The program's short date format (the metadata cache's QVShortDateFmt): the user date format of
// FormatUserDate. Set once at start-up; reads and writes are safe on any thread.
#include <string>

namespace qv {

// Empty until set; FormatUserDate then uses the system format.
std::string QVShortDateFmt();
void SetQVShortDateFmt(std::string format);

// Reads "ShortDateFmt" of HKEY_LOCAL_MACHINE "\Software\Quorvel\SrvConfig". A value that is blank, "System"
// or, once normalised, none of ShortDateFormatChoices is replaced by the normalised system format. The
// result is stored in the holder and returned.
std::string LoadQVShortDateFmt();

}  // namespace qv
