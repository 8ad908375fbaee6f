// The application: start-up in its fixed order, the single-instance guard,
// the one document and frame, the About command and the exit.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "melkaron/app/instanceguard.h"
#include "melkaron/app/mainframe.h"
#include "melkaron/app/startpicture.h"

class CTovarDoc;
class QWidget;

namespace unitsim {
class Simulator;
}

namespace melkaron {

inline const char kAlreadyRunningText[] = "Application is running!";

}  // namespace melkaron

class CTovarApp : public QObject {
    Q_OBJECT

public:
    explicit CTovarApp(QObject* parent = nullptr);
    ~CTovarApp() override;

    // How the window comes up. KeptWindowFirst (the program itself, which
    // goes straight into its event loop): a start that opens no file shows
    // the window kept from the last such start at once and builds the panel
    // behind it; it keeps the panel it then shows for the next start.
    // Direct: the panel is built before initInstance() returns.
    enum class StartMode { Direct, KeptWindowFirst };

    // The start-up sequence. False: the program ends at once with exitCode().
    bool initInstance(const QStringList& arguments, StartMode mode = StartMode::Direct);
    // Closes the port and stops the demo unit; safe to call more than once.
    void exitInstance();
    int exitCode() const { return m_exitCode; }

    CMainFrame* mainFrame() const { return m_frame; }
    CTovarDoc* document() const { return m_doc.get(); }
    unitsim::Simulator* demoUnit() const { return m_demo.get(); }

private:
    std::unique_ptr<melkaron::InstanceGuard> m_guard;
    std::unique_ptr<unitsim::Simulator> m_demo;
    std::unique_ptr<CTovarDoc> m_doc;
    std::unique_ptr<melkaron::KeptStart> m_start;
    QPointer<CMainFrame> m_frame;
    int m_sessionPort = 0;  // COM number pointed at the demo unit or --port
    bool m_portUsed = false;
    int m_exitCode = 0;
};
