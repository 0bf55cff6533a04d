/*
 * Computes the keyed signature of a version check. Salt and machine code make the key, the
 * request's fields make the message, and the digest is returned as Base64 text.
 */
#include "app_gui/update/request_signature.hpp"

#include <QByteArray>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tessel::gui {
namespace {

QByteArray bytes_of(std::string_view text) {
    // The size is passed along because a string_view need not end in a null character.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray url_safe_base64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding);
}

}  // namespace

std::string version_check_signature(std::string_view machine_code, std::string_view version,
                                    std::string_view ts, std::string_view salt) {
    // The Base64 text itself is the key and is not decoded again; salt comes first, and swapping
    // the two would change every signature.
    const QByteArray key = url_safe_base64(bytes_of(salt) + bytes_of(machine_code));
    const QByteArray message =
        bytes_of(machine_code) + '|' + bytes_of(version) + '|' + bytes_of(ts);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.constData()),
              static_cast<std::size_t>(message.size()), digest, &digest_length)) {
        throw std::runtime_error("HMAC-SHA-256 failed");
    }
    // SHA-256 gives 32 bytes: ten groups of three and a rest of two, so 11 * 4 = 44 characters,
    // the last one '='.
    return url_safe_base64(QByteArray(reinterpret_cast<const char*>(digest),
                                      static_cast<qsizetype>(digest_length)))
        .toStdString();
}

}  // namespace tessel::gui
