/*
 * Provides the base page for hosted screens and its centred placeholder note.
 */
#include "qv_term_desktop/screens/common/hosted.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv::screens::common {

HostedScreen::HostedScreen(QWidget* parent) : QWidget(parent)
{}

void HostedScreen::show_missing()
{
    // A widget holds only one layout, so a repeated call must not build a second one and another
    // note.
    if (missing_) {
        return;
    }
    missing_ = true;
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(t(u"shell.missing_screen"), this);
    note->setObjectName(QStringLiteral("missingScreen"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
}

}  // namespace qv::screens::common
