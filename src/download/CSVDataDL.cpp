/*
 * Turns a service file's sections into download requests and the returned rows into data items or
 * updates of stored security rows. ProcessScript merges the section of the current download type
 * over the global options and hands the lines to a virtual download method, which a derived loader
 * overrides. Such a loader gets its address from BuildServiceURL, which also sets the decimal
 * separator the field-map expressions later read numbers with, so it has to run before them. Row
 * cells then go either through AddDataItemFromRow, or through EvalFieldMapSources and on to
 * UpdateSecurityFromFields. Crumb codes and the currency map are kept on the loader between calls.
 */
#include "download/CSVDataDL.h"

#include <cmath>
#include <exception>

#include "download/DSrvClBk.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_period.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SFHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace csvdatadl_detail {

constexpr std::uint8_t kSLF = 19, kSLC = 20, kSPH = 23, kSDH = 24, kSFH = 25;
// Positions of the control bits on a security list row; a set bit makes WriteSecurityFields leave
// the matching field as it is stored.
constexpr int kExDivDatesBit = 10, kPaymentDatesBit = 11, kDescriptionBit = 7;

// The first occurrence of token, ignoring case, replaced.
void ReplaceOnce(std::string& text, std::string_view token, std::string_view value) {
    text = StringReplace(text, token, value, rfIgnoreCase);
}

bool IsWeekendOrHoliday(TDateTime day) {
    const int dow = DayOfTheWeek(day);
    return dow >= 6 || IsMarketHoliday("", day);
}

// Numbers quarters without a break across years, so two dates compare by quarter with plain
// integers: December 2023 gives 2023*4+3 = 8095 and February 2024 gives 2024*4+0 = 8096.
int QuarterIndex(TDateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return y * 4 + (m - 1) / 3;
}

bool IsNumericField(TFieldType t) {
    switch (t) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftLargeint:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
            return true;
        default:
            return false;
    }
}

bool IsDateField(TFieldType t) {
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

// One operand of a field-map expression: the value part of its row line, else the operand as a
// number. False when neither reads as a number.
bool OperandValue(const std::string& operand, const StringList& row, char dcml, double& value) {
    // The row is searched before the operand is read as a number, so a line named like the operand
    // wins. An empty operand, such as the one before the sign in "-5", skips the search.
    const int idx = operand.empty() ? -1 : TCSVDataDL::FindColumnIndex(operand, row);
    const std::string text = idx >= 0 ? Trim(row.ValueFromIndex(idx)) : std::string();
    const std::string& source = text.empty() ? operand : text;
    // The default handed to the parser doubles as the failure mark. It is itself a finite number,
    // so the result is compared with it as well as tested for infinity and NaN.
    constexpr double kNoNumber = -1.7e308;
    value = StrToFloatDecSep(Trim(source), dcml, kNoNumber);
    return value != kNoNumber && std::isfinite(value);
}

// A currency-pair request also takes "from>to", each code passing the symbol test.
bool SymbolFitsRequest(const std::string& s, bool pairRequest) {
    // The first '>' splits the pair; a second one stays in the right-hand code and is judged by
    // the symbol test there.
    const std::size_t gt = s.find('>');
    if (pairRequest && gt != std::string::npos)
        return !HasInvalidSymbolChars(s.substr(0, gt)) && !HasInvalidSymbolChars(s.substr(gt + 1));
    return !HasInvalidSymbolChars(s);
}

}  // namespace csvdatadl_detail

TCSVDataDL::TCSVDataDL() = default;
TCSVDataDL::~TCSVDataDL() = default;

void TCSVDataDL::InitializeSvc(TFsvOps* iFsvOps, CustomIniFile* AScriptFHandle, TDataService* ACallBack,
                               TDLspecList* ADLspecList, DownloadDataTypeSet ADLTypes, TDateTime ACurrentTime,
                               TDateTime AStartDate, TDateTime AEndDate) {
    TBaseSvcDLoader::InitializeSvc(iFsvOps, AScriptFHandle, ACallBack, ADLspecList, ADLTypes, ACurrentTime,
                                   AStartDate, AEndDate);
    // Runs after the base binding because it reads through the script handle.
    ReadCurrencyMap();
}

std::uint8_t TCSVDataDL::ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                        DownloadDataType& ErrDownloadType) {
    const std::uint8_t r = TBaseSvcDLoader::ValidateScript(ErrorNumber, ErrorLine, ErrMessage, ErrDownloadType);
    if (r != 0) return r;
    ReadCurrencyMap();
    return 0;
}

void TCSVDataDL::ReadCurrencyMap() {
    // InitializeSvc and ValidateScript both come here, so the list is emptied first; otherwise a
    // second read would append every pair again.
    CurrencyMapList.Clear();
    if (!FScriptFHandle) return;
    for (const std::string& line : FScriptFHandle->ReadSectionValues("CurrencyMap")) CurrencyMapList.Add(line);
}

std::uint8_t TCSVDataDL::ProcessScript() {
    StringList values;
    // Shared steps of the four download types: a terminated callback or a section that does not
    // exist ends with 0 before the download method is called.
    const auto run = [&](const char* section, std::uint8_t (TCSVDataDL::*op)(const StringList&)) -> std::uint8_t {
        if (FCallBack && FCallBack->Terminated()) return 0;
        return LoadCurrSectionValues(section, values) ? (this->*op)(values) : 0;
    };
    switch (FCurDLtype) {
        case DownloadDataType::dl_SymbolLookUp: return run("SymbolLookUp", &TCSVDataDL::DoSymbolLookUp);
        case DownloadDataType::dl_Current: return run("Current", &TCSVDataDL::DoCurrentPrices);
        case DownloadDataType::dl_Historic: return run("Historic", &TCSVDataDL::DoHistoricPrices);
        case DownloadDataType::dl_Distributions: return run("Distributions", &TCSVDataDL::DoDistributions);
        default: return 0;
    }
}

bool TCSVDataDL::LoadCurrSectionValues(std::string_view SecName, StringList& ASecValues) {
    if (!FScriptFHandle || !FScriptFHandle->SectionExists(SecName)) return false;
    ASecValues.Clear();
    // Global lines go in first so that a section line with the same key can take over their
    // position. With "DecimalChar=," in the global options and "DecimalChar=." in the section, the
    // list holds the single line "DecimalChar=.". A line without '=' has no key and is appended.
    for (const std::string& line : FScriptFHandle->ReadSectionValues("GlobalOptions")) ASecValues.Add(line);
    for (const std::string& line : FScriptFHandle->ReadSectionValues(SecName)) {
        const std::size_t eq = line.find('=');
        const int at = eq == std::string::npos ? -1 : ASecValues.IndexOfName(line.substr(0, eq));
        if (at >= 0)
            ASecValues.Put(at, line);
        else
            ASecValues.Add(line);
    }
    // The delimiter and the repeat line follow each section, becoming empty when the key is
    // absent. RepeatType is replaced only by a stated value and otherwise keeps what it held,
    // "SameLine" at the start.
    RepeatDelim = ASecValues.Values("RepeatDelim");
    RepeatLine = ASecValues.Values("Repeat");
    const std::string type = ASecValues.Values("RepeatType");
    if (!type.empty()) RepeatType = type;
    return true;
}

std::uint8_t TCSVDataDL::FetchCSVLines(const std::string&, const std::string&, StringList&) { return 0; }
std::uint8_t TCSVDataDL::DoSymbolLookUp(const StringList&) { return 0; }
std::uint8_t TCSVDataDL::DoCurrentPrices(const StringList&) { return 0; }
std::uint8_t TCSVDataDL::DoDistributions(const StringList&) { return 0; }
std::uint8_t TCSVDataDL::DoHistoricPrices(const StringList&) { return 0; }

// Works through a pointer to the cache member of the current download type, so each type keeps its
// own code. FCallBack is used without a test here; BuildServiceURL calls this only when there is
// one.
std::string TCSVDataDL::CrumbCodeFor(const StringList& ASecValues, const std::string& Symbol) {
    std::string* cached = nullptr;
    switch (FCurDLtype) {
        case DownloadDataType::dl_Current: cached = &CurDLCrumbCode; break;
        case DownloadDataType::dl_Historic: cached = &HistDLCrumbCode; break;
        case DownloadDataType::dl_Distributions: cached = &DistrDLCrumbCode; break;
        case DownloadDataType::dl_SymbolLookUp: cached = &SymLkupCrumbCode; break;
        default: return {};
    }
    const bool distributions = FCurDLtype == DownloadDataType::dl_Distributions;
    const std::string displayURL = Trim(ASecValues.Values("DisplayURL"));
    // The display page is requested for its own sake: the body and the result code are dropped. It
    // applies to distributions alone, and runs before the cache test, so a cached code does not
    // suppress it.
    const auto fetchDisplayPage = [&] {
        if (!distributions || displayURL.empty()) return;
        std::string ignored;
        FCallBack->GetURLbody(displayURL, Symbol, ignored, "display", displayURL);
    };
    fetchDisplayPage();
    if (!cached->empty()) return *cached;

    const std::string pageURL = Trim(ASecValues.Values("CrumbCodeURL"));
    const std::string tag = ASecValues.Values("CrumbCodeTag");
    if (pageURL.empty() || tag.empty()) return {};
    const std::string url = ReplaceShortText("SLF_Symbol", Symbol, pageURL);
    std::string body;
    // A failed fetch returns before the cache is touched, so the next request tries again.
    if (FCallBack->GetURLbody(url, Symbol, body, "getcc", pageURL) != 0) return {};

    std::string code;
    const std::size_t at = body.find(tag);
    if (at != std::string::npos) {
        // Looks at no more than 255 characters behind the tag, and of the end tag only its first
        // character counts. Without an end tag, or when that character is not found, the code
        // stays empty.
        const std::string rest = body.substr(at + tag.size(), 255);
        const std::string endTag = ASecValues.Values("CrumbCodeEndTag");
        const std::size_t end = endTag.empty() ? std::string::npos : rest.find(endTag[0]);
        if (end != std::string::npos) code = rest.substr(0, end + 1);
        // The cut above keeps the end character, and the quotes are taken off here. For example,
        // the text "abc123", with a comma as end tag is first cut to the quoted word plus the
        // comma, then reduced to abc123.
        if (!code.empty() && code[0] == '"') {
            const std::size_t close = code.find('"', 1);
            code = code.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        // Longer codes are reduced to their last 12 characters. An empty code is stored too, but
        // the cache test treats it as missing, so a later call fetches the page again.
        if (code.size() >= 12) code = code.substr(code.size() - 12);
    }
    *cached = code;
    fetchDisplayPage();
    FCallBack->LogCallAppMsg("CrumbCode=" + code);
    FCallBack->Progress("CrumbCode=" + code);
    return code;
}

void TCSVDataDL::BuildServiceURL(const StringList& ASecValues, const std::string& Symbol, TDateTime AStartDate,
                                 TDateTime AEndDate, bool /*AFirst*/, std::string& AURL) {
    AURL.clear();
    // A batch is a comma list: each symbol is tested on its own, so one bad symbol does not empty the
    // request of the others.
    StringList asked;
    // Strict splitting makes the comma the sole separator, so a space inside a symbol does not
    // break it in two.
    asked.SetStrictDelimiter(true);
    asked.SetDelimitedText(Symbol);
    const std::string baseURL = ASecValues.Values("BaseURL");
    // A template with the target-currency token marks a currency request. The same test in
    // BuildRequestURL decides how the symbol is split, so the two have to agree.
    const bool pairRequest = PosText("tocurr", baseURL) > 0;
    std::string symbols;
    for (int i = 0; i < asked.Count(); ++i) {
        const std::string& s = asked[i];
        if (!csvdatadl_detail::SymbolFitsRequest(s, pairRequest)) {
            Note("Symbol \"" + s + "\" holds characters a request cannot carry; it is left out of the request.");
            continue;
        }
        if (!symbols.empty()) symbols += ',';
        symbols += s;
    }
    // AURL was cleared at the start, so callers recognise a request with nothing left to ask by
    // its empty address.
    if (symbols.empty()) return;

    TDateTime start = DateOf(AStartDate);
    // Moves the start back until the day after it is a trading day. A request for one Saturday
    // starts at Friday; the following Saturday is closed, so it moves to Thursday, and it stops
    // there when Friday is open. The range then takes in Friday's data instead of covering closed
    // days alone.
    if (start == DateOf(AEndDate)) start -= 1;
    while (csvdatadl_detail::IsWeekendOrHoliday(start + 1)) start -= 1;

    std::string crumb;
    // The crumb code comes from the filtered symbols, not from the caller's raw list, and is
    // skipped entirely when the settings choose WinHttp downloads.
    if (FCallBack && !FCallBack->Settings().UseWinHttpDnLoads()) crumb = CrumbCodeFor(ASecValues, symbols);

    const std::string padded = PadText(symbols, StrToIntDef(Trim(ASecValues.Values("PadSymbolLen")), 0), 1, ' ');
    const bool zeroMonths = StrToBoolDef(Trim(ASecValues.Values("ZeroMonthIndex")), false);
    const std::string dcml = ASecValues.Values("DecimalChar");
    // Set anew for each request, falling back to '.', so a separator from an earlier section does
    // not linger. The callback gets the same character so that both read numbers alike.
    DcmlChar = dcml.empty() ? '.' : dcml[0];
    if (FCallBack) FCallBack->DcmlChar = DcmlChar;
    // A failure while filling the template is logged and turned into an empty address, which must
    // not keep any half-filled text.
    try {
        BuildRequestURL(baseURL, padded, start, AEndDate, zeroMonths, crumb, AURL);
    } catch (const std::exception& e) {
        AURL.clear();
        Note(std::string("Could not build the request address: ") + e.what());
    }
}

void TCSVDataDL::BuildRequestURL(std::string_view ATemplate, const std::string& Symbol, TDateTime AStartDate,
                                 TDateTime AEndDate, bool ZeroMonthIndex, const std::string& ACrumbCode,
                                 std::string& AURL) {
    using csvdatadl_detail::ReplaceOnce;
    AURL = std::string(ATemplate);
    if (PosText("tocurr", AURL) == 0) {
        ReplaceOnce(AURL, "SLF_Symbol", Symbol);
    } else {
        // A symbol such as "EUR>USD" names both sides. A lone code is taken as the target with
        // BaseCurrency as the source, so "EUR" under a base of "USD" asks for USD to EUR. The part
        // behind '>' is limited to 10 characters.
        std::string from, to;
        const std::size_t gt = Symbol.find('>');
        if (gt != std::string::npos) {
            from = Symbol.substr(0, gt);
            to = Symbol.substr(gt + 1, 10);
        } else {
            from = BaseCurrency;
            to = Symbol;
        }
        // Mapping comes before the tokens are filled, since the address has to carry the codes the
        // service uses.
        MapCurrencyPair(from, to);
        ReplaceOnce(AURL, "tocurr", to);
        ReplaceOnce(AURL, "frcurr", from);
    }

    // Times of day are dropped so that epoch seconds are taken from whole days.
    const TDateTime startDay = DateOf(AStartDate), endDay = DateOf(AEndDate);
    // The end token alone selects the epoch form; the calendar tokens below are then not looked
    // at.
    if (PosText("UnixToDate", AURL) > 0) {
        ReplaceOnce(AURL, "UnixFromDate", std::to_string(DateToEpochSeconds(startDay)));
        ReplaceOnce(AURL, "UnixToDate", std::to_string(DateToEpochSeconds(endDay)));
    } else {
        int fy = 0, fm = 0, fd = 0, ty = 0, tm = 0, td = 0;
        DecodeDate(startDay, fy, fm, fd);
        DecodeDate(endDay, ty, tm, td);
        // One ".mmm" anywhere switches the month tokens of both dates to names, and the numeric
        // month tokens are not filled in that case.
        if (PosText(".mmm", AURL) > 0) {
            static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
            ReplaceOnce(AURL, "frdate.mmm", kMonths[fm - 1]);
            ReplaceOnce(AURL, "todate.mmm", kMonths[tm - 1]);
        } else {
            // For services that count months from zero: January goes out as 0 and December as 11.
            const int shift = ZeroMonthIndex ? 1 : 0;
            // Longer tokens have to go before their own prefixes. Were "frdate.m" filled first, it
            // would match inside "frdate.mm" and leave a stray "m" behind the number. The same
            // order holds for the days and years below. No leading zero is added in either form.
            ReplaceOnce(AURL, "frdate.mm", std::to_string(fm - shift));
            ReplaceOnce(AURL, "frdate.m", std::to_string(fm - shift));
            ReplaceOnce(AURL, "todate.mm", std::to_string(tm - shift));
            ReplaceOnce(AURL, "todate.m", std::to_string(tm - shift));
        }
        ReplaceOnce(AURL, "frdate.dd", std::to_string(fd));
        ReplaceOnce(AURL, "frdate.d", std::to_string(fd));
        ReplaceOnce(AURL, "todate.dd", std::to_string(td));
        ReplaceOnce(AURL, "todate.d", std::to_string(td));
        // Keeps the leading zero of the short year: 2005 becomes "05", where the remainder alone
        // would give "5".
        const auto twoDigits = [](int y) {
            const std::string s = std::to_string(y % 100);
            return s.size() < 2 ? "0" + s : s;
        };
        ReplaceOnce(AURL, "frdate.yyyy", std::to_string(fy));
        ReplaceOnce(AURL, "frdate.yy", twoDigits(fy));
        ReplaceOnce(AURL, "frdate.y", std::to_string(fy));
        ReplaceOnce(AURL, "todate.yyyy", std::to_string(ty));
        ReplaceOnce(AURL, "todate.yy", twoDigits(ty));
        ReplaceOnce(AURL, "todate.y", std::to_string(ty));
    }

    // Without a code the whole parameter is removed, name included; clearing just the token would
    // send an empty crumb.
    if (ACrumbCode.empty())
        ReplaceOnce(AURL, "&crumb=CrumbCode", "");
    else
        ReplaceOnce(AURL, "CrumbCode", ACrumbCode);
}

void TCSVDataDL::MapCurrencyPair(std::string& FromCurr, std::string& ToCurr) {
    // Each code is looked up once and separately, so a mapped code is not mapped again, and a code
    // absent from the list stays as it came.
    for (std::string* code : {&FromCurr, &ToCurr}) {
        const int at = CurrencyMapList.IndexOfName(Trim(*code));
        if (at >= 0) *code = Trim(CurrencyMapList.ValueFromIndex(at));
    }
}

TDateTime TCSVDataDL::ParseServiceDate(std::string_view DateText, std::string_view DateFormat,
                                       std::string_view MonthNames) {
    // Zero is the parser's failure default here, so text that reads as day zero is refused as
    // well.
    const TDateTime d = ParseDateWithFormat(Trim(DateText), DateFormat, MonthNames, 0);
    if (d == 0) throw Exception(kInvalidServiceDateMsg);
    return d;
}

// Row and FieldMap are matched by position, and the shorter of the two ends the loop. Column 0 is
// not turned into a value; the symbol and date must already be on the item.
TDataItem* TCSVDataDL::AddDataItemFromRow(std::uint8_t RecType, const StringList& Row, TDataItemList& Results,
                                          std::unique_ptr<TDataItem> Item, const StringList& FieldMap) {
    if (!Item || Item->Symbol.empty()) return nullptr;
    if (RecType != csvdatadl_detail::kSLF && DateOf(Item->DataDate) == 0) return nullptr;
    std::vector<std::unique_ptr<TDatum>> values;
    for (int i = 1; i < Row.Count() && i < FieldMap.Count(); ++i) {
        const std::string& entry = FieldMap[i];
        const std::string name = Trim(entry.substr(0, entry.find('=')));
        const int id = name.empty() ? 0 : FieldIdByName(RecType, name);
        // A blank entry skips its column silently, while a name unknown to the record type is
        // logged and skipped. Neither drops the item. Without a callback the value keeps the
        // unknown field type.
        if (id > 0) {
            std::string vName;
            TFieldType vType = TFieldType::ftUnknown;
            if (FCallBack) FCallBack->GetDSVariable(RecType, id, vName, vType);
            values.push_back(std::make_unique<TDatum>(id, Row[i], vType, 0));
            if (RecType == csvdatadl_detail::kSDH && FCallBack) FCallBack->Progress("TempStr=" + Row[i]);
        } else if (!name.empty() && FCallBack) {
            FCallBack->Progress("Invalid field Index specified in Service file. Ignoring field. Str = " +
                                FieldMap.CommaText() + ". Index = " + std::to_string(i));
        }
    }
    Item->DataList = std::move(values);
    Results.push_back(std::move(Item));
    // Results owns the item now; the returned pointer is for further changes while the item
    // remains in the list.
    return Results.back().get();
}

int TCSVDataDL::FindColumnIndex(std::string_view Name, const StringList& List) {
    // The exact pass covers the whole list before the looser one begins. For "Price" over the
    // lines "PriceDate=x" and "Price=5" it finds the second line, where a single mixed pass would
    // stop at the first. The looser pass searches values as well as names.
    for (int i = 0; i < List.Count(); ++i)
        if (SameText(Trim(List.Names(i)), Name)) return i;
    for (int i = 0; i < List.Count(); ++i)
        if (ContainsText(List[i], Name)) return i;
    return -1;
}

// Splits the text into operands and operators, then applies them strictly in order with no
// precedence: 2+3*4 gives 20. The result stays null unless every operand reads as a number, apart
// from a lone operand that names text.
void TCSVDataDL::EvalFieldMapExpr(std::string_view Expr, const StringList& Row, Variant& AResult) {
    AResult = Variant::Null();
    const std::string expr = Trim(Expr);
    if (expr.empty()) return;

    // Operands and the operators between them; text in double quotes is literal.
    std::vector<std::string> operands(1);
    std::vector<char> ops;
    // Quotes keep operator characters inside a name: "P/E" in quotes is one operand, while without
    // them it would be a division of P by E. The quotes themselves are dropped, and the operand is
    // then looked up like the others.
    bool quoted = false;
    for (const char c : expr) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                operands.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '*' || c == '+' || c == '-' || c == '/') {
            ops.push_back(c);
            operands.emplace_back();
        } else {
            operands.back() += c;
        }
    }
    for (std::string& o : operands) o = Trim(o);

    if (ops.empty()) {
        // A lone operand may name a text value of the row.
        const int idx = FindColumnIndex(operands[0], Row);
        const std::string text = idx >= 0 ? Trim(Row.ValueFromIndex(idx)) : std::string();
        if (!text.empty()) {
            AResult = Variant(text);
            return;
        }
    }
    double result = 0;
    if (!csvdatadl_detail::OperandValue(operands[0], Row, DcmlChar, result)) return;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        double v = 0;
        // An operand that is no number leaves no result rather than a made-up 0.
        if (!csvdatadl_detail::OperandValue(operands[k + 1], Row, DcmlChar, v)) return;
        switch (ops[k]) {
            case '*': result *= v; break;
            case '+': result += v; break;
            case '-': result -= v; break;
            case '/':
                if (v != 0) result /= v;
                break;
            default: break;
        }
    }
    // Written as the security update reads numbers back (the process settings), so a fraction
    // survives a "," locale.
    AResult = Variant(FloatToStr(result, ProcessFormatSettings()));
}

void TCSVDataDL::EvalFieldMapSources(const StringList& FieldMap, const StringList& Row, StringList& Fields) {
    Fields.Clear();
    for (int i = 0; i < FieldMap.Count(); ++i) {
        const std::string name = Trim(FieldMap.Names(i));
        if (name.empty()) continue;
        const std::string source = Trim(FieldMap.ValueFromIndex(i));
        int column = 0;
        // A bare number within the row is a column: over the cells ACME, N/A, 1.5 the source 3
        // gives 1.5. Inside an expression such as 3*2 the digits are ordinary operands and do not
        // select columns.
        if (TryStrToInt(source, column) && column >= 1 && column <= Row.Count()) {
            Fields.Add(name + "=" + Row[column - 1]);
            continue;
        }
        Variant v;
        EvalFieldMapExpr(source, Row, v);
        // A source without a result adds no line, so the later update leaves that stored field
        // alone.
        if (!v.IsNull() && !v.IsEmpty()) Fields.Add(name + "=" + v.AsString());
    }
}

void TCSVDataDL::UpdateSecurityFromFields(const std::string& Symbol, const StringList& Fields, TDateTime ADate) {
    using namespace csvdatadl_detail;
    if (Fields.IsEmpty()) return;
    // The first field's name picks the table for the whole list. Names that do not belong to that
    // table are passed over in WriteSecurityFields.
    const int rt = RecTypeFromFieldName(Trim(Fields.Names(0)));
    if (rt <= 0) {
        Note("No table has the field " + Fields.Names(0) + " of the service file; " + Symbol + " is not updated.");
        return;
    }
    if (!FsvOps) return;
    const std::uint8_t recType = static_cast<std::uint8_t>(rt);
    // A row that cannot be read or written costs its own fields only: the price of the row and the
    // rest of the batch go on.
    try {
        WriteSecurityFields(Symbol, Fields, recType, DateOf(ADate));
    } catch (const std::exception& e) {
        Note(Symbol + ": the " + std::string(RecTypeTableName(recType)) + " row could not be written: " + e.what());
    }
}

void TCSVDataDL::WriteSecurityFields(const std::string& Symbol, const StringList& Fields, std::uint8_t recType,
                                     TDateTime day) {
    using namespace csvdatadl_detail;
    std::unique_ptr<TADOrec> rec;
    if (recType == kSFH) {
        // Fundamentals are kept per quarter, so the latest row up to the day is fetched and then
        // either reused or followed by a new one.
        rec = FsvOps->GetLatestSecHistRecToDate(kSFH, Symbol, day, "*", TacSet{});
        // Year and quarter: a first quarter is a new row beside last year's fourth.
        const bool current = rec && rec->IsOnRecord() &&
                             QuarterIndex(rec->TFldValue(sfhf::Date).AsDate()) >= QuarterIndex(day);
        if (!current) {
            if (!rec) return;
            // The record object is reused for the new row; symbol and date are its key data and
            // are set before the other fields. A time of day was already removed by the caller.
            rec->FsAppend();
            rec->SeTFld(sfhf::Symbol, Variant(Symbol));
            rec->SeTFld(sfhf::Date, Variant::FromDate(day));
        }
    } else {
        // Outside the fundamentals a missing row is not created: the test below ends the update
        // instead.
        rec = FsvOps->GetADORecForValue(recType, 1, Symbol, "*");
    }
    if (!rec || !rec->IsOnRecord()) return;

    for (int i = 0; i < Fields.Count(); ++i) {
        const std::string name = Trim(Fields.Names(i));
        const std::string value = Trim(Fields.ValueFromIndex(i));
        const int id = FieldIdByName(recType, name);
        if (id <= 0) continue;
        // On the security list just these three fields may be changed; other names that the table
        // does know are passed over without a note.
        if (recType == kSLF && id != slff::ExDivDates && id != slff::PaymentDates && id != slff::Description) continue;
        const TFieldType type = FieldTypeById(recType, id);
        Variant stored;
        if (IsNumericField(type)) {
            double v = 0;
            // Accepts magnitude letters, so "1.5M" is stored as 1500000. A blank value is skipped
            // quietly, while other unreadable text is also logged.
            if (!TryStrToFloatWithSuffix(value, v)) {
                if (!value.empty())
                    Note(Symbol + ": " + name + " \"" + value + "\" is no number; the stored value is kept.");
                continue;
            }
            stored = Variant(v);
        } else if (IsDateField(type)) {
            TDateTime d = 0;
            if (!TryStrToDateTime(value, d)) {
                if (!value.empty())
                    Note(Symbol + ": " + name + " \"" + value + "\" is no date; the stored value is kept.");
                continue;
            }
            stored = Variant::FromDate(d);
        } else if (type == TFieldType::ftBoolean) {
            bool b = false;
            if (!TryStrToBool(value, b)) {
                if (!value.empty())
                    Note(Symbol + ": " + name + " \"" + value + "\" is neither true nor false; the stored value is kept.");
                continue;
            }
            stored = Variant(b);
        } else {
            stored = Variant(value);
        }
        if (recType == kSLF) {
            if (id == slff::ExDivDates || id == slff::PaymentDates) {
                // A field held by its control bit is skipped before any frequency is worked out.
                if (rec->GetCtrlBit(id == slff::ExDivDates ? kExDivDatesBit : kPaymentDatesBit)) continue;
                std::uint16_t freq = 0;
                const std::string current = rec->TFldText(id);
                // The new schedule keeps the old one's frequency, read from up to three characters
                // behind the 'x': "03/15x4" gives 4. A stored text without 'x' states none, so the
                // frequency stays 0 and no statistics are run.
                const std::size_t x = current.find('x');
                if (x != std::string::npos) {
                    // A schedule holds at most 255 payments a year; more is no frequency at all.
                    const int stated = StrToIntDef(Trim(current.substr(x + 1, 3)), 0);
                    freq = static_cast<std::uint16_t>(stated > 0 && stated <= 255 ? stated : 0);
                    if (freq == 0) {
                        double ttm = 0, fc = 0;
                        TDateTime priorEx = 0, nextPmt = 0;
                        try {
                            // Only freq is used from these results. If the call raises, the
                            // schedule is still written with whatever freq holds.
                            RecordOps()->Set12MonSDHstats(*rec, day, TacClassSets().Dividend | TacClassSets().Interest,
                                                          ttm, fc, freq, priorEx, nextPmt, false);
                        } catch (const std::exception& e) {
                            Note(Symbol + ": the payment frequency could not be worked out: " + e.what());
                        }
                    }
                }
                TDateTime date = 0;
                if (!TryStrToDate(value, date) || DateOf(date) <= 0) {
                    Note(Symbol + ": " + name + " \"" + value + "\" is no date; the stored schedule is kept.");
                    continue;
                }
                // The range test comes before the narrowing cast, because 260 would otherwise wrap
                // to 4 and pass for a real frequency. The one date received serves as both dates
                // of the schedule.
                rec->SeTFld(id, Variant(FormatPaymentSchedule(static_cast<std::uint8_t>(freq <= 255 ? freq : 0), date, date)));
            } else if (!rec->GetCtrlBit(kDescriptionBit)) {
                rec->SeTFld(id, stored);
            }
            continue;
        }
        rec->SeTFld(id, stored);
    }
    if (FCallBack) {
        if (recType == kSLC) rec->SeTFld(slcf::DataSource, Variant(std::string(FCallBack->FDataSrc)));
        if (recType == kSFH) rec->SeTFld(sfhf::DataSource, Variant(std::string(FCallBack->FDataSrc)));
    }
    // The changes gathered in the loop are written together here; a refusal by the database raises
    // and is logged by UpdateSecurityFromFields.
    rec->UpdateBatch();
}

void TCSVDataDL::Note(const std::string& line) const {
    if (FCallBack) FCallBack->Progress(line);
}

std::uint8_t TCSVDataDL::DLTypeToRecType(DownloadDataType DLType) {
    switch (DLType) {
        case DownloadDataType::dl_Current:
        case DownloadDataType::dl_Historic: return csvdatadl_detail::kSPH;
        case DownloadDataType::dl_Distributions: return csvdatadl_detail::kSDH;
        case DownloadDataType::dl_SymbolLookUp: return csvdatadl_detail::kSLF;
        default: return 0;
    }
}

}  // namespace qv
