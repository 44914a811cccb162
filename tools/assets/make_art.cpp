// Draws the raster artwork that ships in the asset folder: neutral lettermark badges for the
// exchanges and share networks, the subscription-plan badges and the application and tray
// icons. Deterministic: the same fonts give the same files.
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
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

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

QString g_family;
QString g_brand_family;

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
    const QByteArray h = QCryptographicHash::hash(QByteArray(code), QCryptographicHash::Sha256);
    const int hue = (static_cast<unsigned char>(h[0]) * 256 + static_cast<unsigned char>(h[1])) % 360;
    return QColor::fromHsl(hue, 90, 92);
}

void draw_letters(QPainter& p, const QRectF& box, const QString& text, const QString& family, double fill,
                  const QColor& color)
{
    QFont font(family);
    font.setWeight(QFont::Bold);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    const double scale = std::min(box.width() * fill / bounds.width(), box.height() * 0.5 / bounds.height());
    QTransform t;
    t.translate(box.center().x(), box.center().y());
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    p.fillPath(t.map(path), color);
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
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
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const int text_w = QFontMetrics(font).horizontalAdvance(text);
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
    const double cx = w / 2.0, cy = h / 2.0, a = 20;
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

QImage app_art(int side, bool tray)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = side * 0.04;
    QPainterPath box;
    box.addRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), side * 0.22, side * 0.22);
    p.fillPath(box, QColor("#000000"));
    p.setPen(QPen(QColor("#3d3d3d"), std::max(1.0, side / 64.0)));
    p.drawPath(box);
    draw_letters(p, QRectF(0, 0, side, side), tray ? QStringLiteral("Q") : QStringLiteral("QV"), g_brand_family,
                 tray ? 0.5 : 0.7, QColor("#ffffff"));
    return img;
}

// An ICO container whose entries are PNG images (readable by Windows Vista on and by Qt).
bool write_ico(const QString& path, const std::vector<QImage>& images)
{
    std::vector<QByteArray> pngs;
    for (const QImage& img : images) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        pngs.push_back(bytes);
    }
    QByteArray out;
    auto u16 = [&out](int v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](qint64 v) {
        u16(int(v & 0xffff));
        u16(int((v >> 16) & 0xffff));
    };
    u16(0);
    u16(1);
    u16(int(images.size()));
    qint64 offset = 6 + 16 * qint64(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int side = images[i].width();
        out.append(char(side >= 256 ? 0 : side)).append(char(side >= 256 ? 0 : side));
        out.append(char(0)).append(char(0));
        u16(1);
        u16(32);
        u32(pngs[i].size());
        u32(offset);
        offset += pngs[i].size();
    }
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
        if (tray && side > 64) continue;
        out.push_back(app_art(side, tray));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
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
    bool ok = assets.mkpath("icons/brand") && assets.mkpath("icons/plan");
    for (const Mark& mark : MARKS) {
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
    return ok ? 0 : 1;
}
