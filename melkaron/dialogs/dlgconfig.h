// The configuration dialog (211): the unit's maximum and power-on volumes,
// noise gates, high-pass filters, subwoofer, centre and exciter settings,
// line input, operation mode, remote and power-on options and the automatic
// panel lock. Every change goes into the document's record and to the unit at
// once; closing undoes nothing. The caller re-initialises the panel after
// exec() whatever the result.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>

#include "melkaron/core/editor.h"
#include "melkaron/core/notifier.h"
#include "melkaron/core/params.h"

class CTovarDoc;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace melkaron {
class SpinButtons;
}

class CDlgConfig : public QDialog {
    Q_OBJECT

public:
    enum {
        IDD = 211,
        IDC_MODEL = 1088,
        IDC_LINE_INPUT = 1123,
        IDC_IME = 1178,
        IDC_OPER_MODE = 1188,
        IDC_REMOTE_INPUT = 1240,
        IDC_REMOTE_RECALL = 1242,
        IDC_AUDIO_SPEED = 1244,
        IDC_EFFECT_INI_MODE = 1246,
        IDC_AUTO_LOCK = 1417,
        IDC_EXCITER = 1427,
        IDC_LOAD_EFFECT = 1253,
        IDC_SAVE_EFFECT = 1254,
        IDC_APPLY = 1142,
        IDC_CENTER_GROUP = 1226,
    };

    explicit CDlgConfig(CTovarDoc& doc, QWidget* parent = nullptr);
    ~CDlgConfig() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Ui;

    CQVDATA& d();
    void build();
    void load();
    void showStep(const melkaron::EditStep& step);
    void onSpinStep(int row, int delta);
    void onTyped(int row);
    void onChoice(melkaron::ParamId id, QComboBox* box, int position);
    void onLineInput(int position);
    void onCheck(melkaron::ParamId id, bool checked);
    void onPowerOnEffect(bool load);
    bool enabledBy(melkaron::LockBit bit) const;

    CTovarDoc& m_doc;
    std::unique_ptr<Ui> m_ui;
    // lock_mask as it was when the dialog opened.
    std::array<uint8_t, 2> m_locks{};
    // The editor's steps shown as they come; dropped before the controls go.
    melkaron::Subscription m_steps;
};
