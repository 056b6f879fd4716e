/*
 * Checks how alerts, open panels and sheets are shown and how their answers reach the callbacks.
 * The MessageBoxAlertPresenter tests mostly put up real Qt widgets, find them among the
 * application's widgets or a window's children, click or type, and let events run before they look
 * at the result. The ScriptedAlertPresenter tests show nothing: requests are recorded and then
 * answered by calls such as press(), answerOpenPanel() and endSheet(). The main window is static
 * state used by both presenters, so a test that sets it to its own local window sets it back to
 * null at its end. Answered alerts are deleted later, not at once, which is why several tests
 * finish with settle().
 */
#include "AlertPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using pf::AlertRequest;

namespace {

// Finds an alert by its object name among the visible top-level widgets. A dialog with a parent is
// still a window of its own and is listed too. The visibility check passes over an alert that has
// closed but is not yet deleted.
QDialog *openAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget);
            dialog && dialog->isVisible() && dialog->objectName() == QStringLiteral("alert"))
            return dialog;
    }
    return nullptr;
}

// Searches the whole tree below the alert for an exact match of the text, and answers null when
// there is none, so callers that expect a button must check or know it is there.
QPushButton *buttonTitled(QDialog *alert, const QString &title)
{
    for (QPushButton *button : alert->findChildren<QPushButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// A missing label gives "(none)", so a comparison fails with a readable value instead of crashing
// on a null pointer.
QString labelText(QDialog *alert, const char *name)
{
    auto *label = alert->findChild<QLabel *>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("(none)");
}

// Drains deferred deletions so that the next test finds no old alert.
void settle()
{
    // Deferred deletions are asked for by type because processEvents() alone may leave them
    // waiting when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace

TEST(MessageBoxAlertPresenter, OpensWithoutBlockingAndReportsThePressedButtonAndBox)
{
    QWidget window;
    window.show();
    pf::MessageBoxAlertPresenter::setMainWindow(&window);
    AlertRequest request;
    request.title = QStringLiteral("Title");
    request.message = QStringLiteral("Message");
    request.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel"), QStringLiteral("Keep")};
    // An index into `buttons`, so this is the middle one, "Cancel".
    request.cancelButton = 1;
    request.showsSuppression = true;
    request.suppressionTitle = QStringLiteral("Apply to all");

    int code = 0;
    bool checked = false;
    int calls = 0;
    pf::MessageBoxAlertPresenter presenter;
    // The callback writes to locals of this test by reference; `calls` shows both an answer that
    // came too early and one that came twice.
    presenter.present(request, [&](int c, bool s, const QString &) { code = c, checked = s, ++calls; });
    // present() returned: nothing ran yet, the alert is up and window-modal on the main window.
    EXPECT_EQ(calls, 0);
    // The alert deletes itself once answered. The QPointer then turns null, where a plain pointer
    // would dangle in the checks after the click.
    const QPointer<QDialog> alert = openAlert();
    ASSERT_FALSE(alert.isNull());
    EXPECT_EQ(alert->parentWidget(), &window);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(labelText(alert, "alertTitle"), QStringLiteral("Title"));
    EXPECT_EQ(labelText(alert, "alertMessage"), QStringLiteral("Message"));
    // The buttons stand left to right in the order given, the first the default one.
    QList<QPushButton *> buttons;
    // A title without a button adds a null pointer, which the check below catches before the list
    // is indexed and used.
    for (const QString &title : request.buttons)
        buttons.append(buttonTitled(alert, title));
    ASSERT_FALSE(buttons.contains(nullptr));
    EXPECT_TRUE(buttons[0]->isDefault());
    EXPECT_FALSE(buttons[1]->isDefault());
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    EXPECT_LT(buttons[1]->x(), buttons[2]->x());
    auto *box = alert->findChild<QCheckBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Apply to all"));

    box->setChecked(true);
    buttons[2]->click();
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
    // Codes count up from the first button's, in the order of `buttons`: index 2, "Keep", gives
    // 1000 + 2 = 1002.
    EXPECT_EQ(code, AlertRequest::kFirstButtonCode + 2);
    EXPECT_TRUE(checked);
    // Both states count as closed, since the deletion may or may not have run by now.
    EXPECT_TRUE(alert.isNull() || !alert->isVisible());
    // `window` is a local, so it is taken out as main window before it is destroyed.
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
    settle();
}

TEST(MessageBoxAlertPresenter, TitleAndMessageAreShownAsWrittenNeverAsMarkup)
{
    AlertRequest request;
    request.title = QStringLiteral("Deleting '<b>loud</b>'");
    request.message = QStringLiteral("Do you want to delete '<i>x</i> &amp; y'?");
    request.buttons = {QStringLiteral("OK")};
    // The dialog is only built here, not presented, so no answer will ever close and delete it;
    // the unique_ptr does that.
    std::unique_ptr<QDialog> alert(pf::MessageBoxAlertPresenter::buildAlertDialog(request, {}, nullptr));
    for (const char *name : {"alertTitle", "alertMessage"}) {
        SCOPED_TRACE(name);
        auto *label = alert->findChild<QLabel *>(QString::fromUtf8(name));
        ASSERT_TRUE(label);
        // QLabel's default format, AutoText, guesses from the content and would render the tags in
        // such a name as bold or italic instead of showing them.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // The entity in the message has to stay the five characters it was written as, not turn into a
    // single ampersand.
    EXPECT_EQ(labelText(alert.get(), "alertMessage"), request.message);
}

// Depends on no main window being set, which is why the other tests put it back to null. The
// request names no window either, so the alert has nothing to be modal on but the whole
// application.
TEST(MessageBoxAlertPresenter, WithoutAnyWindowTheAlertIsApplicationModal)
{
    AlertRequest request;
    request.buttons = {QStringLiteral("OK")};
    int code = 0;
    // The presenter is a temporary and is gone at the end of this statement, so the open alert and
    // its callback must work without it.
    pf::MessageBoxAlertPresenter().present(request, [&](int c, bool, const QString &) { code = c; });
    const QPointer<QDialog> alert = openAlert();
    ASSERT_FALSE(alert.isNull());
    EXPECT_EQ(alert->parentWidget(), nullptr);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    // The request asked for neither a suppression box nor an input text, so neither widget may
    // exist.
    EXPECT_EQ(alert->findChild<QCheckBox *>(), nullptr);
    EXPECT_EQ(alert->findChild<QLineEdit *>(), nullptr);
    buttonTitled(alert, QStringLiteral("OK"))->click();
    QApplication::processEvents();
    EXPECT_EQ(code, AlertRequest::kFirstButtonCode);
    settle();
}

TEST(MessageBoxAlertPresenter, ReturnPressesTheFirstButtonAndEscapeTheCancelButton)
{
    // One key press on a fresh alert. `cancelButton` also picks the set of buttons: 0 gives a lone
    // "OK", while 1 and -1 give three buttons, with "Cancel" in the middle. With -1 no button is
    // named as the cancel button, not even the one titled so.
    struct Row {
        const char *name;
        int cancelButton;
        bool withField;
        Qt::Key key;
        int expected; // code heard; 0: nothing yet, the alert stays
    };
    const std::vector<Row> rows = {
        {"Return", 1, false, Qt::Key_Return, 1000},
        {"Return from the input field", 1, true, Qt::Key_Return, 1000},
        {"Escape presses the cancel button in the middle", 1, false, Qt::Key_Escape, 1001},
        {"Escape from the input field", 1, true, Qt::Key_Escape, 1001},
        {"Escape with the cancel button alone", 0, false, Qt::Key_Escape, 1000},
        {"Escape without a cancel button does nothing", -1, false, Qt::Key_Escape, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        window.show();
        AlertRequest request;
        request.buttons = row.cancelButton == 0 ? QStringList{QStringLiteral("OK")}
                                                : QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"),
                                                              QStringLiteral("Discard")};
        request.cancelButton = row.cancelButton;
        // The request names its window itself, so this test needs no main window.
        request.window = &window;
        if (row.withField)
            request.inputText = QStringLiteral("x");
        int code = 0;
        int calls = 0;
        pf::MessageBoxAlertPresenter().present(request, [&](int c, bool, const QString &) { code = c, ++calls; });
        const QPointer<QDialog> alert = openAlert();
        ASSERT_FALSE(alert.isNull());
        // With a field, the key goes to the field, as it would while the user types, and has to
        // get from there to the alert's buttons.
        QWidget *target = row.withField ? static_cast<QWidget *>(alert->findChild<QLineEdit *>()) : alert.data();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, row.key);
        QApplication::processEvents();
        EXPECT_EQ(code, row.expected);
        EXPECT_EQ(calls, row.expected ? 1 : 0);
        // A pressed alert closes and deletes itself.
        EXPECT_EQ(!alert.isNull() && alert->isVisible(), row.expected == 0);
        // The alert that ignored Escape is still up. Pressing "Save" proves that it still answers,
        // and closes it so that the next row's openAlert() cannot find it. The code is checked
        // without running events, since click() calls the handler directly.
        if (row.expected == 0) {
            buttonTitled(alert, QStringLiteral("Save"))->click();
            EXPECT_EQ(code, 1000);
        }
        settle();
    }
}

TEST(MessageBoxAlertPresenter, AnInputFieldStartsWithTheTextAndReportsEveryEdit)
{
    AlertRequest request;
    request.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    request.inputText = QStringLiteral("Verse");
    QStringList edits;
    request.inputEdited = [&](const QString &text) { edits.append(text); };
    // A start value that no answer gives, so a callback that never ran cannot pass for one with an
    // empty text.
    QString typed = QStringLiteral("unset");
    pf::MessageBoxAlertPresenter().present(request, [&](int, bool, const QString &text) { typed = text; });
    const QPointer<QDialog> alert = openAlert();
    ASSERT_FALSE(alert.isNull());
    auto *field = alert->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Verse"));
    // With the text selected, the first key replaces "Verse" and the second adds to it, so the
    // edits are "A" and then "Ab". Filling in the starting text must not count as an edit, or the
    // list would be longer.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Ab"));
    EXPECT_EQ(edits, (QStringList{"A", "Ab"}));
    buttonTitled(alert, QStringLiteral("Rename"))->click();
    QApplication::processEvents();
    EXPECT_EQ(typed, QStringLiteral("Ab"));
    settle();
}

// Follows two alerts through the scripted presenter. press() takes the button's index, the state
// of the box and, if wanted, the index of the alert; it answers false and calls nothing when there
// is no such button or no alert waiting.
TEST(ScriptedAlertPresenter, RecordsAlertsAndPressesLaterOrAtOnce)
{
    pf::ScriptedAlertPresenter presenter;
    AlertRequest first;
    first.title = QStringLiteral("First");
    first.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    first.showsSuppression = true;
    // A copy, so both alerts have the same buttons and differ only in title and suppression box.
    AlertRequest second = first;
    second.title = QStringLiteral("Second");
    second.showsSuppression = false;

    std::vector<std::pair<int, bool>> answers;
    const auto record = [&](int code, bool checked, const QString &) { answers.emplace_back(code, checked); };
    presenter.present(first, record);
    presenter.present(second, record);
    EXPECT_EQ(presenter.pendingCount(), 2);
    EXPECT_TRUE(answers.empty());

    EXPECT_FALSE(presenter.press(2)) << "no third button";
    EXPECT_TRUE(presenter.press(1, true, 0)); // the first alert, its box ticked
    EXPECT_TRUE(presenter.press(0, true));    // the latest unanswered: the second; it has no box
    EXPECT_FALSE(presenter.press(0)) << "nothing left to answer";
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::make_pair(1001, true));
    // The box was passed as ticked, but this alert shows none, so the callback hears false.
    EXPECT_EQ(answers[1], std::make_pair(1000, false));

    // From here on present() presses button 0 before it returns, so the third answer is there on
    // the next line without a press().
    presenter.answerImmediately(0);
    presenter.present(second, record);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].first, 1000);
    // Answered alerts stay in the record, in the order they were presented; only pendingCount()
    // goes down.
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.title, QStringLiteral("First"));
    EXPECT_TRUE(shown[2].answered);
    EXPECT_EQ(presenter.pendingCount(), 0);
}

// Three rounds with one request. Without an input text, type() is refused and the press reports an
// empty string. With one, type("st") is heard as an edit and again as the text of the press. In
// the last round the text is handed to press() itself, which reports it as an edit too. That gives
// two edits but three answers.
TEST(ScriptedAlertPresenter, TypingReachesTheRequestAndThePress)
{
    pf::ScriptedAlertPresenter presenter;
    AlertRequest request;
    request.buttons = {QStringLiteral("OK")};
    QStringList edits;
    request.inputEdited = [&](const QString &text) { edits.append(text); };
    QStringList heard;
    const auto record = [&](int, bool, const QString &text) { heard.append(text); };
    presenter.present(request, record); // no field
    EXPECT_FALSE(presenter.type(QStringLiteral("x")));
    EXPECT_TRUE(presenter.press(0));
    request.inputText = QStringLiteral("start");
    presenter.present(request, record);
    EXPECT_TRUE(presenter.type(QStringLiteral("st")));
    EXPECT_TRUE(presenter.press(0));
    presenter.present(request, record);
    EXPECT_TRUE(presenter.press(0, false, -1, QStringLiteral("typed")));
    EXPECT_EQ(edits, (QStringList{"st", "typed"}));
    EXPECT_EQ(heard, (QStringList{"", "st", "typed"}));
}

// install() swaps the presenter and returns the one it replaced. A test has to install that one
// again, or later alerts would go to its own scripted presenter.
TEST(AlertPresenter, InstallAnswersThePreviousPresenterSoItCanBePutBack)
{
    auto scripted = std::make_shared<pf::ScriptedAlertPresenter>();
    auto previous = pf::AlertPresenter::install(scripted);
    EXPECT_EQ(pf::AlertPresenter::current(), scripted);
    pf::AlertPresenter::install(previous);
    EXPECT_NE(pf::AlertPresenter::current(), scripted);
    EXPECT_NE(pf::AlertPresenter::current(), nullptr);
}

namespace {

// Takes the first visible file dialog, so an earlier panel must be closed before the next one is
// looked up.
QFileDialog *openFileDialog()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Keeps what a panel reported, with a count that tells no answer from a repeated one. The callback
// from completion() captures `this`, so the object must stay where it is and live until the panel
// has been answered.
struct PanelAnswer {
    int calls = 0;
    int response = -1;
    QList<QUrl> urls;
    pf::OpenPanelCompletion completion()
    {
        return [this](int r, const QList<QUrl> &u) { ++calls, response = r, urls = u; };
    }
};

} // namespace

TEST(MessageBoxAlertPresenter, AnOpenPanelIsAWindowModalFileDialogReportingTheChosenFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString song = folder.filePath(QStringLiteral("song.mp3"));
    // Creates an empty file, because a dialog in ExistingFile mode accepts only a file that is
    // there.
    QFile(song).open(QIODevice::WriteOnly);
    QWidget window;
    window.show();
    pf::MessageBoxAlertPresenter::setMainWindow(&window);

    pf::OpenPanelRequest request;
    request.title = QStringLiteral("Could not open");
    request.message = QStringLiteral("Where is it now?");
    request.prompt = QStringLiteral("Choose");
    request.allowedMimeTypes = {QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav")};
    request.directory = folder.path();
    PanelAnswer answer;
    pf::MessageBoxAlertPresenter().presentOpenPanel(request, answer.completion());
    EXPECT_EQ(answer.calls, 0);
    QFileDialog *dialog = openFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), request.title);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), request.prompt);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly)) << "no new folders";
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which would make equal folders differ as text.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    // Both MIME types have to end up in one filter, so that MP3 and WAV files are listed together
    // without switching.
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_TRUE(dialog->nameFilters().first().contains(QStringLiteral("*.mp3")));
    EXPECT_TRUE(dialog->nameFilters().first().contains(QStringLiteral("*.wav")));
    bool messageShown = false;
    // The message may stand in any label of the dialog, so it is looked for by its text and not by
    // an object name.
    for (QLabel *label : dialog->findChildren<QLabel *>())
        messageShown = messageShown || label->text() == request.message;
    EXPECT_TRUE(messageShown);

    dialog->selectFile(song);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    QApplication::processEvents();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.response, pf::kModalResponseOK);
    ASSERT_EQ(answer.urls.size(), 1);
    EXPECT_EQ(QFileInfo(answer.urls.first().toLocalFile()).canonicalFilePath(), QFileInfo(song).canonicalFilePath());

    // A folder panel, cancelled: no URLs.
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    PanelAnswer cancelled;
    pf::MessageBoxAlertPresenter().presentOpenPanel(request, cancelled.completion());
    // The first panel has been accepted and is hidden, so this finds the folder panel.
    dialog = openFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.response, pf::kModalResponseCancel);
    EXPECT_TRUE(cancelled.urls.isEmpty());
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

TEST(MessageBoxAlertPresenter, ASheetIsWindowModalOnTheMainWindowUntilItIsEnded)
{
    QWidget window;
    window.show();
    pf::MessageBoxAlertPresenter::setMainWindow(&window);
    pf::MessageBoxAlertPresenter presenter;

    // Has no parent yet. beginSheet() makes it a child of the main window, which deletes it if it
    // still exists when the window goes.
    auto *sheet = new QWidget;
    std::vector<int> responses;
    presenter.beginSheet(sheet, nullptr, [&](int response) { responses.push_back(response); });
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window);
    // A plain QWidget given a parent would normally be drawn inside it, so the sheet has to be
    // kept a window for its modality to mean anything.
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(responses.empty());
    presenter.endSheet(sheet, pf::kModalResponseContinue);
    // The second end must neither call the callback again nor replace the first response.
    presenter.endSheet(sheet, pf::kModalResponseOK); // ended already: nothing
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(responses, std::vector<int>{pf::kModalResponseContinue});

    // A dialog's own rejection (Escape) ends it as cancelled. It has children
    // of its own, as every real sheet: none of them is taken for a sheet in progress.
    auto *dialog = new QDialog;
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QPushButton(QStringLiteral("OK")));
    presenter.beginSheet(dialog, nullptr, [&](int response) { responses.push_back(response); });
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Nobody calls endSheet() here: the presenter has to notice that the dialog finished and
    // report the cancel response itself.
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(responses, (std::vector<int>{pf::kModalResponseContinue, pf::kModalResponseCancel}));
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

// A question already up when a sheet begins on the same window stays in
// front (raised after the sheet) and keeps the keyboard: the sheet waits on
// its answer.
// A window-modal sheet over a question already up would block the question
// (keys and clicks, Quit too): the sheet waits until the question is gone,
// and one ended in the meantime never shows.
TEST(MessageBoxAlertPresenter, ASheetWaitsForTheQuestionAlreadyUpOnItsWindow)
{
    QWidget window;
    window.show();
    pf::MessageBoxAlertPresenter::setMainWindow(&window);
    pf::MessageBoxAlertPresenter presenter;
    pf::AlertRequest request;
    request.title = QStringLiteral("File Exists");
    request.buttons = {QStringLiteral("Replace")};
    int code = -1;
    presenter.present(request, [&](int c, bool, const QString &) { code = c; });
    // The alert is a child of the window it is modal on, so it is found there by name.
    QPointer<QDialog> alert = window.findChild<QDialog *>(QStringLiteral("alert"));
    ASSERT_NE(alert, nullptr);

    auto *sheet = new QDialog;
    presenter.beginSheet(sheet, nullptr, [](int) {});
    EXPECT_FALSE(sheet->isVisible()) << "the sheet came up over the question it waits on";
    // Activation comes from the window system with some delay, so it is waited for before the key
    // is sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == alert; }));
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return code == pf::AlertRequest::kFirstButtonCode; }));
    // Waits for two things: the alert is deleted, not just hidden, and the sheet that was held
    // back is shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alert && sheet->isVisible(); })) << "the sheet never came";
    presenter.endSheet(sheet, pf::kModalResponseOK);

    // Ended while the question is still up: it stays away.
    presenter.present(request, [](int, bool, const QString &) {});
    QPointer<QDialog> second = window.findChild<QDialog *>(QStringLiteral("alert"));
    ASSERT_NE(second, nullptr);
    auto *quick = new QDialog;
    presenter.beginSheet(quick, nullptr, [](int) {});
    // Ends a sheet that was never shown. The presenter has to forget it, or it would come up when
    // the question goes.
    presenter.endSheet(quick, pf::kModalResponseOK);
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second; }));
    // One more round of events after the question is gone gives a sheet still waiting the chance
    // to show, so the check below means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(quick->isVisible());
    delete quick;
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

// A dialog modal on a hidden window would be hidden with it while it blocks:
// the main window takes it, and with none shown it stands alone.
TEST(MessageBoxAlertPresenter, AnAlertForAHiddenWindowGoesOnTheMainWindow)
{
    QWidget main;
    main.show();
    pf::MessageBoxAlertPresenter::setMainWindow(&main);
    // Never shown, so it stands for a window that is closed but still exists.
    QWidget closed;
    pf::MessageBoxAlertPresenter presenter;
    pf::AlertRequest request;
    request.title = QStringLiteral("Import Results");
    request.buttons = {QStringLiteral("OK")};
    request.window = &closed;
    presenter.present(request, [](int, bool, const QString &) {});
    auto *alert = main.findChild<QDialog *>(QStringLiteral("alert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(closed.findChild<QDialog *>(QStringLiteral("alert")), nullptr);
    // Removed without an answer, so the second search of `main` can only find an alert made by the
    // second present().
    delete alert;
    main.hide();
    presenter.present(request, [](int, bool, const QString &) {});
    EXPECT_EQ(main.findChild<QDialog *>(QStringLiteral("alert")), nullptr);
    const auto tops = QApplication::topLevelWidgets();
    // With both windows hidden the alert has no window to belong to, so it is looked for among all
    // top-level widgets.
    const auto alone = std::find_if(tops.begin(), tops.end(), [](QWidget *w) {
        return w->objectName() == QStringLiteral("alert") && w->isVisible();
    });
    ASSERT_NE(alone, tops.end());
    delete *alone;
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

// Covers the scripted side of panels and sheets. Panels are answered latest first; sheets are
// ended by widget, in any order. The window is never shown, since the presenter only records it as
// the parent.
TEST(ScriptedAlertPresenter, RecordsPanelsAndSheetsForTheTestToAnswer)
{
    QWidget window;
    pf::MessageBoxAlertPresenter::setMainWindow(&window);
    pf::ScriptedAlertPresenter presenter;
    pf::OpenPanelRequest request;
    request.title = QStringLiteral("First");
    PanelAnswer first, second;
    presenter.presentOpenPanel(request, first.completion());
    request.title = QStringLiteral("Second");
    presenter.presentOpenPanel(request, second.completion());
    EXPECT_EQ(first.calls + second.calls, 0);
    const QUrl chosen = QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"));
    EXPECT_TRUE(presenter.answerOpenPanel(pf::kModalResponseOK, {chosen})); // the latest: the second
    // The URL is handed in on purpose: the presenter must drop it because the response is a
    // cancel.
    EXPECT_TRUE(presenter.answerOpenPanel(pf::kModalResponseCancel, {chosen}));
    EXPECT_FALSE(presenter.answerOpenPanel(pf::kModalResponseOK)) << "nothing left to answer";
    EXPECT_EQ(second.response, pf::kModalResponseOK);
    EXPECT_EQ(second.urls, QList<QUrl>{chosen});
    EXPECT_EQ(first.response, pf::kModalResponseCancel);
    EXPECT_TRUE(first.urls.isEmpty()) << "a cancelled panel hands on nothing";
    ASSERT_EQ(presenter.openPanels().size(), 2u);
    EXPECT_EQ(presenter.openPanels()[0].request.title, QStringLiteral("First"));

    QWidget sheetA, sheetB;
    std::vector<int> responses;
    presenter.beginSheet(&sheetA, nullptr, [&](int r) { responses.push_back(r); });
    // The second sheet sits on the first. Its callback adds 10, so the list shows which callback
    // ran as well as what it was given.
    presenter.beginSheet(&sheetB, &sheetA, [&](int r) { responses.push_back(10 + r); });
    EXPECT_FALSE(sheetA.isVisible()) << "a scripted sheet is never shown";
    EXPECT_EQ(presenter.currentSheet(), &sheetB);
    // Ends the lower sheet first: the upper one must stay current, and the order of the responses
    // follows the calls and not the stacking.
    presenter.endSheet(&sheetA, pf::kModalResponseOK);
    EXPECT_EQ(presenter.currentSheet(), &sheetB);
    presenter.endSheet(&sheetB, pf::kModalResponseCancel);
    presenter.endSheet(&sheetB, pf::kModalResponseOK);
    EXPECT_EQ(presenter.currentSheet(), nullptr);
    EXPECT_EQ(responses, (std::vector<int>{pf::kModalResponseOK, 10 + pf::kModalResponseCancel}));
    // Ended sheets stay in the record, so their parents can still be checked here.
    const auto sheets = presenter.sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].parent.data(), &window) << "no parent given: the main window";
    EXPECT_EQ(sheets[1].parent.data(), &sheetA);
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}
