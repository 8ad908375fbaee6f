// The control panel: every live value of the unit on one skinned 800x600
// panel. Each change goes into the document's record and, through the
// document's device session, to the unit at once.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/unitflows.h"
#include "melkaron/core/notifier.h"

class CTovarDoc;

class CTovarView : public QWidget {
    Q_OBJECT

public:
    explicit CTovarView(CTovarDoc* doc, QWidget* parent = nullptr);
    ~CTovarView() override;

    // First activation: the one-time layout and set-up, then reinitialise().
    void initialUpdate();
    // Reads the language and model settings back, applies the language texts
    // and shows the record on every control.
    void reinitialise();

    CTovarDoc* document() const { return m_doc; }
    bool presetMode() const;

public slots:
    void onConnect();
    void onDisconnect();
    // Device › Read from Unit: the live settings and the program list again,
    // without the connect's reset (asking first about unsaved changes).
    void onReadFromUnit();
    void onChinese();
    void onEnglish();
    // The effect file into the live effect (File › Load Effect...).
    void loadEffectFile();
    // A backup back into the unit, as the file buttons load a memory file
    // (presets false) or a presets file.
    void restoreBackup(const QString& path, bool presets);

    // The EQ graph in the first paint too: for a panel that replaces a
    // picture of itself, where a graph drawn a moment later would flash. By
    // default the first paint leaves it for just afterwards.
    void setGraphInFirstPaint(bool on);

    // The hint under the program list: how to reach the unit, or that its
    // settings were not read.
    void updateHint();

signals:
    // The language changed: the frame installs the matching menu.
    void languageChanged();
    // Once, just after the panel's first paint: for what the start-up need
    // not wait for.
    void firstPainted();
    // Something the menu's enable rules look at may have changed.
    void deviceStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    melkaron::UnsavedAnswer askUnsaved();
    void showConnect(const melkaron::ConnectOutcome& outcome);

    void reportOutOfRange(const std::vector<melkaron::FileFault>& faults);

    CTovarDoc* m_doc;
    // The panel's controls and state live in its private part.
    struct Controls;
    std::unique_ptr<Controls> m_ui;
    // After m_ui: they go before the controls their callbacks show on.
    std::vector<melkaron::Subscription> m_subscriptions;
};
