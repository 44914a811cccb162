// The Connections tab and the connection wizard against a running stand-in over loopback:
// a plain key added in static-token mode shows up in the list, and deleting it takes it away.

#include "tools/standin/server.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/screens/connections/accounts_list_view.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"

#include "support/task_runner.h"
#include "support/testkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

using task_test::finish;

// One key goes through its whole life here, and each step needs the state left by the one before:
// a tested but unsavable key, the same form filled with a good key, the saved row, then its
// deletion. Row counts taken from the list around these steps prove the effect on the server, not
// just in the wizard.
TEST(StandinConnections, APlainKeyIsTestedSavedListedAndDeleted)
{
    standin::ServerOptions options;
    options.token = QStringLiteral("standin-test-token");
    options.seed = 5;
    standin::StandinServer server(options);
    ASSERT_TRUE(server.listen());
    api::CoreApiClient api(server.base_url(), options.token, 5.0);

    qv::screens::connections::AccountsListView list(api, nullptr);
    finish(list.refresh());
    const int before = list.table()->model()->rowCount();

    QWidget host;
    host.resize(1000, 800);
    // The host owns the wizard as its parent. It is declared after the client and so destroyed
    // before it, which keeps the client alive for as long as the wizard is.
    auto* wizard = new qv::screens::connections::ConnectionWizard(api, &host);
    finish(wizard->refresh());
    ASSERT_GT(wizard->chooser()->count(), 0);
    wizard->chooser()->setCurrentIndex(0);
    wizard->name_edit()->setText(QStringLiteral("Stand-in key"));
    wizard->go_next();
    for (const char* name : {"api_key", "api_secret", "passphrase"}) {
        // A null editor means the chosen entry has no such field, so the same three names serve
        // whichever entry comes first.
        if (QLineEdit* edit = wizard->key_editor(QString::fromLatin1(name))) {
            edit->setText(QStringLiteral("oneway-key"));
        }
    }
    wizard->consent()->setChecked(true);
    finish(wizard->run_test());
    ASSERT_TRUE(wizard->result()) << wizard->status_label()->text().toStdString();
    // A key in one-way mode where hedge mode is needed may not be saved.
    EXPECT_FALSE(wizard->save_button()->isEnabled());

    for (const char* name : {"api_key", "api_secret", "passphrase"}) {
        if (QLineEdit* edit = wizard->key_editor(QString::fromLatin1(name))) {
            edit->setText(QStringLiteral("good-key"));
        }
    }
    // New text in the fields is not enough to save: the test has to run again and judge the new
    // key.
    finish(wizard->run_test());
    ASSERT_TRUE(wizard->save_button()->isEnabled()) << wizard->hint_label()->text().toStdString();
    bool saved = false;
    wizard->on_saved = [&] { saved = true; };
    finish(wizard->run_save());
    ASSERT_TRUE(saved);

    finish(list.refresh());
    ASSERT_EQ(list.table()->model()->rowCount(), before + 1);
    // Rows count from zero and the new one comes last: with 3 rows before, it sits at index 3.
    const int row = before;
    EXPECT_EQ(list.table()->model()->index(row, 0).data().toString(), QStringLiteral("Stand-in key"));

    list.table()->selectRow(row);
    // Yes to the question as soon as it shows.
    QTimer answer;
    // The timer is armed before the deletion starts, because finish() does not return until the
    // question is answered. It polls, as the dialog does not exist yet.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) {
                // Stopping first keeps a later tick from accepting some other dialog.
                answer.stop();
                d->accept();
                return;
            }
        }
    });
    answer.start();
    finish(list.delete_selected());
    EXPECT_EQ(list.status_label()->text(), QStringLiteral("Connection deleted"));
    EXPECT_EQ(list.table()->model()->rowCount(), before);
}

}  // namespace
}  // namespace qv
