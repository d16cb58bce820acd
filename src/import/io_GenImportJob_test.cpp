// The generic-import job on a running service: the lines a client sends, what it gets back, what
// the job log says and what the import writes, with the refusals that read and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/testsupport/BatchTestDb.h"
#include "foundation/QVPaths.h"
#include "import/ImportStart.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/BDImportIntf.h"

namespace qv::genimportjob_test {
namespace {

using Texts = std::vector<std::string>;
// The record type that TableType=4 selects in the template, so the rows Symbols reads back are
// those the import wrote.
constexpr int kATB = 4;
const std::string kEnd = "Orvandel_Status_100";

// A blotter template: action code, symbol and description by column, the rest by default.
std::string BlotterTemplate(const std::string& descriptionSection = "Default=none\r\nColumn=3\r\nFrom=0\r\n"
                                                                    "Len=0\r\nXML=\r\nFormat=\r\n") {
    // Each field section holds six lines, Default to Format. Column counts from 1, so
    // "BUY,IBM,first" gives BUY to column 1; the two fields with Column=0 take their Default, C1
    // and 3/1/2024. The description has both a column and a default, which is what makes a line
    // without a third column raise.
    return "[General]\r\nTableType=4\r\nImportFormat=1\r\nImportDelimiter=,\r\n"
           "ImportFields=ATB_TAC,ATB_Symbol,ATB_Description,ATB_BrokerDealerAcctNo,ATB_ExecDate\r\n"
           "[ATB_TAC]\r\nDefault=\r\nColumn=1\r\nFrom=0\r\nLen=0\r\nXML=\r\nFormat=\r\n"
           "[ATB_Symbol]\r\nDefault=\r\nColumn=2\r\nFrom=0\r\nLen=0\r\nXML=\r\nFormat=\r\n"
           "[ATB_Description]\r\n" +
           descriptionSection +
           "[ATB_BrokerDealerAcctNo]\r\nDefault=C1\r\nColumn=0\r\nFrom=0\r\nLen=0\r\nXML=\r\nFormat=\r\n"
           "[ATB_ExecDate]\r\nDefault=3/1/2024\r\nColumn=0\r\nFrom=0\r\nLen=0\r\nXML=\r\nFormat=\r\n";
}

bool Has(const Texts& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
// Matches by prefix, for lines that go on with a folder or with text the test does not pin down.
bool HasStarting(const Texts& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

// Runs a live service with the job installed and a template and a two-line data file in their
// folders. A test sends a job through Job, then compares the client's lines, the recorded result,
// the job log, the status file and the stored symbols.
class GenImportJobDb : public test::BatchServiceDb {
protected:
    void SetUp() override {
        Prepare(false);
        // Prepare may mark the test skipped, but that returns from Prepare alone; without this
        // check the set-up would go on without a database. The test bodies repeat it for the same
        // reason.
        if (IsSkipped()) return;
        // Registers the runner of job 45, so it comes before the service starts taking jobs.
        InstallImport();
        StartService();
        RecordResults();
        scripts_ = GetQVUserScriptsPath();
        data_ = GetUserDataPath();
        std::filesystem::create_directories(scripts_);
        std::filesystem::create_directories(data_);
        test::PutFile(scripts_ + "blotter.ini", BlotterTemplate());
        test::PutFile(data_ + "trades.csv", "BUY,IBM,first\r\nSLL,ORCL,second\r\n");
    }
    void TearDown() override {
        // Replaces the import factory with an empty one before the base fixture is torn down, so
        // it does not carry over into the next test.
        SetBDImportFactory({});
        BatchServiceDb::TearDown();
    }
    Texts Job(const std::string& templ, const std::string& file, const std::string& filter = "",
              const std::string& end = kEnd) {
        // The lines go out in the order the runner reads them: after the job number come user,
        // template, data file, filter and end line. An empty filter still takes up its line,
        // otherwise the end line would be read as the filter.
        return test::RunJob(service_->Port(), {"45", "tester", templ, file, filter, end});
    }
    Texts Symbols() { return Stored(kATB, "ATB_Symbol"); }
    std::string Status(const char* key) {
        // The file name joins the user and the job number that Job sends. A missing file or key
        // reads as empty, which fails the comparisons instead of passing unnoticed.
        return IniFile(inst_.AppLogDir() + "tester_45.ini").ReadString("Global", key, "");
    }

    std::string scripts_, data_;
};

TEST_P(GenImportJobDb, AnImportRunsAndAnswersItsOutcome) {
    if (IsSkipped()) return;
    const Texts lines = Job("blotter.ini", "trades.csv");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Orvandel_Status_101");
    EXPECT_TRUE(Has(lines, "Initializing tGenericImportJob"));
    EXPECT_EQ(lines.back(), "Orvandel_Status_200");
    EXPECT_EQ(Result(45), "0");
    EXPECT_EQ(Symbols(), (Texts{"IBM", "ORCL"}));
    EXPECT_TRUE(inst_.JobLogHas("Starting tGenericImportJob"));
    EXPECT_TRUE(inst_.JobLogHas(" via QVorvandel"));
    EXPECT_TRUE(inst_.JobLogHas("Successfully processed blotter.ini for trades.csv"));
    EXPECT_EQ(Status("TaskStatus"), "Finished");
    // The count stays 0 although two rows were written, so it cannot serve as a measure of the
    // import.
    EXPECT_EQ(Status("TaskRecCount"), "0");

    // The filter keeps the sale only; a full path inside the folders is taken as well.
    const Texts again = Job(scripts_ + "blotter.ini", data_ + "trades.csv", "\"ATB_TAC = SLL\"");
    EXPECT_EQ(again.back(), "Orvandel_Status_200");
    // The second run adds to the rows of the first: IBM and ORCL were there, and the one line that
    // passes the filter brings another ORCL.
    EXPECT_EQ(Symbols(), (Texts{"IBM", "ORCL", "ORCL"}));
}

TEST_P(GenImportJobDb, AWrongEndOfDataLineSendsAndWritesNothing) {
    if (IsSkipped()) return;
    // The end line sent is the right one without its last character. The runner acknowledges after
    // checking that line, so not even the 101 reaches the client.
    EXPECT_EQ(Job("blotter.ini", "trades.csv", "", "Orvandel_Status_10"), Texts{});
    EXPECT_EQ(Result(45), "-45");
    EXPECT_TRUE(Symbols().empty());
    EXPECT_TRUE(inst_.JobLogHas("Error - End of Data message not received. Cannot continue tGenericImportJob"));
    EXPECT_EQ(Status("TaskStatus"), "Finished");
}

// Each refusal and failure answers 201 after 101, logs no success line and writes nothing.
TEST_P(GenImportJobDb, BadInputIsAnsweredWith201AndWritesNothing) {
    if (IsSkipped()) return;
    // The first line is complete and the second lacks column 3. Finding no symbol afterwards shows
    // that the good line was not written ahead of the failure.
    test::PutFile(data_ + "short.csv", "BUY,IBM,first\r\nSLL,ORCL\r\n");
    // Leaves out the Format line, so the description section has five lines where the loader needs
    // six.
    test::PutFile(scripts_ + "five.ini", BlotterTemplate("Default=none\r\nColumn=3\r\nFrom=0\r\nLen=0\r\nXML=\r\n"));
    // The folder passes the check that it lies inside the scripts folder and is turned down by the
    // test for a regular file.
    std::filesystem::create_directories(scripts_ + "sub");
    struct Case {
        const char* what;
        std::string templ, file, filter;
        std::string said;    // a line the client receives (starting with it)
        std::string logged;  // a line of the job log (starting with it); empty: none looked for
        std::string result;  // the runner's answer, or the start of what it raised
    } cases[] = {
        {"missing data file", "blotter.ini", "gone.csv", "", data_ + "gone.csv not found on server.", "", "-1"},
        {"line short of a defaulted column", "blotter.ini", "short.csv", "", "",
         "Unable to execute tGenericImportJob Error : List index out of bounds", "raised: List index out of bounds"},
        {"five-line field section", "five.ini", "trades.csv", "", "",
         "Unable to execute tGenericImportJob Error : List index out of bounds", "raised: List index out of bounds"},
        {"template leading out of the scripts folder", "../../etc/passwd", "trades.csv", "",
         "The template '../../etc/passwd' is not a file of the user scripts folder; nothing imported.",
         "The template '../../etc/passwd' is not a file of the user scripts folder " + scripts_, "-1"},
        {"template by an absolute path elsewhere", "/etc/passwd", "trades.csv", "", "The template '/etc/passwd'",
         "", "-1"},
        {"missing template", "absent.ini", "trades.csv", "", "The template 'absent.ini' was not found", "", "-1"},
        {"a folder as template", "sub", "trades.csv", "", "The template 'sub' was not found", "", "-1"},
        {"data file outside the data folder", "blotter.ini", "/etc/passwd", "",
         "The data file '/etc/passwd' is not a file of the user data folder", "", "-1"},
        {"data file leading out", "blotter.ini", "../../../../etc/hosts", "", "The data file '../../../../etc/hosts'",
         "", "-1"},
        {"filter on a column the blotter lacks", "blotter.ini", "trades.csv", "\"ATB_Nothing = 1\"",
         "Filter field ATB_Nothing", "", "-1"},
        {"filter term that does not parse", "blotter.ini", "trades.csv", "\"ATB_TAC ~ SLL\"", "",
         "Unable to execute tGenericImportJob Error : ", "raised: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The job log grows over all cases; remembering its length lets each case look at its own
        // lines, so an earlier case's identical message cannot satisfy it.
        const std::size_t logFrom = inst_.JobLogTexts().size();
        const Texts lines = Job(c.templ, c.file, c.filter);
        Texts logged = inst_.JobLogTexts();
        logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(logFrom));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "Orvandel_Status_101");
        EXPECT_EQ(lines.back(), "Orvandel_Status_201");
        EXPECT_FALSE(Has(lines, "Orvandel_Status_200"));
        if (!c.said.empty()) {
            EXPECT_TRUE(HasStarting(lines, c.said));
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(HasStarting(logged, c.logged));
        }
        // Compared by prefix because the text after "raised: " is left open for the filter that
        // does not parse.
        EXPECT_TRUE(Result(45).starts_with(c.result)) << Result(45);
        // The cases share one database and nothing is removed between them, so a row written by
        // one case would fail the later ones too.
        EXPECT_TRUE(Symbols().empty());
        EXPECT_EQ(Status("TaskStatus"), "Finished");
    }
    EXPECT_FALSE(HasStarting(inst_.JobLogTexts(), "Successfully processed"));
}

// Instantiates the TEST_P bodies for the backends; without it they would have no parameter to run
// with.
QV_BOTH_BACKENDS(GenImportJobDb);

}  // namespace
}  // namespace qv::genimportjob_test
