/*
 * Collects six bits per character in a shift buffer and emits a byte whenever eight are ready.
 */
#include "tessel_analyzer/crawler/base64.hpp"

namespace tessel::crawler::detail {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string decode_base64(const std::string& encoded) {
    std::string decoded;
    decoded.reserve(encoded.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : encoded) {
        const int value = sextet(c);
        if (value < 0) {
            break;
        }
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For "TQ==", T is 19 and Q is 16, so the buffer holds 1232 in 12 bits, and 1232 >> 4
            // = 77 is 'M'. The four bits left over are dropped.
            decoded.push_back(static_cast<char>((buffer >> bits) & 0xFFu));
        }
    }
    return decoded;
}

}  // namespace tessel::crawler::detail
