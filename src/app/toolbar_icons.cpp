/*
 * Paints each tool-bar picture with QPainter on a transparent pixmap and returns it as a QIcon.
 * MakeToolIcon sets up one painter with a small bold font, and the case for the wanted kind then
 * draws on it. Flash and Register draw their mark over a shared chip body, so the body has to come
 * first.
 */
#include "app/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zep::app {

namespace {

// Side of the square pixmap in pixels. The drawing coordinates are literals chosen for this size,
// so changing it alone crops the pictures or leaves a margin instead of scaling them.
constexpr int kSize = 20;

// Draws pins at y = 6, 9 and 12 on both sides; the next step, 15, is past the limit. The pen and
// brush stay changed on return, so callers set their own pen afterwards.
void drawChip(QPainter& p, const QColor& body) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(body);
    p.drawRect(5, 4, 10, 12);
    for (int y = 6; y <= 14; y += 3) {
        p.drawLine(2, y, 5, y);
        p.drawLine(15, y, 18, y);
    }
}

void drawPage(QPainter& p) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(4, 2, 12, 16);
    p.setPen(QPen(QColor(0, 0, 160), 1));
    for (int y = 5; y <= 15; y += 2) p.drawLine(6, y, 14, y);
}

}  // namespace

QIcon MakeToolIcon(ToolIcon kind) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont f = p.font();
    f.setPixelSize(7);
    f.setBold(true);
    p.setFont(f);
    switch (kind) {
        case ToolIcon::Reset: {
            p.setPen(QPen(QColor(0, 128, 0), 2.2));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock: the arc starts at 60 degrees and sweeps 300, which leaves a gap at the
            // upper right for the arrowhead.
            p.drawArc(QRectF(3, 3, 14, 14), 60 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(13, 1);
            head.lineTo(18, 5);
            head.lineTo(12, 8);
            head.closeSubpath();
            p.fillPath(head, QColor(0, 128, 0));
            break;
        }
        case ToolIcon::Flash:
            drawChip(p, QColor(255, 210, 0));
            p.setPen(QPen(QColor(200, 0, 0), 1.6));
            p.drawLine(11, 5, 8, 10);
            p.drawLine(8, 10, 12, 10);
            p.drawLine(12, 10, 9, 15);
            break;
        case ToolIcon::Register:
            drawChip(p, QColor(160, 200, 255));
            p.setPen(Qt::black);
            p.drawText(QRect(5, 4, 10, 12), Qt::AlignCenter, "R");
            break;
        case ToolIcon::MemDump:
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(220, 220, 220));
            p.drawRect(2, 3, 16, 14);
            p.setPen(QColor(0, 0, 160));
            p.drawText(QRect(2, 3, 16, 7), Qt::AlignCenter, "0F");
            p.drawText(QRect(2, 10, 16, 7), Qt::AlignCenter, "A5");
            break;
        case ToolIcon::Log:
            drawPage(p);
            break;
        case ToolIcon::Hardware:
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(0, 140, 140));
            p.drawRoundedRect(2, 6, 16, 8, 2, 2);
            p.setBrush(Qt::white);
            for (int x = 5; x <= 14; x += 3) p.drawEllipse(QPointF(x, 10), 1, 1);
            break;
        case ToolIcon::Tile:
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawRect(2, 2, 16, 7);
            p.drawRect(2, 11, 16, 7);
            // The outline's right edge is at x = 18, so a bar over x = 3 to 17 stays inside it.
            p.fillRect(3, 3, 15, 2, QColor(0, 0, 128));
            p.fillRect(3, 12, 15, 2, QColor(0, 0, 128));
            break;
        case ToolIcon::Quit:
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(150, 90, 40));
            p.drawRect(5, 2, 10, 16);
            p.setPen(QPen(QColor(200, 0, 0), 2));
            p.drawLine(1, 10, 9, 10);
            p.drawLine(1, 10, 4, 7);
            p.drawLine(1, 10, 4, 13);
            break;
    }
    // Ends painting before the pixmap is handed to the icon; otherwise p would stay active on pm
    // until the return.
    p.end();
    return QIcon(pm);
}

}  // namespace zep::app
