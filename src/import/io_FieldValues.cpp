// The values of one record's fields: cut from their lines by the field specs, read as texts,
// numbers or dates, then handed to the translation pass and the record's interpreter; and the
// account look-ups the interpreters make, cached for the run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "import/io_ReadData.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"

namespace qv {

namespace fieldvalues_detail {

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t kShortText = 255;
constexpr std::size_t kSubFieldArgLen = 60;
constexpr std::size_t kAfterMarkerLen = 200;

// FIXED and NONE hold whole lines; the lower methods are delimited.
bool IsDelimitedMethod(std::int16_t method) { return method >= 0 && method < 6; }

// At most n bytes of a text as read from the line. A UTF-8 text is never cut inside a character;
// any other is cp1252, a byte a character.
std::string CutBytes(std::string_view s, std::size_t n) {
    if (s.size() <= n) return std::string(s);
    if (IsValidUtf8(s))
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

// A value cut from a line as UTF-8: kept when it is UTF-8, else read as code page 1252, the form
// older custodian files are written in. A cut that broke the last character of a text that is
// otherwise UTF-8 with characters beyond ASCII loses that character instead.
std::string AsUtf8(std::string_view raw) {
    if (IsValidUtf8(raw)) return std::string(raw);
    std::size_t keep = raw.size();
    for (std::size_t n = 1; n <= 3 && n <= raw.size(); ++n) {
        const unsigned char byte = static_cast<unsigned char>(raw[raw.size() - n]);
        if ((byte & 0xC0) == 0x80) continue;
        if (byte >= 0xC0) keep = raw.size() - n;
        break;
    }
    const std::string_view head = raw.substr(0, keep);
    const bool beyondAscii = std::any_of(head.begin(), head.end(), [](char c) { return (c & 0x80) != 0; });
    if (keep < raw.size() && beyondAscii && IsValidUtf8(head)) return std::string(head);
    return Cp1252ToUtf8(raw);
}

// The integer right after the first occurrence of key (0 when there is none or no number).
int IntAfter(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == npos) return 0;
    int pos = static_cast<int>(at + key.size()) + 1, error = 0;
    return ParseIntAt(text, pos, error);
}

// Up to len characters after the first key, trimmed; empty when the key does not occur.
std::string ArgAfter(std::string_view text, std::string_view key, std::size_t len) {
    const std::size_t at = text.find(key);
    if (at == npos) return {};
    return Trim(text.substr(at + key.size(), len));
}

// The decimal separator put before the last `decimals` digits; a value with fewer digits is
// padded with zeros, so 5 with two decimals reads 0.05 and not 0.5.
std::string InsertImpliedDecimals(std::string s, int decimals, char separator) {
    if (decimals <= 0 || s.empty() || s.find(separator) != npos) return s;
    const std::size_t first = s.front() == '-' || s.front() == '+' ? 1 : 0;
    const std::size_t need = static_cast<std::size_t>(decimals) + 1;
    if (s.size() - first < need) s.insert(first, need - (s.size() - first), '0');
    s.insert(s.size() - static_cast<std::size_t>(decimals), 1, separator);
    return s;
}

std::string WithoutChar(std::string_view s, char c) {
    std::string r(s);
    if (c != '\0') r.erase(std::remove(r.begin(), r.end(), c), r.end());
    return r;
}

void MoveTrailingSignToFront(std::string& digits) {
    if (digits.size() < 2 || (digits.back() != '+' && digits.back() != '-')) return;
    digits.insert(digits.begin(), digits.back());
    digits.pop_back();
}

double PlainNumber(std::string_view s, const FormatSettings& fs) {
    double value = 0;
    return TryStrToFloat(s, value, fs) ? value : 0;
}


constexpr std::size_t kConstantLen = 128;
constexpr std::size_t kFormatLen = 10;
constexpr TDateTime kNoDate = 365000;

// The value of a "*=" constant: one word unless it is quoted.
std::string ConstantValue(std::string_view misc) {
    std::string text(misc.substr(misc.find("*=") + 2, kConstantLen));
    if (text.find('"') == npos) {
        text = TrimLeft(text);
        text = text.substr(0, text.find(' '));
    }
    return UnquoteText(text);
}

// Where the UTF-8 character starting at i ends.
std::size_t CharEnd(std::string_view s, std::size_t i) {
    std::size_t end = i + 1;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    return end;
}

// The characters of a PURGE=<...> list: each one that opens a pair of double quotes.
std::vector<std::string> PurgeSet(std::string_view purgeText) {
    std::vector<std::string> set;
    bool open = false;
    for (std::size_t i = 0; i < purgeText.size(); ++i) {
        if (purgeText[i] != '"') continue;
        open = !open;
        if (open && i + 1 < purgeText.size())
            set.emplace_back(purgeText.substr(i + 1, CharEnd(purgeText, i + 1) - i - 1));
    }
    return set;
}

// The text without the characters of the set, each compared whole.
std::string WithoutChars(std::string_view s, const std::vector<std::string>& set) {
    std::string kept;
    for (std::size_t i = 0, end = 0; i < s.size(); i = end) {
        end = CharEnd(s, i);
        const std::string_view c = s.substr(i, end - i);
        if (std::find(set.begin(), set.end(), c) == set.end()) kept += c;
    }
    return kept;
}

// The one text held by a header line list (the line itself).
std::string HeaderText(const StringList& header) { return header.Count() > 0 ? header[0] : std::string(); }

// The date format of a date field: the definition's, or the field's FMT=; of two FMT= the second when
// the value's separator is not the first one's.
std::string DateFormatFor(std::string_view misc, std::string_view value, const std::string& fileFormat) {
    const std::size_t first = misc.find("FMT=");
    if (first == npos) return fileFormat;
    std::string format = Trim(misc.substr(first + 4, kFormatLen));
    const std::size_t second = misc.find("FMT=", first + 4);
    if (second != npos && DetectDateSeparator(format) != DetectDateSeparator(value))
        format = Trim(misc.substr(second + 4, kFormatLen));
    return format;
}

// The cache entry of key in a sorted list of "key=..." entries; nullptr when it is not cached.
// Account numbers are compared without regard to case, as the database compares them.
const std::string* CachedEntry(const StringList& cache, const std::string& key) {
    const std::string prefix = key + '=';
    int index = 0;
    cache.Find(prefix, index);
    if (index >= cache.Count()) return nullptr;
    const std::string& entry = cache[index];
    return cache.CompareStrings(std::string_view(entry).substr(0, prefix.size()), prefix) == 0 ? &entry : nullptr;
}

// The misc-text edits of a value: removals, purged characters, leading zeros, the number's factor.
void ApplyMiscSpecs(TBDimp& engine, TParseSpec& Spec) {
    const std::string& misc = Spec.MiscSpecs;
    if (misc.empty()) return;
    Spec.StrValue = Spec.ChkForAndRemoveText(Spec.StrValue);
    // The list's own "<": one written earlier in the misc text (a "<=" cut) is not it.
    if (const std::size_t purge = misc.find("PURGE=<"); purge != npos) {
        std::string& PurgeStr = engine.PurgeStr;
        PurgeStr = misc.substr(purge + 7);
        if (const std::size_t close = PurgeStr.find('>'); close != npos) PurgeStr.resize(close + 1);
        Spec.StrValue = WithoutChars(Spec.StrValue, PurgeSet(PurgeStr));
    }
    if (Spec.Decimal == kSpecText && misc.find("!LEAD_ZEROS") != npos) Spec.StrValue = BlankLeadingZeros(Spec.StrValue);
    if (Spec.Decimal >= 0 && misc.find("&N=") != npos) {
        if (const std::size_t times = misc.find("=N*"); times != npos) {
            int pos = static_cast<int>(times) + 4, error = 0;
            const double factor = ParseNumberAt(misc, pos, error);
            if (error == 0) Spec.NumValue *= factor;
        }
        if (misc.find("=ABS(N)") != npos) Spec.NumValue = std::fabs(Spec.NumValue);
    }
}

TDateTime CurrentFileDataDate(const TBDimp& engine);

// The date of a date spec; a blank one is 0, one that does not read kNoDate, before FILEDATE and TODAY.
TDateTime ReadDateValue(TBDimp& engine, TParseSpec& Spec) {
    if (engine.PERSHING_DATA) Spec.StrValue = engine.GetPershingNumStr(Spec.StrValue);
    const std::string value = Trim(Spec.StrValue);
    const std::string& misc = Spec.MiscSpecs;
    TDateTime date = 0;
    if (Spec.Decimal == kSpecJulian) {
        date = ParseDateWithFormat(value, "YYYYDDD", kImportMonthNames, kNoDate);
    } else {
        date = ParseDateWithFormat(value, DateFormatFor(misc, value, engine.DATE_FORMAT), kImportMonthNames, kNoDate);
        // A day offset moves a date, never the absence of one.
        if (misc.find("FMT=") != npos && date > 0 && date < kNoDate) {
            int pos = 1, error = 0;
            const int days = ParseIntAt(TextBetweenChars(misc, '[', ']'), pos, error);
            if (days >= INT16_MIN && days <= INT16_MAX) date += days;
        }
    }
    // A written value that gives no date is kept apart from a blank one.
    if (date == 0 && !value.empty()) date = kNoDate;
    if ((date == 0 || date >= kNoDate) && ContainsText(misc, "FILEDATE")) date = std::trunc(CurrentFileDataDate(engine));
    if (date == 0 && misc.find("TODAY") != npos) date = DateOf(TheClock().Now());
    return date;
}

// The data date of the file being read (the reader may have moved it to the file header's date).
// Archives of several days may each hold a file of the same name: the archive tells them apart.
TDateTime CurrentFileDataDate(const TBDimp& engine) {
    for (int i = 0; i < engine.ImpFiles.Count(); ++i) {
        const TFileNameObj& file = engine.ImpFiles.File(i);
        if (file.Filename == engine.SourceFilename && file.ParentFilename == engine.ParentFileName)
            return file.DataDate;
    }
    return engine.ReconcileDate;
}

}  // namespace fieldvalues_detail

void TBDimp::ImportData1(TRecSpecs& Spec, const std::string& Line) {
    using namespace fieldvalues_detail;
    if (!Spec.ParseList) return;
    TparseList& list = *Spec.ParseList;
    const bool delimited = IsDelimitedMethod(DELIMIT_METHOD);
    const int lastLine = ImportLines.Count() - 1;
    // The trailer reference: the line just read, when it is the trailer.
    const bool isTrailer = ImportLines.Count() > 0 && MatchTextAtPosition(TRAILER_TAG, Line, GetDelimiter());
    for (int i = 0; i < list.Count(); ++i) {
        TParseSpec& ps = list.Spec(i);
        try {
            ps.Reset();
            if (ps.StartPos == 0 && ps.MiscSpecs.find("*=") != npos) {
                ps.StrValue = ConstantValue(ps.MiscSpecs);
                int pos = 1, error = 0;
                ps.NumValue = ParseNumberAt(ps.StrValue, pos, error);
            } else {
                // The record line a spec reads; -1 when there is none.
                int recordLine = -1;
                if (ps.RecLineNumber == kLineFirstIfTrue) {
                    for (int n = 1; n <= lastLine && recordLine < 0; ++n)
                        if (list.SatisfiesIFConditions(ps, n, {})) recordLine = n;
                } else if (ps.RecLineNumber >= 0 && ps.RecLineNumber <= lastLine) {
                    recordLine = ps.RecLineNumber;
                }
                const StringList* header = ps.RecLineNumber == kLineIfHeader      ? &IfHeader
                                           : ps.RecLineNumber == kLineGroupHeader ? &GroupHeader
                                                                                  : nullptr;
                if (!delimited) {
                    const bool packed = PACKED_DECIMAL && ps.MiscSpecs.find("NO_PD") == npos;
                    std::string source;
                    if (recordLine >= 0)
                        source = ImportLines[recordLine];
                    else if (ps.RecLineNumber == kLineTrailer && isTrailer)
                        source = Line;
                    else if (header != nullptr)
                        source = HeaderText(*header);
                    ExtractFixedData(source, ps.StartPos, ps.NumValue, ps.StrValue, ps.MiscSpecs, packed, ps.Decimal,
                                     ps.FldLength);
                } else {
                    const StringList* fields = nullptr;
                    TImpStrList split;
                    if (recordLine >= 0) {
                        if (const auto* held = dynamic_cast<const TImpLineFields*>(ImportLines.Objects(recordLine)))
                            fields = &held->Fields;
                    } else if (ps.RecLineNumber == kLineTrailer && isTrailer) {
                        auto whole = std::make_unique<TImpLineFields>();
                        whole->Fields.Add(Line);
                        split.AddObject(Line, whole.release());
                    } else if (header != nullptr) {
                        split.AddToImpStrList(HeaderText(*header), DELIMIT_METHOD);
                    }
                    if (fields == nullptr && split.Count() > 0)
                        if (const auto* held = dynamic_cast<const TImpLineFields*>(split.Objects(0)))
                            fields = &held->Fields;
                    if (fields != nullptr)
                        ExtractDelimitedData({}, fields, ps.NumValue, static_cast<int>(kShortText), ps.StrValue,
                                             ps.MiscSpecs, DELIMIT_METHOD, ps.Decimal, ps.FldLength, ps.StartPos);
                }
            }
            ApplyMiscSpecs(*this, ps);
            if (ps.Decimal == kSpecDate || ps.Decimal == kSpecJulian) {
                ps.DateValue = ReadDateValue(*this, ps);
            } else if (IGNOR_SIGNS && ps.Decimal >= 0) {
                ps.NumValue = std::fabs(ps.NumValue);
            }
        } catch (const std::exception&) {
            Progress("Exception: ImportData1");
            break;
        }
    }
    try {
        list.TranslateAndCombinemultiSourceFields(Line, FundIDClass);
    } catch (const std::exception&) {
        Progress("Exception: TranslateAndCombinemultiSourceFields: " + Line);
    }
    try {
        list.ImportRecord(CurRecType, SourceFilename);
    } catch (const std::exception&) {
        Progress("Exception: ImportRecord: " + Line);
    }
}

void TBDimp::ExtractDelimitedData(const std::string& Line, const StringList* Fields, double& Number, int MaxLen,
                                  std::string& Text, const std::string& MiscSpec, std::int16_t DelimitMethod,
                                  int Decimals, int MaxChars, int FieldNo) {
    using namespace fieldvalues_detail;
    Text.clear();
    Number = 0;
    if (FieldNo < 1 || !IsDelimitedMethod(DelimitMethod)) return;
    if (Fields != nullptr) {
        if (Fields->Count() >= FieldNo) Text = (*Fields)[FieldNo - 1];
    } else {
        TImpStrList split;
        split.AddToImpStrList(Line, DelimitMethod);
        const auto* fields = split.Count() > 0 ? dynamic_cast<const TImpLineFields*>(split.Objects(0)) : nullptr;
        if (fields != nullptr && fields->Fields.Count() >= FieldNo) Text = fields->Fields[FieldNo - 1];
    }
    // Positions count the line's bytes: the text is read as UTF-8 once it is cut.
    Text = ApplySubFieldSpec(UnquoteText(Text), MiscSpec);
    if (MaxChars > 0) Text = CutBytes(Text, static_cast<std::size_t>(MaxChars));
    if (MaxLen >= 0) Text = CutBytes(Text, static_cast<std::size_t>(MaxLen));
    Text = AsUtf8(Text);
    if (Decimals < 0) return;
    NumStr = WithoutChar(Trim(Text), FmtSettings.ThousandSeparator);
    if (NumStr.empty()) return;
    // A trailing sign, as fixed columns carry it, would otherwise read as no number and lose the amount.
    MoveTrailingSignToFront(NumStr);
    NumStr = InsertImpliedDecimals(NumStr, Decimals, FmtSettings.DecimalSeparator);
    Number = NumStr.find_first_of("($") != npos ? StrToFloatClean(NumStr, FmtSettings) : PlainNumber(NumStr, FmtSettings);
}

void TBDimp::ExtractFixedData(const std::string& Line, int StartPos, double& Number, std::string& Text,
                              const std::string& MiscSpec, bool Packed, int Decimals, int FieldLength) {
    using namespace fieldvalues_detail;
    Text.clear();
    Number = 0;
    if (Line.empty() || StartPos < 1 || static_cast<std::size_t>(StartPos) > Line.size()) return;
    const std::size_t from = static_cast<std::size_t>(StartPos) - 1;
    const std::size_t length =
        FieldLength < 1 ? Line.find(' ', from) - from : std::min(static_cast<std::size_t>(FieldLength), kShortText);
    Text = Line.substr(from, std::min(length, kShortText));
    if (Text.empty()) return;
    const bool packedNumber = Packed && Decimals >= 0;
    // Packed bytes are data: a blank or quote byte among them is part of the number.
    if (packedNumber) {
        Text = ApplySubFieldSpec(Text, MiscSpec);
    } else {
        Text = AsUtf8(ApplySubFieldSpec(UnquoteText(Text), MiscSpec));
        if (Decimals != kSpecP) Text = Trim(Text);
    }
    if (Decimals < 0) return;
    NumStr = WithoutChar(Text, FmtSettings.ThousandSeparator);
    Number = PlainNumber(NumStr, FmtSettings);
    std::string digits;
    if (packedNumber) {
        digits = Trim(UnpackPackedDecimal(Text, Decimals));
        Text = digits;
    } else {
        digits = FirstWord(NumStr);
    }
    if (digits.empty()) return;
    MoveTrailingSignToFront(digits);
    if (PERSHING_DATA) digits = GetPershingNumStr(digits);
    digits = InsertImpliedDecimals(digits, Decimals, FmtSettings.DecimalSeparator);
    if (MiscSpec.find("XDEC") != npos) digits = ExpandTruncated32nds(digits, FmtSettings.DecimalSeparator);
    Number = PlainNumber(Trim(BlankLeadingZeros(digits)), FmtSettings);
}

std::string TBDimp::ApplySubFieldSpec(const std::string& Value, const std::string& MiscSpec) const {
    using namespace fieldvalues_detail;
    std::string value = Value;
    if (MiscSpec.find("@=") != npos) {
        const std::string arg = ArgAfter(MiscSpec, "@=", kSubFieldArgLen);
        const std::string marker = Trim(UnquoteText(arg));
        // '"<c>"x<n>': the value split at <c>.
        const bool quoted = arg.size() >= 5 && (arg[0] == '"' || arg[0] == '\'') && arg[2] == arg[0] &&
                            (arg[3] == 'x' || arg[3] == 'X');
        int item = 0;
        if (quoted) {
            int pos = 5, error = 0;
            item = ParseIntAt(arg, pos, error);
        }
        if (quoted && item >= 1) {
            const char separator = arg[1];
            std::size_t start = 0;
            int index = 0;
            const int wanted = item + 1;
            while (index < wanted && start != npos) {
                const std::size_t next = value.find(separator, start);
                start = next == npos ? npos : next + 1;
                ++index;
            }
            if (start != npos) {
                const std::size_t end = value.find(separator, start);
                value = Trim(std::string_view(value).substr(start, end == npos ? npos : end - start));
            }
        } else if (!marker.empty() && value.find(marker) != npos) {
            value = CutBytes(Trim(std::string_view(value).substr(value.find(marker) + marker.size())), kAfterMarkerLen);
        } else if (StartsText("SUBSTR=", marker)) {
            int pos = 8, error = 0;
            const int start = ParseIntAt(marker, pos, error);  // ends past the comma
            const int length = ParseIntAt(marker, pos, error);
            if (start >= 1 && length > 0 && static_cast<std::size_t>(start) <= value.size())
                value = value.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length));
            else
                value.clear();
        } else {
            value.clear();
        }
        if (!value.empty()) value = UnquoteText(value);
    }
    if (MiscSpec.find(";=") != npos) {
        const std::string arg = UnquoteText(ArgAfter(MiscSpec, ";=", kSubFieldArgLen));
        if (arg.empty()) {
            const std::size_t blank = value.find(' ');
            value = blank == npos ? std::string() : value.substr(0, blank);
        } else if (const std::size_t at = value.find(arg); at != npos) {
            value = value.substr(0, at);
        }
    }
    if (const int from = IntAfter(MiscSpec, ">="); from > 0)
        value = static_cast<std::size_t>(from) <= value.size() ? value.substr(static_cast<std::size_t>(from) - 1)
                                                               : std::string();
    if (const int count = IntAfter(MiscSpec, "<="); count > 0) value = CutBytes(value, static_cast<std::size_t>(count));
    return CutBytes(value, kShortText);
}

std::string TBDimp::GetPershingNumStr(const std::string& Text) const {
    std::string result = Text;
    if (result.empty()) return result;
    char& last = result.back();
    // The overpunch letters: A-I the digits 1-9 and J-R the same digits (the sign is not read).
    if (last >= 'A' && last <= 'I')
        last = static_cast<char>('1' + (last - 'A'));
    else if (last >= 'J' && last <= 'R')
        last = static_cast<char>('1' + (last - 'J'));
    else if (last != ' ' && (last < '0' || last > '9'))
        last = '0';
    return result;
}

void TBDimp::GetCLAcctNumForBDAcctNum(const std::string& BDAcctNum, std::string& AcctId, std::string& CLAcctNum,
                                      std::string& AcctSymbol) {
    using namespace fieldvalues_detail;
    // Entries: custodian account=client account=account id=account symbol.
    if (const std::string* entry = CachedEntry(CLAcctNumList, BDAcctNum)) {
        const std::size_t second = entry->find('=', BDAcctNum.size() + 1);
        const std::size_t third = second == npos ? npos : entry->find('=', second + 1);
        CLAcctNum = entry->substr(BDAcctNum.size() + 1, second - BDAcctNum.size() - 1);
        AcctId = second == npos ? std::string() : entry->substr(second + 1, third - second - 1);
        AcctSymbol = third == npos ? std::string() : entry->substr(third + 1);
        return;
    }
    std::string sweep;
    CLAcctNum = FsvOps->GetCLAcctNumFromBDAcctNum(BDAcctNum, AcctId, sweep, AcctSymbol);
    CLAcctNumList.Add(BDAcctNum + '=' + CLAcctNum + '=' + AcctId + '=' + AcctSymbol);
}

void TBDimp::GetRepIdForCLAcctNum(const std::string& CLAcctNum, std::string& RepId) {
    using namespace fieldvalues_detail;
    if (const std::string* entry = CachedEntry(RepIdList, CLAcctNum)) {
        RepId = entry->substr(CLAcctNum.size() + 1);
        return;
    }
    RepId = FsvOps->GetRepIdFromAccountNum(CLAcctNum);
    RepIdList.Add(CLAcctNum + '=' + RepId);
}

}  // namespace qv
