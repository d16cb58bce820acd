#pragma once
// Generation of a report: one traversal of the pipeline's rows per pass, the bands' events in their
// fixed order, the variables' calculations and resets, pagination and the pages handed to devices.
//
// Per pass: OnStartFirstPass (or OnStartSecondPass); per page: OnStartPage, the page style's
// BeforeGenerate and BeforePrint, the header band, on page 1 the title band; per row: the groups
// whose break value changed close innermost first (BeforeGroupBreak, calculations before the
// footer, the footer band, AfterGroupBreak, resets at the group's end), then open outermost first
// (a new page when less than NewPageThreshold remains, calculations before the header, the header
// band), then the traversal calculations and the detail band; after the rows the last footers and
// the summary; at each page end the footer band, the page style's AfterGenerate and AfterPrint and
// OnEndPage; then OnEndFirstPass (or OnEndSecondPass) with the page count known.
// A band's events run BeforeGenerate, BeforePrint, then (when the band is still visible) each
// visible component's OnPrint and, for texts, OnGetText, then AfterPrint and AfterGenerate. A band
// hidden in a before-event takes no space.
//
// A page goes out when the next one begins or the data end, the last flagged. In one pass the page
// count is known only at the end: from the first page that shows it (vtPageSet, vtPageSetDesc,
// vtPageCount) on, pages are held, and sent when the count is filled in (the OnGetText of those
// variables runs then). psTwoPass runs a first pass that sends nothing and counts the pages.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/report/TppReport.h"
#include "platform/report/ppPaginate.h"

namespace qv {

class DataSet;
class Field;

// The text the engine draws on the page when the report has no data (OnNoData may change it).
inline constexpr const char* kNoDataMessage = "No data found.";

// The text of a page-number variable for page n of count pages.
std::string SystemVariableText(TppSystemVarType type, int page_no, int page_count);

class TppEngine {
public:
    explicit TppEngine(TppReport& report);
    ~TppEngine();
    TppEngine(const TppEngine&) = delete;
    TppEngine& operator=(const TppEngine&) = delete;

    // Runs the print job: the passes, the no-data behaviours and the devices' job.
    void Run(const std::vector<TppDevice*>& devices);

    // The pages sent, when the report's CachePages is set.
    const std::vector<TppPage>& CachedPages() const { return cache_; }

private:
    struct CountRef {
        std::size_t Command;
        const TppSystemVariable* Variable;
    };
    struct OutPage {
        TppPage Page;
        std::vector<CountRef> Counts;  // texts that wait for the page count
    };
    struct GroupState {
        TppGroup* Group = nullptr;
        Field* BreakField = nullptr;
        const TppComponent* BreakComponent = nullptr;  // btCustomField
        std::string Key;
        std::vector<TppVariable*> BeforeHeader, BeforeFooter, ResetAtEnd;
        std::vector<TppDBCalc*> CalcsAtEnd;
    };

    bool AskNoData();
    TppPage EmptyPage() const;
    void RunPass(int pass, bool sending);
    void PlanPass();
    void Traverse();
    std::string BreakKey(const GroupState& g);
    void CloseGroups(std::size_t from);
    void OpenGroups(std::size_t from);
    float EstimateGroupHeight(std::size_t level);
    void TraversalCalcs();

    void StartPage();
    void EndPage();
    void NewPage();
    void ShipPage();
    void Deliver(TppPage& page);
    void FlushHeld();
    void AddNoDataMessage();
    void AddOutlineNode(std::size_t level, const std::string& caption, int page_no);
    void AddOutline();

    // Band printing: the four events around the components' events and the placing. Answers the
    // absolute number of the page the band's first commands went on (0: none).
    enum class Placing { Body, Top, Bottom, PageStyle };
    int PrintBand(TppBand* band, Placing placing);
    void PrintComponents(const TppBandPlan& plan);
    const TppBandPlan& PlanOf(const TppBand& band);
    std::string ComponentText(TppCustomText& text);
    void Place(TppBandLayout& layout);
    void Emit(const TppBandLayout& layout, float from, float cut, float y);
    void EmitAll(TppBandLayout& layout, float y);
    void Placed(std::size_t base);

    Field* FieldOf(TppDBPipeline* pipeline, const std::string& field) const;
    // The field a data component reads, found once per pass; nullptr without data.
    Field* ComponentField(const TppComponent* c, TppDBPipeline* pipeline, const std::string& field);
    void ResetVariable(TppVariable& v);
    void ResetCalc(TppDBCalc& c);
    void Accumulate(TppDBCalc& c);

    TppReport& r_;
    std::vector<TppDevice*> devices_;
    bool sending_ = false;
    bool count_known_ = false;
    int page_count_ = 0;
    bool no_data_ = false;
    bool no_data_message_ = false;
    TppDrawCommand message_;

    // The current pass's data and plan.
    DataSet* data_ = nullptr;
    std::vector<GroupState> groups_;
    std::vector<TppVariable*> traversal_calcs_, traversal_resets_;
    std::vector<TppDBCalc*> db_calcs_;
    std::unordered_map<const TppComponent*, Field*> comp_fields_;
    struct CalcState {
        double Sum = 0;
        double Min = 0;
        double Max = 0;
        std::int64_t Count = 0;
    };
    std::unordered_map<const TppDBCalc*, CalcState> calc_states_;
    std::vector<std::string> new_keys_;
    // Labels whose OnGetText changed the printed text: the caption to put back.
    std::vector<std::pair<TppLabel*, std::string>> label_texts_;

    // The page being made and the one waiting to go out.
    OutPage current_;
    std::unique_ptr<OutPage> pending_;
    std::vector<OutPage> held_;
    bool holding_ = false;
    float y_ = 0;
    float body_top_ = 0;
    float body_bottom_ = 0;
    bool body_empty_ = true;
    std::vector<const TppLaidItem*> sources_;
    // The band being printed, for the commands it puts on the page.
    struct BandMark {
        TppBandKind Kind = bkNone;
        int PrintNo = 0;
        bool Save = false;
        int RecordNo = 0;
        int FirstPage = 0;
    };
    BandMark mark_;
    int band_prints_ = 0;
    // The group break values so far; the snapshot pages carry while it does not change.
    TppOutline outline_;
    std::shared_ptr<const TppOutline> outline_shot_;
    std::unordered_map<const TppBand*, TppBandPlan> plans_;
    std::vector<TppPage> cache_;
};

}  // namespace qv
