#include "app/startup.h"

#include "app/mystuff.h"

int velkor_main(int, char**) { return 0; }
