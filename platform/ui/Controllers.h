#pragma once

// Bases of the program's view and window controllers: reference-counted
// objects (held by std::shared_ptr) that own their widget tree and take part
// in the responder chain. A controller builds its widgets on first use of
// view()/window() through loadView()/loadWindow(), then hears
// viewDidLoad()/windowDidLoad(). When the controller goes, its top widget goes
// with it (unless Qt deleted it first, e.g. with a parent window).

#include "Responder.h"

#include "Object.h"

#include <QPointer>
#include <QWidget>

namespace pf::ui {

class ViewController : public pf::Object, public Responder {
public:
    ViewController();
    ~ViewController() override;

    // The controller's view, built on first use.
    QWidget *view();
    // Builds the view if it is not built yet, for a caller that needs the
    // controller's widgets and observations in place but not the view itself.
    void loadViewIfNeeded();
    [[nodiscard]] bool isViewLoaded() const { return !m_view.isNull(); }
    // Takes a view the controller now owns (replacing and deleting an older one).
    void setView(QWidget *view);

    // The controller whose view this widget is, if any.
    static ViewController *controllerOfView(const QWidget *view);

protected:
    // Builds the view and hands it to setView(); the default makes a plain widget.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> m_view;
    bool m_loading = false;
};

class WindowController : public pf::Object, public Responder {
public:
    WindowController();
    ~WindowController() override;

    // The controller's window, built on first use.
    QWidget *window();
    // Builds the window if it is not built yet (see loadViewIfNeeded).
    void loadWindowIfNeeded();
    [[nodiscard]] bool isWindowLoaded() const { return !m_window.isNull(); }
    void setWindow(QWidget *window);

    // Shows the window and brings it to the front.
    void showWindow();
    void close();

    // The controller of this top-level widget, if any.
    static WindowController *controllerOfWindow(const QWidget *window);

protected:
    virtual void loadWindow();
    virtual void windowDidLoad() {}

private:
    QPointer<QWidget> m_window;
    bool m_loading = false;
};

} // namespace pf::ui
