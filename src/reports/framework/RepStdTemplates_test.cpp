/*
 * Runs the template maker against a temporary folder with test designs registered for the length
 * of a test, then reads the files back. The fixture supplies a fake clock and an empty folder, and
 * its Make helper runs the maker and checks the failure count. The tests cover the header and
 * layout of a written file, the keep and force rules, file names shared by several classes, a
 * template built in memory, and a run with no designs.
 */
#include "reports/framework/RepStdTemplates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Streams.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/RepTypes_header.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "reports/framework/testsupport/FixupTestSupport.h"

namespace qv {
namespace repstdtemplates_test {

namespace fs = std::filesystem;

// The process id in the folder name keeps test processes that run at the same time apart. The
// folder is removed before each test as well as after, in case an earlier run ended before its
// clean-up.
class StdTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(std::make_shared<FakeClock>());
        folder = fs::temp_directory_path() / ("qv_std_templates_" + std::to_string(::getpid()));
        fs::remove_all(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        SetClock(nullptr);
    }
    // Passes a subfolder that does not exist on the first call, so the creation of missing folders
    // is exercised too.
    std::vector<std::string> Make(bool force, int expectFailed = 0) {
        std::vector<std::string> report;
        EXPECT_EQ(MakeStandardTemplates((folder / "QVReports").string(), force, report), expectFailed);
        return report;
    }
    fs::path folder;
};

TEST_F(StdTemplatesTest, EachRegisteredClassGetsItsRepairedTemplateOnce) {
    test::ScopedFixupDesign bonds("TXRefBondHistDesign", {.Title = "Bond History",
                                                          .Style = TReportStyles::rps_GrayBook,
                                                          .PageSetups = true,
                                                          .TopMargin = 0.5f,
                                                          .Orientation = poLandscape});
    std::vector<std::string> report = Make(false);
    ASSERT_EQ(report.size(), 1u) << report.front();
    const fs::path file = folder / "QVReports" / "xr_BondHistory.rtm";
    EXPECT_EQ(report[0], "Wrote " + file.string());
    ASSERT_TRUE(fs::exists(file));

    // The header block is read on its own first, without loading the template behind it.
    TRepTemplateHeaderInfo header;
    ASSERT_TRUE(ReadRtmHeader(file.string(), header));
    EXPECT_EQ(header.ReportClass, 127);
    EXPECT_EQ(std::string(header.ReportDesc), "Bond History");
    EXPECT_FLOAT_EQ(header.TopMargin, 0.5f);
    EXPECT_EQ(header.PageOrientation, 1);
    EXPECT_EQ(header.ReportFixed, 1);
    // The design's style survives the layout.
    EXPECT_EQ(header.PrimeGroupBGColor, TColor{0xDCDCDC});
    EXPECT_EQ(header.PrimeSTBGColor, TColor{0xDCDCDC});

    // The template reads back with the data module's handlers and carries the fixer's layout.
    test::FakeRepDM dm;
    TppReport copy;
    TppDBPipeline pipeline;
    // The pipeline and handlers are registered before the load, so that the names stored in the
    // file have something to bind to.
    copy.RegisterPipeline(&pipeline);
    AddRepDMHandlers(&dm, copy.Handlers);
    // Must match the offset used for saving; otherwise the loader would take header bytes for the
    // template.
    copy.Template.Offset = static_cast<std::int64_t>(TRepTemplateHeaderInfo::Size);
    copy.Template.LoadFromFile(file.string());
    EXPECT_EQ(copy.PassSetting, psOnePass);
    EXPECT_EQ(copy.OnStartPage.HandlerName(), "IsapiReportOnStartPage");
    EXPECT_FLOAT_EQ(copy.PrinterSetup.MarginTop, 0.5f);
    EXPECT_EQ(copy.DetailBand()->BeforePrint.HandlerName(), "AnyDetailBandBeforePrint");
    for (const char* name : {"rgn_data", "rgn_collbls", "rgn_QVnetfooter"})
        EXPECT_NE(dynamic_cast<TppRegion*>(copy.FindComponent(name)), nullptr) << name;
    auto* brand = dynamic_cast<TppMemo*>(copy.FindComponent("mmo_quorvel"));
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->Lines, std::vector<std::string>{"Quorvel/net"});
    auto* labels = dynamic_cast<TppShape*>(copy.FindComponent("shape_collbls"));
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->Shape, stRoundRect);
    EXPECT_EQ(labels->Brush.Color, TColor{0xBFBFBF});

    // Kept unless forced.
    fs::resize_file(file, 10);
    EXPECT_EQ(Make(false), std::vector<std::string>{"Kept " + file.string()});
    EXPECT_EQ(fs::file_size(file), 10u);
    EXPECT_EQ(Make(true), std::vector<std::string>{"Wrote " + file.string()});
    EXPECT_GT(fs::file_size(file), TRepTemplateHeaderInfo::Size);
}

TEST_F(StdTemplatesTest, ClassesSharingAFileNameWriteItOnceAsTheFirstClass) {
    // The holdings codes from 10 on share this design, so its file name.
    test::ScopedFixupDesign holdings("TPositionsDesign", {.Title = "Holdings"});
    const fs::path file = folder / "QVReports" / "pf_Holdings.rtm";
    // Picks out the lines about this one file, so that templates written for other names do not
    // disturb the comparison.
    auto linesOfFile = [&](const std::vector<std::string>& report) {
        std::vector<std::string> lines;
        for (const std::string& line : report)
            if (line.find(file.string()) != std::string::npos) lines.push_back(line);
        return lines;
    };
    // The three runs build on each other in one folder: the first writes because the file is
    // missing, the second overwrites because it is forced, and the third finds the file and keeps
    // it.
    for (auto [force, line] : {std::pair{false, "Wrote "}, std::pair{true, "Wrote "}, std::pair{false, "Kept "}}) {
        SCOPED_TRACE(std::string(line) + (force ? "forced" : ""));
        // Exactly one line is expected, which shows that the later classes of the same name add
        // neither a second write nor a second "Kept".
        EXPECT_EQ(linesOfFile(Make(force)), std::vector<std::string>{line + file.string()});
        TRepTemplateHeaderInfo header;
        ASSERT_TRUE(ReadRtmHeader(file.string(), header));
        EXPECT_EQ(header.ReportClass, 10);
    }
}

TEST_F(StdTemplatesTest, TheBuiltTemplateKeepsItsDataModuleAndClass) {
    test::ScopedFixupDesign bonds("TXRefBondHistDesign", {.Title = "Bond History"});
    std::unique_ptr<TStdTemplate> t = BuildDefaultTemplate(127);
    ASSERT_TRUE(t->DM);
    EXPECT_EQ(t->Header.ReportClass, 127);
    // The module reads the class from the same header block, so both answers must agree after the
    // struct has been handed to the caller.
    EXPECT_EQ(t->DM->GetReportClass(), 127);
    // Its events reach the module that came with it.
    t->Report.OnStartPage(&t->Report);
    t->Report.DetailBand()->BeforePrint(t->Report.DetailBand());
}

// Holds only while no design with a file name is registered, so it relies on the other tests'
// designs going away with their scope. The folder is made even when there is nothing to put in it.
TEST_F(StdTemplatesTest, NothingIsWrittenWithoutRegisteredDesigns) {
    EXPECT_TRUE(Make(true).empty());
    EXPECT_TRUE(fs::exists(folder / "QVReports"));
    EXPECT_TRUE(fs::is_empty(folder / "QVReports"));
}

}  // namespace repstdtemplates_test
}  // namespace qv
