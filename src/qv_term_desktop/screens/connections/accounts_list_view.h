#pragma once

// The Connections tab: the user's exchange connections in a table, with a refresh button, the
// Add button (which asks the shell for the connection wizard), an edit dialog for the name and
// taker fees, and deletion of one or several connections, carrying a signed key-delete order
// where this computer's device group owns the key.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/screens/common/hosted.h"
#include "qv_term_desktop/screens/connections/accounts_model.h"

#include "qv_term_contracts/reference.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace qv::api {
class CoreApiClient;
}
namespace qv::signing {
class Signer;
}

namespace qv::screens::connections {

class AccountsListView : public common::AccountsScreen {
    Q_OBJECT

public:
    static constexpr int COLUMNS = AccountsModel::COLUMNS;
    static constexpr int ADD_HEIGHT = 40;

    // `signer` null: static-token mode, where deletions are plain requests.
    AccountsListView(api::CoreApiClient& api, signing::Signer* signer, QWidget* parent = nullptr);

    async::Task<> refresh() override;
    // Pins a note in the status line while the set of connections stays the one it was pinned on.
    void show_note(const QString& text) override;

    QTableView* table() const { return table_; }
    AccountsModel* model() const { return model_; }
    QLabel* status_label() const { return status_; }
    QPushButton* add_button() const { return add_; }
    const QList<contracts::AccountView>& rows() const { return rows_; }
    // The selected rows in ascending order.
    QList<int> selected_rows() const;
    // The context menu for a right click on the row (null when nothing is selected afterwards).
    QMenu* context_menu(int row);

    void edit_selected();
    async::Task<> delete_selected();
    // Replaces the rows with these, in order (a load does this with the service's reply).
    void fill(const QList<contracts::AccountView>& accounts);

private:
    void say(const QString& text);
    void show_pinned();
    async::Task<> reload();
    async::Task<> send_update(QUuid id, contracts::AccountUpdateInput input);
    QSet<QUuid> current_ids() const;
    void apply_freeze();

    api::CoreApiClient& api_;
    signing::Signer* signer_;
    QList<QUuid> ids_;
    QList<contracts::AccountView> rows_;
    bool loaded_ = false;
    bool sized_ = false;
    std::optional<QString> note_;
    std::optional<QSet<QUuid>> note_ids_;
    bool busy_ = false;

    QPushButton* add_ = nullptr;
    AccountsModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace qv::screens::connections
