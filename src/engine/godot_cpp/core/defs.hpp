#pragma once
// Build-wide definitions the bindings give every extension.

#define GDE_EXPORT __attribute__((visibility("default")))
