#pragma once
// Whether the previous run of the program ended through a normal quit, and
// which audio file was being opened when a run stopped. Both live in the
// user defaults, written out at once, so that a crash leaves them behind.
#include "Object.h"

#include <QString>
#include <QUrl>

#include <memory>

class CVLApplicationExitState : public pf::Object {
public:
    static inline const QString kApplicationDidExitCleanlyKey =
        QStringLiteral("com.corvellasoft.ApplicationDidExitCleanly");
    static inline const QString kImportPathKey =
        QStringLiteral("com.corvellasoft.ApplicationDidExitCleanlyImportPathKey");

    // Created on first use (from any thread): reads the clean-exit flag and
    // stores it as not clean, and sets it again when the application quits normally.
    static std::shared_ptr<CVLApplicationExitState> sharedApplicationExitState();

    CVLApplicationExitState();

    // The previous run's answer, for the whole run; a first run (no record yet) counts as clean.
    bool applicationDidExitCleanly() const { return m_applicationDidExitCleanly; }

    // The file about to be opened (nothing removes the record).
    void setImportPathBlacklist(const QUrl &url);
    QUrl importPathBlacklist() const;

    void storeApplicationDidExitCleanly(bool cleanly);

private:
    bool m_applicationDidExitCleanly = false;
};
