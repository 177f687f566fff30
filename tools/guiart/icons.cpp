/*
 * Builds the icon set in memory as a list of images with resource names. The drawing functions
 * work on a 48-unit square whatever the final pixel size, and small helpers supply the parts that
 * several icons share, such as the tray, the lock body and the page. Render gives each drawing its
 * own scaled painter, so pens, brushes and rotations left set by one icon cannot reach the next.
 * DrawIcons runs the fixed drawings from a table, then the numbered series and the emblem
 * variants.
 */
#include "icons.h"

#include "paint.h"

#include <QPainterPath>
#include <cmath>
#include <functional>

namespace guiart {
namespace {

using namespace colour;

// Icons are stored at 48 pixels (a third of that is the status size); the
// program's own icons at 64, for window managers and the tray.
constexpr int ICON_PIXELS = 48;
constexpr int EMBLEM_PIXELS = 64;

// A 6-wide stroke centred on 6 and 42 has its edges on 3, 9, 39 and 45, all multiples of 3. The
// square caps add half the width to both open ends, so the sides reach up to y = 27.
void DrawTray(QPainter& p) {
    p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF({{6, 30}, {6, 42}, {42, 42}, {42, 30}}));
}

void DrawOverview(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(brand);
    p.drawRect(QRectF(12, 21, 24, 24));
    p.setPen(QPen(brandDark, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{6, 24}, {24, 7}, {42, 24}}));
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawRect(QRectF(21, 30, 6, 15));
}

void DrawSend(QPainter& p) {
    DrawTray(p);
    p.setPen(QPen(orange, 6, Qt::SolidLine, Qt::FlatCap));
    // The shaft starts at y = 16, three units inside the head, whose base is at 19, so no seam
    // shows between them.
    p.drawLine(QPointF(24, 16), QPointF(24, 36));
    FillPolygon(p, orange, {{11, 19}, {24, 3}, {37, 19}});
}

void DrawReceive(QPainter& p) {
    DrawTray(p);
    p.setPen(QPen(green, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(24, 3), QPointF(24, 24));
    FillPolygon(p, green, {{11, 21}, {24, 37}, {37, 21}});
}

void DrawHistory(QPainter& p) {
    p.setPen(QPen(ink, 4.5));
    p.setBrush(paper);
    p.drawEllipse(QPointF(24, 24), 19.5, 19.5);
    p.setPen(RoundPen(brand, 4.5));
    p.drawLine(QPointF(24, 24), QPointF(24, 12));
    p.drawLine(QPointF(24, 24), QPointF(33, 29));
}

void DrawAddressBook(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(9, 3, 33, 42), 4, 4);
    p.setBrush(blueDark);
    p.drawRect(QRectF(9, 3, 6, 42));
    p.setBrush(paper);
    for (qreal y : {9.0, 21.0, 33.0})
        p.drawRoundedRect(QRectF(6, y, 9, 5), 2, 2);
    p.drawEllipse(QPointF(28.5, 18), 6, 6);
    QPainterPath shoulders;
    shoulders.moveTo(18, 37);
    shoulders.cubicTo(18, 25, 39, 25, 39, 37);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void DrawQuit(QPainter& p) {
    p.setPen(RoundPen(red, 5.5));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at 125 and spanning 290 degrees ends at 415, which is 55, so a gap of 70 degrees
    // stays open around the top for the vertical stroke.
    p.drawArc(QRectF(7.5, 9.5, 33, 33), 125 * 16, 290 * 16);
    p.drawLine(QPointF(24, 5), QPointF(24, 22));
}

void DrawOptions(QPainter& p) {
    QPainterPath gear;
    gear.addEllipse(QPointF(24, 24), 14, 14);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-4.5, -22, 9, 12), 1.5, 1.5);
        QTransform turn;
        turn.translate(24, 24);
        // The rotation applies to the tooth before the translation, so it turns about the origin
        // and then moves to the centre of the icon. Each tooth spans radius 10 to 22 and so
        // overlaps the disc of radius 14; united merges them into one outline, where overlapping
        // subpaths would cancel out under the default odd-even fill.
        turn.rotate(i * 45);
        gear = gear.united(turn.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(24, 24), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(inkLight);
    p.drawPath(gear.subtracted(hole));
}

// Must be drawn after the shackle: the body starts at y = 21 and covers the shackle ends that
// reach down to 22.
void DrawLockBody(QPainter& p, qreal centre) {
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawRoundedRect(QRectF(centre - 16, 21, 32, 24), 4, 4);
    p.setBrush(goldDark);
    p.drawEllipse(QPointF(centre, 30.5), 3.5, 3.5);
    p.drawRect(QRectF(centre - 1.5, 31, 3, 7));
}

void DrawLockClosed(QPainter& p) {
    QPainterPath shackle;
    shackle.moveTo(15, 22);
    shackle.lineTo(15, 15);
    // The arc starts at the left of its box, at (15, 15), and the negative sweep takes it
    // clockwise over the top to (33, 15), level with where the straight legs begin.
    shackle.arcTo(QRectF(15, 6, 18, 18), 180, -180);
    shackle.lineTo(33, 22);
    p.setPen(QPen(inkLight, 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    DrawLockBody(p, 24);
}

void DrawLockOpen(QPainter& p) {
    // The shackle swings up and away: only its right leg stays in the body.
    QPainterPath shackle;
    shackle.moveTo(28, 22);
    shackle.lineTo(28, 12);
    shackle.arcTo(QRectF(28, 3, 15, 18), 180, -180);
    shackle.lineTo(43, 15);
    p.setPen(QPen(inkLight, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    // Centred on 19, the body spans x = 3 to 35: it holds the leg at 28 and leaves the one at 43
    // hanging free, ending at y = 15.
    DrawLockBody(p, 19);
}

void DrawFileSave(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(6, 6, 36, 36), 3, 3);
    p.setBrush(paperShade);
    p.drawRect(QRectF(15, 6, 18, 12));
    p.setBrush(blueDark);
    p.drawRect(QRectF(27, 8, 3, 8));
    p.setBrush(paper);
    p.drawRect(QRectF(12, 24, 24, 18));
    p.setBrush(idle);
    p.drawRect(QRectF(15, 30, 18, 2));
    p.drawRect(QRectF(15, 35, 18, 2));
}

void DrawKey(QPainter& p) {
    p.setPen(RoundPen(gold, 6));
    p.drawLine(QPointF(19, 29), QPointF(40, 8));
    p.drawLine(QPointF(34, 14), QPointF(39, 19));
    p.drawLine(QPointF(29, 19), QPointF(33, 23));
    QPainterPath bow;
    bow.addEllipse(QPointF(15, 33), 11, 11);
    QPainterPath hole;
    hole.addEllipse(QPointF(13, 35), 3.5, 3.5);
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    // The hole is cut out of the path rather than painted, so the background shows through. The
    // shaft starts inside the bow but short of the hole, which therefore stays clear.
    p.drawPath(bow.subtracted(hole));
    p.setPen(QPen(goldDark, 1.5));
    p.setBrush(Qt::NoBrush);
    // Radius 10.25 plus half the 1.5 pen gives 11, so the darker ring ends exactly at the edge of
    // the bow.
    p.drawEllipse(QPointF(15, 33), 10.25, 10.25);
}

void DrawEdit(QPainter& p) {
    // A pencil along the x axis, point to the left, turned to point down-left.
    p.translate(24, 24);
    // Negative angles turn counterclockwise on screen, and the two translations make the centre
    // the pivot: the point at (3, 24) lands near (9, 39).
    p.rotate(-45);
    p.translate(-24, -24);
    FillPolygon(p, QColor(0xf5, 0xd6, 0xa8), {{3, 24}, {12, 18.5}, {12, 29.5}});
    FillPolygon(p, ink, {{3, 24}, {7, 21.5}, {7, 26.5}});
    p.setPen(Qt::NoPen);
    p.setBrush(orange);
    p.drawRect(QRectF(12, 18.5, 24, 11));
    p.setBrush(inkLight);
    p.drawRect(QRectF(36, 18.5, 4, 11));
    p.setBrush(QColor(0xef, 0x9a, 0x9a));
    p.drawRoundedRect(QRectF(39, 18.5, 7, 11), 2.5, 2.5);
}

// The confirmation progress: an empty ring that fills in sixths, then a check.
void DrawProgress(QPainter& p, int nSixths) {
    p.setPen(QPen(inkLight, 3));
    p.setBrush(paper);
    p.drawEllipse(QPointF(24, 24), 19.5, 19.5);
    if (nSixths > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(greenLight);
        // The pie starts at twelve o'clock and the negative span fills it clockwise; nSixths = 2
        // covers 120 degrees. Its radius of 18 meets the inner edge of the ring, which is 19.5
        // less half the 3-wide pen.
        p.drawPie(QRectF(6, 6, 36, 36), 90 * 16, -nSixths * 60 * 16);
    }
}

void DrawCheck(QPainter& p, const QColor& colour, qreal width) {
    p.setPen(RoundPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{12, 25}, {20.5, 33.5}, {36, 15}}));
}

void DrawConfirmed(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(QPointF(24, 24), 21, 21);
    DrawCheck(p, paper, 6);
}

void DrawDebugWindow(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(3, 6, 42, 36), 4, 4);
    p.setPen(RoundPen(paper, 4));
    p.drawPolyline(QPolygonF({{11, 16}, {19, 23}, {11, 30}}));
    p.drawLine(QPointF(23, 32), QPointF(35, 32));
}

// Draws four bars standing on y = 45, the first nBars in the brand colour and the rest idle, so 0
// gives an all-idle icon. Bar 0 runs from 33 and is 12 high; bar 3 runs from 6 and is 39 high.
void DrawConnections(QPainter& p, int nBars) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i < nBars ? brand : idle);
        const qreal top = 33 - 9 * i;
        p.drawRect(QRectF(3 + 12 * i, top, 9, 45 - top));
    }
}

// Stacks from the bottom up, with tops at y = 36, 27, 18 and 9. Each coin is 9 high, so neighbours
// share an edge line.
void DrawCoinStack(QPainter& p, const QColor& face, const QColor& edge) {
    p.setPen(QPen(edge, 2));
    p.setBrush(face);
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(8, 36 - 9 * i, 32, 9), 4.5, 4.5);
}

void DrawStakingOn(QPainter& p) {
    DrawCoinStack(p, gold, goldDark);
}

void DrawStakingOff(QPainter& p) {
    DrawCoinStack(p, paperShade, inkLight);
}

void DrawSynced(QPainter& p) {
    DrawCheck(p, green, 7.5);
}

void DrawPage(QPainter& p, const QRectF& page, const QColor& fill) {
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(fill);
    p.drawRect(page);
    p.setPen(QPen(idle, 2));
    // Text lines keep clear of the bottom edge by more than 4 units. The export page, from 4.5 to
    // 43.5, gets five, at y = 12, 18, 24, 30 and 36.
    for (qreal y = page.top() + 7.5; y < page.bottom() - 4; y += 6)
        p.drawLine(QPointF(page.left() + 5, y), QPointF(page.right() - 5, y));
}

void DrawExport(QPainter& p) {
    DrawPage(p, QRectF(6, 4.5, 24, 39), paper);
    p.setPen(QPen(brand, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(18, 28), QPointF(34, 28));
    FillPolygon(p, brand, {{33, 16}, {46, 28}, {33, 40}});
}

void DrawAdd(QPainter& p) {
    p.setPen(QPen(green, 9, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(24, 6), QPointF(24, 42));
    p.drawLine(QPointF(6, 24), QPointF(42, 24));
}

void DrawRemove(QPainter& p) {
    p.setPen(RoundPen(red, 8));
    p.drawLine(QPointF(11, 11), QPointF(37, 37));
    p.drawLine(QPointF(37, 11), QPointF(11, 37));
}

void DrawEditCopy(QPainter& p) {
    // Edges at 4.5, 28.5 and 34.5 put the sides of the 3-wide outline on multiples of 3. The
    // second page comes later because its opaque fill has to hide the corner of this one.
    DrawPage(p, QRectF(4.5, 4.5, 24, 30), paperShade);
    DrawPage(p, QRectF(19.5, 13.5, 24, 30), paper);
}

void DrawEditPaste(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8d, 0x6e, 0x63));
    p.drawRoundedRect(QRectF(7, 7, 34, 38), 3, 3);
    p.setBrush(paper);
    p.drawRect(QRectF(12, 13, 24, 27));
    p.setBrush(inkLight);
    // The clip is painted after the sheet and board so that it lies over the top edge of the
    // board.
    p.drawRoundedRect(QRectF(16, 3, 16, 9), 2, 2);
    p.setPen(QPen(idle, 2));
    for (qreal y : {20.0, 26.0, 32.0})
        p.drawLine(QPointF(16, y), QPointF(32, y));
}

void DrawQrCode(QPainter& p) {
    // A made-up pattern in the look of a code, 14 by 14 modules of 3 units on
    // a white card (one module of margin), so it shows on dark panels too.
    static const char* const rows[14] = {
        "#####.#..#####", "#...#..#.#...#", "#.#.#.##.#.#.#", "#...##...#...#", "#####.#.######",
        "..#..##.#..#..", "#.##.#..##.#.#", ".#..#.##..##..", "##.#..#.#.#.##", "#####.#..#.#..",
        "#...#..##..#.#", "#.#.#.#.#.##..", "#...#.##...#.#", "#####.#.##.##.",
    };
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(0, 0, 48, 48), 3, 3);
    // The loops below index the table without checks, so each row has to keep its 14 characters.
    // Module 13 ends at 3 + 3 * 13 + 3 = 45, leaving the margin of 3.
    p.setBrush(ink);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            if (rows[y][x] == '#') p.drawRect(QRectF(3 + 3 * x, 3 + 3 * y, 3, 3));
}

void DrawMined(QPainter& p) {
    DrawCoin(p, QPointF(20, 28), 17);
    p.setPen(QPen(green, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(37.5, 3), QPointF(37.5, 21));
    p.drawLine(QPointF(28.5, 12), QPointF(46.5, 12));
}

// A diagonal arrow from the upper right to the lower left, turned as asked.
void DrawDiagonalArrow(QPainter& p, const QColor& colour, qreal angle) {
    p.translate(24, 24);
    p.rotate(angle);
    p.translate(-24, -24);
    p.setPen(QPen(colour, 7, Qt::SolidLine, Qt::RoundCap));
    // The shaft ends at (17, 31), inside the head, which hides its round cap. At 180 degrees the
    // tip moves from (7, 41) to (41, 7), so incoming and outgoing icons are the same shape.
    p.drawLine(QPointF(40, 8), QPointF(17, 31));
    FillPolygon(p, colour, {{7, 41}, {7, 18}, {30, 41}});
}

void DrawInput(QPainter& p) {
    DrawDiagonalArrow(p, green, 0);
}

void DrawOutput(QPainter& p) {
    DrawDiagonalArrow(p, red, 180);
}

void DrawInOut(QPainter& p) {
    p.setPen(QPen(blue, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(14, 24), QPointF(34, 24));
    FillPolygon(p, blue, {{3, 24}, {17, 11}, {17, 37}});
    FillPolygon(p, blue, {{45, 24}, {31, 11}, {31, 37}});
}

// Draws one icon on a transparent square of nPixels a side. The scale maps the 48 drawing units to
// that size: 1 for ordinary icons, 64 / 48 for the emblems.
NamedImage Render(const QString& name, int nPixels, const std::function<void(QPainter&)>& draw) {
    QImage image = TransparentImage(nPixels, nPixels);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(nPixels / 48.0, nPixels / 48.0);
    draw(painter);
    // Ending the painter first lets the result share the pixels; Qt makes a deep copy of an image
    // that is still being painted on.
    painter.end();
    return {name, image};
}

} // namespace

std::vector<NamedImage> DrawIcons() {
    const std::vector<std::pair<const char*, std::function<void(QPainter&)>>> drawings = {
        {"overview", DrawOverview},
        {"send", DrawSend},
        {"receiving_addresses", DrawReceive},
        {"history", DrawHistory},
        {"address-book", DrawAddressBook},
        {"quit", DrawQuit},
        {"options", DrawOptions},
        {"lock_closed", DrawLockClosed},
        {"lock_open", DrawLockOpen},
        {"filesave", DrawFileSave},
        {"key", DrawKey},
        {"edit", DrawEdit},
        {"transaction_confirmed", DrawConfirmed},
        {"debugwindow", DrawDebugWindow},
        {"staking_on", DrawStakingOn},
        {"staking_off", DrawStakingOff},
        {"synced", DrawSynced},
        {"export", DrawExport},
        {"add", DrawAdd},
        {"remove", DrawRemove},
        {"editcopy", DrawEditCopy},
        {"editpaste", DrawEditPaste},
        {"qrcode", DrawQrCode},
        {"tx_mined", DrawMined},
        {"tx_input", DrawInput},
        {"tx_output", DrawOutput},
        {"tx_inout", DrawInOut},
    };
    std::vector<NamedImage> icons;
    for (const auto& [name, draw] : drawings)
        icons.push_back(Render(QString::fromLatin1(name), ICON_PIXELS, draw));
    // Six steps, from the empty ring to five sixths; the full state is the separate
    // transaction_confirmed drawing in the table.
    for (int i = 0; i <= 5; ++i)
        icons.push_back(Render(QStringLiteral("transaction_%1").arg(i), ICON_PIXELS,
                               [i](QPainter& p) { DrawProgress(p, i); }));
    for (int i = 0; i <= 4; ++i)
        icons.push_back(Render(QStringLiteral("connect_%1").arg(i), ICON_PIXELS,
                               [i](QPainter& p) { DrawConnections(p, i); }));
    for (const bool fTestNet : {false, true}) {
        const QString suffix = fTestNet ? QStringLiteral("_testnet") : QString();
        // Radius 23.5 around 24 leaves half a unit on each side, so the smoothed rim is not cut
        // off by the image edge.
        icons.push_back(Render(QStringLiteral("dastrel") + suffix, EMBLEM_PIXELS,
                               [fTestNet](QPainter& p) { DrawEmblem(p, QPointF(24, 24), 23.5, fTestNet); }));
        icons.push_back(Render(QStringLiteral("toolbar") + suffix, EMBLEM_PIXELS, [fTestNet](QPainter& p) {
            DrawTrayEmblem(p, QPointF(24, 24), 23.5, fTestNet);
        }));
    }
    return icons;
}

} // namespace guiart
