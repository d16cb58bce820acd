// The import engine of a run: its life cycle and log lines, and the loading of a definition written
// by the tests (CR LF, remarks in braces, numbered record sections) into its switches and specs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils.h"
#include "import/io_BDimp.h"
#include "platform/rtl/DateTime.h"
#include "schema/io_Decl.h"

namespace qv::bdimp_test {
namespace {

using Texts = std::vector<std::string>;

class EngineDb : public test::FinOpsDb {
protected:
    std::unique_ptr<TBDimp> NewEngine(const std::string& definition = {}) {
        TBDIParamRec params;
        params.BDIfspec = definition;
        params.RepIDStr = "tester";
        return std::make_unique<TBDimp>(params, callback_.get());
    }
    int LinesLogged(const std::string& text) const {
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    }
};

// Parsing and loading need the facade's callback but store nothing: one engine is enough.
class EngineSQLite : public EngineDb {};
INSTANTIATE_TEST_SUITE_P(SQLite, EngineSQLite, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

TEST_P(EngineSQLite, CreationLogsThroughTheFacadeAndTheTraceLinesOnlyWhenTracing) {
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        log.clear();
        const int saved = cDebugLevel.exchange(level);
        {
            auto engine = NewEngine();
            EXPECT_EQ(engine->TodayDate, test::kFinOpsToday);
            EXPECT_EQ(engine->ImpFiles.ImpDate, test::kFinOpsToday);
            EXPECT_TRUE(engine->LogActive);
            EXPECT_EQ(engine->FmtSettings.DecimalSeparator, '.');
            EXPECT_EQ(engine->FmtSettings.ThousandSeparator, ',');
            EXPECT_TRUE(engine->CLAcctNumList.Sorted());
            EXPECT_EQ(engine->NonNamesList.QuoteChar(), '"');
            engine->Progress("a line of the run");
        }
        cDebugLevel = saved;
        const Texts expected =
            level > 0 ? Texts{"  In TBDimp.Create", "Fsvops Log messages from here...", "  Done TBDimp.Create",
                              "a line of the run", "  TBDimp Freed"}
                      : Texts{"Fsvops Log messages from here...", "a line of the run", "  TBDimp Freed"};
        EXPECT_EQ(log, expected);
    }
}

TEST_P(EngineSQLite, TheDelimiterFollowsTheMethodAndFixedLayoutsHaveNone) {
    auto engine = NewEngine();
    const std::vector<std::pair<int, char>> cases{{0, ','}, {1, '\t'}, {2, ';'}, {3, '~'},
                                                  {4, '|'}, {5, ' '},  {6, '\0'}, {7, '\0'}};
    for (const auto& [method, delimiter] : cases) {
        engine->DELIMIT_METHOD = static_cast<std::int16_t>(method);
        EXPECT_EQ(engine->GetDelimiter(), delimiter) << method;
    }
}

TEST_P(EngineSQLite, ThePerTypeResetKeepsTheRetrievalGroupAndTheCarriedSwitches) {
    auto engine = NewEngine();
    engine->DECRYPTION_PW = "secret";
    engine->TRANSBLOT_SOURCE_FILES = "*.csv";
    engine->SWEEP_SYMBOL = "SWPXX";
    engine->GEN_SWEEPS = engine->USECOUNTRYCODE = engine->RUN_EXE_FILES = true;
    engine->EXCLUSIONSFILE = "excl.txt";
    engine->FIXUP_EMBEDDED_LF = engine->MMO_BLANK_TACS = true;
    engine->DEDUPLICATE = engine->CALC_COMMISSION = true;
    engine->CUSIP_TO_SYMBOL = engine->TAC_WILDCARDS = false;
    engine->CUSIPMinLength = 9;
    engine->SELFX_PAUSE = 5;
    engine->EOL_CHAR = '\r';
    engine->UNZIPMASK = "*.zz";
    engine->TRAILER_TAG = "TOTAL";
    engine->TR_TAGPOS = 4;

    engine->ResetSwitches(false);
    EXPECT_EQ(engine->DECRYPTION_PW, "secret");
    EXPECT_EQ(engine->TRANSBLOT_SOURCE_FILES, "*.csv");
    EXPECT_EQ(engine->SWEEP_SYMBOL, "SWPXX");
    EXPECT_TRUE(engine->GEN_SWEEPS && engine->USECOUNTRYCODE && engine->RUN_EXE_FILES);
    EXPECT_EQ(engine->EXCLUSIONSFILE, "excl.txt");
    EXPECT_TRUE(engine->FIXUP_EMBEDDED_LF && engine->MMO_BLANK_TACS);
    EXPECT_FALSE(engine->DEDUPLICATE || engine->CALC_COMMISSION);
    EXPECT_TRUE(engine->CUSIP_TO_SYMBOL && engine->TAC_WILDCARDS);
    EXPECT_EQ(engine->CUSIPMinLength, 8);
    EXPECT_EQ(engine->SELFX_PAUSE, 200u);
    EXPECT_EQ(engine->EOL_CHAR, '\n');
    EXPECT_EQ(engine->UNZIPMASK, "");
    EXPECT_EQ(engine->TRAILER_TAG, "");
    EXPECT_EQ(engine->TR_TAGPOS, 0);

    engine->ResetSwitches(true);
    EXPECT_EQ(engine->DECRYPTION_PW, "");
    EXPECT_EQ(engine->TRANSBLOT_SOURCE_FILES, "");
    EXPECT_EQ(engine->SWEEP_SYMBOL, "");
    EXPECT_FALSE(engine->GEN_SWEEPS || engine->USECOUNTRYCODE || engine->RUN_EXE_FILES);
    EXPECT_EQ(engine->EXCLUSIONSFILE, "");
    EXPECT_TRUE(engine->FIXUP_EMBEDDED_LF && engine->MMO_BLANK_TACS);
}

}  // namespace
}  // namespace qv::bdimp_test
