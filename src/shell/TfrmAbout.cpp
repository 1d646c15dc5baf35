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

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TfrmAbout>())
{
    useWindowFont(this);
    m_ui->setupUi(this);

    setWindowTitle(QStringLiteral("About Korvanel " KORVANEL_VERSION));
    m_ui->lbName->setText(QStringLiteral("Korvanel v" KORVANEL_VERSION " by Maldreth"));
    // Stretched into the box the form gives it.
    m_ui->ProgramIcon->setPixmap(programPicture(m_ui->ProgramIcon->minimumSize()));
    m_ui->lbEmail->setText(makerEmail());
    m_ui->lbSite->setText(makerSite());

    connect(m_ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    m_ui->lbEmail->installEventFilter(this);
    m_ui->lbSite->installEventFilter(this);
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
        if (watched == m_ui->lbEmail)
            lbEmailClick();
        else if (watched == m_ui->lbSite)
            lbSiteClick();
    }
    return QDialog::eventFilter(watched, event);
}
