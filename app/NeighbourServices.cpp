/*
 * Defines the drawing scale that the header only declares as extern.
 */
#include "app/NeighbourServices.h"

int32_t DrawBoardScale = 1;
