/*
 * Runs the reports dialog against a loopback HTTP server and a temporary folder, from the click's
 * equivalent, download(), to the saved file and the status line. Downloads are asynchronous: a
 * block turns busy at once, and the tests pump events until it is free before they look at
 * results. The fixture supplies two reports and a folder callback that tests can redirect while a
 * dialog is open. The last test needs no dialog and checks how save errors are worded.
 */
#include "qv_term_desktop/screens/reports/reports_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/reports/date_field.h"
#include "qv_term_desktop/screens/reports/report_saving.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"

#include <QComboBox>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <cerrno>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::screens::reports;
using qv::testkit::HttpResponse;
using qv::testkit::LoopbackHttpServer;

namespace {

// The dialog takes the file name and the period it shows from these headers, so a test can tell
// the service's values from those the user picked.
HttpResponse csv(const QByteArray& body, const QByteArray& name)
{
    return HttpResponse::ok(body, "text/csv")
        .header("Content-Disposition", "attachment; filename=\"" + name + "\"")
        .header("X-Period-From", "2025-02-01")
        .header("X-Period-To", "2025-03-01");
}

class ReportsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected texts are compared literally, so the language must be fixed before a dialog is
        // built.
        i18n::set_language(QStringLiteral("en"));
        // The second report has no title and an id without a hint, which exercises the fallbacks:
        // its title becomes "custom" and its hint stays empty.
        meta.reports = {qv::account::ReportEntry{QStringLiteral("account_payments"), QStringLiteral("Payments")},
                        qv::account::ReportEntry{QStringLiteral("custom"), QString()}};
        meta.report_presets = {7, 30};
        meta.report_default_preset_days = 30;
    }

    ReportsArgs args(std::function<void(const QString&)> on_folder = {})
    {
        ReportsArgs a;
        a.base_url = server.base();
        a.token = QStringLiteral("t");
        a.meta = meta;
        // The folder is read through the fixture on each call, so changing the member later
        // redirects a dialog that already exists.
        a.folder = [this] { return folder; };
        a.on_folder = std::move(on_folder);
        return a;
    }

    LoopbackHttpServer server;
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString folder = dir.path();
    qv::account::AccountMeta meta;
};

}  // namespace

TEST_F(ReportsDialogTest, BlocksTitlesHintsAndTheChangeLink)
{
    ReportsDialog dialog(args());
    ASSERT_EQ(dialog.blocks().size(), 2);
    ReportBlock* payments = dialog.blocks().value(QStringLiteral("account_payments"));
    ReportBlock* custom = dialog.blocks().value(QStringLiteral("custom"));
    EXPECT_EQ(payments->title(), QStringLiteral("Payments"));
    EXPECT_EQ(payments->hint(), QStringLiteral("Subscription and gift payments"));
    EXPECT_EQ(custom->title(), QStringLiteral("custom"));
    EXPECT_TRUE(custom->hint().isEmpty());
    EXPECT_TRUE(dialog.change_link()->isHidden());
    EXPECT_EQ(dialog.folder_label()->toolTip(), folder);

    // Even a setter that does nothing makes the link appear; its presence is what counts.
    ReportsDialog with_setter(args([](const QString&) {}));
    EXPECT_FALSE(with_setter.change_link()->isHidden());
}

TEST_F(ReportsDialogTest, AnInvalidPeriodLocksEveryBlock)
{
    ReportsDialog dialog(args());
    PeriodRow* row = dialog.period();
    // The entry is found by its data, -1, and not by its position; the date fields are edited
    // after it is chosen.
    row->combo()->setCurrentIndex(row->combo()->findData(QVariant::fromValue<qint64>(-1)));
    row->fields().first->setText(QString());
    // Setting the text is not enough for the test: commit() applies it, and the blocks' locks
    // follow.
    row->fields().first->commit();
    for (ReportBlock* block : dialog.blocks()) EXPECT_TRUE(block->locked());
    // Calling download() directly must respect the lock as well.
    dialog.download(QStringLiteral("custom"));
    EXPECT_FALSE(dialog.blocks().value(QStringLiteral("custom"))->busy());
    row->fields().first->setText(QStringLiteral("01.01.2025"));
    row->fields().first->commit();
    for (ReportBlock* block : dialog.blocks()) EXPECT_FALSE(block->locked());
}

TEST_F(ReportsDialogTest, DownloadsSaveUnderTwinNamesAndShowTheServicePeriod)
{
    // An existing file with the served name forces the save to use a twin.
    QFile old(folder + "/report.csv");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    server.route("GET", QStringLiteral("/account/reports/account_payments"), csv("a,b\n1,2\n", "report.csv"));
    ReportsDialog dialog(args());
    ReportBlock* block = dialog.blocks().value(QStringLiteral("account_payments"));
    dialog.download(QStringLiteral("account_payments"));
    // Checked before any event is pumped, so busy must be set inside download() itself.
    EXPECT_TRUE(block->busy());
    EXPECT_EQ(block->hint(), QStringLiteral("Preparing…"));
    dialog.download(QStringLiteral("account_payments"));  // busy: starts nothing
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy(); }));
    // One request in total shows that the second call was dropped, not queued.
    ASSERT_EQ(server.requests().size(), 1);
    // The default preset of 30 days is what gets sent.
    EXPECT_EQ(server.last_request().query.value(0).second, QStringLiteral("30"));
    EXPECT_EQ(dialog.status(), QStringLiteral("Saved: report (2).csv"));
    QFile saved(folder + "/report (2).csv");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "a,b\n1,2\n");
    // The service's 2025-02-01 replaces the date the dialog worked out from the preset.
    EXPECT_EQ(dialog.period()->fields().first->text(), QStringLiteral("01.02.2025"));
    QFile kept(folder + "/report.csv");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
}

TEST_F(ReportsDialogTest, FailuresShowOnTheStatusLine)
{
    // The wait of 30 comes from Retry-After, and the service's own "slow down" is not shown.
    server.route(
        "GET", QStringLiteral("/account/reports/custom"),
        HttpResponse::json(R"({"code":"rate_limited","detail":"slow down"})", 429).header("Retry-After", "30"));
    ReportsDialog dialog(args());
    ReportBlock* block = dialog.blocks().value(QStringLiteral("custom"));
    dialog.download(QStringLiteral("custom"));
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy(); }));
    EXPECT_EQ(dialog.status(), QStringLiteral("Too many exports in a row. Try again in 30 s"));

    server.route("GET", QStringLiteral("/account/reports/custom"), csv("x", "r.csv"));
    // This folder is never created, so the HTTP part succeeds and the save fails with ENOENT.
    folder = dir.path() + "/deleted";
    dialog.download(QStringLiteral("custom"));
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy(); }));
    // The text is awaited on its own, so the check does not depend on whether it is set before or
    // after the block is freed.
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.status().isEmpty(); }));
    EXPECT_EQ(dialog.status(), QStringLiteral("Couldn't save the report to %1: the folder does not exist. Choose "
                                              "another folder.")
                                   .arg(folder));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportsDialogTest, ADownloadEndingAfterTheDialogClosedIsStillSaved)
{
    HttpResponse slow = csv("late", "late.csv");
    // The delay leaves time to close the dialog while the reply is still outstanding.
    slow.delay_ms = 300;
    server.route("GET", QStringLiteral("/account/reports/custom"), slow);
    ReportsDialog* dialog = open_reports(args());
    EXPECT_EQ(open_reports(args()), dialog) << "a second opening raises the open dialog";
    dialog->download(QStringLiteral("custom"));
    // Closing must wait until the server has the request, or there would be no running download to
    // outlive the dialog.
    ASSERT_TRUE(server.wait_for_requests(1));
    dialog->close();
    ASSERT_TRUE(testkit::wait_until([] { return open_reports_dialog() == nullptr; }));
    // Waiting also keeps the fixture alive, which the folder callback still points to.
    ASSERT_TRUE(testkit::wait_until([&] { return QFile::exists(folder + "/late.csv"); }));
}

TEST(ReportSaveFailures, AreToldInTheUsersWords)
{
    i18n::set_language(QStringLiteral("en"));
    const QString folder = QStringLiteral("/data/reports");
    struct Case {
        int code;
        QString description;
        QString reason;
    };
    // EACCES and EROFS share one wording and ENOENT has its own; the other codes pass their
    // description through, which for EEXIST is the path of the taken file.
    const Case cases[] = {
        {ENOENT, QStringLiteral("No such file or directory"), QStringLiteral("the folder does not exist")},
        {EACCES, QStringLiteral("Permission denied"), QStringLiteral("no permission to write there")},
        {EROFS, QStringLiteral("Read-only file system"), QStringLiteral("no permission to write there")},
        {ENOSPC, QStringLiteral("No space left on device"), QStringLiteral("No space left on device")},
        {EEXIST, QStringLiteral("/data/reports/r.csv"), QStringLiteral("/data/reports/r.csv")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save_failure_text(folder, SaveError(c.code, folder, c.description)),
                  QStringLiteral("Couldn't save the report to /data/reports: %1. Choose another folder.").arg(c.reason))
            << c.code;
    }
}
