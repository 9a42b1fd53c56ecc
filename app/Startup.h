// The program's start-up: the desktop services, then every window of the
// system created once, in a fixed order, each reached through its global
// reference, and their first window states.
#pragma once

// Installs the Qt message boxes, file and input dialogs and the settings
// store (QSettings under the program's title) as the program-wide services.
void InstallDesktopServices();

// Refuses a stack size the user set for OpenMP's threads that the program
// cannot use (threadlimit::StackSettingProblem): shows the sentence naming
// the setting and the size needed in the standard error box and returns
// false. True when the setting is usable or none is set. The program ends
// when it refuses, before any window is created.
bool AcceptStackSetting();

// Creates the 23 windows in their start-up order: the frame first (it makes
// the stores' default spectra and the model objects that later windows read
// while they are created), then the child windows, hidden windows and
// dialogs. Each window's creation is guarded: an error is shown in the
// standard error box and the next window is created. Then minimises the
// contour window, the image window, the script window and the smoothing tool
// and restores the simulation window and the reflectivity display.
void CreateApplicationWindows();
