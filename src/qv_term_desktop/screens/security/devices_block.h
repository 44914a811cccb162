#pragma once

// The computer-group block of the security dialog: this computer and the other computers of its
// group as the service's signers report them, and the orders that change the group (approve a
// new computer by its code, ask to be approved, disconnect a computer, make a new key after a
// disconnection). An order may be confirmed by some signers and not by others: the block shows
// that and retries only at the signers that did not confirm.

#include "qv_term_desktop/runtime/signing/device_group.h"
#include "qv_term_desktop/screens/security/security_blocks.h"
#include "qv_term_desktop/screens/security/security_dialog.h"

#include <QList>

#include <functional>
#include <optional>

class QLineEdit;

namespace qv::screens::security {

class DevicesBlock : public SecurityBlock {
    Q_OBJECT

public:
    using Only = std::optional<QList<std::optional<QString>>>;

    explicit DevicesBlock(DevicesHooks hooks, QWidget* parent = nullptr);

    // The group as shown: the loaded one when a signer's answer verified, else none.
    std::optional<signing::Group> status() const;
    // Shows this computer's key, the connections and the signers' answers as loaded.
    void show_group(std::optional<QString> device, QList<contracts::AccountView> accounts,
                    std::optional<signing::Group> group);

    QWidget* revoked_box() const { return revoked_box_; }
    QWidget* foreign_box() const { return foreign_box_; }
    QWidget* unowned_box() const { return unowned_box_; }
    QWidget* rows() const { return rows_; }
    QPushButton* approve_other() const { return approve_other_; }
    QWidget* approve_row() const { return approve_row_; }
    QLineEdit* code_field() const { return code_; }
    QPushButton* approve_button() const { return approve_; }
    QWidget* partial_box() const { return partial_box_; }
    QLabel* partial_text() const { return partial_text_; }
    QPushButton* partial_retry() const { return partial_retry_; }
    QLabel* note() const { return note_; }
    QPushButton* approve_this() const { return approve_this_; }

protected:
    async::Task<> load() override;

private:
    void render();
    void apply_freeze();
    QWidget* computer_row(const QString& text, bool bold);
    void note(const QString& text, bool error);
    void clear_outcome();
    // The outcome of an action's deliveries, with the note or the partial box it calls for.
    QString settle(const QList<signing::Delivery>& deliveries, std::function<void(Only)> retry);
    void start_approve();
    async::Task<> approve(QString digits, Only only);
    async::Task<> request();
    async::Task<> remove(QString target, Only only, bool retry);
    async::Task<> new_key();
    void open_connections();

    DevicesHooks hooks_;
    std::optional<QString> device_;
    QList<contracts::AccountView> accounts_;
    std::optional<signing::Group> group_;

    QWidget* revoked_box_;
    QWidget* foreign_box_;
    QWidget* unowned_box_;
    QPushButton* approve_this_;
    QWidget* rows_;
    QVBoxLayout* rows_layout_;
    QPushButton* approve_other_;
    QWidget* approve_row_;
    QLineEdit* code_;
    QPushButton* approve_;
    QWidget* partial_box_;
    QLabel* partial_text_;
    QPushButton* partial_retry_;
    std::function<void()> pending_retry_;
    QLabel* note_;
};

}  // namespace qv::screens::security
