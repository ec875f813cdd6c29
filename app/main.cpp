// The test application: initialise the application object, create the main
// form, run the message loop.
#include <QtGlobal>
#include <filesystem>
#include <iostream>

#include "app/AppStartup.h"
#include "server/PgLocation.h"
#include "server/ServerStores.h"
#include "ui/Application.h"

using namespace qdb;

int main(int argc, char** argv) {
  TStartOptions options;
  std::string error;
  // Dropping argv[0] leaves only the options; bad arguments exit with 2, apart from the 1 used
  // when the form cannot be created or drawn.
  if (!ParseStartOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "quorvel-app: " << error << "\n" << StartUsage();
    return 2;
  }
  if (options.help) {
    std::cout << StartUsage();
    return 0;
  }
  // Server locations pass through unchanged, while a local data path is made absolute against the
  // current folder.
  if (!options.dataFile.empty() && !server::IsServerLocation(options.dataFile))
    options.dataFile = std::filesystem::absolute(options.dataFile).string();
  // Rendering needs no display.
  if (!options.renderPng.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Qt is given only the program name, so it never sees the application's own options.
  int qtArgc = 1;
  auto* application = new TApplication(qtArgc, argv);
  // The application is initialised and the classes and server engine are registered before
  // RunMainForm reads the form, as CreateMainForm requires.
  Application->Initialize();
  RegisterAppClasses(Application->Classes());
  RegisterServerStorageEngine();
  const int result = RunMainForm(options);
  application->Free();
  return result;
}
