/*
 * Reads, checks and deletes the small file that may hold an inviter's uid. Reading never deletes,
 * so the uid survives a sign-in that is not completed; the caller calls forget_referral_code once
 * it is done with it. Problems with the file are logged and come out as no uid, not as an
 * exception.
 */
#include "qv_term_desktop/runtime/signin/referral_code.h"

#include "qv_term_desktop/log/logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace qv::signin {

namespace {

const qv::log::Module logger("qv_term_desktop.signin.referral");

// Far more than a uid and its white space; a larger file holds no uid.
constexpr qint64 MAX_FILE_BYTES = 4096;

}  // namespace

bool is_referral_uid(const QString& text)
{
    // \z matches at the very end only, whereas $ would also accept a newline after the tenth
    // digit. "1234567890" passes, "0123456789" does not.
    static const QRegularExpression uid(QStringLiteral(R"(\A[1-9][0-9]{9}\z)"));
    return uid.match(text).hasMatch();
}

std::optional<QString> read_referral_code(const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logger()->warn("файл приглашения {} не прочитан: {}", path->toStdString(), file.errorString().toStdString());
        return std::nullopt;
    }
    // Asks for one byte over the limit to tell a full file from an oversized one without reading
    // it all: 4096 bytes pass, 4097 do not.
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES) {
        logger()->warn("файл приглашения {} слишком велик", path->toStdString());
        return std::nullopt;
    }
    // A byte-order mark stays in the text, so a uid behind one is no uid.
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder does its work when its result is converted to QString, so hasError means
    // something only after this line.
    const QString text = decode(bytes);
    if (decode.hasError()) {
        logger()->warn("файл приглашения {} не в UTF-8", path->toStdString());
        return std::nullopt;
    }
    const QString trimmed = text.trimmed();
    // Text that is not a uid counts as no invitation and is not logged.
    if (!is_referral_uid(trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

void forget_referral_code(const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) {
        return;
    }
    QFile file(*path);
    if (file.exists() && !file.remove()) {
        logger()->warn("файл приглашения {} не удалён: {}", path->toStdString(), file.errorString().toStdString());
    }
}

}  // namespace qv::signin
