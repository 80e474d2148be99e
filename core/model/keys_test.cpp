#include "core/model/keys.h"

#include <gtest/gtest.h>
