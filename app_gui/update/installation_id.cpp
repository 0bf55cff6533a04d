/*
 * Produces the installation identifier by one of two routes. A non-blank system identifier is
 * hashed and the disk is not touched; otherwise the kept file is read, and a random identifier is
 * made and written when the file gives no valid one. Both routes end in the same form, 32 bytes as
 * 64 hexadecimal digits.
 */
#include "app_gui/update/installation_id.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <array>

namespace tessel::gui {
namespace {

constexpr int kIdentifierBytes = 32;

bool is_identifier(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

QString read_kept_identifier(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reading at most 256 bytes bounds the work on a foreign file, and trimming drops the newline
    // that keep_identifier adds.
    const QString text = QString::fromLatin1(file.read(256)).trimmed();
    return is_identifier(text) ? text : QString();
}

QString random_identifier() {
    // 32 bytes make 32 / 4 = 8 words for the generator to fill.
    std::array<quint32, kIdentifierBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), kIdentifierBytes).toHex());
}

void keep_identifier(const QString& path, const QString& identifier) {
    // QSaveFile replaces the target only on commit, so an interrupted write leaves no half
    // identifier behind.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(identifier.toLatin1() + '\n');
        file.commit();
    }
}

}  // namespace

QString installation_id(const QByteArray& machine_identifier, const QString& settings_folder) {
    // Trimmed before hashing, so a trailing newline in the system's identifier does not change the
    // result, and blank text counts as none.
    const QByteArray trimmed = machine_identifier.trimmed();
    if (!trimmed.isEmpty()) {
        return QString::fromLatin1(
            QCryptographicHash::hash(trimmed, QCryptographicHash::Sha256).toHex());
    }
    const QString path = QDir(settings_folder).filePath(QStringLiteral("installation_id"));
    QString identifier = read_kept_identifier(path);
    if (identifier.isEmpty()) {
        identifier = random_identifier();
        keep_identifier(path, identifier);
    }
    return identifier;
}

}  // namespace tessel::gui
