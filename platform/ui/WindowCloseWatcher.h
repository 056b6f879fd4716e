#pragma once

// Tells when a window really closes: willClose() is emitted once the window
// has accepted its close event, before it is hidden. A close the window
// refuses emits nothing. One watcher per window, owned by the window.

#include <QObject>
#include <QWidget>

namespace pf::ui {

class WindowCloseWatcher : public QObject {
    Q_OBJECT
public:
    // The watcher of a window, made on first request.
    static WindowCloseWatcher *of(QWidget *window);

signals:
    void willClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowCloseWatcher(QWidget *window);
    bool m_delivering = false;
};

} // namespace pf::ui
