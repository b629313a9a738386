#include "desktop/atspi/reading_desktop.h"

#include <utility>

namespace listoria::atspi {

// The base keeps a reference to the object typing_ then owns.
ReadingDesktop::ReadingDesktop(std::unique_ptr<Desktop> typing)
    : ForwardingDesktop(*typing), typing_(std::move(typing)) {}

bool ReadingDesktop::WatchControls(WindowId window) {
    for (const TopLevelWindow& shown : real_.Windows())
        if (shown.id == window) return reader_.Watch(shown.title);
    return false;
}

}  // namespace listoria::atspi
