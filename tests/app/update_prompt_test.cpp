/*
 * Checks the prompt that offers a downloaded installer, using small files in a temporary directory
 * as installers. Asking opens a dialog or hands back the one already open for that installer;
 * accepting it compares the file with the release before the install is recorded and the quit
 * callback runs. The open prompt and the pending install are program-wide state, so each test
 * closes what it opened and pumps events before it looks at them.
 */
#include "qv_term_desktop/app/update_prompt.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/update/service.h"

#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace qv;

namespace {

// Opening for writing truncates an existing file, so a second call with the same name replaces the
// contents. The first test changes a checked installer that way.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

}  // namespace

TEST(UpdatePrompt, OneOpenPromptPerInstallerAndANewerOneReplacesIt)
{
    i18n::set_language(QStringLiteral("en"));
    QTemporaryDir dir;
    const QString first = write(dir, QStringLiteral("a.exe"), "one");
    const QString second = write(dir, QStringLiteral("b.exe"), "two");
    // The hash is taken from the file as it is now, and 3 is its length in bytes ("one").
    update::Release release{QStringLiteral("2.42.0"), {}, update::sha256_file(first), 3};
    int quits = 0;
    // A guarded pointer turns null when the dialog is destroyed, which is how the test later sees
    // that the prompt was replaced.
    QPointer<qv::chrome::MessageDialog> prompt = app::ask(nullptr, release, first, [&] { ++quits; });
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message()->text(), QStringLiteral("Version 2.42.0 is downloaded and ready to install."));
    // The same installer gives the very same dialog, so repeated checks cannot stack prompts.
    EXPECT_EQ(app::ask(nullptr, release, first, [&] { ++quits; }), prompt.data());

    update::Release newer{QStringLiteral("2.43.0"), {}, update::sha256_file(second), 3};
    QPointer<qv::chrome::MessageDialog> replaced = app::ask(nullptr, newer, second, [&] { ++quits; });
    testkit::pump();
    EXPECT_FALSE(prompt) << "the prompt of the older installer is gone";
    ASSERT_TRUE(replaced);

    // The installer changed on disk after it was checked: nothing is started, the program stays.
    write(dir, QStringLiteral("b.exe"), "tampered");
    replaced->accept_button()->click();
    testkit::pump();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(update::pending_install());
    EXPECT_EQ(app::open_prompt(), nullptr);

    // The first file was never altered and still matches its hash, so the same click now records
    // the install and quits once.
    QPointer<qv::chrome::MessageDialog> good = app::ask(nullptr, release, first, [&] { ++quits; });
    good->accept_button()->click();
    testkit::pump();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(update::pending_install(), first);
}

TEST(UpdatePrompt, LaterForgetsThePromptAndKeepsTheInstaller)
{
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("c.exe"), "three");
    update::Release release{QStringLiteral("2.44.0"), {}, update::sha256_file(path), 5};
    int quits = 0;
    qv::chrome::MessageDialog* prompt = app::ask(nullptr, release, path, [&] { ++quits; });
    prompt->reject_button()->click();
    testkit::pump();
    EXPECT_EQ(app::open_prompt(), nullptr);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_NE(app::ask(nullptr, release, path, [] {}), nullptr) << "the next check asks again";
    // Closes the prompt that the line above opened, so it does not stay registered after the test.
    app::open_prompt()->reject();
    testkit::pump();
}
