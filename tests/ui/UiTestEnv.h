// Offscreen UI tests: one application object for the whole test program,
// with every dialog that nobody scripted reported as a test failure. A test
// program registers it once, in one of its files, with
// QDB_UI_TEST_ENVIRONMENT().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Application.h"

namespace qdb::testing {

class UiTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new TApplication(argc, argv);
    app_->Initialize();
    app_->Dialogs().SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
  }
  void TearDown() override {
    app_->Free();
    app_ = nullptr;
  }

 private:
  TApplication* app_ = nullptr;
};

// While it exists, dialog failures are collected instead of failing the
// test, so that a test can check that a failure was reported.
class CapturedDialogFailures {
 public:
  CapturedDialogFailures() {
    Application->Dialogs().SetFailureHandler([this](const std::string& m) { messages.push_back(m); });
  }
  ~CapturedDialogFailures() {
    Application->Dialogs().SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
  }
  std::vector<std::string> messages;
};

}  // namespace qdb::testing

#define QDB_UI_TEST_ENVIRONMENT()                                                                          \
  static ::testing::Environment* const qdb_ui_test_environment [[maybe_unused]] = \
      ::testing::AddGlobalTestEnvironment(new ::qdb::testing::UiTestEnvironment)
