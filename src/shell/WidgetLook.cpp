#include "shell/WidgetLook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>
#include <QToolTip>

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void paintSky(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(0x87, 0xce, 0xeb));
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void paintSkyTitle(QLabel *title)
{
    paintSky(title);
    title->setContentsMargins(3, 1, 3, 1);
    title->setFixedHeight(title->sizeHint().height());
}

void useWindowFont(QWidget *window)
{
    QFont font = window->font();
    font.setPixelSize(11);
    window->setFont(font);
}

int captionWidth(const QString &title)
{
    // Caption bars often set their title in bold, and hold an icon and up to
    // three buttons of about 40 pixels each.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    constexpr int iconAndButtons = 24 + 3 * 40 + 16;
    return QFontMetrics(font).horizontalAdvance(title) + iconAndButtons;
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

bool PlainToolTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view, option.rect);
    event->setAccepted(!tip.isEmpty());
    return event->isAccepted();
}
