#pragma once
// Text, file and folder helpers of the utility unit. Stateless; safe on any thread.
// Lengths and positions of texts count UTF-8 characters; a cut never splits one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"

namespace qv {

class MemDataSet;
class StringList;
class Variant;

// ---- Texts -------------------------------------------------------------------------------------

std::string RepeatText(int count, std::string_view text);
std::string ReplaceChar(std::string_view text, char oldChar, char newChar);
// Pads with padChar up to length characters: side 0 in front, side 1 behind; any other side, or a
// text already that long, leaves the text unchanged.
std::string PadText(std::string_view text, int length, int side, char padChar);
// The text after the first "_"; the whole text without "_" or when "_" is its last character.
std::string TextAfterUnderscore(std::string_view text);
// The text before its last "."; unchanged without one.
std::string StripExtension(std::string_view text);
// Removes one level of double or single quotes (see the rules in the source); an unquoted text
// comes back untrimmed.
std::string UnquoteText(std::string_view text);
// From the first startMarker (included) at most 1,000 characters, cut before the first endMarker
// after the start marker; empty when the start marker is missing.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);
// Trimmed and unquoted; blanks, quotes, commas and back quotes become "_".
std::string MakeSafeName(std::string_view text);
// A name that stays a file of the folder it is joined to: no slash or backslash, no NUL, not "." or "..".
// An empty name passes; callers that need one test that themselves.
bool IsPlainFileName(std::string_view name);
// As MakeSafeName, but only the quotes and back quotes become "_".
std::string ReplaceQuotesWithUnderscore(std::string_view text);
std::string RemoveAllText(std::string_view text, std::string_view part);
// Every character of the name outside ! # $ % & ' - 0-9 @ A-Z ^ _ a-z { } ~ and the printable
// characters U+00A0..U+00FA becomes "_"; then the extension, with a "." put in front when missing.
std::string MakeSafeFileName(std::string_view name, std::string_view extension);
// As MakeSafeFileName for a relative folder path: "\" and "/" separate folders and come out as "/";
// leading and repeated separators are dropped, so the result always stays below the folder it is
// joined to.
std::string MakeSafeFilePath(std::string_view path, std::string_view extension);
// Lower case with capitals at the start and after a blank, "&", "-" or "."; with force always,
// otherwise only where the text had a capital there. collapseBlanks reduces runs of blanks to one.
std::string CapitalizeWords(std::string_view text, bool force, bool collapseBlanks);
// Replaces every occurrence of token (case ignored); when the text lacks it and an alternative is
// given, the token with the alternative put after its first character is replaced instead.
std::string ReplaceTokenText(std::string_view text, std::string_view token, std::string_view replacement,
                             std::string_view alternative);
// An SQL "in" list: each item of the comma list unquoted and put in single quotes (inner ones doubled).
// A list made wholly of single-quoted items keeps blanks inside them; other lists read as comma text
// (blanks separate outside double quotes). A text without "," is only unquoted.
std::string QuoteCommaList(std::string_view text);
// True when the trimmed text is empty or holds a character other than blank # % - . 0-9 A-Z a-z ^.
bool HasInvalidSymbolChars(std::string_view text);
// Removes line breaks, markup "<...>" and turns "&amp;" into "&".
void StripHtmlTags(std::string& text);
// Takes the next table row off the front of html and returns its cell texts (empty when no row is left).
std::unique_ptr<StringList> ParseHtmlTableRow(std::string& html);

// The table name of record types 1..30 and 50..54; "Unknown TableType" for any other value.
std::string TableTypeName(int recType);

// ---- Data sets ---------------------------------------------------------------------------------

// Makes an index on the fields the data set's current one, named prefix + "_" + each field's position
// + "_" ... + "Index" ("3_0_2_Index"). A missing index is made ascending, or descending when options
// hold ixDescending; an existing one is made again in the other direction when toggle is set or its
// direction is not the wanted one. The current record stays current. Nothing happens without a data
// set, without fields or with prefix 0.
void SetCDSIndexOnFields(std::uint8_t prefix, MemDataSet* dataSet, const StringList* fields, unsigned options,
                         bool toggle);

// ---- Variant byte arrays -----------------------------------------------------------------------

// The bytes as a byte array indexed 0 .. byteCount-1. Always true.
bool BufferToVarArray(const void* memory, Variant& out, int byteCount);
// Copies byteCount bytes of a byte array into memory; never more than the array holds, nothing from a
// value that is no byte array. Always true.
bool VarArrayToBuffer(void* memory, const Variant& array, int byteCount);

// ---- Files and folders -------------------------------------------------------------------------

// File-name mask with the file system's search rules: "*" and "?" wildcards, letter case ignored,
// "*.*" also matching names without a dot and a mask ending in "." matching names without one.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// Deletes a file, a folder with its contents, or the entries a wildcard name matches; silently,
// for good (no recycle bin), reporting nothing. An empty name does nothing.
void DeleteFilesSilently(std::string_view name);
// Whether a folder (following links), or anything, exists at the path; never raises.
bool DirectoryExists(std::string_view path);
bool PathExists(std::string_view path);
// Whether the path, with its symbolic links resolved, lies below the folder (also resolved); a
// relative path is taken from the folder. A path that is the folder itself, that leads out of it, or
// that runs through a link leading nowhere does not. resolved (when given) gets the resolved path.
bool ResolvesInsideFolder(std::string_view path, std::string_view folder, std::string* resolved = nullptr);
// The folder with one trailing "/" ("" gives "/"), and without its trailing ones (a lone "/" stays).
std::string WithTrailingSlash(std::string_view folder);
std::string WithoutTrailingSlash(std::string_view folder);
// Copies a file, a folder with its contents, or the entries a wildcard source matches; silently,
// overwriting, creating the destination folders. Raises qv::Exception with the system's message.
void ShellCopyFiles(std::string_view source, std::string_view destination);
// Copies every plain file of sourceFolder matching the mask into destFolder, overwriting; count is
// the number of files handled (a file that fails is counted too). Always true.
bool CopyAllFilteredFiles(std::string_view sourceFolder, std::string_view destFolder, std::string_view mask,
                          int& count);
// Adds the folder's sub-folders (by name, or as folder + name + "/" with fullPaths) except those in
// exclusions; withTimes stores each entry's packed local file time as the item's tag. Always true.
bool GetSubFolderList(std::string_view folder, StringList& list, const StringList* exclusions, bool fullPaths,
                      bool withTimes);
// Adds folder + "/" + name of every file matching the mask in the folder and in each direct
// sub-folder (folder + "/" + sub-folder + "/" + name); no duplicates.
void FindFilesInSubFolders(std::string_view mask, std::string_view folder, StringList& list);

// Windows file attribute bits kept for callers that test them.
inline constexpr std::int32_t faReadOnly = 0x01;
inline constexpr std::int32_t faHidden = 0x02;
inline constexpr std::int32_t faSysFile = 0x04;
inline constexpr std::int32_t faDirectory = 0x10;
inline constexpr std::int32_t faArchive = 0x20;
inline constexpr std::int32_t faNormal = 0x80;
inline constexpr std::int32_t faSparse = 0x200;
// Hidden, system, archive, normal and sparse files; no directories.
std::int32_t FileSearchAttr();
// kind 0: not a directory; 1: a directory; 2: anything.
bool IsAttrOfKind(std::int32_t attributes, int kind);

// The local date-time of a file time.
TDateTime FileTimeToLocalDateTime(std::filesystem::file_time_type fileTime);
// Size of the file, or of the first file (by name) a mask matches; 0 when none.
std::int64_t GetFileSize64(std::string_view fileNameOrMask);
// The file's creation, access and write times in the zone's standard time (no daylight saving);
// false when the file cannot be opened for reading. Without a recorded creation time the write
// time stands in.
bool GetFileTimes(std::string_view fileName, TDateTime& created, TDateTime& accessed, TDateTime& written);
// kind 0 created, 1 last accessed, 2 last written; 0 when the file cannot be opened or for another kind.
TDateTime GetFileDateTime(std::string_view fileName, int kind);

}  // namespace qv
