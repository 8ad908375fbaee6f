/*
 * Two pages edit the unit's key code tables, the infrared one and the serial one, on one base
 * class that a static Kind table of functions adapts to each table. The base builds a grid of
 * labelled hex edits and fills them from the document's record. Send, Save and Load collect the
 * edits back into CodeTableEntries and check them for duplicate codes, then hand the wire table to
 * the document's flows or the whole table to a file. Reads and sends answer through callbacks that
 * hold a QPointer, so a page closed meanwhile is left alone. CDlgIRDA adds the complement of code
 * 0; CDlgCRS adds the frame bytes, the baud rate and the checksum option, all kept in the table's
 * ext bytes.
 */
#include "melkaron/dialogs/dlgcodes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"

using melkaron::uiText;
using melkaron::withId;

namespace {

// Code i gets row (i - first) % 16 + 1 and column (i - first) / 16; row 0 holds the captions.
constexpr int kRowsPerColumn = 16;
constexpr int kCodeColumns = 3;
// The first ext byte: its top bit turns the checksum on, and its low two bits pick the baud choice
// 0-3. Example: 0x82 has the checksum on and choice 2, which is 19200.
constexpr uint8_t kChecksumBit = 0x80;
constexpr uint8_t kBaudBits = 0x03;

// Two upper-case hex digits, zero-padded: 10 gives "0A".
QString hexText(uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper();
}

// A code edit's text as the byte it stands for.
uint8_t hexByte(const QString& text) { return melkaron::parseHexByte(melkaron::coreText(text)); }

// Wide enough for a few hexadecimal digits, so an overlong entry shows.
QLineEdit* hexEdit(QWidget* parent, int id) {
    auto* edit = withId(new QLineEdit(parent), id);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 14);
    return edit;
}

// A sunken read-only byte display, given the same minimum width as hexEdit so the frame's rows
// line up.
QLabel* byteBox(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 14);
    return label;
}

}  // namespace

// What differs between the two tables: the first code that gets an edit, the texts, the file
// filter and suffix, and how entries move between the record, the unit and files.
struct CCodePage::Kind {
    int firstCode;  // codes before it have no edit
    int captionText;
    int sentText;
    int savedText;  // "%1": the file
    const char* filter;
    const char* suffix;
    CodeTableEntries (*entriesOf)(const CQVDATA&);
    void (*store)(CQVDATA&, const CodeTableEntries&);
    // The table as the unit takes it.
    melkaron::Bytes (*wireTable)(const CodeTableEntries&);
    melkaron::FileResult (*save)(const std::filesystem::path&, const CQVDATA&);
    melkaron::FileResult (*load)(const std::filesystem::path&, CQVDATA&);
};

// Code 0's edit is 1256. From code 1 on, edits take odd ids (code 1 gets 1259, code 2 gets 1261)
// and labels take even ids from 1258 + 2 * code (code 0 gets 1258, code 1 gets 1260), so each
// label sits beside its edit.
int CCodePage::codeEditId(int code) { return code == 0 ? 1256 : 1259 + 2 * (code - 1); }

int CCodePage::codeLabelId(int code) { return 1258 + 2 * code; }

CCodePage::CCodePage(CTovarDoc& doc, melkaron::CodeTable table, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_table(table) {}

// Both Kinds are built once, on first use; any table other than Infrared gets the serial one.
const CCodePage::Kind& CCodePage::kind() const {
    // Every code gets an edit, and the unit takes the codes alone.
    static const Kind kInfrared = {
        0,
        melkaron::kTextIrdaPage,
        melkaron::kTextInfraredSent,
        melkaron::kTextInfraredSaved,
        "IRDA code File(*.icd)",
        "icd",
        [](const CQVDATA& r) {
            CodeTableEntries e;
            std::memcpy(e.codes.data(), r.ir_code, e.codes.size());
            return e;
        },
        [](CQVDATA& r, const CodeTableEntries& e) {
            std::memcpy(r.ir_code, e.codes.data(), e.codes.size());
        },
        [](const CodeTableEntries& e) {
            return melkaron::toBytes(e.codes.data(), melkaron::kCodeCount);
        },
        melkaron::saveInfraredCodeFile,
        melkaron::loadInfraredCodeFile,
    };

    // Code 0 gets no edit, so collect keeps the record's value for it. The unit takes the
    // kSerialExtSize ext bytes first, then the kCodeCount codes.
    static const Kind kSerial = {
        1,
        melkaron::kTextSerialPage,
        melkaron::kTextSerialSent,
        melkaron::kTextSerialSaved,
        "Serial code File(*.scd)",
        "scd",
        [](const CQVDATA& r) {
            CodeTableEntries e;
            std::memcpy(e.codes.data(), r.crs_code, e.codes.size());
            std::memcpy(e.ext.data(), r.crs_ext, e.ext.size());
            return e;
        },
        [](CQVDATA& r, const CodeTableEntries& e) {
            std::memcpy(r.crs_code, e.codes.data(), e.codes.size());
            std::memcpy(r.crs_ext, e.ext.data(), e.ext.size());
        },
        [](const CodeTableEntries& e) {
            melkaron::Bytes table = melkaron::toBytes(e.ext.data(), melkaron::kSerialExtSize);
            melkaron::appendBytes(table, e.codes.data(), melkaron::kCodeCount);
            return table;
        },
        melkaron::saveSerialCodeFile,
        melkaron::loadSerialCodeFile,
    };
    return m_table == melkaron::CodeTable::Infrared ? kInfrared : kSerial;
}

QString CCodePage::caption() const { return uiText(kind().captionText); }

// Each subclass calls this once, from its constructor, after building its own widgets. CDlgCRS
// calls it last, because the closing fill shows the entries in those widgets too. Each code takes
// three grid columns: its label, its edit, and a gap.
void CCodePage::buildPage(QLayout* above, QLayout* below) {
    const CQVDATA& data = m_doc.data();
    const bool english = melkaron::isEnglish();
    const int first = kind().firstCode;

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (int column = 0; column < kCodeColumns; ++column) {
        auto* button = new QLabel(uiText(1525), this);
        auto* code = new QLabel(uiText(1526), this);
        grid->addWidget(button, 0, 3 * column);
        grid->addWidget(code, 0, 3 * column + 1);
    }
    // Column by column, so Tab walks down each column.
    for (int i = first; i < melkaron::kCodeCount; ++i) {
        // Example for the serial table (first 1): code 17 goes to row 1 of column 1.
        const int row = (i - first) % kRowsPerColumn + 1;
        const int column = (i - first) / kRowsPerColumn;
        const QString name = melkaron::qtText(melkaron::keyName(data, i, english));
        m_labels[i] = withId(new QLabel(name, this), codeLabelId(i));
        m_edits[i] = hexEdit(this, codeEditId(i));
        m_edits[i]->setAccessibleName(name);
        // The buddy lets the label's mnemonic move focus to the edit.
        m_labels[i]->setBuddy(m_edits[i]);
        grid->addWidget(m_labels[i], row, 3 * column);
        grid->addWidget(m_edits[i], row, 3 * column + 1);
    }
    for (int column = 0; column + 1 < kCodeColumns; ++column) {
        // Only the gaps between columns get a minimum width; the last column has none after it.
        grid->setColumnMinimumWidth(3 * column + 2, 18);
    }

    m_load = withId(new QPushButton(uiText(1529), this), IDC_LOAD);
    m_save = withId(new QPushButton(uiText(1530), this), IDC_SAVE);
    m_send = withId(new QPushButton(uiText(1531), this), IDC_SEND);
    m_read = withId(new QPushButton(uiText(melkaron::kTextUpdate), this), IDC_READ);
    m_read->hide();
    // Without this, Enter in a code edit could click one of these buttons.
    for (QPushButton* b : {m_load, m_save, m_send, m_read}) b->setAutoDefault(false);
    connect(m_load, &QPushButton::clicked, this, &CCodePage::onLoad);
    connect(m_save, &QPushButton::clicked, this, &CCodePage::onSave);
    connect(m_send, &QPushButton::clicked, this, &CCodePage::onSend);
    connect(m_read, &QPushButton::clicked, this, &CCodePage::onRead);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_load);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    buttons->addWidget(m_read);
    buttons->addWidget(m_send);

    auto* layout = new QVBoxLayout(this);
    if (above) {
        layout->addLayout(above);
        layout->addSpacing(6);
    }
    layout->addLayout(grid);
    if (below) {
        layout->addSpacing(6);
        layout->addLayout(below);
    }
    layout->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    fill();
}

// The unit is read only once per page and only when the record is connected; until the answer
// comes, the page shows the record's table.
void CCodePage::start() {
    if (m_started) return;
    m_started = true;
    if (!m_doc.data().connected) return;
    QPointer<CCodePage> self(this);
    m_doc.flows().readCodes(m_table, [self](bool ok) {
        if (!self) return;
        if (ok) {
            self->m_changed = true;
        } else {
            // The document's table stays on display.
            melkaron::showBox(self, uiText(1150), uiText(melkaron::kTextReceiveError),
                              melkaron::MessageIcon::Error);
        }
        // Refills in both cases: the new table after a good read, the document's unchanged one
        // after a failed read.
        self->fill();
    });
}

void CCodePage::fill() { showEntries(kind().entriesOf(m_doc.data())); }

void CCodePage::showEntries(const CodeTableEntries& entries) {
    for (int i = kind().firstCode; i < melkaron::kCodeCount; ++i) {
        m_edits[i]->setText(hexText(entries.codes[i]));
    }
}

// Starts from the document's entries so codes before firstCode keep their values. It then
// overwrites the rest from the edits and lets the subclass add its ext bytes. When any code
// repeats, the duplicates are shown and the caller stops.
bool CCodePage::collect(CodeTableEntries& entries) {
    // A code without an edit keeps the document's value.
    entries = kind().entriesOf(m_doc.data());
    for (int i = kind().firstCode; i < melkaron::kCodeCount; ++i) {
        entries.codes[i] = hexByte(m_edits[i]->text());
    }
    collectExt(entries);
    const auto duplicates = melkaron::findDuplicateCodes(entries.codes.data(), m_table);
    if (duplicates.empty()) return true;
    melkaron::showBox(this, uiText(melkaron::kTextErrorCaption),
                      melkaron::qtText(melkaron::duplicateCodesText(duplicates, m_doc.data())),
                      melkaron::MessageIcon::Error);
    return false;
}

void CCodePage::onSend() {
    CodeTableEntries entries;
    if (!collect(entries)) return;
    QPointer<CCodePage> self(this);
    // The unit gets the wire layout from kind(), not the entries themselves.
    m_doc.flows().writeCodes(m_table, kind().wireTable(entries), [self](bool ok) {
        if (!self) return;
        if (ok) {
            // The record took the table; show it as the unit has it now.
            self->m_changed = true;
            self->fill();
            melkaron::showInfoText(self, self->kind().sentText);
        } else {
            melkaron::showErrorText(self, 1550);
        }
    });
}

// Reads again even after start; unlike start it does not check that the record is connected.
void CCodePage::onRead() {
    QPointer<CCodePage> self(this);
    m_doc.flows().readCodes(m_table, [self](bool ok) {
        if (!self) return;
        if (!ok) {
            melkaron::showBox(self, uiText(1150), uiText(melkaron::kTextErrorCaption),
                              melkaron::MessageIcon::Error);
            return;
        }
        self->m_changed = true;
        self->fill();
    });
}

void CCodePage::onSave() {
    CodeTableEntries entries;
    if (!collect(entries)) return;
    const QString path =
        melkaron::chooseFile(this, {true, uiText(1530), QLatin1String(kind().filter),
                                    QLatin1String(kind().suffix), QString()});
    if (path.isEmpty()) return;
    // The file holds what the page shows; the document keeps its table.
    auto record = std::make_unique<CQVDATA>(m_doc.data());
    kind().store(*record, entries);
    const melkaron::FileResult saved = kind().save(melkaron::corePath(path), *record);
    if (!saved) {
        melkaron::showBox(
            this, uiText(1150),
            uiText(1207) + QStringLiteral("\r\n\r\n") + melkaron::qtText(saved.message()),
            melkaron::MessageIcon::Error);
        return;
    }
    // Shows the entries as they were parsed, so the edits show the bytes the file holds.
    showEntries(entries);
    melkaron::showInfo(this, uiText(kind().savedText).arg(path));
}

void CCodePage::onLoad() {
    const QString path =
        melkaron::chooseFile(this, {false, uiText(1529), QLatin1String(kind().filter),
                                    QLatin1String(kind().suffix), QString()});
    if (path.isEmpty()) return;
    // Into the document only; the user sends it with "Change".
    const melkaron::FileResult loaded = kind().load(melkaron::corePath(path), m_doc.data());
    if (!loaded) {
        // A format fault shows its reason and fault text; any other failure shows the can't-open
        // text with the file error.
        const QString text =
            loaded.error == melkaron::FileResult::Error::Format
                ? melkaron::qtText(loaded.reason +
                                   melkaron::faultText(loaded, melkaron::isEnglish()))
                : uiText(melkaron::kTextCantOpenFile) + QStringLiteral("\r\n\r\n") +
                      melkaron::qtText(loaded.message());
        melkaron::showBox(this, uiText(1150), text, melkaron::MessageIcon::Error);
        return;
    }
    m_changed = true;
    fill();
}

// The complement box and the protocol label go below the code grid.
CDlgIRDA::CDlgIRDA(CTovarDoc& doc, QWidget* parent)
    : CCodePage(doc, melkaron::CodeTable::Infrared, parent) {
    auto* complementName = new QLabel(uiText(melkaron::kTextUserCodeComplement), this);
    m_complement = withId(byteBox(this, QString()), IDC_COMPLEMENT);
    m_complement->setAccessibleName(complementName->text());
    auto* protocol = withId(new QLabel(uiText(1544), this), IDC_PROTOCOL);

    auto* below = new QHBoxLayout;
    below->addWidget(complementName);
    below->addWidget(m_complement);
    below->addSpacing(24);
    below->addWidget(protocol);
    below->addStretch(1);
    buildPage(nullptr, below);

    // codeEdit(0) exists only after buildPage, so the connection has to come after it.
    connect(codeEdit(0), &QLineEdit::textChanged, this, &CDlgIRDA::showComplement);
    showComplement();
}

void CDlgIRDA::showComplement() {
    // Example: code 0x12 shows 0xED (255 - 18 = 237).
    m_complement->setText(hexText(uint8_t(255 - hexByte(codeEdit(0)->text()))));
}

CDlgCRS::CDlgCRS(CTovarDoc& doc, QWidget* parent)
    : CCodePage(doc, melkaron::CodeTable::Serial, parent) {
    using namespace melkaron;
    // The frame an external controller sends, byte by byte, and the unit's
    // answer below it.
    auto* frame = new QGroupBox(uiText(kTextFrameFormat), this);
    // Columns: 0 holds the row names, 1-4 the header, 5 the command byte, 6-7 the key code, 8 the
    // checksum, 9-12 the trailer; column 13 takes the spare width.
    auto* grid = new QGridLayout(frame);
    grid->setHorizontalSpacing(4);
    auto heading = [frame, grid](int text, int column, int span) {
        auto* label = new QLabel(uiText(text), frame);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, column, 1, span);
    };
    heading(kTextFrameHeader, 1, 4);
    heading(kTextCommandByte, 5, 1);
    heading(kTextKeyCode, 6, 2);
    heading(kTextChecksumByte, 8, 1);
    heading(kTextFrameTrailer, 9, 4);

    auto* requestName = new QLabel(uiText(kTextRequest), frame);
    grid->addWidget(requestName, 1, 0);
    for (int i = 0; i < 4; ++i) {
        m_header[i] = hexEdit(frame, kHeaderIds[i]);
        m_header[i]->setAccessibleName(
            QStringLiteral("%1 %2").arg(uiText(kTextFrameHeader)).arg(i + 1));
        grid->addWidget(m_header[i], 1, 1 + i);
    }
    m_request = hexEdit(frame, IDC_REQUEST);
    m_request->setAccessibleName(uiText(kTextRequest));
    grid->addWidget(m_request, 1, 5);
    auto* fixed = hexEdit(frame, IDC_FIXED_BYTE);
    // A fixed display only; collectExt stores nothing from it.
    fixed->setText(QStringLiteral("31"));
    fixed->setReadOnly(true);
    fixed->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(fixed, 1, 6);
    grid->addWidget(byteBox(frame, uiText(1527)), 1, 7);
    m_checksumPosition = hexEdit(frame, IDC_CHECKSUM_POSITION);
    m_checksumPosition->setReadOnly(true);
    m_checksumPosition->setFocusPolicy(Qt::NoFocus);
    m_checksumPosition->setAccessibleName(uiText(kTextChecksumByte));
    // Its enabled state follows the checksum box, through the connection below and in showEntries.
    grid->addWidget(m_checksumPosition, 1, 8);
    for (int i = 0; i < 4; ++i) {
        m_trailer[i] = hexEdit(frame, kTrailerIds[i]);
        m_trailer[i]->setAccessibleName(
            QStringLiteral("%1 %2").arg(uiText(kTextFrameTrailer)).arg(i + 1));
        grid->addWidget(m_trailer[i], 1, 9 + i);
    }

    grid->addWidget(new QLabel(uiText(kTextResponse), frame), 2, 0);
    m_responseShown = withId(byteBox(frame, QString()), IDC_RESPONSE_SHOWN);
    m_responseShown->setAccessibleName(uiText(kTextResponse));
    grid->addWidget(m_responseShown, 2, 5);
    grid->addWidget(byteBox(frame, QStringLiteral("31")), 2, 6);
    grid->addWidget(byteBox(frame, uiText(1527)), 2, 7);
    grid->setColumnStretch(13, 1);

    auto* baud = new QGroupBox(uiText(kTextBaudRate), this);
    auto* baudRow = new QHBoxLayout(baud);
    // Button ids 0-3 are the choice stored in ext[0]'s low two bits; the resource ids run on from
    // IDC_BAUD_4800.
    m_baud = new QButtonGroup(this);
    const char* const rates[kBaudChoices] = {"4800", "9600", "19200", "38400"};
    for (int c = 0; c < kBaudChoices; ++c) {
        auto* button = withId(new QRadioButton(QLatin1String(rates[c]), baud), IDC_BAUD_4800 + c);
        m_baud->addButton(button, c);
        baudRow->addWidget(button);
    }

    auto* options = new QGroupBox(this);
    auto* optionsLayout = new QHBoxLayout(options);
    m_checksum = withId(new QCheckBox(uiText(kTextChecksum), options), IDC_CHECKSUM);
    auto* responseName = new QLabel(uiText(kTextResponse), options);
    m_response = hexEdit(options, IDC_RESPONSE);
    responseName->setBuddy(m_response);
    m_response->setAccessibleName(uiText(kTextResponse));
    optionsLayout->addWidget(m_checksum);
    optionsLayout->addSpacing(18);
    optionsLayout->addWidget(responseName);
    optionsLayout->addWidget(m_response);
    optionsLayout->addStretch(1);

    auto* settings = new QHBoxLayout;
    settings->addWidget(baud);
    settings->addWidget(options, 1);

    auto* above = new QVBoxLayout;
    above->addWidget(frame);
    above->addLayout(settings);

    connect(m_response, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_responseShown->setText(hexText(hexByte(text))); });
    connect(m_checksum, &QCheckBox::toggled, m_checksumPosition, &QWidget::setEnabled);

    buildPage(above, nullptr);
}

// QButtonGroup gives nullptr for a choice outside 0-3.
QAbstractButton* CDlgCRS::baudButton(int choice) const { return m_baud->button(choice); }

// The ext layout: [0] flags, [1] request byte, [2] response byte, [3..6] header, [7..10] trailer.
// Example: ext[0] = 0x83 checks 38400 and the checksum box.
void CDlgCRS::showEntries(const CodeTableEntries& entries) {
    CCodePage::showEntries(entries);
    const auto& ext = entries.ext;
    m_baud->button(ext[0] & kBaudBits)->setChecked(true);
    m_checksum->setChecked((ext[0] & kChecksumBit) != 0);
    m_checksumPosition->setEnabled(m_checksum->isChecked());
    m_request->setText(hexText(ext[1]));
    m_response->setText(hexText(ext[2]));
    for (int i = 0; i < 4; ++i) {
        m_header[i]->setText(hexText(ext[3 + i]));
        m_trailer[i]->setText(hexText(ext[7 + i]));
    }
}

void CDlgCRS::collectExt(CodeTableEntries& entries) const {
    auto& ext = entries.ext;
    // Cleared first, so bits and bytes the page does not show are saved as zero.
    ext.fill(0);
    const int baud = m_baud->checkedId();
    // With no baud button checked (id -1) the choice is 0, which is 4800. Example: 9600 with the
    // checksum on gives 0x81.
    ext[0] = static_cast<uint8_t>((baud < 0 ? 0 : baud) & kBaudBits);
    if (m_checksum->isChecked()) ext[0] |= kChecksumBit;
    ext[1] = hexByte(m_request->text());
    ext[2] = hexByte(m_response->text());
    for (int i = 0; i < 4; ++i) {
        ext[3 + i] = hexByte(m_header[i]->text());
        ext[7 + i] = hexByte(m_trailer[i]->text());
    }
}
