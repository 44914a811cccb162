/*
 * Puts a palette into force over the whole application and keeps it there. apply makes it active,
 * sets the style, font, Qt palette and application sheet, loads the fonts, installs the event
 * rules and dresses the visible windows; windows that appear later are dressed by the Dress rule.
 * dress joins the cached theme sheet with the widget's own sheet and records the palette name and
 * the own part in properties, from which dressed_sheet, undress and a later dress tell theme text
 * from own text. Until a palette is active, dress does nothing.
 */
#include "qv_term_desktop/kit/design/runtime.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/rules.h"
#include "qv_term_desktop/kit/design/stylesheet.h"
#include "qv_term_desktop/log/logger.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QHeaderView>
#include <QScreen>
#include <QStyleHints>
#include <QTabBar>
#include <QWidget>

namespace qv::design {

namespace {

const qv::log::Module logger("qv_term_desktop.design.runtime");

// Sheets by palette name, kept for the life of the process. There is no lock, so it belongs to the
// GUI thread; the font thread does not touch it.
QHash<QString, QString>& sheet_cache()
{
    static QHash<QString, QString> cache;
    return cache;
}

QString compose(const QString& theme, const QString& own)
{
    return own.isEmpty() ? theme : theme + QLatin1Char('\n') + own;
}

// The sheet a dressed widget is expected to carry, from the name it was dressed with.
QString dressed_sheet(const QWidget* w)
{
    const QString name = w->property(THEME_DRESSED).toString();
    return compose(sheet_cache().value(name), w->property(OWN_SHEET).toString());
}

// Polish reaches a widget before it is first shown, so a cursor set earlier is replaced by the
// hand, while one set afterwards stays.
class PointerCursor : public Rule {
public:
    QList<QEvent::Type> types() const override { return {QEvent::Polish}; }
    void handle(QObject* watched, QEvent*) override
    {
        if (qobject_cast<QAbstractButton*>(watched) || qobject_cast<QComboBox*>(watched) ||
            qobject_cast<QTabBar*>(watched) || qobject_cast<QHeaderView*>(watched)) {
            static_cast<QWidget*>(watched)->setCursor(Qt::PointingHandCursor);
        }
    }
};

// Removing the buttons (rather than hiding them) gives their width back to the number; the
// last event decides, so a focused box loses its arrows when the pointer leaves, and a hovered
// one when the focus leaves.
class SpinArrows : public Rule {
public:
    QList<QEvent::Type> types() const override
    {
        return {QEvent::Polish, QEvent::Enter, QEvent::FocusIn, QEvent::Leave, QEvent::FocusOut};
    }
    void handle(QObject* watched, QEvent* event) override
    {
        auto* spin = qobject_cast<QAbstractSpinBox*>(watched);
        // A read-only box is left as it is, with whatever buttons it has.
        if (!spin || spin->isReadOnly() || spin->property(NO_SPIN_ARROWS).toBool()) return;
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::FocusIn:
            if (spin->isEnabled()) spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
            break;
        // Polish lands here as well, so a box starts without arrows.
        default:
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
            break;
        }
    }
};

// Places the list of a combo box directly under the box, or above it when the screen has no room
// below. A popup is recognised as a window whose parent widget is a combo box.
class PopupBelow : public Rule {
public:
    QList<QEvent::Type> types() const override { return {QEvent::Show}; }
    void handle(QObject* watched, QEvent*) override
    {
        auto* list = qobject_cast<QWidget*>(watched);
        if (!list || !list->isWindow()) return;
        auto* combo = qobject_cast<QComboBox*>(list->parentWidget());
        if (!combo) return;
        QScreen* screen = combo->screen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        const int top = combo->mapToGlobal(QPoint(0, 0)).y();
        int y = top + combo->height();
        // With a screen area from 0 to 1080, a box at 1000 of height 30 and a list of height 200,
        // the list would end at 1230, so it moves up to 1000 - 200 = 800. The max keeps a list
        // taller than the space above from starting off the screen.
        if (y + list->height() > area.y() + area.height()) {
            y = std::max(area.y(), top - list->height());
        }
        list->move(list->x(), y);
    }
};

// Only widgets without a parent carry the theme sheet, since children take it from their
// ancestors. ParentChange covers both directions: a widget taken out of its parent is dressed, and
// a former window put into another widget gives its theme sheet back.
class Dress : public Rule {
public:
    QList<QEvent::Type> types() const override { return {QEvent::Polish, QEvent::Show, QEvent::ParentChange}; }
    void handle(QObject* watched, QEvent*) override
    {
        if (!watched->isWidgetType()) return;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->parentWidget()) {
            dress(w);
        } else if (w->property(THEME_DRESSED).isValid()) {
            undress(w);
        }
    }
};

}  // namespace

// The asset folder must stay first, because the message about missing fonts names the first folder
// as the place for the files.
QStringList font_folders()
{
    QStringList folders{asset_dir() + QStringLiteral("/fonts")};
#if !defined(QV_PACKAGED) && defined(QV_SOURCE_ROOT)
    folders << QStringLiteral(QV_SOURCE_ROOT "/design-examples/fonts");
#endif
    return folders;
}

// Registers the font files of the folders with Qt and checks that the three families the interface
// uses are among them. A folder that does not exist is skipped and a refused file is logged, so
// neither stops the rest from loading.
FontLoad load_fonts_from(const QStringList& folders)
{
    QStringList families;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) continue;
        for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
            if (!file.endsWith(QStringLiteral(".ttf"))) continue;
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            if (id < 0) {
                logger()->warn("font file refused: {}", file.toStdString());
                continue;
            }
            families << QFontDatabase::applicationFontFamilies(id);
        }
    }
    // Several files, such as the weights of one family, report the same family name.
    families.removeDuplicates();
    families.sort();

    QStringList missing;
    const std::pair<const char*, QString> roles[] = {
        {"brand", TYPE.brand}, {"interface", TYPE.ui}, {"mono", TYPE.mono}};
    for (const auto& [role, family] : roles) {
        if (!families.contains(family)) missing << QStringLiteral("%1 %2").arg(QLatin1String(role), family);
    }
    FontLoad out{families, {}};
    if (!missing.isEmpty()) {
        out.missing = QStringLiteral("fonts missing: %1; the interface is drawn with system fonts; "
                                     "put the font files into %2")
                          .arg(missing.join(QStringLiteral(", ")), folders.value(0));
    }
    return out;
}

// The static is filled by the first caller, and a caller on another thread waits for it to finish.
// If the load throws, the static stays unset and the next call starts over.
QStringList load_fonts()
{
    static const QStringList families = [] {
        const FontLoad loaded = load_fonts_from(font_folders());
        if (!loaded.missing.isEmpty()) logger()->warn("{}", loaded.missing.toStdString());
        return loaded.families;
    }();
    return families;
}

// The caller has to keep the returned thread: its destructor joins, so dropping the result at once
// would wait for the whole load.
std::jthread load_fonts_ahead()
{
    return std::jthread([] {
        try {
            (void)load_fonts();
        } catch (...) {
            // The load is tried again by the next caller, which sees the failure.
        }
    });
}

QFont base_font()
{
    QFont font(TYPE.ui);
    font.setPointSize(TYPE.size_md);
    font.setStyleStrategy(QFont::PreferAntialias);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // Tabular figures: without them the digit 1 is narrower and number columns stop lining up.
    font.setFeature(QFont::Tag("tnum"), 1);
#endif
    return font;
}

// The palette name alone is the key, so palettes with different colours need different names to
// get their own sheets.
QString sheet_for(const Palette& palette)
{
    auto& cache = sheet_cache();
    const auto it = cache.constFind(palette.name);
    if (it != cache.cend()) return *it;
    const QString sheet = build(palette);
    cache.insert(palette.name, sheet);
    return sheet;
}

// Safe to call repeatedly: a widget already carrying this palette's sheet returns early. With
// theme T1 and own sheet A the widget holds "T1\nA"; changing to T2 finds that text unaltered,
// takes A from the property and sets "T2\nA". Had the widget set B meanwhile, the texts would
// differ and the result would be "T2\nB".
void dress(QWidget* window)
{
    const Palette* palette = active();
    if (!window || !palette) return;
    const QString current = window->styleSheet();
    QString own = current;
    if (window->property(THEME_DRESSED).isValid()) {
        if (current == dressed_sheet(window)) {
            if (window->property(THEME_DRESSED).toString() == palette->name) return;
            own = window->property(OWN_SHEET).toString();
        }
        // Otherwise the widget has set a sheet of its own since it was dressed: keep that one.
    }
    const QString theme = sheet_for(*palette);
    // Both properties are stored before the sheet is set, so dressed_sheet already describes the
    // new text when setStyleSheet sends its events.
    window->setProperty(THEME_DRESSED, palette->name);
    window->setProperty(OWN_SHEET, own);
    window->setStyleSheet(compose(theme, own));
}

// Takes the theme part off and leaves the widget's own sheet, or the present one if it was changed
// after dressing. Setting an invalid QVariant removes a dynamic property, so the widget counts as
// undressed afterwards.
void undress(QWidget* widget)
{
    if (!widget || !widget->property(THEME_DRESSED).isValid()) return;
    const QString current = widget->styleSheet();
    const QString own = current == dressed_sheet(widget) ? widget->property(OWN_SHEET).toString() : current;
    widget->setProperty(THEME_DRESSED, QVariant());
    widget->setProperty(OWN_SHEET, QVariant());
    widget->setStyleSheet(own);
}

// May run on every apply: AppRules ignores a rule it already has, and Qt does not install the same
// filter twice. The rules are static because AppRules keeps bare pointers to them.
void install_rules(QApplication& app)
{
    static PointerCursor pointer;
    static SpinArrows spin;
    static PopupBelow popup;
    static Dress dressing;
    AppRules& rules = app_rules();
    rules.add(&pointer);
    rules.add(&spin);
    rules.add(&popup);
    rules.add(&dressing);
    rules.add(&button_motion());
    app.installEventFilter(&rules);
}

QPalette qt_palette(const Palette& p)
{
    QPalette pal;
    const QColor text(p.text);
    const QColor surface_2(p.surface_2);
    QColor highlight(p.select_fill);
    // The selection is 18% opaque, so the text on it can keep the normal text colour.
    highlight.setAlphaF(0.18);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, QColor(p.bg));
        pal.setColor(group, QPalette::Base, QColor(p.surface));
        pal.setColor(group, QPalette::AlternateBase, surface_2);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::ToolTipText, QPalette::HighlightedText}) {
            pal.setColor(group, role, text);
        }
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::ToolTipBase, QPalette::Mid}) {
            pal.setColor(group, role, surface_2);
        }
        pal.setColor(group, QPalette::PlaceholderText, QColor(p.text_faint));
        pal.setColor(group, QPalette::Highlight, highlight);
        pal.setColor(group, QPalette::Dark, QColor(p.border_strong));
        pal.setColor(group, QPalette::Light, QColor(p.surface_3));
        pal.setColor(group, QPalette::BrightText, QColor(p.loss));
        pal.setColor(group, QPalette::Link, QColor(p.info));
    }
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        pal.setColor(QPalette::Disabled, role, QColor(p.text_faint));
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(p.bg));
    pal.setColor(QPalette::Disabled, QPalette::Button, QColor(p.bg));
    pal.setColor(QPalette::Active, QPalette::Midlight, QColor(p.text_muted));
    return pal;
}

const Palette& apply(QApplication& app, const QString& name)
{
    return apply(app, resolve(name));
}

const Palette& apply(QApplication& app, const Palette& palette)
{
    // This has to come first, because dress reads the active palette.
    set_active(&palette);
    const Palette& applied = *active();
    // Style and font do not depend on the palette, so a property on the application limits them to
    // the first call.
    if (!app.property(STYLED).toBool()) {
        app.setProperty(STYLED, true);
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setFont(base_font());
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QGuiApplication::styleHints()->setColorScheme(applied.dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light);
#endif
    QApplication::setPalette(qt_palette(applied));
    // A later call finds this sheet in place and leaves it; the new theme then reaches the windows
    // through dress.
    if (app.styleSheet().isEmpty()) app.setStyleSheet(sheet_for(applied));
    // Nothing above measures text, so fonts still loading on another thread can finish while
    // the sheet is built; every widget and text measure comes after this.
    load_fonts();
    install_rules(app);
    // Windows already on screen had their Show event earlier and would keep the old theme. Hidden
    // ones are left to the Dress rule, which acts when they are shown.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->parentWidget() && w->isVisible()) dress(w);
    }
    return applied;
}

// Before any palette is active, the step is counted from DEFAULT.
const Palette& toggle(QApplication& app)
{
    const Palette* current = active();
    return apply(app, next_palette(current ? current->name : DEFAULT));
}

}  // namespace qv::design
