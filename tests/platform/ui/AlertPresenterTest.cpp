#include "AlertPresenter.h"

#include <QApplication>
#include <QCheckBox>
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
