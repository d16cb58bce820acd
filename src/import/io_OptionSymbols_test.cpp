// Imported option symbols: which symbols are long option forms, their compact form, the rename of a
// security stored under the long form together with its dependent rows, and the reading of type,
// expiry and strike out of a compact or exchange-form symbol.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "records/RecordsStart.h"
#include "schema/io_Decl.h"

namespace qv::optsyms_test {
namespace {

using Texts = std::vector<std::string>;

class OptionsDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        savedClasses_ = GetRecClassMakers();
        InstallRecordClasses();
        FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        NewList("");
    }
    void TearDown() override {
        list_.reset();
        engine_.reset();
        FinOpsDb::TearDown();
        SetRecClassMakers(savedClasses_);
    }
    // A parse list of a security section under a definition of the source id.
    TparseList& NewList(const std::string& sourceId) {
        list_.reset();
        TBDIParamRec params;
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        engine_->SOURCE_ID = sourceId;
        list_ = std::make_unique<TparseList>(engine_.get(), FieldNameListFor(19));
        return *list_;
    }
    TparseList& List() { return *list_; }
    std::uint64_t Statements() const { return ops_->DBConnection()->StatementsRun(); }

    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TparseList> list_;
    TRecClassMakers savedClasses_;
};
QV_BOTH_BACKENDS(OptionsDb);

// ---- which symbols are long option forms

TEST_P(OptionsDb, SymbolsThatAreNoLongOptionFormPassUnchangedWithoutALookUp) {
    struct Row {
        const char* source;
        const char* symbol;
        const char* expected;
    };
    const Row rows[] = {
        {"", "  ABCDEFGHIJKL  ", "ABCDEFGHIJKL"},          // 12 characters: a stock
        {"TDAM", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},      // 15 characters
        {"", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},  // ends in a letter, no "@"
        {"", "IBM   241220 CALL", "IBM   241220 CALL"},  // a description outside TD Ameritrade
        {"TDAM", "IBM_243FC150000XYZ", "IBM_243FC150000XYZ"},  // TD Ameritrade: already compact
    };
    for (const Row& r : rows) {
        NewList(r.source);
        const std::uint64_t before = Statements();
        std::string symbol = "unset";
        List().NormalizeOptionSymbolAndRename(r.symbol, symbol);
        EXPECT_EQ(symbol, r.expected) << r.symbol;
        EXPECT_EQ(Statements(), before) << r.symbol;
    }
}

TEST_P(OptionsDb, LongOptionFormsAreNormalisedForAnyDefinition) {
    struct Row {
        const char* source;
        const char* symbol;
        const char* expected;
    };
    const Row rows[] = {
        {"", "IBM   240315C00150000", "IBM_243FC150000"},
        {"FIDO", " IBM 241231P00012050 ", "IBM_24CVP12050"},
        {"TDAM", "IBM   240315C00150000", "IBM_243FC150000"},
        {"", "AAPL@24_DEC_15C150000", "AAPL24C_15C1500"},       // the month-name form, though it ends in a digit
        {"", "AAPL@24_DEC_15C150000X", "AAPL24C_15C1500"},      // "@" makes a letter at the end no stock
        {"TDAM", "IBM Jan 17 2015 150.5 Call", "IBM_151HC150500"},  // TD Ameritrade's description
    };
    for (const Row& r : rows) {
        NewList(r.source);
        std::string symbol;
        List().NormalizeOptionSymbolAndRename(r.symbol, symbol);
        EXPECT_EQ(symbol, r.expected) << r.source << " " << r.symbol;
    }
}

// ---- reading a compact or exchange-form symbol

TEST_P(OptionsDb, ParsesTypeExpiryAndStrikeOfBothForms) {
    struct Row {
        const char* symbol;
        int type;
        const char* root;
        TDateTime expiry;
        double strike;
    };
    const Row rows[] = {
        {"IBM_24CKP150000", 1, "IBM", EncodeDate(2024, 12, 20), 150},   // month digit C, then the put letter
        {"IBM_243PC12050", 2, "IBM", EncodeDate(2024, 3, 25), 12.05},   // day digit P is the 25th
        {"IBM_243VC0500", 2, "IBM", EncodeDate(2024, 3, 31), 0.5},
        {"XYZ_6919C100", 2, "XYZ", EncodeDate(2069, 1, 9), 0.1},        // 69 is 2069
        {"XYZ_7019P100", 1, "XYZ", EncodeDate(1970, 1, 9), 0.1},        // 70 is 1970
        {"IBM   240315C00150000", 2, "IBM", EncodeDate(2024, 3, 15), 150},  // the exchange form
        {"IBM 991231P00012500", 1, "IBM", EncodeDate(1999, 12, 31), 12.5},
        {"IBM_243FC", 2, "IBM", EncodeDate(2024, 3, 15), 0},             // no strike digits
        {"IBM_243FCABC", 2, "IBM", EncodeDate(2024, 3, 15), 0},          // no number after the letter
    };
    for (const Row& r : rows) {
        std::string root;
        double strike = -1;
        TDateTime expiry = -1;
        EXPECT_EQ(List().ParseCompactOptionSymbol(r.symbol, root, strike, expiry), r.type) << r.symbol;
        EXPECT_EQ(root, r.root) << r.symbol;
        EXPECT_EQ(expiry, r.expiry) << r.symbol;
        EXPECT_DOUBLE_EQ(strike, r.strike) << r.symbol;
    }
}

TEST_P(OptionsDb, NoTypeLetterInItsPlaceIsNoOption) {
    for (const char* symbol : {"IBM", "", "IBM_243FX150", "IBM_24", "IBM 2403C15000", "IBM_240315C00150000"}) {
        std::string root = "unset";
        double strike = -1;
        TDateTime expiry = -1;
        EXPECT_EQ(List().ParseCompactOptionSymbol(symbol, root, strike, expiry), 0) << symbol;
        EXPECT_EQ(strike, 0) << symbol;
        EXPECT_EQ(expiry, 0) << symbol;
    }
}

TEST_P(OptionsDb, AnImpossibleOrUnreadableDateRaises) {
    // Month digit 0, day 30 of February, a month 13, a year or day that is no number.
    for (const char* symbol : {"XYZW_240AC10000X", "XYZ_242UC100", "XYZ_24D1C100", "XYZ_2X3FC100",
                               "XYZ 241301C00100000", "XYZ 2403X1C00100000", "XYZ_24c1C100"}) {
        std::string root;
        double strike = 0;
        TDateTime expiry = 0;
        EXPECT_THROW(List().ParseCompactOptionSymbol(symbol, root, strike, expiry), Exception) << symbol;
    }
}

}  // namespace
}  // namespace qv::optsyms_test
