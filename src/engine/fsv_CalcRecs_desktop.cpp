// The desktop program's calculation queries and record fetches. Most queries travel as fixed byte
// records (little-endian numbers, single-byte short strings, UTF-16 answers) that come back whole with
// the answer fields written in.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "finops/FAcalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/JobSubmitter.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"
#include "service/AuJobSub.h"

namespace qv::desk_detail {

constexpr std::uint8_t kAnswered = 0;
constexpr std::uint8_t kNotAnswered = 1;
constexpr std::uint8_t kNoAccounts = 3;
constexpr std::uint8_t kOutsideWindow = 5;

// NAV request.
constexpr std::size_t kNavBytes = 88;
constexpr std::size_t kNavPortfolioAt = 0;
constexpr std::size_t kNavPortfolioChars = 22;
constexpr std::size_t kNavDateAt = 48;
constexpr std::size_t kNavTacAt = 56;
constexpr std::size_t kNavPriceAt = 64;
constexpr std::size_t kNavFlagAt = 72;
// Missing-prices request.
constexpr std::size_t kMissBytes = 4122;
constexpr std::size_t kMissAcctAt = 0;
constexpr std::size_t kMissAcctChars = 22;
constexpr std::size_t kMissTextAt = 24;
constexpr std::size_t kMissTextChars = 2048;
// Account-count request.
constexpr std::size_t kCountBytes = 4;
// User-parameter request.
constexpr std::size_t kParamBytes = 2122;
constexpr std::size_t kParamRepAt = 0;
constexpr std::size_t kParamRepChars = 20;
constexpr std::size_t kParamNameAt = 21;
constexpr std::size_t kParamNameChars = 50;
constexpr std::size_t kParamValueAt = 72;
constexpr std::size_t kParamValueChars = 1024;
// Capital-commitment quantity request.
constexpr std::size_t kQtyBytes = 72;
constexpr std::size_t kQtyAcctAt = 0;
constexpr std::size_t kQtyAcctChars = 22;
constexpr std::size_t kQtyDateAt = 24;
constexpr std::size_t kQtyTacAt = 32;
constexpr std::size_t kQtySymbolAt = 33;
constexpr std::size_t kQtySymbolChars = 17;
constexpr std::size_t kQtyCloseAt = 56;
constexpr std::size_t kQtyPriceAt = 64;

// The intraday window, in milliseconds of the day at UTC-5: strictly after 08:00, strictly before 22:00.
constexpr double kWindowZoneHours = -5.0;
constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kWindowOpensMs = 8 * 3'600'000;
constexpr std::int64_t kWindowClosesMs = 22 * 3'600'000;

using Bytes = std::vector<std::uint8_t>;

// A short string: its length byte (read as the capacity when larger), then code page 1252 characters.
std::string ReadShortStr(const Bytes& b, std::size_t at, std::size_t capacity) {
    const std::size_t length = std::min<std::size_t>(b[at], capacity);
    return Trim(Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(b.data() + at + 1), length)));
}

double ReadDouble(const Bytes& b, std::size_t at) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

void WriteDouble(Bytes& b, std::size_t at, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The text as UTF-16 code units with a 0 unit after them; the field (maxChars units and the 0 unit)
// is cleared first. The caller has cut the text to fit.
void WriteWideText(Bytes& b, std::size_t at, std::size_t maxChars, std::u16string_view text) {
    std::memset(b.data() + at, 0, (maxChars + 1) * 2);
    std::uint8_t* out = b.data() + at;
    for (const char16_t u : text.substr(0, maxChars)) {
        *out++ = static_cast<std::uint8_t>(u & 0xFF);
        *out++ = static_cast<std::uint8_t>(u >> 8);
    }
}

// The whole lines that fit in maxUnits code units; when not even the first one does, as much of it as
// fits without splitting a surrogate pair.
std::u16string_view WholeLinesThatFit(std::u16string_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) return text;
    const std::size_t lastBreak = text.substr(0, maxUnits).find_last_of(u'\n');
    if (lastBreak != std::u16string_view::npos) return text.substr(0, lastBreak + 1);
    return Utf16Prefix(text, maxUnits);
}

// A request record of `size` bytes from a byte array of at least that many; false (nothing read)
// for anything else.
bool ReadRecord(const Variant& v, std::size_t size, Bytes& into) {
    if (!v.IsArray() || (v.VarType() & varTypeMask) != varByte || static_cast<std::size_t>(v.ArrayCount()) < size)
        return false;
    into.assign(size, 0);
    VarArrayToBuffer(into.data(), v, static_cast<int>(size));
    return true;
}

// The time of day at UTC-5, in whole milliseconds (rounded, so that 08:00 does not come out a hair
// after or before itself), for a server clock offsetHours from UTC.
std::int64_t WindowTimeOfDayMs(TDateTime now, double offsetHours) {
    const double zoned = now + (kWindowZoneHours - offsetHours) / 24.0;
    const auto ms = static_cast<std::int64_t>(std::llround((zoned - std::floor(zoned)) * kMsPerDay));
    return ms % kMsPerDay;
}

// The account numbers of a comma list, blank items dropped.
StringList AccountItems(const std::string& commaList) {
    StringList items;
    items.SetCommaText(commaList);
    StringList accounts;
    for (int i = 0; i < items.Count(); ++i) {
        const std::string acct = Trim(items[i]);
        if (!acct.empty()) accounts.Add(acct);
    }
    return accounts;
}

// The comparators a where item of a client may use; blanks around one are ignored.
bool IsClientComparator(std::string_view cmp) {
    static constexpr std::array<std::string_view, 10> kComparators = {
        "=", "<>", "<", "<=", ">", ">=", "in", "Like", "LatestPrior", "EarliestNext"};
    for (const std::string_view k : kComparators)
        if (SameText(k, cmp)) return true;
    return false;
}

struct ClientWhereItem {
    int fldId = 0;
    std::string comparator;
    std::string value;
};

// "field,unused,comparator,value": the value is the rest of the item, so an "in" list keeps its commas.
ClientWhereItem ParseWhereItem(std::uint8_t rectype, std::string_view item) {
    std::array<std::string_view, 3> head;
    std::size_t start = 0;
    for (std::string_view& part : head) {
        const std::size_t comma = item.find(',', start);
        if (comma == std::string_view::npos)
            throw Exception("The where item \"" + std::string(item) +
                            "\" is refused; give field name, (unused), comparator and value separated by commas.");
        part = item.substr(start, comma - start);
        start = comma + 1;
    }
    ClientWhereItem w;
    const std::string field = Trim(head[0]);
    w.fldId = FieldIdByName(rectype, field);
    if (w.fldId <= 0)
        throw Exception("The where item \"" + std::string(item) + "\" names \"" + field + "\", which is no column of " +
                        std::string(RecTypeTableName(rectype)) + ".");
    w.comparator = Trim(head[2]);
    if (!IsClientComparator(w.comparator))
        throw Exception("The where item \"" + std::string(item) + "\" has the comparator \"" + w.comparator +
                        "\"; give =, <>, <, <=, >, >=, in, Like, LatestPrior or EarliestNext.");
    w.value = std::string(item.substr(start));
    return w;
}

}  // namespace qv::desk_detail

namespace qv {

std::uint8_t TEngineCalcRecs::DesktopCalcRequest(TCalcReqs ReqId, Variant& Param) {
    using namespace desk_detail;
    // A byte-array query: read its record, compute the answer fields, give the whole record back. The
    // variant is replaced only once the answer is complete.
    const auto answerRecord = [&Param](std::size_t size, std::uint8_t result, const auto& compute) -> std::uint8_t {
        Bytes rec;
        if (!ReadRecord(Param, size, rec)) return kNotAnswered;
        compute(rec);
        BufferToVarArray(rec.data(), Param, static_cast<int>(size));
        return result;
    };

    switch (ReqId) {
        case TCalcReqs::req_GenericGetFldValue: return ops_->LoadFldValueForVarArray(Param);

        case TCalcReqs::req_GetFANav:
            return answerRecord(kNavBytes, kAnswered, [this](Bytes& rec) {
                TFAcalcs* fund = ops_->PFXcalcs()->GetFAcalcs(ReadShortStr(rec, kNavPortfolioAt, kNavPortfolioChars));
                if (!fund) return;
                double navShares = 0;
                std::uint8_t flag = 0;
                const double price = fund->GetNAVprice(ReadDouble(rec, kNavDateAt), navShares, flag, rec[kNavTacAt]);
                WriteDouble(rec, kNavPriceAt, price);
                rec[kNavFlagAt] = flag;
            });

        case TCalcReqs::req_GetADTmissingPrices:
            return answerRecord(kMissBytes, kAnswered, [this](Bytes& rec) {
                const std::unique_ptr<StringList> missing =
                    ops_->PFXcalcs()->GetMissingPricesList(ReadShortStr(rec, kMissAcctAt, kMissAcctChars));
                const std::u16string text = Utf8ToUtf16(missing ? missing->Text() : std::string());
                WriteWideText(rec, kMissTextAt, kMissTextChars, WholeLinesThatFit(text, kMissTextChars));
            });

        case TCalcReqs::req_GetTotalAccountCount:
            return answerRecord(kCountBytes, kAnswered, [this](Bytes& rec) {
                // The client reads a 16-bit field: the count modulo 65536.
                const auto count = static_cast<std::uint16_t>(ops_->GetDBRecordCountForRecType(3, nullptr));
                rec[0] = static_cast<std::uint8_t>(count & 0xFF);
                rec[1] = static_cast<std::uint8_t>(count >> 8);
            });

        case TCalcReqs::req_GetUserParam:
            return answerRecord(kParamBytes, kAnswered, [this](Bytes& rec) {
                const std::string value = ops_->GetUserPref(ReadShortStr(rec, kParamNameAt, kParamNameChars),
                                                            ReadShortStr(rec, kParamRepAt, kParamRepChars));
                const std::u16string text = Utf8ToUtf16(value);
                WriteWideText(rec, kParamValueAt, kParamValueChars, Utf16Prefix(text, kParamValueChars));
            });

        case TCalcReqs::req_GetPTRQty:
            // Filled in all the same, with the result 1 that clients of this query expect.
            return answerRecord(kQtyBytes, kNotAnswered, [this](Bytes& rec) {
                double marketPrice = 0;
                const double qty = ops_->GetCapCommitCloseQty(ReadShortStr(rec, kQtyAcctAt, kQtyAcctChars),
                                                              rec[kQtyTacAt], ReadDouble(rec, kQtyDateAt),
                                                              ReadShortStr(rec, kQtySymbolAt, kQtySymbolChars),
                                                              marketPrice);
                WriteDouble(rec, kQtyCloseAt, qty);
                WriteDouble(rec, kQtyPriceAt, marketPrice);
            });

        case TCalcReqs::req_CheckRunIntraDayPrices: {
            if (!ops_->DownloadsActive || ops_->IntraDayDownloadScript.empty()) return kNotAnswered;
            const TDateTime now = TheClock().Now();
            std::string accountList = Trim(VarToStr(Param));
            if (accountList.empty()) {
                const std::int64_t ms = WindowTimeOfDayMs(now, ops_->QVServerTZOffset);
                const bool businessDay = PrevBusinessDay(now) == DateOf(now);
                if (!businessDay || ms <= kWindowOpensMs || ms >= kWindowClosesMs) return kOutsideWindow;
                Connection* db = callback_->GetDBHandle();
                if (!db)
                    throw Exception("The intraday check needs the job's database connection for the user's accounts.");
                GetAccountsForRepId(*db, ops_->UserId(), accountList, false, false);
                // A user without clients comes back as the quoted blank, which names no account.
                if (accountList == kQuotedBlank) accountList.clear();
            }
            const StringList accounts = AccountItems(accountList);
            if (accounts.IsEmpty()) return kNoAccounts;
            // Queued only: the job server runs one intraday job at a time. A lost submission leaves the
            // answer as it is and a line in the job log.
            const TAutoSubmitResult sent = CreateJobSubmitter()->SubmitIntraDayPriceJob(ops_->UserId(), accounts, now);
            if (sent != TAutoSubmitResult::Done)
                callback_->Progress(AutoSubmitFailureText(
                    "The intraday price job for " + std::to_string(accounts.Count()) + " accounts", sent));
            return kAnswered;
        }

        case TCalcReqs::req_GenericGetMultiRecFldValues:
        case TCalcReqs::req_ChkCurDnLoadsActive: break;
    }
    return kNotAnswered;
}

bool TEngineCalcRecs::DesktopRecordsRequest(std::uint8_t Rectype, std::string_view WhereFldsStrgs, Variant&) {
    using desk_detail::ClientWhereItem;
    if (RecTypeTableName(Rectype).empty() || FieldDefTableForRecType(Rectype).empty())
        throw Exception("Record type " + std::to_string(Rectype) + " has no table with columns to fetch.");
    TFsvWhere where(Rectype);
    std::size_t start = 0;
    while (start <= WhereFldsStrgs.size()) {
        const std::size_t semi = std::min(WhereFldsStrgs.find(';', start), WhereFldsStrgs.size());
        const std::string_view item = WhereFldsStrgs.substr(start, semi - start);
        start = semi + 1;
        if (Trim(item).empty()) continue;
        const ClientWhereItem w = desk_detail::ParseWhereItem(Rectype, item);
        where.Add(w.fldId, w.comparator, w.value);
    }
    // The rows are read, with their values bound by the columns' types; no client reads an answer
    // layout yet, so none is written.
    const std::unique_ptr<TADOrec> rows = where.Open(ops_.get(), TRecClass::ADOrec, "*");
    return false;
}

}  // namespace qv
