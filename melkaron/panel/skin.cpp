/*
 * Draws the panel's pictures with QPainter on 96-dpi images and hands them out as pixmaps cached
 * in m_cache: the brushed-metal background with its captions, fader scales and picture windows,
 * the tab, feedback and pitch keys, the pitch display, the program icons and the EQ graph. Each
 * Skin getter turns its arguments into a key, renders on a miss and returns the stored copy after
 * that. The background is also kept in a file between runs: a kept copy is shown at once and later
 * compared with a fresh render on a timer tied to m_context. FaderStyle, a shared proxy style,
 * draws the sliders, and its handle travel uses the same span as travelPos, so the printed scales
 * line up with the knobs.
 */
#include "melkaron/panel/skin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QRadialGradient>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"
#include "melkaron/panel/keptpicture.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {

// Images are drawn at 96 dpi whatever the screen, so point sizes give the
// same pixels everywhere.
constexpr int kDotsPerMeter = 3780;

// Base colour of the metal: brushMetal adds one signed offset per pixel to each of its three
// channels.
const QColor kPanelBase(43, 45, 49);
const QColor kSliderGround(46, 46, 46);
const QColor kGrooveDark(16, 17, 19);
const QColor kGrooveLight(74, 77, 82);
const QColor kRecessDark(18, 19, 21);
const QColor kRecessLight(82, 85, 90);
const QColor kInk(226, 229, 234);
const QColor kScaleInk(168, 173, 181);
const QColor kHeadingInk(240, 242, 245);
// Lit ink of the pitch display and of a pressed pitch key; kAmberGhost is the faint glow of unlit
// segments.
const QColor kAmber(255, 176, 48);
const QColor kAmberGhost(36, 24, 9);

// Every picture gets the 96-dpi density so that point-sized fonts come out at the same pixels.
// Opaque RGB32 images start black and images with alpha start transparent, so any pixel left
// unpainted has a known value.
QImage newImage(QSize size, QImage::Format format) {
    QImage image(size, format);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(format == QImage::Format_RGB32 ? Qt::black : Qt::transparent);
    return image;
}

// The family list is a fallback order: the first family installed is used. `cjk` switches to
// families that carry Chinese glyphs. Sizes are in pixels, which silk relies on when it shrinks
// text.
QFont uiFont(int pixelSize, bool bold = false, bool cjk = false) {
    QFont font;
    font.setFamilies(cjk ? QStringList{"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Microsoft YaHei",
                                       "SimHei", "DejaVu Sans"}
                         : QStringList{"DejaVu Sans", "Noto Sans", "Liberation Sans", "Arial"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Narrow faces for the small scale labels, where only a few pixels sit beside each tick.
QFont condensedFont(int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies({"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans Narrow", "Arial"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Deterministic noise so that every run draws the same metal.
class Noise {
public:
    // A linear congruential generator on 32 bits; unsigned overflow wraps, so the same seed gives
    // the same sequence every run.
    explicit Noise(quint32 seed) : m_state(seed) {}
    // Takes 16 bits of the new state (0..65535) and maps them onto -1..1: 0 gives -1.0, 65535
    // gives 1.0 and 32767 gives just under 0.
    double next() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<double>((m_state >> 8) & 0xFFFF) / 32767.5 - 1.0;
    }

private:
    quint32 m_state;
};

// std::lround clamped to 0..255, without the library call and without
// branches the noise would mispredict: the metal takes three per pixel and
// the first paint waits for them.
[[gnu::always_inline]] inline int roundToByte(double v) {
    // Truncation toward zero plus a correction from the remainder rounds halves away from zero, as
    // lround does. Examples: 42.6 gives 42 then 43; -0.7 gives 0 then -1, clamped to 0; 300.2
    // gives 300, clamped to 255.
    long whole = static_cast<long>(v);
    const double rest = v - static_cast<double>(whole);
    whole += static_cast<long>(rest >= 0.5) - static_cast<long>(rest <= -0.5);
    return static_cast<int>(std::clamp(whole, 0L, 255L));
}

// Adds `delta` to each channel with clamping; the result is opaque whatever the alpha of `c`. A
// negative delta darkens.
QColor shade(const QColor& c, int delta) {
    return QColor(std::clamp(c.red() + delta, 0, 255), std::clamp(c.green() + delta, 0, 255),
                  std::clamp(c.blue() + delta, 0, 255));
}

// Dark anodised aluminium with a horizontal brush grain.
void brushMetal(QImage& image) {
    const int w = image.width();
    const int h = image.height();
    constexpr int kGrain = 48;
    Noise noise(0x4d454c4bu);
    const int red = kPanelBase.red();
    const int green = kPanelBase.green();
    const int blue = kPanelBase.blue();
    // w + kGrain values so that the window raw[x..x+47] for the last pixel x = w-1 still lies
    // inside the vector.
    std::vector<double> raw(w + kGrain);
    for (int y = 0; y < h; ++y) {
        for (double& r : raw) r = noise.next();
        const double row = noise.next();
        const double light = 4.0 - 7.0 * y / h;
        double run = 0;
        // Sum of the first window, for pixel 0.
        for (int i = 0; i < kGrain; ++i) run += raw[i];
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Dividing by the square root of the window length keeps the spread of a 48-value sum
            // near that of one sample, so the 2.4 weight sets the streak strength.
            const double streak = run / std::sqrt(static_cast<double>(kGrain));
            // Slides the window after the streak is taken: pixel x uses raw[x..x+47], pixel x+1
            // gets the next value added and raw[x] dropped.
            run += raw[x + kGrain] - raw[x];
            // Total offset for this pixel; the same value goes into red, green and blue, so the
            // grain changes brightness but not hue.
            const double v = light + 2.4 * streak + 1.1 * row + 0.7 * noise.next();
            line[x] = qRgb(roundToByte(red + v), roundToByte(green + v), roundToByte(blue + v));
        }
    }
}

// A dark line with a lit line one pixel below it reads as a groove cut into the plate; the groove
// is two pixels tall.
void engraveHorizontal(QPainter& p, int x1, int x2, int y) {
    p.setPen(kGrooveDark);
    p.drawLine(x1, y, x2, y);
    p.setPen(kGrooveLight);
    p.drawLine(x1, y + 1, x2, y + 1);
}

// Same as the horizontal groove, with the lit line one pixel to the right.
void engraveVertical(QPainter& p, int x, int y1, int y2) {
    p.setPen(kGrooveDark);
    p.drawLine(x, y1, x, y2);
    p.setPen(kGrooveLight);
    p.drawLine(x + 1, y1, x + 1, y2);
}

// A cut-out one pixel outside `r`: shadowed top and left, lit bottom and right.
void recess(QPainter& p, const QRect& r, const QColor& fill) {
    // `r` itself is filled; the rim lines lie one pixel outside it, so a picture later drawn into
    // `r` leaves the rim visible.
    p.fillRect(r, fill);
    p.setPen(kRecessDark);
    p.drawLine(r.left() - 1, r.top() - 1, r.right() + 1, r.top() - 1);
    p.drawLine(r.left() - 1, r.top() - 1, r.left() - 1, r.bottom() + 1);
    p.setPen(kRecessLight);
    p.drawLine(r.left(), r.bottom() + 1, r.right() + 1, r.bottom() + 1);
    p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + 1);
}

// Silk-screen print with a faint shadow so it reads on the grain. Text too
// wide for `r` is set smaller rather than running into a control.
void silk(QPainter& p, const QRect& r, int flags, const QString& text, QFont font,
          const QColor& ink = kInk) {
    // The font comes by value, so shrinking it here does not touch the caller's copy. The loop
    // steps down one pixel at a time until the text fits the width and the height plus two pixels
    // of slack, stopping at 8 pixels even if it still overflows. A font sized in points reports -1
    // and is never shrunk.
    QFontMetrics fm(font);
    while (font.pixelSize() > 8 && (fm.boundingRect(r, flags, text).width() > r.width() ||
                                    fm.boundingRect(r, flags, text).height() > r.height() + 2)) {
        font.setPixelSize(font.pixelSize() - 1);
        fm = QFontMetrics(font);
    }
    p.setFont(font);
    // Shadow first, one pixel lower at alpha 140, then the ink on top of it.
    p.setPen(QColor(0, 0, 0, 140));
    p.drawText(r.translated(0, 1), flags, text);
    p.setPen(ink);
    p.drawText(r, flags, text);
}

// save/restore keep the antialiasing, pen and brush set here from leaking into the caller's
// painter. A lit LED adds a soft glow of radius 7 behind the socket.
void led(QPainter& p, QPointF centre, bool lit) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    if (lit) {
        QRadialGradient glow(centre, 7);
        glow.setColorAt(0, QColor(90, 255, 110, 70));
        glow.setColorAt(1, QColor(90, 255, 110, 0));
        p.setBrush(glow);
        p.drawEllipse(centre, 7, 7);
    }
    p.setBrush(QColor(8, 9, 10));
    p.drawEllipse(centre, 3.6, 3.6);
    // The gradient centre sits up and left of the LED centre so the highlight looks like light
    // from the top left.
    QRadialGradient body(centre - QPointF(0.8, 0.8), 3.2);
    body.setColorAt(0, lit ? QColor(210, 255, 200) : QColor(70, 96, 72));
    body.setColorAt(0.45, lit ? QColor(60, 220, 80) : QColor(34, 58, 38));
    body.setColorAt(1, lit ? QColor(12, 110, 30) : QColor(18, 30, 20));
    p.setBrush(body);
    p.drawEllipse(centre, 2.8, 2.8);
    p.restore();
}

// Section title: a lit LED, the title and, when `ruleEnd` is set, an engraved
// rule on to it.
void heading(QPainter& p, int x, int centreY, const QString& text, bool cjk, int ruleEnd = 0) {
    // The LED sits at x+3.5 and the title box starts at x+10, 120 pixels wide.
    led(p, QPointF(x + 3.5, centreY + 0.5), true);
    const QFont font = uiFont(cjk ? 14 : 15, true, cjk);
    const QRect box(x + 10, centreY - 11, 120, 23);
    silk(p, box, Qt::AlignLeft | Qt::AlignVCenter, text, font, kHeadingInk);
    // The rule starts 8 pixels after the title's advance; with the default ruleEnd of 0 it never
    // passes the test below, so no rule is drawn.
    const int textEnd = x + 10 + QFontMetrics(font).horizontalAdvance(text) + 8;
    if (ruleEnd > textEnd) engraveHorizontal(p, textEnd, ruleEnd, centreY);
}

// Scale marks beside a fader. Values run 0..steps from the far end of the
// travel to the near one: bottom to top for a vertical fader, left to right
// for a horizontal one.
struct Mark {
    double value;
    const char* label;
};

// Maps a scale value to the pixel of the knob centre. The usable span is the fader length minus
// the knob length, offset by half a knob. Example with knob length k: on a 100-pixel-high fader of
// 30 steps, value 30 lands at top + k/2 and value 0 at top + k/2 + 100 - k.
int travelPos(const QRect& slider, Qt::Orientation o, int steps, double value) {
    const int k = Skin::kFaderKnobLength;
    if (o == Qt::Vertical) {
        // Vertical: value `steps` is at the top, so the fraction is taken from the far end.
        const double span = slider.height() - k;
        return slider.top() + k / 2 + static_cast<int>(std::lround((steps - value) / steps * span));
    }
    const double span = slider.width() - k;
    return slider.left() + k / 2 + static_cast<int>(std::lround(value / steps * span));
}

// Minor ticks are 2 pixels long, majors 5; labels sit right-aligned in a 33-pixel box ending 7
// pixels left of the tick end. A mark with a null label draws only its tick.
void verticalScale(QPainter& p, const QRect& slider, int steps, double minorStep,
                   const std::vector<Mark>& majors) {
    const int tickEnd = slider.left() - 3;
    p.setPen(kScaleInk);
    // The 1e-9 slack keeps the last tick when repeated float adds fall just past `steps`, as with
    // 90.0 / 9 added nine times.
    for (double v = 0; v <= steps + 1e-9; v += minorStep) {
        const int y = travelPos(slider, Qt::Vertical, steps, v);
        p.drawLine(tickEnd - 2, y, tickEnd, y);
    }
    const QFont font = condensedFont(9);
    for (const Mark& m : majors) {
        const int y = travelPos(slider, Qt::Vertical, steps, m.value);
        p.setPen(kScaleInk);
        p.drawLine(tickEnd - 5, y, tickEnd, y);
        if (m.label) {
            const QRect box(tickEnd - 40, y - 6, 33, 12);
            silk(p, box, Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(m.label), font,
                 kScaleInk);
        }
    }
}

// Ticks stand above the slider: minor 2 pixels, major 4, with no labels.
void horizontalScale(QPainter& p, const QRect& slider, int steps, double minorStep,
                     const std::vector<double>& majors) {
    const int tickEnd = slider.top() - 3;
    p.setPen(kScaleInk);
    for (double v = 0; v <= steps + 1e-9; v += minorStep) {
        const int x = travelPos(slider, Qt::Horizontal, steps, v);
        p.drawLine(x, tickEnd - 2, x, tickEnd);
    }
    for (double v : majors) {
        const int x = travelPos(slider, Qt::Horizontal, steps, v);
        p.drawLine(x, tickEnd - 4, x, tickEnd);
    }
}

// Controls of the panel that the background frames or labels.
constexpr QRect kMicVolume = geometry::rectOf(1001);
constexpr QRect kEffectVolume = geometry::rectOf(1002);
constexpr QRect kRatio = geometry::rectOf(1146);
constexpr QRect kEffectParam = geometry::rectOf(1016);
// The four EQ faders get only a ground fill, without a recessed rim, and their own ticks further
// down.
constexpr QRect kMicEq[4] = {geometry::rectOf(1006), geometry::rectOf(1007), geometry::rectOf(1009),
                             geometry::rectOf(1008)};
constexpr QRect kMusicVolume = geometry::rectOf(1023);
constexpr QRect kSubwoofer = geometry::rectOf(1021);
constexpr QRect kCrossover = geometry::rectOf(1022);
constexpr QRect kBass = geometry::rectOf(1018);
constexpr QRect kMid = geometry::rectOf(1445);
constexpr QRect kTreble = geometry::rectOf(1019);
constexpr QRect kBalance = geometry::rectOf(1081);

// One printed label: its box in panel pixels, Qt alignment flags, and the text for each language.
struct Caption {
    QRect rect;
    int align;
    const char* english;
    const char* chinese;  // UTF-8
};

constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kCentre = Qt::AlignCenter;

// The FeedBack entry has to stay first: renderBackground reads kCaptions[0] to find where the MIC
// heading's rule starts.
const Caption kCaptions[] = {
    {{101, 8, 70, 17}, kLeft, "FeedBack", "反馈抑制"},
    {{120, 37, 51, 21}, kRight, "Ratio", "效果比例"},
    {{118, 63, 32, 21}, kRight, "ECHO", "回声"},
    {{271, 63, 25, 21}, kRight, "REV", "混响"},
    {{21, 213, 50, 26}, kCentre, "Volume", "音量"},
    {{74, 213, 50, 26}, kCentre, "Effect\nVolume", "效果音量"},
    {{118, 241, 52, 26}, kRight, "Default\nEffect", "预置效果"},
    {{5, 455, 64, 19}, kCentre, "L_EQ", "低频"},
    {{102, 455, 64, 19}, kCentre, "LM_EQ", "中低频"},
    {{200, 455, 64, 19}, kCentre, "HM_EQ", "中高频"},
    {{297, 455, 64, 19}, kCentre, "H_EQ", "高频"},
    {{417, 183, 60, 17}, kCentre, "Volume", "音量"},
    {{477, 183, 60, 17}, kCentre, "Sub", "超低音"},
    {{530, 183, 60, 17}, kCentre, "Xover", "分频"},
    {{596, 163, 60, 15}, kCentre, "Bass", "低音"},
    {{662, 163, 60, 15}, kCentre, "Mid", "中音"},
    {{732, 163, 60, 15}, kCentre, "Treble", "高音"},
    {{414, 231, 52, 18}, kRight, "Delay", "延时"},
    {{562, 231, 54, 18}, kRight, "Pitch", "变调"},
    {{404, 263, 53, 30}, kRight, "Balance", "平衡"},
};

// Steps run in painting order: metal, plate edges, grooves, headings and captions, fader cut-outs
// and scales, picture windows, then the maker's mark. Each step paints over the ones before it.
QImage renderBackground(bool english) {
    QImage image =
        newImage(QSize(geometry::kPanelWidth, geometry::kPanelHeight), QImage::Format_RGB32);
    brushMetal(image);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const bool cjk = !english;

    // Outer edge of the front plate.
    p.setPen(QColor(88, 91, 97));
    // Light top and left edges with dark bottom and right edges make the plate look raised.
    p.drawLine(0, 0, geometry::kPanelWidth - 1, 0);
    p.drawLine(0, 0, 0, geometry::kPanelHeight - 1);
    p.setPen(QColor(12, 12, 14));
    p.drawLine(1, geometry::kPanelHeight - 1, geometry::kPanelWidth - 1,
               geometry::kPanelHeight - 1);
    p.drawLine(geometry::kPanelWidth - 1, 1, geometry::kPanelWidth - 1, geometry::kPanelHeight - 1);

    // MIC | Music, and Music above Program.
    engraveVertical(p, 401, 4, geometry::kPanelHeight - 5);
    engraveHorizontal(p, 406, geometry::kPanelWidth - 5, 299);

    // Chinese titles come from UTF-8 literals; fromUtf8 decodes them.
    const QString mic = QString::fromUtf8("麦克风");
    const QString music = QString::fromUtf8("音乐");
    const QString program = QString::fromUtf8("程式");
    heading(p, 6, 16, english ? QStringLiteral("MIC") : mic, cjk);
    heading(p, 407, 16, english ? QStringLiteral("Music") : music, cjk, geometry::kPanelWidth - 7);
    heading(p, 523, 316, english ? QStringLiteral("Program") : program, cjk,
            geometry::kPanelWidth - 7);

    // Captions use 12 pixels for Chinese and 11 for Latin text; silk shrinks any that do not fit
    // their boxes.
    for (const Caption& c : kCaptions) {
        const QString text =
            english ? QString::fromLatin1(c.english) : QString::fromUtf8(c.chinese);
        silk(p, c.rect, c.align, text, uiFont(cjk ? 12 : 11, false, cjk));
    }
    // The rule of the MIC heading runs on after the FeedBack caption.
    {
        const Caption& feedback = kCaptions[0];
        const QFont font = uiFont(cjk ? 12 : 11, false, cjk);
        const QString text =
            english ? QString::fromLatin1(feedback.english) : QString::fromUtf8(feedback.chinese);
        // The rule starts 8 pixels after the caption text, the same gap heading() leaves, and runs
        // to x = 396, just short of the MIC | Music groove.
        const int start = feedback.rect.left() + QFontMetrics(font).horizontalAdvance(text) + 8;
        engraveHorizontal(p, start, 396, 16);
    }

    // Fader cut-outs with their scales.
    const QRect vertical[] = {kMicVolume, kEffectVolume, kMusicVolume, kSubwoofer,
                              kCrossover, kBass,         kMid,         kTreble};
    // Recessed cut-outs for the main faders; the three horizontal ones follow, and the EQ faders
    // get a plain fill without a rim.
    for (const QRect& r : vertical) recess(p, r, kSliderGround);
    for (const QRect& r : {kRatio, kEffectParam, kBalance}) recess(p, r, kSliderGround);
    for (const QRect& r : kMicEq) p.fillRect(r, kSliderGround);

    // 32 steps; the labels read value minus 26, so 26 is 0 and 32 is +6.
    verticalScale(p, kMicVolume, 32, 2,
                  {{32, "+6"}, {26, "0"}, {16, "-10"}, {6, "-20"}, {0, "-26"}});
    // Shared by three 30-step faders: the label is value minus 30.
    const std::vector<Mark> thirtyDb = {{30, "0"}, {20, "-10"}, {10, "-20"}, {0, "-30"}};
    verticalScale(p, kEffectVolume, 30, 2, thirtyDb);
    verticalScale(p, kMusicVolume, 30, 2, thirtyDb);
    verticalScale(p, kSubwoofer, 30, 2, thirtyDb);
    // Crossover 30..300 Hz in 3 Hz steps.
    verticalScale(p, kCrossover, 90, 90.0 / 9,
                  {{90, "300"}, {170.0 / 3, "200"}, {70.0 / 3, "100"}, {0, "30"}});
    // 24 steps with 0 dB at 12: the label is value minus 12.
    const std::vector<Mark> twelveDb = {{24, "+12"}, {18, "+6"}, {12, "0"}, {6, "-6"}, {0, "-12"}};
    for (const QRect& r : {kBass, kMid, kTreble}) verticalScale(p, r, 24, 2, twelveDb);
    // The EQ faders sit three pixels from their text boxes: trackbar-sized ticks.
    p.setPen(kScaleInk);
    for (const QRect& r : kMicEq) {
        // Every 3 of 18 steps; values 0, 9 and 18 get 3-pixel ticks, the rest 2 pixels, all ending
        // one pixel left of the fader.
        for (int v = 0; v <= 18; v += 3) {
            const int y = travelPos(r, Qt::Vertical, 18, v);
            p.drawLine(v % 9 == 0 ? r.left() - 3 : r.left() - 2, y, r.left() - 1, y);
        }
    }
    // Ticks every 5 steps, with majors at both ends and the middle: 0/10/20 for the ratio, 0/20/40
    // for the balance.
    horizontalScale(p, kRatio, 20, 5, {0, 10, 20});
    horizontalScale(p, kBalance, 40, 5, {0, 20, 40});
    const QFont small = condensedFont(9, true);
    // 12-pixel boxes centred over the balance fader's two ends, 15 pixels above it.
    silk(p, QRect(kBalance.left() - 6, kBalance.top() - 15, 12, 12), kCentre, "L", small,
         kScaleInk);
    silk(p, QRect(kBalance.right() - 5, kBalance.top() - 15, 12, 12), kCentre, "R", small,
         kScaleInk);

    // Windows for the pictures the panel paints itself.
    recess(p, geometry::kEqGraphRect, Qt::black);
    recess(p, QRect(geometry::kPitchPicturePos, geometry::kPitchPictureSize), Qt::black);
    recess(p, geometry::kTabRect, QColor(10, 10, 12));

    // Maker's mark under the file buttons.
    QFont mark = uiFont(12, true);
    // Wide letter spacing; the text is printed twice, a dark copy one pixel higher and then a
    // lighter one, which reads as engraved.
    mark.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(mark);
    const QRect markBox(560, 560, 226, 20);
    p.setPen(QColor(20, 21, 23));
    p.drawText(markBox.translated(0, -1), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("MELKARON"));
    p.setPen(QColor(96, 100, 106));
    p.drawText(markBox, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("MELKARON"));

    // Ends the painter before the image is returned, so it is no longer a paint device in use.
    p.end();
    return image;
}

// Finished backgrounds kept between runs: the first paint of a start need
// not wait for the metal and the lettering. Anything the kept file's header
// does not name (the fonts, their settings) is caught by drawing it afresh
// after the start.
constexpr int kCheckKeptAfterMs = 1500;

// The language tag keeps the English and Chinese backgrounds in separate kept files.
KeptPictureKind keptKind(bool english) {
    return {"panel-background", english ? QByteArrayLiteral("en") : QByteArrayLiteral("zh")};
}

// Asks for a scale of 1.0 and the panel size; a null image counts as nothing kept. The density is
// set again so the picture matches those made by newImage.
QImage keptBackground(bool english) {
    QImage image = readKeptPicture(keptKind(english), 1.0,
                                   QSize(geometry::kPanelWidth, geometry::kPanelHeight));
    if (!image.isNull()) {
        image.setDotsPerMeterX(kDotsPerMeter);
        image.setDotsPerMeterY(kDotsPerMeter);
    }
    return image;
}

void keepBackground(bool english, const QImage& image) { keepPicture(keptKind(english), image); }

// Raised key face of `r` (pressed: sunk) with a one-pixel black rim.
void keyFace(QPainter& p, const QRect& r, bool pressed, int lift = 0) {
    p.fillRect(r, QColor(10, 10, 12));
    const QRect face = r.adjusted(1, 1, -1, -1);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    if (pressed) {
        g.setColorAt(0, QColor(38, 40, 44));
        g.setColorAt(1, QColor(54, 56, 61));
    } else {
        g.setColorAt(0, shade(QColor(96, 99, 105), lift));
        g.setColorAt(1, shade(QColor(58, 60, 65), lift));
    }
    p.fillRect(face, g);
    p.setPen(pressed ? QColor(24, 25, 28) : shade(QColor(132, 135, 141), lift));
    p.drawLine(face.topLeft(), face.topRight());
    p.drawLine(face.topLeft(), face.bottomLeft());
    p.setPen(pressed ? QColor(64, 66, 71) : QColor(38, 39, 43));
    p.drawLine(face.bottomLeft() + QPoint(1, 0), face.bottomRight());
    p.drawLine(face.topRight() + QPoint(0, 1), face.bottomRight());
}

// Strokes in the 18×18 key's coordinates; the bars are a separate path so they can take a thicker
// pen. A flat has no bars, so its bar path stays empty.
QPainterPath pitchSymbol(PitchButton which) {
    QPainterPath path;
    switch (which) {
        case PitchButton::Sharp:
            path.moveTo(7.5, 3.5);
            path.lineTo(7.5, 15.0);
            path.moveTo(10.5, 2.5);
            path.lineTo(10.5, 14.0);
            break;
        case PitchButton::Natural:
            path.moveTo(6.5, 2.5);
            path.lineTo(6.5, 12.0);
            path.moveTo(11.5, 6.0);
            path.lineTo(11.5, 15.5);
            break;
        case PitchButton::Flat:
            path.moveTo(6.5, 2.5);
            path.lineTo(6.5, 15.5);
            path.moveTo(6.5, 10.5);
            path.cubicTo(8.5, 7.8, 12.6, 8.0, 12.2, 10.6);
            path.cubicTo(11.9, 12.6, 9.2, 14.3, 6.5, 15.5);
            break;
    }
    return path;
}

QPainterPath pitchBars(PitchButton which) {
    QPainterPath path;
    switch (which) {
        case PitchButton::Sharp:
            path.moveTo(5.0, 7.7);
            path.lineTo(13.0, 6.0);
            path.moveTo(5.0, 11.7);
            path.lineTo(13.0, 10.0);
            break;
        case PitchButton::Natural:
            path.moveTo(6.5, 7.4);
            path.lineTo(11.5, 6.4);
            path.moveTo(6.5, 11.4);
            path.lineTo(11.5, 10.4);
            break;
        case PitchButton::Flat:
            break;
    }
    return path;
}

// Two passes: a shadow one pixel lower, fully transparent when pressed, then the ink. Pressed keys
// move the symbol by (1, 1) and switch to amber.
QPixmap renderPitchButton(PitchButton which, bool pressed) {
    QImage image = newImage(QSize(18, 18), QImage::Format_RGB32);
    QPainter p(&image);
    keyFace(p, image.rect(), pressed);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    const QColor ink = pressed ? kAmber : QColor(234, 236, 240);
    for (int pass = 0; pass < 2; ++pass) {
        const QColor c = pass == 0 ? QColor(0, 0, 0, pressed ? 0 : 150) : ink;
        const QPointF at = shift + (pass == 0 ? QPointF(0, 1) : QPointF(0, 0));
        p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(pitchSymbol(which).translated(at));
        p.setPen(QPen(c, 2.1, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(pitchBars(which).translated(at));
    }
    p.end();
    return QPixmap::fromImage(image);
}

// Pixel patterns of the pitch display, '#' lit.
const char* const kFlatGlyph[] = {"#....", "#....", "#....", "#....", "#.##.", "##..#",
                                  "#...#", "#..#.", "#.#..", "##...", "#....", "....."};
const char* const kSharpGlyph[] = {".#..#.", ".#..#.", ".#..#.", "######", ".#..#.", ".#..#.",
                                   ".#..#.", "######", ".#..#.", ".#..#.", ".#..#.", "......"};
const char* const kNaturalGlyph[] = {"#....", "#....", "#....", "#..##", "###.#", "#...#",
                                     "#...#", "#..##", "###.#", "....#", "....#", "....#"};

// Each row string sets its own width, ending at its terminating nul; only '#' sets a pixel, so
// other pixels keep what lies beneath. `rowCount` must not exceed the rows in the table; each
// table here has 12.
void drawGlyph(QImage& image, const char* const* rows, int rowCount, int x0, int y0,
               const QColor& lit) {
    for (int y = 0; y < rowCount; ++y) {
        for (int x = 0; rows[y][x]; ++x) {
            if (rows[y][x] == '#') image.setPixelColor(x0 + x, y0 + y, lit);
        }
    }
}

// Seven-segment digit 7 wide, 12 high; unlit segments glow faintly.
void drawDigit(QPainter& p, int digit, int x, int y) {
    static const QRect segments[7] = {
        {1, 0, 5, 2},   // a
        {5, 1, 2, 5},   // b
        {5, 6, 2, 5},   // c
        {1, 10, 5, 2},  // d
        {0, 6, 2, 5},   // e
        {0, 1, 2, 5},   // f
        {1, 5, 5, 2},   // g
    };
    static const unsigned char patterns[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                               0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const unsigned lit = digit >= 0 && digit <= 9 ? patterns[digit] : 0;
    for (int s = 0; s < 7; ++s) {
        if (!(lit & (1u << s))) p.fillRect(segments[s].translated(x, y), kAmberGhost);
    }
    for (int s = 0; s < 7; ++s) {
        if (lit & (1u << s)) p.fillRect(segments[s].translated(x, y), kAmber);
    }
}

// Pitch 7 is the middle: the digit shows |pitch - 7| and goes dark at 7. Example: pitch 4 shows 3
// with the flat sign, pitch 10 shows 3 with the sharp, and 7 shows the natural with an unlit
// digit.
QPixmap renderPitchPicture(int pitch) {
    QImage image = newImage(geometry::kPitchPictureSize, QImage::Format_RGB32);
    {
        // The painter lives in this inner scope, so it has ended before the glyphs are written
        // pixel by pixel.
        QPainter p(&image);
        QLinearGradient glass(0, 0, 0, image.height());
        glass.setColorAt(0, QColor(26, 22, 18));
        glass.setColorAt(0.5, QColor(12, 10, 8));
        glass.setColorAt(1, QColor(8, 7, 6));
        p.fillRect(image.rect(), glass);
        drawDigit(p, pitch == 7 ? -1 : std::abs(pitch - 7), 15, 2);
    }
    if (pitch < 7) {
        drawGlyph(image, kFlatGlyph, 12, 5, 2, kAmber);
    } else if (pitch > 7) {
        drawGlyph(image, kSharpGlyph, 12, 4, 2, kAmber);
    } else {
        drawGlyph(image, kNaturalGlyph, 12, 5, 2, kAmber);
    }
    return QPixmap::fromImage(image);
}

// On: the face is darkened by 6, and a wide, faint red stroke under the red tick makes a glow.
// Off: a black shadow one pixel lower with a grey tick on top.
QPixmap renderFeedback(bool on) {
    QImage image = newImage(QSize(23, 21), QImage::Format_RGB32);
    QPainter p(&image);
    keyFace(p, image.rect(), false, on ? -6 : 0);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath tick;
    tick.moveTo(6.0, 10.5);
    tick.lineTo(9.8, 14.5);
    tick.lineTo(17.0, 5.5);
    if (on) {
        p.setPen(QPen(QColor(255, 40, 30, 70), 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
        p.setPen(QPen(QColor(255, 52, 40), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        p.setPen(QPen(QColor(0, 0, 0, 150), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick.translated(0, 1));
        p.setPen(QPen(QColor(176, 180, 186), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.drawPath(tick);
    p.end();
    return QPixmap::fromImage(image);
}

// Two halves, 54 and 53 pixels wide with a one-pixel gap; the active half gets the lighter
// gradient, a lit LED, bold text and a highlight line along its top.
QPixmap renderTab(bool presetMode, bool english) {
    QImage image = newImage(geometry::kTabRect.size(), QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(10, 10, 12));
    const QRect halves[2] = {QRect(1, 1, 54, 18), QRect(56, 1, 53, 18)};
    const QString labels[2] = {uiTextIn(kTextUserTab, english), uiTextIn(kTextPresetTab, english)};
    for (int i = 0; i < 2; ++i) {
        // Index 1 is the Preset half: it is active when presetMode is set, and index 0 when it is
        // clear.
        const bool active = (i == 1) == presetMode;
        const QRect r = halves[i];
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        if (active) {
            g.setColorAt(0, QColor(98, 102, 109));
            g.setColorAt(1, QColor(62, 65, 71));
        } else {
            g.setColorAt(0, QColor(30, 31, 34));
            g.setColorAt(1, QColor(42, 44, 48));
        }
        p.fillRect(r, g);
        p.setPen(active ? QColor(140, 144, 150) : QColor(20, 21, 23));
        p.drawLine(r.topLeft(), r.topRight());
        led(p, QPointF(r.left() + 6.5, r.center().y() + 0.5), active);
        const QRect textBox = r.adjusted(11, 0, -2, 0);
        silk(p, textBox, Qt::AlignCenter, labels[i], uiFont(english ? 11 : 12, active, !english),
             active ? QColor(250, 251, 252) : QColor(128, 132, 138));
    }
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap renderProgramIcon(bool inUse, bool large) {
    const int size = large ? 32 : 16;
    // Premultiplied ARGB so the pixels around the drawing stay transparent in the icon.
    QImage image = newImage(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    if (inUse) {
        // A small sheet of coloured cells: a stored program.
        const int cols = large ? 4 : 3;
        const int rows = large ? 4 : 3;
        const int cw = large ? 6 : 4;
        const int ch = large ? 5 : 4;
        // The sheet is centred and moved down by one pixel. Large: 4×4 cells of 6×5 make 25×21 at
        // (3, 6); small: 3×3 cells of 4×4 make 13×13 at (1, 2).
        const QRect sheet((size - cols * cw - 1) / 2, (size - rows * ch - 1) / 2 + 1, cols * cw + 1,
                          rows * ch + 1);
        p.fillRect(sheet, QColor(250, 250, 247));
        const QColor palette[] = {QColor(74, 136, 218), QColor(96, 190, 110), QColor(244, 176, 64),
                                  QColor(222, 92, 80)};
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const QRect cell(sheet.left() + 1 + c * cw, sheet.top() + 1 + r * ch, cw - 1,
                                 ch - 1);
                // Row 0 is blue. Where (r + c) % 3 is 0, that term adds nothing, so the index is 1
                // + c % 2: r=1, c=2 takes palette[1] and r=2, c=1 takes palette[2]. Other cells in
                // column 0 are pale blue and the rest stay white.
                if (r == 0) {
                    p.fillRect(cell, palette[0]);
                } else if ((r + c) % 3 == 0) {
                    p.fillRect(cell, palette[1 + (r + c) % 3 + (c % 2)]);
                } else if (c == 0) {
                    p.fillRect(cell, QColor(214, 226, 242));
                }
            }
        }
        p.setPen(QColor(150, 158, 170));
        // Grid lines on the cell borders, then a dark outline round the sheet.
        for (int c = 1; c < cols; ++c) {
            const int x = sheet.left() + c * cw;
            p.drawLine(x, sheet.top(), x, sheet.top() + rows * ch);
        }
        for (int r = 1; r < rows; ++r) {
            const int y = sheet.top() + r * ch;
            p.drawLine(sheet.left(), y, sheet.left() + cols * cw, y);
        }
        p.setPen(QColor(52, 62, 82));
        p.drawRect(QRect(sheet.left(), sheet.top(), cols * cw, rows * ch));
    } else {
        // A blank page with a folded corner: an empty slot.
        p.setRenderHint(QPainter::Antialiasing, true);
        // Half-pixel coordinates put the one-pixel antialiased outline on pixel centres, so it
        // stays sharp.
        const qreal l = large ? 7.5 : 3.5;
        const qreal t = large ? 2.5 : 1.5;
        const qreal r = large ? 24.5 : 12.5;
        const qreal b = large ? 29.5 : 14.5;
        const qreal fold = large ? 6 : 3;
        QPainterPath page;
        page.moveTo(l, t);
        page.lineTo(r - fold, t);
        page.lineTo(r, t + fold);
        page.lineTo(r, b);
        page.lineTo(l, b);
        page.closeSubpath();
        p.setPen(QPen(QColor(120, 126, 136), 1.0));
        p.setBrush(QColor(252, 252, 250));
        p.drawPath(page);
        QPainterPath corner;
        corner.moveTo(r - fold, t);
        corner.lineTo(r - fold, t + fold);
        corner.lineTo(r, t + fold);
        p.setBrush(QColor(214, 218, 224));
        p.drawPath(corner);
    }
    p.end();
    return QPixmap::fromImage(image);
}

QFont eqGraphFont() {
    QFont font;
    font.setFamilies({"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial",
                      "DejaVu Sans Condensed", "DejaVu Sans"});
    // A point size; on the 96-dpi image from newImage it always gives the same pixel height.
    font.setPointSizeF(8.2);
    return font;
}

}  // namespace

// m_context is a plain QObject owned by the Skin and used as the context of the background check
// timer. When the Skin is destroyed, the context goes with it and a pending timer is dropped
// before its lambda, which holds `this`, can run.
Skin::Skin() : m_context(std::make_unique<QObject>()) {}

Skin::~Skin() = default;

void Skin::setCacheDirectory(const QString& directory) { setKeptDirectory(directory); }

QString Skin::cacheFile(bool english) { return keptPicturePath(keptKind(english)); }

// Key 0 or 1 in m_cache. On a miss with a kept file, the kept picture is returned at once and a
// render after kCheckKeptAfterMs replaces it. Without one, the background is rendered now, written
// to the file and cached.
QPixmap Skin::background(bool english) {
    const quint32 key = english ? 1u : 0u;
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return *it;
    if (QImage kept = keptBackground(english); !kept.isNull()) {
        // A moment after the start, when nobody waits for it. The fresh
        // picture replaces the kept one in any case: from then on nothing
        // reads the file any more.
        QTimer::singleShot(kCheckKeptAfterMs, m_context.get(), [this, english, key] {
            QImage fresh = renderBackground(english);
            // Compares the fresh render with the kept picture still cached under this key. Only a
            // difference rewrites the file and repaints, but the cache entry is replaced in both
            // cases.
            const bool same = m_cache.value(key).toImage() == fresh;
            if (!same) keepBackground(english, fresh);
            m_cache.insert(key, QPixmap::fromImage(std::move(fresh)));
            if (same) return;
            // Every top-level window is repainted, since any of them may show the old background.
            for (QWidget* window : QApplication::topLevelWidgets()) window->update();
        });
        return *m_cache.insert(key, QPixmap::fromImage(std::move(kept)));
    }
    QImage fresh = renderBackground(english);
    keepBackground(english, fresh);
    return *m_cache.insert(key, QPixmap::fromImage(std::move(fresh)));
}

QPixmap Skin::tabPicture(bool presetMode, bool english) {
    // Each kind of picture has its own block of 0x100 keys: background 0–1, tab 0x100–0x103,
    // feedback 0x200–0x201, pitch keys 0x300 on, pitch display 0x400–0x40E, icons 0x500–0x503. Low
    // bits must stay below 0x100 or blocks would collide.
    const quint32 key = 0x100u | (presetMode ? 1u : 0u) | (english ? 2u : 0u);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return *it;
    return *m_cache.insert(key, renderTab(presetMode, english));
}

QPixmap Skin::feedbackPicture(bool on) {
    const quint32 key = 0x200u | (on ? 1u : 0u);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return *it;
    return *m_cache.insert(key, renderFeedback(on));
}

QPixmap Skin::pitchButton(PitchButton which, bool pressed) {
    // Bit 0 is the pressed state and the enum value sits above it; the key stays in its block
    // while the value is below 128.
    const quint32 key = 0x300u | (static_cast<quint32>(which) << 1) | (pressed ? 1u : 0u);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return *it;
    return *m_cache.insert(key, renderPitchButton(which, pressed));
}

QPixmap Skin::pitchPicture(int pitch) {
    // Out-of-range pitches show the nearest end and keep the key within 0x400..0x40E: 20 becomes
    // 14, shown as the sharp with 7.
    pitch = std::clamp(pitch, 0, 14);
    const quint32 key = 0x400u | static_cast<quint32>(pitch);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return *it;
    return *m_cache.insert(key, renderPitchPicture(pitch));
}

QPixmap Skin::programIcon(bool inUse, bool large) {
    const quint32 key = 0x500u | (inUse ? 1u : 0u) | (large ? 2u : 0u);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return *it;
    return *m_cache.insert(key, renderProgramIcon(inUse, large));
}

// Both sizes go into one QIcon, so views can take 16 or 32 pixels without scaling.
QIcon Skin::programIconSet(bool inUse) {
    QIcon icon;
    icon.addPixmap(programIcon(inUse, false));
    icon.addPixmap(programIcon(inUse, true));
    return icon;
}

// Drawn on a 520×210 image and cropped at the end to the size of the graph window, so anything
// drawn past it is cut away. Grid lines fall at y = 15k - 5: 10, 25, …, 160.
QImage Skin::eqGraphImage(const std::array<int, kEqBands>& gains,
                          const std::array<int, kEqBands>& freqs, bool locked) {
    QImage image = newImage(QSize(520, 210), QImage::Format_RGB32);
    QPainter p(&image);
    p.setFont(eqGraphFont());
    const QFontMetrics fm = p.fontMetrics();

    p.setPen(QColor(55, 155, 55));
    for (int k = 1; k <= 11; ++k) {
        const int y = 15 * k - 5;
        p.drawLine(kEqGraphLeft, y, kEqGraphRight, y);
    }
    // Offsets from kEqGraphLeft of the labelled frequency lines, paired by index with `labels`.
    static const int columns[10] = {1, 48, 83, 120, 167, 204, 240, 287, 324, 360};
    static const char* const labels[10] = {"20", "50", "100", "200", "500",
                                           "1k", "2k", "5k",  "10k", "20k"};
    for (int d : columns)
        p.drawLine(kEqGraphLeft + d, kEqGraphTop, kEqGraphLeft + d, kEqGraphBottom);

    p.setPen(QColor(255, 255, 0));
    for (int k = 1; k <= 11; ++k) {
        const QString text = QString::number(18 - 3 * k);
        // The box spans x = -78..21, so each dB label (18 - 3k, from 15 down to -15) ends
        // right-aligned at x = 21.
        p.drawText(QRect(22 - 100, 15 * k - 12, 100, fm.height()), Qt::AlignRight | Qt::AlignTop,
                   text);
    }
    for (int i = 0; i < 10; ++i) {
        const QString text = QString::fromLatin1(labels[i]);
        // Moves each label 3 pixels left per character so it sits roughly centred on its line;
        // "1k" starts 6 pixels left of it.
        const int x = kEqGraphLeft + columns[i] - 3 * static_cast<int>(text.size());
        p.drawText(QRect(x, 164, 100, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }

    p.setPen(QColor(0, 255, 0));
    p.drawLine(kEqGraphLeft, kEqZeroDbY, kEqGraphRight, kEqZeroDbY);
    p.drawRect(
        QRect(QPoint(kEqGraphLeft, kEqGraphTop), QPoint(kEqGraphRight - 1, kEqGraphBottom - 1)));

    // The curve's points come from eqCurveSum over the bands and eqCurvePoints, and are drawn as
    // one polyline in the graph's pixels.
    const auto points = eqCurvePoints(eqCurveSum(gains, freqs, locked));
    QPolygon curve;
    curve.reserve(kEqColumns);
    for (const EqPoint& pt : points) curve << QPoint(pt.x, pt.y);
    p.drawPolyline(curve);
    p.end();
    return image.copy(0, 0, geometry::kEqGraphRect.width(), geometry::kEqGraphRect.height());
}

void Skin::paintEqGraph(QPainter& painter, const std::array<int, kEqBands>& gains,
                        const std::array<int, kEqBands>& freqs, bool locked) {
    // Renders the graph and draws it at the window's top-left corner.
    painter.drawImage(geometry::kEqGraphRect.topLeft(), eqGraphImage(gains, freqs, locked));
}

namespace {

// Knob rim and fill colours; the disabled ones are lower in contrast.
const QColor kKnobRim(12, 12, 14);
const QColor kKnobRimDisabled(30, 30, 32);
const QColor kKnobDisabled(74, 76, 80);

// Stops along `axis` (0..1) of the unit square.
QLinearGradient stripes(Qt::Orientation axis,
                        std::initializer_list<std::pair<qreal, QColor>> stops) {
    QLinearGradient g(0, 0, axis == Qt::Horizontal ? 1 : 0, axis == Qt::Vertical ? 1 : 0);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
    return g;
}

// Proxy of the application style that only changes slider grooves and handles; every other control
// and sub-control passes through.
class FaderStyle : public QProxyStyle {
public:
    // The groove is the whole slider rect. The handle is kFaderKnobLength along the travel and
    // inset 2 pixels across it, placed over length minus knob length. Example: a 100-pixel
    // horizontal slider 0..20 at 10, not upside down, puts the knob at 10/20 × (100 - k).
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || slider == nullptr ||
            (sub != SC_SliderGroove && sub != SC_SliderHandle)) {
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
        const QRect r = slider->rect;
        if (sub == SC_SliderGroove) return r;
        const int k = Skin::kFaderKnobLength;
        if (slider->orientation == Qt::Horizontal) {
            const int at =
                sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                        r.width() - k, slider->upsideDown);
            return QRect(r.x() + at, r.y() + 2, k, r.height() - 4);
        }
        const int at =
            sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                    r.height() - k, slider->upsideDown);
        return QRect(r.x() + 2, r.y() + at, r.width() - 4, k);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                            const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || slider == nullptr) {
            QProxyStyle::drawComplexControl(control, option, p, widget);
            return;
        }
        // Across the travel: ground, a dark slot with a lit lower edge, ground.
        const Qt::Orientation across =
            slider->orientation == Qt::Vertical ? Qt::Horizontal : Qt::Vertical;
        // Across the travel: ground up to 42%, a dark slot to 58%, a lit edge to 62%, then ground.
        // Stops 0.001 apart give hard edges instead of blends.
        p->fillRect(slider->rect, stripes(across, {{0, kSliderGround},
                                                   {0.42, kSliderGround},
                                                   {0.421, QColor(8, 8, 9)},
                                                   {0.58, QColor(8, 8, 9)},
                                                   {0.581, QColor(86, 88, 92)},
                                                   {0.62, QColor(86, 88, 92)},
                                                   {0.621, kSliderGround},
                                                   {1, kSliderGround}}));
        // The knob is drawn where subControlRect puts it, so the painted knob and the area QSlider
        // hit-tests are the same.
        const QRect knob = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
        const bool enabled = slider->state & State_Enabled;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(enabled ? kKnobRim : kKnobRimDisabled, 1));
        // A metal cap with a bright line across its middle.
        if (enabled) {
            p->setBrush(stripes(slider->orientation, {{0, QColor(168, 171, 176)},
                                                      {0.43, QColor(104, 107, 112)},
                                                      {0.44, QColor(236, 238, 240)},
                                                      {0.56, QColor(236, 238, 240)},
                                                      {0.57, QColor(84, 87, 92)},
                                                      {1, QColor(58, 60, 64)}}));
        } else {
            p->setBrush(kKnobDisabled);
        }
        // The half-pixel inset keeps the one-pixel antialiased outline inside the knob rect and
        // sharp.
        p->drawRoundedRect(QRectF(knob).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p->restore();
    }
};

}  // namespace

void Skin::drawFocusFrame(QPainter& painter, const QRect& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // Amber on the dark panel and on the light buttons alike.
    painter.setPen(QPen(QColor(255, 176, 32), 1));
    // A one-pixel pen covers width + 1 pixels, so the rect shrinks by one to keep the frame inside
    // `rect`.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

QStyle* Skin::faderStyle() {
    // One shared instance, parented to the application so it is deleted with it. QPointer turns
    // null if the style is destroyed, and the next call then makes a new one.
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new FaderStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace melkaron
