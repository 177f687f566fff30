// Shared colours and drawing helpers of the GUI's pictures. Icons are drawn on
// a 48-unit square; edges on multiples of 3 stay sharp when Qt shrinks them to
// the 16-pixel status, menu and button size.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <initializer_list>

namespace guiart {

namespace colour {
const QColor ink(0x37, 0x47, 0x4f);
const QColor inkLight(0x78, 0x90, 0x9c);
const QColor idle(0xb0, 0xbe, 0xc5);
const QColor paper(0xff, 0xff, 0xff);
const QColor paperShade(0xec, 0xef, 0xf1);
const QColor brand(0x00, 0x79, 0x6b);
const QColor brandDark(0x00, 0x4d, 0x40);
const QColor testnet(0xe6, 0x51, 0x00);
const QColor testnetDark(0xa8, 0x3a, 0x00);
const QColor gold(0xf9, 0xa8, 0x25);
const QColor goldDark(0xc1, 0x79, 0x00);
const QColor green(0x43, 0xa0, 0x47);
const QColor greenLight(0x7c, 0xb3, 0x42);
const QColor red(0xe5, 0x39, 0x35);
const QColor blue(0x1e, 0x88, 0xe5);
const QColor blueDark(0x15, 0x65, 0xc0);
const QColor orange(0xfb, 0x8c, 0x00);
} // namespace colour

// An empty picture to draw on.
QImage TransparentImage(int nWidth, int nHeight);

// A pen with round ends, for the strokes of line-art shapes.
QPen RoundPen(const QColor& colour, qreal width);

// A filled polygon through the given points, without outline.
void FillPolygon(QPainter& painter, const QColor& colour, std::initializer_list<QPointF> points);

// The program's emblem: a coin with a "Q" made of a ring and a tail, centred on
// centre with the given radius. The test network's coin is orange.
void DrawEmblem(QPainter& painter, const QPointF& centre, qreal radius, bool fTestNet);

// The emblem for the tray, which shows it at 16 to 24 pixels: no gold rim and
// a larger "Q".
void DrawTrayEmblem(QPainter& painter, const QPointF& centre, qreal radius, bool fTestNet);

// A plain gold coin with a darker rim.
void DrawCoin(QPainter& painter, const QPointF& centre, qreal radius);

} // namespace guiart
