// The connect dialog (214): the unit model to connect as, and the connect
// itself, run through the document's device session. Offered only when the
// model list has more than one entry; with one model the panel connects
// without asking.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

#include "melkaron/core/unitflows.h"

class CTovarDoc;
class QComboBox;
class QPushButton;
class QTimer;

// A computer and the unit with a cable between them; while a connect runs,
// signals travel along the cable.
class CConnectAnimation : public QWidget {
    Q_OBJECT

public:
    explicit CConnectAnimation(QWidget* parent = nullptr);

    void start();
    void stop();
    bool running() const;
    int frame() const { return m_frame; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_frame = 0;
};

class CDlgConnect : public QDialog {
    Q_OBJECT

public:
    enum {
        IDD = 214,
        IDC_ANIMATION = 1082,
        IDC_MODEL = 1089,
        IDC_READ = 1106,
        IDC_WRITE = 1107,
        IDC_CONNECT = 1108,
        IDCANCEL = 2,
    };

    // askUnsaved: the question a connect asks when the panel has unsaved
    // edits that differ from the unit (none: the panel takes the unit's).
    explicit CDlgConnect(CTovarDoc& doc, QWidget* parent = nullptr,
                         std::function<melkaron::UnsavedAnswer()> askUnsaved = {});

    // The model code of the chosen list entry.
    int modelCode() const;
    // What the connect found; meaningful once the dialog ended with OK.
    const melkaron::ConnectResult& connectResult() const { return m_outcome.result; }
    const melkaron::ConnectOutcome& connectOutcome() const { return m_outcome; }
    bool connectRan() const { return m_ran; }

    QComboBox* modelBox() const { return m_model; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    CConnectAnimation* animation() const { return m_animation; }

private:
    void storeModel();
    void onConnect();

    CTovarDoc& m_doc;
    CConnectAnimation* m_animation;
    QComboBox* m_model;
    QPushButton* m_connect;
    QPushButton* m_cancel;
    std::function<melkaron::UnsavedAnswer()> m_askUnsaved;
    melkaron::ConnectOutcome m_outcome;
    bool m_ran = false;
};
