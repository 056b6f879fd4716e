#pragma once
// The alerts the song library puts to the user, declared here because the
// interface controls that show them sit above the library. The controls
// install their implementation at start (PRPAlertView's); without one an
// alert is only logged and no button is pressed.
#include "Object.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CVLLibraryAlerts {
public:
    struct Button {
        QString title;
        // Runs on the main thread when the button is pressed, with the state
        // of the suppression box; may be empty.
        std::function<void(bool suppressionChecked)> action;
    };

    virtual ~CVLLibraryAlerts() = default;
    // Shows the alert from any thread; the first other button is the default
    // one. A non-empty suppression text adds the box with that title. The
    // alert belongs to the window of the window controller when one is given
    // and its window is loaded (a task's progress sheet), else to the default
    // window.
    virtual void showAlert(const QString &title, const QString &message, const Button &cancel,
                           const std::vector<Button> &others, const QString &suppressionText,
                           const pf::ObjectRef &windowController) = 0;

    static void install(std::shared_ptr<CVLLibraryAlerts> alerts);
    static std::shared_ptr<CVLLibraryAlerts> installed();
    // Through the installed alerts, or logged when there are none.
    static void show(const QString &title, const QString &message, const Button &cancel,
                     const std::vector<Button> &others = {}, const QString &suppressionText = {},
                     const pf::ObjectRef &windowController = {});
};
