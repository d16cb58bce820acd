#pragma once
// The report: bands, groups, its components, the data pipeline, printer set-up, settings of the
// print job and the template it is saved to and loaded from. Generation (Print, PrintToDevices)
// runs the bands over the pipeline's rows and hands pages to the publisher's devices.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/ReportTypes.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppPage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

class DataSet;
class Stream;
class TppReport;
class TppEngine;  // generation state of a print job

// Printer set-up. Values stay as set: a paper name or orientation changes no dimension.
class TppPrinter {
public:
    std::string PrinterName = "Default";
    std::string PaperName = "Letter";
    float PaperWidth = 8.5f;   // inches
    float PaperHeight = 11.0f;
    TPrinterOrientation Orientation = poPortrait;
    TppUnitType Units = utInches;
    float MarginTop = 0.25f;
    float MarginBottom = 0.25f;
    float MarginLeft = 0.25f;
    float MarginRight = 0.25f;
    std::string DocumentName = "Report";
    int Copies = 1;

    float PrintableWidth() const { return PaperWidth - MarginLeft - MarginRight; }
    float PrintableHeight() const { return PaperHeight - MarginTop - MarginBottom; }
};

// A name for a data set that a pipeline reads; pointing it at another data set switches every
// pipeline on it.
class TDataSource : public TObject {
public:
    std::string Name;
    qv::DataSet* DataSet() const { return data_set_; }
    void SetDataSet(qv::DataSet* data_set) { data_set_ = data_set; }

private:
    qv::DataSet* data_set_ = nullptr;
};

// The rows a report traverses: the data set of its data source.
class TppDBPipeline : public TObject {
public:
    std::string Name = "ppDBPipeline1";
    TDataSource* DataSource = nullptr;  // not owned
    bool AutoCreateFields = true;

    qv::DataSet* CurrentDataSet() const;
    // The field of the current row (letter case ignored); raises when there is no data set or field.
    Variant FieldValue(std::string_view field) const;
};

// A receiver of generated pages (archive, PDF, printer, the null device of tests). Each class
// answers its name (a static ClassDeviceName beside DeviceName) and may be registered under it
// (ppDevices.h), so a report whose DeviceType names it prints to a new one.
class TppDevice : public TObject {
public:
    virtual const char* DeviceName() const = 0;
    virtual void StartJob() {}
    virtual void ReceivePage(const TppPage& page) = 0;
    // Also called when the job failed (JobFailed): the device then keeps nothing of it.
    virtual void EndJob() {}

    // The report of the running job; nullptr outside a job.
    const TppReport* Report() const { return report_; }
    bool JobFailed() const { return job_failed_; }
    // Called by generation around the job.
    void AttachJob(const TppReport* report) {
        report_ = report;
        job_failed_ = false;
    }
    void MarkJobFailed() { job_failed_ = true; }

private:
    const TppReport* report_ = nullptr;
    bool job_failed_ = false;
};

class TppPublisher {
public:
    void AddDevice(TppDevice* device);  // not owned
    void RemoveDevice(TppDevice* device);
    void ClearDevices() { devices_.clear(); }
    const std::vector<TppDevice*>& Devices() const { return devices_; }

private:
    std::vector<TppDevice*> devices_;
};

// A template stream that cannot be read: foreign bytes at the offset, a truncated block, an
// unknown class, property, value or handler. The report is left as it was.
class ETemplateFormatError : public Exception {
public:
    using Exception::Exception;
};

// Saves and loads the report's design: our own UTF-8 text at Offset of the file or stream, the
// bytes before the offset belonging to whoever set the offset in OnLoadStart or OnSaveStart.
class TppTemplate : public TObject {
public:
    explicit TppTemplate(TppReport& report) : report_(report) {}

    std::string FileName;
    std::int64_t Offset = 0;

    // OnLoadStart(stream) runs before the engine reads its text at Offset, OnLoadEnd after it;
    // OnSaveStart runs before the engine writes at Offset, OnSaveEnd(stream) after it.
    TppStreamEvent OnLoadStart;
    TNotifyEvent OnLoadEnd;
    TNotifyEvent OnSaveStart;
    TppStreamEvent OnSaveEnd;

    // The file is replaced only when the whole text was made; a failed load leaves the report
    // unchanged and raises ETemplateFormatError (naming the file and the offset) for bad bytes.
    void LoadFromFile();
    void LoadFromFile(const std::string& file_name);
    void SaveToFile();
    void SaveToFile(const std::string& file_name);
    // A stream is read and written from its start.
    void LoadFromStream(Stream& stream);
    void SaveToStream(Stream& stream);

private:
    void Load(Stream& stream, const std::string& source);
    std::string SaveBytes();
    TppReport& report_;
};

// The functions a template's handler names stand for, registered by whoever owns the report.
class TppHandlerTable {
public:
    void Add(std::string name, std::function<TNotifySig> fn);
    void Add(std::string name, std::function<TppGetTextSig> fn);
    void Add(std::string name, std::function<TppCalcSig> fn);
    void Add(std::string name, std::function<TppNoDataSig> fn);
    void Add(std::string name, std::function<TppStreamSig> fn);
    // nullptr when no handler of that name and signature was added (letter case ignored).
    template <class F>
    const std::function<F>* Find(std::string_view name) const;
    void Clear();

private:
    std::map<std::string, std::function<TNotifySig>, TextLess> notify_;
    std::map<std::string, std::function<TppGetTextSig>, TextLess> get_text_;
    std::map<std::string, std::function<TppCalcSig>, TextLess> calc_;
    std::map<std::string, std::function<TppNoDataSig>, TextLess> no_data_;
    std::map<std::string, std::function<TppStreamSig>, TextLess> stream_;
};

template <>
const std::function<TNotifySig>* TppHandlerTable::Find<TNotifySig>(std::string_view name) const;
template <>
const std::function<TppGetTextSig>* TppHandlerTable::Find<TppGetTextSig>(std::string_view name) const;
template <>
const std::function<TppCalcSig>* TppHandlerTable::Find<TppCalcSig>(std::string_view name) const;
template <>
const std::function<TppNoDataSig>* TppHandlerTable::Find<TppNoDataSig>(std::string_view name) const;
template <>
const std::function<TppStreamSig>* TppHandlerTable::Find<TppStreamSig>(std::string_view name) const;

class TppReport : public TObject {
public:
    // A new report has a header, a detail and a footer band.
    TppReport();
    ~TppReport() override;
    TppReport(const TppReport&) = delete;
    TppReport& operator=(const TppReport&) = delete;

    std::string Name = "ppReport1";

    // Bands; nullptr when the report has none of that kind.
    TppPageStyle* PageStyle() const { return page_style_.get(); }
    TppTitleBand* TitleBand() const { return title_.get(); }
    TppHeaderBand* HeaderBand() const { return header_.get(); }
    TppDetailBand* DetailBand() const { return detail_.get(); }
    TppSummaryBand* SummaryBand() const { return summary_.get(); }
    TppFooterBand* FooterBand() const { return footer_.get(); }
    // Adds the band of that class (or answers the one there); T is one of the six kinds above.
    template <class T>
    T* AddBand();  // specialised for the six kinds
    // Removes the band with its components; group bands go with their group.
    void RemoveBand(TppBand* band);
    // Every band in layout order: page style, title, header, group headers (outermost first),
    // detail, group footers (innermost first), summary, footer.
    std::vector<TppBand*> Bands() const;
    TppBand* FindBand(std::string_view name) const;

    // Groups, outermost first. Indexes out of range raise "Group index out of bounds (i)".
    int GroupCount() const { return static_cast<int>(groups_.size()); }
    TppGroup* Groups(int index) const;
    TppGroup* AddGroup();  // innermost
    TppGroup* InsertGroup(int index);
    void MoveGroup(int cur_index, int new_index);
    void RemoveGroup(int index);
    int IndexOfGroup(const TppGroup* group) const;
    TppGroup* FindGroup(std::string_view name) const;

    // Components, owned by the report. The class name is one registered (TppLabel, TppRegion,
    // ...); raises for another. A new component gets the first free name "pp<kind><n>".
    TppComponent* CreateComponent(std::string_view class_name, TppBand* band = nullptr, TppRegion* region = nullptr);
    template <class T>
    T* Add(TppBand* band, TppRegion* region = nullptr) {
        return static_cast<T*>(Adopt(std::make_unique<T>(this), band, region));
    }
    void FreeComponent(TppComponent* component);
    const std::vector<std::unique_ptr<TppComponent>>& Components() const { return components_; }
    // Letter case ignored; nullptr when none.
    TppComponent* FindComponent(std::string_view name) const;
    TppComponent* FindComponentByPrefix(std::string_view prefix) const;

    // Pipelines: the report's own and any other that components name; not owned.
    TppDBPipeline* DataPipeline = nullptr;
    void RegisterPipeline(TppDBPipeline* pipeline);
    TppDBPipeline* FindPipeline(std::string_view name) const;

    TppPrinter PrinterSetup;
    TppPassSetting PassSetting = psOnePass;
    bool CachePages = false;
    TppNoDataBehaviors NoDataBehaviors{ndBlankReport};
    std::string DeviceType = "Screen";
    std::string TextFileName;
    TppFileType TextFileType = ftComma;
    std::string ArchiveFileName;
    bool AllowPrintToArchive = false;
    bool AllowPrintToFile = false;
    // Dialogs: kept for templates; a server shows none.
    bool ShowPrintDialog = false;
    bool ShowCancelDialog = false;
    bool ModalPreview = false;
    TppUnitType Units = utInches;

    TNotifyEvent OnStartFirstPass;
    TNotifyEvent OnEndFirstPass;
    TNotifyEvent OnStartSecondPass;
    TNotifyEvent OnEndSecondPass;
    TNotifyEvent OnStartPage;
    TNotifyEvent OnEndPage;
    TppNoDataEvent OnNoData;
    TNotifyEvent BeforePrint;
    TNotifyEvent AfterPrint;

    // Run time: page numbers of the current print job.
    int AbsolutePageNo = 0;
    int AbsolutePageCount = 0;
    int PageNo = 0;
    int PageCount = 0;

    TppTemplate Template{*this};
    TppPublisher Publisher;
    TppHandlerTable Handlers;
    std::shared_ptr<TppEngine> Engine;  // generation's own state, made and read by generation

    // Generates the report to the devices of DeviceType (Print) or to the publisher's devices.
    void Print();
    void PrintToDevices();

    // The template's report-level properties, in their fixed order.
    void DefineProperties(TppFiler& filer);

private:
    friend class TppComponent;
    friend class TppTemplate;
    friend class TppTemplateReader;
    TppComponent* Adopt(std::unique_ptr<TppComponent> component, TppBand* band, TppRegion* region);
    std::string FreeComponentName(std::string_view class_name) const;
    void RemoveBandComponents(TppBand* band);
    void RemoveAllDesign();
    // Exchanges everything a template holds with the other report (bands, groups, components,
    // settings, report events) and fixes the owner links.
    void SwapDesign(TppReport& other);

    std::unique_ptr<TppPageStyle> page_style_;
    std::unique_ptr<TppTitleBand> title_;
    std::unique_ptr<TppHeaderBand> header_;
    std::unique_ptr<TppDetailBand> detail_;
    std::unique_ptr<TppSummaryBand> summary_;
    std::unique_ptr<TppFooterBand> footer_;
    std::vector<std::unique_ptr<TppGroup>> groups_;
    int next_group_number_ = 1;
    std::vector<std::unique_ptr<TppComponent>> components_;
    std::vector<TppDBPipeline*> pipelines_;
};

template <>
TppPageStyle* TppReport::AddBand<TppPageStyle>();
template <>
TppTitleBand* TppReport::AddBand<TppTitleBand>();
template <>
TppHeaderBand* TppReport::AddBand<TppHeaderBand>();
template <>
TppDetailBand* TppReport::AddBand<TppDetailBand>();
template <>
TppSummaryBand* TppReport::AddBand<TppSummaryBand>();
template <>
TppFooterBand* TppReport::AddBand<TppFooterBand>();

// The registered component classes: create one by class name for an owner.
using TppComponentFactory = std::function<std::unique_ptr<TppComponent>(TppReport* owner)>;
// Raises qv::Exception "Class <name> not found" for a name nobody registered.
std::unique_ptr<TppComponent> CreateComponentOfClass(std::string_view class_name, TppReport* owner);
bool IsComponentClassRegistered(std::string_view class_name);
void RegisterComponentClass(std::string class_name, TppComponentFactory factory);

}  // namespace qv
