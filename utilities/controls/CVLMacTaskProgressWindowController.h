#pragma once

// Sheets over a window. The task progress sheet follows a long job while it
// runs (its name, a bar, the line on what it does now, Cancel) and ends
// itself when the job ends. The window-controller addition shows any
// controller's window as a sheet and waits in its own event loop for the
// sheet's answer. Both go through the installed pf::AlertPresenter, so tests
// answer them. Main thread only; the task may change state on any thread.

#include "Controllers.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

class CVLKeyValueObserver;
class CVLTask;

class CVLMacTaskProgressWindowController : public pf::ui::WindowController {
public:
    CVLMacTaskProgressWindowController();
    ~CVLMacTaskProgressWindowController() override;

    // Shows the sheet for the task on the window (none: the main window). A
    // task that is missing or already cancelling, cancelled or completed gets
    // none. The delay is not used: the sheet begins at once. Answers the
    // controller (none when nothing was shown); nobody needs to keep it.
    static std::shared_ptr<CVLMacTaskProgressWindowController> presentTaskProgress(const std::shared_ptr<CVLTask> &task,
                                                                                   QWidget *window, double afterDelay);

    [[nodiscard]] std::shared_ptr<CVLTask> task() const { return m_task; }
    // Observes the task's state (and what the sheet shows); the same task
    // again keeps the observation.
    void setTask(const std::shared_ptr<CVLTask> &task);
    void endSheet();
    // Asks the job to stop; the sheet stays until the job says it has.
    void cancelButtonPressed();

    [[nodiscard]] QProgressBar *progressIndicator() const { return m_progressIndicator.data(); }
    [[nodiscard]] QLabel *nameLabel() const { return m_nameLabel.data(); }
    [[nodiscard]] QLabel *subtaskLabel() const { return m_subtaskLabel.data(); }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancelButton.data(); }
    [[nodiscard]] const std::shared_ptr<CVLKeyValueObserver> &taskStateKvo() const { return m_taskStateKvo; }

protected:
    void loadWindow() override;

private:
    void showTaskDetails();

    std::shared_ptr<CVLTask> m_task;
    std::shared_ptr<CVLKeyValueObserver> m_taskStateKvo;
    std::shared_ptr<CVLKeyValueObserver> m_taskDetailsKvo;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_nameLabel;
    QPointer<QLabel> m_subtaskLabel;
    QPointer<QPushButton> m_cancelButton;
    bool m_sheetUp = false;
};

// The modal-sheet addition of window controllers.
namespace NSWindowController_CVLEnhancements {

// The answers a modal sheet ends with.
inline constexpr int kModalResponseStop = -1000;
inline constexpr int kModalResponseAbort = -1001;

// Shows the controller's window as a sheet on the window (none: the main
// window) and runs it in its own event loop until the sheet's own actions
// call stopModalSheet or cancelModalSheet; then the sheet is gone and the
// answer comes back. A sheet that is a dialog rejected by Escape cancels.
int showWindowAsModalSheetFromWindow(pf::ui::WindowController &controller, QWidget *window);
int showWindowAsModalSheetFromMainWindow(pf::ui::WindowController &controller);
// Ends the running modal sheet of the controller with kModalResponseStop / kModalResponseAbort.
void stopModalSheet(pf::ui::WindowController &controller);
void cancelModalSheet(pf::ui::WindowController &controller);

} // namespace NSWindowController_CVLEnhancements

// The base of the program's small modal sheets: Done ends the sheet as
// stopped, Cancel as aborted; a sheet commits its entry before calling Done.
class MacAudioBaseWindowController : public pf::ui::WindowController {
public:
    virtual void doneButtonPressed() { NSWindowController_CVLEnhancements::stopModalSheet(*this); }
    virtual void cancelButtonPressed() { NSWindowController_CVLEnhancements::cancelModalSheet(*this); }
};
