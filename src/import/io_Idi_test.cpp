// Reading import definitions written by the tests: values with remarks, raw "MK" sections, the
// ON/OFF, marker and percentage forms, cp1252 files, and the settings a user overrides in the
// preference table (both engines).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/TServerSettings.h"
#include "import/io_BDimp.h"
#include "import/io_Idi.h"
#include "platform/db/Connection.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::idi_test {
namespace {

using Texts = std::vector<std::string>;

// Writes the lines with CR LF, byte for byte (cp1252 text stays cp1252).
std::string WriteDefinition(const std::string& path, const Texts& lines) {
    // Binary mode stops a platform that translates line ends from turning "\r\n" into "\r\r\n".
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
    // The stream is closed as the function returns, so the caller can open the path at once.
    return path;
}

// As a plain vector, the list's count, order and text are compared by a single EXPECT_EQ.
Texts ListTexts(const StringList& list) {
    Texts out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
}

class IdiFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) { return folder_.Path(name); }
    test::TempFolder folder_{"qv_idi"};
};

TEST_F(IdiFiles, ValuesLoseTheirRemarkInBracesAndKeepWhatIsWritten) {
    // The section is opened twice in different case, so LATER shows that both parts are read as
    // one. DUP is there twice to show that the first line wins.
    const std::string path = WriteDefinition(
        Path("values.idi"), {"[##GLOBAL_SWITCHES##]", "SW1=ON {the remark}", "SW2={only a remark}",
                             "SW3 =   spaced out  ", "RECORD_ID=\"TOTAL\"", "DECIMAL_CHAR=\",\"",
                             "SKIP_ID=\"SUB\"@1 XCPT=\"VOID\" {sub totals}", "DUP=first", "DUP=second",
                             "[##global_switches##]", "LATER=also read"});
    const MemIniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // SW2 is present but holds only a remark, so it gives an empty text and not the default; only
    // a missing key or section gives "dflt".
    for (const Case& c : {Case{"##GLOBAL_SWITCHES##", "SW1", "ON"}, Case{"##Global_Switches##", "sw1", "ON"},
                          Case{"##GLOBAL_SWITCHES##", "SW2", ""}, Case{"##GLOBAL_SWITCHES##", "SW3", "spaced out"},
                          // A plain value loses its quotes; a header spec keeps them (below).
                          Case{"##GLOBAL_SWITCHES##", "DECIMAL_CHAR", ","},
                          Case{"##GLOBAL_SWITCHES##", "RECORD_ID", "TOTAL"},
                          Case{"##GLOBAL_SWITCHES##", "DUP", "first"},
                          Case{"##GLOBAL_SWITCHES##", "LATER", "also read"},
                          Case{"##GLOBAL_SWITCHES##", "MISSING", "dflt"}, Case{"##NOPE##", "SW1", "dflt"}}) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        // The default carries a remark of its own, which lets the missing keys prove that the cut
        // covers the default too.
        EXPECT_EQ(ReadIdiValue(&ini, c.section, c.key, "dflt {x}"), c.expected);
    }
    // Without a reader even the default is not returned.
    EXPECT_EQ(ReadIdiValue(nullptr, "##GLOBAL_SWITCHES##", "SW1", "dflt"), "");

    // RECORD_ID gave TOTAL without quotes above and must keep them here. SKIP_ID shows that inner
    // blanks and several quoted parts survive while the brace remark still goes.
    for (const Case& c : {Case{"##GLOBAL_SWITCHES##", "RECORD_ID", "\"TOTAL\""},
                          Case{"##global_switches##", "skip_id", "\"SUB\"@1 XCPT=\"VOID\""},
                          Case{"##GLOBAL_SWITCHES##", "SW1", "ON"}, Case{"##GLOBAL_SWITCHES##", "DUP", "first"},
                          Case{"##GLOBAL_SWITCHES##", "MISSING", ""}}) {
        SCOPED_TRACE(std::string("spec ") + c.key);
        EXPECT_EQ(ReadIdiSpecValue(&ini, c.section, c.key), c.expected);
    }
    EXPECT_EQ(ReadIdiSpecValue(nullptr, "##GLOBAL_SWITCHES##", "RECORD_ID"), "");
}

TEST_F(IdiFiles, BlanksAndRemarksLeaveALineOnlyWhereItHoldsAValue) {
    const std::string longLine(300, 'x');
    struct Case {
        std::string line;
        bool cut;
        std::string expected;
    };
    // The explicit length 8 carries the NUL into the string; without it the literal would end
    // after "A\tB". In the last case "=1" lies past character 255, so only the letters remain.
    for (const Case& c : {Case{" BUY = 12 // buy", true, "BUY=12"}, Case{" BUY = 12 // buy", false, "BUY=12//buy"},
                          Case{"// a note", true, "//anote"}, Case{std::string("A\tB\0C =1", 8), true, "ABC=1"},
                          Case{"URL=http://x", true, "URL=http:"}, Case{longLine + "=1", true, std::string(255, 'x')}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(StripIdiComment(c.line, c.cut), c.expected);
    }
}

TEST_F(IdiFiles, AnMkSectionIsReadFromTheFileTextAndOthersThroughTheReader) {
    // Both sections hold a comment line, and the raw one an empty line too. They must survive the
    // raw scan, while the reader drops the comment in [**TACS].
    const std::string path = WriteDefinition(
        Path("tacs.idi"), {"[##TRANS_BLOTTER##]", "TAC=12,3 X=**TACS", "[TACS_MK]  ; raw", "BUY = 12 // buy",
                           "SELL\t=\t13", "  ; kept as written", "", "[Other]", "X=1", "[**TACS]", "BUY=BUY",
                           "BUY = SLL {QSIGN=(-)}", "; a comment", "SELL=SLD"});
    const MemIniFile ini(path);
    StringList lines;
    // A line left from earlier use must not show up in the first result.
    lines.Add("stale");
    EXPECT_EQ(ReadIdiSection(path, "tacs_mk", &ini, lines), 5);
    EXPECT_EQ(ListTexts(lines), (Texts{"tacs_mk", "BUY=12", "SELL=13", ";keptaswritten", ""}));

    // Duplicate keys stay in file order: a translation table holds one rule per line.
    EXPECT_EQ(ReadIdiSection(path, "**TACS", &ini, lines), 3);
    // The reader closes up the blanks around "=" but leaves the brace remark, which ReadIdiSection
    // does not cut. The list has four entries for a count of 3, as the name is not counted.
    EXPECT_EQ(ListTexts(lines), (Texts{"**TACS", "BUY=BUY", "BUY=SLL {QSIGN=(-)}", "SELL=SLD"}));

    EXPECT_EQ(ReadIdiSection(path, "##MISSING##", &ini, lines), 0);
    EXPECT_EQ(ListTexts(lines), Texts{"##MISSING##"});
    // A blank name is the case that leaves the list with no name line at all.
    EXPECT_EQ(ReadIdiSection(path, "  ", &ini, lines), 0);
    EXPECT_TRUE(lines.IsEmpty());
    // An MK section of a file that is not there falls back on the reader.
    EXPECT_EQ(ReadIdiSection(Path("gone.idi"), "TACS_MK", nullptr, lines), 0);
    EXPECT_FALSE(lines.Sorted());
}

TEST_F(IdiFiles, ACp1252OrBomDefinitionReadsAsItsUtf8Copy) {
    // The bytes E9 and C9 are é and É in cp1252. Followed by a plain letter or blank they are not
    // valid UTF-8, which is what sends the file to the conversion.
    const Texts cp1252{"[##FILE_RETRIEVAL##]", "CUSTOM_FLD_TITLE=Caf\xE9 Sweep", "[CODES_MK]", "R\xC9INV = RIN"};
    Texts utf8 = {"[##FILE_RETRIEVAL##]", "CUSTOM_FLD_TITLE=Caf\xC3\xA9 Sweep", "[CODES_MK]", "R\xC3\x89INV = RIN"};
    const std::string plain = WriteDefinition(Path("cp1252.idi"), cp1252);
    // The mark stands directly before the first header, where a reader that kept it would not see
    // the line begin with "[".
    utf8[0] = "\xEF\xBB\xBF" + utf8[0];
    const std::string bom = WriteDefinition(Path("bom.idi"), utf8);
    // Each copy is checked on both paths: the title through the ini reader, the MK line through
    // the raw scan.
    for (const std::string& path : {plain, bom}) {
        SCOPED_TRACE(path);
        const MemIniFile ini(path);
        EXPECT_EQ(ReadIdiValue(&ini, "##FILE_RETRIEVAL##", "CUSTOM_FLD_TITLE", ""), "Caf\xC3\xA9 Sweep");
        StringList lines;
        // The name and one rule make 2.
        EXPECT_EQ(ReadIdiSection(path, "CODES_MK", &ini, lines), 2);
        EXPECT_EQ(lines[1], "R\xC3\x89INV=RIN");
    }
}

TEST_F(IdiFiles, OnOffValuesSwitchOnlyOnTheirWordsAndOffWins) {
    struct Case {
        const char* value;
        bool dflt;
        bool expected;
    };
    // A marker counts anywhere in the value, a bare word only at its start. "ON <OFF>" and
    // "<ON><OFF>" show that OFF wins, "maybe" runs with both defaults to show that neither is
    // built in, and " ON" shows that a leading blank defeats the bare word.
    for (const Case& c : {Case{"ON", false, true}, Case{"on {remark}", false, true}, Case{"OFF", true, false},
                          Case{"*.csv<ON>", false, true}, Case{"*.csv <off>", true, false},
                          Case{"ON <OFF>", true, false}, Case{"<ON><OFF>", true, false}, Case{"maybe", true, true},
                          Case{"maybe", false, false}, Case{"", true, true}, Case{" ON", false, false}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IdiOnOffValue(c.value, c.dflt), c.expected);
    }
}

TEST_F(IdiFiles, TheOpenLotAndRealizedGainKeysFollowTheirTablesColumns) {
    TFldStrAry table;
    // Filling the table first lets the empty entries 35 and 99 below prove that it was cleared,
    // not merely left alone.
    table.fill("stale");
    // N = 35 puts field names in 1 to 33 and the country key in 34.
    BuildFieldKeyTable(28, table, "COL_CTRYCODE", "##OPEN_LOTS##", 35);
    EXPECT_EQ(table[0], "##OPEN_LOTS##");
    EXPECT_EQ(table[1], FieldNameById(28, 1));
    EXPECT_EQ(table[33], FieldNameById(28, 33));
    // Without this check the comparison above would also pass if both names were empty.
    EXPECT_FALSE(table[33].empty());
    EXPECT_EQ(table[34], "COL_CTRYCODE");
    EXPECT_EQ(table[35], "");
    EXPECT_EQ(table[99], "");

    // The shared table must equal the one built here, so a new column count or country key has to
    // be changed in both places.
    EXPECT_EQ(IdiKeyTableFor(28), table);
    EXPECT_EQ(IdiKeyTableFor(27)[0], "##REALIZED_GAINS##");
    // By the N-1 rule a country key in 38 goes with N = 39, with field names in 1 to 37.
    EXPECT_EQ(IdiKeyTableFor(27)[38], "CRG_CTRYCODE");
    EXPECT_EQ(IdiKeyTableFor(4)[0], "##TRANS_BLOTTER##");
    // A type without a table gives a readable empty entry instead of a null to check for.
    EXPECT_EQ(IdiKeyTableFor(2)[0], "");

}

// ---- settings a user overrides

// The override functions open the product database through the process's settings, as the
// scheduled import does: the preference table is made there.
class IdiOverrides : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // checked before the settings are used here.
        if (IsSkipped() || HasFatalFailure()) return;
        ConnectionParams params = TheServerSettings().GetConnectionParams(kQuorvelDBName);
        params.CreateIfMissing = true;
        prefs_.Open(params);
        // The table must exist before a test adds or reads a row.
        prefs_.ExecuteScript(TableScriptText("General_UserPrefs", DbBackend::SQLite));
        // The preference rows of this file begin with "ABC_": the part of the file name before its
        // first dot, not "ABC.sweep". The odd values under ##GLOBAL_SWITCHES## serve the
        // percentage test.
        path_ = WriteDefinition(folder_.Path("ABC.sweep.idi"),
                                {"[##FILE_RETRIEVAL##]", "SWEEP_SYMBOL=FILEFUND", "GEN_SWEEPS=OFF",
                                 "DECRYPT_PASSWORD=pw<ON>", "[##GLOBAL_SWITCHES##]", "CALC_COMMISSION=ON 0.25%",
                                 "CONSOL_TRADES=ON 1.5% {split rows}", "CALC_ACCRUED=ON", "ODD=ON %", "BLANK="});
    }
    std::string Read(const std::string& key, const std::string& user = "tester") {
        // A function that returned without setting its output would leave "stale" and fail the
        // comparison.
        std::string value = "stale";
        ReadIdiSetting(user, path_, "##FILE_RETRIEVAL##", value, &TheServerSettings(), key);
        return value;
    }
    void AddRow(const std::string& name, const std::string& value, const std::string& login = "tester") {
        StringList rows;
        rows.Add(name + "=" + value);
        // ASSERT_EQ needs a void function, and its failure ends only AddRow; the calling test runs
        // on.
        ASSERT_EQ(SetUserPrefs(prefs_, login, rows, false), 0);
    }
    std::unique_ptr<TBDimp> Engine(bool initialize = false) {
        TBDIParamRec params;
        params.BDIfspec = path_;
        // The same login as the default of Read and AddRow, so rows added by a test apply to this
        // engine.
        params.RepIDStr = "tester";
        params.fInitialize = initialize;
        // The engine gets a plain pointer; callback_ keeps ownership and has to outlive it.
        return std::make_unique<TBDimp>(params, callback_.get());
    }
    Connection prefs_;
    std::string path_;
};

TEST_P(IdiOverrides, OneRowOfTheUserReplacesTheFileValueAndTwoLeaveIt) {
    EXPECT_EQ(Read("SWEEP_SYMBOL"), "FILEFUND");
    // The quotes are stored with the value and must be gone when it is read back.
    AddRow("ABC_SWEEP_SYMBOL", "\"SWPXX\"");
    // The row of another login must not reach "tester", and "nobody", with no row, sees the file's
    // value.
    AddRow("ABC_SWEEP_SYMBOL", "OTHERS", "someone");
    EXPECT_EQ(Read("SWEEP_SYMBOL"), "SWPXX");
    EXPECT_EQ(Read("SWEEP_SYMBOL", "nobody"), "FILEFUND");
    // Only a table without its key holds a second row of one name for a login: an older database.
    prefs_.Execute("DROP TABLE General_UserPrefs");
    prefs_.Execute("CREATE TABLE General_UserPrefs (CUP_LoginName TEXT COLLATE NOCASE, CUP_ParamName TEXT COLLATE NOCASE, "
                   "CUP_ParamValue TEXT)");
    AddRow("ABC_SWEEP_SYMBOL", "\"SWPXX\"");
    // The name is in lower case on purpose: NOCASE makes it the same name as the row above, giving
    // the login two matches. It is written by SQL, past SetUserPrefs.
    prefs_.Execute("INSERT INTO General_UserPrefs VALUES ('tester', 'abc_sweep_symbol', 'SECOND')");
    // Two rows leave no single answer, so neither is used and the file's value stands.
    EXPECT_EQ(Read("SWEEP_SYMBOL"), "FILEFUND");
    // An empty key gives an empty text, not the "stale" that Read starts with.
    EXPECT_EQ(Read(""), "");
}

TEST_P(IdiOverrides, StoringTheFilesValueInAnyCaseRemovesTheRowAndAnotherValueWritesIt) {
    const auto store = [&](const std::string& value) {
        return StoreIdiSettingOverride("tester", path_, "##FILE_RETRIEVAL##", &TheServerSettings(), value,
                                       "SWEEP_SYMBOL");
    };
    EXPECT_EQ(store("NEWFUND"), 0);
    EXPECT_EQ(Read("SWEEP_SYMBOL"), "NEWFUND");
    // It differs from FILEFUND only in case and outer blanks, so the row is deleted. The next read
    // cannot tell " filefund " from the file's own spelling unless the row is really gone, which
    // is why it expects capitals.
    EXPECT_EQ(store(" filefund "), 0);
    EXPECT_EQ(Read("SWEEP_SYMBOL"), "FILEFUND");
    // The row is written again so that the last check can show the refused calls below left it
    // untouched.
    EXPECT_EQ(store("NEWFUND"), 0);
    // An empty user is not among the -1 checks; the 1 is the result of SetUserPrefs, passed on.
    EXPECT_EQ(StoreIdiSettingOverride("", path_, "##FILE_RETRIEVAL##", &TheServerSettings(), "X", "SWEEP_SYMBOL"), 1);
    // Each tuple blanks one of the three required texts. The refusal comes before any file is
    // opened, so "x.idi" need not exist.
    for (const auto& [file, section, key] : {std::tuple{"", "##FILE_RETRIEVAL##", "SWEEP_SYMBOL"},
                                             std::tuple{"x.idi", "", "SWEEP_SYMBOL"},
                                             std::tuple{"x.idi", "##FILE_RETRIEVAL##", ""}})
        EXPECT_EQ(StoreIdiSettingOverride("tester", file, section, &TheServerSettings(), "X", key), -1);
    EXPECT_EQ(Read("SWEEP_SYMBOL"), "NEWFUND");
}

TEST_P(IdiOverrides, TheEngineReadsSwitchesForItsUserAndStripsMarkersByItsMode) {
    auto engine = Engine();
    // The default passed is the opposite of the file's OFF, so false can only have come from the
    // file. The next switch is missing from the file and shows the default instead.
    EXPECT_FALSE(engine->ReadIdiOnOffSetting(true, path_, "##FILE_RETRIEVAL##", "GEN_SWEEPS"));
    EXPECT_TRUE(engine->ReadIdiOnOffSetting(true, path_, "##FILE_RETRIEVAL##", "USESWEEPSYMB"));
    AddRow("ABC_GEN_SWEEPS", "ON");
    // The user's ON beats the file's OFF, again with the opposite default.
    EXPECT_TRUE(engine->ReadIdiOnOffSetting(false, path_, "##FILE_RETRIEVAL##", "GEN_SWEEPS"));
    // A definition without the retrieval section reads each switch's default.
    const std::string bare = WriteDefinition(folder_.Path("Bare.idi"), {"[##GLOBAL_SWITCHES##]", "GEN_SWEEPS=ON"});
    for (const bool dflt : {false, true})
        EXPECT_EQ(engine->ReadIdiOnOffSetting(dflt, bare, "##FILE_RETRIEVAL##", "GEN_SWEEPS"), dflt);
    std::string value = "stale";
    ReadIdiSetting("tester", bare, "##FILE_RETRIEVAL##", value, &TheServerSettings(), "SWEEP_SYMBOL");
    EXPECT_EQ(value, "");

    auto initializing = Engine(true);
    struct Case {
        const char* value;
        const char* normal;
        const char* initialize;
    };
    // An OFF marker empties the value in normal mode, while the initializing engine keeps the text
    // and drops just the marker. "ab<ON>", six characters, is empty in both modes, but the seven
    // of "ab <ON>" and "abc<on>" keep their text: these cases hold the length limit in place.
    for (const Case& c : {Case{"*.csv,*.txt <ON>", "*.csv,*.txt", "*.csv,*.txt"}, Case{"*.csv<OFF>", "", "*.csv"},
                          Case{"abc<on>", "abc", "abc"}, Case{"ab<ON>", "", ""}, Case{"ab <ON>", "ab", "ab"}, Case{"<OFF>", "", ""},
                          Case{" secret ", "secret", "secret"}, Case{"*.csv <OFF> <ON>", "", "*.csv"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(engine->StripOnOffMarker(c.value), c.normal);
        EXPECT_EQ(initializing->StripOnOffMarker(c.value), c.initialize);
    }
}

TEST_P(IdiOverrides, APercentageIsTheNumberEndingAtItsSign) {
    auto engine = Engine();
    MemIniFile ini(path_);
    // The engine only borrows this pointer to a local object.
    engine->Ini = &ini;
    struct Case {
        const char* key;
        double expected;
    };
    // No value in the file is 9, so 9.0 always means the default: CALC_ACCRUED has no percent
    // sign, and in "ON %" no number touches the sign. In CONSOL_TRADES the remark after the sign
    // does not disturb the 1.5.
    for (const Case& c : {Case{"CALC_COMMISSION", 0.25}, Case{"CONSOL_TRADES", 1.5}, Case{"CALC_ACCRUED", 9.0},
                          Case{"ODD", 9.0}, Case{"BLANK", 9.0}, Case{"MISSING", 9.0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_DOUBLE_EQ(engine->ReadPercentSetting("##GLOBAL_SWITCHES##", c.key, 9.0), c.expected);
    }
    // ini is declared after engine and destroyed before it, so the pointer is cleared while it is
    // still valid.
    engine->Ini = nullptr;
}

// TEST_P bodies run only for the parameters listed here. A further backend would also need its own
// script in SetUp, which asks for the SQLite one.
INSTANTIATE_TEST_SUITE_P(SQLite, IdiOverrides, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::idi_test
