// Start-up benchmark: the program against the one-label Qt window of
// startup_reference.cpp, both started in a folder whose list/ holds the
// presets, on a private Xvfb. Each is timed from its start to its window's map
// and to the first drawing into that window (the X server's damage report, on
// the server's clock), in pairs whose order alternates so that a drifting
// machine weighs on both alike. After the first drawing each is left to settle
// (deferred work included) before its peak resident memory (VmHWM) is read.
//
//   listoria_startup_bench [--pairs N] [--presets N] [--settle MS] [--verbose]
//                          [--program PATH] [--reference PATH]
//
// Prints every pair, then the medians and the median of the pair ratios; the
// processor time until the first drawing (all threads, read when it is seen)
// beside the wall time, as it varies less with the load of a shared machine.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "presets/preset_file.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int pairs = 7;
    int presets = 1000;
    int settle_ms = 1000;
    bool verbose = false;
    std::string program;
    std::string reference;
};

struct Run {
    bool ok = false;
    double map_ms = 0;    // start to MapNotify, on the bench's clock
    double paint_ms = 0;  // start to the first damage inside the window, on the server's clock
    long hwm_kb = 0;      // VmHWM once settled
    long rss_kb = 0;      // VmRSS once settled
    double paint_cpu_ms = 0;  // time on a processor, all threads, until the first drawing was seen
    double cpu_ms = 0;        // user + system time of the whole run, settling included
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Nanoseconds on a processor of every thread so far (the scheduler's own
// count): steadier than wall time on a shared machine.
double OnCpuMs(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream file(task.path() / "schedstat");
        double ns = 0;
        if (file >> ns) total += ns / 1e6;
    }
    return total;
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(file, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return 0;
}

// The presets a seller with a long history has: Japanese names, a title each.
void WritePresets(const fs::path& folder, int count) {
    fs::create_directories(folder / "list");
    const fs::path here = fs::current_path();
    fs::current_path(folder);  // PresetPath is relative to the current directory
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "出品テンプレート%04d", i);
        listoria::ListingValues values;
        values.SetText(0, std::string("商品 ") + name);
        listoria::WritePresetFile(listoria::PresetPath(name), values);
    }
    fs::current_path(here);
}

class Bench {
public:
    Bench(const char* display_name, const fs::path& folder, const Options& options)
        : display_name_(display_name), folder_(folder), options_(options) {
        display_ = XOpenDisplay(display_name);
        if (!display_) throw std::runtime_error("cannot open the private display");
        int error_base = 0;
        if (!XDamageQueryExtension(display_, &damage_event_, &error_base))
            throw std::runtime_error("the X server has no DAMAGE extension");
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
        // Every drawing anywhere on the screen, each rectangle as it happens.
        XDamageCreate(display_, root_, XDamageReportRawRectangles);
        stamp_ = XInternAtom(display_, "LISTORIA_BENCH_STAMP", False);
        XSync(display_, False);
    }
    ~Bench() { XCloseDisplay(display_); }

    Run Measure(const std::string& path) {
        Run run;
        const Time start_server = ServerTime();
        const auto start = Clock::now();
        const pid_t pid = Start(path);
        if (pid < 0) return run;

        std::optional<XRectangle> window;
        const auto deadline = start + std::chrono::seconds(30);
        while (Clock::now() < deadline && !run.ok) {
            if (!XPending(display_)) {
                pollfd readable{ConnectionNumber(display_), POLLIN, 0};
                poll(&readable, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.event == root_ && !event.xmap.override_redirect && !window) {
                run.map_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display_, event.xmap.window, &attributes))
                    window = XRectangle{static_cast<short>(attributes.x), static_cast<short>(attributes.y),
                                        static_cast<unsigned short>(attributes.width),
                                        static_cast<unsigned short>(attributes.height)};
                if (options_.verbose) std::printf("    map %.1f ms\n", run.map_ms);
            } else if (event.type == damage_event_ + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (options_.verbose)
                    std::printf("    damage %ld ms %dx%d+%d+%d\n", static_cast<long>(damage.timestamp - start_server),
                                damage.area.width, damage.area.height, damage.area.x, damage.area.y);
                if (window && Intersects(damage.area, *window)) {
                    run.paint_cpu_ms = OnCpuMs(pid);
                    run.paint_ms = static_cast<double>(damage.timestamp - start_server);
                    run.ok = true;
                }
            }
        }
        // Settle: whatever the program put off until after its first paint runs now.
        const auto settled = Clock::now() + std::chrono::milliseconds(options_.settle_ms);
        while (Clock::now() < settled) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.hwm_kb = StatusKb(pid, "VmHWM");
        run.rss_kb = StatusKb(pid, "VmRSS");
        kill(pid, SIGTERM);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        // Let the server finish with the closed client before the next start.
        XSync(display_, True);
        return run;
    }

private:
    static bool Intersects(const XRectangle& a, const XRectangle& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }

    // The server's clock now: the time stamp of a property change of our own.
    Time ServerTime() {
        const unsigned char byte = 0;
        XChangeProperty(display_, root_, stamp_, XA_INTEGER, 8, PropModeReplace, &byte, 1);
        XEvent event;
        while (true) {
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == stamp_) return event.xproperty.time;
        }
    }

    pid_t Start(const std::string& path) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(127);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            if (!options_.verbose) dup2(null, 2);
            setenv("DISPLAY", display_name_, 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            unsetenv("WAYLAND_DISPLAY");
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    const char* display_name_;
    fs::path folder_;
    const Options& options_;
    Display* display_ = nullptr;
    Window root_ = 0;
    Atom stamp_ = 0;
    int damage_event_ = 0;
};

fs::path OwnFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace

int main(int argc, char* argv[]) {
    Options options;
    options.program = OwnFolder() / "listoria";
    options.reference = OwnFolder() / "listoria_startup_reference";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--pairs" && has_value) options.pairs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--presets" && has_value) options.presets = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--settle" && has_value) options.settle_ms = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--program" && has_value) options.program = argv[++i];
        else if (arg == "--reference" && has_value) options.reference = argv[++i];
        else if (arg == "--verbose") options.verbose = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--pairs N] [--presets N] [--settle MS] [--verbose] "
                         "[--program PATH] [--reference PATH]\n",
                         argv[0]);
            return 2;
        }
    }

    // Each is started inside the presets' folder: a relative path would miss.
    options.program = fs::absolute(options.program).string();
    options.reference = fs::absolute(options.reference).string();

    char folder_template[] = "/tmp/listoria-startup-XXXXXX";
    if (!mkdtemp(folder_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folder_template;
    int status = 0;
    try {
        WritePresets(folder, options.presets);
        listoria::x11test::XServer server;
        Bench bench(server.name(), folder, options);

        std::printf("start-up to the first painted window, %d presets in list/, %d alternated pairs\n",
                    options.presets, options.pairs);
        std::printf("load average before: %s (on %u processors)\n", LoadAverage().c_str(),
                    std::thread::hardware_concurrency());
        // One of each first, uncounted: the page cache and the font cache filled.
        bench.Measure(options.program);
        bench.Measure(options.reference);

        std::vector<double> paint[2], map[2], hwm[2], rss[2], cpu[2], paint_cpu[2], ratio, map_ratio, cpu_ratio;
        std::printf("%4s %12s %12s %8s %12s %12s %12s %12s\n", "pair", "program ms", "reference ms", "ratio",
                    "program map", "reference map", "program cpu", "reference cpu");
        for (int pair = 0; pair < options.pairs; ++pair) {
            Run runs[2];
            const bool program_first = pair % 2 == 0;
            runs[program_first ? 0 : 1] = bench.Measure(program_first ? options.program : options.reference);
            runs[program_first ? 1 : 0] = bench.Measure(program_first ? options.reference : options.program);
            if (!runs[0].ok || !runs[1].ok) {
                std::printf("%4d  a window was not painted within 30 s\n", pair + 1);
                status = 1;
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                paint[k].push_back(runs[k].paint_ms);
                map[k].push_back(runs[k].map_ms);
                hwm[k].push_back(static_cast<double>(runs[k].hwm_kb));
                rss[k].push_back(static_cast<double>(runs[k].rss_kb));
                cpu[k].push_back(runs[k].cpu_ms);
                paint_cpu[k].push_back(runs[k].paint_cpu_ms);
            }
            cpu_ratio.push_back(runs[0].paint_cpu_ms / runs[1].paint_cpu_ms);
            ratio.push_back(runs[0].paint_ms / runs[1].paint_ms);
            map_ratio.push_back(runs[0].map_ms / runs[1].map_ms);
            std::printf("%4d %12.0f %12.0f %8.3f %12.1f %12.1f %12.1f %12.1f\n", pair + 1, runs[0].paint_ms,
                        runs[1].paint_ms, ratio.back(), runs[0].map_ms, runs[1].map_ms, runs[0].paint_cpu_ms,
                        runs[1].paint_cpu_ms);
        }
        std::printf("load average after: %s\n\n", LoadAverage().c_str());
        if (ratio.empty()) throw std::runtime_error("no pair was measured");
        std::printf("%-28s %10s %10s %8s\n", "median", "program", "reference", "ratio");
        std::printf("%-28s %10.0f %10.0f %8.3f  (median of pair ratios; min %.3f, max %.3f)\n",
                    "first paint ms", Median(paint[0]), Median(paint[1]), Median(ratio),
                    *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
        std::printf("%-28s %10.1f %10.1f %8.3f  (median of pair ratios)\n", "map ms", Median(map[0]), Median(map[1]),
                    Median(map_ratio));
        std::printf("%-28s %10.1f %10.1f %8.3f  (median of pair ratios)\n", "cpu ms to first paint",
                    Median(paint_cpu[0]), Median(paint_cpu[1]), Median(cpu_ratio));
        std::printf("%-28s %10.0f %10.0f %8.3f\n", "peak resident (VmHWM) KiB", Median(hwm[0]), Median(hwm[1]),
                    Median(hwm[0]) / Median(hwm[1]));
        std::printf("%-28s %10.0f %10.0f %8.3f\n", "resident settled (VmRSS) KiB", Median(rss[0]), Median(rss[1]),
                    Median(rss[0]) / Median(rss[1]));
        std::printf("%-28s %10.0f %10.0f %8.3f  (whole run, settling included)\n", "cpu ms", Median(cpu[0]),
                    Median(cpu[1]), Median(cpu[0]) / Median(cpu[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
