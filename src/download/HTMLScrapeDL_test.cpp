// The scraping-script loader: statements and parameters, validation errors, and runs over pages
// served on loopback (control flow, the text pointer, posting blocks, the run limits, failed fetches).
#include "download/HTMLScrapeDL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "download/DSrvClBk.h"
#include "download/testsupport/LoaderTestDb.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/fs_TabDefs.h"

namespace qv::htmlscrape_test {
namespace {

using DT = DownloadDataType;

// One day after the "Mar 5, 2024" printed on the test pages, so a date read from a page can be
// told from a default of today. Being fixed, it keeps the expected dates independent of the day
// the tests run.
const TDateTime kToday = EncodeDate(2024, 3, 6);

// Pads to three digits, so Sym(7) is "S007" and Sym(250) is "S250". Every symbol of the 250-entry
// plan has the same width, and the last request's text can be written out in full.
std::string Sym(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "S%03d", i);
    return buf;
}

// ---- statements and parameters

TEST(ScriptStatements, LabelsKeywordsAndComments) {
    // Nine entries give six statements: the empty one, the "*" one and the ">" one are dropped.
    // The rest keep their order.
    const std::vector<std::string> entries = {
        "",  "* a comment", "> another", "Top: getsymbols end=done", "done:", "geturl \"http://x.test/q\"",
        "geturl http://x.test/q", "set\tnumb_a := 1", "a b: goto *"};
    const std::vector<TScriptStatement> st = ReadScriptStatements(entries);
    ASSERT_EQ(st.size(), 6u);
    // Line counts entries, not statements: three skipped entries come first, so the first
    // statement has index 3. Validation reports this index, which is why it must not be
    // renumbered.
    EXPECT_EQ(st[0].Line, 3);
    EXPECT_EQ(st[0].Label, "top");
    EXPECT_EQ(st[0].Keyword, "getsymbols");
    EXPECT_EQ(st[0].Params, "end=done");
    EXPECT_EQ(st[1].Label, "done");
    EXPECT_TRUE(st[1].Keyword.empty());
    EXPECT_TRUE(st[2].Label.empty()) << "a quote before the colon: no label";
    EXPECT_EQ(st[2].Params, "\"http://x.test/q\"");
    // Without quotes the colon of "http:" ends a label, so the label becomes "geturl http". Its
    // space makes it invalid, yet the statement is still returned with LabelValid false, which
    // lets validation report it as error 4.
    EXPECT_EQ(st[3].Label, "geturl http");
    EXPECT_FALSE(st[3].LabelValid);
    EXPECT_TRUE(st[4].Label.empty()) << "\":=\" is no label";
    EXPECT_EQ(st[4].Keyword, "set");
    EXPECT_FALSE(st[5].LabelValid);
    // Keywords match in any letter case, and a word that is no keyword gives 0 instead of failing.
    EXPECT_EQ(ScriptKeywordId("PostDataToDB"), 14);
    EXPECT_EQ(ScriptKeywordId("GetURL"), 7);
    EXPECT_EQ(ScriptKeywordId("fetch"), 0);
}

// Values must come back raw: enclosing quotes stay and a doubled quote stays doubled, since
// trimming and unquoting belong to GetParamValue. An "=" inside quotes does not split, so "a=b" in
// quotes is one positional value. Only names are lowered, as X=1 giving "x" shows.
TEST(ScriptStatements, ParametersSplitIntoNamesAndValues) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> want;
    };
    const Case cases[] = {
        {"strg_a from=\"<b>\" to=\"</b>\" notfound=miss",
         {{"", "strg_a"}, {"from", "\"<b>\""}, {"to", "\"</b>\""}, {"notfound", "miss"}}},
        {"\"a b\" notfound=x", {{"", "\"a b\""}, {"notfound", "x"}}},
        {"string=\"say \"\"hi\"\" now\" notfound=*", {{"string", "\"say \"\"hi\"\" now\""}, {"notfound", "*"}}},
        {"'it''s' X=1", {{"", "'it''s'"}, {"x", "1"}}},
        {"\"a=b\" to=c", {{"", "\"a=b\""}, {"to", "c"}}},
        {"numb_x := numb_a + 2", {{"", "numb_x"}}},
        {"  ", {}},
    };
    // Each name is joined with its value before comparing, so a failure prints the pairs side by
    // side and the trace names the text that was cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> names, values;
        ParseParameters(c.text, names, values);
        std::vector<std::pair<std::string, std::string>> got;
        for (std::size_t i = 0; i < names.size(); ++i) got.emplace_back(names[i], values[i]);
        EXPECT_EQ(got, c.want);
    }
}

// ---- validation

class ScriptValidation : public ::testing::Test {
protected:
    // The number and line start at -1, so an expected 0 proves that ValidateScript wrote the error
    // number itself.
    struct Result {
        std::uint8_t code;
        int number, line;
        std::string message;
    };
    // Writes a service file with one section, gives the loader a one-entry plan of the same type
    // and validates it. Types other than dl_Current land in "[Historic]", so the cases use just
    // these two. The unnamed stream is closed at the end of its statement, which puts the text on
    // disk before IniFile opens the path.
    Result Validate(DT type, const std::string& section) {
        const std::string path = folder_.Path("Scrape.Svc");
        std::ofstream(path) << "[General]\nServiceId=1\n[" << (type == DT::dl_Current ? "Current" : "Historic")
                            << "]\n" << section;
        // Held by the fixture because the loader gets a bare pointer to it; replacing it is fine
        // here since the previous call's loader is already gone.
        ini_ = std::make_unique<IniFile>(path);
        plan_.clear();
        plan_.push_back(std::make_unique<TDLspecRec>(type, kToday, kToday - 5, "ACME", "ACME", "CS"));
        THTMLScraperDL loader;
        loader.InitializeSvc(nullptr, ini_.get(), &callback_, &plan_, DownloadDataTypeSet{type}, kToday, kToday - 5,
                             kToday);
        Result r{0, -1, -1, {}};
        // Starts as a type that no case uses, so the check below passes only if the loader set the
        // failing section's type.
        DT errType = DT::dl_MutFunds;
        r.code = loader.ValidateScript(r.number, r.line, r.message, errType);
        if (r.code != 0) {
            EXPECT_EQ(errType, type);
        }
        return r;
    }

    // Member order matters in this fixture. callback_ takes the address of settings_ and its
    // lambda writes to log_, so both are declared before it and outlive it. The folder comes first
    // and is therefore removed last, after the service file object.
    test::TempFolder folder_{"qv_scrape"};
    TServerSettings settings_;
    std::vector<std::string> log_;
    TDataService callback_{nullptr, [this](TObject*, const std::string& line) { log_.push_back(line); }, nullptr,
                           nullptr, &settings_};
    std::unique_ptr<IniFile> ini_;
    TBaseSvcDLoader::TDLspecList plan_;
};

// Runs each section through Validate and compares the error number, the entry index and the exact
// message. Most messages end with the statement's parameter text in brackets, which is empty
// brackets when it has none.
TEST_F(ScriptValidation, EachFaultHasItsNumberLineAndMessage) {
    struct Case {
        const char* name;
        DT type;
        const char* section;
        int number, line;
        const char* message;
    };
    // Lines are zero-based entry indexes: in "repeated label" the clash of "Top" with "top" is on
    // the third entry, so 2. In "driver keys" the two driver keys take indexes 0 and 1 and the
    // goto takes 2, so the bad keyword is on 3. A labelled unknown keyword is accepted, whereas
    // the same word without a label is error 3. The key case expects the apikey value masked as
    // "***" in the message.
    const Case cases[] = {
        {"valid", DT::dl_Current,
         "1=top: getsymbols end=done\n2=geturl \"http://x.test/q?s=\\S\" type=post data=\"s=\\S\"\n"
         "3=multiple 10 \"+\"\n4=find \"<b>\" notfound=* before=\"<i>\"\n5=extract sph_close to=\"</b>\" from=\"<b>\"\n"
         "6=set numb_a := numb_a + 1\n7=iftype \"c*\" top\n8=returnsymbol\n9=done: goto *\n",
         0, 0, ""},
        {"repeated label", DT::dl_Current, "1=top: goto top\n2=mid: goto *\n3=Top: goto *\n", 9, 2,
         "\"top\" is a duplicate label"},
        {"unquoted address", DT::dl_Current, "1=goto *\n2=geturl http://x.test/q\n", 4, 1,
         "\"geturl http\" is not a valid label"},
        {"unknown keyword", DT::dl_Current, "1=fetch x y\n", 3, 0, "\"fetch\" is not a valid operation [x y]"},
        {"too few", DT::dl_Current, "1=goto\n", 5, 0, "\"label\" parameter required []"},
        {"too many", DT::dl_Current, "1=a: goto *\n2=goto a b\n", 6, 1, "\"label\" parameter required [a b]"},
        {"missing required", DT::dl_Current, "1=find \"x\" before=\"y\"\n", 7, 0,
         "\"notfound\" parameter missing [\"x\" before=\"y\"]"},
        {"bad label", DT::dl_Current, "1=goto 9-x\n", 10, 0, "\"9-x\" is not a valid label [9-x]"},
        {"undefined label", DT::dl_Current, "1=goto nowhere\n", 11, 0, "\"nowhere\" is not a defined label [nowhere]"},
        {"not an integer", DT::dl_Historic, "1=limit days=ten\n", 12, 0,
         "\"ten\" is not a valid integer value [days=ten]"},
        {"out of range", DT::dl_Historic, "1=limit days=0\n", 13, 0, "\"0\" is not in the range 1 to 100000 [days=0]"},
        {"unterminated", DT::dl_Current, "1=message \"abc\n", 14, 0, "String not terminated by \" [\"abc]"},
        {"quote inside", DT::dl_Current, "1=message 'a'b'\n", 15, 0, "String contains ' ['a'b']"},
        {"not a choice", DT::dl_Current, "1=geturl \"http://x.test/\" type=PUT\n", 16, 0,
         "String \"PUT\" not one of: \"GET\",\"POST\" [\"http://x.test/\" type=PUT]"},
        {"a key in the statement", DT::dl_Current, "1=geturl \"http://x.test/q?apikey=abc\" type=\"PUT\"\n", 16, 0,
         "String \"PUT\" not one of: \"GET\",\"POST\" [\"http://x.test/q?apikey=***\" type=\"PUT\"]"},
        {"undefined variable", DT::dl_Current, "1=extract nosuch from=\"a\" to=\"b\"\n", 17, 0,
         "\"nosuch\" is not a valid or defined variable [nosuch from=\"a\" to=\"b\"]"},
        {"multiple in a historic script", DT::dl_Historic, "1=multiple 5 \",\"\n", 19, 0,
         "\"multiple\" is not a valid operation for this script type [5 \",\"]"},
        {"labelled unknown keyword", DT::dl_Current, "1=odd: frobnicate now\n2=goto odd\n", 0, 0, ""},
        // The driver's keys of a type section are no statements; later lines keep their index.
        {"driver keys", DT::dl_Historic, "ServiceId=1\nIntradayDL=IntradayDL\n1=goto *\n2=frobnicate\n", 3, 3,
         "\"frobnicate\" is not a valid operation []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const Result r = Validate(c.type, c.section);
        EXPECT_EQ(r.number, c.number);
        EXPECT_EQ(r.message, c.message);
        // A valid section has no line or log entry to compare, so the case ends once the number,
        // the message and the return code are checked.
        if (c.number == 0) {
            EXPECT_EQ(r.code, 0);
            continue;
        }
        // The return code names the section at fault, 10 for current and 11 for historic, while
        // the error number names the kind of fault.
        EXPECT_EQ(r.code, c.type == DT::dl_Current ? 10 : 11);
        EXPECT_EQ(r.line, c.line);
        // One fault gives exactly one log line. log_ is emptied before each case, so lines of an
        // earlier case cannot make up the count.
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_NE(log_[0].find(std::string(c.type == DT::dl_Current ? "Current: " : "Historic: ") + c.message),
                  std::string::npos)
            << log_[0];
    }
}

// ---- runs on loopback pages

// Records every block handed to the callback, then stores it.
class RecordingScraper : public THTMLScraperDL {
public:
    // Notes the block before passing it on, so it is recorded whatever the store answers.
    // FDLspecPtr is read at the moment of posting, which shows how far the plan had been taken
    // when the block went out. The base's result is returned unchanged, so the run behaves as it
    // would without the recording.
    bool PostDataItems(const TDataItemList& Items, std::uint8_t RecType) override {
        posts.emplace_back(FDLspecPtr, static_cast<int>(Items.size()));
        for (const auto& item : Items)
            for (const auto& d : item->DataList)
                values.push_back(item->Symbol + " " + std::to_string(RecType) + ":" + std::to_string(d->ItemType) +
                                 "=" + d->ItemValue + "/" + std::to_string(d->DataErrorCode));
        return THTMLScraperDL::PostDataItems(Items, RecType);
    }
    std::vector<std::pair<int, int>> posts;  // plan entries taken, records in the block
    std::vector<std::string> values;         // "symbol type:field=value/code" of every posted value
};

// Fixture of the tests that run whole scripts against the loopback server and read the result back
// from the database. Plan, log and database rows stay in place within one test, so tests with
// several cases clear them between runs.
class ScraperRunTest : public dltest::LoaderDbTest {
protected:
    // Runs one loader over the five days up to kToday. The result is ProcessScript's code: 0 for a
    // finished or stopped run, 1 when a limit or an error ended it.
    std::uint8_t RunScript(RecordingScraper& loader, DT type = DT::dl_Current) {
        return Run(loader, type, kToday - 5, kToday);
    }
    // Looks up by symbol alone, without a date, so it suits tests that store one row per symbol.
    // An empty result stands for no row.
    std::string Close(const std::string& symbol) {
        return Scalar("SELECT SPH_Close FROM SecList_PriceHistory WHERE SPH_Symbol = :P0", {symbol});
    }
    // One section per symbol: its name, the date and a close.
    static std::string Section(const std::string& symbol, double close) {
        // Section("ACME", 12.5) gives "<s>ACME</s><d>Mar 5, 2024</d><p>12.5</p>". The date stands
        // before the close because the scripts read in that order, and the text pointer moves
        // forward past what it has read.
        return "<s>" + symbol + "</s><d>Mar 5, 2024</d><p>" + FloatToStr(close) + "</p>";
    }
};

// Two nested loops: "top" takes a batch of symbols and fetches one page for it, "next" walks the
// symbols of that batch and goes back to "top" when they are used up. The find moves the text
// pointer to the symbol's own section first, so the date and close after it belong to that symbol;
// a miss skips to the next symbol. Tests replace BATCH with the batch size. The returnsymbol at
// the start runs with no current symbol and must add no record.
const char* const kLoopScript = R"([General]
ServiceId=1
Datasource=SCRP
[Current]
01=returnsymbol
02=multiple max=BATCH separator=","
03=top: getsymbols end=done
04=geturl "http://127.0.0.1:PORT/q?s=\S"
05=next: processsymbol end=top
06=find "<s>\S</s>" notfound=next
07=extract sph_date from="<d>" to="</d>" notfound=next
08=extract sph_close from="<p>" to="</p>" notfound=next
09=returnsymbol
10=goto next
11=done: goto *
)";

// Several statements here end the run early if a branch goes wrong. Entry 031 searches for the
// symbol before processsymbol has made one current, so it must miss. A missed find with notfound=*
// goes on to the next statement. The extract without an end tag must leave the text pointer where
// it was, or the date, which stands before the close, could not be read at "miss". The labelled
// unknown keyword acts as a bare label.
TEST_P(ScraperRunTest, ControlFlowAndTheTextPointer) {
    WriteLoaderSvc(R"([General]
ServiceId=1
Datasource=SCRP
[Current]
01=returnsymbol
02=top: getsymbols end=done
03=geturl "http://127.0.0.1:PORT/q?s=\S"
031=find "\S" notfound=next
032=goto *
04=next: processsymbol end=top
05=find "<nothere>" notfound=*
06=extract sph_close from="<p>" to="</missing>" notfound=miss
07=goto *
08=miss: extract sph_date from="<d>" to="</d>" notfound=next
09=extract sph_close from="<p>" to="</p>" notfound=next
10=odd: frobnicate now
11=returnsymbol
12=goto next
13=done: goto *
14=geturl "http://127.0.0.1:PORT/after"
)");
    server_.AddBody("/q", "<html>" + Section("ACME", 12.5) + "</html>");
    server_.AddBody("/after", "x");
    // The product symbol and the data symbol differ on purpose: the request must carry ACME and
    // the stored row ACME.P.
    Plan(DT::dl_Current, "ACME.P", "ACME", kToday, kToday);
    RecordingScraper loader;
    EXPECT_EQ(RunScript(loader), 0);
    // The value is stored under the product's symbol, dated from the page.
    EXPECT_EQ(Close("ACME.P"), "12.5");
    EXPECT_EQ(Scalar("SELECT SPH_Close FROM SecList_PriceHistory WHERE SPH_Symbol = 'ACME.P' AND SPH_Date = :P0",
                     {"2024-03-05"}),
              "12.5");
    EXPECT_EQ(Count("SecList_PriceHistory"), 1);
    EXPECT_EQ(server_.LastTarget("/q"), "/q?s=ACME");
    EXPECT_TRUE(server_.LastTarget("/after").empty()) << "\"goto *\" ends the run";
    EXPECT_TRUE(HasLine("Processing current downloads using HTML Scraping download."));
    EXPECT_TRUE(HasLine("Finished"));
}

// Records are collected and posted when the number of plan entries taken reaches a multiple of 100
// or the end of the plan. The test runs the same 250 symbols with batches of 10 and of 1, because
// the batch size changes how the records fall into blocks.
TEST_P(ScraperRunTest, RecordsArePostedInBlocksOfAHundredEntries) {
    struct Case {
        int batch;
        std::vector<std::pair<int, int>> posts;
    };
    std::vector<std::pair<int, int>> tens;
    // With batches of ten the count jumps to 100 as soon as S091 to S100 are taken. S091's record
    // then completes 91 held ones, which are posted, and the nine records after it go out singly.
    // The same happens at 200, with 90 held from S101 to S190 plus S191. At 250 there are 40 held
    // from S201 to S240 plus S241, hence 41.
    for (int block : {100, 200, 250}) {
        tens.emplace_back(block, block == 100 ? 91 : block == 200 ? 91 : 41);
        for (int i = 0; i < 9; ++i) tens.emplace_back(block, 1);
    }
    // With batches of one the count reaches 100 only with the hundredth symbol, so its record
    // completes a full block; the last 50 are posted at the end of the plan.
    const Case cases[] = {{10, tens}, {1, {{100, 100}, {200, 100}, {250, 50}}}};
    std::string page = "<html>";
    // Quarters have an exact binary form, so the close of S250 reads back as "250.25" with no
    // rounding.
    for (int i = 1; i <= 250; ++i) page += Section(Sym(i), i + 0.25);
    server_.AddBody("/q", page + "</html>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        // Rows and plan entries of the batch of ten would otherwise remain and spoil the row count
        // and the blocks of the next case.
        db.Execute("DELETE FROM SecList_PriceHistory");
        plan.clear();
        for (int i = 1; i <= 250; ++i) Plan(DT::dl_Current, Sym(i), Sym(i), kToday, kToday);
        WriteLoaderSvc(StringReplace(kLoopScript, "BATCH", std::to_string(c.batch)));
        RecordingScraper loader;
        EXPECT_EQ(RunScript(loader), 0);
        EXPECT_EQ(loader.posts, c.posts);
        EXPECT_EQ(Count("SecList_PriceHistory"), 250);
        EXPECT_EQ(Close("S250"), "250.25");
        // The 25th and last request holds S241 to S250, joined by the separator that the script's
        // "multiple" statement sets.
        if (c.batch == 10) {
            EXPECT_EQ(server_.LastTarget("/q"), "/q?s=S241,S242,S243,S244,S245,S246,S247,S248,S249,S250");
        }
    }
}

// ACME alone gets through both filters. The pattern "b?" matches BOND1's type BD in either letter
// case, and " A* " matches ACME after its blanks are trimmed, while ZED falls through to the goto.
// The second extract has no "from", so it reads from where the backup left the text pointer. There
// is no "multiple" statement, so symbols are taken one at a time.
TEST_P(ScraperRunTest, BranchesComputationsAndBackingUp) {
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
01=top: getsymbols end=done
02=geturl "http://127.0.0.1:PORT/p"
03=next: processsymbol end=top
04=iftype "b?" next
05=ifsymb " A* " ok
06=goto next
07=ok: find "<s>\S</s>" notfound=next
08=extract sph_date from="<d>" to="</d>" notfound=next
09=extract numb_a from="<p>" to="</p>" notfound=next
10=backup string="<p>" notfound=next
11=extract numb_b to="</p>" notfound=next
12=set sph_close := numb_a*numb_b+1
13=extract slc_priceearningsratio from="<pe>" to="</pe>" notfound=next
14=returnsymbol
15=goto next
16=done: goto *
)");
    server_.AddBody("/p", "<s>ACME</s><d>Mar 5, 2024</d><p>3</p><pe>n/a</pe>"
                          "<s>BOND1</s><d>Mar 5, 2024</d><p>4</p><pe>1</pe><s>ZED</s><d>Mar 5, 2024</d><p>5</p>");
    // The bond is skipped by its type, ZED by its symbol.
    for (const char* symbol : {"ACME", "BOND1", "ZED"})
        plan.push_back(std::make_unique<TDLspecRec>(DT::dl_Current, kToday, kToday, symbol, symbol,
                                                    std::string(symbol) == "BOND1" ? "BD" : "CS"));
    RecordingScraper loader;
    EXPECT_EQ(RunScript(loader), 0);
    // The close's field number is looked up, while the ratio's 58 is checked just below because
    // the expected text spells it out. The posted values are compared in order, record type 20
    // before 23.
    const int close = FieldIdByName(23, "SPH_Close");
    ASSERT_EQ(FieldIdByName(20, "SLC_PriceEarningsRatio"), 58);
    // Backing up reads the same number again: 3 * 3 + 1. An unreadable ratio posts -99 as a value.
    EXPECT_EQ(loader.values, (std::vector<std::string>{"ACME 20:58=-99/0", "ACME 23:" + std::to_string(close) + "=10/0"}));
    EXPECT_EQ(Close("ACME"), "10");
}

// Entries 7 and 8 loop whether or not the backup finds its text, so only the step limit can end
// the run. Unlike a stop request, a limit still posts the records held so far, and the run answers
// 1.
TEST_P(ScraperRunTest, AnEndlessLoopStopsAtTheStepLimitWithItsRecordsPosted) {
    SetSrvConfig(kDLScriptMaxStepsValue, 2);
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
1=getsymbols end=done
2=geturl "http://127.0.0.1:PORT/q"
3=processsymbol end=done
4=extract sph_date from="<d>" to="</d>" notfound=*
5=extract sph_close from="<p>" to="</p>" notfound=*
6=returnsymbol
7=loop: backup string="<s>" notfound=loop
8=goto loop
9=done: goto *
)");
    server_.AddBody("/q", Section("ACME", 7));
    // One of two entries taken: ACME's record is held when the limit strikes.
    Plan(DT::dl_Current, "ACME", "ACME", kToday, kToday);
    // This second entry keeps ACME's record held. With ACME alone the plan would be used up after
    // one entry, and returnsymbol would post the record at once.
    Plan(DT::dl_Current, "BETA", "BETA", kToday, kToday);
    RecordingScraper loader;
    EXPECT_EQ(RunScript(loader), 1);
    // 2 per entry and 1,000 more.
    EXPECT_EQ(LogLines("Script stopped at statement").size(), 1u);
    EXPECT_FALSE(LogLines("more than 1004 statements run (SrvConfig\\DLScriptMaxSteps").empty());
    // One entry taken and one record in the block: neither a hundred entries nor the end of the
    // plan was reached, so this post comes from the end of the run.
    EXPECT_EQ(loader.posts, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(Close("ACME"), "7");
}

// Both runs are cut short but answer differently. A stop request gives 0 and drops the held
// records; the time limit gives 1 and logs its setting.
TEST_P(ScraperRunTest, AStopRequestPostsNothingAndATimeLimitStops) {
    WriteLoaderSvc(StringReplace(kLoopScript, "BATCH", "1"));
    server_.AddBody("/q", Section("ACME", 1) + Section("BETA", 2));
    Plan(DT::dl_Current, "ACME", "ACME", kToday, kToday);
    Plan(DT::dl_Current, "BETA", "BETA", kToday, kToday);
    // Stop once BETA's page was asked for: ACME's record is held, never posted.
    terminated = [&] { return server_.LastTarget("/q") == "/q?s=BETA"; };
    RecordingScraper stopped;
    EXPECT_EQ(RunScript(stopped), 0);
    EXPECT_TRUE(stopped.posts.empty());
    EXPECT_EQ(Count("SecList_PriceHistory"), 0);
    // The server's last target is still BETA's, so the old condition would stop the second run at
    // once.
    terminated = nullptr;

    // Each record built waits 1 ms on the clock: a second's limit ends a long loop.
    SetSrvConfig(kDLScriptMaxSecsValue, 1);
    // The default of 1000 per entry would allow 3,000 statements for this two-entry plan. At two
    // statements per millisecond a second takes about 2,000, too close to be sure which limit
    // strikes first, so the step limit is raised far out of reach.
    SetSrvConfig(kDLScriptMaxStepsValue, 1000000);
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
1=getsymbols end=done
2=processsymbol end=done
3=loop: returnsymbol
4=goto loop
5=done: goto *
)");
    RecordingScraper timed;
    EXPECT_EQ(RunScript(timed), 1);
    EXPECT_FALSE(LogLines("the run took longer than SrvConfig\\DLScriptMaxSecs (1 seconds)").empty());
}

// The script does not look for the symbol on the page, so nothing in it would notice a page left
// over from ACME. BETA's 404 must therefore leave an empty text, or ACME's close of 3 would be
// stored for BETA too. A failed fetch is logged and the run still answers 0.
TEST_P(ScraperRunTest, AFailedFetchLeavesNoPageForTheNextSymbol) {
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
1=top: getsymbols end=done
2=geturl "http://127.0.0.1:PORT/\S"
3=next: processsymbol end=top
4=extract sph_date from="<d>" to="</d>" notfound=next
5=extract sph_close from="<p>" to="</p>" notfound=next
6=returnsymbol
7=goto next
8=done: goto *
)");
    server_.AddBody("/ACME", Section("ACME", 3));
    server_.AddBody("/BETA", "gone", 404);
    Plan(DT::dl_Current, "ACME", "ACME", kToday, kToday);
    Plan(DT::dl_Current, "BETA", "BETA", kToday, kToday);
    RecordingScraper loader;
    EXPECT_EQ(RunScript(loader), 0);
    EXPECT_EQ(Close("ACME"), "3");
    // The condition is passed along with the table name, so the count covers BETA's rows alone.
    EXPECT_EQ(Count("SecList_PriceHistory WHERE SPH_Symbol = 'BETA'"), 0);
    EXPECT_FALSE(LogLines("No page for BETA").empty());
}

// An unreadable value drops only itself: the time "4:00PM EDT" is left out and the close of 7.5 is
// stored. The date is different, since a price row cannot be placed without one, so its loss drops
// the record. The extracts use notfound=*, so a missing tag goes on to the next statement.
TEST_P(ScraperRunTest, ValuesTheStoreCannotReadAreLeftOutAlone) {
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
1=getsymbols end=done
2=geturl "http://127.0.0.1:PORT/q"
3=processsymbol end=done
4=extract sph_date from="<d>" to="</d>" notfound=*
5=extract sph_close from="<p>" to="</p>" notfound=*
6=extract sph_time from="<t>" to="</t>" notfound=*
7=returnsymbol
8=done: goto *
)");
    struct Case {
        const char* name;
        const char* page;
        const char* close;  // stored, empty for no row
        const char* line;   // logged
    };
    const Case cases[] = {
        // An earlier service file's decimal comma does not bend the scraper's "." numbers.
        {"decimal comma before", "<d>Mar 5, 2024</d><p>1,234.5</p><t>16:00</t>", "1234.5", "Finished"},
        {"unreadable time", "<d>Mar 5, 2024</d><p>7.5</p><t>4:00PM EDT</t>", "7.5", "Finished"},
        {"no date", "<d>15-Mar-24</d><p>7.5</p>", "", "No date read for ACME: its SecList_PriceHistory values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_PriceHistory");
        // Each case looks for its own log line, and "Finished" from an earlier run would satisfy
        // the check.
        ClearLines();
        plan.clear();
        Plan(DT::dl_Current, "ACME", "ACME", kToday, kToday);
        server_.AddBody("/q", c.page);
        // Set before each run, as a service file with decimal commas would leave it. The page's
        // "1,234.5" must still read as 1234.5, with the comma taken as the thousands separator.
        Service().DcmlChar = ',';
        RecordingScraper loader;
        EXPECT_EQ(RunScript(loader), 0);
        EXPECT_EQ(Close("ACME"), c.close);
        EXPECT_FALSE(LogLines(c.line).empty());
        // Without a date the record is dropped before posting, so not even a refused block reaches
        // the callback.
        if (!*c.close) {
            EXPECT_TRUE(loader.posts.empty());
        }
    }
}

TEST_P(ScraperRunTest, SymbolTextNeverPicksTheHost) {
    // As proxy, the loopback server receives requests for any host name. A request to a host built
    // from the symbol would therefore show up in its targets instead of failing unseen.
    UseServerAsProxy();
    RemakeService();
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
1=top: getsymbols end=done
2=geturl "http://\S.test/q"
3=geturl "http://quotes.test/q" type=POST data="s=\S"
4=geturl "http://\S/q" type=POST data="s=\S"
5=geturl "\S/q"
6=geturl "www.\S.test/q" type=POST data="s=\S"
7=geturl "ftp://quotes.test/q"
8=goto top
9=done: goto *
)");
    server_.AddBody("/q", "page");
    Plan(DT::dl_Current, "ACME", "ACME", kToday, kToday);
    RecordingScraper loader;
    EXPECT_EQ(RunScript(loader), 0);
    // The fixed host is posted to; the ones the symbol writes are never asked.
    ASSERT_EQ(server_.Targets().size(), 1u);
    // A request through a proxy carries the whole address as its target, so the host that was
    // asked can be read from it.
    EXPECT_NE(server_.Targets()[0].find("quotes.test"), std::string::npos) << server_.Targets()[0];
    EXPECT_FALSE(LogLines("Not fetching http://ACME.test/q").empty());
    EXPECT_FALSE(LogLines("Not posting to http://ACME/q").empty());
    // An address without a scheme and a literal host has no host of its own to keep to.
    EXPECT_FALSE(LogLines("Not fetching ACME/q : the address \"\\S/q\" does not start with http://").empty());
    EXPECT_FALSE(LogLines("Not posting to www.ACME.test/q").empty());
    EXPECT_FALSE(LogLines("Not fetching ftp://quotes.test/q").empty());
}

// The code returned covers the section of the loader's own type. A missing section counts as
// nothing to do and gives 0, and a faulty fundamentals section is only logged.
TEST_P(ScraperRunTest, ProcessScriptAnswersForItsOwnSection) {
    struct Case {
        const char* name;
        DT type;
        const char* svc;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"no section", DT::dl_Historic, "[General]\nServiceId=1\n[Current]\n1=goto *\n", 0},
        {"invalid current", DT::dl_Current, "[General]\nServiceId=1\n[Current]\n1=goto nowhere\n", 10},
        {"invalid distributions", DT::dl_Distributions, "[General]\nServiceId=1\n[Distributions]\n1=fetch\n", 12},
        // An invalid fundamentals script is reported and not run.
        {"invalid fundamentals", DT::dl_Current,
         "[General]\nServiceId=1\n[Current]\n1=goto *\n[Fundamentals]\n1=fetch\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLines();
        WriteLoaderSvc(c.svc);
        plan.clear();
        Plan(c.type, "ACME", "ACME", kToday, kToday);
        RecordingScraper loader;
        // The loader is set up by hand here because the set of requested types, the type being run
        // and the fundamentals flag have to differ from each other. FCurDLtype selects the
        // section, so it is set before ProcessScript.
        DownloadDataTypeSet types{c.type};
        if (std::string(c.name) == "invalid fundamentals") types.Include(DT::dl_Fundamentals);
        loader.InitializeSvc(&Ops(), ini.get(), &Service(), &plan, types, clock->Now(), kToday - 5, kToday);
        loader.FCurDLtype = c.type;
        loader.SetRunsFundamentals(true);
        EXPECT_EQ(loader.ProcessScript(), c.want);
    }
    // Checked after the loop: lines are cleared at the start of each case, so those of the last
    // one, the invalid fundamentals, are still there. The brackets are empty because "fetch" has
    // no parameters.
    EXPECT_TRUE(HasLine("Fundamentals: \"fetch\" is not a valid operation []"));
}

// Both loaders are given the same types, fundamentals included, so the flag alone decides which of
// them runs that section. The historic section ends at once and fetches nothing, which leaves the
// two request counts to the current and fundamentals scripts.
TEST_P(ScraperRunTest, FundamentalsRunOnlyInThePickedLoader) {
    WriteLoaderSvc(R"([General]
ServiceId=1
[Current]
1=top: getsymbols end=done
2=geturl "http://127.0.0.1:PORT/c?s=\S"
3=goto top
4=done: goto *
[Historic]
1=goto *
[Fundamentals]
1=top: getsymbols end=done
2=geturl "http://127.0.0.1:PORT/f?s=\S"
3=goto top
4=done: goto *
)");
    server_.AddBody("/c", "page");
    server_.AddBody("/f", "page");
    const DownloadDataTypeSet types{DT::dl_Current, DT::dl_Historic, DT::dl_Fundamentals};
    struct Case {
        const char* name;
        bool currentPlanned;
        int currentFetches;
    };
    // The picked loader is the current one; with no current entry it runs only the fundamentals.
    for (const Case& c : {Case{"current planned", true, 1}, Case{"no current entry", false, 0}}) {
        SCOPED_TRACE(c.name);
        plan.clear();
        ClearLines();
        if (c.currentPlanned) Plan(DT::dl_Current, "ACME", "ACME", kToday, kToday);
        Plan(DT::dl_Historic, "ACME", "ACME", kToday - 30, kToday);
        Plan(DT::dl_Historic, "BETA", "BETA", kToday - 30, kToday);
        // The server's counts add up over both cases, so each case compares the difference from
        // its start.
        const int before = server_.RequestCount("/c");
        const int fundamentalsBefore = server_.RequestCount("/f");
        for (DT type : {DT::dl_Current, DT::dl_Historic}) {
            RecordingScraper loader;
            loader.InitializeSvc(&Ops(), ini.get(), &Service(), &plan, types, clock->Now(), kToday - 5, kToday);
            loader.FCurDLtype = type;
            // Only the current loader is picked, as the first type in the loop. If both were, the
            // fundamentals would be fetched and logged twice.
            loader.SetRunsFundamentals(type == DT::dl_Current);
            EXPECT_EQ(loader.ProcessScript(), 0);
        }
        EXPECT_EQ(LogLines("Processing fundamentals downloads using HTML Scraping download.").size(), 1u);
        EXPECT_EQ(server_.RequestCount("/f") - fundamentalsBefore, 2)
            << "the whole plan, once per symbol (ACME is planned twice)";
        EXPECT_EQ(server_.RequestCount("/c") - before, c.currentFetches);
    }
}

// Tests written with TEST_P run only once they are instantiated, so a new fixture of that kind
// needs its own line here. The statement and validation tests are plain tests and need none.
QV_BOTH_BACKENDS(ScraperRunTest);

}  // namespace
}  // namespace qv::htmlscrape_test
