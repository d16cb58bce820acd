/*
 * Keeps a report's design and finds its parts: bands in single slots, groups from outermost to
 * innermost, and components in one owning list, with bands and regions holding plain pointers to
 * them. Components enter through Adopt, which names and places them, and leave through
 * FreeComponent, which detaches them first; removing a band or group frees its components before
 * the band itself goes. SwapDesign exchanges whole designs between two reports and then repairs
 * the links back to the owner. Handler tables map names to functions by signature, and a
 * process-wide registry guarded by a mutex creates components by class name.
 */
#include "platform/report/TppReport.h"

#include <algorithm>
#include <mutex>

#include "platform/db/DataSet.h"
#include "platform/report/TppFiler.h"

namespace qv {

// --- pipelines, devices, handlers ---

DataSet* TppDBPipeline::CurrentDataSet() const { return DataSource != nullptr ? DataSource->DataSet() : nullptr; }

// Two failures are possible: no data source or data set, raised here with the pipeline's name, and
// an unknown field, left to FieldByName.
Variant TppDBPipeline::FieldValue(std::string_view field) const {
    DataSet* ds = CurrentDataSet();
    if (ds == nullptr) throw Exception("Pipeline " + Name + " has no data set");
    return ds->FieldByName(field).Value();
}

// A null device or one already in the list is ignored, so each device stands in the list once.
void TppPublisher::AddDevice(TppDevice* device) {
    if (device != nullptr && std::find(devices_.begin(), devices_.end(), device) == devices_.end())
        devices_.push_back(device);
}

// Removing a device that is not in the list changes nothing; the others keep their order.
void TppPublisher::RemoveDevice(TppDevice* device) {
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

// The overload is chosen by the function's signature and each signature has its own map, so one
// name may stand for a function in several of them. Adding a name again under the same signature
// replaces the function.
void TppHandlerTable::Add(std::string name, std::function<TNotifySig> fn) { notify_[std::move(name)] = std::move(fn); }
void TppHandlerTable::Add(std::string name, std::function<TppGetTextSig> fn) {
    get_text_[std::move(name)] = std::move(fn);
}
void TppHandlerTable::Add(std::string name, std::function<TppCalcSig> fn) { calc_[std::move(name)] = std::move(fn); }
void TppHandlerTable::Add(std::string name, std::function<TppNoDataSig> fn) {
    no_data_[std::move(name)] = std::move(fn);
}
void TppHandlerTable::Add(std::string name, std::function<TppStreamSig> fn) { stream_[std::move(name)] = std::move(fn); }

namespace tppreport_detail {

// The pointer leads into the map itself. It survives the adding of other names, but not Clear or
// the end of the table.
template <class M>
const typename M::mapped_type* FindIn(const M& map, std::string_view name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

// The band in its slot, made for the report when there is none yet.
template <class B>
B* BandIn(std::unique_ptr<B>& slot, TppReport* report) {
    if (!slot) slot = std::make_unique<B>(report);
    return slot.get();
}

}  // namespace tppreport_detail

// Each specialisation searches just the map of its signature, so a name added with another
// signature gives nullptr.
template <>
const std::function<TNotifySig>* TppHandlerTable::Find<TNotifySig>(std::string_view name) const {
    return tppreport_detail::FindIn(notify_, name);
}
template <>
const std::function<TppGetTextSig>* TppHandlerTable::Find<TppGetTextSig>(std::string_view name) const {
    return tppreport_detail::FindIn(get_text_, name);
}
template <>
const std::function<TppCalcSig>* TppHandlerTable::Find<TppCalcSig>(std::string_view name) const {
    return tppreport_detail::FindIn(calc_, name);
}
template <>
const std::function<TppNoDataSig>* TppHandlerTable::Find<TppNoDataSig>(std::string_view name) const {
    return tppreport_detail::FindIn(no_data_, name);
}
template <>
const std::function<TppStreamSig>* TppHandlerTable::Find<TppStreamSig>(std::string_view name) const {
    return tppreport_detail::FindIn(stream_, name);
}

// Pointers that Find gave out earlier dangle after this.
void TppHandlerTable::Clear() {
    notify_.clear();
    get_text_.clear();
    calc_.clear();
    no_data_.clear();
    stream_.clear();
}

// --- the report ---

TppReport::TppReport() {
    header_ = std::make_unique<TppHeaderBand>(this);
    detail_ = std::make_unique<TppDetailBand>(this);
    footer_ = std::make_unique<TppFooterBand>(this);
}

// Members are destroyed in reverse order of declaration, so the components go before the groups
// and bands they stand on, the order RemoveAllDesign also follows.
TppReport::~TppReport() = default;

// The AddBand specialisations differ only in their slot. For a header, detail or footer a new
// report gives back the band its constructor made; a new one is made only after removal.
template <>
TppPageStyle* TppReport::AddBand<TppPageStyle>() { return tppreport_detail::BandIn(page_style_, this); }
template <>
TppTitleBand* TppReport::AddBand<TppTitleBand>() { return tppreport_detail::BandIn(title_, this); }
template <>
TppHeaderBand* TppReport::AddBand<TppHeaderBand>() { return tppreport_detail::BandIn(header_, this); }
template <>
TppDetailBand* TppReport::AddBand<TppDetailBand>() { return tppreport_detail::BandIn(detail_, this); }
template <>
TppSummaryBand* TppReport::AddBand<TppSummaryBand>() { return tppreport_detail::BandIn(summary_, this); }
template <>
TppFooterBand* TppReport::AddBand<TppFooterBand>() { return tppreport_detail::BandIn(footer_, this); }

void TppReport::RemoveBandComponents(TppBand* band) {
    // Works on a copy of the list, because FreeComponent detaches each component from the band
    // while the loop runs.
    std::vector<TppComponent*> objects = band->objects_;
    for (TppComponent* c : objects) FreeComponent(c);
}

// Null is ignored. The band must still be alive even if it belongs to another report, since the
// error messages read its name.
void TppReport::RemoveBand(TppBand* band) {
    if (band == nullptr) return;
    if (dynamic_cast<TppGroupBand*>(band) != nullptr)
        throw Exception("Band " + band->Name() + " belongs to a group and goes only with it");
    // Clears the slot if it holds this band and tells whether it did. The components go first,
    // because detaching them needs a living band.
    auto drop = [&](auto& slot) {
        if (slot.get() != band) return false;
        RemoveBandComponents(band);
        slot.reset();
        return true;
    };
    if (drop(page_style_) || drop(title_) || drop(header_) || drop(detail_) || drop(summary_) || drop(footer_)) return;
    throw Exception("Band " + band->Name() + " is not a band of this report");
}

std::vector<TppBand*> TppReport::Bands() const {
    std::vector<TppBand*> out;
    auto put = [&](TppBand* b) {
        if (b != nullptr) out.push_back(b);
    };
    put(page_style_.get());
    put(title_.get());
    put(header_.get());
    // With groups A and B, the headers come as A, B before the detail and the footers as B, A
    // after it, so each group encloses the ones inside it.
    for (const auto& g : groups_) put(g->HeaderBand());
    put(detail_.get());
    for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) put((*it)->FooterBand());
    put(summary_.get());
    put(footer_.get());
    return out;
}

// Searches in layout order, so the first match wins if two bands share a name.
TppBand* TppReport::FindBand(std::string_view name) const {
    for (TppBand* b : Bands())
        if (SameText(b->Name(), name)) return b;
    return nullptr;
}

namespace tppreport_detail {

[[noreturn]] void BadGroupIndex(int index) {
    throw Exception("Group index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace tppreport_detail

TppGroup* TppReport::Groups(int index) const {
    if (index < 0 || index >= GroupCount()) tppreport_detail::BadGroupIndex(index);
    return groups_[static_cast<std::size_t>(index)].get();
}

TppGroup* TppReport::AddGroup() { return InsertGroup(GroupCount()); }

// An index equal to the group count is valid and appends. The check comes before numbering, so a
// refused index uses up no number.
TppGroup* TppReport::InsertGroup(int index) {
    if (index < 0 || index > GroupCount()) tppreport_detail::BadGroupIndex(index);
    // Numbers only move forward: after ppGroup1 and ppGroup2 are made and ppGroup2 is removed, the
    // next is 3. If ppGroup3 is already taken, the loop goes on to 4 and the counter becomes 5.
    int number = next_group_number_;
    while (FindGroup("ppGroup" + std::to_string(number)) != nullptr) ++number;
    next_group_number_ = number + 1;
    auto group = std::make_unique<TppGroup>(this, number);
    TppGroup* result = group.get();
    groups_.insert(groups_.begin() + index, std::move(group));
    return result;
}

// The new index is the position in the finished list: moving 0 to 2 in A, B, C first leaves B, C
// and then gives B, C, A. Both indexes are checked before anything moves.
void TppReport::MoveGroup(int cur_index, int new_index) {
    if (cur_index < 0 || cur_index >= GroupCount()) tppreport_detail::BadGroupIndex(cur_index);
    if (new_index < 0 || new_index >= GroupCount()) tppreport_detail::BadGroupIndex(new_index);
    auto group = std::move(groups_[static_cast<std::size_t>(cur_index)]);
    groups_.erase(groups_.begin() + cur_index);
    groups_.insert(groups_.begin() + new_index, std::move(group));
}

void TppReport::RemoveGroup(int index) {
    // Groups raises for a bad index, before anything is removed.
    TppGroup* group = Groups(index);
    // Frees the components while the group's bands still exist, as detaching them touches the
    // band.
    RemoveBandComponents(group->HeaderBand());
    RemoveBandComponents(group->FooterBand());
    // Nothing may keep pointing at the group once it is gone.
    for (const auto& c : components_) {
        // Variables and calculations on other bands outlive the group and may still name it for
        // their calculation or reset; those links become null.
        if (auto* v = dynamic_cast<TppVariable*>(c.get())) {
            if (v->CalcComponent == group) v->CalcComponent = nullptr;
            if (v->ResetComponent == group) v->ResetComponent = nullptr;
        } else if (auto* calc = dynamic_cast<TppDBCalc*>(c.get()); calc != nullptr && calc->ResetGroup == group) {
            calc->ResetGroup = nullptr;
        }
    }
    // Destroys the group, so this must come after the links to it are cleared.
    groups_.erase(groups_.begin() + index);
}

// Compares addresses, so null or a group of another report gives -1.
int TppReport::IndexOfGroup(const TppGroup* group) const {
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].get() == group) return static_cast<int>(i);
    return -1;
}

TppGroup* TppReport::FindGroup(std::string_view name) const {
    for (const auto& g : groups_)
        if (SameText(g->Name(), name)) return g.get();
    return nullptr;
}

// --- components ---

std::string TppReport::FreeComponentName(std::string_view class_name) const {
    // Drops the leading T: TppLabel gives ppLabel1. If ppLabel1 and ppLabel3 exist the result is
    // ppLabel2, as gaps are filled here, unlike in group numbers.
    std::string base(class_name.starts_with("T") ? class_name.substr(1) : class_name);
    for (int n = 1;; ++n) {
        std::string name = base + std::to_string(n);
        if (FindComponent(name) == nullptr) return name;
    }
}

// Takes ownership, then places the component: a region wins over a band, and with neither it
// belongs to the report but stands nowhere. The name is picked before the component joins the
// list, so the search sees only the others.
TppComponent* TppReport::Adopt(std::unique_ptr<TppComponent> component, TppBand* band, TppRegion* region) {
    TppComponent* c = component.get();
    c->owner_ = this;
    c->name_ = FreeComponentName(c->ClassName());
    components_.push_back(std::move(component));
    if (region != nullptr)
        c->SetRegion(region);
    else if (band != nullptr)
        c->SetBand(band);
    return c;
}

// An unknown class raises before the report is changed. The name is built from the component's own
// ClassName, not from the text passed in.
TppComponent* TppReport::CreateComponent(std::string_view class_name, TppBand* band, TppRegion* region) {
    return Adopt(CreateComponentOfClass(class_name, this), band, region);
}

void TppReport::FreeComponent(TppComponent* component) {
    // Compares addresses only, so null, a foreign component or one already freed is left alone
    // without being read.
    auto it = std::find_if(components_.begin(), components_.end(),
                           [&](const auto& p) { return p.get() == component; });
    if (it == components_.end()) return;
    if (auto* region = dynamic_cast<TppRegion*>(component)) {
        // Children of a region are released from it, not freed, and they stay in the report's
        // list. The copy keeps the loop steady while they leave.
        std::vector<TppComponent*> children = region->objects_;
        for (TppComponent* child : children) child->SetRegion(nullptr);
    }
    // Must come before the erase, or the band would keep a pointer to a destroyed component.
    // Nothing between the search and the erase may add or free components, as that would
    // invalidate the iterator.
    component->SetBand(nullptr);
    components_.erase(it);
}

TppComponent* TppReport::FindComponent(std::string_view name) const {
    for (const auto& c : components_)
        if (SameText(c->Name(), name)) return c.get();
    return nullptr;
}

// Gives the first match in the order components were added, so the prefix ppLabel1 may find
// ppLabel10 if that one came earlier.
TppComponent* TppReport::FindComponentByPrefix(std::string_view prefix) const {
    for (const auto& c : components_)
        if (StartsText(prefix, c->Name())) return c.get();
    return nullptr;
}

void TppReport::RegisterPipeline(TppDBPipeline* pipeline) {
    if (pipeline != nullptr && std::find(pipelines_.begin(), pipelines_.end(), pipeline) == pipelines_.end())
        pipelines_.push_back(pipeline);
}

// The report's own pipeline is tried first and need not be registered; it hides a registered one
// of the same name.
TppDBPipeline* TppReport::FindPipeline(std::string_view name) const {
    if (DataPipeline != nullptr && SameText(DataPipeline->Name, name)) return DataPipeline;
    for (TppDBPipeline* p : pipelines_)
        if (SameText(p->Name, name)) return p;
    return nullptr;
}

// Leaves no bands at all, not even the three of a new report. Settings, events, pipelines and
// handlers stay as they are.
void TppReport::RemoveAllDesign() {
    components_.clear();
    groups_.clear();
    page_style_.reset();
    title_.reset();
    header_.reset();
    detail_.reset();
    summary_.reset();
    footer_.reset();
    next_group_number_ = 1;
}

// Moves only pointers and values, so components, bands and groups keep their addresses. Registered
// pipelines, handlers, the publisher, the template object and page numbers stay with their own
// report.
void TppReport::SwapDesign(TppReport& other) {
    using std::swap;
    swap(page_style_, other.page_style_);
    swap(title_, other.title_);
    swap(header_, other.header_);
    swap(detail_, other.detail_);
    swap(summary_, other.summary_);
    swap(footer_, other.footer_);
    swap(groups_, other.groups_);
    swap(next_group_number_, other.next_group_number_);
    swap(components_, other.components_);
    swap(Name, other.Name);
    swap(DataPipeline, other.DataPipeline);
    swap(PrinterSetup, other.PrinterSetup);
    swap(PassSetting, other.PassSetting);
    swap(CachePages, other.CachePages);
    swap(NoDataBehaviors, other.NoDataBehaviors);
    swap(DeviceType, other.DeviceType);
    swap(TextFileName, other.TextFileName);
    swap(TextFileType, other.TextFileType);
    swap(ArchiveFileName, other.ArchiveFileName);
    swap(AllowPrintToArchive, other.AllowPrintToArchive);
    swap(AllowPrintToFile, other.AllowPrintToFile);
    swap(ShowPrintDialog, other.ShowPrintDialog);
    swap(ShowCancelDialog, other.ShowCancelDialog);
    swap(ModalPreview, other.ModalPreview);
    swap(Units, other.Units);
    swap(OnStartFirstPass, other.OnStartFirstPass);
    swap(OnEndFirstPass, other.OnEndFirstPass);
    swap(OnStartSecondPass, other.OnStartSecondPass);
    swap(OnEndSecondPass, other.OnEndSecondPass);
    swap(OnStartPage, other.OnStartPage);
    swap(OnEndPage, other.OnEndPage);
    swap(OnNoData, other.OnNoData);
    swap(BeforePrint, other.BeforePrint);
    swap(AfterPrint, other.AfterPrint);
    // The swapped objects still point to their former report, so both sides are corrected. Bands
    // includes the group bands, but the groups themselves need their own loop.
    for (TppReport* r : {this, &other}) {
        for (const auto& c : r->components_) c->owner_ = r;
        for (TppBand* b : r->Bands()) b->report_ = r;
        for (const auto& g : r->groups_) g->report_ = r;
    }
}

// Hands every setting to the filer by reference under its template name. SwapDesign exchanges each
// of these settings too, so a new one must be added in both places.
void TppReport::DefineProperties(TppFiler& f) {
    TppPrinter& p = PrinterSetup;
    f.Text("PrinterSetup.PrinterName", p.PrinterName);
    f.Text("PrinterSetup.PaperName", p.PaperName);
    f.Single("PrinterSetup.PaperWidth", p.PaperWidth);
    f.Single("PrinterSetup.PaperHeight", p.PaperHeight);
    f.Enum("PrinterSetup.Orientation", p.Orientation);
    f.Enum("PrinterSetup.Units", p.Units);
    f.Single("PrinterSetup.MarginTop", p.MarginTop);
    f.Single("PrinterSetup.MarginBottom", p.MarginBottom);
    f.Single("PrinterSetup.MarginLeft", p.MarginLeft);
    f.Single("PrinterSetup.MarginRight", p.MarginRight);
    f.Text("PrinterSetup.DocumentName", p.DocumentName);
    f.Integer("PrinterSetup.Copies", p.Copies);
    f.PipelineRef("DataPipeline", DataPipeline);
    f.Enum("PassSetting", PassSetting);
    f.Boolean("CachePages", CachePages);
    f.Set<TppNoDataBehaviors, TppNoDataBehavior>("NoDataBehaviors", NoDataBehaviors);
    f.Text("DeviceType", DeviceType);
    f.Text("TextFileName", TextFileName);
    f.Enum("TextFileType", TextFileType);
    f.Text("ArchiveFileName", ArchiveFileName);
    f.Boolean("AllowPrintToArchive", AllowPrintToArchive);
    f.Boolean("AllowPrintToFile", AllowPrintToFile);
    f.Boolean("ShowPrintDialog", ShowPrintDialog);
    f.Boolean("ShowCancelDialog", ShowCancelDialog);
    f.Boolean("ModalPreview", ModalPreview);
    f.Enum("Units", Units);
    f.Event("OnStartFirstPass", OnStartFirstPass);
    f.Event("OnEndFirstPass", OnEndFirstPass);
    f.Event("OnStartSecondPass", OnStartSecondPass);
    f.Event("OnEndSecondPass", OnEndSecondPass);
    f.Event("OnStartPage", OnStartPage);
    f.Event("OnEndPage", OnEndPage);
    f.Event("OnNoData", OnNoData);
    f.Event("BeforePrint", BeforePrint);
    f.Event("AfterPrint", AfterPrint);
}

// --- the class registry ---

namespace tppreport_detail {

// The mutex guards the map once it has been filled; names are compared through TextLess.
struct ClassRegistry {
    std::mutex mu;
    std::map<std::string, TppComponentFactory, TextLess> factories;
};

// Takes no lock, so it is for use only while the registry is being filled.
template <class T>
void Put(ClassRegistry& r, const char* name) {
    r.factories[name] = [](TppReport* owner) { return std::make_unique<T>(owner); };
}

ClassRegistry& Registry() {
    static ClassRegistry registry;
    static std::once_flag filled;
    // Fills in the built-in classes exactly once, before any caller gets the registry. A later
    // registration can therefore replace a built-in class without being overwritten by it.
    std::call_once(filled, [] {
        ClassRegistry* r = &registry;
        Put<TppRegion>(*r, "TppRegion");
        Put<TppLabel>(*r, "TppLabel");
        Put<TppMemo>(*r, "TppMemo");
        Put<TppDBText>(*r, "TppDBText");
        Put<TppDBMemo>(*r, "TppDBMemo");
        Put<TppVariable>(*r, "TppVariable");
        Put<TppSystemVariable>(*r, "TppSystemVariable");
        Put<TppDBCalc>(*r, "TppDBCalc");
        Put<TppCheckBox>(*r, "TppCheckBox");
        Put<TppDBCheckBox>(*r, "TppDBCheckBox");
        Put<TppImage>(*r, "TppImage");
        Put<TppShape>(*r, "TppShape");
        Put<TppLine>(*r, "TppLine");
    });
    return registry;
}

}  // namespace tppreport_detail

std::unique_ptr<TppComponent> CreateComponentOfClass(std::string_view class_name, TppReport* owner) {
    // The factory is copied under the lock and run after its release. A factory that itself
    // creates or registers classes would otherwise lock the same non-recursive mutex again.
    TppComponentFactory factory;
    {
        auto& r = tppreport_detail::Registry();
        std::lock_guard lock(r.mu);
        auto it = r.factories.find(class_name);
        if (it == r.factories.end()) throw Exception("Class " + std::string(class_name) + " not found");
        factory = it->second;
    }
    return factory(owner);
}

bool IsComponentClassRegistered(std::string_view class_name) {
    auto& r = tppreport_detail::Registry();
    std::lock_guard lock(r.mu);
    return r.factories.find(class_name) != r.factories.end();
}

// Registering a known name replaces its factory for later creations; existing components are
// untouched. An empty factory is accepted here and raises std::bad_function_call only when a
// component is created.
void RegisterComponentClass(std::string class_name, TppComponentFactory factory) {
    auto& r = tppreport_detail::Registry();
    std::lock_guard lock(r.mu);
    r.factories[std::move(class_name)] = std::move(factory);
}

}  // namespace qv
