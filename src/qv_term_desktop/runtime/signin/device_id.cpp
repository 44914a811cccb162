/*
 * Creates, checks and keeps the random id of this installation. load_device_id reads the stored
 * value, accepts it only if is_device_id does, and otherwise makes a new one and saves it before
 * handing it out. Creation and checking share one set of base64 options, so whatever new_device_id
 * makes also passes the check.
 */
#include "qv_term_desktop/runtime/signin/device_id.h"

#include "qv_term_desktop/log/logger.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace qv::signin {

namespace {

const qv::log::Module logger("qv_term_desktop.signin.device_id");

constexpr auto URL_BASE64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool url_safe(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

}  // namespace

QString new_device_id()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(URL_BASE64));
}

bool is_device_id(const QString& value)
{
    // 16 bytes are 128 bits, which take 22 characters of 6 bits each. The alphabet test comes
    // first, so toLatin1 below meets ASCII only.
    if (value.size() != 22 || !std::all_of(value.begin(), value.end(), url_safe)) {
        return false;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toLatin1(), URL_BASE64 | QByteArray::AbortOnBase64DecodingErrors);
    // 22 characters carry 132 bits, 4 more than needed, so only A, Q, g or w can end a valid id.
    // Encoding again exposes any other ending, which would be a second spelling of the same bytes.
    return decoded && decoded.decoded.size() == 16 &&
           QString::fromLatin1(decoded.decoded.toBase64(URL_BASE64)) == value;
}

std::optional<QString> load_device_id(const config::JsonStore& file)
{
    const wire::Json data = file.load();
    // A missing key and a null both mean no id yet and get no warning; a value of another type or
    // a malformed text is logged and then replaced.
    if (const auto it = data.find("device_id"); it != data.end() && !it->is_null()) {
        if (it->is_string()) {
            const QString value = QString::fromStdString(it->get<std::string>());
            if (is_device_id(value)) {
                return value;
            }
        }
        logger()->warn("идентификатор устройства в {} не разобран: создаётся новый", file.path().toStdString());
    }
    const QString id = new_device_id();
    try {
        file.save(wire::Json{{"device_id", id.toStdString()}});
    } catch (const std::exception& e) {
        logger()->warn("идентификатор устройства не записан ({}): вход без него", e.what());
        // An id that was not saved would be different at the next start, so none is returned
        // instead.
        return std::nullopt;
    }
    logger()->info("создан идентификатор устройства");
    return id;
}

}  // namespace qv::signin
