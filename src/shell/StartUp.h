#pragma once

// The program's life around the message loop. startUp names the program,
// creates the main window, the about box and the settings dialog (the last
// two hidden, children of the first) and loads the settings; it does not
// show the main window. shutDown saves the settings and destroys the windows
// in reverse order. The windows belong to these two; frmMain, frmAbout and
// frmSettings only point at them in between.
void startUp();
void shutDown();
