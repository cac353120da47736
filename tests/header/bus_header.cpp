#include "bus_header.c"
