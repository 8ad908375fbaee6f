// The two code-table pages of the system settings sheet: the infrared remote
// codes (dialog 107) and the extended RS232 codes (dialog 285). Both read
// their table from the unit when they first show, send it, read it again,
// and keep it in code files.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "melkaron/core/codefile.h"

class CTovarDoc;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QAbstractButton;
class QLayout;
class QLineEdit;
class QPushButton;

namespace melkaron {
class Device;
}

// What a page collects: the 48 codes and, on the RS232 page, the 16 frame
// bytes (crs_ext).
struct CodeTableEntries {
    std::array<uint8_t, melkaron::kCodeCount> codes{};
    std::array<uint8_t, melkaron::kSerialExtSize> ext{};
};

class CCodePage : public QWidget {
    Q_OBJECT

public:
    enum {
        IDC_LOAD = 1175,
        IDC_SAVE = 1176,
        IDC_SEND = 1257,
        IDC_READ = 1357,
    };
    // Edit of code i: 1256 for code 0, then 1259 + 2(i - 1).
    static int codeEditId(int code);
    // Label of code i: 1258 + 2i.
    static int codeLabelId(int code);

    QLineEdit* codeEdit(int code) const { return m_edits.at(code); }
    QLabel* codeLabel(int code) const { return m_labels.at(code); }
    QPushButton* loadButton() const { return m_load; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* readButton() const { return m_read; }

    // The page start: the unit's table when connected, then the edits from
    // the document's table. Once, when the page first shows.
    void start();
    bool started() const { return m_started; }
    // Whether the page changed the document's record.
    bool changed() const { return m_changed; }

protected:
    CCodePage(CTovarDoc& doc, melkaron::CodeTable table, QWidget* parent);

    // Builds the grid of the codes and the buttons, with the page's own
    // controls above or below the grid (either may be null). Called by the
    // page's constructor once its own controls exist, so that the order of
    // creation, and with it the Tab order, follows the layout.
    void buildPage(QLayout* above, QLayout* below);
    // The edits (and the page's own controls) from entries.
    virtual void showEntries(const CodeTableEntries& entries);
    // The page's own bytes of the table.
    virtual void collectExt(CodeTableEntries&) const {}

    CTovarDoc& m_doc;

private:
    struct Kind;
    const Kind& kind() const;

    // The entries of the page; false (with the message shown) when codes
    // repeat.
    bool collect(CodeTableEntries& entries);
    // The edits from the document's table.
    void fill();
    QString caption() const;
    void onSend();
    void onRead();
    void onSave();
    void onLoad();

    melkaron::CodeTable m_table;
    std::array<QLineEdit*, melkaron::kCodeCount> m_edits{};
    std::array<QLabel*, melkaron::kCodeCount> m_labels{};
    QPushButton* m_load = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_read = nullptr;
    bool m_started = false;
    bool m_changed = false;
};

class CDlgIRDA : public CCodePage {
    Q_OBJECT

public:
    enum { IDD = 107, IDC_COMPLEMENT = 1382, IDC_PROTOCOL = 1405 };

    explicit CDlgIRDA(CTovarDoc& doc, QWidget* parent = nullptr);

    QLabel* complementLabel() const { return m_complement; }

private:
    void showComplement();

    QLabel* m_complement;
};

class CDlgCRS : public CCodePage {
    Q_OBJECT

public:
    enum {
        IDD = 285,
        IDC_CHECKSUM = 1358,
        IDC_BAUD_4800 = 1359,  // 1359..1362: 4.8k, 9.6k, 19.2k, 38.4k
        IDC_REQUEST = 1363,
        IDC_RESPONSE = 1366,
        IDC_RESPONSE_SHOWN = 1388,
        IDC_CHECKSUM_POSITION = 1381,
        IDC_FIXED_BYTE = 1383,
    };
    static constexpr int kHeaderIds[4] = {1367, 1374, 1375, 1376};
    static constexpr int kTrailerIds[4] = {1368, 1377, 1378, 1379};
    static constexpr int kBaudChoices = 4;

    explicit CDlgCRS(CTovarDoc& doc, QWidget* parent = nullptr);

    QLineEdit* requestEdit() const { return m_request; }
    QLineEdit* responseEdit() const { return m_response; }
    QLabel* responseShown() const { return m_responseShown; }
    QLineEdit* headerEdit(int i) const { return m_header.at(i); }
    QLineEdit* trailerEdit(int i) const { return m_trailer.at(i); }
    QCheckBox* checksumBox() const { return m_checksum; }
    QLineEdit* checksumPosition() const { return m_checksumPosition; }
    // Baud choice 0..3.
    QAbstractButton* baudButton(int choice) const;

protected:
    void showEntries(const CodeTableEntries& entries) override;
    void collectExt(CodeTableEntries& entries) const override;

private:
    QLineEdit* m_request;
    QLineEdit* m_response;
    QLabel* m_responseShown;
    std::array<QLineEdit*, 4> m_header{};
    std::array<QLineEdit*, 4> m_trailer{};
    QCheckBox* m_checksum;
    QLineEdit* m_checksumPosition;
    QButtonGroup* m_baud;
};
