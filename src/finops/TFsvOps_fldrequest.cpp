// Client field-value requests: a fixed-layout record of bytes that names a table, the column wanted and
// up to five key values, answered in place with the value of one row (by sequence number or by key
// values) or the values of every matching row, as UTF-16 text.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

// The record's layout (little-endian).
constexpr std::size_t kFrRecordBytes = 41212;
constexpr std::size_t kFrRecTypeAt = 0;
constexpr std::size_t kFrValueFldAt = 4;
constexpr std::size_t kFrKeysAt = 8;
constexpr std::size_t kFrKeyCount = 5;
constexpr std::size_t kFrKeyBytes = 48;
constexpr std::size_t kFrKeyValueAt = 4;  // the length byte, then the characters
constexpr std::size_t kFrKeyValueChars = 43;
constexpr std::size_t kFrResultAt = 248;
constexpr std::size_t kFrResultBytes = 40964;
// Characters the answer may hold before its terminating zero.
constexpr std::size_t kFrResultChars = kFrResultBytes / 2 - 1;
constexpr std::size_t kFrSeqAnswerChars = 50;

using FrRecord = std::array<std::uint8_t, kFrRecordBytes>;

// Columns that hold passwords: never answered, never compared.
constexpr std::array<std::string_view, 3> kFrSecretColumns = {"ASA_LogInPassWord", "CUC_Password", "CDT_ReportPwd"};

bool FrIsSecret(std::string_view column) {
    for (std::string_view s : kFrSecretColumns)
        if (SameText(s, column)) return true;
    return false;
}

bool FrIsDateType(TFieldType t) { return t == ftDate || t == ftDateTime || t == ftTimeStamp; }

std::uint16_t FrWord(const FrRecord& rec, std::size_t at) {
    return static_cast<std::uint16_t>(rec[at] | (rec[at + 1] << 8));
}

struct FrKey {
    bool used = false;
    int fldId = 0;
    std::string value;  // UTF-8
    std::string_view column;
    TFieldType type = ftUnknown;
};

// A key entry: used when its field id with the two bytes after it, read as a signed 32-bit number, is
// above 0. Its value is single-byte text of the client's code page behind a length byte.
FrKey FrReadKey(const FrRecord& rec, std::uint8_t rectype, std::size_t index) {
    const std::size_t at = kFrKeysAt + index * kFrKeyBytes;
    FrKey k;
    const std::uint32_t word = static_cast<std::uint32_t>(rec[at]) | (static_cast<std::uint32_t>(rec[at + 1]) << 8) |
                               (static_cast<std::uint32_t>(rec[at + 2]) << 16) |
                               (static_cast<std::uint32_t>(rec[at + 3]) << 24);
    k.used = static_cast<std::int32_t>(word) > 0;
    k.fldId = FrWord(rec, at);
    const std::size_t length = std::min<std::size_t>(rec[at + kFrKeyValueAt], kFrKeyValueChars);
    const char* chars = reinterpret_cast<const char*>(rec.data() + at + kFrKeyValueAt + 1);
    k.value = Cp1252ToUtf8(std::string_view(chars, length));
    k.column = FieldNameById(rectype, k.fldId);
    k.type = FieldTypeById(rectype, k.fldId);
    return k;
}

// The answer as UTF-16 LE with its terminating zero, at most maxChars code units, a surrogate pair
// never split; the rest of the field is cleared.
void FrWriteResult(FrRecord& rec, std::string_view utf8, std::size_t maxChars) {
    const std::u16string text = Utf8ToUtf16(utf8);
    const std::u16string_view cut = Utf16Prefix(text, maxChars);
    std::memset(rec.data() + kFrResultAt, 0, kFrResultBytes);
    std::uint8_t* out = rec.data() + kFrResultAt;
    for (char16_t u : cut) {
        *out++ = static_cast<std::uint8_t>(u & 0xFF);
        *out++ = static_cast<std::uint8_t>(u >> 8);
    }
}

std::size_t FrUtf16Length(std::string_view utf8) { return Utf8ToUtf16(utf8).size(); }

// The value as a whole-day serial number when asked for and it reads as a date, else as text.
std::string FrItem(TADOrec& row, int fldId, bool asDay) {
    const Variant v = row.TFldValue(fldId);
    Variant day;
    if (asDay && v.TryAsType(varDate, day)) return DateToSerialStr(day.AsDate());
    return v.AsString();
}

// An item of the one-row answer: one holding a comma in single quotes, inner quotes doubled.
std::string FrQuotedItem(std::string item) {
    return item.find(',') == std::string::npos ? item : QuotedStr(item, '\'');
}

// The items of every row joined with commas, the first ones dropped while the text would not fit;
// the last item is kept (cut) even when it alone is longer.
std::string FrJoinLastThatFit(const std::vector<std::string>& items) {
    std::size_t units = 0;
    std::size_t first = items.size();
    while (first > 0) {
        const std::size_t more = FrUtf16Length(items[first - 1]) + (first < items.size() ? 1 : 0);
        if (first < items.size() && units + more > kFrResultChars) break;
        units += more;
        --first;
    }
    std::string out;
    for (std::size_t i = first; i < items.size(); ++i) {
        if (i > first) out += ',';
        out += items[i];
    }
    return out;
}

std::string FrKeyOrder(std::uint8_t rectype, const Dialect& d, bool descending) {
    std::string order;
    for (std::uint8_t id : PrimaryKeyFieldList(rectype)) {
        const std::string_view column = FieldNameById(rectype, id);
        if (column.empty()) continue;
        if (!order.empty()) order += ", ";
        order += d.Identifier(column) + (descending ? " DESC" : " ASC");
    }
    return order;
}

}  // namespace

std::uint8_t TFsvOps::LoadFldValueForVarArray(Variant& VarArray) {
    if (!VarArray.IsArray() || (VarArray.VarType() & varTypeMask) != varByte ||
        static_cast<std::size_t>(VarArray.ArrayCount()) != kFrRecordBytes)
        return 1;
    FrRecord rec{};
    VarArrayToBuffer(rec.data(), VarArray, static_cast<int>(kFrRecordBytes));

    // A request is answered only for a table with its field list, a column of it, and keys of it; the
    // record then stays as the client sent it.
    const std::uint8_t rectype = rec[kFrRecTypeAt];
    const std::string_view table = RecTypeTableName(rectype);
    if (table.empty() || FieldDefTableForRecType(rectype).empty()) return 1;
    const int valueFld = FrWord(rec, kFrValueFldAt);
    const std::string_view valueColumn = FieldNameById(rectype, valueFld);
    if (valueColumn.empty() || FrIsSecret(valueColumn)) return 1;
    std::array<FrKey, kFrKeyCount> keys;
    for (std::size_t i = 0; i < kFrKeyCount; ++i) {
        keys[i] = FrReadKey(rec, rectype, i);
        if (keys[i].used && (keys[i].column.empty() || FrIsSecret(keys[i].column))) return 1;
    }

    std::uint8_t result = 1;
    const auto answer = [&](std::string_view text, std::size_t maxChars) {
        FrWriteResult(rec, text, maxChars);
        result = 0;
    };

    // By sequence number.
    const std::string_view seqColumn = SequenceFieldName(rectype);
    const bool firstIsSeq = keys[0].used && !seqColumn.empty() && SameText(keys[0].column, seqColumn);
    const std::int64_t seqNum = firstIsSeq ? StrToInt64Def(Trim(keys[0].value), -1) : -1;
    if (seqNum >= 0) {
        auto row = GetADOrecWithSeqNum(rectype, seqNum, valueColumn);
        if (row && row->IsOnRecord()) answer(row->TFldValue(valueFld).AsString(), kFrSeqAnswerChars);
        BufferToVarArray(rec.data(), VarArray, static_cast<int>(kFrRecordBytes));
        return result;
    }

    // By key values: text keys select, a date key asks for the latest row.
    Connection* db = DBConnection();
    if (!db || !db->Connected())
        throw Exception("A client field-value request needs the job's database connection.");
    const Dialect& d = db->GetDialect();
    const std::size_t firstKey = firstIsSeq ? 1 : 0;
    std::vector<const FrKey*> entries;
    std::vector<const FrKey*> conditions;
    std::vector<std::string_view> dateColumns;
    for (std::size_t i = firstKey; i < kFrKeyCount; ++i) {
        const FrKey& k = keys[i];
        if (!k.used) continue;
        entries.push_back(&k);
        if (k.value.empty()) continue;
        if (IsTextType(k.type)) conditions.push_back(&k);
        else if (FrIsDateType(k.type)) dateColumns.push_back(k.column);
    }
    const bool latest = !dateColumns.empty();

    std::string sql = "SELECT " + d.Identifier(valueColumn) + " FROM " + d.Identifier(table);
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + d.Identifier(conditions[i]->column) + " = :K" + std::to_string(i);
    // "Latest" is the newest date of the date keys (rows without one count as oldest), then the
    // newest key; other answers keep the order of the table's keys.
    std::string order;
    if (latest) {
        for (std::string_view c : dateColumns) {
            if (!order.empty()) order += ", ";
            order += "(" + d.Identifier(c) + " IS NULL) ASC, " + d.Identifier(c) + " DESC";
        }
    }
    const std::string keyOrder = FrKeyOrder(rectype, d, latest);
    if (!keyOrder.empty()) order += (order.empty() ? "" : ", ") + keyOrder;
    if (!order.empty()) sql += " ORDER BY " + order;
    if (latest) sql += " " + d.LimitClause(1);

    Query q(db);
    q.SetSQL(sql);
    for (std::size_t i = 0; i < conditions.size(); ++i)
        q.Parameters().ParamByName("K" + std::to_string(i)).SetAsString(conditions[i]->value);
    q.Open();
    TAssignedADOrec rows(this, rectype, q);
    rows.FsFirst();
    if (rows.IsOnRecord()) {
        if (latest || rows.RecordCount() == 1) {
            std::string text;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i > 0) text += ',';
                text += FrQuotedItem(FrItem(rows, valueFld, FrIsDateType(entries[i]->type)));
            }
            answer(text, kFrResultChars);
        } else {
            const bool asDay = FrIsDateType(FieldTypeById(rectype, valueFld));
            std::vector<std::string> items;
            items.reserve(static_cast<std::size_t>(rows.RecordCount()));
            for (; !rows.EoforEmpty(); rows.Next()) items.push_back(FrItem(rows, valueFld, asDay));
            answer(FrJoinLastThatFit(items), kFrResultChars);
        }
    }
    BufferToVarArray(rec.data(), VarArray, static_cast<int>(kFrRecordBytes));
    return result;
}

}  // namespace qv
