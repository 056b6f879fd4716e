#include "PRPAlertView.h"

#include "CVLBundleStrings.h"
#include "DispatchQueue.h"

#include <QPointer>

namespace {

QPointer<QWidget> g_defaultWindow;

} // namespace

const QString PRPAlertView::kPRPAlertViewOptionWindow = QStringLiteral("kPRPAlertViewOptionWindow");
const QString PRPAlertView::kPRPAlertViewOptionTextForInputKey = QStringLiteral("kPRPAlertViewOptionTextForInputKey");
const QString PRPAlertView::kPRPAlertViewOptionSuppressionTextKey =
    QStringLiteral("kPRPAlertViewOptionSuppressionTextKey");
const QString PRPAlertView::kPRPAlertViewOptionSuppressionInitialValueKey =
    QStringLiteral("kPRPAlertViewOptionSuppressionInitialValueKey");

PRPAlertView::Built PRPAlertView::build(const QString &title, const QString &message, const QVariantMap &options,
                                        const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                        const ButtonList &otherButtonsAndBlocks)
{
    Built built;
    built.request.title = title;
    built.request.message = message;
    int code = pf::AlertRequest::kFirstButtonCode;
    bool cancelPending = cancelTitle.has_value();
    const auto addCancel = [&] {
        built.request.buttons.append(*cancelTitle);
        if (cancelBlock)
            built.blocks[code] = cancelBlock;
        built.cancelCode = code;
        ++code;
        cancelPending = false;
    };
    for (const auto &element : otherButtonsAndBlocks) {
        if (element.empty())
            continue;
        for (const auto &[buttonTitle, block] : element) {
            built.request.buttons.append(buttonTitle);
            if (block)
                built.blocks[code] = block;
            ++code;
        }
        if (cancelPending)
            addCancel();
    }
    if (cancelPending)
        addCancel();

    const QVariant window = options.value(kPRPAlertViewOptionWindow);
    built.request.window = window.canConvert<QWidget *>() && window.value<QWidget *>() ? window.value<QWidget *>()
                                                                                       : defaultFromWindow();
    if (const QVariant input = options.value(kPRPAlertViewOptionTextForInputKey); input.isValid() && !input.isNull())
        built.request.inputText = input.toString();
    if (options.contains(kPRPAlertViewOptionSuppressionTextKey)) {
        built.request.showsSuppression = true;
        const QVariant text = options.value(kPRPAlertViewOptionSuppressionTextKey);
        if (text.typeId() == QMetaType::QString)
            built.request.suppressionTitle = text.toString();
        built.request.suppressionInitiallyChecked = options.value(kPRPAlertViewOptionSuppressionInitialValueKey).toBool();
    }
    return built;
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                                 const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                 const ButtonList &otherButtonsAndBlocks)
{
    Built built = build(title, message, options, cancelTitle, std::move(cancelBlock), otherButtonsAndBlocks);
    auto show = [built = std::move(built)] {
        pf::AlertPresenter::current()->present(
            built.request, [blocks = built.blocks, cancelCode = built.cancelCode,
                            hasInput = built.request.inputText.has_value()](int code, bool checked, const QString &text) {
                const auto found = blocks.find(code);
                if (found == blocks.end() || !found->second)
                    return;
                CVLAlertResult result = CVLAlertResult::alertResultWith(code == cancelCode, checked);
                if (hasInput)
                    result.setInputText(text);
                found->second(result);
            });
    };
    // Alerts belong to the main thread; a caller elsewhere has it shown there.
    if (pf::DispatchQueue::isMainThread())
        show();
    else
        pf::DispatchQueue::main()->async(std::move(show));
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                                 CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle,
                                 CVLAlertBlock otherBlock)
{
    ButtonList others;
    if (otherTitle)
        others.push_back({{*otherTitle, std::move(otherBlock)}});
    showWithTitle(title, message, QVariantMap(), cancelTitle, std::move(cancelBlock), others);
}

void PRPAlertView::cvlMacShowWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                                       const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                       const std::vector<CVLAlertAction> &otherButtonsAndBlocks)
{
    ButtonList others;
    for (const CVLAlertAction &action : otherButtonsAndBlocks)
        others.push_back({{action.title(), action.block()}});
    showWithTitle(title, message, options, cancelTitle, std::move(cancelBlock), others);
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                                 CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle,
                                 CVLAlertBlock otherBlock, QWidget *fromWindow)
{
    ButtonList others;
    if (otherTitle)
        others.push_back({{*otherTitle, std::move(otherBlock)}});
    QVariantMap options;
    if (fromWindow)
        options.insert(kPRPAlertViewOptionWindow, QVariant::fromValue(fromWindow));
    showWithTitle(title, message, options, cancelTitle, std::move(cancelBlock), others);
}

QWidget *PRPAlertView::defaultFromWindow()
{
    return g_defaultWindow ? g_defaultWindow.data() : pf::MessageBoxAlertPresenter::mainWindow();
}

void PRPAlertView::setDefaultFromWindow(QWidget *window)
{
    g_defaultWindow = window;
}

void CVLPRPAlertHelper::showAlert() const
{
    // The English text stands in for a table without the entry: a button
    // never goes without a title.
    const QString cancel = m_others ? QStringLiteral("Cancel") : QStringLiteral("OK");
    PRPAlertView::showWithTitle(m_title, m_message, QVariantMap(),
                                CVLBundleStrings::localizedString(cancel, cancel, QStringLiteral("Localizable")),
                                {}, m_others.value_or(PRPAlertView::ButtonList()));
}
