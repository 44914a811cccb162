/*
 * Turns a palette into the text of one Qt stylesheet by filling a fixed template. The template
 * holds the rules with names in braces; values_of gathers a string for each of those names from
 * the palette's colour roles, the type and spacing scales, a few translucent tints and the glyph
 * images; build then walks the template once and swaps names for strings. No state is carried from
 * one build to the next apart from the compiled placeholder pattern. A name used in the template
 * therefore has to exist in the table as well, spelled the same way, or it stays in the sheet as
 * written.
 */
#include "qv_term_desktop/kit/design/stylesheet.h"

#include "qv_term_desktop/kit/design/qss_assets.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace qv::design {

namespace {

// Rules in order: later rules win over earlier ones of equal weight. Placeholders in braces
// are filled from the palette and the scales.
//
// Two Qt traps shape this text:
// - No font family is set except for password fields: a family in a sheet makes Qt build the
//   font anew and drops the base font's tabular figures, so number columns stop lining up.
// - No rule ties a widget state (:hover) to a sub-control (::down-arrow): Qt applies such rules
//   to widgets that are not in that state too and draws a second arrow over the text. Spin-box
//   arrows are shown and hidden in code; the sheet only styles them.
constexpr const char* TEMPLATE = R"QSS(
QWidget { background: {bg}; color: {text}; font-size: {size_md}px; }
QMainWindow, QDialog { background: {bg}; }
QGraphicsView { background: transparent; border: none; }
QToolTip { background: {surface_2}; color: {text}; border: 1px solid {border_strong}; border-radius: 3px; padding: 2px {gap_xs}px; font-size: {size_sm}px; opacity: 240; }

QTableView, QTableWidget { background: {surface}; alternate-background-color: {surface_2}; gridline-color: {border}; border: 1px solid {border}; border-radius: {radius_lg}px; selection-background-color: {selection}; selection-color: {text}; outline: none; }
QTableView::item, QTableWidget::item { padding: {cell_pad_v}px {cell_pad_h}px; border: none; }
QTableView::item:selected, QTableWidget::item:selected { border-top: 1px solid {row_edge}; border-bottom: 1px solid {row_edge}; padding: {selected_pad_v}px {cell_pad_h}px; }
QTableView::item:hover, QTableWidget::item:hover { background: {hover}; }
QHeaderView { background: {surface_2}; border: none; }
QHeaderView::section { background: {surface_2}; color: {header_text}; font-size: {size_sm}px; font-weight: {weight_semibold}; padding: {gap_sm}px {cell_pad_h}px; border: none; border-right: 1px solid {border}; border-bottom: 2px solid {border_strong}; }
QHeaderView::section:hover { background: {surface_3}; }
QHeaderView::section:vertical { color: {text_faint}; font-weight: {weight_normal}; border-bottom: 1px solid {border}; border-right: 2px solid {border_strong}; }
QHeaderView::section:vertical:checked { background: {accent}; color: {accent_text}; font-weight: 600; }
QTableCornerButton::section { background: {surface_2}; border: none; border-bottom: 2px solid {border_strong}; border-right: 2px solid {border_strong}; }

QPushButton { background: {surface_2}; color: {text}; border: 1px solid {border_strong}; border-radius: {radius_md}px; padding: {gap_xs}px {gap_md}px; min-height: 22px; }
QPushButton:hover { background: {surface_3}; border-color: {accent}; }
QPushButton:pressed { background: {surface}; }
QPushButton:disabled { color: {text_faint}; border-color: {border}; background: {surface}; }
QPushButton:checked { background: {accent}; color: {accent_text}; border-color: {accent}; }
QPushButton:flat { background: transparent; border: none; }
QPushButton:flat:hover { background: {surface_2}; }

QLineEdit, QComboBox, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox { background: {surface_2}; color: {text}; border: 1px solid {border_strong}; border-radius: {radius_sm}px; padding: {gap_xs}px {gap_sm}px; selection-background-color: {accent}; selection-color: {accent_text}; min-height: 20px; }
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid {focus_ring}; }
QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled { color: {text_faint}; background: {surface}; }
QLineEdit[echoMode="2"] { font-family: {mono_stack}; }
QLineEdit[error="true"], QComboBox[error="true"] { border: 1px solid {loss}; }
QLineEdit[picked="true"] { border: 1px solid {accent}; }
QLabel#fieldCaption { color: {text_muted}; font-size: {size_xs}px; background: transparent; }
QPushButton#pickerField { text-align: left; background: {surface_2}; color: {text}; border: 1px solid {border_strong}; border-radius: {radius_sm}px; padding: 4px 22px 4px 8px; min-height: 20px; }
QPushButton#pickerField:hover { background: {surface_2}; border-color: {accent}; }
QPushButton#pickerField:disabled { color: {text_faint}; background: {surface}; }
QPushButton#pickerField[compact="true"] { min-height: 0px; padding: 0px 18px 0px {gap_xs}px; border-radius: 3px; background: {surface}; font-size: {size_xs}px; }
QFrame#popupList { background: {surface_2}; border: 1px solid {border_strong}; border-radius: {radius_sm}px; }
QFrame#popupList QScrollArea, QFrame#popupList QWidget#popupBody { background: transparent; border: none; }
QLineEdit#headerField, QComboBox#headerField { min-height: 0px; padding: 0px {gap_xs}px; border-radius: 3px; background: {surface}; font-size: {size_xs}px; }
QComboBox#headerField { padding-right: 16px; }
QLineEdit#cellField, QComboBox#cellField, QSpinBox#cellField, QDoubleSpinBox#cellField { padding: 0px 3px; }
QSpinBox#compactField { padding: 0px 2px; }
QPushButton#pagerButton { padding: 0px 4px; }
QComboBox#cellField::drop-down { width: 14px; }
QComboBox#cellField::down-arrow { width: 8px; height: 8px; }
QComboBox#headerField::drop-down { width: 14px; margin-right: 1px; }

QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 20px; border: none; background: transparent; }
QComboBox::down-arrow { image: {combo_arrow}; width: 10px; height: 10px; }
QComboBox::down-arrow:disabled { image: none; }
QComboBox QAbstractItemView { background: {surface_2}; border: 1px solid {border_strong}; selection-background-color: {selection}; selection-color: {text}; outline: none; }

QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: padding; subcontrol-position: top right; width: 15px; margin: 1px 2px 0px 0px; border: none; background: transparent; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: padding; subcontrol-position: bottom right; width: 15px; margin: 0px 2px 1px 0px; border: none; background: transparent; }
QSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::up-button:hover, QDoubleSpinBox::down-button:hover { background: {surface_3}; border-radius: 2px; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: {spin_up}; width: 7px; height: 7px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: {spin_down}; width: 7px; height: 7px; }
QSpinBox::up-arrow:off, QSpinBox::down-arrow:off, QDoubleSpinBox::up-arrow:off, QDoubleSpinBox::down-arrow:off { image: none; }

QTabWidget::pane { border: none; }
QTabBar { background: {bg}; }
QTabBar::tab { background: transparent; color: {text_muted}; font-size: {size_md}px; font-weight: 600; padding: {gap_sm}px {gap_md}px; border: none; border-bottom: 2px solid transparent; }
QTabBar::tab:hover { color: {text}; background: {surface_2}; }
QTabBar::tab:selected { color: {text}; border-bottom: 2px solid {accent}; }

QTabBar#shellTabBar { background: {bg}; qproperty-drawBase: 0; }
QTabBar#shellTabBar::tab { background: transparent; color: {text_muted}; font-size: {size_md}px; font-weight: 600; padding: {gap_xs}px {gap_sm}px {gap_xs}px {gap_md}px; margin: 3px 1px 0px 0px; min-height: 22px; border: 1px solid transparent; border-top-left-radius: {radius_md}px; border-top-right-radius: {radius_md}px; }
QTabBar#shellTabBar::tab:hover { background: {surface_2}; border-color: {border_strong}; color: {text}; }
QTabBar#shellTabBar::tab:selected { background: {surface_2}; border-color: {border_strong}; border-bottom-color: {surface_2}; color: {text}; }
QTabBar#shellTabBar::tab:!selected:!hover { border-right-color: {border}; }

QScrollBar:vertical, QScrollBar:horizontal { background: transparent; border: none; margin: 0px; }
QScrollBar:vertical { width: 10px; }
QScrollBar:horizontal { height: 10px; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: {border_strong}; border-radius: 5px; min-height: 32px; min-width: 32px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: {text_faint}; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QGroupBox { border: 1px solid {border}; border-radius: {radius_lg}px; margin-top: {gap_md}px; padding-top: {gap_sm}px; }
QGroupBox::title { color: {text_muted}; font-size: {size_sm}px; font-weight: 600; subcontrol-origin: margin; left: {gap_md}px; padding: 0px {gap_xs}px; }

QCheckBox, QRadioButton { spacing: {gap_sm}px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid {text_muted}; border-radius: 3px; background: transparent; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: {text}; }
QCheckBox::indicator:checked { background: {accent}; border-color: {accent}; image: {check}; }
QRadioButton::indicator { border-radius: 7px; }
QRadioButton::indicator:checked { background: {accent}; border-color: {accent}; }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: {border_strong}; }
QAbstractItemView::indicator { width: 14px; height: 14px; border: 1px solid {text_muted}; border-radius: 3px; background: transparent; }
QAbstractItemView::indicator:checked { background: {accent}; border-color: {accent}; image: {check}; }

QMenu { background: {surface_2}; border: 1px solid {border_strong}; border-radius: {radius_md}px; padding: {gap_xs}px; }
QMenu::item { padding: {gap_xs}px {gap_md}px; border-radius: {radius_sm}px; }
QMenu::item:selected { background: {selection}; }
QSplitter::handle { background: {border}; }
QSplitter::handle:hover { background: {accent}; }
QProgressBar { background: {surface_2}; border: none; border-radius: {radius_sm}px; height: 6px; text-align: center; }
QProgressBar::chunk { background: {accent}; border-radius: {radius_sm}px; }
)QSS";

// Wraps a file path as a stylesheet image value. An empty path becomes the keyword none, so the
// rule stays well formed and simply draws no image, where an empty url would name a file that
// cannot exist. The quotes around the path keep spaces and brackets in a folder name from ending
// the url early.
QString image_of(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("none") : QStringLiteral("url(\"%1\")").arg(path);
}

// Builds the table that build looks placeholders up in, keyed by the name without its braces.
// Values are inserted as finished stylesheet text and are not checked here. Inserting a key twice
// keeps the later value, so a derived name must not repeat a colour role's name unless it is meant
// to replace that colour.
QHash<QString, QString> values_of(const Palette& p)
{
    // Seeds the table with every colour role under its own name, so a role added to the role table
    // in tokens.cpp can be used in the template at once, with no change here. Because the names
    // come from that same table, the lookup by name cannot fall back to the text colour.
    QHash<QString, QString> v;
    for (const QString& role : Palette::role_names()) v.insert(role, p.role(role));
    // Stores a bare whole number; the unit is written in the template, as in {gap_md}px. That is
    // why the font weights can go through the same helper: their placeholders have no px after
    // them. Adding a unit here would double it in the size rules and spoil the weights.
    auto px = [&v](const char* key, int value) { v.insert(QLatin1String(key), QString::number(value)); };
    px("size_xs", TYPE.size_xs);
    px("size_sm", TYPE.size_sm);
    px("size_md", TYPE.size_md);
    px("weight_normal", TYPE.weight_normal);
    px("weight_semibold", TYPE.weight_semibold);
    px("gap_xs", METRICS.gap_xs);
    px("gap_sm", METRICS.gap_sm);
    px("gap_md", METRICS.gap_md);
    px("radius_sm", METRICS.radius_sm);
    px("radius_md", METRICS.radius_md);
    px("radius_lg", METRICS.radius_lg);
    // These two pad ordinary table cells. The selected-cell rule keeps the horizontal value but
    // takes a vertical one that is a pixel smaller, since it also draws a line above and below: a
    // padding of 4 becomes 3 plus a 1 px border, again 4. The lower bound of 0 keeps a scale
    // without vertical padding from producing a negative length.
    px("cell_pad_v", METRICS.cell_pad_v);
    px("cell_pad_h", METRICS.cell_pad_h);
    // The 1 px selection edge must add no height: row heights are computed ahead.
    px("selected_pad_v", std::max(0, METRICS.cell_pad_v - 1));
    // Used by one rule, the one for password fields, which is the single place where the sheet may
    // name a font family. Using this value in a wider rule would cost those widgets the tabular
    // figures of the base font.
    v.insert(QStringLiteral("mono_stack"), TYPE.mono_stack());
    // The row fill is translucent so that the surface and the alternate row colour still show
    // through it. In the ink palette #5b8fc9 turns into rgba(91, 143, 201, 0.18).
    v.insert(QStringLiteral("selection"), rgba(p.select_fill, 0.18));
    // The same hue at half the selection's strength, so a row under the pointer looks weaker than
    // a selected one.
    v.insert(QStringLiteral("hover"), rgba(p.select_fill, 0.09));
    // The lines above and below a selected cell take the full text colour, which keeps the
    // selected row easy to find although its fill is faint.
    v.insert(QStringLiteral("row_edge"), p.text);
    // Softer than the plain accent border that hovered buttons and picked line edits get, so focus
    // can be told from both. With ink's white accent it becomes rgba(255, 255, 255, 0.55).
    v.insert(QStringLiteral("focus_ring"), rgba(p.accent, 0.55));
    // A stylesheet cannot tint an image, so each glyph is requested in a colour of this palette,
    // and a new palette needs new images. The size of 10 equals the width and height in the
    // combo-box arrow rule; the cellField rule asks for 8 px of the same image. Change the number
    // here and the rule together.
    v.insert(QStringLiteral("combo_arrow"), image_of(glyph(QStringLiteral("chevron-down"), p.text_muted, 10)));
    // Both spin arrows are requested at 7, the size their sub-control rules give them, and in the
    // full text colour, not the muted one of the combo arrow.
    v.insert(QStringLiteral("spin_up"), image_of(glyph(QStringLiteral("chevron-up"), p.text, 7)));
    v.insert(QStringLiteral("spin_down"), image_of(glyph(QStringLiteral("chevron-down"), p.text, 7)));
    // The tick lies on the accent fill of a checked box, so it needs the colour meant for text on
    // the accent: black on white in ink. Its size of 12 leaves one pixel on each side inside the
    // 14 px indicator.
    v.insert(QStringLiteral("check"), image_of(glyph(QStringLiteral("check"), p.accent_text, 12)));
    return v;
}

}  // namespace

// Fills the template in a single pass from left to right, copying the text between placeholders
// unchanged. Inserted values are not scanned again, so a value that contains braces could not set
// off a second replacement. The table is built anew on each call, so a caller that needs the sheet
// often should keep the result.
QString build(const Palette& palette)
{
    // Matches a brace pair only when lower-case letters, digits or underscores fill it completely.
    // Rule blocks escape this because a space follows their opening brace: in "{ background: {bg};
    // }" only {bg} matches. New rules have to keep that space. Being static, the pattern is
    // compiled once.
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-z0-9_]+)\\}"));
    const QHash<QString, QString> values = values_of(palette);
    const QString text = QString::fromUtf8(TEMPLATE).trimmed();
    QString out;
    // Reserves a quarter more than the template's length, since many values are longer than their
    // placeholders; this saves reallocations and does not limit the result.
    out.reserve(text.size() + text.size() / 4);
    // Offset in the template just past the last placeholder handled; everything before it is
    // already in the output.
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the stretch between the previous placeholder and this one. For "color: {text};"
        // the match starts at 7 and ends at 13, so "color: " is copied, the value follows, and the
        // next copy starts at the semicolon.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const auto found = values.constFind(m.captured(1));
        // A name missing from the table is put back with its braces, so a misspelt placeholder
        // stays visible in the finished sheet and does not vanish into an empty value.
        out += found != values.cend() ? *found : m.captured(0);
        last = m.capturedEnd();
    }
    // Adds what follows the last placeholder, at least the closing brace of the final rule.
    // Without this step the sheet would end in an open block.
    out += QStringView(text).mid(last);
    // Trimming removed the line breaks at both ends of the raw string; this puts exactly one back,
    // so text joined on after the sheet starts on its own line.
    out += QLatin1Char('\n');
    return out;
}

}  // namespace qv::design
