/*
 * Pairs MIDI controller numbers with the work they trigger: a command holds either a block from
 * the caller, which interprets the value, or one built here that queues a keyboard action by its
 * operation's name. The assigned number is fetched from the user defaults on first use and cached;
 * the label and the note, default and conflict flags are worked out from it. Assigning a number
 * announces it, stores it and refreshes those values. The owner and its defaults have to be set
 * before the first read, because the cached number is not fetched again.
 */
#include "PractyxMIDICommand.h"

#include "CVLBundleStrings.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"
#include "NSString_CVLDrawing.h"
#include "PractyxArtwork.h"
#include "PractyxKeyboardActionController.h"
#include "PractyxMacButton.h"
#include "PractyxMidiController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QHash>
#include <QLocale>
#include <QPalette>

namespace midicommand {

QString localized(const QString &key, const QString &english)
{
    return CVLBundleStrings::localizedString(key, english, QStringLiteral("Localizable"));
}

// The controller a stored value names; none for a value that is no number of
// the controllers' 16-bit range.
std::optional<int16_t> storedController(const QVariant &value)
{
    qint64 number = 0;
    // Only numeric types count. An absent value, a string or a bool ends in the default branch,
    // and the command then uses its default controller.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toLongLong();
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Whole numbers only: 60.0 passes, 60.5 does not, and NaN fails because it never equals
        // itself. The range is tested before the cast, since converting a double that does not fit
        // the integer type is undefined.
        if (d != std::floor(d) || d < -32768 || d > 32767)
            return std::nullopt;
        number = qint64(d);
        break;
    }
    default:
        return std::nullopt;
    }
    // Checked before narrowing: 40000 is turned down here, where a bare cast would make it -25536.
    if (number < -32768 || number > 32767)
        return std::nullopt;
    return int16_t(number);
}

struct Picture {
    const char *glyph; // a drawn label type, or
    const char *image; // a named image of ours
};

// Keyed by default controller number, not by the assigned one. Each entry fills either the glyph
// or the image and leaves the other null, which is how imageForControllerType picks its way of
// drawing.
const QHash<uint16_t, Picture> &pictures()
{
    static const QHash<uint16_t, Picture> table = [] {
        QHash<uint16_t, Picture> t = {
            {3, {"labelPlay", nullptr}},
            {7, {"volumeMin", nullptr}},
            {81, {"volumeMin", nullptr}},
            {9, {"labelSkip", nullptr}},
            {14, {"labelLoop", nullptr}},
            {15, {"labelA", nullptr}},
            {46, {"labelA", nullptr}},
            {20, {"labelPrevMark", nullptr}},
            {21, {"labelNextMark", nullptr}},
            {22, {nullptr, "label_go_to_mark"}},
            {23, {nullptr, "label_select_nextmark"}},
            {24, {nullptr, "label_select_prevmark"}},
            {25, {nullptr, "label_go_to_selected_mark"}},
            {26, {"labelAdd", nullptr}},
            {28, {"labelPlus", nullptr}},
            {89, {"labelPlus", nullptr}},
            {29, {"labelMinus", nullptr}},
            {90, {"labelMinus", nullptr}},
            {30, {"labelSharp", nullptr}},
            {32, {"labelSharp", nullptr}},
            {31, {"labelFlat", nullptr}},
            {33, {"labelFlat", nullptr}},
            {41, {"labelX", nullptr}},
            {47, {"labelB", nullptr}},
            {48, {nullptr, "label_move_A_prevmark"}},
            {49, {nullptr, "label_move_B_prevmark"}},
            {50, {nullptr, "label_move_A_nextmark"}},
            {51, {nullptr, "label_move_B_nextmark"}},
            {52, {"labelRewind", nullptr}},
            {53, {"labelForward", nullptr}},
            {54, {nullptr, "label_itunes"}},
            {55, {"labelEQBypassMusic", nullptr}},
            {56, {"labelMarkAutoPlay", nullptr}},
            {57, {"playNext", nullptr}},
            {58, {"autoLoopBetweenMarks", nullptr}},
            {59, {"labelSegue", nullptr}},
            {60, {"labelTranscribePlay", nullptr}},
            {61, {"labelDelay", nullptr}},
            {62, {"labelPauseFadeout", nullptr}},
            {63, {"labelReplay", nullptr}},
            {64, {nullptr, "label_shift_loop_left"}},
            {65, {nullptr, "label_shift_loop_right"}},
            {66, {nullptr, "label_shift_loop_prev_mark"}},
            {67, {nullptr, "label_shift_loop_next_mark"}},
            {80, {"volumeMax", nullptr}},
            {85, {nullptr, "label_start_of_song"}},
            {86, {nullptr, "label_loop_trainer"}},
            {87, {nullptr, "label_pitch"}},
            {88, {nullptr, "label_tempo"}},
            {102, {nullptr, "label_lyrics_pageup"}},
            {103, {nullptr, "label_lyrics_pagedown"}},
            {104, {"labelTranscribeSkip", nullptr}},
            {105, {"labelTranscribeReplay", nullptr}},
        };
        // The nine Select Mark commands share one glyph; the range matches the default controllers
        // that midiCommandsForSelectMarkNumberWithBlock gives out.
        for (uint16_t mark = 111; mark <= 119; ++mark)
            t.insert(mark, {"labelAudioMark", nullptr});
        return t;
    }();
    return table;
}

} // namespace midicommand

using midicommand::localized;

const pf::KeyTable &PractyxMIDICommand::classKeyTable()
{
    // The names must stay the same as the strings passed to changeValue and changeValueForKey
    // below, so that a value is announced under the key it can be read by.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("title"), &PractyxMIDICommand::title)
            .add(QStringLiteral("controller"), &PractyxMIDICommand::controller)
            .add(QStringLiteral("label"), &PractyxMIDICommand::label)
            .add(QStringLiteral("isNoteOn"), &PractyxMIDICommand::isNoteOn)
            .add(QStringLiteral("isDefaultValue"), &PractyxMIDICommand::isDefaultValue)
            .add(QStringLiteral("inConflict"), &PractyxMIDICommand::inConflict)
            .add(QStringLiteral("titleDisplayColor"), &PractyxMIDICommand::titleDisplayColor);
    return table;
}

// The picture is made once from the default controller, so it still shows the command's function
// after the user assigns another number.
PractyxMIDICommand::PractyxMIDICommand(int16_t defaultController, bool allowsCustomization, QString title,
                                       QString description, std::shared_ptr<PractyxKeyboardAction> keyboardAction,
                                       Block block)
    : m_defaultController(defaultController), m_allowsCustomization(allowsCustomization), m_title(std::move(title)),
      m_description(std::move(description)), m_keyboardAction(std::move(keyboardAction)), m_block(std::move(block)),
      m_image(imageForControllerType(uint16_t(defaultController)))
{
}

std::shared_ptr<PractyxMIDICommand>
PractyxMIDICommand::midiCommandWithDefaultController(int16_t defaultController, bool allowsCustomization,
                                                     const QString &title, const QString &description, Block block)
{
    return std::make_shared<PractyxMIDICommand>(defaultController, allowsCustomization, title, description, nullptr,
                                                std::move(block));
}

std::shared_ptr<PractyxMIDICommand> PractyxMIDICommand::midiCommandWithDefaultControllerForKeyboardAction(
    int16_t defaultController, bool allowsCustomization, const QString &description, qint64 keyboardActionId,
    std::shared_ptr<PractyxKeyboardActionController> actions)
{
    if (!actions)
        actions = PractyxKeyboardActionController::sharedKeyboardActionController();
    auto action = actions->keyboardActionForIdentifier(keyboardActionId);
    // An unknown identifier yields no command at all, so callers have to test the result before
    // using it.
    if (!action)
        return nullptr;
    const QString selector = action->selector();
    // A control change runs the action on every value, 0 included (a latching
    // button's release too); a note only on a note on.
    std::weak_ptr<PractyxKeyboardActionController> weak = actions;
    // The block keeps the operation's name and only a weak reference to the action controller, so
    // a command does not prolong that controller's life.
    Block block = [selector, weak](PractyxMIDICommand &command, uint16_t value) {
        if (value == 0 && command.isNoteOn())
            return;
        // The note test above runs at once, while the action waits for the main queue. The command
        // itself is not captured, so the queued work does not need it to live on. If the action
        // controller is gone by then nothing happens; only a name it does not know is logged.
        pf::DispatchQueue::main()->async([selector, weak] {
            const auto performer = weak.lock();
            if (performer && !performer->performSelector(selector, QVariant(QStringLiteral("PractyxMIDICommand"))))
                pf::log("midiCommandRecievedBlock", QStringLiteral("no operation %1").arg(selector));
        });
    };
    const QString title = action->title();
    return std::make_shared<PractyxMIDICommand>(defaultController, allowsCustomization, title, description,
                                                std::move(action), std::move(block));
}

// The value factories differ in number, texts and customization only. Nothing here reads the
// arriving value: the meaning promised in the help text, such as 0 for slowest, is up to the
// block.
std::shared_ptr<PractyxMIDICommand> PractyxMIDICommand::midiCommandForSetTempoValueWithBlock(Block block)
{
    return midiCommandWithDefaultController(88, true,
                                            localized(QStringLiteral("Set Tempo"), QStringLiteral("Set Tempo")),
                                            localized(QStringLiteral("Sets the tempo.\n0 = slowest, 127 = fastest"),
                                                      QStringLiteral("Sets the tempo.\n0 = slowest, 127 = fastest")),
                                            std::move(block));
}

std::shared_ptr<PractyxMIDICommand> PractyxMIDICommand::midiCommandForSetPitchValueWithBlock(Block block)
{
    return midiCommandWithDefaultController(87, true,
                                            localized(QStringLiteral("Set Pitch"), QStringLiteral("Set Pitch")),
                                            localized(QStringLiteral("Sets the pitch.\n0 = lowest, 127 = highest"),
                                                      QStringLiteral("Sets the pitch.\n0 = lowest, 127 = highest")),
                                            std::move(block));
}

std::shared_ptr<PractyxMIDICommand> PractyxMIDICommand::midiCommandForMoveToMarkNumberWithBlock(Block block)
{
    return midiCommandWithDefaultController(
        22, true, localized(QStringLiteral("Go To Mark"), QStringLiteral("Go To Mark")),
        localized(QStringLiteral("Go To Mark MIDI Description"),
                  QStringLiteral("Moves the playhead to a specific mark.\n0 = start of track, 127 = end of "
                                 "track\n1-126 = mark number\n")),
        std::move(block));
}

std::shared_ptr<PractyxMIDICommand> PractyxMIDICommand::midiCommandForMoveToTrackNumberWithBlock(Block block)
{
    return midiCommandWithDefaultController(
        54, true, localized(QStringLiteral("Go To Track"), QStringLiteral("Go To Track")),
        localized(QStringLiteral("Go To Track Description"),
                  QStringLiteral("Change to a specific track in the playlist.\n0 = ignored\n1-127 = track number")),
        std::move(block));
}

std::shared_ptr<PractyxMIDICommand> PractyxMIDICommand::midiCommandForVolumeWithBlock(Block block)
{
    // The false makes this assignment fixed: setController ignores every request and the stored
    // key is neither read nor written, so the command stays on controller 7.
    return midiCommandWithDefaultController(
        7, false, localized(QStringLiteral("Volume"), QStringLiteral("Volume")),
        localized(QStringLiteral("Volume Description"),
                  QStringLiteral("Adjust the master output gain.\n0 = mute\n127 = full volume")),
        std::move(block));
}

QList<std::shared_ptr<PractyxMIDICommand>> PractyxMIDICommand::midiCommandsForSelectMarkNumberWithBlock(Block block)
{
    QList<std::shared_ptr<PractyxMIDICommand>> commands;
    const QString format = localized(QStringLiteral("Select Mark Number"), QStringLiteral("Select Mark %d"));
    // Mark n gets default controller n + 110, so mark 3 is 113. The block is copied into each
    // command rather than moved, as all nine need it; it can tell them apart by the command it is
    // handed.
    for (int n = 1; n <= 9; ++n) {
        QString title = format;
        title.replace(QStringLiteral("%d"), QLocale().toString(n));
        commands << midiCommandWithDefaultController(int16_t(n + 110), true, title,
                                                     NSString_CVLDrawing::valueIsIgnoredLocalizedString(), block);
    }
    return commands;
}

QStringList PractyxMIDICommand::midiCommandLabels()
{
    static const QString kPitchClasses[12] = {
        QStringLiteral("C"),       QStringLiteral("C\u266F"), QStringLiteral("D"),       QStringLiteral("D\u266F"),
        QStringLiteral("E"),       QStringLiteral("F"),       QStringLiteral("F\u266F"), QStringLiteral("G"),
        QStringLiteral("G\u266F"), QStringLiteral("A"),       QStringLiteral("A\u266F"), QStringLiteral("B"),
    };
    QStringList labels;
    labels.reserve(256);
    for (int n = 0; n < 128; ++n)
        labels << QString::number(n);
    // The second half starts at index 128, so a note's label sits at note + 128. Note 60 gives 60
    // % 12 = 0 and 60 / 12 - 2 = 3, hence "C3" at index 188; note 127 gives "G8".
    for (int n = 0; n < 128; ++n)
        labels << kPitchClasses[n % 12] + QString::number(n / 12 - 2);
    return labels;
}

QImage PractyxMIDICommand::imageForControllerType(uint16_t type)
{
    const auto &table = midicommand::pictures();
    // A number without an entry returns a null image silently, whereas a glyph name with no
    // drawing routine is logged below.
    const auto found = table.constFind(type);
    if (found == table.constEnd())
        return {};
    const QColor colour = NSColor_AppColors::practyxStandardIconColor();
    if (found->image)
        return NSImage_CVLEnhancements::cvlImageWithColor(
            NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(found->image), QSizeF(20, 16), 2.0), colour);
    ImageDrawFunction routine = nullptr;
    // The drawing function comes back through the routine pointer and the natural size as the
    // result. The pointer starts out null, so a name that sets none is caught by the next test.
    const QSizeF size = PractyxMacButton::getDrawingFunctionForLabelType(QString::fromLatin1(found->glyph), &routine,
                                                                         nullptr, nullptr, nullptr);
    if (!routine) {
        pf::log("imageForControllerType", QStringLiteral("no glyph %1").arg(QString::fromLatin1(found->glyph)));
        return {};
    }
    return PractyxArtwork::glyphImage(routine, size, colour, 2.0);
}

void PractyxMIDICommand::setOwner(const std::weak_ptr<PractyxMidiController> &owner,
                                  std::shared_ptr<pf::UserDefaults> defaults)
{
    m_owner = owner;
    // Remembers that an owner was given, even if it is empty or has since gone. Without this flag
    // an expired owner would look like none set, and the command would ask the shared MIDI
    // controller about conflicts instead.
    m_ownerSet = true;
    m_defaults = std::move(defaults);
}

std::shared_ptr<pf::UserDefaults> PractyxMIDICommand::defaults() const
{
    return m_defaults ? m_defaults : pf::UserDefaults::standardUserDefaults();
}

const QString &PractyxMIDICommand::userDefaultsKey() const
{
    // Built from the default controller, so the key stays the same whatever is assigned. Changing
    // a command's default number would leave an earlier assignment behind under the old key, and
    // two customizable commands with the same default would share one.
    if (m_userDefaultsKey.isEmpty())
        m_userDefaultsKey = kUserDefaultsKeyFormat.arg(m_defaultController);
    return m_userDefaultsKey;
}

int16_t PractyxMIDICommand::peekController() const
{
    // Runs until a number is cached: first the stored assignment if customization is allowed, then
    // the default if that gave nothing usable.
    if (!m_controller) {
        if (m_allowsCustomization)
            m_controller = midicommand::storedController(defaults()->objectForKey(userDefaultsKey()));
        if (!m_controller)
            m_controller = m_defaultController;
        // Marks the derived values as out of date instead of refreshing them, since the conflict
        // walk reads commands through here and a refresh would start another walk from within it.
        m_derivedStale = true;
    }
    return *m_controller;
}

int16_t PractyxMIDICommand::controller() const
{
    const int16_t value = peekController();
    // The refresh is put off until somebody asks for the number or a value derived from it. It
    // changes members and announces them, which is why the const has to be cast away.
    if (m_derivedStale)
        const_cast<PractyxMIDICommand *>(this)->updateControllerDependentReadOnlyValues();
    return value;
}

void PractyxMIDICommand::setController(std::optional<int16_t> controller)
{
    if (!m_allowsCustomization)
        return;
    const int16_t value = controller.value_or(m_defaultController);
    // A number not read yet counts as different, so it is stored even if it equals the one in the
    // defaults. Going back to the default writes the default number rather than removing the key.
    if (!m_controller || *m_controller != value) {
        changeValueForKey(QStringLiteral("controller"), [&] { m_controller = value; });
        defaults()->setInteger(value, userDefaultsKey());
    }
    // Done even for an unchanged number, so that the conflict flag is worked out afresh.
    updateControllerDependentReadOnlyValues();
}

bool PractyxMIDICommand::isNoteOn() const
{
    (void)controller(); // reads the assignment and its derived values on first use
    return m_isNoteOn;
}

bool PractyxMIDICommand::isDefaultValue() const
{
    (void)controller(); // reads the assignment and its derived values on first use
    return m_isDefaultValue;
}

QString PractyxMIDICommand::label() const
{
    (void)controller(); // reads the assignment and its derived values on first use
    return m_label.value_or(QString());
}

void PractyxMIDICommand::updateControllerDependentReadOnlyValues()
{
    const int16_t value = peekController();
    // Cleared after peekController, which may set it on a first read, and before the announcements
    // below, so that a listener reading controller() does not start this refresh again.
    m_derivedStale = false;
    changeValue(QStringLiteral("isDefaultValue"), m_isDefaultValue, value == m_defaultController);
    QString text;
    bool note = false;
    // Bit 0x80 separates notes from control changes: 188 is note 60 and is labelled "C3", while 60
    // has the bit clear and is labelled "60".
    if (value & 0x80) {
        note = true;
        static const QStringList labels = midiCommandLabels();
        // A stored number may be any 16-bit value, so the index is checked: 384 has the bit set
        // but lies beyond the 256 labels, and gets an empty one.
        text = value >= 0 && value < labels.size() ? labels[value] : QString();
    } else {
        text = QString::number(value);
    }
    changeValue(QStringLiteral("isNoteOn"), m_isNoteOn, note);
    changeValueForKey(QStringLiteral("label"), [&] { m_label = text; });
    std::shared_ptr<PractyxMidiController> owner =
        m_ownerSet ? m_owner.lock() : PractyxMidiController::sharedPractyxMidiController();
    // Comes last, when the number and its derived values are settled. Without a living owner the
    // conflict flag keeps its previous value.
    if (owner)
        setInConflict(owner->isControllerInConflictForCommand(*this));
}

void PractyxMIDICommand::setInConflict(bool inConflict)
{
    // The pane refreshes on this announcement and sets every command's flag
    // again: an unchanged flag announced anew would refresh it for ever.
    if (inConflict == m_inConflict)
        return;
    // The title colour depends on the flag, so its change is wrapped around the flag's: readers of
    // either key learn of the one assignment inside.
    changeValueForKey(QStringLiteral("titleDisplayColor"),
                      [&] { changeValue(QStringLiteral("inConflict"), m_inConflict, inConflict); });
}

QColor PractyxMIDICommand::titleDisplayColor() const
{
    if (m_inConflict)
        return NSColor_AppColors::cvlColorWithRed(1.0, 0.2, 0.2, 1.0);
    return QApplication::palette().color(QPalette::Text);
}
