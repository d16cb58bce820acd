// Security look-up of the record interpretation: the per-import cache of security rows, the
// resolution of an imported symbol, CUSIP and description into the stored symbol, the account base
// currencies, and the text helpers the record interpreters share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "foundation/QVPaths.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/rtl/Variant.h"
#include "records/RecordsStart.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"
#include "service/BDImportIntf.h"

namespace qv::seclookup_test {
namespace {

using Texts = std::vector<std::string>;

// Builds the list with one Add per element, so order, duplicates and empty strings reach the code
// under test just as the case wrote them.
StringList ListOf(const Texts& lines) {
    StringList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

// ---- text helpers

TEST(CurrencySymbols, EachSideOfAPairIsTranslatedAndAPlainCodeIsLookedUpWhole) {
    // In the first case EUR.USD is split at the dot: EUR has the entry EUR=EU and becomes EU, USD
    // has no entry and stays, and the halves are joined with ">" to EU>USD. The third case shows
    // that a pair changes its separator even when the translation list is empty.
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
    // The run of three blanks and the run of two each shrink to one, and the outer blanks go
    // entirely. A text of blanks alone ends up empty, which the last check covers.
    EXPECT_EQ(CompressBlanks("  IBM   CORP  CL  A "), "IBM CORP CL A");
    EXPECT_EQ(CompressBlanks("IBM"), "IBM");
    EXPECT_EQ(CompressBlanks("   "), "");
}

TEST(RemoveNonNameWords, RemovesListedWholeWordsWhileTwoWordsRemain) {
    // One entry is a pair of quotes with nothing between them, so it is empty once unquoted; it
    // must not match anything or stall the removal. "ET AL" shows that an entry may itself be two
    // words.
    const StringList words = ListOf({"TRUST", "\"TTEE\"", "\"\"", "ET AL"});
    struct Case {
        const char* name;
        const char* expected;
    };
    // The two-word floor explains the pairs: JOHN SMITH TRUST loses its last word because two
    // remain, while SMITH TRUST would be left with one and stays whole. In the last case two
    // listed words go in turn, so the removal has to continue after its first hit.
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
    // For A|B|C with the marker | the text after the first marker is B|C, and it is cut at the
    // next marker to give B. In the last case the marker has two characters, so the single > signs
    // and the x>>y between the markers are kept as text.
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

class LookupDb : public test::RecordsDb {
protected:
    // Replaces the engine of the fixture. A list made by List keeps a raw pointer to the engine it
    // was built with, so call Import first and List afterwards, and let go of an older list before
    // importing again. Switches that have to be known when the list is built are set on the
    // returned reference before List is called.
    TBDimp& Import(const std::string& sourceId = "GENERIC") {
        TBDIParamRec params;
        params.BDIfspec = folder_.Path("lookup.idi");
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        engine_->SOURCE_ID = sourceId;
        return *engine_;
    }
    // Creates a default engine when the test has not called Import itself. The record type chooses
    // the field names the list is built with; it does not choose the type handed to the symbol
    // resolution, which each Given carries separately.
    std::unique_ptr<TparseList> List(std::uint8_t recType = 19) {
        if (!engine_) Import();
        return std::make_unique<TparseList>(engine_.get(), FieldNameListFor(recType));
    }
    // A column of every row, sorted here: the engines order "_" and letters differently.
    Texts Rows(int rectype, const std::string& column) {
        // The column is placed in the statement as SQL, so tests also pass expressions that join
        // several columns with "/" and get one text per row to compare.
        Texts rows = Stored(rectype, column, "1");
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The statements the test connection has run since the last call.
    std::uint64_t Queries() {
        // The running total is remembered in seen_ and the difference returned: totals of 10 and
        // then 14 give 4. Tests therefore call it once and drop the result to start counting from
        // that point, for example just before a look-up that must not reach the database.
        const std::uint64_t now = db.StatementsRun();
        return now - std::exchange(seen_, now);
    }
    // The engine goes before the base class tears the database down, as it was built on the
    // callback and works with that database.
    void TearDown() override {
        engine_.reset();
        RecordsDb::TearDown();
    }

    // Owned here, while lists only borrow it; a test's local list is destroyed at the end of the
    // test body, before TearDown resets the engine.
    std::unique_ptr<TBDimp> engine_;
    std::uint64_t seen_ = 0;
};

// A separate parameterised class, so that the plain look-up tests and OptionMoveDb, which stores
// rows of its own in SetUp, can share LookupDb and still be instantiated one by one for both
// databases.
class LookupBothDb : public LookupDb {};
INSTANTIATE_TEST_SUITE_P(Db, LookupBothDb, ::testing::Values(DbBackend::SQLite, DbBackend::PostgreSQL),
                         testdb::BackendName);

// Covers the two ways a row is answered without a query: it is the row returned last, or it is an
// earlier one still held in the cache.
TEST_P(LookupBothDb, ASecurityRowIsReadOnceAndThenAnsweredFromTheCache) {
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_Cusip", "459200101"}, {"SLF_Currency", "USD"}});
    Insert(19, {{"SLF_Symbol", "MSFT"}, {"SLF_Currency", "USD"}});
    auto list = List();
    Queries();

    TADOrec* ibm = list->GetImpSLFrec("IBM", {}, false);
    ASSERT_NE(ibm, nullptr);
    EXPECT_EQ(ibm->TFldText(slff::Cusip), "459200101");
    // The first read has to show up in the count. Without this check a counter that never moved
    // would let the zero expected further down pass.
    EXPECT_GT(Queries(), 0u);
    EXPECT_EQ(list->RelevImpSLFrec, ibm);

    TADOrec* msft = list->GetImpSLFrec("MSFT", {}, false);
    ASSERT_NE(msft, nullptr);
    Queries();
    // The last one returned, then one from the cache: neither reaches the database.
    EXPECT_EQ(list->GetImpSLFrec("MSFT", {}, false), msft);
    // MSFT was returned last, so IBM has to come from the cached rows. Comparing pointers instead
    // of texts proves that it is the same row set and not a second copy.
    EXPECT_EQ(list->GetImpSLFrec("IBM", {}, false), ibm);
    EXPECT_EQ(list->RelevImpSLFrec, ibm);
    EXPECT_EQ(Queries(), 0u);

    // Only the import's fields are loaded, whatever the caller names.
    EXPECT_TRUE(ibm->TFindField(slff::LongSymbol));
    // Group is a column of the security table but not among the import's fields, so code that
    // needs it has to read the security by another call, as the security record does with "*".
    EXPECT_FALSE(ibm->TFindField(slff::Group));
}

TEST_P(LookupBothDb, AMissingSecurityIsNoneAndAddingCreatesAndRereadsIt) {
    Insert(19, {{"SLF_Symbol", "IBM"}, {"SLF_Currency", "USD"}});
    auto list = List();
    // An empty symbol gives no row even when adding is asked for, so a record without a symbol
    // cannot create a nameless security.
    EXPECT_EQ(list->GetImpSLFrec("", {}, true), nullptr);
    EXPECT_EQ(list->GetImpSLFrec("  ", {}, false), nullptr);
    EXPECT_EQ(list->GetImpSLFrec("NEWCO", {}, false), nullptr);
    EXPECT_EQ(list->RelevImpSLFrec, nullptr);
    // The failed look-ups leave nothing in the cache. A remembered miss could hide the security
    // that the adding call below creates.
    EXPECT_EQ(list->ImpSLFdataList.Count(), 0);

    TADOrec* added = list->GetImpSLFrec("NEWCO", {}, true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->TFldText(slff::Symbol), "NEWCO");
    // The new row is approved at once, although the call named nothing but the symbol.
    EXPECT_TRUE(added->TFldValue(slff::ApprovalStatus).AsBoolean());
    EXPECT_EQ(Rows(19, "SLF_Symbol"), (Texts{"IBM", "NEWCO"}));

    // Adding re-reads a cached row: a change made meanwhile is seen, and the pointer returned last
    // never outlives its row set.
    TADOrec* ibm = list->GetImpSLFrec("IBM", {}, false);
    ASSERT_NE(ibm, nullptr);
    // Changed by a direct statement, behind the cache's back: the next plain look-up must still
    // say USD, and the adding one after it EUR.
    db.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_Currency = 'EUR' WHERE SLF_Symbol = 'IBM'");
    EXPECT_EQ(list->GetImpSLFrec("IBM", {}, false)->TFldText(slff::Currency), "USD");
    TADOrec* reread = list->GetImpSLFrec("IBM", {}, true);
    ASSERT_NE(reread, nullptr);
    // The adding call returns a row but does not record it as the last one returned. Callers have
    // to use the returned pointer and drop any pointer to that symbol they got before.
    EXPECT_EQ(list->RelevImpSLFrec, nullptr) << "it pointed at the freed row set";
    EXPECT_EQ(reread->TFldText(slff::Currency), "EUR");
    EXPECT_EQ(list->GetImpSLFrec("IBM", {}, false), reread);
    // NEWCO and IBM: the row read again took the place of the old entry instead of being added
    // beside it.
    EXPECT_EQ(list->ImpSLFdataList.Count(), 2);
}

TEST_P(LookupBothDb, AnAccountsBaseCurrencyIsAskedOnceAndThenTakenFromTheList) {
    auto list = List();
    // A-9 is the beginning of A-90, so the two entries catch a look-up that compares only the
    // first characters. Both answers come from the list, which still has two entries afterwards.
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
    // Asserted, because the checks that follow compare with this count: the first question adds
    // one entry, the second question for the same account must add none.
    ASSERT_EQ(list->CLAcctEqBaseCurrencyList.Count(), 3);
    list->GetAcctBaseCurrency("A-1", currency);
    EXPECT_EQ(currency, facades);
    EXPECT_EQ(list->CLAcctEqBaseCurrencyList.Count(), 3);
    EXPECT_NE(list->CLAcctEqBaseCurrencyList.IndexOf("A-1=" + facades), -1);
}

// ---- resolving an imported symbol

// One call's arguments; the ones left out are empty, type 1, no all-symbols check.
struct Given {
    // Not explicit, so a braced list such as {"ibm", "", "US"} turns into a Given. The order puts
    // the arguments the tests use most first and differs from that of GetorSetUpSymbolInDB;
    // Resolve does the reordering.
    Given(std::string iSymbol, std::string iCusip = "", std::string iCtry = "", std::uint8_t iRecType = 1,
          std::string iCurrency = "", std::string iAlt = "", std::string iDescr = "", bool iCheckAll = false)
        : symbol(std::move(iSymbol)), cusip(std::move(iCusip)), ctry(std::move(iCtry)), recType(iRecType),
          currency(std::move(iCurrency)), alt(std::move(iAlt)), descr(std::move(iDescr)), checkAll(iCheckAll) {}
    std::string symbol;
    std::string cusip;
    std::string ctry;
    std::uint8_t recType;
    std::string currency;
    std::string alt;
    std::string descr;
    bool checkAll;
};

std::string Resolve(TparseList& list, const Given& g) {
    // The starting text tells a result that was never assigned from one set to empty, which is a
    // valid answer meaning that the symbol was rejected.
    std::string result = "(not set)";
    list.GetorSetUpSymbolInDB(g.symbol, g.alt, g.cusip, g.descr, g.ctry, g.recType, g.currency, g.checkAll, result);
    return result;
}

// The records here have type 1, the default of Given, so the cases look at the text rules alone.
// SWVXX is the one stored security, and the final check proves that resolving the others added
// nothing.
TEST_P(LookupBothDb, TheSymbolTakesItsCountryItsCusipOrTheAlternateSymbol) {
    Insert(19, {{"SLF_Symbol", "SWVXX"}});
    struct Case {
        const char* what;
        Given given;
        const char* expected;
        const char* source = "GENERIC";
        bool useCountry = true;
    };
    // Traced for the country: ibm has three characters, is upper-cased and gets ":US". ABCDEF has
    // six, one over the limit, and stays as it is. For the CUSIP, 123456789 begins with the symbol
    // 12345678 and replaces it, while 923456789 does not.
    const Case cases[] = {
        {"country added, upper-cased", {"ibm", "", "US"}, "IBM:US"},
        {"five characters at most", {"ABCDEF", "", "US"}, "ABCDEF"},
        {"a symbol with a country keeps its form", {"A:B", "", "US"}, "A:B"},
        {"countries off", {"IBM", "", "US"}, "IBM", "GENERIC", false},
        {"Interactive Brokers: two-letter countries only", {"IBM", "", "USA"}, "IBM", "INTBROK"},
        {"Interactive Brokers", {"IBM", "", "US"}, "IBM:US", "INTBROK"},
        {"made safe", {" \"BRK B\" ", "", ""}, "BRK_B"},
        {"cut to 16 characters", {"ABCDEFGHIJKLMNOPQR", "", ""}, "ABCDEFGHIJKLMNOP"},
        {"a CUSIP that extends the symbol replaces it", {"12345678", "123456789", ""}, "123456789"},
        {"a CUSIP that does not extend it", {"12345678", "923456789", ""}, "12345678"},
        {"a money-market placeholder takes the alternate symbol",
         {"(MMF$)", "", "", 1, "", " SWVXX "}, "SWVXX"},
        {"empty", {"", "", "US"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine for each case, with source and country switch set before the list is
        // built, so that no case inherits the settings of the one before.
        Import(c.source).USECOUNTRYCODE = c.useCountry;
        auto list = List();
        EXPECT_EQ(Resolve(*list, c.given), c.expected);
    }
    EXPECT_EQ(Rows(19, "SLF_Symbol"), (Texts{"SWVXX"})) << "account records set up no security";
}

TEST_P(LookupBothDb, ACusipGivenAsSymbolPicksTheSecurityInTheRecordsCurrency) {
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Cusip", "459200101"}, {"SLF_Currency", "USD"}});
    Insert(19, {{"SLF_Symbol", "ACME.DE"}, {"SLF_Cusip", "459200101"}, {"SLF_Currency", "EUR"}});
    Insert(19, {{"SLF_Symbol", "459200101"}, {"SLF_Cusip", "459200101"}, {"SLF_Currency", "CHF"}});
    auto list = List();
    // Three securities share one CUSIP, and the currency of the record decides between the first
    // two: USD gives ACME, EUR gives ACME.DE.
    EXPECT_EQ(Resolve(*list, {"459200101", "", "", 1, "USD"}), "ACME");
    EXPECT_EQ(Resolve(*list, {"459200101", "", "", 1, "EUR"}), "ACME.DE");
    // The security keyed by its own CUSIP is never picked for its currency.
    const std::string chf = Resolve(*list, {"459200101", "", "", 1, "CHF"});
    // Without a currency (or a match) the last one read is taken.
    auto rows = engine_->FsvOps->GetSLFrecFromCusip("459200101", "SLF_Symbol");
    // The expected symbol is taken from the same query instead of being written down, since the
    // two databases may sort the symbols differently.
    rows->Last();
    const std::string last = rows->TFldText(slff::Symbol);
    EXPECT_EQ(Resolve(*list, {"459200101", "", "", 1, ""}), last);
    EXPECT_EQ(chf, last);

    // The CUSIP place is not searched when the switch is off, nor for a short symbol.
    engine_->CUSIP_TO_SYMBOL = false;
    EXPECT_EQ(Resolve(*list, {"459200101", "", "", 1, "USD"}), "459200101");
    engine_->CUSIP_TO_SYMBOL = true;
    // The symbol has nine characters, below a minimum of ten, so it is not treated as a CUSIP and
    // comes back unchanged.
    engine_->CUSIPMinLength = 10;
    EXPECT_EQ(Resolve(*list, {"459200101", "", "", 1, "USD"}), "459200101");
}

TEST_P(LookupBothDb, FidelityRenamesTheSecurityOfTheCusipsFirstEightCharacters) {
    Insert(19, {{"SLF_Symbol", "45920010"}});
    Insert(19, {{"SLF_Symbol", "31415926"}, {"SLF_Cusip", "X"}});
    Insert(19, {{"SLF_Symbol", "27182818"}});
    Insert(19, {{"SLF_Symbol", "271828182"}});
    Import("FID");
    auto list = List();
    // 459200101 cut to eight characters is 45920010, which is stored without a CUSIP, so that row
    // is renamed and receives the full CUSIP. The row 31415926 already holds the CUSIP X and
    // therefore keeps its name.
    EXPECT_EQ(Resolve(*list, {"459200101"}), "459200101");
    EXPECT_EQ(Resolve(*list, {"314159265"}), "314159265");
    // The CUSIP is a stored symbol already: nothing is renamed onto it.
    EXPECT_EQ(Resolve(*list, {"271828182"}), "271828182");
    // Four rows went in and four come out: the rename changes a row in place and creates none. The
    // symbols 314159265 and 271828182 are returned without touching the rows of their first eight
    // characters.
    EXPECT_EQ(Rows(19, "SLF_Symbol || '/' || COALESCE(SLF_Cusip, 'NULL')"),
              (Texts{"27182818/NULL", "271828182/NULL", "31415926/X", "459200101/459200101"}));
}

TEST_P(LookupBothDb, AnInternalSecurityIdGivesItsSymbol) {
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Parent_Cusip", "QV0000042"}});
    Import().ISECID_TO_SYMBOL = true;
    auto list = List();
    // The id is compared without regard to case and searched in SLF_Parent_Cusip. An id that no
    // row carries comes back as the symbol, as the next check shows.
    EXPECT_EQ(Resolve(*list, {"qv0000042"}), "ACME");
    EXPECT_EQ(Resolve(*list, {"QV0000043"}), "QV0000043");
}

TEST_P(LookupBothDb, TheAllSymbolsListVouchesForSymbolsWithoutCaseAndRejectsUnknownCusips) {
    Insert(19, {{"SLF_Symbol", "Acme"}, {"SLF_Cusip", "459200101"}});
    Insert(19, {{"SLF_Symbol", "AcmeClass"}});
    // Has to be set before List, because AllSymbolsDS is expected to be filled as soon as the list
    // exists.
    Import().IGNOR_NOT_HELD = true;  // loads the list
    auto list = List(4);
    ASSERT_NE(list->AllSymbolsDS, nullptr);
    // The answer is the record's symbol in upper case, not the stored spelling Acme. When the
    // security is found through its CUSIP, two checks further on, the stored spelling is returned.
    EXPECT_EQ(Resolve(*list, {"acme", "", "", 4, "", "", "", true}), "ACME");
    // A symbol as long as a CUSIP is vouched for in any case, so its CUSIP is not asked for.
    EXPECT_EQ(Resolve(*list, {"acmeclass", "", "", 4, "", "", "", true}), "ACMECLASS");
    EXPECT_EQ(Resolve(*list, {"459200101", "", "", 4, "", "", "", true}), "Acme");
    // Nine characters, neither a listed symbol nor a listed CUSIP: the result is empty, which
    // tells the caller to drop the record.
    EXPECT_EQ(Resolve(*list, {"999999999", "", "", 4, "", "", "", true}), "");
    // A short unknown symbol is kept, but never set up: only listed securities are held.
    EXPECT_EQ(Resolve(*list, {"NEWCO", "", "", 4, "", "", "", true}), "NEWCO");
    // Without the check every symbol passes.
    EXPECT_EQ(Resolve(*list, {"999999999", "", "", 4, "", "", "", false}), "999999999");
    // The row 999999999 stems from the unchecked call just above. NEWCO is missing, although its
    // symbol was returned.
    EXPECT_EQ(Rows(19, "SLF_Symbol"), (Texts{"999999999", "Acme", "AcmeClass"}));
}

TEST_P(LookupBothDb, AMissingSecurityIsSetUpApprovedForTransactionsAndPositionsOnly) {
    Insert(19, {{"SLF_Symbol", "459200101"}});
    struct Case {
        const char* what;
        Given given;
        bool ignoreNotHeld;
        const char* expected;
        Texts stored;
    };
    // The stored column reads symbol/CUSIP/approval, so NEWA/N1/1 is a row with the CUSIP N1 that
    // is approved. An empty list means that the symbol is returned but no security with that name
    // may exist. In the last case the symbol of the security already stored for the CUSIP is
    // returned instead of NEWG.
    const Case cases[] = {
        {"transaction", {"NEWA", "N1", "", 4}, false, "NEWA", {"NEWA/N1/1"}},
        {"position", {"NEWB", "", "", 5}, false, "NEWB", {"NEWB/NULL/1"}},
        {"security", {"NEWC", "", "", 19}, false, "NEWC", {"NEWC/NULL/1"}},
        {"security, not held ignored", {"NEWD", "", "", 19}, true, "NEWD", {}},
        {"account", {"NEWE", "", "", 1}, false, "NEWE", {}},
        {"price", {"NEWF", "", "", 23}, false, "NEWF", {}},
        {"a stored CUSIP stands in", {"NEWG", "459200101", "", 4}, false, "459200101", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Given& g = c.given;
        Import().IGNOR_NOT_HELD = c.ignoreNotHeld;
        auto list = List(g.recType);
        EXPECT_EQ(Resolve(*list, g), c.expected);
        const std::string symbol = g.symbol;
        Texts stored = Rows(19, "SLF_Symbol || '/' || COALESCE(SLF_Cusip, 'NULL') || '/' || "
                                "CASE WHEN SLF_ApprovalStatus THEN '1' ELSE '0' END");
        // Securities of earlier cases stay in the table, so the rows are narrowed to the current
        // symbol. The slash in the prefix keeps a longer symbol with the same beginning from
        // matching.
        std::erase_if(stored, [&](const std::string& row) { return row.rfind(symbol + "/", 0) != 0; });
        EXPECT_EQ(stored, c.stored);
        if (!c.stored.empty()) {
            EXPECT_EQ(Rows(20, "SLC_Symbol").size(), 1u) << "with its computed-data row";
        }
        // Emptied after each case, so that the count of one computed row above belongs to the
        // current case alone.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(20)));
    }
    // The row found by its CUSIP takes it when it had none.
    EXPECT_EQ(Ops().GetSLFrec("459200101", "SLF_Cusip")->TFldText(slff::Cusip), "459200101");
}

TEST_P(LookupBothDb, AStoredSecurityTakesTheRecordsCusipAndASecondLookUpMakesNoQuery) {
    Insert(19, {{"SLF_Symbol", "ACME"}});
    auto list = List(4);
    // The row exists without a CUSIP, and the transaction brings one; the stored row has to take
    // it.
    EXPECT_EQ(Resolve(*list, {"ACME", "00100A101", "", 4}), "ACME");
    EXPECT_EQ(Rows(19, "SLF_Cusip"), (Texts{"00100A101"}));
    Queries();
    // Neither the lower-case symbol nor the repeated CUSIP may cause a query: the cached row must
    // already show the CUSIP written by the first call.
    EXPECT_EQ(Resolve(*list, {"acme", "00100A101", "", 4}), "ACME");
    EXPECT_EQ(Resolve(*list, {"ACME", "", "", 4}), "ACME");
    EXPECT_EQ(Queries(), 0u);
    // A new security set up by one record is known to the next.
    EXPECT_EQ(Resolve(*list, {"NEWCO", "", "", 4}), "NEWCO");
    Queries();
    EXPECT_EQ(Resolve(*list, {"NEWCO", "", "", 4}), "NEWCO");
    EXPECT_EQ(Queries(), 0u);
}

TEST_P(LookupBothDb, ASecurityThatCannotBeStoredLeavesTheSymbolResolved) {
    const std::string table(RecTypeTableName(19));
    // A refused row, or a refused CUSIP on the row just added.
    const struct {
        const char* refused;
        // A refused UPDATE leaves NEWCO stored without its CUSIP, which shows that the row is
        // added first and the CUSIP written in a second step. A refused INSERT leaves no row, so
        // the second case starts from an empty table again.
        Texts stored;
    } cases[] = {{"INSERT", {}}, {"UPDATE", {"NEWCO/NULL"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        testdb::RefuseWrites(db, GetParam(), "lookup_no_new", table, c.refused);
        auto list = List(4);
        EXPECT_EQ(Resolve(*list, {"NEWCO", "N1", "", 4}), "NEWCO");
        EXPECT_EQ(Rows(19, "SLF_Symbol || '/' || COALESCE(SLF_Cusip, 'NULL')"), c.stored);
        // Lifted within the loop, as the next case sets up a refusal of another kind under the
        // same name.
        testdb::AllowWrites(db, GetParam(), "lookup_no_new", table);
    }
}

// ---- securities described as options

TEST_P(LookupBothDb, AnOptionDescriptionGivesTheCompactSymbolAndAnyOtherIsKeptAsLongSymbol) {
    // One list for all descriptions, so the final comparison sees the rows of each call together.
    auto list = List(19);
    // Sixteen characters: an exchange-form option.
    EXPECT_EQ(Resolve(*list, {"IBMX", "", "", 19, "", "", "IBM   241220C150"}), "IBM_24CKC150");
    // Fifteen: no option form, the symbol is resolved as it came.
    EXPECT_EQ(Resolve(*list, {"IBMY", "", "", 19, "", "", "IBM  241220C150"}), "IBMY");
    // A derivation that gives no compact option (here an impossible date) keeps the symbol.
    EXPECT_EQ(Resolve(*list, {"IBMZ", "", "", 19, "", "", "IBM   241320C150"}), "IBMZ");
    // This description has sixteen characters but is not turned into the symbol; it is stored as
    // the long symbol of ABCD.
    EXPECT_EQ(Resolve(*list, {"ABCD", "", "", 19, "", "", "ABCD_24CKP150000"}), "ABCD");
    // A long description that is no option is stored with the symbol's row.
    EXPECT_EQ(Resolve(*list, {"ACME", "00100A101", "", 19, "", "", "  ACME 'CLASS A' COMMON  "}), "ACME");
    // IBMX is absent, because its security was set up as IBM_24CKC150. The fifteen-character
    // description of IBMY was not kept, while the longer ones were. The ACME text lost its outer
    // blanks, and its quotes became underscores.
    EXPECT_EQ(Rows(19, "SLF_Symbol || '/' || COALESCE(SLF_LongSymbol, 'NULL') || '/' || COALESCE(SLF_Cusip, 'NULL')"),
              (Texts{"ABCD/ABCD_24CKP150000/NULL", "ACME/ACME _CLASS A_ COMMON/00100A101", "IBMY/NULL/NULL", "IBMZ/IBM   241320C150/NULL",
                     "IBM_24CKC150/NULL/NULL"}));
}

class OptionMoveDb : public LookupDb {
protected:
    void SetUp() override {
        LookupDb::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so without
        // this line the inserts would run against a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        // Stored under its long symbol's first characters, with a price and its computed row.
        Insert(19, {{"SLF_Symbol", "IBMOPT"}, {"SLF_ProgCtrlBits", 1 << 23}});
        Insert(20, {{"SLC_Symbol", "IBMOPT"}});
        Insert(23, {{"SPH_Symbol", "IBMOPT"}, {"SPH_Date", Variant::FromDate(EncodeDate(2024, 5, 3))},
                    {"SPH_Close", 2.5}});
    }
    // Builds a new list each time, so a second move starts without cached rows and has to rely on
    // what the database says, as a later import would.
    std::string Move() {
        auto list = List(19);
        return Resolve(*list, {"IBMOPT", "", "", 19, "", "", "IBM   241220C150"});
    }
    std::int64_t OldBits() { return Ops().GetSLFrec("IBMOPT", "SLF_ProgCtrlBits")->TFld(slff::ProgCtrlBits).AsInteger(); }
    // Compares the whole value: bit 23 has to survive, bit 28 has to be added and no other bit may
    // change, giving 8388608 + 268435456 = 276824064.
    bool Bit28() { return OldBits() == ((1 << 23) | (1 << 28)); }
};
INSTANTIATE_TEST_SUITE_P(Db, OptionMoveDb, ::testing::Values(DbBackend::SQLite, DbBackend::PostgreSQL),
                         testdb::BackendName);

TEST_P(OptionMoveDb, TheDependantsOfASecurityStoredUnderTheLongFormMoveOnce) {
    EXPECT_EQ(Move(), "IBM_24CKC150");
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBM_24CKC150"}));
    EXPECT_EQ(Rows(20, "SLC_Symbol"), (Texts{"IBM_24CKC150"}));
    // The old security stays beside the compact one. Its price and computed row are what moves,
    // and bit 28 on the old row records that this has happened.
    EXPECT_EQ(Rows(19, "SLF_Symbol"), (Texts{"IBMOPT", "IBM_24CKC150"}));
    EXPECT_TRUE(Bit28()) << OldBits();

    // Moved once: a price stored under the old symbol since stays there.
    Insert(23, {{"SPH_Symbol", "IBMOPT"}, {"SPH_Date", Variant::FromDate(EncodeDate(2024, 5, 6))}, {"SPH_Close", 2.0}});
    // With bit 28 set the second run resolves to the same symbol but must leave the newer price
    // where it is.
    EXPECT_EQ(Move(), "IBM_24CKC150");
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBMOPT", "IBM_24CKC150"}));
}

TEST_P(OptionMoveDb, AFailedMoveLeavesTheSecurityUnmarkedSoTheNextImportMovesIt) {
    const std::string table(RecTypeTableName(23));
    testdb::RefuseWrites(db, GetParam(), "lookup_no_move", table, "UPDATE");
    // Unlike a security that cannot be stored, a failed move reaches the caller as an exception.
    EXPECT_THROW(Move(), std::exception);
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBMOPT"}));
    // The compact security and its computed row were set up before the price update failed, so the
    // retry finds a computed row under the target symbol and must still end with a single one.
    EXPECT_EQ(Rows(20, "SLC_Symbol"), (Texts{"IBMOPT", "IBM_24CKC150"}));
    // Were the bit set before the move had succeeded, the next import would skip the move and the
    // price would stay under the old symbol.
    EXPECT_FALSE(Bit28());

    testdb::AllowWrites(db, GetParam(), "lookup_no_move", table);
    EXPECT_EQ(Move(), "IBM_24CKC150");
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBM_24CKC150"}));
    EXPECT_TRUE(Bit28()) << OldBits();
}

TEST_P(OptionMoveDb, ASecurityNotStoredUnderTheLongFormKeepsItsDependants) {
    // Clears bit 23 on the one security stored so far. Without that bit the row counts as an
    // ordinary security, and its price stays with it.
    db.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_ProgCtrlBits = 0");
    EXPECT_EQ(Move(), "IBM_24CKC150");
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBMOPT"}));
}

TEST_P(OptionMoveDb, ASecurityImportedUnderItsCompactSymbolKeepsItsComputedRow) {
    // The record's symbol and its compact form are the same here, with bit 23 set. A move would
    // have the same source and target, and clearing the target first would lose the computed row.
    Insert(19, {{"SLF_Symbol", "IBM_24CKC150"}, {"SLF_ProgCtrlBits", 1 << 23}});
    Insert(20, {{"SLC_Symbol", "IBM_24CKC150"}});
    auto list = List(19);
    EXPECT_EQ(Resolve(*list, {"IBM_24CKC150", "", "", 19, "", "", "IBM   241220C150"}), "IBM_24CKC150");
    EXPECT_EQ(Rows(20, "SLC_Symbol"), (Texts{"IBMOPT", "IBM_24CKC150"}));
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBMOPT"}));
}

// ---- through the import pass

class LookupPassDb : public OptionMoveDb {
protected:
    void SetUp() override {
        // Saved before InstallImport, so that TearDown can put back the factory that was in place
        // earlier; it has to come first for TearDown to have a valid value even when the rest of
        // SetUp is skipped.
        saved_ = GetFinEngineFactory();
        InstallImport();
        OptionMoveDb::SetUp();
    }
    void TearDown() override {
        // The fixture lets go of engine and database first, and the factories are changed after
        // that. Other tests in the process would otherwise keep seeing the ones installed here.
        OptionMoveDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }

private:
    TFinEngineFactory saved_;
};
INSTANTIATE_TEST_SUITE_P(Db, LookupPassDb, ::testing::Values(DbBackend::SQLite, DbBackend::PostgreSQL),
                         testdb::BackendName);

TEST_P(LookupPassDb, ASecuritiesFileResolvesOptionDescriptionsAndSetsUpNewSecurities) {
    const std::string feed = folder_.Path("feed/");
    // The definition maps column 1 to the symbol, 2 to the long symbol and 3 to the CUSIP. The
    // first line therefore repeats the move of OptionMoveDb through a real file, and the second
    // brings a new security in lower case with a CUSIP.
    const auto files = test::RunImportFeed(
        {.Definition = "[##FILE_RETRIEVAL##]\r\nSECURITY_SOURCE_FILES=sec*.csv<ON>\r\n"
                       "[##SECURITY_LIST##]\r\nFILE_SPECS=sec*.csv\r\nSYMBOL=1\r\nLONGSYMBOL=2\r\nCUSIP=3\r\n",
         .Masks = {"SECURITY_SOURCE_FILES=sec*.csv<ON>"},
         .Files = {{"sec.csv", "IBMOPT,IBM   241220C150,\r\nnewco,,N12345678\r\n"}}},
        feed, callback_.get());

    EXPECT_EQ(files, (Texts{feed + "sec.csv=TRUE"}));
    // The same outcome as with direct calls: the old option row stays, the compact one is added,
    // and newco is stored in upper case with its CUSIP.
    EXPECT_EQ(Rows(19, "SLF_Symbol || '/' || COALESCE(SLF_Cusip, '')"),
              (Texts{"IBMOPT/", "IBM_24CKC150/", "NEWCO/N12345678"}));
    EXPECT_EQ(Rows(23, "SPH_Symbol"), (Texts{"IBM_24CKC150"}));
    EXPECT_TRUE(Bit28()) << OldBits();
}

}  // namespace
}  // namespace qv::seclookup_test
