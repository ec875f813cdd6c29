// The storage engine object: its settings, opening and closing the table,
// and the field definitions.
#include "storage/Engine.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "storage/EngineSupport.h"
#include "storage/SchemaFile.h"
#include "storage/Text.h"

namespace qdb::storage {

namespace {

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Whether the file at path starts like an SQLite database.
bool LooksLikeDatabase(const std::string& path) {
  // The 16-byte header that every SQLite database file begins with, its closing NUL included, so
  // that all 16 bytes are compared.
  static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  // A missing file, or one shorter than 16 bytes, fails the read and so answers false.
  return in.read(head, sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
}

// Only the text's letters are upper-cased, and only ASCII ones, so the suffix must be given in
// upper case. For example, "t.xdb" ends with ".XDB", but nothing ends with ".xdb".
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The path with its extension (if any) replaced by ".SFD".
std::string SchemaPathBeside(const std::string& path) {
  // Example: "dir/t.xdb" gives "dir/t.SFD". In "dir.v2/t" the last dot comes before the last
  // slash, so nothing is cut and the result is "dir.v2/t.SFD".
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + ".SFD";
}

}  // namespace

// Both constructors leave stores_ holding the one function that OpenTable calls to open a table's
// store.
Engine::Engine(SqlOpener opener) : stores_(FileStores(std::move(opener))) {}

Engine::Engine(StoreOpener stores) : stores_(std::move(stores)) {}

Engine::~Engine() = default;

// The message is kept in lastError_ before throwing, so GetLastError reports it even when a caller
// catches the error.
void Engine::Fail(const std::string& message) {
  lastError_ = message;
  throw EEngineError(message);
}

void Engine::Fire(const TEngineHandler& handler) {
  if (!handler) return;
  // A copy, so that a handler that registers another one runs to its end.
  const TEngineHandler call = handler;
  call();
}

// Setting the state it already has fires nothing; onStateChange_ runs only on a real change.
void Engine::SetState(std::string_view state) {
  if (state_ == state) return;
  state_ = state;
  Fire(onStateChange_);
}

// The checks run in this order and the first failing one is reported. A closed table says "not
// open" and a definition-only one says it holds no records, before read-only or editing is looked
// at.
void Engine::RequireChangeable(const char* action) {
  if (!active_) Fail(std::string("Cannot ") + action + ": the table is not open");
  if (!file_) Fail(std::string("Cannot ") + action + ": the table is a definition only and holds no records");
  if (dataReadOnly_) Fail(std::string("Cannot ") + action + ": the table is read-only");
  if (file_->ReadOnly()) Fail(std::string("Cannot ") + action + ": " + file_->WhyReadOnly());
  if (Editing()) Fail(std::string("Cannot ") + action + ": post or cancel the record being " +
                      (state_ == kInsert ? "inserted" : "edited") + " first");
  if (walking_) Fail(std::string("Cannot ") + action + ": a walk is reading the table (end it first)");
}

void Engine::SetAccessUser(const Variant& user) {
  Guard([&] { accessUser_ = ArgText(user, "AccessUser"); });
}

void Engine::SetAccessFile(const Variant& path) {
  Guard([&] { accessFile_ = ArgText(path, "AccessFile"); });
}

void Engine::SetSchemaFileName(const Variant& path) {
  Guard([&] { schemaFile_ = ArgText(path, "SchemaFileName"); });
}

// Setting the value it already has is allowed while open. A real change waits for a closed table,
// because OpenTable passes dataReadOnly_ to the store when opening it.
void Engine::SetDataReadOnly(const Variant& value) {
  Guard([&] {
    const bool readOnly = ArgBool(value, "DataReadOnly");
    if (active_ && readOnly != dataReadOnly_) Fail("DataReadOnly can be changed only while the table is closed");
    dataReadOnly_ = readOnly;
  });
}

// While the table is closed or holds only a definition, the order is just recorded for the next
// OpenTable. While open, the view is read again in the new order with the cursor kept on its
// record.
void Engine::SetOrderByDesc(const Variant& value) {
  Guard([&] {
    const bool descending = ArgBool(value, "OrderByDesc");
    if (descending == orderByDesc_) return;
    orderByDesc_ = descending;
    if (!active_ || !file_) return;
    RebuildKeepingCursor();
    Fire(onDataChange_);
  });
}

void Engine::SetOptionA(const Variant& value) {
  Guard([&] { optionA_ = ArgBool(value, "OptionA"); });
}

void Engine::SetOptionB(const Variant& value) {
  Guard([&] { optionB_ = ArgBool(value, "OptionB"); });
}

// Any open table is closed first. A failure is answered with false and the printable text in
// lastError_ rather than raised; success clears lastError_ and enters Browse.
Variant Engine::Open() {
  if (active_) CloseTable();
  try {
    OpenTable();
  } catch (const EEngineError& error) {
    lastError_ = Printable(error.Message());
    CloseTable();
    // Fields read from another file do not describe the one that failed.
    if (fieldsFromFile_) {
      fields_.Clear();
      fieldsFromFile_ = false;
    }
    return false;
  }
  lastError_.clear();
  SetState(kBrowse);
  return true;
}

// There are two ways to open. With an access file the store is opened and its fields replace
// fields_. Without one, the schema file alone gives a definition-only table with no file_ and an
// empty view.
void Engine::OpenTable() {
  if (!accessFile_.empty()) {
    // The definition offered to the store is the fields defined here, unless those were read from
    // a file before; the schema file is used when there are none.
    file_ = stores_(accessFile_, dataReadOnly_, [&] {
      FieldList definition = fieldsFromFile_ ? FieldList() : fields_;
      if (definition.Empty() && !schemaFile_.empty()) definition = ReadSchemaFile(schemaFile_);
      return definition;
    });
    fields_ = file_->Fields();
    fieldsFromFile_ = true;
    // Without filtering the filter is empty, so RebuildView takes the partial-view path of counts
    // and ends.
    activeFilter_ = filtered_ ? file_->BuildFilter(filterLines_) : FilterSql{};
    active_ = true;
    countToRepair_ = false;
    // The view is read before the cursor moves: MoveCursor lands on the first record, or on none
    // (-1) for an empty view. PutCountRight comes last because RebuildView may have found the kept
    // count wrong.
    RebuildView();
    pendingCount_ = 0;
    MoveCursor(view_.Count() > 0 ? 0 : -1);
    PutCountRight();
    return;
  }
  if (schemaFile_.empty()) throw EEngineError("Cannot open the table: neither a data file nor a schema file is set");
  if (!FileExists(schemaFile_)) throw EEngineError("The schema file '" + schemaFile_ + "' does not exist");
  fields_ = ReadSchemaFile(schemaFile_);
  fieldsFromFile_ = false;
  active_ = true;
  view_.Clear();
  MoveCursor(-1);
}

// Every cursor, edit, walk and view field is reset. The state is only changed when a table was
// active, so closing twice fires onStateChange_ once.
void Engine::CloseTable() {
  const bool wasActive = active_;
  walking_ = false;
  countToRepair_ = false;
  ahead_.Clear();
  file_.reset();
  active_ = false;
  view_.Clear();
  pos_ = -1;
  currentId_ = 0;
  current_ = {};
  currentGone_ = false;
  pending_.clear();
  onPendingRecord_ = false;
  editId_ = editVersion_ = 0;
  pendingCount_ = 0;
  viewStale_ = false;
  seenVersions_.clear();
  if (wasActive) SetState(kInActive);
}

Variant Engine::Close() {
  CloseTable();
  return true;
}

// The index is zero-based; one outside 0..Count()-1 fails through Fail, so lastError_ is set.
Variant Engine::GetFieldName(const Variant& index) {
  return Guard([&]() -> Variant {
    const int i = ArgInt(index, "GetFieldName");
    if (i < 0 || i >= fields_.Count())
      Fail("Field index " + std::to_string(i) + " is out of range (the table has " + std::to_string(fields_.Count()) +
           " fields)");
    return fields_[i].name;
  });
}

// An unknown field answers 0 here, and false from IsKeyField, IsNotNullField and FieldExists,
// where GetFieldValue and SetFieldValue fail instead.
Variant Engine::GetFieldSize(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const FieldDef* field = fields_.Find(NameArg(name, scratch, "GetFieldSize"));
    return field ? field->size : 0;
  });
}

Variant Engine::IsKeyField(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const FieldDef* field = fields_.Find(NameArg(name, scratch, "IsKeyField"));
    return field && field->isKey;
  });
}

Variant Engine::IsNotNullField(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const FieldDef* field = fields_.Find(NameArg(name, scratch, "IsNotNullField"));
    return field && field->notNull;
  });
}

Variant Engine::FieldExists(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    return fields_.Find(NameArg(name, scratch, "FieldExists")) != nullptr;
  });
}

// The values shown are chosen in order: the new record while inserting on it, nothing when there
// is no cursor, the pending values while editing this record, otherwise the record as read (empty
// if it is gone).
Variant Engine::GetFieldValue(const Variant& name) {
  return Guard([&]() -> Variant {
    std::string scratch;
    const std::string_view fieldName = NameArg(name, scratch, "GetFieldValue");
    const int index = fields_.IndexOf(fieldName);
    if (index < 0) Fail("The table has no field '" + std::string(fieldName) + "'");
    const auto i = static_cast<std::size_t>(index);
    if (state_ == kInsert && onPendingRecord_) return pending_[i];
    if (pos_ < 0) return std::string();
    if (state_ == kEdit && currentId_ == editId_) return pending_[i];
    return currentGone_ ? std::string() : current_.values[i];
  });
}

// It always answers true. Fields beyond the chosen values get empty views. The views point into
// pending_ or current_, so they hold only until those change.
bool Engine::ViewFieldTexts(std::vector<std::string_view>& out) {
  // The same choice as GetFieldValue's, made once for the whole record.
  const std::vector<std::string>* values = nullptr;
  if (state_ == kInsert && onPendingRecord_)
    values = &pending_;
  else if (pos_ < 0)
    values = nullptr;
  else if (state_ == kEdit && currentId_ == editId_)
    values = &pending_;
  else if (!currentGone_)
    values = &current_.values;
  const auto count = static_cast<std::size_t>(fields_.Count());
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = values && i < values->size() ? std::string_view((*values)[i]) : std::string_view();
  return true;
}

// The checks run in order: field, editing state, not an array, UTF-8, no NUL, then the length in
// code points after trailing blanks are stripped. With size 3, "abc  " is stored as "abc", while
// "abcd" fails as 4 > 3. An empty or null value stores "".
void Engine::SetFieldValue(const Variant& name, const Variant& value) {
  Guard([&] {
    const std::string fieldName = ArgText(name, "SetFieldValue");
    const int index = fields_.IndexOf(fieldName);
    if (index < 0) Fail("The table has no field '" + fieldName + "'");
    if (!Editing())
      Fail("Cannot set the value of field '" + fields_[index].name + "': no record is being inserted or edited");
    if (value.GetType() == Variant::Type::Array)
      Fail("Cannot set the value of field '" + fields_[index].name + "': an array is not a field value");
    const std::string text = value.IsEmptyOrNull() ? std::string() : ArgText(value, "SetFieldValue");
    if (!IsValidUtf8(text)) Fail("The value for field '" + fields_[index].name + "' is not valid UTF-8 text");
    if (text.find('\0') != std::string::npos)
      Fail("The value for field '" + fields_[index].name + "' holds a NUL character, which no value can hold");
    const std::string_view stored = StripTrailingBlanks(text);
    const std::size_t length = CodePointCount(stored);
    if (length > static_cast<std::size_t>(fields_[index].size))
      Fail("The value for field '" + fields_[index].name + "' is " + std::to_string(length) +
           " characters long; the field holds at most " + std::to_string(fields_[index].size));
    pending_[static_cast<std::size_t>(index)] = std::string(stored);
  });
}

// Failures are reported as false with lastError_ set, never raised. AllowNull is stored inverted
// as notNull.
Variant Engine::AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                         const Variant& extraFlag, IFileDataSet* linked, const Variant& extraText1,
                         const Variant& extraText2, const Variant& extraText3) {
  // The linked engine is a plain reference that this engine has no use
  // for; it is not kept, so nothing can dangle.
  (void)linked;
  if (active_) {
    lastError_ = "Fields cannot be added while the table is open";
    return false;
  }
  FieldDef field;
  try {
    field.name = ArgText(name, "AddField name");
    field.size = ArgInt(size, "AddField size");
    field.isKey = ArgBool(isKey, "AddField IsKey");
    field.notNull = !ArgBool(allowNull, "AddField AllowNull");
    field.extraFlag = ArgBool(extraFlag, "AddField ExtraFlag");
    field.extraTexts[0] = ArgText(extraText1, "AddField ExtraText1");
    field.extraTexts[1] = ArgText(extraText2, "AddField ExtraText2");
    field.extraTexts[2] = ArgText(extraText3, "AddField ExtraText3");
  } catch (const EEngineError& error) {
    lastError_ = error.Message();
    return false;
  }
  // A file's fields are that file's description; the first definition
  // given after them starts a table of its own.
  FieldList fresh;
  // If the first definition after a file's fields is refused, fields_ still holds the file's
  // fields and fieldsFromFile_ stays true; only an accepted one replaces them.
  FieldList& target = fieldsFromFile_ ? fresh : fields_;
  const std::string refused = target.Add(std::move(field));
  if (!refused.empty()) {
    lastError_ = refused;
    return false;
  }
  if (fieldsFromFile_) {
    fields_ = std::move(fresh);
    fieldsFromFile_ = false;
  }
  return true;
}

void Engine::SaveSchema(const Variant& path) {
  Guard([&] {
    std::string target = ArgText(path, "SaveSchema");
    if (target.empty()) Fail("Cannot save the schema: no file name is given");
    // "Beside the table" names no place for a table on a server, which keeps
    // its definition itself: there is nothing to write.
    if (active_ && file_ && file_->KeepsItsDefinition() && target == accessFile_) return;
    // This is checked after the early return, so saving onto a server table's own name succeeds
    // even with no fields defined.
    if (fields_.Empty()) Fail("Cannot save the schema to '" + target + "': no fields are defined");
    // A data file's name means "the schema beside it".
    if (EndsWithNoCase(target, ".XDB") || LooksLikeDatabase(target)) target = SchemaPathBeside(target);
    if (LooksLikeDatabase(target)) Fail("Cannot save the schema to '" + target + "': it is a data file");
    WriteSchemaFile(target, fields_);
  });
}

// This is only allowed while closed. It replaces fields_ with the schema's, which the next Open
// offers to the store as the definition.
void Engine::LoadSchema(const Variant& path) {
  Guard([&] {
    const std::string source = ArgText(path, "LoadSchema");
    if (active_) Fail("Cannot load the schema '" + source + "' while the table is open");
    fields_ = ReadSchemaFile(source);
    fieldsFromFile_ = false;
  });
}

}  // namespace qdb::storage
