// Reading one data file with one record layout: lines are read as bytes, the record area and each
// record's first line are found by the layout's header keywords, the lines of a record are gathered in
// ImportLines and the record is handed to the field extraction and the interpretation.
#include "import/io_ReadData.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "import/io_Files.h"
#include "import/io_Idi.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "schema/io_Decl.h"

namespace qv {

namespace readdata_detail {

constexpr std::size_t kMaxFieldLen = 255;
// Passed as the method for section and header keywords, so a positioned keyword is cut from the
// line by byte position even when the data itself is delimited.
constexpr std::int16_t kMethodNone = 7;
// Given to ParseDateWithFormat when a header date is read; a result at or above it is turned into
// 0, meaning no header date.
constexpr TDateTime kNoDate = 365000;

bool IsFixedLayout(std::int16_t DelimitMethod) { return DelimitMethod == 6 || DelimitMethod == kMethodNone; }

// At most 255 bytes; a valid UTF-8 text is never cut inside a character.
void CutField(std::string& Field) {
    if (Field.size() <= kMaxFieldLen) return;
    // Field[end] is the first byte to be dropped. If it is a UTF-8 continuation byte, its
    // character straddles the limit, so the cut moves back to that character's lead byte: a
    // two-byte character at offsets 254 and 255 leaves 254 bytes. Bytes that are not valid UTF-8
    // are cut at exactly 255.
    std::size_t end = kMaxFieldLen;
    if (IsValidUtf8(Field))
        while (end > 0 && (static_cast<unsigned char>(Field[end]) & 0xC0) == 0x80) --end;
    Field.resize(end);
}

// A line as the log shows it: data in cp1252 is shown in UTF-8 like every other log line.
std::string Shown(const std::string& Line) { return IsValidUtf8(Line) ? Line : Cp1252ToUtf8(Line); }

// The size of exactly this file: a name holding "?" or "*" is a name here, not a mask.
std::int64_t FileBytes(const std::string& Path) {
    // The error_code overloads keep a missing or unreadable file from throwing; it counts as 0
    // bytes, and Run then does not open it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Path, ec)) return 0;
    const auto size = std::filesystem::file_size(Path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

using Traits = std::char_traits<char>;

// The input's buffer with Line emptied, or nullptr (the stream at its end) when nothing is left.
std::streambuf* StartLine(std::istream& In, std::string& Line) {
    Line.clear();
    // sgetc looks at the next byte without consuming it, so a blank line still counts as a line.
    // Working on the buffer directly leaves the stream state alone, which is why eofbit is set by
    // hand below.
    std::streambuf* buf = In.rdbuf();
    if (buf != nullptr && !Traits::eq_int_type(buf->sgetc(), Traits::eof())) return buf;
    In.setstate(std::ios::eofbit);
    return nullptr;
}

// The "#" line of the file's progress: every line up to 500, every tenth to 2000, then every 25th.
bool LogsLine(int LineNo) {
    return LineNo <= 500 || (LineNo <= 2000 && LineNo % 10 == 0) || (LineNo > 2000 && LineNo % 25 == 0);
}

// The reading of one file with one record spec; the nested steps share the record state.
class RecordReader {
public:
    // Dereferences ParseList, so the caller must have checked it for null. A reader serves one
    // Run: the read, suppressed and line counters are zeroed at construction and nowhere else.
    RecordReader(TBDimp& Engine, TFileNameObj& File, TRecSpecs& Spec)
        : e_(Engine), file_(File), spec_(Spec), list_(*Spec.ParseList) {}

    void Run(std::int32_t& Count);

private:
    bool MatchHdrKeyword(const std::string& Line, HdrRec& Header, std::int16_t DelimitMethod);
    bool IsRecordIdLine();
    // The open record is full, or the line is a record-id line that ends it.
    bool StartsRecord(const std::string& Line);
    bool MatchSkipKeyword(HdrRec& Header);
    bool RecordPassesFilter() const;
    void ImportRecord(const std::string& Line);
    // The record is done: its lines and its skip mark go.
    void DropRecordLines();
    void SetDataDate(TDateTime FileTime);
    void ReadSections(std::istream& In);
    bool NextLine(std::istream& In);
    void TakeIfHeader(const std::string& Line, bool& Started);
    std::string Field(const std::string& Line, int FieldNo, std::int16_t DelimitMethod);

    TBDimp& e_;
    TFileNameObj& file_;
    TRecSpecs& spec_;
    TparseList& list_;
    std::unique_ptr<TMemIniFile> ini_;  // opened at the first IF header
    // recordOpen_ says that lines are being gathered for a record; skipRecord_ says that a skip
    // keyword matched one of its lines, so it is dropped rather than imported.
    bool recordOpen_ = false, skipRecord_ = false;
    int read_ = 0, suppressed_ = 0, skipped_ = 0, linesToSkip_ = 0, lineNo_ = 0;
};

// Finds the keyword anywhere in the line when KWpos is below 1. Otherwise it compares one piece of
// the line, either KWlen bytes at KWpos or field number KWpos, and then lets ExceptStr veto the
// match. An empty keyword matches nothing, so callers that read "no keyword" as "any line" test
// for that themselves.
bool RecordReader::MatchHdrKeyword(const std::string& Line, HdrRec& Header, std::int16_t DelimitMethod) {
    const std::string& key = Header.KeyWord;
    if (key.empty()) return false;
    if (Header.KWpos < 1) return Line.find(key) != std::string::npos;
    std::string text;
    bool extracted = false;
    // On an empty current line text stays empty, and a positioned keyword cannot match.
    if (!e_.ReadLine.empty()) {
        // "FIXED" in StrVal makes KWpos a byte position even in a delimited layout.
        if (IsFixedLayout(DelimitMethod) || Header.StrVal.find("FIXED") != std::string::npos) {
            text = Copy(Line, Header.KWpos, Header.KWlen);
        } else {
            text = Field(Line, Header.KWpos, DelimitMethod);
            extracted = true;
        }
    }
    bool match = text == key;
    // The keyword may list alternatives: with "HDR|TRL", the text "HDR" is found as "HDR|" and
    // "TRL" as "|TRL". Blank text is kept out because an empty one would search for a bare "|" and
    // match any such list.
    if (!match && !Trim(text).empty())
        match = key.find(text + "|") != std::string::npos || key.find("|" + text) != std::string::npos;
    if (!match || Header.ExceptStr.empty()) return match;
    if (!extracted) {
        // Each item between bars is tried by itself, at ExceptPos or, when that is 0, anywhere in
        // the line. With "TOTAL|PAGE" and ExceptPos 10, the five bytes at 10 are compared with
        // TOTAL and the four bytes at 10 with PAGE; one hit rejects the line.
        std::size_t start = 0;
        while (start <= Header.ExceptStr.size()) {
            const std::size_t bar = Header.ExceptStr.find('|', start);
            const std::string item = Header.ExceptStr.substr(start, bar == std::string::npos ? bar : bar - start);
            // An empty item excepts nothing.
            if (!item.empty()) {
                const bool occurs = Header.ExceptPos != 0
                                        ? Copy(Line, Header.ExceptPos, static_cast<int>(item.size())) == item
                                        : Line.find(item) != std::string::npos;
                if (occurs) return false;
            }
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        return true;
    }
    if (Header.ExceptPos > 0) {
        const std::string field = Field(Line, Header.ExceptPos, DelimitMethod);
        // The bars on both sides force a whole-item comparison: with "AB|CD" the field "AB" is
        // excepted, but "A" is not, since "|A|" does not occur.
        if (("|" + Header.ExceptStr + "|").find("|" + field + "|") != std::string::npos) return false;
    }
    return true;
}

std::string RecordReader::Field(const std::string& Line, int FieldNo, std::int16_t DelimitMethod) {
    // The extraction call needs a number to write to; only the text result is used here.
    double number = 0;
    std::string text;
    e_.ExtractDelimitedData(Line, nullptr, number, 20, text, "", DelimitMethod, 0, 20, FieldNo);
    return text;
}

bool RecordReader::StartsRecord(const std::string& Line) {
    TImpStrList& lines = e_.ImportLines;
    // Entry 0 of ImportLines is not a record line: it holds the empty line added by Run or the
    // file header. With RECORD_LINES of 3 the record is therefore full at a count of 4, and a
    // count above 1 means that at least one line was gathered. FORCE_LINES leaves the line count
    // as the sole end, so an id line inside the record does not split it.
    return lines.Count() == spec_.RECORD_LINES + 1 ||
           (lines.Count() > 1 && MatchHdrKeyword(Line, spec_.RECORD_ID, e_.DELIMIT_METHOD) && !spec_.FORCE_LINES);
}

bool RecordReader::IsRecordIdLine() {
    // Asking the question also clears the skip mark, so call this only when no open record still
    // needs it. Without a RECORD_ID keyword any line may open a record.
    skipRecord_ = false;
    return spec_.RECORD_ID.KeyWord.empty() || MatchHdrKeyword(e_.ReadLine, spec_.RECORD_ID, e_.DELIMIT_METHOD);
}

bool RecordReader::MatchSkipKeyword(HdrRec& Header) {
    // Must be called after the line was added: KWline 2 is tested when the count is 3, that is,
    // right after entry 0 and two record lines. A KWline of 0 or less switches the keyword off.
    return !Header.KeyWord.empty() && Header.KWline > 0 && e_.ImportLines.Count() == Header.KWline + 1 &&
           MatchHdrKeyword(e_.ReadLine, Header, e_.DELIMIT_METHOD);
}

bool RecordReader::RecordPassesFilter() const {
    // One passing line is enough to keep the whole record, and without a filter every record
    // passes.
    const TDataFilter* filter = e_.BDIparams.DataFilters;
    if (filter == nullptr) return true;
    // The record's own lines decide, not the line that ended it (the next record's first).
    const TImpStrList& lines = e_.ImportLines;
    for (int k = 1; k < lines.Count(); ++k)
        if (filter->PassFilter(lines[k], TIODataFilters::io_otherfilters)) return true;
    return false;
}

void RecordReader::ImportRecord(const std::string& Line) {
    // The interpretation counts suppressed records over the whole list: this record's are the growth.
    const std::int32_t before = list_.SuppressedCt;
    // Line is the line that completed the record, which may already belong to the next one; the
    // record's own lines are in ImportLines.
    e_.ImportData1(spec_, Line);
    suppressed_ += list_.SuppressedCt - before;
    ++read_;
}

void RecordReader::DropRecordLines() {
    // Deleting from the end keeps the remaining indexes valid. Entry 0 stays, so the file header
    // survives from record to record and the count tests still hold.
    for (int k = e_.ImportLines.Count() - 1; k >= 1; --k) e_.ImportLines.Delete(k);
    skipRecord_ = false;
}

void RecordReader::SetDataDate(TDateTime FileTime) {
    // A date the file already carries wins. Next comes a date in the file's name, then one in its
    // parent's name; the file time is taken directly when there is no name pattern. A date in the
    // file header can still replace the result during reading.
    if (file_.DataDate == 0) {
        const std::string specs = UpperCase(spec_.FILE_SPECS);
        // A file spec that holds both MM and DD doubles as the date pattern and replaces the
        // engine's DATE_IN_FILENAME. The upper-case copy serves the test alone; the pattern keeps
        // its own case.
        if (specs.find("MM") != std::string::npos && specs.find("DD") != std::string::npos)
            e_.DATE_IN_FILENAME = spec_.FILE_SPECS;
        if (!e_.DATE_IN_FILENAME.empty()) {
            file_.DataDate = ParseDateWithFormat(ArchiveEntryFileName(file_.Filename), e_.DATE_IN_FILENAME,
                                                 kImportMonthNames, FileTime);
            if (file_.DataDate == 0 && !file_.ParentFilename.empty())
                file_.DataDate = ParseDateWithFormat(ArchiveEntryFileName(file_.ParentFilename), e_.DATE_IN_FILENAME,
                                                     kImportMonthNames, FileTime);
        } else {
            file_.DataDate = FileTime;
        }
    }
    // The whole part of a TDateTime is the day, so 45000.75 becomes 45000 and the time of day is
    // dropped.
    e_.ReconcileDate = std::floor(file_.DataDate);
}

// Returns true when the line just read is the file's last, so the caller must still process that
// line.
bool RecordReader::NextLine(std::istream& In) {
    std::string& line = e_.ReadLine;
    if (e_.FIXUP_EMBEDDED_LF) {
        // Line feeds kept inside quotes are turned into field breaks at once, so keyword tests and
        // field splitting both see the finished line.
        ReadLineWithEmbeddedLF(In, line);
        line = SplitEmbeddedLineFeeds(line);
    } else {
        ReadTextLine(In, line);
    }
    // Done before any keyword is tested, so keyword positions count bytes of the line without its
    // single quotes.
    if (e_.DELIMIT_METHOD == 0 && line.find('\'') != std::string::npos) line = RemoveSingleQuotes(line);
    return In.peek() == Traits::eof();
}

void RecordReader::TakeIfHeader(const std::string& Line, bool& Started) {
    HdrRec& header = spec_.IF_HEADER;
    e_.IfHeader.Clear();
    e_.IfHeader.Add(Line);
    // At most 20 bytes of the line are taken as the key to look up under XlateLbl.
    header.StrVal = Copy(Line, header.HdrIdPos, std::min(header.HdrIdLen, 20));
    if (!ini_) ini_ = std::make_unique<TMemIniFile>(e_.BDIparams.BDIfspec);
    e_.FundIDClass = ReadIdiValue(ini_.get(), header.XlateLbl, header.StrVal, "");
    // A section can also be started by the class looked up here rather than by text in the line. A
    // section already started stays started.
    if (!Started) Started = spec_.START_KEYWORD.KeyWord == e_.FundIDClass;
}

// The outer loop runs once per section and the inner one once per line. Header, start and end
// flags begin afresh with each section, while the line number, the lines still to skip and entry 0
// of ImportLines carry over.
void RecordReader::ReadSections(std::istream& In) {
    const std::string& line = e_.ReadLine;
    const std::int16_t method = e_.DELIMIT_METHOD;
    TImpStrList& lines = e_.ImportLines;
    bool eof = In.peek() == Traits::eof();
    bool stop = eof;
    while (!stop && !eof) {
        bool header = spec_.FILE_HEADER.KeyWord.empty();
        bool started = spec_.START_KEYWORD.KeyWord.empty();
        bool ended = false;
        do {
            eof = NextLine(In);
            ++lineNo_;
            if (LogsLine(lineNo_)) e_.Progress("#" + std::to_string(lineNo_) + "=" + Shown(line));

            // The last line of the file joins the open record unless it starts one of its own, is a
            // line to skip or the import tag; either way it is taken once.
            bool tookLast = false;
            if (!started) {
                // The line that starts the section goes on through the steps below, so it counts
                // as the first line to skip or can open a record. END_KEYWORD is not tested on it.
                started = spec_.START_KEYWORD.KeyWord.empty() || MatchHdrKeyword(line, spec_.START_KEYWORD, kMethodNone);
            } else if (!ended) {
                if (eof) {
                    ended = stop = true;
                    // The last line must be added before the completion step below, because no
                    // later line would complete the record. StartsRecord keeps out a line that
                    // belongs to a new record; that one is gathered below and imported after the
                    // loop.
                    if (recordOpen_ && linesToSkip_ == 0 && line.find(kImportTagText) == std::string::npos &&
                        !StartsRecord(line)) {
                        lines.AddToImpStrList(line, method);
                        tookLast = true;
                    }
                } else if (!spec_.END_KEYWORD.KeyWord.empty()) {
                    ended = MatchHdrKeyword(line, spec_.END_KEYWORD, kMethodNone);
                }
            }
            // Stops both loops, but this line still passes through the rest of the body.
            stop = stop || (!spec_.EXIT_KEYWORD.KeyWord.empty() && MatchHdrKeyword(line, spec_.EXIT_KEYWORD, kMethodNone));
            // An open record short-circuits the id test, which matters because IsRecordIdLine
            // would clear its skip mark.
            recordOpen_ = started && (recordOpen_ || IsRecordIdLine());

            // Tested before the started lines set header to true, so the header may stand on the
            // very line that starts the section; after that line it is no longer looked for in
            // this section.
            if (!header && MatchHdrKeyword(line, spec_.FILE_HEADER, kMethodNone)) {
                header = true;
                // The header line becomes entry 0, so record lines still begin at index 1. Lines
                // gathered before it are dropped.
                lines.ClearList();
                lines.AddToImpStrList(line, method);
                HdrRec& fileHeader = spec_.FILE_HEADER;
                // Written into the layout itself, so the engine's format stays there after this
                // file.
                if (fileHeader.HdrDateFormat.empty()) fileHeader.HdrDateFormat = e_.DATE_FORMAT;
                e_.HeaderDate = ParseDateWithFormat(Copy(line, fileHeader.HdrIdPos, 11), fileHeader.HdrDateFormat,
                                                    kImportMonthNames, kNoDate);
                if (e_.HeaderDate >= kNoDate) e_.HeaderDate = 0;
                // A date found in the header overrides the one taken from the file name or file
                // time.
                if (e_.HeaderDate > 0) file_.DataDate = e_.HeaderDate;
            }
            if (!header && spec_.FILE_HEADER.HdrLinePos > 0 && lineNo_ > spec_.FILE_HEADER.HdrLinePos) stop = true;

            // A line that ends the section while no record is open is ignored and does not use up
            // a line to skip.
            if (started && (recordOpen_ || !ended)) {
                header = true;
                if (linesToSkip_ > 0) {
                    --linesToSkip_;
                } else if (recordOpen_) {
                    // Completion is checked before the current line is added, since that line
                    // usually belongs to the next record.
                    const bool complete = ended || StartsRecord(line);
                    if (complete && lines.Count() > 1) {
                        if (!skipRecord_ && RecordPassesFilter()) {
                            ImportRecord(line);
                        } else {
                            e_.Progress("Skipped #" + std::to_string(lineNo_) + "=" + Shown(line));
                            ++skipped_;
                        }
                        DropRecordLines();
                    }
                    // The line that completed a record has to qualify as the first of the next. If
                    // it does not, lines are passed over until an id line appears.
                    if (complete) recordOpen_ = IsRecordIdLine();
                    // The tag line is not added to a record. Lines gathered before it and not yet
                    // imported are handled after the loop.
                    if (line.find(kImportTagText) != std::string::npos) {
                        stop = true;
                    } else if (recordOpen_ && (lineNo_ > 1 || !ended) && !tookLast) {
                        // Added first, because the skip keywords find their line by the count.
                        // Once set, the mark holds until the record is dropped.
                        lines.AddToImpStrList(line, method);
                        for (HdrRec* skip : {&spec_.SKIP_ID, &spec_.SKIP_I1, &spec_.SKIP_I2, &spec_.SKIP_I3,
                                             &spec_.SKIP_I4, &spec_.SKIP_I5})
                            skipRecord_ = skipRecord_ || MatchSkipKeyword(*skip);
                    }
                }
            }
            // Comes after the import step, so a record completed by this line is still imported
            // under the previous group header.
            if (MatchHdrKeyword(line, spec_.GROUP_HEADER, kMethodNone)) {
                e_.GroupHeader.Clear();
                e_.GroupHeader.Add(line);
            }
            // Being last in the body, a start triggered here takes effect from the next line.
            if (MatchHdrKeyword(line, spec_.IF_HEADER, kMethodNone)) TakeIfHeader(line, started);
        } while (!ended && !stop && !eof);

        // Picks up a record still open when the loop ended: one begun by the file's last line, or
        // one cut short by the tag, the exit keyword or an overdue header.
        if (lines.Count() > 1) {
            if (skipRecord_) {
                ++skipped_;
            } else if (RecordPassesFilter()) {
                e_.Progress("L#" + std::to_string(lineNo_) + "=" + Shown(line));
                ImportRecord(line);
            } else {
                ++skipped_;
            }
            // Imported once: a following section must not take these lines again.
            DropRecordLines();
        }
        // The next section begins with an open record if no id is required; otherwise it waits for
        // an id line.
        recordOpen_ = spec_.RECORD_ID.KeyWord.empty();
        // ReadLine still holds the last line, so a tag on a line that was skipped or lay outside a
        // record also ends the reading.
        if (!stop) stop = line.find(kImportTagText) != std::string::npos || eof;
    }
}

void RecordReader::Run(std::int32_t& Count) {
    recordOpen_ = Trim(spec_.RECORD_ID.KeyWord).empty();
    skipRecord_ = false;
    e_.ImportLines.ClearList();
    e_.ReadLine.clear();
    list_.InitializeParseListVariables();
    e_.Progress("DELIMIT_METHOD=" + std::string(DelimitMethodName(e_.DELIMIT_METHOD)));
    // ReadLine was just emptied, so this puts an empty line at entry 0, the slot that StartsRecord
    // and the loops from index 1 rely on.
    e_.ImportLines.AddToImpStrList(e_.ReadLine, e_.DELIMIT_METHOD);
    e_.FundIDClass.clear();
    // For the start keyword, HdrIdPos is a number of lines: 1 passes over just the line that
    // starts the section.
    linesToSkip_ = spec_.START_KEYWORD.HdrIdPos;
    skipped_ = linesToSkip_;

    e_.ImpFilePath = CollectedFilePath(e_, file_);
    // Must precede the LINE_LENGTHS step, which may point ImpFilePath at another file; the date
    // and the logged size belong to the collected one.
    SetDataDate(GetFileDateTime(e_.ImpFilePath, 2));
    const TDateTime now = TheClock().Now();
    e_.Progress(DateToStr(now) + " " + TimeToStr(now) + " Importing " + e_.ImpFilePath +
                " FileDate=" + DateToStr(file_.DataDate) + " Size=" + std::to_string(FileBytes(e_.ImpFilePath)));
    if (e_.LINE_LENGTHS) e_.ImpFilePath = e_.GetMassagedRaymondJamesFileSpec(e_.ImpFilePath);

    // Binary: the reader itself decides what ends a line, and positions count bytes.
    std::ifstream in;
    // A missing or empty file is not opened; the run then ends normally with no records read.
    if (FileBytes(e_.ImpFilePath) > 0) in.open(e_.ImpFilePath, std::ios::binary);
    if (in.is_open()) ReadSections(in);
    in.close();

    // Set after reading has finished, so if an exception cuts the run short the caller keeps the 0
    // from ReadAndImportData.
    Count = read_;
    e_.Progress("Records Read=" + std::to_string(read_) + " Skipped=" + std::to_string(skipped_) +
                " Suppressed=" + std::to_string(suppressed_));
    e_.Progress("Net Imported Records=" + std::to_string(read_ - skipped_ - suppressed_));
    e_.ImportLines.ClearList();
}

}  // namespace readdata_detail

// Text is copied as it stands; quotes inside it are neither doubled nor removed.
std::string QuoteField(std::string_view Text) {
    std::string quoted;
    quoted.reserve(Text.size() + 2);
    quoted += '"';
    quoted += Text;
    quoted += '"';
    return quoted;
}

// Each byte holds two decimal digits, except that the low half of the last byte is the sign, where
// 13 means negative. Bytes 12 34 5D (hex) with 2 decimals give the digits 12345, then "-12345",
// then "-123.45". At most 20 bytes are read, and empty input gives an empty string.
std::string UnpackPackedDecimal(std::string_view Bytes, int Decimals) {
    const std::string_view field = Bytes.substr(0, 20);
    std::string digits;
    bool negative = false;
    const auto digit = [](unsigned value) { return static_cast<char>('0' + value); };
    for (std::size_t k = 0; k < field.size(); ++k) {
        unsigned b = static_cast<unsigned char>(field[k]);
        // A byte of all one bits is read as zero; in the last place it gives the digit 0 and no
        // minus sign.
        if (b == 255) b = 0;
        // An even-length field carries a filler half before its first digit.
        const bool filler = k == 0 && field.size() % 2 == 0 && field.size() >= 3;
        digits += filler ? '0' : digit(b >> 4);
        if (k + 1 < field.size())
            digits += digit(b & 0x0F);
        else
            negative = (b & 0x0F) == 13;
    }
    if (negative) digits.insert(digits.begin(), '-');
    // Counted from the right, so the sign already in front does not shift the point.
    if (Decimals > 0 && static_cast<std::size_t>(Decimals) < digits.size())
        digits.insert(digits.size() - static_cast<std::size_t>(Decimals), 1, '.');
    return digits;
}

// Restores the digits lost when a multiple of 1/32 was cut to two decimals: "99.53" becomes
// "99.53125", which is 99 17/32. Text without exactly two digits after its last separator, or with
// digits that fit no such fraction, comes back unchanged and untrimmed.
std::string ExpandTruncated32nds(std::string_view Text, char DecimalSeparator) {
    const std::string trimmed = Trim(Text);
    const std::size_t sep = trimmed.rfind(DecimalSeparator);
    if (sep == std::string::npos || sep + 3 != trimmed.size()) return std::string(Text);
    const char hi = trimmed[sep + 1], lo = trimmed[sep + 2];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return std::string(Text);
    // Eight 32nds make .25, so the tails repeat every 25 hundredths and one table serves all: 53
    // and 78 both land on index 3, "125". An empty entry means there is nothing to add.
    static constexpr std::string_view kTails[] = {"", "", "", "125", "", "", "25", "", "", "375", "", "", "5",
                                                  "", "", "625", "", "", "75", "", "", "875", "", "", ""};
    const std::string_view tail = kTails[((hi - '0') * 10 + (lo - '0')) % 25];
    if (tail.empty()) return std::string(Text);
    return (trimmed + std::string(tail)).substr(0, 40);
}

// Accepts LF, CR or CR LF as the line end and leaves it out of Line. A last line without an end
// still returns true; false means that nothing was left to read.
bool ReadTextLine(std::istream& In, std::string& Line) {
    using namespace readdata_detail;
    std::streambuf* buf = StartLine(In, Line);
    if (buf == nullptr) return false;
    while (true) {
        const auto c = buf->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) break;
        if (c == '\n') break;
        if (c == '\r') {
            // The LF of a CR LF pair is consumed here, or it would be read as an extra blank line.
            if (buf->sgetc() == '\n') buf->sbumpc();
            break;
        }
        Line += Traits::to_char_type(c);
    }
    return true;
}

bool ReadLineWithEmbeddedLF(std::istream& In, std::string& Line) {
    using namespace readdata_detail;
    std::streambuf* buf = StartLine(In, Line);
    if (buf == nullptr) return false;
    bool quoted = false;
    while (true) {
        const auto c = buf->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) break;
        // CR LF ends the line even inside quotes, so this test comes before the quote state is
        // used. A lone CR or LF is kept inside quotes and dropped outside them.
        if (c == '\r' && buf->sgetc() == '\n') {
            buf->sbumpc();
            break;
        }
        if (c == '"') quoted = !quoted;
        if ((c != '\r' && c != '\n') || quoted) Line += Traits::to_char_type(c);
    }
    return true;
}

std::string SplitEmbeddedLineFeeds(std::string_view Line) {
    std::string split;
    split.reserve(Line.size());
    for (const char c : Line) {
        // The break closes one quoted field and opens another: a field "b<LF>c" becomes "b","c".
        // Each such line feed therefore moves the later field numbers up by one.
        if (c == '\n')
            split += "\",\"";
        else
            split += c;
    }
    return split;
}

std::string RemoveSingleQuotes(std::string_view Line) {
    std::string kept;
    kept.reserve(Line.size());
    for (const char c : Line)
        if (c != '\'') kept += c;
    return kept;
}

void TImpStrList::ClearList() { Clear(); }

void TImpStrList::AddToImpStrList(const std::string& Line, std::int16_t DelimitMethod) {
    using namespace readdata_detail;
    // Owned here while the line is being split, so an exception frees it; release then hands it to
    // the list along with the line.
    auto fields = std::make_unique<TImpLineFields>();
    // A fixed layout keeps the whole line as one field, neither quoted nor cut to 255 bytes.
    if (IsFixedLayout(DelimitMethod)) {
        fields->Fields.Add(Line);
        AddObject(Line, fields.release());
        return;
    }
    const char delimiter = DelimiterOfMethod(DelimitMethod);
    const std::string single{delimiter, '\''}, dbl{delimiter, '"'};
    // The single quote is taken as the quote character when it follows a delimiter somewhere and a
    // double quote does not: a,'b,c',d is read with single quotes. In other cases it is the double
    // quote.
    const char quote = Line.find(single) != std::string::npos && Line.find(dbl) == std::string::npos ? '\'' : '"';
    const char specials[] = {quote, delimiter};
    const std::string_view special(specials, 2);
    const std::size_t n = Line.size();
    std::string field;
    bool quoted = false;
    const auto endField = [&] {
        // Cut before quoting, so the 255 bytes do not include the two added quotes.
        CutField(field);
        fields->Fields.Add(QuoteField(field));
        field.clear();
        quoted = false;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const char c = Line[k];
        if (c != quote && c != delimiter) {
            // A run of ordinary characters at once.
            std::size_t next = Line.find_first_of(special, k);
            if (next == std::string::npos) next = n;
            field.append(Line, k, next - k);
            // The loop's ++k then lands on the special character itself. A run that reaches the
            // end of the line must close its field here, as no further pass will.
            k = next - 1;
            if (next == n) endField();
            continue;
        }
        // A delimiter inside quotes is data: A,"B,C",D gives the three fields A, B,C and D, each
        // stored in double quotes.
        const bool delimits = c == delimiter && !quoted;
        if (c == quote) {
            // A quote opens quoting just at the start of a field and closes it when open.
            // Elsewhere it is replaced by an underscore, so 5"x is stored as 5_x.
            if (field.empty() && !quoted)
                quoted = true;
            else if (quoted)
                quoted = false;
            else
                field += '_';
        } else if (!delimits) {
            field += c;
        }
        // A delimiter at the end of the line closes the field before it and adds no empty one
        // after: "A," has one field, "A,,B" has three. An empty line has none.
        if (delimits || k + 1 == n) endField();
    }
    AddObject(Line, fields.release());
}

void TBDimp::ReadAndImportData(TFileNameObj& File, TRecSpecs& Spec, std::int32_t& Count) {
    using namespace readdata_detail;
    SourceFilename = File.Filename;
    ParentFileName = File.ParentFilename;
    Count = 0;
    // With nothing to extract the file is not even opened, and the reader below may rely on a
    // ParseList that exists.
    if (!Spec.ParseList || Spec.ParseList->Count() == 0) return;
    RecordReader reader(*this, File, Spec);
    try {
        reader.Run(Count);
    } catch (const std::exception& e) {
        ImportLines.ClearList();
        Progress("Exception: ReadAndImportData");
        // Callers get the platform's Exception with the same text, whatever standard exception was
        // thrown; the half-gathered record was cleared first.
        throw Exception(e.what());
    }
}

}  // namespace qv
