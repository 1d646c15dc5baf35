#include "shell/TfrmAbout.h"

#include "config-korvanel.h"
#include "shell/Desktop.h"
#include "shell/Pictures.h"
#include "shell/WidgetLook.h"
#include "ui_TfrmAbout.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

TfrmAbout *frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TfrmAbout>())
{
    useWindowFont(this);
    m_ui->setupUi(this);
    ProgramIcon = m_ui->ProgramIcon;
    lbName = m_ui->lbName;
    lbEmail = m_ui->lbEmail;
    lbSite = m_ui->lbSite;
    OKButton = m_ui->OKButton;

    setWindowTitle(QStringLiteral("About Korvanel " KORVANEL_VERSION));
    lbName->setText(QStringLiteral("Korvanel v" KORVANEL_VERSION " by Maldreth"));
    // Stretched into the box the form gives it.
    ProgramIcon->setPixmap(programPicture(ProgramIcon->minimumSize()));
    lbEmail->setText(makerEmail());
    lbSite->setText(makerSite());

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    lbEmail->installEventFilter(this);
    lbSite->installEventFilter(this);
}

TfrmAbout::~TfrmAbout() = default;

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
