/*
 * Turns a title, message, options and buttons with closures into a pf::AlertRequest, presents it
 * and runs the closure of the pressed button. The other show forms repackage their arguments for
 * the showWithTitle that takes both options and a ButtonList, which moves to the main thread when
 * needed. There a new PRPAlertView numbers the buttons in initForNSAlert, and the presenter's
 * completion brings the pressed code back through processReturnCode to executeBlockForIndex. The
 * codes handed out in the first step are the keys looked up in the last, so numbering and button
 * order must stay in step.
 */
#include "PRPAlertView.h"

#include "CVLBundleStrings.h"
#include "DispatchQueue.h"

#include <QPointer>

namespace {

// A QPointer turns null when its widget is destroyed, so a window deleted while set here makes
// defaultFromWindow fall back to the main window instead of returning a dangling pointer.
QPointer<QWidget> g_defaultWindow;

QString localized(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

} // namespace

const QString PRPAlertView::kPRPAlertViewOptionWindow = QStringLiteral("kPRPAlertViewOptionWindow");
const QString PRPAlertView::kPRPAlertViewOptionTextForInputKey = QStringLiteral("kPRPAlertViewOptionTextForInputKey");
const QString PRPAlertView::kPRPAlertViewOptionSuppressionTextKey =
    QStringLiteral("kPRPAlertViewOptionSuppressionTextKey");
const QString PRPAlertView::kPRPAlertViewOptionSuppressionInitialValueKey =
    QStringLiteral("kPRPAlertViewOptionSuppressionInitialValueKey");

const pf::KeyTable &PRPAlertView::classKeyTable()
{
    // Built once, on the first call. The key names repeat the strings the setters pass to
    // changeValueForKey, so rename them together.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("textForInput", &PRPAlertView::textForInput, &PRPAlertView::setTextForInput)
            .add("suppressionButtonChecked", &PRPAlertView::suppressionButtonChecked,
                 &PRPAlertView::setSuppressionButtonChecked);
    return table;
}

void PRPAlertView::setSuppressionButtonChecked(bool checked)
{
    // A direct assignment would bypass changeValueForKey. The closure captures by reference and is
    // valid only during this call.
    changeValueForKey(u"suppressionButtonChecked", [&] { m_suppressionButtonChecked = checked; });
}

void PRPAlertView::setTextForInput(const std::optional<QString> &text)
{
    changeValueForKey(u"textForInput", [&] { m_textForInput = text; });
}

void PRPAlertView::initForNSAlert(pf::AlertRequest &alert, const QString &title, const QString &message,
                                  const QVariantMap &options, const std::optional<QString> &cancelTitle,
                                  CVLAlertBlock cancelBlock, const ButtonList &otherButtonsAndBlocks)
{
    alert.title = title;
    alert.message = message;
    std::map<int, CVLAlertBlock> blocks;
    // Codes follow the order of alert.buttons. With the first code at 1000, others Save and Delete
    // in separate entries and a cancel title, Save gets 1000, Cancel 1001 and Delete 1002;
    // cancelButton is then the index 1, m_cancelCode the code 1001.
    int code = pf::AlertRequest::kFirstButtonCode;
    bool cancelPending = cancelTitle.has_value();
    const auto addCancel = [&] {
        alert.cancelButton = int(alert.buttons.size());
        alert.buttons.append(*cancelTitle);
        blocks[code] = blockNilToNULL(cancelBlock);
        m_cancelCode = code;
        ++code;
        cancelPending = false;
    };
    for (const auto &element : otherButtonsAndBlocks) {
        // Skipped before the cancel step below, so an empty leading entry cannot pull the cancel
        // button into first place.
        if (element.empty())
            continue;
        // One code per title: a shared code would run one title's closure
        // for another's button.
        for (const auto &[buttonTitle, block] : element) {
            alert.buttons.append(buttonTitle);
            if (block)
                blocks[code] = block;
            // Advances for a button without a closure too; otherwise later codes would slip
            // against their buttons.
            ++code;
        }
        // Follows the first non-empty entry, not the first title: an entry holding two titles
        // gives them 1000 and 1001, and cancel gets 1002.
        if (cancelPending)
            addCancel();
    }
    // Still pending only when no entry had a button; cancel then stands alone with the first code.
    if (cancelPending)
        addCancel();
    setButtonsAndBlocks(std::move(blocks));

    const QVariant window = options.value(kPRPAlertViewOptionWindow);
    alert.window =
        window.canConvert<QWidget *>() && window.value<QWidget *>() ? window.value<QWidget *>() : defaultFromWindow();
    // An empty, non-null text still asks for a field. Without the option m_textForInput is
    // cleared, and that absence is what processReturnCode later reads as "no field".
    if (const QVariant input = options.value(kPRPAlertViewOptionTextForInputKey); input.isValid() && !input.isNull())
        setTextForInput(input.toString());
    else
        setTextForInput(std::nullopt);
    alert.inputText = m_textForInput;
    if (m_textForInput) {
        // Weak: the scripted presenter keeps requests after the alert is over.
        const std::weak_ptr<pf::Object> weak = weak_from_this();
        // weak_from_this yields a usable pointer only if a shared_ptr already owns this object, as
        // in showWithTitle; otherwise the edits are dropped.
        alert.inputEdited = [weak](const QString &text) {
            if (auto self = weak.lock())
                static_cast<PRPAlertView *>(self.get())->setTextForInput(text);
        };
    }
    // The key's presence decides, not its value: a non-string value such as true shows the box
    // under the default title.
    if (options.contains(kPRPAlertViewOptionSuppressionTextKey)) {
        alert.showsSuppression = true;
        const QVariant text = options.value(kPRPAlertViewOptionSuppressionTextKey);
        alert.suppressionTitle = text.typeId() == QMetaType::QString
                                     ? text.toString()
                                     : localized(QStringLiteral("Do not show this message again"));
        alert.suppressionInitiallyChecked = options.value(kPRPAlertViewOptionSuppressionInitialValueKey).toBool();
    }
}

void PRPAlertView::processReturnCode(int code, bool suppressionChecked, const QString &inputText)
{
    // The box and the text are stored before the closure runs, because executeBlockForIndex builds
    // its result from these members.
    setSuppressionButtonChecked(suppressionChecked);
    if (m_textForInput)
        setTextForInput(inputText);
    executeBlockForIndex(code);
}

void PRPAlertView::executeBlockForIndex(int code)
{
    // An unknown code or a button without a closure ends here quietly. The second test is for the
    // cancel button, whose entry may hold an empty closure; calling that would throw.
    const auto found = m_buttonsAndBlocks.find(code);
    if (found == m_buttonsAndBlocks.end() || !found->second)
        return;
    CVLAlertResult result = CVLAlertResult::alertResultWith(code == m_cancelCode, m_suppressionButtonChecked);
    result.setInputText(m_textForInput);
    // A copy: the closure may show the next alert, which must not reach into this map.
    const CVLAlertBlock block = found->second;
    block(result);
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                                 const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                 const ButtonList &otherButtonsAndBlocks)
{
    // Captures copies, since on the queued path this runs after the caller's arguments may be
    // gone.
    auto show = [=] {
        auto view = std::make_shared<PRPAlertView>();
        pf::AlertRequest request;
        view->initForNSAlert(request, title, message, options, cancelTitle, cancelBlock, otherButtonsAndBlocks);
        // The completion holds the alert until a button is pressed.
        pf::AlertPresenter::current()->present(request, [view](int code, bool checked, const QString &text) {
            view->processReturnCode(code, checked, text);
        });
    };
    // Alerts belong to the main thread; a caller elsewhere has it shown there.
    if (pf::DispatchQueue::isMainThread())
        show();
    else
        pf::DispatchQueue::main()->async(std::move(show));
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message, const QString &buttonTitle)
{
    // The single button is passed as the cancel button, so pressing it counts as cancelling,
    // though no closure is there to be told.
    showWithTitle(title, message, QVariantMap(), buttonTitle, {}, ButtonList());
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message,
                                 const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                 const ButtonList &otherButtonsAndBlocks)
{
    showWithTitle(title, message, QVariantMap(), cancelTitle, std::move(cancelBlock), otherButtonsAndBlocks);
}

void PRPAlertView::showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                                 CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle,
                                 CVLAlertBlock otherBlock)
{
    ButtonList others;
    // Without a title otherBlock is dropped as well, and the cancel button stands alone.
    if (otherTitle)
        others.push_back({{*otherTitle, std::move(otherBlock)}});
    showWithTitle(title, message, QVariantMap(), cancelTitle, std::move(cancelBlock), others);
}

void PRPAlertView::cvlMacShowWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                                       const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                       const std::vector<CVLAlertAction> &otherButtonsAndBlocks)
{
    ButtonList others;
    // Each action becomes an entry of its own, which puts the cancel button after the first action
    // rather than after them all.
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
    // Null hands the role back to the presenter's main window.
    g_defaultWindow = window;
}

void CVLPRPAlertHelper::showAlert() const
{
    // The English text stands in for a table without the entry: a button
    // never goes without a title.
    const QString cancel = localized(m_others ? QStringLiteral("Cancel") : QStringLiteral("OK"));
    PRPAlertView::showWithTitle(m_title, m_message, QVariantMap(), cancel, {},
                                m_others.value_or(PRPAlertView::ButtonList()));
}
