/*
 * Drives the connections list against a local test server that gives prepared answers. A test sets
 * a route, lets the view load or act, and then reads the table, the status text, the context menu
 * or the requests the server received. Actions that open a dialog need on_next_dialog() called
 * before them, because the dialog has to be answered while the action is under way. The last test
 * needs no view or server and checks how a refused deletion is turned into a message.
 */
#include "qv_term_desktop/screens/connections/accounts_list_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/connections/account_edit_dialog.h"
#include "qv_term_desktop/screens/connections/deletion_texts.h"
#include "support/api_client_fixture.h"
#include "support/event_pump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace qv::screens::connections {
namespace {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;

// The number becomes the last digit of the id, so it has to stay between 1 and 9 for the id to
// remain a valid UUID. Without a taker fee the member is sent as null, which the table shows as a
// dash.
Json account(int n, std::optional<const char*> taker_perp = std::nullopt)
{
    Json a = {{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(n)},
              {"exchange", "bybit"},
              {"uid", "1000" + std::to_string(n)},
              {"label", "Conn " + std::to_string(n)},
              {"has_credential", true},
              {"key_ref", nullptr},
              {"maker_fee_perp", "0.0002"},
              {"taker_fee_perp", taker_perp ? Json(*taker_perp) : Json(nullptr)}};
    return a;
}

HttpResponse list_of(std::initializer_list<Json> accounts)
{
    return HttpResponse::json(QByteArray::fromStdString(Json(accounts).dump()));
}

// The "detail" text is the part that the view repeats after its own words, as in "Load error:
// down".
HttpResponse refused(const char* detail)
{
    return HttpResponse::json(QByteArray::fromStdString(Json{{"detail", detail}}.dump()), 400);
}

// Settles the next dialog that shows (a question or the edit dialog) after `act` on it.
void on_next_dialog(std::function<void(QDialog*)> act)
{
    // The dialog does not exist yet when this is called, so a timer looks for it from the event
    // loop every 10 ms. The timer has no parent and disposes of itself once it has found a visible
    // dialog.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                // deleteLater() is needed because a direct delete would destroy this running
                // lambda together with `act`. Stopping the timer before `act` keeps an event loop
                // started inside `act` from firing it again.
                timer->deleteLater();
                timer->stop();
                act(dialog);
                // One call settles one dialog; another one needs another call.
                return;
            }
        }
    });
    timer->start();
}

class AccountsListTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because the view is built on the fixture's client.
        CoreClientTest::SetUp();
        view = std::make_unique<AccountsListView>(*client, nullptr);
        view->resize(900, 500);
        view->show();
    }

    // Can be called repeatedly within a test: the new answer takes the place of the earlier one
    // for the same path, and finish() waits for the refresh to end.
    void load(HttpResponse reply)
    {
        server.route("GET", QStringLiteral("/accounts"), reply);
        test::finish(view->refresh());
    }

    QString status() const { return view->status_label()->text(); }
    QString cell(int row, int col) const { return view->table()->model()->index(row, col).data().toString(); }

    // A row of -1 stands for no row under the pointer, which leaves the selection as it is. The
    // caller owns the menu, hence the delete, and a null menu gives an empty list.
    QStringList menu_texts(int row)
    {
        QMenu* menu = view->context_menu(row);
        QStringList out;
        if (menu) {
            for (QAction* a : menu->actions()) {
                out.append(a->text());
            }
            delete menu;
        }
        return out;
    }

    // Being a member of the derived fixture, the view is destroyed before the members of the base
    // class.
    std::unique_ptr<AccountsListView> view;
};

TEST_F(AccountsListTest, RowsShowTheFeesAsPercent)
{
    load(list_of({account(1, "0.00055"), account(2, "0.001"), account(3)}));
    ASSERT_EQ(view->table()->model()->rowCount(), 3);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Conn 1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("BYBIT"));
    // The fraction is shown times 100 without trailing zeros: 0.00055 becomes 0.055 and 0.001
    // becomes 0.1.
    EXPECT_EQ(cell(0, 3), QStringLiteral("0.055"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("0.1"));
    EXPECT_EQ(cell(2, 3), QStringLiteral("—"));
    EXPECT_EQ(status(), QStringLiteral("Connections: 3"));
}

TEST_F(AccountsListTest, APinnedNoteStaysWhileTheSetOfConnectionsDoes)
{
    view->show_note(QStringLiteral("Pick another connection"));
    load(list_of({account(1), account(2)}));
    EXPECT_EQ(status(), QStringLiteral("Pick another connection"));
    // The same two ids in another order are still the same set, so the note stays. The third id in
    // the next load changes the set and brings the count back.
    load(list_of({account(2), account(1)}));
    EXPECT_EQ(status(), QStringLiteral("Pick another connection"));
    load(list_of({account(1), account(2), account(3)}));
    EXPECT_EQ(status(), QStringLiteral("Connections: 3"));

    // A failed load unpins it and keeps the rows.
    view->show_note(QStringLiteral("Again"));
    load(refused("down"));
    EXPECT_EQ(status(), QStringLiteral("Load error: down"));
    EXPECT_EQ(view->table()->model()->rowCount(), 3);
    // The set is the same three connections as before the failure. Had the failed load left the
    // note pinned, "Again" would show here instead of the count.
    load(list_of({account(1), account(2), account(3)}));
    EXPECT_EQ(status(), QStringLiteral("Connections: 3"));
}

TEST_F(AccountsListTest, TheMenuFollowsTheSelection)
{
    load(list_of({account(1), account(2), account(3)}));
    view->table()->selectRow(0);
    // Select without Clear adds row 1 to row 0, which selectRow() had set. The click on row 1 then
    // falls inside the selection and keeps both rows, so the menu offers to delete 2.
    view->table()->selectionModel()->select(view->table()->model()->index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(menu_texts(1), (QStringList{QStringLiteral("Edit"), QStringLiteral("Delete (2)")}));
    // A right click on an unselected row selects it alone.
    EXPECT_EQ(menu_texts(2), (QStringList{QStringLiteral("Edit"), QStringLiteral("Delete")}));
    EXPECT_EQ(view->selected_rows(), QList<int>{2});
    view->table()->selectAll();
    EXPECT_EQ(menu_texts(-1).last(), QStringLiteral("Delete (3)"));
    view->table()->clearSelection();
    EXPECT_TRUE(menu_texts(-1).isEmpty());
}

TEST_F(AccountsListTest, WhileFrozenEditingIsRefusedAndDeletingIsNot)
{
    load(list_of({account(1)}));
    // The freeze state is shared by the whole process and is therefore lifted at the end of the
    // test; otherwise later tests would start frozen.
    state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addDays(1));
    EXPECT_FALSE(view->add_button()->isEnabled());
    view->table()->selectRow(0);
    QMenu* menu = view->context_menu(0);
    ASSERT_TRUE(menu);
    // The actions are taken by position: 0 is Edit and 1 is Delete.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[0]->toolTip().startsWith(u"Unavailable: the account is frozen"));
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    delete menu;
    // Called directly, past the disabled menu item, to show that editing itself refuses and gives
    // the reason in the status line.
    view->edit_selected();
    EXPECT_TRUE(status().startsWith(u"Unavailable: the account is frozen"));
    state::freeze_state().set_until(std::optional<QDateTime>());
    // Lifting the freeze enables the button again without a new load.
    EXPECT_TRUE(view->add_button()->isEnabled());
}

TEST_F(AccountsListTest, PlainDeletionsCountWhatWasRefused)
{
    // rows[i] is answered by answers[i], so both lists need the same length.
    struct Case {
        const char* what;
        QList<int> rows;
        QList<HttpResponse> answers;
        QString status;
    };
    // A single deletion has its own wording for success and refusal. With several, the status
    // gives the number deleted and the reason of the first refusal: two refusals show 0 and
    // "first", while one success and one refusal show 1 and "second".
    const Case cases[] = {
        {"one deleted", {0}, {HttpResponse::with_status(204)}, QStringLiteral("Connection deleted")},
        {"one refused", {0}, {refused("has active pairs")}, QStringLiteral("Couldn't delete: has active pairs")},
        {"both refused",
         {0, 1},
         {refused("first"), refused("second")},
         QStringLiteral("Deleted: 0. Some were refused: first")},
        {"one of two",
         {0, 1},
         {HttpResponse::with_status(204), refused("second")},
         QStringLiteral("Deleted: 1. Some were refused: second")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading again gives each case both rows, whatever the previous case deleted. Clearing
        // the requests afterwards keeps that case's DELETE calls out of the count.
        load(list_of({account(1), account(2)}));
        server.clear_requests();
        for (int i = 0; i < c.rows.size(); ++i) {
            // Row 0 holds the account with number 1, so the id ends in the row plus one.
            server.route("DELETE", QStringLiteral("/accounts/00000000-0000-4000-8000-00000000000%1").arg(c.rows[i] + 1),
                         c.answers[i]);
        }
        view->table()->clearSelection();
        for (int row : c.rows) {
            view->table()->selectionModel()->select(view->table()->model()->index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Set up before delete_selected(), which asks for confirmation and would otherwise wait
        // for an answer.
        on_next_dialog([](QDialog* d) { d->accept(); });
        test::finish(view->delete_selected());
        EXPECT_EQ(status(), c.status);
        int deletes = 0;
        for (const auto& r : server.requests()) {
            if (r.method == "DELETE") {
                ++deletes;
                EXPECT_TRUE(r.body.isEmpty());
            }
        }
        EXPECT_EQ(deletes, c.rows.size());
    }
}

TEST_F(AccountsListTest, AnEditSendsTheMakerFeesBackAndAClearedTakerAsNull)
{
    load(list_of({account(1, "0.00055")}));
    Json saved = account(1);
    saved["label"] = "Renamed";
    server.route("PUT", QStringLiteral("/accounts/00000000-0000-4000-8000-000000000001"),
                 HttpResponse::json(QByteArray::fromStdString(saved.dump())));
    view->table()->selectRow(0);
    bool seen = false;
    // The lambda refers to locals of the test. They are still alive when it runs, because the test
    // waits below for the status that follows the save.
    on_next_dialog([&](QDialog* d) {
        auto* dialog = qobject_cast<AccountEditDialog*>(d);
        ASSERT_TRUE(dialog);
        seen = true;
        EXPECT_EQ(dialog->taker_perp_edit()->text(), QStringLiteral("0.055"));
        EXPECT_EQ(dialog->taker_spot_edit()->text(), QString());
        dialog->taker_spot_edit()->setText(QStringLiteral("x"));
        // A text that is no number keeps the dialog open with a message naming the field and
        // quoting the text. The second save can then go through from the same dialog.
        dialog->save();
        EXPECT_EQ(dialog->error_label()->text(),
                  QStringLiteral("Check the form — “Taker (spot), %”: not a number ('x')"));
        EXPECT_TRUE(dialog->isVisible());
        // Emptied fee fields are sent as null, and the spaces around the name are dropped. The
        // maker fee is not touched here and must return as loaded, "0.0002".
        dialog->taker_spot_edit()->clear();
        dialog->taker_perp_edit()->clear();
        dialog->name_edit()->setText(QStringLiteral(" Renamed "));
        dialog->save();
    });
    view->edit_selected();
    // The answer to the PUT arrives through the event loop, so the status has to be waited for.
    ASSERT_TRUE(testkit::wait_until([&] { return status() == QStringLiteral("Connection “Renamed” saved"); }));
    EXPECT_TRUE(seen);
    for (const auto& r : server.requests()) {
        if (r.method == "PUT") {
            EXPECT_EQ(
                r.body.toStdString(),
                R"({"label":"Renamed","maker_fee_perp":"0.0002","taker_fee_perp":null,"maker_fee_spot":null,"taker_fee_spot":null})");
        }
    }
}

}  // namespace
}  // namespace qv::screens::connections

namespace qv::screens::connections {
namespace {

TEST(DeletionTexts, AnUnownedKeysPositionGetsTheTabsAdvice)
{
    // The expected messages are English, so the language is fixed first.
    i18n::set_language(QStringLiteral("en"));
    const auto refusal = [](const char* code, const char* reason) {
        return api::ApiError(409, QStringLiteral("service text"),
                             nlohmann::ordered_json{{"code", code}, {"params", {{"reason", reason}}}});
    };
    // The reason picks the advice when the code is "device_refused" and the flag is true.
    EXPECT_EQ(delete_error_text(refusal("device_refused", "open_position"), true),
              QStringLiteral("There is an open position on this key at the exchange — close it and delete the "
                             "connection again"));
    EXPECT_EQ(delete_error_text(refusal("device_refused", "position_unknown"), true),
              QStringLiteral("The exchange did not say whether there are open positions — try deleting again later"));
    // A key another computer's group owns: the service's own text.
    EXPECT_EQ(delete_error_text(refusal("device_refused", "open_position"), false), QStringLiteral("service text"));
    // Another code keeps the service's text even with the flag set.
    EXPECT_EQ(delete_error_text(refusal("account_has_active_bindings", "x"), true), QStringLiteral("service text"));
}

}  // namespace
}  // namespace qv::screens::connections
