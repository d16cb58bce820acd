/*
 * Searches and orders the component list of a report band, and names the saved settings of bands
 * and groups. The list is filled and reordered by the placement calls of TppComponent, after which
 * SortRegionObjects makes a region's own list follow it. A group creates its header and footer
 * bands as a pair, and both point back to it. DefineProperties hands each saved setting to a
 * TppFiler by name and reference.
 */
#include "platform/report/TppBand.h"

#include <algorithm>

#include "platform/report/TppComponent.h"
#include "platform/report/TppFiler.h"
#include "platform/rtl/Strings.h"

namespace qv {

TppBand::TppBand(TppReport* report, std::string name) : report_(report), name_(std::move(name)) {}

TppBand::~TppBand() = default;

// The walk starts at the back, so of several matches the backmost is returned. Components inside
// regions are found too, because the band lists them as well.
TppComponent* TppBand::FindObject(std::string_view name) const {
    for (TppComponent* c : objects_)
        if (SameText(c->Name(), name)) return c;
    return nullptr;
}

// As the first match from the back wins, a change of z-order can change which component a shared
// prefix finds.
TppComponent* TppBand::FindObjectByPrefix(std::string_view prefix) const {
    for (TppComponent* c : objects_)
        if (StartsText(prefix, c->Name())) return c;
    return nullptr;
}

void TppBand::SortRegionObjects(TppRegion& region) {
    // A component's rank is its index in the band's list. With A, B, C in the band, a region
    // holding C, A becomes A, C. One the band does not list ranks past the end and sorts last.
    auto position = [this](const TppComponent* c) {
        return std::find(objects_.begin(), objects_.end(), c) - objects_.begin();
    };
    std::stable_sort(region.objects_.begin(), region.objects_.end(),
                     [&](const TppComponent* a, const TppComponent* b) { return position(a) < position(b); });
}

// RunTimeHeight is left out because it is a result of printing, not a design setting.
void TppBand::DefineProperties(TppFiler& f) {
    f.Single("Height", Height);
    f.Enum("PrintHeight", PrintHeight);
    f.Boolean("Visible", Visible);
    f.Single("BottomOffset", BottomOffset);
    f.Boolean("Save", Save);
    f.Single("PrintPosition", PrintPosition);
    f.Event("BeforeGenerate", BeforeGenerate);
    f.Event("BeforePrint", BeforePrint);
    f.Event("AfterGenerate", AfterGenerate);
    f.Event("AfterPrint", AfterPrint);
}

TppHeaderBand::TppHeaderBand(TppReport* report) : TppBand(report, "ppHeaderBand1") {}
TppTitleBand::TppTitleBand(TppReport* report) : TppBand(report, "ppTitleBand1") {}
TppDetailBand::TppDetailBand(TppReport* report) : TppBand(report, "ppDetailBand1") {}
TppFooterBand::TppFooterBand(TppReport* report) : TppBand(report, "ppFooterBand1") {}
TppSummaryBand::TppSummaryBand(TppReport* report) : TppBand(report, "ppSummaryBand1") {}
TppPageStyle::TppPageStyle(TppReport* report) : TppBand(report, "ppPageStyle1") {}

TppGroupBand::TppGroupBand(TppReport* report, TppGroup* group, std::string name)
    : TppBand(report, std::move(name)), group_(group) {}

TppGroupHeaderBand::TppGroupHeaderBand(TppReport* report, TppGroup* group, int number)
    : TppGroupBand(report, group, "ppGroupHeaderBand" + std::to_string(number)) {}

TppGroupFooterBand::TppGroupFooterBand(TppReport* report, TppGroup* group, int number)
    : TppGroupBand(report, group, "ppGroupFooterBand" + std::to_string(number)) {}

TppGroup::TppGroup(TppReport* report, int number) : report_(report), name_("ppGroup" + std::to_string(number)) {
    // Both bands store this pointer, so the group has to stay at the same address for as long as
    // they live.
    header_ = std::make_unique<TppGroupHeaderBand>(report, this, number);
    footer_ = std::make_unique<TppGroupFooterBand>(report, this, number);
}

TppGroup::~TppGroup() = default;

std::string_view TppGroup::BreakField() const {
    std::string_view name = BreakName;
    // Splits at the first dot: "orders.city" gives "city", "a.b.c" gives "b.c", and a name without
    // a dot comes back whole. The result is a view into BreakName and is valid only until that
    // string changes.
    std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// BreakValue and TagObject exist only at run time and are not filed.
void TppGroup::DefineProperties(TppFiler& f) {
    f.Text("BreakName", BreakName);
    f.Enum("BreakType", BreakType);
    f.PipelineRef("DataPipeline", DataPipeline);
    f.Boolean("KeepTogether", KeepTogether);
    f.Single("NewPageThreshold", NewPageThreshold);
    f.Integer("Tag", Tag);
    f.Event("BeforeGroupBreak", BeforeGroupBreak);
    f.Event("AfterGroupBreak", AfterGroupBreak);
}

}  // namespace qv
