#pragma once
// A page as the binary object archives hold: "TPF0", then tagged values. A name is a length byte
// and its bytes; a value is a type byte and its data: 2/3/4 integers of 1, 2 and 4 bytes, 6 a short
// string (a length byte and the bytes), 7 a name, 8/9 false and true, 10 bytes (a 4-byte length),
// 12 a long string (a 4-byte length), 1 a list and 14 a collection (each ended by a zero byte),
// 15 a single. An object is its class name, its name, its properties, a zero byte, its children
// and a zero byte; every integer is little-endian. The page is one object and its draw commands
// its children; a command keeps only what differs from a new command.
//
// A page-number variable's command ends with its "Text" (always a short string) and then its kind
// ("vtPageSetDesc" ...) and the zero byte ending the properties, so that the pages can be
// renumbered in place: its text may be replaced by another short string without touching anything
// else (its printed lines are made again from the text when read). No other name written here
// holds the letters "vtpage".
#include <string>
#include <string_view>

#include "platform/report/TppPage.h"
#include "platform/rtl/Exception.h"

namespace qv {

// Bytes that are no page object, or an archive that is not whole; what() says what and where.
class EArchiveFormatError : public Exception {
public:
    using Exception::Exception;
};

// Appends the page's object to out.
void WritePageObject(const TppPage& page, std::string& out);
// The page of one object that fills the bytes exactly; raises EArchiveFormatError saying what is
// wrong and at which byte of them.
TppPage ReadPageObject(std::string_view bytes);

}  // namespace qv
