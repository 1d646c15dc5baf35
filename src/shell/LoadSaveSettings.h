#pragma once

// Copy the nine settings between the store and the settings dialog's
// controls. A failure of the store is shown in a message box with its text,
// and the program goes on.
void LoadSettings();
void SaveSettings();
