#include "app/NeighbourServices.h"

int32_t DrawBoardScale = 1;
double IEVectGripScale = 1.0;
uint32_t IEVectGripPenColor = 0x1E1E1E;
