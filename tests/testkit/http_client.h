#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

// A plain QNetworkAccessManager client that waits for one reply, so the tests of the loopback
// HTTP server read like a conversation.
struct FetchResult {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString error_string;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
};

struct FetchOptions {
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int transfer_timeout_ms = 0;
    int wait_ms = 5000;
};

FetchResult fetch(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
                  const FetchOptions& options = {});
