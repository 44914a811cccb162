#pragma once

// Behaviours that hold for every widget of their kind without any screen asking for them, as
// small rules behind one application-wide event filter.

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

namespace qv::design {

// A rule names the event types it wants and reacts to them; it never consumes an event.
class Rule {
public:
    virtual ~Rule() = default;
    virtual QList<QEvent::Type> types() const = 0;
    virtual void handle(QObject* watched, QEvent* event) = 0;
};

class AppRules : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers the rule under each of its types, once per type; adding it again does nothing.
    void add(Rule* rule);
    QSet<QEvent::Type> types() const;

    // Calls every rule of the event's type in the order of registration; always returns false.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<int, QList<Rule*>> handlers_;
};

// The process-wide filter (created on first use on the GUI thread).
AppRules& app_rules();

}  // namespace qv::design
