#include "shell/WidgetLook.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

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

namespace {

double luminance(const QColor &colour)
{
    const auto channel = [](float value) {
        return value <= 0.03928f ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Keeps roles a widget sets in its own palette made from the palette around
// it, and makes them again when that palette changes, as a theme change does.
class PaletteKeeper : public QObject
{
public:
    using Make = void (*)(QPalette &own, const QPalette &around);

    PaletteKeeper(QWidget *widget, Make make) : QObject(widget), m_widget(widget), m_make(make)
    {
        // The window around the widget hears of a new palette first.
        if (QWidget *parent = widget->parentWidget())
            parent->installEventFilter(this);
        widget->installEventFilter(this);
        apply();
    }

    void apply()
    {
        // The roles the widget sets for itself shadow the inherited ones, so
        // they are made from the palette of the window around it.
        const QWidget *parent = m_widget->parentWidget();
        QPalette palette = m_widget->palette();
        m_make(palette, parent ? parent->palette() : QApplication::palette(m_widget));
        m_widget->setPalette(palette);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_widget && event->type() == QEvent::PaletteChange)
            apply();
        else if (event->type() == QEvent::ApplicationPaletteChange)
            QTimer::singleShot(0, this, &PaletteKeeper::apply);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    Make m_make;
};

void makeSky(QPalette &own, const QPalette &around)
{
    const SkyColours sky = skyColours(around);
    own.setColor(QPalette::Window, sky.ground);
    own.setColor(QPalette::WindowText, sky.text);
    own.setColor(QPalette::ButtonText, sky.text);
    own.setColor(QPalette::Text, sky.text);
}

void makePlaceholder(QPalette &own, const QPalette &around)
{
    own.setColor(QPalette::PlaceholderText, placeholderColour(around));
}

class FocusFrame : public QWidget
{
public:
    explicit FocusFrame(QAbstractScrollArea *view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("focusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        view->installEventFilter(this);
        setGeometry(view->rect());
        setVisible(view->hasFocus());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(m_view->rect());
            break;
        case QEvent::FocusIn:
            setGeometry(m_view->rect());
            raise();
            show();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Active, QPalette::Highlight));
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QAbstractScrollArea *m_view;
};

} // namespace

void showFocusFrame(QAbstractScrollArea *view)
{
    new FocusFrame(view);
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SkyColours skyColours(const QPalette &palette)
{
    const QColor sky(0x87, 0xce, 0xeb);
    const QColor window = palette.color(QPalette::Window);
    SkyColours colours;
    if (window.lightness() >= 128) {
        colours.ground = sky;
    } else {
        // A deep sky on a dark window: a third of the sky over the window.
        colours.ground = QColor::fromRgbF(window.redF() + (sky.redF() - window.redF()) / 3,
                                          window.greenF() + (sky.greenF() - window.greenF()) / 3,
                                          window.blueF() + (sky.blueF() - window.blueF()) / 3);
    }
    // The palette's own text colour where it reads well on the ground, else
    // black or white, whichever stands out more.
    colours.text = palette.color(QPalette::WindowText);
    if (contrastRatio(colours.text, colours.ground) < 4.5) {
        colours.text =
            contrastRatio(Qt::black, colours.ground) >= contrastRatio(Qt::white, colours.ground)
                ? QColor(Qt::black)
                : QColor(Qt::white);
    }
    return colours;
}

QColor placeholderColour(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const auto mix = [](const QColor &a, const QColor &b, double share) {
        return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                                float(a.greenF() * share + b.greenF() * (1 - share)),
                                float(a.blueF() * share + b.blueF() * (1 - share)));
    };
    // A see-through placeholder shows as it stands on the base. The theme's
    // own where it reads and still looks unlike typed text; halfway from the
    // text to the base otherwise, which a theme made for light ground gives
    // on a dark one.
    const QColor own = palette.color(QPalette::PlaceholderText);
    const QColor shown = mix(own, base, own.alphaF());
    const double ratio = contrastRatio(shown, base);
    if (ratio >= 3.0 && ratio < contrastRatio(text, base))
        return shown;
    return mix(text, base, 0.5);
}

void keepPlaceholderReadable(QWidget *edit)
{
    new PaletteKeeper(edit, makePlaceholder);
}

void paintSky(QWidget *widget)
{
    new PaletteKeeper(widget, makeSky);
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
