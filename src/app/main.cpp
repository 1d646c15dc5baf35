/*
 * Starts the desktop program: shows its main window, runs the event loop, then shuts the program
 * down.
 */
#include "platform/HeapReuse.h"
#include "shell/StartUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    reuseFreedHeap();
    QApplication app(argc, argv);
    Program program;
    program.mainWindow().show();
    QApplication::exec();
    program.shutDown();
    return 0;
}
