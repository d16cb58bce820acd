#pragma once
// Bands and groups. A band lists its components in z-order (back to front); the report owns them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/ReportTypes.h"

namespace qv {

class TppReport;
class TppComponent;
class TppRegion;
class TppGroup;
class TppDBPipeline;
class TppFiler;

class TppBand : public TObject {
public:
    TppBand(const TppBand&) = delete;
    TppBand& operator=(const TppBand&) = delete;
    ~TppBand() override;

    virtual const char* ClassName() const = 0;
    TppReport* Report() const { return report_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    float Height = 0.25f;
    TppPrintHeight PrintHeight = phStatic;
    // Run time: the height the band took on the page it printed on last.
    float RunTimeHeight = 0;
    bool Visible = true;
    float BottomOffset = 0;
    bool Save = false;
    // Vertical position of the page style on the page (other bands ignore it).
    float PrintPosition = 0;

    TNotifyEvent BeforeGenerate;
    TNotifyEvent BeforePrint;
    TNotifyEvent AfterGenerate;
    TNotifyEvent AfterPrint;

    // Every component of the band (also those inside its regions), back to front.
    const std::vector<TppComponent*>& Objects() const { return objects_; }
    // By name, letter case ignored; nullptr when none.
    TppComponent* FindObject(std::string_view name) const;
    TppComponent* FindObjectByPrefix(std::string_view prefix) const;

    virtual void DefineProperties(TppFiler& filer);

protected:
    TppBand(TppReport* report, std::string name);

private:
    friend class TppReport;
    friend class TppComponent;
    // Puts the region's list back into the band's z-order.
    void SortRegionObjects(TppRegion& region);
    TppReport* report_;
    std::string name_;
    std::vector<TppComponent*> objects_;
};

class TppHeaderBand : public TppBand {
public:
    explicit TppHeaderBand(TppReport* report);
    const char* ClassName() const override { return "TppHeaderBand"; }
};

class TppTitleBand : public TppBand {
public:
    explicit TppTitleBand(TppReport* report);
    const char* ClassName() const override { return "TppTitleBand"; }
};

class TppDetailBand : public TppBand {
public:
    explicit TppDetailBand(TppReport* report);
    const char* ClassName() const override { return "TppDetailBand"; }
};

class TppFooterBand : public TppBand {
public:
    explicit TppFooterBand(TppReport* report);
    const char* ClassName() const override { return "TppFooterBand"; }
};

class TppSummaryBand : public TppBand {
public:
    explicit TppSummaryBand(TppReport* report);
    const char* ClassName() const override { return "TppSummaryBand"; }
};

// The band drawn behind the whole page (borders), at PrintPosition.
class TppPageStyle : public TppBand {
public:
    explicit TppPageStyle(TppReport* report);
    const char* ClassName() const override { return "TppPageStyle"; }
};

class TppGroupBand : public TppBand {
public:
    TppGroup* Group() const { return group_; }

protected:
    TppGroupBand(TppReport* report, TppGroup* group, std::string name);

private:
    TppGroup* group_;
};

class TppGroupHeaderBand : public TppGroupBand {
public:
    TppGroupHeaderBand(TppReport* report, TppGroup* group, int number);
    const char* ClassName() const override { return "TppGroupHeaderBand"; }
};

class TppGroupFooterBand : public TppGroupBand {
public:
    TppGroupFooterBand(TppReport* report, TppGroup* group, int number);
    const char* ClassName() const override { return "TppGroupFooterBand"; }
};

class TppGroup : public TObject {
public:
    TppGroup(const TppGroup&) = delete;
    TppGroup& operator=(const TppGroup&) = delete;
    ~TppGroup() override;

    TppReport* Report() const { return report_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // The break field, or "pipeline.field"; BreakField() is the field part alone.
    std::string BreakName;
    std::string_view BreakField() const;
    TppBreakType BreakType = btDataField;
    // Run time: the current break value as text.
    std::string BreakValue;
    // The pipeline the break field is read from; nullptr: the report's pipeline.
    TppDBPipeline* DataPipeline = nullptr;
    bool KeepTogether = false;
    // A group header starts a new page when less than this (inches) remains; 0: never.
    float NewPageThreshold = 0;
    std::int64_t Tag = 0;
    TObject* TagObject = nullptr;  // run-time link, never saved

    TNotifyEvent BeforeGroupBreak;
    TNotifyEvent AfterGroupBreak;

    TppGroupHeaderBand* HeaderBand() const { return header_.get(); }
    TppGroupFooterBand* FooterBand() const { return footer_.get(); }

    virtual void DefineProperties(TppFiler& filer);

    // Groups are made by the report (AddGroup, InsertGroup), numbered for their default names.
    TppGroup(TppReport* report, int number);

private:
    friend class TppReport;
    TppReport* report_;
    std::string name_;
    std::unique_ptr<TppGroupHeaderBand> header_;
    std::unique_ptr<TppGroupFooterBand> footer_;
};

}  // namespace qv
