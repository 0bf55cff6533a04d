#include "tessel_analyzer/diagnostics.hpp"

#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "tessel_analyzer/log_file.hpp"

namespace tessel {

namespace {

// The log outlives static destruction: a detached thread (the window's start-up report) may
// still write a line while the program ends.
struct LogState {
    std::mutex lock;
    std::shared_ptr<LogFile> file;
    // Lookups in several tabs write from several threads: one whole line at a time.
    std::mutex console;
};

LogState& log_state() {
    static LogState* const state = new LogState;
    return *state;
}

std::shared_ptr<LogFile> log_file() {
    LogState& state = log_state();
    const std::lock_guard guard(state.lock);
    return state.file;
}

// The UTF-8 characters of a text, so that a wrong ID number with Chinese text in it is masked
// by its characters, not its bytes.
std::vector<std::string_view> characters_of(std::string_view text) {
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        characters.push_back(text.substr(at, next - at));
        at = next;
    }
    return characters;
}

}  // namespace

void diagnostic_line(const std::string& text) {
    diagnostic_line(text, text);
}

void diagnostic_line(const std::string& text, const std::string& log_text) {
    {
        const std::lock_guard guard(log_state().console);
        std::cout << text << std::endl;
    }
    if (const auto log = log_file()) {
        log->append(log_text);
    }
}

void diagnostic_error_line(const std::string& text) {
    {
        const std::lock_guard guard(log_state().console);
        std::cerr << text << std::endl;
    }
    if (const auto log = log_file()) {
        log->append(text);
    }
}

void open_diagnostic_log(const std::filesystem::path& path) {
    auto log = std::make_shared<LogFile>(path);
    LogState& state = log_state();
    const std::lock_guard guard(state.lock);
    state.file = log->is_open() ? std::move(log) : nullptr;
}

std::string masked_id_number(std::string_view id_number) {
    constexpr std::size_t kHead = 6;
    constexpr std::size_t kTail = 4;
    const std::vector<std::string_view> characters = characters_of(id_number);
    const std::size_t length = characters.size();
    std::string masked;
    for (std::size_t index = 0; index < length; ++index) {
        const bool kept = length > kHead + kTail && (index < kHead || index >= length - kTail);
        masked += kept ? characters[index] : std::string_view("*");
    }
    return masked;
}

}  // namespace tessel
