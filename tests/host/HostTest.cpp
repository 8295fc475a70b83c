/*
 * Runs one empty test, which passes whenever the program starts.
 */
#include <gtest/gtest.h>
TEST(Host, Placeholder) {}
int main(int argc, char** argv) { ::testing::InitGoogleTest(&argc, argv); return RUN_ALL_TESTS(); }
