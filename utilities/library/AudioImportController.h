#pragma once
// The copy of a song's source into the library, as the library asks for it.
// The import subsystem, which sits above the library, does the copying: it
// installs its work as the handler at start. Until then (and in tests, which
// record what is handed on) the handler is whatever was set, or nothing.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class CVLMediaItemLocalData;

class AudioImportController {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    // Takes a song that passed the refusals, with the file name to copy to
    // (null: the song's own). Runs on the caller's thread; must not block.
    using ImportHandler = std::function<void(const Song &song, const QString &fileName)>;

    static AudioImportController &sharedAudioImportController();

    // Answers at once: NO for no song, for a song whose import is already
    // being tracked and for a song whose import status is not 1 (not
    // imported); otherwise the song is tracked, handed to the handler, and
    // the answer is YES. Callers need not act on the answer.
    [[nodiscard]] bool import(const Song &song, const QString &fileName);
    // The song's import ended (done, failed or cancelled): it may be imported again.
    void importDidEnd(const Song &song);
    [[nodiscard]] bool isTrackingImportForSong(const Song &song) const;

    // Replaces the handler; answers the one it replaced.
    ImportHandler setImportHandler(ImportHandler handler);

private:
    [[nodiscard]] bool trackedLocked(const Song &song) const;

    mutable std::mutex m_mutex;
    ImportHandler m_handler;
    // Held weakly: a deleted song's tracker never stands for a later song at its address.
    std::map<const CVLMediaItemLocalData *, std::weak_ptr<CVLMediaItemLocalData>> m_tracked;
};
