#pragma once
// What a security symbol says of itself: cash, mutual fund, option and its kind; and the rewriting of
// imported option symbols into the compact form (root, "_", yy, month and day as base-36 digits,
// put/call letter, strike digits; at most 15 characters). Pure functions, safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The kind of an option or derivative, as the securities table stores it.
enum TOptionsType : std::uint8_t {
    opt_NotOption = 0,
    opt_PutOption = 1,
    opt_CallOption = 2,
    opt_QESOption = 3,   // qualified employee stock option
    opt_CFDoption = 4,   // contract for difference
    opt_FutContract = 5,
    opt_NESOption = 6,   // non-qualified employee stock option
};

// Whether a transaction in the symbol is a cash line of the account rather than a position. The
// currencies are at most three characters; either may be empty.
bool IsCashSymbol(std::string_view Symbol, std::string_view SecurityCurrency, std::string_view AccountCurrency);
// Empty, or "(CASH)" in any case.
bool IsCashPlaceholder(std::string_view text);
// Trimmed and upper-cased: five characters, the fifth "X", the fourth not.
bool IsMutualFundSymbol(std::string_view text);

// 1 put ("+"), 2 call ("-"), 3 qualified employee option ("^") by the last character of a symbol of
// at most 7 characters; else 0.
int GetOptionSymbolMarker(std::string_view Symbol);
// The ROOT-MS option part (".X" forms rewritten: IBMAB.X gives IBM-AB), or empty.
std::string GetOptionSymbolPart(std::string_view Symbol);
// 0..3 from the symbol text alone: the marker, else the month letter of the option part (A-L call,
// M-X put).
TOptionsType GetOptionSymbolType(std::string_view Symbol);

// The strike as 8 digits: 5 whole digits and the thousandths, truncated (12.05 gives 00012050).
std::string StrikeDigits(double Strike);
// The digit 0-9, A-Z of 0..35.
char Base36Digit(int n);

// Root, blank, yyMMdd, put/call letter and strike digits from "ROOT Mmm DD YYYY strike P"; a text of
// at most 15 characters after the safe-name step comes back as that.
std::string OccSymbolFromDescription(std::string_view text);
// Root, blank, yyMMdd, put/call text and strike read with the import field's layout (holding "SYMB",
// the date format and "#" at the strike); unchanged when at most 15 characters or the date does not read.
std::string OccSymbolFromLayout(std::string_view text, std::string_view layout);
// The compact option symbol of an imported option text (at most 15 characters).
std::string NormalizeImportOptionSymbol(std::string_view text, bool isDescription, std::string_view layout);

}  // namespace qv
