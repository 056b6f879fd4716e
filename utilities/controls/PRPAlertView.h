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

private:
    CVLAlertResult(bool wasCancelled, bool shouldSuppress)
        : m_wasCancelled(wasCancelled), m_shouldSuppress(shouldSuppress) {}
    bool m_wasCancelled;
    bool m_shouldSuppress;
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

class PRPAlertView {
public:
    // Option keys of the general form.
    static const QString kPRPAlertViewOptionWindow;  // a QWidget* (QVariant::fromValue)
    static const QString kPRPAlertViewOptionSuppressionTextKey;  // a text titles the box
    static const QString kPRPAlertViewOptionSuppressionInitialValueKey;  // bool

    // Other buttons as (title, closure) entries; an empty entry list of one
    // element adds no button.
    using ButtonList = std::vector<std::vector<std::pair<QString, CVLAlertBlock>>>;

    static void showWithTitle(const QString &title, const QString &message, const QString &cancelTitle,
                              CVLAlertBlock cancelBlock, const std::optional<QString> &otherTitle = std::nullopt,
                              CVLAlertBlock otherBlock = {});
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
};

Q_DECLARE_METATYPE(QWidget *)
