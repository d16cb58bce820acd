/*
 * Runs the report engine end to end and checks what reaches an output device. Rows inserted into
 * an SQLite table pass through a query, a data source and a pipeline into a report, and a
 * recording device keeps copies of the pages and logs the calls it gets. The tests compare draw
 * commands, page numbers and event order with values worked out from the rows and band heights.
 * One fixture report is often rerun with changed settings inside a test, so recorded pages, logs
 * and counters must be cleared between runs. Band heights must be set before the body limits are
 * computed from them.
 */
#include "platform/report/ppGenerate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/report/TextMetrics.h"
#include "platform/report/ppNullDevice.h"

namespace qv {
namespace {

using Log = std::vector<std::string>;

struct Row {
    std::string g1;
    std::string g2;
    int n = 0;
    std::string memo;
};

// A device that writes what it receives into the event log and keeps the pages.
class RecordingDevice : public TppDevice {
public:
    // The log is not owned and has to outlive the device. Sharing it with the report's event
    // handlers is what lets a test check how device calls and report events interleave.
    explicit RecordingDevice(Log* log) : log_(log) {}
    const char* DeviceName() const override { return "Recorder"; }
    void StartJob() override { log_->push_back("device.StartJob"); }
    // The page is copied, so it can be examined after the run. Pages pile up over several runs
    // until a test clears them. The third and final page of a report logs as "device.ReceivePage 3
    // last", an earlier one without the suffix.
    void ReceivePage(const TppPage& page) override {
        log_->push_back("device.ReceivePage " + std::to_string(page.AbsolutePageNo) + (page.LastPage ? " last" : ""));
        Pages.push_back(page);
    }
    void EndJob() override { log_->push_back("device.EndJob"); }
    std::vector<TppPage> Pages;

private:
    Log* log_;
};

// A report over rows of an SQLite table (g1, g2, n, memo), read through a pipeline.
class ReportGen : public ::testing::Test {
protected:
    // Wires query, data source and pipeline together before any rows exist; UseRows opens the
    // query later. If the database cannot be opened, the assertion leaves SetUp and the test body
    // does not run.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(db_.Open(DbBackend::SQLite, why)) << why;
        db_.db.Execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, g1 TEXT, g2 TEXT, n INTEGER, memo TEXT)");
        source_.SetDataSet(&query_);
        pipe_.Name = "rows";
        pipe_.DataSource = &source_;
        r_.Publisher.AddDevice(&device_);
    }

    // Fills the table, opens the query and gives the pipeline to the report. Without this call the
    // report has no pipeline at all, whereas a call with no rows gives it an empty one; the two
    // cases print differently. The query is opened once, and later runs in the same test go over
    // the same open data set again.
    void UseRows(const std::vector<Row>& rows) {
        Query insert(&db_.db);
        insert.SetSQL("INSERT INTO rows (g1, g2, n, memo) VALUES (:G1, :G2, :N, :M)");
        for (const Row& row : rows) {
            insert.Parameters().ParamByName("G1").SetAsString(row.g1);
            insert.Parameters().ParamByName("G2").SetAsString(row.g2);
            insert.Parameters().ParamByName("N").SetAsInteger(row.n);
            insert.Parameters().ParamByName("M").SetAsString(row.memo);
            insert.ExecSQL();
        }
        query_.SetConnection(&db_.db);
        // Ordering by id keeps the insertion order. Groups break when a value differs from the row
        // before, so the tests need their rows in exactly the order listed.
        query_.SetSQL("SELECT g1, g2, n, memo FROM rows ORDER BY id");
        query_.Open();
        r_.DataPipeline = &pipe_;
    }

    // A page of letter paper with 0.25 margins whose bands have the given heights.
    void Heights(float header, float detail, float footer) {
        r_.HeaderBand()->Height = header;
        r_.DetailBand()->Height = detail;
        r_.FooterBand()->Height = footer;
    }
    // Distance from the top of the paper to where the body starts. With a margin of 0.25 and a
    // header of 0.5 this is 0.75. It reads the heights as they are now, so call it after Heights.
    float BodyTop() const { return r_.PrinterSetup.MarginTop + r_.HeaderBand()->Height; }
    // The lowest position a body band may reach. On paper 2.5 high with a margin of 0.25 and a
    // footer of 0.5 this is 1.75, which leaves a body of 1.75 - 0.75 = 1 inch.
    float BodyBottom() const {
        return r_.PrinterSetup.PaperHeight - r_.PrinterSetup.MarginBottom - r_.FooterBand()->Height;
    }

    // The texts the component printed, in page order, with the page number before each.
    std::vector<std::pair<int, std::string>> Printed(const std::string& name) const {
        std::vector<std::pair<int, std::string>> out;
        for (const TppPage& p : device_.Pages)
            for (const TppDrawCommand& d : p.DrawCommands)
                if (d.ComponentName == name) out.emplace_back(p.AbsolutePageNo, d.Text);
        return out;
    }
    // Returns pointers into the page's own command list, in drawing order. They dangle once the
    // page is changed or the device's pages are cleared, so use them before the next run.
    std::vector<const TppDrawCommand*> Commands(const TppPage& page, const std::string& name) const {
        std::vector<const TppDrawCommand*> out;
        for (const TppDrawCommand& d : page.DrawCommands)
            if (d.ComponentName == name) out.push_back(&d);
        return out;
    }

    // Pages with 1 inch for bands, rows of 0.2 inch in a group on g1 whose header (0.2 inch)
    // prints the group's value as "gh".
    TppGroup* GroupOnOneInchPages() {
        r_.PrinterSetup.PaperHeight = 2.5f;
        Heights(0.5f, 0.2f, 0.5f);
        TppGroup* g = r_.AddGroup();
        g->BreakName = "g1";
        g->HeaderBand()->Height = 0.2f;
        // A footer without height keeps the space sums simple: a group takes 0.2 for its header
        // plus 0.2 for each row.
        g->FooterBand()->Height = 0;
        AddDBText(g->HeaderBand(), "g1")->SetName("gh");
        return g;
    }

    TppDBText* AddDBText(TppBand* band, const char* field, float top = 0) {
        auto* t = r_.Add<TppDBText>(band);
        t->DataField = field;
        t->Top = top;
        t->Width = 1;
        t->Height = 0.2f;
        return t;
    }

    // Members are destroyed in reverse order of declaration, so pipeline, data source and query go
    // away before the database they read from.
    testdb::TestDatabase db_;
    Query query_;
    TDataSource source_;
    TppDBPipeline pipe_;
    TppReport r_;
    Log log_;
    RecordingDevice device_{&log_};
};

// --- events ---

class Recorder {
public:
    explicit Recorder(Log& log) : log_(log) {}
    // The handler keeps its own copy of the text but a bare pointer to this recorder, so the
    // recorder must live as long as reports may fire the event.
    TNotifyEvent::Handler Note(std::string what) {
        return [this, what](TObject*) { log_.push_back(what); };
    }
    // Names are read here, not when the event fires. A band renamed afterwards would still log its
    // old name.
    void Band(TppBand* b) {
        b->BeforeGenerate = Note(b->Name() + ".BeforeGenerate");
        b->BeforePrint = Note(b->Name() + ".BeforePrint");
        b->AfterGenerate = Note(b->Name() + ".AfterGenerate");
        b->AfterPrint = Note(b->Name() + ".AfterPrint");
    }
    void Text(TppCustomText* t) {
        t->OnPrint = Note(t->Name() + ".OnPrint");
        // Logs the event and leaves the text as it is, so that recording does not change what is
        // printed.
        t->OnGetText = [this, name = t->Name()](TObject*, std::string&) { log_.push_back(name + ".OnGetText"); };
    }

private:
    Log& log_;
};

// Expected events of a band printing the given component events.
void ExpectBand(Log& log, const std::string& band, const Log& components = {}) {
    log.push_back(band + ".BeforeGenerate");
    log.push_back(band + ".BeforePrint");
    log.insert(log.end(), components.begin(), components.end());
    log.push_back(band + ".AfterPrint");
    log.push_back(band + ".AfterGenerate");
}

// Builds the full expected log for one and two passes and compares it as a whole, so an extra,
// missing or swapped event fails. It uses a report, log and device of its own for each case; the
// fixture supplies just the data.
TEST_F(ReportGen, EventsComeInTheirFixedOrderOncePerPass) {
    struct Case {
        TppPassSetting passes;
        std::vector<const char*> starts, ends;
    };
    // From row 2 to row 3 the value y of g2 stays the same while g1 goes from A to B. The inner
    // group can therefore close there only because the outer one does.
    UseRows({{"A", "x", 1, ""}, {"A", "y", 2, ""}, {"B", "y", 3, ""}, {"B", "z", 4, ""}});
    for (const Case& c : {Case{psOnePass, {"report.OnStartFirstPass"}, {"report.OnEndFirstPass"}},
                          Case{psTwoPass,
                               {"report.OnStartFirstPass", "report.OnStartSecondPass"},
                               {"report.OnEndFirstPass", "report.OnEndSecondPass"}}}) {
        SCOPED_TRACE(static_cast<int>(c.passes));
        // A new report for each case starts the automatic component names at 1 again, and the
        // expected log spells out names such as ppDetailBand1.
        TppReport r;
        Log log;
        RecordingDevice device(&log);
        r.Publisher.AddDevice(&device);
        Recorder rec(log);
        r.DataPipeline = &pipe_;
        r.PassSetting = c.passes;
        r.AddBand<TppPageStyle>();
        r.AddBand<TppTitleBand>();
        r.AddBand<TppSummaryBand>();
        // The order of the AddGroup calls sets the nesting: the first group is the outer one, the
        // second lies inside it.
        TppGroup* g1 = r.AddGroup();
        g1->BreakName = "g1";
        TppGroup* g2 = r.AddGroup();
        g2->BreakName = "rows.g2";  // pipeline.field
        // Runs after the page style, title, summary and both groups have been added; a band added
        // later would have no recording handlers and its events would be absent from the log.
        for (TppBand* b : r.Bands()) rec.Band(b);
        for (TppGroup* g : {g1, g2}) {
            g->BeforeGroupBreak = rec.Note(g->Name() + ".BeforeGroupBreak");
            g->AfterGroupBreak = rec.Note(g->Name() + ".AfterGroupBreak");
        }
        auto* text = r.Add<TppDBText>(r.DetailBand());
        text->DataField = "n";
        rec.Text(text);
        auto* var = r.Add<TppVariable>(r.DetailBand());
        rec.Text(var);
        // This event has a Variant parameter that Note's handlers do not take, so the name is
        // written out. The value is left alone, as only the moment of the call matters here.
        var->OnCalc = [&](TObject*, Variant&) { log.push_back("ppVariable1.OnCalc"); };
        r.OnStartFirstPass = rec.Note("report.OnStartFirstPass");
        r.OnEndFirstPass = rec.Note("report.OnEndFirstPass");
        r.OnStartSecondPass = rec.Note("report.OnStartSecondPass");
        r.OnEndSecondPass = rec.Note("report.OnEndSecondPass");
        r.OnStartPage = rec.Note("report.OnStartPage");
        r.OnEndPage = rec.Note("report.OnEndPage");
        r.BeforePrint = rec.Note("report.BeforePrint");
        r.AfterPrint = rec.Note("report.AfterPrint");

        r.PrintToDevices();

        const Log detail_components{"ppDBText1.OnPrint", "ppDBText1.OnGetText", "ppVariable1.OnPrint",
                                    "ppVariable1.OnGetText"};
        // The variable calculates before the detail band's first event, so a BeforeGenerate
        // handler of the band already sees the value for the current row.
        auto detail = [&](Log& e) {
            e.push_back("ppVariable1.OnCalc");
            ExpectBand(e, "ppDetailBand1", detail_components);
        };
        // Closing a group puts its footer between the two break events. An outer break closes from
        // the inside out, level 2 and then level 1, while opening goes from level 1 to level 2.
        auto close = [&](Log& e, int level) {
            std::string n = std::to_string(level);
            e.push_back("ppGroup" + n + ".BeforeGroupBreak");
            ExpectBand(e, "ppGroupFooterBand" + n);
            e.push_back("ppGroup" + n + ".AfterGroupBreak");
        };
        auto open = [&](Log& e, int level) { ExpectBand(e, "ppGroupHeaderBand" + std::to_string(level)); };
        Log expected{"report.BeforePrint", "device.StartJob"};
        // The number of start events in the case doubles as the number of passes. The second pass
        // repeats the whole sequence of page, band and component events.
        for (std::size_t pass = 0; pass < c.starts.size(); ++pass) {
            Log& e = expected;
            e.push_back(c.starts[pass]);
            e.insert(e.end(), {"report.OnStartPage", "ppPageStyle1.BeforeGenerate", "ppPageStyle1.BeforePrint"});
            ExpectBand(e, "ppHeaderBand1");
            ExpectBand(e, "ppTitleBand1");
            open(e, 1), open(e, 2), detail(e);                           // A x
            close(e, 2), open(e, 2), detail(e);                          // A y
            close(e, 2), close(e, 1), open(e, 1), open(e, 2), detail(e);  // B y: the outer break closes both
            close(e, 2), open(e, 2), detail(e);                          // B z
            close(e, 2), close(e, 1);
            ExpectBand(e, "ppSummaryBand1");
            ExpectBand(e, "ppFooterBand1");
            // The page style opens before the header and closes after the footer, so it brackets
            // the page. Its AfterGenerate comes before AfterPrint, the reverse of the other bands.
            e.insert(e.end(), {"ppPageStyle1.AfterGenerate", "ppPageStyle1.AfterPrint", "report.OnEndPage"});
            // Pages go to the device in the final pass alone. With two passes, the first one fires
            // its events without any delivery.
            if (pass + 1 == c.starts.size()) e.push_back("device.ReceivePage 1 last");
            e.push_back(c.ends[pass]);
        }
        // The device job lies inside the report's own events: BeforePrint comes before StartJob,
        // and EndJob before AfterPrint.
        expected.insert(expected.end(), {"device.EndJob", "report.AfterPrint"});
        EXPECT_EQ(log, expected);
        // After the run the break values are still those of the last row, B and z.
        EXPECT_EQ(g1->BreakValue, "B");
        EXPECT_EQ(g2->BreakValue, "z");
    }
}

TEST_F(ReportGen, NewPageThresholdStartsAPageForAGroupHeader) {
    // Body 1 inch: the header of group B finds 0.4 inch left after A's header and two rows.
    UseRows({{"A", "x", 1, ""}, {"A", "y", 2, ""}, {"B", "y", 3, ""}, {"B", "z", 4, ""}});
    TppGroup* g = GroupOnOneInchPages();
    for (auto [threshold, page_of_b] : {std::pair{0.5f, 2}, {0.41f, 2}, {0.39f, 1}, {0.0f, 1}}) {
        SCOPED_TRACE(threshold);
        g->NewPageThreshold = threshold;
        device_.Pages.clear();
        r_.PrintToDevices();
        auto headers = Printed("gh");
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0], std::make_pair(1, std::string("A")));
        EXPECT_EQ(headers[1], std::make_pair(page_of_b, std::string("B")));
    }
}

TEST_F(ReportGen, ABandHiddenInABeforeEventTakesNoSpace) {
    UseRows({{"A", "", 1, ""}, {"A", "", 2, ""}, {"A", "", 3, ""}});
    Heights(0.5f, 0.3f, 0.5f);
    AddDBText(r_.DetailBand(), "n")->SetName("num");
    for (bool in_generate : {true, false}) {
        SCOPED_TRACE(in_generate);
        // Sets Visible both ways, so row 3 shows the band again after row 2 hid it, and the band
        // is left visible for the second round.
        TNotifyEvent::Handler hide = [&](TObject*) { r_.DetailBand()->Visible = pipe_.FieldValue("n").AsInteger() != 2; };
        // Both events are cleared first, or the handler from the first round would stay attached
        // and the second would not show that BeforePrint alone is enough.
        r_.DetailBand()->BeforeGenerate.Clear();
        r_.DetailBand()->BeforePrint.Clear();
        (in_generate ? r_.DetailBand()->BeforeGenerate : r_.DetailBand()->BeforePrint) = hide;
        device_.Pages.clear();
        r_.PrintToDevices();
        ASSERT_EQ(device_.Pages.size(), 1u);
        auto rows = Commands(device_.Pages[0], "num");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0]->Text, "1");
        EXPECT_EQ(rows[1]->Text, "3");
        // Had the hidden band kept its space, the distance would be 0.6.
        EXPECT_FLOAT_EQ(rows[1]->Top - rows[0]->Top, 0.3f) << "row 3 takes the place of the hidden row 2";
    }
}

TEST_F(ReportGen, AKeepTogetherGroupStartsOnANewPageWhenItDoesNotFit) {
    // Body 1 inch; group A takes 0.6 of it, group B (header and three rows) needs 0.8.
    UseRows({{"A", "", 1, ""}, {"A", "", 2, ""}, {"B", "", 3, ""}, {"B", "", 4, ""}, {"B", "", 5, ""}});
    TppGroup* g = GroupOnOneInchPages();
    // Without keeping together, B's header still fits in the 0.4 inch left and prints on page 1.
    // With it, the whole group's 0.8 is measured first and the header goes to page 2.
    for (auto [keep, page_of_b] : {std::pair{true, 2}, {false, 1}}) {
        SCOPED_TRACE(keep);
        g->KeepTogether = keep;
        device_.Pages.clear();
        r_.PrintToDevices();
        auto headers = Printed("gh");
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[1].first, page_of_b);
    }
}

// --- variables ---

TEST_F(ReportGen, VariablesCalculateAndResetAtTheirEvents) {
    UseRows({{"A", "", 1, ""}, {"A", "", 2, ""}, {"A", "", 3, ""}, {"B", "", 4, ""}});
    TppGroup* g = r_.AddGroup();
    g->BreakName = "g1";
    r_.AddBand<TppSummaryBand>();
    // Adds to the value already in the variable, so the result shows when the last reset took
    // place.
    auto add_n = [&](TObject*, Variant& v) { v = v.AsInteger() + pipe_.FieldValue("n").AsInteger(); };
    // Both events are tied to the group by default and OnCalc to the running sum. Callers replace
    // whichever of these their variable needs different.
    auto make = [&](TppBand* band, const char* name, TppVarEventType calc, TppVarEventType reset) {
        auto* v = r_.Add<TppVariable>(band);
        v->SetName(name);
        v->DataType = dtInteger;
        v->CalcType = calc;
        v->CalcComponent = g;
        v->ResetType = reset;
        v->ResetComponent = g;
        v->OnCalc = add_n;
        return v;
    };
    // Gives 1 + 2 + 3 = 6 for A and 4 for B. The reset at the group's end must come after the
    // footer has printed, or the footer would show the cleared value.
    make(g->FooterBand(), "subtotal", veTraversal, veGroupEnd);
    int footer_calcs = 0;
    // Resets at the report's start rather than at the group's end, so it numbers the footers 1 and
    // 2. The outside counter is not reset between passes and so reveals how often the event ran.
    make(g->FooterBand(), "footers", veGroupBeforeFooter, veReportStart)->OnCalc = [&](TObject*, Variant& v) {
        ++footer_calcs;
        v = v.AsInteger() + 1;
    };
    make(g->HeaderBand(), "first", veGroupBeforeHeader, veGroupEnd);  // the group's first row's n
    make(g->FooterBand(), "last", veGroupBeforeFooter, veGroupEnd)->OnCalc = [&](TObject*, Variant& v) {
        v = pipe_.FieldValue("n");  // the closing group's last row's n
    };
    // A break shows only when the next row is looked at, yet the footer must print the closing
    // group's value: A here, not B.
    AddDBText(g->FooterBand(), "g1")->SetName("footer_g1");
    Log breaks;
    g->BeforeGroupBreak = [&](TObject*) { breaks.push_back("before " + pipe_.FieldValue("g1").AsString()); };
    g->AfterGroupBreak = [&](TObject*) { breaks.push_back("after " + pipe_.FieldValue("g1").AsString()); };
    make(r_.SummaryBand(), "total", veTraversal, veReportStart);
    TppVariable* shown = make(r_.SummaryBand(), "shown", veTraversal, veReportStart);
    shown->DisplayFormat = "#,##0.00";
    // The handler receives text that is already formatted: 10 becomes "10.00" before the prefix is
    // added.
    shown->OnGetText = [](TObject*, std::string& text) { text = "Total: " + text; };
    auto* per_row = make(r_.DetailBand(), "row", veDataPipelineTraversal, veDataPipelineTraversal);
    // Reset and calculation happen on the same traversal. The row values 1, 2, 3, 4 come out only
    // if the reset goes first; without it they would run up as 1, 3, 6, 10.
    per_row->CalcComponent = per_row->ResetComponent = &pipe_;
    TppDBPipeline other;
    auto* elsewhere = make(r_.DetailBand(), "elsewhere", veDataPipelineTraversal, veReportStart);
    // Rows of the report's own pipeline must not trigger this variable, so it stays at 0 on all
    // four rows.
    elsewhere->CalcComponent = &other;  // a pipeline the report does not traverse

    struct Expect {
        const char* name;
        std::vector<std::string> texts;
    };
    for (TppPassSetting passes : {psOnePass, psTwoPass}) {
        SCOPED_TRACE(static_cast<int>(passes));
        r_.PassSetting = passes;
        footer_calcs = 0;
        breaks.clear();
        device_.Pages.clear();
        r_.PrintToDevices();
        for (const Expect& e : {Expect{"subtotal", {"6", "4"}}, Expect{"footers", {"1", "2"}},
                                Expect{"first", {"1", "4"}}, Expect{"last", {"3", "4"}},
                                Expect{"footer_g1", {"A", "B"}}, Expect{"total", {"10"}},
                                Expect{"shown", {"Total: 10.00"}}, Expect{"row", {"1", "2", "3", "4"}},
                                Expect{"elsewhere", {"0", "0", "0", "0"}}}) {
            std::vector<std::string> texts;
            for (auto& [page, text] : Printed(e.name)) texts.push_back(text);
            EXPECT_EQ(texts, e.texts) << e.name;
        }
        EXPECT_EQ(footer_calcs, passes == psTwoPass ? 4 : 2) << "once per footer and pass";
        Log group_breaks;
        for (int pass = passes == psTwoPass ? 2 : 1; pass > 0; --pass)
            group_breaks.insert(group_breaks.end(), {"before A", "after A", "before B", "after B"});
        EXPECT_EQ(breaks, group_breaks) << "the break events see the closing group's row";
    }
}

// Checks each calculation type in a group footer, then a sum over the whole report. Group A holds
// 5, 1, 3, deliberately unsorted so that minimum and maximum are neither simply the first nor the
// last row; its average is 9 / 3 = 3.
TEST_F(ReportGen, DataCalculationsResetAtTheEndOfTheirGroup) {
    UseRows({{"A", "", 5, ""}, {"A", "", 1, ""}, {"A", "", 3, ""}, {"B", "", 4, ""}});
    TppGroup* g = r_.AddGroup();
    g->BreakName = "g1";
    r_.AddBand<TppSummaryBand>();
    struct Case {
        TppDBCalcType type;
        bool per_group;
        std::vector<std::string> texts;
    };
    for (const Case& c : {Case{dcSum, true, {"9", "4"}}, Case{dcCount, true, {"3", "1"}},
                          Case{dcMin, true, {"1", "4"}}, Case{dcMax, true, {"5", "4"}},
                          Case{dcAverage, true, {"3", "4"}}, Case{dcSum, false, {"13"}}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto* calc = r_.Add<TppDBCalc>(c.per_group ? static_cast<TppBand*>(g->FooterBand()) : r_.SummaryBand());
        calc->DataField = "n";
        calc->DBCalcType = c.type;
        // With no reset group the sum runs on across the groups: 9 + 4 = 13.
        calc->ResetGroup = c.per_group ? g : nullptr;
        device_.Pages.clear();
        r_.PrintToDevices();
        std::vector<std::string> texts;
        for (auto& [page, text] : Printed(calc->Name())) texts.push_back(text);
        EXPECT_EQ(texts, c.texts);
        // Removes the component before the next case adds its own; calc must not be used after
        // this call.
        r_.FreeComponent(calc);
    }
}

// Covers plain output, a display format and blanking of zero, on the values 0 and 1234, then a
// field name that the data does not have.
TEST_F(ReportGen, DataTextsFollowTheirFormats) {
    UseRows({{"A", "", 0, "one\ntwo"}, {"A", "", 1234, ""}});
    struct Case {
        const char* format;
        bool blank_zero;
        std::vector<std::string> texts;
    };
    auto* t = AddDBText(r_.DetailBand(), "n");
    t->SetName("num");
    for (const Case& c : {Case{"", false, {"0", "1234"}}, Case{"#,##0.00", false, {"0.00", "1,234.00"}},
                          Case{"", true, {"", "1234"}}}) {
        SCOPED_TRACE(c.format);
        t->DisplayFormat = c.format;
        t->BlankWhenZero = c.blank_zero;
        device_.Pages.clear();
        r_.PrintToDevices();
        std::vector<std::string> texts;
        for (auto& [page, text] : Printed("num")) texts.push_back(text);
        EXPECT_EQ(texts, c.texts);
    }
    t->DataField = "nosuchfield";
    // The runs above filled the log through the same device, so it is emptied to show the failed
    // run alone. No page delivery is expected between the start and the end of the job.
    log_.clear();
    EXPECT_THROW(r_.PrintToDevices(), Exception);
    EXPECT_EQ(log_, (Log{"device.StartJob", "device.EndJob"})) << "a failed pass still ends the devices' job";
}

// --- pages ---

TEST_F(ReportGen, BandsTakeTheirPlacesOnEachPage) {
    std::vector<Row> rows(12, Row{"A", "", 1, "first\nsecond\nthird"});
    UseRows(rows);
    Heights(0.5f, 1.0f, 0.4f);
    r_.AddBand<TppTitleBand>()->Height = 0.3f;
    r_.AddBand<TppPageStyle>()->PrintPosition = 0.1f;
    auto label = [&](TppBand* band, const char* name, float top = 0) {
        auto* l = r_.Add<TppLabel>(band);
        l->SetName(name);
        l->SetCaption(name);
        l->Top = top;
        l->Height = 0.1f;
        return l;
    };
    label(r_.PageStyle(), "style");
    label(r_.HeaderBand(), "header");
    label(r_.TitleBand(), "title");
    label(r_.FooterBand(), "footer");
    // A stretching memo pushes the label below it down by its growth.
    r_.DetailBand()->PrintHeight = phDynamic;
    auto* memo = r_.Add<TppDBMemo>(r_.DetailBand());
    memo->DataField = "memo";
    memo->Width = 3;
    memo->Height = 0.1f;
    memo->Stretch = true;
    memo->KeepTogether = true;  // rows are not cut at the page end
    label(r_.DetailBand(), "below", 0.2f)->ParentWidth = true;
    // The memo's three lines less its designed height of 0.1, which is how far the label below has
    // to move.
    const float grow = 3 * TextHeightInches(memo->Font) - 0.1f;

    r_.PrintToDevices();
    ASSERT_EQ(device_.Pages.size(), 2u) << "nine rows fit the first page under the title";
    const TppPrinter& p = r_.PrinterSetup;
    for (const TppPage& page : device_.Pages) {
        SCOPED_TRACE(page.AbsolutePageNo);
        ASSERT_FALSE(page.DrawCommands.empty());
        EXPECT_EQ(page.DrawCommands[0].ComponentName, "style") << "the page style is drawn first, behind";
        EXPECT_FLOAT_EQ(page.DrawCommands[0].Top, p.MarginTop + 0.1f);
        ASSERT_EQ(Commands(page, "header").size(), 1u);
        EXPECT_FLOAT_EQ(Commands(page, "header")[0]->Top, p.MarginTop);
        EXPECT_FLOAT_EQ(Commands(page, "header")[0]->Left, p.MarginLeft);
        ASSERT_EQ(Commands(page, "footer").size(), 1u);
        EXPECT_FLOAT_EQ(Commands(page, "footer")[0]->Top, BodyBottom());
        EXPECT_EQ(Commands(page, "title").size(), page.AbsolutePageNo == 1 ? 1u : 0u);
        auto memos = Commands(page, memo->Name());
        auto below = Commands(page, "below");
        // Equal counts show that no row was divided: a memo cut at the page end would add a part
        // without a label of its own.
        ASSERT_EQ(memos.size(), below.size());
        // The title's 0.3 pushes the first row down on page 1; on page 2 the rows start right
        // below the header.
        float body_top = BodyTop() + (page.AbsolutePageNo == 1 ? 0.3f : 0);
        EXPECT_FLOAT_EQ(memos[0]->Top, body_top);
        for (std::size_t i = 0; i < memos.size(); ++i) {
            EXPECT_NEAR(below[i]->Top - memos[i]->Top, 0.2f + grow, 1e-4);
            EXPECT_FLOAT_EQ(below[i]->Width, p.PrintableWidth()) << "parent width is the band's";
        }
    }
}

// Puts a caption, a frame and a 200-line memo in a stretching region. The report has no pipeline,
// so the detail prints once and the extra pages come purely from the overflow.
TEST_F(ReportGen, AStretchingMemoSplitsAndGoesOnAtTheOverflowOffset) {
    Heights(0.5f, 0.3f, 0.5f);
    r_.DetailBand()->PrintHeight = phDynamic;
    auto* region = r_.Add<TppRegion>(r_.DetailBand());
    region->Stretch = true;
    region->Width = 7;
    region->Height = 0.3f;
    auto* caption = r_.Add<TppLabel>(nullptr, region);
    caption->SetCaption("Notes");
    caption->Width = 2;
    caption->Height = 0.2f;
    auto* frame = r_.Add<TppShape>(nullptr, region);
    frame->ParentHeight = true;
    frame->ParentWidth = true;
    auto* memo = r_.Add<TppMemo>(nullptr, region);
    memo->Top = 0.2f;
    memo->Width = 7;
    memo->Height = 0.1f;
    memo->Stretch = true;
    std::vector<std::string> lines;
    for (int i = 1; i <= 200; ++i) lines.push_back("Line " + std::to_string(i));
    memo->Lines = lines;
    const float lh = TextHeightInches(memo->Font);

    struct Case {
        float offset;
        bool reprint;
    };
    // The offset is measured from the top of the body and replaces the memo's designed 0.2 on
    // continuation pages. A negative one starts the text above the body's top edge. Reprinting
    // decides whether the caption appears again there.
    for (const Case& c : {Case{0.3f, false}, Case{-0.1f, true}, Case{0, true}}) {
        SCOPED_TRACE(c.offset);
        region->OverFlowOffset = c.offset;
        region->ReprintOnOverFlow = c.reprint;
        device_.Pages.clear();
        r_.PrintToDevices();
        ASSERT_GE(device_.Pages.size(), 2u);
        std::vector<std::string> printed;
        for (const TppPage& p : device_.Pages) {
            auto parts = Commands(p, memo->Name());
            ASSERT_EQ(parts.size(), 1u) << "page " << p.AbsolutePageNo;
            const TppDrawCommand& part = *parts[0];
            float expected_top = p.AbsolutePageNo == 1 ? BodyTop() + 0.2f : BodyTop() + c.offset;
            EXPECT_NEAR(part.Top, expected_top, 1e-4) << "page " << p.AbsolutePageNo;
            EXPECT_LE(part.Top + part.Height, BodyBottom() + 1e-4);
            for (std::size_t at = 0, next; at <= part.Text.size(); at = next + 1) {
                next = part.Text.find('\n', at);
                // The last line has no break after it. Using the text's size ends the loop; npos +
                // 1 would wrap round to 0 and start over.
                if (next == std::string::npos) next = part.Text.size();
                printed.push_back(part.Text.substr(at, next - at));
            }
            EXPECT_NEAR(part.Height, lh * static_cast<float>(std::count(part.Text.begin(), part.Text.end(), '\n') + 1),
                        1e-3);
            // The region's parent-sized frame follows the region on every page.
            auto frames = Commands(p, frame->Name());
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_GE(frames[0]->Top + frames[0]->Height, part.Top + part.Height - 1e-4);
            if (p.AbsolutePageNo > 1) {
                EXPECT_EQ(Commands(p, caption->Name()).size(), c.reprint ? 1u : 0u) << "the fixed caption";
            }
        }
        EXPECT_EQ(printed, lines) << "every line once, in order";
    }
}

TEST_F(ReportGen, AKeepTogetherRegionMovesWholeUnlessTallerThanAPage) {
    Heights(0.5f, 0.1f, 0.5f);
    const float body = BodyBottom() - BodyTop();
    r_.DetailBand()->PrintHeight = phDynamic;
    auto* region = r_.Add<TppRegion>(r_.DetailBand());
    region->Stretch = true;
    region->Width = 7;
    region->Height = 0.1f;
    auto* memo = r_.Add<TppDBMemo>(nullptr, region);
    memo->DataField = "memo";
    memo->Width = 7;
    memo->Height = 0.1f;
    memo->Stretch = true;
    const float lh = TextHeightInches(memo->Font);
    // Joins the given number of x lines with breaks between them and none at the end: 3 gives
    // "x\nx\nx", which counts as two breaks plus one.
    auto text_of = [](int lines) {
        std::string s;
        for (int i = 0; i < lines; ++i) s += (i ? "\n" : "") + std::string("x");
        return s;
    };
    // Line counts are derived from the body and the font, so the proportions hold for whatever
    // line height the metrics give. Rounding up makes two such rows at least 1.2 bodies high.
    const int fits = static_cast<int>(std::ceil(0.6f * body / lh));  // one fits a page, two do not
    const int too_tall = static_cast<int>(std::ceil(1.5f * body / lh));
    UseRows({{"A", "", 1, text_of(fits)}, {"A", "", 2, text_of(fits)}, {"A", "", 3, text_of(too_tall)}});

    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        region->KeepTogether = keep;
        device_.Pages.clear();
        r_.PrintToDevices();
        // The three rows need at least 0.6 + 0.6 + 1.5 = 2.7 bodies, hence no fewer than three
        // pages with or without keeping together.
        ASSERT_GE(device_.Pages.size(), 3u);
        auto first = Commands(device_.Pages[0], memo->Name());
        auto second = Commands(device_.Pages[1], memo->Name());
        if (keep) {
            ASSERT_EQ(first.size(), 1u) << "row 2 moved to page 2 whole";
            // Row 3 may begin on page 2 below row 2, so more than one part is allowed there; the
            // first must be row 2 at its full height.
            ASSERT_GE(second.size(), 1u);
            EXPECT_NEAR(second[0]->Height, lh * static_cast<float>(fits), 1e-3);
            EXPECT_NEAR(second[0]->Top, BodyTop(), 1e-4);
        } else {
            EXPECT_EQ(first.size(), 2u) << "row 2 starts on page 1";
        }
        // Row 3 is taller than a page: it splits either way, all of its lines printed.
        int total = 0;
        for (const TppPage& p : device_.Pages)
            for (const TppDrawCommand* d : Commands(p, memo->Name())) {
                total += static_cast<int>(std::count(d->Text.begin(), d->Text.end(), '\n')) + 1;
                EXPECT_LE(d->Top + d->Height, BodyBottom() + 1e-4) << "page " << p.AbsolutePageNo;
            }
        EXPECT_EQ(total, 2 * fits + too_tall);
    }
}

// A shape cannot be split as text can. One that fits no page must still be printed and the report
// must come to an end, instead of moving it to yet another new page for ever.
TEST_F(ReportGen, AComponentTallerThanAPageGoesOutWholeOnce) {
    UseRows({{"A", "", 1, ""}, {"A", "", 2, ""}});
    Heights(0.5f, 0.5f, 0.5f);
    auto* tall = r_.Add<TppShape>(r_.DetailBand());
    tall->Height = 25;  // more than two pages
    tall->Width = 1;
    for (TppPrintHeight height : {phStatic, phDynamic}) {
        SCOPED_TRACE(static_cast<int>(height));
        r_.DetailBand()->PrintHeight = height;
        device_.Pages.clear();
        r_.PrintToDevices();
        // A static band keeps its height (the shape overhangs it); a dynamic one fills its page.
        const std::size_t per_page = height == phDynamic ? 1 : 2;
        ASSERT_EQ(device_.Pages.size(), 2 / per_page);
        for (const TppPage& p : device_.Pages) EXPECT_EQ(Commands(p, tall->Name()).size(), per_page);
    }
}

TEST_F(ReportGen, PageCountTextsAreFilledInAndOnlyTheLastPageIsFlagged) {
    std::vector<Row> rows(20, Row{"A", "", 1, ""});
    UseRows(rows);
    Heights(0.5f, 1.0f, 0.5f);  // nine rows a page: three pages
    AddDBText(r_.DetailBand(), "n")->SetName("num");
    auto* sys = r_.Add<TppSystemVariable>(r_.FooterBand());
    sys->SetName("pageset");
    sys->Width = 2;
    r_.OnStartPage = [&](TObject*) { log_.push_back("report.OnStartPage"); };
    r_.OnEndPage = [&](TObject*) { log_.push_back("report.OnEndPage"); };
    struct Case {
        TppPassSetting passes;
        TppSystemVarType type;
        std::vector<std::string> texts;
        Log pages;  // page events and deliveries
    };
    // Each page goes out as soon as it ends, before the next one starts. This is possible when no
    // text depends on the total page count.
    const Log streamed{"device.StartJob", "report.OnStartPage", "report.OnEndPage", "device.ReceivePage 1",
                       "report.OnStartPage", "report.OnEndPage", "device.ReceivePage 2", "report.OnStartPage",
                       "report.OnEndPage", "device.ReceivePage 3 last", "device.EndJob"};
    // In one pass a text with the total cannot be completed until the last page is done, so the
    // pages are held back and delivered together at the end.
    const Log held{"device.StartJob", "report.OnStartPage", "report.OnEndPage", "report.OnStartPage",
                   "report.OnEndPage", "report.OnStartPage", "report.OnEndPage", "device.ReceivePage 1",
                   "device.ReceivePage 2", "device.ReceivePage 3 last", "device.EndJob"};
    // The first pass yields three pairs of page events and no deliveries. With the count known,
    // the second pass can stream; the +1 skips the StartJob entry, which occurs once for the whole
    // job.
    Log two_pass{"device.StartJob"};
    for (int i = 0; i < 3; ++i) two_pass.insert(two_pass.end(), {"report.OnStartPage", "report.OnEndPage"});
    two_pass.insert(two_pass.end(), streamed.begin() + 1, streamed.end());
    for (const Case& c : {Case{psOnePass, vtPageSetDesc, {"Page 1 of 3!", "Page 2 of 3!", "Page 3 of 3!"}, held},
                          Case{psOnePass, vtPageSet, {"1 of 3!", "2 of 3!", "3 of 3!"}, held},
                          Case{psOnePass, vtPageCount, {"3!", "3!", "3!"}, held},
                          Case{psOnePass, vtPageNoDesc, {"Page 1!", "Page 2!", "Page 3!"}, streamed},
                          Case{psOnePass, vtPageNo, {"1!", "2!", "3!"}, streamed},
                          Case{psTwoPass, vtPageSetDesc, {"Page 1 of 3!", "Page 2 of 3!", "Page 3 of 3!"}, two_pass}}) {
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + static_cast<int>(c.passes));
        sys->VarType = c.type;
        r_.PassSetting = c.passes;
        // The appended mark must survive in the printed text along with the filled-in total, as in
        // "1 of 3!", and must appear once.
        sys->OnGetText = [](TObject*, std::string& text) { text += "!"; };
        device_.Pages.clear();
        log_.clear();
        r_.PrintToDevices();
        std::vector<std::string> texts;
        for (auto& [page, text] : Printed("pageset")) texts.push_back(text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(log_, c.pages);
        EXPECT_EQ(r_.AbsolutePageCount, 3);
        for (const TppPage& p : device_.Pages)
            for (const TppDrawCommand* d : Commands(p, "num"))
                EXPECT_LE(d->Top + 1.0f, BodyBottom() + 1e-4) << "a static band is never cut";
    }
}

TEST_F(ReportGen, PagesAreCachedOnlyWhenAsked) {
    UseRows({{"A", "", 1, ""}});
    TppNullDevice null;
    // Takes away the fixture's recorder, leaving the null device as the sole receiver.
    r_.Publisher.ClearDevices();
    r_.Publisher.AddDevice(&null);
    r_.PrintToDevices();
    EXPECT_TRUE(r_.Engine->CachedPages().empty());
    EXPECT_EQ(null.PageCount, 1);
    EXPECT_TRUE(null.LastPageSeen);
    r_.CachePages = true;
    r_.PrintToDevices();
    ASSERT_EQ(r_.Engine->CachedPages().size(), 1u);
    EXPECT_EQ(r_.Engine->CachedPages()[0].PaperHeight, r_.PrinterSetup.PaperHeight);
    // Two runs made two jobs, each of them started and ended once.
    EXPECT_EQ(null.JobsStarted, 2);
    EXPECT_EQ(null.JobsEnded, 2);
}

TEST_F(ReportGen, PrintSendsToTheDevicesOfTheDeviceType) {
    UseRows({{"A", "", 1, ""}});
    TppNullDevice null;
    r_.Publisher.AddDevice(&null);
    r_.DeviceType = "null";
    r_.Print();
    EXPECT_EQ(null.PageCount, 1);
    EXPECT_TRUE(device_.Pages.empty()) << "a device of another type receives nothing";
    r_.DeviceType = "Printer";
    try {
        // The type now matches neither attached device, so Print has to throw and name the type,
        // not quietly print nothing.
        r_.Print();
        FAIL() << "no printer device attached";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("no device of type Printer"), std::string::npos) << e.what();
    }
}

// --- no data ---

TEST_F(ReportGen, NoDataGivesThePageOfEachBehaviour) {
    // The pipeline is attached but empty, which sets off the no-data handling.
    UseRows({});
    auto* title = r_.Add<TppLabel>(r_.HeaderBand());
    title->SetName("title");
    title->SetCaption("Holdings");
    struct Case {
        TppNoDataBehaviors behaviours;
        bool switch_off;  // OnNoData switches the message off
        int pages;
        bool header;
        bool message;
    };
    // When a blank page and a blank report are both asked for, the report wins and the header
    // prints. Neither the empty set nor the dialog alone gives a page.
    for (const Case& c : {
             Case{{ndMessageDialog}, false, 0, false, false},
             Case{{}, false, 0, false, false},
             Case{{ndMessageOnPage}, false, 1, false, true},
             Case{{ndBlankPage}, false, 1, false, false},
             Case{{ndBlankReport}, false, 1, true, false},
             Case{{ndMessageOnPage, ndBlankReport}, false, 1, true, true},
             Case{{ndMessageOnPage, ndBlankReport}, true, 1, true, false},
             Case{{ndMessageOnPage, ndBlankPage}, true, 1, false, false},
             Case{{ndMessageDialog, ndMessageOnPage, ndBlankPage, ndBlankReport}, false, 1, true, true},
         }) {
        SCOPED_TRACE(static_cast<int>(c.behaviours.Bits()) * 10 + c.switch_off);
        r_.NoDataBehaviors = c.behaviours;
        int calls = 0;
        bool dialog_asked = false;
        // The handler captures this round's locals by reference and is therefore assigned anew in
        // each round. On entry, add and show_dialog tell what the chosen behaviours ask for, and
        // the handler may change them. A failing ASSERT_NE leaves just the handler.
        r_.OnNoData = [&](TObject*, TObject* dialog, bool& show_dialog, TppDrawCommand* cmd, bool& add) {
            ++calls;
            EXPECT_EQ(dialog, nullptr);
            ASSERT_NE(cmd, nullptr);
            EXPECT_EQ(cmd->Text, kNoDataMessage);
            EXPECT_EQ(add, c.behaviours.Contains(ndMessageOnPage));
            dialog_asked = show_dialog;
            // Drops the message but not the page, which the blank page or blank report in the same
            // set still asks for.
            if (c.switch_off) add = false;
        };
        device_.Pages.clear();
        r_.PrintToDevices();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(dialog_asked, c.behaviours.Contains(ndMessageDialog));
        ASSERT_EQ(static_cast<int>(device_.Pages.size()), c.pages);
        EXPECT_EQ(r_.AbsolutePageCount, c.pages);
        // With no pages delivered there is nothing to index below.
        if (c.pages == 0) continue;
        const TppPage& page = device_.Pages[0];
        EXPECT_TRUE(page.LastPage);
        EXPECT_EQ(Commands(page, "title").size(), c.header ? 1u : 0u);
        EXPECT_EQ(Commands(page, "").size(), c.message ? 1u : 0u);
    }
}

TEST_F(ReportGen, AReportWithoutAPipelinePrintsItsDetailOnce) {
    auto* label = r_.Add<TppLabel>(r_.DetailBand());
    label->SetCaption("Only");
    // The handler changes the text of this printing only; the caption is checked afterwards
    // because a change to it would add " once" again on the next run.
    label->OnGetText = [](TObject*, std::string& text) { text += " once"; };
    r_.PrintToDevices();
    ASSERT_EQ(device_.Pages.size(), 1u);
    auto printed = Commands(device_.Pages[0], label->Name());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0]->Text, "Only once");
    EXPECT_EQ(label->Caption(), "Only") << "the designed caption stays";
}

}  // namespace
}  // namespace qv
