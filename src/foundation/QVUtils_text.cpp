// Text, file and folder helpers of the utility unit.
#include "foundation/QVUtils_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts the bytes that start a character, so a two-byte "é" counts once. Malformed lead bytes
// count as well, which gives a length for text that is not valid UTF-8.
std::size_t CharCount(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

// Byte length of the prefix holding at most maxChars characters.
std::size_t PrefixBytes(std::string_view s, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!IsContinuation(s[i])) {
            // Stops on the lead byte of the first character over the limit, so a multi-byte
            // character is not split. For "aéb" with a limit of 2 the continuation byte at index 2
            // is passed over and the result is 3.
            if (chars == maxChars) return i;
            ++chars;
        }
    }
    return s.size();
}

// Decodes the character at s[i]; len receives its byte length. Malformed bytes decode as
// themselves with length 1 and a code point that no allowed set holds.
char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // len stays 1 until the whole sequence has been read, so after a malformed or cut-off sequence
    // the caller moves on by one byte and tries again there.
    len = 1;
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFFFFFF;
    }
    // i + extra is the index of the last byte the sequence needs, and it must lie inside the text
    // before the loop reads it.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return 0xFFFFFFFF;
    for (int k = 1; k <= extra; ++k) {
        const char c = s[i + static_cast<std::size_t>(k)];
        if (!IsContinuation(c)) return 0xFFFFFFFF;
        // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (static_cast<unsigned char>(c) & 0x3F);
    }
    len = static_cast<std::size_t>(extra) + 1;
    return cp;
}

// The dot, the blank and both slashes are not in this set, so CleanFileNamePart turns "a.b c" into
// "a_b_c" and ".." into "__".
bool IsFileNameChar(char32_t cp) {
    if (cp >= '0' && cp <= '9') return true;
    if (cp >= 'A' && cp <= 'Z') return true;
    if (cp >= 'a' && cp <= 'z') return true;
    switch (cp) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '-':
        case '@': case '^': case '_': case '{': case '}': case '~':
            return true;
        default:
            break;
    }
    // The single-byte code page's upper half up to 250, without its control characters.
    return cp >= 0xA0 && cp <= 0xFA;
}

// Replaces by character rather than by byte: a three-byte character outside the set gives one
// underscore, while malformed input gives one for each byte that fails to decode. An empty name
// stays empty.
std::string CleanFileNamePart(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = 1;
        const char32_t cp = DecodeAt(name, i, len);
        if (IsFileNameChar(cp))
            out.append(name.substr(i, len));
        else
            out += '_';
        i += len;
    }
    return out;
}

// Takes the extension with or without its dot: "txt" and ".txt" both turn "a" into "a.txt". An
// empty extension leaves the text as it is.
std::string WithExtension(std::string text, std::string_view extension) {
    if (!extension.empty() && extension.front() != '.') text += '.';
    text.append(extension);
    return text;
}

bool IsBlankAt(std::string_view s, std::size_t i) { return s[i] == ' '; }

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Works on ASCII alone and without the locale, so the bytes of multi-byte characters pass through
// unchanged.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" any run, "?" one character; ASCII letters compared without case.
bool Glob(std::string_view name, std::string_view mask) {
    // Matches without recursion by remembering the latest star (starM) and the place in the name
    // where its run currently ends (starN). For "aab" against "*ab" the first "a" matches, the
    // second fails against "b", so the star takes one character and the match restarts at index 1
    // and succeeds.
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            ++n;
            while (n < name.size() && IsContinuation(name[n])) ++n;
        } else if (m < mask.size() && FoldAscii(mask[m]) == FoldAscii(name[n])) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            // On a mismatch the latest star takes one more whole character and the mask resumes
            // right after it. Earlier stars need no second look, because the latest one can absorb
            // whatever they could have.
            m = starM + 1;
            ++starN;
            while (starN < name.size() && IsContinuation(name[starN])) ++starN;
            n = starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // The name is used up here, so the mask matches only if nothing but stars was left in it.
    return m == mask.size();
}


// Entries of a folder sorted by name, so "the first found" is stable; empty for a missing folder.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
    // The entries are gathered before the caller acts on them, so callers that delete or copy
    // files do not change a folder that is still being read.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return entries;
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// Links are followed, so a link to a regular file counts as one. A failed query gives false and
// the entry is skipped.
bool IsPlainFile(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec);
}

bool IsFolder(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

// Copies through a file replacement of the target (FileSystem.h), so a failed copy never leaves a
// half-written file under the target's name. The copy takes the source's mode.
void CopyFileReplacing(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    // Non-blocking, so a pipe or device among the files is refused instead of waited on.
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        ec = std::error_code(errno, std::generic_category());
        return;
    }
    // The check is made on the open descriptor and not on the path, so the file that was checked
    // is the same one that is read below, even if the name is given to another file in between.
    struct stat st {};
    if (::fstat(in, &st) != 0)
        ec = std::error_code(errno, std::generic_category());
    else if (!S_ISREG(st.st_mode))
        ec = std::make_error_code(std::errc::not_supported);
    if (ec) {
        ::close(in);
        return;
    }
    ReplaceOptions options;
    // The mask keeps the permission bits together with the set-id and sticky bits, and drops the
    // file type bits that st_mode also holds.
    options.newFileMode = static_cast<int>(st.st_mode & 07777);
    options.keepModeAndOwner = false;
    try {
        FileReplacement out(to.string(), options);
        char buf[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            // A read interrupted by a signal has failed with nothing lost, so it is repeated.
            // Other errors leave the loop without Commit.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ec = std::error_code(errno, std::generic_category());
                break;
            }
            if (n == 0) {
                // Commit runs only once the end of the source is reached. An empty source gets
                // here on the first read and yields an empty target.
                out.Commit();
                break;
            }
            out.Write(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    } catch (const FileError& e) {
        ec = std::error_code(e.Errno(), std::generic_category());
    }
    ::close(in);
}

[[noreturn]] void RaiseSystemError(const std::error_code& ec) {
    throw Exception("System Error.  Code: " + std::to_string(ec.value()) + ".\n" + ec.message());
}

// A folder is copied file by file, each replaced whole.
void CopyEntry(const fs::path& from, const fs::path& to, std::error_code& ec) {
    // A failed query also answers false, but with ec set, so a missing source ends here with its
    // error and is not handed on to the file copy.
    if (!fs::is_directory(from, ec)) {
        if (!ec) CopyFileReplacing(from, to, ec);
        return;
    }
    fs::create_directories(to, ec);
    if (ec) return;  // the iterator below would clear it
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        CopyEntry(it->path(), to / it->path().filename(), ec);
        // Must return before the loop advances, since a successful increment clears ec and would
        // hide the failure. What was copied up to then stays in place.
        if (ec) return;
    }
}

// A TDateTime counts days, so the seconds are divided by the length of a day and added to the day
// number of the Unix epoch. Half a day of seconds adds 0.5.
TDateTime UnixToDateTime(std::int64_t secs, std::int64_t nsecs) {
    return kUnixDateDelta + (static_cast<double>(secs) + static_cast<double>(nsecs) / 1e9) / kSecsPerDay;
}

// The zone's offset without daylight saving in the year of a date: the smaller of the offsets in
// January and July covers both hemispheres.
int StandardOffsetSeconds(TDateTime utc) {
    // The year is held at 1 or above so that EncodeDate gets a valid year. With offsets of -5 h in
    // January and -4 h in July the result is -5 h; with +11 h and +10 h it is +10 h.
    const int year = std::max(1, YearOf(utc));
    const Clock& clock = TheClock();
    return std::min(clock.UtcOffsetSeconds(EncodeDate(year, 1, 15) + 0.5),
                    clock.UtcOffsetSeconds(EncodeDate(year, 7, 15) + 0.5));
}

TDateTime UtcToLocal(TDateTime utc) {
    const Clock& clock = TheClock();
    // The offset belongs to the local time; a second pass settles the hours around a change.
    TDateTime local = utc + clock.UtcOffsetSeconds(utc) / kSecsPerDay;
    // Example: the offset goes from -5 h to -4 h at 02:00 local time. For 05:00 UTC that day the
    // first pass reads the offset at 05:00, -4 h, and gets 01:00; the second reads it at 01:00, -5
    // h, and gets the right 00:00.
    local = utc + clock.UtcOffsetSeconds(local) / kSecsPerDay;
    return local;
}

// Packs a local time in the DOS format, the date in the upper 16 bits and the time in the lower.
// Seconds are halved to fit five bits, so odd seconds are lost. Year 2024, month 3, day 5,
// 14:30:10 gives 0x5865 and 0x73C5, together 0x586573C5.
std::int32_t PackedFileTime(TDateTime local) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(local, y, mo, d, h, mi, s, ms);
    // The year has seven bits counted from 1980, which ends at 2107; outside that range the result
    // is 0. From 2044 on the top bit is set and the signed result is negative, so such values do
    // not sort by date.
    if (y < 1980 || y > 2107) return 0;
    const std::uint32_t date = static_cast<std::uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
    const std::uint32_t time = static_cast<std::uint32_t>((h << 11) | (mi << 5) | (s / 2));
    return static_cast<std::int32_t>((date << 16) | time);
}

}  // namespace

// Links are followed, and a path that cannot be queried counts as missing.
bool DirectoryExists(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

bool PathExists(std::string_view path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Tells whether a path, with its links followed, lies beneath a folder. The folder itself does not
// count as inside. A relative path is taken from the folder and not from the working directory. On
// false, resolved is left empty.
bool ResolvesInsideFolder(std::string_view path, std::string_view folder, std::string* resolved) {
    if (resolved) resolved->clear();
    // A NUL would end the path for the system calls while the text comparison still saw the rest,
    // so the two would judge different paths.
    if (path.empty() || folder.empty() || path.find('\0') != std::string_view::npos ||
        folder.find('\0') != std::string_view::npos)
        return false;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::absolute(fs::path(folder), ec), ec);
    if (ec || base.empty()) return false;
    // Drops the empty last element that a trailing slash leaves, so the elements of base and full
    // line up. The root has no relative part and stays as it is.
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
    fs::path given{std::string(path)};
    // An absolute path is not rebased; it has to lie beneath the folder by itself.
    if (given.is_relative()) given = base / given;
    // A part that does not exist is kept as written and ".." after it is taken back lexically, which
    // can leave a link the first pass never followed ("gone/../link/x"): the second pass follows it.
    const fs::path once = fs::weakly_canonical(given, ec);
    if (ec) return false;
    const fs::path full = fs::weakly_canonical(once, ec);
    if (ec) return false;
    // A link still in the path is one that could not be followed: its target may lie anywhere.
    fs::path part;
    for (const fs::path& element : full) {
        part /= element;
        const fs::file_status st = fs::symlink_status(part, ec);
        if (fs::is_symlink(st)) return false;
        // Nothing can exist beneath a missing element, so there are no further links to look for.
        if (!fs::exists(st)) break;
    }
    const fs::path rel = full.lexically_relative(base);
    // Compares whole path elements: "/data2/a" against "/data" gives "../data2/a" and is refused,
    // where a plain prefix test on the text would let it through. The folder itself gives "." and
    // is refused too.
    if (rel.empty() || rel == "." || *rel.begin() == "..") return false;
    if (resolved) *resolved = full.string();
    return true;
}

// An empty folder becomes "/", which is the root. A caller that means the working folder has to
// pass ".", which becomes "./".
std::string WithTrailingSlash(std::string_view folder) {
    std::string f(folder);
    if (f.empty() || f.back() != '/') f += '/';
    return f;
}

// The last remaining slash is kept, so "/" stays the root and does not turn into an empty text,
// while "a//" becomes "a".
std::string WithoutTrailingSlash(std::string_view folder) {
    std::string f(folder);
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

// ---- Texts -------------------------------------------------------------------------------------

std::string RepeatText(int count, std::string_view text) {
    std::string out;
    if (count <= 0) return out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.append(text);
    return out;
}

std::string ReplaceChar(std::string_view text, char oldChar, char newChar) {
    std::string out(text);
    std::replace(out.begin(), out.end(), oldChar, newChar);
    return out;
}

// Pads on the left for side 0 and on the right for side 1. The length counts characters and not
// bytes, so "é" padded with "*" to 3 on the left is "**é". A text already long enough is not cut,
// and another side value returns it unchanged.
std::string PadText(std::string_view text, int length, int side, char padChar) {
    const std::size_t have = CharCount(text);
    if ((side != 0 && side != 1) || length <= 0 || have >= static_cast<std::size_t>(length)) return std::string(text);
    const std::string pad(static_cast<std::size_t>(length) - have, padChar);
    return side == 0 ? pad + std::string(text) : std::string(text) + pad;
}

// Splits at the first underscore, so "a_b_c" gives "b_c". With no underscore, or nothing after it
// as in "abc_", the whole text comes back and not an empty one.
std::string TextAfterUnderscore(std::string_view text) {
    const auto p = text.find('_');
    if (p == std::string_view::npos || p + 1 == text.size()) return std::string(text);
    return std::string(text.substr(p + 1));
}

// Cuts at the last dot wherever it stands: "a.tar.gz" gives "a.tar", and a name whose only dot
// comes first gives an empty text. It expects a bare name, since a dot in a folder part would
// count as well.
std::string StripExtension(std::string_view text) {
    const auto p = text.rfind('.');
    return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

// Rules: the text is trimmed. Starting with a double quote, the result is what follows up to the
// next double quote (or the end), with every single quote removed when the trimmed text holds one.
// Starting with a single quote, it is what follows up to the next single quote (or the end), a
// doubled single quote inside read as one, as in an SQL literal. Any other text comes back
// untrimmed. In these last two cases every double quote is removed when the trimmed text holds one.
std::string UnquoteText(std::string_view text) {
    const std::string t = Trim(text);
    std::string r;
    if (!t.empty() && t.front() == '"') {
        const auto close = t.find('"', 1);
        r = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (t.find('\'') != std::string::npos) r.erase(std::remove(r.begin(), r.end(), '\''), r.end());
        return r;
    }
    if (!t.empty() && t.front() == '\'') {
        for (std::size_t i = 1; i < t.size(); ++i) {
            if (t[i] == '\'') {
                // A lone quote ends the literal, while a doubled one is stepped over so that its
                // second half is kept: 'O''Neil' reads as O'Neil. Text after the closing quote is
                // dropped.
                if (i + 1 >= t.size() || t[i + 1] != '\'') break;
                ++i;
            }
            r += t[i];
        }
    } else {
        r = std::string(text);
    }
    if (t.find('"') != std::string::npos) r.erase(std::remove(r.begin(), r.end(), '"'), r.end());
    return r;
}

// The result includes the start marker and excludes the end marker: "x<a>b</a>" with "<a>" and
// "</a>" gives "<a>b". Without a start marker in the text it is empty.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
    if (startMarker.empty()) return {};
    const auto start = text.find(startMarker);
    if (start == std::string_view::npos) return {};
    std::string_view part = text.substr(start);
    // The cut to 1000 characters counts the start marker and comes before the search for the end
    // marker. An end marker further away is therefore not found, and the cut text is returned.
    part = part.substr(0, PrefixBytes(part, 1000));
    if (!endMarker.empty()) {
        // The search starts behind the start marker, so both markers may be the same: "|a|b" with
        // "|" twice gives "|a".
        const auto end = part.find(endMarker, startMarker.size());
        if (end != std::string_view::npos) part = part.substr(0, end);
    }
    return std::string(part);
}

bool IsPlainFileName(std::string_view name) {
    // The explicit length of 3 brings the NUL into the set; a view built from the literal alone
    // would stop before it. An empty name yields true, so callers have to test for that
    // separately.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && name != "." && name != "..";
}

// Outer quotes come off before the replacement, so they leave no underscores: " 'a b' " becomes
// "a_b". The second Trim removes blanks that stood inside the quotes.
std::string MakeSafeName(std::string_view text) {
    std::string s = Trim(UnquoteText(Trim(text)));
    for (char& c : s)
        if (c == ' ' || c == '"' || c == '\'' || c == ',' || c == '`') c = '_';
    return s;
}

// Takes the same steps as MakeSafeName but keeps blanks and commas, so "a'b c" becomes "a_b c".
std::string ReplaceQuotesWithUnderscore(std::string_view text) {
    std::string s = Trim(UnquoteText(Trim(text)));
    for (char& c : s)
        if (c == '"' || c == '\'' || c == '`') c = '_';
    return s;
}

std::string RemoveAllText(std::string_view text, std::string_view part) {
    if (part.empty()) return std::string(text);
    return StringReplace(text, part, "", rfReplaceAll);
}

// Dots and separators in the name are replaced and only the extension brings its own dot:
// "report.v1" with "pdf" gives "report_v1.pdf". The extension is appended as given, without
// cleaning.
std::string MakeSafeFileName(std::string_view name, std::string_view extension) {
    return WithExtension(CleanFileNamePart(name), extension);
}

// Splits at either kind of slash, cleans the parts one by one and joins them with "/". Empty parts
// are dropped, so a leading separator disappears and the result is relative: "C:\x y" with "txt"
// gives "C_/x_y.txt".
std::string MakeSafeFilePath(std::string_view path, std::string_view extension) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto sep = path.find_first_of("\\/", i);
        const std::string_view part = path.substr(i, sep == std::string_view::npos ? std::string_view::npos : sep - i);
        if (!part.empty()) {
            if (!out.empty()) out += '/';
            out += CleanFileNamePart(part);
        }
        if (sep == std::string_view::npos) break;
        i = sep + 1;
    }
    // The loop swallows a closing separator, so it is put back here. A path made only of
    // separators stays empty and does not become the root.
    if (!out.empty() && !path.empty() && (path.back() == '\\' || path.back() == '/')) out += '/';
    return WithExtension(std::move(out), extension);
}

// Without force a word gets a capital only if its first letter had one: "john SMITH-jones" gives
// "john Smith-jones", and with force "John Smith-Jones".
std::string CapitalizeWords(std::string_view text, bool force, bool collapseBlanks) {
    std::string s = LowerCase(text);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool wordStart = i == 0 || s[i - 1] == ' ' || s[i - 1] == '&' || s[i - 1] == '-' || s[i - 1] == '.';
        if (!wordStart) continue;
        // The original letter is read at the same index as in the lower-cased copy, which relies
        // on LowerCase keeping the byte length.
        const char orig = text[i];
        if (force || (orig >= 'A' && orig <= 'Z'))
            if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    }
    if (collapseBlanks) {
        std::string out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!(IsBlankAt(s, i) && !out.empty() && out.back() == ' ')) out += s[i];
        s = std::move(out);
    }
    return s;
}

std::string ReplaceTokenText(std::string_view text, std::string_view token, std::string_view replacement,
                             std::string_view alternative) {
    if (token.empty()) return std::string(text);
    // Once the token itself occurs in the text, the alternative form is not tried.
    if (PosText(token, text) > 0) return StringReplace(text, token, replacement, rfReplaceAll | rfIgnoreCase);
    if (alternative.empty()) return std::string(text);
    std::string altToken(token);
    // Insert counts from 1, so the alternative goes right after the token's first character: "<x>"
    // with "/" becomes "</x>".
    Insert(alternative, altToken, 2);
    return StringReplace(text, altToken, replacement, rfReplaceAll | rfIgnoreCase);
}

namespace quote_comma_list_detail {

// The items of a list made wholly of single-quoted literals ('a','b c','O''Neil'), quotes kept;
// false for any other text.
bool SplitQuotedItems(std::string_view s, std::vector<std::string>& items) {
    // Walks the text once, one literal and one comma at a time. On false, items may already hold
    // the literals read so far; QuoteCommaList replaces them with the comma-text reading.
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < s.size() && s[i] == ' ') ++i;
    };
    for (;;) {
        skipBlanks();
        // A comma has to be followed by another literal, so an empty text or a trailing comma
        // gives false.
        if (i >= s.size() || s[i] != '\'') return false;
        const std::size_t start = i++;
        for (;; ++i) {
            if (i >= s.size()) return false;
            if (s[i] != '\'') continue;
            if (i + 1 < s.size() && s[i + 1] == '\'') {
                ++i;
                continue;
            }
            break;
        }
        // ++i steps over the closing quote before the length is taken, so the item keeps both
        // quotes and i stands on what follows.
        items.emplace_back(s.substr(start, ++i - start));
        skipBlanks();
        if (i == s.size()) return true;
        if (s[i++] != ',') return false;
    }
}

}  // namespace quote_comma_list_detail

std::string QuoteCommaList(std::string_view text) {
    // Without a comma the text comes back without its quotes and is not quoted again: "'a'" gives
    // "a", while "a,b" gives "'a','b'".
    if (text.find(',') == std::string_view::npos) return UnquoteText(text);
    // Quoted items may hold blanks; a list in any other form keeps the comma-text reading.
    std::vector<std::string> items;
    if (!quote_comma_list_detail::SplitQuotedItems(text, items)) {
        StringList list;
        list.SetCommaText(text);
        items = list.ToVector();
    }
    // Joined as they stand: the comma text would wrap an item holding a blank in double quotes.
    std::string out;
    for (const std::string& item : items) {
        // Even an empty item adds its two quotes, so out is empty only before the first item and
        // no comma is lost.
        if (!out.empty()) out += ',';
        // Unquoting first keeps quotes from piling up: 'O''Neil' is read as O'Neil and then
        // doubled again to the same literal.
        out += QuotedStr(UnquoteText(item), '\'');
    }
    return out;
}

// A blank text counts as invalid. The test goes byte by byte, so characters outside ASCII are
// refused as well.
bool HasInvalidSymbolChars(std::string_view text) {
    if (Trim(text).empty()) return true;
    for (char c : text) {
        const bool ok = c == ' ' || c == '#' || c == '%' || c == '-' || c == '.' || c == '^' || (c >= '0' && c <= '9') ||
                        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) return true;
    }
    return false;
}

void StripHtmlTags(std::string& text) {
    // Line breaks go, except a last character, which the scan does not reach.
    if (text.size() > 1) {
        const char last = text.back();
        text.pop_back();
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
        text += last;
    }
    // A text starting with a double quote is taken as the tail of a cut-off tag and dropped up to
    // the first ">": "right">5 with its leading quote gives 5.
    if (!text.empty() && text.front() == '"') {
        const auto gt = text.find('>');
        if (gt != std::string::npos) text.erase(0, gt + 1);
    }
    // The search resumes at the same index, because erasing a tag moves the following text there.
    // "<b>1</b>2" becomes "1</b>2" and then "12". A "<" without a ">" drops the rest of the text.
    for (auto lt = text.find('<'); lt != std::string::npos; lt = text.find('<', lt)) {
        const auto gt = text.find('>', lt);
        if (gt == std::string::npos) {
            text.erase(lt);
            break;
        }
        text.erase(lt, gt - lt + 1);
    }
    // Runs after the tags are gone. Only this entity is decoded, so "&amp;lt;" ends as "&lt;" and
    // not as a tag.
    text = StringReplace(text, "&amp;", "&", rfReplaceAll);
}

// Takes the next row out of html and returns its cells; the caller owns the list. Repeated calls
// walk through a table, as html is left starting at the row's "</tr>", which the next search for
// "<tr" passes over. An empty list can also be a row without cells, so an emptied html is the sign
// that nothing is left.
std::unique_ptr<StringList> ParseHtmlTableRow(std::string& html) {
    auto cells = std::make_unique<StringList>();
    const int tr = PosText("<tr", html);
    if (tr == 0) {
        html.clear();
        return cells;
    }
    html.erase(0, static_cast<std::size_t>(tr - 1));
    std::string row;
    const int endTr = PosText("</tr>", html);
    // PosText counts from 1 and gives 0 when nothing is found. A row without an end tag takes all
    // the remaining text.
    if (endTr <= 1) {
        row = std::move(html);
        html.clear();
    } else {
        row = html.substr(0, static_cast<std::size_t>(endTr - 1));
        html.erase(0, static_cast<std::size_t>(endTr - 1));
    }
    for (;;) {
        int at = PosText("<th", row);
        if (at == 0) at = PosText("<td", row);
        if (at == 0) break;
        row.erase(0, static_cast<std::size_t>(at - 1));
        std::string_view closing = "</th>";
        int close = PosText(closing, row);
        if (close == 0) {
            closing = "</td>";
            close = PosText(closing, row);
        }
        std::string cell;
        if (close == 0) {
            cell = std::move(row);
            row.clear();
        } else {
            // The cell still starts with its own opening tag, which StripHtmlTags removes along
            // with the inner ones: "<td><b>5</b>" becomes "5".
            cell = row.substr(0, static_cast<std::size_t>(close - 1));
            row.erase(0, static_cast<std::size_t>(close - 1) + closing.size());
        }
        StripHtmlTags(cell);
        cells->Add(std::move(cell));
    }
    return cells;
}

std::string TableTypeName(int recType) {
    // The same names as the table registry, which the registry's tests hold to.
    static constexpr std::array<std::string_view, 31> kTables = {
        "",
        "Client_Details",
        "Client_Benef",
        "Account_Details",
        "Account_TranBlotter",
        "Account_Reconcile",
        "Account_Allocation",
        "Account_FeeRate",
        "Account_Notes",
        "Account_SubAccounts",
        "Account_InterestRates",
        "Account_TaxRates",
        "Portfolio_Transactions",
        "Portfolio_Valuations",
        "Portfolio_Positions",
        "Portfolio_LocalSecurityList",
        "Portfolio_FundAccounts",
        "Portfolio_FundAccountingTransactions",
        "Portfolio_FundClasses",
        "SecList_FixedData",
        "SecList_ComputedData",
        "SecList_Types",
        "SecList_NotesHistory",
        "SecList_PriceHistory",
        "SecList_DividendHistory",
        "SecList_FinancialsHistory",
        "SecList_MutualFunds",
        "Custodian_RealizedGains",
        "Custodian_OpenLots",
        "Portfolio_FundAcctgLedger",
        "Portfolio_FundAcctgShares",
    };
    static constexpr std::array<std::string_view, 5> kServerTables = {
        "General_UserInfo", "General_UserAuthInfo", "General_UserPrefs", "General_ReportScheduling",
        "General_SchedReportAccts"};
    // The empty entry at index 0 lets the type number serve as the index, and 0 itself falls
    // through to the unknown name. Types from 50 on use the second array, so 52 is index 2,
    // "General_UserPrefs". A new entry needs both the array size and the bound changed.
    if (recType >= 1 && recType <= 30) return std::string(kTables[static_cast<std::size_t>(recType)]);
    if (recType >= 50 && recType <= 54) return std::string(kServerTables[static_cast<std::size_t>(recType - 50)]);
    return "Unknown TableType";
}

// ---- Data sets ---------------------------------------------------------------------------------

void SetCDSIndexOnFields(std::uint8_t prefix, MemDataSet* dataSet, const StringList* fields, unsigned options,
                         bool toggle) {
    if (dataSet == nullptr || fields == nullptr || fields->Count() == 0 || prefix == 0) return;
    // The name is built from the prefix and the field positions: prefix 3 with fields at 2 and 5
    // gives "3_2_5_Index". The same choice of fields thus leads back to the same index, which is
    // how the toggle below finds it.
    std::string name = std::to_string(prefix) + "_";
    std::string indexFields;
    const auto& defs = dataSet->FieldDefs();
    for (int i = 0; i < fields->Count(); ++i) {
        const std::string& f = (*fields)[i];
        int position = -1;
        // An open data set is asked for its field; a closed one is searched by its definitions,
        // ignoring case. Both give the position used in the name, and a field missing from the
        // definitions raises.
        if (dataSet->Active()) {
            position = dataSet->FieldByName(f).Index();
        } else {
            for (std::size_t d = 0; d < defs.size() && position < 0; ++d)
                if (SameText(defs[d].Name, f)) position = static_cast<int>(d);
            if (position < 0) throw Exception("Field '" + f + "' not found");
        }
        name += std::to_string(position) + "_";
        if (i > 0) indexFields += ';';
        indexFields += f;
    }
    name += "Index";

    Bookmark current;
    // The bookmark is taken before the index changes, since a new order would otherwise lose the
    // current record. It is restored at the end if it is still valid.
    if (dataSet->Active() && !dataSet->IsEmpty()) current = dataSet->GetBookmark();
    const bool wantDescending = (options & ixDescending) != 0;
    auto add = [&](bool descending) {
        if (descending)
            dataSet->AddIndex(name, indexFields, options | ixDescending, indexFields);
        else
            dataSet->AddIndex(name, indexFields, options & ~static_cast<unsigned>(ixDescending));
    };
    const auto& indexes = dataSet->IndexDefs();
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDef& d) { return SameText(d.Name, name); });
    // A new index takes the wanted direction; toggle only affects one that exists already.
    if (it == indexes.end()) {
        add(wantDescending);
    } else {
        // An index may be descending through its option flag or through its list of descending
        // fields. The answer is stored before DeleteIndex, after which the iterator must not be
        // used.
        const bool wasDescending = (it->Options & ixDescending) != 0 || !it->DescFields.empty();
        if (toggle || wasDescending != wantDescending) {
            dataSet->DeleteIndex(name);
            // One call serves both cases: a toggle flips the direction, and without it this point
            // is reached only when the old direction differs from the wanted one, so the opposite
            // is the wanted one.
            add(!wasDescending);
        }
    }
    dataSet->SetIndexName(name);
    if (!current.Empty() && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
}

// ---- Variant byte arrays -----------------------------------------------------------------------

bool BufferToVarArray(const void* memory, Variant& out, int byteCount) {
    // A null pointer or a count of zero or less gives an array of no bytes.
    const std::size_t n = byteCount > 0 && memory != nullptr ? static_cast<std::size_t>(byteCount) : 0;
    out = Variant::FromBytes(memory, n);
    return true;
}

bool VarArrayToBuffer(void* memory, const Variant& array, int byteCount) {
    // With nothing to copy, or an array that does not hold bytes, the memory is left untouched and
    // the result is still true.
    if (memory == nullptr || byteCount <= 0 || !array.IsArray() || (array.VarType() & varTypeMask) != varByte) return true;
    const auto& bytes = array.ArrayBytes();
    // The smaller of the two sizes is copied, so neither side is overrun. Memory beyond a shorter
    // array keeps its old content.
    std::memcpy(memory, bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(byteCount)));
    return true;
}

// ---- Files and folders -------------------------------------------------------------------------

bool MatchesFileMask(std::string_view name, std::string_view mask) {
    if (mask.empty()) return false;
    // "*.*" has to be caught here, because Glob would ask for a dot and miss names without one.
    if (mask == "*" || mask == "*.*") return true;
    if (Glob(name, mask)) return true;
    const bool nameHasDot = name.find('.') != std::string_view::npos;
    // "name.*" also finds "name"; "*." finds the names without an extension.
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*")
        return !nameHasDot && Glob(name, mask.substr(0, mask.size() - 2));
    if (mask.back() == '.') return !nameHasDot && Glob(name, mask.substr(0, mask.size() - 1));
    return false;
}

void DeleteFilesSilently(std::string_view name) {
    if (Trim(name).empty()) return;
    const fs::path p{std::string(name)};
    std::error_code ec;
    const std::string last = p.filename().string();
    // Wildcards count only in the last part of the path; in a folder part they are ordinary
    // characters. Matching folders are removed with their content, and errors are dropped.
    if (HasWildcard(last)) {
        const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
        for (const auto& e : SortedEntries(folder))
            if (MatchesFileMask(e.path().filename().string(), last)) fs::remove_all(e.path(), ec);
        return;
    }
    // Never the whole file system, whatever a caller passes.
    const fs::path normal = fs::absolute(p, ec).lexically_normal();
    if (ec || normal == normal.root_path()) return;
    fs::remove_all(p, ec);
}

void ShellCopyFiles(std::string_view source, std::string_view destination) {
    const fs::path src{std::string(source)};
    std::string destText(destination);
    std::error_code ec;
    // Lengths as the shell's name lists count them: the characters and their terminator.
    const fs::path cwd = fs::current_path(ec);
    DebugTrace(std::string(source) + "=" + std::to_string(CharCount(source) + 1) + " , " + destText + "=" +
               std::to_string(CharCount(destText) + 1) + " , " + cwd.string());
    const std::string last = src.filename().string();
    if (HasWildcard(last)) {
        // With a mask the destination is taken as a folder and created even if nothing matches.
        // The first failure raises and leaves the earlier copies in place.
        const fs::path dest{destText};
        fs::create_directories(dest, ec);
        if (ec) RaiseSystemError(ec);
        for (const auto& e : SortedEntries(src.has_parent_path() ? src.parent_path() : fs::path("."))) {
            if (!MatchesFileMask(e.path().filename().string(), last)) continue;
            CopyEntry(e.path(), dest / e.path().filename(), ec);
            if (ec) RaiseSystemError(ec);
        }
        return;
    }
    // For a missing path exists gives false without an error, so the usual "no such file" code is
    // supplied for the message.
    if (!fs::exists(src, ec)) RaiseSystemError(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    // A trailing slash or an existing folder means "into it": "a.txt" to "out/" gives "out/a.txt".
    // Without either, "out" becomes the name of the copy itself.
    const bool intoFolder = (!destText.empty() && destText.back() == '/') || fs::is_directory(destText, ec);
    const fs::path target = intoFolder ? fs::path(destText) / src.filename() : fs::path(destText);
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) RaiseSystemError(ec);
    }
    CopyEntry(src, target, ec);
    if (ec) RaiseSystemError(ec);
}

// Looks only at the files directly in the source folder. The result is true in every case, so
// count is what tells whether something matched.
bool CopyAllFilteredFiles(std::string_view sourceFolder, std::string_view destFolder, std::string_view mask,
                          int& count) {
    count = 0;
    const std::string src = WithTrailingSlash(sourceFolder);
    const std::string dst = WithTrailingSlash(destFolder);
    std::error_code ec;
    bool destReady = false;
    for (const auto& e : SortedEntries(src)) {
        if (!IsPlainFile(e)) continue;
        const std::string name = e.path().filename().string();
        if (!MatchesFileMask(name, mask)) continue;
        // The destination is created at the first match, so a run without matches leaves no empty
        // folder behind.
        if (!destReady) {
            fs::create_directories(dst, ec);
            destReady = true;
        }
        if (cDebugLevel > 0)
            DebugTrace("  In CopyAllFilteredFiles- Copying - " + src + name + " TO " + dst + name);
        CopyFileReplacing(e.path(), fs::path(dst + name), ec);
        ++count;
        TheClock().Sleep(std::chrono::milliseconds(1));
    }
    return true;
}

bool GetSubFolderList(std::string_view folder, StringList& list, const StringList* exclusions, bool fullPaths,
                      bool withTimes) {
    const std::string base = WithTrailingSlash(folder);
    for (const auto& e : SortedEntries(base)) {
        if (!IsFolder(e)) continue;
        const std::string name = e.path().filename().string();
        const std::string item = fullPaths ? base + name + "/" : name;
        // Exclusions are compared with the item as it will be listed, so with fullPaths they need
        // the whole path and its trailing slash.
        if (exclusions != nullptr && exclusions->IndexOf(item) >= 0) continue;
        if (withTimes) {
            std::error_code ec;
            const auto written = fs::last_write_time(e.path(), ec);
            // The tag is 0 when the time cannot be read, the same value that PackedFileTime gives
            // for a year outside its range.
            list.AddTag(item, ec ? 0 : PackedFileTime(FileTimeToLocalDateTime(written)));
        } else {
            list.Add(item);
        }
    }
    return true;
}

// Searches the folder and its direct subfolders, no deeper. Matches of the folder itself come
// first, then those of the subfolders in name order.
void FindFilesInSubFolders(std::string_view mask, std::string_view folder, StringList& list) {
    const std::string base = WithoutTrailingSlash(folder);
    std::unordered_set<std::string> present;
    // Seeded with what the list already holds, so calls with several masks on one list do not add
    // a file twice.
    for (int i = 0; i < list.Count(); ++i) present.insert(list[i]);
    auto addMatches = [&](const std::string& dir) {
        for (const auto& e : SortedEntries(dir.empty() ? "/" : dir)) {
            if (!IsPlainFile(e)) continue;
            const std::string name = e.path().filename().string();
            if (!MatchesFileMask(name, mask)) continue;
            std::string full = dir + "/" + name;
            if (present.insert(full).second) list.Add(std::move(full));
        }
    };
    addMatches(base);
    for (const auto& e : SortedEntries(base.empty() ? "/" : base))
        if (IsFolder(e)) addMatches(base + "/" + e.path().filename().string());
}

std::int32_t FileSearchAttr() { return faHidden | faSysFile | faArchive | faNormal | faSparse; }

// Kind 0 accepts files, 1 folders and 2 both; another kind matches nothing.
bool IsAttrOfKind(std::int32_t attributes, int kind) {
    switch (kind) {
        case 0: return (attributes & faDirectory) == 0;
        case 1: return (attributes & faDirectory) != 0;
        case 2: return true;
        default: return false;
    }
}

TDateTime FileTimeToLocalDateTime(std::filesystem::file_time_type fileTime) {
    const auto sys = std::chrono::file_clock::to_sys(fileTime);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    // Rounds down instead of toward zero, so the nanoseconds left over stay positive for times
    // before the epoch: -1 ns gives second -1 and 999999999 ns.
    const std::int64_t secs = ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
    return UtcToLocal(UnixToDateTime(secs, ns - secs * 1'000'000'000));
}

// For a mask this is the size of the first matching file in name order. A missing file gives 0
// just as an empty one does, so the result does not tell whether the file exists.
std::int64_t GetFileSize64(std::string_view fileNameOrMask) {
    const fs::path p{std::string(fileNameOrMask)};
    std::error_code ec;
    const std::string last = p.filename().string();
    if (HasWildcard(last)) {
        for (const auto& e : SortedEntries(p.has_parent_path() ? p.parent_path() : fs::path(".")))
            if (IsPlainFile(e) && MatchesFileMask(e.path().filename().string(), last)) {
                const auto size = e.file_size(ec);
                return ec ? 0 : static_cast<std::int64_t>(size);
            }
        return 0;
    }
    if (!fs::is_regular_file(p, ec)) return 0;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// On false the three output values are left as they were. Folders are refused.
bool GetFileTimes(std::string_view fileName, TDateTime& created, TDateTime& accessed, TDateTime& written) {
    const std::string name(fileName);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct statx stx {};
    const int rc = ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx);
    ::close(fd);
    if (rc != 0 || S_ISDIR(stx.stx_mode)) return false;
    auto toStandard = [](const struct statx_timestamp& ts) {
        const TDateTime utc = UnixToDateTime(ts.tv_sec, ts.tv_nsec);
        // Uses the offset without daylight saving, unlike FileTimeToLocalDateTime. In a zone of +1
        // h, with +2 h in summer, 12:00 UTC in July gives 13:00 here and 14:00 there, so the two
        // results must not be compared directly.
        return utc + StandardOffsetSeconds(utc) / kSecsPerDay;
    };
    written = toStandard(stx.stx_mtime);
    accessed = toStandard(stx.stx_atime);
    // Not every file system records a creation time; the mask tells whether it was filled in, and
    // the time of the last write stands in when it was not.
    created = (stx.stx_mask & STATX_BTIME) != 0 ? toStandard(stx.stx_btime) : written;
    return true;
}

// Kind 0 is the creation, 1 the last access and 2 the last write. Another kind, or a file whose
// times cannot be read, gives 0.
TDateTime GetFileDateTime(std::string_view fileName, int kind) {
    if (kind < 0 || kind > 2) return 0;
    TDateTime created = 0, accessed = 0, written = 0;
    if (!GetFileTimes(fileName, created, accessed, written)) return 0;
    return kind == 0 ? created : kind == 1 ? accessed : written;
}

}  // namespace qv
