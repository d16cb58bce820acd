// The post-import steps as the pass runs them: a blotter file whose memo, tax, split, journal and
// duplicate rows reach the database folded as its definition's switches ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/ImportStart.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/testsupport/ParseListDb.h"
#include "service/BDImportIntf.h"

namespace qv::poststeps_test {
namespace {

using test::Texts;

// Runs a feed file through the whole import, so that the steps are reached by way of the pass and
// its switches, and reads the result from the database instead of the staged store.
class PostStepsPassDb : public test::ParseListDb {
protected:
    void SetUp() override {
        // Saved before InstallImport, so that TearDown can put the earlier factory back.
        saved_ = GetFinEngineFactory();
        InstallImport();
        ParseListDb::SetUp();
    }
    void TearDown() override {
        // The base is torn down first, while the import's factories are still installed.
        ParseListDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }
    // The switches land inside the GLOBAL_SWITCHES section, so their text must end in a line break
    // or the next section header would join the last one.
    std::vector<std::string> Run(const std::string& switches, const std::string& data) {
        return test::RunImportFeed(
            {.Definition = "[##FILE_RETRIEVAL##]\r\nTRANSBLOT_SOURCE_FILES=trn*.csv<ON>\r\n"
                           "[##GLOBAL_SWITCHES##]\r\nDATE_FORMAT=MM/DD/YYYY\r\n" +
                           switches +
                           "[##TRANS_BLOTTER##]\r\nFILE_SPECS=trn*.csv\r\nACCOUNT=1\r\nACCT_ID=2\r\nDATE=3,D\r\n"
                           "TAC=4\r\nSYMBOL=5\r\nQUANTITY=6\r\nTR_PRICE=7\r\nNET_AMOUNT=8\r\nDESCRIPTION=9\r\n",
             .Masks = {"TRANSBLOT_SOURCE_FILES=trn*.csv<ON>"},
             .Files = {{"trn.csv", data}}},
            folder_.Path("feed/"), callback_.get());
    }
    // The fixed order lets the lists of several columns be compared place by place.
    Texts Rows(const std::string& columns) { return Stored(4, columns, "ATB_ExecDate, ATB_TAC, ATB_Symbol"); }

private:
    TFinEngineFactory saved_;
};

constexpr const char* kFeed =
    "A1,1,05/15/2024,DV+,XYZ,,,100,Dividend XYZ\r\n"
    "A1,2,05/15/2024,TXW,XYZ,,,-15,Tax withheld\r\n"
    "A1,3,05/15/2024,BUY,IBM,100,10,-1000,Bought\r\n"
    "A1,4,05/15/2024,BUY,IBM,200,10.01,-2002,Bought\r\n"
    "A1,5,05/15/2024,MMO,IBM,,,9.99,COMMISSION\r\n"
    "A1,6,05/16/2024,WDF,,,,-500,Journal out\r\n"
    "A1,7,05/16/2024,DPF,,,,500,Journal in\r\n"
    "A1,8,05/17/2024,DPF,,,,250,Deposit\r\n"
    "A1,8,05/17/2024,DPF,,,,250,Deposit\r\n";

TEST_P(PostStepsPassDb, ABlotterFileIsFoldedAsItsSwitchesSay) {
    // The purchases give 100 + 200 = 300 shares and, with the commission memo, -1000 - 2002 - 9.99
    // = -3011.99. The dividend becomes 100 - 15 = 85, the 500 journal pair disappears, and one of
    // the two equal deposits of 250 stays.
    const auto files = Run("CONSOL_TAXWHCOMMISFEES=ON\r\nNET_TAXWHELD=ON\r\nPURGE_JOURNALS=ON\r\nDEDUPLICATE=ON\r\n", kFeed);
    EXPECT_EQ(files, Texts{folder_.Path("feed/") + "trn.csv=TRUE"});
    EXPECT_EQ(Rows("ATB_TAC"), (Texts{"BUY", "DV+", "DPF"}));
    EXPECT_EQ(Rows("ATB_Quantity"), (Texts{"300", "0", "0"}));
    EXPECT_EQ(Rows("ATB_Amount"), (Texts{"-3011.99", "85", "250"}));
    EXPECT_EQ(Rows("ATB_TaxWithheld"), (Texts{"0", "15", "0"}));
}

TEST_P(PostStepsPassDb, WithTheSwitchesOffOnlyTheSplitFillsAreMerged) {
    // Nine feed rows become eight, since the two IBM purchases are one; the memo, tax, journal and
    // duplicate rows stay.
    Run("CONSOL_TRADES=ON\r\n", kFeed);
    EXPECT_EQ(Rows("ATB_TAC"), (Texts{"BUY", "DV+", "MMO", "TXW", "DPF", "WDF", "DPF", "DPF"}));
}

QV_BOTH_BACKENDS(PostStepsPassDb);

}  // namespace
}  // namespace qv::poststeps_test
