#pragma once

// Applies a palette to the running application: fonts, widget style and base font (once),
// the colour scheme asked of Qt, the Qt palette, the application stylesheet, the UI rules and
// the stylesheet of every parentless window.

#include "qv_term_desktop/kit/design/tokens.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <thread>

class QApplication;
class QWidget;

namespace qv::design {

// Opt-out property of the spin-arrow rule.
inline constexpr const char* NO_SPIN_ARROWS = "qvNoSpinArrows";
// On a parentless widget: the name of the palette whose sheet it carries.
inline constexpr const char* THEME_DRESSED = "qvThemeDressed";
// On a dressed widget: the stylesheet of its own that the theme sheet was put in front of.
inline constexpr const char* OWN_SHEET = "qvOwnSheet";
// On the application: the one-time part of `apply` has run.
inline constexpr const char* STYLED = "qvStyled";

// Applies the palette of that name (earlier and unknown names resolve as `resolve` does) or the
// palette given, and returns the palette applied. The application stylesheet is set only by the
// first call; later calls dress the visible parentless windows instead.
const Palette& apply(QApplication& app, const QString& name = DEFAULT);
const Palette& apply(QApplication& app, const Palette& palette);
// Applies the palette after the active one (after ink when none is active). Stores nothing.
const Palette& toggle(QApplication& app);

// Loads the program's fonts once per process; the sorted distinct families loaded. A call while
// another thread loads them waits for that load.
QStringList load_fonts();
// Loads the program's fonts on a thread of its own (the font database may be filled from any
// thread once the application exists), so that start-up goes on meanwhile; `apply` then waits
// for the rest of the load. The thread is joined when the handle goes.
[[nodiscard]] std::jthread load_fonts_ahead();

struct FontLoad {
    QStringList families;  // sorted, distinct
    QString missing;       // the warning on missing families; empty when all are there
};
// Adds the ".ttf" files of the folders, in order, to the application font database.
FontLoad load_fonts_from(const QStringList& folders);
// The folders searched for fonts: the asset folder's "fonts", and in unpackaged runs the
// development tree's "design-examples/fonts".
QStringList font_folders();

// The interface family at `size_md` points, antialiased, with tabular figures where Qt offers
// font features.
QFont base_font();

// The stylesheet of that palette, built on first request and kept by palette name.
QString sheet_for(const Palette& palette);

// Gives a parentless widget the active palette's sheet, in front of its own sheet.
void dress(QWidget* window);
// Takes the theme sheet off a widget that has been dressed, restoring its own sheet.
void undress(QWidget* widget);

// Adds the pointer-cursor, spin-arrow, pop-up-placement, dressing and button-motion rules (each
// once) and installs the rule filter on the application.
void install_rules(QApplication& app);

// The Qt palette built from a design palette.
QPalette qt_palette(const Palette& palette);

}  // namespace qv::design
