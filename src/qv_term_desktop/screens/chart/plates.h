#pragma once

// Where the user dragged the chart's label plates, by plate role, kept in the section
// "chart_plate_pos" of the per-user "layout.json": one place per role for every chart of every
// binding, so a plate dragged on one chart moves its twins on the others at their next update.

#include "qv_term_desktop/kit/plot/lines.h"

#include <QString>

#include <map>

namespace qv::screens::chart {

// The roles in use and their places when none is stored.
double plate_default(const QString& role);

class PlateStore : public plot::PlatePositions {
public:
    explicit PlateStore(QString path);

    const QString& path() const { return path_; }
    double get(const QString& role) const override;
    // Clamps into 0..1, holds the place and writes every held place.
    void set(const QString& role, double position) override;

private:
    QString path_;
    std::map<QString, double> held_;
};

// The process-wide store of the current "layout.json" (a new one when that path changed).
PlateStore& plate_store();

}  // namespace qv::screens::chart
