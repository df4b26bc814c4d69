// A kernel's class driver, as the kernel table gives it; apart from the table
// so that a test may stand in drivers of its own and still link the table.
#include "engine/class_driver.h"

#include "engine/kernel_table.h"

class_driver_t class_driver_for(int kernel_id) { return kernel_table_entry(kernel_id).driver; }
