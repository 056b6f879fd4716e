#pragma once
// Decides whether a loaded feed is good enough to use, and writes a line for
// every finding. The full check requests every page and exists for checking
// a feed, never for normal loads. Runs on the promotion service's worker.
#include "PromoboxData.h"

#include <QStringList>

#include <optional>

class PromoboxValidator {
public:
    // A version, banners of the ordinary campaigns, and onboarding slides.
    // Starts a new message list.
    [[nodiscard]] bool validateMinimum(const PromoboxData &data);
    // The minimum check, every brand's default banners, and every page.
    [[nodiscard]] bool debugValidateFull(const PromoboxData &data);
    // Every banner and slide of all languages has a page that answers.
    [[nodiscard]] bool validateBannersAndSlidesExist(const PromoboxData &data);
    // A page answers with a success status; a page of the in-app copy passes
    // when its file is there.
    [[nodiscard]] bool validateUrl(const QUrl &url, const QString &name);

    // None until the first minimum check; lines added before it are lost.
    [[nodiscard]] const std::optional<QStringList> &errorMessages() const { return m_errorMessages; }

private:
    void addMessage(const QString &message);

    std::optional<QStringList> m_errorMessages;
};
