/*
 * Clicks through the real share dialog and compares what it shows, copies and saves with pictures
 * drawn directly by render(). The fixture sets the language, loads the fonts and draws one poster
 * before it builds the dialog from fixed data. Thumbnails and the USD box change the dialog's
 * picture, and the copy, download and network buttons then act on that same picture. Two tests
 * work without the fixture: one points the global asset directory at an empty folder, the other
 * inspects a modal poster from inside its event loop.
 */
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/account/profile.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/share/share_links.h"
#include "qv_term_desktop/screens/share/share_poster_render.h"
#include "qv_term_desktop/screens/share/share_poster_view.h"

#include "screens/share/share_fixture.h"
#include "support/url_catcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv::screens::share;
using namespace share_fixture;
using qv::contracts::BindingPairBlock;
using qv::contracts::LiveSpreadView;
using qv::widgets::Toast;

namespace {

class ShareDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English words such as "Copied", so the process-wide language is set
        // before each one.
        qv::i18n::set_language(QStringLiteral("en"));
        qv::design::load_fonts();
        // open_block() is complete, so the optional holds a value. The fixed moment keeps the day
        // in the proposed file name at 2025-01-30.
        data = *poster_data(open_block(), QStringLiteral("https://t.me/QuenvaleVelthornBot?start=ref_42"), nullptr,
                            utc("2025-01-30T13:05:00Z"));
        // Qt's raster engine may draw a glyph size slightly differently the first time than
        // from its glyph cache later; one drawing first makes the dialog's equal to a test's.
        render(data);
        dialog = std::make_unique<SharePosterDialog>(data);
    }

    QStringList toasts(QWidget* anchor) const
    {
        QStringList out;
        // Toasts are found as descendants of the button that raised them, so each button's
        // messages are checked apart, and those still alive from earlier clicks are listed too.
        for (const Toast* toast : anchor->findChildren<Toast*>()) out << toast->text();
        return out;
    }

    static QImage clipboard_image()
    {
        // QImage equality also compares the pixel format, so the clipboard's copy is brought to
        // the poster's ARGB32 first.
        return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
    }

    PosterData data;
    std::unique_ptr<SharePosterDialog> dialog;
};

}  // namespace

TEST_F(ShareDialog, OpensOnTheFirstBackgroundWithItsPreview)
{
    EXPECT_EQ(dialog->windowTitle().isEmpty() ? dialog->title_label()->text() : dialog->windowTitle(), "Share");
    EXPECT_EQ(dialog->background(), "glass");
    EXPECT_EQ(dialog->image(), render(data, QStringLiteral("glass"), true));
    const QPixmap preview = dialog->preview()->pixmap();
    EXPECT_EQ(preview.height(), PREVIEW_HEIGHT);
    // The width is a plain number, so a new PREVIEW_HEIGHT with the same proportions needs a new
    // width here as well.
    EXPECT_EQ(preview.width(), 448);
    EXPECT_TRUE(dialog->usd_box()->isChecked());
    EXPECT_EQ(dialog->usd_box()->text(), "Result in USD");

    // The loop below indexes the thumbnails by background, so a shorter list has to stop the test
    // here.
    ASSERT_EQ(dialog->thumbnails().size(), BACKGROUNDS.size());
    for (qsizetype i = 0; i < BACKGROUNDS.size(); ++i) {
        QPushButton* thumb = dialog->thumbnails()[i];
        EXPECT_EQ(thumb->property("chosen").toBool(), i == 0);
        EXPECT_EQ(thumb->size(), QSize(THUMB_WIDTH, THUMB_HEIGHT));
        EXPECT_FALSE(thumb->icon().isNull()) << BACKGROUNDS[i].toStdString();
        EXPECT_EQ(thumb->cursor().shape(), Qt::PointingHandCursor);
    }

    // Copy and Download, then one bare button per network in order, each named by its key.
    EXPECT_EQ(dialog->copy_button()->toolTip(), "Copy");
    EXPECT_EQ(dialog->download_button()->objectName(), "shareRound");
    EXPECT_EQ(dialog->download_button()->iconSize(), QSize(30, 30));
    QStringList tips;
    for (QPushButton* button : dialog->network_buttons()) {
        tips << button->toolTip();
        EXPECT_EQ(button->objectName(), "shareRoundBare");
        EXPECT_EQ(button->size(), QSize(ROUND_SIDE, ROUND_SIDE));
        EXPECT_FALSE(button->icon().isNull());
    }
    // Comparing the whole list fixes the number and the order of the buttons at once; the network
    // test below clicks them by index.
    EXPECT_EQ(tips, QStringList({"Telegram", "Whatsapp", "X", "Reddit", "Facebook"}));
}

TEST_F(ShareDialog, ThumbnailsAndTheUsdBoxRedrawWhatIsCopied)
{
    // Choosing the fifth background must also clear the mark on the first, as one thumbnail is
    // chosen at a time.
    dialog->thumbnails()[4]->click();
    EXPECT_EQ(dialog->background(), "wave");
    EXPECT_FALSE(dialog->thumbnails()[0]->property("chosen").toBool());
    EXPECT_TRUE(dialog->thumbnails()[4]->property("chosen").toBool());
    EXPECT_EQ(dialog->image(), render(data, QStringLiteral("wave"), true));

    dialog->usd_box()->setChecked(false);
    const QImage without = render(data, QStringLiteral("wave"), false);
    EXPECT_EQ(dialog->image(), without);
    // Shows that the box really changes pixels; otherwise the equal pictures above and below would
    // prove nothing about it.
    EXPECT_NE(without, render(data, QStringLiteral("wave"), true));

    dialog->copy_button()->click();
    EXPECT_EQ(clipboard_image(), without);
    EXPECT_EQ(toasts(dialog->copy_button()), QStringList{"Copied"});
}

TEST_F(ShareDialog, DownloadSavesThePreviewAsPng)
{
    QTemporaryDir dir;
    QString proposed;
    QString answer;
    // Stands in for the file dialog, which would block the test. It reads the answer by reference,
    // so each later assignment decides what the next click gets; left unset, it means the user
    // cancelled.
    dialog->ask_save_path = [&](const QString& name) {
        proposed = name;
        return answer;
    };
    dialog->usd_box()->setChecked(false);

    // Cancelled: nothing written, nothing said.
    dialog->download_button()->click();
    EXPECT_EQ(proposed, "quenvale_BTCUSDT_2025-01-30.png");
    EXPECT_TRUE(toasts(dialog->download_button()).isEmpty());

    // "mine" has no ending and gets ".png"; "CAPS.PNG" already has one in capitals and stays as it
    // is.
    const std::pair<QString, QString> cases[] = {
        {dir.filePath(QStringLiteral("mine")), dir.filePath(QStringLiteral("mine.png"))},
        {dir.filePath(QStringLiteral("CAPS.PNG")), dir.filePath(QStringLiteral("CAPS.PNG"))},
    };
    for (const auto& [chosen, written] : cases) {
        answer = chosen;
        dialog->download_button()->click();
        ASSERT_TRUE(QFileInfo::exists(written)) << written.toStdString();
        // Guards against a doubled ending such as "CAPS.PNG.png".
        EXPECT_FALSE(QFileInfo::exists(written + QStringLiteral(".png")));
        EXPECT_EQ(QImageReader(written).read().convertToFormat(QImage::Format_ARGB32), dialog->image());
    }
    // Two toasts for three clicks so far, since the cancelled one said nothing.
    EXPECT_EQ(toasts(dialog->download_button()), QStringList({"Saved", "Saved"}));

    // The parent folders do not exist and saving does not create them, so the write fails. The
    // check uses contains() because the "Saved" toasts may still hang on the button.
    answer = dir.filePath(QStringLiteral("no/such/folder/p"));
    dialog->download_button()->click();
    EXPECT_TRUE(toasts(dialog->download_button()).contains("Could not save the file"));
    EXPECT_EQ(dialog->result(), 0) << "a failed save leaves the dialog open";
}

TEST_F(ShareDialog, NetworkButtonCopiesThenOpensTheShareLink)
{
    // Has to exist before the first click, so that the opened links land in its list.
    UrlCatcher browser;
    dialog->thumbnails()[2]->click();
    dialog->network_buttons()[0]->click();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0],
              share_url(QStringLiteral("telegram"), QStringLiteral("Arbitrage in Quenvale"), data.referral_url));
    // The link carries just the text and the referral address, so the click also puts the picture
    // on the clipboard for the user to paste.
    EXPECT_EQ(clipboard_image(), dialog->image());

    dialog->network_buttons()[4]->click();
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[1].host(), "www.facebook.com");
}

TEST(ShareDialogAssets, MissingPicturesLeaveBlankThumbnailsAndAPlainPoster)
{
    QTemporaryDir empty;
    const QString previous = qv::design::asset_dir();
    // The asset directory is shared by the whole process: it is switched before the dialog loads
    // its pictures and put back at the end for later tests.
    qv::design::set_asset_dir(empty.path());
    SharePosterDialog dialog(*poster_data(closed_block()));
    for (QPushButton* thumb : dialog.thumbnails()) EXPECT_TRUE(thumb->icon().isNull());
    // This point lies near the top right corner, clear of the poster's texts, so it shows the bare
    // ground colour.
    EXPECT_EQ(dialog.image().pixelColor(1100, 20), POSTER_GROUND);
    qv::design::set_asset_dir(previous);
}

TEST(DealPoster, OpensWithTheReferralLinkAndLiveSpreadsOnlyForShareableDeals)
{
    qv::design::load_fonts();
    // open_deal_poster() takes no link, it picks up this process-wide one; the test clears it
    // again at the end.
    qv::account::set_referral_link(QStringLiteral("https://t.me/QuenvaleVelthornBot?start=ref_9"));
    LiveSpreadView live;
    live.conv_entry = Decimal::from_string("0.001");
    // A convergence deal leaves through this value: 1 / 1.25 - 1 = -0.2, hence the exit spread of
    // -20 % expected below.
    live.div_entry = Decimal::from_string("0.25");

    std::optional<PosterData> shown;
    // The dialog runs modally: look at it from the loop it runs, then close it.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<SharePosterDialog*>(window); dialog && dialog->isVisible()) {
                shown = dialog->data();
                dialog->reject();
            }
        }
    });
    // True says that a poster was shown, not that it was accepted: the timer rejects the dialog.
    EXPECT_TRUE(open_deal_poster(open_block(), &live));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->referral_url, "https://t.me/QuenvaleVelthornBot?start=ref_9");
    EXPECT_EQ(shown->exit_spread_pct, Decimal(-20));

    BindingPairBlock unshareable = open_block();
    unshareable.margin_usd.reset();
    shown.reset();
    // A block without a margin is refused before any dialog. No timer is queued now, so a dialog
    // opened here would block the test.
    EXPECT_FALSE(open_deal_poster(unshareable, &live));
    EXPECT_FALSE(shown);
    qv::account::set_referral_link({});
}
