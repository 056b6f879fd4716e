// The marks the engine reports and the marks the loop is tied to.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLStoredValues.h"

#include <utility>

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;

// The stored mark an engine mark wraps; nil and the null placeholder give none.
std::shared_ptr<CVLAudioMark> storedMarkOf(const QVariantMap &change)
{
    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
    if (pf::isNilOrNull(value))
        return nullptr;
    // Owning the stored mark itself: the engine's mark may hold it through
    // a share of its song's list, which a weak reference would follow.
    if (auto engineMark = pf::objectFromVariant<CVLAudioPlaybackMark>(value))
        return engineMark->audioMark()
                   ? std::static_pointer_cast<CVLAudioMark>(engineMark->audioMark()->shared_from_this())
                   : nullptr;
    return pf::objectFromVariant<CVLAudioMark>(value);
}

} // namespace

void AudioPlaybackController::observeEngine()
{
    using Setter = void (APC::*)(const Mark &);
    struct Row {
        const char *key;
        Setter set;
    };
    // Delivered in place on the engine's threads; the setters hop to the main thread.
    for (const Row &row :
         {Row{"currentMark", &APC::setAudioMarkCurrent}, Row{"currentTimeMark", &APC::setAudioMarkForCurrentTime},
          Row{"segueMark", &APC::setAudioMarkForSegueControls}, Row{"upNextMark", &APC::doSetAudioMarkUpNext},
          Row{"currentNonLoopMark", &APC::setAudioMarkCurrentNonLoop},
          Row{"currentLoopMark", &APC::setAudioMarkCurrentLoop}, Row{"loopStartMark", &APC::doSetAudioMarkForLoopA},
          Row{"loopEndMark", &APC::doSetAudioMarkForLoopB}}) {
        const Setter set = row.set;
        m_kvoManager->addKvoWithObject(
            m_engine, this, QString::fromLatin1(row.key), pf::KeyValueObservingOptionNew,
            [set](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                auto c = controllerOf(o);
                if (!c)
                    return;
                const Mark mark = storedMarkOf(change);
                c->onMain([set, mark](APC &self) { (self.*set)(mark); });
            });
    }
    // The trainer's message moves to the main queue itself.
    m_kvoManager->addKvoWithObject(
        m_engine, this, CVLAudioPlaybackEngine::kLoopTrainerRepetitionsRemainingKey, 0, CVLKVOBlockMethodInPlace,
        nullptr, [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = controllerOf(o))
                c->loopTrainerMessageTimerStart();
        });
    m_kvoManager->addKvoWithObject(
        m_engine, this, CVLAudioPlaybackEngine::kPrevSongThresholdTimeKey, 0, CVLKVOBlockMethodMainAsync, nullptr,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = controllerOf(o))
                c->updateNextPreviousItemExists();
        });
}

void AudioPlaybackController::onMain(std::function<void(AudioPlaybackController &)> work)
{
    if (pf::DispatchQueue::isMainThread()) {
        work(*this);
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

// While a new song is taken over, the mark keys announce even an equal mark:
// the views rebuild their selection from the announcement.
void AudioPlaybackController::setMarkAnnounced(const QString &key, Mark &field, const Mark &mark)
{
    if (mark == field && !m_currentItemLocalDataChanging)
        return;
    willChangeValueForKey(key);
    field = mark;
    didChangeValueForKey(key);
}

void AudioPlaybackController::setAudioMarkCurrent(const Mark &mark)
{
    if (mark == m_audioMarkCurrent && !m_currentItemLocalDataChanging)
        return;
    willChangeValueForKey(Keys::audioMarkCurrent);
    m_audioMarkCurrent = mark;
    if (const auto song = m_currentItemLocalData)
        song->cvlPerformBlockAndWait([this] { updateAudioMarkSelectedByUser(); });
    else
        updateAudioMarkSelectedByUser();
    didChangeValueForKey(Keys::audioMarkCurrent);
}

void AudioPlaybackController::setAudioMarkForCurrentTime(const Mark &mark)
{
    setMarkAnnounced(Keys::audioMarkForCurrentTime, m_audioMarkForCurrentTime, mark);
}

void AudioPlaybackController::setAudioMarkForSegueControls(const Mark &mark)
{
    changeValue(Keys::audioMarkForSegueControls, m_audioMarkForSegueControls, mark);
}

void AudioPlaybackController::setAudioMarkCurrentNonLoop(const Mark &mark)
{
    if (mark == m_audioMarkCurrentNonLoop)
        return;
    changeValue(Keys::audioMarkCurrentNonLoop, m_audioMarkCurrentNonLoop, mark);
    if (!m_currentItemLocalDataChanging)
        updateCanDeleteAudioMark();
}

void AudioPlaybackController::setAudioMarkCurrentLoop(const Mark &mark)
{
    if (mark == m_audioMarkCurrentLoop)
        return;
    changeValue(Keys::audioMarkCurrentLoop, m_audioMarkCurrentLoop, mark);
    // The loop the playhead is in is the one the delete-loop command removes.
    setCanDeleteLoopMark(mark);
}

void AudioPlaybackController::doSetAudioMarkUpNext(const Mark &mark)
{
    if (!setOwn(Keys::audioMarkUpNext, m_audioMarkUpNext, mark))
        return;
    for (const Proxy &proxy : std::as_const(m_sortedAudioMarkProxyArray))
        proxy->audioMarkUpNextChanged(mark);
}

void AudioPlaybackController::setAudioMarkForLoopA(const Mark &mark)
{
    if (m_engine)
        m_engine->setLoopStartMark(mark);
}

void AudioPlaybackController::setAudioMarkForLoopB(const Mark &mark)
{
    if (m_engine)
        m_engine->setLoopEndMark(mark);
}

void AudioPlaybackController::doSetAudioMarkForLoopA(const Mark &mark)
{
    (void)setOwn(Keys::audioMarkForLoopA, m_audioMarkForLoopA, mark); // announced if changed
}

void AudioPlaybackController::doSetAudioMarkForLoopB(const Mark &mark)
{
    (void)setOwn(Keys::audioMarkForLoopB, m_audioMarkForLoopB, mark); // announced if changed
}

void AudioPlaybackController::setAudioMarkSecondarySelect(const Mark &mark)
{
    setAudioMarkSecondarySelect(mark, true);
}

// Marks leaving the current song: the loop and the secondary selection let go
// of them before they go; the user's selection only stops counting as theirs.
void AudioPlaybackController::currentSongMarksChanged(const QVariantMap &change)
{
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    if (kind == pf::KeyValueChangeInsertion && !change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool())
        currentSongMarksInserted();
    if (kind != pf::KeyValueChangeRemoval)
        return;
    const QVariantList removed = change.value(pf::kKeyValueChangeOldKey).toList();
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    for (const QVariant &item : removed) {
        const auto mark = pf::objectFromVariant<CVLAudioMark>(item);
        if (!mark)
            continue;
        if (prior) {
            if (mark == m_audioMarkForLoopA)
                setAudioMarkForLoopA(nullptr);
            if (mark == m_audioMarkForLoopB)
                setAudioMarkForLoopB(nullptr);
            if (mark == m_audioMarkSecondarySelect)
                setAudioMarkSecondarySelect(nullptr);
        } else if (mark == m_audioMarkSelectedByUser) {
            setAudioMarkSelectedByUserSetByUser(false);
        }
    }
    if (!prior && !removed.isEmpty())
        resetCurrentItemSortedAudioMarkArray();
}

void AudioPlaybackController::currentSongMarksInserted()
{
    resetCurrentItemSortedAudioMarkArray();
}

// ---- sorted marks and their rows ----

void AudioPlaybackController::setSortedAudioMarkArray(const QList<Mark> &marks)
{
    if (marks == m_sortedAudioMarkArray)
        return;
    willChangeValueForKey(Keys::sortedAudioMarkArray);
    m_sortedAudioMarkArray = marks;
    didChangeValueForKey(Keys::sortedAudioMarkArray);
    updateAutoLoopEnabled();
    updateSortedAudioMarkProxyArray();
    updateLoopAdjustProperties();
    updateAudioMarkSelectedByUser();
    if (!m_currentItemLocalDataChanging)
        updateCanSkipToMarksBooleans();
    updateLoopControlPositionsForce(true);
}

namespace {

// What the mark rows show of the controller.
CVLAudioMarkProxy::Shown shownOnRows(APC &c)
{
    return {std::static_pointer_cast<APC>(c.shared_from_this()),
            c.mediaPanMode(),
            c.inputPanMode(),
            c.audioMarkUpNext(),
            CVLAudioMarkProxy::secondarySelectionOf(c),
            c.markSelectionMode()};
}

} // namespace

void AudioPlaybackController::updateSortedAudioMarkProxyArray()
{
    // New rows are made showing the controller's state; only reused ones are brought up to date.
    const auto shown = shownOnRows(*this);
    const QList<Proxy> *current = &m_sortedAudioMarkProxyArray;
    KeptRows leaving;
    const bool switched = m_rowsSong != m_currentItemLocalData;
    if (switched) {
        leaving = {m_rowsSong, m_sortedAudioMarkProxyArray};
        if (m_currentItemLocalData && m_keptRows.song == m_currentItemLocalData)
            current = &m_keptRows.rows;
        m_rowsSong = m_currentItemLocalData;
    }
    // The rows of another song hold none of this song's marks (a mark
    // belongs to one song): only a leading Segue row may be taken over, and
    // indexing a thousand rows by mark to find none is skipped.
    QList<Proxy> segueRowOnly;
    if (switched && current == &m_sortedAudioMarkProxyArray) {
        if (!current->isEmpty() && current->front() && current->front()->isSegueRow())
            segueRowOnly.append(current->front());
        current = &segueRowOnly;
    }
    QList<Proxy> reused;
    const auto rows = CVLAudioMarkProxy::proxyArrayForSegueParams(m_segue ? seguePlaybackParams() : nullptr,
                                                                  m_sortedAudioMarkArray, *current, shown, &reused);
    if (switched) {
        // The rows of the song before last go first, in order; those made
        // together hold their marks through one share of the sorted list.
        pf::ManagedObject::letGoInOrder(m_keptRows.rows);
        m_keptRows = leaving.song ? std::move(leaving) : KeptRows{};
    }
    if (rows == m_sortedAudioMarkProxyArray)
        return;
    updateAudioMarkProxyProperties(reused);
    // New rows started out showing the selection, and reused ones were just shown it.
    installSortedAudioMarkProxyArray(rows, shown.secondary);
}

void AudioPlaybackController::setSortedAudioMarkProxyArray(const QList<Proxy> &proxies)
{
    if (proxies == m_sortedAudioMarkProxyArray)
        return;
    updateAudioMarkProxyProperties(proxies);
    installSortedAudioMarkProxyArray(proxies, CVLAudioMarkProxy::secondarySelectionOf(*this));
}

void AudioPlaybackController::updateAudioMarkProxyProperties(const QList<Proxy> &proxies)
{
    const auto shown = shownOnRows(*this);
    for (const Proxy &proxy : proxies)
        proxy->show(shown);
}

void AudioPlaybackController::updateAudioMarkProxySecondarySelection()
{
    auto selection = CVLAudioMarkProxy::secondarySelectionOf(*this);
    if (selection == m_rowsSecondarySelection)
        return;
    // Const: the list may be shared with the kept rows, and a walk for
    // writing would copy it first.
    for (const Proxy &proxy : std::as_const(m_sortedAudioMarkProxyArray))
        proxy->setupSecondarySelection(selection);
    m_rowsSecondarySelection = std::move(selection);
}

void AudioPlaybackController::installSortedAudioMarkProxyArray(const QList<Proxy> &proxies,
                                                               const CVLAudioMarkProxy::SecondarySelection &shown)
{
    willChangeValueForKey(Keys::sortedAudioMarkProxyArray);
    m_sortedAudioMarkProxyArray = proxies;
    m_rowsSecondarySelection = shown;
    didChangeValueForKey(Keys::sortedAudioMarkProxyArray);
}

namespace {

// The song's marks along the chain they keep in time order (the marks mend it
// on every move), when the chain is whole; empty otherwise. Walking it reads
// each mark's links once, where sorting compares stored values n log n times.
// Each mark's time goes into `times` on the way (which holds them only when
// a chain is returned): its memory is being brought in for the links anyway,
// and the loop controls' limits need every time.
QList<std::shared_ptr<CVLAudioMark>> marksAlongTheirChain(const CVLMediaItemLocalData &song, std::vector<double> &times)
{
    // The song's own list, shared rather than copied mark by mark: only the
    // head is needed from it, and its size.
    const QList<pf::ManagedObjectRef> all = song.objectsForKey(CVLMediaItemLocalData::Keys::audioMark);
    // The links are read by position: a song switch walks every mark.
    CVLAudioMarkReader reader;
    // The links are each other's inverse, so a chain from the first mark
    // without a predecessor that reaches every mark is the only one; a second
    // head would leave marks out of it. The search stops at the first head.
    std::shared_ptr<CVLAudioMark> head;
    for (const auto &object : all) {
        const auto *mark = object ? CVLStoredValues::asModelClass<CVLAudioMark>(*object) : nullptr;
        if (mark && !reader.previousAudioMark(*mark)) {
            head = std::static_pointer_cast<CVLAudioMark>(object);
            break;
        }
    }
    QList<std::shared_ptr<CVLAudioMark>> chain;
    chain.reserve(all.size());
    times.reserve(size_t(all.size()));
    // Each step waits on the links of the mark the last one found; the walk
    // visits every mark of the list, so asking for the list's marks a few
    // places ahead brings the links in before the walk needs them (all the
    // sooner when the list is in time order, as marks are mostly added).
    constexpr qsizetype kObjectAhead = 6, kStorageAhead = 4, kRelationsAhead = 2;
    const auto hint = [&](qsizetype at, auto &&how) {
        if (at < all.size() && all[at]) {
            if (const auto *mark = CVLStoredValues::asModelClass<CVLAudioMark>(*all[at]))
                how(*mark);
        }
    };
    const auto storage = [&reader](const CVLAudioMark &m) {
        m.hintStorageAhead(reader.timeAttribute(m), reader.nextRelationship(m));
    };
    const auto relations = [&reader](const CVLAudioMark &m) { reader.hintNextAhead(m); };
    // The objects themselves are asked for unread: naming their class would
    // wait for them.
    const auto object = [&](qsizetype at) {
        if (at < all.size())
            pf::ManagedObject::hintObjectAhead(all[at].get());
    };
    for (qsizetype i = 0; i < kObjectAhead; ++i)
        object(i);
    for (auto mark = std::move(head); mark;) {
        if (chain.size() == all.size())
            return {}; // a cycle
        const qsizetype at = chain.size();
        object(at + kObjectAhead);
        hint(at + kStorageAhead, storage);
        hint(at + kRelationsAhead, relations);
        auto next = reader.nextAudioMark(*mark);
        times.push_back(reader.time(*mark));
        chain.append(std::move(mark)); // one reference per mark, the list's
        mark = std::move(next);
    }
    return chain.size() == all.size() ? chain : QList<std::shared_ptr<CVLAudioMark>>{};
}

} // namespace

QList<AudioPlaybackController::Mark> AudioPlaybackController::walkedChain(const Song &song)
{
    const QList<pf::ManagedObjectRef> list = song->objectsForKey(CVLMediaItemLocalData::Keys::audioMark);
    // Read before the walk, so that a change during it tells next time.
    const quint64 changes = list.isEmpty() ? 0 : list.first()->entity().changeCount();
    for (auto &walked : m_walkedChains)
        if (walked.song == song && walked.changes == changes && walked.list == list) {
            std::swap(walked, m_walkedChains[0]);
            return m_walkedChains[0].chain;
        }
    std::vector<double> times;
    QList<Mark> marks = marksAlongTheirChain(*song, times);
    // A broken chain is sorted again, which also mends it (and so changes the
    // marks: the order is read again next time); its walk read no times.
    if (marks.isEmpty()) {
        times.clear();
        for (const auto &object : CVLMediaItemLocalData_Enhancements::mutableSortedAudioMarkArrayAscending(*song, true))
            if (auto mark = std::dynamic_pointer_cast<CVLAudioMark>(object))
                marks.append(mark);
    }
    if (m_walkedChains[0].song != song) {
        pf::ManagedObject::letGoInOrder(m_walkedChains[1].chain, [](const CVLAudioMark &mark) { return &mark; });
        m_walkedChains[1] = std::move(m_walkedChains[0]);
    }
    m_walkedChains[0] = {song, list, changes, marks, std::move(times)};
    return marks;
}

const std::vector<double> *AudioPlaybackController::walkedTimesOf(const QList<Mark> &marks) const
{
    const WalkedChain &walked = m_walkedChains[0];
    // The marks the walk found, in its order (mostly the very list it made),
    // and no mark changed since the walk began.
    if (marks.isEmpty() || !marks.first() || walked.times.size() != size_t(marks.size()) ||
        walked.changes != marks.first()->entity().changeCount())
        return nullptr;
    if (walked.chain.constData() != marks.constData() && walked.chain != marks)
        return nullptr;
    return &walked.times;
}

void AudioPlaybackController::doResetCurrentItemSortedAudioMarkArray()
{
    QList<Mark> marks;
    if (const auto song = m_currentItemLocalData)
        marks = walkedChain(song);
    m_currentItemSortedAudioMarkArray = marks;
    setSortedAudioMarkArray(marks);
}

void AudioPlaybackController::resetCurrentItemSortedAudioMarkArray()
{
    const auto song = m_currentItemLocalData;
    if (!song) {
        doResetCurrentItemSortedAudioMarkArray();
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    song->cvlPerformBlock([weak] {
        if (auto self = weak.lock())
            self->doResetCurrentItemSortedAudioMarkArray();
    });
}
