// Titles, user texts and their macros, page header and footer items and placed pictures, over the
// facade's test database on both engines (account and client rows, account notes) and files in the
// test installation's report folders.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVPaths.h"
#include "platform/db/Query.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/report/ppPDFDevice.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fsv_ADOrec.h"

namespace qv::rbm_test {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, so a test can name a rep's or user's folder that does not
// exist yet. Binary mode keeps "\r\n" and "\n" as given, which the line-end checks rely on. The
// stream is a temporary and closes at the end of the statement, so the file is complete when the
// caller reads it.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A one-colour PNG of the size given.
void WritePng(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
    cairo_paint(cr);
    // Destroying the context only drops its own reference to the surface. The surface stays valid
    // for the write below and needs its own destroy call afterwards.
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.string().c_str());
    cairo_surface_destroy(s);
}

// A run of 2024 for account A1 of client C1, printed 7 Mar 2025, header dates as MM/dd/yyyy.
class ReportMacros : public test::ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The fixed clock makes "today" a known Friday, 7 Mar 2025. It lies outside the 2024 run,
        // so a text that takes the wrong one of the two dates shows up in the expected strings.
        SetClock(std::make_shared<FakeClock>(EncodeDateTime(2025, 3, 7, 9, 30, 0, 0)));
        Insert(3, {{"ADT_ClientAccountNumber", "A1"},
                   {"ADT_TaxIdentifier", "C1"},
                   {"ADT_AccountTitle", "Smith Family Trust"},
                   {"ADT_ShortAccountName", "Smith"}});
        Insert(1, {{"CDT_TaxIdentifier", "C1"}, {"CDT_FirstNameMI", "John"}, {"CDT_LastName", "Smith"},
                   {"CDT_RepId", "rep7"}});
        logic = MakeLogic();
        ASSERT_NE(logic->FsvOps, nullptr);
        logic->RptStartDate = EncodeDate(2024, 1, 1);
        logic->RptEndDate = EncodeDate(2024, 12, 31);
        logic->HdrFormatSettings.ShortDateFormat = "MM/dd/yyyy";
        logic->HdrFormatSettings.DateSeparator = '/';
        logic->RptMstrAcctNum = "A1";
        logic->RptMstrClientId = "C1";
        // Two accounts are listed although only A1 has a row. Texts that list the accounts are
        // expected as "A1,A2", without the quotes and the blank.
        logic->QuotedAcctList = "'A1', 'A2'";
    }
    // Kept apart from SetUp so that a test can expand texts before any row is loaded. The
    // assertions leave only this function; the calling test goes on after a failure here.
    void LoadRows() {
        logic->ADTrecs = logic->FsvOps->GetADTrecs("A1", "*");
        logic->CDTrecs = logic->FsvOps->GetCDTrecs("C1", "*");
        ASSERT_TRUE(logic->ADTrecs && logic->ADTrecs->IsOnRecord());
        ASSERT_TRUE(logic->CDTrecs && logic->CDTrecs->IsOnRecord());
    }
    // Adds one note row for account A1. The tests expect type 1 behind the footnote token and type
    // 2 behind the blended index token; a row with the continuation flag carries its text in the
    // subject.
    void Note(int type, TDateTime day, const char* note, const char* subject, bool continuation) {
        Insert(8, {{"ANT_ClientAccountNumber", "A1"},
                   {"ANT_CreateDate", Variant::FromDate(day)},
                   {"ANT_NoteType", type},
                   {"ANT_Note", note},
                   {"ANT_Subject", subject},
                   {"ANT_Continuation", continuation}});
    }

    std::unique_ptr<test::RecordingReport> logic;
};

TEST_P(ReportMacros, TitlesExpandDateEscapesFieldTokensAndMacros) {
    LoadRows();
    // The run type matters to the expected values: under xrefReport the same account tokens come
    // out empty, as the next test shows.
    ASSERT_EQ(logic->RptRunType, tReportTypes::pfReport);
    // A leading {x} and trailing blanks are dropped, but braces in the wrong order stay. With
    // fmt=mmm yyyy both dates before it change form and the fmt text goes, leaving " ;". Field
    // tokens match in either case and lose an rf_ prefix. A token naming no field stays, and
    // %CLIENTNAME% is filled only when the title also holds a CDT_ token.
    const struct {
        const char* title;
        const char* expected;
    } cases[] = {
        {"{x}Holdings \\SD - \\ed  ", "Holdings 01/01/2024 - 12/31/2024"},
        {"} kept {x", "} kept {x"},
        {"Period \\sd to \\ED fmt=mmm yyyy;", "Period 1-2024 to 12-2024 ;"},
        {"As of \\td, a \\DOW", "As of 03/07/2025, a Friday"},
        {"%REPID% / %repname%", "tester / tester"},
        {"%YYYY-QQ% %LONGMONTH% %YYYY-MM%", "2024-Q4 December 2024-12"},
        {"%YMDDate% %DATE%", "2025-03-07 03/07/2025"},
        {"rf_ADT_AccountTitle (ADT_ClientAccountNumber), adt_accounttitle", "Smith Family Trust (A1), Smith Family Trust"},
        {"ADT_NoSuchField stays", "ADT_NoSuchField stays"},
        {"%CLIENTNAME% needs a client token", "%CLIENTNAME% needs a client token"},
        {"CDT_LastName: %CLIENTNAME%", "Smith: John Smith"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logic->GetMassagedTitle(c.title, logic->RptStartDate, logic->RptEndDate), c.expected) << c.title;
}

TEST_P(ReportMacros, WithoutRowsMacrosStayAndCrossReferenceAccountTokensAreEmpty) {
    // With no rows loaded even %DATE% stays, although it needs nothing from a row.
    EXPECT_EQ(logic->GetMassagedTitle("%DATE% ADT_AccountTitle", 0, 0), "%DATE% ADT_AccountTitle");
    LoadRows();
    // In a cross-reference run the account token gives an empty text while the macro beside it
    // still expands. Both date arguments are 0, so 2024-Q4 comes from the run's own end date,
    // 12/31/2024.
    logic->RptRunType = tReportTypes::xrefReport;
    EXPECT_EQ(logic->GetMassagedTitle("[ADT_AccountTitle] %YYYY-QQ%", 0, 0), "[] 2024-Q4");
    // A value that holds its own token is not expanded again and again.
    logic->RptRunType = tReportTypes::pfReport;
    // These titles contain their own field token in lower case. Since tokens match in either case,
    // expanding the result again would make the text grow, so an inserted value must be skipped
    // over.
    Insert(3, {{"ADT_ClientAccountNumber", "A9"}, {"ADT_TaxIdentifier", "C1"}, {"ADT_AccountTitle", "x adt_accounttitle"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A8"}, {"ADT_TaxIdentifier", "C1"},
               {"ADT_AccountTitle", "adt_accounttitle & adt_accounttitle"}});
    const struct {
        const char* acct;
        const char* title;
        const char* expected;
    } cases[] = {
        {"A9", "ADT_AccountTitle", "x adt_accounttitle"},
        {"A9", "ADT_AccountTitle and ADT_AccountTitle", "x adt_accounttitle and x adt_accounttitle"},
        {"A8", "ADT_AccountTitle ADT_AccountTitle",
         "adt_accounttitle & adt_accounttitle adt_accounttitle & adt_accounttitle"},
    };
    for (const auto& c : cases) {
        // Changing the master account is enough to have the title read that account's row;
        // LoadRows is not called again.
        logic->RptMstrAcctNum = c.acct;
        EXPECT_EQ(logic->GetMassagedTitle(c.title, 0, 0), c.expected) << c.title;
    }
}

TEST_P(ReportMacros, FundTokensWithoutAColumnStayAndRaiseNothing) {
    Query q(&db);
    // One constant column stands in for a fund row, so no table is read. PFA_AcctTaxId has no
    // column in this result and must stay in the text instead of raising, while both spellings of
    // PFA_FAccountNum give F1.
    q.SetSQL("SELECT 'F1' AS PFA_FAccountNum");
    q.Open();
    auto fund = TADOrec::Create<TAssignedADOrec>(logic->FsvOps.get(), 16, q);
    std::string text;
    EXPECT_NO_THROW(text = logic->ExpandTextMacros(fund.get(), "PFA_FAccountNum / PFA_AcctTaxId / pfa_faccountnum"));
    EXPECT_EQ(text, "F1 / PFA_AcctTaxId / F1");
}

TEST_P(ReportMacros, UserTextsLoadFilesFromTheReportFoldersOnly) {
    const fs::path root = GetQVUserReportsBasePath();
    // The stored name differs in case from the "three.txt" asked for below, and the mixed line
    // ends must all come out as a single "\r".
    WriteFile(root / "Three.TXT", "a\r\nb\nc\n");
    // rep7 is the rep id of client C1, the owner of account A1, so this file is found through the
    // account's rep.
    WriteFile(root / "rep7" / "Sig.txt", "signed\n");
    WriteFile(fs::path(GetQVBaseFileUploadPath()) / "up.txt", "uploaded \\ed\n");
    WriteFile(root.parent_path().parent_path() / "x.txt", "outside\n");
    const std::string outside = (folder_.Path("hosts.txt"));
    WriteFile(outside, "outside\n");
    WriteFile(root / "tester" / "Mine.txt", "mine\n");
    // The link sits inside the report folder but points to a file outside it. Its name is expected
    // back unchanged and without a refusal in the log, unlike names that themselves lead out.
    fs::create_symlink(outside, root / "lnk.txt");
    Group({"A1"});
    // A text that is replaced by a file loses whatever follows the name, as "up.txt and more"
    // shows, and the file's own \ed is expanded to 12/31/2024. A missing file leaves the text as
    // it was without a log entry. Names holding ".." and absolute paths also stay, but are logged,
    // which is what the last column checks.
    const struct {
        std::string text;
        std::string expected;
        bool refused;
    } cases[] = {
        {"three.txt", "a\rb\rc\r", false},
        {"sig.txt", "signed\r", false},
        {"subfolder\\..\\three.txt", "subfolder\\..\\three.txt", true},
        {"up.txt and more", "uploaded 12/31/2024\r", false},
        {"missing.txt", "missing.txt", false},
        {"../x.txt", "../x.txt", true},
        {"/etc/hosts.txt", "/etc/hosts.txt", true},
        {outside, outside, true},
        {"three.TXT is no file name", "three.TXT is no file name", false},
        {"mine.txt", "mine\r", false},
        {"lnk.txt", "lnk.txt", false},
    };
    for (const auto& c : cases) {
        // Cleared for each row so that a refusal logged for an earlier name is not counted for
        // this one.
        dm.Progress.clear();
        EXPECT_EQ(logic->GetMassagedUserText(c.text, true), c.expected) << c.text;
        EXPECT_EQ(DmLogged("is not looked up"), c.refused) << c.text;
    }
    // With the flag off no file is looked for, although three.txt exists and was loaded above.
    EXPECT_EQ(logic->GetMassagedUserText("three.txt", false), "three.txt");

    // A refused name is logged once, its control characters escaped.
    dm.Progress.clear();
    // This name was already refused in the loop above, so after clearing the log no second entry
    // may appear. The name that follows is new and is logged, with its line break written as \r\n
    // in characters.
    logic->GetMassagedUserText("../x.txt", true);
    EXPECT_FALSE(DmLogged("is not looked up"));
    logic->GetMassagedUserText("/a\r\nb.txt", true);
    EXPECT_TRUE(DmLogged("\"/a\\r\\nb.txt\" is not looked up"));

    // A rep id leading out of the report folders is refused and the user's own folder is next.
    Insert(3, {{"ADT_ClientAccountNumber", "A7"}, {"ADT_TaxIdentifier", "C7"}});
    // Followed literally, this rep id would climb two levels above the report folder. The file
    // written below lies exactly there, so its text would appear in the result if the id were used
    // as a folder.
    Insert(1, {{"CDT_TaxIdentifier", "C7"}, {"CDT_RepId", "../.."}});
    WriteFile(root / ".." / ".." / "esc.txt", "escaped\n");
    Group({"A7"});
    EXPECT_EQ(logic->GetMassagedUserText("esc.txt", true), "esc.txt");
    EXPECT_TRUE(DmLogged("The rep id \"../..\" of account A7 names no folder inside the report folders."));
    EXPECT_EQ(logic->GetMassagedUserText("mine.txt", true), "mine\r");
}

TEST_P(ReportMacros, UserTextsFillAccountsSymbolsAndNotes) {
    // With the run ending 12/31/2024 the footnote is expected from the December note and its
    // continuation of the next day, joined as "Footnote continued". The June note is older than
    // that one, and the note of February 2025 is dated after the run.
    Note(1, EncodeDate(2024, 6, 1), "Old note. ", "", false);
    Note(1, EncodeDate(2024, 12, 1), "Footnote ", "", false);
    Note(1, EncodeDate(2024, 12, 2), "", "continued", true);
    Note(1, EncodeDate(2025, 2, 1), "Too late", "", false);
    Note(2, EncodeDate(2024, 3, 1), "Blend 60/40", "", false);
    logic->ExcludedSymbols = "IBM,MSFT";
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Excluding rf_ExcludedSymbols; rf_excludedsymbols", "Excluding IBM, MSFT; rf_excludedsymbols"},
        {"Accounts rf_Accounts", "Accounts A1,A2"},
        {"[ant_RptFootnote] [ANT_BlendedIdx]", "[Footnote continued] [Blend 60/40]"},
    };
    for (const auto& c : cases) EXPECT_EQ(logic->GetMassagedUserText(c.text, true), c.expected) << c.text;
    logic->ExcludedSymbols.clear();
    // An empty symbol list removes the token only, so the blanks on both sides of it remain and
    // two stand together.
    EXPECT_EQ(logic->GetMassagedUserText("No rf_ExcludedSymbols here", true), "No  here");
    EXPECT_EQ(logic->GetAcctNoteText("A1", 3, EncodeDate(2024, 12, 31)), "");
}

TEST_P(ReportMacros, ValuesGoIntoTheMarkerOrReplaceTheTemplate) {
    // Each marker, in either case, takes the value, and a line end closing the text is dropped
    // while one between lines stays. Without a marker the template is kept if it already shows the
    // value, so "Page 8" stays for 8 but "Page 7" becomes just "8". An empty value empties a text
    // that has no marker.
    const struct {
        const char* templ;
        const char* value;
        const char* expected;
    } cases[] = {
        {"Page <i>\r\n", "8", "Page 8"},
        {"<I> of <i>", "2", "2 of 2"},
        {"<i>\r\nsecond line", "2", "2\r\nsecond line"},
        {"Page 8", "8", "Page 8"},
        {"Page 7", "8", "8"},
        {"anything", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(logic->FillValueIntoTemplate(c.templ, c.value), c.expected) << c.templ;
}

TEST_P(ReportMacros, PageRegionMemosShowTheirItem) {
    LoadRows();
    // The page number shown adds the pages counted before this report to its own page: 5 + 3 = 8.
    report.PageNo = 3;
    params.CurrPageCount = 5;
    TppRegion* rgn = report.Add<TppRegion>(report.HeaderBand());
    rgn->SetName("rgn_pagehdra");
    // A top other than 0 makes the check below meaningful, since the memo has to take over its
    // region's top.
    rgn->Top = 0.2f;
    auto* memo = report.Add<TppMemo>(report.HeaderBand(), rgn);
    memo->SetName("mmo_hdra_left");
    // The caption holds the key of the item and the text its template. For CurDate a text without
    // a marker serves as the date format, while one with <i> takes the header's date format.
    // FundTitle has no fund here, so its marker becomes empty and "Fund " remains. An unknown or
    // empty key clears the old text, yet the memo still counts as handled.
    const struct {
        const char* key;
        const char* text;
        const char* expected;
    } cases[] = {
        {"PageNum", "Page <i>\r\n", "Page 8"},
        {"PageNum", "", "8"},
        {"CurDate", "mmmm dd, yyyy", "March 07, 2025"},
        {"CurDate", "Printed <i>", "Printed 03/07/2025"},
        {"Text", "Holdings \\ed", "Holdings 12/31/2024"},
        {"AcctTitle", "", "Smith Family Trust"},
        {"ClientName", "", "John Smith"},
        {"AcctNum", "No. <i>", "No. A1"},
        {"ShortAcctName", "", "Smith"},
        {"RepId", "", "rep7"},
        {"AllAcctNums", "", "A1,A2"},
        {"ShortAcctNameAddr", "anything", "Text"},
        {"FundTitle", "Fund <i>", "Fund "},
        {"Bogus", "old text", ""},
        {"", "old text", ""},
    };
    for (const auto& c : cases) {
        memo->Caption = c.key;
        memo->SetText(c.text);
        // Both flags are set again for each row, so no row starts from what the call before it
        // left behind.
        memo->Visible = true;
        rgn->Visible = true;
        EXPECT_EQ(logic->FillPageRegionMemo(rgn, memo), 1) << c.key;
        EXPECT_EQ(memo->Text(), c.expected) << c.key << " / " << c.text;
        EXPECT_EQ(memo->Top, rgn->Top);
    }
    // A region whose name is not that of a page region is left alone, reported as 0 memos.
    rgn->SetName("rgn_title");
    EXPECT_EQ(logic->FillPageRegionMemo(rgn, memo), 0);
}

TEST_P(ReportMacros, EveryPageMergesIntoTheTemplateAndTitlesKeepTheirs) {
    LoadRows();
    TppRegion* rgn = report.Add<TppRegion>(report.FooterBand());
    rgn->SetName("rgn_pagefootera");
    auto* memo = report.Add<TppMemo>(report.FooterBand(), rgn);
    memo->SetName("mmo_ftra_right");
    memo->Caption = "PageNum";
    memo->SetText("Page <i>");
    // After page 1 the memo reads "Page 1" and has no marker left. Merging 2 into that text would
    // give a bare "2", so "Page 2" shows that the first template was kept.
    for (int page : {1, 2}) {
        report.PageNo = page;
        logic->FillPageRegion(rgn, true);
        EXPECT_TRUE(rgn->Visible);
        EXPECT_EQ(memo->Text(), "Page " + std::to_string(page));
        EXPECT_GT(rgn->Height, memo->Height);
    }
    // A memo made in place of a freed one merges into its own text.
    report.FreeComponent(memo);
    memo = report.Add<TppMemo>(report.FooterBand(), rgn);
    memo->SetName("mmo_ftra_right");
    memo->Caption = "PageNum";
    memo->SetText("No. <i>");
    for (int page : {3, 4}) {
        report.PageNo = page;
        logic->FillPageRegion(rgn, true);
        EXPECT_EQ(memo->Text(), "No. " + std::to_string(page));
    }

    TppRegion* title = report.Add<TppRegion>(report.HeaderBand());
    title->SetName("rgn_title");
    auto* main = report.Add<TppMemo>(report.HeaderBand(), title);
    main->SetName("LBL_RptTitle");
    auto* sub = report.Add<TppMemo>(report.HeaderBand(), title);
    sub->SetName("lbl_subtitle");
    main->SetText("Holdings %LONGMONTH%");
    sub->SetText("through \\ed");
    logic->FillTitleRegion(title);
    EXPECT_EQ(main->Text(), "Holdings December");
    EXPECT_EQ(sub->Text(), "through 12/31/2024");
    // The first fill has already replaced %LONGMONTH% by December. Only a fill that starts from
    // the kept template can show November now.
    logic->RptEndDate = EncodeDate(2024, 11, 30);
    logic->FillTitleRegion(title);
    EXPECT_EQ(main->Text(), "Holdings November");
    EXPECT_EQ(sub->Text(), "through 11/30/2024");
    EXPECT_GT(title->Height, 0.0f);
    // A text emptied between two fills counts as a new one and is not restored from the kept
    // template; an empty main title then shows "Report Title".
    main->SetText("");
    logic->FillTitleRegion(title);
    EXPECT_EQ(main->Text(), "Report Title");
}

TEST_P(ReportMacros, PicturesArePlacedAndSizedInTheirRegion) {
    const fs::path root = GetQVUserReportsBasePath();
    // 192 by 96 pixels are expected as 2 by 1 inches, which is 96 pixels to the inch. The stored
    // name is found by both spellings used below.
    WritePng(root / "Logo.PNG", 192, 96);
    WriteFile(root / "bad.png", "no picture");
    TppRegion* rgn = report.Add<TppRegion>(report.HeaderBand());
    rgn->SetName("rgn_usertext1");
    auto* image = report.Add<TppImage>(report.HeaderBand(), rgn);
    image->SetName("logo");
    // In a region 6 wide, the picture of width 2 goes to 0.1 + 0.0375 = 0.1375 for alignment 1, to
    // (6 - 2) / 2 + 0.0375 = 2.0375 for 2, and to 6 - 2 - 0.0375 = 3.9625 for 3. A missing file,
    // one that is no picture and a name leading out of the folder place nothing.
    const struct {
        const char* file;
        int alignment;
        bool placed;
        float left;
    } cases[] = {
        {"logo.png", 1, true, 0.1375f},
        {"LOGO.png", 3, true, 3.9625f},
        {"logo.png", 2, true, 2.0375f},
        {"missing.png", 1, false, 0},
        {"bad.png", 1, false, 0},
        {"../logo.png", 1, false, 0},
    };
    for (const auto& c : cases) {
        rgn->Left = 0;
        rgn->Top = 0;
        rgn->Width = 6;
        rgn->Height = 0.5f;
        rgn->Stretch = true;
        // Region and image start afresh for each row. The 0.25 matches no expected position or
        // size, so a row that places nothing can be told from one that moved the image.
        image->Clear();
        image->Left = image->Top = image->Width = image->Height = 0.25f;
        logic->PlaceImageFileInRegion(rgn, image, 0.1f, 0, c.alignment, 1.0, c.file);
        if (!c.placed) {
            EXPECT_EQ(image->Picture(), nullptr) << c.file;
            EXPECT_EQ(image->Left, 0.25f) << c.file;
            EXPECT_FLOAT_EQ(rgn->Height, 0.5f) << c.file;
            EXPECT_TRUE(rgn->Stretch) << c.file;
            continue;
        }
        ASSERT_NE(image->Picture(), nullptr) << c.file;
        EXPECT_FLOAT_EQ(image->Width, 2.0f) << c.file;
        EXPECT_FLOAT_EQ(image->Height, 1.0f) << c.file;
        EXPECT_FLOAT_EQ(image->Top, 0.01f) << c.file;
        EXPECT_FLOAT_EQ(image->Left, c.left) << c.file;
        EXPECT_FLOAT_EQ(rgn->Height, 1.025f) << c.file;
        // Once a picture is placed the region has a fixed height of 1.025 and no longer stretches;
        // where nothing is placed both stay as they were.
        EXPECT_FALSE(rgn->Stretch) << c.file;
        EXPECT_TRUE(image->Stretch && image->Visible && !image->AutoSize());
    }
}

// The TEST_P bodies run only through an instantiation, which this line supplies for the two
// engines.
QV_BOTH_BACKENDS(ReportMacros);

}  // namespace
}  // namespace qv::rbm_test
