#pragma once

// A view that belongs to a view controller. The responder chain already
// passes through the controller of every view it crosses, so the view keeps
// the controller without changing any links.

#include "Controllers.h"

#include <QWidget>

#include <memory>

class CVLResponderVCView : public QWidget {
    Q_OBJECT
public:
    explicit CVLResponderVCView(QWidget *parent = nullptr);

    [[nodiscard]] std::shared_ptr<pf::ui::ViewController> viewController() const { return m_viewController.lock(); }
    void setViewController(const std::shared_ptr<pf::ui::ViewController> &controller);

    // Whether the view must put its controller into the chain itself: never here.
    static bool needsToAddToResponderChain() { return false; }
    [[nodiscard]] bool isOpaque() const { return true; }

private:
    std::weak_ptr<pf::ui::ViewController> m_viewController;
};
