#pragma once

#include <QColor>
#include <QLabel>
#include <QStyledItemDelegate>

class QAbstractScrollArea;
class QPalette;
class QString;
class QWidget;

// The look shared by the windows: sky-blue titles and strips on sunken panels
// (the panels themselves are drawn by their form files). The sky is made
// from the palette: light on a light theme, deep on a dark one, with a text
// colour that stands out from it either way.

// A one-line label that shortens its text with an ellipsis when it is
// narrower than the text, rather than pushing the layout wider.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The ground and text colours of a strip in a window drawn with palette.
struct SkyColours
{
    QColor ground;
    QColor text;
};
SkyColours skyColours(const QPalette &palette);
// How far apart two colours stand, as the ratio of their luminances (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

// The colour of a text box's placeholder in a palette: readable on the
// box's ground, light or dark, and fainter than typed text.
QColor placeholderColour(const QPalette &palette);
// Gives a text box that colour for its placeholder, and again whenever the
// application's palette changes.
void keepPlaceholderReadable(QWidget *edit);
// Paints a widget (a title, or a strip holding a label and check boxes)
// sky-blue, and again whenever the application's palette changes.
void paintSky(QWidget *widget);
// A frame in the palette's highlight colour around a list while it holds
// the keyboard focus, which the style alone hardly shows. It is a child
// named "focusFrame".
void showFocusFrame(QAbstractScrollArea *view);
// A title on the sky-blue ground, as high as its text in the window's font.
void paintSkyTitle(QLabel *title);
// The windows' font: the system's face at the compact size the layout is
// made for.
void useWindowFont(QWidget *window);
// How wide a window must be for its caption bar to show the title whole,
// beside the bar's icon and buttons.
int captionWidth(const QString &title);

// A tooltip that shows text as it is: a tooltip takes text that looks like
// markup, such as an engine name "<font size=6>", for rich text.
QString plainToolTip(const QString &text);

// Shows the tooltips of a list's rows, texts from pages and files, as they
// are (plainToolTip).
class PlainToolTipDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
