// Registers the offscreen application for the data-aware controls' tests.
#include "tests/ui/UiTestEnv.h"

QDB_UI_TEST_ENVIRONMENT();
