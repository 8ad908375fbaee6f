// The effect editor (274): the first five preset slots of the document's
// record in detail (name, echo and reverb kind, ratio, the sub-parameters of
// the type, a three-band equaliser), the unit's presets read and written,
// and the editor's own preset file. Edits stay in the slots; nothing here
// sends live parameters. The caller refreshes the panel when changed().
#pragma once

#include <QDialog>
#include <array>

#include "melkaron/core/editor.h"
#include "melkaron/core/notifier.h"
#include "melkaron/core/params.h"

class CTovarDoc;
class CQVDATA;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSlider;

namespace melkaron {
class EffectParamList;
class SpinButtons;
}  // namespace melkaron

class CDlgEffect : public QDialog {
    Q_OBJECT

public:
    enum {
        IDD = 274,
        IDC_EXIT = 1,
        IDC_PARAM_LIST = 1172,
        IDC_VALUE_SLIDER = 1173,
        IDC_NAME = 1174,
        IDC_FILE_LOAD = 1175,
        IDC_FILE_SAVE = 1176,
        IDC_LOAD = 1177,
        IDC_RENAME = 1198,
        IDC_SLOT_LABEL = 1199,
        IDC_RATIO = 1200,
        IDC_RATIO_LABEL = 1201,
        IDC_ECHO = 1202,
        IDC_REVERB = 1203,
        IDC_ECHO_LABEL = 1204,
        IDC_REVERB_LABEL = 1205,
        IDC_RATIO_TEXT = 1206,
        // Edit and spin of each band: 1207/1208 EQ_L frequency, 1209/1210
        // EQ_L gain, then EQ_M from 1211 and EQ_H from 1215.
        IDC_EQ_FIRST = 1207,
        IDC_EQ_L_LABEL = 1219,
        IDC_EQ_M_LABEL = 1220,
        IDC_EQ_H_LABEL = 1221,
        IDC_FREQ_LABEL = 1222,
        IDC_GAIN_LABEL = 1223,
        IDC_DOWNLOAD = 1236,
    };
    static constexpr int kSlots = 5;
    // Longest slot name, in GBK bytes as the unit counts characters.
    static constexpr int kNameBytes = 20;

    explicit CDlgEffect(CTovarDoc& doc, QWidget* parent = nullptr);
    ~CDlgEffect() override;

    // The slots were edited, loaded from a file or read from the unit.
    bool changed() const { return m_changed; }
    int slot() const { return m_slot; }

    // Edit and spin ids of an equaliser value.
    static int eqEditId(melkaron::PresetEq which);
    static int eqSpinId(melkaron::PresetEq which);

    // Puts back the caller's cur_preset, which the dialog borrows to show
    // its slots: the panel stores and recalls the preset cur_preset names.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct EqControl {
        melkaron::PresetEq which;
        QLineEdit* edit = nullptr;
        melkaron::SpinButtons* spin = nullptr;
    };

    CQVDATA& data();
    void build();
    QLayout* buildNameRow();
    QLayout* buildEffect();
    QLayout* buildEq();
    QLayout* buildButtons();
    QLabel* makeLabel(int textId, int id);
    void applyHints();
    QWidget* makeEqCell(EqControl& eq);

    void fillNames();
    void selectSlot(int s);
    void showSlot();
    void fillKinds();
    void showRatio();
    void showEq();
    void setupValueSlider();

    void onRename();
    void onKindChosen(bool echo, int position);
    void onRatioMoved(int position);
    void onRowChosen(int row);
    void onValueMoved(int position);
    void onEqStep(EqControl& eq, int delta);
    void onEqTyped(EqControl& eq);
    void showEqValue(EqControl& eq, int value);
    void showStep(const melkaron::EditStep& step);
    void onLoad();
    void onDownload();
    void onFileSave();
    void onFileLoad();

    CTovarDoc& m_doc;
    int m_callerPreset = 0;
    int m_slot = 0;
    bool m_changed = false;
    int m_echoFirst = 0;
    int m_reverbFirst = 0;
    int m_valueIndex = -1;  // sub-parameter under the value slider, -1: none

    QLabel* m_slotLabel = nullptr;
    QComboBox* m_name = nullptr;
    QPushButton* m_rename = nullptr;
    QComboBox* m_echo = nullptr;
    QComboBox* m_reverb = nullptr;
    QSlider* m_ratio = nullptr;
    QLineEdit* m_ratioText = nullptr;
    melkaron::EffectParamList* m_list = nullptr;
    QSlider* m_value = nullptr;
    std::array<EqControl, melkaron::kPresetEqCount> m_eq{};
    QPushButton* m_load = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_fileLoad = nullptr;
    QPushButton* m_fileSave = nullptr;
    QPushButton* m_exit = nullptr;
    // The editor's steps shown as they come; dropped before the controls go.
    melkaron::Subscription m_steps;
};
