#pragma once

// A panel that slides up over the lower part of a host screen from a thin bar at the host's
// bottom: a tab widget under a grip that resizes it, its height remembered under one key of a
// JSON object file.

#include "qv_term_desktop/runtime/config/json_store.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace qv::widgets {
class CurtainGrip;
}

namespace qv::screens::common {

class DataTables;

inline constexpr int DEFAULT_ROWS = 200;
inline constexpr int MAX_ROWS = 500;
inline constexpr int CURTAIN_MIN_H = 120;
inline constexpr int CURTAIN_DEFAULT_H = 320;
// The open curtain leaves at least this much of the host uncovered at the top.
inline constexpr int CURTAIN_TOP_GAP = 20;
inline constexpr int BAR_H = 32;

class DataCurtain : public QWidget {
    Q_OBJECT

public:
    // A child of the host that floats over its content; the host adds `bar` as the bottom row
    // of its own layout.
    DataCurtain(QWidget* host, const QString& title, config::JsonStore store, QString height_key,
                QLabel* status = nullptr, int default_height = CURTAIN_DEFAULT_H);

    // One tab per table, and the rows field with the column settings beside the tabs.
    void add_tables(const DataTables& tables, std::function<void()> rows_changed, int rows_default = DEFAULT_ROWS);

    bool expanded() const { return open_; }
    int height_px() const { return height_; }
    // Opens (placed, shown, raised, then on_expand) or closes.
    void flip();
    // Places the open curtain on the bar; hosts call it when they are resized.
    void reposition();

    QWidget* bar = nullptr;
    QPushButton* toggle = nullptr;
    QTabWidget* tabs = nullptr;
    QSpinBox* rows_spin = nullptr;  // exists after add_tables
    widgets::CurtainGrip* grip = nullptr;
    std::function<void()> on_expand = [] {};

private:
    int bottom_edge() const;
    int available() const;
    void on_drag(double dy);
    void save_height();
    void label_toggle();

    QWidget* host_;
    config::JsonStore store_;
    QString key_;
    QString title_;
    int height_;
    bool open_ = false;
};

}  // namespace qv::screens::common
