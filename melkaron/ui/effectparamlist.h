// The two-column list of effect parameters (name, value) with full-row,
// single selection, in the effect's dark blue. The panel shows the live
// effect in it, the effect editor a preset slot; the owner fills the rows
// and maps a row to its parameter.
#pragma once

#include <QPair>
#include <QString>
#include <QTreeWidget>
#include <QVector>

namespace melkaron {

class EffectParamList : public QTreeWidget {
    Q_OBJECT

public:
    explicit EffectParamList(QWidget* parent = nullptr);

    // Rows of (name, value text); row 0 becomes the selected one.
    void setRows(const QVector<QPair<QString, QString>>& rows);
    void setHeaders(const QString& name, const QString& value);
    // Column widths as fractions of the client width; the value column is
    // `valueTrim` pixels narrower.
    void setColumnShares(double nameShare, double valueShare, int valueTrim);

    // The row selected alone, or -1 when none or more than one is.
    int selectedRow() const;
    void setValueText(int row, const QString& text);

signals:
    // A click, right-click or key in the list: the selection as it now is
    // (-1 when no single row is selected).
    void rowChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColumnShares();

    double m_nameShare = 0.5;
    double m_valueShare = 0.5;
    int m_valueTrim = 10;
};

}  // namespace melkaron
