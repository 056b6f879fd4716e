#include "PRPAlertView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Installs a scripted presenter for one test and puts the previous one back.
struct ScriptedAlerts {
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    ~ScriptedAlerts() { pf::AlertPresenter::install(previous); }
};

CVLAlertBlock recorder(std::vector<QString> &log, const QString &name)
{
    return [&log, name](const CVLAlertResult &result) {
        log.push_back(name + (result.shouldSuppress() ? QStringLiteral("+box") : QString())
                      + (result.wasCancelled() ? QStringLiteral("(cancel)") : QString()));
    };
}

} // namespace

TEST(PRPAlertView, ButtonOrderAndCodes)
{
    std::vector<QString> log;
    const CVLAlertBlock none;
    struct Row {
        const char *name;
        std::optional<QString> cancel;
        PRPAlertView::ButtonList others;
        QStringList buttons;  // expected order; code = 1000 + position
    };
    const auto entry = [&](const char *title) {
        return std::vector<std::pair<QString, CVLAlertBlock>>{{QString::fromUtf8(title), none}};
    };
    const std::vector<Row> rows = {
        {"cancel only", QStringLiteral("OK"), {}, {"OK"}},
        {"one other first, then cancel", QStringLiteral("Cancel"), {entry("Delete")}, {"Delete", "Cancel"}},
        {"cancel after the first of three", QStringLiteral("Cancel"), {entry("A"), entry("B"), entry("C")},
         {"A", "Cancel", "B", "C"}},
        {"an empty element adds nothing", QStringLiteral("Cancel"), {{}, entry("A")}, {"A", "Cancel"}},
        {"no cancel title", std::nullopt, {entry("A"), entry("B")}, {"A", "B"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = PRPAlertView::build("T", "M", {}, row.cancel, none, row.others);
        EXPECT_EQ(built.request.buttons, row.buttons);
        EXPECT_TRUE(built.blocks.empty()) << "buttons without closures run nothing";
        EXPECT_FALSE(built.request.showsSuppression);
    }
}

TEST(PRPAlertView, EachButtonRunsItsOwnClosureWithTheBoxState)
{
    ScriptedAlerts alerts;
    std::vector<QString> log;
    QVariantMap options{{PRPAlertView::kPRPAlertViewOptionSuppressionTextKey, QStringLiteral("Don't ask again")}};
    const auto show = [&] {
        PRPAlertView::cvlMacShowWithTitle(
            QStringLiteral("Relabel"), QStringLiteral("Change marks?"), options, QStringLiteral("Cancel"),
            recorder(log, "cancel"),
            {CVLAlertAction::alertActionWithTitle("OK", recorder(log, "ok")),
             CVLAlertAction::alertActionWithTitle("Later", recorder(log, "later"))});
    };
    show();
    show();
    show();
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"OK", "Cancel", "Later"}));
    EXPECT_TRUE(shown[0].request.showsSuppression);
    EXPECT_EQ(shown[0].request.suppressionTitle, QStringLiteral("Don't ask again"));
    EXPECT_TRUE(log.empty()) << "nothing runs before a press";

    ASSERT_TRUE(alerts.presenter->press(0, true, 0));
    ASSERT_TRUE(alerts.presenter->press(1, false, 1));
    ASSERT_TRUE(alerts.presenter->press(2, false, 2));
    EXPECT_EQ(log, (std::vector<QString>{"ok+box", "cancel(cancel)", "later"}));
}

TEST(PRPAlertView, TwoButtonFormAndWindowOption)
{
    ScriptedAlerts alerts;
    std::vector<QString> log;
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("Cancel"), {}, QStringLiteral("Delete"),
                                recorder(log, "delete"));
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    QWidget window;
    PRPAlertView::showWithTitle("T", "M", {{PRPAlertView::kPRPAlertViewOptionWindow, QVariant::fromValue(&window)}},
                                QStringLiteral("OK"), {}, {});
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(shown[1].request.buttons, (QStringList{"OK"}));
    EXPECT_EQ(shown[1].request.window, nullptr);
    EXPECT_EQ(shown[2].request.window, &window);
    EXPECT_TRUE(alerts.presenter->press(1, false, 0));  // Cancel without a closure: nothing runs
    EXPECT_TRUE(alerts.presenter->press(0, false, 1));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(alerts.presenter->press(0, false, 0) == false);
}

TEST(PRPAlertView, AnAlertAskedForOffTheMainThreadIsShownOnIt)
{
    ScriptedAlerts alerts;
    std::thread worker([] { PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {}); });
    worker.join();
    EXPECT_EQ(alerts.presenter->shown().size(), 0u);
    for (int i = 0; i < 100 && alerts.presenter->shown().empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(alerts.presenter->shown().size(), 1u);
}

TEST(PRPAlertView, DefaultWindowStandsInForAMissingWindowOption)
{
    ScriptedAlerts alerts;
    QWidget main, editor, given;
    pf::MessageBoxAlertPresenter::setMainWindow(&main);
    PRPAlertView::setDefaultFromWindow(&editor);
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {}, std::nullopt, {}, &given);
    PRPAlertView::setDefaultFromWindow(nullptr);
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), {});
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
    for (int i = 0; i < 2; ++i)
        PRPAlertView::cvlMacShowWithTitle("Rename", "New label", input, QStringLiteral("Cancel"), keep,
                                          {CVLInputAction(QStringLiteral("Rename"), keep)});
    PRPAlertView::showWithTitle("T", "M", QStringLiteral("OK"), keep);
    const auto shown = alerts.presenter->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.inputText, QStringLiteral("Verse"));
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"Rename", "Cancel"}));
    EXPECT_FALSE(shown[2].request.inputText.has_value());
    ASSERT_TRUE(alerts.presenter->press(0, false, 0, QStringLiteral("Chorus")));
    ASSERT_TRUE(alerts.presenter->press(1, false, 1));
    ASSERT_TRUE(alerts.presenter->press(0, false, 2));
    EXPECT_EQ(texts, (std::vector<std::optional<QString>>{QStringLiteral("Chorus"), QStringLiteral("Verse"),
                                                          std::nullopt}));
}

TEST(PRPAlertView, PackedAlertShowsOkAloneOrCancelAfterTheFirstButton)
{
    ScriptedAlerts alerts;
    std::vector<QString> log;
    CVLPRPAlertHelper("Done", "All songs copied.", std::nullopt).showAlert();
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
    ASSERT_TRUE(alerts.presenter->press(0, false, 0));
    ASSERT_TRUE(alerts.presenter->press(0, false, 1));
    EXPECT_EQ(log, (std::vector<QString>{"replace"}));
}
