// The table of built-in 3x3 filters, filled once when the program starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/core/IEKernel3x3.h"

extern std::vector<TIEKernel3x3> IEBuiltinFilters;
extern std::vector<std::string> IEBuiltinFilterNames;

// Appends a copy of the kernel and its name; returns its index.
int32_t IEAddBuiltinFilter(const TIEKernel3x3& Kernel, const std::string& Name);
// "None", "Blur", "Edges", "Emboss", "High Pass 1" to "3", "Low Pass 1" and "2", in this order.
void IERegisterBuiltinFilters();
void IEFreeBuiltinFilters();
