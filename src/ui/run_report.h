// What the seller is told after a transfer run that did not deliver the whole
// listing: why and where it stopped, and which fields' texts the page never
// read. One text table for every front end.
#pragma once

#include <cstddef>
#include <string>

#include "transfer/plan.h"
#include "transfer/player.h"
#include "transfer/receipt.h"

namespace listoria::ui {

// A listing value's field as the window names it: its label, or for a radio
// group (which has none) its two choices.
std::string FieldLabel(std::size_t value);

// How a field read back after a run is shown: a text in brackets (its start
// when long), a box as ticked or not, a list or radio pair by its item.
std::string HeldText(std::size_t value, const ControlState& held);

// The message for a run's outcome; empty when it delivered everything, so
// that such a run ends silently. radioPairsUnsure: the page's browser enters
// radio pairs where the plan's moves do not expect it, so every pair the run
// reached is named for the seller to check, unless the receipt read it back.
// receipt: the fields read back after the run, when the page could be read;
// every field that holds something else is named with what it holds.
std::string RunReport(const PlayOutcome& outcome, const Plan& plan, const StepStarts& steps,
                      bool radioPairsUnsure = false, const Receipt* receipt = nullptr);

}  // namespace listoria::ui
