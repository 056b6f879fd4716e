#pragma once

// Alerts: a title, a message and buttons, each with an optional closure that
// runs (on the main thread) when it is pressed. Shown through the installed
// pf::AlertPresenter; callers never keep the alert.
//
// Button order: the first other button (code 1000, the default button), the
// cancel button, then the remaining other buttons. Without other buttons the
// cancel button is alone (1000); without a cancel title the other buttons
// take 1000 onward.

#include "AlertPresenter.h"
#include "Object.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class CVLAlertResult {
public:
    static CVLAlertResult alertResultWith(bool wasCancelled, bool shouldSuppress)
    {
        return CVLAlertResult(wasCancelled, shouldSuppress);
    }
    // True when the pressed button was the cancel button.
    [[nodiscard]] bool wasCancelled() const { return m_wasCancelled; }
    // True when the alert's suppression box was ticked at the press.
    [[nodiscard]] bool shouldSuppress() const { return m_shouldSuppress; }
    // The input field's text at the press; none for an alert without a field.
    [[nodiscard]] const std::optional<QString> &inputText() const { return m_inputText; }
    void setInputText(std::optional<QString> text) { m_inputText = std::move(text); }

private:
    CVLAlertResult(bool wasCancelled, bool shouldSuppress)
        : m_wasCancelled(wasCancelled), m_shouldSuppress(shouldSuppress)
    {
    }
    bool m_wasCancelled;
    bool m_shouldSuppress;
    std::optional<QString> m_inputText;
};

using CVLAlertBlock = std::function<void(const CVLAlertResult &)>;

class CVLAlertAction {
public:
    static CVLAlertAction alertActionWithTitle(QString title, CVLAlertBlock block)
    {
        return CVLAlertAction(std::move(title), std::move(block));
    }
    CVLAlertAction(QString title, CVLAlertBlock block) : m_title(std::move(title)), m_block(std::move(block)) {}
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const CVLAlertBlock &block() const { return m_block; }

private:
    QString m_title;
    CVLAlertBlock m_block;
};

// The button of an alert that asks for a text: the same as any action.
class CVLInputAction : public CVLAlertAction {
public:
    CVLInputAction(QString title, CVLAlertBlock block) : CVLAlertAction(std::move(title), std::move(block)) {}
};

// One alert from its show to the press of a button. The show operations make
// it; the presenter's completion keeps it alive until a button is pressed.
class PRPAlertView : public pf::Object {
    PF_KEY_TABLE

public:
    // Option keys of the general form.
    static const QString kPRPAlertViewOptionWindow;                     // a QWidget* (QVariant::fromValue)
    static const QString kPRPAlertViewOptionTextForInputKey;            // a text: an input field starting with it
    static const QString kPRPAlertViewOptionSuppressionTextKey;         // present: the box; a text titles it
    static const QString kPRPAlertViewOptionSuppressionInitialValueKey; // bool

    // Other buttons: an ordered list of entries of (title, closure) pairs; an
    // empty entry adds no button. An empty closure is a button that runs
    // nothing. Every title gets a button and a code of its own.
    using ButtonList = std::vector<std::vector<std::pair<QString, CVLAlertBlock>>>;

    // One button that runs nothing.
    static void showWithTitle(const QString &title, const QString &message, const QString &buttonTitle);
    static void showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                              CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle = std::nullopt,
                              CVLAlertBlock otherBlock = {});
    // The same on a given window (none: the default one).
    static void showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                              CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle,
                              CVLAlertBlock otherBlock, QWidget *fromWindow);
    static void showWithTitle(const QString &title, const QString &message, const std::optional<QString> &cancelTitle,
                              CVLAlertBlock cancelBlock, const ButtonList &otherButtonsAndBlocks);
    static void cvlMacShowWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                                    const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                    const std::vector<CVLAlertAction> &otherButtonsAndBlocks);
    // The central form every other one ends in.
    static void showWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                              const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                              const ButtonList &otherButtonsAndBlocks);

    // A copy of the closure; an empty one stays empty, the button's "nothing".
    static CVLAlertBlock blockNilToNULL(const CVLAlertBlock &block) { return block ? block : CVLAlertBlock(); }

    // The window alerts without a window option belong to: the one set here,
    // else the main window registered with the presenter (perhaps none, and the
    // alert is then application-modal). An editor may set its own for the
    // time of one prompt.
    static QWidget *defaultFromWindow();
    static void setDefaultFromWindow(QWidget *window);

    PRPAlertView() = default;

    // Fills `alert` (the request handed to the presenter) and this object.
    void initForNSAlert(pf::AlertRequest &alert, const QString &title, const QString &message,
                        const QVariantMap &options, const std::optional<QString> &cancelTitle,
                        CVLAlertBlock cancelBlock, const ButtonList &otherButtonsAndBlocks);
    // The presenter's answer: the pressed code, the box and the field at the press.
    void processReturnCode(int code, bool suppressionChecked, const QString &inputText);
    // Runs the closure of the button with this code, if it has one.
    void executeBlockForIndex(int code);

    [[nodiscard]] bool suppressionButtonChecked() const { return m_suppressionButtonChecked; }
    void setSuppressionButtonChecked(bool checked);
    // The input field's text, following every keystroke; none without a field.
    [[nodiscard]] std::optional<QString> textForInput() const { return m_textForInput; }
    void setTextForInput(const std::optional<QString> &text);
    // Code → closure. Other buttons without a closure have no entry; the
    // cancel button always has one, empty without a closure.
    [[nodiscard]] const std::map<int, CVLAlertBlock> &buttonsAndBlocks() const { return m_buttonsAndBlocks; }
    void setButtonsAndBlocks(std::map<int, CVLAlertBlock> blocks) { m_buttonsAndBlocks = std::move(blocks); }
    // The cancel button's code; -1 without one.
    [[nodiscard]] int cancelCode() const { return m_cancelCode; }

private:
    bool m_suppressionButtonChecked = false;
    std::optional<QString> m_textForInput;
    std::map<int, CVLAlertBlock> m_buttonsAndBlocks;
    int m_cancelCode = -1;
};

// An alert packed up to be shown later: "OK" alone without other buttons,
// else "Cancel" after the first of them.
class CVLPRPAlertHelper {
public:
    CVLPRPAlertHelper(QString title, QString message, std::optional<PRPAlertView::ButtonList> otherButtonsAndBlocks)
        : m_title(std::move(title)), m_message(std::move(message)), m_others(std::move(otherButtonsAndBlocks))
    {
    }
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const std::optional<PRPAlertView::ButtonList> &otherButtonsAndBlocks() const { return m_others; }
    void showAlert() const;

private:
    QString m_title;
    QString m_message;
    std::optional<PRPAlertView::ButtonList> m_others;
};

Q_DECLARE_METATYPE(QWidget *)
