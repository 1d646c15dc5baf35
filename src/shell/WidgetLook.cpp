#include "shell/WidgetLook.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace {

class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

} // namespace

QFrame *sunkenPanel(QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The panel's own ground, so that white edits stand out on it.
    panel->setBackgroundRole(QPalette::Window);
    panel->setAutoFillBackground(true);
    return panel;
}

QLabel *elidedLabel(const QString &text, QWidget *parent)
{
    return new ElidedLabel(text, parent);
}

void paintSky(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(0x87, 0xce, 0xeb));
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void makeBold(QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

QLabel *skyLabel(const QString &text, QWidget *parent, bool bold, Qt::Alignment alignment)
{
    QLabel *label = elidedLabel(text, parent);
    paintSky(label);
    if (bold)
        makeBold(label);
    label->setAlignment(alignment);
    label->setContentsMargins(3, 1, 3, 1);
    label->setFixedHeight(label->sizeHint().height());
    return label;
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
