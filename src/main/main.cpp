// Entry point of ideaweave_writers. Reads no argument and no variable of its
// own: everything is built in.
#include "main/app.h"

int main() {
  shell::App app = app::makeApp();
  return shell::run(app);
}
