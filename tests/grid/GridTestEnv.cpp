// Registers the offscreen application for the grid tests.
#include "tests/ui/UiTestEnv.h"

QDB_UI_TEST_ENVIRONMENT();
