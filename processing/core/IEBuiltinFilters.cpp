/*
 * Keeps a list of 3x3 kernels and a parallel list of their names, so that one index addresses
 * both. A static object fills them during start-up through the same append function that other
 * code can call, and registering again starts from empty lists.
 */
#include "processing/core/IEBuiltinFilters.h"

std::vector<TIEKernel3x3> IEBuiltinFilters;
std::vector<std::string> IEBuiltinFilterNames;

int32_t IEAddBuiltinFilter(const TIEKernel3x3& Kernel, const std::string& Name)
{
    IEBuiltinFilters.push_back(Kernel);
    IEBuiltinFilterNames.push_back(Name);
    return static_cast<int32_t>(IEBuiltinFilters.size()) - 1;
}

void IERegisterBuiltinFilters()
{
    // Clearing first keeps a second call from doubling the entries; it also drops filters appended
    // since.
    IEFreeBuiltinFilters();
    IEAddBuiltinFilter({{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}, "None");
    IEAddBuiltinFilter({{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}, "Blur");
    IEAddBuiltinFilter({{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}, "Edges");
    IEAddBuiltinFilter({{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}, "Emboss");
    IEAddBuiltinFilter({{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}, "High Pass 1");
    IEAddBuiltinFilter({{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}, "High Pass 2");
    IEAddBuiltinFilter({{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}, "High Pass 3");
    IEAddBuiltinFilter({{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}, "Low Pass 1");
    IEAddBuiltinFilter({{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}, "Low Pass 2");
}

void IEFreeBuiltinFilters()
{
    IEBuiltinFilters.clear();
    IEBuiltinFilterNames.clear();
}

namespace {
// The table exists from start-up on; the lists free themselves at exit.
struct TRegisterAtStart {
    // Must stay below the two vectors: objects in one source file are constructed in order of
    // definition.
    TRegisterAtStart() { IERegisterBuiltinFilters(); }
} registerAtStart;
}  // namespace
