#include "ui/widgets/ztDefaultMessages.h"
#include <gtest/gtest.h>
TEST(X, Y) {}
