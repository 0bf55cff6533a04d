#include "timed_lines.hpp"

#include <iostream>

namespace tessel::bench {

// previous_ is declared last, so std::cout is redirected only once the other members exist.
CoutCapture::CoutCapture(const std::filesystem::path& path, bool keep_lines)
    : file_(path), keep_lines_(keep_lines), previous_(std::cout.rdbuf(this)) {}

CoutCapture::~CoutCapture() {
    std::cout.rdbuf(previous_);
}

std::vector<TimedLine> CoutCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

// No buffer area is set, so single characters land here and take the same path as longer texts.
CoutCapture::int_type CoutCapture::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    const char text = traits_type::to_char_type(character);
    xsputn(&text, 1);
    return character;
}

std::streamsize CoutCapture::xsputn(const char* text, std::streamsize count) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    file_.write(text, count);
    const std::thread::id thread = std::this_thread::get_id();
    std::string& line = open_lines_[thread];
    for (std::streamsize index = 0; index < count; ++index) {
        if (text[index] != '\n') {
            line += text[index];
            continue;
        }
        if (keep_lines_) {
            lines_.push_back({now, line, thread});
        }
        line.clear();
        file_.flush();
    }
    return count;
}

}  // namespace tessel::bench
