#pragma once
// What generation hands to devices: per page, the draw commands in painting order. Positions are
// inches from the paper's top left corner.
#include <memory>
#include <string>
#include <vector>

#include "platform/report/ReportTypes.h"

namespace qv {

class TppPicture;

enum class TppDrawKind : std::uint8_t { dkText, dkMemo, dkShape, dkLine, dkImage, dkCheckBox };
using enum TppDrawKind;

struct TppDrawCommand {
    TppDrawKind Kind = dkText;
    std::string ComponentName;  // the component drawn, empty for texts of the engine (no-data message)
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;

    // Texts and memos (a memo's lines joined by LF).
    std::string Text;
    TFont Font;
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
};

struct TppPage {
    int AbsolutePageNo = 0;  // from 1 over the whole report
    int PageNo = 0;          // from 1 in the current page set
    bool LastPage = false;
    float PaperWidth = 0;
    float PaperHeight = 0;
    TPrinterOrientation Orientation = poPortrait;
    std::vector<TppDrawCommand> DrawCommands;
};

}  // namespace qv
