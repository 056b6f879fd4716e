#pragma once
// Where the program's network features go: origins fixed when the program
// is built (empty in this tree: such a feature is off and says so), which
// the file "services.json" in the user's configuration folder may override,
// together with one extra certificate authority to trust. The file is read
// once at start, and ignored (logged) unless it is the user's own and no one
// else may write it.
#include <QHash>
#include <QString>
#include <QUrl>

namespace pf::network {

struct ServiceConfiguration {
    // Feature name ("accountService", "eventEndpoint", "partnerList",
    // "promotionServer", ...) to its https origin.
    QHash<QString, QUrl> origins;
    // Settings of a feature that are texts, not addresses (the account
    // service's application id, client key and signing key).
    QHash<QString, QString> values;
    // A PEM file of one more certificate authority; empty for none.
    QString certificateAuthorityFile;

    [[nodiscard]] QUrl origin(const QString &feature) const { return origins.value(feature); }
    [[nodiscard]] QString value(const QString &name) const { return values.value(name); }
    [[nodiscard]] bool isEnabled(const QString &feature) const { return origins.value(feature).isValid(); }
};

// The built-in configuration with the file at `path` laid over it. Only
// https origins are taken; anything else in the file is logged and left out.
[[nodiscard]] ServiceConfiguration loadServiceConfiguration(const QString &path);

// The path of the file in the configuration folder.
[[nodiscard]] QString serviceConfigurationPath();

// Reads the file once and puts its certificate authority in force; later
// calls give the same configuration.
const ServiceConfiguration &serviceConfiguration();

// The text that says a feature is off in this build.
[[nodiscard]] QString featureUnavailableText();

} // namespace pf::network
