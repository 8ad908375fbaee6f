/*
 * Starts and stops one program instance. initInstance checks the command line, GBK support and
 * language, takes the single-instance guard, optionally starts a demo unit, binds the session port
 * device and opens the port. It then creates the document and main frame and finishes the panel
 * setup either now or once the frame reports it is built. exitInstance releases these in reverse
 * order and clears each piece as it goes, so the destructor's second call does nothing more.
 */
#include "melkaron/app/tovarapp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <cstdio>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/app/commandline.h"
#include "melkaron/app/mainframe.h"
#include "melkaron/app/startpicture.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/panel/skin.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

using namespace melkaron;

CTovarApp::CTovarApp(QObject* parent) : QObject(parent) {}

CTovarApp::~CTovarApp() { exitInstance(); }

bool CTovarApp::initInstance(const QStringList& arguments, StartMode mode) {
    // main() answers these before the application exists; callers that
    // start here directly get the same answers.
    const CommandLine command = parseCommandLine(arguments);
    // When the command line is only answered, the exit code it wrote stands and no window is
    // built.
    if (answerCommandLine(command, &m_exitCode)) return false;

    if (!gbkCodecWorks()) {
        showBox(nullptr, QStringLiteral("Error"),
                QStringLiteral("This system cannot convert GBK text, which the unit and its "
                               "files use for every Chinese text. Install the ICU library "
                               "that Qt uses (Debian: libicu72) and start Melkaron again."),
                MessageIcon::Error);
        m_exitCode = 1;
        return false;
    }

    Settings::chooseFirstLanguage(QLocale::system());
    // The window is built in the language it is shown in: no texts laid out
    // (and fonts loaded for them) twice.
    setEnglish(Settings::languageCode() == 1);
    // The saved port number also serves below as the session port that the demo unit or
    // command-line device is bound to.
    rs232_port = Settings::rs232Port();
    Settings::applyPortDevices();
    CreateTTYInfo();

    // The guard is taken before the demo unit or the port is touched, so a second instance stops
    // before opening anything.
    m_guard = std::make_unique<InstanceGuard>();
    if (m_guard->acquire() == InstanceGuard::Result::AlreadyRunning) {
        showBox(nullptr, QStringLiteral("Error"), QString::fromLatin1(kAlreadyRunningText),
                MessageIcon::None);
        m_guard.reset();
        m_exitCode = 1;
        return false;
    }

    if (command.demo) {
        m_demo = std::make_unique<unitsim::Simulator>(6);
        if (!m_demo->Start()) {
            showBox(nullptr, QStringLiteral("Error"),
                    QStringLiteral("The demo unit could not be started: %1")
                        .arg(QString::fromStdString(m_demo->LastError())),
                    MessageIcon::Error);
            m_demo.reset();
            m_exitCode = 1;
            return false;
        }
        m_sessionPort = rs232_port;
        // The session port now points at the simulator's device path, so openPort below opens the
        // demo unit; exitInstance unbinds it again.
        Settings::setSessionPortDevice(m_sessionPort, QString::fromStdString(m_demo->DevicePath()));
    } else if (!command.port.isEmpty()) {
        m_sessionPort = rs232_port;
        // A device given on the command line is bound to the port for this session only.
        Settings::setSessionPortDevice(m_sessionPort, command.port);
    }

    // Set before opening, so exitInstance removes the wait hook and closes the connection even
    // when opening failed.
    m_portUsed = true;
    const PortOpenResult opened = openPort();
    // A failed open is reported but does not stop the start; the window still comes up.
    if (!opened.ok) showPortFailure(nullptr, opened);

    installWaitHook();
    registerTexts();
    Skin::setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    // The flows end their queued jobs through the event loop, never inside a wait.
    m_doc = std::make_unique<CTovarDoc>(qtPoster());
    m_doc->session().setVerifiesReads(Settings::verifiesReads());
    // A kept picture is used only when the mode asks for it and no file is opened, because an
    // opened document would not match the kept look.
    m_start = std::make_unique<KeptStart>(
        mode == StartMode::KeptWindowFirst && command.file.isEmpty(), isEnglish(), command.demo);
    m_frame = new CMainFrame(m_doc.get(), nullptr, m_start->picture());
    m_frame->setAttribute(Qt::WA_QuitOnClose);
    m_frame->setDemoUnit(command.demo);
    if (!command.file.isEmpty()) {
        std::string error;
        if (!m_doc->open(corePath(command.file), &error)) {
            showBox(nullptr, QString::fromLatin1(kProductName), qtText(error),
                    MessageIcon::Warning);
            m_exitCode = 1;
            // Deletes the frame already created and releases the port, demo unit and guard before
            // returning.
            exitInstance();
            return false;
        }
    }
    m_doc->setTitle(kMakerName);
    const auto finish = [this] {
        m_frame->initialUpdate();
        // What the panel set up (the model code) is no change of the user's.
        m_doc->markClean();
        m_frame->updateTitle();
    };
    // Without a start picture the frame built itself in its constructor, so finish runs at once;
    // otherwise it runs on built, with the title shown meanwhile.
    if (m_frame->isBuilt()) {
        finish();
    } else {
        m_frame->updateTitle();
        connect(m_frame, &CMainFrame::built, this, finish);
    }
    if (m_start->keeps()) {
        connect(m_frame, &CMainFrame::panelPainted, this, [this] {
            // Only the window as every such start shows it: nothing edited yet.
            const bool untouched =
                !m_doc->isModified() && !m_frame->history()->undoAction()->isEnabled();
            // A null image makes KeptStart store nothing while still releasing the picture it
            // read.
            m_start->panelPainted(untouched ? m_frame->startLook() : QImage());
        });
    }
    m_frame->show();
    return true;
}

void CTovarApp::exitInstance() {
    // The frame is deleted first because it holds a pointer to the document.
    delete m_frame.data();
    m_doc.reset();
    if (m_portUsed) {
        removeWaitHook();
        CloseConnection();
        m_portUsed = false;
    }
    if (m_demo) {
        m_demo->Stop();
        m_demo.reset();
    }
    // A non-zero session port means a device was bound for this session; it is unbound here.
    if (m_sessionPort) {
        Settings::setSessionPortDevice(m_sessionPort, QString());
        m_sessionPort = 0;
    }
    m_guard.reset();
}
