/*
 * Runs the alert front end against a presenter that records requests instead of opening dialogs,
 * then presses buttons by position. Titles, options and closures go in, a request with the buttons
 * in display order comes out, and a press leads back to one closure with a result describing
 * cancel, box and field. Most tests hold a `ScriptedAlerts`, which replaces the process-wide
 * presenter for its lifetime; one installs none and sends keys to the real dialog. Default window,
 * main window and string tables are process-wide too, so tests that set them reset them.
 */
#include "PRPAlertView.h"

#include "CVLBundleStrings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Installs a scripted presenter for one test and puts the previous one back.
struct ScriptedAlerts {
    // Has to be declared before `previous`: members are initialised in declaration order, and the
    // initialiser of `previous` installs this presenter.
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    ~ScriptedAlerts() { pf::AlertPresenter::install(previous); }
};

// Builds a closure that appends one line describing the result it receives. A ticked box on a
// normal button gives "ok+box", an unticked cancel gives "cancel(cancel)". The log is captured by
// reference, so it must outlive any press on the alert; the name is copied.
CVLAlertBlock recorder(std::vector<QString> &log, const QString &name)
{
    return [&log, name](const CVLAlertResult &result) {
        log.push_back(name + (result.shouldSuppress() ? QStringLiteral("+box") : QString()) +
                      (result.wasCancelled() ? QStringLiteral("(cancel)") : QString()));
    };
}

} // namespace

TEST(PRPAlertView, ButtonOrderCodesAndClosures)
{
    // Each row shows the alert on the scripted presenter, then presses every
    // button in turn on a fresh copy; `runs` names what each press ran.
    const auto entry = [](std::initializer_list<const char *> titles) {
        std::vector<std::pair<QString, CVLAlertBlock>> out;
        for (const char *title : titles)
            out.emplace_back(QString::fromUtf8(title), CVLAlertBlock());
        return out;
    };
    struct Row {
        const char *name;
        std::optional<QString> cancel;
        bool cancelHasBlock;
        PRPAlertView::ButtonList others; // closures filled in below, except for titles starting with '-'
        QStringList buttons;             // expected order; code = 1000 + position
        // Index into `buttons`, or -1 when the alert has no cancel title.
        int cancelButton;
        QStringList runs; // per button: what its press ran ("" nothing)
    };
    // Together the rows pin down where cancel goes: after the first entry that isn't empty,
    // however many titles that entry holds. Entries {A, B} and {C} give A, B, Cancel, C with
    // cancel at 2, while {}, {A}, {} gives A, Cancel with cancel at 1. With nothing but empty
    // entries, cancel stands alone at 0.
    const std::vector<Row> rows = {
        {"cancel alone", QStringLiteral("OK"), true, {}, {"OK"}, 0, {"OK(cancel)"}},
        {"cancel alone without a closure", QStringLiteral("OK"), false, {}, {"OK"}, 0, {""}},
        {"one other first, then cancel",
         QStringLiteral("Cancel"),
         true,
         {entry({"Delete"})},
         {"Delete", "Cancel"},
         1,
         {"Delete", "Cancel(cancel)"}},
        {"cancel after the first of three",
         QStringLiteral("Cancel"),
         true,
         {entry({"A"}), entry({"B"}), entry({"C"})},
         {"A", "Cancel", "B", "C"},
         1,
         {"A", "Cancel(cancel)", "B", "C"}},
        {"empty entries add nothing",
         QStringLiteral("Cancel"),
         true,
         {{}, entry({"A"}), {}},
         {"A", "Cancel"},
         1,
         {"A", "Cancel(cancel)"}},
        {"only empty entries: cancel alone",
         QStringLiteral("Cancel"),
         true,
         {{}, {}},
         {"Cancel"},
         0,
         {"Cancel(cancel)"}},
        {"no cancel title", std::nullopt, false, {entry({"A"}), entry({"B"})}, {"A", "B"}, -1, {"A", "B"}},
        {"nil closures run nothing",
         QStringLiteral("Cancel"),
         false,
         {entry({"-A"}), entry({"B"})},
         {"-A", "Cancel", "B"},
         1,
         {"", "", "B"}},
        {"several titles in one entry: one code each",
         QStringLiteral("Cancel"),
         true,
         {entry({"A", "B"}), entry({"C"})},
         {"A", "B", "Cancel", "C"},
         2,
         {"A", "B", "Cancel(cancel)", "C"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // One press per expected button, so the row with four buttons shows four separate alerts.
        // Presenter and log are new each time, which keeps one press from affecting the next.
        for (int press = 0; press < row.buttons.size(); ++press) {
            SCOPED_TRACE(press);
            ScriptedAlerts alerts;
            std::vector<QString> log;
            // A copy, because the rows are const and the closures must write to this pass's log.
            PRPAlertView::ButtonList others = row.others;
            for (auto &element : others)
                for (auto &[title, block] : element)
                    if (!title.startsWith('-'))
                        block = recorder(log, title);
            PRPAlertView::showWithTitle("T", "M", QVariantMap(), row.cancel,
                                        row.cancelHasBlock ? recorder(log, row.cancel.value_or("")) : CVLAlertBlock(),
                                        others);
            const auto shown = alerts.presenter->shown();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].request.buttons, row.buttons);
            EXPECT_EQ(shown[0].request.cancelButton, row.cancelButton);
            EXPECT_FALSE(shown[0].request.showsSuppression);
            EXPECT_TRUE(log.empty()) << "nothing runs before a press";
            ASSERT_TRUE(alerts.presenter->press(press));
            // An empty log is read as "", matching the rows where a press runs nothing. The size
            // check after it catches a closure that runs twice or a second one running along.
            EXPECT_EQ(log.empty() ? QString() : log.front(), row.runs[press]);
            EXPECT_LE(log.size(), 1u);
        }
    }
}

TEST(PRPAlertView, TheAlertObjectMapsCodesAndFollowsTheField)
{
    auto view = std::make_shared<PRPAlertView>();
    pf::AlertRequest request;
    int ran = 0;
    // Fills `request` for a presenter and the view's own table of codes in one call, so both sides
    // can be checked here without showing anything.
    view->initForNSAlert(
        request, "T", "M", {{PRPAlertView::kPRPAlertViewOptionTextForInputKey, QStringLiteral("ab")}},
        QStringLiteral("Cancel"), {},
        {{{QStringLiteral("Go"), [&](const CVLAlertResult &) { ++ran; }}}, {{QStringLiteral("Skip"), {}}}});
    // The other button with a closure and the cancel button (its closure
    // empty) have entries; the other button without one has none.
    std::vector<int> codes;
    for (const auto &[code, block] : view->buttonsAndBlocks())
        codes.push_back(code);
    // Codes are 1000 plus the position on screen: Go is 1000, Cancel 1001 and Skip 1002. Skip has
    // no closure, so 1002 is absent.
    EXPECT_EQ(codes, (std::vector<int>{1000, 1001}));
    EXPECT_FALSE(view->buttonsAndBlocks().at(1001));
    EXPECT_EQ(view->cancelCode(), 1001);
    EXPECT_EQ(view->textForInput(), QStringLiteral("ab"));
    ASSERT_TRUE(request.inputEdited);
    // Called by hand, as a presenter would after an edit. The view must take over the new text at
    // once, since the result handed to a closure reports the field as it stands at the press.
    request.inputEdited(QStringLiteral("abc"));
    EXPECT_EQ(view->textForInput(), QStringLiteral("abc")) << "the field is followed keystroke by keystroke";
    // Three different ways to run nothing: 1002 belongs to a button without an entry, 1001 has an
    // entry whose closure is empty, and 4711 was never given to a button.
    view->executeBlockForIndex(1002);
    view->executeBlockForIndex(1001);
    view->executeBlockForIndex(4711);
    EXPECT_EQ(ran, 0) << "empty and unknown codes run nothing";
    view->executeBlockForIndex(1000);
    EXPECT_EQ(ran, 1);
    // Emptiness is preserved in both directions: an empty closure stays empty and a filled one
    // stays callable.
    EXPECT_FALSE(PRPAlertView::blockNilToNULL({}));
    EXPECT_TRUE(PRPAlertView::blockNilToNULL([](const CVLAlertResult &) {}));
}

TEST(PRPAlertView, TheResultCarriesCancelBoxAndFieldAtThePress)
{
    struct Row {
        const char *name;
        QVariantMap options;
        int press;
        // True ticks the box just before the press. False leaves it as it is and does not clear
        // it, which is why the row with the box on from the start presses with false and still
        // expects suppression.
        bool tick;
        std::optional<QString> typed; // through keystrokes before the press
        bool wasCancelled;
        bool shouldSuppress;
        // Without a value the alert had no field; an empty string means a field that held no text.
        std::optional<QString> inputText;
    };
    const QString box = PRPAlertView::kPRPAlertViewOptionSuppressionTextKey;
    const QString initial = PRPAlertView::kPRPAlertViewOptionSuppressionInitialValueKey;
    const QString input = PRPAlertView::kPRPAlertViewOptionTextForInputKey;
    // The initial value counts only together with a box title: set alone, it must not report
    // suppression. Position 0 is OK and position 1 is Cancel throughout, because the single other
    // button comes first.
    const std::vector<Row> rows = {
        {"other button, plain", {}, 0, false, std::nullopt, false, false, std::nullopt},
        {"cancel button", {}, 1, false, std::nullopt, true, false, std::nullopt},
        {"box ticked at the press", {{box, QStringLiteral("Skip")}}, 0, true, std::nullopt, false, true, std::nullopt},
        {"box on from the start",
         {{box, QStringLiteral("Skip")}, {initial, true}},
         1,
         false,
         std::nullopt,
         true,
         true,
         std::nullopt},
        {"initial value without a box", {{initial, true}}, 0, false, std::nullopt, false, false, std::nullopt},
        {"field untouched",
         {{input, QStringLiteral("Verse")}},
         0,
         false,
         std::nullopt,
         false,
         false,
         QStringLiteral("Verse")},
        {"field typed into, then cancel",
         {{input, QStringLiteral("Verse")}},
         1,
         false,
         QStringLiteral("Bridge"),
         true,
         false,
         QStringLiteral("Bridge")},
        {"field emptied", {{input, QString("")}}, 0, false, QString(""), false, false, QString("")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedAlerts alerts;
        std::optional<CVLAlertResult> heard;
        // Both buttons share this closure, so the result alone has to tell a cancel from an OK.
        const CVLAlertBlock keep = [&](const CVLAlertResult &result) { heard = result; };
        PRPAlertView::cvlMacShowWithTitle("T", "M", row.options, QStringLiteral("Cancel"), keep,
                                          {CVLInputAction(QStringLiteral("OK"), keep)});
        // Tests whether the optional holds a value, not whether the text is empty, so the last row
        // really does type an empty string.
        if (row.typed) {
            ASSERT_TRUE(alerts.presenter->type(*row.typed));
        }
        ASSERT_TRUE(alerts.presenter->press(row.press, row.tick));
        // Guards the lines below: reading through an empty optional is undefined, and it is empty
        // if the press ran no closure.
        ASSERT_TRUE(heard.has_value());
        EXPECT_EQ(heard->wasCancelled(), row.wasCancelled);
        EXPECT_EQ(heard->shouldSuppress(), row.shouldSuppress);
        EXPECT_EQ(heard->inputText(), row.inputText);
    }
}

TEST(PRPAlertView, EachButtonRunsItsOwnClosureWithTheBoxState)
{
    ScriptedAlerts alerts;
    std::vector<QString> log;
    QVariantMap options{{PRPAlertView::kPRPAlertViewOptionSuppressionTextKey, QStringLiteral("Don't ask again")}};
    const auto show = [&] {
        PRPAlertView::cvlMacShowWithTitle(QStringLiteral("Relabel"), QStringLiteral("Change marks?"), options,
                                          QStringLiteral("Cancel"), recorder(log, "cancel"),
                                          {CVLAlertAction::alertActionWithTitle("OK", recorder(log, "ok")),
                                           CVLAlertAction::alertActionWithTitle("Later", recorder(log, "later"))});
    };
    // Three identical alerts are left open together, so the presses below also show that each
    // keeps its own closures and box state.
    show();
    show();
    show();
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"OK", "Cancel", "Later"}));
    EXPECT_TRUE(shown[0].request.showsSuppression);
    EXPECT_EQ(shown[0].request.suppressionTitle, QStringLiteral("Don't ask again"));
    EXPECT_TRUE(log.empty()) << "nothing runs before a press";

    // The arguments are button position, box state and alert index. Each alert gets a different
    // button: OK with the box ticked on alert 0, Cancel on 1 and Later on 2.
    ASSERT_TRUE(alerts.presenter->press(0, true, 0));
    ASSERT_TRUE(alerts.presenter->press(1, false, 1));
    ASSERT_TRUE(alerts.presenter->press(2, false, 2));
    EXPECT_EQ(log, (std::vector<QString>{"ok+box", "cancel(cancel)", "later"}));
}

TEST(PRPAlertView, TwoButtonFormAndWindowOption)
{
    ScriptedAlerts alerts;
    std::vector<QString> log;
    // The other button is listed before cancel although cancel comes first in the call.
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("Cancel"), {}, QStringLiteral("Delete"),
                                recorder(log, "delete"));
    // With no other title the cancel title becomes the only button, which is how a plain OK notice
    // is made.
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    QWidget window;
    PRPAlertView::showWithTitle("T", "M", {{PRPAlertView::kPRPAlertViewOptionWindow, QVariant::fromValue(&window)}},
                                QStringLiteral("OK"), {}, {});
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(shown[1].request.buttons, (QStringList{"OK"}));
    // True only while neither a default nor a main window is registered, so this depends on other
    // tests clearing theirs.
    EXPECT_EQ(shown[1].request.window, nullptr);
    EXPECT_EQ(shown[2].request.window, &window);
    EXPECT_TRUE(alerts.presenter->press(1, false, 0)); // Cancel without a closure: nothing runs
    EXPECT_TRUE(alerts.presenter->press(0, false, 1));
    EXPECT_TRUE(log.empty());
    // Alert 0 was already answered by its Cancel above, so a second press on it is refused.
    EXPECT_TRUE(alerts.presenter->press(0, false, 0) == false);
}

TEST(PRPAlertView, AnAlertAskedForOffTheMainThreadIsShownOnIt)
{
    ScriptedAlerts alerts;
    // The call must return without waiting for the alert. The main thread is blocked in `join` and
    // couldn't show it, so a waiting call would deadlock here.
    std::thread worker([] { PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {}); });
    worker.join();
    // Still nothing after the worker has finished: the request is queued for the main thread and
    // waits for its event loop.
    EXPECT_EQ(alerts.presenter->shown().size(), 0u);
    // Pumps events until the alert arrives, for at most 100 passes capped at about 10 ms each, so
    // a lost request ends in a failed check and not in a hang.
    for (int i = 0; i < 100 && alerts.presenter->shown().empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(alerts.presenter->shown().size(), 1u);
}

TEST(PRPAlertView, DefaultWindowStandsInForAMissingWindowOption)
{
    ScriptedAlerts alerts;
    QWidget main, editor, given;
    // Sets up both fallbacks at once, then removes them one by one. The order being checked is the
    // window given in the call, then the default window, then the main window, then none.
    pf::MessageBoxAlertPresenter::setMainWindow(&main);
    PRPAlertView::setDefaultFromWindow(&editor);
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {}, std::nullopt, {}, &given);
    PRPAlertView::setDefaultFromWindow(nullptr);
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    // Read after both fallbacks are cleared: each request keeps the window chosen when it was
    // shown, so later changes don't alter it.
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].request.window, &editor) << "the default window set";
    EXPECT_EQ(shown[1].request.window, &given) << "a given window wins";
    EXPECT_EQ(shown[2].request.window, &main) << "cleared: the main window";
    EXPECT_EQ(shown[3].request.window, nullptr) << "no window at all";
}

TEST(PRPAlertView, InputOptionHandsTheTypedTextToTheButton)
{
    ScriptedAlerts alerts;
    std::vector<std::optional<QString>> texts;
    const CVLAlertBlock keep = [&](const CVLAlertResult &result) { texts.push_back(result.inputText()); };
    const QVariantMap input{{PRPAlertView::kPRPAlertViewOptionTextForInputKey, QStringLiteral("Verse")}};
    // Two alerts with the same starting text, one to be confirmed after typing and one to be
    // cancelled untouched.
    for (int i = 0; i < 2; ++i)
        PRPAlertView::cvlMacShowWithTitle("Rename", "New label", input, QStringLiteral("Cancel"), keep,
                                          {CVLInputAction(QStringLiteral("Rename"), keep)});
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), keep);
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.inputText, QStringLiteral("Verse"));
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"Rename", "Cancel"}));
    EXPECT_FALSE(shown[2].request.inputText.has_value());
    // The last argument replaces the field's text before the press, so alert 0 reports "Chorus".
    // Alert 1 is cancelled without typing and still reports its initial "Verse"; alert 2 never had
    // a field and reports no value.
    ASSERT_TRUE(alerts.presenter->press(0, false, 0, QStringLiteral("Chorus")));
    ASSERT_TRUE(alerts.presenter->press(1, false, 1));
    ASSERT_TRUE(alerts.presenter->press(0, false, 2));
    EXPECT_EQ(texts,
              (std::vector<std::optional<QString>>{QStringLiteral("Chorus"), QStringLiteral("Verse"), std::nullopt}));
}

TEST(PRPAlertView, PackedAlertShowsOkAloneOrCancelAfterTheFirstButton)
{
    ScriptedAlerts alerts;
    std::vector<QString> log;
    // Without a button list the helper shows OK alone. This helper is a temporary, gone by the end
    // of the statement, while its alert is pressed further down, so an open alert must not depend
    // on the helper.
    CVLPRPAlertHelper("Done", "All songs copied.", std::nullopt).showAlert();
    // The caller names only its own two buttons; the helper supplies Cancel and it lands between
    // them, after the first.
    const CVLPRPAlertHelper question("Replace?", "A song of that name exists.",
                                     PRPAlertView::ButtonList{{{QStringLiteral("Replace"), recorder(log, "replace")}},
                                                              {{QStringLiteral("Keep Both"), {}}}});
    question.showAlert();
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.title, QStringLiteral("Done"));
    EXPECT_EQ(shown[0].request.message, QStringLiteral("All songs copied."));
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"OK"}));
    EXPECT_EQ(shown[1].request.buttons, (QStringList{"Replace", "Cancel", "Keep Both"}));
    // OK has no closure, so this press succeeds but adds nothing to the log.
    ASSERT_TRUE(alerts.presenter->press(0, false, 0));
    ASSERT_TRUE(alerts.presenter->press(0, false, 1));
    EXPECT_EQ(log, (std::vector<QString>{"replace"}));
}

TEST(PRPAlertView, OnTheRealDialogTheKeyboardRunsTheRightClosure)
{
    // No presenter installed: the dialog itself.
    const auto previous = pf::AlertPresenter::install(nullptr);
    QWidget window;
    window.show();
    struct Row {
        const char *name;
        Qt::Key key;
        QString expected;
    };
    // Keys are matched to roles, not to neighbouring positions: the buttons are Delete, Cancel,
    // Keep, so Return must reach position 0 and Escape position 1, even though Cancel is not last.
    const std::vector<Row> rows = {
        {"Return: the first button", Qt::Key_Return, QStringLiteral("delete")},
        {"Escape: the cancel button", Qt::Key_Escape, QStringLiteral("cancel(cancel)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QString> log;
        PRPAlertView::cvlMacShowWithTitle("Delete?", "The marks go too.",
                                          {{PRPAlertView::kPRPAlertViewOptionWindow, QVariant::fromValue(&window)}},
                                          QStringLiteral("Cancel"), recorder(log, "cancel"),
                                          {CVLAlertAction(QStringLiteral("Delete"), recorder(log, "delete")),
                                           CVLAlertAction(QStringLiteral("Keep"), recorder(log, "keep"))});
        // Reached while the dialog is still open, so showing an alert must not block until it is
        // answered.
        QWidget *alert = QApplication::activeModalWidget();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->parentWidget(), &window);
        QTest::keyClick(alert, row.key);
        // Lets anything the key press queued run before the log is compared.
        QApplication::processEvents();
        EXPECT_EQ(log, std::vector<QString>{row.expected});
        // Qt holds back deferred deletions during a plain `processEvents` call, so they are
        // flushed explicitly. A dialog released that way is then gone before the next row looks
        // for the active modal widget.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    pf::AlertPresenter::install(previous);
}

TEST(PRPAlertView, TheHelperButtonsAndTheBoxTitleComeFromTheCatalogue)
{
    QTemporaryDir dir;
    // Tables are looked up as one subdirectory per language, each with its own Localizable.json.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("de")));
    QFile table(dir.path() + QStringLiteral("/de/Localizable.json"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"OK": "OK!", "Cancel": "Abbrechen", "Do not show this message again": "Nicht mehr zeigen"})");
    // Closing flushes the buffered text to disk; a lookup made earlier could find an incomplete
    // table.
    table.close();
    CVLBundleStrings::setTablesDirectory(dir.path());
    CVLBundleStrings::setPreferredLanguages({QStringLiteral("de")});
    ScriptedAlerts alerts;
    // The caller passes no button title here, so "OK!" can only come from the table. In the next
    // alert "Los" is shown as given, while the added Cancel is translated.
    CVLPRPAlertHelper("T", "M", std::nullopt).showAlert();
    CVLPRPAlertHelper("T", "M", PRPAlertView::ButtonList{{{QStringLiteral("Los"), {}}}}).showAlert();
    // A box asked for without a title of its own.
    PRPAlertView::showWithTitle("T", "M", {{PRPAlertView::kPRPAlertViewOptionSuppressionTextKey, true}},
                                QStringLiteral("OK"), {}, {});
    // Reset before the checks, so a failing ASSERT can't leave later tests with German titles. The
    // requests already hold their final strings.
    CVLBundleStrings::setTablesDirectory({});
    CVLBundleStrings::setPreferredLanguages({});
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.buttons, QStringList{"OK!"});
    EXPECT_EQ(shown[1].request.buttons, (QStringList{"Los", "Abbrechen"}));
    EXPECT_TRUE(shown[2].request.showsSuppression);
    // The option's value was `true` and not a text, so the title falls back to the catalogue's
    // entry for the standard wording.
    EXPECT_EQ(shown[2].request.suppressionTitle, QStringLiteral("Nicht mehr zeigen"));
}
