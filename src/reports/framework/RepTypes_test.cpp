/*
 * Tests the report framework's shared routines and records: report kinds and template names,
 * report periods, the global options, PDF metadata, output formats, and the ownership rules of the
 * records. The options tests build a whole installation in a temporary folder, with a file for the
 * registry, server settings and an AutoTask.Ini, then load from it and compare what is published.
 * Tests that depend on the date either pass a fixed time in or replace the process clock for their
 * own duration.
 */
#include "reports/framework/RepTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/Dates.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/rtl/testsupport/Tracked.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The process clock at Wednesday 15 May 2024 10:30 while it lives.
struct FakeClockScope {
    FakeClockScope() { SetClock(std::make_shared<FakeClock>(EncodeDateTime(2024, 5, 15, 10, 30, 0, 0))); }
    // Takes the fake clock away again, so that tests which run later in the same process do not
    // see this date.
    ~FakeClockScope() { SetClock(nullptr); }
    // A copy would clear the clock in its own destructor while the first scope was still in use.
    FakeClockScope(const FakeClockScope&) = delete;
    FakeClockScope& operator=(const FakeClockScope&) = delete;
};

TEST(ReportKindTest, ClassCodesGiveTheirFamilyElseTheDefault) {
    // The rows sit on both edges of each range: 1 to 109, 110 to 187, 188 to 210, 211 to 230 and
    // 231 to 255. Codes 0, -1 and 256 fall outside and return the default passed in.
    const struct {
        std::int16_t code;
        tReportTypes kind;
    } cases[] = {
        {0, tReportTypes::pfRptGroup},      {-1, tReportTypes::pfRptGroup},     {1, tReportTypes::pfReport},
        {109, tReportTypes::pfReport},      {110, tReportTypes::xrefReport},    {187, tReportTypes::xrefReport},
        {188, tReportTypes::FundPReport},   {210, tReportTypes::FundPReport},   {211, tReportTypes::fundXrReport},
        {230, tReportTypes::fundXrReport},  {231, tReportTypes::spExpReport},   {255, tReportTypes::spExpReport},
        {256, tReportTypes::pfRptGroup},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportIdToReportKind(c.code, tReportTypes::pfRptGroup), c.kind) << c.code;
}

TEST(ReportKindTest, TemplateNamesKeepNameCharactersAndTheKindsPrefix) {
    // Spaces and parentheses disappear and the kind adds its prefix, with none for pfRptGroup. The
    // dot inside v2.1 stays, but a title of dots alone leaves just the prefix and the extension.
    // An empty title still gives a name, .rtm.
    const struct {
        tReportTypes kind;
        const char* title;
        const char* name;
    } cases[] = {
        {tReportTypes::pfReport, "Holdings (by Type)", "pf_HoldingsbyType.rtm"},
        {tReportTypes::xrefReport, "ROI by Security (Composite)", "xr_ROIbySecurityComposite.rtm"},
        {tReportTypes::pfRptGroup, "My Group", "MyGroup.rtm"},
        {tReportTypes::pfReport, "...", "pf_.rtm"},
        {tReportTypes::pfRptGroup, "", ".rtm"},
        {tReportTypes::spExpReport, "Fees v2.1", "sx_Feesv2.1.rtm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportRtmFileName(static_cast<std::uint8_t>(c.kind), c.title), c.name) << c.title;
}

// Now is Wednesday 15 May 2024 10:30.
TEST(ReportPeriodTest, EndAndStartRules) {
    const TDateTime now = EncodeDateTime(2024, 5, 15, 10, 30, 0, 0);
    // The stored dates are what goes in and the last two are what must come out; a zero stands for
    // no stored date. With N = 1 rule 10 goes two year ends back, from 1 January 2024 to 31
    // December 2022, so N = 2 goes three back. Under rule 6 an N of 1 and of 2 both give 30 March,
    // and an N of 3 gives 29 March.
    const struct {
        std::uint8_t endRule, startRule, n;
        TDateTime storedEnd, storedStart, end, start;
    } cases[] = {
        // End rules; start rule 1 with N = 1 gives the day before.
        {3, 1, 1, 0, 0, D(2024, 5, 10), D(2024, 5, 9)},
        {131, 1, 1, 0, 0, D(2024, 5, 10), D(2024, 5, 9)},  // bit 7 is ignored
        {5, 1, 1, 0, 0, D(2024, 3, 31), D(2024, 3, 30)},
        {6, 1, 1, 0, 0, D(2023, 12, 31), D(2023, 12, 30)},
        {1, 1, 1, 0, 0, D(2024, 5, 15), D(2024, 5, 14)},
        {2, 1, 1, 0, 0, D(2024, 5, 14), D(2024, 5, 13)},
        {4, 1, 1, 0, 0, D(2024, 4, 30), D(2024, 4, 29)},
        {0, 1, 1, 0, 0, D(2024, 5, 15), D(2024, 5, 14)},  // no stored end: today
        // Start rules from a stored end of 31 March 2024.
        {0, 8, 1, D(2024, 3, 31), 0, D(2024, 3, 31), D(2024, 2, 29)},
        {0, 8, 2, D(2024, 3, 31), 0, D(2024, 3, 31), D(2023, 12, 31)},
        {0, 9, 2, D(2024, 3, 31), 0, D(2024, 3, 31), D(2023, 9, 30)},
        {0, 6, 1, D(2024, 3, 31), 0, D(2024, 3, 31), D(2024, 3, 30)},
        {0, 6, 2, D(2024, 3, 31), 0, D(2024, 3, 31), D(2024, 3, 30)},
        {0, 6, 3, D(2024, 3, 31), 0, D(2024, 3, 31), D(2024, 3, 29)},
        {0, 2, 2, D(2024, 3, 31), 0, D(2024, 3, 31), D(2024, 3, 17)},
        {0, 4, 1, D(2024, 3, 31), 0, D(2024, 3, 31), D(2023, 12, 31)},
        {0, 5, 1, D(2024, 3, 31), 0, D(2024, 3, 31), D(2023, 3, 31)},
        {0, 7, 1, D(2024, 3, 31), 0, D(2024, 3, 31), D(2024, 3, 22)},
        {0, 3, 1, D(2024, 5, 15), 0, D(2024, 5, 15), D(2024, 4, 14)},
        {0, 10, 1, D(2024, 1, 1), 0, D(2024, 1, 1), D(2022, 12, 31)},
        {0, 10, 2, D(2024, 6, 30), 0, D(2024, 6, 30), D(2021, 12, 31)},  // three year ends back
        // A stored start that is not before the end: the last day of the month before the end's month.
        {0, 0, 1, D(2024, 3, 31), D(2024, 4, 5), D(2024, 3, 31), D(2024, 2, 29)},
        {0, 0, 1, D(2024, 3, 31), D(2024, 3, 1), D(2024, 3, 31), D(2024, 3, 1)},
    };
    for (const auto& c : cases) {
        // ComputeReportPeriod replaces its last two arguments, so each row works on copies and the
        // table keeps its stored dates.
        TDateTime end = c.storedEnd, start = c.storedStart;
        EXPECT_TRUE(ComputeReportPeriod(c.endRule, c.startRule, c.n, now, end, start));
        EXPECT_EQ(end, c.end) << int(c.endRule) << "/" << int(c.startRule) << " N=" << int(c.n);
        EXPECT_EQ(start, c.start) << int(c.endRule) << "/" << int(c.startRule) << " N=" << int(c.n);
    }
}

// ---- Global options over a test installation ----------------------------------------------------

class ReportOptionsTest : public ::testing::Test {
protected:
    // The order matters: the registry file and trace sink are set before the server settings
    // exist, and the licence values are written before the settings load.
    void SetUp() override {
        SetRegistryFileName(dir_.Path("registry.ini"));
        // The exchange saves the old level while setting 0, which lets TearDown put it back.
        level_ = cDebugLevel.exchange(0);
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
        fs::create_directories(dir_.Path("Prog/Srv"));
        CreateServerSettings();
        WriteInstallationRoots(dir_.Path("Prog/Srv"), dir_.Path("Data"));
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(std::string(kLicenseKeyPath), true));
        reg.WriteString("InstallationNumber", "QV-4711");
        // Owner and company reappear as the PDF author, Ann Lee(Lee Advisers), in the tests below.
        reg.WriteString("OwnerName", "Ann Lee");
        reg.WriteString("CompanyName", "Lee Advisers");
        TheServerSettings().InitSettings();
        ASSERT_TRUE(TheServerSettings().LoadSettings()) << TheServerSettings().GetLoadError();
        // The scripts path is asked for only after the settings have loaded, as it depends on the
        // installation roots.
        ini_ = GetQVUserScriptsPath() + "AutoTask.Ini";
        fs::create_directories(GetQVUserScriptsPath());
        // The section is there but has no keys, which gives each test the defaults. The file
        // itself must exist, because a load without it raises an error.
        std::ofstream(ini_) << "[AutoReports]\n";
    }
    // The settings are freed while the sink still works, so any trace of that lands in a live
    // list. The sink must then go before the fixture does, since its lambda holds a pointer to the
    // fixture.
    void TearDown() override {
        FreeServerSettings();
        SetDebugTraceSink(nullptr);
        cDebugLevel = level_;
        SetRegistryFileName("");
    }
    // Changes the file only; a test sees the new value after its next Load.
    void Set(const std::string& key, const std::string& value) { IniFile(ini_).WriteString("AutoReports", key, value); }
    void Drop(const std::string& key) { IniFile(ini_).DeleteKey("AutoReports", key); }
    std::shared_ptr<const TReportGlobalOptions> Load() {
        auto loaded = LoadReportGlobalOptions(TheServerSettings());
        // Compares the two pointers, so an equal copy of the options would not pass.
        EXPECT_EQ(loaded, ReportGlobalOptions());  // the one published
        return loaded;
    }
    // Looks for the text anywhere within a line, so whatever the trace puts around it does not
    // matter.
    bool Traced(const std::string& text) const {
        for (const auto& line : traces_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Declared first and so destroyed last, after the other members.
    test::TempFolder dir_{"qv_reptypes"};
    int level_ = 1;
    std::string ini_;
    std::vector<std::string> traces_;
};

TEST_F(ReportOptionsTest, AbsentKeysLoadCreatesDefaultsAndEmbedFontsZero) {
    const auto o = Load();
    // An absent key gives 0 here, whereas SetDefaultPDFMetadata gives 2, so the two ways to get
    // metadata differ in this field.
    EXPECT_EQ(o->PDFMetaData.EmbedTrueTypeFonts, 0);  // not the record default 2
    EXPECT_EQ(o->PDFMetaData.FontEncoding, 0);
    EXPECT_TRUE(o->PDFMetaData.EncryptFile);
    EXPECT_FALSE(o->PDFMetaData.Modifiable);
    EXPECT_TRUE(o->DontUseClientInfoInEmail);
    EXPECT_FALSE(o->DontUseClientInfoForSaving);
    EXPECT_EQ(o->PDFMetaData.Author, "Ann Lee(Lee Advisers)");
    EXPECT_EQ(o->SavedRepsBasePath, WithTrailingSlash(GetSavedReportsPath()));

    // Overrides only three keys and loads again, to show that the file's values win over the
    // defaults in both directions: encryption goes from on to off, the digits option to on.
    Set("EmbedTrueTypeFonts", "1");
    Set("UsePDFEncryption", "0");
    Set("RptOnlyLast4AcctnumDigits", "1");
    const auto given = Load();
    EXPECT_EQ(given->PDFMetaData.EmbedTrueTypeFonts, 1);
    EXPECT_FALSE(given->PDFMetaData.EncryptFile);
    EXPECT_TRUE(given->RptOnlyLast4AcctnumDigits);
}

TEST_F(ReportOptionsTest, TheOwnerPasswordIsTheMasterPasswordElseRandomEachLoad) {
    const auto first = Load();
    const std::string a = first->PDFMetaData.OwnerPassword;
    EXPECT_EQ(a.size(), 16u);
    // The owner password must not be the installation number that SetUp wrote to the registry.
    EXPECT_NE(a, "QV-4711");
    const std::string b = Load()->PDFMetaData.OwnerPassword;
    EXPECT_EQ(b.size(), 16u);
    // Both loads read the same file, so the difference shows that the password is made anew each
    // time and not kept.
    EXPECT_NE(a, b);

    // The value is stored scrambled, and the blanks around it must be trimmed before it is
    // unscrambled for the result to match.
    Set("MasterPassword", "  " + ScrambleString("Pdf#Owner1") + "  ");
    EXPECT_EQ(Load()->PDFMetaData.OwnerPassword, "Pdf#Owner1");
    // With the key gone the next load must go back to a random password and not hold on to the
    // last master password.
    Drop("MasterPassword");
    const std::string c = Load()->PDFMetaData.OwnerPassword;
    EXPECT_EQ(c.size(), 16u);
    EXPECT_NE(c, "Pdf#Owner1");
    // Searches each trace line gathered so far for the generated password, which must not be
    // written to the trace.
    for (const auto& line : traces_) EXPECT_EQ(line.find(c), std::string::npos) << line;
}

TEST_F(ReportOptionsTest, AMissingSavedReportsFolderIsMadeWithItsMailFolders) {
    const std::string folder = dir_.Path("Saved/Reports");
    // The blanks around the path are trimmed and a slash is added to the base path, but the two
    // mail paths end without one.
    Set("SavedRepsFolder", " " + folder + " ");
    const auto o = Load();
    EXPECT_EQ(o->SavedRepsBasePath, folder + "/");
    EXPECT_EQ(o->QueueEMsBasePath, folder + "/RptEmails/Queue");
    EXPECT_EQ(o->SentEMsBasePath, folder + "/RptEmails/Sent");
    EXPECT_TRUE(fs::is_directory(o->QueueEMsBasePath));
    EXPECT_TRUE(fs::is_directory(o->SentEMsBasePath));
    EXPECT_TRUE(Traced("    In TReportGlobalOptions.LoadRepGlobalOptions Created Dir : " + folder + "/"));

    // An empty value is the default folder, never the file system's root.
    Set("SavedRepsFolder", "  ");
    // A value of blanks counts as empty after trimming. Were it used as a path, adding the slash
    // would give the root folder.
    const auto blank = Load();
    EXPECT_EQ(blank->SavedRepsBasePath, WithTrailingSlash(GetSavedReportsPath()));
    EXPECT_EQ(blank->QueueEMsBasePath, WithTrailingSlash(GetSavedReportsPath()) + "RptEmails/Queue");

    // A folder that cannot be made is traced; the mail folders stay unset.
    std::ofstream(dir_.Path("blocker")) << "x";
    // The parent, blocker, is an ordinary file, so no folder can be made beneath it. The load
    // reports this in the trace and still returns options instead of raising an error.
    Set("SavedRepsFolder", dir_.Path("blocker/Reports"));
    const auto blocked = Load();
    EXPECT_TRUE(Traced("    In TReportGlobalOptions.LoadRepGlobalOptions ERROR Creating Dir : " +
                       dir_.Path("blocker/Reports") + "/"));
    EXPECT_EQ(blocked->QueueEMsBasePath, "");
}

TEST_F(ReportOptionsTest, AFailedLoadRaisesAndKeepsThePublishedOptions) {
    Set("MasterPassword", ScrambleString("Kept#1"));
    Set("PDFModifiable", "1");
    // Keeps a reference to the published options, to compare with after the failed load and again
    // after the later one.
    const auto held = Load();
    fs::remove(ini_);
    const std::string text = "Error - Could not find Quorvel/net Configuration File : " + ini_;
    try {
        LoadReportGlobalOptions(TheServerSettings());
        // Reached only if the load returns normally, which would otherwise let the test pass
        // without any exception.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_TRUE(Traced(text));
    // The failed load must leave the same object published, not an empty one or a half-filled one.
    EXPECT_EQ(ReportGlobalOptions(), held);

    // A job's snapshot keeps its values while a later load publishes others.
    std::ofstream(ini_) << "[AutoReports]\nPDFModifiable=0\n";
    const auto next = Load();
    EXPECT_FALSE(next->PDFMetaData.Modifiable);
    // The later load publishes a new object and does not write into the old one, so a holder of
    // the old pointer sees no change halfway through a job.
    EXPECT_TRUE(held->PDFMetaData.Modifiable);
    EXPECT_EQ(held->PDFMetaData.OwnerPassword, "Kept#1");
    TQVPDFMetaDataHolder mine;
    // The copy comes from the snapshot it is called on, so it still has the old values although
    // newer options are published.
    held->SetPDFOptions(mine);
    EXPECT_TRUE(mine.Modifiable);
    EXPECT_EQ(mine.OwnerPassword, "Kept#1");
}

TEST_F(ReportOptionsTest, DefaultPDFMetadata) {
    TQVPDFMetaDataHolder m;
    // Both fields are filled beforehand to show that the defaults overwrite them: the password and
    // the insert path must end up empty.
    m.OwnerPassword = "old";
    m.PdfInsertPathFname = "/x.pdf";
    SetDefaultPDFMetadata(m);
    EXPECT_TRUE(m.EncryptFile);
    EXPECT_EQ(m.EncryptionLevel, "el128Bit");
    EXPECT_EQ(m.OwnerPassword, "");
    EXPECT_EQ(m.Author, "Ann Lee(Lee Advisers)");
    EXPECT_EQ(m.Creator, "Quorvel/net Software (https://www.quorvel.example)");
    EXPECT_EQ(m.Subject, "Financial Statement");
    EXPECT_EQ(m.Title, "Financial Statement");
    EXPECT_EQ(m.Keywords, "quorvel quorvelnet financial statement report");
    EXPECT_EQ(m.EmbedTrueTypeFonts, 2);
    EXPECT_EQ(m.PDFInsertPosition, -1);
    EXPECT_EQ(m.PdfInsertPathFname, "");
}

// ---- Small routines and records -------------------------------------------------------------------

TEST(ReportRoutinesTest, DeviceNamesSetTheFormatOnlyWhenRecognised) {
    // Matching is case sensitive, and an unknown name leaves the caller's format alone. Printer is
    // accepted as well and gives the HTML format, though the device name table has no such entry.
    const struct {
        const char* name;
        TQVPsRBOutputFormat expected;
    } cases[] = {
        {"HTML Document", TQVPsRBOutputFormat::ofHTML}, {"Printer", TQVPsRBOutputFormat::ofHTML},
        {"XHTML Document", TQVPsRBOutputFormat::ofXHTML}, {"PDF Document", TQVPsRBOutputFormat::ofPDF},
        {"RTF Document", TQVPsRBOutputFormat::ofRTF},   {"Excel Document", TQVPsRBOutputFormat::ofExcel},
        {"JPEG Image File", TQVPsRBOutputFormat::ofJPEG}, {"TextFile", TQVPsRBOutputFormat::ofCSV},
        // Unchanged: lower case, and the names with no device here.
        {"pdf document", TQVPsRBOutputFormat::ofWMF},   {"GIF Image File", TQVPsRBOutputFormat::ofWMF},
        {"Bitmap File", TQVPsRBOutputFormat::ofWMF},    {"Enhanced Metafile", TQVPsRBOutputFormat::ofWMF},
        {"Windows Metafile", TQVPsRBOutputFormat::ofWMF},
    };
    for (const auto& c : cases) {
        // Starts from a format that no recognised name produces, so a result of ofWMF means the
        // variable was left untouched.
        TQVPsRBOutputFormat f = TQVPsRBOutputFormat::ofWMF;
        DeviceNameToOutputFormat(c.name, f);
        EXPECT_EQ(f, c.expected) << c.name;
    }
    const auto csv = static_cast<std::size_t>(TQVPsRBOutputFormat::ofCSV);
    EXPECT_EQ(OutputFormatFileExts[csv], "csv");
    EXPECT_EQ(OutputFormatContentTypes[csv], "application/zip");
    EXPECT_EQ(OutputFormatContentTypes[static_cast<std::size_t>(TQVPsRBOutputFormat::ofXHTML)], "text/xhtml");
    EXPECT_EQ(OutputFormatContentTypes[static_cast<std::size_t>(TQVPsRBOutputFormat::ofJPEG)], "Image/jpg");
    EXPECT_EQ(OutputFormatDeviceNames[csv], "TextFile");
    // Pins table positions near both ends and the trailing space, which catches an entry that was
    // inserted, moved or tidied.
    EXPECT_EQ(HeaderFooterItems[11].Caption, "Short Account Name ");
    EXPECT_EQ(HeaderFooterItems[34].Key, "CDT_UserDef9");
    EXPECT_EQ(HeaderFooterItems[40].Key, "ReportRuntime");
}

TEST(ReportRoutinesTest, BitsNamesListsAndTheMailBody) {
    // The bit number counts modulo 32: 34 becomes 2, and 4 has bit 2 set; 32 becomes 0, and 1 has
    // bit 0 set. The row with 0x80000000 covers the top bit of the unsigned value.
    const struct {
        std::uint32_t value;
        std::int32_t bit;
        bool set;
    } bits[] = {{4, 34, true}, {4, 2, true}, {4, 1, false}, {0x80000000u, 31, true}, {1, 32, true}, {1, 0, true}};
    for (const auto& b : bits) EXPECT_EQ(IsOutputBitSet(b.value, b.bit), b.set) << b.value << " bit " << b.bit;

    for (const char* name : {"RepGroupDesc", "reportgrouptype", "REPGROUPPARENT"}) EXPECT_TRUE(IsReportGroupPropName(name));
    EXPECT_FALSE(IsReportGroupPropName("Holdings.rtm"));
    // A template file name without a standard report name gives an empty string, not an error.
    EXPECT_EQ(LookupStandardReportName("pf_Holdings.rtm"), "");

    StringList list;
    list.Add("Alpha=1");
    // The value runs from the first equals sign to the end, so a second one stays part of it and
    // the answer is two=2.
    list.Add("beta=two=2");
    EXPECT_EQ(GetListValueIgnoreCase(list, "BETA"), "two=2");
    EXPECT_EQ(GetListValueIgnoreCase(list, "gamma"), "");
    // The lookup ignores case by itself and must not leave the caller's list with a changed case
    // setting.
    EXPECT_FALSE(list.CaseSensitive());

    StringList body;
    // The old line shows that the body is replaced, not added to: there are 11 lines and the first
    // is the greeting.
    body.Add("old");
    DefaultReportEmailBody(body);
    ASSERT_EQ(body.Count(), 11);
    EXPECT_EQ(body[0], "Hello %CLIENTNAME%,");
    EXPECT_EQ(body[2], "Please find attached the report generated as per your preferences.");
    EXPECT_EQ(body[5], "Thank you.");
    EXPECT_EQ(body[6], "%REPNAME%");
    EXPECT_EQ(body[8], "%ATTACHMENTLIST%");
    EXPECT_EQ(body[10], "");
}

TEST(ReportRecordsTest, ColumnCloneOwnsItsFontAndFontHelpersAnswerWithoutOne) {
    TRptFldObj src;
    EXPECT_EQ(src.Width, 0.5f);
    EXPECT_EQ(src.RptFldId, -1);
    EXPECT_EQ(src.DecimalMax, 9);
    EXPECT_EQ(src.HiRangeAction, "raNoAction");
    // A new column already has a font of its own, which is what lets the lines below write through
    // the pointer.
    EXPECT_EQ(src.GetFontColor(), clBlack);
    src.FieldIDstr = "rf_Symbol";
    // The name comes from FieldIDstr until DBFieldIdStr is filled, which then takes precedence.
    EXPECT_EQ(src.GetFldName(), "rf_Symbol");
    src.DBFieldIdStr = "SLC_Symbol";
    EXPECT_EQ(src.GetFldName(), "SLC_Symbol");
    src.PrefixStr = "USD $$$";
    src.Font->Name = "Courier New";
    // The colour has blue in its high byte and red in its low byte, so 0xFF0000 is blue, not red.
    src.Font->Color = 0xFF0000;  // clBlue
    // Counting from bit 0, bits 1 and 3 are set. They stand for italic and strike out, while bits
    // 0 and 2, clear here, stand for bold and underline.
    src.SetFontStyleByte(0b1010);

    TRptFldObj copy;
    copy.CloneFrom(src);
    EXPECT_EQ(copy.PrefixStr, "USD $");  // kept to its five characters
    // One byte for the dollar sign and three for each of the five euro signs make sixteen. A cut
    // at five bytes would split the second euro sign; a cut at five characters keeps the dollar
    // sign and four whole euro signs.
    src.PrefixStr = "$\u20ac\u20ac\u20ac\u20ac\u20ac";  // six characters, sixteen bytes
    copy.CloneFrom(src);
    EXPECT_EQ(copy.PrefixStr, "$\u20ac\u20ac\u20ac\u20ac");  // characters counted, none split
    src.PrefixStr = "USD $$$";
    copy.CloneFrom(src);
    // The clone needs its own font object. With a shared one, the rename to Arial below would also
    // change the copy.
    EXPECT_NE(copy.Font.get(), src.Font.get());
    EXPECT_EQ(copy.GetFontNameStr(), "Courier New");
    EXPECT_EQ(copy.GetFontColorStr(), "clblue");
    EXPECT_TRUE(copy.GetFontItalic() && copy.GetFontStrikeOut());
    EXPECT_FALSE(copy.GetFontBold() || copy.GetFontUnderLine());
    EXPECT_EQ(copy.GetFontStyleByte(), 0b1010);
    src.Font->Name = "Arial";
    EXPECT_EQ(copy.GetFontNameStr(), "Courier New");

    // Without a font the getters answer with fixed fallbacks instead of following the empty
    // pointer.
    copy.Font.reset();
    EXPECT_EQ(copy.GetFontNameStr(), "Arial");
    EXPECT_EQ(copy.GetFontSizeStr(), "10");
    EXPECT_EQ(copy.GetFontColorStr(), "0");
    EXPECT_EQ(copy.GetFontAsStr(), "DEFAULT");
    EXPECT_EQ(copy.GetFontSize(), 10);
    EXPECT_EQ(copy.GetFontColor(), 0u);
    EXPECT_EQ(copy.GetFontStyleByte(), 0);
    // Setting a font string or style on a column without a font does nothing; in particular it
    // must not create one.
    copy.SetFontAsStr("Name=Arial;Size=12");  // nothing to apply it to
    copy.SetFontStyleByte(1);
    EXPECT_FALSE(copy.Font);
}

TEST(ReportRecordsTest, EmailListsAndOutputsFreeWhatTheyOwn) {
    // Each tracked object counts here when it is destroyed, so the number shows how many the list
    // has really freed.
    int freed = 0;
    {
        TRptEmailsList list;
        list.AddObject("a@example.test", new Tracked(&freed));
        list.AddObject("b@example.test", new Tracked(&freed));
        list.Clear();
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(list.Count(), 0);
        // Added after Clear and left in place, so the third count can come only from the list's
        // destructor.
        list.AddObject("c@example.test", new Tracked(&freed));
    }
    EXPECT_EQ(freed, 3);

    // Lives on the stack and outlasts the inner block, so an output that tried to delete it would
    // free memory it does not own.
    MemoryStream borrowed;
    {
        TSchedReportOutputType out;
        EXPECT_EQ(out.RepRunSessionID, "RepTestOrvandel");
        EXPECT_TRUE(out.SuppressClientDestOptions && out.ClearPrevArchFiles);
        EXPECT_EQ(out.RepSetSeqId, -1);
        EXPECT_EQ(out.GoBackQuantity, 1);
        out.ReportStream = &borrowed;  // not owned: left alone
    }
    {
        TReportOutputType owned;
        // Here the output makes the stream itself and must free it. FCopiedFrom is true
        // afterwards.
        owned.OwnNewReportStream().WriteString("pages");
        EXPECT_TRUE(owned.FCopiedFrom);
    }  // the sanitizers see a leak if the owned stream were kept

    TReportOutputType out;
    // The accounts list sorts itself and drops duplicates: B1, A1, B1 comes out as A1,B1.
    out.AccountsForReport.Add("B1");
    out.AccountsForReport.Add("A1");
    out.AccountsForReport.Add("B1");
    EXPECT_EQ(out.AccountsForReport.CommaText(), "A1,B1");
}

TEST(ReportRecordsTest, ChartsOptionsAndRunParameters) {
    // The last argument is a comma-separated text that is split into one caption per item.
    const TRptChartObj chart(7, TchartStyles::cstyle_Pie, "X", "Y", "Alloc", "Allocation", "by class", "Stocks,Bonds,Cash");
    EXPECT_EQ(chart.Captions.Count(), 3);
    EXPECT_EQ(chart.Captions[2], "Cash");
    EXPECT_EQ(chart.XCaption, "X");

    TReportSpOptsDesign opt;
    opt.SpecialOptionName = "ccb_Sort";
    // A numeric default stays a variant in the record, and the property SpecialOptionDefValStr
    // gives it as text, here 2.
    opt.SpecialOptionDefValue = Variant(2);
    opt.SpecialOptionPickList.Add("Symbol");
    opt.SpecialOptionPickList.Add("Name");
    // Property names are matched without regard to case, and an unknown name gives a null variant
    // instead of raising an error.
    EXPECT_EQ(opt.GetPropValue("specialoptionname").AsString(), "ccb_Sort");
    EXPECT_EQ(opt.GetPropValue("SpecialOptionDefValStr").AsString(), "2");
    EXPECT_EQ(opt.GetPropValue("SpecialOptionPickListCount").AsInteger(), 2);
    EXPECT_TRUE(opt.GetPropValue("NoSuchProperty").IsNull());

    // Must come before the record below, which takes its start date from the clock when it is
    // constructed. The date has no time part, although the clock stands at 10:30.
    const FakeClockScope clock;
    test::TempFolder dir{"qv_dminfo"};
    TDMInfoRec run;
    EXPECT_EQ(run.StartDate, D(2024, 5, 15));
    EXPECT_EQ(run.iDeviceType, "Screen");
    EXPECT_TRUE(run.FinalReportOutput);
    EXPECT_EQ(run.APDFMetadata.EncryptionLevel, "");
    run.SaveFileName = dir.Path("out/Holdings.pdf");
    // With no SaveFilePath set, the full path in SaveFileName is used as it stands. Asking for the
    // path also creates its folder, as the next check shows.
    EXPECT_EQ(run.GetRptSavePathFName(), dir.Path("out/Holdings.pdf"));
    EXPECT_TRUE(fs::is_directory(dir.Path("out")));
    // Once SaveFilePath is set it replaces the folder, and only the file name Holdings.pdf is kept
    // from SaveFileName.
    run.SaveFilePath = dir.Path("other/");
    EXPECT_EQ(run.GetRptSavePathFName(), dir.Path("other/Holdings.pdf"));
    run.SelectedAcctObjList.AddObject("A1", new T2VarRec(Variant(1), Variant()));
}

}  // namespace
}  // namespace qv
