/*
 * Builds the share dialog and keeps one rendered poster, `image_`, behind all its actions. Picking
 * a thumbnail or toggling the dollar box leads to `redraw`, which renders the poster again and
 * shows a scaled copy; copying, saving and sharing then use the stored full image and don't render
 * anew. The free functions at the end are the way in: `open_deal_poster` turns a block into poster
 * data and `open_share_poster` runs the dialog and sees to its deletion.
 */
#include "qv_term_desktop/screens/share/share_poster_view.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/account/profile.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/share/share_links.h"
#include "qv_term_desktop/screens/share/share_poster_render.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace qv::screens::share {

namespace {

QString round_sheet(const design::Palette& p)
{
    // The placeholders are filled in order: the first `arg` sets each %1 to the side, the second
    // sets the radius, and the last fills the four colours together. Half the side as radius makes
    // a circle: 44 px wide, 22 px radius.
    return QStringLiteral("QPushButton#shareRound, QPushButton#shareRoundBare { min-width: %1px; max-width: %1px;"
                          " min-height: %1px; max-height: %1px; border-radius: %2px; padding: 0; }"
                          "QPushButton#shareRound { border: 1px solid %3; background: %4; }"
                          "QPushButton#shareRound:hover { border-color: %5; }"
                          "QPushButton#shareRoundBare { border: none; background: transparent; }"
                          "QPushButton#shareRoundBare:hover { background: %6; }")
        .arg(ROUND_SIDE)
        .arg(ROUND_SIDE / 2)
        .arg(p.border, p.surface_2, p.text, p.surface_3);
}

// `object_name` decides which rules of `round_sheet` apply: "shareRound" gets a border and a fill,
// "shareRoundBare" shows the mark alone until hovered.
QPushButton* round_button(const QString& object_name, const QPixmap& mark, int shown, const QString& tip,
                          QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(object_name);
    button->setFixedSize(ROUND_SIDE, ROUND_SIDE);
    button->setIcon(QIcon(mark));
    button->setIconSize(QSize(shown, shown));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The network key as a name: its first letter in upper case.
QString network_title(const QString& network)
{
    return network.left(1).toUpper() + network.mid(1);
}

// The picture fits inside the thumbnail's widest border, which would otherwise be drawn over.
const QSize THUMB_PICTURE(THUMB_WIDTH - 4, THUMB_HEIGHT - 4);

QPixmap thumbnail_of(const QString& kind, bool profitable)
{
    QImageReader reader(background_path(kind, profitable));
    // A picture that can't be read gives an empty pixmap, so its button stays without an icon but
    // can still be chosen.
    const QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }
    return QPixmap::fromImage(picture.scaled(THUMB_PICTURE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

// Widgets are created before the first `choose` at the end, since that call marks the thumbnails,
// reads the dollar box and writes to the preview. The dialog owns its own copy of the data, so the
// caller's record need not outlive the call.
SharePosterDialog::SharePosterDialog(PosterData data, QWidget* parent)
    : chrome::ChromeDialog(t(u"poster.share.title"), parent), data_(std::move(data))
{
    setModal(true);
    const design::Palette& p = design::colors();
    auto* row = new QHBoxLayout(body());
    row->setContentsMargins(chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD);
    row->setSpacing(14);

    auto* thumbs = new QVBoxLayout();
    thumbs->setSpacing(8);
    for (const QString& kind : BACKGROUNDS) {
        auto* thumb = new QPushButton(body());
        thumb->setObjectName(QStringLiteral("shareThumb"));
        thumb->setFixedSize(THUMB_WIDTH, THUMB_HEIGHT);
        thumb->setIcon(QIcon(thumbnail_of(kind, data_.profitable())));
        thumb->setIconSize(THUMB_PICTURE);
        thumb->setCursor(Qt::PointingHandCursor);
        // `kind` is captured by value, so each button keeps its own background name after the loop
        // moves on.
        connect(thumb, &QPushButton::clicked, this, [this, kind] { choose(kind); });
        thumbs->addWidget(thumb);
        // Appended in the order of BACKGROUNDS; `mark_thumbnails` matches buttons to names by
        // index and relies on it.
        thumbs_ << thumb;
    }
    thumbs->addStretch(1);
    row->addLayout(thumbs);

    auto* column = new QVBoxLayout();
    column->setSpacing(10);
    preview_ = new QLabel(body());
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumHeight(PREVIEW_HEIGHT);
    column->addWidget(preview_);
    usd_ = new QCheckBox(t(u"poster.share.usd"), body());
    // Checked before the signal is connected. The other way round, this would trigger a `redraw`
    // while no background is chosen yet.
    usd_->setChecked(true);
    connect(usd_, &QCheckBox::toggled, this, [this] { redraw(); });
    column->addWidget(usd_, 0, Qt::AlignHCenter);
    column->addWidget(dialogs::divider(body()));
    column->addWidget(dialogs::label(t(u"poster.share.title"), 14, QStringLiteral("text"), true, false, body()));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // The marks are made for this screen's pixel ratio, so they stay sharp on high-density
    // displays.
    const double ratio = devicePixelRatioF();
    copy_ = round_button(QStringLiteral("shareRound"), design::pixmap(QStringLiteral("copy"), p.text, 24, ratio), 30,
                         t(u"poster.share.copy"), body());
    connect(copy_, &QPushButton::clicked, this, [this] { copy(); });
    download_ =
        round_button(QStringLiteral("shareRound"), design::pixmap(QStringLiteral("download"), p.text, 24, ratio), 30,
                     t(u"poster.share.download"), body());
    connect(download_, &QPushButton::clicked, this, [this] { download(); });
    buttons->addWidget(copy_);
    buttons->addWidget(download_);
    for (const QString& network : NETWORKS) {
        auto* button =
            round_button(QStringLiteral("shareRoundBare"), design::brand_pixmap(network, p.dark, ROUND_SIDE, ratio),
                         ROUND_SIDE, network_title(network), body());
        connect(button, &QPushButton::clicked, this, [this, network] { share(network); });
        buttons->addWidget(button);
        networks_ << button;
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    row->addLayout(column, 1);

    body()->setStyleSheet(round_sheet(p));
    // Gives the dialog its first image, so copying or saving works before the user has picked
    // anything.
    choose(BACKGROUNDS.first());
}

void SharePosterDialog::choose(const QString& kind)
{
    // The name must be stored first: both calls below read `background_`.
    background_ = kind;
    mark_thumbnails();
    redraw();
}

void SharePosterDialog::mark_thumbnails()
{
    const design::Palette& p = design::colors();
    for (qsizetype i = 0; i < thumbs_.size(); ++i) {
        // `value` gives an empty string past the end of the list instead of failing, so an extra
        // button would simply stay unmarked.
        const bool chosen = BACKGROUNDS.value(i) == background_;
        thumbs_[i]->setProperty("chosen", chosen);
        // The chosen thumbnail gets a 2 px border in the text colour, the others 1 px in the
        // border colour. The picture is 4 px smaller than the button each way, which leaves room
        // for 2 px on either side.
        thumbs_[i]->setStyleSheet(
            QStringLiteral("QPushButton#shareThumb { border: %1px solid %2; border-radius: 4px; padding: 0;"
                           " background: transparent; }")
                .arg(chosen ? 2 : 1)
                .arg(chosen ? p.text : p.border));
    }
}

void SharePosterDialog::redraw()
{
    // `image_` keeps the render as it comes and only the label gets the scaled copy. Scaling
    // `image_` itself would shrink what is copied and saved.
    image_ = share::render(data_, background_, usd_->isChecked());
    preview_->setPixmap(QPixmap::fromImage(image_.scaledToHeight(PREVIEW_HEIGHT, Qt::SmoothTransformation)));
}

void SharePosterDialog::copy()
{
    copy_image(image_);
    widgets::toast(t(u"common.copied"), copy_);
}

QString SharePosterDialog::platform_save_path(const QString& proposed)
{
    QFileDialog picker(this, t(u"poster.share.download"));
    picker.setAcceptMode(QFileDialog::AcceptSave);
    picker.setNameFilter(QStringLiteral("PNG (*.png)"));
    // The picker adds the suffix itself, so it is the picker that asks before replacing a file.
    picker.setDefaultSuffix(QStringLiteral("png"));
    picker.selectFile(proposed);
    if (picker.exec() != QDialog::Accepted) {
        return {};
    }
    // An accepted picker with no file gives an empty path, which `download` treats as a cancel.
    return picker.selectedFiles().value(0);
}

void SharePosterDialog::download()
{
    const QString proposed = file_name(data_);
    // A handler set in `ask_save_path` replaces the platform dialog entirely, so the dialog can be
    // driven without a native picker.
    const QString chosen = ask_save_path ? ask_save_path(proposed) : platform_save_path(proposed);
    if (chosen.isEmpty()) {
        return;
    }
    // The path goes through `png_path` for either source, as a replacement handler has no picker
    // to add the suffix. The toast then tells success from failure, while a cancelled choice above
    // shows none.
    const bool saved = save_image(image_, png_path(chosen));
    widgets::toast(t(saved ? u"poster.share.saved" : u"poster.share.save_failed"), download_);
}

void SharePosterDialog::share(const QString& network)
{
    // The picture goes to the clipboard first, so the user can paste it into the post.
    copy_image(image_);
    // The link carries just the text and the referral address; the picture itself is not part of
    // it.
    widgets::open_link(share_url(network, t(u"poster.share.text"), data_.referral_url));
}

void open_share_poster(const PosterData& data, QWidget* parent)
{
    auto* dialog = new SharePosterDialog(data, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The guarded pointer turns null once the dialog is deleted. A plain pointer would dangle
    // after a normal close, and the check below could not tell the two cases apart.
    const QPointer<SharePosterDialog> alive(dialog);
    dialog->exec();
    // A run refused inside a coroutine task never closes the dialog, so it is not deleted then.
    if (alive) {
        alive->deleteLater();
    }
}

bool open_deal_poster(const contracts::BindingPairBlock& block, const contracts::LiveSpreadView* live, QWidget* parent)
{
    // No `now` is passed, so an open deal's poster shows the time of this call. The data is a
    // snapshot: the dialog doesn't follow later changes of the block or the live spreads.
    const auto data = poster_data(block, qv::account::referral_link(), live);
    if (!data) {
        return false;
    }
    open_share_poster(*data, parent);
    return true;
}

}  // namespace qv::screens::share
