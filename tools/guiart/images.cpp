/*
 * Composes the larger pictures in memory: two splash variants, the about picture and a faint coin.
 * Unlike the icons, they are laid out directly in pixels, so moving one element means checking its
 * neighbours. The splash and about pictures paint an opaque background first and then place the
 * emblem, name and rule on it, while the coin keeps its transparent surroundings.
 */
#include "images.h"

#include "paint.h"

#include <QFont>
#include <QLinearGradient>

namespace guiart {
namespace {

using namespace colour;

// The splash screen writes its version and notice lines from x = 230 between
// y = 365 and 415, and the start-up messages along the bottom edge, all in
// white: the name sits in that column above them, the emblem to its left.
constexpr int SPLASH_WIDTH = 520;
constexpr int SPLASH_HEIGHT = 440;
constexpr int TEXT_COLUMN = 230;

void DarkBackground(QPainter& p, const QRectF& area) {
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, QColor(0x0e, 0x3a, 0x40));
    shade.setColorAt(1, QColor(0x06, 0x1a, 0x1f));
    p.fillRect(area, shade);
}

QFont BoldFont(int nPixels) {
    QFont font(QStringLiteral("Liberation Sans"));
    // Sizing in pixels keeps the text in proportion to the fixed layout whatever the screen
    // resolution setting.
    font.setPixelSize(nPixels);
    font.setBold(true);
    return font;
}

void DrawName(QPainter& p, const QRectF& box, Qt::Alignment alignment, int nPixels) {
    QFont font = BoldFont(nPixels);
    font.setLetterSpacing(QFont::PercentageSpacing, 104);
    p.setFont(font);
    p.setPen(paper);
    p.drawText(box, alignment, QStringLiteral("Quorvelle"));
}

QImage DrawSplash(bool fTestNet) {
    const QColor accent = fTestNet ? testnet : gold;
    QImage image = TransparentImage(SPLASH_WIDTH, SPLASH_HEIGHT);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DarkBackground(p, image.rect());
    // Faint rings in the upper right, echoing the coin's rim.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QColor ring = accent;
        // The alpha goes 28, 20, 12 as the radius grows 110, 150, 190. A fifth ring would make it
        // negative.
        ring.setAlpha(28 - 8 * i);
        p.setPen(QPen(ring, 14));
        p.drawEllipse(QPointF(SPLASH_WIDTH - 30, 10), 110 + 40 * i, 110 + 40 * i);
    }
    // The emblem spans x = 26 to 218, which leaves 12 pixels before the text column at 230.
    DrawEmblem(p, QPointF(122, 245), 96, fTestNet);
    DrawName(p, QRectF(TEXT_COLUMN - 4, 250, SPLASH_WIDTH - TEXT_COLUMN, 64),
             Qt::AlignLeft | Qt::AlignVCenter, 54);
    p.setPen(QPen(accent, 2));
    p.drawLine(QPointF(TEXT_COLUMN, 322), QPointF(SPLASH_WIDTH - 40, 322));
    if (fTestNet) {
        p.setFont(BoldFont(17));
        p.setPen(testnet);
        // The point given is the text baseline: 346 lies below the rule at 322 and above the
        // version lines that start at 365.
        p.drawText(QPointF(TEXT_COLUMN, 346), QStringLiteral("testnet"));
    }
    return image;
}

QImage DrawAbout() {
    QImage image = TransparentImage(160, 300);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DarkBackground(p, image.rect());
    DrawEmblem(p, QPointF(80, 110), 58, false);
    DrawName(p, QRectF(0, 190, 160, 40), Qt::AlignCenter, 26);
    p.setPen(QPen(gold, 2));
    p.drawLine(QPointF(35, 232), QPointF(125, 232));
    return image;
}

QImage DrawWalletCoin() {
    QImage image = TransparentImage(180, 180);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity applies to each shape separately, so overlapping layers add up: the rim covers 30
    // percent, the face on top of it 1 - 0.7 * 0.7 = 51 percent.
    p.setOpacity(0.3);
    DrawEmblem(p, QPointF(90, 90), 88, false);
    return image;
}

} // namespace

std::vector<NamedImage> DrawImages() {
    return {
        {QStringLiteral("splash"), DrawSplash(false)},
        {QStringLiteral("splash_testnet"), DrawSplash(true)},
        {QStringLiteral("about"), DrawAbout()},
        {QStringLiteral("wallet_bgcoin"), DrawWalletCoin()},
    };
}

} // namespace guiart
