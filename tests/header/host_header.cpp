#include "host_header.c"
