/*
 * Both ways of asking for a system music player answer a null pointer.
 */
#include "CVLIMusicPlayerController.h"

std::shared_ptr<CVLIMusicPlayerController> CVLIMusicPlayerController::systemMusicPlayer()
{
    return nullptr;
}

std::shared_ptr<CVLIMusicPlayerController> CVLIMusicPlayerController::applicationMusicPlayer()
{
    return nullptr;
}
