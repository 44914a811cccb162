#pragma once

// The share dialog of a poster: a background picked from thumbnails, the amounts in US dollars
// shown or hidden, and the drawn poster copied, saved as PNG or shared to a network. What the
// preview shows is exactly what is copied, saved and shared.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/screens/share/share_poster_rules.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qv::screens::share {

inline constexpr int PREVIEW_HEIGHT = 560;
inline constexpr int THUMB_WIDTH = 92;
inline constexpr int THUMB_HEIGHT = 115;
inline constexpr int ROUND_SIDE = 44;

class SharePosterDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit SharePosterDialog(PosterData data, QWidget* parent = nullptr);

    // Asks where to save the poster, proposing a file name; an empty answer cancels. The
    // platform's save-file dialog unless replaced.
    std::function<QString(const QString& proposed)> ask_save_path;

    void choose(const QString& kind);
    void copy();
    void download();
    void share(const QString& network);

    const PosterData& data() const { return data_; }
    const QString& background() const { return background_; }
    const QImage& image() const { return image_; }

    QLabel* preview() const { return preview_; }
    QCheckBox* usd_box() const { return usd_; }
    const QList<QPushButton*>& thumbnails() const { return thumbs_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* download_button() const { return download_; }
    const QList<QPushButton*>& network_buttons() const { return networks_; }

private:
    void redraw();
    void mark_thumbnails();
    QString platform_save_path(const QString& proposed);

    PosterData data_;
    QString background_;
    QImage image_;
    QLabel* preview_ = nullptr;
    QCheckBox* usd_ = nullptr;
    QList<QPushButton*> thumbs_;
    QPushButton* copy_ = nullptr;
    QPushButton* download_ = nullptr;
    QList<QPushButton*> networks_;
};

// Opens the dialog over the parent and runs it until it closes; it deletes itself then. For
// ordinary handlers only: the dialog base refuses a blocking run inside a coroutine task.
void open_share_poster(const PosterData& data, QWidget* parent = nullptr);

// The share mark of a deal: opens the dialog of the block's poster with the user's referral
// link and the binding's live spreads (null without them); false, opening nothing, for a block
// that cannot be shared. The same rule as `can_share` decides which rows carry the mark.
bool open_deal_poster(const contracts::BindingPairBlock& block, const contracts::LiveSpreadView* live,
                      QWidget* parent = nullptr);

}  // namespace qv::screens::share
