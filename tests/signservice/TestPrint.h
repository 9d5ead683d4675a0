#pragma once

// PrintTo(QString) is the test-support library's.
#include "TestSupport.h"
