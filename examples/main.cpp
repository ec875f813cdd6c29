// contacts: a small data-entry program on the QuorvelDB Suite. It keeps a
// contacts table in Contacts.XDB (in the current folder unless --data names
// another file), defining and creating it on the first start.
//
//   contacts [--data FILE] [--render-png OUT] [--render-fields-png OUT]
//
// --render-png draws the main form with its table into OUT and ends;
// --render-fields-png draws the suite's fields editor filled from the table
// (its form text is a resource of the suite's library). Neither needs a
// display.
#include <QtGlobal>
#include <filesystem>
#include <iostream>

#include "UfContacts.h"
#include "editor/UStdFdEditor.h"
#include "storage/StorageEngine.h"
#include "ui/Application.h"
#include "ui/Render.h"

using namespace qdb;

namespace {

const char* const kUsage = "usage: contacts [--data FILE] [--render-png OUT] [--render-fields-png OUT]\n";

void RenderFieldsEditor(contacts::TfContacts& form, const std::string& png) {
  auto* editor = NewForm<TfFdEditor>(nullptr);
  try {
    editor->FillFromDataSet(*form.Table1);
    RenderToPng(*editor, png);
  } catch (...) {
    editor->Free();
    throw;
  }
  editor->Free();
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = "Contacts.XDB";
  std::string png;
  std::string fieldsPng;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if ((arg == "--data" || arg == "--render-png" || arg == "--render-fields-png") && i + 1 < argc) {
      (arg == "--data" ? data : arg == "--render-png" ? png : fieldsPng) = argv[++i];
    } else {
      std::cerr << "contacts: unexpected argument '" << arg << "'\n" << kUsage;
      return 2;
    }
  }
  const bool rendering = !png.empty() || !fieldsPng.empty();
  if (rendering && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  int qtArgc = 1;
  auto* application = new TApplication(qtArgc, argv);
  Application->Initialize();
  contacts::RegisterContactsClasses(Application->Classes());
  RegisterStorageEngine();
  int result = 0;
  try {
    contacts::TfContacts* form = nullptr;
    Application->CreateForm(form);
    form->OpenContacts(std::filesystem::absolute(data).string());
    if (rendering) {
      if (!png.empty()) RenderToPng(*form, png);
      if (!fieldsPng.empty()) RenderFieldsEditor(*form, fieldsPng);
      // What a check reads back: the table that was loaded.
      std::cout << "contacts: " << form->Table1->AccessFile() << ": " << form->Table1->GetFieldCount() << " fields, "
                << form->Table1->GetRecordCount() << " records\n";
    } else {
      Application->Run();
    }
  } catch (const Exception& e) {
    std::cerr << "contacts: " << e.Message() << "\n";
    result = 1;
  }
  application->Free();
  return result;
}
