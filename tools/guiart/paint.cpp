#include "paint.h"

namespace guiart {

QImage TransparentImage(int nWidth, int nHeight) {
    QImage image(nWidth, nHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPen RoundPen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void FillPolygon(QPainter& painter, const QColor& colour, std::initializer_list<QPointF> points) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF(QVector<QPointF>(points)));
    painter.restore();
}

namespace {

// The "Q": a ring a little above the centre and a tail to the lower right, on
// a 48-unit coin.
void DrawQ(QPainter& painter, qreal width) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(RoundPen(colour::paper, width));
    painter.drawEllipse(QPointF(-1, -1.5), 10, 10);
    painter.drawLine(QPointF(4, 4), QPointF(11, 11));
}

// The coin on a 48-unit square: with its gold rim, or (for small sizes) without
// it and with a larger "Q".
void DrawEmblemFace(QPainter& painter, const QPointF& centre, qreal radius, bool fTestNet, bool fRim) {
    painter.save();
    painter.translate(centre);
    painter.scale(radius / 24.0, radius / 24.0);
    painter.setPen(Qt::NoPen);
    if (fRim) {
        painter.setBrush(colour::gold);
        painter.drawEllipse(QPointF(0, 0), 24, 24);
    }
    painter.setBrush(fTestNet ? colour::testnet : colour::brand);
    const qreal face = fRim ? 20.5 : 24;
    painter.drawEllipse(QPointF(0, 0), face, face);
    if (!fRim) painter.scale(1.25, 1.25);
    DrawQ(painter, 5);
    painter.restore();
}

} // namespace

void DrawEmblem(QPainter& painter, const QPointF& centre, qreal radius, bool fTestNet) {
    DrawEmblemFace(painter, centre, radius, fTestNet, true);
}

void DrawTrayEmblem(QPainter& painter, const QPointF& centre, qreal radius, bool fTestNet) {
    DrawEmblemFace(painter, centre, radius, fTestNet, false);
}

void DrawCoin(QPainter& painter, const QPointF& centre, qreal radius) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour::goldDark);
    painter.drawEllipse(centre, radius, radius);
    painter.setBrush(colour::gold);
    painter.drawEllipse(centre, radius * 0.78, radius * 0.78);
    painter.restore();
}

} // namespace guiart
