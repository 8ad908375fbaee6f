// The panel on the simulated unit, with settings of its own so that test
// programs running at once do not meet. Mixed into a QTest class.
#pragma once

#include <QList>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "gui_support.h"
#include "melkaron/ui/settings.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/messages.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

class PanelOnUnit {
protected:
    // From initTestCase(): English texts, message boxes caught into
    // m_messages, the port open on the unit, the panel shown and initialised.
    void openPanel() {
        using namespace melkaron;
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        QVERIFY(Settings::store().fileName().startsWith(m_settingsDir.path()));
        Settings::setLanguage(QStringLiteral("english"));
        registerTexts();
        setMessageInterceptor([this](const MessageRecord& box) {
            m_messages << box;
            return QMessageBox::Ok;
        });

        QVERIFY(m_unit.open());

        m_doc = std::make_unique<CTovarDoc>();
        m_view = std::make_unique<CTovarView>(m_doc.get());
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->initialUpdate();
    }

    // From cleanupTestCase().
    void closePanel() {
        m_view.reset();
        m_doc.reset();
        melkaron::setMessageInterceptor(nullptr);
        melkaron::removeWaitHook();
        m_unit.close();
    }

    QTemporaryDir m_settingsDir;
    guitest::UnitOnCom1 m_unit;
    unitsim::Simulator& m_sim = m_unit.sim;
    std::unique_ptr<CTovarDoc> m_doc;
    std::unique_ptr<CTovarView> m_view;
    QList<melkaron::MessageRecord> m_messages;
};
