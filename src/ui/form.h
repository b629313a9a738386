// The main window as its handlers see it, whatever toolkit draws it: the
// listing held by the controls, the preset list, the preset name box and the
// modal message boxes. Each front end implements it on its own controls; the
// tests implement it on plain data. Every text crossing it is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_values.h"

namespace listoria::ui {

// The items of the preset list `now` and which one is selected (-1: none).
struct PresetList {
    std::vector<std::string> names;
    int selected = -1;

    // What the list shows: the selected item's name, or empty.
    const std::string& SelectedName() const {
        static const std::string kNone;
        return selected >= 0 && selected < static_cast<int>(names.size()) ? names[selected] : kNone;
    }

    friend bool operator==(const PresetList&, const PresetList&) = default;
};

class Form {
public:
    virtual ~Form() = default;

    // All 38 listing values as the controls hold them now.
    virtual ListingValues Listing() const = 0;
    virtual void SetListing(const ListingValues& values) = 0;

    // The preset list. Setting it never counts as the user's choice: no load follows.
    virtual PresetList Presets() const = 0;
    virtual void SetPresets(const PresetList& presets) = 0;

    // The text of the preset name box `settei_name`.
    virtual std::string PresetName() const = 0;
    virtual void SetPresetName(const std::string& name) = 0;

    // Modal boxes captioned with the application title, without icon. Inform
    // has one "OK" button; Confirm has "はい(&Y)" (the default) and
    // "いいえ(&N)" and is true only for "はい(&Y)".
    virtual void Inform(std::string_view text) = 0;
    virtual bool Confirm(std::string_view text) = 0;
    // The error box for an error that escaped an event handler: the error
    // icon, one "OK" button, the same caption.
    virtual void ShowError(std::string_view text) = 0;
};

}  // namespace listoria::ui
