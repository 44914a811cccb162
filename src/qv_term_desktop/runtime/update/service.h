#pragma once

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/update/model.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace qv::net {
class HttpClient;
}

namespace qv::update {

// Bytes read from the reply at a time while downloading.
inline constexpr qint64 READ_CHUNK = 65'536;
// Time-outs of the HTTP client: the feed's is the deadline of the whole fetch; the download's
// bounds each silence of the transfer (connecting, each read), not the whole of it.
inline constexpr std::chrono::milliseconds FEED_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{300'000};
// The largest feed body read; a longer one is refused unread.
inline constexpr qint64 FEED_MAX_BYTES = 1'048'576;
// Install without questions, without a cancel button, without restarting the computer.
inline const QStringList INSTALLER_ARGUMENTS{QStringLiteral("/SILENT"), QStringLiteral("/NOCANCEL"),
                                             QStringLiteral("/NORESTART")};

// "https://<download host>/appcast.json".
QUrl feed_url();
// "updates" in the per-user folder.
QString download_dir();

// The verified release of the feed, or nullopt when the feed is unavailable or refused (logged
// at INFO). Redirects are not followed. Without `client` one is made with FEED_TIMEOUT and
// closed afterwards; `feed` defaults to feed_url(), `public_key_hex` to the release key.
async::Task<std::optional<Release>> fetch_release(net::HttpClient* client = nullptr, std::optional<QUrl> feed = {},
                                                  std::optional<QString> public_key_hex = {},
                                                  async::CancelToken token = {});

// Whether to offer the release: one is given, the build is packaged and its version is above
// `current_version` (a version that is not X.Y.Z gives false).
bool should_offer(const std::optional<Release>& release, const QString& current_version,
                  bool packaged = config::is_frozen());

// Downloads the release's installer into `target_dir` (default download_dir()) and returns its
// path, or nullopt (logged) when the answer is a redirect, another failing status, larger than
// the release's size (or MAX_INSTALLER_BYTES), of the wrong SHA-256, or the transfer or a file
// operation failed. The bytes go to "<name>.part", which never survives a failure; the
// installer name appears only by one atomic rename of a complete, matching file, made
// executable for its owner before it is renamed. An installer already there with the right
// SHA-256 is returned without any request (it is hashed on a worker thread; an error reading it
// is thrown), made executable as well. Without `client` one is made with
// DOWNLOAD_TIMEOUT and closed afterwards.
async::Task<std::optional<QString>> download(Release release, net::HttpClient* client = nullptr,
                                             QString target_dir = {}, async::CancelToken token = {});

// Deletes every plain file of the download folder but `keep` (older installers, partial files).
void cleanup_old_downloads(const QString& keep, const QString& dir = download_dir());

// Remembers the installer to start after the event loop has ended, with the SHA-256 it was
// checked against; a later request replaces an earlier one.
void request_install(const QString& path, const QString& sha256);
// The pending installer's path, if any.
std::optional<QString> pending_install();

// Starts the pending installer, if any: it is hashed again first and not started unless it
// still matches; then the single-instance lock is released and the installer started detached.
// Returns whether it started; when it did not, the caller goes on to a pending restart.
bool run_pending_install();

// The one place an installer is started (a detached process with INSTALLER_ARGUMENTS); false
// when it could not be started. `pid` receives the new process's id.
bool start_installer(const QString& path, qint64* pid);

// The lower-case hexadecimal SHA-256 of a file; std::runtime_error when it cannot be read.
QString sha256_file(const QString& path);

}  // namespace qv::update
