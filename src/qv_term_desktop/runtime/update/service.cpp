/*
 * Fetches the update feed, downloads the installer it names and starts that installer on a later
 * call. A release goes from fetch_release through should_offer to download; the resulting path and
 * its SHA-256 then wait in one process-wide slot, which request_install fills and
 * run_pending_install empties. The release's digest is compared with an installer already on disk
 * and with a finished transfer, and the digest kept in the slot is compared again just before the
 * start. Both coroutines answer expected failures with nullopt and a log line, while scope guards
 * close a client they made themselves.
 */
#include "qv_term_desktop/runtime/update/service.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/process/single_instance.h"
#include "qv_term_desktop/runtime/update/signing.h"
#include "qv_term_desktop/wire/tree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>

#include <spdlog/logger.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qv::update {
namespace {

// sha256 is kept in lower case by request_install, so it can be compared directly with the text
// sha256_file returns.
struct Pending {
    QString path;
    QString sha256;
};

// One slot for the whole process, created empty on first use. It has no lock, so the functions
// that use it must run on one thread.
std::optional<Pending>& pending()
{
    static std::optional<Pending> value;
    return value;
}

const qv::log::Module logger("qv_term_desktop.update.service");

// Deletes through the event loop, because a reply must not be destroyed while one of its own
// signals is still being delivered.
struct ReplyDelete {
    void operator()(QNetworkReply* reply) const
    {
        if (reply != nullptr) {
            reply->deleteLater();
        }
    }
};
using ReplyHolder = std::unique_ptr<QNetworkReply, ReplyDelete>;

// Before the headers arrive the attribute is missing and converts to 0, which Transfer::take reads
// as "no status yet".
int status_of(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool is_success(int status)
{
    return status >= 200 && status < 300;
}

// Other 3xx codes, such as 304, are left out and therefore end as a bad status.
bool is_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The client to use: the one given, else a new one with `timeout` that the holder closes.
net::HttpClient* client_or_own(net::HttpClient* given, std::chrono::milliseconds timeout,
                               std::unique_ptr<net::HttpClient>& own)
{
    // A client passed in stays the caller's: `own` remains empty, so the callers' guards do not
    // close it.
    if (given != nullptr) {
        return given;
    }
    net::ClientOptions options;
    options.timeout = timeout;
    // A 3xx answer then comes back as a plain status, which fetch_release and Transfer::take
    // refuse. A client passed in keeps whatever setting it was made with.
    options.follow_redirects = false;
    own = net::async_client(std::move(options));
    return own.get();
}

// What one download has seen so far; fed from the reply's readyRead on the GUI thread.
struct Transfer {
    // Why the transfer was cut short; `none` also covers one that ended by itself, well or badly.
    enum class Stop { none, redirect, bad_status, overrun, file_error };

    QNetworkReply* reply;
    QFile* file;
    qint64 limit;
    // Includes the chunk that broke the limit, so the logged count can exceed what was written.
    qint64 count = 0;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    Stop stop = Stop::none;
    int status = 0;
    QByteArray location;

    // Drains whatever the reply has buffered. It runs on each of the two connected signals and
    // once more after the wait, so it must cope with being called when there is nothing new.
    void take()
    {
        // The first reason stands: abort() can emit signals that lead back here, and download
        // calls this again after the wait.
        if (stop != Stop::none) {
            return;
        }
        status = status_of(reply);
        if (status == 0) {
            return;  // no headers yet
        }
        location = reply->rawHeader("Location");
        // A redirect status without a Location header falls through and is reported as a bad
        // status.
        if (is_redirect(status) && !location.isEmpty()) {
            halt(Stop::redirect);
            return;
        }
        if (!is_success(status)) {
            halt(Stop::bad_status);
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(READ_CHUNK);
            count += chunk.size();
            // Tested before hashing and writing, so the file never receives more than the limit.
            // With a limit of 100000 and full chunks, the first 65536 bytes are written and the
            // second chunk raises the count to 131072 and stops the transfer.
            if (count > limit) {
                halt(Stop::overrun);
                return;
            }
            hash.addData(chunk);
            // QFile buffers its writes, so a full disk may show up only at the flush in download.
            if (file->write(chunk) != chunk.size()) {
                halt(Stop::file_error);
                return;
            }
        }
    }

    void halt(Stop why)
    {
        // Set before abort(), whose signals may re-enter take() and must find the transfer already
        // stopped.
        stop = why;
        reply->abort();
    }
};

// The installer is started as a program of its own: its owner must be allowed to run it.
bool make_runnable(QFileDevice& file)
{
    // Adds one bit to the permissions the file already has and leaves the others alone.
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// std::rename replaces an existing target in one step, whereas QFile::rename refuses when the
// target exists.
bool replace_file(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

QUrl feed_url()
{
    return QUrl(allowed_prefix() + QStringLiteral("appcast.json"));
}

QString download_dir()
{
    return config::user_dir() + QStringLiteral("/updates");
}

// The parameters are taken by value so that the coroutine frame owns them across the suspension.
async::Task<std::optional<Release>> fetch_release(net::HttpClient* client, std::optional<QUrl> feed,
                                                  std::optional<QString> public_key_hex, async::CancelToken token)
{
    std::unique_ptr<net::HttpClient> own;
    net::HttpClient* http = client_or_own(client, FEED_TIMEOUT, own);
    // Closes only a client made here, on early returns and exceptions alike.
    auto closer = qScopeGuard([&own] {
        if (own) {
            own->close();
        }
    });
    const QUrl address = feed.value_or(feed_url());
    auto fetching = http->exchange(http->request(address), "GET", std::nullopt, token, FEED_MAX_BYTES);
    const net::HttpReply reply = co_await fetching;
    if (reply.transport != net::Transport::ok) {
        logger()->info("Лента обновлений недоступна: {}", reply.error_text.toStdString());
        co_return std::nullopt;
    }
    if (!is_success(reply.status)) {
        logger()->info("Лента обновлений недоступна: статус {}", reply.status);
        co_return std::nullopt;
    }
    // Nesting is bounded before any tree is built: copying and printing a tree recurse.
    wire::TreeRefusal why;
    const wire::Json payload =
        wire::bounded_tree(std::string_view(reply.body.constData(), std::size_t(reply.body.size())), &why);
    if (payload.is_discarded()) {
        logger()->info("Лента обновлений не разобрана: {}", why.message);
        co_return std::nullopt;
    }
    try {
        co_return public_key_hex ? parse_feed(payload, *public_key_hex) : parse_feed(payload);
    } catch (const FeedError& error) {
        logger()->info("Лента обновлений не разобрана: {}", error.what());
    }
    co_return std::nullopt;
}

bool should_offer(const std::optional<Release>& release, const QString& current_version, bool packaged)
{
    // An unpackaged build gets false before either version is parsed.
    if (!release || !packaged) {
        return false;
    }
    try {
        return is_newer(*release, current_version);
    } catch (const FeedError&) {
        return false;
    }
}

// Streams the body into the ".part" file while hashing it, then checks the digest, syncs, sets the
// permission and renames, in that order, so a failure at any step leaves the installer name
// untouched.
async::Task<std::optional<QString>> download(Release release, net::HttpClient* client, QString target_dir,
                                             async::CancelToken token)
{
    const QString dir = target_dir.isEmpty() ? download_dir() : target_dir;
    const QString target = dir + u'/' + release.file_name();
    QString part = target;
    // Swaps the last four characters, which relies on file_name() ending in ".exe". The partial
    // file sits in the same folder, so the rename stays within one directory.
    part.replace(part.size() - 4, 4, QStringLiteral(".part"));  // "...-setup.exe" -> "...-setup.part"
    if (!QDir().mkpath(dir)) {
        logger()->info("Загрузка обновления не удалась: не создана папка {}", dir.toStdString());
        co_return std::nullopt;
    }
    if (QFileInfo(target).isFile()) {
        // The path is captured by value because the lambda runs on another thread. If the digest
        // differs, the code goes on to a fresh download that replaces this file.
        auto work = [target] { return sha256_file(target); };
        const QString digest = co_await async::run_on_worker(std::move(work), token);
        QFile earlier(target);
        if (digest == release.sha256 && make_runnable(earlier)) {
            co_return target;
        }
    }
    // A size of 0 gives 268435456, 50000000 gives 50000000, and 300000000 is cut to 268435456.
    const qint64 limit = release.size > 0 ? std::min(release.size, MAX_INSTALLER_BYTES) : MAX_INSTALLER_BYTES;

    std::unique_ptr<net::HttpClient> own;
    net::HttpClient* http = client_or_own(client, DOWNLOAD_TIMEOUT, own);
    QFile file(part);
    bool keep_part = false;
    // Declared after the file, the flag and the client it refers to, so it runs while they still
    // exist. The file is closed before it is removed.
    auto cleanup = qScopeGuard([&] {
        file.close();
        if (!keep_part) {
            QFile::remove(part);
        }
        if (own) {
            own->close();
        }
    });
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logger()->info("Загрузка обновления не удалась: {}", file.errorString().toStdString());
        co_return std::nullopt;
    }
    // Declared after the cleanup guard, so on leaving the reply is handed to deleteLater before an
    // owned client is closed.
    ReplyHolder reply(http->start(http->request(QUrl(release.url))));
    if (!reply) {
        logger()->info("Загрузка обновления не удалась: запрос не отправлен");
        co_return std::nullopt;
    }
    // Keep at most a few chunks in memory: the rest waits in the socket.
    reply->setReadBufferSize(4 * READ_CHUNK);
    Transfer transfer{reply.get(), &file, limit};
    const QMetaObject::Connection on_data =
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&transfer] { transfer.take(); });
    // Headers can arrive without any body, so this signal lets a redirect or a failing status stop
    // the transfer without waiting for data.
    const QMetaObject::Connection on_headers =
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&transfer] { transfer.take(); });
    // The reply is deleted later than `transfer`: nothing may reach it once this frame ends.
    auto unhook = qScopeGuard([&] {
        QObject::disconnect(on_data);
        QObject::disconnect(on_headers);
    });
    co_await async::wait_reply(reply.get(), token);
    // Picks up bytes still buffered when the reply finished.
    transfer.take();

    using Stop = Transfer::Stop;
    // Looked at before reply->error(), because halt() aborts the reply and the abort sets an error
    // that would hide the real reason.
    switch (transfer.stop) {
    case Stop::redirect:
        logger()->warn("Сервер обновлений перенаправляет на {}; терминал не следует перенаправлениям",
                       net::loggable(QUrl::fromEncoded(transfer.location)).toStdString());
        co_return std::nullopt;
    case Stop::overrun:
        logger()->warn("Ответ больше объявленного ({} байт при пределе {}), загрузка отброшена", transfer.count, limit);
        co_return std::nullopt;
    case Stop::bad_status:
        logger()->info("Загрузка обновления не удалась: статус {}", transfer.status);
        co_return std::nullopt;
    case Stop::file_error:
        logger()->info("Загрузка обновления не удалась: {}", file.errorString().toStdString());
        co_return std::nullopt;
    case Stop::none:
        break;
    }
    // A broken connection leaves Stop::none and shows only in the reply's error; status 0 means no
    // HTTP answer came at all.
    if (reply->error() != QNetworkReply::NoError || transfer.status == 0) {
        logger()->info("Загрузка обновления не удалась: {}", reply->errorString().toStdString());
        co_return std::nullopt;
    }
    // This also catches a body shorter than the release's size, which has no check of its own.
    if (QString::fromLatin1(transfer.hash.result().toHex()) != release.sha256) {
        logger()->warn("SHA-256 загруженного установщика не совпал, файл удалён");
        co_return std::nullopt;
    }
    // flush() hands Qt's buffer to the system and fsync() forces it to disk. Doing both before the
    // rename keeps a crash from leaving the installer name on incomplete data.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        logger()->info("Загрузка обновления не удалась: {}", file.errorString().toStdString());
        co_return std::nullopt;
    }
    if (!make_runnable(file)) {
        logger()->info("Загрузка обновления не удалась: {}", file.errorString().toStdString());
        co_return std::nullopt;
    }
    file.close();
    if (!replace_file(part, target)) {
        logger()->info("Загрузка обновления не удалась: не переименован {}", part.toStdString());
        co_return std::nullopt;
    }
    keep_part = true;  // it is the installer now
    co_return target;
}

void cleanup_old_downloads(const QString& keep, const QString& dir)
{
    const QDir folder(dir);
    if (!folder.exists()) {
        return;
    }
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Compares bare file names, so `keep` must not contain a folder; a full path would match
        // nothing and its file would be deleted too. An empty `keep` spares no file.
        if (entry.fileName() == keep) {
            continue;
        }
        if (!QFile::remove(entry.absoluteFilePath())) {
            logger()->debug("Не удалён старый файл обновления {}", entry.fileName().toStdString());
        }
    }
}

void request_install(const QString& path, const QString& sha256)
{
    pending() = Pending{path, sha256.toLower()};
}

std::optional<QString> pending_install()
{
    if (!pending()) {
        return std::nullopt;
    }
    return pending()->path;
}

bool run_pending_install()
{
    if (!pending()) {
        return false;
    }
    const Pending install = *pending();
    // Emptied before the attempt, so a failed start is not repeated by a second call.
    pending().reset();
    try {
        if (sha256_file(install.path) != install.sha256) {
            logger()->warn("Установщик {} изменился после проверки и не запущен", install.path.toStdString());
            return false;
        }
    } catch (const std::exception& error) {
        logger()->warn("Установщик не запущен: {}", error.what());
        return false;
    }
    // Released before the start so that the new process does not find the lock still held. It is
    // not taken again when the start fails.
    process::release_active_lock();
    qint64 pid = 0;
    if (start_installer(install.path, &pid)) {
        logger()->info("Запущен установщик, pid {}: {}", pid, install.path.toStdString());
        return true;
    }
    logger()->warn("Установщик не запустился: {}", install.path.toStdString());
    return false;
}

bool start_installer(const QString& path, qint64* pid)
{
    return QProcess::startDetached(path, INSTALLER_ARGUMENTS, QString(), pid);
}

QString sha256_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("не прочитан " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(READ_CHUNK);
        // An empty read with an error must throw; otherwise the digest of only the first part of
        // the file would be returned.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            throw std::runtime_error("не прочитан " + path.toStdString() + ": " + file.errorString().toStdString());
        }
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace qv::update
