/*
 * Fetches web pages and form replies over HTTP as UTF-8 text, and writes lists of parsed data
 * items to the database, one row and one transaction per item. The constructor sets the HTTP
 * limits; InitializeCallBack must then succeed before items are stored, because it opens or checks
 * the database, binds the shared query and applies the proxy. DataAvailable builds the key lookup
 * for a record type and passes items to StoreItem, which first turns every value into a plan and
 * only then opens the row. Errors inside StoreItem travel as exceptions to DataAvailable, which
 * rolls back, logs and goes on with the next item. All messages that go through Progress are
 * masked before they reach the status display or the trace.
 */
#include "download/DSrvClBk.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "foundation/fs_Fins.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/net/HttpClient.h"
#include "platform/net/SecretMask.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "service/ServiceSettings.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace dsrvclbk_detail {

// The TacFromCode result that makes DataAvailable store a type 24 item one day after its data
// date.
constexpr std::uint8_t kSplitTac = 29;

// Doubles as the list of record types that can be stored: DataAvailable refuses a type whose title
// is empty, so a new type needs an entry here as well as its key and insert branches.
std::string_view RecTypeTitle(int rt) {
    switch (rt) {
        case 19: return "Security List";
        case 20: return "Security List Computed Data";
        case 22: return "Security Notes History";
        case 23: return "Security Price History";
        case 24: return "Security Dividend History";
        case 25: return "Security Financials History";
        case 26: return "Security Mutual Funds";
        default: return {};
    }
}

// Cuts at the first underscore only, so "SPH_Close" becomes "Close"; a name without one comes back
// whole.
std::string AfterUnderscore(std::string_view name) {
    const auto p = name.find('_');
    return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

// The host part of an address: after "//" up to "/", "?" or "#"; empty without "//".
std::string HostPart(std::string_view url) {
    const auto slashes = url.find("//");
    if (slashes == std::string_view::npos) return {};
    const auto start = slashes + 2;
    const auto end = std::min(url.find_first_of("/?#", start), url.size());
    return std::string(url.substr(start, end - start));
}

bool IsWebAddress(std::string_view url) { return StartsText("http://", url) || StartsText("https://", url); }

// Why url may not be fetched for its template, empty when it may: both are http or https, the
// template names its host literally (no escape a symbol could fill) and url names the same one.
std::string HostRefusal(std::string_view tmpl, std::string_view url) {
    const std::string want = HostPart(tmpl);
    if (!IsWebAddress(tmpl) || want.empty() || want.find('\\') != std::string::npos)
        return fmt::format("the address \"{}\" does not start with http:// or https:// and a fixed host", tmpl);
    // The compared parts include any port, so an address with ":8080" does not match a template
    // without it.
    const std::string got = HostPart(url);
    if (!IsWebAddress(url) || !SameText(want, got))
        return fmt::format("its host \"{}\" is not the host \"{}\" of the service's address template", got, want);
    return {};
}

std::string FirstLine(std::string_view text) {
    std::string line(text);
    // Only a CR LF pair ends the line. Text that starts with the pair is kept whole, since cutting
    // there would leave nothing.
    if (const auto br = line.find("\r\n"); br != std::string::npos && br > 0) line.resize(br);
    return line;
}

// Blanks travel as %20; nothing else of the address is touched.
std::string EncodeBlanks(std::string_view url) { return StringReplace(url, " ", "%20", rfReplaceAll); }

// Returns the charset name in lower case without quotes, or empty when the header names none.
// `text/html; charset="UTF-8"; x=1` gives "utf-8": 8 is the length of "charset=", and the cut at
// ";" comes before the quotes are dropped.
std::string CharsetOf(std::string_view contentType) {
    const std::string lower = LowerCase(contentType);
    const auto p = lower.find("charset=");
    if (p == std::string::npos) return {};
    std::string cs = lower.substr(p + 8);
    cs = cs.substr(0, cs.find_first_of("; \t"));
    cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
    return cs;
}

// The response's charset, else UTF-8 when the bytes are valid UTF-8, else windows-1252.
std::string BodyToUtf8(std::string_view body, std::string_view contentType) {
    const std::string cs = CharsetOf(contentType);
    // A body labelled UTF-8 is not taken at its word but goes on to the validity test below, so a
    // wrongly labelled one still converts. A charset that ConvertEncoding yields nothing for ends
    // up there too.
    if (!cs.empty() && cs != "utf-8" && cs != "utf8") {
        if (cs == "windows-1252" || cs == "cp1252") return Cp1252ToUtf8(body);
        if (auto converted = ConvertEncoding(cs, "UTF-8", body)) return *converted;
    }
    if (IsValidUtf8(body)) return std::string(body);
    return Cp1252ToUtf8(body);
}

// A diagnostic copy's tag becomes part of a file name: only letters, digits, "-" and "_" stay.
std::string SafeTag(std::string_view tag) {
    std::string out;
    // The cast matters: isalnum is undefined for a negative char, which bytes of a non-ASCII tag
    // can be.
    for (const char c : tag)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out += c;
    return out;
}

// One value ready to write: left out (no data), cleared, or set.
struct PlannedValue {
    // NoData leaves the column as it is and is only reported, while Clear writes null. Description
    // is a text that StoreItem writes only if the row's current state permits it.
    enum Kind { NoData, Clear, Set, Description } kind = Set;
    std::string field;
    Variant value;
    // Set only for ftFloat values; the rule that turns a zero price into null looks at it, so
    // currency values are outside that rule.
    bool isFloat = false;
};

// Succeeds only if the whole trimmed text is one number within lo..hi, so "12a" and an empty text
// both fail. Use out only after a true result: it may have been changed on failure.
bool ParseInteger(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    const char* b = t.data();
    // from_chars accepts a minus but no leading plus, so the plus is stepped over by hand.
    if (*b == '+') ++b;
    const auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size() && out >= lo && out <= hi;
}

// Names the columns that may not be negative and whose zero becomes null on a temporary row. Both
// rules apply to record type 23 only.
bool IsPriceColumn(std::string_view field) {
    for (const char* name : {"SPH_Open", "SPH_High", "SPH_Low", "SPH_Close", "SPH_Close8"})
        if (SameText(field, name)) return true;
    return false;
}

// The exception ends the planning of the whole item, not just this field; DataAvailable catches it
// and logs its text.
[[noreturn]] void Refuse(const std::string& field, const std::string& value, std::string_view why) {
    throw Exception(fmt::format("Field {} cannot hold the value \"{}\": {}", field, value, why));
}

}  // namespace dsrvclbk_detail

// The base class takes the terminate callback before the log callback, the reverse of the order
// here. The client is configured at once so that its limits hold from the first request, but the
// proxy is applied only in InitializeCallBack.
TDataService::TDataService(TObject* TempHttpReq, TCallBackFuncType TempCallBackFuncAddress,
                           TCallBackTerminateFuncType TempCallBackTerminateAddress, Connection* ADBConnection,
                           const TServerSettings* settings)
    : TDataServiceBase(TempHttpReq, std::move(TempCallBackTerminateAddress), std::move(TempCallBackFuncAddress),
                       settings),
      shared_db_(ADBConnection),
      target_(std::make_unique<Query>()) {
    ConfigureClient();
}

TDataService::~TDataService() = default;

void ApplyDownloadClientSettings(HttpClient& http) {
    http.SetMinTls12(true);
    // With redirects off, a server cannot send the request on to a host other than the one
    // HostRefusal compared.
    http.SetFollowRedirects(false);
    const auto secs = [](const char* name, std::int64_t def) {
        // A day at most, so an absurd value cannot overflow the milliseconds.
        constexpr std::int64_t kMaxSecs = 24 * 3600;
        const std::int64_t v = ReadSrvConfigInteger(name, def);
        // Zero or a negative setting falls back to the default before the cap is applied. A
        // setting of 30 gives 30000 ms; 100000 is capped at 86400 seconds, or 86,400,000 ms, which
        // still fits a 32-bit long.
        return static_cast<long>(std::min(v > 0 ? v : def, kMaxSecs) * 1000);
    };
    http.SetConnectTimeoutMs(secs(kDLConnectTimeOutSecsValue, kDefaultDLConnectTimeOutSecs));
    http.SetReadTimeoutMs(secs(kDLReadTimeOutSecsValue, kDefaultDLReadTimeOutSecs));
    http.SetTotalTimeoutMs(secs(kDLRequestMaxSecsValue, kDefaultDLRequestMaxSecs));
    const std::int64_t maxBody = ReadSrvConfigInteger(kDLMaxBodyBytesValue, kDefaultDLMaxBodyBytes);
    // A limit of zero or less does not mean unlimited; the default size applies instead.
    http.SetMaxBodyBytes(maxBody > 0 ? maxBody : kDefaultDLMaxBodyBytes);
    if (const std::string caFile = ReadSrvConfigString(kDownloadCAFileValue, ""); !caFile.empty())
        http.SetCaFile(caFile);
}

// Runs from the constructor and again from InitializeCallBack, so it must stay repeatable. The
// diagnostics switch is read here and kept, so a changed setting has no effect on GetURLbody until
// the next run.
void TDataService::ConfigureClient() {
    ApplyDownloadClientSettings(Http());
    Http().SetIPv4Only(true);
    Http().SetUserAgent("QVOrvandel");
    diagnostics_ = ReadSrvConfigBool(kDLDiagnosticsValue, false);
}

// Returns false without touching the query, the client or the initialized flag when no database is
// available. A connection handed to the constructor is only asked whether it is connected;
// otherwise the service opens its own handle.
bool TDataService::InitializeCallBack() {
    bool opened = false;
    if (shared_db_) {
        opened = shared_db_->Connected();
    } else {
        opened = GetAndOpenDBHandle(QuorvelDBHandle(), nullptr, true, kQuorvelDBName, Settings());
    }
    if (!opened) Progress("Could Not connect to Quorvel Database. Cannot continue.");
    // Set before the early return, so the directory is known even when the database could not be
    // opened.
    QVRunTimeDir = Settings().GetInstallationDir();
    if (!opened) return false;
    target_->SetConnection(&QVDBHandle());
    target_->SetLockType(ltOptimistic);
    // The limits and the diagnostics switch as they stand now: a thread that makes its callback
    // anew (symbol activation, a manual download job) takes changed settings.
    ConfigureClient();
    proxy_applied_ = SetProxyParams(Http(), false);
    callback_initialized_ = true;
    Progress(std::string("  End TDataService.InitializeCallBack with Proxy = ") + (proxy_applied_ ? "True" : "False"));
    return true;
}

// Throws on any response that is not Ok, so a returned text always comes from a successful answer.
// The numeric status stands in when the server sent no status line.
std::string TDataService::FetchText(const std::string& url) {
    std::string raw;
    const HttpResponse r = Http().Get(url, raw);
    if (!r.Ok())
        throw Exception(fmt::format("The server answered {}", r.status_line.empty() ? std::to_string(r.status)
                                                                                      : r.status_line));
    return dsrvclbk_detail::BodyToUtf8(raw, r.Header("Content-Type"));
}

// Returns 0 with the page in URLBody, or 2 with URLBody empty. A failure shows only in the trace,
// not in the progress messages.
std::uint8_t TDataService::IdHttpGetSSLURL(const std::string& Url, std::string& URLBody) {
    try {
        URLBody = FetchText(dsrvclbk_detail::EncodeBlanks(Url));
        return 0;
    } catch (const std::exception& e) {
        // DebugTrace is called directly here, past LogCallAppMsg, so the masking has to be done on
        // the spot.
        DebugTrace(MaskSecrets(std::string(" In TDataService.IdHttpGetSSLURL. ") + e.what()));
        URLBody.clear();
        return 2;
    }
}

// Returns 0 on success, 1 when the host is refused or a plain http fetch fails, and 2 when an
// https fetch fails; URLBody is empty in every case but success. The host is compared only when
// AddressTemplate is given.
std::uint8_t TDataService::GetURLbody(const std::string& GetUrlStr, const std::string& Symbol, std::string& URLBody,
                                      const std::string& FnameTag, std::string_view AddressTemplate) {
    (void)Symbol;
    URLBody.clear();
    std::string url = dsrvclbk_detail::FirstLine(GetUrlStr);
    if (!AddressTemplate.empty()) {
        // Both sides are cut to their first line before the comparison, so the host that is
        // checked belongs to the same text that is fetched afterwards.
        if (const std::string why = dsrvclbk_detail::HostRefusal(dsrvclbk_detail::FirstLine(AddressTemplate), url);
            !why.empty()) {
            Progress(fmt::format("Not fetching {} : {}. Check the symbol and the address in the service file.", url,
                                 why));
            return 1;
        }
    }
    url = dsrvclbk_detail::EncodeBlanks(url);
    if (StartsText("https", url)) {
        std::uint8_t result = 2;
        try {
            URLBody = FetchText(url);
            result = 0;
        } catch (const std::exception& e) {
            URLBody.clear();
            DebugTrace(MaskSecrets(std::string(" In TDataService.GetURLbody. ") + e.what()));
            Progress("GetURLbody exception");
            result = 2;
        }
        // Copies are written after failures as well. URLBody is empty then, so the body copy does
        // not go on showing the page of an earlier fetch.
        if (diagnostics_) {
            SaveDiagnosticCopy("WinInetUrlresultBody", FnameTag, URLBody, true);
            SaveDiagnosticCopy("WinInetUrl", FnameTag, url, false);
        }
        if (result != 0)
            Progress("WinGetSSLURL failed");
        else
            Progress("WinGetSSLURL success, BriefURLbody=" + Utf8Truncate(URLBody, 250) + "...");
        return result;
    }
    Progress("Getting URL : " + url);
    try {
        URLBody = FetchText(url);
        return 0;
    } catch (const std::exception& e) {
        URLBody.clear();
        Progress(std::string("Getting URL Exception - ") + e.what() + " for : " + url);
        return 1;
    }
}

// Writes one masked text file per prefix and tag, replacing the last one. Standard exceptions end
// here as a trace line, so a full disk or a missing right cannot turn a good download into a
// failed one.
void TDataService::SaveDiagnosticCopy(const std::string& prefix, const std::string& FnameTag, const std::string& text,
                                      bool deleteOlder) {
    try {
        const std::string dir = GetUserDataPath() + "TempDLfolder/";
        // The error code overloads do not throw on file system errors, and the code is not
        // examined: a folder that could not be made shows up only when the file itself is written.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string path = dir + prefix + dsrvclbk_detail::SafeTag(FnameTag) + ".txt";
        if (deleteOlder) std::filesystem::remove(path, ec);
        ReplaceOptions options;
        // Read and write for the owning account only, since the copies hold downloaded content.
        options.newFileMode = 0600;
        options.keepModeAndOwner = false;
        FileReplacement file(path, options);
        file.Write(MaskSecrets(text));
        file.Commit();
    } catch (const std::exception& e) {
        DebugTrace(std::string(" In TDataService.SaveDiagnosticCopy. ") + e.what());
    }
}

// DataStr holds one "name=value" pair per line. Returns 0 on success and 1 when the host is
// refused, but throws when the server answers with an error, so a caller has to handle both,
// unlike with GetURLbody.
std::uint8_t TDataService::PostURL(const std::string& PostURLStr, const std::string& DataStr, std::string& URLBody,
                                   std::string_view AddressTemplate) {
    URLBody.clear();
    if (!AddressTemplate.empty()) {
        if (const std::string why = dsrvclbk_detail::HostRefusal(AddressTemplate, PostURLStr); !why.empty()) {
            Progress(fmt::format("Not posting to {} : {}. Check the symbol and the address in the service file.",
                                 PostURLStr, why));
            return 1;
        }
    }
    std::vector<std::pair<std::string, std::string>> fields;
    std::string rest = DataStr;
    // The last line needs no line break: end becomes the size and start one more, which ends the
    // loop. Blank lines are skipped, and a CR before the LF is dropped.
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        std::string line = rest.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            // Only the first "=" splits, so "a=b=c" is sent as field "a" with value "b=c". A line
            // without "=" becomes a field with an empty value.
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                fields.emplace_back(line, "");
            else
                fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        start = end + 1;
    }
    std::string raw;
    const HttpResponse r = Http().PostForm(dsrvclbk_detail::EncodeBlanks(PostURLStr), fields, raw);
    if (!r.Ok())
        throw Exception(MaskSecrets(fmt::format("Posting to {} failed: the server answered {}", PostURLStr,
                                                r.status_line.empty() ? std::to_string(r.status) : r.status_line)));
    URLBody = dsrvclbk_detail::BodyToUtf8(raw, r.Header("Content-Type"));
    return 0;
}

// Looks up the column for a field id of a record type. An unknown id gives false, an empty name
// and ftUnknown, so vName and vType are set either way.
bool TDataService::GetDSVariable(std::uint8_t Rectype, int FieldIndex, std::string& vName, TFieldType& vType) const {
    vName = std::string(FieldNameById(Rectype, FieldIndex));
    vType = vName.empty() ? TFieldType::ftUnknown : FieldTypeById(Rectype, FieldIndex);
    return !vName.empty();
}

bool TDataService::Progress(const std::string& CommentStr) {
    // In this format "nn" stands for minutes, because "mm" would be the month.
    LogCallAppMsg(FormatDateTime("hh:nn:ss:zzz", TheClock().Now()) + " " + CommentStr);
    return true;
}

// Masks once and hands the same masked text to both outputs, so callers can pass addresses and
// error texts as they are.
void TDataService::LogCallAppMsg(const std::string& MessageStr) {
    const std::string masked = MaskSecrets(MessageStr);
    UpdateStatus(masked);
    DebugTrace(" In TDataService.LogCallAppMsg. " + masked);
}

namespace dsrvclbk_detail {

// One datum as it will be written; nullopt when it is not stored (no field for a value of no type,
// or a type never stored). Raises, naming field and value, when the text does not read as its type:
// the item is then refused before its row is touched.
std::optional<PlannedValue> PlanValue(const TDatum& d, std::uint8_t Rectype, char decimal, const std::string& table) {
    PlannedValue pv;
    pv.field = std::string(FieldNameById(Rectype, d.ItemType));
    // The error code is checked before anything else: the text is not read at all, and StoreItem
    // lists the field under "No Data".
    if (d.DataErrorCode != 0) {
        pv.kind = PlannedValue::NoData;
        return pv;
    }
    const std::string& text = d.ItemValue;
    const std::string blank = Trim(text);
    switch (d.ItemDataType) {
        case TFieldType::ftUnknown:
            // A value of no type is stored as plain text if its id names a column, and dropped
            // quietly if not. A typed value without a column raises an exception at the end
            // instead.
            if (pv.field.empty()) return std::nullopt;
            pv.value = Variant(text);
            break;
        case TFieldType::ftString:
            // The capitalised text is only a proposal at this point, because the decision needs
            // the stored row, which is not open yet.
            if (Rectype == 19 && SameText(pv.field, "SLF_Description")) {
                pv.kind = PlannedValue::Description;
                pv.value = Variant(CapitalizeWords(text, true, true));
            } else {
                pv.value = Variant(text);
            }
            break;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger: {
            std::int64_t v = 0;
            const bool small = d.ItemDataType == TFieldType::ftSmallint;
            // The range follows the column type, so "40000" is refused as a smallint but accepted
            // as an integer, and the cast below cannot lose digits. Empty text is refused here,
            // whereas for numbers with decimals it clears the column.
            if (!ParseInteger(text, small ? -32768 : std::numeric_limits<std::int32_t>::min(),
                              small ? 32767 : std::numeric_limits<std::int32_t>::max(), v))
                Refuse(pv.field, text, "it is no whole number in the column's range");
            pv.value = Variant(static_cast<std::int32_t>(v));
            break;
        }
        case TFieldType::ftBoolean:
            if (text.empty()) {
                pv.kind = PlannedValue::Clear;
            } else {
                // Empty text has already cleared the column; text that does not read as a boolean
                // is stored as false, not refused.
                pv.value = Variant(StrToBoolDef(blank, false));
            }
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency: {
            if (blank.empty()) {
                pv.kind = PlannedValue::Clear;
                break;
            }
            // NaN as the fallback lets the one isfinite test below catch unreadable text and
            // infinities alike, without confusing them with a real zero.
            const double v = StrToFloatDecSep(text, decimal, std::numeric_limits<double>::quiet_NaN());
            if (!std::isfinite(v)) Refuse(pv.field, text, "it is no number");
            if (Rectype == 23 && v < 0 && IsPriceColumn(pv.field)) Refuse(pv.field, text, "a price is never negative");
            if (d.ItemDataType == TFieldType::ftCurrency) {
                // Currency is held in ten-thousandths: 12.34567 becomes 123456.7, is rounded to
                // 123457 and so stored as 12.3457.
                const double scaled = std::round(v * 10000.0);
                // Keeps the cast to a 64-bit integer defined; its limit is about 9.22e18, a little
                // above this bound.
                if (std::fabs(scaled) >= 9.2e18) Refuse(pv.field, text, "it is out of range");
                pv.value = Variant(Currency::FromRaw(static_cast<std::int64_t>(scaled)));
            } else {
                pv.value = Variant(v);
                pv.isFloat = true;
            }
            break;
        }
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: {
            // Empty text clears the column. Anything else must parse as the datum's own type, so
            // no default date is ever stored for text that cannot be read.
            if (text.empty()) {
                pv.kind = PlannedValue::Clear;
                break;
            }
            TDateTime v = 0;
            const bool ok = d.ItemDataType == TFieldType::ftDate   ? TryStrToDate(blank, v)
                            : d.ItemDataType == TFieldType::ftTime ? TryStrToTime(blank, v)
                                                                   : TryStrToDateTime(blank, v);
            if (!ok) Refuse(pv.field, text, "it is no date or time");
            pv.value = Variant::FromDate(v);
            break;
        }
        default: return std::nullopt;
    }
    // Throwing here refuses the whole item, so a wrong field id does not end in a partly filled
    // row.
    if (pv.field.empty()) throw Exception(fmt::format("Field id {} is no field of table {}", d.ItemType, table));
    return pv;
}

}  // namespace dsrvclbk_detail

// Returns true when a row was inserted and false when one was found. The shared query must be
// closed and hold the SQL that DataAvailable builds for this Rectype. On an exception the edit and
// the transaction may still be open, and undoing them is left to the caller.
bool TDataService::StoreItem(const TDataItem& item, std::uint8_t Rectype, TDateTime keyDate,
                             std::vector<std::string>& noData) {
    using dsrvclbk_detail::PlannedValue;
    const std::string table(RecTypeTableName(Rectype));
    const std::string prefix(RecTypeFieldPrefix(Rectype));
    const std::string src = FDataSrc.str();
    // Every value is read before the row is touched: a value that does not read refuses the item.
    std::vector<PlannedValue> plan;
    for (const auto& d : item.DataList)
        if (auto pv = dsrvclbk_detail::PlanValue(*d, Rectype, DcmlChar, table)) plan.push_back(std::move(*pv));

    Query& q = *target_;
    Connection& db = QVDBHandle();
    // Starts after planning, so an item refused for its values has no transaction to undo.
    db.BeginTrans();
    // The parameters bound for each type must match the placeholders in DataAvailable's key SQL.
    // Type 20 is looked up by symbol alone although it has a date.
    q.Parameters().ParamByName("SY").SetAsString(item.Symbol);
    if (Rectype == 22 || Rectype == 23 || Rectype == 24 || Rectype == 25)
        q.Parameters().ParamByName("SD").SetAsDate(keyDate);
    // The same cut to 3 is used when the code is inserted; with a different one the next lookup
    // would miss the row.
    if (Rectype == 24) q.Parameters().ParamByName("SC").SetAsString(Utf8Truncate(item.DividendCode, 3));
    if (Rectype == 25) q.Parameters().ParamByName("SP").SetAsInteger(item.PeriodSize);
    q.Open();
    const bool found = !q.IsEmpty();
    bool writeValues = true;
    if (found) {
        q.Edit();
        if (Rectype == 23) {
            const std::string rowSrc = Trim(q.FieldByName("SPH_DataSource").AsString());
            // An existing price row is overwritten only if it is temporary, has no source, or came
            // from this same source. A final row from source A therefore keeps its values when
            // source B delivers that day, and the item still counts as an edit.
            writeValues = q.FieldByName("SPH_TempRecord").AsBoolean() || rowSrc.empty() || SameText(rowSrc, src);
        }
    } else {
        q.Insert();
        q.FieldByName(prefix + "Symbol").SetAsString(item.Symbol);
        switch (Rectype) {
            // As the date is not part of this type's key, it is set on insert only; on an existing
            // row it changes only if the item carries it as a value.
            case 20: q.FieldByName("SLC_LatestPriceDate").SetAsDateTime(keyDate); break;
            case 22: q.FieldByName("SNH_Date").SetAsDateTime(keyDate); break;
            case 23:
                q.FieldByName("SPH_Date").SetAsDateTime(keyDate);
                q.FieldByName("SPH_DataSource").SetAsString(src);
                break;
            case 24:
                q.FieldByName("SDH_Date").SetAsDateTime(keyDate);
                // Takes the key date, so for a split this too is the day after the data date.
                q.FieldByName("SDH_ExDate").SetAsDateTime(keyDate);
                q.FieldByName("SDH_DividendCode").SetAsString(Utf8Truncate(item.DividendCode, 3));
                q.FieldByName("SDH_DataSource").SetAsString(src);
                break;
            case 25:
                q.FieldByName("SFH_Date").SetAsDateTime(keyDate);
                q.FieldByName("SFH_PeriodSize").SetAsInteger(item.PeriodSize);
                q.FieldByName("SFH_DataSource").SetAsString(src);
                break;
            case 26: q.FieldByName("SMF_DataSource").SetAsString(src); break;
            default: break;
        }
    }
    // A zero price is null on a row that is temporary once written: the item's own flag counts
    // wherever it stands among the values, else the stored row's.
    bool temporary = Rectype == 23 && q.FieldByName("SPH_TempRecord").AsBoolean();
    // This pass runs before any value is written, because a price may stand ahead of the flag in
    // the list. If the flag occurs twice the last one counts, and a cleared flag means not
    // temporary.
    if (Rectype == 23)
        for (const PlannedValue& pv : plan)
            if (SameText(pv.field, "SPH_TempRecord") && pv.kind != PlannedValue::NoData)
                temporary = pv.kind == PlannedValue::Set && pv.value.AsBoolean();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        PlannedValue& pv = plan[i];
        if (pv.kind == PlannedValue::NoData) {
            noData.push_back(dsrvclbk_detail::AfterUnderscore(pv.field));
            continue;
        }
        if (!writeValues) continue;
        // Comes after the writeValues test, so a row whose values are withheld keeps its old
        // source.
        if (i == 0 && (Rectype == 23 || Rectype == 24 || Rectype == 25 || Rectype == 26))
            q.FieldByName(prefix + "DataSource").SetAsString(src);
        Field& f = q.FieldByName(pv.field);
        switch (pv.kind) {
            case PlannedValue::Clear: f.Clear(); break;
            case PlannedValue::Description: {
                Field* bits = q.FindField("SLF_ProgCtrlBits");
                // Bit 7, value 128, protects the description: 128 gives 1 and locks it, 127 gives
                // 0. A missing column or a null counts as unlocked, and even then only a blank
                // description is filled.
                const bool locked = bits && !bits->IsNull() && ((bits->AsLargeInt() >> 7) & 1) != 0;
                if (!locked && Trim(f.AsString()).empty()) f.SetAsVariant(pv.value);
                break;
            }
            default:
                // On a temporary row a price of 0.0 is stored as null, while on a final row zero
                // stays zero.
                if (Rectype == 23 && pv.isFloat && pv.value.AsDouble() == 0.0 &&
                    dsrvclbk_detail::IsPriceColumn(pv.field) && temporary)
                    f.Clear();
                else
                    f.SetAsVariant(pv.value);
                break;
        }
        // Close8 follows every write of the close, a cleared one too.
        if (Rectype == 23 && pv.kind != PlannedValue::Description && SameText(pv.field, "SPH_Close"))
            if (Field* close8 = q.FindField("SPH_Close8")) {
                // Asks the field and not the plan, since a zero close on a temporary row was
                // planned as Set but has just been cleared. Close8 then becomes null too, unless
                // the item brings its own Close8 later in the list.
                if (f.IsNull())
                    close8->Clear();
                else
                    close8->SetAsVariant(pv.value);
            }
    }
    // Post and commit come last, so the row is saved with all its values or, once the caller rolls
    // back, not at all.
    q.Post();
    db.CommitTrans();
    return !found;
}

// Returns false for a null or empty list or an unknown type. True means the list was worked
// through, not that every item was stored: failed items are only logged.
bool TDataService::DataAvailable(const TDataItemList* DataHolder, std::uint8_t Rectype) {
    if (!DataHolder) return false;
    const std::string_view title = dsrvclbk_detail::RecTypeTitle(Rectype);
    if (title.empty()) {
        Progress("Unknown Table Type : " + std::to_string(Rectype));
        return false;
    }
    if (DataHolder->empty()) return false;
    Progress(fmt::format("Updating Database : {} records for Table Type : {}", DataHolder->size(), title));

    const std::string table(RecTypeTableName(Rectype));
    const std::string shortTable = dsrvclbk_detail::AfterUnderscore(table);
    std::string keySql;
    switch (Rectype) {
        case 19: keySql = "SLF_Symbol = :SY"; break;
        case 20: keySql = "SLC_Symbol = :SY"; break;
        case 22: keySql = "SNH_Symbol = :SY and SNH_Date = :SD"; break;
        case 23: keySql = "SPH_Symbol = :SY and SPH_Date = :SD"; break;
        case 24: keySql = "SDH_Symbol = :SY and SDH_Date = :SD and SDH_DividendCode = :SC"; break;
        case 25: keySql = "SFH_Symbol = :SY and SFH_Date = :SD and SFH_PeriodSize = :SP"; break;
        // Unknown types have already been turned away by the title test, so only type 26 gets
        // here.
        default: keySql = "SMF_Symbol = :SY"; break;
    }
    const std::string sql = "Select * from " + table + " where " + keySql;
    Query& q = *target_;
    q.Close();
    q.SetConnection(&QVDBHandle());
    q.SetLockType(ltOptimistic);
    // Repeated calls for the same record type keep the statement already set; StoreItem only
    // changes its parameters.
    if (q.SQL() != sql) q.SetSQL(sql);
    Connection& db = QVDBHandle();

    std::string pendingAction;
    std::vector<std::string> noData;
    // Writes the pending action and the collected field names as one line under the given symbol,
    // then empties both so that nothing is reported twice.
    const auto logPending = [&](const std::string& symbol) {
        std::string line = symbol + ": " + pendingAction;
        if (!noData.empty()) {
            line += "   No Data: [";
            for (std::size_t i = 0; i < noData.size(); ++i) line += (i ? ", " : "") + noData[i];
            line += "]";
        }
        Progress(line);
        pendingAction.clear();
        noData.clear();
    };
    std::string prevSymbol;
    TDateTime prevDate = -1;
    bool havePrev = false;
    const std::size_t count = DataHolder->size();
    for (std::size_t k = 0; k < count; ++k) {
        const TDataItem& item = *(*DataHolder)[k];
        const std::string symbol = item.Symbol;
        // The whole part of a date value is the day, so 45000.25 and 45000.75 both become 45000
        // and address the same row.
        const TDateTime day = std::floor(item.DataDate);
        // Compares only with the last item that was tried, so the order of the list matters and
        // the first of two neighbours wins. A failed item counts as tried; one without values does
        // not.
        if (item.DataList.empty() || (havePrev && symbol == prevSymbol && day == prevDate)) continue;
        TDateTime keyDate = day;
        // For a split on day 45000 the row is stored under 45001, while the comparison with the
        // previous item and the error text keep using 45000.
        if (Rectype == 24 && TacFromCode(Utf8Truncate(item.DividendCode, 3)) == dsrvclbk_detail::kSplitTac)
            keyDate += 1;

        try {
            const bool inserted = StoreItem(item, Rectype, keyDate, noData);
            if (pendingAction.empty())
                pendingAction = (inserted ? "Inserting Data into " : "Editing Data in ") + shortTable;
        } catch (const std::exception& e) {
            const std::string dateText = DateToStr(day);
            Progress(symbol + " " + dateText + " Exception: " + e.what());
            // The edit is cancelled before the rollback so that the query can be closed and used
            // again. Both steps are conditional because a refused value throws before the query is
            // open or a transaction exists.
            if (q.Active() && (q.State() == dsEdit || q.State() == dsInsert)) q.Cancel();
            if (db.InTransaction()) db.RollbackTrans();
            pendingAction = "Failed Posting record to " + shortTable + ". Continuing with next record. " + symbol + " " +
                            dateText;
        }
        // StoreItem opens the query anew with the next item's parameters, so it must be closed
        // after a success and a failure alike.
        q.Close();
        if (symbol != prevSymbol || k + 1 == count) logPending(symbol);
        prevSymbol = symbol;
        prevDate = day;
        havePrev = true;
        // Adds up on long lists: 10,000 items spend at least 50 seconds in these pauses.
        PauseMs(5);
    }
    // A skipped last item still leaves the line of the one before it.
    if (!pendingAction.empty() || !noData.empty()) logPending(prevSymbol);
    PauseMs(50);
    return true;
}

// Has to run before the factory is asked for a service. The factory receives the terminate
// callback first and the log callback second, and the constructor wants them the other way round.
void RegisterDownloadDataService() {
    SetDataServiceFactory([](TObject* request, TCallBackTerminateFuncType terminated, TCallBackFuncType log) {
        return std::make_unique<TDataService>(request, std::move(log), std::move(terminated));
    });
}

}  // namespace qv
