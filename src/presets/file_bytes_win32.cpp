/*
 * Reads whole files and replaces them through the Win32 API, reporting failures as PresetError
 * with the system's error number. A replacement is written in full to a new file in the target's
 * directory, flushed, closed and only then moved over the target, so the old content stays until
 * the last step. FileHandle owns each open handle, which lets the throwing paths leave without
 * closing it themselves.
 */
#include "presets/file_bytes.h"

#include <windows.h>

#include <random>
#include <string>

#include "presets/preset_file.h"

namespace listoria {
namespace {

// Closes a handle on every path out of a scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool Close() {
        if (!valid()) return true;
        const BOOL ok = CloseHandle(handle_);
        // Marks the handle as gone, so a later Close or the destructor does not close it twice.
        handle_ = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }

private:
    HANDLE handle_;
};

std::string ErrorText(const std::string& what, const std::filesystem::path& path) {
    // Read before anything else here, since later system calls may overwrite the thread's last
    // error.
    const DWORD error = GetLastError();
    const std::u8string name = path.u8string();
    return what + " " + std::string(name.begin(), name.end()) + ": Windows error " + std::to_string(error);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // Writes at most 1 MiB at a time, which keeps the size within a DWORD: 2.5 MiB goes out as
        // 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        // A successful write of zero bytes counts as failure, or the loop would never end.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A hidden-looking name of its own beside the target: never listed as a
// preset (no ".txt" at the end).
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
    static std::mt19937_64 random{std::random_device{}()};
    std::filesystem::path temp = path;
    temp.replace_filename(L".preset-" + std::to_wstring(random() % 1000000000000ull));
    return temp;
}

}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp;
    FileHandle file(INVALID_HANDLE_VALUE);
    // CREATE_NEW never opens someone else's file; a clash only means another name.
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temp = TemporaryBeside(path);
        file.Reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The error is still CreateFileW's: Reset closes nothing while the old handle is invalid.
        // Any error but a name clash ends the attempts.
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file.valid()) throw PresetError(ErrorText("cannot create a file beside", path));

    const auto fail = [&](const std::string& what) {
        // The message is built first, because closing and deleting may change the last error. The
        // close must precede the delete, as the file was opened without sharing.
        const std::string message = ErrorText(what, temp);
        file.Close();
        DeleteFileW(temp.c_str());
        throw PresetError(message);
    };
    if (!WriteAll(file.get(), bytes)) fail("cannot write");
    if (!FlushFileBuffers(file.get())) fail("cannot flush");
    // The move would fail while this unshared handle is open.
    if (!file.Close()) fail("cannot close");
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot rename over the target");
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw PresetError(ErrorText("cannot open", path));
    if (GetFileType(file.get()) != FILE_TYPE_DISK) throw PresetError(ErrorText("not a regular file:", path));

    std::string bytes;
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) throw PresetError(ErrorText("cannot read", path));
        // A successful read of zero bytes means end of file.
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    file.Close();
    return bytes;
}

}  // namespace listoria
