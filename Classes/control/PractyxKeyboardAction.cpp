/*
 * Holds the data of one keyboard action and finds its picture on demand. image() first asks
 * whether the name stands for a drawn glyph; if so it draws it with the routine PractyxMacButton
 * gives, otherwise it loads an image by name. Either result is kept in m_image, which setImage()
 * also writes, so a picture set beforehand wins over the lookup.
 */
#include "PractyxKeyboardAction.h"

#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"
#include "PractyxArtwork.h"
#include "PractyxMacButton.h"

#include <QHash>

std::shared_ptr<PractyxKeyboardAction> PractyxKeyboardAction::keyboardActionForTitle(const QString &title,
                                                                                     const QString &imageName,
                                                                                     qint64 identifier,
                                                                                     const QString &selector)
{
    return std::make_shared<PractyxKeyboardAction>(title, imageName, identifier, selector);
}

PractyxKeyboardAction::PractyxKeyboardAction(QString title, QString imageName, qint64 identifier, QString selector)
    : m_title(std::move(title)), m_imageName(std::move(imageName)), m_identifier(identifier),
      m_selector(std::move(selector))
{
}

QString PractyxKeyboardAction::glyphForImageName(const QString &imageName)
{
    // The action names whose meaning a drawn glyph of the toolbars already shows.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("label_playback_play"), QStringLiteral("labelPlay")},
        {QStringLiteral("label_replay"), QStringLiteral("labelReplay")},
        {QStringLiteral("label_skip"), QStringLiteral("labelSkip")},
        {QStringLiteral("label_prevmark"), QStringLiteral("labelPrevMark")},
        {QStringLiteral("label_nextmark"), QStringLiteral("labelNextMark")},
        {QStringLiteral("label_plus"), QStringLiteral("labelPlus")},
        {QStringLiteral("label_minus"), QStringLiteral("labelMinus")},
        {QStringLiteral("label_sharp"), QStringLiteral("labelSharp")},
        {QStringLiteral("label_flat"), QStringLiteral("labelFlat")},
        {QStringLiteral("label_rew"), QStringLiteral("labelRewind")},
        {QStringLiteral("label_fwd"), QStringLiteral("labelForward")},
        {QStringLiteral("label_audiomark"), QStringLiteral("labelAudioMark")},
        {QStringLiteral("label_playback_delay"), QStringLiteral("labelDelay")},
        {QStringLiteral("label_a"), QStringLiteral("labelA")},
        {QStringLiteral("label_b"), QStringLiteral("labelB")},
        {QStringLiteral("label_x"), QStringLiteral("labelX")},
        {QStringLiteral("label_segue"), QStringLiteral("labelSegue")},
        {QStringLiteral("label_setting_mark_autoplay"), QStringLiteral("labelMarkAutoPlay")},
        {QStringLiteral("label_add_mark"), QStringLiteral("labelToggleAddDeleteMark")},
        {QStringLiteral("label_add_loop"), QStringLiteral("labelToggleAddDeleteLoopMark")},
    };
    // An unknown name gives an empty string, which image() takes as the sign to load by name
    // instead of drawing.
    return glyphs.value(imageName);
}

QImage PractyxKeyboardAction::image()
{
    // Null doubles as "not looked up yet", so setImage() with a null image drops the kept picture
    // and makes the next read search again.
    if (!m_image.isNull())
        return m_image;
    const QString glyph = glyphForImageName(m_imageName);
    if (glyph.isEmpty()) {
        m_image = NSImage_CVLEnhancements::imageNamed(m_imageName);
        return m_image;
    }
    // Starts as null so that the test below can tell whether a routine was found; without one
    // m_image stays null and this read returns a null image.
    ImageDrawFunction routine = nullptr;
    const QSizeF size = PractyxMacButton::getDrawingFunctionForLabelType(glyph, &routine, nullptr, nullptr, nullptr);
    // The icon colour is read when the glyph is drawn, and the kept image carries it until
    // setImage() replaces it.
    if (routine)
        m_image = PractyxArtwork::glyphImage(routine, size, NSColor_AppColors::practyxStandardIconColor(), 1.0);
    return m_image;
}
