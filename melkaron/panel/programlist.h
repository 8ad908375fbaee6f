// The program list of the panel (list 1137): the unit's 30 user programs
// (USER mode) or its seven effect presets (Preset mode), two columns with an
// icon for a used slot, single full-row selection.
#pragma once

#include <QTableWidget>

#include "senlink/senlink.h"

namespace melkaron {

class Skin;

class ProgramList : public QTableWidget {
    Q_OBJECT

public:
    ProgramList(Skin& skin, QWidget* parent = nullptr);

    // Rows from the record in the given mode, with the mode's own selection
    // (cur_prog or cur_preset).
    void fill(const CQVDATA& d, bool presetMode, bool english);
    void setHeaders(const QString& number, const QString& name);
    // Three tenths and seven tenths (less 10 pixels) of the client width.
    void fitColumns();

    // The row selected alone, or -1.
    int selectedRow() const;

signals:
    // A click or key in the list: the selection as it now is (-1: none).
    void rowChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Skin& m_skin;
};

}  // namespace melkaron
