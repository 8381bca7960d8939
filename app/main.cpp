#include <cstdio>

int main(int, char**)
{
    std::puts("Plinder: the viewer window is not built yet.");
    return 0;
}
