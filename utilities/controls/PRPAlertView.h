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
    bool wasCancelled() const { return m_wasCancelled; }
    // True when the alert's suppression box was ticked at the press.
    bool shouldSuppress() const { return m_shouldSuppress; }
    // The input field's text at the press; none for an alert without a field.
    const std::optional<QString> &inputText() const { return m_inputText; }
    void setInputText(std::optional<QString> text) { m_inputText = std::move(text); }

private:
    CVLAlertResult(bool wasCancelled, bool shouldSuppress)
        : m_wasCancelled(wasCancelled), m_shouldSuppress(shouldSuppress) {}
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
    const QString &title() const { return m_title; }
    const CVLAlertBlock &block() const { return m_block; }

private:
    QString m_title;
    CVLAlertBlock m_block;
};

// The button of an alert that asks for a text: the same as any action.
class CVLInputAction : public CVLAlertAction {
public:
    CVLInputAction(QString title, CVLAlertBlock block) : CVLAlertAction(std::move(title), std::move(block)) {}
};

class PRPAlertView {
public:
    // Option keys of the general form.
    static const QString kPRPAlertViewOptionWindow;  // a QWidget* (QVariant::fromValue)
    static const QString kPRPAlertViewOptionTextForInputKey;  // a text: an input field starting with it
    static const QString kPRPAlertViewOptionSuppressionTextKey;  // a text titles the box
    static const QString kPRPAlertViewOptionSuppressionInitialValueKey;  // bool

    // Other buttons as (title, closure) entries; an empty entry list of one
    // element adds no button.
    using ButtonList = std::vector<std::vector<std::pair<QString, CVLAlertBlock>>>;

    static void showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                              CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle = std::nullopt,
                              CVLAlertBlock otherBlock = {});
    // The same on a given window (none: the default one).
    static void showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                              CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle,
                              CVLAlertBlock otherBlock, QWidget *fromWindow);
    static void cvlMacShowWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                                    const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                                    const std::vector<CVLAlertAction> &otherButtonsAndBlocks);
    // The central form every other one ends in.
    static void showWithTitle(const QString &title, const QString &message, const QVariantMap &options,
                              const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                              const ButtonList &otherButtonsAndBlocks);

    // What the central form hands to the presenter and which code runs which
    // closure; exposed so the layout is checked without showing anything.
    struct Built {
        pf::AlertRequest request;
        std::map<int, CVLAlertBlock> blocks;  // code → closure (absent: runs nothing)
        int cancelCode = -1;
    };
    static Built build(const QString &title, const QString &message, const QVariantMap &options,
                       const std::optional<QString> &cancelTitle, CVLAlertBlock cancelBlock,
                       const ButtonList &otherButtonsAndBlocks);

    // The window alerts without a window option belong to: the one set here,
    // else the registered main window (perhaps none). Set at start-up; an
    // editor may set its own for the time of one prompt.
    static QWidget *defaultFromWindow();
    static void setDefaultFromWindow(QWidget *window);
};

// An alert packed up to be shown later: "OK" alone without other buttons,
// else "Cancel" after the first of them.
class CVLPRPAlertHelper {
public:
    CVLPRPAlertHelper(QString title, QString message, std::optional<PRPAlertView::ButtonList> otherButtonsAndBlocks)
        : m_title(std::move(title)), m_message(std::move(message)), m_others(std::move(otherButtonsAndBlocks)) {}
    const QString &title() const { return m_title; }
    const QString &message() const { return m_message; }
    const std::optional<PRPAlertView::ButtonList> &otherButtonsAndBlocks() const { return m_others; }
    void showAlert() const;

private:
    QString m_title;
    QString m_message;
    std::optional<PRPAlertView::ButtonList> m_others;
};

Q_DECLARE_METATYPE(QWidget *)
