/*
 * Checks text at two moments: isPartialStringValid judges or rewrites an edit while it is typed,
 * and getObjectValue turns an entry into a value or refuses it with a localized message. Values
 * pass through as the same string; a refusal leaves the caller's value untouched. The file name
 * conversions work apart from the check and repair a name instead of refusing it. The delay
 * options at the end are plain name and number pairs that share only the key table scheme.
 */
#include "CVLStringFormatters.h"

#include "CVLBundleStrings.h"
#include "NSString_CVLDrawing.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace {

bool isControlCharacter(char32_t c)
{
    return QChar::category(c) == QChar::Other_Control;
}

} // namespace

// ---- take the last character ----

bool CVLTakeLastCharacterEnteredStringFormatter::isPartialStringValid(QString &partialString,
                                                                      Selection &proposedSelection, QString &) const
{
    // Nothing to take from an emptied field.
    if (partialString.isEmpty())
        return true;
    // The character typed is the one just before the cursor; with the whole
    // text selected after each key press it is also the only new one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, partialString);
    const qsizetype cursor = qBound<qsizetype>(0, proposedSelection.location, partialString.size());
    // A cursor at 0 has no character before it, so the last one of the text is taken instead.
    qsizetype end = cursor > 0 ? cursor : partialString.size();
    finder.setPosition(end);
    if (!finder.isAtBoundary())
        end = finder.toNextBoundary();
    // A cursor inside a composed character was moved to that character's end, so it is kept whole.
    // The finder is set again because toPreviousBoundary steps back from its current position: in
    // "ab" with the cursor at 1, end is 1, start is 0 and "a" stays.
    finder.setPosition(end);
    const qsizetype start = end > 0 ? finder.toPreviousBoundary() : 0;
    if (start >= 0 && end > start)
        partialString = partialString.mid(start, end - start);
    // False here does not mean a bad entry: the text and the selection were both rewritten in
    // place, so the edit as proposed no longer stands.
    proposedSelection = {0, partialString.size()};
    return false;
}

// ---- not empty ----

QString CVLNonNilStringFormatter::emptyErrorText()
{
    const QString key = QStringLiteral("This value cannot be empty.");
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

bool CVLNonNilStringFormatter::getObjectValue(QVariant &value, const QString &string, QString &errorText) const
{
    if (string.isEmpty()) {
        errorText = emptyErrorText();
        return false;
    }
    value = string;
    return true;
}

// ---- file names ----

const CVLFileNameFormatter::CharacterSet &CVLFileNameFormatter::controlCharacterSet() const
{
    // The default is filled in on first use, which is why the member is mutable. Setting an empty
    // function brings the default back at the next call.
    if (!m_controlCharacterSet)
        m_controlCharacterSet = &isControlCharacter;
    return m_controlCharacterSet;
}

QString CVLFileNameFormatter::controlCharacterErrorText()
{
    const QString key = QStringLiteral("A file name should not contain control characters.");
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

bool CVLFileNameFormatter::getObjectValue(QVariant &value, const QString &string, QString &errorText) const
{
    const CharacterSet &set = controlCharacterSet();
    // Whole code points are tested, since a custom set takes char32_t and must not be handed
    // halves of surrogate pairs.
    for (const char32_t c : string.toUcs4()) {
        if (set(c)) {
            errorText = controlCharacterErrorText();
            return false;
        }
    }
    value = string;
    return true;
}

QString CVLFileNameFormatter::validFileNameFromString(const QString &string)
{
    if (string.isNull())
        return {};
    QString name = string;
    // Each replacement is one for one, so the length stays the same. A colon already there is
    // kept: "a/b:c" becomes "a:b:c", which is shown as "a/b/c".
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    // Control characters all lie in the basic plane, so no half of a
    // surrogate pair is ever one.
    for (QChar &c : name)
        if (isControlCharacter(c.unicode()))
            c = QLatin1Char(' ');
    return name;
}

QString CVLFileNameFormatter::displayFileNameFromFileName(const QString &fileName)
{
    if (fileName.isNull())
        return {};
    QString name = fileName;
    return name.replace(QLatin1Char(':'), QLatin1Char('/'));
}

// ---- at most so many characters ----

const pf::KeyTable &CVLMaxNumberOfCharactersStringFormatter::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLFormatter::classKeyTable())
            .add("maxStringLength", &CVLMaxNumberOfCharactersStringFormatter::maxStringLength,
                 &CVLMaxNumberOfCharactersStringFormatter::setMaxStringLength);
    return table;
}

bool CVLMaxNumberOfCharactersStringFormatter::isPartialStringValid(QString &partialString, Selection &, QString &) const
{
    quint64 limit = kUnlimited;
    // A limit that is nil or does not convert to an integer leaves the edit unlimited. A negative
    // one counts as 0; cast straight to quint64 it would become a huge limit.
    if (!pf::isNilOrNull(m_maxStringLength)) {
        bool ok = false;
        const qlonglong set = m_maxStringLength.toLongLong(&ok);
        if (ok)
            limit = set < 0 ? 0 : quint64(set);
    }
    return quint64(NSString_CVLDrawing::numberOfVisibleCharacters(partialString)) <= limit;
}

// ---- delays ----

const pf::KeyTable &CVLDelayOption::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("name", &CVLDelayOption::name, &CVLDelayOption::setName)
                                          .add("timeout", &CVLDelayOption::timeout, &CVLDelayOption::setTimeout);
    return table;
}

std::shared_ptr<CVLDelayOption> CVLDelayOption::optionWithName(const QString &name, double interval)
{
    auto option = std::make_shared<CVLDelayOption>();
    option->m_name = name;
    option->m_timeout = interval;
    return option;
}
