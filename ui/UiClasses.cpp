// Registers the control classes for form files.
#include "ui/UiClasses.h"

#include "ui/Buttons.h"
#include "ui/FileDialogs.h"
#include "ui/FileLists.h"
#include "ui/Forms.h"
#include "ui/ListControls.h"
#include "ui/Menus.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

namespace qdb {

// Hands the registry one TClassInfo per control, each obtained from that class's StaticClass(),
// registering them one by one in the order they are listed below.
void RegisterUiClasses(TClassRegistry& registry) {
  // The braced list deduces to an std::initializer_list of const TClassInfo pointers, so the list
  // holds only addresses and copies no TClassInfo; each pointer is dereferenced to pass Register a
  // reference.
  for (const TClassInfo* info : {
           &TForm::StaticClass(),         &TPanel::StaticClass(),           &TEdit::StaticClass(),
           &TLabel::StaticClass(),        &TButton::StaticClass(),          &TBitBtn::StaticClass(),
           &TSpeedButton::StaticClass(),  &TComboBox::StaticClass(),        &TListBox::StaticClass(),
           &TCheckBox::StaticClass(),     &TRadioGroup::StaticClass(),      &TGroupBox::StaticClass(),
           &TUpDown::StaticClass(),       &TSplitter::StaticClass(),        &TBevel::StaticClass(),
           &TScrollBox::StaticClass(),    &TPopupMenu::StaticClass(),       &TMenuItem::StaticClass(),
           &TDriveComboBox::StaticClass(), &TDirectoryListBox::StaticClass(), &TFileListBox::StaticClass(),
           &TOpenDialog::StaticClass(),   &TSaveDialog::StaticClass(),
       })
    registry.Register(*info);
}

}  // namespace qdb
