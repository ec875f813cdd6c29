// Registers the offscreen application for the control layer's tests.
#include "tests/ui/UiTestEnv.h"

QDB_UI_TEST_ENVIRONMENT();
