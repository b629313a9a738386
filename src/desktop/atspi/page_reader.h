// Reading a browser window's form controls through AT-SPI 2, the Linux
// desktops' accessibility interface: the browser publishes its page's tree on
// the accessibility bus (a D-Bus bus of its own), whatever the display is.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace listoria::atspi {

// An object on the accessibility bus: the bus name of the program that
// publishes it and its path there.
struct ObjectRef {
    std::string bus;
    std::string path;

    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// One run's notes, on the run's thread: the reader's calls block (each with
// a time limit) and need no event loop.
class PageReader {
public:
    PageReader();
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // Finds the top-level window whose accessible name is title and waits
    // (bounded) until its page's controls are on the bus: Chromium publishes
    // a page only once a client asked its window for something. False when
    // there is no accessibility bus, no such window on it or no page in it;
    // the notes of the last run are dropped either way. Right after the
    // switch was turned on, a window not on the bus yet is looked for again
    // at the first note (true until then).
    bool Watch(const std::string& title);
    // The switch was just turned on: a browser that joins the bus now
    // (Firefox, once its window is active) is waited for in the next run.
    void ExpectNewcomers() { expectNewcomers_ = true; }
    // Notes the control that has the focus in the watched window under key,
    // once the focus has moved off the control noted last onto one of the
    // kind (not one a back-tab passes on its way; a bounded wait:
    // the browser publishes a move a little after the key). A note that
    // cannot be taken is left out; after two in a row the run's noting ends,
    // so that a page that does not publish its focus costs a run little.
    void NoteFocused(std::size_t key, ControlKind kind);
    // The place (from 0) in its group of the control noted under key, where
    // it is a radio button that says so.
    std::optional<int> PlaceInGroup(std::size_t key);
    // What each noted control holds, in the order noted; a control that
    // cannot be read is left out. The notes end here.
    std::vector<NotedControl> Read();

private:
    // A radio button's place (from 0) in its group and the group's size.
    struct SetPlace {
        int index;
        int size;
    };
    struct Note {
        std::size_t key;
        ObjectRef control;
        unsigned role;
        std::optional<SetPlace> place;  // a radio button's, where the page says
    };
    struct Bus;

    std::optional<ObjectRef> FindWindow(const std::string& title);
    std::optional<SetPlace> PlaceInSet(const ObjectRef& control);
    // The window's page, waited for (bounded); awaitWindow: the window too.
    bool FindPage(const std::string& title, bool awaitWindow);
    std::optional<ControlState> ReadControl(const Note& note, std::optional<std::vector<ObjectRef>>& radios);

    std::unique_ptr<Bus> bus_;
    std::optional<ObjectRef> frame_;
    std::vector<Note> notes_;
    std::optional<ObjectRef> lastNoted_;
    int missedInARow_ = 0;
    bool expectNewcomers_ = false;
    std::optional<std::string> pendingTitle_;
};

}  // namespace listoria::atspi
