#include "shell/StartUp.h"
#include "shell/TfrmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    startUp();
    frmMain->show();
    QApplication::exec();
    shutDown();
    return 0;
}
