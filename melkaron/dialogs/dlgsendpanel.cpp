/*
 * Compares the unit's state with the document's data, lists the settings that differ, and sends
 * values to the unit one transaction at a time. The unit state comes from readUnit or setUnit
 * before anything is compared or sent. startSending swaps the session's observer for Quiet, and
 * each nextStep runs one sendStep from a zero-delay timer, so events are handled between
 * transactions. Cancel only raises m_stop, which is honoured at the next step. finish restores the
 * observer, reports the outcome, and closes the dialog. The document is marked as on the unit only
 * after a full send with nothing locked.
 */
#include "melkaron/dialogs/dlgsendpanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/transfer.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"

using namespace melkaron;

// While the panel goes out, each transaction is a job of its own and this
// dialog is the progress window: no busy window of the session comes up
// over it, so Cancel stays within reach between transactions.
class CDlgSendPanel::Quiet : public SessionObserver {
public:
    // Job notices are dropped, and pauses are handed to waitKeepingPaint.
    void jobStarted(const std::string&) override {}
    void jobFinished() override {}
    void pause(int ms) override { waitKeepingPaint(ms); }
};

// The dialog owns its Quiet, and the session points at it only while sending.
CDlgSendPanel::CDlgSendPanel(CTovarDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_quiet(std::make_unique<Quiet>()) {
    setObjectName(QStringLiteral("sendPanel"));
    setWindowTitle(uiText(kTextSendPanelTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* intro = new QLabel(uiText(kTextSendPanelIntro), this);
    intro->setWordWrap(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("differences"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHeaderLabels(
        {uiText(kTextColumnSetting), uiText(kTextColumnUnit), uiText(kTextColumnPanel)});
    m_list->setAccessibleName(uiText(kTextSendPanelTitle));
    m_list->setMinimumSize(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 36,
                           fontMetrics().height() * 14);
    auto* note = new QLabel(uiText(kTextSendPanelNote), this);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("sendState"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("sendProgress"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    // There from the start, so that nothing moves under the mouse when the
    // sending begins.
    m_progress->setTextVisible(false);
    m_progress->setValue(0);
    m_send = new QPushButton(uiText(kTextSend), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_cancel = new QPushButton(uiText(1170), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Enter must not start a send by accident.
    for (QPushButton* b : {m_send, m_cancel}) b->setAutoDefault(false);
    // The Send button sends every live value, not just the listed differences.
    connect(m_send, &QPushButton::clicked, this, &CDlgSendPanel::send);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgSendPanel::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_state, 1);
    buttons->addWidget(m_send);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_list, 1);
    layout->addWidget(note);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
}

CDlgSendPanel::~CDlgSendPanel() {
    // Destroyed mid-send, the dialog puts the old observer back so the session is not left
    // pointing at the Quiet being freed.
    if (m_sending) m_doc.session().setObserver(m_previous);
}

// 0 until a send has started.
int CDlgSendPanel::total() const { return m_transfer ? m_transfer->total() : 0; }

bool CDlgSendPanel::readUnit() {
    CQVDATA& d = m_doc.data();
    // The read fills a copy of the document's data; the optional stays empty if the callback has
    // not run by the time the call returns.
    auto unit = std::make_shared<CQVDATA>(d);
    auto read = std::make_shared<std::optional<bool>>();
    m_doc.flows().readUnitState(unit, [read](bool ok) { *read = ok; });
    // A read still waiting behind another job counts as not read: nothing
    // is compared with what the unit may not hold.
    if (!read->value_or(false)) {
        showErrorText(parentWidget(), 1112);
        return false;
    }
    // m_unit is replaced only after a successful read.
    m_unit = std::make_unique<CQVDATA>(*unit);
    fillList();
    return true;
}

// Takes a unit state obtained elsewhere in place of a read, with no check.
void CDlgSendPanel::setUnit(const CQVDATA& unit) {
    m_unit = std::make_unique<CQVDATA>(unit);
    fillList();
}

// Needs m_unit set, which both callers do first. Rows of locked targets are shown disabled.
void CDlgSendPanel::fillList() {
    const CQVDATA& d = m_doc.data();
    m_list->clear();
    const std::vector<Difference> diffs = differences(*m_unit, d);
    for (const Difference& x : diffs) {
        auto* item = new QTreeWidgetItem(
            m_list, {qtText(targetName(x.target)), qtText(targetText(*m_unit, x.target, x.unit)),
                     qtText(targetText(d, x.target, x.panel))});
        if (isLocked(d, targetLock(x.target))) item->setDisabled(true);
    }
    if (diffs.empty()) {
        // A single disabled placeholder row stands in when there are no differences.
        auto* item = new QTreeWidgetItem(m_list, {uiText(kTextNoDifferences)});
        item->setDisabled(true);
    }
    for (int c = 0; c < 3; ++c) m_list->resizeColumnToContents(c);
}

void CDlgSendPanel::sendDifferences() {
    // Does nothing while sending or before any unit state is known.
    if (m_sending || !m_unit) return;
    const CQVDATA& d = m_doc.data();
    std::vector<TargetValue> values;
    bool typeDiffers = false;
    for (const Difference& x : differences(*m_unit, d)) {
        // Each difference goes out with the document's value.
        values.push_back({x.target, x.panel});
        typeDiffers = typeDiffers || x.target.kind == EditTarget::Kind::EffectType;
    }
    // A new effect type makes the unit answer with settings of its own for
    // the kinds: then every value goes, as in a whole send.
    if (typeDiffers) {
        send();
        return;
    }
    startSending(values);
}

void CDlgSendPanel::send() {
    if (m_sending) return;
    startSending(liveValues(m_doc.data()));
}

// The transfer is shared so the sendStep callback can still reach it; the unit's effect type is
// passed on only when a unit state is known.
void CDlgSendPanel::startSending(const std::vector<TargetValue>& values) {
    CQVDATA& d = m_doc.data();
    m_transfer = std::make_shared<ValueTransfer>(d, values, ValueTransfer::Mode::Every);
    if (m_unit) m_transfer->setUnitEffectType(m_unit->eff_type);
    m_sending = true;
    m_stop = false;
    m_send->setEnabled(false);
    m_progress->setRange(0, m_transfer->total());
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    // The previous observer is kept so finish or the destructor can put it back.
    m_previous = m_doc.session().observer();
    m_doc.session().setObserver(m_quiet.get());
    // Deferring the first step lets startSending return before any transaction runs.
    QTimer::singleShot(0, this, &CDlgSendPanel::nextStep);
}

void CDlgSendPanel::nextStep() {
    if (!m_sending) return;
    // A click on Cancel made while the last transaction waited was held
    // back; it counts now, before the next one starts.
    QCoreApplication::processEvents();
    // Checked again, since the events just processed may have changed the state.
    if (!m_sending) return;
    if (m_stop) {
        finish(Result::Cancelled);
        return;
    }
    if (m_transfer->done()) {
        finish(Result::Sent);
        return;
    }
    const QString name = qtText(targetName(m_transfer->next().target));
    m_state->setText(uiText(kTextSending).arg(name));
    QPointer<CDlgSendPanel> self(this);
    // The QPointer drops the callback's work if the dialog is gone by the time the transaction
    // ends.
    m_doc.flows().sendStep(m_transfer, [self, name](int status) {
        if (!self) return;
        // Progress follows the transfer's position, including on a failed step.
        self->m_sent = self->m_transfer->position();
        self->m_progress->setValue(self->m_sent);
        if (status != LINK_OK) {
            self->finish(Result::Failed, status, name);
            return;
        }
        // The next step is queued, not called directly, so Cancel clicks and painting get their
        // turn.
        QTimer::singleShot(0, self, &CDlgSendPanel::nextStep);
    });
}

void CDlgSendPanel::finish(Result result, int status, const QString& failed) {
    m_sending = false;
    m_result = result;
    m_doc.session().setObserver(m_previous);
    // Called for every result except Sent.
    if (result != Result::Sent) m_transfer->keepTheRest();
    QStringList locked;
    for (const EditTarget& t : m_transfer->locked()) locked << qtText(targetName(t));
    QString text;
    switch (result) {
        case Result::Sent:
            text = uiText(kTextSendDone);
            break;
        case Result::Cancelled:
            text = uiText(kTextSendCancelled).arg(m_sent).arg(m_transfer->total());
            break;
        case Result::Failed:
            // Names the setting that failed and the text for the link status.
            text = uiText(kTextSendFailed).arg(failed, uiText(statusTextId(status)));
            break;
        // NotSent leaves the text empty apart from any locked note.
        case Result::NotSent:
            break;
    }
    // The panel is on the unit only once every value went.
    if (result == Result::Sent && locked.isEmpty()) {
        m_doc.setNotOnUnit(false);
        m_doc.session().noteStateTaken();
    }
    if (!locked.isEmpty()) {
        text += QStringLiteral("\r\n\r\n") +
                uiText(kTextLockedNotSent).arg(locked.join(QStringLiteral(", ")));
    }
    showBox(parentWidget(), uiText(result == Result::Sent ? 1109 : 1150), text,
            result == Result::Sent ? MessageIcon::Information : MessageIcon::Error);
    // Only a full send closes as Accepted; a cancel or a failure closes as Rejected.
    QDialog::done(result == Result::Sent ? Accepted : Rejected);
}

void CDlgSendPanel::reject() {
    // Closing while the panel goes out stops it after the transaction under
    // way.
    if (m_sending) {
        m_stop = true;
        // Further clicks do nothing until the current transaction ends and finish closes the
        // dialog.
        m_cancel->setEnabled(false);
        return;
    }
    QDialog::reject();
}
