/*
 * Checks that a close watcher speaks up only when a window accepts its close, using a window that
 * can refuse.
 */
#include "WindowCloseWatcher.h"

#include <QCloseEvent>
#include <gtest/gtest.h>

namespace {

class Refusing : public QWidget {
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

} // namespace

TEST(WindowCloseWatcher, TellsOnlyOfClosesTheWindowAccepts)
{
    Refusing window;
    window.show();
    int heard = 0;
    bool visibleWhenHeard = false;
    auto *watcher = pf::ui::WindowCloseWatcher::of(&window);
    // Asking twice gives the same watcher, so there is one per window.
    EXPECT_EQ(pf::ui::WindowCloseWatcher::of(&window), watcher);
    QObject::connect(watcher, &pf::ui::WindowCloseWatcher::willClose, [&] {
        ++heard;
        visibleWhenHeard = window.isVisible();
    });
    // close() returns false when closeEvent() ignores the event, and the watcher must stay silent.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(window.isVisible());
    window.refuse = false;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(visibleWhenHeard) << "heard before the window goes";
    EXPECT_FALSE(window.isVisible());
}
