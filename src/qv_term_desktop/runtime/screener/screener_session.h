#pragma once

// The screener state that every screener tab of one main window shares, and the home list's way
// to the screener: the client (none without a signed-in session), the meta data, catalogue and
// template list fetched once and held, binding legs resolved to the screener's instruments
// (a leg the screener does not know is remembered as none), the window's scan feed, and the
// relay of template changes from one tab to the others. GUI thread only.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/screener/fifo_lock.h"
#include "qv_term_desktop/runtime/screener/scan_feed.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace qv::screener {

using Resolved = QHash<LegKey, std::optional<LegInstrument>>;

class ScreenerSession : public QObject {
    Q_OBJECT

public:
    using TemplateOf = std::function<std::optional<std::int64_t>()>;
    using OnTemplate = std::function<void(const TemplateDetail&)>;
    using OnTemplates = std::function<void(const QList<TemplateSummary>&)>;

    explicit ScreenerSession(std::shared_ptr<ScreenerApiClient> client, QObject* parent = nullptr,
                             ScanFeed::Clock clock = {});
    ~ScreenerSession() override;

    ScreenerApiClient* client() const { return client_.get(); }
    std::shared_ptr<ScreenerApiClient> shared_client() const { return client_; }
    ScanFeed& feed() const { return *feed_; }

    // The held value, fetched first when none is held; the fetches and the meta reload go one
    // at a time, in the order they were asked. Failures pass to the caller and hold nothing;
    // std::runtime_error "screener session has no client" without a client.
    async::Task<Meta> meta();
    async::Task<Catalog> catalog();
    async::Task<QList<TemplateSummary>> templates(bool force = false);
    // Fetches the meta data again and emits meta_changed; a failure keeps the old one quietly.
    async::Task<> reload_meta();
    // Forgets meta data, catalogue, templates and every resolved instrument.
    void invalidate();

    // Every given key mapped to its instrument or none; keys not yet known are asked of the
    // service in one request (an explicit null in the answer, or no entry at all, is remembered
    // as none). Raises the client's failures (nothing is remembered then) and
    // std::runtime_error without a client.
    async::Task<Resolved> instruments(QList<LegKey> keys);

    // Registers the owner for template sync, replacing its earlier registration; its
    // destruction leaves.
    void join(QObject* owner, TemplateOf template_of, OnTemplate on_template, OnTemplates on_templates);
    void leave(QObject* owner);
    // Hands the template to every other joined owner that shows it now.
    void publish_template(const TemplateDetail& detail, QObject* sender);
    // Holds the list and hands it to every other joined owner.
    void publish_templates(const QList<TemplateSummary>& list, QObject* sender);

signals:
    void meta_changed();

private:
    struct Listener {
        QObject* owner = nullptr;
        TemplateOf template_of;
        OnTemplate on_template;
        OnTemplates on_templates;
        QMetaObject::Connection watch;
    };

    std::shared_ptr<ScreenerApiClient> need_client() const;
    template <class T, class Fetch>
    async::Task<T> held_or_fetched(std::optional<T> ScreenerSession::*slot, Fetch fetch);

    std::shared_ptr<ScreenerApiClient> client_;
    std::optional<Meta> meta_;
    std::optional<Catalog> catalog_;
    std::optional<QList<TemplateSummary>> templates_;
    Resolved instruments_;
    FifoLock lock_;
    QList<Listener> listeners_;
    ScanFeed* feed_;
};

}  // namespace qv::screener
