#pragma once
// What generation hands to devices: per page, the draw commands in painting order. Positions are
// inches from the paper's top left corner.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/ReportTypes.h"

namespace qv {

class TppPicture;

enum class TppDrawKind : std::uint8_t { dkText, dkMemo, dkShape, dkLine, dkImage, dkCheckBox, dkOutline };
using enum TppDrawKind;

// The kind of band a command was printed in; bkNone for what the engine draws itself.
enum class TppBandKind : std::uint8_t {
    bkNone, bkPageStyle, bkTitle, bkHeader, bkGroupHeader, bkDetail, bkGroupFooter, bkSummary, bkFooter
};
using enum TppBandKind;

// The name of a page-number variable's kind ("vtPageSetDesc") and back; false for another name.
std::string_view SystemVarTypeName(TppSystemVarType type);
bool SystemVarTypeFromName(std::string_view name, TppSystemVarType& type);

// A box in page inches.
struct TppBox {
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
    bool operator==(const TppBox&) const = default;
};

// One entry of the report's outline: a group's break value and the absolute number of the page
// where the group began, with the entries of its inner groups.
struct TppOutlineNode {
    std::string Caption;
    int PageNo = 0;
    std::vector<TppOutlineNode> Children;
    bool operator==(const TppOutlineNode&) const = default;
};
using TppOutline = std::vector<TppOutlineNode>;

struct TppDrawCommand {
    TppDrawKind Kind = dkText;
    std::string ComponentName;  // the component drawn, empty for texts of the engine (no-data message)
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
    // Devices draw nothing of the command outside this box (page inches).
    TppBox Clip;

    // Where it was printed: the band's kind, the band's printing in the job (from 1; commands of
    // one printed band share it, 0 for the engine's own), the band's Save flag, the data row
    // (from 1, 0 outside the rows) and its component's Save flag and save order.
    TppBandKind BandKind = bkNone;
    int BandPrintNo = 0;
    bool BandSave = false;
    int RecordNo = 0;
    bool Save = false;
    int SaveOrder = -1;

    // Texts and memos (a memo's lines joined by LF), and the lines as they print: broken where the
    // text holds a line break and, with word wrap, where the measured width runs out. Devices draw
    // Lines, one line height apart.
    std::string Text;
    std::vector<std::string> Lines;
    // A page-number variable's text: its kind, for whoever renumbers pages later.
    std::optional<TppSystemVarType> SystemVarType;
    TppFont Font;
    TppTextAlignment TextAlignment = taLeftJustified;
    bool WordWrap = false;
    bool Transparent = true;
    TColor Color = 0xFFFFFF;  // background when not transparent

    // Shapes, lines and region backgrounds.
    TBrush Brush;
    TPen Pen;
    TppShapeType Shape = stRectangle;
    TppLinePosition LinePosition = lpTop;
    TppLineStyle LineStyle = lsSingle;
    float Weight = 0;  // points

    // Pictures.
    std::shared_ptr<const TppPicture> Picture;
    bool Stretch = false;
    bool MaintainAspectRatio = true;
    bool Center = false;

    // Check boxes.
    bool Checked = false;

    // Outlines: the tree of group break values so far (top level first), shared between pages
    // while it does not change.
    std::shared_ptr<const TppOutline> Outline;
};

struct TppPage {
    int AbsolutePageNo = 0;  // from 1 over the whole report
    int PageNo = 0;          // from 1 in the current page set
    bool RequestedPage = true;  // inside the pages asked for (generation asks for all)
    bool MessagePage = false;   // sent only to show progress: devices that keep pages skip it
    bool LastPage = false;
    std::string PaperName;   // the printer set-up's paper name ("A4 210 x 297 mm")
    float PaperWidth = 0;
    float PaperHeight = 0;
    TPrinterOrientation Orientation = poPortrait;
    std::vector<TppDrawCommand> DrawCommands;
};

}  // namespace qv
