#include "AlertPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using pf::AlertRequest;

namespace {

QMessageBox *openMessageBox()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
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
    request.showsSuppression = true;
    request.suppressionTitle = QStringLiteral("Apply to all");

    int code = 0;
    bool checked = false;
    int calls = 0;
    pf::MessageBoxAlertPresenter presenter;
    presenter.present(request, [&](int c, bool s, const QString &) { code = c, checked = s, ++calls; });
    // present() returned: nothing ran yet, the box is up and window-modal on the main window.
    EXPECT_EQ(calls, 0);
    QMessageBox *box = openMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Title"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Message"));
    EXPECT_EQ(box->defaultButton(), buttonTitled(box, QStringLiteral("Replace")));
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), QStringLiteral("Apply to all"));

    box->checkBox()->setChecked(true);
    buttonTitled(box, QStringLiteral("Keep"))->click();
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, AlertRequest::kFirstButtonCode + 2);
    EXPECT_TRUE(checked);
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

TEST(MessageBoxAlertPresenter, WithoutAMainWindowTheBoxHasNoParent)
{
    AlertRequest request;
    request.buttons = {QStringLiteral("OK")};
    int code = 0;
    pf::MessageBoxAlertPresenter().present(request, [&](int c, bool, const QString &) { code = c; });
    QMessageBox *box = openMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->checkBox(), nullptr);
    box->buttons().first()->click();
    QApplication::processEvents();
    EXPECT_EQ(code, AlertRequest::kFirstButtonCode);
}

TEST(MessageBoxAlertPresenter, AnInputFieldStartsWithTheTextAndReportsWhatWasTyped)
{
    AlertRequest request;
    request.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    request.inputText = QStringLiteral("Verse");
    QString typed = QStringLiteral("unset");
    pf::MessageBoxAlertPresenter().present(request, [&](int, bool, const QString &text) { typed = text; });
    QMessageBox *box = openMessageBox();
    ASSERT_NE(box, nullptr);
    auto *field = box->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Verse"));
    field->setText(QStringLiteral("Chorus"));
    buttonTitled(box, QStringLiteral("Rename"))->click();
    QApplication::processEvents();
    EXPECT_EQ(typed, QStringLiteral("Chorus"));
}

TEST(ScriptedAlertPresenter, RecordsAlertsAndPressesLaterOrAtOnce)
{
    pf::ScriptedAlertPresenter presenter;
    AlertRequest first;
    first.title = QStringLiteral("First");
    first.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    first.showsSuppression = true;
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
    EXPECT_TRUE(presenter.press(1, true, 0));  // the first alert, its box ticked
    EXPECT_TRUE(presenter.press(0, true));     // the latest unanswered: the second; it has no box
    EXPECT_FALSE(presenter.press(0)) << "nothing left to answer";
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::make_pair(1001, true));
    EXPECT_EQ(answers[1], std::make_pair(1000, false));

    presenter.answerImmediately(0);
    presenter.present(second, record);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].first, 1000);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.title, QStringLiteral("First"));
    EXPECT_TRUE(shown[2].answered);
    EXPECT_EQ(presenter.pendingCount(), 0);
}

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

QFileDialog *openFileDialog()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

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
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_TRUE(dialog->nameFilters().first().contains(QStringLiteral("*.mp3")));
    EXPECT_TRUE(dialog->nameFilters().first().contains(QStringLiteral("*.wav")));
    bool messageShown = false;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        messageShown = messageShown || label->text() == request.message;
    EXPECT_TRUE(messageShown);

    dialog->selectFile(song);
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

    auto *sheet = new QWidget;
    std::vector<int> responses;
    presenter.beginSheet(sheet, nullptr, [&](int response) { responses.push_back(response); });
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(responses.empty());
    presenter.endSheet(sheet, pf::kModalResponseContinue);
    presenter.endSheet(sheet, pf::kModalResponseOK);  // ended already: nothing
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(responses, std::vector<int>{pf::kModalResponseContinue});

    // A dialog's own rejection (Escape) ends it as cancelled.
    auto *dialog = new QDialog;
    presenter.beginSheet(dialog, nullptr, [&](int response) { responses.push_back(response); });
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(responses, (std::vector<int>{pf::kModalResponseContinue, pf::kModalResponseCancel}));
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}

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
    EXPECT_TRUE(presenter.answerOpenPanel(pf::kModalResponseOK, {chosen}));  // the latest: the second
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
    presenter.beginSheet(&sheetB, &sheetA, [&](int r) { responses.push_back(10 + r); });
    EXPECT_FALSE(sheetA.isVisible()) << "a scripted sheet is never shown";
    EXPECT_EQ(presenter.currentSheet(), &sheetB);
    presenter.endSheet(&sheetA, pf::kModalResponseOK);
    EXPECT_EQ(presenter.currentSheet(), &sheetB);
    presenter.endSheet(&sheetB, pf::kModalResponseCancel);
    presenter.endSheet(&sheetB, pf::kModalResponseOK);
    EXPECT_EQ(presenter.currentSheet(), nullptr);
    EXPECT_EQ(responses, (std::vector<int>{pf::kModalResponseOK, 10 + pf::kModalResponseCancel}));
    const auto sheets = presenter.sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].parent.data(), &window) << "no parent given: the main window";
    EXPECT_EQ(sheets[1].parent.data(), &sheetA);
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
}
