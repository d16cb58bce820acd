/*
 * Runs THTMLTableDL against a local HTTP server with prepared pages, then checks the database, the
 * requested addresses and the log. A test writes the service text, sets the page bodies, plans the
 * symbols and only then runs the loader. Plan, pages, request list and tables live in the fixture
 * and carry over between runs within one test, so loops clear the plan and compare request counts
 * with a value taken beforehand.
 */
#include "download/HTMLTableDL.h"

#include <gtest/gtest.h>

#include "download/testsupport/LoaderTestDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace qv::htmltabledl_test {

using dltest::LoaderDbTest;

constexpr DownloadDataType kDistributions = DownloadDataType::dl_Distributions;
constexpr DownloadDataType kLookUp = DownloadDataType::dl_SymbolLookUp;

// A fixed day keeps the date ranges and the dates in the expected addresses independent of the
// clock.
const TDateTime kToday = EncodeDate(2024, 3, 6);

class HtmlTableLoaderTest : public LoaderDbTest {
protected:
    // Each run gets a new loader, so nothing a loader remembers can reach the next run. The
    // default range goes back to 7 December 2023, which covers the dated rows of the two-page
    // distribution test.
    std::uint8_t RunHtml(DownloadDataType type, TDateTime start = kToday - 90, TDateTime end = kToday) {
        THTMLTableDL loader;
        return Run(loader, type, start, end);
    }
    std::string Description(const std::string& symbol) {
        return Scalar("SELECT SLF_Description FROM SecList_FixedData WHERE SLF_Symbol = :P0", {symbol});
    }
};

// "Sablière Générale" in code page 1252, as the page's charset says.
const char* const kCp1252Page =
    "<html><head><meta charset=\"windows-1252\"></head><body><p>Header</p>"
    "<table id=\"res\"><tr><th>Id</th><th>Name</th></tr>"
    "<tr><td>999999ZZ9</td><td>Someone Else</td></tr>"
    "<tr><td class=sym>000123AB4</td><td><span class=nm>Sabli\xE8re G\xE9n\xE9rale</span></td></tr>"
    "</table><p>Footer</p></body></html>";

// Both ways of describing a page must find the same security. The wanted row comes second, so a
// loader that simply took the first row would store "Someone Else".
TEST_P(HtmlTableLoaderTest, SecurityDescriptionByColumnsOrTags) {
    struct Case {
        const char* name;
        const char* keys;
    };
    // Column numbers count from 1: Id is 1 and Name is 2. In the tag form a bar parts the start
    // tag from the end tag, and the two fields show that the pair may be written with or without
    // quotes.
    const Case cases[] = {
        {"columns", "TableStart=<table id=\"res\">\nTableEnd=</table>\nFieldMap1=SLF_Symbol=1,SLF_Description=2\n"},
        {"tags",
         "TableStart=<table id=\"res\">\nTableEnd=</table>\nUsesTags=true\n"
         "SLF_Symbol=\"<td class=sym>\" | \"</td>\"\n"
         "SLF_Description=<span class=nm>|</span>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases store the same text under the same symbol, so without this the second could
        // pass on what the first left behind.
        db.Execute("DELETE FROM SecList_FixedData");
        plan.clear();
        WriteLoaderSvc(std::string("[General]\nServiceId=4\n[SymbolLookUp]\nBaseURL=http://127.0.0.1:PORT/find?s=SLF_Symbol&t=S&\n") +
                 c.keys);
        TestHttpServer::Route page;
        // The body holds the single bytes E8 and E9 of code page 1252, while the expected
        // description has C3 A8 and C3 A9. The test thus covers the conversion to UTF-8 as well.
        page.body = kCp1252Page;
        page.content_type = "text/html; charset=windows-1252";
        server_.SetRoute("/find", page);
        // Asked by CUSIP, stored under the product's own symbol.
        Plan(kLookUp, "ACME", "000123AB4", kToday, kToday);
        EXPECT_EQ(RunHtml(kLookUp), 0);
        EXPECT_EQ(Description("ACME"), "Sabli\xC3\xA8re G\xC3\xA9n\xC3\xA9rale");
        EXPECT_EQ(Count("SecList_FixedData WHERE SLF_Symbol <> 'ACME'"), 0);
    }
}

TEST_P(HtmlTableLoaderTest, TagValuesHaveTheirEntitiesDecoded) {
    WriteLoaderSvc(R"([General]
ServiceId=4
[SymbolLookUp]
BaseURL=http://127.0.0.1:PORT/find?s=SLF_Symbol
TableStart=<div id="q">
UsesTags=True
SLF_Symbol=<b>|</b>
SLF_Description=<i>|</i>
)");
    server_.AddBody("/find", "<div id=\"q\"><b>PG</b><i> Procter &amp; Gamble </i></div>");
    server_.AddBody("/other", "");
    Plan(kLookUp, "PG", "PG", kToday, kToday);
    EXPECT_EQ(RunHtml(kLookUp), 0);
    EXPECT_EQ(Description("PG"), "Procter & Gamble");

    // A page about another symbol stores nothing.
    db.Execute("DELETE FROM SecList_FixedData");
    // PGX begins with the planned symbol PG, so this also shows that a matching prefix is not
    // enough. The plan was not cleared, and the next run asks for PG again.
    server_.AddBody("/find", "<div id=\"q\"><b>PGX</b><i>Someone Else</i></div>");
    EXPECT_EQ(RunHtml(kLookUp), 0);
    EXPECT_EQ(Count("SecList_FixedData"), 0);
}

// The form of the symbol decides the request: a leading caret turns k=S into k=I, VFIAX gets k=M,
// BMW.DE goes to FornURL, and ACME leaves BaseURL as written. The caret must also arrive escaped
// as %5E.
TEST_P(HtmlTableLoaderTest, RequestAddressBySymbolKind) {
    struct Case {
        const char* symbol;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"^GSPC", "/find", "k=I&s=%5EGSPC"},
        {"VFIAX", "/find", "k=M&s=VFIAX"},
        {"BMW.DE", "/forn", "s=BMW.DE"},
        {"ACME", "/find", "k=S&s=ACME"},
    };
    WriteLoaderSvc(R"([General]
ServiceId=4
[SymbolLookUp]
BaseURL=http://127.0.0.1:PORT/find?k=S&s=SLF_Symbol
FornURL=http://127.0.0.1:PORT/forn?s=SLF_Symbol
TableStart=<table>
FieldMap1=SLF_Symbol=1,SLF_Description=2
)");
    // Neither page holds a planned symbol, so nothing is stored and only the addresses matter.
    server_.AddBody("/find", "<table><tr><td>none</td></tr></table>");
    server_.AddBody("/forn", "<table><tr><td>none</td></tr></table>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        plan.clear();
        Plan(kLookUp, c.symbol, c.symbol, kToday, kToday);
        RunHtml(kLookUp);
        EXPECT_EQ(server_.LastTarget(c.path), std::string(c.path) + "?" + c.query);
    }
    EXPECT_EQ(Count("SecList_FixedData"), 0);
}

TEST_P(HtmlTableLoaderTest, SymbolNeverPicksTheHost) {
    WriteLoaderSvc(R"([General]
ServiceId=4
[SymbolLookUp]
BaseURL=http://SLF_Symbol.test/find
TableStart=<table>
FieldMap1=SLF_Symbol=1
)");
    // ".test" hosts would reach the test server: it must see no request.
    UseServerAsProxy();
    RemakeService();
    // This page would match the planned symbol, so a request that did get through would also show
    // up as a stored row.
    server_.AddBody("/find", "<table><tr><td>ACME</td></tr></table>");
    Plan(kLookUp, "ACME", "ACME", kToday, kToday);
    EXPECT_EQ(RunHtml(kLookUp), 0);
    // The result 0 proves little, as a look-up that finds nothing returns it too. The empty
    // request list is the real check.
    EXPECT_TRUE(server_.Targets().empty());
    EXPECT_EQ(Count("SecList_FixedData"), 0);
}

// Column 3 feeds both the amount and the quantity, and the dividend code decides which one counts.
// PadSymbolLen=6 turns ACME into "ACME" plus two blanks, seen as %20%20 in the addresses. Other
// tests replace the MaxItemsPerPage and DateFormat lines by their exact text, so a change to
// either here must be repeated there.
const char* const kDistributionSvc = R"([General]
ServiceId=4
Datasource=THTM
[Distributions]
BaseURL=http://127.0.0.1:PORT/div?s=SLF_Symbol&y=todate.yyyy&m=todate.mm&d=todate.dd
TableStart=<table class="d">
TableEnd=</table>
DateFormat=MMM DD, YYYY
FieldMap1=SDH_Date=1,SDH_DividendCode=2,SDH_AmountPerShare=3,SDH_QuantityPerShare=3
DivCodes=split=SP+,dividend=DV+,capital gain=CGD
Divisor=:
PadSymbolLen=6
MaxItemsPerPage=2
)";

// The table tag must equal TableStart in the service text, because markers are searched in the raw
// page. The header row is part of every page and has no valid date.
std::string DistributionPage(const std::string& rows) {
    return "<html><body><table class=\"d\"><tr><th>Date</th><th>Type</th><th>Value</th></tr>" + rows +
           "</table></body></html>";
}

TEST_P(HtmlTableLoaderTest, DistributionsAndSplitsOverPages) {
    WriteLoaderSvc(kDistributionSvc);
    // Full first page (two dated rows); the next one asks up to the day before its last row.
    server_.AddBody("/div?s=ACME%20%20&y=2024&m=3&d=6",
                   DistributionPage("<tr><td>Mar 01, 2024</td><td>Dividend</td><td>$0.25</td></tr>"
                                    "<tr><td>Feb 01, 2024</td><td>Stock Split</td><td>3:2</td></tr>"));
    // The last row of the first page is dated 1 February, so the next request must end on 31
    // January. Month and day stand in the address without leading zeros.
    server_.AddBody("/div?s=ACME%20%20&y=2024&m=1&d=31",
                   DistributionPage("<tr><td>Jan 05, 2024</td><td>Capital Gain</td><td>1.5</td></tr>"
                                    "<tr><td>bad date</td><td>Dividend</td><td>9</td></tr>"));
    Plan(kDistributions, "ACME", "ACME", kToday - 90, kToday);
    EXPECT_EQ(RunHtml(kDistributions), 0);
    // The second page has a header, one dated row and one with a bad date. Only the dated row
    // counts towards the page size of 2, so the page is not full and no third request follows.
    EXPECT_EQ(server_.Targets().size(), 2u);
    // The page says "$0.25"; the currency sign must be gone from the stored amount.
    EXPECT_EQ(Scalar("SELECT SDH_AmountPerShare FROM SecList_DividendHistory WHERE SDH_DividendCode = 'DV+' "
                     "AND SDH_Date = :P0",
                     {"2024-03-01"}),
              "0.25");
    // A split is stored as the shares added per share held: 3:2 gives 3 / 2 - 1 = 0.5. Its date is
    // one day after the 1 February on the page, whereas the dividend above keeps its own date.
    EXPECT_EQ(Scalar("SELECT SDH_QuantityPerShare FROM SecList_DividendHistory WHERE SDH_DividendCode = 'SP+' "
                     "AND SDH_Date = :P0",
                     {"2024-02-02"}),
              "0.5");
    EXPECT_EQ(Scalar("SELECT SDH_AmountPerShare FROM SecList_DividendHistory WHERE SDH_DividendCode = 'CGD'"), "1.5");
    EXPECT_EQ(Count("SecList_DividendHistory WHERE SDH_Symbol <> 'ACME'"), 0) << "never the padded symbol";
    // Each page's header row is no dated row either.
    EXPECT_EQ(LogLines("Invalid Date. Ignoring record :\"bad date\",Dividend,9").size(), 1u);
    EXPECT_EQ(LogLines("Invalid Date. Ignoring record :Date,Type,Value").size(), 2u);
}

TEST_P(HtmlTableLoaderTest, PagingStops) {
    struct Case {
        const char* name;
        const char* maxItems;
        std::size_t requests;
    };
    // With a page size of 2 the first page is full, so a second request goes out; it brings the
    // same last date again, and paging ends for lack of progress. With a size of 0 no page leads
    // to another.
    const Case cases[] = {
        {"a page that repeats itself", "2", 2},
        {"no page size", "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan.clear();
        WriteLoaderSvc(StringReplace(kDistributionSvc, "MaxItemsPerPage=2", std::string("MaxItemsPerPage=") + c.maxItems));
        // Every address gets the same page.
        server_.AddBody("/div", DistributionPage("<tr><td>Mar 01, 2024</td><td>Dividend</td><td>0.25</td></tr>"
                                                "<tr><td>Feb 01, 2024</td><td>Dividend</td><td>0.25</td></tr>"));
        const std::size_t before = server_.Targets().size();
        // The range reaches 900 days back, so its start cannot be what ends the paging.
        Plan(kDistributions, "ACME", "ACME", kToday - 900, kToday);
        EXPECT_EQ(RunHtml(kDistributions, kToday - 900, kToday), 0);
        EXPECT_EQ(server_.Targets().size() - before, c.requests);
    }
}

TEST_P(HtmlTableLoaderTest, PagingEndsAfterFiftyPages) {
    // Every page is full (one row per page) and reaches one day further back than the one before.
    WriteLoaderSvc(StringReplace(StringReplace(kDistributionSvc, "MaxItemsPerPage=2", "MaxItemsPerPage=1"),
                                 "DateFormat=MMM DD, YYYY", "DateFormat=YYYY-MM-DD"));
    // Page k answers the request that ends k days before kToday, and its single row bears that
    // same day. The following request ends one day earlier and so meets page k + 1. Sixty pages
    // are ready, ten more than the limit, so the loader cannot stop merely because the pages ran
    // out.
    for (int k = 0; k < 60; ++k) {
        const TDateTime end = kToday - k;
        int y = 0, m = 0, d = 0;
        DecodeDate(end, y, m, d);
        server_.AddBody("/div?s=ACME%20%20&y=" + std::to_string(y) + "&m=" + std::to_string(m) + "&d=" + std::to_string(d),
                        DistributionPage("<tr><td>" + FormatDateTime("yyyy-mm-dd", end, FixedFormatSettings()) +
                                         "</td><td>Dividend</td><td>0.01</td></tr>"));
    }
    Plan(kDistributions, "ACME", "ACME", kToday - 900, kToday);
    EXPECT_EQ(RunHtml(kDistributions, kToday - 900, kToday), 0);
    EXPECT_EQ(server_.Targets().size(), static_cast<std::size_t>(kMaxDistributionPages));
    // Each page brings a different date, so the fifty pages read leave fifty separate rows.
    EXPECT_EQ(Count("SecList_DividendHistory"), kMaxDistributionPages);
}

// A cancel after the first request stops the next one; look-ups store what they found, distributions nothing.
TEST_P(HtmlTableLoaderTest, ACancelStopsTheNextRequest) {
    struct Case {
        const char* name;
        DownloadDataType type;
        const char* table;
        int stored;
    };
    // The look-up keeps the entry it finished before the cancel. The distribution page holds two
    // valid rows, yet none may be stored, because the symbol's history was not read to its end.
    const Case cases[] = {
        {"look-up after the first entry", kLookUp, "SecList_FixedData", 1},
        {"distributions after the first page", kDistributions, "SecList_DividendHistory", 0},
    };
    server_.AddBody("/find", "<div id=\"q\"><b>AAA</b><i>First Co</i></div>");
    server_.AddBody("/div", DistributionPage("<tr><td>Mar 01, 2024</td><td>Dividend</td><td>0.25</td></tr>"
                                            "<tr><td>Feb 01, 2024</td><td>Dividend</td><td>0.25</td></tr>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan.clear();
        if (c.type == kLookUp)
            WriteLoaderSvc("[General]\nServiceId=4\n[SymbolLookUp]\nBaseURL=http://127.0.0.1:PORT/find?s=SLF_Symbol\n"
                           "TableStart=<div id=\"q\">\nUsesTags=True\nSLF_Symbol=<b>|</b>\nSLF_Description=<i>|</i>\n");
        else
            WriteLoaderSvc(kDistributionSvc);
        const std::size_t before = server_.Targets().size();
        // Turns true as soon as the server has seen a request from this pass, so the cancel takes
        // effect between the first request and the second.
        terminated = [&] { return server_.Targets().size() > before; };
        // Without the cancel, a second symbol or an older page would be asked for.
        Plan(c.type, "AAA", "AAA", kToday - 900, kToday);
        Plan(c.type, "BBB", "BBB", kToday - 900, kToday);
        RunHtml(c.type, kToday - 900, kToday);
        // The callback refers to a local variable of this pass and must be removed before that
        // variable goes out of scope.
        terminated = nullptr;
        EXPECT_EQ(server_.Targets().size() - before, 1u);
        EXPECT_EQ(Count(c.table), c.stored);
    }
    // The distribution pass leaves the description table alone, so the entry from the look-up pass
    // can still be read here.
    EXPECT_EQ(Description("AAA"), "First Co");
}

// TEST_P cases need an instantiation that supplies their parameter; without one they would not
// run.
QV_BOTH_BACKENDS(HtmlTableLoaderTest);

}  // namespace qv::htmltabledl_test
