#pragma once

// Light or dark: the program's effective appearance. Qt has no colour-scheme
// query here, so the application palette decides: dark when its window colour
// is darker than its text. Everything that follows the appearance observes the
// key "effectiveAppearance" (or registers a closure with `observe`), which is
// announced on every palette change, whether or not light/dark flipped, since
// the accent colour may have moved. Main thread only.

#include "Object.h"

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace pf::ui {

// The names views compare against (and pass to the palette's pattern lookup).
inline const QString kAppearanceNameAqua = QStringLiteral("NSAppearanceNameAqua");
inline const QString kAppearanceNameDarkAqua = QStringLiteral("NSAppearanceNameDarkAqua");

enum class AppearanceKind { Light, Dark };

class Appearance : public pf::Object {
    PF_KEY_TABLE
public:
    // The one instance; starts listening to the application's palette changes
    // the first time it is asked for while a QGuiApplication exists.
    static std::shared_ptr<Appearance> shared();

    // The effective appearance: a painting scope first, then the override,
    // then the application palette.
    static AppearanceKind kind();
    static bool isDark() { return kind() == AppearanceKind::Dark; }
    // kAppearanceNameDarkAqua when dark, else kAppearanceNameAqua.
    static QString name();
    // The palette's highlight (the accent of the appearance in effect).
    static QColor accentColor();
    // Whether a palette counts as dark: its window colour is darker than its text.
    static bool paletteIsDark(const QPalette &palette);

    // For tests and the gallery: forces an appearance (none: follow the
    // palette again). Announces when it changes anything.
    static void setOverride(std::optional<AppearanceKind> kind);
    static std::optional<AppearanceKind> override();

    // The gallery paints light and dark sides at once: while a scope lives,
    // kind() and accentColor() answer the scope's (the accent only when
    // given) without announcing anything. Scopes nest.
    class PaintScope {
    public:
        explicit PaintScope(AppearanceKind kind, QColor accent = {});
        ~PaintScope();
        PaintScope(const PaintScope &) = delete;
        PaintScope &operator=(const PaintScope &) = delete;

    private:
        std::optional<AppearanceKind> m_previous;
        QColor m_previousAccent;
    };

    // Runs `onChange` after every announcement until `context` is destroyed.
    static void observe(QObject *context, std::function<void()> onChange);

    // The key's value: the name above.
    QString effectiveAppearance() const { return name(); }

    // Tells observers that the appearance may have changed (the palette
    // listener calls this; so does setOverride).
    void announceChange();

private:
    void listen();

    struct Observer {
        QPointer<QObject> context;
        std::function<void()> onChange;
    };
    std::vector<Observer> m_observers;
    bool m_listening = false;
};

} // namespace pf::ui
