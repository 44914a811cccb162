#pragma once

// The header of a related-bindings block under a screener row: which leg is compared, with which
// markets, a note, and the button that closes the block.

#include "qv_term_desktop/runtime/screener/scan_records.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;

namespace qv::widgets {
class PickerField;
}
namespace qv::widgets {
class IconButton;
}

namespace qv::screens::screener {

class RelatedHeader : public QWidget {
    Q_OBJECT

public:
    explicit RelatedHeader(QString key, QWidget* parent = nullptr);

    // (row key, leg index, wanted processor ids)
    std::function<void(const QString&, int, const QList<std::int64_t>&)> on_choice;
    std::function<void(const QString&)> on_close;

    const QString& key() const { return key_; }
    // Each part is set only when it changed; filling reports nothing.
    void set_state(const qv::screener::Row& row, int leg_index, const QList<qv::screener::RelatedOption>& options,
                   const QList<std::int64_t>& chosen, const QString& note);

    QComboBox* leg_box() const { return leg_box_; }
    widgets::PickerField* markets() const { return markets_; }
    QLabel* note() const { return note_; }
    widgets::IconButton* close_button() const { return close_; }
    const QList<std::int64_t>& chosen() const { return chosen_; }
    // What a pop-up click does: the new choice in option order, handed to the view.
    void choose(const QList<std::int64_t>& ids);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QString option_label(const qv::screener::RelatedOption& option) const;

    QString key_;
    QComboBox* leg_box_;
    widgets::PickerField* markets_;
    QLabel* note_;
    widgets::IconButton* close_;
    QList<std::pair<QString, int>> legs_shown_;
    QList<qv::screener::RelatedOption> options_;
    QList<std::int64_t> chosen_;
    QString styled_for_;
};

}  // namespace qv::screens::screener
