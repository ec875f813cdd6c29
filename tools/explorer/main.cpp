// quorvel-explorer: shows a data file in the suite's own grid for browsing
// and editing.
//
//   quorvel-explorer [FILE | --new] [--render-png OUT]
//
// Without FILE it asks for one with an open dialog; with --new it starts
// with no table, so that a new one can be defined from the table menu
// ("Define fields..."). With --render-png it draws its window into OUT (no
// display needed) and ends.
#include <QtGlobal>
#include <filesystem>
#include <iostream>

#include "server/PgLocation.h"
#include "server/ServerStores.h"
#include "tools/explorer/UfExplorer.h"
#include "ui/Application.h"
#include "ui/Render.h"

using namespace qdb;

namespace {

const char* const kUsage = "usage: quorvel-explorer [FILE | --new] [--render-png OUT]\n";

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  std::string png;
  bool startEmpty = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--new") {
      startEmpty = true;
    } else if (arg == "--render-png" && i + 1 < argc) {
      png = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = server::IsServerLocation(arg) ? arg : std::filesystem::absolute(arg).string();
    } else {
      std::cerr << "quorvel-explorer: unexpected argument '" << arg << "'\n" << kUsage;
      return 2;
    }
  }
  if (!png.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  int qtArgc = 1;
  auto* application = new TApplication(qtArgc, argv);
  Application->Initialize();
  RegisterExplorerClasses(Application->Classes());
  RegisterServerStorageEngine();
  int result = 0;
  try {
    TfExplorer* form = nullptr;
    Application->CreateForm(form);
    const bool opened = !file.empty() ? form->OpenTable(file) : (!startEmpty && png.empty() && form->AskAndOpen());
    if (!png.empty()) {
      RenderToPng(*form, png);
      result = opened ? 0 : 1;
    } else {
      Application->Run();
    }
  } catch (const Exception& e) {
    std::cerr << "quorvel-explorer: " << e.Message() << "\n";
    result = 1;
  }
  application->Free();
  return result;
}
