#include "shell/TfrmMain.h"

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Maldreth Korvanel v2.2"));
    setMinimumSize(700, 400);
}
