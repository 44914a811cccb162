#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches what the desktop services would hand to the browser, so no test opens one.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};
