#pragma once

#include <Qt>

class QFrame;
class QLabel;
class QString;
class QWidget;

// The look shared by the windows: sunken panels and sky-blue labels.

// A panel with a lowered inner bevel.
QFrame *sunkenPanel(QWidget *parent);
// A one-line label that shortens its text with an ellipsis when it is
// narrower than the text, rather than pushing the layout wider.
QLabel *elidedLabel(const QString &text, QWidget *parent);
// A label on the sky-blue ground, of fixed height; shortened like the above.
QLabel *skyLabel(const QString &text, QWidget *parent, bool bold = false,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// Paints a widget (a strip holding a label and check boxes) sky-blue.
void paintSky(QWidget *widget);
void makeBold(QWidget *widget);
// The windows' font: the system's face at the compact size the layout is
// made for.
void useWindowFont(QWidget *window);
// How wide a window must be for its caption bar to show the title whole,
// beside the bar's icon and buttons.
int captionWidth(const QString &title);
