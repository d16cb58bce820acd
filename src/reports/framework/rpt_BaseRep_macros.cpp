// Titles, user texts and their macros, the page header and footer items, and pictures placed in regions.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "platform/db/DataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"

namespace qv {

namespace rpt_macros_detail {

namespace fs = std::filesystem;

// How far ahead of the scan position a field prefix is looked for.
constexpr std::size_t kTokenSearchSpan = 3000;

// Decides where a field token ends in ExpandTextMacros. Only ASCII letters, digits and the
// underscore count, whatever the locale, so a space, a punctuation mark or a byte of an accented
// UTF-8 letter closes the token.
bool IsTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A TADOrec answers through its own IsOnRecord; another row set must be active, not empty and not
// past its end. A null pointer counts as no row, so callers may pass a record set that was never
// opened.
bool HasRow(const DataSet* Recs) {
    if (!Recs) return false;
    if (const auto* rec = dynamic_cast<const TADOrec*>(Recs)) return rec->IsOnRecord();
    return Recs->Active() && !Recs->IsEmpty() && !Recs->Eof();
}

// A field of the current row; empty when the row set has no column for it.
std::string FieldText(TADOrec* Recs, int Id) {
    // An Id below 1 is what a failed name lookup yields, so the overload below can hand on the
    // result of FieldIdByName unchecked.
    if (!Recs || !Recs->IsOnRecord() || Id < 1) return {};
    try {
        return Recs->TFldText(Id);
    } catch (const std::exception&) {
        return {};
    }
}

std::string FieldText(TADOrec* Recs, int RecType, std::string_view Name) {
    return FieldText(Recs, FieldIdByName(RecType, Name));
}

// A file name relative to its folder: "\" read as "/", no absolute names, no ".." parts, no empty
// name. Empty when the name may not be looked up.
std::vector<std::string> SafeNameParts(std::string_view Name) {
    // Works on a copy so that both kinds of slash can be split by one loop. A refused name and a
    // name without usable parts, such as "./", both come back as an empty list, and callers treat
    // them alike.
    std::string n(Name);
    std::replace(n.begin(), n.end(), '\\', '/');
    std::vector<std::string> parts;
    // Refuses an absolute name, an embedded NUL and a colon in second place, which marks a drive:
    // "C:x" is refused even though no slash follows the colon.
    if (n.empty() || n.front() == '/' || n.find('\0') != std::string::npos ||
        (n.size() >= 2 && n[1] == ':'))
        return parts;
    std::size_t start = 0;
    // With no further slash the part runs to the end of the text and start becomes size + 1, which
    // ends the loop. "logos//a.png" gives "logos" and "a.png".
    while (start <= n.size()) {
        const std::size_t slash = std::min(n.find('/', start), n.size());
        const std::string part = n.substr(start, slash - start);
        // One ".." refuses the whole name, not just that part: "a/../b" gives no parts, although
        // it would stay inside the folder.
        if (part == "..") return {};
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// The entry of the folder named Part, the exact name first, else one that differs only in letter case.
std::string FindEntryNoCase(const fs::path& Folder, const std::string& Part) {
    std::error_code ec;
    // Trying the exact name first spares the folder scan and lets the exact spelling win when two
    // entries differ only in letter case.
    if (fs::exists(Folder / Part, ec)) return Part;
    // The error code overloads keep an unreadable folder from throwing: the loop ends and the
    // folder counts as having no match. Directory order is unspecified, so among several entries
    // that differ only in case the one returned is not fixed.
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameText(entry, Part)) return entry;
    }
    return {};
}

// The existing file Parts name inside Folder, matched without regard to letter case; empty when there
// is none or it resolves outside the folder.
std::string FileInsideFolder(const std::string& Folder, const std::vector<std::string>& Parts) {
    if (Folder.empty() || Parts.empty()) return {};
    std::error_code ec;
    fs::path p(Folder);
    if (!fs::is_directory(p, ec)) return {};
    // Walks down one part at a time and continues with the spelling found on disk, so the finished
    // path also opens on a file system that distinguishes case. A part without a match ends the
    // search.
    for (const std::string& part : Parts) {
        const std::string entry = FindEntryNoCase(p, part);
        if (entry.empty()) return {};
        p /= entry;
    }
    // A name that leads to a folder is no match; the last part has to be a regular file.
    if (!fs::is_regular_file(p, ec)) return {};
    std::string resolved;
    // Checked on the finished path because an entry on the way may be a link, which the name parts
    // cannot show. The resolved path is returned, not the one assembled above.
    if (!ResolvesInsideFolder(p.string(), Folder, &resolved)) return {};
    return resolved;
}

// A name for a log line: control characters written as escapes, so a name cannot forge or split lines.
std::string EscapedName(std::string_view Name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : Name) {
        // Plain char may be signed; without the cast a UTF-8 byte of 0x80 or more would be
        // negative, pass the test below 0x20 and give a wrong index into kHex.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            // High half first, then low half: byte 0x1B is written as \x1B, from kHex[1] and
            // kHex[11].
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Quoted account entries ("'A1','A2'") without their quotes, each through Protect, as comma text.
template <class Protect>
std::string UnquotedAcctList(const std::string& Quoted, Protect protect) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    // The test for an empty list is needed because start <= size holds for 0 <= 0; without it an
    // empty list would send one empty entry through protect.
    while (start <= Quoted.size() && !Quoted.empty()) {
        const std::size_t comma = std::min(Quoted.find(',', start), Quoted.size());
        // The quotes go before the trim, so blanks inside the quotes are removed as well as those
        // around them.
        std::string entry = Trim(StringReplace(Quoted.substr(start, comma - start), "'", "", rfReplaceAll));
        out += (first ? "" : ",") + protect(entry);
        first = false;
        start = comma + 1;
    }
    return out;
}

// The clock's current day with the time of day cut off. Going through TheClock keeps it in step
// with the other dates of the report.
TDateTime Today() { return DateOf(TheClock().Now()); }

}  // namespace rpt_macros_detail

namespace rbmacros = rpt_macros_detail;

// Fills in the date tokens: \sd and \ed from the two arguments, \td and \dow from today. One
// pattern found in the caption governs the first three; without a pattern they use the header's
// short date format.
std::string TBaseReport::GetTextMassagedForDates(const std::string& OrigText, TDateTime StartDate, TDateTime EndDate) {
    std::string result = OrigText;
    const std::string pattern = ExtractCaptionDateFormat(result);
    auto shortDate = [this](TDateTime d) { return FormatDateTime(HdrFormatSettings.ShortDateFormat, d, HdrFormatSettings); };
    if (ContainsText(result, "\\sd"))
        result = ReplaceShortText("\\sd", pattern.empty() ? shortDate(StartDate) : FormatDateByPattern(pattern, StartDate),
                                  result);
    if (ContainsText(result, "\\ed"))
        result = ReplaceShortText("\\ed", pattern.empty() ? shortDate(EndDate) : FormatDateByPattern(pattern, EndDate),
                                  result);
    // With a pattern, today's date goes through FormatPeriodLabel, unlike the start and end dates,
    // which use FormatDateByPattern.
    if (ContainsText(result, "\\td"))
        result = ReplaceShortText("\\td", pattern.empty() ? shortDate(rbmacros::Today()) : FormatPeriodLabel(pattern, rbmacros::Today()),
                                  result);
    if (ContainsText(result, "\\dow")) {
        // DayOfWeek counts from 1 while the array of day names starts at 0, so day 1 picks entry
        // 0.
        const auto day = static_cast<std::size_t>(DayOfWeek(rbmacros::Today()) - 1);
        result = ReplaceShortText("\\dow", ProcessFormatSettings().LongDayNames[day], result);
    }
    return result;
}

// Expands a title in a fixed order: brace part, dates, account fields, client fields. Dates come
// before the fields here, so a field value that happens to contain \sd is printed as it is;
// GetMassagedUserText works the other way round.
std::string TBaseReport::GetMassagedTitle(const std::string& iOrigTitle, TDateTime StartDate, TDateTime EndDate) {
    std::string result = iOrigTitle;
    const std::size_t open = result.find('{');
    const std::size_t close = result.find('}');
    // Cuts the first brace pair with its content. In "Gains {a}" the braces stand at 6 and 8, so
    // three characters go and the trim below leaves "Gains". If the first "}" stands before the
    // first "{", nothing is cut.
    if (open != std::string::npos && close != std::string::npos && open < close) result.erase(open, close - open + 1);
    result = TrimRight(result);
    result = GetTextMassagedForDates(result, StartDate, EndDate);
    // The two passes run one after the other, so text put in from the account record is scanned
    // again for client tokens.
    result = ExpandTextMacros(ADTrecs.get(), result);
    return ExpandTextMacros(CDTrecs.get(), result);
}

// Replaces field tokens of the record set's type, then the % macros. Without a current row the
// text comes back untouched, % macros included, so callers run it once for each record set they
// have.
std::string TBaseReport::ExpandTextMacros(DataSet* RecSet, const std::string& Text) {
    if (!rbmacros::HasRow(RecSet)) return Text;
    auto* recs = dynamic_cast<TADOrec*>(RecSet);
    const int t = recs ? recs->Rectype : 0;
    const std::string p = LowerCase(RecTypeFieldPrefix(t));

    // The result is built left to right from the text as given: a value put in is never scanned again,
    // so a value holding a token can neither nest nor grow the text. Each field is read once.
    int lastTokenId = 0;
    // Values by field id. An empty value of a client or account field is kept too, so a failed
    // read is not tried again for a repeated token.
    std::map<int, std::string> values;
    std::string built;
    // Positions found in this copy are used on Text, so lowercasing must not change the length.
    const std::string lower = LowerCase(Text);
    std::size_t copied = 0;
    std::size_t pos = 0;
    bool wholeText = false;
    // Past the search span only fields already read are put in, as every occurrence of a token gets its value.
    bool knownOnly = false;
    while (!p.empty() && pos < Text.size()) {
        // The span moves along with pos: each search covers the next 3000 characters, not just the
        // first 3000 of the text. Once only known fields are wanted, the search runs to the end.
        const std::size_t span = knownOnly ? std::string::npos : std::min(Text.size() - pos, rbmacros::kTokenSearchSpan);
        const std::size_t found = std::string_view(lower).substr(pos, span).find(p);
        if (found == std::string_view::npos) {
            // Nothing lies within the span. If no field was read there is nothing to repeat and
            // the scan ends; otherwise the same position is searched once more without the limit,
            // for tokens whose value is already known.
            if (knownOnly || values.empty()) break;
            knownOnly = true;
            continue;
        }
        const std::size_t at = pos + found;
        std::size_t end = at + p.size();
        while (end < Text.size() && rbmacros::IsTokenChar(Text[end])) ++end;
        // An "rf_" directly before the prefix belongs to the token and is replaced with it. With
        // the prefix "adt_", the text "rf_ADT_AccountTitle" has at = 3 and rfStart = 0.
        const std::size_t rfStart = at >= 3 && lower.compare(at - 3, 3, "rf_") == 0 ? at - 3 : at;
        // The token must not begin before text already copied; the unsigned subtraction in the
        // append below would wrap around.
        const std::size_t tokenStart = std::max(rfStart, copied);
        const int id = FieldIdByName(t, Text.substr(at, end - at));
        // Moves on by one character only, so when the name is unknown or skipped, a prefix that
        // begins inside it can still be found. A successful replacement sets pos to the token's
        // end instead.
        pos = at + 1;
        if (id < 1) {
            if (!knownOnly) lastTokenId = id;
            continue;
        }
        auto known = values.find(id);
        if (knownOnly && known == values.end()) continue;
        lastTokenId = id;
        if (known == values.end()) {
            std::string value;
            // Client and account fields are read through the master account, not from the row
            // passed in. A failed read gives an empty value, so the token disappears from the
            // text.
            if (t == cdtf::kRecType || t == adtf::kRecType) {
                try {
                    value = Utf8Truncate(GetMstrAcctFldValue(static_cast<std::uint8_t>(t), id).AsString(), 255);
                } catch (const std::exception&) {
                    value.clear();
                }
                // Account numbers are masked before they enter the cache, so repeated tokens get
                // the protected form as well.
                if (IsAccountIdField(t, id)) value = GetProtectedAccountNumber(value);
            } else if (t == pfaf::kRecType || t == pfcf::kRecType) {
                value = rbmacros::FieldText(recs, id);
                if (value.empty()) {
                    // When a class description or a fund symbol is empty, the other of the two
                    // replaces the entire text and the scan stops. What was built so far is
                    // dropped, and wholeText keeps the rest from being appended.
                    if (t == pfcf::kRecType &&
                        (id == pfcf::ClassDescription || id == pfcf::FundSymbol)) {
                        built = rbmacros::FieldText(recs, id == pfcf::ClassDescription ? pfcf::FundSymbol
                                                                                        : pfcf::ClassDescription);
                        wholeText = true;
                        break;
                    }
                    // An empty fund field leaves its token in place.
                    continue;
                }
            } else {
                // For other record types the token stays as written.
                continue;
            }
            known = values.emplace(id, std::move(value)).first;
        }
        // Copies the text between the previous token and this one, then the value. copied and pos
        // both move behind the token, so the value itself is never searched in this pass.
        built.append(Text, copied, tokenStart - copied);
        built += known->second;
        copied = end;
        pos = end;
    }
    std::string result = wholeText ? built : built + Text.substr(copied);

    // Taken once, after the field values are in: a % macro that came with a field value is
    // expanded, while one that first appears through an earlier % replacement is not looked for.
    const std::string upper = UpperCase(result);
    const TDateTime now = TheClock().Now();
    // The month, year and quarter macros describe the report's end date; the two full date macros
    // use the current time.
    const TDateTime end = GetRptEndDate();
    const std::string user = RunTimeParams ? RunTimeParams->iUserName : std::string();
    const struct {
        std::string_view Macro;
        bool UsesEnd;
    } macros[] = {{"%REPNAME%", false}, {"%REPID%", false},    {"%DATE%", false},   {"%YMDDATE%", false},
                  {"%LONGMONTH%", true}, {"%YYYY-MM%", true}, {"%YYYY-QQ%", true}};
    for (const auto& m : macros) {
        if (upper.find(m.Macro) == std::string::npos) continue;
        std::string value;
        if (m.Macro == "%REPNAME%" || m.Macro == "%REPID%") value = user;
        else if (m.Macro == "%DATE%") value = FormatDateByPattern("MM/dd/yyyy", now);
        else if (m.Macro == "%YMDDATE%") value = FormatDateByPattern("yyyy-MM-dd", now);
        else if (m.Macro == "%LONGMONTH%") value = FormatDateByPattern("MMMM", end);
        else if (m.Macro == "%YYYY-MM%") value = FormatDateByPattern("yyyy-MM", end);
        else value = FormatDateByPattern("YYYY", end) + "-" + QuarterLabel(end);
        result = ReplaceShortText(m.Macro, value, result);
    }
    // Needs the pass over the client record and a last field token that was recognised.
    // lastTokenId starts at 0, so in a text without a client field token %CLIENTNAME% stays as it
    // is.
    if (t == cdtf::kRecType && lastTokenId >= 1 && CDTrecs && CDTrecs->IsOnRecord() &&
        ContainsText(result, "%CLIENTNAME%")) {
        const std::string name = rbmacros::FieldText(CDTrecs.get(), cdtf::kRecType, "CDT_FirstNameMI") + " " +
                                 rbmacros::FieldText(CDTrecs.get(), cdtf::kRecType, "CDT_LastName");
        result = ReplaceShortText("%CLIENTNAME%", name, result);
    }
    return result;
}

// Expands free text in layers: an optional text file, record fields, dates, report fields, notes,
// account lists and fees. Each layer sees what the layers before it put in, so changing the order
// changes which tokens inside inserted text are expanded.
std::string TBaseReport::GetMassagedUserText(const std::string& OrigText, bool TryLoadTextFile) {
    std::string result = OrigText;
    // Everything up to and including the first ".txt" is taken as the file name: "notes.txt extra"
    // looks for "notes.txt". If the file is read, its content replaces the whole text, " extra"
    // included; if not, the text goes on unchanged.
    if (const std::size_t txt = result.find(".txt"); TryLoadTextFile && txt != std::string::npos) {
        const std::string path = FindFilePathForFileName(result.substr(0, txt + 4));
        if (!path.empty()) {
            try {
                StringList lines;
                lines.LoadFromFile(path);
                std::string text;
                // Each line, the last one too, ends with a carriage return. The text is assembled
                // separately so that a failed read leaves result as it was.
                for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r";
                result = text;
            } catch (const std::exception& e) {
                WriteToReportLog("The text file " + path + " cannot be read: " + e.what());
            }
        }
    }
    result = ExpandTextMacros(ADTrecs.get(), result);
    result = ExpandTextMacros(CDTrecs.get(), result);
    result = GetTextMassagedForDates(result, GetRptStartDate(), GetRptEndDate());

    if (FldNameList) {
        // For these ids the field's name in the list serves as the token. The Count test covers a
        // shorter list, and empty names are skipped because there is nothing to look for.
        for (int id = 501; id <= 522 && id < FldNameList->Count(); ++id) {
            const std::string name = (*FldNameList)[id];
            if (name.empty() || !ContainsText(result, name)) continue;
            TppBand* header = ppMainRpt ? ppMainRpt->HeaderBand() : nullptr;
            result = ReplaceShortText(name, GetValueForFldId(id, true, header).AsString(), result);
        }
    }
    // The two note tokens differ in the note type they ask for, 2 here and 1 for the footnote. The
    // notes are read only when the token is present.
    if (ContainsText(result, "ant_BlendedIdx"))
        result = ReplaceShortText("ant_BlendedIdx", GetAcctNoteText(RptMstrAcctNum, 2, RptEndDate), result);
    if (ContainsText(result, "ant_RptFootnote"))
        result = ReplaceShortText("ant_RptFootnote", GetAcctNoteText(RptMstrAcctNum, 1, RptEndDate), result);
    if (ContainsText(result, "rf_Accounts")) {
        const std::string accts =
            rbmacros::UnquotedAcctList(QuotedAcctList, [this](const std::string& a) { return GetProtectedAccountNumber(a); });
        result = ReplaceShortText("rf_Accounts", accts, result);
    }
    // PosText counts from 1 and returns 0 for no match, so position 5 means index 4. Just the
    // first occurrence is replaced, and "AAA,BBB" is put in as "AAA, BBB".
    if (const int at = PosText("rf_ExcludedSymbols", result); at > 0) {
        const std::string symbols = StringReplace(ExcludedSymbols, ",", ", ", rfReplaceAll);
        result.replace(static_cast<std::size_t>(at - 1), std::string_view("rf_ExcludedSymbols").size(), symbols);
    }
    return ExpandFeeMacros(result);
}

// The set's insert reports true only for a new line. Page items are filled again for every page,
// so without this the same refused name would be logged page after page.
void TBaseReport::LogRefusedNameOnce(const std::string& Line) {
    if (LoggedRefusedNames.insert(Line).second) WriteToReportLog(Line);
}

// Reads the rep id of the first grouped account and remembers it for that account alone. RepIdRead
// is needed because an empty id is a valid remembered result.
std::string TBaseReport::RepIdOfGroupedAccts() {
    if (!FsvOps || !RunTimeParams || !RunTimeParams->GroupedAccountsList ||
        RunTimeParams->GroupedAccountsList->Count() == 0)
        return {};
    const std::string acct = (*RunTimeParams->GroupedAccountsList)[0];
    if (RepIdRead && acct == RepIdAcct) return RepIdOfAcct;
    // The account is noted before the query, so a failed read is remembered as an empty id and not
    // repeated until another account comes first.
    RepIdAcct = acct;
    RepIdRead = true;
    try {
        RepIdOfAcct =
            Trim(FsvOps->GetCDTdataForAccountNum(acct, FieldIdByName(cdtf::kRecType, "CDT_RepId")).AsString());
    } catch (const std::exception&) {
        RepIdOfAcct.clear();
    }
    return RepIdOfAcct;
}

// Looks a name up in the rep's folder, the user's folder, the report root, the web reports folder
// and the upload folder, in that order; the first match wins. A malformed name is logged once, a
// file that is simply absent gives an empty path without a log line.
std::string TBaseReport::FindFilePathForFileName(const std::string& AFileName) {
    if (AFileName.empty()) return {};
    const std::vector<std::string> parts = rbmacros::SafeNameParts(AFileName);
    if (parts.empty()) {
        LogRefusedNameOnce("The file name \"" + rbmacros::EscapedName(AFileName) +
                           "\" is not looked up: name a file inside the report folders, without a drive, a leading "
                           "\"/\" or \"..\".");
        return {};
    }
    const std::string root = GetQVUserReportsBasePath();
    const std::string user = FsvOps ? FsvOps->UserId() : std::string();
    const bool grouped = FsvOps && RunTimeParams && RunTimeParams->GroupedAccountsList &&
                         RunTimeParams->GroupedAccountsList->Count() > 0;
    // Without grouped accounts rep equals the user id, so both entries of the list below name the
    // same folder.
    const std::string rep = grouped ? RepIdOfGroupedAccts() : user;
    const struct {
        const std::string& Id;
        std::string What;
    } folders[] = {
        {rep, grouped ? "rep id \"" + rbmacros::EscapedName(rep) + "\" of account " +
                            rbmacros::EscapedName((*RunTimeParams->GroupedAccountsList)[0])
                      : "user id \"" + rbmacros::EscapedName(user) + "\""},
        {user, "user id \"" + rbmacros::EscapedName(user) + "\""},
    };
    for (const auto& f : folders) {
        if (f.Id.empty()) continue;
        // The id becomes part of a path, so it passes the same checks as a file name. A refused id
        // skips its folder, and the remaining folders are still searched.
        std::vector<std::string> all = rbmacros::SafeNameParts(f.Id);
        if (all.empty()) {
            LogRefusedNameOnce("The " + f.What + " names no folder inside the report folders.");
            continue;
        }
        // The id's parts go in front: id "u1" and file "logos/a.png" are searched as
        // u1/logos/a.png below the root.
        all.insert(all.end(), parts.begin(), parts.end());
        if (std::string path = rbmacros::FileInsideFolder(root, all); !path.empty()) return path;
    }
    for (const std::string& folder : {root, GetWebReportsPath(), GetQVBaseFileUploadPath()})
        if (std::string path = rbmacros::FileInsideFolder(folder, parts); !path.empty()) return path;
    return {};
}

// Returns the last note of the given type as one text, joining the records it was split into. A
// failed read is logged and gives an empty text, so the report goes on.
std::string TBaseReport::GetAcctNoteText(const std::string& AcctNum, int NoteType, TDateTime ADate) {
    if (!FsvOps) return {};
    std::unique_ptr<TADOrec> notes;
    try {
        // A TDateTime counts days, so the date handed over lies 15 days after ADate.
        notes = FsvOps->GetANTrecs(AcctNum, "*", "*", 0, ADate + 15, NoteType, "*", false);
    } catch (const std::exception& e) {
        WriteToReportLog("The notes of account " + AcctNum + " cannot be read: " + e.what());
        return {};
    }
    if (!notes || notes->IsEmpty()) return {};
    const int noteId = antf::Note;
    const int subjectId = antf::Subject;
    const int contId = antf::Continuation;
    // Steps back from the last record over its continuations to the record that starts the note,
    // then reads forward to the end. With records N1, N2, C, C the text is made of N2 and both
    // continuations.
    notes->FsLast();
    while (!notes->Bof() && notes->TFldValue(contId).AsBoolean()) notes->Prior();
    // If even the first record is a continuation, stepping back runs off the start; this puts the
    // cursor on a record again before reading.
    if (notes->Bof()) notes->FsFirst();
    std::string text;
    for (; !notes->Eof(); notes->Next()) {
        const std::string note = notes->TFldValue(noteId).AsString();
        // A record without note text contributes its subject. The pieces are joined without a
        // separator.
        text += note.empty() ? notes->TFldValue(subjectId).AsString() : note;
    }
    return text;
}

void TBaseReport::FillTitleRegion(TppRegion* TitleRgn) {
    if (!TitleRgn) return;
    const std::vector<TppComponent*> objects = TitleRgn->Objects();
    for (TppComponent* c : objects) {
        auto* memo = dynamic_cast<TppMemo*>(c);
        if (!memo) continue;
        if (SameText(memo->Name(), "lbl_rpttitle")) {
            if (!memo->Text().empty()) {
                // The title is kept before its first expansion, because the memo then holds the
                // expanded text. Later calls start again from the kept template, so changed dates
                // or accounts still find their tokens.
                if (OrigTitle.empty()) OrigTitle = Utf8Truncate(memo->Text(), 255);
                memo->SetText(GetMassagedTitle(OrigTitle, GetRptStartDate(), GetRptEndDate()));
            } else {
                memo->SetText("Report Title");
            }
        } else if (SameText(memo->Name(), "lbl_subtitle")) {
            if (OrigSubTitle.empty()) OrigSubTitle = Utf8Truncate(memo->Text(), 255);
            memo->SetText(GetMassagedTitle(OrigSubTitle, GetRptStartDate(), GetRptEndDate()));
        }
        // Applies to each memo of the region, also those that are neither title nor subtitle, and
        // comes before the layout, which places them.
        SizeHeaderFooterMemo(memo);
    }
    LayoutHeaderFooterRegion(TitleRgn, RptDM, !StartsText("rgn_usertext", TitleRgn->Name()), 0);
}

void TBaseReport::FillPageRegion(TppRegion* PageRgn, bool AddSpace) {
    if (!PageRgn) return;
    std::vector<TppMemo*> memos;
    for (TppComponent* c : PageRgn->Objects())
        if (auto* memo = dynamic_cast<TppMemo*>(c)) memos.push_back(memo);
    // Every page merges into the template text, not into what the page before printed.
    // The text is kept on the memo itself, so a memo of a reloaded template never takes another's.
    for (TppMemo* memo : memos) {
        if (memo->KeptText) memo->SetText(*memo->KeptText);
        else memo->KeptText = memo->Text();
    }
    // The page number within this report plus the pages counted so far in the run. In a combined
    // run the first page of a later report is therefore not page 1.
    const int page = (ppMainRpt ? ppMainRpt->PageNo : 0) + (RunTimeParams ? RunTimeParams->CurrPageCount : 0);
    // Must come first: the tests of Visible below, and those in FillPageRegionMemo, rely on it.
    SetHeaderFooterVisibility(PageRgn, page == 1, false);
    float extra = 0;
    if (PageRgn->Visible) {
        for (TppMemo* memo : memos) {
            // A quarter of the text height, so 0.16 inch gives 0.04. With several visible memos
            // the last one decides.
            if (AddSpace && memo->Visible) extra = GetFontTextHeightInches(memo->Font) / 4;
            FillPageRegionMemo(PageRgn, memo);
        }
    }
    LayoutHeaderFooterRegion(PageRgn, RptDM, !StartsText("rgn_usertext", PageRgn->Name()), 0);
    // The extra height is added after the layout, so the memos are placed once more to suit the
    // taller region.
    PageRgn->Height += extra;
    if (extra > 0)
        for (TppMemo* memo : memos) PositionUserText(memo, RptDM);
}

// Fills one memo in two steps: a value chosen by the memo's slot, then the user text macros over
// the result. Returns the slot, or 0 when the region or memo is hidden, absent or not a page
// region.
std::uint8_t TBaseReport::FillPageRegionMemo(TppRegion* Rgn, TppMemo* Memo) {
    if (!Rgn || !Memo || !Rgn->Visible || !Memo->Visible || !StartsText("rgn_page", Rgn->Name())) return 0;
    const int position = GetNameAlignment(Memo);
    // Slots 1 to 3 have a source assigned by the region. A memo with another alignment keeps its
    // text and still goes through the macro step below.
    if (position >= 1 && position <= 3) {
        const int kind = GetRegionLCRSourceIndex(Rgn, static_cast<TLCRType>(position));
        // An unknown field or a failed read gives an empty text, so one item cannot stop the page.
        auto master = [this](int rectype, std::string_view name) {
            const int id = FieldIdByName(rectype, name);
            if (id < 1) return std::string();
            try {
                return GetMstrAcctFldValue(static_cast<std::uint8_t>(rectype), id).AsString();
            } catch (const std::exception&) {
                return std::string();
            }
        };
        // Gives a text for fund reports only. It builds the column name of a fund field and lets
        // GetMassagedUserText expand it like a token, trying the second field if the first comes
        // out empty. An empty result tells the caller to use the account or client data.
        auto fundText = [this](int first, int second) {
            if (RptRunType != tReportTypes::FundPReport) return std::string();
            std::string col;
            MakeTableFldColumnName(pfaf::kRecType, first, 0, col);
            std::string t = GetMassagedUserText(col, false);
            if (t.empty() && second > 0) {
                MakeTableFldColumnName(pfaf::kRecType, second, 0, col);
                t = GetMassagedUserText(col, false);
            }
            return t;
        };
        auto merge = [this, Memo](const std::string& v) { Memo->SetText(FillValueIntoTemplate(Memo->Text(), v)); };
        auto clientName = [&] { return master(cdtf::kRecType, "CDT_FirstNameMI") + " " + master(cdtf::kRecType, "CDT_LastName"); };
        auto address = [this] {
            return GetRelevAddr(CDTrecs.get(), ADTrecs.get(), true, -1);
        };
        switch (kind) {
            case 0: Memo->SetText(""); break;
            case 1: Memo->SetText(GetMassagedTitle(Memo->Text(), GetRptStartDate(), GetRptEndDate())); break;
            case 2: break;
            case 3: merge(IntToStr((ppMainRpt ? ppMainRpt->PageNo : 0) + (RunTimeParams ? RunTimeParams->CurrPageCount : 0))); break;
            case 4: {
                std::string text = Memo->Text();
                const std::string pattern = ExtractCaptionDateFormat(text);
                // A pattern with "mm" in any letter case makes the date label replace the whole
                // memo text; otherwise the short date is merged into the template.
                if (ContainsText(pattern, "mm")) Memo->SetText(FormatPeriodLabel(pattern, rbmacros::Today()));
                else merge(FormatDateTime(HdrFormatSettings.ShortDateFormat, rbmacros::Today(), HdrFormatSettings));
                break;
            }
            case 5: {
                std::string v = fundText(9, 4);
                merge(v.empty() ? master(adtf::kRecType, "ADT_AccountTitle") : v);
                break;
            }
            case 6: {
                std::string v = fundText(9, 4);
                merge(v.empty() ? clientName() : v);
                break;
            }
            // These four share the fund lookup. Kind 7 uses field 4 or the protected account
            // number, kind 36 uses field 2, and kinds 37 and 38 take field 2 as the account whose
            // title or primary address is read.
            case 7: case 36: case 37: case 38: {
                std::string f = fundText(4, 0);
                std::string v = f.empty() ? GetProtectedAccountNumber(master(adtf::kRecType, "ADT_ClientAccountNumber")) : f;
                if (kind == 36) v = fundText(2, 0);
                else if (kind == 37 || kind == 38) {
                    const std::string fund = fundText(2, 0);
                    v.clear();
                    if (!fund.empty() && FsvOps) {
                        try {
                            v = kind == 37 ? FsvOps->GetADTData(fund, static_cast<std::uint8_t>(FieldIdByName(adtf::kRecType, "ADT_AccountTitle"))).AsString()
                                           : FsvOps->GetCDTdataForAccountNum(fund, FieldIdByName(cdtf::kRecType, "CDT_PrimaryAddress")).AsString();
                        } catch (const std::exception&) {
                            v.clear();
                        }
                    }
                }
                merge(v);
                break;
            }
            case 8: {
                std::string v = fundText(6, 0);
                if (v.empty()) v = master(adtf::kRecType, "ADT_TaxIdentifier");
                // The tax identifier is masked by the same routine as account numbers, whichever
                // source it came from.
                merge(GetProtectedAccountNumber(v));
                break;
            }
            case 9: merge(address()); break;
            case 10: {
                const int titleId = FieldIdByName(adtf::kRecType, "ADT_AccountTitle");
                Variant title = Variant::Null();
                try {
                    title = GetMstrAcctFldValue(adtf::kRecType, titleId);
                } catch (const std::exception&) {
                }
                // The title replaces the memo text and the address is appended straight to it.
                // With a null title the address follows the text the memo already had.
                if (!title.IsNull()) Memo->SetText(title.AsString());
                const std::string addr = address();
                Memo->SetText(Memo->Text().empty() ? addr : Memo->Text() + addr);
                break;
            }
            case 11: merge(master(adtf::kRecType, "ADT_ShortAccountName")); break;
            case 13: merge(master(cdtf::kRecType, "CDT_Family")); break;
            case 14: merge(master(adtf::kRecType, "ADT_AccountGroup")); break;
            case 15: merge(master(cdtf::kRecType, "CDT_ClientGroup")); break;
            case 16: merge(master(cdtf::kRecType, "CDT_RepId")); break;
            case 17: {
                std::string lic;
                if (RunTimeParams && RunTimeParams->ServerSettings) {
                    lic = RunTimeParams->ServerSettings->GetCompanyName();
                    if (lic.empty()) lic = RunTimeParams->ServerSettings->GetOwnerName();
                }
                merge(lic);
                break;
            }
            case 18: {
                const std::string note = GetAcctNoteText(RptMstrAcctNum, 1, RptEndDate);
                // With the token in the memo only the token is replaced; without it the note takes
                // the place of the whole text.
                if (ContainsText(Memo->Text(), "ant_RptFootnote")) Memo->SetText(ReplaceShortText("ant_RptFootnote", note, Memo->Text()));
                else Memo->SetText(note);
                break;
            }
            case 19: merge(master(adtf::kRecType, "ADT_MiscUserFields1")); break;
            case 20: merge(master(adtf::kRecType, "ADT_MiscUserFields2")); break;
            case 39:
                Memo->SetText(rbmacros::UnquotedAcctList(GetRptQuotedAcctList(),
                                               [this](const std::string& a) { return GetProtectedAccountNumber(a); }));
                break;
            case 40: Memo->SetText(FormatUserDate(rbmacros::Today()) + "." + TimeToStr(TheClock().Now(), ProcessFormatSettings())); break;
            default:
                // For these kinds the item's key names the field. The key is resolved to a record
                // type and field id, and only client and account fields are read; otherwise an
                // empty value is merged.
                if (kind >= 21 && kind <= 35) {
                    const std::string_view key = HeaderFooterItems[static_cast<std::size_t>(kind)].Key;
                    int id = 0;
                    const int rt = RecTypeAndFieldIdFromName(key, id);
                    std::string v;
                    if (id >= 1 && (rt == cdtf::kRecType || rt == adtf::kRecType)) {
                        try {
                            v = GetMstrAcctFldValue(static_cast<std::uint8_t>(rt), id).AsString();
                        } catch (const std::exception&) {
                        }
                    }
                    merge(v);
                } else {
                    // Kind 12 has no expansion of its own.
                    Memo->SetText("Text");
                }
                break;
        }
    }
    Memo->Top = Rgn->Top;
    if (!Memo->Lines.empty() && !Memo->Text().empty()) {
        // Merged values pass through the macros too, and a text holding a .txt name is replaced by
        // that file's content if it can be found.
        Memo->SetText(GetMassagedUserText(Memo->Text(), true));
        SizeHeaderFooterMemo(Memo);
        // The region only grows here: a memo 0.2 high needs 0.203.
        if (Rgn->Height < Memo->Height + 0.003f) Rgn->Height = Memo->Height + 0.003f;
    }
    return static_cast<std::uint8_t>(position);
}

// Puts a value at the <i> mark: "Page <i>" with "3" gives "Page 3". A template without the mark is
// replaced by the value, and one that already contains the value is returned unchanged.
std::string TBaseReport::FillValueIntoTemplate(const std::string& Template, const std::string& Value) {
    // The empty value is excluded because find reports an empty string as present in any text, and
    // the <i> mark would then be left standing.
    if (!Value.empty() && Template.find(Value) != std::string::npos) return Template;
    if (!ContainsText(Template, "<i>")) return Value;
    std::string result = ReplaceShortText("<i>", Value, Template);
    // Drops a line end left at the close of the text: in "A\r\n" the return stands at 1 and the
    // size is 3, so "A" remains.
    if (const std::size_t cr = result.find('\r'); cr != std::string::npos && cr + 2 >= result.size())
        result.erase(cr);
    return result;
}

void TBaseReport::PlaceImageFileInRegion(TppRegion* Rgn, TppImage* Image, float LeftOffset, float TopOffset,
                                         int Alignment, double Scale, const std::string& FileName) {
    if (!Rgn || !Image) return;
    // The lowercase name still finds a file with capitals, as the lookup ignores letter case. If
    // no file is found, the image and region stay as they were.
    const std::string path = FindFilePathForFileName(LowerCase(FileName));
    if (path.empty()) return;
    std::shared_ptr<const TppPicture> picture;
    try {
        // Loaded before the image is cleared, so an unreadable file leaves the earlier picture in
        // place.
        picture = TppPicture::FromFile(path);
    } catch (const std::exception& e) {
        WriteToReportLog(e.what());
        return;
    }
    Image->Clear();
    Image->SetPicture(picture);
    // With automatic sizing off and Stretch on, the picture follows the height and width computed
    // below, not its own pixel size.
    Image->SetAutoSize(false);
    Image->DirectDraw = true;
    Image->Visible = true;
    Image->BringToFront();
    Image->Top = TopOffset + Rgn->Top + 0.01f;
    Image->Stretch = true;
    const int ppi = Image->Font.PixelsPerInch > 0 ? Image->Font.PixelsPerInch : 96;
    // Pixels divided by pixels per inch, then scaled: 192 pixels at 96 per inch and scale 0.5 give
    // 1.0.
    Image->Height = static_cast<float>(Scale * picture->PixelHeight() / ppi);
    if (Rgn->Height < Image->Top + Image->Height + 0.015f) {
        Rgn->Stretch = false;
        Rgn->Height = Image->Top - Rgn->Top + Image->Height + 0.015f;
    }
    // The width has to be set before the position, because right and centred placement are
    // computed from it.
    Image->Width = static_cast<float>(Scale * picture->PixelWidth() / ppi);
    const float half = ShapeInset / 2;
    // LeftOffset counts only for alignment 1. Alignment 3 measures back from the region's right
    // edge, and other values centre the image.
    if (Alignment == 1) Image->Left = LeftOffset + Rgn->Left + half;
    else if (Alignment == 3) Image->Left = Rgn->Width + Rgn->Left - Image->Width - half;
    else Image->Left = (Rgn->Width - Image->Width) / 2 + half;
}

}  // namespace qv
