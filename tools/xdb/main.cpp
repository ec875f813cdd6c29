// xdb: inspect and create the suite's data files from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "server/ServerStores.h"
#include "tools/xdb/XdbCommands.h"

int main(int argc, char** argv) {
  qdb::RegisterServerStorageEngine();
  std::vector<std::string> args(argv + 1, argv + argc);
  return qdb::xdb::RunXdb(args, std::cout, std::cerr);
}
