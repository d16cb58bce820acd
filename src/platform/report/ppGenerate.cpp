/*
 * Turns a report's bands and data into pages of draw commands and passes them to the devices.
 * Print and PrintToDevices make an engine and call Run, which makes one or two passes; a pass
 * plans groups and calculations, walks the rows, and prints each band through PrintBand. Body
 * bands fill the page in current_ from y_ down to body_bottom_, and Place starts a new page when
 * they no longer fit. Finished pages don't go out at once: one waits in pending_ until it is known
 * whether another follows, or they gather in held_ until the page count is known. Positions are in
 * inches, and PlanPass has to run before anything prints.
 */
#include "platform/report/ppGenerate.h"

#include <algorithm>
#include <limits>

#include "platform/db/DataSet.h"
#include "platform/report/TextMetrics.h"
#include "platform/report/TppFiler.h"
#include "platform/report/ppDeviceJob.h"
#include "platform/report/ppDevices.h"
#include "platform/rtl/Format.h"

namespace qv {

namespace ppGenerate_detail {

// Slack in inches for comparing heights. Heights are sums of floats, so a row that exactly fills
// the page could otherwise come out a hair too tall and move to the next one.
constexpr float kEps = 1e-4f;
// Used as the lower cut when the rest of a band goes out uncut.
constexpr float kWhole = std::numeric_limits<float>::max();

// A component shows only if it and each region around it are visible; hiding a region hides its
// contents without touching their own flags.
bool IsVisibleInBand(const TppComponent* c) {
    for (const TppComponent* p = c; p != nullptr; p = p->Region())
        if (!p->Visible) return false;
    return true;
}

// The starting value for a reset variable, of the variable's own type, so that its first use in a
// calculation doesn't meet an empty value. Only an unknown type gives an empty one.
Variant ZeroOf(TppDataType type) {
    switch (type) {
        case dtString:
        case dtMemo: return Variant(std::string());
        case dtBoolean: return Variant(false);
        case dtInteger:
        case dtLongint: return Variant(0);
        case dtLargeInt: return Variant(static_cast<long long>(0));
        case dtSingle:
        case dtDouble: return Variant(0.0);
        case dtCurrency: return Variant(Currency());
        case dtDate:
        case dtDateTime: return Variant::FromDate(0);
        case dtNotKnown: break;
    }
    return Variant();
}

// The printed text of a value: blank for zero when asked, else by the display format.
std::string ValueText(const Variant& v, const std::string& display_format, bool blank_when_zero) {
    // Null prints as nothing, whatever the other settings say.
    if (v.IsEmptyOrNull()) return "";
    if (v.IsNumeric()) {
        // Tests the value itself and not its formatted text: 0.004 is not blanked, even if the
        // format shows it as 0.00.
        if (blank_when_zero && v.AsDouble() == 0) return "";
        if (!display_format.empty())
            return v.VarType() == varCurrency ? FormatCurr(display_format, v.AsCurrency())
                                              : FormatFloat(display_format, v.AsDouble());
    } else if (v.VarType() == varDate && !display_format.empty()) {
        return FormatDateTime(display_format, v.AsDate());
    }
    return v.AsString();
}

TppBandKind BandKindOf(const TppBand& band) {
    // The first cast that succeeds decides, so a class derived from one of these gets its base's
    // kind, and a band of some other class gets bkNone.
    if (dynamic_cast<const TppDetailBand*>(&band)) return bkDetail;
    if (dynamic_cast<const TppGroupHeaderBand*>(&band)) return bkGroupHeader;
    if (dynamic_cast<const TppGroupFooterBand*>(&band)) return bkGroupFooter;
    if (dynamic_cast<const TppHeaderBand*>(&band)) return bkHeader;
    if (dynamic_cast<const TppFooterBand*>(&band)) return bkFooter;
    if (dynamic_cast<const TppTitleBand*>(&band)) return bkTitle;
    if (dynamic_cast<const TppSummaryBand*>(&band)) return bkSummary;
    if (dynamic_cast<const TppPageStyle*>(&band)) return bkPageStyle;
    return bkNone;
}

// A text the engine draws itself, ready for devices.
void FinishEngineText(TppDrawCommand& cmd) {
    // Wraps the text to the command's width, so font, text and box have to be set before. These
    // commands don't pass through Placed, so Left must already include the margin.
    cmd.Lines = TextPrintLines(cmd.Font, cmd.Text, cmd.Width, cmd.WordWrap);
    cmd.Clip = {cmd.Left, cmd.Top, cmd.Width, cmd.Height};
}

float ShownHeight(const TppBand* band) { return band != nullptr && band->Visible ? band->Height : 0; }

}  // namespace ppGenerate_detail

// For page 2 of 3 the forms are "2", "Page 2", "2 of 3", "Page 2 of 3" and "3". A type outside the
// list falls back to the bare page number.
std::string SystemVariableText(TppSystemVarType type, int page_no, int page_count) {
    std::string n = std::to_string(page_no);
    std::string count = std::to_string(page_count);
    switch (type) {
        case vtPageNo: return n;
        case vtPageNoDesc: return "Page " + n;
        case vtPageSet: return n + " of " + count;
        case vtPageSetDesc: return "Page " + n + " of " + count;
        case vtPageCount: return count;
    }
    return n;
}

// The enum value is the index into the table of names, so the table has to keep the order of the
// enum.
std::string_view SystemVarTypeName(TppSystemVarType type) {
    return TppEnumNames<TppSystemVarType>::Names[static_cast<std::size_t>(type)];
}

// The reverse of SystemVarTypeName, with an exact match of case. An unknown name returns false and
// leaves the output argument untouched.
bool SystemVarTypeFromName(std::string_view name, TppSystemVarType& type) {
    const auto& names = TppEnumNames<TppSystemVarType>::Names;
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return false;
    type = static_cast<TppSystemVarType>(it - names.begin());
    return true;
}

TppEngine::TppEngine(TppReport& report) : r_(report) {}

TppEngine::~TppEngine() = default;

// --- the job ---

void TppEngine::Run(const std::vector<TppDevice*>& devices) {
    devices_ = devices;
    cache_.clear();
    count_known_ = false;
    page_count_ = 0;
    // Raised before the pipeline is looked at, so a handler can still attach it, open the data or
    // change the query.
    r_.BeforePrint(&r_);

    TppDBPipeline* pipeline = r_.DataPipeline;
    data_ = pipeline != nullptr ? pipeline->CurrentDataSet() : nullptr;
    // No pipeline is not the same as no data: such a report prints its detail band once, while a
    // pipeline whose data set is missing, closed or empty goes through AskNoData.
    no_data_ = pipeline != nullptr && (data_ == nullptr || !data_->Active() || data_->IsEmpty());
    no_data_message_ = false;
    // On false, AskNoData has already run a device job of its own from start to end, so starting
    // another here would print twice.
    if (no_data_ && !AskNoData()) return;

    ppDeviceJob_detail::DeviceJob job(devices_, r_);
    job.Start();
    if (r_.PassSetting == psTwoPass) {
        // The first of two passes only counts: its pages are built and dropped. The second one
        // knows the total from the start, so its pages need not be held back.
        RunPass(1, false);
        RunPass(2, true);
    } else {
        RunPass(1, true);
    }
    job.End();
    r_.AfterPrint(&r_);
}

// Raises OnNoData; false when the job ended without the report's bands (a blank page, the
// message alone, or no page at all).
bool TppEngine::AskNoData() {
    const TppNoDataBehaviors& nd = r_.NoDataBehaviors;
    bool show_dialog = nd.Contains(ndMessageDialog);
    bool add_message = nd.Contains(ndMessageOnPage);
    // Built in full before the event, so that the handler gets a finished message and can change
    // its text, font or box, or decide whether it is printed at all.
    message_ = TppDrawCommand{};
    message_.Kind = dkText;
    message_.Text = kNoDataMessage;
    message_.TextAlignment = taCentered;
    message_.Left = r_.PrinterSetup.MarginLeft;
    message_.Top = r_.PrinterSetup.MarginTop;
    message_.Width = r_.PrinterSetup.PrintableWidth();
    message_.Height = TextHeightInches(message_.Font);
    r_.OnNoData(&r_, nullptr, show_dialog, &message_, add_message);
    // A server shows no dialog: show_dialog has nothing to open.
    no_data_message_ = add_message;
    // A blank report takes precedence over a blank page: Run goes on and prints the bands without
    // rows, and RunPass adds the message if one is wanted.
    if (nd.Contains(ndBlankReport)) return true;

    ppDeviceJob_detail::DeviceJob job(devices_, r_);
    job.Start();
    // With neither a blank page nor a message the devices still get a job, but one without pages.
    bool page = nd.Contains(ndBlankPage) || no_data_message_;
    page_count_ = page ? 1 : 0;
    count_known_ = true;
    // StartPage isn't used on this path, so the page numbers are set here, before EmptyPage copies
    // them.
    r_.AbsolutePageNo = r_.PageNo = r_.AbsolutePageCount = r_.PageCount = page_count_;
    if (page) {
        TppPage blank = EmptyPage();
        blank.LastPage = true;
        if (no_data_message_) {
            blank.DrawCommands.push_back(message_);
            ppGenerate_detail::FinishEngineText(blank.DrawCommands.back());
        }
        Deliver(blank);
    }
    job.End();
    r_.AfterPrint(&r_);
    return false;
}

// Takes page numbers and paper from the report as they are now, so the numbers have to be advanced
// first. StartPage calls it before OnStartPage, and paper settings changed in that handler don't
// alter the page already begun.
TppPage TppEngine::EmptyPage() const {
    const TppPrinter& p = r_.PrinterSetup;
    TppPage page;
    page.AbsolutePageNo = r_.AbsolutePageNo;
    page.PageNo = r_.PageNo;
    page.PaperName = p.PaperName;
    page.PaperWidth = p.PaperWidth;
    page.PaperHeight = p.PaperHeight;
    page.Orientation = p.Orientation;
    return page;
}

void TppEngine::RunPass(int pass, bool sending) {
    sending_ = sending;
    r_.AbsolutePageNo = r_.PageNo = 0;
    // In the second pass the totals stay, so handlers can read the real page count from its first
    // page on.
    if (!count_known_) r_.AbsolutePageCount = r_.PageCount = 0;
    holding_ = false;
    held_.clear();
    pending_.reset();
    band_prints_ = 0;
    mark_ = BandMark{};
    outline_.clear();
    outline_shot_.reset();
    // Resets the variables, so it runs before the pass's start event; initial values set by a
    // handler there are kept.
    PlanPass();
    (pass == 1 ? r_.OnStartFirstPass : r_.OnStartSecondPass)(&r_);

    StartPage();
    if (no_data_ && no_data_message_) AddNoDataMessage();
    Traverse();
    PrintBand(r_.SummaryBand(), Placing::Body);
    EndPage();

    // The number of the last page started is the page count. It has to be set before FlushHeld,
    // which writes it into the waiting texts.
    page_count_ = r_.AbsolutePageNo;
    count_known_ = true;
    r_.AbsolutePageCount = r_.PageCount = page_count_;
    // The last page is waiting either here or in held_, never in both: once one page is held, the
    // later ones are too. So just one of the two paths sets LastPage.
    if (pending_) {
        pending_->Page.LastPage = true;
        Deliver(pending_->Page);
        pending_.reset();
    }
    FlushHeld();
    (pass == 1 ? r_.OnEndFirstPass : r_.OnEndSecondPass)(&r_);
}

// Sorts the report's groups, variables and calculations into the lists that the traversal works
// through, and drops what the last pass remembered of fields and band plans. A break field or
// break component that can't be found throws here, before the pass has begun a page.
void TppEngine::PlanPass() {
    groups_.clear();
    traversal_calcs_.clear();
    traversal_resets_.clear();
    db_calcs_.clear();
    comp_fields_.clear();
    calc_states_.clear();
    plans_.clear();
    label_texts_.clear();
    for (int i = 0; i < r_.GroupCount(); ++i) {
        GroupState gs;
        gs.Group = r_.Groups(i);
        gs.Group->BreakValue.clear();
        // A custom break follows the text or value of a component; otherwise a field is compared.
        // Without data the field isn't looked up, so an empty report doesn't fail over it.
        if (gs.Group->BreakType == btCustomField) {
            gs.BreakComponent = r_.FindComponent(gs.Group->BreakName);
            if (gs.BreakComponent == nullptr)
                throw Exception("Group " + gs.Group->Name() + " breaks on component " + gs.Group->BreakName +
                                ", which the report does not have");
        } else if (!no_data_ && r_.DataPipeline != nullptr) {
            std::string field(gs.Group->BreakField());
            gs.BreakField = FieldOf(gs.Group->DataPipeline, field);
            if (gs.BreakField == nullptr)
                throw Exception("Group " + gs.Group->Name() + " breaks on field " + field +
                                ", which the data of its pipeline does not have");
        }
        groups_.push_back(std::move(gs));
    }
    // A negative index means that the object is not a group of this report, and each caller then
    // leaves the variable off its list.
    auto group_index = [&](TObject* o) { return r_.IndexOfGroup(dynamic_cast<TppGroup*>(o)); };
    // Only the report's pipeline is traversed: a variable tied to another one never follows it.
    auto traversed = [&](TObject* o) { return o == nullptr || o == r_.DataPipeline; };
    for (const auto& owned : r_.Components()) {
        if (auto* v = dynamic_cast<TppVariable*>(owned.get())) {
            ResetVariable(*v);
            switch (v->CalcType) {
                case veTraversal: traversal_calcs_.push_back(v); break;
                case veDataPipelineTraversal:
                    if (traversed(v->CalcComponent)) traversal_calcs_.push_back(v);
                    break;
                case veGroupBeforeHeader:
                    if (int g = group_index(v->CalcComponent); g >= 0) groups_[g].BeforeHeader.push_back(v);
                    break;
                case veGroupBeforeFooter:
                    if (int g = group_index(v->CalcComponent); g >= 0) groups_[g].BeforeFooter.push_back(v);
                    break;
                default: break;
            }
            if (v->ResetType == veDataPipelineTraversal && traversed(v->ResetComponent)) {
                traversal_resets_.push_back(v);
            } else if (v->ResetType == veGroupEnd) {
                if (int g = group_index(v->ResetComponent); g >= 0) groups_[g].ResetAtEnd.push_back(v);
            }
        } else if (auto* c = dynamic_cast<TppDBCalc*>(owned.get())) {
            ResetCalc(*c);
            db_calcs_.push_back(c);
            // A calculation without a reset group is on no group's list, so it runs on over the
            // whole report.
            if (int g = r_.IndexOfGroup(c->ResetGroup); g >= 0) groups_[g].CalcsAtEnd.push_back(c);
        }
    }
    new_keys_.assign(groups_.size(), std::string());
}

// --- traversal and groups ---

void TppEngine::Traverse() {
    if (r_.DataPipeline == nullptr) {
        // A report without data prints its detail band once.
        OpenGroups(0);
        TraversalCalcs();
        PrintBand(r_.DetailBand(), Placing::Body);
        CloseGroups(0);
        return;
    }
    // Without rows neither groups nor details print. RunPass still prints the page bands, the
    // message and the summary.
    if (no_data_) return;
    bool first = true;
    for (data_->First(); !data_->Eof(); data_->Next()) {
        // The outermost group that breaks; groups_.size() stands for none. The first row opens all
        // groups, so it starts at 0.
        std::size_t changed = first ? 0 : groups_.size();
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            new_keys_[i] = BreakKey(groups_[i]);
            // Keeps the first difference only, because the groups inside a breaking group break
            // with it even if their own key is the same. With keys going from (A, X) to (B, X),
            // changed is 0 and both groups close and open again.
            if (changed == groups_.size() && new_keys_[i] != groups_[i].Key) changed = i;
        }
        if (!first && changed < groups_.size()) {
            // The closing groups' footers and break events see their own last row.
            Bookmark row = data_->GetBookmark();
            // Steps back to the last row of the closing groups, so that fields in their footers
            // show that row and not the first of the next group; the bookmark then brings the new
            // row back.
            data_->Prior();
            CloseGroups(changed);
            data_->GotoBookmark(row);
        }
        // The keys change only after the old groups are closed and before the new ones open,
        // because OpenGroups and EstimateGroupHeight read them.
        for (std::size_t i = changed; i < groups_.size(); ++i) groups_[i].Key = new_keys_[i];
        OpenGroups(changed);
        TraversalCalcs();
        PrintBand(r_.DetailBand(), Placing::Body);
        first = false;
    }
    // Closes the groups of the last row. If the loop met no row, nothing was opened and nothing is
    // closed.
    if (!first) CloseGroups(0);
}

// The text whose change ends a group. A variable counts with its plain value, other text
// components with their displayed text: a date shown as month and year breaks once a month, not
// once a day.
std::string TppEngine::BreakKey(const GroupState& g) {
    if (g.BreakField != nullptr) return g.BreakField->AsString();
    if (const auto* v = dynamic_cast<const TppVariable*>(g.BreakComponent)) return VarToStr(v->Value);
    if (auto* t = dynamic_cast<TppCustomText*>(const_cast<TppComponent*>(g.BreakComponent))) return ComponentText(*t);
    return "";
}

void TppEngine::CloseGroups(std::size_t from) {
    // Runs from the innermost group outwards: with 3 groups and from = 1 it closes 2, then 1. The
    // test comes before the decrement, so the unsigned index can't wrap below 0.
    for (std::size_t i = groups_.size(); i-- > from;) {
        GroupState& gs = groups_[i];
        TppGroup* g = gs.Group;
        g->BeforeGroupBreak(g);
        for (TppVariable* v : gs.BeforeFooter) v->OnCalc(v, v->Value);
        PrintBand(g->FooterBand(), Placing::Body);
        g->AfterGroupBreak(g);
        // Only after the footer and AfterGroupBreak, so both still see the group's totals; the
        // next group then starts from zero.
        for (TppVariable* v : gs.ResetAtEnd) ResetVariable(*v);
        for (TppDBCalc* c : gs.CalcsAtEnd) ResetCalc(*c);
    }
}

void TppEngine::OpenGroups(std::size_t from) {
    // Outermost first, the reverse of closing, so that each header prints inside its enclosing
    // group.
    for (std::size_t i = from; i < groups_.size(); ++i) {
        GroupState& gs = groups_[i];
        TppGroup* g = gs.Group;
        g->BreakValue = gs.Key;
        // On a page whose body is still empty a new page would gain no room and only leave a blank
        // one behind.
        if (!body_empty_) {
            float remaining = body_bottom_ - y_;
            if (g->NewPageThreshold > 0 && remaining < g->NewPageThreshold) {
                NewPage();
            } else if (g->KeepTogether && data_ != nullptr && !no_data_) {
                float need = EstimateGroupHeight(i);
                // Moves the group only if a fresh body can hold it. In a body of 8.25 inches with
                // 4 left, a group of 6 moves on; one of 9 would be split anyway and starts where
                // it is.
                if (need > remaining && need <= body_bottom_ - body_top_) NewPage();
            }
        }
        for (TppVariable* v : gs.BeforeHeader) v->OnCalc(v, v->Value);
        int first_page = PrintBand(g->HeaderBand(), Placing::Body);
        // The header may have moved to the next page while printing, so the page where its first
        // command landed counts. A header that drew nothing gives 0, and the current page is
        // taken.
        if (sending_) AddOutlineNode(i, gs.Key, first_page > 0 ? first_page : r_.AbsolutePageNo);
    }
}

void TppEngine::AddOutlineNode(std::size_t level, const std::string& caption, int page_no) {
    // Goes down to the last entry of each enclosing level, so a group at level 1 is added below
    // the group opened last at level 0.
    TppOutline* list = &outline_;
    // The enclosing groups opened before this one, so each level has its last entry.
    for (std::size_t l = 0; l < level && !list->empty(); ++l) list = &list->back().Children;
    list->push_back(TppOutlineNode{caption, page_no, {}});
    // Drops the shared copy, so that the next page takes a new one. Pages already finished keep
    // the outline they were given.
    outline_shot_.reset();
}

// The page carries the outline so far (reports with groups only).
void TppEngine::AddOutline() {
    if (groups_.empty() || !sending_) return;
    // The copy is made once and shared by the pages that follow until another group opens, so a
    // long group doesn't copy the tree for each page.
    if (!outline_shot_) outline_shot_ = std::make_shared<const TppOutline>(outline_);
    TppDrawCommand cmd;
    cmd.Kind = dkOutline;
    cmd.Outline = outline_shot_;
    current_.Page.DrawCommands.push_back(std::move(cmd));
}

// The group's height from the designed heights of its bands over its rows (ahead of printing,
// so without the bands' events).
float TppEngine::EstimateGroupHeight(std::size_t level) {
    using ppGenerate_detail::ShownHeight;
    // Starts from the current row, which has to be the group's first, and reads ahead to its end.
    // With a header of 0.3, a footer of 0.2 and ten rows of 0.25 inch, the result is 0.5 + 2.5 = 3
    // inches.
    float h = ShownHeight(groups_[level].Group->HeaderBand()) + ShownHeight(groups_[level].Group->FooterBand());
    Bookmark bm = data_->GetBookmark();
    std::vector<std::string> inner(groups_.size());
    bool first = true;
    for (; !data_->Eof(); data_->Next()) {
        bool same = true;
        // The group ends where its own key or that of an enclosing group changes, so the keys of
        // these levels have to be those of the current row already.
        for (std::size_t j = 0; j <= level && same; ++j) same = BreakKey(groups_[j]) == groups_[j].Key;
        if (!same) break;
        // Follows the rule of Traverse: the first row opens all inner groups, and once one level
        // changes, the levels below it count as changed too. Each change adds a header and a
        // footer.
        bool inner_changed = first;
        for (std::size_t j = level + 1; j < groups_.size(); ++j) {
            std::string key = BreakKey(groups_[j]);
            inner_changed = inner_changed || key != inner[j];
            if (inner_changed)
                h += ShownHeight(groups_[j].Group->HeaderBand()) + ShownHeight(groups_[j].Group->FooterBand());
            inner[j] = std::move(key);
        }
        h += ShownHeight(r_.DetailBand());
        first = false;
    }
    // The caller goes on to print from the row where the estimate began.
    data_->GotoBookmark(bm);
    return h;
}

void TppEngine::TraversalCalcs() {
    // Runs once for each row, before its detail band, so running totals include the row being
    // printed. Resets come first, then the OnCalc handlers, then the field calculations; a handler
    // that reads a TppDBCalc therefore finds its value from before this row.
    for (TppVariable* v : traversal_resets_) ResetVariable(*v);
    for (TppVariable* v : traversal_calcs_) v->OnCalc(v, v->Value);
    for (TppDBCalc* c : db_calcs_) Accumulate(*c);
}

// --- variables and data ---

void TppEngine::ResetVariable(TppVariable& v) { v.Value = ppGenerate_detail::ZeroOf(v.DataType); }

void TppEngine::ResetCalc(TppDBCalc& c) {
    calc_states_[&c] = CalcState{};
    // A calculation that meets no values keeps this zero, so an empty sum, minimum or average
    // prints as 0 and not as blank.
    c.Value = c.DBCalcType == dcCount ? Variant(0) : Variant(0.0);
}

void TppEngine::Accumulate(TppDBCalc& c) {
    Field* f = ComponentField(&c, c.DataPipeline, c.DataField);
    // Null values take no part at all, not even in the count: 10, null and 20 give a count of 2
    // and an average of 15.
    if (f == nullptr || f->IsNull()) return;
    double x = f->AsFloat();
    CalcState& s = calc_states_[&c];
    // The first value starts minimum and maximum. Compared with the initial 0 instead, the minimum
    // of 5 and 3 would come out as 0.
    s.Min = s.Count == 0 ? x : std::min(s.Min, x);
    s.Max = s.Count == 0 ? x : std::max(s.Max, x);
    s.Sum += x;
    ++s.Count;
    switch (c.DBCalcType) {
        case dcSum: c.Value = s.Sum; break;
        case dcCount: c.Value = static_cast<long long>(s.Count); break;
        case dcMin: c.Value = s.Min; break;
        case dcMax: c.Value = s.Max; break;
        case dcAverage: c.Value = s.Sum / static_cast<double>(s.Count); break;
    }
}

// A component or group without a pipeline of its own reads from the report's. Returns null when
// there is no open data set, leaving it to the caller to report that.
Field* TppEngine::FieldOf(TppDBPipeline* pipeline, const std::string& field) const {
    TppDBPipeline* p = pipeline != nullptr ? pipeline : r_.DataPipeline;
    DataSet* ds = p != nullptr ? p->CurrentDataSet() : nullptr;
    if (ds == nullptr || !ds->Active()) return nullptr;
    return ds->FindField(field);
}

// Finds a component's field once per pass and remembers it, even when the result is null, because
// this runs for each row. A DataField changed after the first lookup therefore takes effect only
// in the next pass.
Field* TppEngine::ComponentField(const TppComponent* c, TppDBPipeline* pipeline, const std::string& field) {
    if (no_data_ || field.empty()) return nullptr;
    auto it = comp_fields_.find(c);
    if (it != comp_fields_.end()) return it->second;
    TppDBPipeline* p = pipeline != nullptr ? pipeline : r_.DataPipeline;
    DataSet* ds = p != nullptr ? p->CurrentDataSet() : nullptr;
    Field* f = nullptr;
    if (ds != nullptr && ds->Active()) {
        f = ds->FindField(field);
        // Only an open data set can show that a name is wrong. Without one the component just
        // stays blank.
        if (f == nullptr)
            throw Exception("Component " + c->Name() + " reads field " + field + ", which pipeline " + p->Name +
                            " does not have");
    }
    comp_fields_.emplace(c, f);
    return f;
}

std::string TppEngine::ComponentText(TppCustomText& text) {
    using ppGenerate_detail::ValueText;
    if (auto* db = dynamic_cast<TppDBText*>(&text)) {
        Field* f = ComponentField(db, db->DataPipeline, db->DataField);
        return f != nullptr ? ValueText(f->AsVariant(), db->DisplayFormat, db->BlankWhenZero) : std::string();
    }
    if (auto* v = dynamic_cast<TppVariable*>(&text)) return ValueText(v->Value, v->DisplayFormat, v->BlankWhenZero);
    if (auto* c = dynamic_cast<TppDBCalc*>(&text)) return ValueText(c->Value, c->DisplayFormat, c->BlankWhenZero);
    // While the total is unknown, the current page number stands in for it; FlushHeld later
    // replaces the text if the page is sent.
    if (auto* s = dynamic_cast<TppSystemVariable*>(&text))
        return SystemVariableText(s->VarType, r_.PageNo, count_known_ ? page_count_ : r_.AbsolutePageNo);
    // Labels and other plain texts have no data behind them and print the text they hold.
    return text.Text();
}

// --- bands ---

int TppEngine::PrintBand(TppBand* band, Placing placing) {
    // Returns the page that received the band's first command, or 0 if nothing was drawn. A
    // missing band is accepted, so callers need not check for one.
    if (band == nullptr) return 0;
    // Bands print inside others' placing (a page break prints footer, page style and header).
    BandMark outer = mark_;
    mark_.Kind = ppGenerate_detail::BandKindOf(*band);
    // A new number for each printing, which the commands carry along: devices can tell two
    // printings of the same band apart, and the parts of a broken band still share one number.
    mark_.PrintNo = ++band_prints_;
    mark_.Save = band->Save;
    mark_.RecordNo = data_ != nullptr && !no_data_ && !data_->Eof() ? data_->RecNo() : 0;
    mark_.FirstPage = 0;
    // These events run before Visible is tested, so a handler can hide the band or bring it back
    // for this one printing.
    band->BeforeGenerate(band);
    band->BeforePrint(band);
    if (band->Visible) {
        // The texts are fetched before the layout is made, because they can decide how high the
        // band becomes.
        PrintComponents(PlanOf(*band));
        // The handlers may have moved components: the plan is checked again.
        TppBandLayout layout = LayoutBand(*band, PlanOf(*band), r_.PrinterSetup.PrintableWidth());
        // Gives the labels back the captions that OnGetText replaced. Otherwise the next printing
        // would start from the changed text and the handler's change would pile up row by row.
        for (auto& [label, caption] : label_texts_) label->SetCaption(std::move(caption));
        label_texts_.clear();
        band->RunTimeHeight = layout.Height;
        const TppPrinter& p = r_.PrinterSetup;
        switch (placing) {
            case Placing::Body: Place(layout); break;
            case Placing::Top:
                EmitAll(layout, y_);
                y_ += layout.Height;
                break;
            // Measured from the bottom of the paper and without moving y_. On 11-inch paper with a
            // margin and a footer of 0.5 inch each, the footer starts at 10 inches.
            case Placing::Bottom: EmitAll(layout, p.PaperHeight - p.MarginBottom - layout.Height); break;
            case Placing::PageStyle: EmitAll(layout, p.MarginTop + band->PrintPosition); break;
        }
    } else {
        band->RunTimeHeight = 0;
    }
    int first_page = mark_.FirstPage;
    // Restored before the after-events, so a body band that was interrupted by a page's footer and
    // header goes on marking its commands as its own.
    mark_ = outer;
    if (placing == Placing::PageStyle) return first_page;  // its after-events close the page
    band->AfterPrint(band);
    band->AfterGenerate(band);
    return first_page;
}

// Keeps one plan per band and builds it again only when it no longer matches, as happens after a
// handler has added, removed or moved components.
const TppBandPlan& TppEngine::PlanOf(const TppBand& band) {
    auto it = plans_.find(&band);
    if (it == plans_.end()) return plans_.emplace(&band, TppBandPlan::Of(band)).first->second;
    if (!it->second.Matches(band)) it->second = TppBandPlan::Of(band);
    return it->second;
}

void TppEngine::PrintComponents(const TppBandPlan& plan) {
    for (std::size_t i = 0; i < plan.Objects.size(); ++i) {
        TppComponent* c = plan.Objects[i];
        if (!ppGenerate_detail::IsVisibleInBand(c)) continue;
        switch (plan.Kinds[i]) {
            case TppPrintKind::Label:
            case TppPrintKind::DBText:
            case TppPrintKind::Variable:
            case TppPrintKind::SystemVariable:
            case TppPrintKind::DBCalc:
            case TppPrintKind::Text: {
                auto* text = static_cast<TppCustomText*>(c);
                text->OnPrint(text);
                // OnPrint may just have hidden the component, so it is tested again before any
                // text is fetched.
                if (!text->Visible) break;
                if (plan.Kinds[i] == TppPrintKind::SystemVariable &&
                    static_cast<TppSystemVariable*>(text)->NeedsPageCount() && sending_ && !count_known_) {
                    // Its OnGetText runs when the count is filled in.
                    text->SetText(ComponentText(*text));
                    break;
                }
                std::string s = ComponentText(*text);
                text->OnGetText(text, s);
                if (plan.Kinds[i] == TppPrintKind::Label) {
                    auto* label = static_cast<TppLabel*>(text);
                    // Saved only if the handler really changed the text. PrintBand puts the
                    // caption back after the layout.
                    if (s != label->Caption()) {
                        label_texts_.emplace_back(label, label->Caption());
                        label->SetCaption(std::move(s));
                    }
                } else {
                    text->SetText(std::move(s));
                }
                break;
            }
            case TppPrintKind::Memo:
            case TppPrintKind::DBMemo: {
                auto* memo = static_cast<TppMemo*>(c);
                memo->OnPrint(memo);
                // The field is read after OnPrint, so data replaces any text that the handler set,
                // and a hidden memo isn't read at all.
                if (plan.Kinds[i] == TppPrintKind::DBMemo && memo->Visible) {
                    auto* db = static_cast<TppDBMemo*>(memo);
                    Field* f = ComponentField(db, db->DataPipeline, db->DataField);
                    db->SetText(f != nullptr ? f->AsString() : std::string());
                }
                break;
            }
            case TppPrintKind::CheckBox:
            case TppPrintKind::DBCheckBox: {
                auto* box = static_cast<TppCheckBox*>(c);
                box->OnPrint(box);
                if (plan.Kinds[i] == TppPrintKind::DBCheckBox) {
                    auto* db = static_cast<TppDBCheckBox*>(box);
                    Field* f = ComponentField(db, db->DataPipeline, db->DataField);
                    // A missing field and a null value both show as not checked.
                    db->Checked = f != nullptr && !f->IsNull() && f->AsBoolean();
                }
                break;
            }
            case TppPrintKind::Region: static_cast<TppRegion*>(c)->OnPrint(c); break;
            case TppPrintKind::Image: static_cast<TppImage*>(c)->OnPrint(c); break;
            case TppPrintKind::Shape:
            case TppPrintKind::Line:
            case TppPrintKind::Other: break;
        }
    }
}

void TppEngine::Emit(const TppBandLayout& layout, float from, float cut, float y) {
    // Puts the slice of the band between from and cut on the page, starting at height y. sources_
    // is filled in step with the new commands, which is why it is cleared first and why Placed
    // must follow at once.
    std::vector<TppDrawCommand>& cmds = current_.Page.DrawCommands;
    std::size_t base = cmds.size();
    sources_.clear();
    layout.EmitPart(from, cut, y, cmds, &sources_);
    Placed(base);
}

void TppEngine::EmitAll(TppBandLayout& layout, float y) {
    std::size_t base = current_.Page.DrawCommands.size();
    sources_.clear();
    layout.EmitAll(y, current_.Page.DrawCommands, &sources_);
    Placed(base);
}

// The commands from base were put on the page: into the printable area, page-count texts noted.
void TppEngine::Placed(std::size_t base) {
    std::vector<TppDrawCommand>& cmds = current_.Page.DrawCommands;
    float left = r_.PrinterSetup.MarginLeft;
    bool counts = sending_ && !count_known_;
    // Noted only when something was really drawn, and only for the band's first part, so a band
    // that goes on over several pages keeps its starting page.
    if (base < cmds.size() && mark_.FirstPage == 0) mark_.FirstPage = r_.AbsolutePageNo;
    for (std::size_t i = base; i < cmds.size(); ++i) {
        TppDrawCommand& cmd = cmds[i];
        // The layout counts from the printable area and the devices from the paper's edge. The
        // clip box is set afterwards, so that it moves with the command.
        cmd.Left += left;
        cmd.Clip = {cmd.Left, cmd.Top, cmd.Width, cmd.Height};
        cmd.BandKind = mark_.Kind;
        cmd.BandPrintNo = mark_.PrintNo;
        cmd.BandSave = mark_.Save;
        cmd.RecordNo = mark_.RecordNo;
        const TppLaidItem* item = sources_[i - base];
        if (item->SourceKind == TppPrintKind::SystemVariable) {
            auto* sys = static_cast<const TppSystemVariable*>(item->Source);
            cmd.SystemVarType = sys->VarType;
            // Remembers the command by its index, since the list grows as more bands are placed
            // and a pointer into it could become invalid.
            if (counts && sys->NeedsPageCount()) current_.Counts.push_back({i, sys});
        }
    }
}

// Puts a body band on the page, going on on the next pages where it does not fit.
void TppEngine::Place(TppBandLayout& layout) {
    using ppGenerate_detail::kEps;
    // How much of the band is already out, in inches from its top. A 12-inch band that may be cut
    // anywhere, on an 8.25-inch body, goes out as 0 to 8.25 and then as 8.25 to 12.
    float from = 0;
    for (;;) {
        float avail = body_bottom_ - y_;
        // The second condition covers a page whose header and footer leave no body at all: the
        // band is printed regardless, because another page would have no more room and the loop
        // would never end.
        if (layout.Height - from <= avail + kEps || (body_empty_ && avail <= kEps)) {
            if (from > 0)
                Emit(layout, from, ppGenerate_detail::kWhole, y_);
            else
                EmitAll(layout, y_);
            y_ += layout.Height - from;
            // A band without height leaves the body empty, so it can't cause a page break for the
            // band after it.
            if (layout.Height > from) body_empty_ = false;
            return;
        }
        float cut = layout.BestCut(from, from + avail, false);
        // There is no acceptable place to cut in the space left, so nothing of the rest goes on
        // this page.
        if (cut <= from + kEps) {
            if (!body_empty_) {
                NewPage();
                // The band had already begun on an earlier page. If the cut runs through a region,
                // the rest is moved by the region's offset, but never above the top margin.
                if (from > 0)
                    if (const TppRegion* r = layout.RegionAcross(from))
                        y_ = std::max(r_.PrinterSetup.MarginTop, y_ + r->OverFlowOffset);
                continue;
            }
            // Not even a fresh page holds it: a kept region is given up, then anything is cut.
            cut = layout.BestCut(from, from + avail, true);
            // Cuts at the page's end whatever is there. The space left is more than kEps at this
            // point, so from grows with each round and the loop is sure to end.
            if (cut <= from + kEps) cut = from + avail;
        }
        Emit(layout, from, cut, y_);
        from = cut;
        if (!layout.HasContentFrom(from)) {
            // Only empty space is left of the band (a component taller than the page went out
            // whole): the page is full, and nothing more is needed of it.
            y_ = body_bottom_;
            body_empty_ = false;
            return;
        }
        // Prints this page's footer and the next page's header before the band goes on, and moves
        // y_ to the top of the new body.
        NewPage();
        if (const TppRegion* r = layout.RegionAcross(from))
            y_ = std::max(r_.PrinterSetup.MarginTop, y_ + r->OverFlowOffset);
    }
}

// --- pages ---

void TppEngine::StartPage() {
    // Now that another page begins, the one waiting is known not to be the last and can go out
    // with LastPage unset.
    if (pending_) {
        Deliver(pending_->Page);
        pending_.reset();
    }
    ++r_.AbsolutePageNo;
    ++r_.PageNo;
    const TppPrinter& p = r_.PrinterSetup;
    current_ = OutPage{};
    current_.Page = EmptyPage();
    y_ = p.MarginTop;
    r_.OnStartPage(&r_);
    // The footer's height is known once the page has started (its layout may be set then).
    body_bottom_ = p.PaperHeight - p.MarginBottom - ppGenerate_detail::ShownHeight(r_.FooterBand());
    // Printed first, so its commands come before those of the other bands in the page's list.
    PrintBand(r_.PageStyle(), Placing::PageStyle);
    PrintBand(r_.HeaderBand(), Placing::Top);
    // Taken after the header has printed, because its real height is known only then. Together
    // with body_bottom_ it gives the room that a kept group may use.
    body_top_ = y_;
    body_empty_ = true;
    // The title belongs to the body of page 1, so it can itself run over to a new page; that page
    // has number 2 and doesn't print it again.
    if (r_.AbsolutePageNo == 1) PrintBand(r_.TitleBand(), Placing::Body);
}

void TppEngine::EndPage() {
    // Printed when the body is finished, so the footer's variables and totals include the rows on
    // this page.
    PrintBand(r_.FooterBand(), Placing::Bottom);
    if (TppPageStyle* style = r_.PageStyle()) {
        // These were left out by PrintBand when the page style was drawn at the top of the page,
        // so that they run once its page is complete.
        style->AfterGenerate(style);
        style->AfterPrint(style);
    }
    r_.OnEndPage(&r_);
    // Has to come before ShipPage, which moves the page out of current_.
    AddOutline();
    ShipPage();
}

void TppEngine::NewPage() {
    EndPage();
    StartPage();
}

void TppEngine::ShipPage() {
    // In the counting pass the page ends here; only its number mattered.
    if (!sending_) return;
    // One page that needs the total holds back the later ones as well, even those without such a
    // text, because the devices have to get the pages in order.
    if (!count_known_ && (holding_ || !current_.Counts.empty())) {
        holding_ = true;
        held_.push_back(std::move(current_));
        return;
    }
    pending_ = std::make_unique<OutPage>(std::move(current_));
}

void TppEngine::FlushHeld() {
    for (std::size_t i = 0; i < held_.size(); ++i) {
        OutPage& out = held_[i];
        for (const CountRef& ref : out.Counts) {
            auto* v = const_cast<TppSystemVariable*>(ref.Variable);
            // Each page keeps its own number and gets the final total: a text that stood as "Page
            // 2 of 2" while page 2 was built becomes "Page 2 of 3".
            std::string text = SystemVariableText(v->VarType, out.Page.PageNo, page_count_);
            v->OnGetText(v, text);
            TppDrawCommand& cmd = out.Page.DrawCommands[ref.Command];
            cmd.Text = std::move(text);
            // The new text may be longer or shorter than the one first laid out, so it is wrapped
            // again in the same box.
            cmd.Lines = TextPrintLines(cmd.Font, cmd.Text, cmd.Width, cmd.WordWrap);
        }
        out.Page.LastPage = i + 1 == held_.size();
        Deliver(out.Page);
    }
    held_.clear();
    holding_ = false;
}

void TppEngine::Deliver(TppPage& page) {
    // The devices get the page one after the other. One that throws ends the job there: the
    // devices after it don't see the page, and it isn't cached either.
    for (TppDevice* d : devices_) d->ReceivePage(page);
    if (r_.CachePages) cache_.push_back(page);
}

void TppEngine::AddNoDataMessage() {
    TppDrawCommand cmd = message_;
    // AskNoData placed the message at the top margin; on a page with bands it moves below the
    // header and takes up body space, so the summary follows under it.
    cmd.Top = y_;
    ppGenerate_detail::FinishEngineText(cmd);
    y_ += cmd.Height;
    body_empty_ = false;
    current_.Page.DrawCommands.push_back(std::move(cmd));
}

// --- the report's entry points ---

void TppReport::PrintToDevices() {
    // Each print gets a new engine, and the report keeps it after the run together with any cached
    // pages.
    Engine = std::make_shared<TppEngine>(*this);
    Engine->Run(Publisher.Devices());
}

void TppReport::Print() {
    // Has to outlive Run, since the device list holds only plain pointers. The device is destroyed
    // when Print returns or throws.
    std::unique_ptr<TppDevice> own;  // none attached: one of the registered class, for this job
    const std::vector<TppDevice*> devices = ppDeviceJob_detail::ChooseJobDevices(Publisher, DeviceType, own,
                                                                                 "report " + Name);
    Engine = std::make_shared<TppEngine>(*this);
    Engine->Run(devices);
}

}  // namespace qv
