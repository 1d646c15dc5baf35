#include "shell/Pictures.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QSvgRenderer>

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

// A grey square, as a media player's stop: the row was cut, not judged.
QIcon stopMark()
{
    QPixmap pixmap = blank(QSize(markSize, markSize));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill(0x8a, 0x8f, 0x98);
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(2.5, 2.5, markSize - 5, markSize - 5), 1.5, 1.5);
    return QIcon(pixmap);
}

} // namespace

QList<QIcon> statusIcons()
{
    return {disc(QColor(0xd9, 0x24, 0x1c)), disc(QColor(0xf2, 0xc4, 0x0f)),
            disc(QColor(0x2e, 0xa8, 0x3a)), stopMark()};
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
    // A resource in a static library is registered by its first user.
    [[maybe_unused]] static const bool registered = [] {
        Q_INIT_RESOURCE(korvanel);
        return true;
    }();
    QSvgRenderer drawing(QStringLiteral(":/korvanel.svg"));
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    drawing.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon programIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(programPicture(QSize(side, side)));
    return icon;
}
