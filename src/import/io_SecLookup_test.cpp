// Security look-up of the record interpretation: the per-import cache of security rows, the
// resolution of an imported symbol, CUSIP and description into the stored symbol, the account base
// currencies, and the text helpers the record interpreters share.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/StringList.h"
#include "records/RecordsStart.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"

namespace qv::seclookup_test {
namespace {

using Texts = std::vector<std::string>;

StringList ListOf(const Texts& lines) {
    StringList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

// ---- text helpers

TEST(CurrencySymbols, EachSideOfAPairIsTranslatedAndAPlainCodeIsLookedUpWhole) {
    struct Case {
        const char* symbol;
        const char* xlates;
        const char* expected;
    };
    const Case cases[] = {
        {"EUR.USD", "EUR=EU", "EU>USD"},
        {"EUR.USD", "EUR=EU,USD=US", "EU>US"},
        {"EUR.USD", "", "EUR>USD"},
        {"EURUSD", "EUR=EU", "EURUSD"},       // no "." : the whole symbol is the code
        {"EURUSD", "EURUSD=EU>US", "EU>US"},
        {"EUR", "EUR=EU", "EU"},
        {"EUR.US", "EUR=EU", "EUR.US"},        // too short to be a pair
        {"EU.RUSD", "EU=E", "EU.RUSD"},        // the "." is not the 4th character
        {"GBP.JPYNEXTWORDS", "JPYNEXTWOR=Y", "GBP>Y"},  // at most 10 after the "."
    };
    for (const Case& c : cases) {
        std::string result;
        TranslateCurrencySymbol(c.symbol, c.xlates, result);
        EXPECT_EQ(result, c.expected) << c.symbol << " with " << c.xlates;
    }
}

TEST(CompressBlanks, TrimsAndLeavesOneBlankOfEachRun) {
    EXPECT_EQ(CompressBlanks("  IBM   CORP  CL  A "), "IBM CORP CL A");
    EXPECT_EQ(CompressBlanks("IBM"), "IBM");
    EXPECT_EQ(CompressBlanks("   "), "");
}

TEST(RemoveNonNameWords, RemovesListedWholeWordsWhileTwoWordsRemain) {
    const StringList words = ListOf({"TRUST", "\"TTEE\"", "\"\"", "ET AL"});
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"JOHN SMITH TRUST", "JOHN SMITH"},
        {"SMITH TRUST", "SMITH TRUST"},          // one word would remain
        {"TRUST", "TRUST"},
        {"JOHN SMITH TTEE", "JOHN SMITH"},       // entries are unquoted
        {"JOHN SMITH ET AL", "JOHN SMITH"},
        {"John Smith Trust", "John Smith"},      // the name is searched upper-cased
        {"JOHN TRUSTWORTHY", "JOHN TRUSTWORTHY"},  // part of a word stays
        {"JOHN SMITH TRUST TTEE", "JOHN SMITH"},
    };
    for (const Case& c : cases) {
        std::string result;
        RemoveNonNameWords(c.name, words, result);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(ExtractBetween, TakesTheTextBetweenTheFirstTwoMarkers) {
    struct Case {
        const char* value;
        const char* spec;
        const char* expected;
    };
    const Case cases[] = {
        {"A|B|C", "X=1 BETWEEN=|", "B"},
        {"A|B", "BETWEEN=|", "B"},            // one marker: all after it
        {"A/B/C", "BETWEEN=|", "A/B/C"},      // absent marker leaves the value
        {"A|B|C", "REMOVE=X", "A|B|C"},       // no marker given
        {"A|B|C", "BETWEEN=", "A|B|C"},
        {"say \"hi\" now", "BETWEEN=\" TRAIL", "hi"},  // a double quote right after ends the marker
        {"<<x>>y<<z", "BETWEEN=<<", "x>>y"},
    };
    for (const Case& c : cases) {
        std::string result;
        ExtractBetween(c.value, c.spec, result);
        EXPECT_EQ(result, c.expected) << c.value << " / " << c.spec;
    }
}

// ---- database look-ups

class LookupDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        savedClasses_ = GetRecClassMakers();
        InstallRecordClasses();
        FinOpsDb::SetUp();
    }
    TBDimp& Import(const std::string& sourceId = "GENERIC") {
        TBDIParamRec params;
        params.BDIfspec = folder_.Path("lookup.idi");
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        engine_->SOURCE_ID = sourceId;
        return *engine_;
    }
    std::unique_ptr<TparseList> List(std::uint8_t recType = 19) {
        if (!engine_) Import();
        return std::make_unique<TparseList>(engine_.get(), FieldNameListFor(recType));
    }
    // The statements the test connection has run since the last call.
    std::uint64_t Queries() {
        const std::uint64_t now = db.StatementsRun();
        return now - std::exchange(seen_, now);
    }
    void TearDown() override {
        engine_.reset();
        FinOpsDb::TearDown();
        SetRecClassMakers(savedClasses_);
    }

    std::unique_ptr<TBDimp> engine_;
    TRecClassMakers savedClasses_;
    std::uint64_t seen_ = 0;
};

class LookupBothDb : public LookupDb {};
INSTANTIATE_TEST_SUITE_P(Db, LookupBothDb, ::testing::Values(DbBackend::SQLite, DbBackend::PostgreSQL),
                         testdb::BackendName);

TEST_P(LookupBothDb, ASecurityRowIsReadOnceAndThenAnsweredFromTheCache) {
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_Cusip", "459200101"}, {"SLF_Currency", "USD"}});
    Insert(19, {{"SLF_Symbol", "MSFT"}, {"SLF_Currency", "USD"}});
    auto list = List();
    Queries();

    TADOrec* ibm = list->GetImpSLFrec("IBM", {}, false);
    ASSERT_NE(ibm, nullptr);
    EXPECT_EQ(ibm->TFldText(slff::Cusip), "459200101");
    EXPECT_GT(Queries(), 0u);
    EXPECT_EQ(list->RelevImpSLFrec, ibm);

    TADOrec* msft = list->GetImpSLFrec("MSFT", {}, false);
    ASSERT_NE(msft, nullptr);
    Queries();
    // The last one returned, then one from the cache: neither reaches the database.
    EXPECT_EQ(list->GetImpSLFrec("MSFT", {}, false), msft);
    EXPECT_EQ(list->GetImpSLFrec("IBM", {}, false), ibm);
    EXPECT_EQ(list->RelevImpSLFrec, ibm);
    EXPECT_EQ(Queries(), 0u);

    // Only the import's fields are loaded, whatever the caller names.
    EXPECT_TRUE(ibm->TFindField(slff::LongSymbol));
    EXPECT_FALSE(ibm->TFindField(slff::Group));
}

TEST_P(LookupBothDb, AMissingSecurityIsNoneAndAddingCreatesAndRereadsIt) {
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_Currency", "USD"}});
    auto list = List();
    EXPECT_EQ(list->GetImpSLFrec("", {}, true), nullptr);
    EXPECT_EQ(list->GetImpSLFrec("  ", {}, false), nullptr);
    EXPECT_EQ(list->GetImpSLFrec("NEWCO", {}, false), nullptr);
    EXPECT_EQ(list->RelevImpSLFrec, nullptr);
    EXPECT_EQ(list->ImpSLFdataList.Count(), 0);

    TADOrec* added = list->GetImpSLFrec("NEWCO", {}, true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->TFldText(slff::Symbol), "NEWCO");
    EXPECT_TRUE(added->TFldValue(slff::ApprovalStatus).AsBoolean());
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"IBM", "NEWCO"}));

    // Adding re-reads a cached row: a change made meanwhile is seen, and the pointer returned last
    // never outlives its row set.
    TADOrec* ibm = list->GetImpSLFrec("IBM", {}, false);
    ASSERT_NE(ibm, nullptr);
    db.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_Currency = 'EUR' WHERE SLF_Symbol = 'IBM'");
    EXPECT_EQ(list->GetImpSLFrec("IBM", {}, false)->TFldText(slff::Currency), "USD");
    TADOrec* reread = list->GetImpSLFrec("IBM", {}, true);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->TFldText(slff::Currency), "EUR");
    EXPECT_EQ(list->GetImpSLFrec("IBM", {}, false), reread);
    EXPECT_EQ(list->ImpSLFdataList.Count(), 2);
}

TEST_P(LookupBothDb, AnAccountsBaseCurrencyIsAskedOnceAndThenTakenFromTheList) {
    auto list = List();
    list->CLAcctEqBaseCurrencyList.Add("A-9=JPY");
    list->CLAcctEqBaseCurrencyList.Add("A-90=CHF");
    std::string currency;
    list->GetAcctBaseCurrency("A-9", currency);
    EXPECT_EQ(currency, "JPY");
    list->GetAcctBaseCurrency("A-90", currency);
    EXPECT_EQ(currency, "CHF");
    EXPECT_EQ(list->CLAcctEqBaseCurrencyList.Count(), 2);

    // An account not yet asked takes the facade's answer, kept for the next record.
    const std::string facades = engine_->FsvOps->GetBaseCurrency("A-1");
    list->GetAcctBaseCurrency("A-1", currency);
    EXPECT_EQ(currency, facades);
    ASSERT_EQ(list->CLAcctEqBaseCurrencyList.Count(), 3);
    list->GetAcctBaseCurrency("A-1", currency);
    EXPECT_EQ(currency, facades);
    EXPECT_EQ(list->CLAcctEqBaseCurrencyList.Count(), 3);
    EXPECT_NE(list->CLAcctEqBaseCurrencyList.IndexOf("A-1=" + facades), -1);
}

}  // namespace
}  // namespace qv::seclookup_test
