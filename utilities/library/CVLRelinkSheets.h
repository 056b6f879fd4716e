#pragma once
// The two sheets that let the user give a song a new source: the song
// locator and the music-library song selector. The library browser, which
// sits above the library, builds them and installs itself here at start; the
// library shows them as sheets and ends them. Without an installation the
// library shows neither.
#include <QString>

#include <functional>
#include <memory>

class CVLIMediaItem;
class CVLMediaController;
class CVLMediaItemLocalData;

namespace pf::ui {
class WindowController;
}

class CVLRelinkSheets {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    using MediaItem = std::shared_ptr<CVLIMediaItem>;

    // What the selector shows above its list.
    struct SelectorValues {
        QString prompt;
        QString title;
        QString artist;
        QString album;
        QString duration;
    };

    virtual ~CVLRelinkSheets() = default;
    // A new locator for the song; its buttons call back into `library`.
    virtual std::shared_ptr<pf::ui::WindowController> songLocator(const std::shared_ptr<CVLMediaController> &library,
                                                                  const Song &song) = 0;
    // A new selector showing the values; `chosen` gets the item the user selected.
    virtual std::shared_ptr<pf::ui::WindowController> songSelector(const SelectorValues &values,
                                                                   std::function<void(const MediaItem &)> chosen) = 0;

    static void install(std::shared_ptr<CVLRelinkSheets> sheets);
    static std::shared_ptr<CVLRelinkSheets> installed();
};
