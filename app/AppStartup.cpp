// Start-up of the test application.
#include "app/AppStartup.h"

#include <iostream>

#include "app/UfMain.h"
#include "db/DbRegistration.h"
#include "table/UXDBTable.h"
#include "ui/Application.h"
#include "dbctrls/DBUiClasses.h"
#include "ui/Render.h"

namespace qdb {

// Walks the arguments in order, so a repeated option keeps its last value; the first bad argument
// ends the walk with false, leaving options filled only up to that point.
bool ParseStartOptions(const std::vector<std::string>& args, TStartOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--data" || a == "--render-png") {
      // The value must exist and be non-empty: a trailing "--data", or "--data" followed by an
      // empty argument, fails with "--data needs a file name".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a file name";
        return false;
      }
      (a == "--data" ? options.dataFile : options.renderPng) = args[++i];
    } else {
      error = "unknown argument: " + a;
      return false;
    }
  }
  return true;
}

const char* StartUsage() {
  return "usage: quorvel-app [--data FILE] [--render-png FILE]\n"
         "  --data FILE        open FILE instead of SystemMenu.XDB beside the program\n"
         "  --render-png FILE  draw the main form with its table into FILE (PNG) and end\n";
}

void RegisterAppClasses(TClassRegistry& Registry) {
  RegisterDbClasses(Registry);
  RegisterTableClasses(Registry);
  RegisterDbUiClasses(Registry);
}

namespace {

// When rendering to a PNG, failures go to the error stream; otherwise the application object's
// exception display shows them.
void Report(const Exception& e, bool toErrorStream) {
  if (toErrorStream)
    std::cerr << "quorvel-app: " << e.Message() << "\n";
  else
    Application->HandleException(Application);
}

}  // namespace

bool CreateMainForm(const TStartOptions& options) {
  TfMain::SetDataFile(options.dataFile);
  try {
    Application->CreateForm(fMain);
  } catch (const Exception& e) {
    Report(e, !options.renderPng.empty());
    return false;
  }
  return true;
}

int RunMainForm(const TStartOptions& options) {
  if (!CreateMainForm(options)) return 1;
  // Without --render-png, the message loop runs until the window closes and the exit status is 0.
  if (options.renderPng.empty()) {
    Application->Run();
    return 0;
  }
  try {
    // fMain was set by CreateMainForm's call to CreateForm, so it is not null here.
    RenderToPng(*fMain, options.renderPng);
  } catch (const Exception& e) {
    Report(e, true);
    return 1;
  }
  return 0;
}

}  // namespace qdb
