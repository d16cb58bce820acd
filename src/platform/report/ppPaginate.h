#pragma once
// A band laid out for printing: its draw commands in band coordinates, grown by stretching memos
// and regions, and where the band may be cut when it does not fit on the page.
// - Stretching happens only in bands of dynamic height; a component below a stretching one moves
//   down by its growth, a region with Stretch grows to its content, ParentHeight and
//   StretchWithParent follow the region.
// - A band of dynamic height may be cut: a stretching memo between lines, a stretching region
//   between its parts; a KeepTogether memo or region, every other component and a band of static
//   height are never cut (unless a fresh page cannot hold them).
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/TppPage.h"

namespace qv {

class TppBand;
class TppComponent;
class TppRegion;

// What a component is, found once per band and pass instead of at every row.
enum class TppPrintKind : std::uint8_t {
    Region, Label, DBText, Variable, SystemVariable, DBCalc, Text, Memo, DBMemo, CheckBox, DBCheckBox, Image,
    Shape, Line, Other
};
TppPrintKind PrintKindOf(const TppComponent& c);

// A band's components with their kinds and the position of the region holding each (-1: none).
struct TppBandPlan {
    std::vector<TppComponent*> Objects;
    std::vector<TppPrintKind> Kinds;
    std::vector<int> Parents;
    static TppBandPlan Of(const TppBand& band);
    // Whether the band still holds the same components in the same regions.
    bool Matches(const TppBand& band) const;
};

struct TppLaidItem {
    enum Kind : std::uint8_t {
        Fixed,  // printed whole, in the part where it starts
        Lines,  // a memo's lines, cut between lines
        Frame   // a region's background or a parent-sized shape or line: clipped to each part
    };
    TppDrawCommand Cmd;  // Top in band coordinates
    Kind ItemKind = Fixed;
    const TppComponent* Source = nullptr;
    TppPrintKind SourceKind = TppPrintKind::Other;
    // The outermost region holding the item (nullptr: the band itself).
    const TppRegion* TopRegion = nullptr;
    // Repeated on each later part of its region (ReprintOnOverFlow).
    bool Reprint = false;
    float LineHeight = 0;
    std::vector<std::string> LineTexts;
    float Bottom() const { return Cmd.Top + Cmd.Height; }
};

// A span that no cut may cross: a component printed whole or a KeepTogether region.
struct TppKeepSpan {
    float Top = 0;
    float Bottom = 0;
    bool Region = false;  // a KeepTogether region: given up when even a fresh page cannot hold it
};

// Where a region lies in the band, for what goes on on the next page.
struct TppRegionSpan {
    const TppRegion* Region = nullptr;
    float Top = 0;
    float Bottom = 0;
};

class TppBandLayout {
public:
    std::vector<TppLaidItem> Items;
    std::vector<TppKeepSpan> Keeps;
    std::vector<TppRegionSpan> Regions;  // the outermost regions
    float Height = 0;

    // The lowest cut in (from, limit] that splits nothing it may not split; `from` when none.
    // Relaxed: KeepTogether regions may be cut too.
    float BestCut(float from, float limit, bool relaxed) const;
    // The commands of the part [from, cut), moved so that band position `from` lands on y.
    void EmitPart(float from, float cut, float y, std::vector<TppDrawCommand>& out,
                  std::vector<const TppLaidItem*>* sources = nullptr) const;
    // The whole band at y, its commands moved out (the layout is spent).
    void EmitAll(float y, std::vector<TppDrawCommand>& out, std::vector<const TppLaidItem*>* sources = nullptr);
    // Whether anything is still to be printed from the band position on.
    bool HasContentFrom(float at) const;
    // The region whose content runs across the band position (nullptr: none).
    const TppRegion* RegionAcross(float at) const;
};

// Lays out the band's visible components (texts as they are set now) across the given width.
TppBandLayout LayoutBand(const TppBand& band, const TppBandPlan& plan, float band_width);
inline TppBandLayout LayoutBand(const TppBand& band, float band_width) {
    return LayoutBand(band, TppBandPlan::Of(band), band_width);
}

// The memo's text broken into the lines it prints (word wrap at its width when it wraps).
std::vector<std::string> MemoPrintLines(const TppFont& font, const std::vector<std::string>& lines, float width,
                                        bool word_wrap);
// A text broken at its line breaks (LF, CR LF) and, with word wrap, where the width runs out.
std::vector<std::string> TextPrintLines(const TppFont& font, std::string_view text, float width, bool word_wrap);

}  // namespace qv
