#include "PRPLibraryAlerts.h"

#include "PRPAlertView.h"

namespace {

CVLAlertBlock blockFor(const CVLLibraryAlerts::Button &button)
{
    if (!button.action)
        return {};
    return [action = button.action](const CVLAlertResult &result) { action(result.shouldSuppress()); };
}

} // namespace

void PRPLibraryAlerts::showAlert(const QString &title, const QString &message, const Button &cancel,
                                 const std::vector<Button> &others, const QString &suppressionText)
{
    std::vector<CVLAlertAction> actions;
    for (const Button &button : others)
        actions.emplace_back(button.title, blockFor(button));
    QVariantMap options;
    if (!suppressionText.isEmpty())
        options.insert(PRPAlertView::kPRPAlertViewOptionSuppressionTextKey, suppressionText);
    PRPAlertView::cvlMacShowWithTitle(title, message, options, cancel.title, blockFor(cancel), actions);
}

void PRPLibraryAlerts::install()
{
    CVLLibraryAlerts::install(std::make_shared<PRPLibraryAlerts>());
}
