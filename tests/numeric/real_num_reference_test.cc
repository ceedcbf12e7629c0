// The number type against an exact reference that shares nothing with it.
#include <gtest/gtest.h>
