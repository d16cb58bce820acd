/*
 * Turns a fixed or delimited text file into work records of one record type and carries them into
 * the database. TGenImport owns the callback object and a prepared TGenericImport engine;
 * InitializeImport must come before PerformGenImports, which uses the engine up. The engine's
 * constructor resolves each field spec to a column and a set of role flags, and ImportFile then
 * splits the text, finds header values and the start and end tags, and hands the data lines on one
 * by one. After reading, the work records are filtered, post-processed and written, in that order.
 * Header values reach the records through shared state: the account number through the spec's
 * default value, the date through FileDate.
 */
#include "import/io_GenImport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "finops/FAcalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_GenImportPost.h"
#include "import/io_ReadData.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDTfields.h"
#include "schema/io_ClBk.h"
#include "schema/io_Decl.h"

namespace qv {

namespace genimport_detail {

constexpr int kLastFieldId = 126;
// The record types that get their own branch in this code. Types 22 to 26 are compared as plain
// numbers in WriteWrkRecs, and 23 and 24 in the constructor.
constexpr std::uint8_t kClients = 1, kAccounts = 3, kBlotter = 4, kReconciliation = 5, kTransactions = 12,
                       kValuations = 13, kPositions = 14, kFundTransactions = 17, kSecurities = 19;
// Bits of a stored row's control field that shield text from the import: the first guards a
// security's description, the second an account's title. MergeWrkRecsIntoTable tests both.
constexpr int kManualBit = 7, kAccountTitleBit = 4;

// The whole integer of a text, 0 when it is none.
int IntOf(std::string_view text) { return StrToIntDef(Trim(text), 0); }

// A tag with an optional "@" and position of up to three digits: the text compared and the 1-based
// position it must start at. An empty tag stands at 1; a tag without a position may stand anywhere (0).
// The position suffix is not part of the text looked for.
struct TagAt {
    std::string Text;
    int Position = 0;
};
// "HDR@12" gives the text "HDR" at position 12. When what follows the "@" is no number, as in
// "A@B", the "@" belongs to the text and the whole tag may stand anywhere. ImportFile does not
// search for an empty tag, so the position 1 given here is not tested there.
TagAt ParseTag(const std::string& tag) {
    if (tag.empty()) return {tag, 1};
    const std::size_t at = tag.find('@');
    if (at == std::string::npos) return {tag, 0};
    const std::string digits = tag.substr(at + 1, 3);
    int position = 0;
    if (!TryStrToInt(Trim(digits), position)) return {tag, 0};
    return {tag.substr(0, at), position};
}

// Whether the upper-cased line holds the tag at its position (anywhere for a position of 0 or less).
bool LineHoldsTag(const std::string& upperLine, const TagAt& tag) {
    // Pos reports the first occurrence, so a tag with a position is compared with that occurrence
    // and not with later ones on the same line. Both sides are upper-cased, which makes the match
    // ignore case.
    const int p = Pos(UpperCase(tag.Text), upperLine);
    return p > 0 && (tag.Position <= 0 || p == tag.Position);
}

// The data file's name without folder and without its last extension (a leading "." stays).
std::string FileNamePrefix(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    // "a.b.csv" gives "a.b", while ".csv" and a name without a dot come back whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The lines of the file's text: at CR, LF or CR LF, or with CrLfOnly only at CR LF (a lone LF reads as a
// blank). A line that is not UTF-8 is taken as code page 1252.
std::vector<std::string> SplitLines(std::string text, bool CrLfOnly) {
    // The byte order mark goes first; left in, its three bytes would shift every position counted
    // on the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    // The encoding is judged line by line, so one line in code page 1252 does not change how the
    // others are read. The clear is needed after the move as well, because a moved-from string has
    // no guaranteed content.
    const auto flush = [&] {
        lines.push_back(IsValidUtf8(line) ? std::move(line) : Cp1252ToUtf8(line));
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (CrLfOnly) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                flush();
                ++i;
            } else {
                // With CrLfOnly a lone LF sits inside a record, so it becomes a blank and the
                // record goes on; a lone CR is kept as it is.
                line += c == '\n' ? ' ' : c;
            }
        } else if (c == '\r' || c == '\n') {
            flush();
            // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Catches a last line without a line end. Text that does end with one leaves nothing here, so
    // no empty line is added.
    if (!line.empty()) flush();
    return lines;
}

// The first word of the trimmed text: a header value ends at its first blank.
std::string HeaderWord(std::string_view text) {
    const std::string t = Trim(text);
    // Without a blank, find returns npos and substr yields the whole text.
    return t.substr(0, t.find(' '));
}

}  // namespace genimport_detail

// ---- construction

TGenericImport::TGenericImport(std::uint8_t iRectype, TImportTypes iSrcFormat, TAltDateSources iDateSrc,
                               std::string iAltDateExtFormat, std::string_view iDelimiter, std::string iXMLversion,
                               std::string iStartTag, std::string iEndTag, std::string iRecordTag,
                               StringList& iTranslateLists, const TImpFilterList& iFilters,
                               TFieldImpSpecList& iFieldImpSpecs, TIOCallBackType* iCallBackObj,
                               std::string iImportFileName, std::string_view AUserName)
    : Rectype(iRectype),
      ImportFilename(std::move(iImportFileName)),
      SrcFormat(iSrcFormat),
      DateSrc(iDateSrc),
      AltDateExtFormat(std::move(iAltDateExtFormat)),
      Delimiter(Utf8Truncate(iDelimiter, 2)),
      XMLversion(std::move(iXMLversion)),
      StartTag(std::move(iStartTag)),
      EndTag(std::move(iEndTag)),
      RecordTag(std::move(iRecordTag)),
      TranslateLists(&iTranslateLists),
      FieldImpSpecs(&iFieldImpSpecs),
      CallBackObj_(iCallBackObj) {
    using namespace genimport_detail;
    // Has to exist before WrkRecs, which is built on its DatOps at the end of the constructor.
    FsvOps = std::make_unique<TFsvOps>(Utf8Truncate(AUserName, 255));
    FsvOps->SetCallback(iCallBackObj);
    Log("TGenericImport set..FsvOps log messages from here..");

    // Appends a closing marker to the caller's own list. The section loop below stops before the
    // last line, so the marker itself is not taken as an entry.
    TranslateLists->Add("********");
    if (ContainsText(TranslateLists->CommaText(), "options=")) {
        TranslateLists->SetCaseSensitive(false);
        OptionsStr = TranslateLists->Values("Options");
        CRLFEoln = ContainsText(OptionsStr, "CRLFeoln");
    }
    // The terms are copied one by one, so the caller's filter list need not outlive the
    // constructor, unlike the translate lists and field specs, which are held by pointer.
    for (int i = 0; i < iFilters.Count(); ++i) {
        const TImpFilter& f = iFilters.Filter(i);
        Filters.Add(std::make_unique<TImpFilter>(f.FieldName, f.Condition, f.ValueStr, f.AndOrType));
    }
    OnesSet = DefaultOneFieldSet(Rectype);

    const ByteSet unique = UniqueFieldSet(Rectype);
    const int symbolFld = SymbolFieldId(Rectype);
    for (int i = 0; i < FieldImpSpecs->Count(); ++i) {
        TFieldImpSpec& spec = FieldImpSpecs->Spec(i);
        // Index of the first line that equals the field's name, ignoring case, or -1. That line is
        // the heading of the field's translation section.
        const int at = [&] {
            for (int k = 0; k < TranslateLists->Count(); ++k)
                if (SameText(TranslateLists->Strings(k), spec.FieldName)) return k;
            return -1;
        }();
        if (at >= 0) {
            spec.TranslateList = std::make_unique<StringList>();
            for (int k = at + 1; k < TranslateLists->Count() - 1; ++k) {
                const std::string& line = TranslateLists->Strings(k);
                if (line.starts_with("****")) break;
                const std::size_t eq = line.find('=');
                // Only the part before the first "=" goes through MakeSafeName. The rest, counted
                // with its "=", is cut to 100, and a line without "=" is added unchanged.
                spec.TranslateList->Add(eq == std::string::npos
                                            ? line
                                            : MakeSafeName(line.substr(0, eq)) + Utf8Truncate(line.substr(eq), 100));
            }
        }
        // The id is 0 when the name matches no column, which is why the name tests below also ask
        // for an id above 0.
        spec.FldId = FieldIdByName(Rectype, spec.FieldName);
        spec.FldType = FieldTypeById(Rectype, spec.FldId);
        if (ContainsText(spec.XMLtag, "skip=")) SkipActive = true;

        // One role is pushed for each spec, in the same order, so roles_[i] belongs to
        // FieldImpSpecs->Spec(i). Adding, removing or reordering specs later would break that
        // pairing.
        FieldRole r;
        const TFieldType t = spec.FldType;
        r.Numeric = t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD ||
                    t == TFieldType::ftFMTBcd;
        // The numeric types other than ftFloat: currency and the two BCD types.
        r.Currencyish = r.Numeric && t != TFieldType::ftFloat;
        r.Date = t == TFieldType::ftDate || t == TFieldType::ftDateTime;
        r.Integer = t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftWord ||
                    t == TFieldType::ftLargeint;
        r.Boolean = t == TFieldType::ftBoolean;
        // Text is what remains, so a field type not listed above is treated as text.
        r.Text = !r.Numeric && !r.Date && !r.Integer && !r.Boolean;
        const std::string name(FieldNameById(Rectype, spec.FldId));
        r.Tac = spec.FldId > 0 && (SameText(name, "PTR_TAC") || SameText(name, "ATB_TAC") || SameText(name, "PFT_TAC"));
        for (const char* s : {"PTR_Symbol", "ATB_Symbol", "ARC_Symbol", "SLF_Symbol", "SPH_Symbol", "SDH_Symbol"})
            if (spec.FldId > 0 && SameText(name, s)) r.Symbol = true;
        for (const char* s : {"CDT_TaxIdentifier", "CDT_RepId", "CBF_TaxIdentifier", "CBF_BenefTaxID",
                              "ADT_ClientAccountNumber", "ADT_TaxIdentifier", "ATB_RepID", "ATB_BrokerDealerAcctNo",
                              "ATB_ClientAccountNumber", "ARC_RepId", "ARC_BrokerDealerAcctNo",
                              "ARC_ClientAccountNumber", "ASA_CustodianAcctNum", "ASA_ClientAccountNumber",
                              "PTR_ClientAccountNumber"})
            if (spec.FldId > 0 && SameText(name, s)) r.SafeKey = true;
        r.Description =
            spec.FldId > 0 && (SameText(name, "ATB_Description") || SameText(name, "ATB_ExtendedDescription"));
        r.Lot = spec.FldId > 0 && (SameText(name, "PTR_Lot") || SameText(name, "ATB_Lot"));
        r.TaxLot = spec.FldId > 0 && SameText(name, "SLF_TaxLotMethod");
        // Tests the name written in the spec and not the resolved column, so it can hold even for
        // a field whose id is 0.
        r.RepId = ContainsText(spec.FieldName, "REPID");
        r.FileSymbol = (Rectype == 23 || Rectype == 24) && spec.FldId > 0 && spec.FldId == symbolFld;
        r.Unique = spec.FldId > 0 && unique.Has(spec.FldId);
        r.OneDefault = spec.FldId > 0 && OnesSet.Has(spec.FldId);
        roles_.push_back(r);
    }
    // The last prefix is also what unrelated types get here, but it is used only inside the
    // condition below, where it can mean fund transactions alone.
    const char* tx = Rectype == kTransactions ? "PTR_" : Rectype == kBlotter ? "ATB_" : "PFT_";
    if (Rectype == kTransactions || Rectype == kBlotter || Rectype == kFundTransactions) {
        tacFld_ = FieldIdByName(Rectype, std::string(tx) + "TAC");
        qtyFld_ = FieldIdByName(Rectype, std::string(tx) + "Quantity");
        amtFld_ = FieldIdByName(Rectype, std::string(tx) + "Amount");
    }
    WrkRecs = std::make_unique<TWrkRec>(*FsvOps->DatOps(), Rectype);
    FormatSettings_ = ProcessFormatSettings();
}

// WrkRecs works on the DatOps that FsvOps owns, so it is released first. The translation sections
// were hung on the caller's specs by the constructor and are taken off here, so the spec list must
// still be alive at this point.
TGenericImport::~TGenericImport() {
    WrkRecs.reset();
    FsvOps.reset();
    for (int i = 0; i < FieldImpSpecs->Count(); ++i) FieldImpSpecs->Spec(i).TranslateList.reset();
}

// A null callback is allowed; the message is then dropped.
void TGenericImport::Log(const std::string& Line) const {
    if (CallBackObj_) CallBackObj_->Progress(Line);
}

// ---- the pass

bool TGenericImport::ImportXMLfile(std::string& /*ErrorMsg*/) { return false; }

// Gives the name of the first filter term without a column, or an empty text when all of them
// resolve. ImportFile uses it to refuse the import before the file is opened.
std::string TGenericImport::UnknownFilterField() const {
    for (int i = 0; i < Filters.Count(); ++i)
        if (FieldIdByName(Rectype, Filters.Filter(i).FieldName) == 0) return Filters.Filter(i).FieldName;
    return {};
}

// FileDate starts as the file's own date. A date in the file name replaces it here; for a date in
// the header only the tag and the format are worked out, and ImportFile reads the date when it
// meets the line.
void TGenericImport::ReadFileDate() {
    using namespace genimport_detail;
    FileDate = GetFileDateTime(ImportFilename, 2);
    Log("DateSrc=" + std::to_string(static_cast<int>(DateSrc)));
    Log("File Save Date=" + ImportFilename + " FileDate=" + DateTimeToStr(FileDate));
    Log("AltDateExtFormat=" + AltDateExtFormat);
    const std::string name = std::filesystem::path(ImportFilename).filename().string();
    if (DateSrc == TAltDateSources::asExtractDate) {
        Log("**asExtractDate ImportFileName=" + name + "AltDateExtFormat=" + AltDateExtFormat);
        // 0 is the fallback for a name that holds no readable date, and the file's own date is
        // then kept.
        const TDateTime d = ParseDateWithFormat(name, AltDateExtFormat, kImportMonthNames, 0);
        if (d != 0) FileDate = d;
        Log(" FileDate=" + DateTimeToStr(FileDate));
    } else if (DateSrc == TAltDateSources::asInHeader && !AltDateExtFormat.empty()) {
        Log("**asInHeader AltDateExtFormat=" + AltDateExtFormat);
        // The part before the comma is the tag, the part after it the date format, each with an
        // optional position. "DATE:@1,YYYYMMDD@6" gives the tag "DATE:" at 1 and the format
        // "YYYYMMDD" at 6. Without a comma the format stays empty, which turns the header search
        // in ImportFile off.
        const std::size_t comma = AltDateExtFormat.find(',');
        const auto split = [](std::string part, std::string& text, int& position) {
            const std::size_t at = part.find('@');
            text = part;
            position = 0;
            if (at != std::string::npos) {
                // An unreadable position becomes 0, and ImportFile needs both positions above 0 to
                // look for the date. Unlike in ParseTag, the text is cut at the "@" in either
                // case.
                position = IntOf(part.substr(at + 1, 3));
                text = part.substr(0, at);
            }
        };
        split(AltDateExtFormat.substr(0, comma), dateTag_, dateTagPos_);
        Log("DateTag=" + dateTag_ + "  DateTagPos=" + std::to_string(dateTagPos_));
        split(comma == std::string::npos ? std::string() : Utf8Truncate(AltDateExtFormat.substr(comma + 1), 80),
              dateFmt_, dateFmtPos_);
        Log("DateFmt=" + dateFmt_ + "  DateFmtPos=" + std::to_string(dateFmtPos_));
    }
}

// The checks that need no data come first, and each returns false with nothing written. ErrorMsg
// is filled only for an unknown filter column; the other refusals are told through the log. Once
// the text is read the result is true, even when the start tag was not found, which is logged.
bool TGenericImport::ImportFile(std::string& ErrorMsg) {
    using namespace genimport_detail;
    if (Rectype == kValuations || Rectype == kPositions) {
        Log("This table type cannot imported since these record types must be computed from other data");
        Log("Aborting import..");
        return false;
    }
    // Sorted with duplicates ignored, so each portfolio id is held once. The post-processing gets
    // this list, and WriteWrkRecs walks it for fund transactions.
    if (PortfolioIdList) {
        PortfolioIdList->Clear();
    } else {
        PortfolioIdList = std::make_unique<StringList>();
        PortfolioIdList->SetSorted(true);
        PortfolioIdList->SetDuplicates(dupIgnore);
    }
    if (SrcFormat == TImportTypes::imXML) {
        Log("XML format not yet supported");
        Log("Aborting import..");
        return false;
    }
    // A term on a column the type lacks would test nothing the user meant: refused before reading.
    if (const std::string unknown = UnknownFilterField(); !unknown.empty()) {
        ErrorMsg = "Filter field " + unknown + " is not a column of the " + std::string(RecTypeFieldPrefix(Rectype)) +
                   " records; nothing imported";
        Log(ErrorMsg);
        Log("Aborting import..");
        return false;
    }
    // With an error code, a path that cannot be examined gives false here instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ImportFilename, ec)) {
        Log(ImportFilename + " not found on server.");
        return false;
    }
    std::string text;
    {
        // Binary mode keeps CR and LF as they stand in the file, which SplitLines needs to tell a
        // CR LF from a lone LF.
        std::ifstream in(ImportFilename, std::ios::binary);
        if (in) Log("Importing " + ImportFilename);
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A failed open sets the fail bit without the end-of-file bit and ends the import. An
        // empty file opens normally and goes on with no lines.
        if (!in && !in.eof()) {
            Log("Cannot reset file");
            Log("File may not be text file, please check to see that you can open and view data file in MS-Notepad");
            Log("If \"CSV\" file extension, you may not have correctly exported data from MS-Excel to obtain plain "
                "text output");
            Log("Aborting import..");
            return false;
        }
    }

    // Without a start tag every line counts as data from the first one on.
    bool begun = StartTag.empty();
    const TagAt start = ParseTag(StartTag);
    const TagAt end = ParseTag(EndTag);
    const std::string prefix = FileNamePrefix(ImportFilename);
    ReadFileDate();
    std::string hdrAcct;
    int lineCount = 0;
    const bool hdrDate = DateSrc == TAltDateSources::asInHeader && !dateFmt_.empty() && dateFmtPos_ > 0;

    for (const std::string& line : SplitLines(std::move(text), CRLFEoln)) {
        // Blank lines are dropped before anything else, so they do not count in lineCount either.
        if (Trim(line).empty()) continue;
        // The header date is taken once, from the first line with the tag exactly at its position;
        // this comparison respects case, unlike the start and end tags. With the tag "DATE:" at 1
        // and "YYYYMMDD" at 6, the line "DATE:20240131" yields the eight characters from 6,
        // "20240131". The length test keeps compare from starting beyond the line's end. It runs
        // before the line is imported, so FileDate is already set by then.
        if (hdrDate && !hdrDateFound_ && dateTagPos_ > 0 &&
            line.size() >= static_cast<std::size_t>(dateTagPos_ - 1) + dateTag_.size() &&
            line.compare(static_cast<std::size_t>(dateTagPos_ - 1), dateTag_.size(), dateTag_) == 0) {
            hdrDateFound_ = true;
            FileDate = ParseDateWithFormat(Copy(line, dateFmtPos_, static_cast<int>(dateFmt_.size())), dateFmt_,
                                           kImportMonthNames, 0);
            Log("DateSrc=asInHeader  HdrDate=" + DateTimeToStr(FileDate));
        }
        // Lines ahead of the data, the start tag's own line included, are searched until one
        // yields an account number. With no start tag there are no such lines and the search does
        // not run.
        if (!begun && hdrAcct.empty()) {
            hdrAcct = GetHdrAccountNum(Rectype, line);
            Log("HdrAcctNumber=" + hdrAcct);
        }
        const std::string upper = UpperCase(line);
        // The start tag's line only switches begun on in the other branch, so import begins with
        // the line after it.
        if (begun) {
            ++lineCount;
            Log(std::to_string(lineCount) + " " + line);
            ImportFixedOrDelimitedData(line, prefix);
            PauseMs(1);
        } else if (LineHoldsTag(upper, start)) {
            begun = true;
        }
        // Tested after the line was handled, so once the data has begun the line with the end tag
        // has been handed on and counted too. An end tag met before the start tag also stops the
        // reading.
        if (!EndTag.empty() && LineHoldsTag(upper, end)) {
            Log("EndTag Found : " + EndTag);
            break;
        }
    }
    Log("File Read Done");
    if (!begun) Log("Start Tag not found");

    if (const std::string filter = GetImportFilter(); !filter.empty()) {
        Log("Applying Filter = " + filter);
        WrkRecs->First();
        // Next is called only for a record that stays; after Delete the loop counts on the cursor
        // already being at the following record. Filtering comes before the post-processing, which
        // therefore sees only the records that passed.
        while (!WrkRecs->Eof()) {
            if (WrkRecs->PassFilter(filter)) WrkRecs->Next();
            else WrkRecs->Delete();
        }
        WrkRecs->First();
    }
    DoPostImportStuff();
    Log("Transferring " + std::to_string(WrkRecs->RecordCount()) + " " + std::string(RecTypeFieldPrefix(Rectype)) +
        " from WrkRecs to DB..");
    WriteWrkRecs(lineCount);
    if (Rectype != kTransactions) Log("Done");
    if (CallBackObj_) CallBackObj_->ProcStatusProgress("PercentDone", "100");
    return true;
}

// Gathers raw pointers to objects the engine goes on owning or borrowing, along with FileDate,
// which is final once the reading loop is over.
void TGenericImport::DoPostImportStuff() {
    TGenImportPostArgs args;
    args.Rectype = Rectype;
    args.WrkRecs = WrkRecs.get();
    args.FsvOps = FsvOps.get();
    args.TranslateLists = TranslateLists;
    args.FileDate = FileDate;
    args.PortfolioIdList = PortfolioIdList.get();
    args.CallBack = CallBackObj_;
    GenImportPostProcess(args);
}

// ---- header lines

std::string TGenericImport::HeaderWordAfter(const std::string& Tag, std::string_view RecordStr) const {
    Log("TagValue = " + Tag);
    // The search respects case. An empty tag is treated as not found, since find would report it
    // at the start of any line. For the tag "Acct:" the line "Acct: 123-45 Smith" leaves " 123-45
    // Smith" and gives "123-45".
    const std::size_t at = Tag.empty() ? std::string_view::npos : RecordStr.find(Tag);
    if (at == std::string_view::npos) {
        Log("TagValue not found.");
        return {};
    }
    std::string word = genimport_detail::HeaderWord(Utf8Truncate(RecordStr.substr(at + Tag.size()), 30));
    Log("HdrValue = " + word);
    return word;
}

// The account field's default value can tell where a header line holds the account number, either
// as "@=" and a tag or as a tag with a position and "ACCT#@" with the value's position. A number
// found replaces that default, so later records without their own account can take it from the
// spec. The result is empty when the line yields nothing.
std::string TGenericImport::GetHdrAccountNum(std::uint8_t Rtype, std::string_view RecordStr) {
    using namespace genimport_detail;
    Log("Rectype= " + std::string(RecTypeFieldPrefix(Rtype)));
    Log("RecordStr=" + std::string(RecordStr));
    const int acctFld = Rtype == kReconciliation ? 4 : AccountFieldId(Rtype);
    Log("AcctFldId = " + std::string(FieldNameById(Rtype, acctFld)));
    TFieldImpSpec* spec = nullptr;
    for (int i = 0; i < FieldImpSpecs->Count() && !spec; ++i)
        if (acctFld > 0 && FieldImpSpecs->Spec(i).FldId == acctFld) spec = &FieldImpSpecs->Spec(i);
    if (!spec) return {};
    const std::string def = Trim(spec->DefValueStr);
    Log("DefValue = " + def);
    std::string found, answer;
    if (def.starts_with("@=")) {
        // The word alone: the completion looks the account up by the end of its number.
        found = HeaderWordAfter(Trim(Utf8Truncate(def.substr(2), 30)), RecordStr);
        if (!found.empty()) spec->DefValueStr = answer = found;
    }
    // Also reached when the "@=" form found nothing. Its "@" stands first, so tagName is empty and
    // the block does nothing.
    if (found.empty()) {
        const std::size_t at = def.find('@');
        const std::string tagName = def.substr(0, at);
        std::string posText;
        int position = -1;
        if (at != std::string::npos) {
            const std::size_t comma = def.find(',', at);
            if (comma != std::string::npos) {
                posText = def.substr(at + 1, comma - at - 1);
                position = StrToIntDef(Trim(posText), -1);
            }
        }
        Log("AtPosStr = " + posText);
        // With the default "ACCOUNT@1,ACCT#@10" the tag must stand at 1 and the value is read from
        // 10, so "ACCOUNT: 12345 X" gives "12345". A position that is missing or unreadable stays
        // at -1, which Pos does not return, so the line is passed over.
        if (!tagName.empty() && Pos(tagName, RecordStr) == position) {
            const int acctAt = PosText("ACCT#@", def);
            // acctAt counts from 1 and substr from 0, so adding 5 lands just behind the six
            // characters of "ACCT#@". In the example above acctAt is 11 and the text from offset
            // 16 is "10".
            const std::string valText =
                acctAt > 0 ? Trim(Utf8Truncate(def.substr(static_cast<std::size_t>(acctAt) + 5), 30)) : std::string();
            const int valuePos = StrToIntDef(valText, -1);
            Log("AtPosStr = " + valText);
            const std::string raw = valuePos > 0 ? Trim(Copy(RecordStr, valuePos, 30)) : std::string();
            Log("HdrValue = " + raw);
            found = HeaderWord(raw);
            Log("HdrValue = " + found);
            spec->DefValueStr = answer = found;
        }
    }
    if (!found.empty()) {
        std::string lookup;
        // The word from the header may be only part of a number, so it is looked up among the
        // accounts. A match replaces it in the default value; without one the word itself stays.
        if (FsvOps->KeyFieldValueChange(kAccounts, 1, found, lookup) && !lookup.empty()) {
            spec->DefValueStr = answer = lookup;
            Log("LookupValue = " + lookup);
        }
    }
    return answer;
}

std::string TGenericImport::GetHdrDateStr(std::uint8_t Rtype, std::string_view RecordStr) {
    const int dateFld = DateFieldId(Rtype);
    if (dateFld <= 0) return {};
    for (int i = 0; i < FieldImpSpecs->Count(); ++i) {
        TFieldImpSpec& spec = FieldImpSpecs->Spec(i);
        if (spec.FldId != dateFld) continue;
        const std::size_t at = spec.DefValueStr.find("@=");
        if (at == std::string::npos) return {};
        // The default value is overwritten with the word after the tag, or with an empty text when
        // the line lacks the tag. The "@=" is gone after that, so a further call returns an empty
        // text unless the default is set anew.
        spec.DefValueStr = HeaderWordAfter(Trim(Utf8Truncate(spec.DefValueStr.substr(at + 2), 30)), RecordStr);
        return spec.DefValueStr;
    }
    return {};
}

// ---- filter

std::string TGenericImport::GetImportFilter() {
    Log("GetImportFilter=");
    std::string expression;
    for (int i = 0; i < Filters.Count(); ++i) {
        const TImpFilter& f = Filters.Filter(i);
        const int id = FieldIdByName(Rectype, f.FieldName);
        // ImportFile has already refused unknown columns, so this guards the method when it is
        // called by another route.
        if (id == 0) throw Exception("Filter field " + f.FieldName + " is not a column of the " +
                                     std::string(RecTypeFieldPrefix(Rectype)) + " records");
        // The column name comes from the field table rather than from the filter's own spelling,
        // and the value is always quoted, for numeric columns too.
        const std::string term = std::string(FieldNameById(Rectype, id)) +
                                 std::string(CompareTypeText[static_cast<std::size_t>(f.Condition)]) +
                                 QuotedStr(f.ValueStr, '\'');
        Log(term);
        // The And/Or of a term joins it to the one before, so that of the first term is ignored.
        // No brackets are added.
        expression += i == 0 ? term : std::string(AndOrTypeText[static_cast<std::size_t>(f.AndOrType)]) + term;
    }
    Log(expression);
    return expression;
}

// ---- writing

void TGenericImport::WriteWrkRecs(int LineCount) {
    using namespace genimport_detail;
    TDatOps& store = *FsvOps->DatOps();
    if (Rectype == kTransactions) {
        TPFXcalcs* calcs = FsvOps->PFXcalcs();
        // Transactions reach the database only through the valuation engine, so its absence stops
        // the import before anything is written. For fund transactions, further down, the engine
        // serves only the update after the write, and its absence is merely logged.
        if (!calcs) throw Exception("Transactions cannot be imported without the valuation engine; nothing written.");
        const int written = calcs->MoveWrkRecsToPTRrecs(*WrkRecs);
        Log(std::to_string(written) + " of " + std::to_string(LineCount) + " records updated to DB");
    } else if (Rectype == kClients || Rectype == kAccounts || Rectype == kSecurities) {
        MergeWrkRecsIntoTable();
    } else if (Rectype >= 22 && Rectype <= 26) {
        // The symbols are collected before the move, so the list does not depend on what the move
        // leaves in WrkRecs. Each symbol is kept once, and the update runs after the new rows are
        // in the table.
        StringList symbols;
        symbols.SetSorted(true);
        symbols.SetDuplicates(dupIgnore);
        const int symFld = SymbolFieldId(Rectype);
        if (symFld > 0)
            for (WrkRecs->First(); !WrkRecs->Eof(); WrkRecs->Next()) {
                const std::string s = WrkRecs->TFldValue(symFld).AsString();
                if (!s.empty()) symbols.Add(s);
            }
        store.MoveWrkRecsToDB(Rectype, TDataConflictActionType::dcOverWrite, true, 0);
        Log("xfer done");
        FsvOps->UpdateSLCrecsForSymbols(symbols);
    } else {
        Log("MoveWrkRecsToDB rectype=" + std::string(RecTypeFieldPrefix(Rectype)));
        store.MoveWrkRecsToDB(Rectype, TDataConflictActionType::dcOverWrite, true, 0);
        if (Rectype == kFundTransactions && PortfolioIdList) {
            TPFXcalcs* calcs = FsvOps->PFXcalcs();
            // Runs after the move, so the portfolio update can work from the fund transactions
            // just stored. A portfolio without a calculator is logged and the loop goes on with
            // the next.
            for (int i = 0; i < PortfolioIdList->Count(); ++i) {
                const std::string& id = PortfolioIdList->Strings(i);
                TFAcalcs* fund = calcs ? calcs->GetFAcalcs(id) : nullptr;
                if (fund) fund->UpdatePFrecsForImportedPFTrecs();
                else Log("TmpFAcalc=Nil for " + id);
            }
        }
    }
}

// Clients, accounts and securities are merged field by field instead of overwriting whole rows, so
// that values the file does not supply, and those marked as kept by hand, survive. The key in
// field 1 decides whether a stored row is edited or a new one appended.
void TGenericImport::MergeWrkRecsIntoTable() {
    using namespace genimport_detail;
    const ByteSet joined = JoinedFieldSet(Rectype);
    const ByteSet keys = PrimaryKeyFieldSet(Rectype);
    const int ctrlFld = ProgCtrlBitsFieldId(Rectype);
    const int fieldCount = static_cast<int>(FieldDefTableForRecType(Rectype).size());
    const int descFld = FieldIdByName(kSecurities, "SLF_Description");
    const int titleFld = FieldIdByName(kAccounts, "ADT_AccountTitle");
    const auto specOf = [&](int id) -> const TFieldImpSpec* {
        for (int i = 0; i < FieldImpSpecs->Count(); ++i)
            if (FieldImpSpecs->Spec(i).FldId == id) return &FieldImpSpecs->Spec(i);
        return nullptr;
    };
    for (WrkRecs->First(); !WrkRecs->Eof(); WrkRecs->Next()) {
        const std::string key = WrkRecs->TFldValue(1).AsString();
        std::string clientId = Rectype == kAccounts ? Trim(WrkRecs->TFldValue(2).AsString()) : std::string();
        Log("Doing recs " + key);
        // A key that names no row must neither match a stored record nor create one.
        if (GenImportKeyNamesNoRow(key)) continue;
        std::unique_ptr<TADOrec> row = FsvOps->GetADORecForValue(Rectype, 1, key, "*");
        if (!row) continue;
        const bool existing = row->IsOnRecord();
        if (existing) {
            row->FsEdit();
        } else {
            if (Rectype == kAccounts) {
                // A new account needs a client to belong to. A blank id becomes "_Unknown_", in
                // the work record as well, so all such accounts share one client.
                if (clientId.empty()) {
                    Log("ClientIdStr blank ");
                    clientId = "_Unknown_";
                    WrkRecs->SetFld(2, Variant(clientId), false);
                }
                std::unique_ptr<TADOrec> client = FsvOps->GetCDTrec(clientId, "*");
                // The client is added before the account's own row is posted. It gets placeholder
                // names and the importing user as its rep id.
                if (client && !client->IsOnRecord()) {
                    Log("Adding Client Record: " + clientId);
                    try {
                        client->FsAppend();
                        client->SeTFld(cdtf::TaxIdentifier, Variant(clientId));
                        client->SeTFld(cdtf::LastName, Variant("xx"));
                        client->SeTFld(cdtf::FirstNameMI, Variant("xx"));
                        client->SeTFld(cdtf::RepId, Variant(FsvOps->UserId()));
                        client->FsPost();
                        client->UpdateBatch();
                    } catch (const std::exception&) {
                        // The failure is only logged; the account's row is still appended with
                        // this client id.
                        Log("Adding " + clientId + " failed.");
                    }
                }
            }
            row->FsAppend();
        }
        for (int id = 1; id <= kLastFieldId && id <= fieldCount; ++id) {
            if (Rectype == kAccounts && id == 2) {
                // The client of an account is filled in only while it is blank, so an import does
                // not move a stored account to another client.
                if (row->TFldIsNullorBlank(2)) row->SeTFld(2, Variant(clientId));
                continue;
            }
            // The control bits are not copied from the file, since that would wipe the protection
            // flags stored in the row; they are changed through SetCtrlBit.
            if (joined.Has(id) || id == ctrlFld) continue;
            // A field the file did not set keeps a stored row's value: the new record's integers and
            // flags read 0, which would overwrite it.
            const TIODatum& datum = WrkRecs->TFld(id);
            const Variant& value = datum.ItemValue;
            // A blank in the file does not clear a stored value either. A new row has nothing to
            // preserve, so there the error code is not looked at.
            if ((existing && datum.DataErrorCode == 1) || value.IsEmptyOrNull() || value.AsString().empty()) continue;
            if (Rectype == kSecurities) {
                // This test comes before the bit is set below. A description whose own spec says
                // "manual" is therefore written the first time and kept against later files. If a
                // field with a lower id sets the bit, the description is already held back in the
                // same pass.
                if (id == descFld && row->GetCtrlBit(kManualBit)) continue;
                const TFieldImpSpec* spec = specOf(id);
                if (spec && ContainsText(spec->FormatStr, "manual")) {
                    row->SetCtrlBit(kManualBit, true);
                    WrkRecs->SetCtrlBit(kManualBit, true);
                }
            }
            if (Rectype == kAccounts && id == titleFld && row->GetCtrlBit(kAccountTitleBit)) continue;
            // Key fields are filled when null, as in a new row, and are not changed in a row that
            // has them.
            if (keys.Has(id) && !row->TFld(id).IsNull()) continue;
            row->SeTFld(id, value);
        }
        // Each row is sent off before the next record is looked up, so a second work record with
        // the same key does its lookup after this write.
        row->FsPost();
        row->UpdateBatch();
    }
}

// ---- the front end

TGenImport::TGenImport(TObject* TempHttpReq, TCallBackFuncType CallBackFuncAddress,
                       TCallBackTerminateFuncType CallBackTerminatePtr, Connection* ADBConnection)
    : CallBackObj(std::make_unique<TIOCallBackType>(TempHttpReq, std::move(CallBackFuncAddress),
                                                    std::move(CallBackTerminatePtr), ADBConnection)),
      FsvOps(std::make_unique<TFsvOps>(TheServerSettings().GetDBUName())) {
    // FsvOps is given a plain pointer, so the callback object has to outlive it.
    FsvOps->SetCallback(CallBackObj.get());
}

// Released against the direction of use: the engine and FsvOps both hold plain pointers to
// CallBackObj, which therefore goes last.
TGenImport::~TGenImport() {
    AGenImportObj.reset();
    FsvOps.reset();
    CallBackObj.reset();
}

// Only prepares the engine; no file is read yet. The translate lists and field specs are held by
// pointer and altered, so the caller must keep them alive until PerformGenImports has returned or
// this object is gone. An engine left from an earlier call is replaced.
bool TGenImport::InitializeImport(std::uint8_t iRectype, TImportTypes iSrcFormat, TAltDateSources iDateSrc,
                                  const std::string& iAltDateExtFormat, std::string_view iDelimiter,
                                  const std::string& iXMLversion, const std::string& iStartTag,
                                  const std::string& iEndTag, const std::string& iRecordTag,
                                  StringList& iTranslateLists, const TImpFilterList& iFilters,
                                  TFieldImpSpecList& iFieldImpSpecs, const std::string& ImportInputFileName,
                                  const std::string& AUserName) {
    AGenImportObj = std::make_unique<TGenericImport>(iRectype, iSrcFormat, iDateSrc, iAltDateExtFormat, iDelimiter,
                                                     iXMLversion, iStartTag, iEndTag, iRecordTag, iTranslateLists,
                                                     iFilters, iFieldImpSpecs, CallBackObj.get(), ImportInputFileName,
                                                     AUserName);
    CallBackObj->Progress("  after TGenImport.InitializeImport");
    return true;
}

bool TGenImport::PerformGenImports(TImportTypes AImportFormat, std::string& ErrorMsg) {
    // Taking the engine out of the member destroys it on return, also when an exception leaves the
    // import. A second call without a new InitializeImport finds none and returns false.
    std::unique_ptr<TGenericImport> engine = std::move(AGenImportObj);
    if (!engine) return false;
    // This argument picks the route, while ImportFile checks the format given to InitializeImport,
    // so the two should agree. The XML route returns false without reading anything.
    switch (AImportFormat) {
        case TImportTypes::imXML: return engine->ImportXMLfile(ErrorMsg);
        case TImportTypes::imFixed:
        case TImportTypes::imDelimited: return engine->ImportFile(ErrorMsg);
    }
    return false;
}

}  // namespace qv
