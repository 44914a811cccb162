#include "qv_term_desktop/kit/design/rules.h"

#include "qv_term_desktop/log/logger.h"

#include <exception>

namespace qv::design {

void AppRules::add(Rule* rule)
{
    if (!rule) return;
    for (QEvent::Type type : rule->types()) {
        QList<Rule*>& list = handlers_[static_cast<int>(type)];
        if (!list.contains(rule)) list.append(rule);
    }
}

QSet<QEvent::Type> AppRules::types() const
{
    QSet<QEvent::Type> out;
    for (auto it = handlers_.cbegin(); it != handlers_.cend(); ++it) {
        if (!it.value().isEmpty()) out.insert(static_cast<QEvent::Type>(it.key()));
    }
    return out;
}

bool AppRules::eventFilter(QObject* watched, QEvent* event)
{
    const auto it = handlers_.constFind(static_cast<int>(event->type()));
    if (it == handlers_.cend()) return false;
    // A copy: a handler may register rules while it runs.
    const QList<Rule*> list = it.value();
    for (Rule* rule : list) {
        try {
            rule->handle(watched, event);
        } catch (const std::exception& e) {
            // A rule is cosmetic: its failure must never stop the event reaching its receiver.
            log::get("qv_term_desktop.design.rules")->error("UI rule failed: {}", e.what());
        }
    }
    return false;
}

AppRules& app_rules()
{
    static AppRules* rules = new AppRules;  // lives as long as the application's event delivery
    return *rules;
}

}  // namespace qv::design
