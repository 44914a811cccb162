// Draws the raster artwork that ships in the asset folder: neutral lettermark badges for the
// exchanges and share networks, the subscription-plan badges, the application and tray icons
// and the share poster's backgrounds (WebP, through Qt's image-format plugin). Deterministic:
// the same fonts give the same files.
//
// usage: qv-make-art ASSETS_DIR   (the fonts are read from ASSETS_DIR/fonts)

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// `code` does double duty: it names the output file and seeds the badge colour, so renaming a code
// also changes its hue. Both strings are converted with fromLatin1, so they must stay within
// Latin-1.
struct Mark {
    const char* code;
    const char* letters;
};

// Exchange codes as the service names them, then the chat bot and the share networks.
constexpr Mark MARKS[] = {
    {"bybit", "BY"},    {"gateio", "G"}, {"bingx", "BX"},       {"bitget", "BG"},  {"htx", "H"},
    {"kucoin", "KC"},   {"mexc", "M"},   {"xt", "XT"},          {"weex", "W"},     {"okx", "OK"},
    {"coinex", "CX"},   {"coinw", "CW"}, {"hyperliquid", "HL"}, {"aster", "A"},    {"telegram", "TG"},
    {"whatsapp", "WA"}, {"x", "X"},      {"reddit", "R"},       {"facebook", "F"},
};

// Both family names are filled by main through load_font before the first drawing, because the
// drawing functions read them without checking that they are set.
QString g_family;
QString g_brand_family;

// Registers the font file with Qt and hands back the family name stored inside it, which is what
// QFont looks up. A QGuiApplication must already exist. On failure `family` is left untouched.
bool load_font(const QString& path, QString* family)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        std::fprintf(stderr, "cannot load font %s\n", qPrintable(path));
        return false;
    }
    *family = QFontDatabase::applicationFontFamilies(id).value(0);
    return true;
}

// A muted hue per code, stable across runs, readable on dark and light grounds alike.
QColor hue_of(const char* code)
{
    // The first two hash bytes form a 16-bit number, which is reduced to a hue in degrees: bytes 1
    // and 144 give 1 * 256 + 144 = 400, so hue 40. The casts matter where char is signed, since a
    // byte above 127 would otherwise count as negative and could produce an invalid hue.
    const QByteArray h = QCryptographicHash::hash(QByteArray(code), QCryptographicHash::Sha256);
    const int hue = (static_cast<unsigned char>(h[0]) * 256 + static_cast<unsigned char>(h[1])) % 360;
    return QColor::fromHsl(hue, 90, 92);
}

// Draws the text as outlines, sized to the box by its real ink rather than by font metrics. `fill`
// is the share of the box width the ink may take; its height is capped at half the box. The text
// must have visible ink, because the scale divides by the width and height of its bounds.
void draw_letters(QPainter& p, const QRectF& box, const QString& text, const QString& family, double fill,
                  const QColor& color)
{
    QFont font(family);
    font.setWeight(QFont::Bold);
    // The pixel size is just a working size for the outlines, as the scale below cancels it out.
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    // The tighter limit wins, so the letters keep their proportions. In a 64-pixel box with fill
    // 0.66, ink of 140 by 72 gets min(42.24 / 140, 32 / 72), about 0.30, and so the width decides.
    const double scale = std::min(box.width() * fill / bounds.width(), box.height() * 0.5 / bounds.height());
    // QTransform applies the last added step first: the ink's centre moves to the origin, is
    // scaled there, and then moves to the centre of the box. In another order the scale would also
    // shift the letters.
    QTransform t;
    t.translate(box.center().x(), box.center().y());
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    p.fillPath(t.map(path), color);
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is painted
    // with transparency around it.
    img.fill(Qt::transparent);
    return img;
}

bool save(const QImage& img, const QString& path)
{
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QImage lettermark(const Mark& mark)
{
    const int side = 64;
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(2, 2, side - 4, side - 4), 14, 14);
    p.fillPath(box, hue_of(mark.code));
    // A single letter gets a smaller share of the width, about 27 of 64 pixels against 42 for a
    // pair; otherwise it would be scaled up much larger than the letters of a pair.
    const double fill = QByteArray(mark.letters).size() > 1 ? 0.66 : 0.42;
    draw_letters(p, QRectF(0, 0, side, side), QString::fromLatin1(mark.letters), g_family, fill, Qt::white);
    return img;
}

QImage plan_badge(const QString& text, const QColor& ground, const QColor& ink)
{
    const int h = 48;
    QFont font(g_family);
    font.setWeight(QFont::Bold);
    font.setPixelSize(24);
    // The spacing is set before the text is measured, so that the width below includes it.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const int text_w = QFontMetrics(font).horizontalAdvance(text);
    // The text gets 18 pixels on either side, but the badge is never narrower than it is high: a
    // text 70 wide gives 106, while one 8 wide gives 48 and the pill becomes a circle.
    const int w = std::max(h, text_w + 36);
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(1, 1, w - 2, h - 2), (h - 2) / 2.0, (h - 2) / 2.0);
    p.fillPath(pill, ground);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    return img;
}

QImage infinity_badge()
{
    const int h = 48, w = 84;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 23, 23);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor("#7c3aed"));
    g.setColorAt(1, QColor("#2563eb"));
    p.fillPath(pill, g);
    // A lemniscate drawn as a stroke, so the badge needs no font with the sign.
    QPainterPath loop;
    // `a` is the half-width of the figure. At i = 0 the curve is at its right tip (62, 24), at i =
    // 50 it crosses the centre (42, 24), and at i = 100 it reaches the left tip (22, 24).
    const double cx = w / 2.0, cy = h / 2.0, a = 20;
    // The bound is inclusive so that the last point falls back on the first and the loop closes.
    for (int i = 0; i <= 200; ++i) {
        const double t = i * 2 * M_PI / 200;
        const double d = 1 + std::sin(t) * std::sin(t);
        const QPointF pt(cx + a * std::cos(t) / d, cy + a * std::sin(t) * std::cos(t) / d);
        i == 0 ? loop.moveTo(pt) : loop.lineTo(pt);
    }
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(loop);
    return img;
}

// Measures are fractions of `side`, so one drawing serves all icon sizes. The tray variant has one
// letter instead of two, which leaves more pixels per letter at small sizes.
QImage app_art(int side, bool tray)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = side * 0.04;
    QPainterPath box;
    box.addRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), side * 0.22, side * 0.22);
    p.fillPath(box, QColor("#000000"));
    // The rim is a 64th of the side but at least one pixel: 4 pixels at 256, and 1 at 16, where
    // the plain quotient would be 0.25 and almost vanish.
    p.setPen(QPen(QColor("#3d3d3d"), std::max(1.0, side / 64.0)));
    p.drawPath(box);
    draw_letters(p, QRectF(0, 0, side, side), tray ? QStringLiteral("Q") : QStringLiteral("QV"), g_brand_family,
                 tray ? 0.5 : 0.7, QColor("#ffffff"));
    return img;
}

// An ICO container whose entries are PNG images (readable by Windows Vista on and by Qt).
bool write_ico(const QString& path, const std::vector<QImage>& images)
{
    // The images are encoded first because the directory, which precedes the image data, must
    // state the length and position of each PNG.
    std::vector<QByteArray> pngs;
    for (const QImage& img : images) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        pngs.push_back(bytes);
    }
    QByteArray out;
    // ICO fields are little-endian, so the low byte goes out first whatever the byte order of the
    // machine.
    auto u16 = [&out](int v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](qint64 v) {
        u16(int(v & 0xffff));
        u16(int((v >> 16) & 0xffff));
    };
    u16(0);
    u16(1);
    u16(int(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: with six images
    // the first PNG lies at 6 + 96 = 102. The offset then advances by each PNG's length.
    qint64 offset = 6 + 16 * qint64(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int side = images[i].width();
        // Width and height are one byte each, and 0 stands for 256. The width is written for both,
        // so the images must be square.
        out.append(char(side >= 256 ? 0 : side)).append(char(side >= 256 ? 0 : side));
        out.append(char(0)).append(char(0));
        u16(1);
        u16(32);
        u32(pngs[i].size());
        u32(offset);
        offset += pngs[i].size();
    }
    // The PNGs must follow in directory order, without gaps, or the offsets written above would
    // point at the wrong data.
    for (const QByteArray& png : pngs) out.append(png);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

std::vector<QImage> icon_sizes(bool tray)
{
    std::vector<QImage> out;
    for (int side : {16, 24, 32, 48, 64, 256}) {
        // The tray icon stops at 64 pixels, so its file has five entries and the application's has
        // six.
        if (tray && side > 64) continue;
        out.push_back(app_art(side, tray));
    }
    return out;
}

// ---- share poster backgrounds ----
//
// Each kind comes in a variant for a profitable deal (green light) and one for a loss (red
// light). The poster writes its texts down the left side and puts a white QR square in the
// bottom-right corner, so the art keeps to the right and top and stays dark behind the text.

constexpr int POSTER_W = 1122;
constexpr int POSTER_H = 1402;
// Each name becomes part of a file name and also selects the drawing in poster_background. A name
// added here without a branch there would yield a poster with just the glow and the shade.
constexpr const char* POSTER_KINDS[] = {"glass", "rings", "lines", "shards", "wave"};

// A small fixed generator, so the art does not depend on the standard library's engines.
struct Lcg {
    quint32 state;
    double next()
    {
        // Unsigned arithmetic wraps, which gives the modulus of 2^32 without a division.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped, since they are the least random ones in such a generator.
        // The other 24 give a value from 0 up to but not including 1: state 0x80000000 gives
        // exactly 0.5.
        return (state >> 8) / double(1u << 24);
    }
};

QColor with_alpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

void poster_ground(QPainter& p, const QColor& light)
{
    // The opaque fill must come first: it covers the whole uninitialised image, and the
    // translucent glow is then blended over it.
    p.fillRect(QRect(0, 0, POSTER_W, POSTER_H), QColor("#0B0B0B"));
    QRadialGradient glow(QPointF(POSTER_W * 0.95, POSTER_H * 0.08), POSTER_W * 1.1);
    glow.setColorAt(0, with_alpha(light, 0.30));
    glow.setColorAt(0.45, with_alpha(light, 0.08));
    glow.setColorAt(1, with_alpha(light, 0.0));
    p.fillRect(QRect(0, 0, POSTER_W, POSTER_H), glow);
}

void draw_glass(QPainter& p, const QColor& light)
{
    // Tilted panes of frosted glass with a bright rim.
    for (int i = 0; i < 4; ++i) {
        // Each pane's shift and rotation are undone by restore(); without it they would add up
        // from pane to pane. The pane is centred on the origin, so it turns about its own middle.
        p.save();
        p.translate(POSTER_W * (0.78 + 0.05 * i), POSTER_H * (0.18 + 0.11 * i));
        p.rotate(-18 + 9 * i);
        const QRectF pane(-260, -170, 520, 340);
        QLinearGradient fill(pane.topLeft(), pane.bottomRight());
        fill.setColorAt(0, with_alpha(light, 0.22 - 0.04 * i));
        fill.setColorAt(1, with_alpha(QColor(Qt::white), 0.03));
        QPainterPath path;
        path.addRoundedRect(pane, 36, 36);
        p.fillPath(path, fill);
        p.setPen(QPen(with_alpha(QColor(Qt::white), 0.16), 2));
        p.drawPath(path);
        p.restore();
    }
}

void draw_rings(QPainter& p, const QColor& light)
{
    const QPointF centre(POSTER_W * 0.92, POSTER_H * 0.2);
    for (int i = 0; i < 16; ++i) {
        // Radii run from 90 to 960 while the opacity falls from 0.42 to 0.06, so the outer rings,
        // which reach towards the text, are the faintest.
        const double r = 90 + i * 58;
        p.setPen(QPen(with_alpha(light, 0.42 - i * 0.024), 3 + (i % 3)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, r, r);
    }
}

void draw_lines(QPainter& p, const QColor& light)
{
    // Diagonal strokes fading from the top-right corner.
    for (int i = 0; i < 40; ++i) {
        // The starts run from about 393 to 1719, well past the right edge at 1122. The strokes
        // lean left as they descend, so those starting outside still enter the picture lower down.
        const double x = POSTER_W * 0.35 + i * 34;
        // The gradient runs along the stroke itself and is fully transparent at its lower end, so
        // no stroke shows a cut-off tip.
        QLinearGradient fade(QPointF(x, 0), QPointF(x - 700, 1100));
        fade.setColorAt(0, with_alpha(light, 0.40 - i * 0.006));
        fade.setColorAt(1, with_alpha(light, 0.0));
        p.setPen(QPen(QBrush(fade), i % 4 == 0 ? 5 : 2));
        p.drawLine(QPointF(x, 0), QPointF(x - 700, 1100));
    }
}

void draw_shards(QPainter& p, const QColor& light)
{
    // The fixed seed makes the shards repeatable. They all draw from one sequence, so one more or
    // one fewer call to next() changes every shard after it.
    Lcg rng{20250131u};
    for (int i = 0; i < 26; ++i) {
        const QPointF c(POSTER_W * (0.55 + 0.45 * rng.next()), POSTER_H * (0.02 + 0.55 * rng.next()));
        const double size = 60 + 200 * rng.next();
        QPolygonF tri;
        for (int k = 0; k < 3; ++k) {
            // Each corner starts a third of a turn after the previous one and strays by less than
            // a quarter turn. The corners thus fall within 0 to 90, 120 to 210 and 240 to 330
            // degrees, at least 30 degrees apart, and no shard collapses into a line.
            const double a = 2 * M_PI * (k / 3.0 + 0.25 * rng.next());
            tri << c + QPointF(std::cos(a) * size, std::sin(a) * size);
        }
        QLinearGradient fill(tri[0], tri[2]);
        fill.setColorAt(0, with_alpha(light, 0.08 + 0.22 * rng.next()));
        fill.setColorAt(1, with_alpha(QColor(Qt::white), 0.02));
        p.setPen(QPen(with_alpha(light, 0.25), 1.5));
        p.setBrush(fill);
        p.drawPolygon(tri);
    }
}

void draw_wave(QPainter& p, const QColor& light)
{
    for (int i = 0; i < 14; ++i) {
        QPainterPath wave;
        const double base = POSTER_H * 0.12 + i * 26;
        // The step of 6 divides the width of 1122 exactly, so the last point lies on the right
        // edge.
        for (int x = 0; x <= POSTER_W; x += 6) {
            // The last factor grows from 0 to 1 across the poster: the lines are flat at the left,
            // behind the text, and swing by up to 90 pixels at the right.
            const double y = base + 90 * std::sin(x / 170.0 + i * 0.35) * (x / double(POSTER_W));
            x == 0 ? wave.moveTo(x, y) : wave.lineTo(x, y);
        }
        p.setPen(QPen(with_alpha(light, 0.05 + 0.028 * i), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
}

QImage poster_background(const QString& kind, bool up)
{
    QImage img(POSTER_W, POSTER_H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor light(up ? "#2ECC71" : "#E74C3C");
    poster_ground(p, light);
    if (kind == u"glass") draw_glass(p, light);
    if (kind == u"rings") draw_rings(p, light);
    if (kind == u"lines") draw_lines(p, light);
    if (kind == u"shards") draw_shards(p, light);
    if (kind == u"wave") draw_wave(p, light);
    // Darken the left side again so the texts keep their contrast.
    QLinearGradient shade(QPointF(0, 0), QPointF(POSTER_W * 0.7, 0));
    // The shade fades out at 70% of the width, about 785 pixels. Beyond its last stop a gradient
    // keeps that stop's colour, here transparent, so the art on the right is unchanged.
    shade.setColorAt(0, with_alpha(QColor("#0B0B0B"), 0.85));
    shade.setColorAt(1, with_alpha(QColor("#0B0B0B"), 0.0));
    p.fillRect(QRect(0, 0, POSTER_W, POSTER_H), shade);
    return img;
}

bool save_webp(const QImage& img, const QString& path)
{
    // QImageWriter is used instead of QImage::save because it can say why a write failed.
    QImageWriter writer(path, "webp");
    writer.setQuality(90);
    if (!writer.write(img)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts can be loaded and text drawn only once the application object exists, so it comes
    // before everything else.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv-make-art ASSETS_DIR\n");
        return 2;
    }
    const QDir assets(QString::fromLocal8Bit(argv[1]));
    if (!load_font(assets.filePath("fonts/Inter-Bold.ttf"), &g_family) ||
        !load_font(assets.filePath("fonts/Unbounded-Bold.ttf"), &g_brand_family)) {
        return 1;
    }
    // WebP support comes from a plugin that may be absent, so it is checked before any file is
    // written.
    if (!QImageWriter::supportedImageFormats().contains("webp")) {
        std::fprintf(stderr, "Qt has no WebP writer: install qt6-image-formats-plugins\n");
        return 1;
    }
    bool ok = assets.mkpath("icons/brand") && assets.mkpath("icons/plan") && assets.mkpath("posters");
    for (const Mark& mark : MARKS) {
        // `&=` does not short-circuit: after a failure the remaining images are still drawn and
        // their errors printed, and the exit code becomes 1 at the end.
        ok &= save(lettermark(mark),
                   assets.filePath(QStringLiteral("icons/brand/u-%1.png").arg(QString::fromLatin1(mark.code))));
    }
    ok &= save(plan_badge(QStringLiteral("FREE"), QColor("#3f3f46"), QColor("#f4f4f5")),
               assets.filePath("icons/plan/free.png"));
    ok &= save(plan_badge(QStringLiteral("PREMIUM"), QColor("#eab308"), QColor("#1c1917")),
               assets.filePath("icons/plan/premium.png"));
    ok &= save(infinity_badge(), assets.filePath("icons/plan/infinity.png"));
    ok &= write_ico(assets.filePath("app.ico"), icon_sizes(false));
    ok &= write_ico(assets.filePath("tray.ico"), icon_sizes(true));
    for (const char* kind : POSTER_KINDS) {
        for (const bool up : {true, false}) {
            const QString name =
                QStringLiteral("posters/bg-%1-%2.webp").arg(QString::fromLatin1(kind), up ? u"up" : u"down");
            ok &= save_webp(poster_background(QString::fromLatin1(kind), up), assets.filePath(name));
        }
    }
    return ok ? 0 : 1;
}
