#pragma once

// The check of a filter template against the plan's limits and the text that explains what
// breaks them. Pure functions.

#include "qv_term_desktop/runtime/screener/meta_records.h"
#include "qv_term_desktop/runtime/screener/template_records.h"
#include "qv_term_desktop/screens/screener/screener_rows.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qv::screens::screener {

// One broken limit: "max_exchanges" (with its market type) or "min_spread".
struct Violation {
    QString kind;
    std::optional<QString> market_type;
    QString current;
    QString required;
    friend bool operator==(const Violation&, const Violation&) = default;
};

// Exchange counts per market type first, then the last-price lower bounds of the price mode.
QList<Violation> violations(const qv::screener::TemplateDetail& tpl, const Limits& limits, const QString& mode);
// The service's intro line and one line per violation; empty without violations. Market types
// are named by `market_labels`, else by their catalogue label.
QString violations_text(const QList<Violation>& found, const Texts& texts, const QString& plan_name,
                        const QString& template_name, const std::optional<QHash<QString, QString>>& market_labels);

}  // namespace qv::screens::screener
