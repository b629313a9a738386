// One transfer at a time for the user, across every window of the program:
// two runs typing into the browser at once would mix their listings.
#pragma once

#include <memory>

namespace listoria::ui {

class RunLock {
public:
    virtual ~RunLock() = default;
};

// The lock, held until the object goes; nullptr while another window of the
// program holds it. When the lock itself cannot be made (no place for it),
// the run is not held back: an object that holds nothing.
std::unique_ptr<RunLock> TryLockRun();

}  // namespace listoria::ui
