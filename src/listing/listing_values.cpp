/*
 * Holds one listing as two parallel arrays, texts and numbers, both indexed by position in
 * kValueTable. Each accessor asserts that the entry's kind matches the call. With asserts compiled
 * out, at() still throws std::out_of_range on a bad index.
 */
#include "listing/listing_values.h"

#include <algorithm>
#include <cassert>

namespace listoria {

ListingValues::ListingValues() {
    // Numbers take the table's start, so con19 begins at -1 and sleep_time at 1; texts begin
    // empty.
    for (std::size_t i = 0; i < kValueCount; ++i) numbers_[i] = kValueTable[i].start;
}

const std::string& ListingValues::Text(std::size_t index) const {
    assert(kValueTable.at(index).kind == ValueKind::Text ||
           kValueTable.at(index).kind == ValueKind::MultiLineText);
    return texts_.at(index);
}

void ListingValues::SetText(std::size_t index, std::string text) {
    assert(kValueTable.at(index).kind == ValueKind::Text ||
           kValueTable.at(index).kind == ValueKind::MultiLineText);
    texts_.at(index) = std::move(text);
}

bool ListingValues::Flag(std::size_t index) const {
    assert(kValueTable.at(index).kind == ValueKind::Flag);
    return numbers_.at(index) != 0;
}

void ListingValues::SetFlag(std::size_t index, bool checked) {
    assert(kValueTable.at(index).kind == ValueKind::Flag);
    numbers_.at(index) = checked ? 1 : 0;
}

int ListingValues::Index(std::size_t index) const {
    assert(kValueTable.at(index).kind == ValueKind::Choice ||
           kValueTable.at(index).kind == ValueKind::Radio);
    return numbers_.at(index);
}

// An out-of-range value is adjusted, not refused. With two radio items last is 1, so 5 is stored
// as 1; with the six items of con25 last is 5, so 6 is stored as -1.
void ListingValues::SetIndex(std::size_t index, int value) {
    const ValueSpec& spec = kValueTable.at(index);
    assert(spec.kind == ValueKind::Choice || spec.kind == ValueKind::Radio);
    const int last = static_cast<int>(spec.items.size()) - 1;
    if (spec.kind == ValueKind::Radio)
        numbers_[index] = std::clamp(value, -1, last);
    else
        numbers_[index] = (value >= 0 && value <= last) ? value : -1;
}

}  // namespace listoria
