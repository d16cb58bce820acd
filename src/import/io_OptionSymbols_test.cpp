// Imported option symbols: which symbols are long option forms, their compact form, the rename of a
// security stored under the long form together with its dependent rows, and the reading of type,
// expiry and strike out of a compact or exchange-form symbol.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps_rename_util.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "finops/testsupport/PauseLog.h"
#include "foundation/QVPaths.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/io_ParseSpecs.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::optsyms_test {
namespace {

using Texts = std::vector<std::string>;

class OptionsDb : public test::RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        NewList("");
    }
    void TearDown() override {
        list_.reset();
        engine_.reset();
        RecordsDb::TearDown();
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

    // A security stored under an earlier symbol of the long option form, with a transaction and a
    // price of that symbol, and a transaction of another one.
    void StoredLongForm(const std::string& cusip = kLongCusip, std::int32_t bits = kBit23,
                        const std::string& longSymbol = kLong) {
        Insert(19,
               {{"SLF_Symbol", kOld}, {"SLF_Cusip", cusip}, {"SLF_LongSymbol", longSymbol}, {"SLF_ProgCtrlBits", bits}});
        Insert(12, {{"PTR_Symbol", kOld}});
        Insert(12, {{"PTR_Symbol", "OTHER"}});
        Insert(23, {{"SPH_Symbol", kOld}, {"SPH_Date", Variant::FromDate(test::kFinOpsToday)}});
    }
    void ClearStored() {
        for (const int type : {19, 12, 23}) db.Execute("DELETE FROM " + std::string(RecTypeTableName(type)));
    }
    // Symbol, CUSIP and control bits of every security, then the symbols of the dependent rows.
    Texts State() {
        Texts out = Stored(19, "SLF_Symbol", "SLF_Symbol");
        for (const std::string& c : Stored(19, "SLF_Cusip", "SLF_Symbol")) out.push_back(c);
        for (const std::string& b : Stored(19, "SLF_ProgCtrlBits", "SLF_Symbol")) out.push_back(b);
        for (const std::string& p : Stored(12, "PTR_Symbol", "PTR_Symbol")) out.push_back(p);
        for (const std::string& p : Stored(23, "SPH_Symbol", "SPH_Symbol")) out.push_back(p);
        return out;
    }
    std::string Normalized(const std::string& symbol) {
        std::string result;
        List().NormalizeOptionSymbolAndRename(symbol, result);
        return result;
    }

    static constexpr const char* kLong = "IBM   240315C00150000";
    static constexpr const char* kOld = "IBM240315C150";
    static constexpr const char* kNew = "IBM_243FC150000";
    static constexpr const char* kLongCusip = "IBM 240315C00150";  // 16 characters: the long form's
    static constexpr std::int32_t kBit23 = 1 << 23;
    static constexpr std::int32_t kBit28 = 1 << 28;

    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TparseList> list_;
};
QV_BOTH_BACKENDS(OptionsDb);

// ---- which symbols are long option forms

// A symbol of a definition of the source id, and the symbol the record uses.
struct SymbolRow {
    const char* source;
    const char* symbol;
    const char* expected;
};

TEST_P(OptionsDb, SymbolsThatAreNoLongOptionFormPassUnchangedWithoutALookUp) {
    const SymbolRow rows[] = {
        {"", "  ABCDEFGHIJKL  ", "ABCDEFGHIJKL"},          // 12 characters: a stock
        {"TDAM", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},      // 15 characters
        {"", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},  // ends in a letter, no "@"
        {"", "IBM   240315C0015A", "IBM   240315C0015A"},  // "A" is the first such letter
        {"", "IBM   241220 CALL", "IBM   241220 CALL"},  // a description outside TD Ameritrade
        {"TDAM", "IBM_243FC150000XYZ", "IBM_243FC150000XYZ"},  // TD Ameritrade: already compact
    };
    for (const SymbolRow& r : rows) {
        NewList(r.source);
        const std::uint64_t before = Statements();
        std::string symbol = "unset";
        List().NormalizeOptionSymbolAndRename(r.symbol, symbol);
        EXPECT_EQ(symbol, r.expected) << r.symbol;
        EXPECT_EQ(Statements(), before) << r.symbol;
    }
}

TEST_P(OptionsDb, LongOptionFormsAreNormalisedForAnyDefinition) {
    const SymbolRow rows[] = {
        {"", "IBM   240315C00150000", "IBM_243FC150000"},
        {"FIDO", " IBM 241231P00012050 ", "IBM_24CVP12050"},
        {"TDAM", "IBM   240315C00150000", "IBM_243FC150000"},
        {"", "AAPL@24_DEC_15C150000", "AAPL24C_15C1500"},       // the month-name form, though it ends in a digit
        {"", "AAPL@24_DEC_15C150000X", "AAPL24C_15C1500"},      // "@" makes a letter at the end no stock
        {"TDAM", "IBM Jan 17 2015 150.5 Call", "IBM_151HC150500"},  // TD Ameritrade's description
    };
    for (const SymbolRow& r : rows) {
        NewList(r.source);
        std::string symbol;
        List().NormalizeOptionSymbolAndRename(r.symbol, symbol);
        EXPECT_EQ(symbol, r.expected) << r.source << " " << r.symbol;
    }
}

// ---- renaming a security stored under the long form

TEST_P(OptionsDb, AStoredLongFormIsRenamedOnceWithItsDependantsAndTheCacheForgetsTheOldRow) {
    StoredLongForm();
    TADOrec* cached = List().GetImpSLFrec(kOld, {}, false);
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(List().RelevImpSLFrec, cached);
    auto pauses = std::make_shared<test::PauseLog>(test::kFinOpsToday + 0.5, db);
    SetClock(pauses);

    EXPECT_EQ(Normalized(kLong), kNew);
    EXPECT_EQ(pauses->Total(true), 0) << "no pause while the rename holds the tables";
    EXPECT_EQ(pauses->Total(false), rename::kPauseMs * rename::DependentSymbolRenames(false));
    const std::string renamedBits = std::to_string(kBit23 | kBit28);
    EXPECT_EQ(State(), (Texts{kNew, kNew, renamedBits, kNew, "OTHER", kNew}));
    EXPECT_EQ(List().RelevImpSLFrec, nullptr) << "the cached row of the old symbol is gone";
    EXPECT_EQ(List().ImpSLFdataList.IndexOf(kOld), -1);
    TADOrec* renamed = List().GetImpSLFrec(kNew, {}, false);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->TFldText(1), kNew);

    // The next file of the same option: the row already carries the compact symbol.
    const std::uint64_t before = Statements();
    EXPECT_EQ(Normalized(kLong), kNew);
    EXPECT_EQ(Statements(), before + 1) << "the look-up alone";
    EXPECT_EQ(State(), (Texts{kNew, kNew, renamedBits, kNew, "OTHER", kNew}));
}

TEST_P(OptionsDb, ALongFormInLowerCaseMovesTheDependantsToTheSymbolTheSecurityKeeps) {
    const std::string lower = "ibm   240315C00150000";
    StoredLongForm(kLongCusip, kBit23, lower);
    EXPECT_EQ(Normalized(lower), "ibm_243FC150000") << "the record upper-cases its symbol itself";
    const Texts renamed{kNew, kNew, std::to_string(kBit23 | kBit28), kNew, "OTHER", kNew};
    EXPECT_EQ(State(), renamed);

    // The stored symbol differs from the record's only in case: nothing changes.
    const std::uint64_t before = Statements();
    Normalized(lower);
    EXPECT_EQ(Statements(), before + 1) << "the look-up alone";
    EXPECT_EQ(State(), renamed);
}

TEST_P(OptionsDb, OnlyACusipLongerThan13CharactersIsRenamedWithTheSymbol) {
    struct Case {
        const char* cusip;
        const char* after;
    };
    for (const Case c : {Case{"459200101", "459200101"}, Case{"IBM 240315C00", "IBM 240315C00"},
                         Case{"IBM 240315C001", kNew}}) {
        SCOPED_TRACE(c.cusip);
        ClearStored();
        StoredLongForm(c.cusip);
        EXPECT_EQ(Normalized(kLong), kNew);
        EXPECT_EQ(State(), (Texts{kNew, c.after, std::to_string(kBit23 | kBit28), kNew, "OTHER", kNew}));
    }
}

TEST_P(OptionsDb, OnlyOneStoredRowWithControlBit23IsRenamed) {
    struct Case {
        const char* what;
        std::int32_t bits;
        bool secondRow;
    };
    for (const Case c : {Case{"bit 23 clear", 1 << 22, false}, Case{"two rows of the long form", kBit23, true}}) {
        SCOPED_TRACE(c.what);
        ClearStored();
        StoredLongForm(kLongCusip, c.bits);
        if (c.secondRow) Insert(19, {{"SLF_Symbol", "IBM2"}, {"SLF_LongSymbol", kLong}});
        const Texts before = State();
        EXPECT_EQ(Normalized(kLong), kNew) << "the record uses the compact symbol all the same";
        EXPECT_EQ(State(), before);
    }
}

TEST_P(OptionsDb, AFailingReassignmentLeavesTheRowAndItsDependantsAsTheyWere) {
    // The transactions' table refusing a second row of the new symbol, or the security's own table
    // when a security of the new symbol is stored already.
    for (const bool dependantRefuses : {true, false}) {
        SCOPED_TRACE(dependantRefuses ? "a dependant refuses" : "the security row refuses");
        db.Execute("DROP INDEX IF EXISTS optsyms_test_once");
        ClearStored();
        NewList("");
        StoredLongForm();
        if (dependantRefuses) {
            Insert(12, {{"PTR_Symbol", kNew}});
            db.Execute("CREATE UNIQUE INDEX optsyms_test_once ON " + std::string(RecTypeTableName(12)) + " (PTR_Symbol)");
        } else {
            Insert(19, {{"SLF_Symbol", kNew}});
        }
        TADOrec* cached = List().GetImpSLFrec(kOld, {}, false);
        const Texts before = State();
        log.clear();

        EXPECT_EQ(Normalized(kLong), kNew) << "the record keeps the compact symbol";
        EXPECT_EQ(State(), before);
        EXPECT_FALSE(db.InTransaction());
        EXPECT_TRUE(Logged(std::string("The security ") + kOld + " was not renamed to the option symbol " + kNew +
                           "; it and its dependent rows keep their symbol: "));
        EXPECT_EQ(List().RelevImpSLFrec, cached) << "the cached row still matches the table";
        EXPECT_NE(List().ImpSLFdataList.IndexOf(kOld), -1);
    }
}

// ---- through the import pass

class OptionsPassDb : public OptionsDb {
protected:
    void SetUp() override {
        saved_ = GetFinEngineFactory();
        InstallImport();
        OptionsDb::SetUp();
    }
    void TearDown() override {
        OptionsDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }

private:
    TFinEngineFactory saved_;
};
QV_BOTH_BACKENDS(OptionsPassDb);

TEST_P(OptionsPassDb, APricesFileOfTheLongFormRenamesTheStoredSecurityAndStagesUnderTheCompactSymbol) {
    StoredLongForm();
    const std::string feed = folder_.Path("feed/");
    const auto files = test::RunImportFeed(
        {.Definition = "[##FILE_RETRIEVAL##]\r\nPRICES_SOURCE_FILES=prc*.csv<ON>\r\n"
                       "[##GLOBAL_SWITCHES##]\r\nDATE_FORMAT=MM/DD/YYYY\r\n"
                       "[##PRICE_HISTORY##]\r\nFILE_SPECS=prc*.csv\r\nSYMBOL=1\r\nDATE=2,D\r\nCLOSE=3\r\n",
         .Masks = {"PRICES_SOURCE_FILES=prc*.csv<ON>"},
         .Files = {{"prc.csv", std::string(kLong) + ",12/31/2024,10.5\r\n" + kLong + ",01/02/2025,11\r\n"}}},
        feed, callback_.get());

    EXPECT_EQ(files, Texts{feed + "prc.csv=TRUE"});
    // The stored price of the old symbol moved with the security; the imported ones joined it.
    EXPECT_EQ(State(), (Texts{kNew, kNew, std::to_string(kBit23 | kBit28), kNew, "OTHER", kNew, kNew, kNew}));
    EXPECT_EQ(Stored(23, "SPH_Close", "SPH_Date"), (Texts{"NULL", "10.5", "11"}));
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
