// Writes the panel's skin pictures as PNG files for review: both backgrounds
// (plain, with the control rectangles outlined, and with stand-in controls
// placed on them), every small picture and a few EQ graphs.
//
//   QT_QPA_PLATFORM=offscreen melkaron-skinpreview <output directory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTextStream>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <vector>

#include "melkaron/panel/skin.h"

using melkaron::PitchButton;
using melkaron::Skin;
namespace geometry = melkaron::geometry;

namespace {

// How each control is imitated. Painted marks areas the panel draws itself; these get an outline
// but no widget.
enum class Kind { VSlider, HSlider, Edit, Combo, List, Button, Feedback, Pitch, Painted };

// One layout entry. id is 0 for painted areas. text depends on kind: the slider maximum, the edit
// text, the combo item, the button caption, which pitch button, or the painted area's label.
struct Control {
    int id;
    QRect rect;
    Kind kind;
    const char* text;
};

// What stands in for each control of the layout table.
struct StandIn {
    int id;
    Kind kind;
    const char* text;
};

// Each id's rectangle comes from geometry::rectOf. A slider's text is its maximum, parsed in
// MockPanel::place, so "32" gives the range 0 to 32.
constexpr StandIn kStandIns[] = {
    {1004, Kind::Feedback, ""},       {1001, Kind::VSlider, "32"},
    {1002, Kind::VSlider, "30"},      {1042, Kind::Edit, "0 dB"},
    {1044, Kind::Edit, "0 dB"},       {1058, Kind::Combo, "Echo 1"},
    {1059, Kind::Combo, "Hall"},      {1146, Kind::HSlider, "20"},
    {1126, Kind::Edit, "ECHO&REV"},   {1057, Kind::List, ""},
    {1016, Kind::HSlider, "100"},     {1190, Kind::Button, "1"},
    {1191, Kind::Button, "2"},        {1192, Kind::Button, "3"},
    {1193, Kind::Button, "4"},        {1194, Kind::Button, "5"},
    {1197, Kind::Button, "6"},        {1198, Kind::Button, "7"},
    {1006, Kind::VSlider, "18"},      {1007, Kind::VSlider, "18"},
    {1009, Kind::VSlider, "18"},      {1008, Kind::VSlider, "18"},
    {1047, Kind::Edit, "0 dB"},       {1048, Kind::Edit, "0 dB"},
    {1050, Kind::Edit, "0 dB"},       {1049, Kind::Edit, "0 dB"},
    {1147, Kind::Edit, "200Hz"},      {1149, Kind::Edit, "1400Hz"},
    {1153, Kind::Edit, "2000Hz"},     {1151, Kind::Edit, "4000Hz"},
    {1023, Kind::VSlider, "30"},      {1021, Kind::VSlider, "30"},
    {1022, Kind::VSlider, "90"},      {1018, Kind::VSlider, "24"},
    {1445, Kind::VSlider, "24"},      {1019, Kind::VSlider, "24"},
    {1043, Kind::Edit, "0 dB"},       {1069, Kind::Edit, "0dB"},
    {1070, Kind::Edit, "120Hz"},      {1066, Kind::Edit, "0dB"},
    {1446, Kind::Edit, "0dB"},        {1067, Kind::Edit, "0dB"},
    {1166, Kind::Edit, "200Hz"},      {1443, Kind::Edit, "1000Hz"},
    {1164, Kind::Edit, "8.0kHz"},     {1423, Kind::Edit, "0.0ms"},
    {1116, Kind::Pitch, "flat"},      {1115, Kind::Pitch, "natural"},
    {1114, Kind::Pitch, "sharp"},     {1081, Kind::HSlider, "40"},
    {1111, Kind::Edit, "LR100%"},     {1137, Kind::List, ""},
    {1138, Kind::Button, "Upload"},   {1139, Kind::Button, "Download"},
    {1140, Kind::Button, "Delete"},   {1105, Kind::Button, "Delete All"},
    {1224, Kind::Button, "OpenFile"}, {1225, Kind::Button, "SaveFile"},
};

std::vector<Control> panelLayout() {
    namespace geometry = melkaron::geometry;
    std::vector<Control> c;
    for (const StandIn& s : kStandIns) c.push_back({s.id, geometry::rectOf(s.id), s.kind, s.text});
    c.push_back({0, geometry::kEqGraphRect, Kind::Painted, "EQ graph"});
    c.push_back({0, geometry::kTabRect, Kind::Painted, "tab"});
    c.push_back({0, geometry::kPitchRect, Kind::Painted, "pitch"});
    return c;
}

// Band values for the EQ graph: kFlatGains is used only for eqgraph_flat.png, and kDefaultFreqs is
// used for that graph and the mock panel's.
const std::array<int, melkaron::kEqBands> kFlatGains = {9, 9, 9, 9};
const std::array<int, melkaron::kEqBands> kDefaultFreqs = {10, 20, 0, 0};

// Reports a failure on stderr. Callers AND the result into ok, so one failed file makes the exit
// status 1 while the remaining files are still written.
bool save(const QImage& image, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Draws on an RGB32 copy of the background. Each layout rectangle is framed, cyan for painted
// areas and magenta for widget controls, and labelled at its top left with the id, or with the
// text when the id is 0.
QImage outlined(Skin& skin, bool english) {
    QImage image = skin.background(english).toImage().convertToFormat(QImage::Format_RGB32);
    QPainter p(&image);
    QFont font("DejaVu Sans Condensed");
    font.setPixelSize(8);
    p.setFont(font);
    const std::vector<Control> controls = panelLayout();
    for (const Control& c : controls) {
        p.setPen(c.kind == Kind::Painted ? QColor(0, 200, 255) : QColor(255, 0, 255));
        // Shrinking by one pixel keeps the frame inside the rectangle: a 10 px wide rect is framed
        // from x to x+9, not x+10.
        p.drawRect(c.rect.adjusted(0, 0, -1, -1));
        const QString label = c.id ? QString::number(c.id) : QString::fromLatin1(c.text);
        p.drawText(c.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, label);
    }
    return image;
}

// The panel as it may look: the background with stand-in controls.
class MockPanel : public QWidget {
public:
    // The children made by place() are owned through their parent pointer. The fixed panel size
    // makes grab() return an image of the whole panel.
    MockPanel(Skin& skin, bool english) : m_skin(skin), m_english(english) {
        setFixedSize(geometry::kPanelWidth, geometry::kPanelHeight);
        for (const Control& c : panelLayout()) place(c);
    }

protected:
    // The black fill covers whatever the background pixmap leaves uncovered. On top come an EQ
    // graph with fixed sample gains, the USER tab picture and pitch picture 10, at the geometry
    // positions.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.drawPixmap(0, 0, m_skin.background(m_english));
        Skin::paintEqGraph(p, {14, 6, 12, 9}, kDefaultFreqs, false);
        p.drawPixmap(geometry::kTabRect.topLeft(), m_skin.tabPicture(false, m_english));
        p.drawPixmap(geometry::kPitchPicturePos, m_skin.pitchPicture(10));
    }

private:
    // Makes one child widget for the control and sets it to the control's rectangle. Painted areas
    // return before that step, since no widget is made for them.
    void place(const Control& c) {
        QWidget* w = nullptr;
        switch (c.kind) {
            case Kind::VSlider:
            case Kind::HSlider: {
                auto* s =
                    new QSlider(c.kind == Kind::VSlider ? Qt::Vertical : Qt::Horizontal, this);
                const int max = QString::fromLatin1(c.text).toInt();
                s->setRange(0, max);
                // Starting knob position: 1001 sits at 26 and 1081 at 20; any other slider sits at
                // two thirds of its maximum, e.g. 18 gives 12 and 30 gives 20.
                s->setValue(c.id == 1001 ? 26 : c.id == 1081 ? 20 : max * 2 / 3);
                s->setStyle(Skin::faderStyle());
                w = s;
                break;
            }
            case Kind::Edit: {
                auto* e = new QLineEdit(QString::fromLatin1(c.text), this);
                e->setStyleSheet(QStringLiteral(
                    "QLineEdit { background: rgb(14,15,16); color: rgb(120,230,120);"
                    " border: 1px solid rgb(8,8,9); border-bottom-color: rgb(84,86,90);"
                    " border-right-color: rgb(84,86,90); padding: 0 2px;"
                    " font-family: 'DejaVu Sans Condensed'; font-size: 10px; }"));
                w = e;
                break;
            }
            case Kind::Combo: {
                auto* b = new QComboBox(this);
                b->addItem(QString::fromLatin1(c.text));
                w = b;
                break;
            }
            case Kind::List: {
                auto* t = new QTreeWidget(this);
                t->setColumnCount(2);
                t->setRootIsDecorated(false);
                // 1137 becomes the program list with 30 rows. Rows 1, 4, 7 and so on (i divisible
                // by 3) are named "Memory" and get the in-use icon. Any other list shows two
                // sample effect parameters.
                if (c.id == 1137) {
                    t->setHeaderLabels({"Program", "Name"});
                    for (int i = 0; i < 30; ++i) {
                        auto* item = new QTreeWidgetItem(
                            t, {QString::number(i + 1), i % 3 ? QString() : "Memory"});
                        item->setIcon(0, m_skin.programIconSet(i % 3 == 0));
                    }
                } else {
                    t->setHeaderLabels({"Effect Parameter", "Effect Value"});
                    new QTreeWidgetItem(t, {"Echo Time", "120ms"});
                    new QTreeWidgetItem(t, {"Repeat", "40"});
                }
                w = t;
                break;
            }
            case Kind::Button:
                w = new QPushButton(
                    c.text ? QString::fromLatin1(c.text) : QString::number(c.id - 1189), this);
                break;
            case Kind::Feedback: {
                auto* b = new QToolButton(this);
                b->setIcon(QIcon(m_skin.feedbackPicture(true)));
                b->setIconSize(QSize(23, 21));
                w = b;
                break;
            }
            case Kind::Pitch: {
                auto* b = new QToolButton(this);
                const QString which = QString::fromLatin1(c.text);
                const PitchButton p = which == "flat"      ? PitchButton::Flat
                                      : which == "natural" ? PitchButton::Natural
                                                           : PitchButton::Sharp;
                b->setIcon(QIcon(m_skin.pitchButton(p, false)));
                b->setIconSize(QSize(18, 18));
                b->setStyleSheet("QToolButton { border: none; padding: 0; }");
                w = b;
                break;
            }
            case Kind::Painted:
                return;
        }
        w->setGeometry(c.rect);
    }

    Skin& m_skin;
    bool m_english;
};

// Exposes the protected initStyleOption so reportKnobTravel can ask the style where the handle
// lies.
class ProbeSlider : public QSlider {
public:
    using QSlider::QSlider;
    QStyleOptionSlider option() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return opt;
    }
};

// Where the fader knob's centre sits at both ends, against the scale marks
// the background assumes.
void reportKnobTravel(QTextStream& out) {
    // Four vertical and one horizontal fader rectangle; each is measured at both ends of a 0 to 10
    // range.
    for (const QRect r : {QRect(33, 34, 26, 177), QRect(435, 32, 24, 150), QRect(614, 32, 24, 130),
                          QRect(72, 453, 28, 68), QRect(460, 263, 270, 30)}) {
        // Orientation follows the shape: a rectangle taller than it is wide is a vertical fader.
        const bool vertical = r.height() > r.width();
        ProbeSlider s(vertical ? Qt::Vertical : Qt::Horizontal);
        s.setStyle(Skin::faderStyle());
        s.setRange(0, 10);
        s.setGeometry(r);
        // Polishing applies the fader style before the handle is measured.
        s.ensurePolished();
        for (int v : {0, 10}) {
            s.setValue(v);
            const QStyleOptionSlider opt = s.option();
            const QRect knob =
                s.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &s);
            // The handle rect is relative to the slider, so the slider's top or left is added to
            // it. (length - 1) / 2 takes the first of the two middle pixels when the length is
            // even: a 10 px knob at offset 0 has its centre at 4.
            const int centre = vertical ? r.top() + knob.top() + (knob.height() - 1) / 2
                                        : r.left() + knob.left() + (knob.width() - 1) / 2;
            const int k = Skin::kFaderKnobLength;
            // A vertical fader has its maximum at the top. Value 10 expects top plus half the knob
            // length and 0 expects bottom minus it. For 33,34,26,177 with a knob length of 10 that
            // gives 39 and 210 - 5 = 205, since QRect's bottom is top + height - 1. A horizontal
            // fader runs from left to right.
            const int expected = vertical ? (v == 10 ? r.top() + k / 2 : r.bottom() - k / 2)
                                          : (v == 0 ? r.left() + k / 2 : r.right() - k / 2);
            // A mismatch is only printed; it does not change the exit status.
            out << "slider " << r.x() << "," << r.y() << " value " << v << ": knob "
                << (vertical ? knob.height() : knob.width()) << " px, centre " << centre
                << ", scale mark " << expected << (centre == expected ? "" : "  MISMATCH") << "\n";
        }
    }
}

// FastTransformation keeps hard pixel edges, so at factor 4 each source pixel becomes a 4x4 block.
QImage magnified(const QPixmap& pixmap, int factor) {
    return pixmap.toImage().scaled(pixmap.size() * factor, Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation);
}

// Lays the small pictures out at 4x on a fixed 760 by 900 sheet. Each row gets a title line, and
// its pictures flow left to right with 8 px gaps. y carries on from row to row, so each row starts
// below the last.
QImage contactSheet(Skin& skin) {
    constexpr int kZoom = 4;
    QImage sheet(760, 900, QImage::Format_RGB32);
    sheet.fill(QColor(70, 70, 74));
    QPainter p(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::white);
    int y = 8;
    // h holds the tallest picture in the current line, so a wrap moves down by that height plus 6
    // px.
    auto row = [&](const QString& title, const std::vector<QPixmap>& pictures) {
        p.drawText(8, y + 11, title);
        y += 16;
        int x = 8;
        int h = 0;
        for (const QPixmap& pm : pictures) {
            const QImage big = magnified(pm, kZoom);
            // Wraps when the picture would pass the 8 px right margin. With x at 700, a picture
            // that is 80 px wide after magnifying would end at 780, beyond 752, so it starts a new
            // line at x 8.
            if (x + big.width() > sheet.width() - 8) {
                x = 8;
                y += h + 6;
                h = 0;
            }
            p.drawImage(x, y, big);
            x += big.width() + 8;
            h = std::max(h, big.height());
        }
        y += h + 10;
    };
    row("tab: USER / Preset (English), USER / Preset (Chinese)",
        {skin.tabPicture(false, true), skin.tabPicture(true, true), skin.tabPicture(false, false),
         skin.tabPicture(true, false)});
    row("feedback off / on; pitch buttons sharp, natural, flat: up, pressed",
        {skin.feedbackPicture(false), skin.feedbackPicture(true),
         skin.pitchButton(PitchButton::Sharp, false), skin.pitchButton(PitchButton::Sharp, true),
         skin.pitchButton(PitchButton::Natural, false),
         skin.pitchButton(PitchButton::Natural, true), skin.pitchButton(PitchButton::Flat, false),
         skin.pitchButton(PitchButton::Flat, true)});
    std::vector<QPixmap> pitches;
    for (int i = 0; i <= 14; ++i) pitches.push_back(skin.pitchPicture(i));
    row("pitch pictures 0..14 (b7..b1, natural, #1..#7)", pitches);
    row("program icons: in use 32, empty 32, in use 16, empty 16",
        {skin.programIcon(true, true), skin.programIcon(false, true), skin.programIcon(true, false),
         skin.programIcon(false, false)});
    return sheet;
}

}  // namespace

// A QApplication is needed because pixmaps and widgets are made. Exactly one argument is accepted,
// and mkpath creates any missing parent directories too.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QString dir = args.at(1);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }

    Skin skin;
    bool ok = true;
    // For each language the files are the background, the outlined layout, the grabbed mock panel
    // and both tab pictures, with an en or zh suffix.
    for (bool english : {true, false}) {
        const QString lang = english ? "en" : "zh";
        ok &= save(skin.background(english).toImage(), dir, "background_" + lang + ".png");
        ok &= save(outlined(skin, english), dir, "layout_" + lang + ".png");
        MockPanel panel(skin, english);
        // grab() renders the panel and its children even though it is never shown.
        ok &= save(panel.grab().toImage(), dir, "mockup_" + lang + ".png");
        ok &= save(skin.tabPicture(false, english).toImage(), dir, "tab_user_" + lang + ".png");
        ok &= save(skin.tabPicture(true, english).toImage(), dir, "tab_preset_" + lang + ".png");
    }
    for (bool on : {false, true}) {
        ok &= save(skin.feedbackPicture(on).toImage(), dir,
                   QString("feedback_%1.png").arg(on ? "on" : "off"));
    }
    const struct {
        PitchButton which;
        const char* name;
    } buttons[] = {{PitchButton::Sharp, "sharp"},
                   {PitchButton::Natural, "natural"},
                   {PitchButton::Flat, "flat"}};
    for (const auto& b : buttons) {
        for (bool pressed : {false, true}) {
            ok &= save(skin.pitchButton(b.which, pressed).toImage(), dir,
                       QString("pitch_%1_%2.png").arg(b.name, pressed ? "pressed" : "up"));
        }
    }
    for (int pitch = 0; pitch <= 14; ++pitch) {
        ok &= save(skin.pitchPicture(pitch).toImage(), dir,
                   QString("pitch_picture_%1.png").arg(pitch, 2, 10, QChar('0')));
    }
    for (bool inUse : {true, false}) {
        for (bool large : {true, false}) {
            // The file names run program_icon_used_32.png, program_icon_used_16.png,
            // program_icon_empty_32.png and program_icon_empty_16.png.
            ok &= save(skin.programIcon(inUse, large).toImage(), dir,
                       QString("program_icon_%1_%2.png")
                           .arg(inUse ? "used" : "empty")
                           .arg(large ? 32 : 16));
        }
    }
    ok &= save(contactSheet(skin), dir, "pictures_x4.png");

    ok &= save(Skin::eqGraphImage(kFlatGains, kDefaultFreqs, false), dir, "eqgraph_flat.png");
    ok &= save(Skin::eqGraphImage({18, 9, 9, 9}, {0, 20, 0, 0}, false), dir,
               "eqgraph_100hz_boost.png");
    ok &=
        save(Skin::eqGraphImage({9, 18, 9, 9}, {10, 12, 0, 0}, false), dir, "eqgraph_1k_boost.png");
    ok &=
        save(Skin::eqGraphImage({14, 6, 12, 0}, {10, 20, 5, 20}, false), dir, "eqgraph_mixed.png");
    ok &=
        save(Skin::eqGraphImage({18, 0, 18, 0}, {10, 20, 5, 20}, true), dir, "eqgraph_locked.png");

    // The knob report goes to standard output after every file has been attempted; the exit status
    // reflects only the saves.
    QTextStream out(stdout);
    reportKnobTravel(out);
    return ok ? 0 : 1;
}
