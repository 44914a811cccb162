#pragma once

// The gift dialogs: the wizard that pays a subscription for someone else, named by UID or
// whoever activates the gift's code or link, with the list of earlier gifts below it; and the
// notice of a paid gift with its code or recipient, link, QR code and activation date.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/screens/payments/wizard.h"

#include <QList>
#include <QPair>

class QTableWidget;

namespace qv::screens::payments {

inline const QString GIFT_TABLE_KEY = QStringLiteral("account.gifts.v1");
inline constexpr int GIFT_ROWS_SHOWN = 4;

// The four cells of a gift's row: code, recipient, status and activation date.
QStringList gift_cells(const rules::Gift& gift);
QString gift_status_text(const QString& status);

class GiftDialog : public InvoiceWizard {
    Q_OBJECT

public:
    GiftDialog(QString base_url, QString token, rules::AccountMeta meta, QWidget* parent, InvoiceFn on_invoice);

    void choose_mode(const QString& mode);
    const QString& mode() const { return mode_; }
    const QString& recipient_uid() const { return recipient_uid_; }
    bool recipient_ok() const { return recipient_ok_; }
    const QList<QPair<Card*, QString>>& mode_cards() const { return mode_cards_; }
    QLineEdit* uid_edit() const { return uid_edit_; }
    QWidget* uid_field() const { return uid_field_; }
    QLabel* status_line() const { return status_; }
    QWidget* gifts_area() const { return gifts_area_; }
    QTableWidget* gifts_table() const { return gifts_table_; }
    // What a click on a gift's code cell copies (the link when there is one); empty for nothing.
    QString copy_text(int row) const;
    void copy_gift(int row, int column);

protected:
    QList<QPair<QString, QWidget*>> _extra_pages() override;
    QStringList _steps_now() const override { return rules::gift_steps(); }
    bool _shows_current_plan() const override { return false; }
    QString _notice_key() const override { return QStringLiteral("account.pay.notice_gift"); }
    CreateKwargs _create_kwargs() const override;
    bool _can_advance(const QString& step) const override;
    void _build_tail(QVBoxLayout* layout) override;
    async::Task<> _load() override;

private:
    void uid_edited(const QString& text);
    void refresh_recipient_widgets();
    async::Task<> check_recipient(QString uid);
    async::Task<> load_gifts();

    QString mode_;
    QList<QPair<Card*, QString>> mode_cards_;
    QString recipient_uid_;
    bool recipient_ok_ = false;
    QString query_;
    QLineEdit* uid_edit_ = nullptr;
    QWidget* uid_field_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* gifts_area_ = nullptr;
    QTableWidget* gifts_table_ = nullptr;
};

// The notice of a paid gift.
class GiftReadyDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit GiftReadyDialog(const rules::InvoiceGift& gift, QWidget* parent = nullptr);
    QLabel* code_label() const { return code_; }
    QLabel* sent_to() const { return sent_to_; }
    account::AddressBox* link_box() const { return link_; }
    QLabel* qr() const { return qr_; }
    QLabel* until() const { return until_; }
    QPushButton* ok_button() const { return ok_; }

private:
    QLabel* code_ = nullptr;
    QLabel* sent_to_ = nullptr;
    account::AddressBox* link_ = nullptr;
    QLabel* qr_ = nullptr;
    QLabel* until_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The one gift dialog: raised when open, else built, shown and deleted when closed.
GiftDialog* open_gift(const QString& base_url, const QString& token, const rules::AccountMeta& meta, QWidget* parent,
                      InvoiceFn on_invoice);
GiftDialog* open_gift_dialog();
// A new notice for every paid gift; the latest is remembered until it finishes.
GiftReadyDialog* open_gift_ready(const rules::InvoiceGift& gift, QWidget* parent);
GiftReadyDialog* latest_gift_ready();

}  // namespace qv::screens::payments
