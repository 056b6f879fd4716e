/*
 * Asks the user to pick a folder the program needs to read, explaining why in the panel's text.
 * The request is filled in and handed to the current presenter, and the answer comes back through
 * a callback that reduces it to one URL, empty when nothing was granted. A folder other than the
 * requested one is logged but still passed on, so the caller has to check what it received.
 */
#include "NSOpenPanel_CVLEnhancements.h"

#include "AlertPresenter.h"
#include "CVLBundleStrings.h"
#include "CVLFileManager.h"
#include "Log.h"

#include <QApplication>
#include <QDir>

namespace NSOpenPanel_CVLEnhancements {

namespace {

// An empty default: without a translation the key itself shows.
QString text(const QString &key)
{
    const QString found = CVLBundleStrings::localizedString(key, QString(), QStringLiteral("Localizable"));
    return found.isEmpty() ? key : found;
}

// Compares the cleaned paths as text, so "/Music/" and "/Music" match. Links are not resolved: a
// link and its target count as different folders.
bool sameFolder(const QUrl &a, const QUrl &b)
{
    return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
}

} // namespace

void showOpenPanelForRightsAccessTo(const QUrl &folder, const QString &name,
                                    std::function<void(const QUrl &granted)> completion)
{
    const QString process = QCoreApplication::applicationName();
    pf::OpenPanelRequest request;
    // Only a single existing folder can be the answer, which is why the callback looks at the
    // first URL alone.
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.allowedMimeTypes = CVLFileManager::mediaFileUTIs();
    request.directory = folder.toLocalFile();
    // On the key window; the presenter falls back to the main window.
    request.window = QApplication::activeWindow();
    // The name is put into the translated pattern: "Jazz" gives "Allow Access to Jazz" in English.
    request.title = name.isEmpty()
                        ? text(QStringLiteral("Media Library Usage Description"))
                        : CVLBundleStrings::formatWithTexts(text(QStringLiteral("Allow Access to %@")), {name});
    request.prompt = text(QStringLiteral("Allow"));
    request.message =
        text(QStringLiteral("Due to system security features that protect your data from malicious attacks")) + u'\n' +
        CVLBundleStrings::formatWithTexts(
            text(QStringLiteral("%@ does not have the necessary rights to access your media files.")), {process}) +
        u'\n' +
        CVLBundleStrings::formatWithTexts(
            text(QStringLiteral("To give %@ access to your media files click the \"Allow\" button.")), {process});
    pf::AlertPresenter::current()->presentOpenPanel(
        request, [folder, completion = std::move(completion)](int response, const QList<QUrl> &urls) {
            // Any response but OK, and an OK without a selection, both become an empty URL, so the
            // completion has one case to test for refusal.
            const QUrl granted = response == pf::kModalResponseOK && !urls.isEmpty() ? urls.first() : QUrl();
            if (!granted.isEmpty() && !sameFolder(granted, folder))
                pf::log("showOpenPanelForRightsAccessTo",
                        QStringLiteral("Practyx requested access to %1 but received access to %2")
                            .arg(folder.toString(), granted.toString()));
            if (completion)
                completion(granted);
        });
}

} // namespace NSOpenPanel_CVLEnhancements
