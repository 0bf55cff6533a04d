#include "tessel_analyzer/platform/atomic_replace.hpp"

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tessel_analyzer/platform/temporary_names.hpp"

namespace tessel::platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_os_error(const char* what, const fs::path& path, int code) {
#ifdef _WIN32
    throw fs::filesystem_error(what, path, std::error_code(code, std::system_category()));
#else
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
#endif
}

int last_os_error() {
#ifdef _WIN32
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

// Creates the file only if nothing exists at path yet; false when something does.
bool create_new_file(const fs::path& path) {
#ifdef _WIN32
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) {
            return false;
        }
        throw_os_error("cannot create temporary file", path, last_os_error());
    }
    CloseHandle(file);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_os_error("cannot create temporary file", path, last_os_error());
    }
    ::close(fd);
#endif
    return true;
}

// A new empty file beside target, named after it with a random part, so that concurrent
// writers never share one.
fs::path create_temporary_beside(const fs::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temporary = temporary_path_for(target, random() % 1'000'000'000'000ULL);
        if (create_new_file(temporary)) {
            return temporary;
        }
    }
    throw_os_error("cannot find a free temporary file name", target, EEXIST);
}

#ifdef _WIN32
// Another program (Excel, a virus scanner, the indexer, a backup tool) may hold a file open for
// a moment; an operation on it is tried again until it is free or the wait is over.
bool held_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// Runs attempt, which gives false with the thread's last error set when it fails, again while
// it fails because another program holds path, for up to kHeldFileWait within `wait`. Any other
// failure, and a hold that outlasts the wait or its stop, throw an error naming path.
template <typename Attempt>
void retry_while_held(const fs::path& path, const char* what, const Wait& wait,
                      const Attempt& attempt) {
    const Wait held = wait.within(kHeldFileWait);
    while (!attempt()) {
        const DWORD error = GetLastError();
        if (!held_by_another_program(error)) {
            throw_os_error(what, path, static_cast<int>(error));
        }
        bool given_up = held.expired();
        if (!given_up) {
            try {
                held.pause(std::chrono::milliseconds(100));
            } catch (const InterruptedError&) {
                given_up = true;
            }
        }
        if (given_up) {
            throw_os_error("文件正被其他程序占用（例如 Excel），请关闭后重试", path,
                           static_cast<int>(error));
        }
    }
}
#endif

void flush_to_disk(const fs::path& path, [[maybe_unused]] const Wait& wait) {
#ifdef _WIN32
    // Shared with everyone, so that a scanner or the indexer reading the new file does not
    // block the flush; one that shares less is waited for.
    HANDLE file = INVALID_HANDLE_VALUE;
    retry_while_held(path, "cannot open for flushing", wait, [&] {
        file = CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    const bool flushed = FlushFileBuffers(file);
    const int error = last_os_error();
    CloseHandle(file);
    if (!flushed) {
        throw_os_error("cannot flush to disk", path, error);
    }
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw_os_error("cannot open for flushing", path, last_os_error());
    }
    const bool flushed = ::fsync(fd) == 0;
    const int error = last_os_error();
    ::close(fd);
    if (!flushed) {
        throw_os_error("cannot flush to disk", path, error);
    }
#endif
}

void rename_over(const fs::path& from, const fs::path& to, [[maybe_unused]] const Wait& wait) {
#ifdef _WIN32
    retry_while_held(to, "cannot replace", wait, [&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
#else
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw_os_error("cannot replace", to, last_os_error());
    }
    // Make the new directory entry durable too. The replacement has already happened, so a
    // folder that cannot be flushed is no failure of the write.
    const int folder = ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#endif
}

}  // namespace

void replace_file_atomically(const fs::path& target,
                             const std::function<void(const fs::path& temporary)>& write_temporary,
                             const Wait& wait) {
    const fs::path temporary = create_temporary_beside(target);
    try {
        write_temporary(temporary);
        flush_to_disk(temporary, wait);
        rename_over(temporary, target, wait);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

}  // namespace tessel::platform
