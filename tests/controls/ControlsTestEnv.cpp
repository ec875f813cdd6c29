// Registers the offscreen application for the bound controls' tests.
#include "tests/ui/UiTestEnv.h"

QDB_UI_TEST_ENVIRONMENT();
