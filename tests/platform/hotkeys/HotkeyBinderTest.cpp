/*
 * Checks how stored text becomes a key combination and how a binder keeps its grabs in step with
 * the defaults. The parser is tested alone from a table; the binder tests go through World, which
 * joins a defaults file, an in-memory binder and the collected log. A test stores text under a
 * key, binds a block to that key, then simulates the keyboard with press(), whose result tells
 * whether the combination was held. States and grabs are read straight after a change, so the
 * binder must follow the defaults synchronously; only its change notice is awaited through the
 * event loop.
 */
#include "HotkeyBinder.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Shortcut.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pf::hotkeys;

namespace hotkeybindertest {

// Gives the combination that the stored text "Ctrl+Alt+" plus a letter stands for, so that a test
// can press what it stored: ctrlAlt(Qt::Key_P) matches "Ctrl+Alt+P".
QKeyCombination ctrlAlt(Qt::Key key)
{
    return QKeyCombination(Qt::ControlModifier | Qt::AltModifier, key);
}

// A binder over defaults of its own file, and what the log said meanwhile.
struct World {
    // The order of these members matters: the path of the defaults needs the folder, and the
    // binder needs the defaults. Destruction runs the other way, so the folder goes last.
    QTemporaryDir dir;
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("d.plist")));
    std::shared_ptr<MemoryHotkeyBinder> binder = MemoryHotkeyBinder::create(true, defaults);
    QStringList logged;
    // The sink is set once the members exist, so lines logged while the binder is created are not
    // collected. It holds this, so a World must stay where it was built and not be copied.
    World()
    {
        pf::setLogSink([this](const QString &line) { logged << line; });
    }
    // The sink points into this object and must be taken out before the object goes. The body runs
    // before the members are destroyed, so later lines no longer reach the list.
    ~World() { pf::setLogSink({}); }
};

} // namespace hotkeybindertest

using hotkeybindertest::ctrlAlt;
using hotkeybindertest::World;

TEST(Shortcut, StoredValuesAndWhatTheyHold)
{
    // A row has a combination only when its problem is None. The other rows carry nullopt, so the
    // parser must hand back nothing usable together with a problem.
    struct Row {
        const char *name;
        QVariant stored;
        ShortcutProblem problem;
        std::optional<QKeyCombination> combination;
    };
    // The function keys mark the border between keys that need a modifier and keys that don't: F13
    // is accepted alone, F12 is refused like a plain Q. Shift does not count as enough of a
    // modifier, while Meta with F1 does.
    const Row rows[] = {
        {"one combination", QStringLiteral("Ctrl+Alt+P"), ShortcutProblem::None, ctrlAlt(Qt::Key_P)},
        {"with Super", QStringLiteral("Meta+F1"), ShortcutProblem::None, QKeyCombination(Qt::MetaModifier, Qt::Key_F1)},
        {"a key no keyboard types text with", QStringLiteral("F13"), ShortcutProblem::None,
         QKeyCombination(Qt::Key_F13)},
        {"nothing", QVariant(), ShortcutProblem::Absent, std::nullopt},
        {"empty text", QString(), ShortcutProblem::Absent, std::nullopt},
        {"a number", 1, ShortcutProblem::NotText, std::nullopt},
        {"ten kilobytes", QString(10 * 1024, u'x'), ShortcutProblem::Unreadable, std::nullopt},
        {"a modifier alone", QStringLiteral("Ctrl+"), ShortcutProblem::Unreadable, std::nullopt},
        {"an unknown name", QStringLiteral("Nonsense+Q"), ShortcutProblem::Unreadable, std::nullopt},
        {"two combinations", QStringLiteral("Ctrl+A, Ctrl+B"), ShortcutProblem::Several, std::nullopt},
        {"a plain key", QStringLiteral("Q"), ShortcutProblem::TakesAPlainKey, std::nullopt},
        {"Shift is no way out", QStringLiteral("Shift+Q"), ShortcutProblem::TakesAPlainKey, std::nullopt},
        {"F12 types nothing but every program uses it", QStringLiteral("F12"), ShortcutProblem::TakesAPlainKey,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedShortcut parsed = parseStoredShortcut(row.stored);
        EXPECT_EQ(parsed.problem, row.problem);
        EXPECT_EQ(parsed.combination, row.combination);
        // The round trip needs a combination to write out, and reading an empty optional would be
        // undefined. Comparing combinations, not text, leaves the writer free to choose its
        // spelling.
        if (row.combination) {
            EXPECT_EQ(parseStoredShortcut(storedTextForShortcut(*row.combination)).combination, row.combination)
                << "the stored form reads back";
        }
    }
}

// One bind call has to last through every change here: nothing stored, P stored, P replaced by Q,
// removed, and finally broken.
TEST(HotkeyBinder, ABindingFollowsItsStoredShortcut)
{
    World w;
    int runs = 0;
    const QString key = QStringLiteral("hotkeyId-1");
    w.binder->bindShortcutWithDefaultsKey(key, [&] { ++runs; });
    EXPECT_EQ(w.binder->stateForDefaultsKey(key), HotkeyState::NoShortcut);
    EXPECT_TRUE(w.binder->grabbed().isEmpty()) << "nothing stored, nothing taken from other programs";

    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), key);
    EXPECT_EQ(w.binder->stateForDefaultsKey(key), HotkeyState::Active) << "recorded after binding: works at once";
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_P)));
    EXPECT_EQ(runs, 1);

    // Replacing the text must both release the old grab and take the new one. The refused press of
    // P adds no run, so the count goes from 1 to 2 through Q alone.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+Q"), key);
    EXPECT_FALSE(w.binder->press(ctrlAlt(Qt::Key_P))) << "the old combination is given back";
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_Q)));
    EXPECT_EQ(runs, 2);

    w.defaults->removeObjectForKey(key);
    EXPECT_FALSE(w.binder->press(ctrlAlt(Qt::Key_Q)));
    EXPECT_EQ(w.binder->stateForDefaultsKey(key), HotkeyState::NoShortcut);

    // Storing R first gives the binding a live grab again, so breaking it has something to
    // release.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+R"), key);
    w.binder->breakBindingWithDefaultsKey(key);
    EXPECT_FALSE(w.binder->press(ctrlAlt(Qt::Key_R)));
    EXPECT_EQ(w.binder->stateForDefaultsKey(key), HotkeyState::Unbound);
    EXPECT_EQ(w.defaults->stringForKey(key), QStringLiteral("Ctrl+Alt+R")) << "breaking keeps the stored shortcut";
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+S"), key);
    EXPECT_TRUE(w.binder->grabbed().isEmpty()) << "a broken binding follows nothing";
    // Still 2, one run for P and one for Q: neither the refused presses nor the changes after the
    // break ran the block.
    EXPECT_EQ(runs, 2);
}

TEST(HotkeyBinder, BadStoredValuesBindNothingAndSayWhyOnce)
{
    const QVariant values[] = {42,
                               QString(10 * 1024, u'x'),
                               QStringLiteral("Ctrl+"),
                               QStringLiteral("Nonsense+Q"),
                               QStringLiteral("Ctrl+A, Ctrl+B"),
                               QStringLiteral("Q")};
    for (const QVariant &value : values) {
        SCOPED_TRACE(value.toString().left(20).toStdString());
        // A World for each value keeps the logs apart, so the count below belongs to this value
        // alone.
        World w;
        const QString key = QStringLiteral("hotkeyId-1");
        w.defaults->setObject(value, key);
        w.binder->bindShortcutWithDefaultsKey(key, [] { ADD_FAILURE() << "nothing may run"; });
        EXPECT_EQ(w.binder->stateForDefaultsKey(key), HotkeyState::Invalid);
        EXPECT_TRUE(w.binder->grabbed().isEmpty());
        // Only lines naming the key are counted. The state was read before this, so asking for it
        // must not log the problem a second time.
        EXPECT_EQ(w.logged.filter(key).size(), 1) << w.logged.join(u'\n').toStdString();
    }
}

TEST(HotkeyBinder, ACombinationAnotherProgramHoldsIsMarkedAndTheOthersWork)
{
    World w;
    // Set before binding, so that the very first request for P is refused. The set holds
    // combinations in their integer form, hence toCombined().
    w.binder->setTakenByOthers({ctrlAlt(Qt::Key_P).toCombined()});
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("a"));
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+Q"), QStringLiteral("b"));
    QStringList ran;
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("a"), [&] { ran << "a"; });
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("b"), [&] { ran << "b"; });
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("a")), HotkeyState::InUse);
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("b")), HotkeyState::Active);
    // P is refused by our binder because it never got the grab; b must not suffer from the refusal
    // of a.
    EXPECT_FALSE(w.binder->press(ctrlAlt(Qt::Key_P)));
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_Q)));
    EXPECT_EQ(ran, QStringList{"b"});
    // Released by the other program and recorded again: ours now.
    w.binder->setTakenByOthers({});
    // Key a still stores P at this point, so O goes in first to make the return to P a real change
    // of value. Freeing the combination alone is not claimed to win it back.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+O"), QStringLiteral("a"));
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("a"));
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("a")), HotkeyState::Active);
}

TEST(HotkeyBinder, KeysSharingACombinationGrabItOnceAndReleaseItWithTheLast)
{
    World w;
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("a"));
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("b"));
    QStringList ran;
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("a"), [&] { ran << "a"; });
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("b"), [&] { ran << "b"; });
    // Requests are logged with "+" for a grab and "-" for a release. Two keys on one combination
    // must give a single "+", since the second only joins the grab already held.
    EXPECT_EQ(w.binder->requests(), QStringList{"+Ctrl+Alt+P"});
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_P)));
    // Both blocks must run on one press, but their order is left open, so the list is sorted
    // before comparing.
    ran.sort();
    EXPECT_EQ(ran, (QStringList{"a", "b"}));
    w.binder->breakBindingWithDefaultsKey(QStringLiteral("a"));
    EXPECT_EQ(w.binder->requests(), QStringList{"+Ctrl+Alt+P"}) << "b still holds it";
    w.binder->breakBindingWithDefaultsKey(QStringLiteral("b"));
    // The release comes only when the last key lets go: after a is broken the list is unchanged,
    // after b it gains exactly one "-".
    EXPECT_EQ(w.binder->requests(), (QStringList{"+Ctrl+Alt+P", "-Ctrl+Alt+P"}));
}

TEST(HotkeyBinder, LosingTheKeyboardKeepsTheBindingsForItsReturnAndAnnouncesIt)
{
    World w;
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("a"));
    int runs = 0, notices = 0;
    // Registered before the first bind, so the opening burst is counted too. The binder's address
    // serves both as the observer to remove later and as the sender to listen to.
    pf::NotificationCenter::defaultCenter().addObserver(
        w.binder.get(), [&](const pf::Notification &) { ++notices; }, HotkeyBinder::kStatesChangedNotification,
        w.binder.get());
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("a"), [&] { ++runs; });
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("b"), [&] { ++runs; });
    // Two binds must lead to one notice, which arrives through the event loop. The later check for
    // 2 builds on this count, so the test stops if it is wrong.
    ASSERT_TRUE(pftest::spinUntil([&] { return notices == 1; })) << "one notice for a burst of changes";

    w.binder->setAvailable(false);
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("a")), HotkeyState::Unavailable);
    // A key without a shortcut stays NoShortcut even with the keyboard gone; Unavailable is for
    // keys that have a valid combination waiting.
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("b")), HotkeyState::NoShortcut);
    EXPECT_FALSE(w.binder->press(ctrlAlt(Qt::Key_P)));
    EXPECT_TRUE(pftest::spinUntil([&] { return notices == 2; }));
    // Stored while nothing can be grabbed: b moves to Unavailable now and must be grabbed on the
    // return, without being bound again.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+Q"), QStringLiteral("b"));
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("b")), HotkeyState::Unavailable);

    w.binder->setAvailable(true);
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_P)));
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_Q)));
    // One run for a and one for b; the press made while the keyboard was away must not be made up
    // for later.
    EXPECT_EQ(runs, 2);
    // The observer's block writes to a local variable and the center outlives this test, so it has
    // to be removed before the function returns.
    pf::NotificationCenter::defaultCenter().removeObserver(w.binder.get());
}

TEST(HotkeyBinder, ABlockMayBreakItsOwnBinding)
{
    World w;
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("a"));
    int runs = 0;
    // The block removes its own binding while press() is still running it, so the binder must keep
    // the block and its own lists valid until the call returns.
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("a"), [&] {
        ++runs;
        w.binder->breakBindingWithDefaultsKey(QStringLiteral("a"));
    });
    // The first press still counts as handled although the binding is gone afterwards; the second
    // finds no grab and returns false.
    EXPECT_TRUE(w.binder->press(ctrlAlt(Qt::Key_P)));
    EXPECT_FALSE(w.binder->press(ctrlAlt(Qt::Key_P)));
    EXPECT_EQ(runs, 1);
}
