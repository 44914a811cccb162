#include "qv_term_desktop/runtime/signing/registry_book.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QUrl>

namespace qv::signing {

namespace {

const qv::log::Module logger("qv_term_desktop.signing.registry");

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

QString api_host(const QString& base_url)
{
    const QUrl url(base_url.trimmed());
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty()) {
        return base_url.toLower();
    }
    if (host.contains(u':')) {
        host = u'[' + host + u']';
    }
    if (url.port() >= 0) {
        host += u':' + QString::number(url.port());
    }
    return host.toLower();
}

RegistryBook::RegistryBook(config::JsonStore store, QString host, std::optional<QString> public_hex,
                           std::optional<QByteArray> domain)
    : store_(std::move(store)), host_(std::move(host)), public_hex_(std::move(public_hex)), domain_(std::move(domain))
{
    const wire::Json data = store_.load();
    const auto entry = data.find(utf8(host_));
    if (entry == data.end() || !entry->is_object()) {
        return;
    }
    const auto manifest = entry->find("manifest");
    const auto signature = entry->find("signature");
    if (manifest == entry->end() || signature == entry->end() || !manifest->is_string() || !signature->is_string()) {
        return;
    }
    try {
        held_ = verified(QString::fromStdString(manifest->get<std::string>()),
                         QString::fromStdString(signature->get<std::string>()));
    } catch (const identity::RegistryError& e) {
        logger()->error("Сохранённый реестр подписантов не прошёл проверку и не используется: {}", e.what());
    }
}

RegistryPtr RegistryBook::verified(const QString& manifest, const QString& signature) const
{
    return std::make_shared<const identity::Registry>(
        identity::registry::verify(manifest, signature, public_hex_, domain_));
}

void RegistryBook::keep(const identity::Registry& registry) const
{
    wire::Json entry = wire::Json::object();
    entry["manifest"] = utf8(registry.manifest);
    entry["signature"] = utf8(registry.signature.toLower());
    wire::Json patch = wire::Json::object();
    patch[utf8(host_)] = std::move(entry);
    // Only this host's entry is replaced; the other services' entries stay as they are.
    store_.update(patch);
    logger()->info("Реестр подписантов обновлён: серия {}, подписантов {}, маршрутов {}", registry.serial,
                   registry.signers.size(), registry.routes.size());
}

async::Task<RegistryPtr> RegistryBook::ensure(api::CoreApiClient& api)
{
    if (fetched_) {
        co_return current();  // a copy: QCoro moves from a named lvalue it returns
    }
    co_return co_await refresh(api);
}

async::Task<RegistryPtr> RegistryBook::refresh(api::CoreApiClient& api)
{
    std::optional<contracts::SignerRegistryView> reply;
    try {
        reply = co_await api.signer_registry();
    } catch (const api::ApiError& e) {
        // A refusal or no answer: the next ensure() asks again.
        logger()->warn("Реестр подписантов не получен: {}", utf8(e.detail()));
        co_return current();  // a copy: QCoro moves from a named lvalue it returns
    } catch (const wire::ValidationError& e) {
        fetched_ = true;
        logger()->error("Ответ сервиса с реестром подписантов не читается: {}", e.what());
        co_return current();  // a copy: QCoro moves from a named lvalue it returns
    }
    fetched_ = true;
    if (!reply) {
        if (held_) {
            logger()->warn("У сервиса нет реестра подписантов; используется сохранённый");
        }
        co_return current();  // a copy: QCoro moves from a named lvalue it returns
    }
    RegistryPtr fresh;
    try {
        fresh = verified(reply->manifest, reply->signature);
    } catch (const identity::RegistryError& e) {
        logger()->error("Реестр подписантов от сервиса не прошёл проверку: {}", e.what());
        co_return current();  // a copy: QCoro moves from a named lvalue it returns
    }
    if (held_ && fresh->serial < held_->serial) {
        logger()->error("Реестр подписантов от сервиса старше сохранённого (серия {} < {}) и не принят", fresh->serial,
                        held_->serial);
        co_return current();  // a copy: QCoro moves from a named lvalue it returns
    }
    if (!held_ || fresh->manifest != held_->manifest) {
        try {
            keep(*fresh);
        } catch (const std::runtime_error& e) {
            // The registry is still good for this run; the file is written again next time.
            logger()->error("Реестр подписантов не сохранён: {}", e.what());
        }
    }
    held_ = std::move(fresh);
    co_return current();  // a copy: QCoro moves from a named lvalue it returns
}

}  // namespace qv::signing
