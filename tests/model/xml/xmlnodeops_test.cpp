#include "model/xml/xmldomdoc.h"

#include <gtest/gtest.h>
