#pragma once
// The printable components of a report: the common base, regions, texts, memos, variables, data
// texts, images, shapes, lines and check boxes. The report owns every component; a band lists
// the components it holds in z-order (back to front), a region the ones inside it.
// Plain settings are public members named as the properties; a setting whose change reaches
// other objects (name, band, region, a label's size) goes through its Set... call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/ReportTypes.h"
#include "platform/report/TppPicture.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TppReport;
class TppBand;
class TppRegion;
class TppGroup;
class TppDBPipeline;
class TppFiler;

class TppComponent : public TObject {
public:
    TppComponent(const TppComponent&) = delete;
    TppComponent& operator=(const TppComponent&) = delete;
    ~TppComponent() override;

    // The registered class name ("TppLabel"), as templates and CreateComponent know it.
    virtual const char* ClassName() const = 0;
    TppReport* Owner() const { return owner_; }

    const std::string& Name() const { return name_; }
    // Raises when another component of the owner has that name (letter case ignored).
    void SetName(std::string name);

    TppBand* Band() const { return band_; }
    // Moves the component into the band, at the front; it leaves its region. nullptr takes it out of
    // every band.
    void SetBand(TppBand* band);
    TppRegion* Region() const { return region_; }
    // Moves the component into the region (and the region's band); nullptr leaves it in its band.
    // Raises when a region would end up inside itself.
    void SetRegion(TppRegion* region);

    // z-order inside the band.
    void BringToFront();
    void SendToBack();

    std::string UserName;
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
    bool Visible = true;
    // A number saved with the template; TagObject is a run-time link, never saved.
    std::int64_t Tag = 0;
    TObject* TagObject = nullptr;
    // A record the program links to the component at run time (page settings of a region, custom
    // data of a field); owned by the component, never saved.
    std::unique_ptr<TObject> TagRecord;
    bool Save = false;    // written to text-file output
    int SaveOrder = -1;   // column position in text-file output, -1 none
    bool ParentWidth = false;
    bool ParentHeight = false;
    bool StretchWithParent = false;
    TppFont Font;

    // The template's properties of the class, in their fixed order (writer and reader alike).
    virtual void DefineProperties(TppFiler& filer);

protected:
    explicit TppComponent(TppReport* owner);

private:
    friend class TppReport;
    friend class TppBand;
    friend class TppRegion;
    TppReport* owner_;
    std::string name_;
    TppBand* band_ = nullptr;
    TppRegion* region_ = nullptr;
};

class TppRegion : public TppComponent {
public:
    explicit TppRegion(TppReport* owner);
    ~TppRegion() override;
    const char* ClassName() const override { return "TppRegion"; }

    // The components inside the region, in the band's z-order.
    const std::vector<TppComponent*>& Objects() const { return objects_; }
    TppComponent* FindObject(std::string_view name) const;
    TppComponent* FindObjectByPrefix(std::string_view prefix) const;

    std::string Caption;
    bool Transparent = false;
    TBrush Brush;
    TPen Pen;
    bool Stretch = false;
    bool KeepTogether = false;
    bool ReprintOnOverFlow = false;
    float OverFlowOffset = 0;  // may be negative
    float BottomOffset = 0;
    TNotifyEvent OnPrint;
    // Run time: whether the region has printed all of itself (false while it goes on on the next page).
    bool PrintCompleted = true;

    void DefineProperties(TppFiler& filer) override;

private:
    friend class TppComponent;
    friend class TppBand;
    friend class TppReport;
    std::vector<TppComponent*> objects_;
};

// The text components: one line (or a wrapped paragraph) of text.
class TppCustomText : public TppComponent {
public:
    // The text printed: a label's caption, or what generation set for data texts and variables.
    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    bool AutoSize() const { return auto_size_; }
    // Switching it on fits the size to the text at once (with word wrap only the height).
    void SetAutoSize(bool on);
    // Width and height of the text in the font (the width kept with word wrap).
    void FitToText();

    bool WordWrap = false;
    bool CharWrap = false;
    TppTextAlignment TextAlignment = taLeftJustified;
    bool Transparent = false;
    TColor Color = 0xFFFFFF;  // background when not transparent
    std::string DisplayFormat;
    TppDataType DataType = dtString;
    TNotifyEvent OnPrint;
    TppGetTextEvent OnGetText;

    void DefineProperties(TppFiler& filer) override;

protected:
    explicit TppCustomText(TppReport* owner);
    // Whether the text is designed (saved with the template) rather than made at run time.
    virtual bool TextIsDesigned() const { return false; }

private:
    std::string text_;
    bool auto_size_ = false;
};

class TppLabel : public TppCustomText {
public:
    explicit TppLabel(TppReport* owner);
    const char* ClassName() const override { return "TppLabel"; }
    const std::string& Caption() const { return Text(); }
    void SetCaption(std::string caption) { SetText(std::move(caption)); }

protected:
    bool TextIsDesigned() const override { return true; }
};

class TppDBText : public TppCustomText {
public:
    explicit TppDBText(TppReport* owner);
    const char* ClassName() const override { return "TppDBText"; }

    std::string DataField;
    TppDBPipeline* DataPipeline = nullptr;
    bool BlankWhenZero = false;

    void DefineProperties(TppFiler& filer) override;
};

class TppVariable : public TppCustomText {
public:
    explicit TppVariable(TppReport* owner);
    const char* ClassName() const override { return "TppVariable"; }

    Variant Value;  // run time
    TppVarEventType CalcType = veTraversal;
    TObject* CalcComponent = nullptr;   // the group or pipeline of CalcType, when it needs one
    TppVarEventType ResetType = veReportStart;
    TObject* ResetComponent = nullptr;  // the group or pipeline of ResetType, when it needs one
    bool BlankWhenZero = false;
    TppCalcEvent OnCalc;

    void DefineProperties(TppFiler& filer) override;
};

class TppSystemVariable : public TppCustomText {
public:
    explicit TppSystemVariable(TppReport* owner);
    const char* ClassName() const override { return "TppSystemVariable"; }

    TppSystemVarType VarType = vtPageNo;
    // Whether the text needs the page count (held pages until the count is known).
    bool NeedsPageCount() const { return VarType == vtPageSet || VarType == vtPageSetDesc || VarType == vtPageCount; }

    void DefineProperties(TppFiler& filer) override;
};

// A data calculation: sum, count, minimum, maximum or average of a field, reset per group.
class TppDBCalc : public TppCustomText {
public:
    explicit TppDBCalc(TppReport* owner);
    const char* ClassName() const override { return "TppDBCalc"; }

    std::string DataField;
    TppDBPipeline* DataPipeline = nullptr;
    TppDBCalcType DBCalcType = dcSum;
    TppGroup* ResetGroup = nullptr;
    bool BlankWhenZero = false;
    Variant Value;  // run time

    void DefineProperties(TppFiler& filer) override;
};

class TppMemo : public TppComponent {
public:
    explicit TppMemo(TppReport* owner);
    const char* ClassName() const override { return "TppMemo"; }

    std::vector<std::string> Lines;
    // The item key of a page header or footer memo: a designed name kept apart from the lines, never
    // printed (unlike a label's Caption(), which is its text).
    std::string Caption;
    // The text as designed, kept by the report's logic at its first fill so that every page merges into
    // it again; run time, never saved, gone with the memo.
    std::optional<std::string> KeptText;
    // The lines joined by CR LF; SetText splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(std::string_view text);

    TppTextAlignment TextAlignment = taLeftJustified;  // taFullJustified spreads the words
    bool WordWrap = true;
    bool CharWrap = false;
    bool Stretch = false;
    bool Transparent = false;
    TColor Color = 0xFFFFFF;
    float BottomOffset = 0;
    bool KeepTogether = false;
    TNotifyEvent OnPrint;

    void DefineProperties(TppFiler& filer) override;
};

class TppDBMemo : public TppMemo {
public:
    explicit TppDBMemo(TppReport* owner);
    const char* ClassName() const override { return "TppDBMemo"; }

    std::string DataField;
    TppDBPipeline* DataPipeline = nullptr;

    void DefineProperties(TppFiler& filer) override;
};

class TppCheckBox : public TppComponent {
public:
    explicit TppCheckBox(TppReport* owner);
    const char* ClassName() const override { return "TppCheckBox"; }

    bool Checked = false;
    bool Transparent = true;
    TNotifyEvent OnPrint;

    void DefineProperties(TppFiler& filer) override;
};

class TppDBCheckBox : public TppCheckBox {
public:
    explicit TppDBCheckBox(TppReport* owner);
    const char* ClassName() const override { return "TppDBCheckBox"; }

    std::string DataField;
    TppDBPipeline* DataPipeline = nullptr;

    void DefineProperties(TppFiler& filer) override;
};

class TppImage : public TppComponent {
public:
    explicit TppImage(TppReport* owner);
    const char* ClassName() const override { return "TppImage"; }

    // The picture (shared with the pages it is drawn on); empty when none.
    const std::shared_ptr<const TppPicture>& Picture() const { return picture_; }
    void SetPicture(std::shared_ptr<const TppPicture> picture);
    // Raise qv::Exception naming the file (or "stream") when the bytes are no picture we read.
    void LoadFromFile(const std::string& path);
    void LoadFromBytes(std::string bytes);
    void Clear() { SetPicture(nullptr); }

    bool AutoSize() const { return auto_size_; }
    // On: the size becomes the picture's pixel size at 96 per inch, now and for each new picture.
    void SetAutoSize(bool on);
    bool Stretch = false;              // fill the component's rectangle
    bool MaintainAspectRatio = true;   // while stretching
    bool Center = false;
    bool DirectDraw = false;           // kept for templates; drawing is the same either way
    bool Transparent = false;
    TNotifyEvent OnPrint;

    void DefineProperties(TppFiler& filer) override;

private:
    void FitToPicture();
    std::shared_ptr<const TppPicture> picture_;
    bool auto_size_ = false;
};

class TppShape : public TppComponent {
public:
    explicit TppShape(TppReport* owner);
    const char* ClassName() const override { return "TppShape"; }

    TppShapeType Shape = stRectangle;
    TBrush Brush;
    TPen Pen;

    void DefineProperties(TppFiler& filer) override;
};

class TppLine : public TppComponent {
public:
    explicit TppLine(TppReport* owner);
    const char* ClassName() const override { return "TppLine"; }

    TppLinePosition Position = lpTop;
    float Weight = 0.75f;  // points
    TppLineStyle Style = lsSingle;
    TPen Pen;
    TBrush Brush;

    void DefineProperties(TppFiler& filer) override;
};

}  // namespace qv
