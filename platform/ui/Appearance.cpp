/*
 * Decides between light and dark and tells observers when that may have changed. A paint scope
 * wins over the override, which wins over the application palette; the first two live in globals
 * that the static queries read directly. Palette events and setOverride both end in
 * announceChange, which notifies key observers first and then runs the registered closures.
 */
#include "Appearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>

namespace pf::ui {
namespace {

std::optional<AppearanceKind> g_override;
std::optional<AppearanceKind> g_paintScope;
QColor g_paintScopeAccent;

// Palette changes reach the application object as an event; a filter on it
// hears every change without a signal of our own.
class PaletteListener : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object sees events bound for other objects too, hence the
        // check of the receiver.
        if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange))
            Appearance::shared()->announceChange();
        return false;
    }
};

} // namespace

const pf::KeyTable &Appearance::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("effectiveAppearance", &Appearance::effectiveAppearance);
    return table;
}

std::shared_ptr<Appearance> Appearance::shared()
{
    static const std::shared_ptr<Appearance> instance = std::make_shared<Appearance>();
    // Repeated on every call, because the instance may be created before the QGuiApplication;
    // m_listening keeps the filter from being installed twice.
    instance->listen();
    return instance;
}

void Appearance::listen()
{
    if (m_listening || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    m_listening = true;
    auto *listener = new PaletteListener;
    listener->setParent(qApp);
    qApp->installEventFilter(listener);
}

bool Appearance::paletteIsDark(const QPalette &palette)
{
    // A window of lightness 0.13 under text of 0.94 is dark; equal values count as light.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

AppearanceKind Appearance::kind()
{
    if (g_paintScope)
        return *g_paintScope;
    if (g_override)
        return *g_override;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return AppearanceKind::Light;
    return paletteIsDark(QGuiApplication::palette()) ? AppearanceKind::Dark : AppearanceKind::Light;
}

QString Appearance::name()
{
    return isDark() ? kAppearanceNameDarkAqua : kAppearanceNameAqua;
}

QColor Appearance::accentColor()
{
    if (g_paintScope && g_paintScopeAccent.isValid())
        return g_paintScopeAccent;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QColor(0x30, 0x8c, 0xc6);
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

void Appearance::setOverride(std::optional<AppearanceKind> kind)
{
    // Compares the override, not the resulting kind: going from none to Light announces even if
    // the palette is already light.
    if (g_override == kind)
        return;
    g_override = kind;
    shared()->announceChange();
}

std::optional<AppearanceKind> Appearance::override()
{
    return g_override;
}

Appearance::PaintScope::PaintScope(AppearanceKind kind, QColor accent)
    : m_previous(g_paintScope), m_previousAccent(g_paintScopeAccent)
{
    g_paintScope = kind;
    // Stored even when invalid, so an inner scope without an accent shows the palette's highlight,
    // not the outer scope's accent.
    g_paintScopeAccent = accent;
}

Appearance::PaintScope::~PaintScope()
{
    g_paintScope = m_previous;
    g_paintScopeAccent = m_previousAccent;
}

void Appearance::observe(QObject *context, std::function<void()> onChange)
{
    shared()->m_observers.push_back({QPointer<QObject>(context), std::move(onChange)});
}

void Appearance::announceChange()
{
    willChangeValueForKey(QStringLiteral("effectiveAppearance"));
    didChangeValueForKey(QStringLiteral("effectiveAppearance"));
    // Closures may register further observers; run over a copy, keep the live ones.
    std::erase_if(m_observers, [](const Observer &o) { return o.context.isNull(); });
    const auto observers = m_observers;
    // Checked again for each observer, as an earlier closure may have destroyed a later one's
    // context.
    for (const Observer &o : observers)
        if (!o.context.isNull())
            o.onChange();
}

} // namespace pf::ui
