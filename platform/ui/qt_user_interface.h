#pragma once
// The window on Qt 6 Widgets: builds each loaded panel's widgets from its description, keeps them in
// step with the control model, turns the user's actions into the program's callback events, shows
// popups and runs the main loop. Create one QtUserInterface on the thread that will run the window,
// before any panel is loaded.
#include <memory>
#include <string>

#include "platform/events/message_loop.h"

class QApplication;

namespace ui {

class QtMessageLoop;

class QtUserInterface {
public:
  // Makes the QApplication (argc/argv as Qt takes them) and installs the window's views, popups,
  // loop and the window thread's hooks.
  QtUserInterface(int &argc, char **argv);
  ~QtUserInterface();
  QtUserInterface(const QtUserInterface &) = delete;
  QtUserInterface &operator=(const QtUserInterface &) = delete;

  // The window-mode message loop: bus events, deferred calls, blocking sends on the window's thread.
  sk::events::MessageLoop &Loop();

private:
  std::unique_ptr<QApplication> mApplication;
  std::unique_ptr<QtMessageLoop> mLoop;
};

// Writes a picture of the panel as the user would see it (PNG); false when it cannot.
[[nodiscard]] bool SavePanelImage(int panel, const std::string &path);

} // namespace ui
