/*
 * Keeps a small record in a JSON file and turns window frames into record values and back.
 * invalidate() starts a timer, and when it fires the provider is asked for the state, which
 * write() stores; flush() does the same at once. The provider must be set beforehand, since
 * without one neither writes anything. The timer is a child of the object, so destroying the
 * object drops a pending write unless flush() ran first.
 */
#include "RestorableState.h"

#include "AtomicFile.h"
#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace pf::ui {

RestorableState::RestorableState(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}

QVariantMap RestorableState::read()
{
    QFile file(m_path);
    if (!file.exists())
        return {};
    QJsonParseError error{};
    QJsonDocument document;
    // A file that cannot be opened or is over the limit is given a parse error by hand, so that it
    // takes the same path as damaged JSON below.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes)
        document = QJsonDocument::fromJson(file.read(kMaxFileBytes), &error);
    else
        error.error = QJsonParseError::GarbageAtEnd;
    file.close();
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object().toVariantMap();
    // Kept for whoever wants to look; the next write starts afresh.
    const QString aside = m_path + QStringLiteral(".damaged");
    // QFile::rename() does not replace an existing file, so an earlier damaged copy has to go
    // first.
    QFile::remove(aside);
    if (!QFile::rename(m_path, aside))
        QFile::remove(m_path);
    pf::log(__func__, QStringLiteral("The window state was damaged and is moved aside: %1").arg(aside));
    return {};
}

bool RestorableState::write(const QVariantMap &state)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(state)).toJson(QJsonDocument::Indented);
    const Status status = writeFileAtomically(m_path, bytes);
    if (!status.ok()) {
        pf::log(__func__, QStringLiteral("The window state could not be written: %1").arg(m_path));
        return false;
    }
    return true;
}

void RestorableState::invalidate()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_provider)
                (void)write(m_provider()); // logged there
        });
    }
    // A running timer is not restarted, so steady changes cannot put the write off: requests at 0,
    // 400 and 900 ms give one write at about 1000 ms, with the state of that moment.
    if (!m_timer->isActive())
        m_timer->start(kDebounce);
}

bool RestorableState::isPending() const
{
    return m_timer && m_timer->isActive();
}

void RestorableState::flush()
{
    if (m_timer)
        m_timer->stop();
    if (m_provider)
        (void)write(m_provider()); // logged there
}

QVariantMap RestorableState::frameToVariant(const QRect &frame)
{
    return {{QStringLiteral("x"), frame.x()},
            {QStringLiteral("y"), frame.y()},
            {QStringLiteral("width"), frame.width()},
            {QStringLiteral("height"), frame.height()}};
}

std::optional<QRect> RestorableState::frameFromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    const QStringList keys{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"), QStringLiteral("height")};
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const double n = map.value(keys[i]).toDouble(&ok);
        // Coordinates beyond any desktop are not a frame.
        if (!ok || n < -100000 || n > 100000)
            return std::nullopt;
        numbers[i] = int(n);
    }
    // x and y may be negative, as on a screen left of the primary one, but width and height must
    // be positive.
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QRect RestorableState::frameOnScreens(const QRect &frame, const QList<QRect> &screens, const QRect &primary)
{
    // Any overlap, even one pixel, leaves the frame where it is.
    for (const QRect &screen : screens)
        if (screen.intersects(frame))
            return frame;
    if (primary.isEmpty())
        return frame;
    // With a primary screen of 1920x1080 at 0,0, a stray frame of 800x600 at 3000,100 keeps its
    // size and lands at 560,240.
    QSize size = frame.size().boundedTo(primary.size());
    QRect moved(QPoint(), size);
    moved.moveCenter(primary.center());
    return moved;
}

void RestorableState::restoreFrame(QWidget *window, const QVariant &value)
{
    const auto frame = frameFromVariant(value);
    if (!window || !frame)
        return;
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect placed = frameOnScreens(*frame, screens, primary ? primary->availableGeometry() : QRect());
    window->resize(placed.size());
    window->move(placed.topLeft());
}

} // namespace pf::ui
