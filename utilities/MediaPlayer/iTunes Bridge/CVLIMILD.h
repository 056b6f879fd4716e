#pragma once
// A song of the program as the bridge receives it from the library controller.
// The bridge only hands it back to the controller's status question; it never
// asks the song itself. Header-only, so that the store can answer it without
// linking the bridge.
#include <QVariant>

class CVLIMILD {
public:
    virtual ~CVLIMILD() = default;
    // The song's import status (0 to 10) as a number.
    virtual QVariant importStatus() const = 0;
};
