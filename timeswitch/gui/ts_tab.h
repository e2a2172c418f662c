#pragma once
// The time-switch tab in the window: its callbacks by name, its view of the transfers, and the program
// file form of the file functions. Called once before the panels load.
void RegisterTimeSwitchTab();
