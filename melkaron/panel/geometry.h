// Where everything sits on the 800x600 panel: every control's rectangle and
// the areas the panel paints itself. The view places its controls from it
// and the skin draws the background's cut-outs and scales around the same
// rectangles.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace melkaron::geometry {

constexpr int kPanelWidth = 800;
constexpr int kPanelHeight = 600;
// Free room under the program list, left of the maker's mark.
constexpr QRect kHintRect{406, 528, 282, 66};
// Drop-down lists are one row high on screen; the open list takes its own
// height.
constexpr int kComboHeight = 21;

struct Placement {
    int id;
    QRect rect;
};

// Spin buttons sit at the right edge of their text boxes and take their
// width from them, so only the boxes are listed.
constexpr Placement kLayout[] = {
    {1004, {70, 3, 26, 26}},
    {1001, {33, 34, 26, 177}},
    {1002, {90, 34, 26, 177}},
    {1042, {6, 240, 52, 16}},
    {1044, {67, 240, 50, 16}},
    // Wide enough for the longest kind, "Stereo Triplet Echo".
    {1058, {151, 63, 120, kComboHeight}},
    {1059, {298, 63, 98, kComboHeight}},
    {1146, {175, 35, 145, 25}},
    {1126, {325, 38, 70, 18}},
    {1057, {125, 85, 270, 120}},
    {1016, {125, 210, 270, 29}},
    {1190, {173, 243, 27, 21}},
    {1191, {204, 243, 27, 21}},
    {1192, {235, 243, 27, 21}},
    {1193, {266, 243, 27, 21}},
    {1194, {297, 243, 27, 21}},
    {1197, {328, 243, 27, 21}},
    {1198, {359, 243, 27, 21}},
    {1195, {300, 243, 45, 21}},
    {1196, {350, 243, 45, 21}},
    {1006, {72, 453, 28, 68}},
    {1007, {169, 453, 28, 68}},
    {1009, {267, 453, 28, 68}},
    {1008, {364, 453, 28, 68}},
    {1047, {5, 476, 64, 18}},
    {1048, {102, 476, 64, 18}},
    {1050, {200, 476, 64, 18}},
    {1049, {297, 476, 64, 18}},
    {1147, {5, 500, 60, 18}},
    {1149, {102, 500, 60, 18}},
    {1153, {200, 500, 64, 18}},
    {1151, {297, 500, 60, 18}},
    {1023, {435, 32, 24, 150}},
    {1021, {495, 32, 24, 150}},
    {1022, {550, 32, 24, 150}},
    {1018, {614, 32, 24, 130}},
    {1445, {680, 32, 24, 130}},
    {1019, {750, 32, 24, 130}},
    {1043, {405, 200, 50, 18}},
    {1069, {470, 200, 44, 18}},
    {1070, {520, 200, 44, 18}},
    {1066, {580, 178, 65, 18}},
    {1446, {650, 178, 65, 18}},
    {1067, {720, 178, 65, 18}},
    {1166, {580, 200, 65, 18}},
    {1443, {650, 200, 65, 18}},
    {1164, {720, 200, 65, 18}},
    {1423, {470, 231, 80, 18}},
    {1116, {620, 231, 18, 18}},
    {1115, {650, 231, 18, 18}},
    {1114, {680, 231, 18, 18}},
    {1081, {460, 263, 270, 30}},
    {1111, {730, 267, 50, 18}},
    {1137, {404, 328, 300, 195}},
    {1138, {710, 335, 70, 22}},
    {1139, {710, 361, 70, 22}},
    {1140, {710, 387, 70, 22}},
    {1105, {710, 413, 70, 22}},
    {1141, {710, 439, 70, 22}},
    {1224, {710, 465, 70, 22}},
    {1225, {710, 491, 70, 22}},
};

// Keyboard order: the MIC half top to bottom, its EQ bands left to right as
// they stand (bands 1, 2, 4, 3), then the music half, the pitch buttons
// flat, natural, sharp, and the program list with its buttons.
constexpr int kTabOrder[] = {
    1004, 1001, 1042, 1002, 1044, 1146, 1058, 1059, 1057, 1016, 1190, 1191, 1192, 1193,
    1194, 1197, 1198, 1047, 1147, 1006, 1048, 1149, 1007, 1050, 1153, 1009, 1049, 1151,
    1008, 1023, 1043, 1021, 1069, 1022, 1070, 1018, 1066, 1166, 1445, 1446, 1443, 1019,
    1067, 1164, 1423, 1116, 1115, 1114, 1081, 1137, 1138, 1139, 1140, 1105, 1224, 1225,
};

constexpr QRect rectOf(int id) {
    for (const Placement& p : kLayout) {
        if (p.id == id) return p.rect;
    }
    return QRect();
}

// Painted areas.
constexpr QRect kEqGraphRect{2, 270, 397, 180};
constexpr QRect kTabRect{404, 306, 110, 20};
// The tab's halves, right and bottom edges excluded.
constexpr QRect kUserTab{404, 306, 55, 20};
constexpr QRect kPresetTab{459, 306, 55, 20};
constexpr QPoint kPitchPicturePos{745, 231};
constexpr QSize kPitchPictureSize{25, 16};
constexpr QRect kPitchRect{kPitchPicturePos, kPitchPictureSize};

}  // namespace melkaron::geometry
