#include "core/model/element.h"

#include <gtest/gtest.h>
