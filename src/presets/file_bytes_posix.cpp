#include "presets/file_bytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "presets/preset_file.h"

namespace listoria {
namespace {

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The permissions a new file gets: those of the file being replaced, or the
// usual 0666 less the process's umask (read without changing it).
mode_t NewFileMode(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    // A short hidden name of its own: never listed as a preset (no ".txt" at
    // the end), and it fits wherever the target's name fits.
    std::filesystem::path temp_path = path;
    temp_path.replace_filename(".preset-XXXXXX");
    std::string temp_name = temp_path.string();
    FileDescriptor fd(::mkstemp(temp_name.data()));
    if (fd.get() < 0) throw PresetError(ErrnoText("cannot create a file beside", path));
    temp_path = temp_name;

    const auto fail = [&](const std::string& what) {
        const std::string message = ErrnoText(what, temp_path);
        fd.Close();
        ::unlink(temp_path.c_str());
        throw PresetError(message);
    };
    if (::fchmod(fd.get(), NewFileMode(path)) != 0) fail("cannot set the mode of");
    if (!WriteAll(fd.get(), bytes)) fail("cannot write");
    if (::fsync(fd.get()) != 0) fail("cannot flush");
    if (!fd.Close()) fail("cannot close");
    if (::rename(temp_path.c_str(), path.c_str()) != 0) fail("cannot rename over the target");

    // Make the rename itself durable; the preset is already in place, so a
    // failure here is not reported.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open; it is then refused below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw PresetError(ErrnoText("cannot open", path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw PresetError(ErrnoText("cannot inspect", path));
    if (!S_ISREG(st.st_mode)) throw PresetError("not a regular file: " + path.string());

    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw PresetError(ErrnoText("cannot read", path));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    fd.Close();
    return bytes;
}

}  // namespace listoria
