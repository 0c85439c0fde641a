// The packed catalog tables compiled into the program.
#pragma once
#include "core/text.h"

ByteSet ArchitectureAtlasBlock();
ByteSet ArchitectureCategoryBlock();
ByteSet HvacAtlasBlock();
ByteSet HvacCategoryBlock();
ByteSet ResourceIndexBlock();
