// The receipt of a run: what the page's fields hold once the run is over,
// read back where the desktop can see into the page, against what the run's
// steps meant them to hold. Typing blind, a run only knows what it sent; the
// receipt tells the seller which field came out otherwise.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "desktop/desktop.h"
#include "listing/listing_values.h"

namespace listoria {

// What the run's step for the listing value means its field to hold; nullopt
// where the step leaves the field as the page had it (an empty text is not
// pasted) or no step sets the value (the transfer speed).
std::optional<ControlState> IntendedState(const ListingValues& values, std::size_t value);

// The fields read back (noted under their listing values), and those among
// them that hold something else than the run meant.
struct Receipt {
    std::vector<std::size_t> read{};        // in the order read
    std::vector<NotedControl> differing{};  // with what the page holds

    friend bool operator==(const Receipt&, const Receipt&) = default;
};

// Compares each reading with the listing. Texts are compared with their line
// breaks made alike (a page may hold LF where the listing has CR LF). A
// reading of another kind than its field's, or with nothing in it, differs.
Receipt CompareWithListing(const ListingValues& values, const std::vector<NotedControl>& readings);

}  // namespace listoria
