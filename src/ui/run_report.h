// What the seller is told after a transfer run that did not deliver the whole
// listing: why and where it stopped, and which fields' texts the page never
// read. One text table for every front end.
#pragma once

#include <cstddef>
#include <string>

#include "transfer/plan.h"
#include "transfer/player.h"

namespace listoria::ui {

// A listing value's field as the window names it: its label, or for a radio
// group (which has none) its two choices.
std::string FieldLabel(std::size_t value);

// The message for a run's outcome; empty when it delivered everything, so
// that such a run ends silently. radioPairsUnsure: the page's browser enters
// radio pairs where the plan's moves do not expect it, so every pair the run
// reached is named for the seller to check.
std::string RunReport(const PlayOutcome& outcome, const Plan& plan, const StepStarts& steps,
                      bool radioPairsUnsure = false);

}  // namespace listoria::ui
