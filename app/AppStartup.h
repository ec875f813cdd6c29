// The test application's start-up: its command line, the classes its form
// needs, and creating the main form, then either running it in a window or
// rendering it to a PNG file.
#pragma once

#include <string>
#include <vector>

#include "core/TypeInfo.h"

namespace qdb {

struct TStartOptions {
  std::string dataFile;   // --data FILE: the table's data file instead of the stored one
  std::string renderPng;  // --render-png FILE: draw the main form into FILE and end
  bool help = false;      // --help
};

// Reads the program's arguments (without the program name). Answers false
// with a reason in error for an unknown option or one missing its value.
bool ParseStartOptions(const std::vector<std::string>& args, TStartOptions& options, std::string& error);
const char* StartUsage();

// Registers every class the main form's text holds: the dataset framework's,
// the table adapter and the data grid and navigator (the controls come with
// Application->Initialize).
void RegisterAppClasses(TClassRegistry& Registry);

// Creates the main form through the application object (which must be
// initialised, with the classes and the storage engine registered). A form
// that cannot be created is reported, through the application's exception
// display (on the error stream when rendering), and answers false.
bool CreateMainForm(const TStartOptions& options);
// Creates the main form, then runs it in a window, or renders it and
// returns. Answers the program's exit status: 0, or 1 when the form could
// not be created or drawn.
int RunMainForm(const TStartOptions& options);

}  // namespace qdb
