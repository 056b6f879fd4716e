#pragma once
// What the stereo-separation panel takes from the program: the current song's
// stereo-separation parameters, the player's live effect and the player's
// status, and word when any of them changes. The playback controller's side
// implements it and the program's start installs it; tests install fakes.
// Main thread only.
#include <functional>
#include <memory>

class CVLPlaybackParams;
class PXStereoSeparation;

class MacStereoSeparationProvider {
public:
    enum class Change {
        Song,   // another current song, its parameters replaced, or their bypass or mute changed
        Player, // the player or its status changed
    };
    using Observer = std::function<void(Change)>;

    virtual ~MacStereoSeparationProvider();

    // The current song's parameters; none without a current song.
    [[nodiscard]] virtual std::shared_ptr<CVLPlaybackParams> stereoSeparationPlaybackParams() = 0;
    // The player's effect; none before there is a player.
    [[nodiscard]] virtual std::shared_ptr<PXStereoSeparation> stereoSeparationEffect() = 0;
    // The player's status (4 playing); 0 without a player.
    [[nodiscard]] virtual int playerStatus() = 0;
    // Calls `observer` on the main thread after each change until the answer
    // is dropped.
    [[nodiscard]] virtual std::shared_ptr<void> observe(Observer observer) = 0;

    static void install(std::shared_ptr<MacStereoSeparationProvider> provider);
    [[nodiscard]] static std::shared_ptr<MacStereoSeparationProvider> installed();
};
