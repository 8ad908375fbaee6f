// The panel's pictures, drawn in code: the two 800x600 backgrounds, the
// program tab, the feedback and pitch buttons, the pitch display, the program
// list icons and the MIC equaliser graph.
#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <memory>

#include "melkaron/core/eqcurve.h"
#include "melkaron/panel/geometry.h"

class QPainter;
class QStyle;

namespace melkaron {

enum class PitchButton { Sharp, Natural, Flat };

class Skin {
public:
    Skin();
    ~Skin();
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // Where the program keeps finished backgrounds between runs (empty, the
    // default: nowhere). A later start paints the kept one at once and draws
    // it afresh a moment afterwards; if that differs (other fonts, another
    // Qt), the fresh one replaces it on the screen and on disk.
    static void setCacheDirectory(const QString& directory);
    // The file a background is kept in; empty without a directory.
    static QString cacheFile(bool english);

    // Length along the travel of the fader knob that the scale marks of the
    // background assume: the knob's centre runs from half a knob inside one
    // end of the slider rectangle to half a knob inside the other.
    static constexpr int kFaderKnobLength = 11;

    // Background for the panel's client area; cached, so cheap to call on
    // every erase.
    QPixmap background(bool english);
    // 110x20, left half USER, right half Preset.
    QPixmap tabPicture(bool presetMode, bool english);
    // 23x21 tick, red while feedback suppression is on.
    QPixmap feedbackPicture(bool on);
    // 18x18 face of the sharp, natural or flat button.
    QPixmap pitchButton(PitchButton which, bool pressed);
    // 25x16 display of pitch 0..14 (b7..b1, natural, #1..#7); other values
    // are clamped into that range.
    QPixmap pitchPicture(int pitch);
    // Program list icon: a coloured grid for a slot in use, a blank page for
    // an empty one; 32x32 when `large`, else 16x16.
    QPixmap programIcon(bool inUse, bool large);
    QIcon programIconSet(bool inUse);

    // The EQ graph as copied to the panel: the top-left 397x180 of the
    // 520x210 off-screen drawing. `gains` and `freqs` are the record's
    // `mic_eq_gain` and `mic_eq_freq` values of bands 1..4.
    static QImage eqGraphImage(const std::array<int, kEqBands>& gains,
                               const std::array<int, kEqBands>& freqs, bool locked);
    // Draws eqGraphImage() at its place on the panel.
    static void paintEqGraph(QPainter& painter, const std::array<int, kEqBands>& gains,
                             const std::array<int, kEqBands>& freqs, bool locked);

    // The style of every fader, either orientation: a knob kFaderKnobLength
    // long, inset 2 px across, that runs the whole slider rectangle, so that
    // it lines up with the background's scale marks; the groove drawn on the
    // sliders' dark-grey ground. Everything else comes from the application's
    // style. One for all faders, owned by the application.
    static QStyle* faderStyle();
    // Where the keyboard is: a frame just inside a fader or a skinned button.
    static void drawFocusFrame(QPainter& painter, const QRect& rect);

private:
    QHash<quint32, QPixmap> m_cache;
    // Ends the later check with the skin.
    std::unique_ptr<QObject> m_context;
};

}  // namespace melkaron
