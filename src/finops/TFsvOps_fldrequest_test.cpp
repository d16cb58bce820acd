// Client field-value requests on both engines: the answer by sequence number, by text keys, the
// latest row of a date key and the values of many rows, the UTF-16 answer and its cuts, and the
// requests that get no answer (malformed records, unknown tables and columns, secret columns).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::fldrequest_test {
namespace {

// The length must match the handler's own record size exactly, since LoadFldValueForVarArray
// returns 1 for a byte array of another length. It is the 248 bytes before the answer plus an
// answer field of 40964 bytes.
constexpr std::size_t kRecordBytes = 41212;
// Follows from the layout: 8 bytes of header and five key entries of 48 bytes, 8 + 5 * 48 = 248.
constexpr std::size_t kResultAt = 248;
constexpr std::uint8_t kPTR = 12;

// One key entry as a client would fill it. The length byte and the two bytes after the field id
// can be set apart from the value, so a test can send entries that contradict themselves.
struct Key {
    Key(int f, std::string v, int len = -1, std::uint16_t res = 0)
        : fldId(f), value(std::move(v)), lengthByte(len), reserved(res) {}
    int fldId;
    std::string value;  // single-byte text as the client sends it
    int lengthByte;     // -1: the value's length
    // Upper half of the 32-bit number that decides whether the entry is used: 1 with field id 0
    // reads as 65536 and counts as used, while 0x8000 makes the number negative and the entry
    // unused.
    std::uint16_t reserved;
};

// The parts of one record; Make lays them out as bytes. Text in prefilled shows whether a request
// without an answer left the Result field alone.
struct Request {
    Request(std::uint8_t rt, int fld, std::vector<Key> k, std::u16string pre = {})
        : rectype(rt), valueFld(fld), keys(std::move(k)), prefilled(std::move(pre)) {}
    std::uint8_t rectype;
    int valueFld;
    std::vector<Key> keys;
    std::u16string prefilled;  // what the client left in the Result field
};

// Low byte first, the order in which the handler puts words together.
void PutWord(std::vector<std::uint8_t>& rec, std::size_t at, std::uint16_t v) {
    rec[at] = static_cast<std::uint8_t>(v & 0xFF);
    rec[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Bytes not set here stay zero, so entries beyond the given keys read as unused. At most five keys
// fit: a sixth would start at 8 + 48 * 5 = 248, on top of the Result field.
Variant Make(const Request& r) {
    std::vector<std::uint8_t> rec(kRecordBytes, 0);
    rec[0] = r.rectype;
    PutWord(rec, 4, static_cast<std::uint16_t>(r.valueFld));
    for (std::size_t i = 0; i < r.keys.size(); ++i) {
        const std::size_t at = 8 + 48 * i;
        const Key& k = r.keys[i];
        PutWord(rec, at, static_cast<std::uint16_t>(k.fldId));
        PutWord(rec, at + 2, k.reserved);
        rec[at + 4] = static_cast<std::uint8_t>(k.lengthByte >= 0 ? k.lengthByte : static_cast<int>(k.value.size()));
        // An entry has room for 43 characters after its id, reserved bytes and length byte (4 + 1
        // + 43 = 48). Stopping there keeps a longer value out of the next entry, though the length
        // byte may still claim more.
        for (std::size_t c = 0; c < k.value.size() && c < 43; ++c) rec[at + 5 + c] = static_cast<std::uint8_t>(k.value[c]);
    }
    for (std::size_t i = 0; i < r.prefilled.size(); ++i) PutWord(rec, kResultAt + 2 * i, r.prefilled[i]);
    Variant v;
    BufferToVarArray(rec.data(), v, static_cast<int>(rec.size()));
    return v;
}

// The Result field up to its terminating zero.
std::u16string ResultOf(const Variant& v) {
    const auto& bytes = v.ArrayBytes();
    std::u16string out;
    // The bound on the second byte of each pair ends the loop even when the field holds no zero.
    for (std::size_t at = kResultAt; at + 1 < bytes.size(); at += 2) {
        const char16_t u = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (u == 0) break;
        out += u;
    }
    return out;
}

// Widens byte by byte, so it is right for ASCII only; UTF-8 text with longer sequences would come
// out as separate wrong characters.
std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class FldRequestDb : public test::FinOpsDb {
protected:
    test::TaggedRecClassesScope classes_;

    // A date of 0 is stored as NULL, which gives the undated row of the latest-row test. Sequence
    // numbers come from the caller because answers depend on them.
    void Trn(long long seq, const std::string& acct, const std::string& descr, TDateTime date = EncodeDate(2024, 1, 2)) {
        std::vector<test::ColValue> cols = {{"PTR_Sequence", Variant(seq)},
                                            {"PTR_ClientAccountNumber", acct},
                                            {"PTR_Description", descr},
                                            {"PTR_TAC", "BUY"}};
        cols.push_back({"PTR_Date", date > 0 ? Variant::FromDate(date) : Variant::Null()});
        Insert(kPTR, cols);
    }
    // Sends the request; the answer code and the Result field.
    std::uint8_t Ask(const Request& r, std::u16string& result) {
        // The handler answers in place, so the same variant is request and reply. The Result field
        // is returned for code 1 too, which lets callers check that it still holds the prefilled
        // text.
        Variant v = Make(r);
        const std::uint8_t code = Ops().LoadFldValueForVarArray(v);
        EXPECT_EQ(v.ArrayCount(), static_cast<int>(kRecordBytes));
        result = ResultOf(v);
        return code;
    }
};

TEST_P(FldRequestDb, BySequenceNumberTheRowsColumnCutToFiftyCharactersAndNothingElse) {
    Trn(5, "A1", std::string(60, 'x'));
    Trn(6, "A2", "second");
    std::u16string result;
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::Sequence, "5"}}}, result), 0);
    EXPECT_EQ(result, std::u16string(50, u'x'));
    // A sequence read ends the request, found or not: the key of entry 2 is not tried.
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::Sequence, "99"}, {ptrf::ClientAccountNumber, "A2"}}, u"sent"},
                  result),
              1);
    EXPECT_EQ(result, u"sent");
}

// Both values parse to -1, which sends the request on to the key search. The sequence entry is
// then skipped entirely, giving neither a condition nor an item, so the answer is "second" once
// and not twice.
TEST_P(FldRequestDb, ANegativeOrNonNumericSequenceIsAnsweredByTheOtherEntries) {
    Trn(1, "A1", "first");
    Trn(2, "A2", "second");
    for (const char* seq : {"-1", "abc"}) {
        std::u16string result;
        EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::Sequence, seq}, {ptrf::ClientAccountNumber, "A2"}}}, result),
                  0)
            << seq;
        EXPECT_EQ(result, u"second") << seq;
    }
}

TEST_P(FldRequestDb, OneTextKeyMatchingOneRowGivesItsValueAsUtf16) {
    // The last character takes two UTF-16 code units, so the answer shows that surrogate pairs
    // survive the conversion from the stored UTF-8.
    Trn(1, "A1", "M\xC3\xBCller \xF0\x9F\x98\x80");  // "Müller 😀" in UTF-8
    Trn(2, "\xC3\xA9t\xC3\xA9", "accented key");      // "été"
    std::u16string result;
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "A1"}}}, result), 0);
    EXPECT_EQ(result, u"M\u00FCller \U0001F600");
    // Keys are code page 1252 text.
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "\xE9t\xE9"}}}, result), 0);
    EXPECT_EQ(result, u"accented key");
    // A key value is compared as a value, never read as SQL.
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "A1' OR '1'='1"}}, u"sent"}, result), 1);
    EXPECT_EQ(result, u"sent");
}

TEST_P(FldRequestDb, CutsNeverSplitASurrogatePair) {
    // 49 letters and a two-unit character make 51 units against the limit of 50 for a sequence
    // answer. A plain cut would keep half of the pair, so the whole character goes and 49 remain.
    Trn(1, "A1", std::string(49, 'a') + "\xF0\x9F\x98\x80");
    std::u16string result;
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::Sequence, "1"}}}, result), 0);
    EXPECT_EQ(result, std::u16string(49, u'a'));
}

// The number of matching rows picks the form: one row gives an item for each used entry, several
// rows give one item per row, joined without quotes even when the values hold commas.
TEST_P(FldRequestDb, ACommaValueIsQuotedInTheOneRowAnswerOnly) {
    Trn(1, "ONE", "O'Neil, Pat");
    Trn(2, "MANY", "Smith, John");
    Trn(3, "MANY", "Doe, Jane");
    std::u16string result;
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "ONE"}}}, result), 0);
    EXPECT_EQ(result, u"'O''Neil, Pat'");
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "MANY"}}}, result), 0);
    EXPECT_EQ(result, u"Smith, John,Doe, Jane");
    // One item per used entry, an empty one included.
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "ONE"}, {ptrf::Symbol, ""}}}, result), 0);
    // The empty Symbol value adds no condition, so the same row is found, but its entry still
    // counts and repeats the value.
    EXPECT_EQ(result, u"'O''Neil, Pat','O''Neil, Pat'");
}

TEST_P(FldRequestDb, ADateKeyAsksForTheLatestRowByDateThenSequence) {
    // Rows 1 and 4 share the newest date, so the descending sequence decides for row 4. Row 5 is
    // newer still, but the account key excludes it.
    Trn(1, "A1", "newest", EncodeDate(2024, 3, 1));
    Trn(2, "A1", "older", EncodeDate(2024, 2, 1));
    Trn(3, "A1", "undated", 0);  // no date counts as the oldest on both engines
    Trn(4, "A1", "same day, later", EncodeDate(2024, 3, 1));
    Trn(5, "A2", "other account", EncodeDate(2025, 1, 1));
    std::u16string result;
    // The date key's value only has to be non-empty; it is not compared with the column. Two used
    // entries give the value twice.
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "A1"}, {ptrf::Date, "1"}}}, result), 0);
    EXPECT_EQ(result, u"'same day, later','same day, later'");
    // The value of a date column is a whole-day serial number where its entry's key is a date.
    EXPECT_EQ(Ask({kPTR, ptrf::Date, {{ptrf::ClientAccountNumber, "A2"}, {ptrf::Date, "1"}}}, result), 0);
    // The first item belongs to the text key and is the date as plain text; cutting at the first
    // comma leaves the item of the date key.
    EXPECT_EQ(result.substr(result.find(u',') + 1), U16(std::to_string(static_cast<int>(EncodeDate(2025, 1, 1)))));
}

TEST_P(FldRequestDb, ManyRowsKeepTheLastValuesThatFitInTheirOrder) {
    // 700 values of 40 characters: 499 of them and their commas fit into 20,481 characters.
    std::vector<std::string> values;
    for (int i = 0; i < 700; ++i) {
        // The number makes each value distinct, so the comparison catches a wrong starting row as
        // well as a wrong count.
        std::string v = "value " + std::to_string(1000 + i);
        v.resize(40, '.');
        values.push_back(v);
        Trn(i + 1, "BIG", v);
    }
    std::u16string result;
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "BIG"}}}, result), 0);
    std::string expected;
    // 499 values and 498 commas take 499 * 40 + 498 = 20458 characters; one more value would need
    // 20499, over the 20481 limit. The rows dropped are the first 201, so the answer starts at
    // index 201.
    for (std::size_t i = 700 - 499; i < 700; ++i) expected += (expected.empty() ? "" : ",") + values[i];
    EXPECT_EQ(result, U16(expected));
    EXPECT_LE(result.size(), 20481u);
}

TEST_P(FldRequestDb, ALengthByteAbove43ReadsTheFieldsFortyThreeCharacters) {
    const std::string long43(43, 'k');
    Trn(1, "A1", long43);
    std::u16string result;
    // The length byte 255 is capped at 43. Without the cap the key would run on into the following
    // entries and match no row.
    EXPECT_EQ(Ask({kPTR, ptrf::ClientAccountNumber, {{ptrf::Description, long43, 255}}}, result), 0);
    EXPECT_EQ(result, u"A1");
}

TEST_P(FldRequestDb, UnanswerableRequestsGiveOneAndLeaveTheRecordAsSent) {
    Trn(1, "A1", "first");
    // These rows match the keys of the password cases, so code 1 there comes from refusing the
    // column and not from finding nothing.
    Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_ReportPwd", "secret"}});
    Insert(asaf::kRecType, {{"ASA_CustodianAcctNum", "C1"}, {"ASA_LogInPassWord", "secret"}});
    const std::vector<Key> a1 = {{ptrf::ClientAccountNumber, "A1"}};
    struct Case {
        const char* what;
        Request request;
    };
    // All but the last case are turned away while the record is checked, before a query is built;
    // the last one runs its query and finds no row.
    const std::vector<Case> cases = {
        {"a table without a field list", {51, 1, {{1, "1"}}, u"sent"}},
        {"a work set without a table", {100, 2, {{2, "A1"}}, u"sent"}},
        {"no record type", {0, 1, {}, u"sent"}},
        {"a value column the table lacks", {kPTR, 120, a1, u"sent"}},
        {"no value column", {kPTR, 0, a1, u"sent"}},
        {"a key column the table lacks", {kPTR, ptrf::Description, {{121, "A1"}}, u"sent"}},
        {"an entry used by its reserved bytes only", {kPTR, ptrf::Description, {{0, "A1", -1, 1}}, u"sent"}},
        {"a client's report password", {1, cdtf::ReportPwd, {{cdtf::TaxIdentifier, "T1"}}, u"sent"}},
        {"a sub-account's log-in password", {asaf::kRecType, asaf::LogInPassWord, {{asaf::CustodianAcctNum, "C1"}}, u"sent"}},
        {"a password as the key", {1, cdtf::TaxIdentifier, {{cdtf::ReportPwd, "secret"}}, u"sent"}},
        {"no matching row", {kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "NONE"}}, u"sent"}},
    };
    for (const Case& c : cases) {
        Variant v = Make(c.request);
        // The whole record is compared, not just the Result field, so a changed header or key
        // entry would show as well.
        const std::vector<std::uint8_t> sent = v.ArrayBytes();
        EXPECT_EQ(Ops().LoadFldValueForVarArray(v), 1) << c.what;
        EXPECT_EQ(v.ArrayBytes(), sent) << c.what;
    }
    // An entry whose reserved bytes make it negative is not used: without a condition the request
    // reads every row, and the entry gives no item.
    std::u16string result;
    // Only the Symbol entry counts, and its empty value adds no condition. The table holds a
    // single row, so the one-row form applies and gives one item.
    EXPECT_EQ(Ask({kPTR, ptrf::Description, {{ptrf::ClientAccountNumber, "NONE", -1, 0x8000}, {ptrf::Symbol, ""}}},
                  result),
              0);
    EXPECT_EQ(result, u"first");
}

TEST_P(FldRequestDb, ARecordOfAnotherFormIsLeftUnchanged) {
    Trn(1, "A1", "first");
    // One byte short is enough to be refused, before any field of the record is read.
    std::vector<std::uint8_t> shortRec(kRecordBytes - 1, 0);
    shortRec[0] = kPTR;
    Variant shortV;
    BufferToVarArray(shortRec.data(), shortV, static_cast<int>(shortRec.size()));
    EXPECT_EQ(Ops().LoadFldValueForVarArray(shortV), 1);
    EXPECT_EQ(shortV.ArrayBytes(), shortRec);

    Variant text("not a record");
    EXPECT_EQ(Ops().LoadFldValueForVarArray(text), 1);
    EXPECT_EQ(text.AsString(), "not a record");

    // The element count is right here (bounds 0 to 41211), so it is the element type, variants
    // instead of bytes, that gets this array refused.
    Variant variants = VarArrayCreate(0, static_cast<int>(kRecordBytes) - 1, varVariant);
    EXPECT_EQ(Ops().LoadFldValueForVarArray(variants), 1);
    EXPECT_EQ(variants.VarType(), static_cast<TVarType>(varArray | varVariant));
}

}  // namespace

// Parameterized tests run only once their suite is instantiated; this line does that for the
// fixture, so every case above runs on both engines.
QV_BOTH_BACKENDS(FldRequestDb);

}  // namespace qv::fldrequest_test
