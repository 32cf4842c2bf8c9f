#include <gtest/gtest.h>
TEST(ImageSequence, Placeholder) {}
