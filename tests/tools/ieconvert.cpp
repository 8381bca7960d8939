#include <cstdio>

int main()
{
    std::fputs("ieconvert: not built yet\n", stderr);
    return 1;
}
