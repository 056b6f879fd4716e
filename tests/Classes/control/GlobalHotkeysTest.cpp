// The hot-key switch and rows over an in-memory binder, and the Globals pane
// over them, as the preferences window shows it.
#include "DispatchQueue.h"
#include "HotkeyBinder.h"
#include "Log.h"
#include "MacGlobalHotkeysController.h"
#include "MacGlobalsViewController.h"
#include "PractyxKeyboardActionController.h"
#include "Responder.h"
#include "ShortcutRecorder.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using pf::hotkeys::HotkeyBinder;
using pf::hotkeys::HotkeyState;
using pf::hotkeys::MemoryHotkeyBinder;

namespace globalhotkeystest {

// The application controller's end of the responder chain, hearing the lyrics actions.
class Application : public pf::ui::Responder {
public:
    // Each run of the action adds its sender, so the size counts the runs and the entries show who
    // sent them.
    QList<QVariant> senders;
    Application()
    {
        // This is the one selector the object answers, which is why the shortcut test below stores
        // its key under the identifier of Lyrics Page Up.
        setActionHandler(QStringLiteral("lyricsPageUpMenuItemSelected:"),
                         [this](const QVariant &sender) { senders << sender; });
    }
};

// The members are built in the order they stand in, and that order matters: the defaults need the
// scratch folder's path, the binder needs the defaults, and `make()` needs the actions and the
// defaults. Each World has its own folder, so no stored switch or shortcut passes from one test to
// the next.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("d.plist")));
    std::shared_ptr<MemoryHotkeyBinder> binder = MemoryHotkeyBinder::create(true, defaults);
    std::shared_ptr<PractyxKeyboardActionController> actions = std::make_shared<PractyxKeyboardActionController>();
    std::shared_ptr<MacGlobalHotkeysController> hotkeys;
    QStringList logged;

    World() : World(true) {}
    // With false the memory binder is still created but not shared, so the code under test meets
    // whatever `sharedBinder()` gives by default.
    explicit World(bool installBinder)
    {
        if (installBinder)
            HotkeyBinder::setSharedBinder(binder);
        // The sink captures `this`, so the destructor has to take it away before `logged` is gone.
        pf::setLogSink([this](const QString &line) { logged << line; });
    }
    // Switching off comes first, while the binder is still the shared one; the log sink and the
    // binder, both set for the whole process, are reset after it.
    ~World()
    {
        if (hotkeys)
            hotkeys->setEnableGlobalHotkeys(false); // the blocks keep the controller: let them go
        pf::setLogSink({});
        HotkeyBinder::setSharedBinder(nullptr);
    }
    // This is kept apart from the constructor so that a test can store values first: the
    // controller reads the switch while it is being created.
    MacGlobalHotkeysController &make()
    {
        hotkeys = MacGlobalHotkeysController::create(actions, defaults);
        return *hotkeys;
    }
    // The expected keys come from the action table itself. They are sorted as text, so hotkeyId-10
    // comes before hotkeyId-2; `bound()` sorts the same way, which makes the two lists comparable
    // whatever order the keys were bound in.
    QStringList allKeys()
    {
        QStringList keys;
        for (const auto &action : actions->availableKeyboardActions())
            keys << QStringLiteral("hotkeyId-%1").arg(action->identifier());
        keys.sort();
        return keys;
    }
    // The result is a list and not a set, so a key bound twice would show up as a difference from
    // `allKeys()`.
    QStringList bound()
    {
        QStringList keys = binder->boundDefaultsKeys();
        keys.sort();
        return keys;
    }
    void drain()
    {
        // The marker block queues behind what is already waiting, so seeing it run means that work
        // has run. Further rounds reach blocks which that work queued in its turn.
        for (int i = 0; i < 4; ++i) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
};

} // namespace globalhotkeystest

using globalhotkeystest::World;

TEST(GlobalHotkeys, AFirstStartBindsAndWritesNothing)
{
    World w;
    auto &c = w.make();
    EXPECT_FALSE(c.enableGlobalHotkeys());
    EXPECT_TRUE(w.binder->boundDefaultsKeys().isEmpty());
    // Reading a missing switch must not store a default: the persistent domain has to stay empty,
    // not merely hold false.
    EXPECT_TRUE(w.defaults->persistentDomain().isEmpty());
}

TEST(GlobalHotkeys, TheSwitchBindsEveryKeyAndTheSameValueAgainBindsWithoutWriting)
{
    World w;
    auto &c = w.make();
    const QString enabled = MacGlobalHotkeysController::kEnabledDefaultsKey;
    c.setEnableGlobalHotkeys(true);
    EXPECT_TRUE(w.defaults->boolForKey(enabled));
    EXPECT_EQ(w.bound(), w.allKeys()) << "also the keys without a shortcut";

    // Taken away behind the controller's back: a write would bring it back.
    w.defaults->removeObjectForKey(enabled);
    // One binding is broken by hand, so the full list below can only come back if the second call
    // binds again.
    w.binder->breakBindingWithDefaultsKey(QStringLiteral("hotkeyId-38"));
    c.setEnableGlobalHotkeys(true);
    EXPECT_FALSE(w.defaults->objectForKey(enabled).isValid()) << "the same value writes nothing";
    EXPECT_EQ(w.bound(), w.allKeys()) << "and binds every key again";

    // A shortcut is stored before switching off, so the last check can tell releasing a key from
    // deleting what the user recorded.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-1"));
    c.setEnableGlobalHotkeys(false);
    // The raw object is compared because `boolForKey` would also give false for a missing key;
    // switching off has to store an explicit false.
    EXPECT_EQ(w.defaults->objectForKey(enabled), QVariant(false));
    EXPECT_TRUE(w.binder->boundDefaultsKeys().isEmpty());
    EXPECT_EQ(w.defaults->stringForKey(QStringLiteral("hotkeyId-1")), QStringLiteral("Ctrl+Alt+P"))
        << "switching off keeps the shortcuts";
}

TEST(GlobalHotkeys, AStartWithTheSwitchOnBindsEveryKey)
{
    World w;
    // Both values have to be stored before `make()`, since nothing here calls
    // `setEnableGlobalHotkeys`: the binding must come from the stored switch alone.
    w.defaults->setBool(true, MacGlobalHotkeysController::kEnabledDefaultsKey);
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-1"));
    auto &c = w.make();
    EXPECT_TRUE(c.enableGlobalHotkeys());
    EXPECT_EQ(w.bound(), w.allKeys());
    // Being in the bound list is not enough, as keys without a shortcut are listed too; Active
    // shows that the stored text was turned into a working shortcut.
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("hotkeyId-1")), HotkeyState::Active);
}

TEST(GlobalHotkeys, ASwitchStoredAsAnythingButYesOrNoStaysOff)
{
    // One value is a text that reads like yes, the other a list holding true. Neither may be
    // converted to a boolean, and each gets a fresh World so that its log is counted alone.
    for (const QVariant &stored : {QVariant(QStringLiteral("yes")), QVariant(QVariantList{true})}) {
        World w;
        w.defaults->setObject(stored, MacGlobalHotkeysController::kEnabledDefaultsKey);
        auto &c = w.make();
        EXPECT_FALSE(c.enableGlobalHotkeys());
        EXPECT_TRUE(w.binder->boundDefaultsKeys().isEmpty());
        // Exactly one logged line may name the key: the bad value is reported, but not repeatedly.
        EXPECT_EQ(w.logged.filter(MacGlobalHotkeysController::kEnabledDefaultsKey).size(), 1);
    }
}

TEST(GlobalHotkeys, RowsByTablePosition)
{
    World w;
    auto &c = w.make();
    EXPECT_EQ(c.numberOfActions(), 63);
    // Valid rows run from 0 to 62, so these are the first index past the end and the last one
    // before the start. Both must give a null string, which is stricter than an empty one.
    for (qint64 outside : {qint64(63), qint64(-1)}) {
        EXPECT_TRUE(c.titleForActionAtIndex(outside).isNull()) << outside;
        EXPECT_TRUE(c.userDefaultsKeyForActionAtIndex(outside).isNull()) << outside;
    }
    EXPECT_EQ(c.titleForActionAtIndex(1), QStringLiteral("Toggle Loop Enabled"));
    // Row 1 is the second row, yet its key ends in 38: the key is made from the action's
    // identifier, not from its position.
    EXPECT_EQ(c.userDefaultsKeyForActionAtIndex(1), QStringLiteral("hotkeyId-38"));
}

TEST(GlobalHotkeys, AShortcutRecordedAfterSwitchingOnPerformsItsActionWithTheControllerAsSender)
{
    World w;
    auto &c = w.make();
    globalhotkeystest::Application app;
    // The application controller is shared by the process and `app` lives only in this test, so
    // the previous one is kept and put back at the end.
    pf::ui::Responder *before = pf::ui::applicationController();
    pf::ui::setApplicationController(&app);
    c.setEnableGlobalHotkeys(true);

    const QKeyCombination keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_U);
    // Every key is bound by now but none has a shortcut, so the press finds nobody to take it.
    EXPECT_FALSE(w.binder->press(keys));
    // Nothing tells the binder about this write; the press below succeeds only if the binder
    // follows changes in the defaults by itself.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+U"), QStringLiteral("hotkeyId-57")); // Lyrics Page Up
    ASSERT_TRUE(w.binder->press(keys));
    EXPECT_TRUE(app.senders.isEmpty()) << "handed to the main queue, not run inside the press";
    w.drain();
    ASSERT_EQ(app.senders.size(), 1);
    EXPECT_EQ(pf::objectFromVariant(app.senders.front()), w.hotkeys);

    w.defaults->removeObjectForKey(QStringLiteral("hotkeyId-57"));
    EXPECT_FALSE(w.binder->press(keys)) << "a cleared shortcut stops at once";
    // Draining gives an action queued by mistake the time to arrive, so the unchanged count below
    // means something.
    w.drain();
    EXPECT_EQ(app.senders.size(), 1);
    pf::ui::setApplicationController(before);
}

// ---- the pane ----

namespace globalhotkeystest {

// World is the base, so its constructor has installed the binder before `make()` runs and the pane
// is attached. On the way out the `pane` pointer is released before World's destructor switches
// the hot keys off.
struct Pane : World {
    std::shared_ptr<MacGlobalsViewController> pane = std::make_shared<MacGlobalsViewController>();
    explicit Pane(bool installBinder = true) : World(installBinder)
    {
        make();
        pane->setHotkeysController(hotkeys);
        pane->view()->resize(560, 480);
    }
};

} // namespace globalhotkeystest

using globalhotkeystest::Pane;

TEST(GlobalsPane, ListsEveryActionInTableOrderAndRefusesSelection)
{
    Pane p;
    QTableWidget *table = p.pane->tableView();
    ASSERT_EQ(table->rowCount(), 63);
    ASSERT_EQ(p.pane->numberOfRowsInTableView(), 63);
    for (int row = 0; row < 63; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table->cellWidget(row, 0)->objectName(), MacGlobalsViewController::kActionColumn);
        auto *title = table->cellWidget(row, 0)->findChild<QLabel *>();
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), p.hotkeys->titleForActionAtIndex(row));
        ShortcutRecorder *recorder = p.pane->recorderAtRow(row);
        ASSERT_TRUE(recorder) << "the hot-key cell's first child is its recorder";
        EXPECT_EQ(recorder->associatedUserDefaultsKey(), p.hotkeys->userDefaultsKeyForActionAtIndex(row));
        EXPECT_FALSE(p.pane->tableViewShouldSelectRow(row));
    }
    p.pane->view()->show();
    // The loop above only asks the pane for its answer; this click checks that the table really
    // selects nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

TEST(GlobalsPane, TheRecorderWritesClearsAndRefusesPlainKeys)
{
    Pane p;
    p.pane->view()->show();
    ShortcutRecorder *recorder = p.pane->recorderAtRow(0);
    const QString key = QStringLiteral("hotkeyId-1");
    recorder->editor()->setFocus();
    QTest::keyClick(recorder->editor(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    // The editor does not store the combination at the moment of the key press, so the test has to
    // wait for the value.
    ASSERT_TRUE(pftest::spinUntil([&] { return p.defaults->stringForKey(key) == QStringLiteral("Ctrl+Alt+P"); }))
        << "written once the recorder finishes";

    struct Refused {
        const char *name;
        QKeySequence sequence;
    };
    // Shift with Q still types a letter, so it is refused like Q alone. After each refusal both
    // the stored text and the editor must hold the earlier Ctrl+Alt+P.
    for (const Refused &refused : {Refused{"a plain key", QKeySequence(Qt::Key_Q)},
                                   Refused{"Shift alone", QKeySequence(Qt::ShiftModifier | Qt::Key_Q)}}) {
        SCOPED_TRACE(refused.name);
        EXPECT_FALSE(recorder->recordShortcut(refused.sequence));
        EXPECT_EQ(p.defaults->stringForKey(key), QStringLiteral("Ctrl+Alt+P")) << "the stored one stays";
        EXPECT_FALSE(recorder->noteLabel()->isHidden()) << "and the recorder says why";
        EXPECT_EQ(recorder->editor()->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    }
    EXPECT_TRUE(recorder->recordShortcut(QKeySequence(Qt::Key_F13))) << "F13 types nothing: allowed alone";
    EXPECT_TRUE(recorder->recordShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+O, Ctrl+Alt+K"))));
    EXPECT_EQ(p.defaults->stringForKey(key), QStringLiteral("Ctrl+Alt+O")) << "one combination: the first";

    QTest::mouseClick(recorder->clearButton(), Qt::LeftButton);
    // Clearing removes the key altogether; an empty text left behind would still be a valid
    // object.
    EXPECT_FALSE(p.defaults->objectForKey(key).isValid());
    EXPECT_TRUE(recorder->editor()->keySequence().isEmpty());
}

TEST(GlobalsPane, TheSwitchTurnsTheHotKeysOnAndOff)
{
    Pane p;
    QCheckBox *box = p.pane->enableSwitch();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(p.pane->availabilityLabel()->isHidden());
    box->click();
    EXPECT_TRUE(p.hotkeys->enableGlobalHotkeys());
    EXPECT_EQ(p.bound(), p.allKeys());
    box->click();
    EXPECT_FALSE(p.hotkeys->enableGlobalHotkeys());
    EXPECT_TRUE(p.binder->boundDefaultsKeys().isEmpty());
}

TEST(GlobalsPane, ARowAnotherProgramHoldsSaysSo)
{
    Pane p;
    // Ctrl+Alt+P is marked as held elsewhere before the switch goes on, so the very first attempt
    // to bind it fails.
    p.binder->setTakenByOthers({QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_P).toCombined()});
    p.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-38"));
    p.pane->enableSwitch()->click();
    // hotkeyId-38 belongs to the second row, hence row 1. The note is waited for, while row 0,
    // which has no shortcut, must stay without one.
    ASSERT_TRUE(pftest::spinUntil([&] { return !p.pane->recorderAtRow(1)->noteLabel()->isHidden(); }));
    EXPECT_EQ(p.pane->recorderAtRow(1)->noteLabel()->text(), QStringLiteral("In use by another program"));
    EXPECT_TRUE(p.pane->recorderAtRow(0)->noteLabel()->isHidden());
}

TEST(GlobalsPane, WithoutX11ThePaneSaysSoAndKeepsWhatIsStored)
{
    // The offscreen platform offers no way to grab keys: the default binder is unavailable.
    Pane p(false);
    ASSERT_FALSE(HotkeyBinder::sharedBinder()->isAvailable());
    // The value is written after the pane was built, so `refresh()` is called to read it; the row
    // must show it even though the switch is disabled.
    p.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-1"));
    p.pane->refresh();
    EXPECT_FALSE(p.pane->availabilityLabel()->isHidden());
    EXPECT_TRUE(p.pane->availabilityLabel()->text().startsWith(QStringLiteral("Global hot keys need an X11 session.")));
    EXPECT_FALSE(p.pane->enableSwitch()->isEnabled());
    EXPECT_EQ(p.pane->recorderAtRow(0)->editor()->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));
}

TEST(GlobalsPane, AStoredValueThatIsNoShortcutShowsAnEmptyRow)
{
    // In turn: a number, a text of 10240 characters, a modifier without a key, an unknown
    // modifier, and two combinations. The last is refused here although `recordShortcut` accepts
    // such a sequence and stores its first part.
    const QVariant values[] = {42, QString(10 * 1024, u'x'), QStringLiteral("Ctrl+"), QStringLiteral("Nonsense+Q"),
                               QStringLiteral("Ctrl+A, Ctrl+B")};
    for (const QVariant &value : values) {
        // The label is cut to 20 characters, or the long value would flood every failure message.
        SCOPED_TRACE(value.toString().left(20).toStdString());
        Pane p;
        p.defaults->setObject(value, QStringLiteral("hotkeyId-1"));
        p.pane->enableSwitch()->click();
        EXPECT_EQ(p.binder->stateForDefaultsKey(QStringLiteral("hotkeyId-1")), HotkeyState::Invalid);
        EXPECT_TRUE(p.pane->recorderAtRow(0)->editor()->keySequence().isEmpty());
        // The row shows nothing, so there is nothing to clear, even though a value is stored.
        EXPECT_FALSE(p.pane->recorderAtRow(0)->clearButton()->isEnabled());
    }
}

TEST(GlobalsPane, TheKeyboardLostWhileBoundTurnsThePaneUnavailable)
{
    Pane p;
    p.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-1"));
    p.pane->enableSwitch()->click();
    ASSERT_TRUE(p.pane->enableSwitch()->isEnabled());
    // Availability is lost after the shortcut was bound; the pane learns of it later, hence the
    // wait. Only the controls change: the checked switch and the shown shortcut must survive.
    p.binder->setAvailable(false);
    ASSERT_TRUE(pftest::spinUntil([&] { return !p.pane->enableSwitch()->isEnabled(); }));
    EXPECT_FALSE(p.pane->availabilityLabel()->isHidden());
    EXPECT_TRUE(p.pane->enableSwitch()->isChecked()) << "the stored switch is kept";
    EXPECT_EQ(p.pane->recorderAtRow(0)->editor()->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));
}
