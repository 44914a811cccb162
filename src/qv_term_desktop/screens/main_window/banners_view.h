#pragma once

// The strip of full-width banners between the section bar and the pages: the account is frozen,
// somebody is entering wrong confirmation codes, the order executor cannot be reached. The strip
// owns the rows and its own visibility; CodeFailuresAlert decides when the wrong-code row shows.

#include "qv_term_desktop/runtime/account/security_marks.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/state/remote_values.h"

#include <QDateTime>
#include <QFrame>
#include <QObject>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace qv::widgets {
class IconButton;
}

namespace qv::screens::main_window {

// A banner row with a text, an action button and a close button.
class ActionBanner : public QFrame {
    Q_OBJECT

public:
    ActionBanner(const QString& text, const QString& action, QWidget* parent = nullptr);

    void restyle(const QString& color);

    QLabel* text;
    QPushButton* action;
    widgets::IconButton* close_button;
};

class BannerStrip : public QWidget {
    Q_OBJECT

public:
    // At most this long between two checks of a running freeze.
    static constexpr int RECHECK_MS = 60'000;

    explicit BannerStrip(std::function<void()> on_freeze_over = {}, QWidget* parent = nullptr);

    // `text` null: the general executor text.
    void set_executor_down(bool down, const std::optional<QString>& text = std::nullopt);
    void set_code_failures(bool shown);

    QLabel* frozen_row() const { return frozen_; }
    ActionBanner* code_failures_row() const { return code_failures_; }
    QLabel* executor_row() const { return executor_; }
    QTimer* recheck_timer() const { return recheck_; }
    // Which rows are shown: frozen, code failures, executor.
    std::array<bool, 3> shown() const { return shown_; }

signals:
    void changed();
    void freeze_requested();
    void code_failures_closed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync_freeze();
    void on_recheck();
    void sync_visibility();
    void restyle();

    std::function<void()> on_freeze_over_;
    QLabel* frozen_;
    ActionBanner* code_failures_;
    QLabel* executor_;
    QTimer* recheck_;
    bool executor_down_ = false;
    std::array<bool, 3> shown_{};
    bool styling_ = false;
};

// Shows the wrong-code row for the newest fresh "code_failures" event of the security journal
// until the user closes it or presses Freeze; either acknowledges the event in the marks.
class CodeFailuresAlert : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    CodeFailuresAlert(Resource<qv::account::EventsPage>& events, qv::account::Marks marks, BannerStrip* strip,
                      std::function<void()> on_freeze, Clock clock = {}, QObject* parent = nullptr);

    const std::optional<qv::account::MarkedEvent>& shown() const { return shown_; }

private:
    void check();
    void settle();
    void freeze();

    Resource<qv::account::EventsPage>& events_;
    qv::account::Marks marks_;
    BannerStrip* strip_;
    std::function<void()> on_freeze_;
    Clock clock_;
    std::optional<qv::account::MarkedEvent> shown_;
};

}  // namespace qv::screens::main_window
