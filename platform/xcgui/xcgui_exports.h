// Export marker of XCGUI.dll.
#pragma once
#define XC_EXPORT extern "C" __attribute__((visibility("default")))
