// The values of a record's fields: texts cut from delimited fields or fixed columns, the sub-field
// specs, implied decimals, packed and overpunched numbers, dates, and the cached account look-ups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/StringList.h"
#include "schema/io_Decl.h"

namespace qv::fieldvalues_test {
namespace {

constexpr std::int16_t kComma = 0;
constexpr std::int16_t kPipe = 4;
constexpr std::int16_t kFixed = 6;

class Values : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TBDIParamRec params;
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
    }
    void TearDown() override {
        engine_.reset();
        FinOpsDb::TearDown();
    }
    TBDimp& Engine() { return *engine_; }

    static StringList Quoted(const std::vector<std::string>& fields) {
        StringList list;
        for (const auto& f : fields) list.Add('"' + f + '"');
        return list;
    }

private:
    std::unique_ptr<TBDimp> engine_;
};
INSTANTIATE_TEST_SUITE_P(SQLite, Values, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// ---------------------------------------------------------------------------------------------
// Delimited fields

TEST_P(Values, DelimitedFieldsReadTheirTextAndNumber) {
    const StringList fields = Quoted({"ACCT-1", "12345", "1,234.5", "(12.50)", "$7", "abc", ""});
    const struct {
        int fieldNo, decimals, maxChars;
        const char* misc;
        const char* text;
        double number;
    } cases[] = {
        {1, -2, 0, "", "ACCT-1", 0},
        {1, -2, 4, "", "ACCT", 0},             // the field length cuts the text
        {2, 2, 0, "", "12345", 123.45},         // implied decimals
        {2, 0, 0, "", "12345", 12345},
        {3, 2, 0, "", "1,234.5", 1234.5},       // a separator present: no decimals implied
        {4, 2, 0, "", "(12.50)", -12.5},        // brackets are negative
        {5, 0, 0, "", "$7", 7},
        {6, 0, 0, "", "abc", 0},                // no number
        {7, 2, 0, "", "", 0},
        {9, 0, 0, "", "", 0},                   // past the last field
        {0, -2, 0, "", "", 0},                  // no field number
        {1, -2, 0, "@=-", "1", 0},              // the sub-field spec applies
    };
    for (const auto& c : cases) {
        double number = -1;
        std::string text = "old";
        Engine().ExtractDelimitedData("", &fields, number, 255, text, c.misc, kComma, c.decimals, c.maxChars,
                                      c.fieldNo);
        EXPECT_EQ(text, c.text) << "field " << c.fieldNo << " " << c.misc;
        EXPECT_DOUBLE_EQ(number, c.number) << "field " << c.fieldNo;
    }
}

TEST_P(Values, FixedLayoutsAndAShortValueWithImpliedDecimals) {
    const StringList fields = Quoted({"5", "-5", "abc"});
    double number = -1;
    std::string text;
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kFixed, 2, 0, 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(number, 0);
    // Fewer digits than decimals: the missing zeros are supplied.
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kPipe, 2, 0, 1);
    EXPECT_DOUBLE_EQ(number, 0.05);
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kPipe, 3, 0, 2);
    EXPECT_DOUBLE_EQ(number, -0.005);
}

TEST_P(Values, ACp1252FieldIsReadAsUtf8AndUtf8StaysWhole) {
    StringList fields;
    fields.Add("\"Caf\xE9\"");           // cp1252 e-acute
    fields.Add("\"Caf\xC3\xA9 noir\"");  // UTF-8
    double number = 0;
    std::string text;
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kComma, -2, 0, 1);
    EXPECT_EQ(text, "Caf\xC3\xA9");
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kComma, -2, 0, 2);
    EXPECT_EQ(text, "Caf\xC3\xA9 noir");
    // A cut never ends inside a character.
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kComma, -2, 4, 2);
    EXPECT_EQ(text, "Caf");
}

// ---------------------------------------------------------------------------------------------
// Sub-field specs

TEST_P(Values, SubFieldSpecsCutTheValueInTheirOrder) {
    const struct {
        const char* value;
        const char* misc;
        const char* result;
    } cases[] = {
        {"a-b-c-d", "@=\"-\"x1", "c"},        // the item after the n-th one
        {"a-b-c-d", "@=\"-\"x2", "d"},
        {"a-b-c-d", "@=\"-\"x3", "a-b-c-d"},  // not that many items
        {"Acct: 123 ", "@=\"Acct:\"", "123"},
        {"Acct: 123", "@=Name", ""},          // marker absent
        {"ABCDEFGH", "@=SUBSTR=3,4", "CDEF"},
        {"AB", "@=substr=3,4", ""},
        {"12 34", ";=\"\"", "12"},            // an empty argument: the first word
        {"1234", ";=\"\"", ""},
        {"12/34", ";=/", "12"},
        {"12/34", ";=-", "12/34"},
        {"ABCDEF", ">=3", "CDEF"},
        {"ABCDEF", "<=2", "AB"},
        {"ABCDEF", ">=2 <=3", "BCD"},
        {"ABCDEF", ">=9", ""},
        {"ABCDEF", "", "ABCDEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine().ApplySubFieldSpec(c.value, c.misc), c.result) << c.value << " " << c.misc;
    EXPECT_EQ(Engine().ApplySubFieldSpec(std::string(300, 'x'), "").size(), 255u);
}

}  // namespace
}  // namespace qv::fieldvalues_test
