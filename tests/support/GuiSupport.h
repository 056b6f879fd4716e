#pragma once
// Helpers for tests (and the gallery) that look at what widgets draw: a fixed
// look so pixels do not depend on the machine, rendering at a device pixel
// ratio, pixels at logical points, colour distances, and recorders of
// announcements and accessibility events. No golden images: tests ask for
// the colours they expect at the points they expect them.

#include "Appearance.h"
#include "Object.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

class QWidget;

namespace pftest {

// The palettes of both appearances: Fusion's colours, fixed here so that a
// desktop theme cannot change what tests see. Dark has its window darker than
// its text, so pf::ui::Appearance calls it dark.
QPalette fixedPalette(pf::ui::AppearanceKind kind);
// DejaVu Sans at 10 points (the fonts-dejavu-core package).
QFont fixedFont();
// Fusion style, the fixed palette of `kind` and the fixed font for the whole
// application. The test main applies the light look before any test runs.
void useFixedLook(pf::ui::AppearanceKind kind = pf::ui::AppearanceKind::Light);

// Lays the widget out (at its size hint when it has no size yet) and renders
// it with its children into an image of devicePixelRatio `ratio`, whose
// pixels are the widget's size times the ratio. Transparent where nothing draws.
QImage render(QWidget *widget, qreal ratio = 1.0);

// An image of `points` logical size for `ratio` pixels per point, filled,
// to paint into as a widget would.
QImage canvas(QSizeF points, qreal ratio = 1.0, const QColor &fill = Qt::transparent);

// The device pixel under the centre of the logical point's square, read from
// an image rendered at any ratio. Outside the image: an invalid colour.
QColor pixelAt(const QImage &image, QPointF logicalPoint);
inline QColor pixelAt(const QImage &image, qreal x, qreal y)
{
    return pixelAt(image, QPointF(x, y));
}

// The largest difference of the two colours' 8-bit red, green, blue and alpha.
int colorDistance(const QColor &a, const QColor &b);
// Whether they differ by at most `tolerance` in every 8-bit component.
bool colorsClose(const QColor &a, const QColor &b, int tolerance = 2);
// "#rrggbbaa" for messages.
QString colorText(const QColor &color);

// Records the announcements of some keys of one object (after each change),
// in order, with their change records.
class AnnouncementRecorder : public pf::Object {
public:
    static std::shared_ptr<AnnouncementRecorder> watch(const std::shared_ptr<pf::Object> &object,
                                                       const QStringList &keys);
    ~AnnouncementRecorder() override;

    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

    int count(const QString &key) const { return m_counts.value(key); }
    int total() const { return int(m_seen.size()); }
    QStringList seen() const { return m_seen; }
    std::vector<QVariantMap> changes() const { return m_changes; }
    void clear();

private:
    std::weak_ptr<pf::Object> m_object;
    QStringList m_keys, m_seen;
    QHash<QString, int> m_counts;
    std::vector<QVariantMap> m_changes;
};

// Records accessibility events (through QAccessible's update handler) while it
// lives; asks for accessibility to be on for that time. One at a time.
// Qt sends events only while its platform reports accessibility active; the
// offscreen platform of Qt 6.4 never does, so a test that needs events checks
// QAccessible::isActive() and skips without it.
class AccessibilityRecorder {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child;
        QString text; // the new name, description or value, where the event carries one
    };

    AccessibilityRecorder();
    ~AccessibilityRecorder();
    AccessibilityRecorder(const AccessibilityRecorder &) = delete;
    AccessibilityRecorder &operator=(const AccessibilityRecorder &) = delete;

    std::vector<Event> events() const { return m_events; }
    // Events of this type (and, when given, of this object).
    int count(QAccessible::Event type, const QObject *object = nullptr) const;
    void clear() { m_events.clear(); }

private:
    static void handle(QAccessibleEvent *event);
    std::vector<Event> m_events;
    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace pftest
