#pragma once

// The rules of the settings tab that need no widgets.

#include "qv_term_desktop/wire/decimal.h"

#include <QList>
#include <QString>

#include <optional>

namespace qv::screens::main_window {

// The most lot rows of the tab.
inline constexpr int MAX_LOTS = 10;

// The first fault of the default lots in row order: a lot of 0 or less, else a lot equal to an
// earlier one; none when all are fine (no lots at all is fine).
std::optional<QString> lot_error(const QList<wire::Decimal>& lots);

// The decimal of a box's value as its shortest text reads it; a whole value keeps one decimal
// zero (20 becomes 20.0).
wire::Decimal box_decimal(double value);

// The catalogue key naming what a restart would apply, or none when nothing changed.
std::optional<QString> restart_what(bool language_changed, bool scale_changed);

// The offsets of the time-zone list: the offered ones, with `current` put in order when it is
// not one of them.
QList<int> timezone_choices(std::optional<int> current);

}  // namespace qv::screens::main_window
