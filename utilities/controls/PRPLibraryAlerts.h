#pragma once
// The song library's alerts shown through PRPAlertView.
#include "CVLLibraryAlerts.h"

class PRPLibraryAlerts : public CVLLibraryAlerts {
public:
    void showAlert(const QString &title, const QString &message, const Button &cancel,
                   const std::vector<Button> &others, const QString &suppressionText,
                   const pf::ObjectRef &windowController) override;
    // Makes these the library's alerts.
    static void install();
};
