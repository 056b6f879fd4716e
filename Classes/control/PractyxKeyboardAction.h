#pragma once
// One command of the keyboard-action vocabulary: a title to show, the name of
// an image, a stable identifier (stored shortcuts and MIDI commands refer to
// it, so it never changes meaning) and the name of the operation of the
// keyboard-action controller that performs it.
#include "Object.h"

#include <QImage>
#include <QString>

#include <memory>

class PractyxKeyboardAction : public pf::Object {
public:
    [[nodiscard]] static std::shared_ptr<PractyxKeyboardAction>
    keyboardActionForTitle(const QString &title, const QString &imageName, qint64 identifier, const QString &selector);
    PractyxKeyboardAction(QString title, QString imageName, qint64 identifier, QString selector);

    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &imageName() const { return m_imageName; }
    [[nodiscard]] qint64 identifier() const { return m_identifier; }
    [[nodiscard]] const QString &selector() const { return m_selector; }

    // The image named imageName, looked up on first read and kept; a name
    // with no image gives none, and the next read looks again.
    [[nodiscard]] QImage image();
    void setImage(const QImage &image) { m_image = image; }

    // The drawn glyph a name of the action table stands for (empty: none).
    [[nodiscard]] static QString glyphForImageName(const QString &imageName);

private:
    QString m_title, m_imageName;
    qint64 m_identifier = 0;
    QString m_selector;
    QImage m_image;
};
