/*
 * Sends one HTTP request and runs the event loop until the reply finishes or the wait runs out,
 * then copies error, status, headers and body into a plain struct. The caller therefore needs no
 * reply object and no signal handling.
 */
#include "testkit/http_client.h"

#include "support/event_pump.h"

#include <QNetworkRequest>

QByteArray FetchResult::header(const QByteArray& name) const
{
    // Names compare without regard to case, the first match wins, and an absent header gives an
    // empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

FetchResult fetch(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
                  const FetchOptions& options)
{
    QNetworkRequest request(url);
    // A redirect comes back as its own 3xx reply, so tests can look at its status and Location.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (options.transfer_timeout_ms > 0) request.setTransferTimeout(options.transfer_timeout_ms);
    for (const auto& [name, value] : options.headers) request.setRawHeader(name, value);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, options.body);

    FetchResult result;
    QObject::connect(reply, &QNetworkReply::finished, reply, [&result] { result.finished = true; });
    qv::testkit::wait_until([&] { return result.finished; }, options.wait_ms);
    result.error = reply->error();
    result.error_string = reply->errorString();
    // Without a response the attribute is missing and toInt() gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    result.body = reply->isOpen() ? reply->readAll() : QByteArray();
    result.headers = reply->rawHeaderPairs();
    if (!result.finished) reply->abort();
    reply->deleteLater();
    return result;
}
