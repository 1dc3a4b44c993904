#pragma once
// Starts the application: platform, settings, main loop, views; `--screenshot PATH` writes a
// picture of the window once it has laid out and quits.

namespace vantel::ShellApplication {

int run(int argc, char** argv);

}  // namespace vantel::ShellApplication
