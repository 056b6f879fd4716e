#pragma once
// The process-wide registry of named serial dispatch queues: created once under
// a key, looked up, suspended, resumed and dispatched to by that key.
#include "DispatchQueue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

class CVLDispatchManager {
public:
    using Queue = std::shared_ptr<pf::DispatchQueue>;
    using Block = std::function<void()>;
    // The dictionary holds queues under their keys and, under a key followed by
    // "_suspend", whether that queue is suspended.
    using Entry = std::variant<Queue, bool>;

    CVLDispatchManager();
    ~CVLDispatchManager();
    CVLDispatchManager(const CVLDispatchManager &) = delete;
    CVLDispatchManager &operator=(const CVLDispatchManager &) = delete;

    static CVLDispatchManager &sharedCVLDispatchManager();
    static const QString &mainQueueKey();

    Queue newQueueForKey(const QString &key);
    Queue queueForKey(const QString &key);
    void removeQueueForKey(const QString &key);
    QStringList queueKeys();

    void suspendQueueForKey(const QString &key);
    void resumeQueueForKey(const QString &key);

    void dispatchAsyncOnQueueForKey(const QString &key, Block block);
    void dispatchSyncOnQueueForKey(const QString &key, const Block &block);
    void dispatchAsyncOnMainQueue(Block block);
    void dispatchSyncOnMainQueue(const Block &block);

protected:
    // The caller holds the mutex for these.
    bool isSuspendedQueueWithKey(const QString &key) const;
    void setQueueWithKey(const QString &key, bool suspended);
    Queue doQueueForKey(const QString &key) const;
    void doSetQueue(const Queue &queue, const QString &key);
    static const pf::DispatchQueue *queueAsValue(const Queue &queue) { return queue.get(); }

private:
    std::mutex m_mutex;
    QHash<QString, Entry> m_dispatchQueueDictionary;
    QHash<const pf::DispatchQueue *, QString> m_reverseDispatchQueueDictionary;
};

// The identity stored on the main dispatch queue under itself. The program and
// the media-player library compute the same address (a C library function), so
// whichever loads first tags the queue and the other finds the tag in place.
const void *CVLMainQueueSpecificKey();
inline const void *const kCVLMainQueueSpecificKey = CVLMainQueueSpecificKey();

extern "C" void CVLPrefixSetup();

// Runs CVLPrefixSetup when the binary that contains this line is loaded, before
// main. Each deliverable (the program, the media-player library) places it in
// one of its own source files; a static library alone would not keep it.
#define CVL_PREFIX_SETUP_AT_LOAD()                                                                                     \
    __attribute__((constructor)) static void cvlPrefixSetupAtLoad()                                                    \
    {                                                                                                                  \
        CVLPrefixSetup();                                                                                              \
    }
