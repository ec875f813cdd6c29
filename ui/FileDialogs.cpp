// Open and save dialogs through the dialog seam.
#include "ui/FileDialogs.h"

#include <QFileInfo>

#include "core/ClassBuilder.h"
#include "ui/Application.h"

namespace qdb {

namespace {
// The names are in bit order: name n stands for the TOpenOption bit 1u << n.
const TEnumInfo& OpenOptionNames() {
  static const TEnumInfo info{{"ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir",
                               "ofAllowMultiSelect", "ofPathMustExist", "ofFileMustExist", "ofEnableSizing"}};
  return info;
}
}  // namespace

const TClassInfo& TOpenDialog::StaticClass() {
  // The defaults given here, FilterIndex 1 and Options ofHideReadOnly | ofEnableSizing, match the
  // member initializers in the header.
  static const TClassInfo info =
      TClassBuilder<TOpenDialog>("TOpenDialog", &TComponent::StaticClass())
          .Creatable()
          .Int("Left", &TOpenDialog::DesignLeft, &TOpenDialog::SetDesignLeft)
          .Int("Top", &TOpenDialog::DesignTop, &TOpenDialog::SetDesignTop)
          .Str("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt, std::string())
          .Str("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName, std::string())
          .Str("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter, std::string())
          .Int("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex, 1)
          .Str("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir, std::string())
          .Set("Options", OpenOptionNames(), &TOpenDialog::Options, &TOpenDialog::SetOptions, ofHideReadOnly | ofEnableSizing)
          .Str("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle, std::string())
          .Build();
  return info;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TOpenDialog::Execute() { return Run(TDialogKind::OpenFile); }

bool TOpenDialog::Run(TDialogKind kind) {
  TDialogRequest request;
  request.Kind = kind;
  // Without a Title, the caption is "Save As" for a save dialog and "Open" otherwise.
  request.Caption = title_.empty() ? (kind == TDialogKind::SaveFile ? "Save As" : "Open") : title_;
  request.Filter = filter_;
  request.FilterIndex = filterIndex_;
  request.InitialDir = initialDir_;
  request.FileName = fileName_;
  request.DefaultExt = defaultExt_;
  request.Options = options_;
  std::string chosen;
  TDialogSeam standalone;
  // Without an application object, a local seam with no script and no handler is used. Its
  // failures go to the standard error stream, and on a headless platform it refuses.
  TDialogSeam& seam = Application ? Application->Dialogs() : standalone;
  // A cancelled or refused dialog returns false and keeps the old FileName.
  if (!seam.FileDialog(request, chosen)) return false;
  // Appends DefaultExt when the chosen name has no suffix, skipping a leading dot. For example,
  // "report" with "txt" or ".txt" becomes "report.txt". Scripted paths get this too.
  if (!defaultExt_.empty() && QFileInfo(QString::fromStdString(chosen)).suffix().isEmpty())
    chosen.append(".").append(defaultExt_, defaultExt_[0] == '.' ? 1 : 0);
  fileName_ = chosen;
  return true;
}

const TClassInfo& TSaveDialog::StaticClass() {
  // Registers no properties of its own and inherits those of TOpenDialog.
  static const TClassInfo info =
      TClassBuilder<TSaveDialog>("TSaveDialog", &TOpenDialog::StaticClass()).Creatable().Build();
  return info;
}

TSaveDialog::TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

// Differs from TOpenDialog only in the kind passed to Run, which selects save mode, overwrite
// prompting and the "Save As" caption.
bool TSaveDialog::Execute() { return Run(TDialogKind::SaveFile); }

}  // namespace qdb
