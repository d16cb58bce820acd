#pragma once
// Pages for the archive tests: one with a command of every kind and every field changed from its
// default, a field-by-field comparison, and the page renumbering rule applied to a page's bytes.
#include <string>
#include <string_view>

#include "platform/report/TppPage.h"

namespace qv::test {

// Commands of every kind, each field off its default; two page-number texts ("Page 1 of 1" and
// "1 of 1") whose lines are what the engine prints.
TppPage PageOfEveryKind();
// Compares every field; the pictures by their bytes.
void ExpectSamePage(const TppPage& actual, const TppPage& expected);
// Places where the letters "vtpage" stand, letter case ignored.
int CountVtPage(std::string_view bytes);
// The page's bytes with each page-number text rewritten for page n of count: the kind is the run
// from the match to the next zero byte, the nearest "Text" and byte 6 before it gets the new text
// and its length byte; everything else is copied as it is.
std::string RenumberPageBytes(std::string_view bytes, int n, int count);

}  // namespace qv::test
