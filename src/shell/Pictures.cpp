#include "shell/Pictures.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

namespace {

constexpr int markSize = 13;

QPixmap blank(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon disc(const QColor &fill)
{
    QPixmap pixmap = blank(QSize(markSize, markSize));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1.5, 1.5, markSize - 3, markSize - 3));
    // A small highlight keeps the marks readable on a selected row.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 140));
    painter.drawEllipse(QRectF(4, 3.5, 3, 2.5));
    return QIcon(pixmap);
}

} // namespace

QList<QIcon> statusIcons()
{
    return {disc(QColor(0xd9, 0x24, 0x1c)), disc(QColor(0xf2, 0xc4, 0x0f)),
            disc(QColor(0x2e, 0xa8, 0x3a))};
}

QIcon engineIcon()
{
    QPixmap pixmap = blank(QSize(markSize, markSize));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A globe: a blue disc with a meridian and the equator.
    const QRectF globe(1.5, 1.5, markSize - 3, markSize - 3);
    painter.setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 1));
    painter.setBrush(QColor(0x7f, 0xb8, 0xf0));
    painter.drawEllipse(globe);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(4.5, 1.5, markSize - 9, markSize - 3));
    painter.drawLine(QPointF(1.5, markSize / 2.0), QPointF(markSize - 1.5, markSize / 2.0));
    return QIcon(pixmap);
}

QPixmap programPicture(const QSize &size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / 64.0, size.height() / 64.0);

    // A page with a folded corner and a few lines of text.
    QPainterPath page;
    page.moveTo(10, 4);
    page.lineTo(40, 4);
    page.lineTo(52, 16);
    page.lineTo(52, 60);
    page.lineTo(10, 60);
    page.closeSubpath();
    painter.setPen(QPen(QColor(0x44, 0x55, 0x66), 2));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.setPen(QPen(QColor(0x87, 0xce, 0xeb), 3));
    for (int y = 22; y <= 50; y += 7)
        painter.drawLine(QPointF(16, y), QPointF(y < 30 ? 38 : 46, y));

    // The magnifying glass over it.
    painter.setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(44, 44), QPointF(58, 58));
    painter.setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 4));
    painter.setBrush(QColor(0x87, 0xce, 0xeb, 150));
    painter.drawEllipse(QPointF(34, 34), 13, 13);
    return pixmap;
}

QIcon programIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(programPicture(QSize(side, side)));
    return icon;
}
