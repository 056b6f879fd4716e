/*
 * Shows the song library's alerts by converting its buttons to CVLAlertActions and its suppression
 * text and window controller to PRPAlertView options. install registers an instance as the one the
 * library uses.
 */
#include "PRPLibraryAlerts.h"

#include "Controllers.h"
#include "PRPAlertView.h"

namespace {

CVLAlertBlock blockFor(const CVLLibraryAlerts::Button &button)
{
    if (!button.action)
        return {};
    // The action is copied because the press comes after showAlert has returned. Of the result
    // only the suppression flag is passed on.
    return [action = button.action](const CVLAlertResult &result) { action(result.shouldSuppress()); };
}

} // namespace

void PRPLibraryAlerts::showAlert(const QString &title, const QString &message, const Button &cancel,
                                 const std::vector<Button> &others, const QString &suppressionText,
                                 const pf::ObjectRef &windowController)
{
    std::vector<CVLAlertAction> actions;
    for (const Button &button : others)
        actions.emplace_back(button.title, blockFor(button));
    QVariantMap options;
    // An empty text must leave the key out, as its mere presence would show the box.
    if (!suppressionText.isEmpty())
        options.insert(PRPAlertView::kPRPAlertViewOptionSuppressionTextKey, suppressionText);
    // Only a window already up: building one here would show an empty window.
    if (const auto controller = std::dynamic_pointer_cast<pf::ui::WindowController>(windowController);
        controller && controller->isWindowLoaded())
        options.insert(PRPAlertView::kPRPAlertViewOptionWindow, QVariant::fromValue(controller->window()));
    PRPAlertView::cvlMacShowWithTitle(title, message, options, cancel.title, blockFor(cancel), actions);
}

void PRPLibraryAlerts::install()
{
    CVLLibraryAlerts::install(std::make_shared<PRPLibraryAlerts>());
}
