// The suite's template library: hash maps and sets (VTL_HASH, VTL_HASH_LITE,
// VTL_HASH_SET_LITE), bit vectors and enumerator flag sets (VTL_BOOL_VECTOR,
// VTL_ENUM_FLAG), the key-operation classes, the node pool and the profiler.
#pragma once

#include "suite/vtl/vtl_support.h"
#include "suite/vtl/vtl_bool_vector.h"
#include "suite/vtl/vtl_hash.h"
#include "suite/vtl/vtl_hash_lite.h"
