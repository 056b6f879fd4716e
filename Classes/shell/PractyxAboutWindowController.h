#pragma once
// The About window: the program's version and build, the installation's
// identifier, and the ways to learn more. Five quick clicks on the version
// open a developers' prompt.
#include "CVLClickCounter.h"
#include "CVLMacTaskProgressWindowController.h"

#include <QPointer>
#include <QPushButton>
#include <QString>

class PractyxAboutWindowController : public MacAudioBaseWindowController {
public:
    PractyxAboutWindowController();

    // "Practyx Linux Version 2.5.1 (1234)".
    [[nodiscard]] QString versionString();
    [[nodiscard]] static QString versionStringFor(const QString &version, const QString &build);
    // "ID: " and the installation's full identifier.
    [[nodiscard]] QString uuidString();
    // The build number the program was made with.
    [[nodiscard]] static QString buildNumber();

    [[nodiscard]] QPushButton *versionButton() const { return m_versionButton; }
    // A press of the version button with the count of quick clicks it ends.
    void versionNumberPressed(int clickCount);

    void joinMailingListButtonPressed();
    void followTwitterButtonPressed();
    void likeOnFacebookButtonPressed();
    void creditsButtonPressed();
    void whatsNewButtonPressed();

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    QString m_versionString;
    QString m_uuidString;
    QPointer<QPushButton> m_versionButton;
    CVLClickCounter m_clicks;
};
