#pragma once
// The record of a long job: name, data, state, progress and a line of text on
// what the job does now, shown to the user at most ten times a second.
#include "Object.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

class CVLTask : public pf::Object {
    PF_KEY_TABLE

public:
    enum State : quint64 {
        NotStarted = 0,
        Running = 1,
        Cancelling = 2,
        Cancelled = 3,
        Completed = 4,
    };
    using StateChangeBlock = std::function<void(const std::shared_ptr<CVLTask> &task)>;

    CVLTask();
    ~CVLTask() override;

    static std::shared_ptr<CVLTask> taskWithName(const QString &name, const QVariant &data, const QVariant &userData,
                                                 StateChangeBlock userStateChangeBlock);

    void run();
    void cancelling();
    void setStateCancelled();
    void complete();

    quint64 state() const { return m_state.load(); }
    void setState(quint64 state);

    std::optional<QString> subtask() const;
    void setSubtask(const std::optional<QString> &subtask);
    std::optional<QString> subtaskDisplayed() const;
    void setSubtaskDisplayed(const std::optional<QString> &text);

    float progress() const { return m_progress.load(); }
    void setProgress(float progress);
    QString name() const;
    void setName(const QString &name);
    QVariant userData() const;
    void setUserData(const QVariant &userData);
    QVariant taskData() const;
    void setTaskData(const QVariant &taskData);
    pf::ObjectRef windowController() const;
    void setWindowController(const pf::ObjectRef &controller);
    StateChangeBlock userStateChangeBlock() const;
    void setUserStateChangeBlock(StateChangeBlock block);
    quint64 number() const { return m_number; }
    void setNumber(quint64 number);
    std::shared_ptr<QTimer> subtaskUpdateTimer() const;
    void setSubtaskUpdateTimer(std::shared_ptr<QTimer> timer);

    // The display timer's action: brings the shown text up to date, and stops
    // the timer once the text has stopped changing.
    void subtaskUpdateTimerFired(QTimer *timer);

    static QString stringFromState(quint64 state);
    static bool task(const std::shared_ptr<CVLTask> &a, const std::shared_ptr<CVLTask> &b);
    QString description() const override;
    // state and subtask are announced by their setters themselves.
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    void startSubtaskTimer();

    std::atomic<float> m_progress{0.0f};
    QString m_name;
    std::optional<QString> m_subtask;
    std::optional<QString> m_subtaskDisplayed;
    std::atomic<quint64> m_state{NotStarted};
    StateChangeBlock m_userStateChangeBlock;
    QVariant m_userData;
    pf::WeakObjectRef m_windowController;
    QVariant m_taskData;
    quint64 m_number = 0;
    std::shared_ptr<QTimer> m_subtaskUpdateTimer;

    // The job thread writes the texts while the main thread's timer reads them.
    mutable std::mutex m_lock;
};
