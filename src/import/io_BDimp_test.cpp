// The import engine of a run: its life cycle and log lines, and the loading of a definition written
// by the tests (CR LF, remarks in braces, numbered record sections) into its switches and specs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "import/io_BDimp.h"
#include "import/io_Idi.h"
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::bdimp_test {
namespace {

using Texts = std::vector<std::string>;

// Fixture for engines over definitions the test writes itself. They go below scripts_, because the
// engine refuses a definition lying elsewhere. The fixture owns the callback whose raw pointer
// each engine gets, so an engine must not outlive its test.
class EngineDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // A skip or fatal failure in the base SetUp leaves only that function, so it has to be
        // checked again here before the scripts path is asked for.
        if (IsSkipped() || HasFatalFailure()) return;
        scripts_ = GetQVScriptsPath(0);
        std::filesystem::create_directories(scripts_);
    }
    // The name "tester" is also the user under which EngineOverrides stores and reads settings.
    // The two must stay the same, or the overrides would belong to somebody other than the
    // engine's user.
    std::unique_ptr<TBDimp> NewEngine(const std::string& definition = {}, bool initialize = false) {
        TBDIParamRec params;
        params.BDIfspec = definition;
        params.RepIDStr = "tester";
        params.fInitialize = initialize;
        return std::make_unique<TBDimp>(params, callback_.get());
    }
    // A definition of the scripts folder, written as an editor leaves it: CR LF line ends.
    std::string WriteDefinition(const std::string& name, const Texts& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        test::PutFile(scripts_ + name, text);
        return scripts_ + name;
    }
    // The engine over a freshly written definition, with the retrieval settings read.
    std::unique_ptr<TBDimp> LoadedEngine(const Texts& lines, bool initialize = false) {
        auto engine = NewEngine(WriteDefinition("Feed.idi", lines), initialize);
        // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns the engine. A failed load therefore still hands
        // the engine to the test.
        EXPECT_TRUE(engine->SetImportSpecs());
        return engine;
    }
    // Counts log entries equal to the whole text, not entries that contain it. A test can thus
    // demand that a message came exactly once, and a change of a single blank in the message makes
    // the count 0.
    int LinesLogged(const std::string& text) const {
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    }

    std::string scripts_;  // where definitions may lie
};

// Parsing and loading need the facade's callback but store nothing: one engine is enough.
class EngineSQLite : public EngineDb {};
// One backend is listed, so each TEST_P of this suite runs once. The suite name is the fixture
// class, which is why a class derived from it needs an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(SQLite, EngineSQLite, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// Runs the same life cycle at trace level 0 and 1 and compares the complete log, so an additional
// line or a changed order fails too. The "  TBDimp Freed" line is expected at both levels; the two
// Create lines need a level above 0.
TEST_P(EngineSQLite, CreationLogsThroughTheFacadeAndTheTraceLinesOnlyWhenTracing) {
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        log.clear();
        // exchange sets the level and hands back the former one. The level is shared beyond this
        // test, so it is put back after the engine is gone; the checks in between are EXPECTs,
        // which do not leave the test early and skip that step.
        const int saved = cDebugLevel.exchange(level);
        {
            // The engine lives in an inner block so that its destructor has run, still under the
            // level being tested, before the log is compared. Without the block the last expected
            // line would be missing.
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

// Walks the whole range 0 to 7 of DELIMIT_METHOD. Methods 6 and 7 must give the NUL character,
// which tells callers that a line has no delimiter to split at.
TEST_P(EngineSQLite, TheDelimiterFollowsTheMethodAndFixedLayoutsHaveNone) {
    auto engine = NewEngine();
    const std::vector<std::pair<int, char>> cases{{0, ','}, {1, '\t'}, {2, ';'}, {3, '~'},
                                                  {4, '|'}, {5, ' '},  {6, '\0'}, {7, '\0'}};
    for (const auto& [method, delimiter] : cases) {
        engine->DELIMIT_METHOD = static_cast<std::int16_t>(method);
        EXPECT_EQ(engine->GetDelimiter(), delimiter) << method;
    }
}

// Gives the switches values that differ from their defaults, then resets twice. The first reset
// must leave the retrieval settings alone and the second must clear them as well; a field left at
// its default here would prove nothing.
TEST_P(EngineSQLite, ThePerTypeResetKeepsTheRetrievalGroupAndTheCarriedSwitches) {
    auto engine = NewEngine();
    engine->DECRYPTION_PW = "secret";
    engine->TRANSBLOT_SOURCE_FILES = "*.csv";
    engine->SWEEP_SYMBOL = "SWPXX";
    // RunUSECOUNTRYCODE is set while USECOUNTRYCODE is cleared just below. When the latter is true
    // after the per-type reset, the value can only have come from the run's copy.
    engine->GEN_SWEEPS = engine->RunUSECOUNTRYCODE = engine->RUN_EXE_FILES = true;
    engine->USECOUNTRYCODE = false;  // as a record section may leave it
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
    // The pause counts as a setting of the run: the per-type reset keeps the 5, and the full reset
    // further down brings back 200.
    EXPECT_EQ(engine->SELFX_PAUSE, 5u);
    EXPECT_EQ(engine->EOL_CHAR, '\n');
    EXPECT_EQ(engine->UNZIPMASK, "");
    EXPECT_EQ(engine->TRAILER_TAG, "");
    EXPECT_EQ(engine->TR_TAGPOS, 0);

    // The full reset also clears the run's country code, so USECOUNTRYCODE ends false although the
    // per-type reset had just set it to true.
    engine->ResetSwitches(true);
    EXPECT_EQ(engine->DECRYPTION_PW, "");
    EXPECT_EQ(engine->TRANSBLOT_SOURCE_FILES, "");
    EXPECT_EQ(engine->SWEEP_SYMBOL, "");
    EXPECT_FALSE(engine->GEN_SWEEPS || engine->USECOUNTRYCODE || engine->RunUSECOUNTRYCODE || engine->RUN_EXE_FILES);
    EXPECT_EQ(engine->SELFX_PAUSE, 200u);
    EXPECT_EQ(engine->EXCLUSIONSFILE, "");
    // These two switches outlast even the full reset. Their default is false, so true here means
    // they were left untouched.
    EXPECT_TRUE(engine->FIXUP_EMBEDDED_LF && engine->MMO_BLANK_TACS);
}

TEST_P(EngineSQLite, AMissingOrOutsideDefinitionLoadsNothingAndSaysWhy) {
    // A relative name is a file of the scripts folder.
    auto missing = NewEngine("Sub\\..\\Missing.idi");
    // The given name uses backslashes and steps through "Sub\..", yet the expected path is simply
    // the file in the scripts folder. Separators and ".." parts are resolved when the engine is
    // created, before anything is loaded.
    const std::string path = scripts_ + "Missing.idi";
    EXPECT_EQ(missing->BDIparams.BDIfspec, path);
    // Starts with a text so that the check below shows SetImportVariables emptying the label even
    // when it fails.
    std::string label = "stale";
    EXPECT_FALSE(missing->SetImportSpecs());
    EXPECT_FALSE(missing->SetImportVariables(4, true, label));
    EXPECT_EQ(label, "");
    // The two failed calls word their message differently, and each wording must appear once. The
    // second has no blank before "Import Failure", and the comparison is exact.
    EXPECT_EQ(LinesLogged("Import Failure: " + path + " not found"), 1);
    EXPECT_EQ(LinesLogged(path + " not foundImport Failure"), 1);

    // A definition outside the scripts folder is never read, even when it exists, however it is named.
    const std::string outside = folder_.Path("Elsewhere.idi");
    test::PutFile(outside, "[##FILE_RETRIEVAL##]\r\nTRANSBLOT_SOURCE_FILES=*.csv <ON>\r\n");
    // Both links lie inside the scripts folder but lead out of it. Comparing the path as text
    // would accept them, so these cases hold the engine to where a link really ends.
    std::filesystem::create_symlink(outside, scripts_ + "Linked.idi");
    std::filesystem::create_directory_symlink(folder_.Path(""), scripts_ + "LinkedFolder");
    std::string upAndOut = std::filesystem::path(outside).lexically_relative(scripts_).string();
    // Makes sure the relative path really climbs out of the scripts folder; rfind with position 0
    // matches at the start alone. Otherwise the case below would not test what it is meant to.
    ASSERT_EQ(upAndOut.rfind("../", 0), 0u);
    // Turns the separators into backslashes, so that the climb is also recognised in that
    // spelling.
    std::replace(upAndOut.begin(), upAndOut.end(), '/', '\\');
    // Each as given and as opened.
    const std::vector<std::pair<std::string, std::string>> cases{
        {outside, outside},
        {upAndOut, outside},
        {"Linked.idi", scripts_ + "Linked.idi"},
        {"LinkedFolder/Elsewhere.idi", scripts_ + "LinkedFolder/Elsewhere.idi"}};
    // For the links, BDIfspec keeps the path of the link and not that of its target, and the
    // refusal message names that same path. SetImportSpecs and SetImportVariables each log the
    // refusal, hence the count of 2. The file has a source mask marked <ON>, so an empty
    // TRANSBLOT_SOURCE_FILES shows that nothing was read from it.
    for (const auto& [given, opened] : cases) {
        SCOPED_TRACE(given);
        log.clear();
        auto refused = NewEngine(given);
        EXPECT_EQ(refused->BDIparams.BDIfspec, opened);
        EXPECT_FALSE(refused->SetImportSpecs());
        EXPECT_FALSE(refused->SetImportVariables(4, false, label));
        EXPECT_EQ(LinesLogged("Import Failure: the definition " + opened +
                              " was refused: it must be a .idi file inside the scripts folder " + scripts_),
                  2);
        EXPECT_EQ(refused->RecSpecsList.Count(), 0);
        EXPECT_EQ(refused->TRANSBLOT_SOURCE_FILES, "");
    }
}

// Checks ParseHeaderSpec field by field, including the fields a spec does not mention, which must
// come out as 0 or empty. The parser needs no open definition, so one engine serves all cases.
TEST_P(EngineSQLite, HeaderSpecsGiveTheirKeywordPositionsAndOptions) {
    struct Case {
        const char* spec;
        const char* keyWord;
        int kwPos, kwLen, idPos, idLen;
        const char* exceptStr;
        int exceptPos;
        const char* xlate;
        const char* strVal;
        int linePos;
        const char* format;
    };
    // After the quoted keyword come its position, the id position and the id length: "TRADE
    // DATE"@1,12,10 gives 1, 12 and 10, while the keyword length 10 is taken from the text. For
    // "A|BB" the keyword keeps both alternatives but the length is 1, that of the first. An
    // unquoted TOTAL is a keyword with "@1" behind it and nothing without it.
    const std::vector<Case> cases{
        {"TOTAL@1", "TOTAL", 1, 5, 0, 0, "", 0, "", "", 0, ""},
        {"TOTAL", "", 0, 0, 0, 0, "", 0, "", "", 0, ""},
        {"\"A|BB\"@3", "A|BB", 3, 1, 0, 0, "", 0, "", "", 0, ""},
        {"\"ACCT\",4", "ACCT", 4, 4, 0, 0, "", 0, "", "", 0, ""},
        {"\"DETAIL\"@1 XCPT=\"VOID|CANCEL\"@12", "DETAIL", 1, 6, 0, 0, "VOID|CANCEL", 12, "", "", 0, ""},
        {"\"DETAIL\"@1 XCPT=VOID", "DETAIL", 1, 6, 0, 0, "VOID", 0, "", "", 0, ""},
        {"\"TRADE DATE\"@1,12,10 FMT=MM/DD/YYYY", "TRADE DATE", 1, 10, 12, 10, "", 0, "", "", 0, "MM/DD/YYYY"},
        {"\"FUND\"@5,20,4 X=FUNDCLASS", "FUND", 5, 4, 20, 4, "", 0, "FUNDCLASS", "", 0, ""},
        {"\"BEGIN\"@1,2 <=3", "BEGIN", 1, 5, 2, 0, "", 0, "", "=3", 3, ""},
        {"\"HDR\"@7 <FIXED>", "HDR", 7, 3, 0, 0, "", 0, "", "FIXED>", 0, ""},
        // The numbers are comma-separated: a part after a blank is no position.
        {"\"ACCT\"@1 7", "ACCT", 1, 4, 0, 0, "", 0, "", "", 0, ""},
    };
    auto engine = NewEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        HdrRec h;
        h.KWline = 99;  // a spec starts from a clean record
        engine->ParseHeaderSpec(h, c.spec);
        EXPECT_EQ(h.KeyWord, c.keyWord);
        EXPECT_EQ(h.KWpos, c.kwPos);
        EXPECT_EQ(h.KWlen, c.kwLen);
        EXPECT_EQ(h.HdrIdPos, c.idPos);
        EXPECT_EQ(h.HdrIdLen, c.idLen);
        EXPECT_EQ(h.ExceptStr, c.exceptStr);
        EXPECT_EQ(h.ExceptPos, c.exceptPos);
        EXPECT_EQ(h.XlateLbl, c.xlate);
        EXPECT_EQ(h.StrVal, c.strVal);
        EXPECT_EQ(h.HdrLinePos, c.linePos);
        EXPECT_EQ(h.HdrDateFormat, c.format);
        EXPECT_EQ(h.KWline, 1);  // no record spec yet
    }
}

// Follows one definition through the order a run uses: for each type first the global pass, then
// the pass over its record sections. The checks after each call show which values a section
// overrides, which go back to the global ones for the next type, and which carry over.
TEST_P(EngineSQLite, RecordSectionsLayerTheirSwitchesOverTheGlobalOnes) {
    auto engine = LoadedEngine({"[##FILE_RETRIEVAL##]", "TRANSBLOT_SOURCE_FILES=trades*.csv <ON>",
                                "RECONCILE_SOURCE_FILES=pos*.csv <ON> {daily}", "SECURITY_SOURCE_FILES=sec*.csv <OFF>",
                                "[##GLOBAL_SWITCHES##]", "DEDUPLICATE=ON {drop repeats}", "UNZIPMASK=*.gz",
                                "ISECID_TO_SYMBOL=ON", "CUSIP_TO_SYMBOL=9", "LINE_LENGTHA=\"1\",3,120",
                                "LINE_LENGTHB=2,80", "LINE_LENGTHC=\"3\"=60", "[##TRANS_BLOTTER##]",
                                "FILE_SPECS=trades*.csv", "DEDUPLICATE=OFF", "FIXUP_EMBEDDED_LF=ON", "RECORD_LINES=0", "DECIMAL_CHAR=\",\"",
                                "RECORD_ID=\"TOTAL\"", "END_KEYWORD=\"TOTAL\"@1 #3", "SKIP_ID=\"CONT\"@2 #T",
                                "[##POSITION_RECONCILE##]", "FILE_SPECS=pos*.csv", "RECORD_LINES=2"});
    std::string label;
    ASSERT_TRUE(engine->SetImportVariables(4, true, label));
    EXPECT_EQ(label, "Trans. Blotter");
    EXPECT_EQ(engine->RecSpecsList.Count(), 0);
    EXPECT_TRUE(engine->DEDUPLICATE);
    EXPECT_EQ(engine->UNZIPMASK, "*.gz");  // in force while the files are collected
    // The value 9 is taken as the minimum length, while the switch itself ends up false; the same
    // section also turns ISECID_TO_SYMBOL on.
    EXPECT_EQ(engine->CUSIPMinLength, 9);
    EXPECT_FALSE(engine->CUSIP_TO_SYMBOL);
    // A length entry without a quote adds nothing, and reading goes on past it.
    ASSERT_NE(engine->LINE_LENGTHS, nullptr);
    EXPECT_EQ(engine->LINE_LENGTHS->ToVector(), (Texts{"1=120", "3=60"}));
    // The tag is the middle number of the entry "1",3,120, the count; the last number is the
    // length.
    EXPECT_EQ(engine->LINE_LENGTHS->Tag(0), 3);

    // The second pass for the same type adds the record specs. DEDUPLICATE=OFF in the section now
    // wins over the global ON, and RECORD_LINES=0 is raised to 1, so a record has at least one
    // line.
    ASSERT_TRUE(engine->SetImportVariables(4, false, label));
    ASSERT_EQ(engine->RecSpecsList.Count(), 1);
    EXPECT_EQ(engine->RecSpecsList.Spec(0).FILE_SPECS, "trades*.csv");
    EXPECT_EQ(engine->RecSpecsList.Spec(0).RECORD_LINES, 1);
    // A quoted keyword counts even without a position, unlike an unquoted one.
    EXPECT_EQ(engine->RecSpecsList.Spec(0).RECORD_ID.KeyWord, "TOTAL");
    EXPECT_EQ(engine->RecSpecsList.Spec(0).END_KEYWORD.KeyWord, "TOTAL");
    // "#3" gives the line within the record; "#T" gives the constant kLineTrailer in place of a
    // number.
    EXPECT_EQ(engine->RecSpecsList.Spec(0).END_KEYWORD.KWline, 3);
    EXPECT_EQ(engine->RecSpecsList.Spec(0).SKIP_ID.KWline, kLineTrailer);
    EXPECT_FALSE(engine->DEDUPLICATE);
    // The global mask is gone again after the record pass, so it has to be used between the two
    // passes.
    EXPECT_EQ(engine->UNZIPMASK, "");
    EXPECT_TRUE(engine->FIXUP_EMBEDDED_LF);
    EXPECT_EQ(engine->FmtSettings.DecimalSeparator, ',');

    ASSERT_TRUE(engine->SetImportVariables(5, true, label));
    EXPECT_EQ(label, "Recon. Records");
    // The OFF and the decimal comma of the blotter section must not leak into type 5: the global
    // ON and the default separators are back.
    EXPECT_TRUE(engine->DEDUPLICATE);
    EXPECT_EQ(engine->UNZIPMASK, "*.gz");
    EXPECT_TRUE(engine->FIXUP_EMBEDDED_LF);  // stays in force for the later types of the run
    EXPECT_EQ(engine->FmtSettings.DecimalSeparator, '.');
    EXPECT_EQ(engine->FmtSettings.ThousandSeparator, ',');
    // The lengths are not cleared between types. The two usable entries are added once in each
    // global pass, which makes four, and a look-up by record type still finds 60.
    EXPECT_EQ(engine->LINE_LENGTHS->Count(), 4);
    EXPECT_EQ(engine->LINE_LENGTHS->GetLineLength("3"), 60);
    ASSERT_TRUE(engine->SetImportVariables(5, false, label));
    EXPECT_EQ(engine->RecSpecsList.Spec(0).RECORD_LINES, 2);
    EXPECT_TRUE(engine->DEDUPLICATE);

    // A type switched off fails with one line, and reads no specs.
    log.clear();
    // Type 19 has an <OFF> behind its file mask. The Count=1 in the expected message is the spec
    // still held from the type 5 load above, since the failed call leaves the list as it was.
    EXPECT_FALSE(engine->SetImportVariables(19, false, label));
    EXPECT_EQ(label, "Securities");
    EXPECT_EQ(LinesLogged(TableTypeName(19) + " SetImportVariables Failed, SrcFileSelected=0 RecSpecsList.Count=1 "
                                              "Globalonly=0"),
              1);
    // The settings line itself is logged too, with its marker, so that the log shows why the type
    // was not selected.
    EXPECT_EQ(LinesLogged("SECURITY_SOURCE_FILES=sec*.csv <OFF>"), 1);
    // Record type 0 reads the global switches alone and needs no source files.
    EXPECT_TRUE(engine->SetImportVariables(0, true, label));
    EXPECT_EQ(label, "");
}

// Three layers decide the country code: the run's retrieval setting, the global switch and the
// type's own section, the later one winning. The position section is left empty, so its result
// shows what type 5 starts from after the blotter section has had its say.
TEST_P(EngineSQLite, EachTypeStartsFromTheRunsCountryCodeAndItsSectionDecidesForItAlone) {
    struct Case {
        const char* what;
        Texts retrieval, global, blotter;
        bool blotterOn, positionsOn;
    };
    // In the first case the run says ON and the blotter section OFF: type 4 ends false, and type 5
    // starts again from the run's value and ends true. In the second the blotter's ON must not
    // reach type 5.
    const std::vector<Case> cases{
        {"the run's value, off in the blotter section", {"USECOUNTRYCODE=ON"}, {}, {"USECOUNTRYCODE=OFF"}, false, true},
        {"on in the blotter section only", {}, {}, {"USECOUNTRYCODE=ON"}, true, false},
        {"the global switch over the run's", {"USECOUNTRYCODE=OFF"}, {"USECOUNTRYCODE=ON"}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texts lines{"[##FILE_RETRIEVAL##]", "TRANSBLOT_SOURCE_FILES=t*.csv <ON>", "RECONCILE_SOURCE_FILES=p*.csv <ON>"};
        lines.insert(lines.end(), c.retrieval.begin(), c.retrieval.end());
        lines.push_back("[##GLOBAL_SWITCHES##]");
        lines.insert(lines.end(), c.global.begin(), c.global.end());
        lines.push_back("[##TRANS_BLOTTER##]");
        lines.insert(lines.end(), c.blotter.begin(), c.blotter.end());
        lines.push_back("[##POSITION_RECONCILE##]");
        auto engine = LoadedEngine(lines);
        std::string label;
        ASSERT_TRUE(engine->SetImportVariables(4, true, label));
        ASSERT_TRUE(engine->SetImportVariables(4, false, label));
        EXPECT_EQ(engine->USECOUNTRYCODE, c.blotterOn);
        ASSERT_TRUE(engine->SetImportVariables(5, true, label));
        ASSERT_TRUE(engine->SetImportVariables(5, false, label));
        EXPECT_EQ(engine->USECOUNTRYCODE, c.positionsOn);
    }
}

// Record sections are the plain name followed by the same name with 1, 2 and so on, each giving
// one spec. Reading stops at the first number that is not there, so sections have to be numbered
// without gaps.
TEST_P(EngineSQLite, NumberedSectionsAddSpecsUntilTheFirstMissingOne) {
    struct Case {
        const char* what;
        Texts sections;
        Texts fileSpecs;
    };
    // With "", 1 and 3 the search ends at the missing 2 and section 3 is not read. With 2 alone
    // the plain section still counts as the first and gives one spec with an empty mask, while the
    // missing 1 ends the search before 2.
    const std::vector<Case> cases{
        {"three in a row", {"", "1", "2"}, {"a*.txt", "b1*.txt", "b2*.txt"}},
        {"a gap ends them", {"", "1", "3"}, {"a*.txt", "b1*.txt"}},
        {"the first counts when missing", {"2"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texts lines{"[##FILE_RETRIEVAL##]", "SECURITY_SOURCE_FILES=*.txt <ON>"};
        for (const std::string& n : c.sections) {
            lines.push_back("[##SECURITY_LIST##" + n + "]");
            // Builds a mask that names its section: "" gives "a*.txt" and "1" gives "b1*.txt". The
            // collected masks thus show which sections were read and in what order.
            lines.push_back("FILE_SPECS=" + std::string(n.empty() ? "a" : "b" + n) + "*.txt");
        }
        auto engine = LoadedEngine(lines);
        std::string label;
        EXPECT_TRUE(engine->SetImportVariables(19, false, label));
        Texts got;
        for (int i = 0; i < engine->RecSpecsList.Count(); ++i) got.push_back(engine->RecSpecsList.Spec(i).FILE_SPECS);
        EXPECT_EQ(got, c.fileSpecs);
    }
}

// In initialize mode the markers of types 4 and 5 lose their say: positions are taken despite
// <OFF>, trades are refused despite <ON>. Types 1 and 23 follow their markers in both modes.
TEST_P(EngineSQLite, InitializingTakesPositionsAlwaysAndTradesNever) {
    const Texts lines{"[##FILE_RETRIEVAL##]", "TRANSBLOT_SOURCE_FILES=t*.csv <ON>",
                      "RECONCILE_SOURCE_FILES=p*.csv <OFF>",
                      "ACCOUNT_SOURCE_FILES=a*.csv <OFF>", "PRICES_SOURCE_FILES=q*.csv <ON>", "[##TRANS_BLOTTER##]",
                      "[##POSITION_RECONCILE##]", "[##ACCOUNT_RECORDS##]", "[##PRICE_HISTORY##]"};
    // Each pair holds the expected result of a normal run first and that of an initializing run
    // second.
    const std::vector<std::pair<int, std::pair<bool, bool>>> cases{
        {4, {true, false}}, {5, {false, true}}, {1, {false, false}}, {23, {true, true}}};
    for (const bool initialize : {false, true}) {
        auto engine = LoadedEngine(lines, initialize);
        for (const auto& [type, selected] : cases) {
            std::string label;
            EXPECT_EQ(engine->SetImportVariables(static_cast<std::uint8_t>(type), false, label),
                      initialize ? selected.second : selected.first)
                << "type " << type << " initialize " << initialize;
        }
    }
}

// Loads many switches in the loose forms a definition may use, with blanks, brackets, words and
// character codes. Some are checked after the global pass and the others after the record pass,
// which shows that the latter does not undo them.
TEST_P(EngineSQLite, GlobalSwitchesReadTheirFormsAndTheRecordSectionKeepsThem) {
    auto engine = LoadedEngine({"[##FILE_RETRIEVAL##]", "TRANSBLOT_SOURCE_FILES=*.csv <ON>", "[##GLOBAL_SWITCHES##]",
                                "CALC_COMMISSION=ON 0.25%", "CONSOL_TRADES= ON 1.5% ", "TRAILER_NOTE=ON [TOTAL@5]",
                                "DELIMIT_METHOD=pipe", "EOL_CHAR=#13", "DECIMAL_CHAR=,", "NON_NAMES=TRUST,ESTATE",
                                "MORE_NONS=IRA", "ACRONYMS=USA,LLC", "EXCLUSIONSFILE=excl.txt", "SOURCE_ID=  schwab ",
                                "CONSOL_TRANSACTIONS=OFF", "CONSOL_REINVESTMENTS=ON", "DATE_FORMAT=MM/DD/YYYY",
                                "MATCH_TAXWH_SYMB=maybe", "[##TRANS_BLOTTER##]", "FILE_SPECS=*.csv",
                                "SOURCE_ID=SCHWAB-BLOTTER-FEED-2024", "ISECID_TO_SYMBOL=ON"});
    engine->AcctExclusionsList.Add("A-1");
    std::string label;
    ASSERT_TRUE(engine->SetImportVariables(4, true, label));
    // The percentage is the number right before the sign, so the ON in front and the blanks around
    // it do not matter.
    EXPECT_DOUBLE_EQ(engine->CommisPrecisionPct, 0.25);
    EXPECT_DOUBLE_EQ(engine->ConsolPrecisPct, 1.5);
    // The brackets are dropped but the tag keeps its "@5"; the number is also stored apart as the
    // position.
    EXPECT_EQ(engine->TRAILER_TAG, "TOTAL@5");
    EXPECT_EQ(engine->TR_TAGPOS, 5);
    // The non-names gather three keys in turn: NON_NAMES, MORE_NONS and the acronyms. The acronyms
    // are kept in their own list as well.
    EXPECT_EQ(engine->NonNamesList.ToVector(), (Texts{"TRUST", "ESTATE", "IRA", "USA", "LLC"}));
    EXPECT_EQ(engine->AcronymsList.ToVector(), (Texts{"USA", "LLC"}));
    EXPECT_EQ(engine->SOURCE_ID, "schwab");
    EXPECT_TRUE(engine->CONSOL_REINVESTMENTS);
    EXPECT_TRUE(engine->MATCH_TAXWH_SYMB);  // a word that is neither keeps the setting
    EXPECT_EQ(engine->EXCLUSIONSFILE, "excl.txt");
    EXPECT_EQ(engine->AcctExclusionsList.Count(), 0);  // a new file name drops the loaded list

    // The account is put back to show that the record pass, whose section names no exclusions
    // file, keeps a list already loaded.
    engine->AcctExclusionsList.Add("A-1");
    ASSERT_TRUE(engine->SetImportVariables(4, false, label));
    EXPECT_EQ(engine->AcctExclusionsList.Count(), 1);
    EXPECT_EQ(engine->DELIMIT_METHOD, 4);
    EXPECT_EQ(engine->GetDelimiter(), '|');
    // "#13" is a character code, the carriage return.
    EXPECT_EQ(engine->EOL_CHAR, '\r');
    EXPECT_EQ(engine->FmtSettings.DecimalSeparator, ',');
    // A decimal comma moves the thousands separator to the point, so the two never coincide here.
    EXPECT_EQ(engine->FmtSettings.ThousandSeparator, '.');
    EXPECT_EQ(engine->DATE_FORMAT, "MM/DD/YYYY");
    EXPECT_DOUBLE_EQ(engine->CommisPrecisionPct, 0.25);
    EXPECT_EQ(engine->TRAILER_TAG, "TOTAL@5");
    // The source id of a record section goes into its spec, cut to 20 characters: the "2024" at
    // the end is lost.
    EXPECT_EQ(engine->RecSpecsList.Spec(0).FILESOURCE_ID, "SCHWAB-BLOTTER-FEED-");
    EXPECT_TRUE(engine->ISECID_TO_SYMBOL);
    // CUSIP_TO_SYMBOL is on by default and not named in this definition; turning ISECID_TO_SYMBOL
    // on switches it off.
    EXPECT_FALSE(engine->CUSIP_TO_SYMBOL);
}

// Six field lines of the first section leave three specs: the comment-like "#QUANTITY", the
// unknown field and the empty SYMBOL drop out. A repeated field keeps its sign as DupOperator, and
// a key in small letters is still recognised.
TEST_P(EngineSQLite, FieldLinesOfKeysAndOperatorsBecomeSpecsAndOthersAreIgnored) {
    auto engine = LoadedEngine({"[##FILE_RETRIEVAL##]", "TRANSBLOT_SOURCE_FILES=*.csv <ON>", "[##TRANS_BLOTTER##]",
                                "FILE_SPECS=*.csv", "QUANTITY=12,8", "+QUANTITY=30,8", "#QUANTITY=40,8",
                                "NOT_A_FIELD=1,2", "SYMBOL=", "net_amount=50,10", "[##TRANS_BLOTTER##1]",
                                "FILE_SPECS=more*.csv", "-COMMISSION=7,3"});
    std::string label;
    ASSERT_TRUE(engine->SetImportVariables(4, false, label));
    ASSERT_EQ(engine->RecSpecsList.Count(), 2);
    // The list belongs to its record spec, which the engine owns, so this reference holds just
    // until the specs are loaded again.
    const TparseList& first = *engine->RecSpecsList.Spec(0).ParseList;
    ASSERT_EQ(first.Count(), 3);
    EXPECT_EQ(first.Spec(0).StartPos, 12);
    EXPECT_EQ(first.Spec(0).DupOperator, '\0');
    EXPECT_EQ(first.Spec(1).StartPos, 30);
    EXPECT_EQ(first.Spec(1).DupOperator, '+');
    EXPECT_EQ(first.Spec(2).StartPos, 50);
    const TparseList& second = *engine->RecSpecsList.Spec(1).ParseList;
    ASSERT_EQ(second.Count(), 1);
    EXPECT_EQ(second.Spec(0).DupOperator, '-');
    EXPECT_EQ(LinesLogged("SetFieldsList=##TRANS_BLOTTER##1 done"), 1);
}

// The user's overrides are read and stored through the process's settings, as the scheduled import
// does: their table is made in the product database those settings name.
class EngineOverrides : public EngineSQLite {
protected:
    // Opens the database the process's settings name, creating it when missing, and makes the
    // preferences table before a test builds an engine; storing an override needs that table.
    void SetUp() override {
        EngineSQLite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ConnectionParams params = TheServerSettings().GetConnectionParams(kQuorvelDBName);
        params.CreateIfMissing = true;
        prefs_.Open(params);
        prefs_.ExecuteScript(TableScriptText("General_UserPrefs", DbBackend::SQLite));
    }
    // Reads a setting back the way the engine's user would get it, with a stored override in place
    // of the file's value. This is how the tests see what the engine has saved.
    std::string Setting(const std::string& file, const std::string& key) {
        std::string value;
        ReadIdiSetting("tester", file, "##FILE_RETRIEVAL##", value, nullptr, key);
        return value;
    }
    Connection prefs_;
};
INSTANTIATE_TEST_SUITE_P(SQLite, EngineOverrides, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// Loads the same definition with two engines, before and after the user stores settings of their
// own. Both work on one file, so the differences come from the stored overrides.
TEST_P(EngineOverrides, RetrievalSettingsAreReadOnceWithTheUsersOverrides) {
    const Texts lines{"[##FILE_RETRIEVAL##]", "DECRYPT_PASSWORD=zipPass <ON>",
                      "TRANSBLOT_SOURCE_FILES=trades*.csv,extra*.csv <ON>", "RECONCILE_SOURCE_FILES=pos*.csv <OFF>",
                      "GEN_SWEEPS=OFF", "SWEEP_SYMBOL=", "CUSTOM_FLD_TITLE=Sweep <ON>", "CUSTOM_FLD_DATA=SWPXX",
                      "USECOUNTRYCODE=ON", "[##GLOBAL_SWITCHES##]", "DECOMPONEATATIME=ON {one at a time}",
                      "SELFX_PAUSE=soon"};
    const std::string file = WriteDefinition("Sweeps.idi", lines);
    auto engine = NewEngine(file);
    ASSERT_TRUE(engine->SetImportSpecs());
    EXPECT_EQ(engine->DECRYPTION_PW, "zipPass");
    EXPECT_EQ(engine->TRANSBLOT_SOURCE_FILES, "trades*.csv,extra*.csv");
    // A mask marked <OFF> is stored as empty, while one marked <ON> loses the marker and keeps its
    // whole comma-separated list.
    EXPECT_EQ(engine->RECONCILE_SOURCE_FILES, "");
    EXPECT_TRUE(engine->DECOMPONEATATIME);
    // A pause that is present but no number gives 0, not the default of 200, which is for a
    // missing key.
    EXPECT_EQ(engine->SELFX_PAUSE, 0u);
    EXPECT_TRUE(engine->USECOUNTRYCODE);
    EXPECT_EQ(LinesLogged("SetImportSpecs=True"), 1);
    // The sweep title turns the sweeps on and keeps both settings as the user's.
    EXPECT_TRUE(engine->GEN_SWEEPS);
    EXPECT_EQ(engine->SWEEP_SYMBOL, "SWPXX");
    // What is stored for GEN_SWEEPS is the title with its marker, not a bare ON.
    EXPECT_EQ(Setting(file, "GEN_SWEEPS"), "Sweep <ON>");
    EXPECT_EQ(Setting(file, "SWEEP_SYMBOL"), "SWPXX");
    // The country code and the pause outlive the per-type reset.
    std::string label;
    EXPECT_TRUE(engine->SetImportVariables(4, true, label));
    EXPECT_TRUE(engine->USECOUNTRYCODE);
    EXPECT_EQ(engine->SELFX_PAUSE, 0u);
    // Searches the whole log up to this point for the password, which must not appear in any line,
    // not even as part of one.
    for (const std::string& line : log) EXPECT_EQ(line.find("zipPass"), std::string::npos) << line;

    // The user's own symbol stands; the title no longer overrides sweeps already on.
    ASSERT_EQ(StoreIdiSettingOverride("tester", file, "##FILE_RETRIEVAL##", nullptr, "\"MYFUND\"", "SWEEP_SYMBOL"), 0);
    ASSERT_EQ(StoreIdiSettingOverride("tester", file, "##FILE_RETRIEVAL##", nullptr, "ON", "GEN_SWEEPS"), 0);
    auto again = NewEngine(file);
    ASSERT_TRUE(again->SetImportSpecs());
    EXPECT_EQ(again->SWEEP_SYMBOL, "MYFUND");
    EXPECT_TRUE(again->GEN_SWEEPS);
    // The stored ON is still there, so the title "Sweep <ON>" was not written over it again.
    EXPECT_EQ(Setting(file, "GEN_SWEEPS"), "ON");
}

// Without the retrieval section SetImportSpecs still succeeds and leaves the defaults in place. A
// definition of global switches alone is therefore a valid one.
TEST_P(EngineOverrides, ADefinitionWithoutRetrievalSettingsKeepsTheirDefaults) {
    auto engine = NewEngine(WriteDefinition("Plain.idi", {"[##GLOBAL_SWITCHES##]", "DEDUPLICATE=ON"}));
    ASSERT_TRUE(engine->SetImportSpecs());
    EXPECT_EQ(engine->DECRYPTION_PW, "");
    EXPECT_EQ(engine->TRANSBLOT_SOURCE_FILES, "");
    EXPECT_FALSE(engine->GEN_SWEEPS || engine->USESWEEPSYMB || engine->USECOUNTRYCODE || engine->DECOMPONEATATIME);
    EXPECT_EQ(engine->SWEEP_SYMBOL, "");
    EXPECT_EQ(engine->SELFX_PAUSE, 200u);
    // A missing source-file key leaves its type on; without a section its one spec reads no file.
    std::string label;
    EXPECT_TRUE(engine->SetImportVariables(4, true, label));
    EXPECT_TRUE(engine->DEDUPLICATE);
    EXPECT_TRUE(engine->SetImportVariables(4, false, label));
    ASSERT_EQ(engine->RecSpecsList.Count(), 1);
    EXPECT_EQ(engine->RecSpecsList.Spec(0).FILE_SPECS, "");
}

// Tests the list without an engine. The quoted type is trimmed, and an entry is dropped when the
// quote is absent or unclosed or no length follows. An entry without a middle number gets the
// count 1.
TEST(LineLengths, EntriesNeedAQuotedTypeAndGiveOneWithoutALength) {
    TLineLengths lengths;
    for (const char* entry : {"\"1\",3,120", "\"A\"=80", "2,80", "\" B \",\t5", "\"C\"", "\"D"})
        lengths.AddToList(entry);
    EXPECT_EQ(lengths.ToVector(), (Texts{"1=120", "A=80", "B=5"}));
    EXPECT_EQ(lengths.Tag(0), 3);
    EXPECT_EQ(lengths.Tag(1), 1);
    // Put in through the plain Add to get a value that is no number. The look-up then gives 1, as
    // it does for "Z", which has no entry.
    lengths.Add("X=wide");
    const std::vector<std::pair<const char*, int>> cases{{"1", 120}, {"A", 80}, {"B", 5}, {"Z", 1}, {"X", 1}};
    for (const auto& [id, length] : cases) EXPECT_EQ(lengths.GetLineLength(id), length) << id;
}

}  // namespace
}  // namespace qv::bdimp_test
