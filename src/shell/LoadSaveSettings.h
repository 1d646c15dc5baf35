#pragma once

// Copy the nine settings between the store and the settings dialog's
// controls. A failure of the store is shown in a message box with its text,
// and the program goes on. A value that could not be read shows its default
// and is not written back until the user changes it.
void LoadSettings();
void SaveSettings();
