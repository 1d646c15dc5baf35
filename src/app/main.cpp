#include <QApplication>

#include "shell/TfrmMain.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Korvanel"));
    TfrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}
