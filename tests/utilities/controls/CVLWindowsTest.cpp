/*
 * Drives the window, text view, text field and string helper classes with real Qt widgets and
 * synthetic key and mouse events. The two main-window tests share a fixture that waits until its
 * window is active, since a widget in an inactive window never reports focus. The tests also touch
 * two process-wide settings, the application delegate and the alert presenter's main window. Both
 * point at objects on a test's stack, so a test that sets one clears it before it ends.
 */
#include "CVLWindows.h"
#include "NSTextField_CVLEnhancements.h"

#include "AlertPresenter.h"
#include "Responder.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Records the page keys' action, as the main controller will answer it.
class LyricsScroller : public pf::ui::Responder {
public:
    LyricsScroller()
    {
        // The action's payload is a boolean, true for up. Turning it into words lets one list
        // check both the direction and the order of the calls.
        setActionHandler(PractyxWindow::kScrollLyricsAction,
                         [this](const QVariant &up) { calls.append(up.toBool() ? "up" : "down"); });
    }
    QStringList calls;
};

// A main window with two fields.
struct MainWindow {
    PractyxWindow window;
    QLineEdit *first = new QLineEdit;
    QLineEdit *second = new QLineEdit;
    MainWindow()
    {
        // Ownership passes to the window: the layout parents both fields to `content`, and the
        // window owns its central widget. The raw pointers `first` and `second` are therefore
        // valid as long as `window` lives and must not be deleted.
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(first);
        layout->addWidget(second);
        window.setCentralWidget(content);
        window.show();
        window.activateWindow();
        // Must stay an EXPECT: gtest's fatal ASSERT macros return from the function and can't be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST(PractyxWindow, TheFocusLockKeepsTheFocusAgainstClicksAndRequests)
{
    MainWindow m;
    m.first->setFocus();
    ASSERT_TRUE(pftest::spinUntil([&] { return m.first->hasFocus(); }));
    m.window.setDisallowChangesToFirstResponder(true);
    QTest::mouseClick(m.second, Qt::LeftButton);
    EXPECT_TRUE(m.first->hasFocus()) << "a click on another field leaves the focus";
    // The lock covers the programmatic route as well as clicks, and the refusal is reported
    // through the return value.
    EXPECT_FALSE(m.window.makeFirstResponder(m.second));
    EXPECT_TRUE(m.first->hasFocus());

    // Repeating both routes unlocked shows that the lock caused the refusals above, not a field
    // that could never take the focus.
    m.window.setDisallowChangesToFirstResponder(false);
    EXPECT_TRUE(m.window.makeFirstResponder(m.second));
    EXPECT_TRUE(m.second->hasFocus());
    QTest::mouseClick(m.first, Qt::LeftButton);
    EXPECT_TRUE(m.first->hasFocus());
}

TEST(PractyxWindow, PageKeysAskTheChainToScrollTheLyricsAndNothingElse)
{
    MainWindow m;
    m.window.setFocus();
    // With nobody to answer, the keys do nothing (and do not crash).
    QTest::keyClick(&m.window, Qt::Key_PageUp);

    LyricsScroller scroller;
    pf::ui::setApplicationDelegate(&scroller);
    QTest::keyClick(&m.window, Qt::Key_PageUp);
    QTest::keyClick(&m.window, Qt::Key_PageDown);
    // Cleared while `scroller` still exists, so the delegate pointer never outlives it. The check
    // below needs only the recorded list.
    pf::ui::setApplicationDelegate(nullptr);
    EXPECT_EQ(scroller.calls, (QStringList{"up", "down"}));
}

TEST(CVLAutoCloseWindow, ClosesWhenTheMainWindowCloses)
{
    QWidget main;
    main.show();
    // The auto-close windows get no reference to `main`; this registration is what tells them
    // which window to follow.
    pf::MessageBoxAlertPresenter::setMainWindow(&main);
    CVLAutoCloseWindow one, two;
    one.show();
    two.show();
    // A plain widget as the control: it must stay open, which shows that closing `main` doesn't
    // simply close every window.
    QWidget unrelated;
    unrelated.show();
    main.close();
    EXPECT_FALSE(one.isVisible());
    EXPECT_FALSE(two.isVisible());
    EXPECT_TRUE(unrelated.isVisible());
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

TEST(PractyxTextView, CtrlReturnMovesTheFocusAndReturnInsertsALine)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    auto *view = new PractyxTextView;
    auto *after = new QLineEdit;
    // The order of these calls is the tab order, since Qt appends each widget to the window's
    // focus chain as it gains its parent. The rows below rely on `view` lying between `before` and
    // `after`.
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Row {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QWidget *focusAfter;
        // Counted in text blocks. An empty document already has one, so 1 means that nothing was
        // inserted and 2 means one new line.
        int lines;
    };
    const Row rows[] = {
        {"Return inserts a line", Qt::NoModifier, view, 2},
        {"Ctrl+Return moves to the next field", Qt::ControlModifier, after, 1},
        {"Ctrl+Shift+Return moves to the previous field", Qt::ControlModifier | Qt::ShiftModifier, before, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from one empty block and from focus in the view, because the row before
        // may have added a line or moved the focus away.
        view->clear();
        view->setFocus();
        ASSERT_TRUE(pftest::spinUntil([&] { return view->hasFocus(); }));
        QTest::keyClick(view, Qt::Key_Return, row.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), row.focusAfter);
        EXPECT_EQ(view->document()->blockCount(), row.lines);
    }
}

TEST(PractyxTextField, TakesTheSystemFamilyAtItsOwnSizeUnlessToldToKeepItsFont)
{
    QFont designed(QStringLiteral("DejaVu Serif"), 17);
    designed.setBold(true);
    PractyxTextField field, keeping;
    field.setFont(designed);
    keeping.setFont(designed);
    keeping.setOverrideSystemFont(true);
    // Makes Qt polish the fields without showing them. The override flag has to be set before this
    // point for `keeping` to hold on to its family.
    field.ensurePolished();
    keeping.ensurePolished();
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(field.font().family(), system.family());
    // Size and weight survive; only the family is replaced.
    EXPECT_EQ(field.font().pointSize(), 17);
    EXPECT_TRUE(field.font().bold());
    EXPECT_EQ(keeping.font().family(), designed.family());
}

TEST(NSTextFieldEnhancements, NoneWritesTheEmptyText)
{
    QLineEdit field(QStringLiteral("old"));
    NSTextField_CVLEnhancements::setString(&field, std::nullopt);
    // QString compares null and empty as equal, so this checks that the old text is gone, not
    // which of the two is stored.
    EXPECT_EQ(field.text(), QString());
    NSTextField_CVLEnhancements::setString(&field, QStringLiteral("new"));
    EXPECT_EQ(NSTextField_CVLEnhancements::string(&field), QStringLiteral("new"));
    NSTextField_CVLEnhancements::setText(&field, QStringLiteral("title"));
    EXPECT_EQ(NSTextField_CVLEnhancements::text(&field), QStringLiteral("title"));
    QLabel label(QStringLiteral("old"));
    NSTextField_CVLEnhancements::setString(&label, std::nullopt);
    EXPECT_EQ(label.text(), QString());
}
