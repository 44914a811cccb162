#pragma once

// The wording of the executor banner and the executor state the main window keeps from frame to
// frame. Pure; no widgets.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::screens::main_window {

// The executor row's text, or none (no row). With listed exchanges only those the user has a
// connection on (`mine`, code → display name; none while not read) are named; with none listed
// the general text shows while `down`.
std::optional<QString> executor_text(bool down, const QStringList& exchanges,
                                     const std::optional<QHash<QString, QString>>& mine);

// The sorted distinct codes of a frame's down exchanges.
QStringList down_exchanges(const QList<QString>& codes);

// The connection names for the codes: each connection's exchange named by the exchange list, or
// its code in upper case when the exchange is not listed.
QHash<QString, QString> exchange_names(const QStringList& connection_exchanges,
                                       const QHash<QString, QString>& listed_names);
// The names when the connections could not be read: every down code by its upper-case code.
QHash<QString, QString> fallback_names(const QStringList& codes);

}  // namespace qv::screens::main_window
