/*
 * Checks how actions travel along a chain of responders, from the focus widget through its view
 * controller and window controller to the application's controller and delegate. The responders
 * are probes whose handlers append "name:action" to one shared string list, so the log tells who
 * ran an action and in what order. Chain sets up the window, registers the application-level
 * responders and waits for the focus before a test body starts; its destructor takes the
 * registrations back. The last tests need no window focus: they follow links between bare probes
 * and check how long a view controller's view lives.
 */
#include "Responder.h"
#include "Controllers.h"

#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using pf::ui::Responder;

namespace {

// A responder that records what it ran, under a name.
class Probe : public Responder {
public:
    // The log is borrowed: it has to outlive the probe, since handlers write to it whenever an
    // action runs.
    explicit Probe(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}
    // Calling this again for the same action replaces both the handler and the validator. The flag
    // is captured by value, so changing an answer takes another call.
    void handle(const QString &action, bool enabled = true)
    {
        // The handler captures this and reads m_name when it runs, so the probe has to stay at its
        // address while the action is registered.
        setActionHandler(
            action, [this, action](const QVariant &) { m_log->append(m_name + ":" + action); },
            [enabled](const QVariant &) { return enabled; });
    }
    void forget(const QString &action) { removeActionHandler(action); }

private:
    QString m_name;
    QStringList *m_log;
};

// A widget that is a responder through its second base. It declares no Q_OBJECT, so its
// meta-object is that of QLineEdit and cannot tell it from a plain line edit; only a C++ cast
// finds the Responder side.
class ProbeWidget : public QLineEdit, public Responder {
public:
    ProbeWidget(QStringList *log) : m_log(log) {}
    void handle(const QString &action)
    {
        // No validator is given here, which counts as enabled.
        setActionHandler(action, [this, action](const QVariant &) { m_log->append("widget:" + action); });
    }

private:
    QStringList *m_log;
};

class ProbeViewController : public pf::ui::ViewController {
public:
    explicit ProbeViewController(QStringList *log) : m_log(log) {}
    void handle(const QString &action, bool enabled = true)
    {
        setActionHandler(
            action, [this, action](const QVariant &) { m_log->append("view controller:" + action); },
            [enabled](const QVariant &) { return enabled; });
    }

protected:
    // Runs when view() is first asked for, not at construction. The layout is installed on the
    // view, so addWidget makes the view the parent of the field and the two are deleted together.
    void loadView() override
    {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        field = new ProbeWidget(m_log);
        layout->addWidget(field);
        setView(view);
    }

public:
    // Null until loadView() has run, so ask for view() first; valid only as long as the view
    // lives.
    ProbeWidget *field = nullptr;

private:
    QStringList *m_log;
};

class ProbeWindowController : public pf::ui::WindowController {
public:
    explicit ProbeWindowController(QStringList *log) : m_log(log) {}
    void handle(const QString &action)
    {
        setActionHandler(action, [this, action](const QVariant &) { m_log->append("window controller:" + action); });
    }

private:
    QStringList *m_log;
};

// A window whose content is a view controller's view with a focused field,
// under a window controller, with both application-level responders.
struct Chain {
    // Declared first so that it is destroyed last: the responders below hold its address.
    QStringList log;
    std::shared_ptr<ProbeWindowController> windowController = std::make_shared<ProbeWindowController>(&log);
    std::shared_ptr<ProbeViewController> viewController = std::make_shared<ProbeViewController>(&log);
    Probe appController{"app controller", &log};
    Probe appDelegate{"app delegate", &log};

    Chain()
    {
        // The order matters: view() creates the field, showing the window lets it take the focus,
        // and only then can the focus be waited for.
        QWidget *window = windowController->window();
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(viewController->view());
        // Only addresses are registered, hence the reset in the destructor.
        pf::ui::setApplicationController(&appController);
        pf::ui::setApplicationDelegate(&appDelegate);
        windowController->showWindow();
        viewController->field->setFocus();
        // Focus arrives through the event loop once the window is active, so it has to be waited
        // for. A constructor cannot use ASSERT_TRUE, which returns from the function; after a
        // failure here the test body still runs.
        EXPECT_TRUE(pftest::spinUntil([&] { return QApplication::focusWidget() == viewController->field; }));
    }
    // The body runs before the members are destroyed, so the application-level responders are
    // unregistered while they still exist.
    ~Chain()
    {
        pf::ui::setApplicationController(nullptr);
        pf::ui::setApplicationDelegate(nullptr);
    }
};

} // namespace

TEST(ResponderChain, RunsTheChainFromTheFocusWidgetToTheApplicationDelegate)
{
    Chain c;
    const auto chain = pf::ui::responderChain();
    // Comparing whole vectors checks order and length: the plain view and window widgets between
    // the responders must add no entries. The field converts to its Responder base, whose address
    // differs from that of the widget.
    const std::vector<Responder *> expected{c.viewController->field, c.viewController.get(), c.windowController.get(),
                                            &c.appController, &c.appDelegate};
    EXPECT_EQ(chain, expected);
}

TEST(ResponderChain, TheFirstResponderThatHandlesAnActionRunsItAlone)
{
    // Which responders handle "act:", and who must run it.
    struct Row {
        const char *name;
        bool widget, viewCtl, windowCtl, appCtl, delegate;
        QString expected;
    };
    // Each row drops the front responder of the row before, so the expected runner moves one step
    // down the chain.
    const Row rows[] = {
        {"everyone", true, true, true, true, true, "widget:act:"},
        {"from the view controller on", false, true, true, true, true, "view controller:act:"},
        {"window controller and later", false, false, true, true, true, "window controller:act:"},
        {"application controller before the delegate", false, false, false, true, true, "app controller:act:"},
        {"only the delegate", false, false, false, false, true, "app delegate:act:"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh chain for each row, so that neither handlers nor log entries carry over.
        Chain f;
        if (row.widget)
            f.viewController->field->handle("act:");
        if (row.viewCtl)
            f.viewController->handle("act:");
        if (row.windowCtl)
            f.windowController->handle("act:");
        if (row.appCtl)
            f.appController.handle("act:");
        if (row.delegate)
            f.appDelegate.handle("act:");
        // A null target means walking the chain from the focus widget.
        EXPECT_TRUE(pf::ui::sendAction("act:", nullptr, QVariant()));
        // A list of exactly one entry also proves that no later responder ran. In the second row
        // the field handles nothing, so the log holds just "view controller:act:".
        EXPECT_EQ(f.log, QStringList{row.expected});
    }
}

TEST(ResponderChain, AnActionNobodyHandlesDoesNothingAndIsDisabled)
{
    Chain c;
    // One responder does handle something, so the refusal below must come from comparing the
    // action's name.
    c.appDelegate.handle("other:");
    EXPECT_FALSE(pf::ui::sendAction("unknown:", nullptr, QVariant()));
    EXPECT_FALSE(pf::ui::validate("unknown:", QVariant()));
    EXPECT_TRUE(c.log.isEmpty());
}

TEST(ResponderChain, ValidationAsksTheResponderThatWouldRunTheAction)
{
    Chain c;
    // The view controller handles the action but disables it; the delegate
    // would enable it, yet is never asked, as it would never run it.
    c.viewController->handle("act:", false);
    c.appDelegate.handle("act:", true);
    EXPECT_FALSE(pf::ui::validate("act:", QVariant()));
    // A responder without a validator enables what it handles.
    c.windowController->handle("window:");
    EXPECT_TRUE(pf::ui::validate("window:", QVariant()));
    // Validating must not run a handler, so nothing was logged.
    EXPECT_TRUE(c.log.isEmpty());
}

TEST(ResponderChain, AnExplicitTargetGetsTheActionEvenWhenTheChainHasAnEarlierHandler)
{
    Chain c;
    c.viewController->field->handle("act:");
    c.appDelegate.handle("act:");
    // The focused field would win a walk of the chain; naming a target skips the walk.
    EXPECT_TRUE(pf::ui::sendAction("act:", &c.appDelegate, QVariant()));
    EXPECT_EQ(c.log, QStringList{"app delegate:act:"});
}

TEST(ResponderChain, AResponderInsertedAfterTheWindowControllerComesBeforeTheApplicationController)
{
    Chain c;
    // The program's main controller puts itself right after its window.
    Probe inserted("inserted", &c.log);
    // Declared after c, so it is destroyed first while the window controller still links to it;
    // the link then reads as none.
    inserted.handle("act:");
    c.appController.handle("act:");
    c.windowController->setNextResponder(&inserted);
    // Both probes handle the action, so the log shows which one comes first.
    EXPECT_TRUE(pf::ui::sendAction("act:", nullptr, QVariant()));
    EXPECT_EQ(c.log, QStringList{"inserted:act:"});
}

TEST(ResponderChain, AnswersFollowHandlersReplacedOrRemovedSinceTheLastAsk)
{
    Chain c;
    // One action string throughout, as a menu item asks with its own each time.
    const QString act = QStringLiteral("act:");
    c.appController.handle(act, true);
    c.appDelegate.handle(act, true);
    EXPECT_TRUE(pf::ui::validate(act, QVariant()));
    // The controller still handles the action, so the question stops there and the delegate's yes
    // does not count. An answer remembered from the ask above would fail.
    c.appController.handle(act, false);
    EXPECT_FALSE(pf::ui::validate(act, QVariant()));
    // With this handler gone the delegate is the first to handle the action, so the answer turns
    // to yes again.
    c.appController.forget(act);
    EXPECT_TRUE(pf::ui::validate(act, QVariant()));
    EXPECT_TRUE(pf::ui::sendAction(act, nullptr, QVariant()));
    EXPECT_EQ(c.log, QStringList{"app delegate:act:"});
    c.appDelegate.forget(act);
    EXPECT_FALSE(pf::ui::validate(act, QVariant()));
    EXPECT_FALSE(pf::ui::sendAction(act, nullptr, QVariant()));
}

TEST(ResponderChain, AResponderWidgetIsFoundAfterPlainWidgetsOfItsBaseClass)
{
    Chain c;
    // A plain field of the responder widget's base class, focused first.
    auto *plain = new QLineEdit(c.viewController->view());
    c.viewController->view()->layout()->addWidget(plain);
    plain->setFocus();
    // Fatal, unlike the check in Chain, because what follows depends on where the focus is.
    ASSERT_TRUE(pftest::spinUntil([&] { return QApplication::focusWidget() == plain; }));
    c.viewController->field->handle("act:");
    c.appDelegate.handle("act:");
    // The field handles the action too, but it is a sibling of the focused widget and not one of
    // its parents, so the walk passes it by and ends at the delegate.
    EXPECT_TRUE(pf::ui::sendAction("act:", nullptr, QVariant()));
    EXPECT_EQ(c.log, QStringList{"app delegate:act:"});
    // Both widgets report the same meta-object, so an answer remembered for the class from the
    // plain one would wrongly skip this field.
    c.viewController->field->setFocus();
    ASSERT_TRUE(pftest::spinUntil([&] { return QApplication::focusWidget() == c.viewController->field; }));
    EXPECT_TRUE(pf::ui::sendAction("act:", nullptr, QVariant()));
    EXPECT_EQ(c.log, (QStringList{"app delegate:act:", "widget:act:"}));
}

TEST(Responder, TryToPerformFollowsTheLinksAndSurvivesGoneResponders)
{
    QStringList log;
    Probe first("first", &log);
    Probe last("last", &log);
    last.handle("act:");
    {
        auto middle = std::make_unique<Probe>("middle", &log);
        first.setNextResponder(middle.get());
        middle->setNextResponder(&last);
        // Neither first nor middle handles the action, so it has to cross two links to reach last.
        EXPECT_TRUE(first.tryToPerform("act:", QVariant()));
        EXPECT_EQ(log, QStringList{"last:act:"});
    }
    // The middle one is gone: the link reads as none, nothing dangles.
    EXPECT_EQ(first.nextResponder(), nullptr);
    // last still exists and handles the action, but the only way to it went through middle.
    EXPECT_FALSE(first.tryToPerform("act:", QVariant()));

    // A loop of links ends the walk instead of running forever.
    Probe a("a", &log), b("b", &log);
    a.setNextResponder(&b);
    b.setNextResponder(&a);
    EXPECT_FALSE(a.tryToPerform("none:", QVariant()));
}

TEST(Controllers, AViewControllerBuildsItsViewOnceAndTakesItAlongWhenItGoes)
{
    QStringList log;
    // Declared outside the block so that it outlives the controller; a QPointer turns null when
    // its widget is deleted.
    QPointer<QWidget> view;
    {
        auto controller = std::make_shared<ProbeViewController>(&log);
        EXPECT_FALSE(controller->isViewLoaded());
        // The first call builds the view; the next one must return the same pointer.
        view = controller->view();
        EXPECT_EQ(controller->view(), view.data());
        EXPECT_EQ(pf::ui::ViewController::controllerOfView(view), controller.get());
    }
    EXPECT_TRUE(view.isNull());
}

TEST(Controllers, AViewDeletedByItsParentIsForgotten)
{
    QStringList log;
    auto controller = std::make_shared<ProbeViewController>(&log);
    auto parent = std::make_unique<QWidget>();
    QWidget *view = controller->view();
    view->setParent(parent.get());
    // Deleting a parent widget deletes its children, the controller's view among them.
    parent.reset();
    EXPECT_FALSE(controller->isViewLoaded());
    // The widget is gone; view serves only as an address to look up.
    EXPECT_EQ(pf::ui::ViewController::controllerOfView(view), nullptr);
}
