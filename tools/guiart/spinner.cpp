/*
 * Draws the twelve spinner frames, each an arc with a fading gradient and a dot at its head,
 * turned 30 degrees further than the last so that the sequence closes into a loop.
 */
#include "spinner.h"

#include "paint.h"

#include <QConicalGradient>
#include <QtMath>
#include <cmath>

namespace guiart {
namespace {

constexpr int FRAME_PIXELS = 16;
constexpr int FRAME_COUNT = 12;

} // namespace

std::vector<NamedImage> DrawSpinnerFrames() {
    std::vector<NamedImage> frames;
    for (int i = 0; i < FRAME_COUNT; ++i) {
        QImage image = TransparentImage(FRAME_PIXELS, FRAME_PIXELS);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(FRAME_PIXELS / 2.0, FRAME_PIXELS / 2.0);
        // The head leads clockwise; the tail fades out behind it.
        const qreal head = 90 - i * 360.0 / FRAME_COUNT;
        QConicalGradient tail(centre, head);
        QColor faded = colour::brand;
        faded.setAlpha(0);
        tail.setColorAt(0, colour::brand);
        // The fade ends at three quarters of the turn, matching the 270-degree arc below.
        tail.setColorAt(0.75, faded);
        tail.setColorAt(1, faded);
        p.setPen(QPen(QBrush(tail), 2.5, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(QRectF(2.5, 2.5, 11, 11), int(head * 16), 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour::brand);
        const qreal rad = qDegreesToRadians(head);
        // The sine is negated because y grows downwards; frame 3, with head at 0, puts the dot at
        // three o'clock.
        p.drawEllipse(centre + QPointF(5.5 * std::cos(rad), -5.5 * std::sin(rad)), 1.7, 1.7);
        p.end();
        frames.push_back({QStringLiteral("spinner_%1").arg(i, 2, 10, QLatin1Char('0')), image});
    }
    return frames;
}

} // namespace guiart
