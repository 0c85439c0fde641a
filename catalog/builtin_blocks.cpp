/*
 * Exposes the catalog tables that are linked into the program as blocks of bytes. Each block is
 * bracketed by a begin symbol and an end symbol, and each accessor builds a ByteSet from the bytes
 * between them.
 */
#include "catalog/builtin_blocks.h"

// Declares, with C linkage so the names stay unmangled, the two symbols that bracket one linked-in
// block; the macro is undefined after its five uses.
#define QUILLET_BLOCK(name)            \
  extern "C" const char name##_begin[]; \
  extern "C" const char name##_end[];
QUILLET_BLOCK(block_architecture)
QUILLET_BLOCK(block_architecture_cate)
QUILLET_BLOCK(block_air)
QUILLET_BLOCK(block_air_cate)
QUILLET_BLOCK(block_downsearch)
#undef QUILLET_BLOCK

ByteSet ArchitectureAtlasBlock() { return ByteSet(block_architecture_begin, block_architecture_end); }
ByteSet ArchitectureCategoryBlock() { return ByteSet(block_architecture_cate_begin, block_architecture_cate_end); }
ByteSet HvacAtlasBlock() { return ByteSet(block_air_begin, block_air_end); }
ByteSet HvacCategoryBlock() { return ByteSet(block_air_cate_begin, block_air_cate_end); }
ByteSet ResourceIndexBlock() { return ByteSet(block_downsearch_begin, block_downsearch_end); }
