// Form files: components and their published properties stored as text.
//
//   object fMain: TfMain
//     Left = 192
//     Caption = 'fMain'
//     Font.Name = 'MS Sans Serif'
//     object XDBTable1: TXDBTable
//       FileName = 'SystemMenu.XDB'
//       Active = True
//     end
//   end
//
// Reading sets the root and every new component to the loading state, creates
// each component with the root as owner (so the components already read are
// told of it at once through Notification with an insert), sets its
// properties in file order, and once the whole form is read resolves
// component references by name and calls Loaded on the root and then on each
// component in the order read. Events bind to the root's published methods by
// name while reading. A malformed form raises EReadError naming the line;
// components created by a failed read are freed again.
#pragma once

#include <string>

#include "core/Component.h"
#include "core/TypeInfo.h"

namespace qdb {

class TFormReader {
 public:
  explicit TFormReader(const TClassRegistry& registry) : registry_(registry) {}

  // Reads text into root, an object of the file's root class (or a class
  // derived from it) that the caller constructed. sourceName names the text
  // in error messages.
  void ReadInto(TComponent& root, const std::string& text, const std::string& sourceName = "form") const;

  // Creates the root from the file's class, owned by owner, and reads it.
  TComponent* Read(const std::string& text, TComponent* owner, const std::string& sourceName = "form") const;

 private:
  const TClassRegistry& registry_;
};

// The form text of root and the components it owns: properties in declared
// order, skipping those at their default; nested controls inside their parent.
std::string WriteForm(const TComponent& root);

// Reads or writes a whole file; raise EReadError when the file cannot be read
// or written.
std::string ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text);

}  // namespace qdb
