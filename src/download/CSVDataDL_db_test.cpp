// Security rows updated from field-map values on both engines: computed data with magnitude letters
// and a value that does not read, the security list's three writable fields under their control
// bits, payment schedules, and the quarter row of the fundamentals.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "download/CSVDataDL.h"
#include "download/DSrvClBk.h"
#include "download/testsupport/DownloadTestDb.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"

namespace qv::csvcore_db_test {
namespace {

constexpr int kSLF = 19, kSLC = 20, kSFH = 25;

// Drives one real loader against a test database, once for each engine. Update plays the part of a
// downloaded row, and DlLogged searches the progress lines for what the loader reported.
class CoreDb : public test::DownloadDb {
protected:
    void SetUp() override {
        test::DownloadDb::SetUp();
        // The base may skip the test or fail for want of a database; nothing below can be set up
        // then.
        if (IsSkipped() || HasFatalFailure()) return;
        ini_ = std::make_unique<IniFile>(WriteSvc("Quotes.Svc", "[General]\nDatasource=QS\n[Current]\nBaseURL=x\n"));
        plan_.push_back(std::make_unique<TDLspecRec>(DownloadDataType::dl_Current, day_, day_, "ACME", "ACME", "CS"));
        loader_.FCurDLtype = DownloadDataType::dl_Current;
        loader_.InitializeSvc(&Ops(), ini_.get(), &Service(), &plan_, {}, day_, day_, day_);
    }
    void Update(const std::string& lines, TDateTime date) {
        StringList fields;
        // Keeps the space in "New Name" from splitting that field in two.
        fields.SetStrictDelimiter(true);
        fields.SetDelimitedText(lines);
        loader_.UpdateSecurityFromFields("ACME", fields, date);
    }
    bool DlLogged(const std::string& part) const {
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    const TDateTime day_ = test::kFinOpsToday;
    // The loader is given plain pointers to the script and the plan, so both are declared before
    // it and are destroyed after it.
    std::unique_ptr<IniFile> ini_;
    TBaseSvcDLoader::TDLspecList plan_;
    TCSVDataDL loader_;
    // Plain record sets for every class: the record-class library is not part of this binary.
    test::TaggedRecClassesScope classes_;
};

TEST_P(CoreDb, ComputedDataTakesNumbersAndKeepsWhatDoesNotRead) {
    Insert(kSLC, {{"SLC_Symbol", "ACME"}, {"SLC_MarketCap", 5e9}, {"SLC_EarningsPerShare", 1.0}});
    // Three cases in one row: text that is no number keeps the old value, a magnitude letter is
    // applied (2.5K gives 2500), and an unknown field is passed over without stopping the others.
    Update("SLC_MarketCap=N/A,SLC_EarningsPerShare=2.5K,SLC_Bogus=1", day_);
    EXPECT_EQ(Stored(kSLC, "SLC_MarketCap", "SLC_Symbol"), std::vector<std::string>{"5000000000"});
    EXPECT_EQ(Stored(kSLC, "SLC_EarningsPerShare", "SLC_Symbol"), std::vector<std::string>{"2500"});
    EXPECT_EQ(Stored(kSLC, "SLC_DataSource", "SLC_Symbol"), std::vector<std::string>{"QS"});
    EXPECT_TRUE(DlLogged("ACME: SLC_MarketCap \"N/A\" is no number; the stored value is kept."));
    // A date that does not read must leave the field NULL rather than store day zero.
    Update("SLC_LatestPriceDate=N/A", day_);
    EXPECT_EQ(Stored(kSLC, "SLC_LatestPriceDate", "SLC_Symbol"), std::vector<std::string>{"NULL"});
    Update("SLC_LatestPriceDate=" + DateToStr(day_ - 3), day_);
    EXPECT_EQ(Stored(kSLC, "SLC_LatestPriceDate", "SLC_Symbol")[0].substr(0, 10), "05/17/2024");

    // A market cap taken from the row's cells by the field map.
    StringList map, cells, fields;
    // Source 2 selects the cell "N/A", which reaches the update as text and is refused there, so
    // the 5000000000 from the insert remains.
    map.SetCommaText("SLC_MarketCap=2");
    cells.SetCommaText("ACME,N/A,1.5");
    loader_.EvalFieldMapSources(map, cells, fields);
    loader_.UpdateSecurityFromFields("ACME", fields, day_);
    EXPECT_EQ(Stored(kSLC, "SLC_MarketCap", "SLC_Symbol"), std::vector<std::string>{"5000000000"});
    map.SetCommaText("SLC_MarketCap=3*2B");
    loader_.EvalFieldMapSources(map, cells, fields);
    EXPECT_EQ(fields.CommaText(), "");  // "2B" is no plain number inside an expression
    // A bare 3 is the third cell, 1.5, unlike the 3 in the expression above.
    map.SetCommaText("SLC_MarketCap=3");
    loader_.EvalFieldMapSources(map, cells, fields);
    loader_.UpdateSecurityFromFields("ACME", fields, day_);
    EXPECT_EQ(Stored(kSLC, "SLC_MarketCap", "SLC_Symbol"), std::vector<std::string>{"1.5"});
}

TEST_P(CoreDb, AComputedFractionSurvivesACommaLocale) {
    Insert(kSLC, {{"SLC_Symbol", "ACME"}, {"SLC_EarningsPerShare", 1.0}});
    // The settings belong to the whole process, so they are put back before the stored value is
    // read and compared.
    const FormatSettings saved = ProcessFormatSettings();
    MutableProcessFormatSettings().DecimalSeparator = ',';
    MutableProcessFormatSettings().ThousandSeparator = '.';
    StringList map, cells, fields;
    // 10/4 is computed as 2.5 and written as "2,5" under these settings, then read back under the
    // same ones. Text with a '.' would meet the thousand separator instead.
    map.SetCommaText("SLC_EarningsPerShare=10/4");
    cells.SetCommaText("ACME");
    loader_.EvalFieldMapSources(map, cells, fields);
    loader_.UpdateSecurityFromFields("ACME", fields, day_);
    MutableProcessFormatSettings() = saved;
    EXPECT_EQ(Stored(kSLC, "SLC_EarningsPerShare", "SLC_Symbol"), std::vector<std::string>{"2.5"});
    EXPECT_FALSE(DlLogged("is no number"));
}

TEST_P(CoreDb, TheSecurityListWritesOnlyItsThreeFieldsUnderTheirControlBits) {
    const TDateTime pay = EncodeDate(2024, 6, 14);
    // Bit 7 locks the description alone, so the same update can show a locked field, a field
    // outside the three writable ones, a good date and an unreadable one.
    Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_Description", "Old Name"}, {"SLF_SecType", "CS"},
                  {"SLF_ExDivDates", "03/15x4"}, {"SLF_PaymentDates", "01/10x12"}, {"SLF_ProgCtrlBits", 1 << 7}});
    Update("SLF_Description=New Name,SLF_SecType=MF,SLF_ExDivDates=" + DateToStr(pay) +
               ",SLF_PaymentDates=N/A",
           day_);
    EXPECT_EQ(Slf("ACME", "SLF_Description"), "Old Name");  // bit 7
    EXPECT_EQ(Slf("ACME", "SLF_SecType"), "CS");
    // The 4 comes from the stored "03/15x4"; the update supplies nothing but the date.
    EXPECT_EQ(Slf("ACME", "SLF_ExDivDates"), FormatPaymentSchedule(4, pay, pay));
    EXPECT_EQ(Slf("ACME", "SLF_PaymentDates"), "01/10x12");  // a date that does not read
    EXPECT_TRUE(DlLogged("SLF_PaymentDates \"N/A\" is no date"));

    // The locks are swapped: both schedules are now held by bits 10 and 11 while the description
    // is free, so the dates sent must leave the results of the first update in place.
    db.Execute("UPDATE SecList_FixedData SET SLF_ProgCtrlBits = " + std::to_string((1 << 10) | (1 << 11)));
    Update("SLF_Description=New Name,SLF_ExDivDates=" + DateToStr(pay + 7) + ",SLF_PaymentDates=" + DateToStr(pay),
           day_);
    EXPECT_EQ(Slf("ACME", "SLF_Description"), "New Name");
    EXPECT_EQ(Slf("ACME", "SLF_ExDivDates"), FormatPaymentSchedule(4, pay, pay));
    EXPECT_EQ(Slf("ACME", "SLF_PaymentDates"), "01/10x12");

    // A stated frequency that no schedule holds is worked out from the distributions instead.
    db.Execute("UPDATE SecList_FixedData SET SLF_ProgCtrlBits = 0, SLF_ExDivDates = '03/15x365'");
    // 365 is above the limit of 255, so the frequency is worked out from distributions. The test
    // inserts none for ACME, and the schedule ends up with frequency 0.
    Update("SLF_ExDivDates=" + DateToStr(pay), day_);
    EXPECT_EQ(Slf("ACME", "SLF_ExDivDates"), FormatPaymentSchedule(0, pay, pay));
}

TEST_P(CoreDb, FundamentalsKeepOneRowPerQuarterAcrossYears) {
    // By quarter index the dates are 8095, 8096 and 8096: the February update has to add a row
    // beside December's, and the March update has to change February's row.
    const TDateTime q4 = EncodeDate(2023, 12, 29), q1 = EncodeDate(2024, 2, 15), q1Later = EncodeDate(2024, 3, 1);
    Insert(kSFH, {{"SFH_Symbol", "ACME"}, {"SFH_Date", Variant::FromDate(q4)}, {"SFH_PeriodSize", 3},
                  {"SFH_EarningsPerShare", 1.0}});
    Update("SFH_EarningsPerShare=2,SFH_SharesOutstanding=1.5M", q1);
    EXPECT_EQ(Stored(kSFH, "SFH_EarningsPerShare", "SFH_Date"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Stored(kSFH, "SFH_DataSource", "SFH_Date"), (std::vector<std::string>{"NULL", "QS"}));
    Update("SFH_EarningsPerShare=3", q1Later);
    EXPECT_EQ(Stored(kSFH, "SFH_EarningsPerShare", "SFH_Date"), (std::vector<std::string>{"1", "3"}));
    // The March update did not name the shares, so the 1.5M stored in February must still be
    // there.
    EXPECT_EQ(Stored(kSFH, "SFH_SharesOutstanding", "SFH_Date"), (std::vector<std::string>{"NULL", "1500000"}));

    // A symbol without fundamentals gets its first row.
    StringList fields;
    fields.Add("SFH_EarningsPerShare=4");
    // The added 0.75 is 18:00 on that day; the loader cuts it off before it looks up or dates the
    // row. IBM has no earlier row, so this takes the append path.
    loader_.UpdateSecurityFromFields("IBM", fields, q1Later + 0.75);
    EXPECT_EQ(Stored(kSFH, "SFH_Symbol", "SFH_Date, SFH_Symbol"), (std::vector<std::string>{"ACME", "ACME", "IBM"}));
    EXPECT_EQ(Stored(kSFH, "SFH_EarningsPerShare", "SFH_Date, SFH_Symbol"),
              (std::vector<std::string>{"1", "3", "4"}));
}

TEST_P(CoreDb, NothingIsWrittenWithoutARowOrAKnownTable) {
    // Computed data is updated but not created, so without an ACME row this leaves the table
    // empty. The second call fails earlier, as its prefix belongs to no table.
    Update("SLC_MarketCap=5", day_);
    Update("XYZ_Thing=5", day_);
    EXPECT_TRUE(Stored(kSLC, "SLC_Symbol", "SLC_Symbol").empty());
    EXPECT_TRUE(DlLogged("No table has the field XYZ_Thing"));
}

TEST_P(CoreDb, ARowTheDatabaseRefusesIsReportedAndKept) {
    Insert(kSLC, {{"SLC_Symbol", "ACME"}, {"SLC_MarketCap", 5e9}});
    // Makes the database itself refuse the update, so the error arises in the final write. The
    // loader has to catch it, log it with the symbol and table, and leave the old value stored.
    testdb::RefuseWrites(db, GetParam(), "no_slc_update", "SecList_ComputedData", "UPDATE");
    EXPECT_NO_THROW(Update("SLC_MarketCap=7", day_));
    EXPECT_EQ(Stored(kSLC, "SLC_MarketCap", "SLC_Symbol"), std::vector<std::string>{"5000000000"});
    EXPECT_TRUE(DlLogged("ACME: the SecList_ComputedData row could not be written: "));
}

QV_BOTH_BACKENDS(CoreDb);

}  // namespace
}  // namespace qv::csvcore_db_test
