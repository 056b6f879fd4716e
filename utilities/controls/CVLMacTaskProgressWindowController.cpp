/*
 * Follows a running job in a sheet, and lets any window controller's window run as a modal sheet
 * that returns an answer. For a job, presentTaskProgress builds the controller and setTask hooks
 * two observers that report on the main queue: one on the state, which also keeps the controller
 * alive, and one on the details shown. Their reports lead to showTaskDetails, and a terminal state
 * also to endSheet, which releases the controller. The modal half keeps a table from sheet to
 * session; stopping or cancelling looks up the session, stores the answer and quits its event
 * loop.
 */
#include "CVLMacTaskProgressWindowController.h"

#include "CVLBundleStrings.h"
#include "CVLKeyValueObserver.h"
#include "CVLTask.h"

#include "AlertPresenter.h"
#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

QString localized(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// Escape and the window's close button ask the job to stop like the Cancel
// button; the sheet itself stays until the job says it has.
class ProgressSheet : public QDialog {
public:
    std::function<void()> onCancel;
    // The base reject() is not called, so the dialog is not hidden and does not emit rejected().
    // The close button comes here too, through QDialog's close handling, which ignores the close
    // while the dialog is still visible.
    void reject() override
    {
        if (onCancel)
            onCancel();
    }
};

// The sheets up now. A controller holds itself until its job ends; one whose
// job is still running as the application ends lets go at that moment, or the
// hold (and the sheet's widgets) would outlive everything.
std::vector<std::weak_ptr<CVLMacTaskProgressWindowController>> &sheetsUp()
{
    static std::vector<std::weak_ptr<CVLMacTaskProgressWindowController>> sheets;
    return sheets;
}

void letGoOfSheetsAtExit()
{
    const auto sheets = std::exchange(sheetsUp(), {});
    // The locked pointer keeps the controller alive while setTask(nullptr) drops the closure that
    // may be its last other hold.
    for (const auto &weak : sheets)
        if (const auto controller = weak.lock())
            controller->setTask(nullptr);
}

bool isTerminal(quint64 state)
{
    return state == CVLTask::Cancelled || state == CVLTask::Completed;
}

} // namespace

CVLMacTaskProgressWindowController::CVLMacTaskProgressWindowController() = default;

CVLMacTaskProgressWindowController::~CVLMacTaskProgressWindowController()
{
    if (m_taskStateKvo)
        m_taskStateKvo->removeObservation();
    if (m_taskDetailsKvo)
        m_taskDetailsKvo->removeObservation();
}

std::shared_ptr<CVLMacTaskProgressWindowController>
CVLMacTaskProgressWindowController::presentTaskProgress(const std::shared_ptr<CVLTask> &task, QWidget *window, double)
{
    QWidget *parent = window ? window : pf::MessageBoxAlertPresenter::mainWindow();
    if (!task)
        return nullptr;
    // Read once, so both tests judge the same value even if the job moves on meanwhile; the
    // Initial option in setTask then reports whatever state the job has reached when it is
    // observed.
    const quint64 state = task->state();
    if (state == CVLTask::Cancelling || isTerminal(state))
        return nullptr;
    auto controller = std::make_shared<CVLMacTaskProgressWindowController>();
    // A function-local static runs its initialiser once, so the exit routine is registered a
    // single time however many sheets are shown.
    static const bool hooked = [] {
        qAddPostRoutine(letGoOfSheetsAtExit);
        return true;
    }();
    (void)hooked; // the registration is its only purpose
    std::erase_if(sheetsUp(), [](const auto &weak) { return weak.expired(); });
    sheetsUp().push_back(controller);
    controller->setTask(task);
    task->setWindowController(controller);
    controller->m_sheetUp = true;
    pf::AlertPresenter::current()->beginSheet(controller->window(), parent, {});
    return controller;
}

void CVLMacTaskProgressWindowController::loadWindow()
{
    auto *sheet = new ProgressSheet;
    sheet->setObjectName(QStringLiteral("CVLMacTaskProgressWindowController"));
    auto *layout = new QVBoxLayout(sheet);
    m_nameLabel = new QLabel;
    QFont bold = m_nameLabel->font();
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    layout->addWidget(m_nameLabel);
    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMinimumWidth(320);
    layout->addWidget(m_progressIndicator);
    m_subtaskLabel = new QLabel;
    m_subtaskLabel->setMinimumHeight(m_subtaskLabel->fontMetrics().lineSpacing());
    layout->addWidget(m_subtaskLabel);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_cancelButton = new QPushButton(localized(QStringLiteral("Cancel")));
    // QDialog makes its push buttons auto-default, so without this Return could press Cancel.
    m_cancelButton->setAutoDefault(false);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
    QObject::connect(m_cancelButton, &QPushButton::clicked, sheet, [this] { cancelButtonPressed(); });
    sheet->onCancel = [this] { cancelButtonPressed(); };
    setWindow(sheet);
    showTaskDetails();
}

void CVLMacTaskProgressWindowController::setTask(const std::shared_ptr<CVLTask> &task)
{
    if (task == m_task)
        return;
    // The closure of the old state observer may be the last hold on this controller, so a caller
    // must keep a pointer of its own across this call.
    if (m_taskStateKvo)
        m_taskStateKvo->removeObservation();
    if (m_taskDetailsKvo)
        m_taskDetailsKvo->removeObservation();
    m_taskStateKvo.reset();
    m_taskDetailsKvo.reset();
    m_task = task;
    if (!task) {
        showTaskDetails();
        return;
    }
    // The closure holds the controller, so the sheet outlives its presenter's
    // call; the hold is let go once the job has ended.
    auto self = std::static_pointer_cast<CVLMacTaskProgressWindowController>(shared_from_this());
    m_taskStateKvo = CVLKeyValueObserver::addKvoWithObject(
        task, this, QStringLiteral("state"), pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodQueue, pf::DispatchQueue::main(),
        [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            const quint64 state = change.value(pf::kKeyValueChangeNewKey).toULongLong();
            self->showTaskDetails();
            if (isTerminal(state))
                self->endSheet();
        });
    // Weak here, because endSheet leaves this observer in place: a strong hold would form a second
    // ring of controller, observer and closure that the end of the job does not break.
    const std::weak_ptr<CVLMacTaskProgressWindowController> weak = self;
    m_taskDetailsKvo = CVLKeyValueObserver::addKvoWithObject(
        task, this, QStringList{QStringLiteral("progress"), QStringLiteral("subtaskDisplayed"), QStringLiteral("name")},
        pf::KeyValueObservingOptionNew, CVLKVOBlockMethodQueue, pf::DispatchQueue::main(),
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto controller = weak.lock())
                controller->showTaskDetails();
        });
    showTaskDetails();
}

void CVLMacTaskProgressWindowController::showTaskDetails()
{
    if (!isWindowLoaded() || !m_progressIndicator)
        return;
    m_nameLabel->setText(m_task ? m_task->name() : QString());
    const float progress = m_task ? m_task->progress() : 0.0f;
    // Busy until the job reports how far it is.
    if (progress <= 0.0f) {
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, 1000);
        // Thousandths: a progress of 0.25 shows as 250, and 1.2 is capped to 1000.
        m_progressIndicator->setValue(int(std::min(progress, 1.0f) * 1000));
    }
    m_subtaskLabel->setText(m_task ? m_task->subtaskDisplayed().value_or(QString()) : QString());
    m_cancelButton->setEnabled(m_task && m_task->state() != CVLTask::Cancelling);
}

void CVLMacTaskProgressWindowController::cancelButtonPressed()
{
    if (m_task)
        m_task->cancelling();
    showTaskDetails();
}

void CVLMacTaskProgressWindowController::endSheet()
{
    if (!isWindowLoaded())
        return;
    QWidget *sheet = window();
    if (m_sheetUp) {
        // Cleared before the presenter is called, so a second endSheet only hides the sheet and
        // does not end it twice.
        m_sheetUp = false;
        pf::AlertPresenter::current()->endSheet(sheet, pf::kModalResponseOK);
    }
    sheet->hide();
    // Let go of the controller's hold on itself, outside the closure that
    // may be running now.
    std::shared_ptr<CVLKeyValueObserver> state = std::move(m_taskStateKvo);
    if (state) {
        state->removeObservation();
        // The empty block owns the observer until a later turn of the main queue; freeing it here
        // could destroy the closure, and with it the controller, while both are still in use.
        pf::DispatchQueue::main()->async([state] {});
    }
}

// ---- modal sheets ----

namespace NSWindowController_CVLEnhancements {

namespace {

struct ModalSession {
    QEventLoop loop;
    // Stands when no answer is given, as when the sheet is destroyed: the caller then hears an
    // abort.
    int response = kModalResponseAbort;
    bool ended = false;
};

// The running modal sessions by sheet; a sheet runs at most one at a time.
QHash<const QWidget *, ModalSession *> &sessions()
{
    // The sessions live on the stack of showWindowAsModalSheetFromWindow, so each entry must be
    // removed before that call returns.
    static QHash<const QWidget *, ModalSession *> table;
    return table;
}

void endModalSheet(pf::ui::WindowController &controller, int response)
{
    if (!controller.isWindowLoaded())
        return;
    ModalSession *session = sessions().value(controller.window());
    // The first answer wins: after a stop (-1000), a late cancel finds the session ended and
    // changes nothing.
    if (!session || session->ended)
        return;
    session->ended = true;
    session->response = response;
    session->loop.quit();
}

} // namespace

int showWindowAsModalSheetFromWindow(pf::ui::WindowController &controller, QWidget *window)
{
    QWidget *parent = window ? window : pf::MessageBoxAlertPresenter::mainWindow();
    QWidget *sheet = controller.window();
    // A sheet already running is left alone; the second caller gets an abort at once.
    if (sessions().contains(sheet))
        return kModalResponseAbort;
    ModalSession session;
    sessions().insert(sheet, &session);
    QMetaObject::Connection rejected;
    if (auto *dialog = qobject_cast<QDialog *>(sheet))
        rejected = QObject::connect(dialog, &QDialog::rejected, dialog,
                                    [&controller] { endModalSheet(controller, kModalResponseAbort); });
    const QPointer<QWidget> guarded(sheet);
    const std::shared_ptr<pf::AlertPresenter> presenter = pf::AlertPresenter::current();
    presenter->beginSheet(sheet, parent, {});
    // The sheet's own actions end this loop; the sheet going away does too.
    const auto destroyed = QObject::connect(sheet, &QObject::destroyed, &session.loop, [&session] {
        session.ended = true;
        session.loop.quit();
    });
    // An answer given during beginSheet comes before the loop runs; quit() has no effect then, and
    // exec() would wait for an answer already spent.
    if (!session.ended)
        session.loop.exec();
    QObject::disconnect(destroyed);
    QObject::disconnect(rejected);
    // A destroyed sheet's pointer serves here only as a key and is not followed; guarded tells
    // whether the widget still exists.
    sessions().remove(sheet);
    if (guarded) {
        presenter->endSheet(guarded, session.response);
        guarded->hide();
    }
    return session.response;
}

int showWindowAsModalSheetFromMainWindow(pf::ui::WindowController &controller)
{
    return showWindowAsModalSheetFromWindow(controller, nullptr);
}

void stopModalSheet(pf::ui::WindowController &controller)
{
    endModalSheet(controller, kModalResponseStop);
}

void cancelModalSheet(pf::ui::WindowController &controller)
{
    endModalSheet(controller, kModalResponseAbort);
}

} // namespace NSWindowController_CVLEnhancements
