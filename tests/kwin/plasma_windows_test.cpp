// KWin's window management as the program binds and reads it, against a
// small in-process compositor that answers as KWin 6 does: a window asked
// for by its numeric id is only ever unmapped, versions 17 and 18 send their
// own events (stacking_order_changed_2, client_geometry), and a window's
// resource is the client's to destroy once it is unmapped. Checked for the
// versions KWin 5.27 (16) and 6.3 (18) offer and one newer than this code
// knows: the version bound, the windows listed by title, none asked for by
// number, and every resource destroyed on both sides.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/kwin/plasma_windows.h"
#include "desktop/wayland/connection.h"
#include "plasma-window-management-server-protocol.h"

namespace listoria::kwin {
namespace {

using namespace std::chrono_literals;
using wayland::Connection;

// Bounds on waits for things the other side is sure to do; generous, for a busy machine.
constexpr auto kWait = 20s;

class FakeKWin {
public:
    struct Window {
        std::uint32_t id;
        std::string uuid, title;
    };

    explicit FakeKWin(std::uint32_t version) : version_(version) {
        char dir[] = "/tmp/listoria-fake-kwin-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        runtime_ = dir;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        display_ = wl_display_create();
        socket_ = wl_display_add_socket_auto(display_);
        // The description as this compositor offers it (libwayland offers no
        // version above the description's: a newer KWin's is described as newer).
        offered_ = org_kde_plasma_window_management_interface;
        offered_.version = static_cast<int>(version_);
        wl_global_create(display_, &offered_, static_cast<int>(version_), this, &FakeKWin::BindManager);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        wakeSource_ = wl_event_loop_add_fd(wl_display_get_event_loop(display_), wake_, WL_EVENT_READABLE,
                                           &FakeKWin::OnWake, this);
        thread_ = std::thread([this] { wl_display_run(display_); });
    }

    ~FakeKWin() {
        Run([this] { wl_display_terminate(display_); });
        thread_.join();
        wl_event_source_remove(wakeSource_);
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        close(wake_);
        rmdir(runtime_.c_str());
    }

    const char* socket() const { return socket_; }

    // Runs fn on the compositor's thread and waits until it has run.
    void Run(std::function<void()> fn) {
        std::packaged_task<void()> task(std::move(fn));
        auto done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(&task);
        }
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) != sizeof one) std::abort();
        done.get();
    }

    void Map(const Window& window) {
        Run([&] {
            windows_.push_back(window);
            for (wl_resource* manager : managers_) Announce(manager, window);
            for (wl_resource* manager : managers_)
                if (wl_resource_get_version(manager) >= 17) org_kde_plasma_window_management_send_stacking_order_changed_2(manager);
        });
    }

    void Unmap(const std::string& uuid) {
        Run([&] {
            std::erase_if(windows_, [&](const Window& w) { return w.uuid == uuid; });
            std::lock_guard lock(mutex_);
            for (const Resource& resource : resources_)
                if (resource.uuid == uuid) org_kde_plasma_window_send_unmapped(resource.resource);
        });
    }

    // The version the client bound, 0 before it did.
    std::uint32_t bound() {
        std::lock_guard lock(mutex_);
        return bound_;
    }
    int numericAsks() {
        std::lock_guard lock(mutex_);
        return numericAsks_;
    }
    // The uuids of the window resources the client holds.
    std::multiset<std::string> held() {
        std::lock_guard lock(mutex_);
        std::multiset<std::string> uuids;
        for (const Resource& resource : resources_) uuids.insert(resource.uuid);
        return uuids;
    }
    bool WaitHeld(const std::multiset<std::string>& expected) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] {
            std::multiset<std::string> uuids;
            for (const Resource& resource : resources_) uuids.insert(resource.uuid);
            return uuids == expected;
        });
    }

private:
    struct Resource {
        wl_resource* resource;
        std::string uuid;
    };

    static FakeKWin& Of(wl_resource* resource) { return *static_cast<FakeKWin*>(wl_resource_get_user_data(resource)); }

    static int OnWake(int fd, std::uint32_t, void* data) {
        auto* self = static_cast<FakeKWin*>(data);
        std::uint64_t count;
        if (read(fd, &count, sizeof count) < 0) return 0;
        std::vector<std::packaged_task<void()>*> tasks;
        {
            std::lock_guard lock(self->mutex_);
            tasks.swap(self->tasks_);
        }
        for (auto* task : tasks) (*task)();
        return 0;
    }

    // As KWin: each window announced by number and, from version 13, by uuid.
    static void Announce(wl_resource* manager, const Window& window) {
        org_kde_plasma_window_management_send_window(manager, window.id);
        if (wl_resource_get_version(manager) >= 13)
            org_kde_plasma_window_management_send_window_with_uuid(manager, window.id, window.uuid.c_str());
    }

    static void BindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* self = static_cast<FakeKWin*>(data);
        wl_resource* manager = wl_resource_create(client, &self->offered_, static_cast<int>(version), id);
        static const struct org_kde_plasma_window_management_interface implementation = {
            [](wl_client*, wl_resource*, std::uint32_t) {},
            &FakeKWin::GetWindow,
            &FakeKWin::GetWindowByUuid,
        };
        wl_resource_set_implementation(manager, &implementation, self, [](wl_resource* resource) {
            std::erase(Of(resource).managers_, resource);
        });
        {
            std::lock_guard lock(self->mutex_);
            self->bound_ = version;
        }
        self->managers_.push_back(manager);
        for (const Window& window : self->windows_) Announce(manager, window);
    }

    // KWin 6's answer to the deprecated request.
    static void GetWindow(wl_client* client, wl_resource* manager, std::uint32_t id, std::uint32_t) {
        FakeKWin& self = Of(manager);
        {
            std::lock_guard lock(self.mutex_);
            ++self.numericAsks_;
        }
        wl_resource* window = self.NewWindow(client, manager, id, "");
        org_kde_plasma_window_send_unmapped(window);
        org_kde_plasma_window_send_initial_state(window);
    }

    static void GetWindowByUuid(wl_client* client, wl_resource* manager, std::uint32_t id, const char* uuid) {
        FakeKWin& self = Of(manager);
        wl_resource* resource = self.NewWindow(client, manager, id, uuid);
        const auto found = std::find_if(self.windows_.begin(), self.windows_.end(),
                                        [&](const Window& w) { return w.uuid == uuid; });
        if (found == self.windows_.end()) {
            org_kde_plasma_window_send_unmapped(resource);
        } else {
            org_kde_plasma_window_send_title_changed(resource, found->title.c_str());
            org_kde_plasma_window_send_state_changed(resource, 0);
            org_kde_plasma_window_send_geometry(resource, 10, 20, 300, 200);
            if (wl_resource_get_version(resource) >= 18)
                org_kde_plasma_window_send_client_geometry(resource, 10, 57, 300, 163);
        }
        org_kde_plasma_window_send_initial_state(resource);
    }

    wl_resource* NewWindow(wl_client* client, wl_resource* manager, std::uint32_t id, const char* uuid) {
        const int version = std::min(wl_resource_get_version(manager), org_kde_plasma_window_interface.version);
        wl_resource* resource = wl_resource_create(client, &org_kde_plasma_window_interface, version, id);
        static const auto implementation = [] {
            struct org_kde_plasma_window_interface requests {};
            requests.set_state = [](wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {};
            requests.destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); };
            return requests;
        }();
        wl_resource_set_implementation(resource, &implementation, this, [](wl_resource* resource) {
            FakeKWin& self = Of(resource);
            std::lock_guard lock(self.mutex_);
            std::erase_if(self.resources_, [&](const Resource& r) { return r.resource == resource; });
            self.changed_.notify_all();
        });
        std::lock_guard lock(mutex_);
        resources_.push_back({resource, uuid});
        changed_.notify_all();
        return resource;
    }

    const std::uint32_t version_;
    wl_interface offered_;
    std::string runtime_;
    wl_display* display_ = nullptr;
    const char* socket_ = nullptr;
    int wake_ = -1;
    wl_event_source* wakeSource_ = nullptr;
    std::thread thread_;
    std::vector<Window> windows_;        // compositor thread
    std::vector<wl_resource*> managers_;  // compositor thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::packaged_task<void()>*> tasks_;  // mutex_
    std::vector<Resource> resources_;                 // mutex_: window resources not yet destroyed
    std::uint32_t bound_ = 0;                         // mutex_
    int numericAsks_ = 0;                             // mutex_
};

std::vector<std::string> Titles(const std::vector<TopLevelWindow>& windows) {
    std::vector<std::string> titles;
    for (const auto& window : windows) titles.push_back(window.title);
    return titles;
}

struct VersionCase {
    std::uint32_t offered, bound;
};

class PlasmaWindowsTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PlasmaWindowsTest, ListsWindowsAskedByUuidAndDestroysTheirResources) {
    const VersionCase c = GetParam();
    FakeKWin kwin(c.offered);
    kwin.Map({7, "{aaaa-1}", "出品ページ"});
    kwin.Map({8, "{aaaa-2}", "Another window"});

    auto connection = Connection::Open(kwin.socket());
    ASSERT_TRUE(connection);
    org_kde_plasma_window_management* manager = PlasmaWindows::Bind(*connection);
    ASSERT_TRUE(manager);
    std::optional<PlasmaWindows> windows(std::in_place, manager);
    connection->Start();
    const auto until = [] { return std::chrono::steady_clock::now() + kWait; };
    const auto listed = [&](std::vector<std::string> expected) {
        return connection->WaitUntil(until(), [&] { return Titles(windows->Windows()) == expected; });
    };

    ASSERT_TRUE(listed({"出品ページ", "Another window"})) << "offered " << c.offered;
    EXPECT_EQ(kwin.bound(), c.bound);
    kwin.Map({7, "{aaaa-3}", "A newer window"});  // KWin's numeric ids are reused
    ASSERT_TRUE(listed({"出品ページ", "Another window", "A newer window"}));

    // An unmapped window leaves the list, and its resource is destroyed on both sides.
    kwin.Unmap("{aaaa-2}");
    ASSERT_TRUE(listed({"出品ページ", "A newer window"}));
    EXPECT_TRUE(kwin.WaitHeld({"{aaaa-1}", "{aaaa-3}"})) << "held: " << kwin.held().size();

    // Let go, the program leaves no resource behind, and the compositor never refused a request.
    connection->Call([&] {
        windows.reset();
        connection->Roundtrip();
    });
    EXPECT_FALSE(connection->Broken());
    EXPECT_TRUE(kwin.WaitHeld({})) << "held: " << kwin.held().size();
    EXPECT_EQ(kwin.numericAsks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, PlasmaWindowsTest,
                         ::testing::Values(VersionCase{13, 13}, VersionCase{16, 16},  // KWin 5.27
                                           VersionCase{18, 18},                      // KWin 6.3
                                           VersionCase{20, 18}),                     // newer than this code knows
                         [](const auto& info) { return "offered" + std::to_string(info.param.offered); });

TEST(PlasmaWindowsBindTest, RefusesAManagementWithoutUuids) {
    FakeKWin kwin(12);
    auto connection = Connection::Open(kwin.socket());
    ASSERT_TRUE(connection);
    EXPECT_EQ(PlasmaWindows::Bind(*connection), nullptr);
    EXPECT_EQ(kwin.bound(), 0u);
}

}  // namespace
}  // namespace listoria::kwin
