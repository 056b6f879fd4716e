#pragma once
// Whether the previous run of the program ended through a normal quit, and
// which audio file was being opened when a run stopped. Both live in the
// user defaults, written out at once, so that a crash leaves them behind.
#include "Object.h"

#include <QString>
#include <QUrl>

#include <functional>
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

    // Acts on the file a stopped run was opening: `explain` is told of it
    // (the corrupt-file alert), and it is deleted only when it lies inside
    // `container`, the program's own folder (a cached copy); a file elsewhere
    // is the user's and stays. The record is cleared in every case. Nothing
    // happens without a record. Main thread.
    void cleanupBlacklist(const QString &container, const std::function<void(const QUrl &url)> &explain);
    // Whether the path lies inside the folder, links resolved.
    [[nodiscard]] static bool isInsideFolder(const QString &path, const QString &folder);

private:
    bool m_applicationDidExitCleanly = false;
};
