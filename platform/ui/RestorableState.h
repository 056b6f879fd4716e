#pragma once

// The window-restoration record: one JSON object in a file of the config
// directory, written whole through a temporary file and a rename, so that a
// crash leaves the old record or the new one. A request to write again is
// held back a second, so that a burst of changes makes one write; quitting
// writes at once. A record that cannot be read as an object is moved aside
// and the program starts as if there were none. Main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;
class QWidget;

namespace pf::ui {

class RestorableState : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{1000};
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    explicit RestorableState(QString path, QObject *parent = nullptr);

    [[nodiscard]] QString path() const { return m_path; }
    // The record, or an empty map when there is none or it is damaged (then
    // moved aside as "<name>.damaged").
    [[nodiscard]] QVariantMap read();
    // Writes the record now; false when it could not be written.
    [[nodiscard]] bool write(const QVariantMap &state);

    // What a write takes; asked at the moment of writing.
    void setProvider(std::function<QVariantMap()> provider) { m_provider = std::move(provider); }
    // Asks for a write within the debounce time.
    void invalidate();
    [[nodiscard]] bool isPending() const;
    // Writes the provider's record now (pending or not) and cancels the pending write.
    void flush();

    // A window's frame (position and size) as a record value, and back.
    [[nodiscard]] static QVariantMap frameToVariant(const QRect &frame);
    [[nodiscard]] static std::optional<QRect> frameFromVariant(const QVariant &value);
    // The frame as it may be shown: one that lies off every screen moves to
    // the primary screen (keeping its size, shrunk to fit).
    [[nodiscard]] static QRect frameOnScreens(const QRect &frame, const QList<QRect> &screens, const QRect &primary);
    // Puts the window at the stored frame, on the screens there are now.
    static void restoreFrame(QWidget *window, const QVariant &value);

private:
    QString m_path;
    std::function<QVariantMap()> m_provider;
    QPointer<QTimer> m_timer;
};

} // namespace pf::ui
