#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Byte helpers of the identity code: the base64 forms the formats use, hex, hashing, random
// bytes and wiping of secrets.
namespace qv::identity {

// Standard base64 with padding.
QByteArray b64(const QByteArray& data);
QString b64_text(const QByteArray& data);

// Strict standard base64: only the alphabet, padding exactly as the length needs, the unused
// bits of the last character zero, nothing else (no blanks, no line ends). Null otherwise.
std::optional<QByteArray> b64_strict(const QByteArray& text);
std::optional<QByteArray> b64_strict(const QString& text);

// Lenient base64: characters outside the alphabet are skipped; null when what remains does not
// decode.
std::optional<QByteArray> b64_lenient(const QByteArray& text);

// Lower-case hex.
QByteArray hex(const QByteArray& data);

QByteArray sha256(const QByteArray& data);

// Bytes from the system's secure random source; throws std::runtime_error when it fails.
QByteArray random_bytes(int count);

// Overwrites the bytes (OPENSSL_cleanse) and empties the array. A shared array is detached
// first, so this clears this holder's copy.
void wipe(QByteArray& bytes);
void wipe(QString& text);
void wipe(std::vector<std::uint8_t>& bytes);

// Holds a secret and wipes it when it goes.
class WipeOnExit {
public:
    explicit WipeOnExit(QByteArray& bytes) : bytes_(bytes) {}
    ~WipeOnExit() { wipe(bytes_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QByteArray& bytes_;
};

std::vector<std::uint8_t> to_vector(const QByteArray& bytes);
QByteArray to_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace qv::identity
