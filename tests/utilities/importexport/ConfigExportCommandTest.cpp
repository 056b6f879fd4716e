// The settings export command: the panel it shows and what its answer writes.
#include "AlertPresenter.h"
#include "MacConfigExportSavePanelAccessoryViewController.h"
#include "NSString_CVLDrawing.h"
#include "UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each row runs a whole export against a scripted presenter: the request opens a panel that is
// recorded, its texts are checked, then it is answered with a path in a fresh temporary folder and
// the file is read back.
TEST(ConfigExportCommand, ThePanelOffersTheRememberedNameAndItsAnswerWritesTheFile)
{
    struct Row {
        const char *name;
        bool all;
        QString remembered;
        QString expectedName;
    };
    const Row rows[] = {{"one song, nothing remembered", false, QString(), QStringLiteral("Tune-settings")},
                        {"all songs, a name remembered", true, QStringLiteral("mine"), QStringLiteral("mine")}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
        const auto previous = pf::AlertPresenter::install(presenter);
        // The stored format index decides the extension the panel allows, so it is set to 0 here;
        // an index left by another test could turn pxcfg into txt.
        pf::UserDefaults::standardUserDefaults()->setInteger(
            0, MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey);
        // Starts as a marker that no export produces, so the last check can tell a callback that
        // ran from one that never did.
        std::optional<QString> remembered = QStringLiteral("unset");
        MacConfigExportSavePanelAccessoryViewController::ConfigExportRequest request;
        request.exportAll = row.all;
        request.dictionary = {{QStringLiteral("version"), 1},
                              {QStringLiteral("trackData"),
                               QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("Tune")}}}}};
        request.rememberedName = row.remembered;
        request.defaultName = QStringLiteral("Tune-settings");
        request.songTitle = QStringLiteral("Tune");
        // Captures the local by reference, which holds because the panel is answered within the
        // same pass of the loop.
        request.rememberName = [&](const std::optional<QString> &name) { remembered = name; };
        // Held weakly so that the test adds no owner of its own; the later expiry check then shows
        // whether the panel keeps the accessory alive.
        std::weak_ptr<MacConfigExportSavePanelAccessoryViewController> weak =
            MacConfigExportSavePanelAccessoryViewController::exportConfig(request);
        ASSERT_EQ(presenter->savePanels().size(), 1u);
        const auto panel = presenter->savePanels().front().panel;
        EXPECT_EQ(panel->title, QStringLiteral("Practyx Config Export"));
        EXPECT_EQ(panel->message,
                  row.all ? QStringLiteral("Export marks and song settings for all imported songs.")
                          : NSString_CVLDrawing::exportMarksAndSongSettingsForTrackTitleString(QStringLiteral("Tune")));
        EXPECT_EQ(panel->nameFieldValue, row.expectedName);
        EXPECT_EQ(panel->allowedFileExtensions(), QStringList{QStringLiteral("pxcfg")});
        EXPECT_FALSE(weak.expired()) << "the panel holds the accessory while it is up";
        const QString path = dir.filePath(QStringLiteral("chosen.pxcfg"));
        ASSERT_TRUE(presenter->answerSavePanel(pf::kModalResponseOK, QUrl::fromLocalFile(path)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QVariantMap written = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        EXPECT_EQ(written.value(QStringLiteral("version")).toInt(), 1);
        EXPECT_EQ(written.value(QStringLiteral("trackData")).toList().value(0).toMap().value(QStringLiteral("title")),
                  QStringLiteral("Tune"));
        // The name is remembered without its extension: chosen.pxcfg gives "chosen". It differs
        // from the default "Tune-settings", so it is kept and not cleared.
        EXPECT_EQ(remembered, std::optional<QString>(QStringLiteral("chosen")));
        pf::AlertPresenter::install(previous);
    }
}
