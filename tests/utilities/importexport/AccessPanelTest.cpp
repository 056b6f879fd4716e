/*
 * Checks what the folder-access panel asks for and what it hands back, with no real panel on
 * screen. A scripted presenter, installed for each test, records the panel's request and holds it
 * until the shared helper answers it. The helper returns the URL that the completion received, and
 * the tests then inspect the recorded request. Log lines go into the fixture as well, which shows
 * whether a folder other than the requested one was reported.
 */
#include "NSOpenPanel_CVLEnhancements.h"

#include "AlertPresenter.h"
#include "CVLFileManager.h"
#include "Log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class AccessPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Presenter and log sink are global to the process. The presenter that was there before is
        // kept, so that TearDown can put it back for the tests that follow.
        m_previous = pf::AlertPresenter::install(presenter);
        pf::setLogSink([this](const QString &line) { logged.append(line); });
    }
    void TearDown() override
    {
        // The sink's lambda holds this fixture's address. It has to go before the fixture does, or
        // a later log line would be appended to a destroyed list.
        pf::setLogSink({});
        pf::AlertPresenter::install(m_previous);
    }

    // Shows the panel and answers it; the completion's URL, none when it did not run.
    std::optional<QUrl> grant(const QUrl &folder, const QString &name, int response, const QList<QUrl> &chosen)
    {
        std::optional<QUrl> granted;
        NSOpenPanel_CVLEnhancements::showOpenPanelForRightsAccessTo(folder, name,
                                                                    [&](const QUrl &url) { granted = url; });
        // The completion writes to a local variable by reference. That works because the answer
        // below is given before this function returns; a panel that had answered already would
        // show up here.
        EXPECT_FALSE(granted) << "the panel answers later";
        EXPECT_TRUE(presenter->answerOpenPanel(response, chosen));
        return granted;
    }

    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    QStringList logged;

private:
    std::shared_ptr<pf::AlertPresenter> m_previous;
};

const QUrl kFolder = QUrl::fromLocalFile(QStringLiteral("/media/disk/Music"));

} // namespace

TEST_F(AccessPanel, AsksForTheFolderItselfListingMediaFiles)
{
    EXPECT_EQ(grant(kFolder, QStringLiteral("Music"), pf::kModalResponseOK, {kFolder}), kFolder);
    ASSERT_EQ(presenter->openPanels().size(), 1u);
    const pf::OpenPanelRequest request = presenter->openPanels()[0].request;
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_FALSE(request.allowsMultipleSelection);
    EXPECT_FALSE(request.canCreateDirectories);
    EXPECT_EQ(request.allowedMimeTypes, CVLFileManager::mediaFileUTIs());
    EXPECT_EQ(request.directory, QStringLiteral("/media/disk/Music"));
    EXPECT_EQ(request.title, QStringLiteral("Allow Access to Music"));
    EXPECT_EQ(request.prompt, QStringLiteral("Allow"));
    const QString process = QCoreApplication::applicationName();
    EXPECT_EQ(request.message,
              QStringLiteral("Due to system security features that protect your data from malicious attacks\n"
                             "%1 does not have the necessary rights to access your media files.\n"
                             "To give %1 access to your media files click the \"Allow\" button.")
                  .arg(process));
    EXPECT_TRUE(logged.filter(QStringLiteral("requested access")).isEmpty()) << "the folder asked for came back";
}

TEST_F(AccessPanel, WithoutANameTheTitleIsTheUsageText)
{
    grant(kFolder, QString(), pf::kModalResponseCancel, {});
    ASSERT_EQ(presenter->openPanels().size(), 1u);
    const QString title = presenter->openPanels()[0].request.title;
    EXPECT_FALSE(title.isEmpty());
    // A failed lookup would give the key itself back, so a title that differs from the key shows
    // that a text was found for it.
    EXPECT_NE(title, QStringLiteral("Media Library Usage Description")) << "the catalogue has an English text";
    EXPECT_FALSE(title.contains(QStringLiteral("Allow Access")));
}

TEST_F(AccessPanel, CancelGrantsNothingAndAnotherFolderIsHandedOnAndLogged)
{
    // The folder is passed along with the cancel to show that the response decides, not the list.
    // An unset optional would not equal QUrl(), so this also proves that the completion runs on
    // cancel, with an empty URL.
    EXPECT_EQ(grant(kFolder, QStringLiteral("Music"), pf::kModalResponseCancel, {kFolder}), QUrl());

    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/media/disk"));
    EXPECT_EQ(grant(kFolder, QStringLiteral("Music"), pf::kModalResponseOK, {other}), other);
    ASSERT_EQ(logged.filter(QStringLiteral("requested access")).size(), 1);
    EXPECT_TRUE(logged.filter(QStringLiteral("requested access"))
                    .first()
                    .contains(QStringLiteral("Practyx requested access to file:///media/disk/Music but received "
                                             "access to file:///media/disk")));
}
