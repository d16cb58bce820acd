#pragma once
// Number and text helpers for loosely formatted input (amounts with separators and brackets,
// magnitude letters, fractions, percentages, comma lists, person names), their formatting
// counterparts, and the object list with record-style navigation.
// Positions are 1-based, as in the run-time library's text routines. Case folding is ASCII only.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ByteSet.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Lists.h"

namespace qv {

struct FormatSettings;
class Stream;
class StringList;

// ---- navigable object list

// Does not own its items after creation; owners that want it to free them call SetOwnsObjects(true).
class TQVObjectList : public TObjectList {
public:
    TQVObjectList();

    // The item after / before the given one; nullptr at the end or when the item is not listed
    // (CurIdx is then left as it was). On success CurIdx is the returned item's index.
    TObject* GetNextRecord(const TObject* item);
    TObject* GetPrevRecord(const TObject* item);
    // Removes the item (freeing it when the list owns its items) and sets item to the one now at
    // its index, or nullptr when it was the last. An item not in the list changes nothing.
    void DeleteRecordRtnNext(TObject*& item);

    int CurIdx = -1;  // index of the item last returned by navigation

private:
    int IndexOfItem(const TObject* item) const;
};

// ---- numbers from text: 0 or the given default when the text holds no number

// The number part of a text: a leading "-" kept, text before the first number character dropped,
// cut at the first character that cannot be part of a number, thousand separators dropped.
// A separator hint ("1.234,5") first sets the separators, on a private copy of fs.
std::string ExtractNumberText(std::string_view text, const FormatSettings& fs, std::string_view separatorHint = {});
// Scans the text from its end: the first "," or "." is the decimal separator, the next different one
// the thousand separator; each one found is stored. False only when both came out as before.
bool DetectNumberSeparators(FormatSettings& fs, std::string_view text);
// ExtractNumberText, then a number in brackets, "(12.5)", is negative.
double StrToFloatClean(std::string_view text, const FormatSettings& fs);
Currency StrToCurrClean(std::string_view text, const FormatSettings& fs);
// A last letter K, M, B or T (any case) multiplies by 1e3, 1e6, 1e9 or 1e12.
double StrToFloatWithSuffix(std::string_view text);
// The same, false when the text is no finite number.
bool TryStrToFloatWithSuffix(std::string_view text, double& value);
// "12 3/4" = 12.75, "3/8" = 0.375 when the text has a "/" and no "."; else StrToFloatClean with ".".
double StrToFloatWithFraction(std::string_view text);
// Converts with separators detected from the hint; result is the default when the text is no number.
void StrToFloatSep(std::string_view text, std::string_view separatorHint, double& result, double def);
// Blanks, tabs and NULs removed; decimalSeparator "." or ",", the thousand separator the other one.
double StrToFloatDecSep(std::string_view text, char decimalSeparator, double def);
// UnquoteText, then the process-wide number format.
double StrToFloatDefUnquoted(std::string_view text, double def);

// Reads a number at position: blanks skipped, then "+", "-", "." and digits (a "-" after something
// collected ends it). position ends one past the character that stopped the number. error is 0 when a
// number was read, else -1 (and the result 0).
double ParseNumberAt(std::string_view text, int& position, int& error);
// ParseNumberAt stopping at ","; the whole part, 0 outside the 32-bit range.
int ParseIntAt(std::string_view text, int& position, int& error);
// ParseNumberAt right after the first occurrence of keyword (ignoring case; from the start when empty).
double ParseNumberAfterKeyword(std::string_view keyword, std::string_view text, int& error);
// "60% SPX" and "SPX 60%" give 60 and "SPX"; a text without a number before "%" gives 0 and the text.
void ParsePercentText(std::string_view text, double& value, std::string& rest);

// ---- numbers to text

// T, B, M or K with 1e12, 1e9, 1e6 or 1e3 for values from there up; otherwise a blank and 1.
void GetMagnitudeSuffix(double value, char& letter, double& divisor);
// "2.50M": the value over its divisor with 2 decimals, then the letter or a blank.
std::string FormatWithMagnitude(double value);
// General and currency float formats with the server's separators (see SetServerFormatSettings).
std::string FormatFloatGeneral(double value, int precision, int digits);
std::string FormatFloatCurrency(double value, int precision, int digits);
// The schema cache hands its format settings here while it exists (nullptr when it goes away);
// until then the process-wide settings are used.
void SetServerFormatSettings(const FormatSettings* fs);
// With keepPlaces 0 "12.00" becomes "12"; with 2 "12.500" becomes "12.50".
std::string TrimTrailingZeros(std::string_view text, char separator, int keepPlaces);
// "-0012" becomes "  -12": leading "+", "-" and "0" blanked (never the last character), the sign kept
// right before the first digit.
std::string BlankLeadingZeros(std::string_view text);
// Base 36 with the digits 0-9 and A-Z.
std::string IntToBaseDigits(std::uint64_t number);

// ---- text helpers

enum class TioUpdateAction : std::uint8_t {
    iou_ReplaceBlank,
    iou_ReplaceAny,
    iou_ReplaceAnyByNonBlank,
    iou_AppendString,
};

// Zero counts as its own sign.
bool SignsDiffer(double a, double b);
// Stores value (a zero as plain 0) when it differs from target; true when it did.
bool AssignIfDifferent(double& target, double value);
// Every occurrence of pattern replaced, ignoring case.
std::string ReplaceShortText(std::string_view pattern, std::string_view replacement, std::string_view text);
// The first n characters, padded with blanks to n.
std::string PadRightShort(std::string_view text, int n);
// The text cut to a short text (255 characters).
std::string CopyShortStr(std::string_view text);
// Blanks, tabs and NULs removed.
std::string RemoveWhiteSpace(std::string_view text);
// The first run of characters other than blank, tab and NUL.
std::string FirstWord(std::string_view text);
// From the last blank (included) to the end; the whole text when it has no blank.
std::string LastWord(std::string_view text);
std::string ShortStrOrDefault(std::string_view text, std::string_view def);
// The text before the first ch when that is at position 2 or later; otherwise the whole text.
std::string TextBeforeChar(std::string_view text, char ch);
// After the first open, cut before the next close; empty when open does not occur.
std::string TextBetweenChars(std::string_view text, char open, char close);
// With "{" or "[": what follows the first such bracket (at most 100 characters) up to its closing
// bracket; the whole text for other brackets or when the bracket does not occur.
std::string TextInBrackets(std::string_view text, char bracket);
// What follows the first "=" at or after start; empty when there is none.
std::string ValueAfterEquals(std::string_view text, int start);
// Position of sub ignoring case, or the text's length + 1 when absent.
int PosIgnoreCaseOrEnd(std::string_view sub, std::string_view text);
// Field n (from 1) of the text split at delimiter; a field also ends at a backslash. start is where
// the field begins (0 when there is no field n).
std::string GetDelimitedField(int n, int& start, std::string_view text, char delimiter);
// Item n (from 0) of a comma text; empty when out of range.
std::string GetCommaItem(int n, std::string_view commaText);
// The trimmed item is an item of the comma text, ignoring case; false for an empty item or list.
bool IsInCommaText(std::string_view item, std::string_view commaText);
// Some item of items, followed by ",", occurs in commaText followed by ",", ignoring case.
bool AnyCommaItemInText(std::string_view items, std::string_view commaText);
// A text starting or ending with a double quote becomes "a","b" (items trimmed, each quoted once).
std::string TidyQuotedCommaText(std::string_view text);
std::string TrimQuotedList(std::string_view text);
// Trimmed a and b equal, or either "*", or (allowEmpty) either empty.
bool MatchesOrWildcard(std::string_view a, std::string_view b, bool allowEmpty);
// spec "text@position": without a delimiter (0) the text's first occurrence in the line must be at that
// position; with one, field number position (from 0) of the line must start with the text.
// An empty spec or one without "@" matches.
bool MatchTextAtPosition(std::string_view spec, std::string_view line, char delimiter);
// The current value updated by an import's new value; a blank new value keeps the current one.
std::string ApplyUpdateAction(std::string_view current, std::string_view newValue, TioUpdateAction action,
                              bool allowOverwrite);
// True when the set was empty; clears element n.
bool ExcludeFromSet256(ByteSet& set, int n);
// Lower-cases capitals inside words ("ReInvestment" becomes "Reinvestment"); words in the exception
// list (matched ignoring case) are kept as they were.
std::string FixInnerCapitals(std::string_view text, const StringList* exceptions = nullptr);
// "Dr. John A. Smith Jr": title (a first word ending in "."), first, middle, last name and suffix.
void SplitPersonName(std::string_view name, std::string& title, std::string& first, std::string& middle,
                     std::string& last, std::string& suffix);
// Splits from the end at blanks, line breaks and periods: the last word is p3, then p4, p5, p2 (when
// at least two characters remain) and p1, the rest.
void SplitTrailingWords(std::string_view text, std::string& p1, std::string& p2, std::string& p3,
                        std::string& p4, std::string& p5);
// "*" any run of characters, "?" one character; texts ignore case unless caseSensitive.
bool WildcardMatch(std::string_view pattern, std::string_view text, bool caseSensitive);

// ---- files, streams, waiting

// Renames the file at path to newPath's file name in path's own folder, replacing a file of that name.
// False without doing anything when the names are equal ignoring case or newPath is empty.
bool FixFileNameCase(const std::string& path, const std::string& newPath);
// The text's bytes and CR LF; 0, or 1 when writing failed.
int WriteLineToStream(Stream& stream, std::string_view text);
// One millisecond through the process clock.
void SleepOneMs();

}  // namespace qv
