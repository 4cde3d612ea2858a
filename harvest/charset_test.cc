#include "harvest/charset.h"

#include <gtest/gtest.h>
