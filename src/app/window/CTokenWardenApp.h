// The application object: makes sure that one copy of the program runs per
// user, then runs the main window for the life of the program.
#pragma once
#include "app/window/SingleInstance.h"

class CTokenWardenApp {
  public:
    // Always false: the program ends when it returns (at once, when another
    // copy runs).
    bool InitInstance();

  private:
    // Held until the process ends.
    SingleInstance m_instance;
};
