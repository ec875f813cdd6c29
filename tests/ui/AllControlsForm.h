// A form holding one of each control, as a form file, and the form class it
// is read into. Shared by the form-file and rendering tests.
#pragma once

#include "ui/Buttons.h"
#include "ui/FileDialogs.h"
#include "ui/FileLists.h"
#include "ui/Forms.h"
#include "ui/ListControls.h"
#include "ui/Menus.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

namespace qdb::testing {

class TfAllControls : public TForm {
  QDB_CLASS(TfAllControls)

 public:
  explicit TfAllControls(TComponent* owner) : TForm(owner) {}
  TPanel* Panel1 = nullptr;
  TEdit* Edit1 = nullptr;
  TButton* Button1 = nullptr;
  TUpDown* UpDown1 = nullptr;
  int button1Clicks = 0;
  void Button1Click(TObject*) { ++button1Clicks; }
  int copyClicks = 0;
  void CopyClick(TObject*) { ++copyClicks; }
};

// Every property here differs from its default, and the text is exactly what
// writing the form gives back.
extern const char* const kAllControlsForm;

}  // namespace qdb::testing
