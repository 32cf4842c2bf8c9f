#pragma once
#include "platform/ztParallelFor.h" // IWYU pragma: export
