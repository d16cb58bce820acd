/*
 * Moves report components between bands and regions, fits texts and pictures to their content, and
 * files the settings of each class. Placement is recorded in the component's band_ and region_
 * pointers, the band's list and the region's list, and these have to agree. SetBand and SetRegion
 * update them together; the band's list decides the z-order and SortRegionObjects carries it into
 * the region's list. A derived DefineProperties calls its base class before naming its own
 * settings, which keeps the property order fixed. Filing works on the fields directly, so it does
 * not set off the automatic sizing of SetText and SetPicture.
 */
#include "platform/report/TppComponent.h"

#include <algorithm>

#include "platform/report/TextMetrics.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppFiler.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace tppcomponent_detail {

// Removes the pointer only, the component itself lives on. A component that is not in the list
// leaves it unchanged.
void EraseFrom(std::vector<TppComponent*>& list, const TppComponent* c) {
    auto it = std::find(list.begin(), list.end(), c);
    if (it != list.end()) list.erase(it);
}

// Whether c sits in the region, directly or in a region inside it.
bool IsInside(const TppComponent* c, const TppRegion* region) {
    // Starts at the parent, so a region does not count as inside itself. The climb ends because
    // SetRegion refuses cycles.
    for (const TppRegion* r = c->Region(); r != nullptr; r = r->Region())
        if (r == region) return true;
    return false;
}

// What a region holds, also inside its regions, in the region's order (for a region out of any band).
void CollectInside(const TppRegion& region, std::vector<TppComponent*>& out) {
    for (TppComponent* c : region.Objects()) {
        out.push_back(c);
        // Going down right after adding the region puts it ahead of its contents: a region holding
        // A, an inner region S with B, and C yields A, S, B, C.
        if (const auto* inner = dynamic_cast<const TppRegion*>(c)) CollectInside(*inner, out);
    }
}

}  // namespace tppcomponent_detail

TppComponent::TppComponent(TppReport* owner) : owner_(owner) {}

// Destruction does not unlink the component from its band or region; SetBand(nullptr) does that
// while those lists still exist.
TppComponent::~TppComponent() = default;

void TppComponent::SetName(std::string name) {
    // A change of letter case alone, such as "Total" to "TOTAL", skips the lookup below, which
    // would find this very component and raise.
    if (SameText(name, name_)) {
        name_ = std::move(name);
        return;
    }
    // Empty names are exempt from the check, so several components may be unnamed. The exception
    // comes before the assignment and leaves the old name in place.
    if (!name.empty() && owner_ != nullptr && owner_->FindComponent(name) != nullptr)
        throw Exception("A component named " + name + " already exists");
    name_ = std::move(name);
}

void TppComponent::SetBand(TppBand* band) {
    // Leaving the region comes first and happens even when the band stays the same, since a
    // region's components share its band.
    if (region_ != nullptr) {
        tppcomponent_detail::EraseFrom(region_->objects_, this);
        region_ = nullptr;
    }
    // A region takes the components inside it along, keeping their order in front of it; out of
    // any band they wait in it for the band it gets.
    std::vector<TppComponent*> children;
    // Only a region that changes bands has contents to bring along; for other components children
    // stays empty.
    if (auto* self = dynamic_cast<TppRegion*>(this); self != nullptr && band_ != band) {
        if (band_ != nullptr) {
            // The band's list is flat and also holds the contents of nested regions, so one pass
            // finds them all, already in z-order.
            for (TppComponent* c : band_->objects_)
                if (tppcomponent_detail::IsInside(c, self)) children.push_back(c);
        } else {
            tppcomponent_detail::CollectInside(*self, children);
        }
    }
    // Erasing has to wait until the children are collected, because the collection above reads
    // this same list.
    if (band_ != nullptr) {
        tppcomponent_detail::EraseFrom(band_->objects_, this);
        for (TppComponent* c : children) tppcomponent_detail::EraseFrom(band_->objects_, c);
    }
    band_ = band;
    if (band_ != nullptr) band_->objects_.push_back(this);
    // Only band_ changes for the children; their region_ and the region's own list stay as they
    // are. Moving region R with A and B out of R, A, X, B leaves X behind and appends R, A, B to
    // the new band. With a null band they are just detached.
    for (TppComponent* c : children) {
        if (band_ != nullptr) band_->objects_.push_back(c);
        c->band_ = band_;
    }
}

void TppComponent::SetRegion(TppRegion* region) {
    if (region == region_) return;
    // Climbs from the target region to the outermost one. If S lies in R, placing R into S meets R
    // on the way up and raises, as does placing R into itself. This runs before any list is
    // touched, so a refused move changes nothing.
    for (TppRegion* r = region; r != nullptr; r = r->Region())
        if (r == this) throw Exception("Region " + name_ + " cannot be placed inside itself");
    if (region_ != nullptr) {
        tppcomponent_detail::EraseFrom(region_->objects_, this);
        region_ = nullptr;
    }
    // Leaving a region this way keeps the band and the position in its z-order.
    if (region == nullptr) return;
    // Within the same band this is skipped, so the component keeps its z-order position; coming
    // from another band it lands at the front. It has to precede the assignment of region_, which
    // SetBand would clear again.
    if (region->band_ != band_ || band_ == nullptr) SetBand(region->band_);
    region_ = region;
    region->objects_.push_back(this);
    // The component was appended last, but its place in the band decides: with A, B, C in the
    // band, adding A to a region holding B, C gives A, B, C. Without a band the region keeps the
    // order of insertion.
    if (band_ != nullptr) band_->SortRegionObjects(*region);
}

void TppComponent::BringToFront() {
    if (band_ == nullptr) return;
    tppcomponent_detail::EraseFrom(band_->objects_, this);
    band_->objects_.push_back(this);
    // The region's list is a separate copy of the order, so it has to be sorted again after each
    // move within the band.
    if (region_ != nullptr) band_->SortRegionObjects(*region_);
}

// Index 0 is the back of the z-order, so this is BringToFront with the insertion at the other end.
void TppComponent::SendToBack() {
    if (band_ == nullptr) return;
    tppcomponent_detail::EraseFrom(band_->objects_, this);
    band_->objects_.insert(band_->objects_.begin(), this);
    if (region_ != nullptr) band_->SortRegionObjects(*region_);
}

void TppComponent::DefineProperties(TppFiler& f) {
    f.Text("UserName", UserName);
    // Takes the whole component instead of a field, as belonging to a region involves the lists of
    // region and band besides the pointer.
    f.RegionOf("Region", *this);
    f.Single("Left", Left);
    f.Single("Top", Top);
    f.Single("Width", Width);
    f.Single("Height", Height);
    f.Boolean("Visible", Visible);
    f.Integer("Tag", Tag);
    f.Boolean("Save", Save);
    f.Integer("SaveOrder", SaveOrder);
    f.Boolean("ParentWidth", ParentWidth);
    f.Boolean("ParentHeight", ParentHeight);
    f.Boolean("StretchWithParent", StretchWithParent);
    f.Font("Font", Font);
}

// --- regions ---

TppRegion::TppRegion(TppReport* owner) : TppComponent(owner) {}

TppRegion::~TppRegion() = default;

// Looks only at the components directly in this region. Those inside a nested region are in that
// region's list, unlike in TppBand::FindObject, which sees them all.
TppComponent* TppRegion::FindObject(std::string_view name) const {
    for (TppComponent* c : objects_)
        if (SameText(c->Name(), name)) return c;
    return nullptr;
}

TppComponent* TppRegion::FindObjectByPrefix(std::string_view prefix) const {
    for (TppComponent* c : objects_)
        if (StartsText(prefix, c->Name())) return c;
    return nullptr;
}

void TppRegion::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    f.Text("Caption", Caption);
    f.Boolean("Transparent", Transparent);
    f.Brush("Brush", Brush);
    f.Pen("Pen", Pen);
    f.Boolean("Stretch", Stretch);
    f.Boolean("KeepTogether", KeepTogether);
    f.Boolean("ReprintOnOverFlow", ReprintOnOverFlow);
    f.Single("OverFlowOffset", OverFlowOffset);
    f.Single("BottomOffset", BottomOffset);
    f.Event("OnPrint", OnPrint);
}

// --- texts ---

TppCustomText::TppCustomText(TppReport* owner) : TppComponent(owner) {}

// With automatic sizing on, each new text changes the size at once; otherwise Width and Height
// stay as set.
void TppCustomText::SetText(std::string text) {
    text_ = std::move(text);
    if (auto_size_) FitToText();
}

void TppCustomText::SetAutoSize(bool on) {
    auto_size_ = on;
    if (on) FitToText();
}

void TppCustomText::FitToText() {
    try {
        // Wrapping needs a width to wrap at, so with a Width of 0 the text is measured unwrapped
        // and gets both dimensions from that.
        if (WordWrap && Width > 0) {
            Height = MeasureText(Font, text_, Width).Height;
            return;
        }
        TppTextExtent e = MeasureText(Font, text_);
        Width = e.Width;
        Height = e.Height;
    } catch (const Exception&) {
        // Sizing never fails: without the engine's fonts an average character width stands in.
        float em = (Font.Size > 0 ? Font.Size : 10.0f) / 72.0f;
        // Sizes are in inches, at 72 points each. Five characters at 10 points give an em of about
        // 0.139, a width of about 0.38 and a height of about 0.16. A wrapped text keeps its width
        // here too.
        Width = WordWrap && Width > 0 ? Width : 0.55f * em * static_cast<float>(text_.size());
        Height = 1.15f * em;
    }
}

void TppCustomText::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    // Only designed text is filed; text produced during generation is not part of the template.
    if (TextIsDesigned()) {
        std::string text = text_;
        f.Text("Caption", text);
        text_ = std::move(text);
    }
    bool auto_size = auto_size_;
    f.Boolean("AutoSize", auto_size);
    auto_size_ = auto_size;  // the loaded size is kept as saved
    f.Boolean("WordWrap", WordWrap);
    f.Boolean("CharWrap", CharWrap);
    f.Enum("TextAlignment", TextAlignment);
    f.Boolean("Transparent", Transparent);
    f.Color("Color", Color);
    f.Text("DisplayFormat", DisplayFormat);
    f.Enum("DataType", DataType);
    f.Event("OnPrint", OnPrint);
    f.Event("OnGetText", OnGetText);
}

TppLabel::TppLabel(TppReport* owner) : TppCustomText(owner) {}

TppDBText::TppDBText(TppReport* owner) : TppCustomText(owner) {}

void TppDBText::DefineProperties(TppFiler& f) {
    TppCustomText::DefineProperties(f);
    f.Text("DataField", DataField);
    f.PipelineRef("DataPipeline", DataPipeline);
    f.Boolean("BlankWhenZero", BlankWhenZero);
}

TppVariable::TppVariable(TppReport* owner) : TppCustomText(owner) {}

// Value is computed at run time and not filed; the two component references name the group or
// pipeline that calculation and reset depend on.
void TppVariable::DefineProperties(TppFiler& f) {
    TppCustomText::DefineProperties(f);
    f.Enum("CalcType", CalcType);
    f.ObjectRef("CalcComponent", CalcComponent);
    f.Enum("ResetType", ResetType);
    f.ObjectRef("ResetComponent", ResetComponent);
    f.Boolean("BlankWhenZero", BlankWhenZero);
    f.Event("OnCalc", OnCalc);
}

TppSystemVariable::TppSystemVariable(TppReport* owner) : TppCustomText(owner) {}

void TppSystemVariable::DefineProperties(TppFiler& f) {
    TppCustomText::DefineProperties(f);
    f.Enum("VarType", VarType);
}

TppDBCalc::TppDBCalc(TppReport* owner) : TppCustomText(owner) {}

void TppDBCalc::DefineProperties(TppFiler& f) {
    TppCustomText::DefineProperties(f);
    f.Text("DataField", DataField);
    f.PipelineRef("DataPipeline", DataPipeline);
    f.Enum("DBCalcType", DBCalcType);
    f.GroupRef("ResetGroup", ResetGroup);
    f.Boolean("BlankWhenZero", BlankWhenZero);
}

// --- memos ---

TppMemo::TppMemo(TppReport* owner) : TppComponent(owner) {}

std::string TppMemo::Text() const {
    std::string out;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        // The separator goes before every line but the first, so the result has no trailing line
        // break, and no lines give an empty string.
        if (i > 0) out += "\r\n";
        out += Lines[i];
    }
    return out;
}

void TppMemo::SetText(std::string_view text) {
    Lines.clear();
    // Leaves no lines at all, and also guards the text.back() call below, which needs at least one
    // character.
    if (text.empty()) return;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            Lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise count as a second break and add
            // an empty line.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += ch;
        }
    }
    // A text ending in a line break has no empty last line, as a string list reads it.
    char last = text.back();
    // "a\r\nb\r\n" and "a\r\nb" both give a and b, while "a\n\nb" keeps its empty middle line.
    if (last != '\r' && last != '\n') Lines.push_back(std::move(line));
}

void TppMemo::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    f.Lines("Lines", Lines);
    f.Enum("TextAlignment", TextAlignment);
    f.Boolean("WordWrap", WordWrap);
    f.Boolean("CharWrap", CharWrap);
    f.Boolean("Stretch", Stretch);
    f.Boolean("Transparent", Transparent);
    f.Color("Color", Color);
    f.Single("BottomOffset", BottomOffset);
    f.Boolean("KeepTogether", KeepTogether);
    f.Event("OnPrint", OnPrint);
    // Written only when set, so templates of memos without one read and write as before.
    if (f.Reading() || !Caption.empty()) f.Text("Caption", Caption);
}

TppDBMemo::TppDBMemo(TppReport* owner) : TppMemo(owner) {}

void TppDBMemo::DefineProperties(TppFiler& f) {
    TppMemo::DefineProperties(f);
    f.Text("DataField", DataField);
    f.PipelineRef("DataPipeline", DataPipeline);
}

// --- check boxes ---

TppCheckBox::TppCheckBox(TppReport* owner) : TppComponent(owner) {}

void TppCheckBox::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    f.Boolean("Checked", Checked);
    f.Boolean("Transparent", Transparent);
    f.Event("OnPrint", OnPrint);
}

TppDBCheckBox::TppDBCheckBox(TppReport* owner) : TppCheckBox(owner) {}

void TppDBCheckBox::DefineProperties(TppFiler& f) {
    TppCheckBox::DefineProperties(f);
    f.Text("DataField", DataField);
    f.PipelineRef("DataPipeline", DataPipeline);
}

// --- pictures, shapes, lines ---

TppImage::TppImage(TppReport* owner) : TppComponent(owner) {}

void TppImage::SetPicture(std::shared_ptr<const TppPicture> picture) {
    picture_ = std::move(picture);
    if (auto_size_) FitToPicture();
}

// The picture is read before SetPicture runs, so a file that raises leaves the current picture and
// size untouched.
void TppImage::LoadFromFile(const std::string& path) { SetPicture(TppPicture::FromFile(path)); }

void TppImage::LoadFromBytes(std::string bytes) { SetPicture(TppPicture::FromBytes(std::move(bytes))); }

void TppImage::SetAutoSize(bool on) {
    auto_size_ = on;
    if (on) FitToPicture();
}

void TppImage::FitToPicture() {
    // Without a picture the size stays, so Clear() does not collapse the component even when
    // automatic sizing is on.
    if (!picture_) return;
    // The font's resolution sets the scale, with 96 when it is not positive: 192 pixels then
    // become 2 inches.
    float ppi = Font.PixelsPerInch > 0 ? static_cast<float>(Font.PixelsPerInch) : 96.0f;
    Width = static_cast<float>(picture_->PixelWidth()) / ppi;
    Height = static_cast<float>(picture_->PixelHeight()) / ppi;
}

void TppImage::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    f.Picture("Picture", picture_);
    bool auto_size = auto_size_;
    f.Boolean("AutoSize", auto_size);
    // Set directly and not through SetAutoSize, so a loaded image keeps its saved Width and
    // Height.
    auto_size_ = auto_size;
    f.Boolean("Stretch", Stretch);
    f.Boolean("MaintainAspectRatio", MaintainAspectRatio);
    f.Boolean("Center", Center);
    f.Boolean("DirectDraw", DirectDraw);
    f.Boolean("Transparent", Transparent);
    f.Event("OnPrint", OnPrint);
}

TppShape::TppShape(TppReport* owner) : TppComponent(owner) {}

void TppShape::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    f.Enum("Shape", Shape);
    f.Brush("Brush", Brush);
    f.Pen("Pen", Pen);
}

TppLine::TppLine(TppReport* owner) : TppComponent(owner) {}

void TppLine::DefineProperties(TppFiler& f) {
    TppComponent::DefineProperties(f);
    f.Enum("Position", Position);
    f.Single("Weight", Weight);
    f.Enum("Style", Style);
    f.Pen("Pen", Pen);
    f.Brush("Brush", Brush);
}

}  // namespace qv
