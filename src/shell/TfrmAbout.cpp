#include "shell/TfrmAbout.h"

#include "platform/Desktop.h"
#include "shell/Pictures.h"
#include "shell/WidgetLook.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAbout *frmAbout = nullptr;

namespace {

QLabel *linkLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Korvanel 2.2"));
    useWindowFont(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QFrame *panel = sunkenPanel(this);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 8, 8, 8);
    panelLayout->setSpacing(10);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(programPicture(QSize(50, 75)));
    ProgramIcon->setFixedSize(50, 75);
    panelLayout->addWidget(ProgramIcon, 0, Qt::AlignTop);

    auto *text = new QGridLayout;
    text->setHorizontalSpacing(6);
    text->setVerticalSpacing(6);
    lbName = new QLabel(QStringLiteral("Korvanel v2.2 by Maldreth"), panel);
    lbName->setObjectName(QStringLiteral("lbName"));
    makeBold(lbName);
    auto *description = new QLabel(
        QStringLiteral("This programm must help you search exactly what you need without "
                       "banners, dead links and wrong redirected servers."),
        panel);
    description->setWordWrap(true);
    description->setFixedWidth(260);
    lbEmail = linkLabel(makerEmail(), QStringLiteral("lbEmail"), panel);
    lbSite = linkLabel(makerSite(), QStringLiteral("lbSite"), panel);
    text->addWidget(lbName, 0, 0, 1, 2);
    text->addWidget(description, 1, 0, 1, 2);
    text->addWidget(new QLabel(QStringLiteral("Contact Maldreth:"), panel), 2, 0);
    text->addWidget(lbEmail, 2, 1);
    text->addWidget(new QLabel(QStringLiteral("Official website:"), panel), 3, 0);
    text->addWidget(lbSite, 3, 1);
    panelLayout->addLayout(text);
    layout->addWidget(panel);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    lbEmail->installEventFilter(this);
    lbSite->installEventFilter(this);
}

QString TfrmAbout::makerEmail()
{
    return QStringLiteral("maldreth@korvanel.example");
}

QString TfrmAbout::makerSite()
{
    return QStringLiteral("https://korvanel.example/");
}

void TfrmAbout::lbEmailClick()
{
    Desktop::open(QStringLiteral("mailto:") + makerEmail());
}

void TfrmAbout::lbSiteClick()
{
    Desktop::open(makerSite());
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == lbEmail)
            lbEmailClick();
        else if (watched == lbSite)
            lbSiteClick();
    }
    return QDialog::eventFilter(watched, event);
}
