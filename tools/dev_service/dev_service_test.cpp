/*
 * An empty test body passes once the program builds and links.
 */
#include <gtest/gtest.h>
TEST(DevService, Builds) {}
