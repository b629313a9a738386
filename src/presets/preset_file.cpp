#include "presets/preset_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "presets/cp932.h"

namespace listoria {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBreakMarker = "__E__";

// Every line break of a description becomes CR LF. A lone CR or LF cannot
// stay as it is: written raw it would end the line early and shift every
// later value by one line.
std::string NormaliseBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += kLineEnd;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A choice line: spaces, an optional sign, decimal digits and nothing else,
// within the signed 32-bit range.
std::optional<int> ParseInt32(std::string_view line) {
    std::size_t pos = line.find_first_not_of(' ');
    if (pos == std::string_view::npos) return std::nullopt;
    bool negative = false;
    if (line[pos] == '+' || line[pos] == '-') {
        negative = line[pos] == '-';
        ++pos;
    }
    if (pos == line.size()) return std::nullopt;
    // Accumulate the magnitude in 64 bits; stop early once it is out of range,
    // so any number of leading zeros is fine and no overflow can happen.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) return std::nullopt;
    }
    if (!negative && magnitude == kLimit) return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Reads the file's text line by line: bytes up to LF, every CR left out, and
// empty lines once the text is used up.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::string Next() {
        if (pos_ >= text_.size()) return {};
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string line;
        line.reserve(end - pos_);
        for (std::size_t i = pos_; i < end; ++i)
            if (text_[i] != '\r') line += text_[i];
        pos_ = end + 1;
        return line;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string LineLabel(std::size_t index) {
    return "line " + std::to_string(index + 1) + " (" + std::string(kValueTable[index].name) + ")";
}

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

std::string ReplaceAllText(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
    if (pattern.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(pattern, from);
        if (at == std::string_view::npos) {
            result += text.substr(from);
            return result;
        }
        result += text.substr(from, at - from);
        result += replacement;
        from = at + pattern.size();
    }
}

std::filesystem::path PresetPath(std::string_view name) {
    std::string path = "list/";
    path += name;
    path += ".txt";
    return std::filesystem::path(std::move(path));
}

std::string EncodePreset(const ListingValues& values) {
    std::string bytes;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        std::string line;
        switch (kValueTable[i].kind) {
            case ValueKind::Text:
                line = values.Text(i);
                if (line.find_first_of("\r\n") != std::string::npos)
                    throw PresetError(LineLabel(i) + ": a single-line text holds a line break");
                break;
            case ValueKind::MultiLineText:
                line = ReplaceAllText(NormaliseBreaks(values.Text(i)), kLineEnd, kBreakMarker);
                break;
            case ValueKind::Flag:
                line.assign(1, values.Flag(i) ? '1' : '0');
                break;
            case ValueKind::Choice:
            case ValueKind::Radio:
                line = std::to_string(values.Index(i));
                break;
        }
        std::optional<std::string> encoded = Utf8ToCp932(line);
        if (!encoded) throw PresetError(LineLabel(i) + ": text not representable in code page 932");
        bytes += *encoded;
        bytes += kLineEnd;
    }
    return bytes;
}

ListingValues DecodePreset(std::string_view bytes) {
    // Decoding the whole file first works on characters, so the trail byte of
    // a double-byte character can never pass for "_" or any other ASCII byte.
    const std::optional<std::string> text = Cp932ToUtf8(bytes);
    if (!text) throw PresetError("not valid code page 932 text");

    ListingValues values;
    LineReader reader(*text);
    for (std::size_t i = 0; i < kValueCount; ++i) {
        std::string line = reader.Next();
        switch (kValueTable[i].kind) {
            case ValueKind::Text:
                values.SetText(i, std::move(line));
                break;
            case ValueKind::MultiLineText:
                values.SetText(i, ReplaceAllText(line, kBreakMarker, kLineEnd));
                break;
            case ValueKind::Flag:
                values.SetFlag(i, line == "1");
                break;
            case ValueKind::Choice:
            case ValueKind::Radio: {
                const std::optional<int> number = ParseInt32(line);
                if (!number) throw PresetError(LineLabel(i) + ": not a number: \"" + line + "\"");
                values.SetIndex(i, *number);
                break;
            }
        }
    }
    return values;
}

void WritePresetFile(const std::filesystem::path& path, const ListingValues& values) {
    // Everything that can fail without touching the disk happens first.
    const std::string bytes = EncodePreset(values);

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

ListingValues ReadPresetFile(const std::filesystem::path& path) {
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
    return DecodePreset(bytes);
}

}  // namespace listoria
