#pragma once

// The connection wizard: a card on a dark veil over the main window's central area that adds an
// exchange connection in two steps. Step 1 chooses the exchange, names the connection and may
// set the taker fees; step 2 guides the user through creating an API key at the exchange, shows
// the addresses to whitelist, takes the key, tests it with the service and saves the connection.
// With a sealer the key only ever travels sealed; without one (static-token mode) as plain fields.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/signing/key_sealer.h"
#include "qv_term_desktop/screens/common/hosted.h"
#include "qv_term_desktop/screens/connections/connection_inputs.h"
#include "qv_term_desktop/screens/connections/sealed_calls.h"
#include "qv_term_desktop/screens/connections/wizard_rules.h"

#include "qv_term_contracts/reference.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qv::api {
class CoreApiClient;
}
namespace qv::signing {
class RegistryBook;
}
namespace qv::widgets {
class IconButton;
class SearchCombo;
}  // namespace qv::widgets

namespace qv::screens::connections {

class ConnectionWizard : public common::WizardOverlay {
    Q_OBJECT

public:
    ConnectionWizard(api::CoreApiClient& api, QWidget* host, signing::Sealer sealer = {},
                     signing::RegistryBook* book = nullptr);

    // Loads the registry, the addresses and the exchanges.
    async::Task<> refresh() override;
    void focus_first() override;
    void close_wizard();
    // Refills the chooser with the enabled exchanges, nothing chosen.
    void set_exchanges(const QList<contracts::ExchangeView>& exchanges);

    // The parts the tests and the gallery reach.
    int step() const { return step_; }
    widgets::SearchCombo* chooser() const { return chooser_; }
    QLineEdit* name_edit() const { return name_; }
    QLineEdit* key_editor(const QString& name) const { return editors_.value(name); }
    QCheckBox* consent() const { return consent_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* test_button() const { return test_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* copy_button() const { return copy_; }
    QLabel* hint_label() const { return hint_; }
    QLabel* status_label() const { return status_; }
    QLabel* load_error() const { return load_error_; }
    QLabel* address_label() const { return ips_label_; }
    QFrame* card() const { return card_; }
    QFrame* terms_card() const { return terms_; }
    const std::optional<contracts::AccountTestResult>& result() const { return result_; }
    const std::optional<QString>& test_envelope() const { return test_envelope_; }
    // The notes of the three check rows (perp, spot, hedge), as shown.
    QStringList check_notes() const { return row_notes_; }
    QStringList guide_texts() const;
    QString guide_head_right() const;
    const QStringList& addresses() const { return ips_; }

    void go_next();
    void go_back();
    void toggle_guide();
    void toggle_terms();
    void copy_addresses();
    async::Task<> run_test();
    async::Task<> run_save();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Building.
    void build_head(QVBoxLayout* card);
    void build_stepper_row(QVBoxLayout* card);
    QWidget* build_step_one();
    QWidget* build_step_two();
    void build_foot(QVBoxLayout* card);
    QLabel* label(const QString& text, int px, const QString& role, bool bold = false, bool wrap = false,
                  QWidget* parent = nullptr);
    QFrame* divider(QWidget* parent);
    QWidget* field(const QString& caption, QWidget* widget, const QString& hint, QWidget* parent);

    // State.
    const contracts::ExchangeView* exchange() const;
    QString exchange_code() const;
    bool registry_held() const;
    bool has_route() const;
    KeyTexts key_texts() const;
    Descriptors account_fields() const;  // the chosen exchange's, none without one
    void exchange_changed();
    async::Task<> renew_addresses();
    void show_addresses();
    void drop_result();
    void evaluate();
    void rebuild_stepper();
    void rebuild_guide();
    void rebuild_key_fields();
    void rebuild_checks();
    void refit();
    void restyle(bool force = false);
    void set_status(const QString& text);
    SealContext seal_context();
    // Runs `build`, which reads the form into a request; false, with the reason in the status
    // line, when the form is at fault or the keys would go in the clear over an insecure link.
    bool form_ready(const std::function<void()>& build);

    api::CoreApiClient& api_;
    QWidget* host_;
    signing::Sealer sealer_;
    signing::RegistryBook* book_;

    int step_ = 0;
    QList<contracts::ExchangeView> exchanges_;  // the chooser's items hold their places here
    std::optional<contracts::AccountTestResult> result_;
    std::optional<QString> test_envelope_;
    QStringList ips_;
    int ip_ticket_ = 0;
    QHash<QString, QLineEdit*> editors_;
    bool guide_open_ = false;
    bool fees_open_ = false;
    bool busy_ = false;
    bool built_ = false;  // no address request while the wizard is being built
    int stepper_for_ = -1;
    QString palette_applied_;
    QList<QPair<QPointer<QWidget>, QString>> styled_;  // labels and dividers with their colour roles
    QStringList row_notes_;

    QHBoxLayout* row_ = nullptr;
    QFrame* card_ = nullptr;
    QFrame* terms_ = nullptr;
    QLabel* head_dot_ = nullptr;
    QLabel* head_mark_ = nullptr;
    QLabel* head_name_ = nullptr;
    QHBoxLayout* stepper_ = nullptr;
    QScrollArea* page_one_ = nullptr;
    QScrollArea* page_two_ = nullptr;
    widgets::SearchCombo* chooser_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* fees_chevron_ = nullptr;
    QWidget* fees_body_ = nullptr;
    QLineEdit* taker_perp_ = nullptr;
    QLineEdit* taker_spot_ = nullptr;
    QLabel* load_error_ = nullptr;
    QVBoxLayout* guide_holder_ = nullptr;
    QFrame* guide_ = nullptr;
    QLabel* ips_label_ = nullptr;
    QPushButton* copy_ = nullptr;
    QVBoxLayout* keys_ = nullptr;
    widgets::IconButton* withdraw_info_ = nullptr;
    QCheckBox* consent_ = nullptr;
    QLabel* checks_title_ = nullptr;
    QVBoxLayout* checks_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace qv::screens::connections
