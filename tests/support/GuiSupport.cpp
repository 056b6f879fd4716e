/*
 * Gives GUI tests a look that does not depend on the desktop's settings, and the means to check
 * it. useFixedLook() sets style, font and palette, render() paints a widget into an image made by
 * canvas(), and the colour helpers read and compare its pixels. Two recorders log what happens
 * meanwhile: one observes keys of an object, the other takes Qt's accessibility updates through a
 * process-wide handler. Both undo their registration when destroyed.
 */
#include "GuiSupport.h"

#include <QApplication>
#include <QLayout>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pftest {

QPalette fixedPalette(pf::ui::AppearanceKind kind)
{
    QPalette p;
    // Any kind other than Dark gets the light palette.
    const bool dark = kind == pf::ui::AppearanceKind::Dark;
    // Inactive gets the active colour, so a render looks the same whether or not its window has
    // the focus.
    auto set = [&p](QPalette::ColorRole role, QColor active, QColor disabled) {
        p.setColor(QPalette::Active, role, active);
        p.setColor(QPalette::Inactive, role, active);
        p.setColor(QPalette::Disabled, role, disabled);
    };
    if (!dark) {
        set(QPalette::Window, QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
        set(QPalette::WindowText, QColor(0x00, 0x00, 0x00), QColor(0x9d, 0x9d, 0x9d));
        set(QPalette::Base, QColor(0xff, 0xff, 0xff), QColor(0xef, 0xef, 0xef));
        set(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7), QColor(0xf7, 0xf7, 0xf7));
        set(QPalette::Text, QColor(0x00, 0x00, 0x00), QColor(0x9d, 0x9d, 0x9d));
        set(QPalette::Button, QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
        set(QPalette::ButtonText, QColor(0x00, 0x00, 0x00), QColor(0x9d, 0x9d, 0x9d));
        set(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6), QColor(0x91, 0x91, 0x91));
        set(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff));
        set(QPalette::Light, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff));
        set(QPalette::Mid, QColor(0xb8, 0xb8, 0xb8), QColor(0xb8, 0xb8, 0xb8));
        set(QPalette::Dark, QColor(0x9f, 0x9f, 0x9f), QColor(0xbe, 0xbe, 0xbe));
        set(QPalette::Shadow, QColor(0x76, 0x76, 0x76), QColor(0xb1, 0xb1, 0xb1));
        set(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc), QColor(0xff, 0xff, 0xdc));
        set(QPalette::ToolTipText, QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00));
        set(QPalette::PlaceholderText, QColor(0x00, 0x00, 0x00, 0x80), QColor(0x00, 0x00, 0x00, 0x80));
        set(QPalette::Link, QColor(0x00, 0x00, 0xff), QColor(0x00, 0x00, 0xff));
    } else {
        set(QPalette::Window, QColor(0x32, 0x32, 0x32), QColor(0x32, 0x32, 0x32));
        set(QPalette::WindowText, QColor(0xee, 0xee, 0xee), QColor(0x7f, 0x7f, 0x7f));
        set(QPalette::Base, QColor(0x1e, 0x1e, 0x1e), QColor(0x32, 0x32, 0x32));
        set(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a), QColor(0x2a, 0x2a, 0x2a));
        set(QPalette::Text, QColor(0xee, 0xee, 0xee), QColor(0x7f, 0x7f, 0x7f));
        set(QPalette::Button, QColor(0x3c, 0x3c, 0x3c), QColor(0x32, 0x32, 0x32));
        set(QPalette::ButtonText, QColor(0xee, 0xee, 0xee), QColor(0x7f, 0x7f, 0x7f));
        set(QPalette::Highlight, QColor(0x2f, 0x7f, 0xd1), QColor(0x50, 0x50, 0x50));
        set(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff), QColor(0xaa, 0xaa, 0xaa));
        set(QPalette::Light, QColor(0x4a, 0x4a, 0x4a), QColor(0x4a, 0x4a, 0x4a));
        set(QPalette::Mid, QColor(0x28, 0x28, 0x28), QColor(0x28, 0x28, 0x28));
        set(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a), QColor(0x1a, 0x1a, 0x1a));
        set(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a), QColor(0x0a, 0x0a, 0x0a));
        set(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c), QColor(0x3c, 0x3c, 0x3c));
        set(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee), QColor(0xee, 0xee, 0xee));
        set(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 0x80), QColor(0xee, 0xee, 0xee, 0x80));
        set(QPalette::Link, QColor(0x5c, 0xa8, 0xff), QColor(0x5c, 0xa8, 0xff));
    }
    return p;
}

QFont fixedFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    // Hinting would fit glyphs to the pixel grid and so change their shapes with the size and
    // pixel ratio.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void useFixedLook(pf::ui::AppearanceKind kind)
{
    // create() returns null for a style it does not know, and the current one then stays. The
    // application takes ownership of the new one.
    if (auto *style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QApplication::setFont(fixedFont());
    QApplication::setPalette(fixedPalette(kind));
}

// Paints a widget without showing it, so polishing and layout, which showing would bring about,
// are done by hand first. A null widget gives a null image.
QImage render(QWidget *widget, qreal ratio)
{
    if (!widget)
        return {};
    widget->ensurePolished();
    // Brings the layout up to date, so that the size hint below is current.
    if (QLayout *layout = widget->layout())
        layout->activate();
    // A size set explicitly is kept; otherwise the widget gets its size hint, widened where the
    // minimum hint is larger.
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized))
        widget->resize(widget->sizeHint().expandedTo(widget->minimumSizeHint()));
    // A second time, because the children have to be placed for the new size before painting.
    if (QLayout *layout = widget->layout())
        layout->activate();
    QImage image = canvas(widget->size(), ratio);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QImage canvas(QSizeF points, qreal ratio, const QColor &fill)
{
    // Rounded up so that no part of the area is cut off: 10.5 points at a ratio of 1.5 are 15.75
    // pixels, so the image is 16 wide.
    QImage image(QSize(qCeil(points.width() * ratio), qCeil(points.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    // Lets painters work in points while the image holds device pixels.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, so it has to be filled before anything is painted
    // on it.
    image.fill(fill);
    return image;
}

// Reads the pixel at the centre of the square that holds the point; an invalid colour means the
// point lies outside the image.
QColor pixelAt(const QImage &image, QPointF logicalPoint)
{
    const qreal ratio = image.devicePixelRatio();
    // The square of logical point (x, y) is [x, x + 1) × [y, y + 1).
    const int x = int(std::floor((std::floor(logicalPoint.x()) + 0.5) * ratio));
    // With ratio 2, a coordinate of 3.7 floors to 3, and 3.5 * 2 gives pixel 7. Flooring, unlike a
    // cast, keeps -0.2 negative: it becomes -1, then pixel -1, which is outside.
    const int y = int(std::floor((std::floor(logicalPoint.y()) + 0.5) * ratio));
    if (!image.rect().contains(x, y))
        return {};
    return image.pixelColor(x, y);
}

// The largest difference in any one channel, alpha included: (10, 20, 30) and (12, 15, 30), both
// opaque, are 5 apart. Two invalid colours count as equal; one invalid gives 256, more than two
// valid colours can reach.
int colorDistance(const QColor &a, const QColor &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid() ? 0 : 256;
    const QColor x = a.toRgb(), y = b.toRgb();
    return std::max({std::abs(x.red() - y.red()), std::abs(x.green() - y.green()), std::abs(x.blue() - y.blue()),
                     std::abs(x.alpha() - y.alpha())});
}

bool colorsClose(const QColor &a, const QColor &b, int tolerance)
{
    return colorDistance(a, b) <= tolerance;
}

QString colorText(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("(invalid)");
    const QColor c = color.toRgb();
    // Alpha comes last, unlike in QColor's own HexArgb names: opaque red reads #ff0000ff.
    return QStringLiteral("#%1%2%3%4")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .arg(c.alpha(), 2, 16, QLatin1Char('0'));
}

// ---- AnnouncementRecorder ----

std::shared_ptr<AnnouncementRecorder> AnnouncementRecorder::watch(const std::shared_ptr<pf::Object> &object,
                                                                  const QStringList &keys)
{
    auto recorder = std::make_shared<AnnouncementRecorder>();
    recorder->m_object = object;
    recorder->m_keys = keys;
    // The gallery links this too, without GoogleTest: a recorder that cannot
    // watch would make every check on it pass vacuously, so it stops the run.
    for (const QString &key : keys) {
        // The object is given the recorder's raw address, so the destructor has to remove the
        // observer for each key.
        const pf::Status watching =
            object->addObserver(recorder.get(), key, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld);
        if (!watching.ok())
            qFatal("AnnouncementRecorder cannot watch %s: %s", qPrintable(key),
                   qPrintable(watching.error().description()));
    }
    return recorder;
}

AnnouncementRecorder::~AnnouncementRecorder()
{
    // When the object has already gone there is nothing left to unregister from.
    if (auto object = m_object.lock())
        for (const QString &key : m_keys)
            object->removeObserver(this, key);
}

void AnnouncementRecorder::observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change,
                                                  void *)
{
    // A prior notification announces a change still to come; counting it would count that change
    // twice.
    if (change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool())
        return;
    ++m_counts[keyPath];
    // m_seen and m_changes grow together, so the same index in both belongs to the same
    // notification.
    m_seen << keyPath;
    m_changes.push_back(change);
}

// Only the log is emptied; watching goes on, so a test can set up first and then count from zero.
void AnnouncementRecorder::clear()
{
    m_counts.clear();
    m_seen.clear();
    m_changes.clear();
}

// ---- AccessibilityRecorder ----

namespace {
// Qt takes a plain function as its update handler, so handle() finds the recorder here. That
// allows for one recorder at a time.
AccessibilityRecorder *g_recorder = nullptr;
}

AccessibilityRecorder::AccessibilityRecorder()
{
    g_recorder = this;
    // While installed, events go to handle() alone; it does not pass them on to the previous
    // handler, which is kept for the destructor.
    m_previous = QAccessible::installUpdateHandler(&AccessibilityRecorder::handle);
    // Qt sends no updates while accessibility is inactive.
    QAccessible::setActive(true);
}

AccessibilityRecorder::~AccessibilityRecorder()
{
    // The old handler is put back before the pointer is cleared, so no event needs the recorder
    // after this.
    QAccessible::installUpdateHandler(m_previous);
    QAccessible::setActive(false);
    g_recorder = nullptr;
}

void AccessibilityRecorder::handle(QAccessibleEvent *event)
{
    if (!g_recorder || !event)
        return;
    // The text is read now, as the event does not outlive this call. A changed value travels in
    // the event itself, while a name or description is asked of the interface; other types leave
    // the text empty.
    QString text;
    if (event->type() == QAccessible::ValueChanged)
        text = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
    else if (QAccessibleInterface *iface = event->accessibleInterface()) {
        if (event->type() == QAccessible::NameChanged)
            text = iface->text(QAccessible::Name);
        else if (event->type() == QAccessible::DescriptionChanged)
            text = iface->text(QAccessible::Description);
    }
    // A QPointer turns null when the object is deleted, so a later object at the same address is
    // not mistaken for it.
    g_recorder->m_events.push_back({event->type(), QPointer<QObject>(event->object()), event->child(), text});
}

// A null object counts events of the type from all sources, including objects deleted since, which
// no pointer matches any more.
int AccessibilityRecorder::count(QAccessible::Event type, const QObject *object) const
{
    return int(std::count_if(m_events.begin(), m_events.end(),
                             [&](const Event &e) { return e.type == type && (!object || e.object.data() == object); }));
}

} // namespace pftest
